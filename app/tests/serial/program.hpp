#pragma once
// The real program beside the test program, and what it is started with.

#include <filesystem>
#include <string>

#include "quorvelle_app_lib/process.hpp"

namespace serial_test {

inline std::filesystem::path program() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quorvelle_app";
}

inline bool on_path(const char* name) {
  const auto r = quorvelle_app_lib::process::run({"sh", {"-c", std::string("command -v ") + name + " >/dev/null"}});
  return r && r->success;
}

}  // namespace serial_test

#pragma once
// The threads of the test's own process, by the name the program gave them
// (the kernel keeps the first 15 bytes): how a test sees that a drive that
// stopped answering holds one thread and not one per request.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace testing_support {

inline std::size_t threads_named(const std::string& name) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(t.path() / "comm");
    std::string comm;
    std::getline(in, comm);
    if (comm == name.substr(0, 15)) ++n;
  }
  return n;
}

}  // namespace testing_support

#pragma once
// A recording "open" first in PATH: it appends its arguments, one per line,
// and then "---" to a file, and exits with the given status.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "testing/temp_dir.hpp"

namespace fake_open {

struct FakeOpen {
  testing_support::TempDir bin;
  std::filesystem::path log = bin / "calls";
  std::unique_ptr<testing_support::ScopedEnv> path;
  explicit FakeOpen(int exit_code = 0) {
    const auto script = bin.write("open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.string() +
                                              "'; done\necho --- >> '" + log.string() + "'\nexit " +
                                              std::to_string(exit_code) + "\n");
    ::chmod(script.c_str(), 0755);
    path = std::make_unique<testing_support::ScopedEnv>("PATH", bin.path().string() + ":/usr/bin:/bin");
  }
  // The calls so far, once the first has finished writing ("open" runs on
  // its own; this waits for its record, not for a time).
  std::string calls() const {
    using namespace std::chrono_literals;
    for (int i = 0; i < 2000 && !std::filesystem::exists(log); ++i) std::this_thread::sleep_for(5ms);
    for (int i = 0; i < 2000 && !testing_support::read_file(log).ends_with("---\n"); ++i)
      std::this_thread::sleep_for(5ms);
    return testing_support::read_file(log);
  }
};

}  // namespace fake_open

#pragma once
// A recording opener first in PATH for one test, as "xdg-open" and "open":
// it appends its arguments, one per line and then "---", to a file, and exits
// with the given status (writing `words` to standard error first, if any).
// The session bus is out of reach meanwhile, so showing in the file manager
// falls back to opening the folder with it.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "testing/temp_dir.hpp"

namespace testing_support {

struct FakeOpen {
  TempDir bin;
  std::filesystem::path log = bin / "calls";
  std::unique_ptr<ScopedEnv> path;
  std::unique_ptr<ScopedEnv> bus;
  explicit FakeOpen(int exit_code = 0, const std::string& words = "") {
    const std::string body = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.string() +
                             "'; done\necho --- >> '" + log.string() + "'\n" +
                             (words.empty() ? "" : "echo '" + words + "' >&2\n") + "exit " + std::to_string(exit_code) +
                             "\n";
    for (const char* name : {"open", "xdg-open"}) {
      const auto script = bin.write(name, body);
      ::chmod(script.c_str(), 0755);
    }
    path = std::make_unique<ScopedEnv>("PATH", bin.path().string() + ":/usr/bin:/bin");
    bus = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", std::string("disabled:"));
  }
  // What the calls so far wrote, once the last one has finished writing.
  std::string calls() const {
    using namespace std::chrono_literals;
    for (int i = 0; i < 2000 && !std::filesystem::exists(log); ++i) std::this_thread::sleep_for(5ms);
    for (int i = 0; i < 2000 && !read_file(log).ends_with("---\n"); ++i) std::this_thread::sleep_for(5ms);
    return read_file(log);
  }
};

}  // namespace testing_support

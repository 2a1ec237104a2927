// The command line of the real program: --help prints the usage and ends, an
// argument it does not know is refused with the usage, and neither starts
// anything (no window, no server, no library).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>

#include "program.hpp"
#include "testing/temp_dir.hpp"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(Arguments, HelpAndUnknownArgumentsEndAtOnce) {
  TempDir home;
  ScopedEnv env("HOME", home.path().string());
  ScopedEnv no_display("DISPLAY", nullptr);
  ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;  // on standard error, before the usage
  } cases[] = {
      {{"--help"}, 0, ""},
      {{"-h"}, 0, ""},
      {{"--serve", "--help"}, 0, ""},
      {{"--bogus"}, 2, "quorvelle_app: unknown argument '--bogus'\n\n"},
      {{"--serve", "extra"}, 2, "quorvelle_app: unknown argument 'extra'\n\n"},
      {{"--port", "http"}, 2, "quorvelle_app: --port needs a number from 0 to 65535, not 'http'\n\n"},
      {{"--port=70000"}, 2, "quorvelle_app: --port needs a number from 0 to 65535, not '70000'\n\n"},
      {{"--port"}, 2, "quorvelle_app: --port needs a number from 0 to 65535, not ''\n\n"},
  };
  for (const auto& c : cases) {
    const std::string what = c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
    const auto started = std::chrono::steady_clock::now();
    // Bounded, for a program that would start instead of ending.
    std::vector<std::string> args{"20", serial_test::program().string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = quorvelle_app_lib::process::run_reading({"timeout", args});
    ASSERT_TRUE(r) << what;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << what;
    const auto& out = *r;
    ASSERT_TRUE(WIFEXITED(out.raw_status)) << what;
    EXPECT_EQ(WEXITSTATUS(out.raw_status), c.status) << what;
    const std::string& usage = c.status == 0 ? out.stdout_text : out.stderr_text;
    EXPECT_TRUE(usage.starts_with(std::string(c.says) + "Usage: quorvelle_app [--serve] [--port N]\n")) << what << ": " << usage;
    EXPECT_NE(usage.find("  -h, --help"), std::string::npos) << what;
    if (c.status == 0) EXPECT_EQ(out.stderr_text, "") << what;
    EXPECT_EQ(out.stdout_text.find("http://127.0.0.1:"), std::string::npos) << what;
  }
  // Nothing was started: no library was made.
  EXPECT_FALSE(std::filesystem::exists(home / "Library/Application Support/Quorvelle/library.db"));
}

}  // namespace

// The real program in a real window under a virtual X display: the page loads
// from the program's own origin, calls "app_info" through the window bridge,
// and what it keeps in localStorage is still there after a restart.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/json.hpp"
#include "program.hpp"
#include "quorvelle_app_lib/process.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using testing_support::read_file;
using testing_support::TempDir;

using serial_test::on_path;
using serial_test::program;

// Starts the program once in a fresh virtual display; answers what the page saw.
common::json::Value run_once(const TempDir& home) {
  const auto out = home.path() / "check.json";
  std::filesystem::remove(out);
  const auto r = process::run(
      {"timeout",
       {"120", "xvfb-run", "-a", "env", "HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_CACHE_HOME=" + (home / "cache").string(), "DBUS_SESSION_BUS_ADDRESS=disabled:", "WAYLAND_DISPLAY=",
        "ASAN_OPTIONS=detect_leaks=0", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "LANGUAGE=", "QUORVELLE_WINDOW_CHECK=" + out.string(), program().string()}});
  EXPECT_TRUE(r.has_value());
  if (r) {
    EXPECT_TRUE(r->success) << r->stderr_text;
  }
  const auto text = read_file(out);
  auto v = common::json::read_strict(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : common::json::Value();
}

TEST(Window, BridgeAnswersAndLocalStorageSurvivesARestart) {
  if (!on_path("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  ASSERT_TRUE(std::filesystem::exists(program()));
  TempDir home;
  const auto first = run_once(home);
  ASSERT_TRUE(first.is_object());
  EXPECT_EQ(first["info"]["name"], "Quorvelle");
  EXPECT_TRUE(first["info"]["shell_version"].get<std::string>().starts_with("WebKitGTK "));
  EXPECT_TRUE(first["before"].is_null());
  EXPECT_EQ(first["scale"], 1.0);
  EXPECT_EQ(first["refused"], "This window operation is not offered.");
  // A session started with LANG=C.UTF-8 still groups the thousands, as the browser does.
  EXPECT_EQ(first["grouped"], "4,307");

  const auto second = run_once(home);
  ASSERT_TRUE(second.is_object());
  EXPECT_EQ(second["before"], "kept");
  // The exit event ran: the clean-exit marker and "quit" in the app log.
  EXPECT_NE(read_file(home / "Library/Logs/com.quorvelle.app/quorvelle.log").find("quit"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(home / "Library/Logs/com.quorvelle.app/clean-exit"));
}

}  // namespace

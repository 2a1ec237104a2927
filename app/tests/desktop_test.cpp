// Showing items in the file manager over a private session bus: a bus of the
// test's own (dbus-daemon) with a stand-in file manager on it, so the real
// call runs; the recording opener stands in for the desktop's opener.

#include "quorvelle_app_lib/desktop.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvelle_app_lib/live_apps.hpp"
#include "testing/fake_open.hpp"
#include "testing/temp_dir.hpp"


namespace {

namespace fs = std::filesystem;
using namespace quorvelle_app_lib;
using testing_support::FakeOpen;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// A program started for the test, ended when the object goes; its first
// line of output is kept.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    int out[2];
    if (::pipe(out) != 0) return;
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char ch;
    while (pid_ > 0 && ::read(out[0], &ch, 1) == 1 && ch != '\n') line_.push_back(ch);
    ::close(out[0]);
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  const std::string& line() const { return line_; }

 private:
  pid_t pid_ = -1;
  std::string line_;
};

fs::path beside_me(const char* name) { return fs::read_symlink("/proc/self/exe").parent_path() / name; }

// A session bus of its own, with nothing to start on demand.
struct PrivateBus {
  TempDir dir;
  std::unique_ptr<Child> daemon;
  std::string address;
  PrivateBus() {
    const auto config = dir.write("bus.conf", "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                              "<busconfig><type>session</type><listen>unix:dir=" + dir.path().string() +
                                              "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                              "<allow own=\"*\"/></policy></busconfig>\n");
    daemon = std::make_unique<Child>(std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(), "--nofork",
                                                              "--print-address=1"});
    address = daemon->line();
  }
};

// What the stand-in file manager was asked to show so far.
std::string shown(const fs::path& log) { return read_file(log); }

std::string uri(const fs::path& p) {
  std::string out = "file://";
  for (const unsigned char c : p.native()) {
    if (std::isalnum(c) || std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

TEST(Desktop, TheFileManagerOnTheSessionBusShowsTheItems) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
  TempDir dir;
  FakeOpen opener;  // must stay unused while the file manager answers
  ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address);

  // Nobody serves the name yet: the folder is opened instead.
  const auto file = dir.write("Bounces/take 1.wav", "");
  ASSERT_TRUE(live_apps::reveal(file));
  EXPECT_EQ(opener.calls(), (dir / "Bounces").string() + "\n---\n");
  EXPECT_FALSE(desktop::show_items({file}));

  const auto log = dir / "shown";
  Child manager({beside_me("file_manager_stand_in").string(), bus.address, log.string()});
  ASSERT_EQ(manager.line(), "ready");
  ASSERT_TRUE(live_apps::reveal(file));
  EXPECT_EQ(shown(log), uri(file) + "\n---\n");

  // Many at once: the first fifty that are still there, in one call.
  std::vector<fs::path> many{dir / "gone"};
  for (int i = 0; i < 60; ++i) many.push_back(dir.write("many/f" + std::to_string(i), ""));
  fs::remove(log);
  ASSERT_TRUE(live_apps::reveal_many(many));
  const std::string calls = shown(log);
  EXPECT_TRUE(calls.starts_with(uri(dir / "many/f0") + "\n")) << calls;
  EXPECT_NE(calls.find(uri(dir / "many/f49") + "\n---\n"), std::string::npos);
  EXPECT_EQ(calls.find("f50"), std::string::npos);
  EXPECT_EQ(opener.calls(), (dir / "Bounces").string() + "\n---\n");  // still only the first fallback
}

TEST(Desktop, AFileManagerThatFailsLeavesItToTheFolder) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
  TempDir dir;
  const auto log = dir / "shown";
  Child manager({beside_me("file_manager_stand_in").string(), bus.address, log.string(), "fail"});
  ASSERT_EQ(manager.line(), "ready");
  const auto folder = dir.mkdir("Logs/Quorvelle");

  {
    FakeOpen opener;
    ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address);
    const auto refused = desktop::show_items({folder});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no window to show it in");
    ASSERT_TRUE(live_apps::reveal(folder));
    EXPECT_EQ(opener.calls(), (dir / "Logs").string() + "\n---\n");
  }
  // Both ways failing: the answer says so in one sentence; both programs'
  // words go to the app log.
  FakeOpen failing(4, "gio: file:///x: Operation not supported");
  ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address);
  ::testing::internal::CaptureStderr();
  const auto r = live_apps::reveal(folder);
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), "other");
  EXPECT_EQ(r.error().message(), "No file manager answered, and the folder could not be opened.");
  EXPECT_NE(logged.find("the file manager: no window to show it in; opening its folder: gio: file:///x: Operation not supported"),
            std::string::npos)
      << logged;
}

}  // namespace

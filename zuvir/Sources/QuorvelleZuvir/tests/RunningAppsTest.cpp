/*
 * Checks how Linux processes are identified, listed and watched, and what the desktop classes do
 * when no X server answers. The pure functions processIdentity and sameDesktopSession are tested
 * with tables; the list and its reports are tested with real child processes. In the watch test a
 * fake main loop drives the scans, while the children live and die in real time, so that test has
 * to move both clocks.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "QuorvelleZuvir/LinuxDesktop.hpp"
#include "ZuvirCore/FakeMainLoop.hpp"
#include "testing/temp_dir.hpp"

using namespace QuorvelleZuvir;
using ZuvirPlatform::RunningApp;
namespace fs = std::filesystem;

namespace {

// Starts `program` under a freely chosen argv[0], so a test can set the executable and the
// command-line name apart. The argument 30 is the number of seconds for sleep, so a child left
// behind by a failed test ends on its own. Returns -1 on failure, which callers catch by asserting
// a pid above 0.
pid_t spawn(const fs::path& program, const char* argv0) {
  char* argv[] = {const_cast<char*>(argv0), const_cast<char*>("30"), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

std::optional<RunningApp> find(const std::vector<RunningApp>& apps, pid_t pid) {
  for (const auto& a : apps)
    if (a.pid == pid) return a;
  return std::nullopt;
}

}  // namespace

TEST(RunningApps, IdentityOfAProcess) {
  struct Case {
    const char* exe;
    const char* argv0;
    std::optional<std::string> id;
    std::optional<fs::path> bundle;
  };
  const std::string wheel(wheelIdentifier());
  // The wheel is known by its executable's exact file name: a longer name or a matching argv[0] on
  // bash does not count. Live can also be known by argv[0], as under Wine, where the executable is
  // the loader; the last part of the path must begin with the name, so "Not Ableton Live" fails.
  // The bundle is the enclosing .app folder if there is one, else the executable's folder, and
  // nothing without an executable.
  const Case cases[] = {
      {"/opt/qz/bin/QuorvelleZuvir", "QuorvelleZuvir", wheel, "/opt/qz/bin"},
      {"/Applications/QuorvelleZuvir.app/Contents/MacOS/QuorvelleZuvir", "", wheel, "/Applications/QuorvelleZuvir.app"},
      {"/usr/bin/wine64-preloader", R"(C:\ProgramData\Ableton\Live 12 Suite\Program\Ableton Live 12 Suite.exe)",
       "com.ableton.live", "/usr/bin"},
      {"/home/u/.wine/drive_c/Live/Ableton Live 11 Lite.exe", "", "com.ableton.live", "/home/u/.wine/drive_c/Live"},
      {"", "Ableton Live 12", "com.ableton.live", std::nullopt},
      {"/usr/bin/QuorvelleZuvirHelper", "", std::nullopt, "/usr/bin"},
      {"/usr/bin/bash", "QuorvelleZuvir", std::nullopt, "/usr/bin"},
      {"/usr/bin/python3", "/opt/Not Ableton Live", std::nullopt, "/usr/bin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(processIdentity(c.exe, c.argv0), (ProcessIdentity{c.id, c.bundle})) << c.exe << " " << c.argv0;
  }
}

TEST(RunningApps, ChildrenAppearAndTheirExitIsReported) {
  testing_support::TempDir dir;
  // The copy carries the wheel's name because the executable decides that identity; an argv[0]
  // alone would not do.
  const fs::path copy = dir / "QuorvelleZuvir";
  fs::copy_file("/bin/sleep", copy);
  fs::permissions(copy, fs::perms(0755));
  const pid_t wheel = spawn(copy, "QuorvelleZuvir");
  const pid_t live = spawn("/bin/sleep", "Ableton Live 12 Suite");
  ASSERT_GT(wheel, 0);
  ASSERT_GT(live, 0);

  // Installed before the watch starts, so that its scans run when the test advances this loop.
  ZuvirCore::FakeMainLoop loop;
  ZuvirCore::ScopedMainLoop scoped(loop);
  LinuxRunningApps apps(std::string(":unused-display"));
  EXPECT_EQ(apps.frontmostPID(), std::nullopt) << "no X server: no front program";
  const auto now = apps.list();
  EXPECT_EQ(find(now, wheel), (RunningApp{wheel, std::string(wheelIdentifier()), dir.path(), false}));
  EXPECT_EQ(find(now, live).value_or(RunningApp{}).bundleID, std::optional<std::string>("com.ableton.live"));

  std::vector<std::pair<std::vector<RunningApp>, std::vector<RunningApp>>> changes;
  auto subscription = apps.watch([&](const auto& before, const auto& after) { changes.emplace_back(before, after); });
  ::kill(wheel, SIGKILL);
  // Until it is reaped the child is a zombie: listed as terminated.
  for (int i = 0; i < 100 && !(changes.size() && find(changes.back().second, wheel).value_or(RunningApp{}).terminated); ++i) {
    // One fake second is enough for a scan. The real pause gives the kernel time to end the child,
    // since kill() returns before the process is gone.
    loop.advance(std::chrono::seconds(1));
    if (changes.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(changes.empty());
  EXPECT_FALSE(find(changes.back().first, wheel).value_or(RunningApp{}).terminated);
  EXPECT_TRUE(find(changes.back().second, wheel).value_or(RunningApp{}).terminated);
  ::waitpid(wheel, nullptr, 0);
  // Drops the earlier reports, so the next one must come from the reaping, which takes the pid off
  // the list altogether.
  changes.clear();
  loop.advance(std::chrono::seconds(1));
  ASSERT_FALSE(changes.empty());
  EXPECT_FALSE(find(changes.back().second, wheel));

  // Killing and reaping Live after this is a change that a running watch would have reported.
  subscription.reset();
  changes.clear();
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
  loop.advance(std::chrono::seconds(2));
  EXPECT_TRUE(changes.empty()) << "no reports after the subscription ended";
}

TEST(RunningApps, AProcessThatStartsAnotherProgramInItsPlaceIsReadAgain) {
  // A launcher script that ends by becoming Live: the same pid, another
  // executable and command line. Seen between scans, it must not keep the
  // identity the first scan found.
  const char* argv[] = {"bash", "-c", "sleep 0.5; exec -a 'Ableton Live 12 Suite' /bin/sleep 30", nullptr};
  pid_t launcher = -1;
  ASSERT_EQ(posix_spawn(&launcher, "/bin/bash", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  LinuxRunningApps apps(std::string(":unused-display"));
  // For the first half second the pid is still bash. Live's name stands in its -c argument, not in
  // argv[0], so there is no identity yet.
  EXPECT_EQ(find(apps.list(), launcher).value_or(RunningApp{}).bundleID, std::nullopt);
  bool live = false;
  // Waits up to 100 × 50 ms = 5 s for the exec, which keeps the pid but replaces the executable
  // and command line.
  for (int i = 0; i < 100 && !live; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    live = find(apps.list(), launcher).value_or(RunningApp{}).bundleID == std::optional<std::string>("com.ableton.live");
  }
  EXPECT_TRUE(live);
  ::kill(launcher, SIGKILL);
  ::waitpid(launcher, nullptr, 0);
  EXPECT_FALSE(find(apps.list(), launcher)) << "reaped: gone from the list";
}

TEST(RunningApps, WithoutAnXServer) {
  const std::string none = ":unused-display";
  X11WindowList windows(none);
  EXPECT_TRUE(windows.read(1, false).empty());
  X11GlobalKeys keys(none);
  EXPECT_FALSE(keys.registerHotKey({"space", false, true}, [] {}));
  // Gives no result to check; it only has to return without a display.
  keys.sendEscape();
  X11PointerEvents pointer(none);
  EXPECT_FALSE(pointer.start([](const ZuvirPlatform::PointerEvent&) { return false; }));
  EXPECT_FALSE(pointer.running());
  LinuxRunningApps apps(none);
  EXPECT_FALSE(apps.list().empty()) << "processes are still listed";
  auto s = apps.watchFrontmost([](std::optional<std::int32_t>) {});
}

TEST(RunningApps, WhichProcessesShareThisDesktopSession) {
  using namespace std::string_literals;
  struct Case {
    std::string theirs, ours;
    bool same;
  };
  // Blocks of NUL-separated variables, written with the s suffix because a plain C string would
  // end at the first NUL. A display that differs decides against a match even if the session ids
  // agree, as with :2 and :1 under session 4. The session id decides when one side has no display.
  // An empty value counts as unset, and with nothing to compare the answer is yes.
  const std::vector<Case> cases = {
      {"HOME=/a\0DISPLAY=:1\0"s, "DISPLAY=:1\0"s, true},
      {"DISPLAY=:1.0\0"s, "DISPLAY=:1\0"s, true},  // the screen number does not count
      {"DISPLAY=:2\0XDG_SESSION_ID=4\0"s, "DISPLAY=:1\0XDG_SESSION_ID=4\0"s, false},
      {"XDISPLAY=:1\0DISPLAY=:2\0"s, "DISPLAY=:1\0"s, false},  // a longer name is not the variable
      {"WAYLAND_DISPLAY=wayland-0\0"s, "DISPLAY=:1\0WAYLAND_DISPLAY=wayland-1\0"s, false},
      {"XDG_SESSION_ID=3\0"s, "DISPLAY=:1\0XDG_SESSION_ID=3\0"s, true},
      {"XDG_SESSION_ID=3\0"s, "XDG_SESSION_ID=5\0"s, false},
      {"HOME=/a\0"s, "DISPLAY=:1\0"s, true},  // nothing to tell
      {"DISPLAY=\0"s, "DISPLAY=:1\0"s, true},
  };
  for (const auto& c : cases) EXPECT_EQ(sameDesktopSession(c.theirs, c.ours), c.same) << c.theirs;
}

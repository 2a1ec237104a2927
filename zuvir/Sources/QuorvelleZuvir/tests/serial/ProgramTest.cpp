// The real program on a private X server with a temporary home: what it
// refuses, what a first start shows and writes, how a later launch reaches
// the running copy, its tray menu, and how SIGTERM ends it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QImage>
#include <spawn.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Screen.hpp"
#include "Xvfb.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"
#include "testing/temp_dir.hpp"

using QuorvelleZuvirTests::Screen;
using QuorvelleZuvirTests::Xvfb;
using Clock = std::chrono::steady_clock;

namespace {

const std::filesystem::path supportFolder = "Library/Application Support/Quorvelle Zuvir";

// One run of the program, stopped (killed if need be) when the object goes.
// Each run's standard error goes to a file of its own.
class Program {
 public:
  Program(const std::filesystem::path& home, const std::string& display, std::vector<std::string> arguments = {})
      : errors_(home.parent_path() / ("stderr-" + std::to_string(++runs) + ".txt")) {
    // Qt wants a private runtime folder.
    const auto runtime = home.parent_path() / "run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    std::vector<std::string> env = {"HOME=" + home.string(), "ASAN_OPTIONS=detect_leaks=0",
                                    "XDG_RUNTIME_DIR=" + runtime.string()};
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    arguments.insert(arguments.begin(), QUORVELLE_ZUVIR_PROGRAM);
    std::vector<char*> argv, envp;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, QUORVELLE_ZUVIR_PROGRAM, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }
  void signal(int number) const { ::kill(pid_, number); }
  // The exit status once it ended within `limit`; none otherwise (or when a
  // signal ended it).
  std::optional<int> exitStatus(std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!status_ && Clock::now() < deadline) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) status_ = raw;
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
  }
  std::string errors() const {
    std::ifstream in(errors_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  static inline int runs = 0;
  std::filesystem::path errors_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Polls `done` for up to `limit`.
template <class F>
bool within(std::chrono::seconds limit, F done) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

constexpr auto startLimit = std::chrono::seconds(60);
constexpr auto stopLimit = std::chrono::seconds(20);

}  // namespace

TEST(Program, RefusesWithoutADisplayOrWithADebugFlag) {
  testing_support::TempDir dir;
  const auto home = dir / "home";
  std::filesystem::create_directories(home);
  // Before any window, socket or tray icon: nothing is written either.
  for (const char* flag : {"--show-wheel", "--demo-x"}) {
    Program flagged(home, ":0", {flag});
    ASSERT_TRUE(flagged.started());
    EXPECT_EQ(flagged.exitStatus(stopLimit), 2) << flag;
    EXPECT_EQ(flagged.errors(), "debug flags need a debug build\n") << flag;
    EXPECT_TRUE(std::filesystem::is_empty(home)) << flag;
  }

  Program noDisplay(home, "");
  EXPECT_EQ(noDisplay.exitStatus(stopLimit), 1);
  const std::string said = noDisplay.errors();
  EXPECT_NE(said.find("no X display"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_TRUE(std::filesystem::is_empty(home));
}

TEST(Program, AFirstStartShowsSetupAndSigtermEndsIt) {
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  testing_support::TempDir dir;
  const auto home = dir / "home";
  std::filesystem::create_directories(home);
  Screen screen(x.display());

  Program program(home, x.display());
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(within(startLimit, [&] { return screen.shows("Set Up Quorvelle Zuvir"); })) << program.errors();
  for (const char* file : {"config.json", "script-settings.json", "live-token"})
    EXPECT_TRUE(std::filesystem::exists(home / supportFolder / file)) << file;
  // Once the window has been drawn.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(screen.save(std::filesystem::path(QUORVELLE_ZUVIR_SCREENSHOTS) / "first-start.png"));

  program.signal(SIGTERM);
  EXPECT_EQ(program.exitStatus(stopLimit), 0) << program.errors();
}

TEST(Program, AStartWithSetupDoneShowsNoWindow) {
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  testing_support::TempDir dir;
  const auto home = dir / "home";
  ZuvirCore::ZuvirConfig config;
  config.setupDone = true;
  ASSERT_TRUE(config.save(home / supportFolder / "config.json"));
  Screen screen(x.display());

  Program program(home, x.display());
  ASSERT_TRUE(program.started());
  // The model writes the script's settings as it starts; a window would come
  // in the same turn of the main loop.
  ASSERT_TRUE(within(startLimit, [&] { return std::filesystem::exists(home / supportFolder / "script-settings.json"); }))
      << program.errors();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(screen.titles().empty());

  program.signal(SIGINT);
  EXPECT_EQ(program.exitStatus(stopLimit), 0) << program.errors();
}

TEST(Program, ASecondDockedCopyEndsAtOnce) {
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  testing_support::TempDir dir;
  const auto home = dir / "home";
  std::filesystem::create_directories(home);
  Screen screen(x.display());

  Program first(home, x.display(), {"--docked"});
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(within(startLimit, [&] { return std::filesystem::exists(home / supportFolder / "quorvelle.sock"); }))
      << first.errors();
  Program second(home, x.display(), {"--docked"});
  EXPECT_EQ(second.exitStatus(stopLimit), 0) << second.errors();
  EXPECT_EQ(second.errors(), "");
  // The first still serves, and "--docked" leaves Setup closed.
  EXPECT_TRUE(std::filesystem::exists(home / supportFolder / "quorvelle.sock"));
  EXPECT_FALSE(screen.shows("Set Up Quorvelle Zuvir"));

  first.signal(SIGTERM);
  EXPECT_EQ(first.exitStatus(stopLimit), 0) << first.errors();
}

namespace {

// A setup-done configuration in the home, so a start opens no window.
void setUpDone(const std::filesystem::path& home) {
  ZuvirCore::ZuvirConfig config;
  config.setupDone = true;
  ASSERT_TRUE(config.save(home / supportFolder / "config.json"));
}

}  // namespace

TEST(Program, ALaterLaunchWithAZuvirSetAsksTheRunningCopyToImportIt) {
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  testing_support::TempDir dir;
  const auto home = dir / "home";
  setUpDone(home);
  const auto set = dir / "Tour.qvwheel";
  std::ofstream(set) << "asked about before it is read";
  Screen screen(x.display());

  Program first(home, x.display());
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(within(startLimit, [&] { return std::filesystem::exists(home / supportFolder / "script-settings.json"); }))
      << first.errors();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int before = screen.mapped();

  Program later(home, x.display(), {set.string()});
  EXPECT_EQ(later.exitStatus(stopLimit), 0) << later.errors();
  EXPECT_EQ(later.errors(), "");
  // The running copy asks whether to replace the wheels.
  ASSERT_TRUE(within(startLimit, [&] { return screen.mapped() > before; })) << first.errors();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(screen.save(std::filesystem::path(QUORVELLE_ZUVIR_SCREENSHOTS) / "later-launch-import.png"));

  first.signal(SIGTERM);
  EXPECT_EQ(first.exitStatus(stopLimit), 0) << first.errors();
}

TEST(Program, TheTrayIconOpensTheStatusMenu) {
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  // A tray host in the top right corner, one icon wide.
  std::string display = "DISPLAY=" + x.display();
  char* trayEnv[] = {display.data(), nullptr};
  const char* trayArgs[] = {"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                            "--height", "24", "--SetDockType", "false", "--tint", "0x202020", "--transparent", "false",
                            nullptr};
  pid_t tray = -1;
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const bool hosted = posix_spawnp(&tray, "trayer", &quiet, nullptr, const_cast<char**>(trayArgs), trayEnv) == 0;
  posix_spawn_file_actions_destroy(&quiet);
  if (!hosted) GTEST_SKIP() << "trayer is not installed";
  struct Stop {
    pid_t pid;
    ~Stop() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } stopTray{tray};

  testing_support::TempDir dir;
  const auto home = dir / "home";
  setUpDone(home);
  Screen screen(x.display());
  Program program(home, x.display());
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(within(startLimit, [&] { return std::filesystem::exists(home / supportFolder / "script-settings.json"); }))
      << program.errors();
  // The wheel's panel shows itself once, almost wholly off screen, to draw its
  // first frame before any hot key; count the windows once that has settled.
  int before = screen.mapped();
  for (auto since = std::chrono::steady_clock::now(), end = since + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < end && std::chrono::steady_clock::now() - since < std::chrono::milliseconds(2500);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (const int now = screen.mapped(); now != before) {
      before = now;
      since = std::chrono::steady_clock::now();
    }
  }
  // A click on the icon opens the menu below it.
  screen.click(screen.size().first - 12, 12);
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return screen.mapped() > before; })) << program.errors();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_TRUE(screen.save(std::filesystem::path(QUORVELLE_ZUVIR_SCREENSHOTS) / "tray-menu.png"));
  EXPECT_EQ(program.errors(), "");

  program.signal(SIGTERM);
  EXPECT_EQ(program.exitStatus(stopLimit), 0) << program.errors();
}

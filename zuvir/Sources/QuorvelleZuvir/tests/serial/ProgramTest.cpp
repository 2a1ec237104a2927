// The real program on a private X server with a temporary home: what it
// refuses, what a first start shows and writes, how a later launch reaches
// the running copy, its tray menu, how SIGTERM ends it, and what a producer
// does in front of a stand-in for Live: fire items and let Smart Fill fill
// the wheels once Live's list arrives.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_keysyms.h>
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
#include "XClients.hpp"
#include "Xvfb.hpp"
#include "QuorvelleZuvir/LinuxDesktop.hpp"
#include "ZuvirCore/FakeMainLoop.hpp"
#include "ZuvirCore/LiveClient.hpp"
#include "ZuvirCore/LocalNames.hpp"
#include "ZuvirCore/PluginBundles.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"
#include "ZuvirCore/ZuvirSet.hpp"
#include "testing/library_cfg_builder.hpp"
#include "testing/temp_dir.hpp"

using QuorvelleZuvirTests::Screen;
using QuorvelleZuvirTests::WindowManagerRun;
using QuorvelleZuvirTests::XClient;
using QuorvelleZuvirTests::within;
using QuorvelleZuvirTests::Xvfb;
using Clock = std::chrono::steady_clock;

namespace {

const std::filesystem::path supportFolder = "Library/Application Support/Quorvelle Zuvir";

// The lines a child writes on a pipe, read as they come.
class Lines {
 public:
  explicit Lines(int fd = -1) : fd_(fd) {}
  ~Lines() {
    if (fd_ >= 0) ::close(fd_);
  }
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

  // The next line within `limit`; none when it did not come.
  std::optional<std::string> next(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (fd_ < 0 || left <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[512];
      const auto n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Whether a line that starts with `prefix` comes within `limit`, skipping others.
  bool waitFor(const std::string& prefix, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      const auto line = next(left);
      if (!line) return false;
      if (line->starts_with(prefix)) return true;
    }
  }
  void drain() {
    while (next(std::chrono::milliseconds(0))) {
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// A pipe whose write end a child keeps across its exec (close-on-exec is off
// for that end only while the child starts).
struct InheritedPipe {
  int read = -1, write = -1;
  InheritedPipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    read = fds[0];
    write = fds[1];
  }
  void startChild() const { ::fcntl(write, F_SETFD, ::fcntl(write, F_GETFD) & ~FD_CLOEXEC); }
  void childStarted() {
    ::close(write);
    write = -1;
  }
};

// One run of the program, stopped (killed if need be) when the object goes.
// Each run's standard error goes to a file of its own. A probed run reports
// its frames, the wheel's showing and hiding and the toast's on `probe`
// (see FrameProbe).
class Program {
 public:
  Program(const std::filesystem::path& home, const std::string& display, std::vector<std::string> arguments = {},
          bool probed = false)
      : errors_(home.parent_path() / ("stderr-" + std::to_string(++runs) + ".txt")),
        output_(home.parent_path() / ("stdout-" + std::to_string(runs) + ".txt")) {
    // Qt wants a private runtime folder. Qt itself is not instrumented, so
    // freed memory is filled: a deleted object Qt reaches again is garbage
    // at once rather than intact in the sanitizer's quarantine.
    const auto runtime = home.parent_path() / "run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    std::vector<std::string> env = {"HOME=" + home.string(), "ASAN_OPTIONS=detect_leaks=0:max_free_fill_size=4096",
                                    "XDG_RUNTIME_DIR=" + runtime.string()};
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    // The scene graph's render loop, when the run asks for one.
    for (const char* name : {"QSG_RENDER_LOOP", "QSG_INFO"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    InheritedPipe frames;
    if (probed) env.push_back("QUORVELLE_ZUVIR_FRAME_PIPE=" + std::to_string(frames.write));
    arguments.insert(arguments.begin(), QUORVELLE_ZUVIR_PROGRAM);
    std::vector<char*> argv, envp;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (probed) frames.startChild();
    if (posix_spawn(&pid_, QUORVELLE_ZUVIR_PROGRAM, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    frames.childStarted();
    if (probed) probe_ = std::make_unique<Lines>(frames.read);
    else if (frames.read >= 0) ::close(frames.read);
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
  pid_t pid() const { return pid_; }
  // Whether it still runs.
  bool running() {
    int raw = 0;
    if (!status_ && ::waitpid(pid_, &raw, WNOHANG) == pid_) status_ = raw;
    return !status_;
  }
  // What a probed run reports.
  Lines& probe() { return *probe_; }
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
  std::string errors() const { return slurp(errors_); }
  std::string output() const { return slurp(output_); }

 private:
  static std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static inline int runs = 0;
  std::filesystem::path errors_, output_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::unique_ptr<Lines> probe_;
};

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

  // The usage on asking, whatever else is there; an unknown option is refused with it.
  for (const std::vector<std::string>& asked : {std::vector<std::string>{"--help"}, {"-h"}, {"--docked", "--help"}}) {
    Program help(home, ":0", asked);
    EXPECT_EQ(help.exitStatus(stopLimit), 0) << asked.back();
    EXPECT_TRUE(help.output().starts_with("Usage: QuorvelleZuvir [--docked] [FILE.qvwheel...]\n")) << help.output();
    EXPECT_NE(help.output().find("--version"), std::string::npos);
    EXPECT_EQ(help.errors(), "");
  }
  for (const std::vector<std::string>& wrong : {std::vector<std::string>{"--halp"}, {"--docked", "-x"}, {"a.qvwheel", "--version"}}) {
    Program refused(home, ":0", wrong);
    EXPECT_EQ(refused.exitStatus(stopLimit), 2) << wrong.back();
    EXPECT_TRUE(refused.errors().starts_with("QuorvelleZuvir: unknown option " + wrong.back() + "\nUsage: ")) << refused.errors();
    EXPECT_EQ(refused.output(), "");
  }
  EXPECT_TRUE(std::filesystem::is_empty(home));
  Program version(home, ":0", {"--version"});
  EXPECT_EQ(version.exitStatus(stopLimit), 0);
  EXPECT_EQ(version.output(), "QuorvelleZuvir 1.0.0\n");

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

TEST(Program, AHotKeyTheWindowManagerHoldsIsSaidWhereTheKeyIsShown) {
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  testing_support::TempDir dir;
  // Openbox as a desktop runs it: its own settings bind Alt+Space to the
  // window menu.
  std::filesystem::create_directories(dir / "wm");
  const XClient wm({"openbox", "--sm-disable"}, {"DISPLAY=" + x.display(), "HOME=" + (dir / "wm").string()});
  if (!wm.started()) GTEST_SKIP() << "openbox is not installed";
  Screen screen(x.display());
  // Once openbox holds its keys, no other client gets Alt+Space.
  ASSERT_TRUE(within(std::chrono::seconds(20), [&] {
    ZuvirCore::FakeMainLoop loop;
    ZuvirCore::ScopedMainLoop scoped(loop);
    QuorvelleZuvir::X11GlobalKeys probe(x.display());
    const bool free = probe.registerHotKey({"space", true, false}, [] {});
    if (free) probe.unregisterHotKey();
    return !free;
  }));

  const auto home = dir / "home";
  std::filesystem::create_directories(home);
  Program program(home, x.display());
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(within(startLimit, [&] { return screen.lists("Set Up Quorvelle Zuvir"); })) << program.errors();
  const std::string said = "hot key: Alt+Space is taken by another program";
  ASSERT_TRUE(within(startLimit, [&] { return program.errors().find(said) != std::string::npos; }))
      << program.errors();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past Setup's arrivals
  EXPECT_TRUE(screen.save(std::filesystem::path(QUORVELLE_ZUVIR_SCREENSHOTS) / "setup-key-taken.png"));

  // Settings, from Setup's menu shortcut: its General tab shows the key.
  screen.press({Screen::controlL, Screen::comma});
  ASSERT_TRUE(within(startLimit, [&] { return screen.lists("Settings"); })) << program.errors();
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_TRUE(screen.save(std::filesystem::path(QUORVELLE_ZUVIR_SCREENSHOTS) / "settings-key-taken.png"));

  program.signal(SIGTERM);
  EXPECT_EQ(program.exitStatus(stopLimit), 0) << program.errors();
  const std::string errors = program.errors();
  EXPECT_EQ(errors.find(said), errors.rfind(said)) << "said once: " << errors;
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
  // A set as the program saves it, and a file that only carries the name.
  const auto set = dir / "Tour.qvwheel";
  const auto made = ZuvirCore::ZuvirSet::from("Tour", ZuvirCore::ZuvirConfig{}, {}, ZuvirCore::PluginBundles{},
                                              "1.0.0", std::chrono::system_clock::now());
  const auto bytes = ZuvirCore::ZuvirFile::encode(made, ZuvirCore::LocalNames::current());
  ASSERT_TRUE(bytes);
  std::ofstream(set, std::ios::binary) << *bytes;
  const auto bad = dir / "bad.qvwheel";
  std::ofstream(bad) << "not a set";
  Screen screen(x.display());

  // A plain home, and one long enough that its support folder's socket paths
  // are past what a socket address holds.
  struct Case {
    std::string home;
    std::filesystem::path file;
    bool isSet;
    std::string shot;
  };
  const Case cases[] = {{"home", set, true, "later-launch-import.png"},
                        {"firstname.lastname@corp.example.com-" + std::string(40, 'h'), bad, false, "import-refused.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home);
    const auto home = dir / c.home;
    setUpDone(home);
    Program first(home, x.display(), {}, true);
    ASSERT_TRUE(first.started());
    // Once the wheel's panel has drawn its first frame off screen.
    ASSERT_TRUE(first.probe().waitFor("prepared ", startLimit)) << first.errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const int before = screen.mapped();

    Program later(home, x.display(), {c.file.string()});
    EXPECT_EQ(later.exitStatus(stopLimit), 0) << later.errors();
    EXPECT_EQ(later.errors(), "");
    // The running copy answers: it asks whether to replace the wheels, or
    // says at once, in a toast, that the file is no set.
    if (c.isSet) {
      ASSERT_TRUE(within(startLimit, [&] { return screen.mapped() > before; })) << first.errors();
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    } else {
      ASSERT_TRUE(first.probe().waitFor("toast-frame ", std::chrono::seconds(30))) << first.errors();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past its entrance
    }
    EXPECT_TRUE(screen.save(std::filesystem::path(QUORVELLE_ZUVIR_SCREENSHOTS) / c.shot));

    first.signal(SIGTERM);
    EXPECT_EQ(first.exitStatus(stopLimit), 0) << first.errors();
    EXPECT_EQ(first.errors().find("socket"), std::string::npos) << first.errors();
  }
}

TEST(Program, TheTrayIconOpensTheStatusMenu) {
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  // A tray host in the top right corner, one icon wide.
  const XClient tray({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                     "--SetDockType", "false", "--tint", "0x202020", "--transparent", "false"},
                    {"DISPLAY=" + x.display()});
  if (!tray.started()) GTEST_SKIP() << "trayer is not installed";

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

namespace {

using namespace std::chrono_literals;

const std::string liveKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A home where Setup is done and the key for Live is in place, as after a
// first start; `fillWhenReady` as after "Fill My Wheels" while Live's list
// was still to come.
void setUpWithLive(const std::filesystem::path& home, bool fillWhenReady) {
  ZuvirCore::ZuvirConfig config;
  config.setupDone = true;
  config.smartFillWhenReady = fillWhenReady;
  ASSERT_TRUE(config.save(home / supportFolder / "config.json"));
  ASSERT_TRUE(ZuvirCore::ZuvirConfig::writePrivate(liveKey + "\n", home / supportFolder / "live-token"));
}

// Live in front, as far as the program can tell: a process that calls itself
// as Live does and owns the active window, stopped when the object goes.
class LiveApp {
 public:
  explicit LiveApp(const Screen& screen) : process_({"Ableton Live 12 Suite", "3600"}, {}, "sleep") {
    if (process_.started()) screen.activeWindowOf(process_.pid());
  }
  bool running() const { return process_.started(); }

 private:
  XClient process_;
};

// Live with its script: the Live script's engine over the fake Live's
// browser, serving on Live's port with the home's key. Like the script when
// Live starts it, it lists the browser at once, and it reports each item it
// loads; its User Library holds what `userLibrary` holds, when given, and
// its Instruments are the devices `instruments` names (comma-separated),
// when given. Both are stopped when the object goes.
class LiveStandIn {
 public:
  LiveStandIn(const Screen& screen, const std::filesystem::path& support, const std::filesystem::path& log,
              const std::filesystem::path& userLibrary = {}, const std::string& instruments = {})
      : app_(screen) {
    InheritedPipe out;
    const std::string script = std::string(QUORVELLE_ZUVIR_SCRIPT_TESTS) + "/serve.py";
    const std::string folder = support.string(), port = std::to_string(ZuvirCore::LiveProtocol::port);
    const std::string mirror = "--user-library=" + userLibrary.string(), devices = "--instruments=" + instruments;
    std::vector<const char*> argv = {QUORVELLE_PYTHON3, "-B", script.c_str(), folder.c_str(), port.c_str(),
                                     "--report-loads"};
    if (!userLibrary.empty()) argv.push_back(mirror.c_str());
    if (!instruments.empty()) argv.push_back(devices.c_str());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&script_, QUORVELLE_PYTHON3, &actions, nullptr, const_cast<char**>(argv.data()), environ) != 0)
      script_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    out.childStarted();
    says_ = std::make_unique<Lines>(out.read);
    if (const auto first = says_->next(20s)) serving_ = *first == port;
  }
  ~LiveStandIn() {
    if (script_ <= 0) return;
    ::kill(script_, SIGTERM);
    ::waitpid(script_, nullptr, 0);
  }
  LiveStandIn(const LiveStandIn&) = delete;
  LiveStandIn& operator=(const LiveStandIn&) = delete;

  bool serving() const { return app_.running() && serving_; }
  // "loaded NAME" for each item loaded.
  Lines& says() { return *says_; }

 private:
  LiveApp app_;
  pid_t script_ = -1;
  bool serving_ = false;
  std::unique_ptr<Lines> says_;
};

// A toast drawn (a picture of it in `shot`), then gone, with the program
// still running.
void toastComesAndGoes(Program& program, const Screen& screen, const std::string& shot) {
  ASSERT_TRUE(program.probe().waitFor("toast-frame ", 30s)) << program.errors();
  std::this_thread::sleep_for(300ms);  // past its entrance
  EXPECT_TRUE(screen.save(std::filesystem::path(QUORVELLE_ZUVIR_SCREENSHOTS) / shot));
  EXPECT_TRUE(program.probe().waitFor("toast-hidden ", 30s)) << program.errors();
  EXPECT_TRUE(program.running()) << program.errors();
}

// Opens the wheel with the hot key; false when no frame came. The key is
// grabbed only once the program has seen Live in front, so it is pressed
// until the wheel opens.
bool openWheel(const Screen& screen, Program& program) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    screen.press({Screen::altL, Screen::space});
    if (program.probe().waitFor("frame ", 1500ms)) return true;
  }
  return false;
}

void closeWheel(const Screen& screen, Program& program) {
  screen.press({Screen::escape});
  if (!program.probe().waitFor("hidden ", 1500ms)) {
    screen.press({Screen::escape});  // the query first, then the wheel
    program.probe().waitFor("hidden ", 1500ms);
  }
}

// Types `query` into the wheel and fires the first result with Return until
// Live reports `name` loaded: the search finds it once the program has read
// a list of Live's that holds it. False when it never loaded.
bool searchLoads(const Screen& screen, Program& program, LiveStandIn& live, const std::string& query,
                 const std::string& name) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (!openWheel(screen, program)) return false;
    screen.type(query);
    std::this_thread::sleep_for(300ms);
    screen.press({Screen::returnKey});
    if (live.says().waitFor("loaded " + name, 3s)) return true;
    closeWheel(screen, program);
  }
  return false;
}

}  // namespace

TEST(Program, ItemsFiredFromTheWheelAndTheLibraryWindowLoadInLiveAndTheirToastsComeAndGo) {
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  testing_support::TempDir dir;
  const auto home = dir / "home";
  setUpWithLive(home, false);
  Screen screen(x.display());
  LiveStandIn live(screen, home / supportFolder, dir / "live.txt");
  ASSERT_TRUE(live.serving());
  Program program(home, x.display(), {}, true);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.probe().waitFor("prepared ", startLimit)) << program.errors();

  // The search finds Drift once the program has read Live's list.
  screen.pointTo(640, 400);
  ASSERT_TRUE(searchLoads(screen, program, live, "drift", "Drift")) << program.errors();
  toastComesAndGoes(program, screen, "wheel-fired-toast.png");

  // A launch while it runs opens the library window.
  std::this_thread::sleep_for(500ms);
  const int before = screen.mapped();
  bool loaded = false;
  Program later(home, x.display());
  EXPECT_EQ(later.exitStatus(stopLimit), 0) << later.errors();
  ASSERT_TRUE(within(startLimit, [&] { return screen.mapped() > before; })) << program.errors();
  // The window, centred on the screen (1080 × 700 at 100, 50), opens on the
  // wheel editor; "All Items" in its sidebar lists Live's seven items by name,
  // Drift third. A double-click on a row loads it.
  std::this_thread::sleep_for(1000ms);
  screen.click(165, 241);
  std::this_thread::sleep_for(1000ms);
  EXPECT_TRUE(screen.save(std::filesystem::path(QUORVELLE_ZUVIR_SCREENSHOTS) / "library-all-items.png"));
  loaded = false;
  for (int attempt = 0; attempt < 5 && !loaded; ++attempt) {
    screen.doubleClick(420, 261);
    loaded = live.says().waitFor("loaded Drift", 3s);
  }
  ASSERT_TRUE(loaded) << program.errors();
  toastComesAndGoes(program, screen, "library-fired-toast.png");

  program.signal(SIGTERM);
  EXPECT_EQ(program.exitStatus(stopLimit), 0) << program.errors();
}

namespace {

// A User Library in the home, as Live's settings name it, beside Live's own
// seven items: forty racks and a dozen reverb presets, a list longer than
// the library window. Returns its folder.
std::filesystem::path writeUserLibrary(const std::filesystem::path& home) {
  const auto library = home / "Music/Ableton/User Library";
  const auto settings = home / "Library/Preferences/Ableton/Live 12.0";
  std::filesystem::create_directories(settings);
  std::ofstream(settings / "Library.cfg") << testing_support::library_cfg(library.parent_path().string());
  char name[64];
  const auto put = [&](const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  };
  for (int i = 1; i <= 40; ++i) {
    std::snprintf(name, sizeof name, "Rack %02d.adg", i);
    put(library / "Presets/Instruments/Instrument Rack" / name);
  }
  for (int i = 1; i <= 12; ++i) {
    std::snprintf(name, sizeof name, "Hall %02d.adv", i);
    put(library / "Presets/Audio Effects/Reverb" / name);
  }
  return library;
}

// The runs of lines of a picture that hold text (a pixel brighter than the
// dark ground) between `left` and `right`, from `top` down to `bottom`: in
// the library's table, its header and then one run per row, as drawn.
struct Band {
  int top, bottom;
  int middle() const { return (top + bottom) / 2; }
};
std::vector<Band> textBands(const QImage& picture, int left, int right, int top, int bottom) {
  std::vector<Band> bands;
  for (int y = top; y < bottom && y < picture.height(); ++y) {
    bool ink = false;
    for (int x = left; x < right && !ink; ++x) ink = qGray(picture.pixel(x, y)) > 140;
    if (!ink) continue;
    if (!bands.empty() && bands.back().bottom >= y - 1) bands.back().bottom = y;
    else bands.push_back({y, y});
  }
  return bands;
}

// Whether any pixel of lines `band` differs between two pictures, between `left` and `right`.
bool changed(const QImage& a, const QImage& b, const Band& band, int left, int right) {
  for (int y = band.top; y <= band.bottom; ++y)
    for (int x = left; x < right; ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) return true;
  return false;
}

}  // namespace

TEST(Program, TheLibraryWindowDrawsEachListWhereItsClicksGo) {
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  testing_support::TempDir dir;
  const auto home = dir / "home";
  setUpWithLive(home, false);
  writeUserLibrary(home);
  Screen screen(x.display());
  WindowManagerRun wm(x.display(), dir.path());
  if (!wm.running()) GTEST_SKIP() << "openbox is not installed";
  LiveStandIn live(screen, home / supportFolder, dir / "live.txt");
  ASSERT_TRUE(live.serving());
  Program program(home, x.display(), {}, true);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.probe().waitFor("prepared ", startLimit)) << program.errors();

  // A launch while it runs opens the library window on the wheel editor.
  Program later(home, x.display());
  EXPECT_EQ(later.exitStatus(stopLimit), 0) << later.errors();
  std::optional<Screen::Frame> frame;
  xcb_window_t window = 0;
  ASSERT_TRUE(within(startLimit, [&] {
    for (const auto w : screen.clientsOf(static_cast<std::uint32_t>(program.pid())))
      if (const auto f = screen.frame(w); f && f->width >= 1000) {
        frame = f;
        window = w;
      }
    return frame.has_value();
  })) << program.errors();
  const auto shows = [&](const std::string& title) { return screen.title(window) == title; };
  std::this_thread::sleep_for(1500ms);
  const std::filesystem::path shots = QUORVELLE_ZUVIR_SCREENSHOTS;
  // Where things are in the window: the sidebar's entries, one under the
  // other; the table's name column; the table's rows, full width.
  struct Entry {
    std::string title;
    int y;
    int bands;  // text runs drawn under the toolbar; 0: more than the window holds
  };
  const Entry zuvir{"", 76, 0}, recents{"Recents", 105, 0};
  const std::vector<Entry> lists = {{"All Items", 191, 0},
                                    {"Plugins", 220, 2},
                                    {"Live Devices", 249, 5},
                                    {"Racks & Chains", 278, 0},
                                    {"Presets", 307, 14}};  // its "Presets for" bar, the header, twelve rows
  const auto open = [&](const Entry& entry) { screen.click(frame->x + 65, frame->y + entry.y); };
  const int nameLeft = frame->x + 262, nameRight = frame->x + 530;
  const int rowLeft = frame->x + 245, rowRight = frame->x + 1060;
  const auto bands = [&](const QImage& picture) {
    return textBands(picture, nameLeft, nameRight, frame->y + 130, frame->y + frame->height - 4);
  };

  // A list with nothing in it yet, and back to the editor.
  open(recents);
  ASSERT_TRUE(within(10s, [&] { return shows("Recents"); })) << program.errors();
  std::this_thread::sleep_for(800ms);
  EXPECT_TRUE(screen.save(shots / "library-empty-list.png"));
  open(zuvir);
  std::this_thread::sleep_for(800ms);

  // A list after the editor: the header and then the rows, each where a
  // click finds it.
  open(lists[0]);
  ASSERT_TRUE(within(10s, [&] { return shows("All Items"); })) << program.errors();
  // Once the scan and the drawing have settled: two looks alike.
  QImage first = screen.picture();
  for (int look = 0; look < 20; ++look) {
    std::this_thread::sleep_for(500ms);
    QImage again = screen.picture();
    if (again == first) break;
    first = std::move(again);
  }
  Screen::save(first, shots / "library-long-list.png");
  const auto drawn = bands(first);
  ASSERT_GE(drawn.size(), 20u);
  // A click on the fifth row drawn highlights that row and no other.
  screen.click(frame->x + 420, drawn[5].middle());
  std::this_thread::sleep_for(600ms);
  const QImage clicked = screen.picture();
  Screen::save(clicked, shots / "library-row-clicked.png");
  for (std::size_t i = 1; i < 12; ++i)
    EXPECT_EQ(changed(first, clicked, drawn[i], rowLeft, rowRight), i == 5) << "row " << i;
  // A double-click on the third row drawn loads it: Drift.
  std::optional<std::string> said;
  for (int attempt = 0; attempt < 5 && !said; ++attempt) {
    screen.doubleClick(frame->x + 420, drawn[3].middle());
    said = live.says().next(3s);
  }
  ASSERT_TRUE(said) << program.errors();
  EXPECT_EQ(*said, "loaded Drift");
  toastComesAndGoes(program, screen, "library-row-loaded-toast.png");

  // Every list and the editor, fast, then each list slowly: the program
  // still runs, and each list is drawn whole, its rows one pitch apart (the
  // names' capitals line up; their descenders differ).
  for (int round = 0; round < 5; ++round) {
    for (const Entry& entry : lists) {
      open(entry);
      std::this_thread::sleep_for(120ms);
    }
    open(zuvir);
    std::this_thread::sleep_for(120ms);
    ASSERT_TRUE(program.running()) << program.errors();
  }
  for (int round = 0; round < 2; ++round)
    for (const Entry& entry : lists) {
      // Each list once from the editor, once from the list before.
      if (round == 0) {
        open(zuvir);
        std::this_thread::sleep_for(700ms);
      }
      open(entry);
      std::this_thread::sleep_for(700ms);
      ASSERT_TRUE(program.running()) << program.errors();
      EXPECT_EQ(screen.title(window), entry.title);
      const auto now = bands(screen.picture());
      if (entry.bands) EXPECT_EQ(static_cast<int>(now.size()), entry.bands) << entry.title;
      else EXPECT_GE(now.size(), 20u) << entry.title;
      // Risen all the way: the header where the first list had it (below
      // the presets' own bar in theirs).
      ASSERT_FALSE(now.empty()) << entry.title;
      if (entry.title == "Presets") EXPECT_GT(now[1].top, drawn[0].top);
      else EXPECT_EQ(now[0].top, drawn[0].top) << entry.title;
      for (std::size_t i = 2; i + 1 < now.size(); ++i)
        EXPECT_NEAR(now[i + 1].top - now[i].top, drawn[2].top - drawn[1].top, 2)
            << entry.title << " row " << i;
    }

  program.signal(SIGTERM);
  EXPECT_EQ(program.exitStatus(stopLimit), 0) << program.errors();
}

// The wheel opens centred on the pointer, and as the producer types, rows of
// results come in under the pointer resting there: Return fires the first
// row, the keyboard's choice, never the row under the pointer. The first
// opening after a start, and again at the same place.
TEST(Program, ReturnFiresTheFirstResultWithThePointerAtRestOverTheRows) {
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  testing_support::TempDir dir;
  const auto home = dir / "home";
  setUpWithLive(home, false);
  const auto library = writeUserLibrary(home);
  Screen screen(x.display());
  LiveStandIn live(screen, home / supportFolder, dir / "live.txt", library);
  ASSERT_TRUE(live.serving());
  Program program(home, x.display(), {}, true);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.probe().waitFor("prepared ", startLimit)) << program.errors();

  // Near the top of the screen, where the panel is held on the screen
  // below the pointer: the second row of results comes in under it.
  screen.pointTo(640, 200);
  for (int round = 0; round < 2; ++round) {
    std::optional<std::string> said;
    // Until the program has read the User Library and reached Live.
    for (int attempt = 0; attempt < 10 && !said; ++attempt) {
      ASSERT_TRUE(openWheel(screen, program)) << program.errors();
      screen.type("hall");
      std::this_thread::sleep_for(500ms);
      if (round == 0) screen.save(std::filesystem::path(QUORVELLE_ZUVIR_SCREENSHOTS) / "wheel-search-at-rest.png");
      screen.press({Screen::returnKey});
      said = live.says().next(3s);
      if (!said) closeWheel(screen, program);
    }
    ASSERT_TRUE(said) << program.errors();
    EXPECT_EQ(*said, "loaded Hall 01.adv") << "round " << round;
    ASSERT_TRUE(program.probe().waitFor("toast-hidden ", 30s)) << program.errors();
  }

  program.signal(SIGTERM);
  EXPECT_EQ(program.exitStatus(stopLimit), 0) << program.errors();
}

namespace {

// Whether the saved configuration has Smart Fill done: no fill waiting, and
// a wheel with bubbles.
bool smartFilled(const std::filesystem::path& home) {
  const auto saved = ZuvirCore::ZuvirConfig::load(home / supportFolder / "config.json");
  return saved && !saved->smartFillWhenReady && std::ranges::any_of(saved->pages, &ZuvirCore::ZuvirPage::hasBubbles);
}

// Opens the wheel around the middle of the screen and clicks its first
// bubble, straight above the middle; true once Live loaded what it holds.
bool fireFirstBubble(const Screen& screen, Program& program, LiveStandIn& live) {
  screen.pointTo(640, 400);
  if (!openWheel(screen, program)) return false;
  std::this_thread::sleep_for(400ms);  // the bloom
  screen.click(640, 400 - 172);
  return live.says().waitFor("loaded ", 10s);
}

}  // namespace

TEST(Program, SmartFillRunsWhenLivesListArrivesAndTheFilledWheelWorksAfterARestart) {
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  testing_support::TempDir dir;
  const auto home = dir / "home";
  setUpWithLive(home, true);  // "Fill My Wheels" before Live's list came
  Screen screen(x.display());
  {
    Program program(home, x.display(), {}, true);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.probe().waitFor("prepared ", startLimit)) << program.errors();
    // Live's list arrives: Smart Fill fills the wheels and says so.
    LiveStandIn live(screen, home / supportFolder, dir / "live.txt");
    ASSERT_TRUE(live.serving());
    toastComesAndGoes(program, screen, "smart-fill-toast.png");
    ASSERT_TRUE(within(stopLimit, [&] { return smartFilled(home); })) << program.errors();
    program.signal(SIGTERM);
    EXPECT_EQ(program.exitStatus(stopLimit), 0) << program.errors();
  }

  // Started again on that home: a bubble Smart Fill filled loads in Live.
  LiveStandIn live(screen, home / supportFolder, dir / "live-again.txt");
  ASSERT_TRUE(live.serving());
  Program again(home, x.display(), {}, true);
  ASSERT_TRUE(again.started());
  ASSERT_TRUE(again.probe().waitFor("prepared ", startLimit)) << again.errors();
  ASSERT_TRUE(fireFirstBubble(screen, again, live)) << again.errors();
  toastComesAndGoes(again, screen, "bubble-fired-toast.png");
  again.signal(SIGTERM);
  EXPECT_EQ(again.exitStatus(stopLimit), 0) << again.errors();
}

TEST(Program, AConnectedLivesDevicesAreListedUnaskedAndARestartedLivesListReplacesThem) {
  // A home that skipped Smart Fill: no fill waits and nobody rescans. Live
  // opens after the program; later it quits and opens again with other
  // instruments (installed meanwhile), as a producer restarts it.
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  testing_support::TempDir dir;
  const auto home = dir / "home";
  setUpWithLive(home, false);
  Screen screen(x.display());
  Program program(home, x.display(), {}, true);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.probe().waitFor("prepared ", startLimit)) << program.errors();
  screen.pointTo(640, 400);
  {
    LiveStandIn live(screen, home / supportFolder, dir / "live.txt");
    ASSERT_TRUE(live.serving());
    ASSERT_TRUE(searchLoads(screen, program, live, "drift", "Drift")) << program.errors();
    ASSERT_TRUE(searchLoads(screen, program, live, "synth", "Big/Synth")) << program.errors();  // a plug-in
    closeWheel(screen, program);
  }
  LiveStandIn again(screen, home / supportFolder, dir / "live-again.txt", {}, "Meld,Wavetable");
  ASSERT_TRUE(again.serving());
  ASSERT_TRUE(searchLoads(screen, program, again, "meld", "Meld")) << program.errors();
  program.signal(SIGTERM);
  EXPECT_EQ(program.exitStatus(stopLimit), 0) << program.errors();
}

TEST(Program, AStartWithLivesListInPlaceRunsTheSmartFillThatWasWaiting) {
  // The home a run leaves when it ends before saving what Smart Fill did:
  // the fill still waiting, and Live's list already there at the start.
  // Live runs with its script, or again without it picked as a Control
  // Surface, so that nothing answers on Live's port: then the fill goes by
  // the list there is once the script has had its moment to answer.
  for (const bool scriptAnswers : {true, false}) {
    SCOPED_TRACE(scriptAnswers ? "with its script" : "without its script");
    Xvfb x;
    if (x.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
    testing_support::TempDir dir;
    const auto home = dir / "home";
    setUpWithLive(home, true);
    Screen screen(x.display());
    std::optional<LiveStandIn> live(std::in_place, screen, home / supportFolder, dir / "live.txt");
    ASSERT_TRUE(live->serving());
    ASSERT_TRUE(within(stopLimit, [&] { return std::filesystem::exists(home / supportFolder / "index.json"); }));
    std::optional<LiveApp> withoutScript;
    if (!scriptAnswers) {
      live.reset();
      withoutScript.emplace(screen);
      ASSERT_TRUE(withoutScript->running());
    }

    Program program(home, x.display(), {}, true);
    ASSERT_TRUE(program.started());
    toastComesAndGoes(program, screen,
                      scriptAnswers ? "smart-fill-at-start-toast.png" : "smart-fill-without-script-toast.png");
    EXPECT_TRUE(within(stopLimit, [&] { return smartFilled(home); })) << program.errors();
    program.signal(SIGTERM);
    EXPECT_EQ(program.exitStatus(stopLimit), 0) << program.errors();
  }
}

namespace {

// The marks of Setup's status rows as drawn: the runs of lines of the
// window's mark column (its left edge at `left`) that hold the green of a
// done row's check.
int drawnMarks(const QImage& picture, const Screen::Frame& window) {
  int marks = 0;
  bool inMark = false;
  for (int y = window.y; y < window.y + window.height && y < picture.height(); ++y) {
    bool green = false;
    for (int x = window.x + 33; x <= window.x + 45 && !green; ++x) {
      const QRgb p = picture.pixel(x, y);
      green = qGreen(p) > 150 && qRed(p) < 110 && qBlue(p) < 140;
    }
    if (green && !inMark) ++marks;
    inMark = green;
  }
  return marks;
}

// Pictures of the screen for `span`: the fewest marks any of them showed,
// once `marks` have shown (waited for up to `limit`); -1 when they never did.
int marksHeld(const Screen& screen, const Screen::Frame& window, int marks, std::chrono::milliseconds span,
              std::chrono::seconds limit, const std::filesystem::path& shot) {
  if (!within(limit, [&] { return drawnMarks(screen.picture(), window) >= marks; })) {
    Screen::save(screen.picture(), shot);
    return -1;
  }
  int fewest = marks;
  for (const auto end = Clock::now() + span; Clock::now() < end;) {
    const QImage picture = screen.picture();
    if (const int now = drawnMarks(picture, window); now < fewest) {
      fewest = now;
      Screen::save(picture, shot);
    }
    std::this_thread::sleep_for(50ms);
  }
  if (fewest == marks) Screen::save(screen.picture(), shot);
  return fewest;
}

}  // namespace

// A first start as a producer goes through Setup: the script installed with
// its button, Live opened and connected, the wheels filled. Each row's check
// fades in and stays drawn while the next one comes, the install button
// goes, the column scrolls and Smart Fill's card changes its words.
TEST(Program, SetupsMarksStayDrawnThroughInstallConnectAndFill) {
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  testing_support::TempDir dir;
  const auto home = dir / "home";
  std::filesystem::create_directories(home);
  writeUserLibrary(home);  // where the script goes
  Screen screen(x.display());
  WindowManagerRun wm(x.display(), dir.path());
  if (!wm.running()) GTEST_SKIP() << "openbox is not installed";
  Program program(home, x.display());
  ASSERT_TRUE(program.started());
  xcb_window_t setup = 0;
  ASSERT_TRUE(within(startLimit, [&] {
    for (const auto w : screen.clientsOf(static_cast<std::uint32_t>(program.pid())))
      if (screen.title(w) == "Set Up Quorvelle Zuvir") setup = w;
    return setup != 0;
  })) << program.errors();
  // Past Setup's intro and arrivals (a press during the intro only skips
  // it), where the window manager has put the window: the access row's
  // check alone.
  std::this_thread::sleep_for(3s);
  const auto window = screen.frame(setup);
  ASSERT_TRUE(window && window->height > 600);
  const std::filesystem::path shots = QUORVELLE_ZUVIR_SCREENSHOTS;
  EXPECT_EQ(marksHeld(screen, *window, 1, 500ms, 20s, shots / "setup-marks-start.png"), 1);

  // "Install", the script row's button, right of its text.
  screen.click(window->x + 515, window->y + 419);
  ASSERT_TRUE(within(20s, [&] {
    return std::filesystem::exists(home / "Music/Ableton/User Library/Remote Scripts/QuorvelleZuvir");
  })) << program.errors();
  EXPECT_EQ(marksHeld(screen, *window, 2, 2500ms, 20s, shots / "setup-marks-installed.png"), 2);

  // Live opens with the script: connected.
  LiveStandIn live(screen, home / supportFolder, dir / "live.txt");
  ASSERT_TRUE(live.serving());
  EXPECT_EQ(marksHeld(screen, *window, 3, 2500ms, 30s, shots / "setup-marks-connected.png"), 3);

  // "Fill My Wheels" on Smart Fill's card, the column scrolled to its end.
  for (int i = 0; i < 10; ++i) screen.scroll(window->x + 300, window->y + 400, false);
  std::this_thread::sleep_for(500ms);
  screen.click(window->x + 493, window->y + 670);
  ASSERT_TRUE(within(stopLimit, [&] { return smartFilled(home); })) << program.errors();
  EXPECT_EQ(marksHeld(screen, *window, 3, 2500ms, 10s, shots / "setup-marks-filled.png"), 3);

  program.signal(SIGTERM);
  EXPECT_EQ(program.exitStatus(stopLimit), 0) << program.errors();
}

namespace {

// xcompmgr on the display while the object lives.
class CompositorRun {
 public:
  explicit CompositorRun(const Screen& screen, const std::string& display)
      : helper_({"xcompmgr"}, {"DISPLAY=" + display}) {
    held_ = helper_.started() && within(std::chrono::seconds(10), [&] { return screen.composited(); });
  }
  bool running() const { return held_; }

 private:
  XClient helper_;
  bool held_ = false;
};

// What the screen shows where the wheel centred on (x, y) is clear (three
// corners of its square) and where it draws (its hub and its top bubble).
struct WheelPixels {
  std::vector<QRgb> clear, drawn;
};
WheelPixels wheelPixels(const QImage& picture, int x, int y) {
  constexpr int corner = 262, bubble = 172;
  return {{picture.pixel(x - corner, y - corner), picture.pixel(x + corner, y - corner),
           picture.pixel(x - corner, y + corner)},
          {picture.pixel(x, y), picture.pixel(x, y - bubble)}};
}

}  // namespace

TEST(Program, TheClearPartsOfTheWheelShowTheWindowBelowWithAndWithoutACompositor) {
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  testing_support::TempDir dir;
  const auto home = dir / "home";
  setUpWithLive(home, false);
  Screen screen(x.display());
  WindowManagerRun wm(x.display(), dir.path());
  if (!wm.running()) GTEST_SKIP() << "openbox is not installed";
  constexpr QRgb below = 0xFF3070C0;
  screen.backdrop(below & 0xFFFFFF);
  LiveStandIn live(screen, home / supportFolder, dir / "live.txt");
  ASSERT_TRUE(live.serving());
  Program program(home, x.display(), {}, true);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.probe().waitFor("prepared ", startLimit)) << program.errors();

  // Opened at (300, 300): the square spans 33 to 567 on both axes.
  const auto look = [&](const std::string& shot) {
    screen.pointTo(300, 300);
    EXPECT_TRUE(openWheel(screen, program)) << program.errors();
    std::this_thread::sleep_for(700ms);  // past the bloom
    const QImage picture = screen.picture();
    EXPECT_TRUE(Screen::save(picture, std::filesystem::path(QUORVELLE_ZUVIR_SCREENSHOTS) / shot));
    closeWheel(screen, program);
    return wheelPixels(picture, 300, 300);
  };
  const auto expectCut = [&](const WheelPixels& seen, const char* when) {
    for (const QRgb p : seen.clear) EXPECT_EQ(p, below) << when << ": " << std::hex << p;
    for (const QRgb p : seen.drawn) EXPECT_NE(p, below) << when;
  };
  expectCut(look("wheel-no-compositor.png"), "without a compositor");
  {
    CompositorRun compositor(screen, x.display());
    if (!compositor.running()) GTEST_SKIP() << "xcompmgr is not installed";
    std::this_thread::sleep_for(300ms);  // the program hears of it
    expectCut(look("wheel-compositor.png"), "with a compositor");
  }
  // The compositor gone: the wheel cuts itself again.
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return !screen.composited(); }));
  std::this_thread::sleep_for(300ms);
  expectCut(look("wheel-compositor-gone.png"), "after the compositor stopped");
  program.signal(SIGTERM);
  EXPECT_EQ(program.exitStatus(stopLimit), 0) << program.errors();
}

// A long mixed session on one process, as a producer's afternoon: the wheel
// opened and closed over and over with the hot key, a search typed and fired
// now and then, library lists switched and rows loaded between. Run by hand
// (it takes many minutes on the sanitizer build), alone on Live's port or in
// a network namespace of its own (`unshare -n`, with `ip link set lo up`):
//   QUORVELLE_ZUVIR_SOAK_ROUNDS=1000 QSG_RENDER_LOOP=threaded \
//     QuorvelleZuvirLib_serial_tests --gtest_also_run_disabled_tests \
//     --gtest_filter='*ALongSession*'
// QUORVELLE_ZUVIR_SOAK_PACE=0 runs the steps back to back. The program must
// still run at the end, every opening drawn, with no sanitizer report.
TEST(Program, DISABLED_ALongSessionOfWheelsLoadsAndListSwitchesKeepsTheProgramRunning) {
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  const char* asked = std::getenv("QUORVELLE_ZUVIR_SOAK_ROUNDS");
  const int rounds = asked && std::atoi(asked) > 0 ? std::atoi(asked) : 200;
  // The pauses between steps, in percent of their usual length: 0 runs the
  // steps back to back.
  const char* paced = std::getenv("QUORVELLE_ZUVIR_SOAK_PACE");
  const int pace = paced ? std::max(0, std::atoi(paced)) : 100;
  const auto pause = [pace](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms * pace / 100)); };
  testing_support::TempDir dir;
  const auto home = dir / "home";
  setUpWithLive(home, false);
  writeUserLibrary(home);
  Screen screen(x.display());
  LiveStandIn live(screen, home / supportFolder, dir / "live.txt");
  ASSERT_TRUE(live.serving());
  Program program(home, x.display(), {}, true);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.probe().waitFor("prepared ", startLimit)) << program.errors();
  // The library window, centred on the screen (1080 × 700 at 100, 50).
  {
    const int before = screen.mapped();
    Program later(home, x.display());
    EXPECT_EQ(later.exitStatus(stopLimit), 0) << later.errors();
    ASSERT_TRUE(within(startLimit, [&] { return screen.mapped() > before; })) << program.errors();
  }
  std::this_thread::sleep_for(1500ms);
  // The sidebar's entries: the wheel editor, Recents, All Items, Plugins,
  // Live Devices, Racks & Chains, Presets.
  const int entries[] = {76, 105, 191, 220, 249, 278, 307};
  const char* searches[] = {"drift", "reverb", "rack 1", "hall", "d"};
  int loads = 0, switches = 0, opened = 0;
  for (int round = 0; round < rounds; ++round) {
    screen.pointTo(640 + (round % 7) * 20 - 60, 400 + (round % 5) * 16 - 32);
    if (openWheel(screen, program)) ++opened;
    ASSERT_TRUE(program.running()) << "round " << round << ": " << program.errors();
    if (round % 3 == 0) {
      screen.type(searches[round % std::size(searches)]);
      pause(150);
      screen.press({Screen::returnKey});
      if (live.says().waitFor("loaded ", 3s)) ++loads;
      program.probe().waitFor("hidden ", 1500ms);
    } else {
      pause(60 + (round % 4) * 90);
      closeWheel(screen, program);
    }
    // Lists switched between, and now and then a row of one loaded.
    for (int click = 0; click < 1 + round % 2; ++click, ++switches)
      screen.click(165, 50 + entries[(round + click * 3) % std::size(entries)]);
    pause(40 + (round % 3) * 60);
    if (round % 4 == 1) {
      screen.click(165, 50 + entries[2]);
      pause(300);
      screen.doubleClick(420, 261 + (round % 6) * 24);
      if (live.says().waitFor("loaded ", 3s)) ++loads;
    }
    ASSERT_TRUE(program.running()) << "round " << round << ": " << program.errors();
    if (round % 100 == 1)
      screen.save(std::filesystem::path(QUORVELLE_ZUVIR_SCREENSHOTS) / ("soak-" + std::to_string(round) + ".png"));
    if (round % 50 == 0)
      std::fprintf(stderr, "round %d: %d opened, %d loads, %d switches\n", round, opened, loads, switches);
  }
  std::fprintf(stderr, "%d rounds: %d opened, %d loads, %d switches\n", rounds, opened, loads, switches);
  EXPECT_EQ(opened, rounds);
  program.signal(SIGTERM);
  EXPECT_EQ(program.exitStatus(stopLimit), 0) << program.errors();
  const std::string errors = program.errors();
  EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
}

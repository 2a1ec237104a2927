// The two programs together on a private X server with a temporary home, the
// test keeping what a window manager would: the main program's window starts
// the wheel program docked as its own child, the link reports linked, the
// docked panel follows the main window, and quitting the main program stands
// the wheel program down; under a window manager, Ctrl+Q in the docked panel
// quits both.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Screen.hpp"
#include "XClients.hpp"
#include "Xvfb.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"
#include "testing/temp_dir.hpp"

// Built without the main program, the test has nothing to start.
#ifndef QUORVELLE_MAIN_PROGRAM
#define QUORVELLE_MAIN_PROGRAM ""
#endif

namespace {

namespace fs = std::filesystem;
using QuorvelleZuvirTests::Screen;
using QuorvelleZuvirTests::within;
using QuorvelleZuvirTests::Xvfb;
using Clock = std::chrono::steady_clock;

// What the page does once loaded: open the wheel docked (again while the
// wheel program is still starting) and wait until the link reports it.
constexpr const char* kPage = R"(
const bridge = window.__QUORVELLE_BRIDGE__;
const dock = {left: 16, right: 16, bottom: 16, top_offset: 60};
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
let opened = null;
for (let i = 0; i < 12; ++i) {
  opened = await bridge.invoke('zuvir_open', {dock});
  if (opened.kind === 'docking') break;
  await pause(1000);
}
let status = null;
for (let i = 0; i < 300; ++i) {
  status = await bridge.invoke('zuvir_status', {});
  if (status.running) break;
  await pause(100);
}
return JSON.stringify({opened, status});
)";

// The main program, started with a temporary home on the given display.
class MainProgram {
 public:
  MainProgram(const fs::path& dir, const std::string& display) : errors_(dir / "main-stderr.txt") {
    const fs::path runtime = dir / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    std::vector<std::string> env = {"HOME=" + (dir / "home").string(),
                                    "XDG_DATA_HOME=" + (dir / "data").string(),
                                    "XDG_CACHE_HOME=" + (dir / "cache").string(),
                                    "XDG_RUNTIME_DIR=" + runtime.string(),
                                    "DISPLAY=" + display,
                                    "DBUS_SESSION_BUS_ADDRESS=disabled:",
                                    "ASAN_OPTIONS=detect_leaks=0",
                                    "QUORVELLE_WINDOW_CHECK=" + (dir / "page.json").string(),
                                    "QUORVELLE_WINDOW_SCRIPT=" + (dir / "page.js").string()};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    std::ofstream(dir / "page.js") << kPage;
    std::string program = QUORVELLE_MAIN_PROGRAM;
    std::vector<char*> argv = {program.data(), nullptr}, envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~MainProgram() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  MainProgram(const MainProgram&) = delete;
  MainProgram& operator=(const MainProgram&) = delete;

  pid_t pid() const { return pid_; }
  std::string errors() const { return testing_support::read_file(errors_); }
  // Its exit status after SIGTERM, once it ended within `limit`.
  std::optional<int> quit(std::chrono::seconds limit) {
    ::kill(pid_, SIGTERM);
    return exited(limit);
  }
  // Its exit status once it ended by itself within `limit`.
  std::optional<int> exited(std::chrono::seconds limit) {
    int status = 0;
    const bool done = within(limit, [&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!done) return std::nullopt;
    ended_ = true;
    return WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::nullopt;
  }

 private:
  fs::path errors_;
  pid_t pid_ = -1;
  bool ended_ = false;
};

// The children of `parent` whose executable is the wheel program.
std::vector<pid_t> wheelChildren(pid_t parent) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto paren = line.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream rest(line.substr(paren + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    std::error_code linkError;
    const auto exe = fs::read_symlink(entry.path() / "exe", linkError);
    if (ppid == parent && state != 'Z' && exe.filename() == "QuorvelleZuvir") out.push_back(std::stoi(name));
  }
  return out;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0 && fs::exists("/proc/" + std::to_string(pid) + "/exe"); }

TEST(WithMainProgram, TheMainWindowDocksTheWheelProgramAndItsQuitStandsItDown) {
  if (std::string_view(QUORVELLE_MAIN_PROGRAM).empty()) GTEST_SKIP() << "built without the main program";
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  testing_support::TempDir dir;
  // Set up already, so the docked library panel shows rather than Setup.
  ZuvirCore::ZuvirConfig config;
  config.setupDone = true;
  ASSERT_TRUE(config.save(dir / "home/Library/Application Support/Quorvelle Zuvir/config.json"));
  Screen screen(x.display());
  // A compositor, so the docked panel's translucent window is drawn over the
  // main window as on a desktop.
  const QuorvelleZuvirTests::XClient compositor({"xcompmgr"}, {"DISPLAY=" + x.display()});

  MainProgram main(dir.path(), x.display());
  ASSERT_GT(main.pid(), 0);
  const auto startLimit = std::chrono::seconds(240);
  ASSERT_TRUE(within(startLimit, [&] { return fs::exists(dir / "page.json"); })) << main.errors();
  const std::string page = testing_support::read_file(dir / "page.json");
  EXPECT_NE(page.find(R"("opened":{"kind":"docking")"), std::string::npos) << page << main.errors();
  EXPECT_NE(page.find(R"("availability":"available","running":true)"), std::string::npos) << page;

  // The wheel program runs as the main program's own child.
  const auto wheels = wheelChildren(main.pid());
  ASSERT_EQ(wheels.size(), 1u) << main.errors();
  const pid_t wheel = wheels.front();

  // The main window is in front, as a window manager would say.
  std::vector<xcb_window_t> mainWindows;
  ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return !(mainWindows = screen.windowsOf(main.pid())).empty(); }));
  const auto biggest = [&](const std::vector<xcb_window_t>& ws) {
    return *std::max_element(ws.begin(), ws.end(), [&](xcb_window_t a, xcb_window_t b) {
      return screen.frame(a)->width * screen.frame(a)->height < screen.frame(b)->width * screen.frame(b)->height;
    });
  };
  const xcb_window_t window = biggest(mainWindows);
  const auto keep = [&] {
    std::vector<xcb_window_t> stacking = {window};
    for (const auto w : screen.windowsOf(static_cast<std::uint32_t>(wheel))) stacking.push_back(w);
    screen.manage(stacking, window);
  };
  keep();

  // The docked panel shows inside the main window.
  std::optional<Screen::Frame> panel;
  const auto panelInside = [&] {
    keep();
    const auto mainFrame = screen.frame(window);
    for (const auto w : screen.windowsOf(static_cast<std::uint32_t>(wheel))) {
      const auto f = screen.frame(w);
      if (mainFrame && f && f->width > 100 && mainFrame->contains(*f)) {
        panel = f;
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(within(std::chrono::seconds(60), panelInside)) << main.errors();

  // The main window moves; the panel follows it.
  const auto before = *screen.frame(window);
  const auto offset = std::pair{panel->x - before.x, panel->y - before.y};
  screen.move(window, before.x - 40, before.y + 30);
  ASSERT_TRUE(within(std::chrono::seconds(30), [&] {
    return panelInside() && panel->x - screen.frame(window)->x == offset.first &&
           panel->y - screen.frame(window)->y == offset.second && screen.frame(window)->x != before.x;
  })) << "panel at " << panel->x << "," << panel->y;
  std::this_thread::sleep_for(std::chrono::seconds(3));  // once it has settled, faded in and been drawn
  EXPECT_TRUE(screen.save(fs::path(QUORVELLE_ZUVIR_SCREENSHOTS) / "main-window-with-docked-wheel.png"));

  // Quitting the main program stands the wheel program down.
  EXPECT_EQ(main.quit(std::chrono::seconds(60)), 0) << main.errors();
  EXPECT_TRUE(within(std::chrono::seconds(30), [&] { return !alive(wheel); }));
}

// The docked panel of a producer's desktop, the window manager keeping the
// windows: a click in the panel, then Ctrl+Q, undocks the panel, as its
// close, hide and minimise keys do; neither program quits.
TEST(WithMainProgram, CtrlQInTheDockedPanelUndocksIt) {
  if (std::string_view(QUORVELLE_MAIN_PROGRAM).empty()) GTEST_SKIP() << "built without the main program";
  Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  testing_support::TempDir dir;
  ZuvirCore::ZuvirConfig config;
  config.setupDone = true;
  ASSERT_TRUE(config.save(dir / "home/Library/Application Support/Quorvelle Zuvir/config.json"));
  Screen screen(x.display());
  QuorvelleZuvirTests::WindowManagerRun wm(x.display(), dir.path());
  if (!wm.running()) GTEST_SKIP() << "openbox is not installed";

  MainProgram main(dir.path(), x.display());
  ASSERT_GT(main.pid(), 0);
  ASSERT_TRUE(within(std::chrono::seconds(240), [&] { return fs::exists(dir / "page.json"); })) << main.errors();
  const auto wheels = wheelChildren(main.pid());
  ASSERT_EQ(wheels.size(), 1u) << main.errors();
  const pid_t wheel = wheels.front();
  std::optional<Screen::Frame> panel;
  ASSERT_TRUE(within(std::chrono::seconds(60), [&] {
    for (const auto w : screen.clientsOf(static_cast<std::uint32_t>(wheel)))
      if (const auto f = screen.frame(w); f && f->width > 400 && screen.title(w) != "") panel = f;
    return panel.has_value();
  })) << main.errors();
  std::this_thread::sleep_for(std::chrono::seconds(2));  // faded in

  // A click on the wheel editor's empty ground, low on the right, then Ctrl+Q.
  screen.click(panel->x + panel->width * 2 / 3, panel->y + panel->height - 40);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  screen.press({Screen::controlL, 'q'});
  EXPECT_TRUE(within(std::chrono::seconds(30), [&] {
    for (const auto w : screen.clientsOf(static_cast<std::uint32_t>(wheel)))
      if (const auto f = screen.frame(w); f && f->width > 400 && screen.title(w) != "") return false;
    return true;
  })) << "the panel is gone";
  EXPECT_TRUE(alive(wheel));
  EXPECT_EQ(::waitpid(main.pid(), nullptr, WNOHANG), 0) << "the main program runs on: " << main.errors();
  EXPECT_EQ(main.quit(std::chrono::seconds(30)), 0) << main.errors();
}

}  // namespace

// QuorvelleZuvir: the wheel program. It runs on X11 (or XWayland), lives in
// the system tray, and opens Setup on a first run.
//   QuorvelleZuvir [--docked] [FILE.qvwheel…]
//   QuorvelleZuvir --version
//   QuorvelleZuvir --help
// "--version": prints "QuorvelleZuvir " and the version, and ends; the main
// program reads it from the executable it is about to start. "--help" (or
// "-h") prints the usage on standard output and ends with status 0; any other
// argument that starts with "-" is refused with the usage on standard error
// and status 2, before anything starts.
// "--docked": started by the main program to dock beside its window; Setup
// then waits to be asked for. A copy nested in the main program or started
// by it serves the dock socket; a second such copy ends at once. A later
// launch of the same executable hands its files (or, without any, a reopen)
// to the running copy and ends with status 0. SIGTERM and SIGINT take the
// program's own quit: the configuration is written, then it ends with
// status 0.

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelleZuvir/AppDelegate.hpp"
#include "QuorvelleZuvir/DockSession.hpp"
#include "QuorvelleZuvir/LinuxDesktop.hpp"
#include "QuorvelleZuvir/QtMainLoop.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "ZuvirCore/LaunchSocket.hpp"
#include "ZuvirCore/MainLoop.hpp"
#include "ZuvirCore/Paths.hpp"
#include "ZuvirCore/SwipePager.hpp"
#include "ZuvirPlatform/Heap.hpp"

Q_IMPORT_QML_PLUGIN(QuorvelleZuvirPlugin)

namespace {

int signalPipe[2] = {-1, -1};

// Only writes a byte: the main loop does the rest.
void onSignal(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!::write(signalPipe[1], &byte, 1);
  errno = saved;
}

bool installSignalPipe() {
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

// Whether an X server answers on $DISPLAY (Qt would abort without one).
bool xDisplayAnswers() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  xcb_connection_t* c = xcb_connect(display, nullptr);
  const bool ok = xcb_connection_has_error(c) == 0;
  xcb_disconnect(c);
  return ok;
}

// Later launches' arguments, kept until the delegate can take them (the
// socket listens before the application exists).
struct LaterLaunches {
  std::mutex mutex;
  std::vector<ZuvirCore::LaunchSocket::Arguments> waiting;
  std::function<void(ZuvirCore::LaunchSocket::Arguments)> deliver;

  void take(ZuvirCore::LaunchSocket::Arguments arguments) {
    std::lock_guard lock(mutex);
    if (deliver) deliver(std::move(arguments));
    else waiting.push_back(std::move(arguments));
  }
  void deliverTo(std::function<void(ZuvirCore::LaunchSocket::Arguments)> to) {
    std::lock_guard lock(mutex);
    deliver = std::move(to);
    for (auto& arguments : waiting) deliver(std::move(arguments));
    waiting.clear();
  }
};

constexpr const char* usage =
    "Usage: QuorvelleZuvir [--docked] [FILE.qvwheel...]\n"
    "       QuorvelleZuvir --version | --help\n"
    "\n"
    "The wheel that loads your plugins, racks and presets into Ableton Live. It\n"
    "lives in the system tray; a copy already running takes a later launch.\n"
    "\n"
    "  FILE.qvwheel  offer this Zuvir Set for import\n"
    "  --docked      dock beside the Quorvelle window (the main program starts it so)\n"
    "  --version     print the version and end\n"
    "  -h, --help    print this help and end\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("QuorvelleZuvir %.*s\n", static_cast<int>(ZuvirCore::ZuvirVersion::current.size()),
                ZuvirCore::ZuvirVersion::current.data());
    return 0;
  }
  ZuvirPlatform::Heap::keepLargeBlocks();
  // The program's path first, as the flag check expects.
  const std::vector<std::string> arguments(argv, argv + argc);
  if (ZuvirCore::DebugFlags::present(arguments)) {
    std::fputs("debug flags need a debug build\n", stderr);
    return 2;
  }
  if (std::ranges::any_of(arguments.begin() + 1, arguments.end(),
                          [](const std::string& a) { return a == "--help" || a == "-h"; })) {
    std::fputs(usage, stdout);
    return 0;
  }
  // Anything else that looks like an option is no file to import either.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a.starts_with("-") && a != "--docked") {
      std::fprintf(stderr, "QuorvelleZuvir: unknown option %s\n%s", a.c_str(), usage);
      return 2;
    }
  }
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The arguments as a running copy takes them: files with whole paths.
  std::vector<std::string> forwarded;
  std::vector<std::filesystem::path> files;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i].starts_with("--")) {
      forwarded.push_back(arguments[i]);
      continue;
    }
    files.push_back(std::filesystem::absolute(arguments[i], ec));
    forwarded.push_back(files.back().string());
  }

  if (!xDisplayAnswers()) {
    std::fputs("QuorvelleZuvir: no X display (set DISPLAY; on Wayland, XWayland is needed)\n", stderr);
    return 1;
  }
  // A copy of this executable already runs: it takes this launch.
  static LaterLaunches later;
  static ZuvirCore::LaunchSocket launch(ZuvirCore::Paths::supportDir() /
                                        ZuvirCore::LaunchSocket::fileName(executable.empty() ? argv[0] : executable));
  const auto claimed =
      launch.claim(forwarded, [](ZuvirCore::LaunchSocket::Arguments a) { later.take(std::move(a)); });
  if (claimed && *claimed == ZuvirCore::LaunchSocket::Role::handedOver) return 0;
  if (!claimed) {
    std::fprintf(stderr, "launch socket: %s\n", claimed.error().message().c_str());
    // A copy that holds the support folder's lock runs already, even if its
    // socket cannot be reached: a second one would share its files.
    if (claimed.error().call == "lock" && claimed.error().code == EWOULDBLOCK) return 1;
  }

  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvelle Zuvir"));
  QApplication::setQuitOnLastWindowClosed(false);
  QuorvelleZuvir::applyDarkAppearance(app);
  QuorvelleZuvir::QtMainLoop loop;
  ZuvirCore::ScopedMainLoop installed(loop);

  QuorvelleZuvir::AppDelegate::Environment env;
  if (!executable.empty())
    if (const auto bundle = QuorvelleZuvir::processIdentity(executable, "").bundlePath) env.bundlePath = bundle->string();
  QuorvelleZuvir::AppDelegate delegate(std::move(env));

  if (!installSignalPipe()) {
    std::perror("QuorvelleZuvir: signal pipe");
    return 1;
  }
  QSocketNotifier signals(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signals, &QSocketNotifier::activated, &app, [&delegate] {
    char bytes[16];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    delegate.terminate();
  });
  // The main program's "quit" takes the same way.
  QuorvelleZuvir::DockSession::shared().terminate = [&delegate] { delegate.terminate(); };

  delegate.applicationDidFinishLaunching();
  if (!files.empty()) delegate.open(files);
  later.deliverTo([&delegate](ZuvirCore::LaunchSocket::Arguments a) {
    ZuvirCore::MainLoop::current().post([&delegate, a = std::move(a)] { delegate.launchedAgain(a); });
  });

  const int status = QApplication::exec();
  // The model, its workers and the windows live as long as the process:
  // nothing is torn down behind them. The launch socket's file is removed.
  launch.stop();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

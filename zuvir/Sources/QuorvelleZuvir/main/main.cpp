// QuorvelleZuvir: the wheel program. It runs on X11 (or XWayland), keeps no
// window of its own until one is asked for, and opens Setup on a first run.
//   QuorvelleZuvir [--docked]
// "--docked": started by the main program to dock beside its window; Setup
// then waits to be asked for. A copy nested in the main program or started
// by it serves the dock socket; a second such copy ends at once. SIGTERM and
// SIGINT save the configuration and end the program with status 0.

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
#include <string>
#include <vector>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/DockSession.hpp"
#include "QuorvelleZuvir/QtMainLoop.hpp"
#include "QuorvelleZuvir/Theme.hpp"
#include "QuorvelleZuvir/Windows.hpp"
#include "ZuvirCore/MainLoop.hpp"
#include "ZuvirCore/SwipePager.hpp"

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

}  // namespace

int main(int argc, char** argv) {
  // The program's path first, as the flag check expects.
  const std::vector<std::string> arguments(argv, argv + argc);
  if (ZuvirCore::DebugFlags::present(arguments)) {
    std::fputs("debug flags need a debug build\n", stderr);
    return 2;
  }
  const bool docked = std::find(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(), "--docked") != arguments.end();

  if (!xDisplayAnswers()) {
    std::fputs("QuorvelleZuvir: no X display (set DISPLAY; on Wayland, XWayland is needed)\n", stderr);
    return 1;
  }
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvelle Zuvir"));
  QApplication::setQuitOnLastWindowClosed(false);
  QuorvelleZuvir::applyDarkAppearance(app);
  QuorvelleZuvir::QtMainLoop loop;
  ZuvirCore::ScopedMainLoop installed(loop);

  // Quitting writes the configuration first.
  const auto quit = [] {
    QuorvelleZuvir::WindowManager::shared().endEditing();
    QuorvelleZuvir::AppModel::shared().flushSave();
    QApplication::exit(0);
  };
  if (!installSignalPipe()) {
    std::perror("QuorvelleZuvir: signal pipe");
    return 1;
  }
  QSocketNotifier signals(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signals, &QSocketNotifier::activated, &app, [quit] {
    char bytes[16];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    quit();
  });

  // Before anything else: a second copy started by the main program ends here.
  auto& session = QuorvelleZuvir::DockSession::shared();
  session.terminate = quit;
  session.start();

  auto& model = QuorvelleZuvir::AppModel::shared();
  model.start();
  if (!docked && !(model.config().setupDone && model.accessibilityGranted.get()))
    QuorvelleZuvir::WindowManager::shared().openSetup();

  const int status = QApplication::exec();
  // The model, its workers and the windows live as long as the process:
  // nothing is torn down behind them.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

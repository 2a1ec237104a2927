#pragma once
// The one application object of the test program: a widgets application on
// the offscreen platform unless a display platform was asked for.

#include <QApplication>
#include <cstdlib>

namespace QuorvelleZuvirTests {

inline QApplication& app() {
  static int argc = 1;
  static char name[] = "QuorvelleZuvirLib_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);  // outlives every test's static objects
  }();
  return *instance;
}

}  // namespace QuorvelleZuvirTests

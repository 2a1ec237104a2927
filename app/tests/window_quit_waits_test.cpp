#include <gtest/gtest.h>

#include "quorvelle_app_lib/window.hpp"

namespace {

using quorvelle_app_lib::window::quit_waits;
using quorvelle_app_lib::window::QuitWaits;

// Only a test that drives the window may make the quit wait longer on its
// page; a producer's program, or a value that is not a whole number of
// milliseconds or is below the defaults, keeps the defaults.
TEST(QuitWaits, RaisedOnlyForATestScript) {
  const QuitWaits defaults{1000, 1500};
  struct Case {
    const char* script;
    const char* raised;
    QuitWaits waits;
  };
  const Case cases[] = {
      {nullptr, nullptr, defaults},
      {nullptr, "60000", defaults},
      {"", "60000", defaults},
      {"/t/page.js", nullptr, defaults},
      {"/t/page.js", "", defaults},
      {"/t/page.js", "60000", {60000, 60000}},
      {"/t/page.js", "1200", {1200, 1500}},
      {"/t/page.js", "10", defaults},
      {"/t/page.js", "-5", defaults},
      {"/t/page.js", "60s", defaults},
      {"/t/page.js", " 60000", defaults},
      {"/t/page.js", "99999999999999999999", defaults},
  };
  for (const auto& c : cases) {
    const auto w = quit_waits(c.script, c.raised);
    EXPECT_EQ(w.key, c.waits.key) << (c.script ? c.script : "-") << " " << (c.raised ? c.raised : "-");
    EXPECT_EQ(w.page, c.waits.page) << (c.script ? c.script : "-") << " " << (c.raised ? c.raised : "-");
  }
}

}  // namespace

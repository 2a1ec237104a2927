#include <gtest/gtest.h>

#include "quorvelle_app_lib/window.hpp"

namespace {

using quorvelle_app_lib::window::page_languages;
using V = std::vector<std::string>;

// A session started with LANG=C names no language: the page would fall back
// to the POSIX locale, whose numbers have no thousands separator ("4307").
TEST(PageLanguages, FromTheDesktopsOwn) {
  struct Case {
    V desktop, page;
  };
  const Case cases[] = {
      {{"C"}, {"en-US"}},
      {{"POSIX", "C"}, {"en-US"}},
      {{"C.UTF-8", "C"}, {"en-US"}},
      {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de-DE", "de"}},
      {{"en_GB.UTF-8@euro", "en_GB", "en", "C"}, {"en-GB", "en"}},
      {{}, {"en-US"}},
  };
  for (const auto& c : cases) EXPECT_EQ(page_languages(c.desktop), c.page) << (c.desktop.empty() ? "" : c.desktop[0]);
}

}  // namespace

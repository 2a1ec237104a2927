#pragma once
// Reading menu trees in tests: the titles of one level, and the entry at a
// path of titles.

#include <stdexcept>
#include <vector>

#include "QuorvelleZuvir/Menus.hpp"

namespace QuorvelleZuvirTests {

// The titles of one level of a menu ("---" for a separator).
inline std::vector<QString> titles(const QuorvelleZuvir::Menu& menu) {
  std::vector<QString> out;
  for (const auto& i : menu) out.push_back(i.isSeparator() ? QStringLiteral("---") : i.title);
  return out;
}

// The item at a path of titles; throws (failing the test) when it is not there.
inline const QuorvelleZuvir::MenuItem& at(const QuorvelleZuvir::Menu& menu, const std::vector<QString>& path) {
  const QuorvelleZuvir::Menu* level = &menu;
  const QuorvelleZuvir::MenuItem* found = nullptr;
  for (const auto& title : path) {
    found = nullptr;
    for (const auto& i : *level)
      if (i.title == title) found = &i;
    if (!found) throw std::runtime_error("no menu entry " + title.toStdString());
    level = &found->submenu;
  }
  return *found;
}

}  // namespace QuorvelleZuvirTests

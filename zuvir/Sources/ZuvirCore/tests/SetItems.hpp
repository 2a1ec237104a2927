#pragma once
// Library items for the Zuvir Set tests.

#include <string>
#include <utility>

#include "ZuvirCore/LaunchItem.hpp"

namespace setitems {

inline ZuvirCore::LaunchItem item(ZuvirCore::ItemKind kind, std::string id, std::string name) {
  ZuvirCore::LaunchItem i;
  i.id = std::move(id);
  i.name = std::move(name);
  i.kind = kind;
  return i;
}

}  // namespace setitems

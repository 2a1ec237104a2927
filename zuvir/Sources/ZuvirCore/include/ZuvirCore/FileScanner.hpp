#pragma once
// The tables of the library file scan that other parts read: which file
// extensions make items of which kind, and which folder names give a role.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZuvirCore/LaunchItem.hpp"

namespace ZuvirCore {

struct FileScanner {
  // Lower-case extension → kind: adg, adv, amxd, aupreset, vstpreset, fxp, fxb.
  static const std::map<std::string, ItemKind, std::less<>>& kinds();
  // Lower-case folder name → role.
  static const std::map<std::string, ItemRole, std::less<>>& roleFolders();
  // The role of the deepest folder name that is a role folder; none when
  // no name is.
  static std::optional<ItemRole> role(const std::vector<std::string>& folders);
};

}  // namespace ZuvirCore

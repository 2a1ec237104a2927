#include "ZuvirCore/FileScanner.hpp"

#include "IdPath.hpp"

namespace ZuvirCore {

const std::map<std::string, ItemKind, std::less<>>& FileScanner::kinds() {
  static const std::map<std::string, ItemKind, std::less<>> table = {
      {"adg", ItemKind::rack},         {"adv", ItemKind::preset}, {"amxd", ItemKind::max},
      {"aupreset", ItemKind::preset},  {"vstpreset", ItemKind::preset},
      {"fxp", ItemKind::preset},       {"fxb", ItemKind::preset},
  };
  return table;
}

const std::map<std::string, ItemRole, std::less<>>& FileScanner::roleFolders() {
  static const std::map<std::string, ItemRole, std::less<>> table = {
      {"instruments", ItemRole::instrument},     {"instrument rack", ItemRole::instrument},
      {"drums", ItemRole::instrument},           {"drum rack", ItemRole::instrument},
      {"max instrument", ItemRole::instrument},  {"drum hits", ItemRole::instrument},
      {"audio effects", ItemRole::effect},       {"audio effect rack", ItemRole::effect},
      {"max audio effect", ItemRole::effect},    {"midi effects", ItemRole::midi},
      {"midi effect rack", ItemRole::midi},      {"max midi effect", ItemRole::midi},
  };
  return table;
}

std::optional<ItemRole> FileScanner::role(const std::vector<std::string>& folders) {
  const auto& table = roleFolders();
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    if (const auto found = table.find(IdPath::lower(*it)); found != table.end()) return found->second;
  return std::nullopt;
}

}  // namespace ZuvirCore

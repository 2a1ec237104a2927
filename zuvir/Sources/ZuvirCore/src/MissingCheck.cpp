/*
 * Derives a display name, a kind and a role from an item's id alone, without touching the disk.
 * The id is split into pieces: the first, its root, and the extension settle the kind, while the
 * root or the folders settle the role.
 */
#include "ZuvirCore/MissingCheck.hpp"

#include "IdPath.hpp"
#include "ZuvirCore/FileScanner.hpp"
#include "ZuvirCore/LaunchItem.hpp"

namespace ZuvirCore {

std::string MissingCheck::fallbackName(std::string_view id) {
  const auto pieces = IdPath::pieces(id);
  if (pieces.empty()) return {};
  const std::string& last = pieces.back();
  const std::string_view ext = IdPath::extension(last);
  // Only an extension listed among the kinds is cut, together with its dot, so a name like "Kit
  // 1.x" stays whole unless "x" is listed.
  if (!ext.empty() && FileScanner::kinds().contains(IdPath::lower(ext))) return last.substr(0, last.size() - ext.size() - 1);
  return last;
}

ItemKind ItemKind::guess(std::string_view id) {
  const auto pieces = IdPath::pieces(id);
  const std::string root = pieces.empty() ? std::string() : pieces.front();
  // This comes before the extension test, so the root wins for plug-ins.
  if (root == "plugins") return plugin;
  const auto& kinds = FileScanner::kinds();
  if (const auto it = kinds.find(IdPath::lower(IdPath::extension(id))); it != kinds.end()) return it->second;
  if (root == "instruments" || root == "audio_effects" || root == "midi_effects") return device;
  if (root == "max_for_live") return max;
  return other;
}

std::optional<ItemRole> ItemRole::guess(std::string_view id) {
  const auto pieces = IdPath::pieces(id);
  if (pieces.empty()) return std::nullopt;
  const std::string& root = pieces.front();
  if (root == "instruments" || root == "drums" || root == "sounds") return ItemRole(instrument);
  if (root == "audio_effects") return ItemRole(effect);
  if (root == "midi_effects") return ItemRole(midi);
  if (root == "plugins") return std::nullopt;
  // Folders between the root (and, for packs and places, its name) and the
  // file name; a pack's own name is never read as a role folder.
  const std::size_t skip = root == "packs" || root == "places" ? 2 : 1;
  // "packs/P/x.adv" has 3 pieces and no role folder; "packs/P/Bass/x.adv" has 4 and passes on
  // "Bass".
  if (pieces.size() <= skip + 1) return std::nullopt;
  return FileScanner::role(std::vector<std::string>(pieces.begin() + static_cast<std::ptrdiff_t>(skip), pieces.end() - 1));
}

}  // namespace ZuvirCore

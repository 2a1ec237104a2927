/*
 * Builds, compares and hashes sidebar selections, each a case plus, for two of the cases, the item
 * kind or folder ID it carries.
 */
#include "ZuvirCore/LibraryList.hpp"

#include <string_view>

namespace ZuvirCore {

SidebarSelection SidebarSelection::kind(ItemKind kind) {
  SidebarSelection s(Case::kind);
  s.kind_ = kind;
  return s;
}

SidebarSelection SidebarSelection::folder(const UUID& id) {
  SidebarSelection s(Case::folder);
  s.folder_ = id;
  return s;
}

std::optional<ItemKind> SidebarSelection::itemKind() const {
  if (case_ != Case::kind) return std::nullopt;
  return kind_;
}

std::optional<UUID> SidebarSelection::folderID() const {
  if (case_ != Case::folder) return std::nullopt;
  return folder_;
}

SidebarSelection SidebarSelection::section(const std::optional<SidebarSelection>& selection) {
  return selection.value_or(zuvir());
}

// Two kinds count as one list whatever the kinds are, and so do two folders. The rest fall back to
// equality, so an empty selection matches only another empty one.
bool SidebarSelection::sameList(const std::optional<SidebarSelection>& a, const std::optional<SidebarSelection>& b) {
  if (a && b && a->case_ == b->case_ && (a->case_ == Case::kind || a->case_ == Case::folder)) return true;
  return a == b;
}

// Both sides go through section, so moving from no selection to zuvir() starts no new search,
// though sameList tells the two apart.
bool SidebarSelection::startsNewSearch(const std::optional<SidebarSelection>& from,
                                       const std::optional<SidebarSelection>& to) {
  return section(from) != section(to);
}

}  // namespace ZuvirCore

std::size_t std::hash<ZuvirCore::SidebarSelection>::operator()(const ZuvirCore::SidebarSelection& s) const noexcept {
  using Case = ZuvirCore::SidebarSelection::Case;
  std::size_t h = static_cast<std::size_t>(s.which());
  auto mix = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
  // Each payload is read only under its own case, where the optional is filled.
  if (s.which() == Case::kind) mix(std::hash<std::string_view>{}(s.itemKind()->rawValue()));
  if (s.which() == Case::folder) mix(std::hash<ZuvirCore::UUID>{}(*s.folderID()));
  return h;
}

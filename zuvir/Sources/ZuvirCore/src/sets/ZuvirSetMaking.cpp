// Making a Zuvir Set of the configuration, applying one to it, and
// rewriting item ids across a layout.
#include <algorithm>

#include "ZuvirCore/LibraryGroups.hpp"
#include "ZuvirCore/PlatformWords.hpp"
#include "ZuvirCore/PluginBundles.hpp"
#include "ZuvirCore/Text.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"
#include "ZuvirCore/ZuvirSet.hpp"

namespace ZuvirCore {

namespace {

// Ids without an entry in the map add nothing, so the result can be empty even when `ids` is not;
// from() tests for that.
template <typename V>
std::map<std::string, V> restricted(const std::map<std::string, V>& map, const std::set<std::string>& ids) {
  std::map<std::string, V> out;
  for (const auto& [id, value] : map)
    if (ids.contains(id)) out.emplace(id, value);
  return out;
}

// Ours outside `ids`, theirs (winning) inside.
template <typename V>
std::map<std::string, V> merged(const std::map<std::string, V>& ours, const std::optional<std::map<std::string, V>>& theirs,
                                const std::set<std::string>& ids) {
  // An id in `ids` that theirs lacks, or that has no map at all on their side, ends up with no
  // value, because the first loop has already dropped ours. With ours {a:1, b:2}, theirs {c:4} and
  // ids {b, c} the result is {a:1, c:4}.
  std::map<std::string, V> out;
  for (const auto& [id, value] : ours)
    if (!ids.contains(id)) out.emplace(id, value);
  if (theirs)
    for (const auto& [id, value] : *theirs)
      if (ids.contains(id)) out.insert_or_assign(id, value);
  return out;
}

// Drops pairs that map an id to itself, so that callers can take an empty result as "nothing to
// rewrite" and return early.
std::map<std::string, std::string> changedOnly(const std::map<std::string, std::string>& ids) {
  std::map<std::string, std::string> out;
  for (const auto& [from, to] : ids)
    if (from != to) out.emplace(from, to);
  return out;
}

}  // namespace

// Gathers the traits that ZuvirSet::matched later hands to the LibraryMatcher. Name, kind, role
// and size are filled for each kind; the rest depends on the kind, and devices and others get
// nothing more.
ItemIdentity ItemIdentity::of(const LaunchItem& item, const PluginBundles& bundles) {
  ItemIdentity id;
  id.name = item.name;
  id.kind = item.kind;
  id.role = item.role;
  id.size = item.size;
  switch (item.kind) {
    case ItemKind::rack:
    case ItemKind::preset:
    case ItemKind::max: {
      const auto stem = LibraryGroups::fileStem(item);
      id.fileName = stem.ext ? stem.stem + "." + *stem.ext : stem.stem;
      if (item.kind == ItemKind::preset) id.target = item.target;
      break;
    }
    case ItemKind::plugin:
      id.format = item.format;
      id.maker = LibraryGroups::makerName(item);
      // The bundles are asked only when the item itself yields no maker; the field can still be
      // empty afterwards.
      if (!id.maker) id.maker = bundles.maker(item);
      break;
    case ItemKind::device:
    case ItemKind::other:
      break;
  }
  return id;
}

// Keeps only what belongs to items placed on the pages or in the folders: `used` limits the
// colors, faces, placements, names and identities alike.
ZuvirSet ZuvirSet::from(std::string name, const ZuvirConfig& config, const std::map<std::string, LaunchItem>& library,
                        const PluginBundles& bundles, std::string appVersion, std::chrono::system_clock::time_point created) {
  ZuvirSet set;
  set.name = name;
  set.pages = config.pages;
  set.folders = config.folders;
  const std::set<std::string> used = itemIDs(set.pages, set.folders);
  set.itemColors = restricted(config.itemColors, used);
  // An empty result leaves the optional unset, so "no faces" is stored as a missing map and not as
  // an empty one. Placements and identities follow the same rule.
  if (auto faces = restricted(config.itemFaces, used); !faces.empty()) set.itemFaces = std::move(faces);
  if (auto placements = restricted(config.itemPlacements, used); !placements.empty()) set.itemPlacements = std::move(placements);
  std::map<std::string, ItemIdentity> identities;
  for (const auto& id : used) {
    const auto inLibrary = library.find(id);
    const auto remembered = config.names.find(id);
    LaunchItem item;
    // The library's current name wins over the one the configuration remembers.
    if (inLibrary != library.end()) {
      item = inLibrary->second;
      set.names.emplace(id, item.name);
    } else {
      // An item missing from the library still gets an identity, built from a placeholder and a
      // role guessed from the id alone. It gets an entry in `names` only if the configuration
      // remembers one. This `name` hides the parameter inside the branch.
      std::optional<std::string> name;
      if (remembered != config.names.end()) {
        name = remembered->second;
        set.names.emplace(id, remembered->second);
      }
      item = LaunchItem::placeholder(id, name);
      item.role = ItemRole::guess(id);
    }
    identities.emplace(id, ItemIdentity::of(item, bundles));
  }
  if (!identities.empty()) set.identities = std::move(identities);
  // The parameter is moved from here, which is why `set.name` took a copy at the top.
  set.meta = Meta{std::move(name), Meta::day(created), std::move(appVersion), std::string(minAppVersion)};
  return set;
}

// Sorts by the composed form of the old id first, and by its raw bytes when two composed forms are
// equal. The old ids are unique map keys, so the new id never decides the order.
std::vector<std::pair<std::string, std::string>> ItemRemap::ordered(const std::map<std::string, std::string>& ids) {
  std::vector<std::tuple<std::string, std::string, std::string>> keyed;
  for (const auto& [from, to] : ids) keyed.emplace_back(Text::composed(from), from, to);
  std::sort(keyed.begin(), keyed.end());  // UTF-8 bytes sort as code points
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& [key, from, to] : keyed) out.emplace_back(std::move(from), std::move(to));
  return out;
}

// Each slot is looked up once, so replacements do not chain: with {a:b, b:c} a slot holding a
// becomes b, not c, and a swap {a:b, b:a} works. Slots that hold a folder are left alone.
std::vector<ZuvirPage> ItemRemap::pages(std::vector<ZuvirPage> pages, const std::map<std::string, std::string>& ids) {
  for (auto& page : pages)
    for (auto& slot : page.slots)
      if (slot.content)
        if (auto* item = std::get_if<Slot::Item>(&slot.content->content))
          if (const auto it = ids.find(item->id); it != ids.end()) item->id = it->second;
  return pages;
}

std::vector<ZuvirFolder> ItemRemap::folders(std::vector<ZuvirFolder> folders, const std::map<std::string, std::string>& ids) {
  for (auto& folder : folders) {
    for (auto& id : folder.items)
      if (const auto it = ids.find(id); it != ids.end()) id = it->second;
    // Two ids may have become one: with a mapped to b, the items [a, b] turn into [b, b]. So the
    // list has to be made unique after the rewriting, not before.
    folder.items = ZuvirFolder::unique(folder.items);
  }
  return folders;
}

// Sends the same pairs through each part that refers to items by id. A part left out would keep
// its entries under old ids that the pages no longer use.
ZuvirSet ZuvirSet::remapped(const std::map<std::string, std::string>& all) const {
  const auto ids = changedOnly(all);
  if (ids.empty()) return *this;
  ZuvirSet out = *this;
  out.pages = ItemRemap::pages(std::move(out.pages), ids);
  out.folders = ItemRemap::folders(std::move(out.folders), ids);
  out.itemColors = ItemRemap::keys(std::move(out.itemColors), ids);
  if (out.itemFaces) out.itemFaces = ItemRemap::keys(std::move(*out.itemFaces), ids);
  if (out.itemPlacements) out.itemPlacements = ItemRemap::keys(std::move(*out.itemPlacements), ids);
  out.names = ItemRemap::keys(std::move(out.names), ids);
  if (out.identities) out.identities = ItemRemap::keys(std::move(*out.identities), ids);
  return out;
}

// The counterpart of ZuvirSet::remapped for the live configuration, changing it in place. Colors,
// faces and placements are rewritten with `setItems` as a further argument, names without it.
void ZuvirConfig::adoptMatches(const std::map<std::string, std::string>& all, const std::set<std::string>& setItems) {
  const auto ids = changedOnly(all);
  if (ids.empty()) return;
  pages = ItemRemap::pages(std::move(pages), ids);
  folders = ItemRemap::folders(std::move(folders), ids);
  itemColors = ItemRemap::keys(std::move(itemColors), ids, setItems);
  itemFaces = ItemRemap::keys(std::move(itemFaces), ids, setItems);
  itemPlacements = ItemRemap::keys(std::move(itemPlacements), ids, setItems);
  names = ItemRemap::keys(std::move(names), ids);
}

// Pages, folders and colors are replaced by the set's; faces and placements are merged by item;
// names are added or overwritten and none is removed. The work is done on the bounded copy `b`,
// not on `set` itself.
void ZuvirConfig::apply(const ZuvirSet& set) {
  const ZuvirSet b = set.bounded();
  smartFillWhenReady = false;

  // Folders come first because the page loop needs this table from old to fresh folder ids. Fresh
  // ids keep two applications of one set from sharing them.
  std::map<UUID, UUID> newFolderIDs;
  std::vector<ZuvirFolder> newFolders;
  for (auto folder : cleaned(b.folders)) {
    const UUID fresh = UUID::random();
    // If two folders carried the same old id, slots would follow the first one, as try_emplace
    // keeps an existing entry.
    newFolderIDs.try_emplace(folder.id, fresh);
    folder.id = fresh;
    newFolders.push_back(std::move(folder));
  }
  folders = std::move(newFolders);

  std::vector<ZuvirPage> newPages;
  for (auto page : b.pages) {
    page.id = UUID::random();
    for (auto& slot : page.slots) {
      slot.id = UUID::random();
      if (slot.content)
        if (auto* folder = std::get_if<Slot::Folder>(&slot.content->content)) {
          // A folder the set lost leaves its bubble empty.
          if (const auto it = newFolderIDs.find(folder->id); it != newFolderIDs.end())
            folder->id = it->second;
          else
            slot.content.reset();
        }
      // This has to come after the folder check, which may just have emptied the slot; otherwise a
      // face would stay on a bubble with no content.
      if (!slot.content) slot.face.reset();
    }
    page.slots = normalized(std::move(page.slots));
    newPages.push_back(std::move(page));
  }
  pages = ZuvirPage::normalized(std::move(newPages));

  const std::set<std::string> used = ZuvirSet::itemIDs(b.pages, b.folders);
  // Unlike the merges below, this discards our colors for items outside the set too.
  itemColors = restricted(b.itemColors, used);
  itemFaces = merged(itemFaces, b.itemFaces, used);
  itemPlacements = merged(itemPlacements, b.itemPlacements, used);
  for (const auto& [id, name] : b.names)
    if (used.contains(id)) names.insert_or_assign(id, name);
}

// Items matched by name count as ready, since they are not subtracted. A total of 10 with 1 not
// found, 2 unchecked and 1 outside gives 6.
int ZuvirSetMatch::ready() const {
  return total - static_cast<int>(notFound.size() + unchecked.size() + outside.size());
}

// Groups with a count of zero are left out, and a total below one gives an empty text. The items
// matched by name are already among the ready ones, so the numbers need not add up to the total:
// 10 items with 2 matched and 1 not found start with "9 bubbles ready, 2 matched by name".
std::string ZuvirSetMatch::summary() const {
  if (total < 1) return {};
  const int r = ready();
  std::string out = std::to_string(r) + (r == 1 ? " bubble ready" : " bubbles ready");
  auto part = [&](std::size_t count, const std::string& text) {
    if (count > 0) out += ", " + std::to_string(count) + text;
  };
  part(matched.size(), " matched by name");
  part(notFound.size(), " not found on " + PlatformWords::thisMachine());
  part(unchecked.size(), " not checked yet");
  part(outside.size(), " outside the library");
  if (foldersLeftOut > 0) out += ", " + std::to_string(foldersLeftOut) + (foldersLeftOut == 1 ? " folder left out" : " folders left out");
  return out;
}

}  // namespace ZuvirCore

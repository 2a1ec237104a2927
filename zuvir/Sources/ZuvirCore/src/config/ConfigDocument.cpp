/*
 * Reads, queries and writes the main configuration document. Loading reads the whole file, decodes
 * it leniently into a ZuvirConfig, and converts the layout from before pages when there is no
 * "pages" key; a document that cannot be read or decoded is moved aside and nothing is returned.
 * Saving builds one sorted JSON text and hands it to writePrivate. In between, small lookups
 * settle an item's role, placement and face by going from the most specific choice to the general
 * settings. The pending import is the strict exception: one bad part discards it as a whole.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <unordered_set>

#include "config/Codecs.hpp"
#include "text/Json.hpp"
#include "text/WholeFile.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"
#include "ZuvirPlatform/FileOps.hpp"

namespace ZuvirCore {

// Keeps identities only for ids that are still waiting, and a left-out count only when it is above
// zero, so a count of 0 is stored as none.
PendingImport::PendingImport(std::string n, std::vector<std::string> items, std::vector<std::string> w,
                             std::map<std::string, ItemIdentity> ids, bool checked, std::optional<int> left)
    : name(std::move(n)), setItems(std::move(items)), waiting(std::move(w)), checkedOnce(checked) {
  // Built from the member and not from the parameter w, which has already been moved from by the
  // time the body runs.
  const std::set<std::string> wait(waiting.begin(), waiting.end());
  for (auto& [id, identity] : ids)
    if (wait.contains(id)) identities.emplace(id, std::move(identity));
  if (left && *left > 0) foldersLeftOut = left;
}

namespace {

// One element that is not a string rejects the whole list, as do a missing key and a value that is
// not a list. An empty list is valid.
std::optional<std::vector<std::string>> strictStrings(const Json::Value* v) {
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *v) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

// All keys but foldersLeftOut are required, and a single unreadable identity fails the import. The
// caller then has no pending import, instead of one with some of its items lost.
std::optional<PendingImport> decodePending(const Json::Value& v) {
  const auto name = Json::text(v, "name");
  const auto setItems = strictStrings(Json::member(v, "setItems"));
  const auto waiting = strictStrings(Json::member(v, "waiting"));
  const Json::Value* ids = Json::member(v, "identities");
  const Json::Value* checked = Json::member(v, "checkedOnce");
  if (!name || !setItems || !waiting || !ids || !ids->is_object() || !checked || !checked->is_boolean()) return std::nullopt;
  std::map<std::string, ItemIdentity> identities;
  for (auto it = ids->begin(); it != ids->end(); ++it) {
    auto identity = Codecs::decodeItemIdentity(it.value());
    if (!identity) return std::nullopt;
    identities.emplace(it.key(), std::move(*identity));
  }
  std::optional<int> left;
  // Missing and null both mean no count. A number outside the int range, such as 3000000000, fails
  // the whole import before the cast could change its value.
  if (const Json::Value* l = Json::member(v, "foldersLeftOut"); l && !l->is_null()) {
    const auto n = Json::int64(*l);
    if (!n || *n < INT32_MIN || *n > INT32_MAX) return std::nullopt;
    left = static_cast<int>(*n);
  }
  // Filled field by field because the other constructor would drop identities that are not waiting
  // and a count of zero or less.
  PendingImport p;
  p.name = *name;
  p.setItems = *setItems;
  p.waiting = *waiting;
  p.identities = std::move(identities);
  p.checkedOnce = checked->get<bool>();
  p.foldersLeftOut = left;  // read as written
  return p;
}

// Identities are written even when empty, since decodePending refuses an import without that
// object.
Json::Value encodePending(const PendingImport& p) {
  Json::Value o = Json::Value::object();
  o["name"] = p.name;
  o["setItems"] = p.setItems;
  o["waiting"] = p.waiting;
  Json::Value ids = Json::Value::object();
  for (const auto& [id, identity] : p.identities) ids[id] = Codecs::encode(identity);
  o["identities"] = std::move(ids);
  o["checkedOnce"] = p.checkedOnce;
  if (p.foldersLeftOut) o["foldersLeftOut"] = *p.foldersLeftOut;
  return o;
}

// Lenient readers: a bad element or entry is left out, a value that is not a
// list or object gives nothing (the caller's default).
std::vector<std::string> lenientStrings(const Json::Value* v) { return Json::strings(v).value_or(std::vector<std::string>{}); }

// The decode callable returns an optional, and an entry for which it gives nothing is skipped. For
// names, {"a": "x", "b": 3} gives a map holding only a.
template <typename T, typename Decode>
std::map<std::string, T> lenientMap(const Json::Value* v, Decode decode) {
  std::map<std::string, T> out;
  if (!v || !v->is_object()) return out;
  for (auto it = v->begin(); it != v->end(); ++it)
    if (std::optional<T> value = decode(it.value())) out.insert_or_assign(it.key(), std::move(*value));
  return out;
}

}  // namespace

// The item's own role comes before the hint stored under its id. No guess is made here; placement
// does that itself.
std::optional<ItemRole> ZuvirConfig::role(const LaunchItem& item) const {
  if (item.role) return item.role;
  if (const auto it = itemRoleHints.find(item.id); it != itemRoleHints.end()) return it->second;
  return std::nullopt;
}

// The first match wins: the placement stored for the item, then the one for its role, known or
// guessed from the id, then the general setting. Without an item only the general setting applies.
Placement ZuvirConfig::placement(const std::optional<LaunchItem>& item) const {
  if (!item) return settings.placement;
  if (const auto it = itemPlacements.find(item->id); it != itemPlacements.end()) return it->second;
  std::optional<ItemRole> r = role(*item);
  // The guess is a last resort, so it cannot override a role or a hint that is known.
  if (!r) r = ItemRole::guess(item->id);
  if (!r) return settings.placement;
  return settings.placementFor(r);
}

// A placement chosen through the keys overrides everything stored, including the item's own
// placement.
Placement ZuvirConfig::placement(const std::optional<LaunchItem>& item, PlacementKeys keys) const {
  if (const auto chosen = keys.placement()) return *chosen;
  return placement(item);
}

// For items and folders the bubble's own label wins, then the face stored for the item or folder,
// then the general setting. Empty bubbles and smart wheels show initials even when a label is
// passed.
BubbleFace ZuvirConfig::face(const std::optional<Slot>& content, const std::optional<BubbleFace>& label) const {
  if (!content) return BubbleFace::makeInitials();
  if (const auto* item = std::get_if<Slot::Item>(&content->content)) {
    if (label) return *label;
    if (const auto it = itemFaces.find(item->id); it != itemFaces.end()) return it->second;
    return settings.bubbleFace;
  }
  if (const auto* folder = std::get_if<Slot::Folder>(&content->content)) {
    if (label) return *label;
    for (const auto& f : folders)
      if (f.id == folder->id && f.face) return *f.face;
    return settings.bubbleFace;
  }
  return BubbleFace::makeInitials();
}

// Gives a copy, so changing the result does not change the configuration. An index out of range,
// negative ones included, gives a placeholder instead of failing.
ZuvirPage ZuvirConfig::page(int index) const {
  if (index < 0 || index >= static_cast<int>(pages.size())) return ZuvirPage::placeholder(index);
  return pages[static_cast<std::size_t>(index)];
}

void ZuvirConfig::renamePage(int index, std::string_view name) {
  if (index < 0 || index >= static_cast<int>(pages.size())) return;
  // When cleanName gives nothing for the text, the page goes back to the default name for its
  // index.
  pages[static_cast<std::size_t>(index)].name = ZuvirPage::cleanName(name).value_or(ZuvirPage::defaultName(index));
}

// Empties the bubbles in place, so the page keeps the same number of slots with the same ids. The
// name only changes on request.
void ZuvirConfig::clearPage(int index, bool resetName) {
  if (index < 0 || index >= static_cast<int>(pages.size())) return;
  auto& p = pages[static_cast<std::size_t>(index)];
  for (auto& s : p.slots) {
    s.content.reset();
    s.face.reset();
  }
  p.smartKey.reset();
  if (resetName) p.name = ZuvirPage::defaultName(index);
}

// Fails only when the text does not parse or its top level is not an object; below that, bad parts
// are dropped or replaced by defaults.
std::optional<ZuvirConfig> ZuvirConfig::decode(std::string_view json) {
  const auto doc = Json::parse(json);
  if (!doc || !doc->is_object()) return std::nullopt;
  const Json::Value& v = *doc;
  ZuvirConfig c;
  if (const Json::Value* f = Json::member(v, "folders"); f && f->is_array()) {
    for (const auto& e : *f)
      if (auto folder = Codecs::decodeZuvirFolder(e)) c.folders.push_back(std::move(*folder));
  }
  // Folders must be ready before the pages are handled, because the migration below needs their
  // names.
  c.folders = cleaned(std::move(c.folders));
  // The mere presence of "pages" rules out migration. If its value is not a list, normalized
  // receives an empty list and the older keys are still ignored.
  if (const Json::Value* p = Json::member(v, "pages")) {
    c.pages = ZuvirPage::normalized(LenientPages::read(*p).value_or(std::vector<ZuvirPage>{}));
  } else {
    std::vector<ZuvirSlot> wheel;
    if (const Json::Value* z = Json::member(v, "zuvir")) wheel = LenientSlots::read(*z).value_or(std::vector<ZuvirSlot>{});
    std::map<TrackType::Value, std::vector<ZuvirSlot>> tracks;
    if (const Json::Value* t = Json::member(v, "trackWheels")) tracks = LegacyTrackWheels::read(*t);
    // Names in use are passed along so the migration can take them into account for the folders it
    // creates.
    std::set<std::string> taken;
    for (const auto& f : c.folders) taken.insert(f.name);
    auto migration = ZuvirPage::migrated(wheel, tracks, taken);
    c.pages = std::move(migration.pages);
    for (auto& f : migration.folders) c.folders.push_back(std::move(f));
    // Runs again because the migrated folders were added after the first cleaning.
    c.folders = cleaned(std::move(c.folders));
  }
  if (const Json::Value* a = Json::member(v, "activePage"))
    if (const auto n = Json::int64(*a)) c.activePage = static_cast<int>(std::clamp<std::int64_t>(*n, -1, 3));
  {
    std::vector<std::string> recents;
    std::unordered_set<std::string> seen;
    for (auto& id : lenientStrings(Json::member(v, "recents")))
      if (seen.insert(id).second) recents.push_back(std::move(id));
    // Cutting comes after removing duplicates, so repeats do not use up places.
    if (recents.size() > static_cast<std::size_t>(maxRecents)) recents.resize(maxRecents);
    c.recents = std::move(recents);
  }
  c.loadCounts = lenientMap<std::int64_t>(Json::member(v, "loadCounts"), [](const Json::Value& e) { return Json::int64(e); });
  c.names = lenientMap<std::string>(Json::member(v, "names"), [](const Json::Value& e) {
    return e.is_string() ? std::optional<std::string>(e.get<std::string>()) : std::nullopt;
  });
  c.itemColors = lenientMap<SlotColor>(Json::member(v, "itemColors"), [](const Json::Value& e) {
    const auto color = Codecs::decodeSlotColor(e);
    return color ? std::optional<SlotColor>(*color) : std::nullopt;
  });
  // Null is skipped because decodeBubbleFace would read it as initials; without an entry, face
  // falls through to the general setting.
  c.itemFaces = lenientMap<BubbleFace>(Json::member(v, "itemFaces"), [](const Json::Value& e) {
    return e.is_null() ? std::nullopt : std::optional<BubbleFace>(Codecs::decodeBubbleFace(e));
  });
  c.itemPlacements = PlacementMap::decode(v, "itemPlacements").value_or(std::map<std::string, Placement>{});
  c.itemRoleHints = lenientMap<ItemRole>(Json::member(v, "itemRoleHints"), [](const Json::Value& e) {
    return e.is_string() ? ItemRole::fromRaw(e.get_ref<const std::string&>()) : std::nullopt;
  });
  {
    // The set merges both sources, removes duplicates and leaves pickedCopies sorted.
    std::set<std::string> picked;
    for (auto& id : lenientStrings(Json::member(v, "pickedCopies"))) picked.insert(std::move(id));
    // An older map of picked copies, merged until the next save.
    if (const Json::Value* g = Json::member(v, "groupChoices"); g && g->is_object())
      for (const auto& e : *g)
        if (e.is_string()) picked.insert(e.get<std::string>());
    c.pickedCopies.assign(picked.begin(), picked.end());
  }
  auto flag = [&](const char* key, bool& field) {
    if (const Json::Value* m = Json::member(v, key))
      if (const auto b = Json::boolean(*m)) field = *b;
  };
  flag("copiesSeeded", c.copiesSeeded);
  flag("smartFillWhenReady", c.smartFillWhenReady);
  flag("startedBlank", c.startedBlank);
  flag("setupDone", c.setupDone);
  // A pending import that fails to decode leaves the field empty while the rest of the document
  // still loads.
  if (const Json::Value* p = Json::member(v, "pendingImport"); p && p->is_object()) c.pendingImport = decodePending(*p);
  if (const Json::Value* s = Json::member(v, "settings"))
    c.settings = Codecs::decodeZuvirSettings(*s).value_or(ZuvirSettings());
  return c;
}

// Writes the current layout only: the older wheel keys and "groupChoices" are not written, and
// since "pages" is, a saved document is not migrated again. The variables list and m are moved
// from after each use, so each must be given a fresh array or object before it is filled again.
std::string ZuvirConfig::encoded() const {
  Json::Value o = Json::Value::object();
  Json::Value list = Json::Value::array();
  for (const auto& p : pages) list.push_back(Codecs::encode(p));
  o["pages"] = std::move(list);
  o["activePage"] = static_cast<int>(activePage);
  list = Json::Value::array();
  for (const auto& f : folders) list.push_back(Codecs::encode(f));
  o["folders"] = std::move(list);
  o["recents"] = recents;
  Json::Value m = Json::Value::object();
  for (const auto& [k, n] : loadCounts) m[k] = n;
  o["loadCounts"] = std::move(m);
  m = Json::Value::object();
  for (const auto& [k, n] : names) m[k] = n;
  o["names"] = std::move(m);
  m = Json::Value::object();
  for (const auto& [k, c] : itemColors) m[k] = c.hex();
  o["itemColors"] = std::move(m);
  m = Json::Value::object();
  for (const auto& [k, f] : itemFaces) m[k] = f.stored();
  o["itemFaces"] = std::move(m);
  m = Json::Value::object();
  for (const auto& [k, p] : itemPlacements) m[k] = std::string(p.rawValue());
  o["itemPlacements"] = std::move(m);
  m = Json::Value::object();
  for (const auto& [k, r] : itemRoleHints) m[k] = std::string(r.rawValue());
  o["itemRoleHints"] = std::move(m);
  o["pickedCopies"] = pickedCopies;
  o["copiesSeeded"] = copiesSeeded;
  // Left out when there is no import, which decode reads back as none.
  if (pendingImport) o["pendingImport"] = encodePending(*pendingImport);
  o["smartFillWhenReady"] = smartFillWhenReady;
  o["startedBlank"] = startedBlank;
  o["settings"] = Codecs::encode(settings);
  o["setupDone"] = setupDone;
  return Json::write(o, Json::Style::prettySorted);
}

std::expected<void, std::error_code> ZuvirConfig::save(const std::filesystem::path& to) const {
  return writePrivate(encoded(), to);
}

// Only core_presets follows the settings. The other three keys are written as false whatever the
// settings hold.
std::expected<void, std::error_code> ZuvirConfig::writeScriptSettings(const std::filesystem::path& to) const {
  Json::Value o = Json::Value::object();
  o["core_presets"] = settings.includeCorePresets;
  o["packs"] = false;
  o["places"] = false;
  o["user_library"] = false;
  return writePrivate(Json::write(o, Json::Style::compactSorted), to);
}

// True only when the path is certain not to exist. Any other failure, such as denied access, gives
// false, and so does a document that load could not move aside. Using lstat makes a dangling
// symbolic link count as present.
bool ZuvirConfig::safeToWriteDefaults(const std::filesystem::path& path) {
  struct stat st{};
  // Cleared first so an ENOENT left by an earlier call cannot be taken for this one's result.
  errno = 0;
  return ZuvirPlatform::FileOps::current().lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

namespace {

// Missing is kept apart from unreadable because only the latter leaves a document to move aside.
enum class Read { ok, missing, unreadable };

// Fills out only on Read::ok; otherwise the caller's string is left as it was.
Read readWhole(const std::filesystem::path& path, std::string& out) {
  auto bytes = WholeFile::read(path);
  if (!bytes) return bytes.error() == ENOENT ? Read::missing : Read::unreadable;
  out = std::move(*bytes);
  return Read::ok;
}

// Moves the document aside so the next save starts afresh while the user
// keeps what was there; an older unreadable copy is replaced.
void moveAside(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto& ops = ZuvirPlatform::FileOps::current();
  ops.unlink(to.c_str());
  ops.rename(from.c_str(), to.c_str());
}

}  // namespace

// Nothing is returned for a missing, an unreadable and an undecodable document alike, but the last
// two are also moved to the bad copy. Both copies default to names beside the document.
std::optional<ZuvirConfig> ZuvirConfig::load(const std::filesystem::path& from, std::optional<std::filesystem::path> badCopy,
                                             std::optional<std::filesystem::path> prePagesCopy) {
  const auto bad = badCopy.value_or(from.parent_path() / "config.unreadable.json");
  const auto prePages = prePagesCopy.value_or(from.parent_path() / "config.pre-pages.json");
  std::string bytes;
  switch (readWhole(from, bytes)) {
    case Read::missing:
      return std::nullopt;
    case Read::unreadable:
      // Present but unreadable: set aside like an undecodable document, so
      // the defaults written next never replace the producer's wheels.
      moveAside(from, bad);
      return std::nullopt;
    case Read::ok:
      break;
  }
  auto config = decode(bytes);
  if (!config) {
    moveAside(from, bad);
    return std::nullopt;
  }
  // Parsed a second time because the decoded configuration no longer shows which layout it came
  // from.
  const auto doc = Json::parse(bytes);
  // True for a document with "zuvir" or "trackWheels" and no "pages". One holding only settings
  // has no wheels to preserve and gives false.
  const bool beforePages =
      doc && doc->is_object() && !doc->contains("pages") && (doc->contains("zuvir") || doc->contains("trackWheels"));
  if (beforePages) {
    struct stat st{};
    errno = 0;
    // The copy is made only when none exists, so a later load does not replace the first one. It
    // holds the original bytes, not the migrated form, and a failed write does not stop the load.
    if (ZuvirPlatform::FileOps::current().lstat(prePages.c_str(), &st) != 0 && errno == ENOENT)
      (void)writePrivate(bytes, prePages);
  }
  return config;
}

}  // namespace ZuvirCore

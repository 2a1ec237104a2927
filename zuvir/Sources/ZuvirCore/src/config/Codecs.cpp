/*
 * Turns the core's records into JSON values and back, with larger records built from smaller ones:
 * a page holds bubbles, and a bubble holds a slot and a face. Encoders leave an unset optional out
 * instead of writing null, and decoders read its missing key as unset. Decoders differ in
 * strictness: some give nothing when a needed key is bad, while bubbles, folders, pages and
 * settings fill in a fallback field by field. The list and map readers at the end build on these
 * decoders, keeping a place for a bad element where position matters and dropping it where entries
 * are keyed.
 */
#include "config/Codecs.hpp"

#include <algorithm>
#include <cmath>

#include "ZuvirCore/PluginRoleTable.hpp"

namespace ZuvirCore::Codecs {

// The keys written here are the ones decodeLaunchItem looks up, so a key renamed on one side is
// lost on the next read.
Json::Value encode(const LaunchItem& item) {
  Json::Value o = Json::Value::object();
  o["id"] = item.id;
  o["name"] = item.name;
  o["kind"] = std::string(item.kind.rawValue());
  o["source"] = item.source;
  o["folder"] = item.folder;
  if (item.role) o["role"] = std::string(item.role->rawValue());
  if (item.format) o["format"] = *item.format;
  if (item.target) o["target"] = *item.target;
  if (item.size) o["size"] = *item.size;
  return o;
}

// Only id and name are required. A missing source or folder becomes empty text, and the other
// optional fields stay unset.
std::optional<LaunchItem> decodeLaunchItem(const Json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  auto id = Json::text(v, "id");
  auto name = Json::text(v, "name");
  if (!id || !name) return std::nullopt;
  LaunchItem item;
  item.id = std::move(*id);
  item.name = std::move(*name);
  // Kind is not optional: a missing one goes through fromRaw as empty text and still yields a
  // kind. Role differs, since an unknown role text leaves it unset.
  item.kind = ItemKind::fromRaw(Json::text(v, "kind").value_or(""));
  item.source = Json::text(v, "source").value_or("");
  item.folder = Json::text(v, "folder").value_or("");
  if (const auto role = Json::text(v, "role")) item.role = ItemRole::fromRaw(*role);
  item.format = Json::text(v, "format");
  item.target = Json::text(v, "target");
  // A size that does not read as an integer leaves the field unset and does not reject the item.
  if (const Json::Value* size = Json::member(v, "size")) item.size = Json::int64(*size);
  return item;
}

Json::Value encode(const PresetHeader& h) {
  Json::Value o = Json::Value::object();
  if (h.code) o["code"] = *h.code;
  if (h.manufacturer) o["manufacturer"] = *h.manufacturer;
  if (h.auType) o["auType"] = *h.auType;
  if (h.classID) o["classID"] = *h.classID;
  if (h.name) o["name"] = *h.name;
  if (h.role) o["role"] = std::string(h.role->rawValue());
  if (h.device) o["device"] = *h.device;
  return o;
}

// No field is required here, so an empty object gives a header with nothing set, which is
// different from the nothing returned for a value that is not an object.
std::optional<PresetHeader> decodePresetHeader(const Json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  PresetHeader h;
  h.code = Json::text(v, "code");
  h.manufacturer = Json::text(v, "manufacturer");
  h.auType = Json::text(v, "auType");
  h.classID = Json::text(v, "classID");
  // The name passes through PluginRoleTable::capped on reading, while encode writes it as it
  // stands. The other texts are taken unchanged.
  if (const auto name = Json::text(v, "name")) h.name = PluginRoleTable::capped(*name);
  if (const auto role = Json::text(v, "role")) h.role = ItemRole::fromRaw(*role);
  if (const Json::Value* device = Json::member(v, "device")) h.device = Json::boolean(*device);
  return h;
}

Json::Value encode(const PresetFileReader::Stamp& s) {
  Json::Value o = Json::Value::object();
  o["mtime"] = s.mtime;
  o["size"] = s.size;
  if (s.header) o["header"] = encode(*s.header);
  return o;
}

// A stamp needs both mtime and size to read as numbers. The header is secondary: one that fails to
// decode leaves stamp.header empty and the stamp is still returned.
std::optional<PresetFileReader::Stamp> decodeStamp(const Json::Value& v) {
  const Json::Value* mtime = Json::member(v, "mtime");
  const Json::Value* size = Json::member(v, "size");
  if (!mtime || !size) return std::nullopt;
  const auto m = Json::number(*mtime);
  const auto s = Json::int64(*size);
  if (!m || !s) return std::nullopt;
  // The braces fill the members by position, so reordering the fields of Stamp would change what
  // this line assigns.
  PresetFileReader::Stamp stamp{*m, *s, std::nullopt};
  if (const Json::Value* header = Json::member(v, "header")) stamp.header = decodePresetHeader(*header);
  return stamp;
}

Json::Value encode(const SlotColor& color) { return color.hex(); }

std::expected<SlotColor, std::string> decodeSlotColor(const Json::Value& v) {
  // The type check has to come first, because get_ref gives a reference to the stored string and
  // does not convert other types. A wrong type and unreadable text both end in the same error.
  if (v.is_string()) {
    if (const auto c = SlotColor::fromHex(v.get_ref<const std::string&>())) return *c;
  }
  return std::unexpected(std::string(SlotColor::decodeError));
}

Json::Value encode(const BubbleFace& face) { return face.stored(); }

BubbleFace decodeBubbleFace(const Json::Value& v) {
  // Null lands here as well and comes back as initials, so callers that want null to mean "no
  // face" must test for it before calling.
  if (!v.is_string()) return BubbleFace::makeInitials();
  return BubbleFace::fromStored(v.get_ref<const std::string&>());
}

Json::Value encode(const UUID& id) { return id.text(); }

std::optional<UUID> decodeUUID(const Json::Value& v) {
  if (!v.is_string()) return std::nullopt;
  return UUID::parse(v.get_ref<const std::string&>());
}

Json::Value encode(const Slot& slot) {
  Json::Value o = Json::Value::object();
  // The last branch takes the smart wheel by elimination, and std::get throws if the variant holds
  // something else. A new kind of content therefore needs its own branch here and in decodeSlot.
  if (const auto* item = std::get_if<Slot::Item>(&slot.content)) o["item"] = item->id;
  else if (const auto* folder = std::get_if<Slot::Folder>(&slot.content)) o["folder"] = folder->id.text();
  else o["smart"] = std::string(std::get<SmartZuvir>(slot.content).rawValue());
  return o;
}

// Keys are tried in the order item, smart, folder, and the first that is present and not null
// decides. With both an item and a folder, the item is read and the folder ignored; with a null
// item and a smart wheel, the smart wheel is read.
std::optional<Slot> decodeSlot(const Json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  if (const Json::Value* item = Json::member(v, "item"); item && !item->is_null()) {
    // A present key of the wrong type ends the read instead of moving on to the next key, so
    // {"item": 5, "folder": "..."} gives nothing.
    if (!item->is_string()) return std::nullopt;
    return Slot::item(item->get<std::string>());
  }
  if (const Json::Value* smart = Json::member(v, "smart"); smart && !smart->is_null()) {
    if (!smart->is_string()) return std::nullopt;
    const auto wheel = SmartZuvir::fromRaw(smart->get_ref<const std::string&>());
    if (!wheel) return std::nullopt;
    return Slot::smart(*wheel);
  }
  const Json::Value* folder = Json::member(v, "folder");
  if (!folder) return std::nullopt;
  const auto id = decodeUUID(*folder);
  if (!id) return std::nullopt;
  return Slot::folder(*id);
}

Json::Value encode(const ZuvirSlot& s) {
  Json::Value o = Json::Value::object();
  o["id"] = s.id.text();
  if (s.content) o["content"] = encode(*s.content);
  if (s.face) o["face"] = encode(*s.face);
  return o;
}

// Content that cannot be decoded leaves an empty bubble that keeps its id, so one bad slot does
// not cost the bubble its place in the wheel.
std::optional<ZuvirSlot> decodeZuvirSlot(const Json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  ZuvirSlot s;
  const Json::Value* id = Json::member(v, "id");
  const auto parsed = id ? decodeUUID(*id) : std::nullopt;
  // A missing or malformed id is replaced by a fresh random one. It differs on each read of the
  // same document until the record has been saved with it.
  s.id = parsed ? *parsed : UUID::random();
  if (const Json::Value* content = Json::member(v, "content")) s.content = decodeSlot(*content);
  // Only item and folder bubbles keep a face; a smart or empty one drops it.
  if (s.content && s.content->takesFace()) {
    // Null is filtered out because decodeBubbleFace would turn it into initials, and a stored face
    // overrides the defaults that apply when none is set.
    if (const Json::Value* face = Json::member(v, "face"); face && !face->is_null()) s.face = decodeBubbleFace(*face);
  }
  return s;
}

Json::Value encode(const ZuvirFolder& f) {
  Json::Value o = Json::Value::object();
  o["id"] = f.id.text();
  o["name"] = f.name;
  o["items"] = f.items;
  if (f.color) o["color"] = encode(*f.color);
  if (f.face) o["face"] = encode(*f.face);
  return o;
}

// Each field falls back separately: an unreadable id becomes random, a missing name becomes
// "Folder", and a bad colour is left unset.
std::optional<ZuvirFolder> decodeZuvirFolder(const Json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  ZuvirFolder f;
  const Json::Value* id = Json::member(v, "id");
  const auto parsed = id ? decodeUUID(*id) : std::nullopt;
  f.id = parsed ? *parsed : UUID::random();
  f.name = Json::text(v, "name").value_or("Folder");
  // Elements that are not strings are skipped and the rest close up, so ["a", 5, "b"] gives two
  // items, a and b. Bubble lists keep the gap instead.
  if (const Json::Value* items = Json::member(v, "items"); items && items->is_array())
    for (const auto& e : *items)
      if (e.is_string()) f.items.push_back(e.get<std::string>());
  if (const Json::Value* color = Json::member(v, "color")) {
    if (auto c = decodeSlotColor(*color)) f.color = *c;
  }
  if (const Json::Value* face = Json::member(v, "face"); face && !face->is_null()) f.face = decodeBubbleFace(*face);
  return f;
}

// Slots are written in order, empty ones included, because a bubble's position in the array is its
// position on the page.
Json::Value encode(const ZuvirPage& page) {
  Json::Value o = Json::Value::object();
  o["id"] = page.id.text();
  o["name"] = page.name;
  Json::Value slots = Json::Value::array();
  for (const auto& s : page.slots) slots.push_back(encode(s));
  o["slots"] = std::move(slots);
  if (page.smartKey) o["smartKey"] = *page.smartKey;
  return o;
}

std::optional<ZuvirPage> decodeZuvirPage(const Json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  ZuvirPage page;
  const Json::Value* id = Json::member(v, "id");
  const auto parsed = id ? decodeUUID(*id) : std::nullopt;
  page.id = parsed ? *parsed : UUID::random();
  page.name = Json::text(v, "name").value_or("");
  // A "slots" value that is not a list gives a page without bubbles, while a missing key leaves
  // whatever a new ZuvirPage starts with. The number of slots is not checked here.
  if (const Json::Value* slots = Json::member(v, "slots"))
    page.slots = LenientSlots::read(*slots).value_or(std::vector<ZuvirSlot>{});
  page.smartKey = Json::text(v, "smartKey");
  return page;
}

// Everything is written, values equal to the defaults included, so a saved document does not
// change meaning if a default changes later.
Json::Value encode(const ZuvirSettings& st) {
  Json::Value o = Json::Value::object();
  o["doubleRightClick"] = st.doubleRightClick;
  o["middleClick"] = st.middleClick;
  o["closeLiveMenu"] = st.closeLiveMenu;
  o["hotkey"] = std::string(st.hotkey.rawValue());
  o["zuvirSize"] = st.zuvirSize;
  o["zuvirScale"] = st.zuvirScale;
  o["accent"] = st.accent.hex();
  Json::Value colors = Json::Value::object();
  // The map is keyed by the plain enum value, which is wrapped in ColorCategory again to get its
  // text. The roles below are handled the same way.
  for (const auto& [category, color] : st.categoryColors) colors[std::string(ColorCategory(category).rawValue())] = color.hex();
  o["categoryColors"] = std::move(colors);
  o["placement"] = std::string(st.placement.rawValue());
  Json::Value byRole = Json::Value::object();
  for (const auto& [role, placement] : st.placementByRole) byRole[std::string(ItemRole(role).rawValue())] = std::string(placement.rawValue());
  o["placementByRole"] = std::move(byRole);
  o["numberKeys"] = st.numberKeys;
  o["includeCorePresets"] = st.includeCorePresets;
  o["includePacks"] = st.includePacks;
  o["includePlaces"] = st.includePlaces;
  o["bubbleFace"] = st.bubbleFace.stored();
  o["fullNames"] = st.fullNames;
  o["groupDuplicates"] = st.groupDuplicates;
  o["preferredPluginFormat"] = std::string(st.preferredPluginFormat.rawValue());
  return o;
}

// Starts from a default ZuvirSettings and overwrites only what reads well, so most missing or bad
// keys simply leave the default in place. Size and scale have their own fallbacks for a bad value.
std::optional<ZuvirSettings> decodeZuvirSettings(const Json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  ZuvirSettings st;
  // Assigns only when the key is present and its value reads as a boolean; otherwise the field is
  // not touched.
  auto flag = [&](const char* key, bool& field) {
    if (const Json::Value* m = Json::member(v, key))
      if (const auto b = Json::boolean(*m)) field = *b;
  };
  flag("doubleRightClick", st.doubleRightClick);
  flag("middleClick", st.middleClick);
  flag("closeLiveMenu", st.closeLiveMenu);
  if (const auto raw = Json::text(v, "hotkey"))
    if (const auto h = HotkeyChoice::fromRaw(*raw)) st.hotkey = *h;
  if (const Json::Value* m = Json::member(v, "zuvirSize")) {
    const auto n = Json::int64(*m);
    const auto& sizes = ZuvirSettings::zuvirSizes();
    // The number must be one of the listed sizes; there is no rounding to the nearest. Anything
    // else under this key becomes 12. The lookup compares the 64-bit value, so the cast to int
    // only happens for a listed size.
    st.zuvirSize = n && std::find(sizes.begin(), sizes.end(), *n) != sizes.end() ? static_cast<int>(*n) : 12;
  }
  if (const Json::Value* m = Json::member(v, "zuvirScale")) {
    const auto d = Json::number(*m);
    // NaN is tested separately because std::clamp would let it through: its comparisons with both
    // bounds are false. An out-of-range number moves to the nearer bound, and a value that is not
    // a number gives 1.0.
    st.zuvirScale = d && !std::isnan(*d) ? std::clamp(*d, ZuvirSettings::scaleRange.first, ZuvirSettings::scaleRange.second) : 1.0;
  }
  if (const Json::Value* m = Json::member(v, "accent"))
    if (const auto c = decodeSlotColor(*m)) st.accent = *c;
  // Category colours are taken all or none: one unknown category or bad colour stops the loop and
  // the default map stays whole. An empty object passes and replaces the defaults with an empty
  // map.
  if (const Json::Value* m = Json::member(v, "categoryColors"); m && m->is_object()) {
    std::map<ColorCategory::Value, SlotColor> colors;
    bool ok = true;
    for (auto it = m->begin(); it != m->end() && ok; ++it) {
      const auto category = ColorCategory::fromRaw(it.key());
      const auto color = decodeSlotColor(it.value());
      ok = category && color;
      if (ok) colors[*category] = *color;
    }
    if (ok) st.categoryColors = std::move(colors);
  }
  if (const auto raw = Json::text(v, "placement"))
    if (const auto p = Placement::fromRaw(*raw)) st.placement = *p;
  // Unlike the colours, these are laid over the defaults entry by entry, so roles not named in the
  // document keep their default placement.
  if (const auto stored = PlacementMap::decodeByRole(v, "placementByRole"))
    for (const auto& [role, placement] : *stored) st.placementByRole[role] = placement;
  flag("numberKeys", st.numberKeys);
  flag("includeCorePresets", st.includeCorePresets);
  flag("includePacks", st.includePacks);
  flag("includePlaces", st.includePlaces);
  // Only the kind of face is kept. Any face other than a name, including one with content of its
  // own, is stored as initials, since this setting applies to many bubbles at once.
  if (const Json::Value* m = Json::member(v, "bubbleFace"); m && !m->is_null())
    st.bubbleFace = decodeBubbleFace(*m).kind == BubbleFace::name ? BubbleFace::makeName() : BubbleFace::makeInitials();
  flag("fullNames", st.fullNames);
  flag("groupDuplicates", st.groupDuplicates);
  if (const auto raw = Json::text(v, "preferredPluginFormat"))
    if (const auto f = PluginFormat::fromRaw(*raw)) st.preferredPluginFormat = *f;
  return st;
}

// The name alone decides success. Kind falls back through fromRaw, and a role or size that does
// not read is left unset.
std::optional<ItemIdentity> decodeItemIdentity(const Json::Value& v) {
  auto name = Json::text(v, "name");
  if (!name) return std::nullopt;
  ItemIdentity id;
  id.name = std::move(*name);
  id.kind = ItemKind::fromRaw(Json::text(v, "kind").value_or(""));
  if (const auto role = Json::text(v, "role")) id.role = ItemRole::fromRaw(*role);
  id.format = Json::text(v, "format");
  id.maker = Json::text(v, "maker");
  id.target = Json::text(v, "target");
  id.fileName = Json::text(v, "fileName");
  if (const Json::Value* size = Json::member(v, "size")) id.size = Json::int64(*size);
  return id;
}

Json::Value encode(const ItemIdentity& id) {
  Json::Value o = Json::Value::object();
  o["name"] = id.name;
  o["kind"] = std::string(id.kind.rawValue());
  if (id.role) o["role"] = std::string(id.role->rawValue());
  if (id.format) o["format"] = *id.format;
  if (id.maker) o["maker"] = *id.maker;
  if (id.target) o["target"] = *id.target;
  if (id.fileName) o["fileName"] = *id.fileName;
  if (id.size) o["size"] = *id.size;
  return o;
}

}  // namespace ZuvirCore::Codecs

namespace ZuvirCore {

// An object whose entries are all bad gives an empty map, not nothing, so a caller can tell it
// from a missing key.
std::optional<std::map<std::string, Placement>> PlacementMap::decode(const Json::Value& object, const char* key) {
  const Json::Value* m = Json::member(object, key);
  if (!m || !m->is_object()) return std::nullopt;
  std::map<std::string, Placement> out;
  for (auto it = m->begin(); it != m->end(); ++it) {
    if (!it.value().is_string()) continue;
    if (const auto p = Placement::fromRaw(it.value().get_ref<const std::string&>())) out.insert_or_assign(it.key(), *p);
  }
  return out;
}

// Filters the text-keyed map a second time by role. If two key texts read as the same role, the
// one later in sort order wins.
std::optional<std::map<ItemRole::Value, Placement>> PlacementMap::decodeByRole(const Json::Value& object, const char* key) {
  const auto byText = decode(object, key);
  if (!byText) return std::nullopt;
  std::map<ItemRole::Value, Placement> out;
  for (const auto& [k, p] : *byText)
    if (const auto role = ItemRole::fromRaw(k)) out.insert_or_assign(*role, p);
  return out;
}

// The result has as many entries as the input. With [bubble, 5, bubble] the second entry becomes
// an empty bubble with a new id, and the third stays third.
std::optional<std::vector<ZuvirSlot>> LenientSlots::read(const Json::Value& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<ZuvirSlot> out;
  for (const auto& e : v) {
    auto s = Codecs::decodeZuvirSlot(e);
    out.push_back(s ? std::move(*s) : ZuvirSlot{UUID::random(), std::nullopt, std::nullopt});
  }
  return out;
}

std::optional<std::vector<ZuvirPage>> LenientPages::read(const Json::Value& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<ZuvirPage> out;
  for (const auto& e : v) {
    auto p = Codecs::decodeZuvirPage(e);
    // The size of out before the push is the index of the bad element, so an unreadable third page
    // becomes placeholder(2).
    out.push_back(p ? std::move(*p) : ZuvirPage::placeholder(static_cast<int>(out.size())));
  }
  return out;
}

// An entry that is not a list is absent from the result, whereas an empty list is present with no
// bubbles. A value that is not an object gives an empty map.
std::map<TrackType::Value, std::vector<ZuvirSlot>> LegacyTrackWheels::read(const Json::Value& v) {
  std::map<TrackType::Value, std::vector<ZuvirSlot>> out;
  if (!v.is_object()) return out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const auto type = TrackType::fromRaw(it.key());
    if (!type) continue;
    if (auto slots = LenientSlots::read(it.value())) out[*type] = std::move(*slots);
  }
  return out;
}

}  // namespace ZuvirCore

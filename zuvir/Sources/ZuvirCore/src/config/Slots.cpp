/*
 * Ties the enum-like types to their raw text, titles and symbols, and builds and repairs the lists
 * of slots and folders. Each lookup table is indexed by the enum value, so rows and enum must stay
 * in the same order. The list helpers keep ids distinct, which the lookups and edits by id
 * elsewhere in the config depend on.
 */
#include "ZuvirCore/Slots.hpp"

#include <set>
#include <unordered_set>

#include "ZuvirCore/KeyNames.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"

namespace ZuvirCore {

namespace {

// `raw` is the key fromRaw matches, while `title` and `symbol` are only handed out.
struct Row3 {
  std::string_view raw, title, symbol;
};

// Matches the whole text and its case, and returns nullopt for unknown text. `rows` needs an entry
// at the index of every value in `cases`.
template <typename E, std::size_t N, typename Rows>
std::optional<E> byRaw(const std::array<typename E::Value, N>& cases, const Rows& rows, std::string_view raw) {
  for (const auto v : cases)
    if (rows[v].raw == raw) return E(v);
  return std::nullopt;
}

constexpr Row3 smartRows[] = {{"recents", "Recents", "clock.arrow.circlepath"}, {"goTos", "Go-Tos", "flame"}};
// Raw text and title can differ in more than case: "master" goes with "Main Track", so one cannot
// stand in for the other.
constexpr Row3 trackRows[] = {
    {"midi", "MIDI Track", ""}, {"audio", "Audio Track", ""}, {"return", "Return Track", ""}, {"master", "Main Track", ""}};
// The raw text is "newtrack" in lower case, so "newTrack" does not match.
constexpr Row3 placementRows[] = {
    {"end", "End of Chain", "arrow.right.to.line"},
    {"before", "Before Selected", "arrow.left.square"},
    {"after", "After Selected", "arrow.right.square"},
    {"replace", "Swap Selected", "arrow.triangle.2.circlepath"},
    {"newtrack", "New Track", "plus.rectangle.on.rectangle"},
};
constexpr std::string_view hotkeyRaws[] = {"optionSpace", "controlSpace", "optionBacktick", "f13", "off"};

}  // namespace

std::string_view SmartZuvir::rawValue() const { return smartRows[value].raw; }
std::string_view SmartZuvir::title() const { return smartRows[value].title; }
std::string_view SmartZuvir::symbol() const { return smartRows[value].symbol; }
std::optional<SmartZuvir> SmartZuvir::fromRaw(std::string_view raw) { return byRaw<SmartZuvir>(allCases, smartRows, raw); }

std::string_view TrackType::rawValue() const { return trackRows[value].raw; }
std::string_view TrackType::title() const { return trackRows[value].title; }
std::optional<TrackType> TrackType::fromRaw(std::string_view raw) { return byRaw<TrackType>(allCases, trackRows, raw); }

std::string_view Placement::rawValue() const { return placementRows[value].raw; }
std::string_view Placement::title() const { return placementRows[value].title; }
std::string_view Placement::symbol() const { return placementRows[value].symbol; }
std::optional<std::string_view> Placement::warning(bool hasSelectedDevice) const {
  // Both warnings concern a missing selection, so a selected device ends the check at once.
  if (hasSelectedDevice) return std::nullopt;
  if (fallsBackToEnd()) return "No device is selected, so it goes at the end of the chain.";
  if (needsDeviceToSwap()) return "Select a device in Live to swap it.";
  return std::nullopt;
}
std::optional<Placement> Placement::fromRaw(std::string_view raw) { return byRaw<Placement>(allCases, placementRows, raw); }

std::string_view HotkeyChoice::rawValue() const { return hotkeyRaws[value]; }
std::string_view HotkeyChoice::title() const {
  using KeyNames::Key;
  // Built once, on the first call. The static array keeps the strings alive, so the returned view
  // stays valid. The order must match hotkeyRaws.
  static const std::string titles[] = {KeyNames::chord(Key::option, "Space"), KeyNames::chord(Key::control, "Space"),
                                       KeyNames::chord(Key::option, "`"), "F13", "Off"};
  return titles[value];
}
std::optional<HotkeyChoice> HotkeyChoice::fromRaw(std::string_view raw) {
  for (const auto v : allCases)
    if (hotkeyRaws[v] == raw) return HotkeyChoice(v);
  return std::nullopt;
}

std::optional<std::string> Slot::itemID() const {
  if (const auto* item = std::get_if<Item>(&content)) return item->id;
  return std::nullopt;
}

bool Slot::operator==(const Slot& other) const {
  // Once the indices are equal, the std::get calls below cannot throw.
  if (content.index() != other.content.index()) return false;
  if (const auto* a = std::get_if<SmartZuvir>(&content)) return a->value == std::get<SmartZuvir>(other.content).value;
  if (const auto* a = std::get_if<Item>(&content)) return *a == std::get<Item>(other.content);
  return std::get<Folder>(content) == std::get<Folder>(other.content);
}

// Ids are random, so each call gives different slots. A count of zero or less gives an empty list.
std::vector<ZuvirSlot> ZuvirSlot::empty(int count) {
  std::vector<ZuvirSlot> out;
  for (int i = 0; i < count; ++i) out.push_back(ZuvirSlot{UUID::random(), std::nullopt, std::nullopt});
  return out;
}

UUID ZuvirSlot::stableID(std::string_view seed) { return UUID::fromSeed(seed); }

// Ids come from the seed and position, so repeated calls give the same ones: seed "a" with count 2
// uses "a/0" and "a/1".
std::vector<ZuvirSlot> ZuvirSlot::placeholders(int count, std::string_view seed) {
  std::vector<ZuvirSlot> out;
  for (int i = 0; i < count; ++i)
    out.push_back(ZuvirSlot{stableID(std::string(seed) + "/" + std::to_string(i)), std::nullopt, std::nullopt});
  return out;
}

// Keeps the first of each id in its place: b, a, b becomes b, a.
std::vector<std::string> ZuvirFolder::unique(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& id : ids)
    if (seen.insert(id).second) out.push_back(id);
  return out;
}

std::vector<ZuvirFolder> cleaned(std::vector<ZuvirFolder> folders) {
  std::set<UUID> seen;
  for (auto& f : folders) {
    f.items = ZuvirFolder::unique(f.items);
    // The first folder keeps a shared id and the later one gets a new one, as a search by id would
    // stop at the first. The new id joins `seen` so that folders after it are checked against it
    // too.
    if (!seen.insert(f.id).second) {
      f.id = UUID::random();
      seen.insert(f.id);
    }
  }
  return folders;
}

std::vector<ZuvirSlot> ZuvirConfig::normalized(std::vector<ZuvirSlot> slots) {
  // Slots beyond maxSlots are dropped from the end, contents included.
  if (slots.size() > static_cast<std::size_t>(maxSlots)) slots.resize(maxSlots);
  std::set<UUID> seen;
  // Only a repeated id is replaced, so the first slot holding it keeps its identity.
  for (auto& s : slots)
    if (!seen.insert(s.id).second) s.id = UUID::random();
  // Cannot be negative after the cut above. A list of 5 slots gets maxSlots - 5 empty ones at the
  // end.
  const auto missing = maxSlots - static_cast<int>(slots.size());
  for (auto& s : ZuvirSlot::empty(missing)) slots.push_back(std::move(s));
  return slots;
}

}  // namespace ZuvirCore

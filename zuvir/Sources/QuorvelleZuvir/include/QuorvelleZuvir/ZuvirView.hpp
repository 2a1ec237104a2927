#pragma once
// The wheel view's shared pieces: the name rooms of a ring, computed by the
// core's name ring on the wheel's fixed measures and kept per badge layout.
// Main thread only.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "QuorvelleZuvir/ZuvirEntry.hpp"
#include "QuorvelleZuvir/ZuvirState.hpp"
#include "ZuvirCore/BubbleFace.hpp"

namespace QuorvelleZuvir {

class AppModel;
class ZuvirController;

// Also the wheel view's rules, apart from its drawing: where the bubbles sit,
// what the hub says, what the results list shows, and what the keys, clicks
// and the search field do.
class ZuvirView {
 public:
  // A bubble's offset from the wheel centre, y growing downwards.
  struct Offset {
    double x = 0, y = 0;
  };
  // Bubble `index` of `count`: the first straight up, the rest clockwise.
  static Offset ringOffset(int index, int count, double radius = 172);
  // The first entry carrying the hovered id; none for an id no entry carries.
  static std::optional<int> hoveredIndex(const std::vector<ZuvirEntry>& entries,
                                         const std::optional<std::string>& hoveredID);
  // The number-key badge of a bubble: "1" … "9", "0", "-", "=" for the
  // first twelve while number keys are on.
  static std::optional<std::string> keyLabel(int index, bool numberKeys);

  struct Caption {
    std::string text;
    bool bright = false;  // #EDEDED; else the dim #8A8A8A
    bool operator==(const Caption&) const = default;
  };
  // The hub's caption while the search field is empty.
  static Caption hubCaption(const ZuvirState& state, const AppModel& model, const std::vector<ZuvirEntry>& entries,
                            std::optional<int> hovered, const ZuvirCore::ZuvirSettings& settings, bool hintSeen);
  // What an empty bubble of the open wheel says.
  static std::string emptyHint(const std::optional<SubZuvir>& sub);

  struct ListMode {
    enum Kind : std::uint8_t { rows, empty, blank };
    Kind kind = blank;
    std::string emptyText;  // "No matches" or "Type a name or a number" when empty
    bool operator==(const ListMode&) const = default;
  };
  static ListMode resultsListMode(const ZuvirState& state);

  // Whether this change of the query records that the space hint was seen:
  // a space typed into the empty field with number keys on.
  static bool seesSpaceHint(const std::string& before, const std::string& after, bool numberKeys);
  // "spaceSearchHintSeen" in the program's defaults.
  static bool spaceHintSeen();
  static void setSpaceHintSeen();

  // --- what the view does ------------------------------------------------
  // The query changed: search again, and note the space hint.
  static void queryChanged(ZuvirState& state, const std::string& before, const std::string& after, bool numberKeys);
  // The view's reactions while it lives: a new query or filter searches again.
  [[nodiscard]] static std::vector<ZuvirCore::Subscription> react(ZuvirState& state,
                                                                  std::function<bool()> numberKeys);
  // The pointer entered or left a bubble; a late leave of one bubble keeps
  // the hover of the next.
  static void hover(ZuvirState& state, const std::string& entryID, bool entered);
  // Steps the highlighted result by +1 or -1, wrapping; nothing without results.
  static void move(ZuvirState& state, int step);
  // A filter chip pressed; the reaction to the filter searches again.
  static void chooseFilter(ZuvirState& state, ResultFilter filter);
  // Return: the search finished first, then the highlighted result loads with
  // the held keys' placement; nothing when the highlight is outside the rows.
  static void fireSelection(ZuvirController& controller, const Modifiers& held);
  // A clicked result loads as shown, with the held keys' placement.
  static void fireResult(ZuvirController& controller, const std::string& itemID, const Modifiers& held);
  // The accessibility press on a bubble: fires it as if no key were held.
  static void pressForAccessibility(ZuvirController& controller, const ZuvirEntry& entry, int index);

  // The badges of each bubble in wheel order, and the full-names setting.
  struct RoomsKey {
    std::vector<ZuvirCore::NameRing::Slot> slots;
    bool fullNames = false;
    bool operator==(const RoomsKey& other) const;
  };
  struct RoomsKeyHash {
    std::size_t operator()(const RoomsKey& key) const noexcept;
  };
  using RoomsCache = std::unordered_map<RoomsKey, std::vector<ZuvirCore::NameRoom>, RoomsKeyHash>;
  // A cache holding more than this many keys is emptied before the next is stored.
  static constexpr std::size_t roomsCacheLimit = 64;

  // The ring the rooms are computed on: radius 172, bubble 58.
  static const ZuvirCore::NameRing& nameRing();
  // One room per slot, in slot order; computed once per distinct key.
  static std::vector<ZuvirCore::NameRoom> nameRooms(const RoomsKey& key);
  static RoomsCache& roomsCache();
};

}  // namespace QuorvelleZuvir

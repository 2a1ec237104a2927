#pragma once
// What a bubble holds, the folder wheels a bubble opens, the self-filling
// wheels, and the small choices the settings and the editor offer.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ZuvirCore/BubbleFace.hpp"
#include "ZuvirCore/SlotColor.hpp"
#include "ZuvirCore/UUID.hpp"

namespace ZuvirCore {

// The enumerations below keep their raw texts; an unknown text reads as
// nothing, which each container turns into its own fallback.

struct SmartZuvir {
  enum Value : std::uint8_t { recents, goTos };
  static constexpr std::array<Value, 2> allCases{recents, goTos};
  constexpr SmartZuvir(Value v = recents) : value(v) {}
  constexpr operator Value() const { return value; }
  std::string_view rawValue() const;
  std::string_view title() const;
  std::string_view symbol() const;
  static std::optional<SmartZuvir> fromRaw(std::string_view raw);
  Value value;
};

struct TrackType {
  enum Value : std::uint8_t { midi, audio, returnTrack, master };
  static constexpr std::array<Value, 4> allCases{midi, audio, returnTrack, master};
  constexpr TrackType(Value v = midi) : value(v) {}
  constexpr operator Value() const { return value; }
  std::string_view rawValue() const;
  std::string_view title() const;
  static std::optional<TrackType> fromRaw(std::string_view raw);
  Value value;
};

struct Placement {
  enum Value : std::uint8_t { end, before, after, replace, newTrack };
  static constexpr std::array<Value, 5> allCases{end, before, after, replace, newTrack};
  constexpr Placement(Value v = end) : value(v) {}
  constexpr operator Value() const { return value; }
  std::string_view rawValue() const;
  std::string_view title() const;
  std::string_view symbol() const;
  // Relative to the selected device: without one, the item goes to the end.
  bool fallsBackToEnd() const { return value == before || value == after; }
  bool needsDeviceToSwap() const { return value == replace; }
  // The line shown under a placement that needs a selected device, when
  // Live has none.
  std::optional<std::string_view> warning(bool hasSelectedDevice) const;
  static std::optional<Placement> fromRaw(std::string_view raw);
  Value value;
};

struct HotkeyChoice {
  enum Value : std::uint8_t { optionSpace, controlSpace, optionBacktick, f13, off };
  static constexpr std::array<Value, 5> allCases{optionSpace, controlSpace, optionBacktick, f13, off};
  constexpr HotkeyChoice(Value v = optionSpace) : value(v) {}
  constexpr operator Value() const { return value; }
  std::string_view rawValue() const;
  std::string_view title() const;
  static std::optional<HotkeyChoice> fromRaw(std::string_view raw);
  Value value;
};

// What a filled bubble holds: an item (by id), a folder wheel (by id) or a
// smart wheel.
struct Slot {
  struct Item {
    std::string id;
    bool operator==(const Item&) const = default;
  };
  struct Folder {
    UUID id;
    bool operator==(const Folder&) const = default;
  };
  std::variant<Item, Folder, SmartZuvir> content;

  static Slot item(std::string id) { return {Item{std::move(id)}}; }
  static Slot folder(UUID id) { return {Folder{id}}; }
  static Slot smart(SmartZuvir wheel) { return {wheel}; }

  std::optional<std::string> itemID() const;
  // Smart bubbles never carry a face of their own.
  bool takesFace() const { return !std::holds_alternative<SmartZuvir>(content); }
  bool operator==(const Slot& other) const;
};

// One bubble of a page or folder wheel.
struct ZuvirSlot {
  UUID id;
  std::optional<Slot> content;
  std::optional<BubbleFace> face;

  // `count` empty bubbles with fresh random ids.
  static std::vector<ZuvirSlot> empty(int count);
  // A UUID from a seed text, the same on every machine.
  static UUID stableID(std::string_view seed);
  // `count` empty bubbles whose ids are stableID(seed + "/" + index).
  static std::vector<ZuvirSlot> placeholders(int count, std::string_view seed);

  bool operator==(const ZuvirSlot&) const = default;
};

// A folder wheel.
struct ZuvirFolder {
  UUID id;
  std::string name;
  std::vector<std::string> items;  // item ids, in wheel order
  std::optional<SlotColor> color;
  std::optional<BubbleFace> face;

  // The ids without repeats, each at its first place.
  static std::vector<std::string> unique(const std::vector<std::string>& ids);

  bool operator==(const ZuvirFolder&) const = default;
};

// The folders made consistent: items without repeats, and a folder whose id
// an earlier folder already has gets a fresh id. Order, names, colours and
// faces stay.
std::vector<ZuvirFolder> cleaned(std::vector<ZuvirFolder> folders);

}  // namespace ZuvirCore

#pragma once
// Everything the wheel can hold and load into Live is one LaunchItem: a
// device, rack or preset from Live's browser, a file from our own scan, a
// Max device or a plug-in. Every other record refers to an item by its id.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ZuvirCore/Slots.hpp"

namespace ZuvirCore {

// What sort of item it is. Stored as its raw text; an unknown text reads as
// `other`, so an index from a newer producer still loads.
struct ItemKind {
  enum Value : std::uint8_t { plugin, device, rack, preset, max, other };
  static constexpr std::array<Value, 6> allCases{plugin, device, rack, preset, max, other};

  constexpr ItemKind(Value v = other) : value(v) {}
  constexpr operator Value() const { return value; }

  std::string_view rawValue() const;
  std::string_view title() const;        // one item: "Live Device"
  std::string_view pluralTitle() const;  // a library section: "Live Devices"
  std::string_view symbol() const;       // a system symbol name
  static ItemKind fromRaw(std::string_view raw);
  // The kind an id names, from its root and extension; `other` when nothing fits.
  static ItemKind guess(std::string_view id);

  Value value;
};

// Instrument, audio effect or MIDI effect. An unknown raw text is no role.
struct ItemRole {
  enum Value : std::uint8_t { instrument, effect, midi };
  static constexpr std::array<Value, 3> allCases{instrument, effect, midi};

  constexpr ItemRole(Value v = instrument) : value(v) {}
  constexpr operator Value() const { return value; }

  std::string_view rawValue() const;
  std::string_view title() const;
  // The role as one word beside an item's kind: "Instrument", "Effect", "MIDI".
  std::string_view word() const;
  std::string_view symbol() const;
  static std::optional<ItemRole> fromRaw(std::string_view raw);
  // The role an Audio Unit's four-character type code gives ("aumu" and
  // "augn" instrument, "aufx" and "aumf" effect, "aumi" midi), compared exactly.
  static std::optional<ItemRole> fromAudioUnitType(std::string_view type);
  // The role an id's path suggests (its root, or its role folders).
  static std::optional<ItemRole> guess(std::string_view id);

  Value value;
};

struct LaunchItem {
  std::string id;      // slash-separated; the first component names the root
  std::string name;    // display name
  ItemKind kind;
  std::string source;  // short label of where it comes from; may be empty
  std::string folder;  // display path, levels joined by " / "; may be empty
  std::optional<ItemRole> role;
  std::optional<std::string> format;  // plug-ins: "VST3", "AU" or "VST"
  std::optional<std::string> target;  // presets: the device or plug-in it loads into
  std::optional<std::int64_t> size;   // file items: bytes

  bool operator==(const LaunchItem&) const = default;

  // The item for an id the library no longer holds: its name from `name`
  // or from the id, its kind guessed from the id, nothing else.
  static LaunchItem placeholder(std::string id, std::optional<std::string> name = std::nullopt);

  // The second line under the item's name: kind word, source and folder,
  // joined by " · ".
  std::string subtitle() const;

  // The system symbol that stands for the item: a plug-in's or a device's
  // role when it has one, otherwise its kind's.
  std::string_view symbol() const;
  // One or two characters that stand for the item on a bubble without a
  // face: the initials of its first two words (runs of letters and
  // numbers), or for a single word its first character and the next
  // capital or digit.
  std::string monogram() const;

  // The kind of track to ask Live for when the item goes onto a new track:
  // MIDI for instruments and MIDI effects, audio for audio effects.
  std::optional<TrackType> newTrackHint() const;

  // Reads one JSON object: only "id" and "name" are required; every other
  // field falls back on its own. Nothing when the text is not such an object.
  static std::optional<LaunchItem> fromJSON(std::string_view json);
  // Compact JSON, optional fields only when present.
  std::string toJSON() const;
};

}  // namespace ZuvirCore

template <>
struct std::hash<ZuvirCore::LaunchItem> {
  std::size_t operator()(const ZuvirCore::LaunchItem& item) const noexcept;
};

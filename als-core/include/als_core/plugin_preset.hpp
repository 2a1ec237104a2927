#pragma once
// Preset identity of plug-in devices: which instruments of other makers we can
// decode, how one plug-in's saved state is decoded, and what comes out of it.
//
// Everything here is a pure function of its inputs; saved states are outside
// input, so every decoder bounds what it reads and never fails outward: a state
// that cannot be decoded gives a result with the route "unreadable".

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace als_core::plugin_preset {

// The families of supported instruments, in their stored order. The key is the
// text kept in the library (devices, presets) and the only text form of a family.
class Family {
 public:
  enum Value : std::uint8_t {
    serum1,
    serum2,
    kontakt,
    vital,
    omnisphere,
    labs,
    splice_instrument,
    abbey_road_two,
    tone_architect,
    humanoid,
    portal,
    thermal,
    rift,
  };
  static constexpr std::size_t count = 13;

  constexpr Family(Value v) : value_(v) {}  // NOLINT: implicit on purpose, like an enum
  constexpr operator Value() const { return value_; }

  // The family whose key equals `key` exactly (case matters, no trimming).
  static std::optional<Family> parse(std::string_view key);
  // Every family, in order.
  static constexpr std::array<Value, count> all();

  // "serum1", "serum2", "kontakt", ...
  std::string_view key() const;
  // "Serum", "Serum 2", "Kontakt", ... as shown to the user.
  std::string_view display_name() const;

 private:
  Value value_;
};

// How a state was decoded. The first 17 name a decoding route; the last two are
// outcomes only.
class Route {
 public:
  enum Value : std::uint8_t {
    serum2_vst3_controller,
    serum2_au_plist,
    serum1_vst2_chunk,
    serum1_vst3_chunk,
    serum1_au_plist,
    kontakt_vst3_processor,
    kontakt_vst2_chunk,
    kontakt_au_plist,
    vital_vst3_processor,
    vital_vst2_chunk,
    vital_au_plist,
    omnisphere_vst3_processor,
    omnisphere_vst2_chunk,
    omnisphere_au_plist,
    juce_vst3_processor,
    juce_vst2_chunk,
    juce_au_plist,
    locked,
    unreadable,
  };
  static constexpr std::size_t count = 19;

  constexpr Route(Value v) : value_(v) {}  // NOLINT: implicit on purpose, like an enum
  constexpr operator Value() const { return value_; }

  // "serum2.vst3.controller", ..., "locked", "unreadable".
  std::string_view key() const;

 private:
  Value value_;
};

// Which saved state of the plug-in a reader decodes: a VST3 plug-in saves a
// processor and a controller state, a VST2 or Audio Unit plug-in one buffer.
enum class StateSource : std::uint8_t { processor_state, controller_state, buffer };

// One sound of a multi-part instrument.
struct PresetPart {
  std::uint16_t part = 0;
  std::string name;
  std::optional<std::string> author;
  std::optional<std::string> description;
  std::optional<std::string> category;
  std::vector<std::string> tags;
  std::optional<std::string> path;
  std::optional<std::string> library;

  bool operator==(const PresetPart&) const = default;
};

// The identity a decoder keeps, before the dispatch adds family, route and the
// init flag.
struct Kept {
  std::optional<std::string> name;
  std::optional<std::string> author;
  std::optional<std::string> description;
  std::optional<std::string> category;
  std::vector<std::string> tags;
  std::optional<std::string> path;
  std::optional<std::string> library;
  // The container holding several parts (a multi), where the format has one.
  std::optional<std::string> multi;
  // The main part's number; present only when more than one part was kept.
  std::optional<std::uint16_t> part;
  // Absent when the state does not say.
  std::optional<bool> edited;
  // The parts after the main one.
  std::vector<PresetPart> parts;

  // One identity from the parts a multi-part decoder found: at most 64 parts,
  // init-named parts dropped while a real one exists.
  static Kept from_parts(std::vector<PresetPart> parts, std::optional<std::string> multi);

  bool operator==(const Kept&) const = default;
};

// What a decoder hands back: a kept identity, a locked instrument (optionally
// naming its multi), or failure.
struct Locked {
  std::optional<std::string> multi;
  bool operator==(const Locked&) const = default;
};
struct Failed {
  bool operator==(const Failed&) const = default;
};
using Outcome = std::variant<Kept, Locked, Failed>;

// The result of reading one plug-in's saved state.
struct PluginPreset {
  Family family = Family::serum1;
  Route route = Route::unreadable;
  std::optional<std::string> name;
  std::optional<std::string> author;
  std::optional<std::string> description;
  std::optional<std::string> category;
  std::vector<std::string> tags;
  std::optional<std::string> path;
  std::optional<std::string> library;
  std::optional<std::string> multi;
  std::optional<std::uint16_t> part;
  std::optional<bool> edited;
  std::vector<PresetPart> parts;
  // The name is absent or means that no real preset is loaded; always false on
  // "locked" and "unreadable".
  bool init = false;

  bool operator==(const PluginPreset&) const = default;
};

// How one plug-in's state is decoded: a route and, for the JUCE-based routes,
// the family it was chosen for. Two bytes, freely copied.
class Reader {
 public:
  // Cap the Live Set reader passes for one state.
  static constexpr std::size_t live_set_cap = 33'554'432;

  static std::optional<Reader> for_vst2_id(std::int32_t id);
  // Class id as text; "-" dropped and A-Z folded before the comparison.
  static std::optional<Reader> for_vst3_uid(std::string_view class_id);
  static std::optional<Reader> for_au(std::uint32_t type, std::uint32_t subtype,
                                      std::uint32_t manufacturer);
  // From a "device:vst:…", "device:vst3:…" or "device:au:…" identifier.
  static std::optional<Reader> for_dev_identifier(std::string_view identifier);

  Family family() const;
  Route route() const { return route_; }
  StateSource state_source() const;

  // Decodes a saved state; never fails (route "unreadable" instead). A state
  // longer than `cap` is not looked at.
  PluginPreset read_capped(std::span<const std::uint8_t> state, std::size_t cap) const;
  // The same for a state given as hex text, as a Live Set stores it; the decoded
  // size is checked against `cap` before anything is allocated.
  PluginPreset read_hex_capped(std::string_view hex, std::size_t cap) const;
  // The same decoding into `buffer` (grown, never shrunk), kept by the caller
  // across the states of a set.
  PluginPreset read_hex_capped(std::string_view hex, std::size_t cap, std::vector<std::uint8_t>& buffer) const;

  bool operator==(const Reader&) const = default;

 private:
  constexpr Reader(Route route, Family family) : route_(route), family_(family) {}
  friend struct ReaderTables;
  // The preset of a decoder's outcome.
  PluginPreset preset_of(Outcome outcome) const;

  Route route_;
  Family family_;  // meaningful for the JUCE-based routes only
};

// Text helpers shared by every decoder.

// Comparison form of a preset name: split at white space and "_", joined with
// one blank, lower-cased, and trimmed of white space and - _ . * [ ] ( ).
std::string normalise_name(std::string_view name);
// The name means that no real preset is loaded ("Init", "Default Preset", ...).
bool is_init_name(std::string_view name);
// Trimmed of white space and cut to its first 1,024 characters (may be empty).
std::string clip(std::string_view text);
// A fixed-width Latin-1 field: ends at the first NUL; none when a byte is a
// control character; trimmed (may be empty).
std::optional<std::string> latin1_field(std::span<const std::uint8_t> bytes);

constexpr std::array<Family::Value, Family::count> Family::all() {
  return {serum1,     serum2, kontakt,  vital,  omnisphere, labs,  splice_instrument,
          abbey_road_two, tone_architect, humanoid, portal, thermal, rift};
}

}  // namespace als_core::plugin_preset

#pragma once
// Reading Live's device presets: a rack preset (".adg": a rack with its
// chains and the devices inside them) or a single-device preset (".adv").
// `read` summarises one file: its kind, the rack's chains, the plug-ins and
// built-in devices it needs, how many racks nest inside it and the version
// attributes of its root. The file is streamed and every read is bounded in
// decompressed bytes, XML events and rack depth.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "als_core/error.hpp"

namespace als_core::preset_file {

// The kind of a rack, by the element inside the rack's "Device". The values
// are fixed: the catalogue lists its own rack kinds in the same order.
enum class RackKind : std::uint8_t { AudioEffect = 0, Instrument = 1, Drum = 2, MidiEffect = 3 };

// The rack element that gives `kind` ("AudioEffectGroupDevice", ...).
std::string_view rack_element(RackKind kind);
// The kind a rack element names; none for any other name.
std::optional<RackKind> rack_kind_of(std::string_view element);
// "audio_effect", "instrument", "drum", "midi_effect".
std::string_view text(RackKind kind);

// The identity of a plug-in a preset needs.
// (Nested records carry no member initialisers, so the variants stay
// default-constructible; value-initialise them.)
struct RequiredPlugin {
  struct Vst3 {
    std::string vst3_uid_hex;  // 32 lower-case hexadecimal digits
    std::string vst3_uid;      // the same digits grouped 8-4-4-4-12 with "-"
    bool is_instrument;
    bool operator==(const Vst3&) const = default;
  };
  struct Vst2 {
    std::int64_t vst2_id;
    bool operator==(const Vst2&) const = default;
  };
  struct Au {
    std::int64_t au_subtype;
    std::int64_t au_manufacturer;
    std::int64_t au_type;
    bool is_instrument;
    bool operator==(const Au&) const = default;
  };

  std::variant<Vst3, Vst2, Au> value;
  bool operator==(const RequiredPlugin&) const = default;

  // "vst3:{uid}", "vst2:{id}" or "au:{subtype}/{manufacturer}/{type}": the
  // key the chain index files the plug-in under.
  std::string key() const;
};

struct PresetChain;

// One recognised device of a chain.
struct PresetDevice {
  // A built-in Live device, by its element name ("Reverb", "Eq8").
  struct Native {
    std::string name;
    bool operator==(const Native&) const = default;
  };
  struct Plugin {
    RequiredPlugin plugin;
    bool operator==(const Plugin&) const = default;
  };
  // A rack nested in a chain.
  struct Rack {
    RackKind kind;
    std::optional<std::string> name;  // its "UserName", when not empty
    std::vector<PresetChain> chains;
    bool operator==(const Rack&) const;
  };

  std::variant<Native, Plugin, Rack> value;
  bool operator==(const PresetDevice&) const = default;
};

// One chain of a rack.
struct PresetChain {
  std::optional<std::string> name;  // its last "Name" value, when not empty
  std::vector<PresetDevice> devices;
  // Every child of the chain's device list, recognised or not.
  std::uint64_t device_count = 0;
  bool operator==(const PresetChain&) const = default;
};

inline bool PresetDevice::Rack::operator==(const Rack& o) const {
  return kind == o.kind && name == o.name && chains == o.chains;
}

// What a preset file holds: a rack of one of four kinds, or one device with
// its element name as written.
struct PresetKind {
  struct Rack {
    RackKind kind;
    bool operator==(const Rack&) const = default;
  };
  struct SingleDevice {
    std::string name;
    bool operator==(const SingleDevice&) const = default;
  };

  std::variant<Rack, SingleDevice> value;
  bool operator==(const PresetKind&) const = default;

  bool is_rack() const { return std::holds_alternative<Rack>(value); }
};

// Filled while a rack is walked: what the whole rack needs, nested racks
// included, each entry once in order of first appearance.
struct Collector {
  std::vector<RequiredPlugin> required_plugins;
  std::vector<std::string> native_devices;
  std::uint64_t nested_rack_count = 0;
};

struct PresetFile {
  PresetKind kind;
  std::vector<PresetChain> chains;                // the top-level rack's chains; empty for a device
  std::vector<RequiredPlugin> required_plugins;   // empty for a device
  std::vector<std::string> native_devices;        // empty for a device
  std::uint64_t nested_rack_count = 0;            // racks inside chains at any depth
  std::optional<std::string> creator;             // the root's "Creator"
  std::optional<std::string> minor_version;       // the root's "MinorVersion"
};

// The bounds of one read.
inline constexpr std::uint64_t kByteBudget = 67108864;  // decompressed bytes the XML reader may take
inline constexpr std::uint64_t kEventLimit = 50000;     // XML events examined per file
inline constexpr std::uint32_t kRackDepthLimit = 32;    // the top-level rack is depth 1

class PresetError {
 public:
  struct Als { error::AlsError error; };
  struct Xml { std::string message; };
  struct NotPreset {};
  struct UnknownRack { std::string element; };
  struct ElementCap {};
  struct Malformed { std::string description; };
  using Value = std::variant<Als, Xml, NotPreset, UnknownRack, ElementCap, Malformed>;

  template <typename T>
    requires std::is_constructible_v<Value, T&&>
  PresetError(T&& v) : value_(std::forward<T>(v)) {}  // NOLINT: implicit on purpose, like an enum variant

  template <typename T>
  bool is() const { return std::holds_alternative<T>(value_); }
  template <typename T>
  const T& as() const { return std::get<T>(value_); }
  const Value& value() const { return value_; }

  // The display text.
  std::string message() const;

 private:
  Value value_;
};

// Reads one preset file. Nothing is kept after the call.
std::expected<PresetFile, PresetError> read(const std::filesystem::path& path);

}  // namespace als_core::preset_file

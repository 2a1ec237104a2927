#pragma once
// The catalogue manifest's records: the document, its categories and banner,
// its items with their needs and rack diagrams. Each is a plain value read by
// the rules of reading.hpp from its table of fields (declaration order is also
// its array form); every rule on values belongs to validation.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "catalogue/manifest/files.hpp"
#include "catalogue/manifest/reading.hpp"

namespace catalogue::manifest {

// Live's four rack types, read by their exact text ("drum-rack"), or as an
// object whose only key is that text holding null. No fallback value.
enum class ItemKind { audio_effect_rack, instrument_rack, drum_rack, midi_effect_rack };

std::string_view text_of(ItemKind kind);
// The kind a text names exactly, or none.
std::optional<ItemKind> item_kind(std::string_view text);

// The plug-in format a plug-in key's prefix names, in their stored order.
struct PluginFormat {
  enum Value : std::uint8_t { vst3, vst2, audio_unit };
  Value value;

  constexpr PluginFormat(Value v) : value(v) {}  // NOLINT: used like an enumeration
  // Looks only at the text before the first ":" ("au:" alone is an Audio
  // Unit); a key without ":" or with another prefix gives none.
  static std::optional<PluginFormat> of_key(std::string_view key);

  bool operator==(const PluginFormat&) const = default;
  auto operator<=>(const PluginFormat&) const = default;
};

struct PluginNeed {
  std::string key;
  std::string name;
  std::optional<std::string> vendor;
  std::optional<std::string> url;

  bool operator==(const PluginNeed&) const = default;
};

struct Requires {
  std::optional<std::uint16_t> live_major;
  std::optional<std::string> live_minor_version;
  bool max_for_live = false;
  std::vector<PluginNeed> plugins;

  bool operator==(const Requires&) const = default;
};

struct Devices {
  std::uint32_t chains = 0;
  std::uint32_t count = 0;

  bool operator==(const Devices&) const = default;
};

struct DiagramChain;

// One device on a diagram's chain: a tagged union whose tag is the key
// "device" (or an array form's first element). A tag this build does not
// know reads as Unknown and keeps its place.
struct DiagramDevice {
  struct Live {
    std::string class_name;  // "class": the element name Live stores the device under
    std::string name;
    bool operator==(const Live&) const = default;
  };
  struct Plugin {
    std::string key;
    bool operator==(const Plugin&) const = default;
  };
  struct Rack {
    ItemKind kind = ItemKind::audio_effect_rack;
    std::optional<std::string> name;
    std::vector<DiagramChain> chains;
    bool operator==(const Rack&) const;
  };
  struct Unknown {
    bool operator==(const Unknown&) const = default;
  };

  std::variant<Live, Plugin, Rack, Unknown> value;

  // Written out of line: a defaulted comparison of these mutually nested
  // types sends clang's template instantiation into a crash.
  bool operator==(const DiagramDevice&) const;
};

struct DiagramChain {
  std::optional<std::string> name;
  std::vector<DiagramDevice> devices;

  bool operator==(const DiagramChain&) const;
};

struct Diagram {
  std::vector<DiagramChain> chains;

  bool operator==(const Diagram&) const = default;
};

struct Item {
  std::string id;
  std::uint32_t version = 0;
  std::string title;
  std::string description;
  std::string category;
  std::vector<std::string> tags;
  ItemKind kind = ItemKind::audio_effect_rack;
  std::string published_at;
  std::string updated_at;
  std::string changelog;
  std::optional<std::string> min_app_version;
  Requires requires_;
  Devices devices;
  std::vector<FileEntry> files;
  std::optional<Image> cover;
  std::vector<Preview> previews;
  std::string license;
  std::optional<Diagram> chain;

  // The first file, whatever its role; none when there are no files.
  const FileEntry* rack() const;
  // Every rule of one item in its fixed order: nothing, or the first failure.
  std::optional<std::string> validate(const struct Manifest& manifest, bool allow_wav_previews) const;

  bool operator==(const Item&) const = default;
};

struct Category {
  std::string id;
  std::string title;
  std::uint32_t order = 0;
  std::string description;
  std::optional<Image> cover;

  bool operator==(const Category&) const = default;
};

// The banner block at the head of the catalogue; the banner picture is the
// manifest's own "banner", independent of it.
struct Featured {
  std::string title;
  std::string subtitle;
  std::vector<std::string> items;

  bool operator==(const Featured&) const = default;
};

struct Removed {
  std::string id;
  std::string removed_at;

  bool operator==(const Removed&) const = default;
};

struct Manifest {
  std::uint64_t schema = 0;
  std::uint64_t sequence = 0;
  std::string generated_at;
  std::optional<std::string> min_app_version;
  std::vector<Category> categories;
  std::vector<Item> items;
  std::vector<Removed> removed;
  std::map<std::string, std::string> licenses;
  std::optional<Featured> featured;
  std::optional<Image> banner;

  // The first item (category) whose id has exactly these bytes, or none.
  const Item* item(std::string_view id) const;
  const Category* category(std::string_view id) const;
  // Every rule of the document and, through Item::validate, of its items:
  // nothing, or the first failure. "audio/wav" previews pass only with the flag.
  std::optional<std::string> validate_with(bool allow_wav_previews) const;

  bool operator==(const Manifest&) const = default;
};

namespace reading {
template <>
struct ShapeOf<ItemKind> {
  static const Shape& get();
};
template <>
struct ShapeOf<PluginNeed> {
  static const Shape& get();
};
template <>
struct ShapeOf<Requires> {
  static const Shape& get();
};
template <>
struct ShapeOf<Devices> {
  static const Shape& get();
};
template <>
struct ShapeOf<DiagramDevice> {
  static const Shape& get();
};
template <>
struct ShapeOf<DiagramChain> {
  static const Shape& get();
};
template <>
struct ShapeOf<Diagram> {
  static const Shape& get();
};
template <>
struct ShapeOf<Item> {
  static const Shape& get();
};
template <>
struct ShapeOf<Category> {
  static const Shape& get();
};
template <>
struct ShapeOf<Featured> {
  static const Shape& get();
};
template <>
struct ShapeOf<Removed> {
  static const Shape& get();
};
template <>
struct ShapeOf<Manifest> {
  static const Shape& get();
};
}  // namespace reading

}  // namespace catalogue::manifest

/*
 * Defines lookups on manifest records and the tables that tie JSON keys to members. Each
 * ShapeOf<T>::get() hands the reader a Shape, through which a parsed value is written into a
 * record by pointer. Items and categories are found by a linear scan of the manifest's own
 * vectors, so a returned pointer holds only while those vectors are unchanged. Lengths, ranges and
 * cross references are left to Manifest::validate_with, which works on a manifest already read.
 */
#include <array>

#include "catalogue/manifest/manifest.hpp"

namespace catalogue::manifest {

namespace {
// The position of a text is the numeric value of its ItemKind, so the order must follow the
// enumerators: "drum-rack" at index 2 stands for the kind whose value is 2. Reordering one side
// alone would silently swap kinds.
constexpr std::array<std::string_view, 4> kKindTexts = {"audio-effect-rack", "instrument-rack", "drum-rack", "midi-effect-rack"};
}  // namespace

// The index is not checked, so kind must hold a value from 0 to 3.
std::string_view text_of(ItemKind kind) { return kKindTexts[static_cast<std::size_t>(kind)]; }

// The reverse of text_of. The match is exact and case-sensitive, so "Drum-Rack" gives nullopt.
std::optional<ItemKind> item_kind(std::string_view text) {
  for (std::size_t i = 0; i < kKindTexts.size(); ++i)
    if (kKindTexts[i] == text) return static_cast<ItemKind>(i);
  return std::nullopt;
}

// Judges a key by the text before its first colon: "vst3:x" gives vst3, while a key with no colon
// or with another prefix, such as "VST3:x", gives nullopt. What follows the colon is not looked at
// here.
std::optional<PluginFormat> PluginFormat::of_key(std::string_view key) {
  const auto colon = key.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view prefix = key.substr(0, colon);
  if (prefix == "vst3") return PluginFormat::vst3;
  if (prefix == "vst2") return PluginFormat::vst2;
  if (prefix == "au") return PluginFormat::audio_unit;
  return std::nullopt;
}

// Null is possible on an item that has not been validated, since it is Item::validate that demands
// exactly one file. The pointer leads into files.
const FileEntry* Item::rack() const { return files.empty() ? nullptr : &files.front(); }

// Returns the first match; validate_with refuses duplicate ids, so after it has passed there is no
// second one.
const Item* Manifest::item(std::string_view id) const {
  for (const Item& i : items)
    if (i.id == id) return &i;
  return nullptr;
}

const Category* Manifest::category(std::string_view id) const {
  for (const Category& c : categories)
    if (c.id == id) return &c;
  return nullptr;
}

namespace reading {

const Shape& ShapeOf<ItemKind>::get() {
  // The local static keeps the shape from being looked up again on later calls. The setter casts
  // an index into kKindTexts straight to ItemKind, so out must point at an ItemKind and the table
  // order matters here too.
  static const Shape& shape = make_enum_shape(std::vector<std::string_view>(kKindTexts.begin(), kKindTexts.end()),
                                              [](void* out, std::size_t i) { *static_cast<ItemKind*>(out) = static_cast<ItemKind>(i); });
  return shape;
}

const Shape& ShapeOf<PluginNeed>::get() {
  return record<PluginNeed>("PluginNeed", {
                                              required<&PluginNeed::key>("key"),
                                              required<&PluginNeed::name>("name"),
                                              optional<&PluginNeed::vendor>("vendor"),
                                              optional<&PluginNeed::url>("url"),
                                          });
}

// With an empty plugins list, a diagram that names a plug-in fails in plugin_device.
const Shape& ShapeOf<Requires>::get() {
  return record<Requires>("Requires", {
                                          optional<&Requires::live_major>("liveMajor"),
                                          optional<&Requires::live_minor_version>("liveMinorVersion"),
                                          empty_when_missing<&Requires::max_for_live>("maxForLive"),
                                          empty_when_missing<&Requires::plugins>("plugins"),
                                      });
}

const Shape& ShapeOf<Devices>::get() {
  return record<Devices>("Devices", {
                                        required<&Devices::chains>("chains"),
                                        required<&Devices::count>("count"),
                                    });
}

// The member is spelled requires_ because requires is a keyword in C++20; the JSON key has no
// underscore.
const Shape& ShapeOf<Item>::get() {
  return record<Item>("Item", {
                                  required<&Item::id>("id"),
                                  required<&Item::version>("version"),
                                  required<&Item::title>("title"),
                                  empty_when_missing<&Item::description>("description"),
                                  required<&Item::category>("category"),
                                  empty_when_missing<&Item::tags>("tags"),
                                  required<&Item::kind>("kind"),
                                  required<&Item::published_at>("publishedAt"),
                                  required<&Item::updated_at>("updatedAt"),
                                  empty_when_missing<&Item::changelog>("changelog"),
                                  optional<&Item::min_app_version>("minAppVersion"),
                                  required<&Item::requires_>("requires"),
                                  required<&Item::devices>("devices"),
                                  required<&Item::files>("files"),
                                  optional<&Item::cover>("cover"),
                                  empty_when_missing<&Item::previews>("previews"),
                                  required<&Item::license>("license"),
                                  optional<&Item::chain>("chain"),
                              });
}

const Shape& ShapeOf<Category>::get() {
  return record<Category>("Category", {
                                          required<&Category::id>("id"),
                                          required<&Category::title>("title"),
                                          required<&Category::order>("order"),
                                          empty_when_missing<&Category::description>("description"),
                                          optional<&Category::cover>("cover"),
                                      });
}

const Shape& ShapeOf<Featured>::get() {
  return record<Featured>("Featured", {
                                          required<&Featured::title>("title"),
                                          empty_when_missing<&Featured::subtitle>("subtitle"),
                                          required<&Featured::items>("items"),
                                      });
}

const Shape& ShapeOf<Removed>::get() {
  return record<Removed>("Removed", {
                                        required<&Removed::id>("id"),
                                        required<&Removed::removed_at>("removedAt"),
                                    });
}

// Item::validate looks up each item's licence in licenses, so a manifest with an empty map there
// can pass only if it has no items.
const Shape& ShapeOf<Manifest>::get() {
  return record<Manifest>("Manifest", {
                                          required<&Manifest::schema>("schema"),
                                          required<&Manifest::sequence>("sequence"),
                                          required<&Manifest::generated_at>("generatedAt"),
                                          optional<&Manifest::min_app_version>("minAppVersion"),
                                          required<&Manifest::categories>("categories"),
                                          required<&Manifest::items>("items"),
                                          empty_when_missing<&Manifest::removed>("removed"),
                                          empty_when_missing<&Manifest::licenses>("licenses"),
                                          optional<&Manifest::featured>("featured"),
                                          optional<&Manifest::banner>("banner"),
                                      });
}

}  // namespace reading
}  // namespace catalogue::manifest

#pragma once
// File-name indexes that replace searching folders at resolution time: the
// audio files of one project's "Samples" folder, and the device presets of
// Live's libraries and packs (with the factory-default fingerprints) for a scan.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "als_core/device_params/factory_defaults.hpp"
#include "als_core/resolve/roots.hpp"

namespace als_core::resolve {

// Entries a project's sample walk looks at, and entries the preset walk looks
// at over all its roots together (it stops when its count reaches 200,000).
// Every entry counts, folders and the walks' starting folders included.
inline constexpr std::size_t kNameIndexEntryCap = 100'000;
inline constexpr std::size_t kPresetIndexEntryCap = 199'999;

// The indexes keep each file's path as its native bytes: a path object splits
// its components on construction, which for tens of thousands of files cost
// more than listing the folders.
// File names looked up by the listing's own text, without a copy.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

struct NameIndex {
  // Exact file name (invalid UTF-8 as U+FFFD) → the first regular file of that name.
  std::unordered_map<std::string, std::string> by_name;

  // Walks project_dir/"Samples" depth first in listing order, without
  // following links below it; empty when that is not a folder.
  static NameIndex build(const std::filesystem::path& project_dir, std::size_t entry_cap = kNameIndexEntryCap);
  // The same index holding only the names in `only`: what the full index
  // answers for them, without keeping every other file of a folder that may
  // hold tens of thousands. The walk ends once each of them is found.
  static NameIndex build(const std::filesystem::path& project_dir, const NameSet& only,
                         std::size_t entry_cap = kNameIndexEntryCap);
};

struct PresetIndex {
  // Preset file name with A-Z folded to a-z (".adv" and ".adg" only) → the
  // first such file met under the Core Library, Builtin, the User Library and
  // the packs, in that order.
  std::unordered_map<std::string, std::string> by_name;
  device_params::FactoryDefaults defaults;

  static PresetIndex build(const ResolveRoots& roots, std::size_t entry_cap = kPresetIndexEntryCap);
};

// The name a preset reference is looked up by: the last component of the
// text, with "\" read as "/". None for an empty name, a text that ends in
// ".." or one that is only slashes.
std::optional<std::string> preset_file_name(std::string_view reference_text);

// A-Z folded to a-z, every other byte kept.
std::string ascii_lower(std::string_view text);

}  // namespace als_core::resolve

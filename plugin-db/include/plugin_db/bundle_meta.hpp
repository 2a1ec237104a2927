#pragma once
// What a plug-in bundle says about itself: the name, identifier and version in
// its Info.plist and, for VST3 bundles, the classes of its moduleinfo.json.
// Files of other makers are read defensively: a fact that cannot be read is
// left empty, and nothing here fails.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_db/bundles/format.hpp"

namespace plugin_db::bundle_meta {

// Limits of a property list read from another maker's bundle.
inline constexpr std::uint64_t kPlistMaxBytes = 16777216;  // 16 MiB
inline constexpr std::uint64_t kPlistMaxEvents = 1000000;
inline constexpr std::uint32_t kPlistMaxDepth = 64;
// moduleinfo.json is read only up to this size; a larger one counts as unreadable.
inline constexpr std::uint64_t kModuleInfoMaxBytes = 16777216;  // 16 MiB

struct PlistEntry;

// A property-list value, of any kind a list may hold.
struct PlistValue {
  enum class Kind : std::uint8_t { String, Integer, Real, Boolean, Date, Data, Uid, Array, Dict };
  Kind kind = Kind::String;
  std::string text{};                    // String; the bytes of Data
  std::optional<std::int64_t> integer{};  // Integer and Uid, when the value fits
  double real = 0;                     // Real; seconds since 2001 for Date
  bool boolean = false;
  // No brace initialisers on these two: with one, clang instantiates the
  // vector's destructor while PlistEntry is still incomplete.
  std::vector<PlistValue> items;       // Array
  std::vector<PlistEntry> entries;     // Dict, in document order

  bool is_dict() const { return kind == Kind::Dict; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_string() const { return kind == Kind::String; }
  // The value of a dictionary's key (the first one of that name), or null.
  const PlistValue* find(std::string_view key) const;
  // The text of a dictionary's key when it holds a string, or null.
  const std::string* string_at(std::string_view key) const;
};

struct PlistEntry {
  std::string key{};
  PlistValue value;
};

struct ModuleClass {
  std::string cid{};  // ASCII lower-cased
  std::string name{};
  std::string vendor{};
  std::string version{};
  std::vector<std::string> subcategories{};
  bool is_audio_module = false;

  bool operator==(const ModuleClass&) const = default;
};

struct ModuleInfo {
  std::vector<ModuleClass> classes{};  // in file order
};

struct InstalledBundle {
  std::filesystem::path path{};
  std::optional<std::string> name{};
  std::optional<std::string> bundle_id{};
  std::optional<std::string> version{};
  std::optional<ModuleInfo> module_info{};  // VST3 bundles only
  bundles::BundleFormat format = bundles::BundleFormat::Vst3;
};

// Reads bundle/Contents/Info.plist and, for VST3, the module information.
InstalledBundle read_bundle(const std::filesystem::path& bundle, bundles::BundleFormat format);

// Reads a property list in any of its three forms (XML, binary or the old
// ASCII form) of at most 16 MiB, 1,000,000 values and 64 levels of nesting; absent when the file cannot be read or breaks a limit.
// Cloud placeholders are never read (that would download them).
std::optional<PlistValue> read_plist_bounded(const std::filesystem::path& path);
struct PlistLimits {
  std::uint64_t max_bytes = kPlistMaxBytes;
  std::uint64_t max_events = kPlistMaxEvents;
  std::uint32_t max_depth = kPlistMaxDepth;
};
// The same from bytes already in memory (the size limit applies to them too).
std::optional<PlistValue> parse_plist_bounded(std::string_view bytes, const PlistLimits& limits = {});

// Removes comments and trailing commas so that a strict JSON reader accepts
// the JSON-with-comments that VST3 module descriptions are written in.
std::string sanitize_moduleinfo(std::string_view text);

// The classes of a moduleinfo.json document given as JSON text that is
// already sanitized; absent when it is not JSON.
std::optional<ModuleInfo> parse_module_info(std::string_view json_text);

}  // namespace plugin_db::bundle_meta

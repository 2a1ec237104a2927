#pragma once
// A Zuvir Set: one exported wheel layout (pages, folder wheels, colours,
// faces, placements, names), portable identities of its items and who made
// it. On disk it is a small sealed container (magic, version, raw DEFLATE
// payload, SHA-256 over all of it) around the JSON document; a plain JSON
// document is read as well. Reading never trusts the file: sizes are
// checked before anything is parsed and the set is cut to our limits.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZuvirCore/BubbleFace.hpp"
#include "ZuvirCore/PendingImport.hpp"
#include "ZuvirCore/PluginFormat.hpp"
#include "ZuvirCore/SlotColor.hpp"
#include "ZuvirCore/Slots.hpp"
#include "ZuvirCore/ZuvirPage.hpp"

namespace ZuvirCore {

struct LocalNames;
class PluginBundles;
struct ZuvirConfig;

// How an imported set's item ids came out against this Mac's library.
struct ZuvirSetMatch {
  int total = 0;                                // ids matched, known ones included
  std::map<std::string, std::string> matched;  // set id → local id
  std::vector<std::string> notFound;           // scanned, but no free local item
  std::vector<std::string> unchecked;          // their part of the library is not scanned
  std::vector<std::string> outside;            // under no known library root
  int foldersLeftOut = 0;

  // Usable now: known under their own id or matched.
  int ready() const;
  // "5 bubbles ready, 2 matched by name, 1 not checked yet, ..."; empty
  // when there was nothing to match.
  std::string summary() const;
  bool operator==(const ZuvirSetMatch&) const = default;
};

// Re-keying item ids across a layout and its per-item maps.
struct ItemRemap {
  // The map's entries in text order of the old id (code points of the
  // composed form).
  static std::vector<std::pair<std::string, std::string>> ordered(const std::map<std::string, std::string>& ids);

  // Moves each old id's value to its new id, in text order of the old ids.
  // Without `keep` an existing entry of the new id wins; with `keep` an
  // entry of a kept new id wins and any other new id takes the old value
  // (or loses its entry when the old id had none).
  template <typename V>
  static std::map<std::string, V> keys(std::map<std::string, V> map, const std::map<std::string, std::string>& ids,
                                       const std::optional<std::set<std::string>>& keep = std::nullopt) {
    for (const auto& [from, to] : ordered(ids)) {
      std::optional<V> held;
      if (auto it = map.find(from); it != map.end()) {
        held = std::move(it->second);
        map.erase(it);
      }
      if (keep) {
        if (keep->contains(to)) continue;
        if (held)
          map.insert_or_assign(to, std::move(*held));
        else
          map.erase(to);
      } else if (held) {
        map.try_emplace(to, std::move(*held));
      }
    }
    return map;
  }
  // Item bubbles with a mapped id get the new id; nothing else changes.
  static std::vector<ZuvirPage> pages(std::vector<ZuvirPage> pages, const std::map<std::string, std::string>& ids);
  // Mapped ids replaced, then repeats removed (first place kept).
  static std::vector<ZuvirFolder> folders(std::vector<ZuvirFolder> folders, const std::map<std::string, std::string>& ids);
};

struct ZuvirSet {
  // Why a Zuvir Set could not be read; `description` is what the user sees.
  struct ImportError {
    enum Case : std::uint8_t { newerVersion, tooBig, notAZuvirSet, corrupt };
    Case kind;
    std::int64_t version = 0;  // newerVersion: the version that was too new

    static ImportError newer(std::int64_t v) { return {newerVersion, v}; }
    std::string_view description() const;
    bool operator==(const ImportError& other) const {
      return kind == other.kind && (kind != newerVersion || version == other.version);
    }
  };

  struct Meta {
    std::string name;
    std::string created;  // "YYYY-MM-DD", UTC
    std::string appVersion;
    std::string minAppVersion;
    // The ISO 8601 full date of a moment, in UTC.
    static std::string day(std::chrono::system_clock::time_point when);
    bool operator==(const Meta&) const = default;
  };

  // The keys of the layout before pages: one wheel and the track wheels.
  struct LegacyKeys {
    static constexpr const char* zuvir = "zuvir";
    static constexpr const char* trackWheels = "trackWheels";
  };

  // The value of "format"; anything else is not a Zuvir Set.
  static constexpr std::string_view formatName = "quorvelle-wheel-set";
  static constexpr std::int64_t currentVersion = 3;
  static constexpr std::string_view minAppVersion = "1.0.0";
  static constexpr std::string_view fileExtension = "qvwheel";
  static constexpr std::size_t maxFileSize = 1'000'000;
  static constexpr std::size_t maxFolders = 256;
  static constexpr std::size_t maxFolderItems = 12;
  static constexpr std::size_t maxFolderNameLength = 60;
  static constexpr std::size_t maxNameLength = 80;

  std::string format{formatName};
  std::int64_t version = currentVersion;
  std::string name;
  std::vector<ZuvirPage> pages;
  std::vector<ZuvirFolder> folders;
  std::map<std::string, SlotColor> itemColors;
  std::optional<std::map<std::string, BubbleFace>> itemFaces;
  std::optional<std::map<std::string, Placement>> itemPlacements;
  std::map<std::string, std::string> names;
  std::optional<std::map<std::string, ItemIdentity>> identities;
  std::optional<Meta> meta;
  int foldersLeftOut = 0;  // never written: folders `bounded` dropped

  using Result = std::expected<ZuvirSet, ImportError>;

  // Reads a set file: links resolved, only a regular file of at most
  // maxFileSize bytes, opened without following a final link.
  static Result read(const std::filesystem::path& from, std::string_view appVersion);
  // The same from bytes in memory: a sealed container or a plain JSON object.
  static Result decode(std::string_view bytes, std::string_view appVersion);
  // The same from the JSON document.
  static Result decodePayload(std::string_view json, std::string_view appVersion);

  // Whether dotted version `a` is at most `b`: numeric pieces, missing ones
  // count as 0; false when either has a piece that is not an integer.
  static bool versionIsAtMost(std::string_view a, std::string_view b);
  // On one line, trimmed, at most `limit` characters; none when empty.
  static std::optional<std::string> cleanName(std::string_view text, std::size_t limit);

  // A copy cut to the limits: three normalised pages, at most maxFolders
  // folders (those on the pages first) of maxFolderItems items, clean
  // names, identities only for the items still placed.
  ZuvirSet bounded() const;

  // A set of the configuration's layout: its pages and folders as they are,
  // the colours, faces, placements and names of the placed items, and an
  // identity for each (from the library, else a placeholder with a role
  // guessed from the id).
  static ZuvirSet from(std::string name, const ZuvirConfig& config, const std::map<std::string, LaunchItem>& library,
                       const PluginBundles& bundles, std::string appVersion, std::chrono::system_clock::time_point created);

  // A copy with ids rewritten everywhere: bubbles, folders and the keys of
  // every per-item map (an existing entry of a new id wins).
  ZuvirSet remapped(const std::map<std::string, std::string>& ids) const;

  // The set matched against the whole library (its own ids reserved) and
  // rewritten to the local ids it matched; the outcome carries the set's
  // foldersLeftOut.
  std::pair<ZuvirSet, ZuvirSetMatch> matched(const std::vector<LaunchItem>& items, PluginFormat preferred,
                                             const std::set<std::string>& picks, const PluginBundles& bundles,
                                             const std::function<bool(const std::string&)>& isCovered) const;

  // The item ids placed on the pages and in the folders.
  static std::set<std::string> itemIDs(const std::vector<ZuvirPage>& pages, const std::vector<ZuvirFolder>& folders);
  std::set<std::string> itemIDs() const { return itemIDs(pages, folders); }
  // itemIDs and every key of the per-item maps.
  std::set<std::string> allIDs() const;

  // The document's JSON, keys sorted, pretty printed.
  std::string encoded() const;

  bool operator==(const ZuvirSet&) const = default;
};

// The sealed container. Little-endian: 8 bytes magic, 2 bytes version,
// 4 bytes payload length N, N bytes raw DEFLATE, 32 bytes SHA-256 of all
// that went before. The digest detects damage; it is no signature.
namespace ZuvirFile {

inline constexpr std::string_view magic = "QVWHEEL1";
inline constexpr std::uint16_t envelopeVersion = 1;
// Bytes of JSON: the most a container may inflate to, and the most we seal.
inline constexpr std::int64_t maxPayloadSize = 4'000'000;

// tooBig: the JSON or the sealed file is over its limit. compressionFailed:
// the compressor gave up (it only does without memory).
enum class SaveError { tooBig, compressionFailed };
// "This wheel is too big to save as one file."
std::string_view description(SaveError error);

// The bytes of a Zuvir Set file: ids under personal place names made
// portable, compact sorted JSON with "/" as is, raw DEFLATE, sealed.
std::expected<std::string, SaveError> encode(const ZuvirSet& set, const LocalNames& names);

// The container around an already compressed payload.
std::string seal(std::string_view payload, std::uint16_t version);
// The JSON inside a container, after checking length, magic, payload
// length, digest and version in that order.
std::expected<std::string, ZuvirSet::ImportError> unwrap(std::string_view container);
// Raw DEFLATE decoded in 65,536-byte steps, refusing more than `limit` bytes.
std::expected<std::string, ZuvirSet::ImportError> inflate(std::string_view payload, std::int64_t limit);
// Whether the bytes, after spaces, tabs, CR and LF, begin with "{".
bool looksLikeJSON(std::string_view bytes);

}  // namespace ZuvirFile

}  // namespace ZuvirCore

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
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ZuvirCore/BubbleFace.hpp"
#include "ZuvirCore/PendingImport.hpp"
#include "ZuvirCore/SlotColor.hpp"
#include "ZuvirCore/Slots.hpp"
#include "ZuvirCore/ZuvirPage.hpp"

namespace ZuvirCore {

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

enum class SaveError { tooBig };
// "This wheel is too big to save as one file."
std::string_view description(SaveError error);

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

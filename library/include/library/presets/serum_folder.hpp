#pragma once
// Serum's preset folders on this machine and an in-memory index of the preset
// files in them, so that a preset a Live Set names (by name, and author when
// the state has one) can be tied to one file, or be found ambiguous or missing.
// Nothing here is stored in the library.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "als_core/plugin_preset/serum.hpp"

namespace library::serum_folder {

enum class SerumVersion { serum2, serum1 };
std::string_view text(SerumVersion v);

enum class FoundFrom { prefs, default_, s1_link };
std::string_view text(FoundFrom f);

struct SerumFolder {
  std::filesystem::path path;
  std::filesystem::path presets_dir;
  SerumVersion serum = SerumVersion::serum2;
  FoundFrom found_from = FoundFrom::default_;
  bool operator==(const SerumFolder&) const = default;
};

struct LocateNote {
  enum class Kind { prefs_unreadable, prefs_point_nowhere, folder_refused };
  Kind kind = Kind::prefs_unreadable;
  SerumVersion serum = SerumVersion::serum2;
  std::optional<std::string> path;  // the trimmed text the preferences named
  // "serum2_prefs_unreadable", "serum1_folder_refused", …
  std::string code() const;
  bool operator==(const LocateNote&) const = default;
};

struct SerumFolders {
  std::vector<LocateNote> notes;
  std::optional<SerumFolder> serum2;
  std::optional<SerumFolder> serum1;

  // locate() with HOME (or "/nonexistent-home") and the system presets root.
  static SerumFolders on_this_mac();
  // The found folders, Serum 2 first.
  std::vector<SerumFolder> folders() const;
};

SerumFolders locate(const std::filesystem::path& home, const std::filesystem::path& system_presets_root);

enum class Format { serum_preset, fxp };
// By extension: "SerumPreset" or "fxp", in any letter case.
std::optional<Format> format_of(const std::filesystem::path& path);

// The JSON header of a Serum 2 preset file; its body is never read.
std::optional<als_core::plugin_preset::HeaderFields> header_fields(const std::filesystem::path& path);

struct IndexedFile {
  std::filesystem::path path;
  std::string name;
  std::vector<std::string> tags;
  std::optional<std::string> author;
  std::optional<std::string> category;
  SerumVersion serum = SerumVersion::serum2;
  Format format = Format::serum_preset;
};

// A preset file that takes part in name matching but is never the match: one
// reached through a link out of the found folders, or a cloud placeholder.
struct Namesake {
  std::filesystem::path path;
  std::string name;
  std::optional<std::string> author;
  SerumVersion serum = SerumVersion::serum2;
  Format format = Format::serum_preset;
  bool placeholder = false;
};

struct SerumMatch {
  enum class Kind { found, ambiguous, not_found };
  Kind kind = Kind::not_found;
  std::filesystem::path path;  // found
  std::size_t candidates = 0;  // ambiguous
  bool operator==(const SerumMatch&) const = default;
};

// Limits of one index build.
inline constexpr std::size_t kMaxFiles = 100'000;
inline constexpr std::size_t kMaxNamesakes = 20'000;
inline constexpr std::size_t kMaxLinkedDirs = 5'000;
inline constexpr int kMaxDepth = 15;
inline constexpr std::size_t kMaxCompared = 16;
inline constexpr std::uint64_t kMaxComparedSize = 4'194'304;

class SerumIndex {
 public:
  struct Candidates {
    std::vector<const IndexedFile*> files;
    SerumVersion version = SerumVersion::serum2;
    std::vector<const Namesake*> namesakes;
  };
  // Only the family texts "serum2" and "serum1" have candidates.
  std::optional<Candidates> candidates(std::string_view family, std::string_view name) const;
  SerumMatch by_name(std::string_view family, std::string_view name) const;
  SerumMatch by_name_and_author(std::string_view family, std::string_view name,
                                const std::optional<std::string>& author) const;
  const IndexedFile* file_at(const std::filesystem::path& path) const;
  std::size_t count_in(SerumVersion v) const;

  std::vector<IndexedFile> files;
  std::vector<Namesake> namesakes;
  std::size_t placeholders = 0;

 private:
  friend SerumIndex index(const SerumFolders& folders);
  std::unordered_map<std::string, std::vector<std::size_t>> by_name_;
  std::unordered_map<std::string, std::size_t> by_path_;
  std::unordered_map<std::string, std::size_t> by_canonical_path_;
  std::unordered_map<std::string, std::vector<std::size_t>> namesakes_by_name_;
};

// Walks the found folders and indexes every preset file; never fails.
SerumIndex index(const SerumFolders& folders);

namespace detail {
// The number of entries in the process's header cache, and stand-in entries
// that grow it to `n`, so a test reaches the cache's limit without that many
// files on disk.
std::size_t kept_header_count();
void fill_kept_headers(std::size_t n);
}  // namespace detail

}  // namespace library::serum_folder

#pragma once
// The index of audio files found in sample folders: what a removed samples
// root hands on or drops, and the samples only the folders know.

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "library/bounce_match/pass.hpp"
#include "library/store/library.hpp"

namespace library::sample_folders {

// A runaway root (a whole disk added as a sample folder) stops here.
inline constexpr std::uint64_t kMaxEntriesPerRoot = 500'000;
// Folders at this level below the root or deeper are not entered.
inline constexpr int kMaxLevel = 16;
inline constexpr std::size_t kBatchSize = 200;

// What the library already holds of one indexed file.
struct Known {
  std::string root_path;
  std::int64_t sample_id = 0;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  bool has_duration = false;
  bool exists_on_disk = false;
};
using KnownMap = std::unordered_map<std::string, Known>;

enum class PendingKind { New, Changed, Reprobe };

// One file to write.
struct Pending {
  using Facts = std::pair<std::optional<double>, std::optional<std::uint32_t>>;  // duration s, rate Hz
  std::optional<Facts> facts;
  std::string path;
  std::string root_path;     // recorded for a new file only
  std::int64_t sample_id = 0;  // 0 for a new file
  PendingKind kind = PendingKind::New;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
};

struct FolderReport {
  std::vector<std::string> truncated_roots;
  std::uint64_t files_found = 0;
  std::uint64_t written = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t removed_files = 0;
  std::uint64_t removed_samples = 0;
  std::uint64_t merged = 0;
  bool cancelled = false;
  bool operator==(const FolderReport&) const = default;
};

// (done, total) of the root being indexed.
using Progress = std::function<void(std::uint64_t, std::uint64_t)>;

// Indexes the audio files under the sample roots, in order: new and changed
// files are written, files a complete walk no longer finds are removed, and
// with `merge` folder-only samples are merged into the used samples that name
// the same file. Reads the disk only through `fs` and never downloads.
Result<FolderReport> index_folders(SQLite::Database& conn, const bounce_match::pass::FileSystem& fs,
                                   std::span<const std::filesystem::path> roots, bool merge,
                                   const std::atomic<bool>& cancel, const Progress& progress);

// Every indexed file with its sample's facts, by path.
Result<KnownMap> known_rows(SQLite::Database& conn);
// Writes the records in one transaction; returns their number.
Result<std::uint64_t> write_batch(SQLite::Database& conn, std::span<const Pending> records, std::int64_t now);
// Moves everything a folder-only sample carries to the used sample that names
// the same file, and deletes it. Returns the number of samples merged.
Result<std::uint64_t> merge_into_used(SQLite::Database& conn);
// Whether the path names an audio file the index takes (by its extension).
bool is_listed(const std::filesystem::path& path);

// Inside the caller's transaction: hands the removed root's indexed files to
// the longest other samples root that holds them, drops the rest and deletes
// the samples nothing holds any more. Returns the number of samples deleted.
Result<std::int64_t> forget_folder(SQLite::Database& conn, std::string_view root);
// Deletes each listed sample that no sample use and no folder file refers to,
// then the marks of deleted samples. Returns the number of samples deleted.
Result<std::int64_t> delete_if_unheld(SQLite::Database& conn, std::span<const std::int64_t> sample_ids);
Result<std::int64_t> sweep_orphaned_sample_marks(SQLite::Database& conn);
// Distinct samples held by sample folders that no present project uses.
Result<std::int64_t> folder_only_count(SQLite::Database& conn);

}  // namespace library::sample_folders

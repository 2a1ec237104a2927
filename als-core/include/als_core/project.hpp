#pragma once
// Finding Live projects under the user's project roots: which folders hold Live
// Sets, which set stands for each project, and what is wrong with the sets and
// folders that could not be looked at. No set is parsed here; per set only its
// metadata and first two bytes are read, and per folder the small project
// information file that records the project's creation date.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "als_core/container.hpp"
#include "platform/fs.hpp"

namespace als_core::project {

// Answers whether a file (given with its own metadata lookup) is a cloud
// placeholder whose content is not on disk. The scanner passes
// `als_core::cloud::is_cloud_placeholder`; tests pass their own.
using PlaceholderTest = container::PlaceholderTest;

// What the container check found for a set; the order is the stored order.
enum class SetStatus : std::uint8_t { Ok, ZeroBytes, CloudOnly, NotGzip, Unreadable };
// "ok", "zero_bytes", "cloud_only", "not_gzip", "unreadable".
std::string_view stored_text(SetStatus status);

struct SetFile {
  std::string path;       // the whole path as the walk produced it, its bytes as they are
  std::string file_name;  // its last component; empty when there is none
  std::uint64_t size = 0;              // 0 when the metadata cannot be read
  std::optional<std::int64_t> mtime;   // seconds; absent when unknown or before 1970
  SetStatus status = SetStatus::Ok;
  // "2023-11-05 101500" for "Song [2023-11-05 101500].als" in a backup folder.
  std::optional<std::string> backup_stamp;

  bool operator==(const SetFile&) const = default;
};

struct ProjectFolder {
  std::string root_path;  // the folder's path as bytes (not always UTF-8); unique within one discovery
  std::string name;       // display name from the folder name
  std::optional<SetFile> main_set;
  bool main_is_backup = false;   // the folder has no current set; main_set is the newest backup
  std::vector<SetFile> sets;     // current sets other than the main set, by file name
  std::vector<SetFile> backups;  // sets of the Backup folder, oldest first
  std::optional<std::int64_t> creation_date;  // from the project information file
  bool is_temp_recording = false;             // "YYYY-MM-DD hhmmss Temp Project"

  bool operator==(const ProjectFolder&) const = default;
};

enum class ScanIssueKind : std::uint8_t { PermissionDenied, Unreadable, CloudOnly, NotGzip, ZeroBytes, Other };
// "permission_denied", "unreadable", "cloud_only", "not_gzip", "zero_bytes", "other".
std::string_view stored_text(ScanIssueKind kind);

struct ScanIssue {
  std::string path;  // the set, or the folder the walk failed on; may be empty
  ScanIssueKind kind = ScanIssueKind::Other;
  std::string message;

  bool operator==(const ScanIssue&) const = default;
};

struct Discovery {
  std::vector<ProjectFolder> folders;  // by folder path, component by component
  std::vector<ScanIssue> issues;       // walk errors in walk order, then set issues folder by folder
};

// Walks every root (skipping hidden entries and the paths of `skip`) and groups
// the Live Sets found by project folder. Never fails: what cannot be read
// becomes an issue. Stops early, keeping what it has, once `cancel` is set.
// The calling thread may not download cloud placeholders while it runs. The
// sets of a large tree are described on several threads (none of which may
// download either), so the placeholder test must be safe to call from
// several threads at once.
Discovery discover_skipping(const std::vector<std::filesystem::path>& roots, const PlaceholderTest& is_placeholder,
                            const std::atomic<bool>& cancel, const std::vector<std::filesystem::path>& skip);

// The number of project folders that discover_skipping would return, by the
// same walk, without opening any file.
std::uint64_t count_projects_skipping(const std::vector<std::filesystem::path>& roots,
                                      const std::vector<std::filesystem::path>& skip);

// The project folder a file belongs to, when the file is a Live Set by its name:
// the parent, or the parent's parent for a set inside a "Backup" folder.
struct ProjectRoot {
  std::filesystem::path folder;
  bool in_backup = false;
};
std::optional<ProjectRoot> project_root_of(const std::filesystem::path& file);

// Describes one set without parsing it.
SetFile set_file_with(const std::filesystem::path& set_path, bool in_backup, const PlaceholderTest& is_placeholder);

// The creation time recorded in "Ableton Project Info/Project8_1.cfg" of a
// project folder; absent for a missing, oversized, placeholder or unusable file.
std::optional<std::int64_t> read_creation_date_with(const std::filesystem::path& folder,
                                                    const PlaceholderTest& is_placeholder);
// Finds and decodes the "CreationDate" field in the file's bytes.
std::optional<std::int64_t> parse_project_cfg(std::span<const std::uint8_t> bytes);
// The text's UTF-16 code units, low byte first.
std::vector<std::uint8_t> utf16le_bytes(std::string_view text);

}  // namespace als_core::project

#pragma once
// File lookups as the rest of the program sees them: the system's stat, lstat,
// readlink and extended attributes, with a hook so tests can inject the
// failures and file flags that a root-run Linux CI cannot produce.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

struct stat;

namespace platform::fs {

// The file flag of an evicted cloud file. Linux has no such flag, so it is
// only ever set by a test hook; the code that reads it is the same everywhere.
inline constexpr std::uint32_t kFlagDataless = 0x40000000;

struct Metadata {
  std::filesystem::file_type type = std::filesystem::file_type::none;
  std::uint64_t size = 0;
  std::uint32_t flags = 0;
  std::uint32_t mode = 0;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::int64_t mtime_s = 0;
  std::int64_t mtime_ns = 0;
  // The creation (birth) time in whole seconds, where the file system keeps
  // one and the lookup could read it; absent otherwise.
  std::optional<std::int64_t> birth_s = std::nullopt;

  bool is_dir() const { return type == std::filesystem::file_type::directory; }
  bool is_file() const { return type == std::filesystem::file_type::regular; }
  bool is_symlink() const { return type == std::filesystem::file_type::symlink; }
};

// The metadata of a stat result.
Metadata metadata_of(const struct ::stat& st);

// The operations a hook can fail. OpenRead is opening a file for reading
// (platform/regular_file.hpp); the last six are the writes of
// platform/fs_write.hpp: opening a new file, writing or flushing it, renaming,
// making a folder, removing a file and removing an empty folder.
enum class Op { Stat, Lstat, ReadLink, Xattr, ListDir, OpenRead, OpenWrite, Write, Rename, MakeDir, Unlink, RemoveDir };

struct Hooks {
  // Returns an error to fail the operation on that path instead of asking the system.
  std::function<std::optional<std::error_code>(Op, const std::filesystem::path&)> fail;
  // Adjusts the metadata of a successful lookup (for example to set file flags).
  std::function<void(const std::filesystem::path&, Metadata&)> adjust;
  // Reports an extended attribute as present with this value (file systems
  // without user attributes cannot hold the real one).
  std::function<std::optional<std::string>(const std::filesystem::path&, std::string_view)> xattr;
  // Answers the free room of the file system holding the path (a test
  // cannot fill a real disk to the byte).
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_bytes;
  // Answers the whole size of the file system holding the path.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> disk_bytes;
};

// Installs test hooks for the whole process; pass {} to remove them.
void set_hooks_for_tests(Hooks hooks);

std::expected<Metadata, std::error_code> stat(const std::filesystem::path& p);
// The same for a path given as its text: a caller looking up thousands of
// candidate paths need not build a path object (which splits its text into
// components) for each.
std::expected<Metadata, std::error_code> stat_native(const std::string& native);
std::expected<Metadata, std::error_code> lstat(const std::filesystem::path& p);
std::expected<Metadata, std::error_code> lstat_native(const std::string& native);
std::expected<std::filesystem::path, std::error_code> read_link(const std::filesystem::path& p);
// The real path of a place, as realpath gives it: every link followed and
// "." and ".." resolved through the file system. Only names are looked up;
// nothing is opened, so a place can be judged before it is read.
std::expected<std::filesystem::path, std::error_code> real_path(const std::filesystem::path& p);
std::expected<std::string, std::error_code> real_path_native(const std::string& native);
// The real path of the entry `name` of a folder whose real path is given, with
// one lookup of that entry: the two joined when it is a folder, its own real
// path when it is a link, ENOTDIR for anything else. For walking a path's
// folders once each, their parents already resolved.
std::expected<std::string, std::error_code> real_subfolder_native(const std::string& real_folder, std::string_view name);
// Reads the extended attribute "user." + name of the entry itself, never
// following a symbolic link.
std::expected<std::string, std::error_code> xattr_nofollow(const std::filesystem::path& p, std::string_view name);

// One entry of a folder listing. `type` is what the listing itself reports,
// without following a symbolic link; `none` when the file system did not say
// (the caller then looks the entry up itself).
struct DirEntry {
  std::string name;
  std::filesystem::file_type type = std::filesystem::file_type::none;
};

struct DirListing {
  Metadata folder;  // the listed folder itself, from the open handle
  std::vector<DirEntry> entries;  // without "." and ".."; in the file system's order
};

// Lists a folder in one go. With `follow_link` false a symbolic link at `p`
// itself is refused (ELOOP) instead of followed, so a walk cannot be led out of
// its tree by a link swapped in after the entry was listed. Hooks: `fail` with
// Op::ListDir, and `adjust` on the folder's metadata.
std::expected<DirListing, std::error_code> list_dir(const std::filesystem::path& p, bool follow_link);

// The bytes an unprivileged writer may still use on the file system that
// holds `p` (statvfs: available blocks times their size). Hook: `free_bytes`.
std::expected<std::uint64_t, std::error_code> free_bytes(const std::filesystem::path& p);
// The whole size of the file system that holds `p` (statvfs: all its blocks
// times their size). Hook: `disk_bytes`.
std::expected<std::uint64_t, std::error_code> disk_bytes(const std::filesystem::path& p);

// Lets a test say that an error_code came from a given errno value.
inline std::error_code errno_code(int e) { return {e, std::generic_category()}; }

}  // namespace platform::fs

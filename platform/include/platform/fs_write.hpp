#pragma once
// Writing into folders the producer owns. A new file is written under a
// temporary name in its destination folder, flushed to disk, and only then
// given its name, so nobody ever sees half a file; a new file never takes the
// place of an entry that is already there. The test hooks of the lookups
// (platform/fs.hpp) reach every operation here too.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/fs.hpp"
#include "platform/regular_file.hpp"

namespace platform::fs {

// A folder below a base folder the producer chose, reached without following
// any link below the base: each level is opened relative to the one above it
// with O_NOFOLLOW, and made there (mkdirat) where it is missing, so a link
// planted anywhere below the base is refused, never written through, even one
// swapped in while the folder is in use. The base itself is the producer's
// choice and may be reached through links. Files are written into it with
// TempFile::create_in, so every write stays relative to the opened folder.
class FolderBelow {
 public:
  struct Failure {
    std::filesystem::path at;  // the level that failed: base / the levels so far
    std::error_code error;     // ELOOP when `at` is a link
    bool is_link() const { return error == std::errc::too_many_symbolic_link_levels; }
  };
  // Opens base / below (`below` relative, of plain names: no ".."), making
  // the missing levels when `create` (`mode` before the file-creation mask),
  // the base with its parents too. Hook: Op::MakeDir with each folder it makes.
  static std::expected<FolderBelow, Failure> open(const std::filesystem::path& base, const std::filesystem::path& below,
                                                  bool create, std::uint32_t mode = 0777);

  FolderBelow(FolderBelow&& other) noexcept;
  FolderBelow& operator=(FolderBelow&& other) noexcept;
  FolderBelow(const FolderBelow&) = delete;
  FolderBelow& operator=(const FolderBelow&) = delete;
  ~FolderBelow();

  // base / below, for messages, records and the names of files in it.
  const std::filesystem::path& path() const { return path_; }
  int native_handle() const { return fd_; }

  // Removes the file of this name in the folder, if it is a regular file:
  // never a folder, and a link put in its place is left alone. Hook:
  // Op::Unlink with path() / name.
  std::expected<void, std::error_code> remove_file(std::string_view name) const;

 private:
  FolderBelow(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_ = -1;
};

// A file being written under a temporary name (a prefix, ".tmp" unless the
// caller names its own, and six random characters: a name no file of ours
// ends up with). Unless it was given its name, the temporary is removed when
// the value goes away.
class TempFile {
 public:
  // Creates the file in `folder` exclusively, never through a link, with the
  // permission bits `mode` (before the process's file-creation mask).
  // Hook: Op::OpenWrite with the temporary's path.
  // The temporary's name is `prefix`, six random letters and digits, then
  // `suffix`: such as "download-" and ".adg" for a file that is staged rather
  // than written in place.
  static std::expected<TempFile, std::error_code> create(const std::filesystem::path& folder, std::uint32_t mode,
                                                          std::string_view prefix = ".tmp",
                                                          std::string_view suffix = "");
  // The same in an opened folder: the file and every later name it is given
  // stay in that very folder (the names passed to the moves below must be
  // names in folder.path()), whatever happens to the path meanwhile.
  static std::expected<TempFile, std::error_code> create_in(const FolderBelow& folder, std::uint32_t mode,
                                                             std::string_view prefix = ".tmp",
                                                             std::string_view suffix = "");

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }

  // Appends all of `bytes`. Hook: Op::Write with the temporary's path.
  std::expected<void, std::error_code> write(std::string_view bytes);
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes);
  // Appends the whole content of `source` from its start, letting the kernel
  // move the bytes where it can (copy_file_range) and reading and writing
  // otherwise. Returns the number of bytes copied. Hook: Op::Write.
  std::expected<std::uint64_t, std::error_code> copy_from(const RegularFile& source);
  // Sets only the modification time (the access time is left alone).
  std::expected<void, std::error_code> set_mtime(std::int64_t seconds, std::int64_t nanoseconds);
  // Flushes the content to disk and closes the file; the moves below do this
  // first when it has not been done. Hook: Op::Write.
  std::expected<void, std::error_code> finish();

  // Gives the file the name `to` unless an entry of that name exists (EEXIST
  // then, and nothing changes). The check and the move are one step, so two
  // writers can never replace each other's file: a no-replace rename, or where
  // a file system refuses that flag a hard link followed by removing the
  // temporary name. Hook: Op::Rename with `to` (EINVAL there leads to the link).
  std::expected<void, std::error_code> move_to_new(const std::filesystem::path& to);
  // Puts the file in place of `to` in one rename. Hook: Op::Rename with `to`.
  std::expected<void, std::error_code> replace(const std::filesystem::path& to);

 private:
  TempFile(std::filesystem::path path, int fd, int dir = -1) : path_(std::move(path)), fd_(fd), dir_(dir) {}
  std::expected<void, std::error_code> write_bytes(const char* data, std::size_t size);
  // The directory and name a move gives: relative to the opened folder when
  // there is one (EXDEV for a name in another folder), else the path itself.
  std::expected<std::pair<int, std::string>, std::error_code> name_for(const std::filesystem::path& to) const;
  void discard();

  std::filesystem::path path_;
  int fd_ = -1;
  int dir_ = -1;  // the opened folder's own descriptor, or -1 for a file made by path
  bool named_ = false;
};

// How many names a new file may try: the bare name, then " 2" to " 99".
inline constexpr int kNamesakeLimit = 99;

// The `n`th name of a file: "{stem}{extension}" for 1, "{stem} {n}{extension}"
// after that. `extension` carries its dot (".adg"), or is empty.
std::string namesake(std::string_view stem, int n, std::string_view extension);

struct NamingFailure {
  std::filesystem::path target;  // the name that failed: the last one tried when all were taken
  std::error_code error;         // EEXIST when all kNamesakeLimit names were taken
};

// Gives `file` the first free name in `folder` among the namesakes of `stem`
// and `extension`, passing over taken names; the full path it now has.
std::expected<std::filesystem::path, NamingFailure> move_to_free_name(TempFile& file,
                                                                      const std::filesystem::path& folder,
                                                                      std::string_view stem,
                                                                      std::string_view extension);

// Creates one folder (`mode` before the file-creation mask). Hook: Op::MakeDir.
std::expected<void, std::error_code> make_dir(const std::filesystem::path& p, std::uint32_t mode = 0777);
// Creates a folder with its missing parents; a folder already there is fine.
// Hook: Op::MakeDir with each folder it creates.
std::expected<void, std::error_code> make_dirs(const std::filesystem::path& p, std::uint32_t mode = 0777);
// Renames `from` to `to` unless an entry of that name exists (EEXIST then,
// and nothing changes), in one step. Hook: Op::Rename with `to`.
std::expected<void, std::error_code> move_to_free(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames `from` to `to`, replacing what is there. Hook: Op::Rename with `to`.
std::expected<void, std::error_code> rename_over(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file (never a folder). Hook: Op::Unlink.
std::expected<void, std::error_code> remove_file(const std::filesystem::path& p);
// Removes a folder only when it is empty (ENOTEMPTY otherwise). Hook: Op::RemoveDir.
std::expected<void, std::error_code> remove_dir(const std::filesystem::path& p);

struct RemoveFailure {
  std::filesystem::path at;  // the first entry that could not be removed
  std::error_code error;     // ESTALE when a folder was moved away while it was being emptied
};
// Removes `p` and, when it is a folder, everything in it; a link is removed,
// never followed, and nothing missing is a failure. However deep the tree, it
// holds four descriptors at most: it goes down one level at a time and back
// up by "..", checking that the folder it comes back to is the one it left
// (where one was moved meanwhile it stops rather than remove anything else).
// It goes on past what it cannot remove and answers the first of those.
// Hooks: Op::Unlink with each entry that is no folder, Op::RemoveDir with each folder.
std::expected<void, RemoveFailure> remove_tree(const std::filesystem::path& p);

}  // namespace platform::fs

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

#include "platform/fs.hpp"
#include "platform/regular_file.hpp"

namespace platform::fs {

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
  TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::expected<void, std::error_code> write_bytes(const char* data, std::size_t size);
  void discard();

  std::filesystem::path path_;
  int fd_ = -1;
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

}  // namespace platform::fs

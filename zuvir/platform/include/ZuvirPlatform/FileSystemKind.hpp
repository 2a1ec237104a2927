#pragma once
// What kind of file system holds a path: reading a network or user-space
// file system can be slow or stall, so walks treat such roots as slow; FAT
// and exFAT volumes keep no owners, so ownership checks mean nothing there.

#include <filesystem>

namespace ZuvirPlatform {

enum class FileSystemKind {
  local,    // a disk file system of the kernel (ext4, btrfs, xfs, tmpfs, ...)
  network,  // NFS, SMB/CIFS, AFS, 9p and the like
  fuse,     // a user-space file system (cloud drives, sshfs, ...)
  msdos,    // FAT (vfat, msdos): no owners or permissions of its own
  exfat,    // exFAT: no owners or permissions of its own
  unknown,  // the path could not be queried
};

FileSystemKind fileSystemKind(const std::filesystem::path& path);

// For tests: paths at or under `root` report `kind` for its lifetime (the
// latest scope wins), so a test can claim a temporary folder is on a FAT or
// exFAT volume.
class ScopedFileSystemKind {
 public:
  ScopedFileSystemKind(std::filesystem::path root, FileSystemKind kind);
  ScopedFileSystemKind(const ScopedFileSystemKind&) = delete;
  ScopedFileSystemKind& operator=(const ScopedFileSystemKind&) = delete;
  ~ScopedFileSystemKind();

 private:
  std::filesystem::path root_;
};

}  // namespace ZuvirPlatform

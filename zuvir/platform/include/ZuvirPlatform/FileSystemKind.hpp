#pragma once
// What kind of file system holds a path: reading a network or user-space
// file system can be slow or stall, so walks treat such roots as slow.

#include <filesystem>

namespace ZuvirPlatform {

enum class FileSystemKind {
  local,    // a disk file system of the kernel (ext4, btrfs, xfs, tmpfs, ...)
  network,  // NFS, SMB/CIFS, AFS, 9p and the like
  fuse,     // a user-space file system (cloud drives, sshfs, ...)
  unknown,  // the path could not be queried
};

FileSystemKind fileSystemKind(const std::filesystem::path& path);

}  // namespace ZuvirPlatform

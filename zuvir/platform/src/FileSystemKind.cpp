#include "ZuvirPlatform/FileSystemKind.hpp"

#include <sys/vfs.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace ZuvirPlatform {

namespace {

std::mutex claimsMutex;
std::vector<std::pair<std::filesystem::path, FileSystemKind>> claims;

bool isUnder(const std::filesystem::path& path, const std::filesystem::path& root) {
  const auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

}  // namespace

ScopedFileSystemKind::ScopedFileSystemKind(std::filesystem::path root, FileSystemKind kind) : root_(std::move(root)) {
  std::lock_guard lock(claimsMutex);
  claims.emplace_back(root_, kind);
}

ScopedFileSystemKind::~ScopedFileSystemKind() {
  std::lock_guard lock(claimsMutex);
  for (auto it = claims.rbegin(); it != claims.rend(); ++it) {
    if (it->first == root_) {
      claims.erase(std::next(it).base());
      break;
    }
  }
}

FileSystemKind fileSystemKind(const std::filesystem::path& path) {
  {
    std::lock_guard lock(claimsMutex);
    for (auto it = claims.rbegin(); it != claims.rend(); ++it)
      if (isUnder(path, it->first)) return it->second;
  }
  struct statfs info{};
  if (::statfs(path.c_str(), &info) != 0) return FileSystemKind::unknown;
  // Magic numbers from <linux/magic.h> and the kernel's file systems; listed
  // here because not every one has a macro in the installed headers.
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:      // NFS
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x517BUL:      // SMB
    case 0x5346414FUL:  // AFS
    case 0x6B414653UL:  // kAFS
    case 0x01021997UL:  // 9p
    case 0x73757245UL:  // Coda
    case 0x564C4EUL:    // NCP
    case 0x00C36400UL:  // Ceph
      return FileSystemKind::network;
    case 0x65735546UL:  // FUSE (exFAT through FUSE reports this too)
      return FileSystemKind::fuse;
    case 0x4D44UL:  // FAT: vfat and msdos
      return FileSystemKind::msdos;
    case 0x2011BAB0UL:  // exFAT
      return FileSystemKind::exfat;
    default:
      return FileSystemKind::local;
  }
}

}  // namespace ZuvirPlatform

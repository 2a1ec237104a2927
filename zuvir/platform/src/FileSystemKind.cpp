#include "ZuvirPlatform/FileSystemKind.hpp"

#include <sys/vfs.h>

namespace ZuvirPlatform {

FileSystemKind fileSystemKind(const std::filesystem::path& path) {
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
    case 0x65735546UL:  // FUSE
      return FileSystemKind::fuse;
    default:
      return FileSystemKind::local;
  }
}

}  // namespace ZuvirPlatform

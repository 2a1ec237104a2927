#pragma once
// Cloud placeholders whose contents are not on the disk, and the per-thread
// policy that forbids fetching them. Linux file systems have no such flag, so
// no real file is ever dataless here; tests mark paths through the hook to
// exercise the callers' refusals. The policy is a thread-local setting that
// our own readers honour.

#include <sys/stat.h>

#include <filesystem>
#include <string_view>

namespace ZuvirPlatform::Dataless {

// Whether the file with this status is a placeholder whose contents would
// have to be downloaded to be read.
bool isDataless(std::string_view path, const struct stat& status);

// Whether this thread may fetch placeholder contents (true unless a guard
// forbids it).
bool downloadsAllowed();

// Forbids fetching on this thread for its lifetime and restores the previous
// policy afterwards.
class NoDownloadGuard {
 public:
  NoDownloadGuard();
  NoDownloadGuard(const NoDownloadGuard&) = delete;
  NoDownloadGuard& operator=(const NoDownloadGuard&) = delete;
  ~NoDownloadGuard();

 private:
  bool previous_;
};

// Test hook: the files (by device and inode, so every path to them counts)
// that report themselves dataless until cleared.
void markForTesting(const std::filesystem::path& path);
void clearMarksForTesting();

}  // namespace ZuvirPlatform::Dataless

#pragma once
// Cloud placeholder files, whose content lives in the cloud until it is read,
// and the guard that keeps a thread from downloading them by reading.

#include <cstdint>
#include <filesystem>

#include "platform/fs.hpp"

namespace als_core::cloud {

enum class PlaceholderKind { NotPlaceholder, Dataless, DropboxLegacy };

// The attribute that marks an empty file as a legacy placeholder of one sync client.
inline constexpr const char* kDropboxPlaceholderAttr = "com.dropbox.placeholder";

// Uses the caller's own lookup of the path; reads an extended attribute only
// for an empty file.
PlaceholderKind placeholder_kind(const std::filesystem::path& path, const platform::fs::Metadata& metadata);
bool is_cloud_placeholder(const std::filesystem::path& path, const platform::fs::Metadata& metadata);
// The same for a path given as its text; a path object is built only for an
// empty file, whose attribute must be read.
bool is_cloud_placeholder_native(const std::string& native, const platform::fs::Metadata& metadata);

// Forbids the calling thread to download placeholder content while it lives,
// then puts back the policy it found. Create and drop on the same thread.
class NoDownloadGuard {
 public:
  NoDownloadGuard();
  ~NoDownloadGuard();
  NoDownloadGuard(const NoDownloadGuard&) = delete;
  NoDownloadGuard& operator=(const NoDownloadGuard&) = delete;

  // Forbids downloads on the calling thread for the rest of its life.
  static void forbid_for_this_thread();

  bool restore() const { return restore_; }
  std::int32_t previous() const { return previous_; }

 private:
  bool restore_ = false;
  std::int32_t previous_ = 0;
};

}  // namespace als_core::cloud

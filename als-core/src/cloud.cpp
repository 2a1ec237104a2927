/*
 * Tells from a file's metadata, and for an empty file also from an extended attribute, whether its
 * content is still in the cloud, and turns off the fetching of such content for the calling
 * thread.
 */
#include "als_core/cloud.hpp"

#include "platform/io_policy.hpp"

namespace als_core::cloud {

PlaceholderKind placeholder_kind(const std::filesystem::path& path, const platform::fs::Metadata& metadata) {
  const bool dataless = (metadata.flags & platform::fs::kFlagDataless) != 0;
  if (metadata.size != 0) return dataless ? PlaceholderKind::Dataless : PlaceholderKind::NotPlaceholder;
  // Any failure to read the attribute counts as no attribute.
  const bool has_attr = platform::fs::xattr_nofollow(path, kDropboxPlaceholderAttr).has_value();
  // The flag outranks the attribute: an empty file with both is Dataless, not DropboxLegacy.
  if (dataless) return PlaceholderKind::Dataless;
  return has_attr ? PlaceholderKind::DropboxLegacy : PlaceholderKind::NotPlaceholder;
}

bool is_cloud_placeholder(const std::filesystem::path& path, const platform::fs::Metadata& metadata) {
  return placeholder_kind(path, metadata) != PlaceholderKind::NotPlaceholder;
}

bool is_cloud_placeholder_native(const std::string& native, const platform::fs::Metadata& metadata) {
  // Only an empty file has its attribute read: only it needs its path.
  return is_cloud_placeholder(metadata.size != 0 ? std::filesystem::path() : std::filesystem::path(native), metadata);
}

using namespace platform::io_policy;

NoDownloadGuard::NoDownloadGuard() {
  previous_ = get(kTypeMaterializeDatalessFiles, kScopeThread);
  // A negative value is a failed read: with no policy to go back to, none is set.
  if (previous_ < 0) return;
  restore_ = set(kTypeMaterializeDatalessFiles, kScopeThread, kMaterializeOff) == 0;
}

// The policy belongs to a thread, so destroy the guard on the thread that made it, nested guards
// innermost first.
NoDownloadGuard::~NoDownloadGuard() {
  if (restore_) (void)set(kTypeMaterializeDatalessFiles, kScopeThread, previous_);
}

// Keeps no earlier policy, so the setting outlasts the call.
void NoDownloadGuard::forbid_for_this_thread() {
  (void)set(kTypeMaterializeDatalessFiles, kScopeThread, kMaterializeOff);
}

}  // namespace als_core::cloud

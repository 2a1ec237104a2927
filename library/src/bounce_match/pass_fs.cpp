#include <algorithm>

#include "als_core/cloud.hpp"
#include "als_core/volumes.hpp"
#include "library/bounce_match/pass.hpp"
#include "platform/fs.hpp"

namespace library::bounce_match::pass {

namespace fs = std::filesystem;

std::expected<std::vector<Entry>, std::error_code> RealFs::read_dir(const fs::path& dir) const {
  // A root the user added may itself be a link; what lies inside is never
  // followed (links are reported as links and the walks pass them over).
  auto listing = platform::fs::list_dir(dir, true);
  if (!listing) return std::unexpected(listing.error());
  std::vector<Entry> out;
  out.reserve(listing->entries.size());
  for (const auto& e : listing->entries) {
    Entry entry{dir / e.name, false, false, false};
    auto type = e.type;
    if (type == fs::file_type::none || type == fs::file_type::unknown) {
      auto md = platform::fs::lstat(entry.path);
      if (!md) continue;
      type = md->type;
    }
    entry.is_dir = type == fs::file_type::directory;
    entry.is_file = type == fs::file_type::regular;
    entry.is_symlink = type == fs::file_type::symlink;
    out.push_back(std::move(entry));
  }
  // Within one folder, component-wise path order is the byte order of the names.
  std::stable_sort(out.begin(), out.end(),
                   [](const Entry& a, const Entry& b) { return a.path.native() < b.path.native(); });
  return out;
}

bool RealFs::is_dir(const fs::path& path) const {
  auto md = platform::fs::stat(path);
  return md && md->is_dir();
}

bool RealFs::unreachable(const fs::path& path) const {
  return als_core::volumes::unreachable_volume(path).has_value();
}

std::optional<FileMeta> RealFs::meta(const fs::path& path) const {
  auto md = platform::fs::lstat(path);
  if (!md || !md->is_file()) return std::nullopt;
  const std::int64_t mtime = std::max<std::int64_t>(md->mtime_s, 0);
  // The birth time where the file system keeps one; else the modification time.
  const std::int64_t created = md->birth_s && *md->birth_s > 0 ? *md->birth_s : mtime;
  return FileMeta{md->size, mtime, created};
}

bool RealFs::is_placeholder(const fs::path& path) const {
  auto md = platform::fs::lstat(path);
  return md && als_core::cloud::is_cloud_placeholder(path, *md);
}

std::expected<sample_analysis::probe::AudioFacts, sample_analysis::probe::ProbeError> RealFs::probe(
    const fs::path& path) const {
  return sample_analysis::probe::probe(path);
}

std::expected<std::string, std::error_code> RealFs::head_hash(const fs::path& path) const {
  return sample_analysis::probe::head_hash(path);
}

std::optional<bool> RealFs::live_signature(const fs::path& path) const {
  return sample_analysis::probe::live_signature(path);
}

}  // namespace library::bounce_match::pass

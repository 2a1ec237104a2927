/*
 * Fetches the pictures and previews a manifest lists and keeps them in a media folder, under names
 * made from their SHA-256. The public calls pick an entry from an item, category or manifest and
 * pass its digest, size and type to ensure(), which returns a cached file if it still matches, or
 * else downloads and stores one. Errors come back as a MediaError, whose kind tells an unlisted
 * entry, a failed fetch, wrong content and a disk failure apart.
 */
#include "catalogue/media.hpp"

#include <fmt/format.h>

#include "library/installs/chains.hpp"
#include "platform/fs.hpp"
#include "platform/fs_write.hpp"

namespace catalogue::media {

namespace fs = std::filesystem;

std::string MediaError::message() const {
  switch (kind) {
    case Kind::NotListed: return "the catalogue lists no such picture or preview";
    case Kind::Fetch: return fetch.message();
    case Kind::Mismatch: return "the downloaded file is not the one the catalogue lists";
    case Kind::Io: return text;
  }
  return text;
}

namespace {

// An unlisted type gets "bin" rather than an error, so media_path has a name for whatever type it
// is given.
std::string_view extension_of(std::string_view type) {
  if (type == "image/png") return "png";
  if (type == "image/jpeg") return "jpg";
  if (type == "audio/mp4") return "m4a";
  if (type == "audio/wav") return "wav";
  return "bin";
}

MediaError io(std::string_view what, const fs::path& path, const std::error_code& e) {
  return MediaError{MediaError::Kind::Io, {}, fmt::format("{} {}: {}", what, path.string(), e.message())};
}

// Compares the size first, which spares hashing a file of the wrong length. The content is hashed
// on each call that gets that far, so a damaged file counts as absent and ensure() downloads it
// again.
bool cached(const fs::path& path, std::string_view digest, std::uint64_t size) {
  const auto meta = platform::fs::stat(path);
  if (!meta || meta->size != size) return false;
  const auto got = library::chains::sha256_of_file(path);
  return got && *got == digest;
}

// An absent image is success with nullopt, not an error, so a caller must look at both the
// expected and the optional inside it.
template <class Picture>
std::expected<std::optional<fs::path>, MediaError> picture(http::Http& http, const config::Endpoint& endpoint,
                                                           const fs::path& folder, const std::optional<Picture>& image,
                                                           std::uint64_t cap) {
  if (!image) return std::nullopt;
  auto path = ensure(http, endpoint, folder, image->sha256, image->size, image->type, cap);
  if (!path) return std::unexpected(std::move(path.error()));
  return std::optional<fs::path>(std::move(*path));
}

}  // namespace

fs::path media_path(const fs::path& folder, std::string_view digest, std::string_view type) {
  return folder / "media" / fmt::format("{}.{}", digest, extension_of(type));
}

std::expected<fs::path, MediaError> ensure(http::Http& http, const config::Endpoint& endpoint, const fs::path& folder,
                                           std::string_view digest, std::uint64_t size, std::string_view type,
                                           std::uint64_t cap) {
  const fs::path path = media_path(folder, digest, type);
  if (cached(path, digest, size)) return path;
  // The cap is tested before the request, so an entry listed as too large costs no download.
  if (size > cap) return std::unexpected(MediaError{MediaError::Kind::Fetch, http::FetchError::too_large(cap), {}});

  auto bytes = http::fetch_checked(http, endpoint.blob_url(digest), digest, size);
  if (!bytes) {
    if (bytes.error().kind == http::CheckedError::Kind::Mismatch) return std::unexpected(MediaError{MediaError::Kind::Mismatch, {}, {}});
    return std::unexpected(MediaError{MediaError::Kind::Fetch, bytes.error().fetch, {}});
  }

  // The temporary file is made in the cache folder itself and is moved to the final name after a
  // complete write, so a failed write leaves nothing half-written at path.
  const fs::path cache = path.parent_path();
  if (auto made = platform::fs::make_dirs(cache); !made) return std::unexpected(io("could not create", cache, made.error()));
  auto file = platform::fs::TempFile::create(cache, 0666);
  if (!file) return std::unexpected(io("could not create a file in", cache, file.error()));
  if (auto w = file->write(*bytes); !w) return std::unexpected(io("could not write", file->path(), w.error()));
  if (auto r = file->replace(path); !r) return std::unexpected(io("could not put in place", path, r.error()));
  return path;
}

std::expected<std::optional<fs::path>, MediaError> cover(http::Http& http, const config::Endpoint& endpoint,
                                                         const fs::path& folder, const manifest::Item& item) {
  return picture(http, endpoint, folder, item.cover, kCoverCap);
}

std::expected<std::optional<fs::path>, MediaError> category_cover(http::Http& http, const config::Endpoint& endpoint,
                                                                  const fs::path& folder,
                                                                  const manifest::Category& category) {
  return picture(http, endpoint, folder, category.cover, kCoverCap);
}

std::expected<std::optional<fs::path>, MediaError> banner(http::Http& http, const config::Endpoint& endpoint,
                                                          const fs::path& folder, const manifest::Manifest& manifest) {
  return picture(http, endpoint, folder, manifest.banner, kBannerCap);
}

// Takes the first preview with this label; validation refuses an item with two alike. An unknown
// label gives NotListed without a request.
std::expected<fs::path, MediaError> preview(http::Http& http, const config::Endpoint& endpoint, const fs::path& folder,
                                            const manifest::Item& item, std::string_view label) {
  for (const manifest::Preview& p : item.previews)
    if (p.label == label) return ensure(http, endpoint, folder, p.sha256, p.size, p.type, kPreviewCap);
  return std::unexpected(MediaError{MediaError::Kind::NotListed, {}, {}});
}

}  // namespace catalogue::media

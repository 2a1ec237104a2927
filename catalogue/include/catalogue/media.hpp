#pragma once
// Verified local copies of the catalogue's pictures and audio previews, kept
// in the folder "media" under a folder the caller gives, one file per digest
// named "<digest>.<extension>". A kept copy is checked against the manifest on
// every request; a missing or damaged one is fetched and put in place whole.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/config.hpp"
#include "catalogue/http.hpp"
#include "catalogue/manifest/manifest.hpp"

namespace catalogue::media {

inline constexpr std::uint64_t kCoverCap = 1048576;
inline constexpr std::uint64_t kBannerCap = 2097152;
inline constexpr std::uint64_t kPreviewCap = 4194304;

struct MediaError {
  enum class Kind { NotListed, Fetch, Mismatch, Io };
  Kind kind = Kind::NotListed;
  http::FetchError fetch;  // Fetch
  std::string text;        // Io: the system's description

  std::string message() const;
  bool operator==(const MediaError&) const = default;
};

// folder/"media"/<digest>.<png|jpg|m4a|wav|bin>, the extension from the
// listed type compared whole and case-sensitively. Touches no file.
std::filesystem::path media_path(const std::filesystem::path& folder, std::string_view digest, std::string_view type);

// The cached copy when it has the listed size and digest; otherwise the blob
// fetched (a listed size above `cap` is refused first), checked and written.
std::expected<std::filesystem::path, MediaError> ensure(http::Http& http, const config::Endpoint& endpoint,
                                                        const std::filesystem::path& folder, std::string_view digest,
                                                        std::uint64_t size, std::string_view type, std::uint64_t cap);

// None when the record has no picture: no file or network is touched.
std::expected<std::optional<std::filesystem::path>, MediaError> cover(http::Http& http, const config::Endpoint& endpoint,
                                                                      const std::filesystem::path& folder,
                                                                      const manifest::Item& item);
std::expected<std::optional<std::filesystem::path>, MediaError> category_cover(http::Http& http,
                                                                               const config::Endpoint& endpoint,
                                                                               const std::filesystem::path& folder,
                                                                               const manifest::Category& category);
std::expected<std::optional<std::filesystem::path>, MediaError> banner(http::Http& http, const config::Endpoint& endpoint,
                                                                       const std::filesystem::path& folder,
                                                                       const manifest::Manifest& manifest);
// The first preview whose label has exactly these bytes; NotListed when none.
std::expected<std::filesystem::path, MediaError> preview(http::Http& http, const config::Endpoint& endpoint,
                                                         const std::filesystem::path& folder, const manifest::Item& item,
                                                         std::string_view label);

}  // namespace catalogue::media

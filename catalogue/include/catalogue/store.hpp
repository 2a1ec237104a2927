#pragma once
// The last accepted catalogue of each channel, kept as one JSON file
// ("production.json", "staging.json") in the catalogue folder. Never trusted
// on its word: every load verifies it again, and a file that no longer
// verifies counts as absent.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "catalogue/config.hpp"
#include "catalogue/manifest/manifest.hpp"

namespace catalogue::store {

// A stored file larger than this counts as absent.
inline constexpr std::uint64_t kMaxStoredBytes = 2105344;

// The stored record, in its key order (also its array form).
struct OnDisk {
  std::string manifest;   // the manifest exactly as fetched and signed
  std::string signature;  // the minisign signature file exactly as fetched
  std::optional<std::string> etag;
  std::int64_t checked_at = 0;  // seconds since 1970; missing reads as 0

  bool operator==(const OnDisk&) const = default;
};

// The record's stored bytes: the four keys in order, no blanks, etag null
// when there is none.
std::string write(const OnDisk& record);

struct Cached {
  manifest::Manifest manifest;
  std::string raw;
  std::string signature;
  std::optional<std::string> etag;
  std::int64_t checked_at = 0;

  bool operator==(const Cached&) const = default;
};

class Store {
 public:
  explicit Store(std::filesystem::path folder) : folder_(std::move(folder)) {}

  std::filesystem::path file(const config::Endpoint& endpoint) const;
  // The verified copy, or none for every problem (missing, unreadable,
  // oversized, malformed, unverifiable).
  std::optional<Cached> load(const config::Endpoint& endpoint) const;
  // Written through a temporary file (".tmp" and six letters or digits) that
  // is renamed over the channel's file; a failure leaves no temporary file.
  std::expected<void, std::error_code> save(const config::Endpoint& endpoint, const Cached& cached) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace catalogue::store

namespace catalogue::manifest::reading {
template <>
struct ShapeOf<store::OnDisk> {
  static const Shape& get();
};
}  // namespace catalogue::manifest::reading

#pragma once
// A whole catalogue built inside the program: eight categories, seventeen
// racks with every blob they list (rack files, covers, previews), category
// covers, a featured banner and its picture, served through the same fetch
// interface as a catalogue host at "quorvelle-testing:" addresses. It lets
// every catalogue screen and path run without a host, keys or signatures. It
// is never signed: its endpoint carries no trusted key, so verification can
// never accept it, and the commands take it as it is only when a developer's
// own build selects it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "catalogue/config.hpp"
#include "catalogue/http.hpp"
#include "catalogue/manifest/manifest.hpp"
#include "catalogue/testing/media.hpp"

namespace catalogue::testing {

// One test rack; every text is a constant of the program.
struct Spec {
  std::vector<Chain> chains;
  std::string id;
  std::string title;  // also the rack's name in its file and the base of the file name
  std::string category;
  std::vector<std::string> tags;
  std::string description;
  std::string live_version;  // "12.0_12300"
  std::string creator;       // "Ableton Live 12.3"
  std::string changelog;
  std::uint64_t age_days = 0;
  std::uint32_t version = 0;
  CoverStyle cover_style = CoverStyle::Stripes;
};

struct CategoryRow {
  std::string id;
  std::string title;
  std::string description;
};

// The content tables, in their order (the position is the colour's hue index
// of a category and the variation of a rack's cover).
const std::vector<CategoryRow>& category_table();
const std::vector<Spec>& rack_table();

struct TestingCatalogue {
  manifest::Manifest manifest;
  // Lower-case SHA-256 of the bytes to the bytes: exactly the digests the
  // manifest lists.
  std::unordered_map<std::string, std::string> blobs;
};

// The catalogue of this process, built on first use and shared read-only.
const TestingCatalogue& catalogue();
// Noon UTC of the day `now` falls on, in seconds (43200 before the epoch).
std::int64_t generation_time(std::chrono::system_clock::time_point now);
// The catalogue dated noon UTC of the clock's day.
TestingCatalogue build(const std::function<std::chrono::system_clock::time_point()>& clock = std::chrono::system_clock::now);
// The catalogue dated `generated_at` (seconds); only the dates depend on it.
TestingCatalogue build_at(std::int64_t generated_at);

// "quorvelle-testing://catalogue/", no prefix, no keys, staging.
config::Endpoint endpoint();

// Serves the blobs of catalogue() at the endpoint's blob addresses; every
// other address is a 404. Entity tags are ignored.
class LocalHttp final : public http::Http {
 public:
  std::expected<http::Fetched, http::FetchError> get(std::string_view url, const std::optional<std::string>& etag,
                                                     std::uint64_t cap) override;
};

// When the test catalogue was last marked loaded, from "testing.json" in the
// catalogue folder; nothing for a missing or unreadable file or value.
std::optional<std::int64_t> loaded(const std::filesystem::path& folder);

struct MarkError {
  std::error_code error;
  std::filesystem::path path;  // the file or folder the failure concerns
  std::string message() const;
};
// Writes {"checkedAt":time} as "testing.json" (0600), through a temporary
// file and a rename, creating the folder when needed.
std::expected<void, MarkError> mark_loaded(const std::filesystem::path& folder, std::int64_t time);

// "vst3:xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", "vst2:{id}" or "au:{subtype}/{maker}/{type}".
std::string plugin_key(const PluginId& id);
// One character per character: ASCII letters lower-cased, digits kept, anything else "-".
std::string slug(std::string_view text);
// The description of a category id (compared exactly); empty when unknown.
std::string description_of(std::string_view category_id);
// Appends the plug-ins of a rack, depth first, each key once.
void collect_plugins(const std::vector<Chain>& chains, std::vector<manifest::PluginNeed>& needs);
manifest::Diagram diagram_of(const std::vector<Chain>& chains);

// The maker pages of the test plug-ins live under this documentation-reserved domain.
inline constexpr std::string_view kMakerDomain = "example.com";

}  // namespace catalogue::testing

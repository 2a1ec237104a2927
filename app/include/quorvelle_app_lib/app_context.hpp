#pragma once
// The constant record the program starts from: identity, main window, content
// security policy, build and updater settings, the shell operations the page
// may call, and the asset table holding every file of the web interface
// Brotli-compressed, built into the executable at build time.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvelle_app_lib::app_context {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  // The dot-separated identifiers after "-" and after "+"; empty when absent.
  std::string pre;
  std::string build;
  // "1.0.1", with "-pre" and "+build" when present.
  std::string text() const;
  // "1.0.1"; throws std::invalid_argument for anything else.
  static SemVer parse(std::string_view text);
  // A whole semantic version, with optional pre-release and build parts; none
  // for anything else.
  static std::optional<SemVer> read(std::string_view text);
};
// Semantic-version precedence: a pre-release ranks below its release, and the
// build part plays no part.
std::strong_ordering precedence(const SemVer& a, const SemVer& b);

struct AppIdentity {
  std::string product_name;
  SemVer version;
  std::string package_name;
  std::string description;
  std::string authors;
  std::string identifier;
};

struct MainWindowConfig {
  std::string label = "main";
  std::string title;
  double width = 1457, height = 834;
  double min_width = 960, min_height = 600;
  bool hidden_title = true;
  double button_inset_x = 16, button_inset_y = 24;
  std::string background = "#121212";
  bool dark_theme = true;
  bool file_drops = true;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  // Updates count as configured only with a non-blank key and a non-blank endpoint.
  bool configured() const;
};
// The updater settings compiled into this build.
UpdaterSettings compiled_updater();

struct Grant {
  std::string module;
  std::vector<std::string> operations;
};

struct ShellGrants {
  std::string window;  // the only window the page may call from
  std::vector<Grant> grants;
  bool allows(std::string_view window_label, bool own_origin, std::string_view module, std::string_view operation) const;
};

struct AssetEntry {
  std::string_view key;                // "/index.html"
  std::span<const unsigned char> data;  // Brotli-compressed
  std::size_t size = 0;                // uncompressed
};

class AssetTable {
 public:
  AssetTable() = default;
  AssetTable(std::vector<AssetEntry> entries, std::vector<std::string> script_digests,
             std::map<std::string, std::vector<std::string>, std::less<>> page_digests);
  // The built-in table of this build.
  static AssetTable compiled();

  const std::vector<AssetEntry>& entries() const { return entries_; }
  bool contains(std::string_view key) const;
  // The entry of the key, its bytes as stored; null when the table has none.
  const AssetEntry* find(std::string_view key) const;
  // The uncompressed bytes, decoded into a fresh buffer per call.
  std::optional<std::string> get(std::string_view key) const;
  // The digests to add to the policy of that page: every script digest, then the page's own.
  std::vector<std::string> csp_digests(std::string_view key) const;
  const std::vector<std::string>& script_digests() const { return script_digests_; }

 private:
  std::vector<AssetEntry> entries_;
  std::vector<std::string> script_digests_;
  std::map<std::string, std::vector<std::string>, std::less<>> page_digests_;
};

struct AppContext {
  AppIdentity identity;
  MainWindowConfig window;
  std::string csp;
  std::string dev_url;
  std::string dist_dir;
  UpdaterSettings updater;
  ShellGrants grants;
  AssetTable assets;
};

// Builds the record; throws when a compiled-in value does not parse.
AppContext build();

// "'sha256-<base64>'" of the bytes.
std::string script_digest(std::string_view bytes);

// Adds the digests to "script-src" (created with 'self' when missing).
std::string apply_policy(std::string_view csp, const std::vector<std::string>& script_digests);

struct Served {
  std::string key;
  std::string content_type;
  std::string body;
  std::optional<std::string> csp;  // HTML only
};
// The key that answers a path of the page's own origin: the key, its ".html"
// form, its "/index.html" form, then "index.html". None only when the table
// has no page.
std::optional<std::string> served_key(const AssetTable& table, std::string_view path);
// Serves a path of the page's own origin, the key found as `served_key` finds it.
std::optional<Served> serve(const AssetTable& table, std::string_view csp, std::string_view path);
std::string content_type_for(std::string_view key);

}  // namespace quorvelle_app_lib::app_context

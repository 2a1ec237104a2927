/*
 * Gathers the app's fixed settings into one context and answers page requests from the assets
 * compiled into the program. A request path is turned into an asset key, the body is unpacked from
 * Brotli, and an HTML page also gets a content policy that carries the digests of its scripts. The
 * version type reads and orders semantic versions, and the grants decide which shell operations
 * the window may call. Apart from the throwing version parser, lookups report failure as an empty
 * result or false.
 */
#include "quorvelle_app_lib/app_context.hpp"

#include <brotli/decode.h>
#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <tuple>
#include <stdexcept>

#include "build_settings.hpp"
#include "common/text.hpp"

namespace quorvelle_app_lib::app_context {

std::string SemVer::text() const {
  std::string t = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) t += "-" + pre;
  if (!build.empty()) t += "+" + build;
  return t;
}

namespace {

bool numeric(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); }

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; numeric ones without
// leading zeros when `strict_numbers`.
bool identifiers_ok(std::string_view s, bool strict_numbers) {
  if (s.empty()) return false;
  std::size_t pos = 0;
  while (true) {
    const std::size_t end = std::min(s.find('.', pos), s.size());
    const std::string_view id = s.substr(pos, end - pos);
    if (id.empty()) return false;
    for (const char c : id)
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-')) return false;
    // With strict numbers "0" passes and "01" does not. precedence relies on this when it compares
    // numbers by their length.
    if (strict_numbers && numeric(id) && id.size() > 1 && id.front() == '0') return false;
    if (end == s.size()) return true;
    pos = end + 1;
  }
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t end = std::min(s.find('.', pos), s.size());
    out.push_back(s.substr(pos, end - pos));
    if (end == s.size()) return out;
    pos = end + 1;
  }
}

}  // namespace

// Unlike parse, this accepts a pre-release and a build part, and returns nothing instead of
// throwing on bad text.
std::optional<SemVer> SemVer::read(std::string_view text) {
  std::string_view core = text;
  std::string_view pre, build;
  bool has_pre = false, has_build = false;
  // The build part is cut off first because it may hold a dash. In "1.0.0+a-b" a search for the
  // dash first would take "b" for a pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  // The flags tell "1.0.0-" from "1.0.0": both leave pre empty, but the first has a dash with
  // nothing after it and is refused.
  if ((has_pre && !identifiers_ok(pre, true)) || (has_build && !identifiers_ok(build, false))) return std::nullopt;
  try {
    SemVer v = parse(core);
    v.pre = std::string(pre);
    v.build = std::string(build);
    return v;
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

// Build parts are ignored, so two versions that differ only there rank as equal even though their
// text differs.
std::strong_ordering precedence(const SemVer& a, const SemVer& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // A release ranks above its own pre-releases: for 1.0.0 against 1.0.0-rc this compares true with
  // false and gives greater.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() <=> b.pre.empty();
  const auto x = split_dots(a.pre), y = split_dots(b.pre);
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    const bool nx = numeric(x[i]), ny = numeric(y[i]);
    if (nx && ny) {
      // Numbers are compared as text, so their size cannot overflow. Without leading zeros the
      // longer one is larger: "9" against "10" is decided by 1 < 2, and only equal lengths need
      // the digit comparison below.
      if (x[i].size() != y[i].size()) return x[i].size() <=> y[i].size();
      if (auto c = x[i].compare(y[i]) <=> 0; c != 0) return c;
    } else if (nx != ny) {
      // A numeric identifier ranks below one with letters, so 1.0.0-1 comes before 1.0.0-alpha.
      return nx ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x[i].compare(y[i]) <=> 0; c != 0) {
      return c;
    }
  }
  // With all shared identifiers equal, the longer list ranks higher: "alpha" comes before
  // "alpha.1".
  return x.size() <=> y.size();
}

// Takes exactly three numbers and throws std::invalid_argument on anything else, including a
// pre-release or build part. read cuts those off before it calls this.
SemVer SemVer::parse(std::string_view text) {
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = i < 2 ? text.find('.', pos) : text.size();
    if (end == std::string_view::npos || end == pos) throw std::invalid_argument("not a version: " + std::string(text));
    const std::string_view piece = text.substr(pos, end - pos);
    if (piece.size() > 1 && piece.front() == '0') throw std::invalid_argument("not a version: " + std::string(text));
    const auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), *parts[i]);
    // This also catches a number too large for 64 bits, which from_chars reports through ec.
    if (ec != std::errc() || p != piece.data() + piece.size()) throw std::invalid_argument("not a version: " + std::string(text));
    pos = end + 1;
  }
  return v;
}

// Needs a key and at least one endpoint that are not blank. Text made only of white space counts
// as missing.
bool UpdaterSettings::configured() const {
  if (common::text::trim(pubkey).empty()) return false;
  for (const auto& e : endpoints)
    if (!common::text::trim(e).empty()) return true;
  return false;
}

// Refuses by default. The page must be of the app's own origin, the window label must match
// exactly, and the module and operation must be listed by name; there are no wildcards.
bool ShellGrants::allows(std::string_view label, bool own_origin, std::string_view module, std::string_view op) const {
  if (!own_origin || label != window) return false;
  for (const auto& g : grants)
    if (g.module == module)
      for (const auto& o : g.operations)
        if (o == op) return true;
  return false;
}

AssetTable::AssetTable(std::vector<AssetEntry> entries, std::vector<std::string> script_digests,
                       std::map<std::string, std::vector<std::string>, std::less<>> page_digests)
    : entries_(std::move(entries)), script_digests_(std::move(script_digests)), page_digests_(std::move(page_digests)) {}

bool AssetTable::contains(std::string_view key) const { return find(key) != nullptr; }

// The pointer refers into the table's own list, so it must not outlive the table. With duplicate
// keys the first entry wins, here and in get.
const AssetEntry* AssetTable::find(std::string_view key) const {
  for (const auto& e : entries_)
    if (e.key == key) return &e;
  return nullptr;
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  for (const auto& e : entries_) {
    if (e.key != key) continue;
    std::string out(e.size, '\0');
    // On input this is the room in the buffer, and on return the number of bytes written. A body
    // that unpacks to fewer bytes than its recorded size is refused, as is one that would need
    // more.
    std::size_t decoded = out.size();
    if (BrotliDecoderDecompress(e.data.size(), e.data.data(), &decoded, reinterpret_cast<std::uint8_t*>(out.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != e.size)
      return std::nullopt;
    return out;
  }
  return std::nullopt;
}

// The digests shared by all pages come first, then those of this page. An unknown key still gets
// the shared ones.
std::vector<std::string> AssetTable::csp_digests(std::string_view key) const {
  std::vector<std::string> out = script_digests_;
  if (const auto it = page_digests_.find(key); it != page_digests_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

// Gives the quoted form a content policy expects. The digest covers the exact bytes, so a change
// of even one space in an inline script needs a new one.
std::string script_digest(std::string_view bytes) {
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // The length macro counts the closing zero byte: 32 hash bytes make 44 characters plus one.
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, hash, sizeof hash, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// Splits the policy into directives, adds the digests to script-src and joins them again. Empty
// directives are dropped, so a trailing semicolon does no harm. Without digests the policy is only
// tidied.
std::string apply_policy(std::string_view csp, const std::vector<std::string>& digests) {
  std::vector<std::string> directives;
  std::size_t pos = 0;
  while (pos <= csp.size()) {
    const std::size_t end = csp.find(';', pos);
    const std::string_view d = common::text::trim_view(csp.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (!d.empty()) directives.emplace_back(d);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  if (!digests.empty()) {
    auto it = std::find_if(directives.begin(), directives.end(),
                           [](const std::string& d) { return d == "script-src" || d.starts_with("script-src "); });
    // A script-src replaces default-src for scripts, so a new one must name 'self' again or the
    // app's own script files would be blocked. "default-src 'self'" with digest D becomes
    // "default-src 'self'; script-src 'self' D".
    if (it == directives.end()) {
      directives.emplace_back("script-src");
      it = directives.end() - 1;
    }
    if (it->find(" 'self'") == std::string::npos) *it += " 'self'";
    for (const auto& d : digests) *it += " " + d;
  }
  std::string out;
  for (std::size_t i = 0; i < directives.size(); ++i) out += (i ? "; " : "") + directives[i];
  return out;
}

// Endings are matched with their case, so ".PNG" falls through to the general binary type.
std::string content_type_for(std::string_view key) {
  const auto ends = [&](std::string_view s) { return key.ends_with(s); };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".png")) return "image/png";
  if (ends(".json")) return "application/json";
  if (ends(".wav")) return "audio/wav";
  if (ends(".m4a")) return "audio/mp4";
  if (ends(".glb")) return "model/gltf-binary";
  if (ends(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

// Maps a request path to a key in the table; no file on disk is touched. "/artists/" loses its
// slash and is tried as "/artists", "/artists.html" and "/artists/index.html".
std::optional<std::string> served_key(const AssetTable& table, std::string_view raw_path) {
  std::string path(raw_path);
  if (!path.empty() && path.back() == '/') path.pop_back();
  path = common::text::lossy_utf8(common::text::percent_decode(path));
  std::string rel = path.empty() ? std::string("index.html") : (path.front() == '/' ? path.substr(1) : path);
  // The start page comes last, so an unknown path opens the app instead of failing. The result is
  // empty only if the table has no "/index.html" either.
  const std::string candidates[] = {"/" + rel, "/" + rel + ".html", "/" + rel + "/index.html", "/index.html"};
  for (const auto& key : candidates)
    if (table.contains(key)) return key;
  return std::nullopt;
}

std::optional<Served> serve(const AssetTable& table, std::string_view csp, std::string_view raw_path) {
  auto key = served_key(table, raw_path);
  if (!key) return std::nullopt;
  auto body = table.get(*key);
  if (!body) return std::nullopt;
  Served s{*key, content_type_for(*key), std::move(*body), std::nullopt};
  // Only pages carry a policy. The digests are looked up by the key that was found, not by the
  // requested path, since a fallback may have served another page.
  if (key->ends_with(".html")) s.csp = apply_policy(csp, table.csp_digests(*key));
  return s;
}

UpdaterSettings compiled_updater() {
  UpdaterSettings u;
  // An empty setting adds no endpoint, which leaves configured() false.
  if (!generated::kUpdateEndpoint.empty()) u.endpoints.emplace_back(generated::kUpdateEndpoint);
  u.pubkey = std::string(generated::kUpdatePubkey);
  return u;
}

AppContext build() {
  AppContext c;
  c.identity.product_name = "Quorvelle";
  // parse throws on a malformed literal, so a mistake here shows as soon as the context is built.
  c.identity.version = SemVer::parse("1.0.1");
  c.identity.package_name = "quorvelle-app";
  c.identity.description = "Quorvelle desktop app";
  c.identity.identifier = std::string(generated::kIdentifier);
  c.window.title = "Quorvelle";
  // There is no script-src here; apply_policy adds one to pages that have digests. A new custom
  // scheme must be listed under each kind of content it serves.
  c.csp =
      "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost; style-src 'self' 'unsafe-inline'; img-src "
      "'self' data: quorvelle-catalogue: http://quorvelle-catalogue.localhost; font-src 'self' data:; media-src 'self' "
      "quorvelle-audio: http://quorvelle-audio.localhost quorvelle-catalogue: http://quorvelle-catalogue.localhost";
  c.dev_url = "http://localhost:1420/";
  c.dist_dir = "../dist";
  c.updater = compiled_updater();
  c.grants.window = "main";
  // allows compares these names exactly, so an operation the page starts to use must be added here
  // before it will work.
  c.grants.grants = {
      {"app", {"name", "version", "identifier", "shell_version", "bundle_type", "supports_multiple_windows", "listen", "unlisten"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"image", {"from_rgba", "from_bytes", "from_path", "size", "rgba"}},
      {"menu", {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
                "set_as_app_menu", "set_as_window_menu", "set_as_windows_menu", "set_as_help_menu", "text", "set_text",
                "is_enabled", "set_enabled", "is_checked", "set_checked", "set_accelerator", "set_icon"}},
      {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"resources", {"close"}},
      {"tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
                "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"window", {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
                  "title", "theme", "activity_name", "scene_identifier", "is_fullscreen", "is_minimized", "is_maximized",
                  "is_focused", "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable",
                  "is_visible", "is_enabled", "is_always_on_top", "current_monitor", "primary_monitor",
                  "available_monitors", "monitor_from_point", "cursor_position", "internal_toggle_maximize",
                  "start_dragging"}},
      {"dialog", {"open"}},
  };
  c.assets = AssetTable::compiled();
  return c;
}

}  // namespace quorvelle_app_lib::app_context

/*
 * Checks a manifest that has already been read against limits and cross references.
 * Manifest::validate_with walks the top-level parts and calls Item::validate for each item, which
 * runs the small text, digest and picture checks and the recursive walk over a rack diagram. A
 * Failure is an optional message: nullopt means the rule holds, and the first message found is
 * returned at once, so later rules go unreported. The sets that spot duplicates hold string views
 * into the manifest, which must stay unchanged during a check.
 */
#include "catalogue/manifest/validation.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "common/text.hpp"
#include "library/installs/chains.hpp"

namespace catalogue::manifest {

namespace {

constexpr std::size_t kMaxCategories = 64;
constexpr std::size_t kMaxItems = 2000;
constexpr std::size_t kMaxTags = 12;
constexpr std::size_t kMaxPlugins = 64;
constexpr std::size_t kMaxPreviews = 4;
constexpr std::size_t kMaxBannerItems = 64;
// The outermost rack is level 1, so eight levels pass and a ninth fails. kMaxChains applies to one
// rack, but kMaxDevices to the whole diagram, nested racks included.
constexpr std::size_t kMaxNesting = 8;
constexpr std::size_t kMaxChains = 64;
constexpr std::size_t kMaxDevices = 512;
constexpr std::size_t kFileNameLimit = 128;
constexpr std::size_t kMakerPageLimit = 300;
// Sizes in bytes: 1 MiB for a cover, 2 MiB for a banner, 16 MiB for a rack and 4 MiB for a
// preview. A file of exactly the limit passes.
constexpr std::uint64_t kCoverBytes = 1048576;
constexpr std::uint64_t kBannerBytes = 2097152;
constexpr std::uint64_t kRackBytes = 16777216;
constexpr std::uint64_t kPreviewBytes = 4194304;
constexpr std::uint32_t kPreviewSeconds = 30;

bool blank(std::string_view text) { return common::text::trim_view(text).empty(); }

template <class F>
bool any_code_point(std::string_view text, F&& test) {
  std::size_t pos = 0;
  while (pos < text.size())
    if (test(common::text::next_code_point(text, pos))) return true;
  return false;
}

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

Failure plugin_key(std::string_view key) {
  if (!library::chains::required_plugin_from_key(key)) return fmt::format("plug-in key {} is of no known shape", key);
  return std::nullopt;
}

// The empty test is needed because all_of is true for an empty range. The 64 counts bytes, which
// equals characters here since just ASCII letters and digits pass.
Failure live_device(const DiagramDevice::Live& d) {
  const bool plain = !d.class_name.empty() && d.class_name.size() <= 64 &&
                     std::all_of(d.class_name.begin(), d.class_name.end(), ascii_alnum);
  if (!plain) return fmt::format("device class {} is not a plain name", common::text::quoted(d.class_name));
  return short_text("device name", d.name, 80);
}

// Ties the diagram to the item's plug-in list. Keys are compared as text, so a device keyed
// "vst3:a" needs a PluginNeed with that same key.
Failure plugin_device(const DiagramDevice::Plugin& d, const std::vector<PluginNeed>& plugins) {
  for (const PluginNeed& p : plugins)
    if (p.key == d.key) return std::nullopt;
  return fmt::format("the diagram names plug-in {}, which requires does not list", d.key);
}

// The caller passes one labels set for the previews of an item, so a label must be unique within
// the item but may recur in another. The set keeps a view of p.label, so p must outlive it.
Failure preview_rules(const Preview& p, std::unordered_set<std::string_view>& labels, bool allow_wav_previews) {
  if (auto f = short_text("preview label", p.label, 24)) return f;
  if (!labels.insert(p.label).second) return fmt::format("two previews are called {}", p.label);
  if (auto f = sha256("preview", p.sha256)) return f;
  if (p.type != "audio/mp4" && !(allow_wav_previews && p.type == "audio/wav")) return fmt::format("a preview of type {}", p.type);
  if (p.size < 1 || p.size > kPreviewBytes) return fmt::format("a preview of {} bytes (1 to {})", p.size, kPreviewBytes);
  if (p.seconds < 1 || p.seconds > kPreviewSeconds) return fmt::format("a preview of {} s (1 to {})", p.seconds, kPreviewSeconds);
  return std::nullopt;
}

Failure required_plugin(const PluginNeed& p) {
  if (auto f = plugin_key(p.key)) return f;
  if (auto f = short_text("plug-in name", p.name, 80)) return f;
  if (p.vendor)
    if (auto f = short_text("plug-in vendor", *p.vendor, 80)) return f;
  if (p.url)
    if (auto f = maker_page(*p.url)) return f;
  return std::nullopt;
}

std::string prefixed(std::string_view id, const std::string& message) { return fmt::format("{}: {}", id, message); }

}  // namespace

// Besides the C0 and C1 controls and DEL, this catches the Unicode embedding, override and isolate
// marks, which can make text display in an order other than its stored one. The line feed is
// decided first because it also lies below 0x1F. Tab and carriage return count as controls even
// where line feeds are allowed.
bool is_control(char32_t c, bool line_feeds_allowed) {
  if (c == U'\n') return !line_feeds_allowed;
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The limit counts characters, not bytes, and is inclusive: 80 characters pass a limit of 80.
// Empty text passes, unlike in short_text.
Failure plain_text(std::string_view label, std::string_view text, std::size_t limit, bool line_feeds_allowed) {
  if (common::text::char_count(text) > limit) return fmt::format("{} is longer than {} characters", label, limit);
  if (any_code_point(text, [&](char32_t c) { return is_control(c, line_feeds_allowed); }))
    return fmt::format("{} holds a control character", label);
  return std::nullopt;
}

Failure short_text(std::string_view label, std::string_view text, std::size_t limit) {
  if (blank(text)) return fmt::format("{} is empty", label);
  return plain_text(label, text, limit, false);
}

// For text that must work as a file or folder name. Slashes and the colon are refused, the leading
// dot test also rules out "." and "..", and the trim comparison refuses white space at either end.
// So "Deep Bass" passes while "Bass/Deep" and " Bass" fail.
Failure folder_name(std::string_view label, std::string_view text, std::size_t limit) {
  if (blank(text)) return fmt::format("{} is empty", label);
  if (auto f = plain_text(label, text, limit, false)) return f;
  const bool named = text.find_first_of("/:\\") == std::string_view::npos && !text.starts_with('.') &&
                     common::text::trim_view(text).size() == text.size();
  if (!named) return fmt::format("{} {} cannot be a file name", label, common::text::quoted(text));
  return std::nullopt;
}

// Takes 1 to 64 bytes of a-z, 0-9 and single inner hyphens: "deep-bass-2" passes, "-bass" and
// "deep--bass" do not. bytes_ok is tested first, as front() and back() need text that is not
// empty.
Failure slug(std::string_view label, std::string_view text) {
  const bool bytes_ok = !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
  if (!bytes_ok || text.front() == '-' || text.back() == '-' || text.find("--") != std::string_view::npos)
    return fmt::format("{} {} is not a lowercase slug", label, common::text::quoted(text));
  return std::nullopt;
}

// Uppercase hex is refused, so a digest has one spelling; the media cache compares digests as text
// and names files after them.
Failure sha256(std::string_view label, std::string_view text) {
  const bool hex = text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  if (!hex) return fmt::format("{} sha256 {} is not 64 lowercase hex characters", label, common::text::quoted(text));
  return std::nullopt;
}

// Width and height are not looked at here; validate_with compares them for the banner.
Failure picture(std::string_view label, const Image& image, std::uint64_t limit) {
  if (auto f = sha256(label, image.sha256)) return f;
  if (image.type != "image/png" && image.type != "image/jpeg") return fmt::format("a {} of type {}", label, image.type);
  if (image.size < 1 || image.size > limit) return fmt::format("a {} of {} bytes (1 to {})", label, image.size, limit);
  return std::nullopt;
}

// The suffix test runs on a lowercased copy, so "Pad.ADG" passes, and the size test refuses a bare
// ".adg". folder_name then applies its rules to the name as written.
Failure file_name(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (!lower.ends_with(".adg") || lower.size() <= 4 || common::text::char_count(name) > kFileNameLimit)
    return fmt::format("file name {} is not a .adg of at most {} characters", common::text::quoted(name), kFileNameLimit);
  return folder_name("file name", name, kFileNameLimit);
}

Failure maker_page(std::string_view address) {
  constexpr std::string_view scheme = "https://";
  const bool shaped = address.starts_with(scheme) && address.size() > scheme.size() && address[scheme.size()] != '/' &&
                      common::text::char_count(address) <= kMakerPageLimit &&
                      !any_code_point(address, [](char32_t c) {
                        return common::text::is_white_space(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == U'"' ||
                               c == U'<' || c == U'>' || c == U'\\';
                      });
  if (!shaped) return fmt::format("maker's page {} is not an https:// address of at most {} characters", common::text::quoted(address), kMakerPageLimit);
  return std::nullopt;
}

// devices is shared by reference through the whole recursion, while depth grows by one per nested
// rack. A rack counts as a device too: one chain holding a rack with two plain devices inside
// gives 3. The depth test comes before the loop, so recursion goes no further than level 9.
Failure diagram_chains(const std::vector<DiagramChain>& chains, std::size_t depth, std::size_t& devices,
                       const std::vector<PluginNeed>& plugins) {
  if (depth > kMaxNesting) return fmt::format("racks nested more than {} deep", kMaxNesting);
  if (chains.size() > kMaxChains) return fmt::format("a rack of more than {} chains", kMaxChains);
  for (const DiagramChain& chain : chains) {
    if (chain.name)
      if (auto f = plain_text("chain name", *chain.name, 80, false)) return f;
    for (const DiagramDevice& device : chain.devices) {
      if (++devices > kMaxDevices) return fmt::format("a diagram of more than {} devices", kMaxDevices);
      Failure f;
      if (const auto* live = std::get_if<DiagramDevice::Live>(&device.value)) {
        f = live_device(*live);
      } else if (const auto* plugin = std::get_if<DiagramDevice::Plugin>(&device.value)) {
        f = plugin_device(*plugin, plugins);
      } else if (const auto* rack = std::get_if<DiagramDevice::Rack>(&device.value)) {
        if (rack->name) f = plain_text("rack name", *rack->name, 80, false);
        // A bad rack name skips the descent, so its message is not overwritten.
        if (!f) f = diagram_chains(rack->chains, depth + 1, devices, plugins);
      }
      if (f) return f;
    }
  }
  return std::nullopt;
}

// Does not check id; validate_with does that first and puts the id in front of the message
// returned here. manifest supplies the categories and licences the item refers to.
std::optional<std::string> Item::validate(const Manifest& manifest, bool allow_wav_previews) const {
  if (version == 0) return "version starts at 1";
  if (auto f = folder_name("title", title, 80)) return f;
  if (auto f = plain_text("description", description, 600, true)) return f;
  if (auto f = plain_text("changelog", changelog, 200, true)) return f;
  if (!manifest.category(category)) return fmt::format("category {} is not listed", category);
  if (tags.size() > kMaxTags) return fmt::format("more than {} tags", kMaxTags);
  for (const std::string& tag : tags)
    if (auto f = short_text("tag", tag, 24)) return f;
  if (auto f = short_text("publishedAt", published_at, 40)) return f;
  if (auto f = short_text("updatedAt", updated_at, 40)) return f;
  if (min_app_version)
    if (auto f = short_text("minAppVersion", *min_app_version, 20)) return f;
  if (!manifest.licenses.contains(license)) return fmt::format("licence {} is not in the catalogue", license);
  if (requires_.live_minor_version)
    if (auto f = short_text("liveMinorVersion", *requires_.live_minor_version, 20)) return f;
  if (requires_.plugins.size() > kMaxPlugins) return fmt::format("more than {} plug-ins", kMaxPlugins);
  for (const PluginNeed& p : requires_.plugins)
    if (auto f = required_plugin(p)) return f;
  if (chain) {
    // Just the outermost rack must have a chain; diagram_chains lets a nested rack with none pass.
    if (chain->chains.empty()) return "a diagram with no chain";
    std::size_t devices = 0;
    if (auto f = diagram_chains(chain->chains, 1, devices, requires_.plugins)) return f;
  }
  // Must come before the uses of files.front() below, which is undefined on an empty vector.
  if (files.size() != 1) return fmt::format("{} files. Manifest schema 1 carries exactly one rack.", files.size());
  if (auto f = file_name(files.front().name)) return f;
  if (auto f = sha256("rack", files.front().sha256)) return f;
  if (files.front().size < 1 || files.front().size > kRackBytes)
    return fmt::format("a rack of {} bytes (1 to {})", files.front().size, kRackBytes);
  if (cover)
    if (auto f = picture("cover", *cover, kCoverBytes)) return f;
  if (previews.size() > kMaxPreviews) return fmt::format("more than {} previews", kMaxPreviews);
  std::unordered_set<std::string_view> labels;
  for (const Preview& p : previews)
    if (auto f = preview_rules(p, labels, allow_wav_previews)) return f;
  return std::nullopt;
}

// The order matters: removed_ids has to be full before the item loop consults it, and featured
// comes last, so the ids it names are looked up among items that already passed.
std::optional<std::string> Manifest::validate_with(bool allow_wav_previews) const {
  if (schema != 1) return fmt::format("schema {} is not {}", schema, 1);
  if (sequence == 0) return "sequence starts at 1";
  if (auto f = short_text("generatedAt", generated_at, 40)) return f;
  if (min_app_version)
    if (auto f = short_text("minAppVersion", *min_app_version, 20)) return f;

  if (categories.size() > kMaxCategories) return fmt::format("more than {} categories", kMaxCategories);
  std::unordered_set<std::string_view> category_ids;
  for (const Category& c : categories) {
    if (auto f = slug("category id", c.id)) return f;
    if (!category_ids.insert(c.id).second) return fmt::format("category {} is listed twice", c.id);
    if (auto f = folder_name("category title", c.title, 40)) return f;
    if (auto f = plain_text("description", c.description, 200, false)) return prefixed(c.id, *f);
    if (c.cover)
      if (auto f = picture("cover", *c.cover, kCoverBytes)) return prefixed(c.id, *f);
  }

  if (banner) {
    if (auto f = picture("banner", *banner, kBannerBytes)) return f;
    // A square is refused too: 800 by 800 fails, 801 by 800 passes.
    if (banner->width <= banner->height)
      return fmt::format("a banner of {} by {} (it must be wider than tall)", banner->width, banner->height);
  }

  if (items.size() > kMaxItems) return fmt::format("more than {} items", kMaxItems);
  std::unordered_set<std::string_view> removed_ids;
  for (const Removed& r : removed) {
    if (auto f = slug("removed id", r.id)) return f;
    if (!removed_ids.insert(r.id).second) return fmt::format("{} is removed twice", r.id);
    if (auto f = short_text("removedAt", r.removed_at, 40)) return f;
  }

  for (const auto& [key, text] : licenses) {  // the map's byte order
    if (auto f = slug("licence id", key)) return f;
    if (auto f = plain_text("licence", text, 2000, true)) return f;
  }

  std::unordered_set<std::string_view> item_ids;
  for (const Item& i : items) {
    if (auto f = slug("item id", i.id)) return f;
    if (!item_ids.insert(i.id).second) return fmt::format("item {} is listed twice", i.id);
    if (removed_ids.contains(i.id)) return fmt::format("{} was removed, and an id is never used again", i.id);
    if (auto f = i.validate(*this, allow_wav_previews)) return prefixed(i.id, *f);
  }

  if (featured) {
    if (auto f = short_text("banner title", featured->title, 80)) return f;
    if (auto f = plain_text("banner subtitle", featured->subtitle, 200, false)) return f;
    // A manifest may leave featured out, but one that has it must name 1 to 64 items.
    if (featured->items.empty() || featured->items.size() > kMaxBannerItems)
      return fmt::format("a banner holds 1 to {} chains", kMaxBannerItems);
    std::unordered_set<std::string_view> shown;
    for (const std::string& id : featured->items) {
      if (!item(id)) return fmt::format("the banner names {}, which is not listed", id);
      if (!shown.insert(id).second) return fmt::format("the banner names {} twice", id);
    }
  }
  return std::nullopt;
}

}  // namespace catalogue::manifest

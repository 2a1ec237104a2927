// Reading the browser Places out of Library.cfg.

#include <string>
#include <vector>

#include "als_core/live_library.hpp"
#include "als_core/live_places.hpp"
#include "als_core/reader/helpers.hpp"
#include "als_core/xml.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"

namespace als_core::live_places {
namespace fs = std::filesystem;

namespace {

// Needs a Path that is not blank; otherwise the entry yields no Place. A missing or blank
// DisplayName is replaced by the last folder name, so "/Disk/Samples" becomes "Samples".
std::optional<Place> place_of(const xml::Element& el) {
  const auto raw_path = reader::helpers::attr_str(el, "Path");
  if (!raw_path) return std::nullopt;
  std::string path = common::text::trim(*raw_path);
  if (path.empty()) return std::nullopt;
  std::string name = common::text::trim(reader::helpers::attr_str(el, "DisplayName").value_or(std::string()));
  // Without a display name Live shows the folder's own name (none for "/").
  if (name.empty()) {
    const auto parts = common::paths::components(path);
    if (!parts.empty() && parts.back() != "/" && parts.back() != "." && parts.back() != "..") {
      name = common::text::lossy_utf8(parts.back());
    }
  }
  return Place{fs::path(std::move(path)), std::move(name)};
}

}  // namespace

// Gives the Places in document order together with the auto-update setting. Nothing is returned
// for XML that is broken at any point, even after Places were found, which differs from an intact
// document that lists none.
std::optional<std::pair<std::vector<Place>, std::optional<bool>>> parse_places(std::string_view text) {
  xml::Reader reader(text);
  std::vector<std::string> open;
  std::vector<Place> places;
  std::optional<bool> auto_update;
  std::size_t top_level = 0;
  const auto on_tag = [&](const xml::Element& el) {
    // Runs before the element is pushed, so an empty stack means a top-level element. The count is
    // checked at the end to insist on a single root.
    if (open.empty()) ++top_level;
    if (el.name == "IsAutoUpdateBrowserEnabled" && !open.empty() && open.back() == "ContentLibrary") {
      const std::string v = common::text::trim(reader::helpers::attr_str(el, "Value").value_or(std::string()));
      // Three outcomes: true, false, or unknown for a missing value or other text. If the element
      // is repeated, the last one decides.
      auto_update = v == "true" ? std::optional(true) : v == "false" ? std::optional(false) : std::nullopt;
    } else if (el.name == "UserFolderInfo" && open.size() >= 2 && open.back() == "UserFolderInfoList" &&
               open[open.size() - 2] == "ContentLibrary") {
      if (auto place = place_of(el)) places.push_back(std::move(*place));
    }
  };
  for (;;) {
    auto ev = reader.next();
    if (!ev) return std::nullopt;
    // Tested outside the switch, where a break would leave only the switch and not the loop.
    if (ev->kind == xml::EventKind::Eof) break;
    switch (ev->kind) {
      case xml::EventKind::Start:
        on_tag(ev->element());
        open.emplace_back(ev->name);
        break;
      case xml::EventKind::Empty:
        on_tag(ev->element());
        break;
      case xml::EventKind::End:
        if (open.empty()) return std::nullopt;  // an end tag with nothing open
        open.pop_back();
        break;
      default:
        break;
    }
  }
  // Stricter than the User Library reading: one root, closed.
  if (!open.empty() || top_level != 1) return std::nullopt;
  return std::pair{std::move(places), auto_update};
}

// A missing home folder is reported in the same way as a home without a usable Live folder.
PlacesRead live_places() {
  const auto root = prefs_dir();
  if (!root) return NoLive{};
  return live_places_in(*root);
}

// Separates two failures for the caller: NoLive when no cfg was found, and CfgUnreadable, with the
// version, when the chosen one cannot be read or parsed. There is no second attempt with an older
// version.
PlacesRead live_places_in(const fs::path& prefs_root) {
  const auto list = live_library::candidates(prefs_root);
  const live_library::CfgCandidate* chosen = live_library::newest(list);
  if (!chosen) return NoLive{};
  const auto text = live_library::read_cfg_text(chosen->cfg_path);
  if (!text) return CfgUnreadable{chosen->version};
  auto parsed = parse_places(*text);
  if (!parsed) return CfgUnreadable{chosen->version};
  LivePlaces out;
  out.live_version = chosen->version;
  out.places = std::move(parsed->first);
  out.browser_auto_update = parsed->second;
  // The same text is parsed a second time for the User Library. If it names none, the Places are
  // still returned, just without that entry.
  if (const auto lib = live_library::parse_library_cfg(*text)) {
    // The location comes straight from the cfg; unlike user_library_in, this neither checks that
    // the folder exists nor falls back to a default.
    out.user_library_place = Place{fs::path(lib->first) / lib->second, lib->second};
  }
  return Read{std::move(out)};
}

}  // namespace als_core::live_places

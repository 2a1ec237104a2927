// Reading Library.cfg: the User Library location and the pack folders.

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "als_core/live_library.hpp"
#include "als_core/reader/helpers.hpp"
#include "als_core/resolve/user_library_candidates.hpp"
#include "als_core/xml.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "platform/fs.hpp"
#include "platform/system_roots.hpp"

namespace als_core::live_library {
namespace fs = std::filesystem;

namespace {

// True when the innermost open elements are exactly `enclosing`, outermost first.
bool enclosed_by(const std::vector<std::string>& open, std::initializer_list<std::string_view> enclosing) {
  // Guards the iterator arithmetic below, which would otherwise start before the beginning of the
  // vector. Elements further out than the given names are not looked at.
  if (open.size() < enclosing.size()) return false;
  auto it = open.end() - static_cast<std::ptrdiff_t>(enclosing.size());
  for (std::string_view name : enclosing) {
    if (*it++ != name) return false;
  }
  return true;
}

// Walks the start and self-closing tags of a Library.cfg with the names of
// their enclosing open elements. False when the XML reader reported an error.
template <typename OnTag>
bool walk(std::string_view text, OnTag&& on_tag) {
  xml::Reader reader(text);
  std::vector<std::string> open;
  for (;;) {
    auto ev = reader.next();
    if (!ev) return false;
    switch (ev->kind) {
      case xml::EventKind::Start:
        // Called before the push, so the callback sees the ancestors of the element and not the
        // element itself.
        on_tag(open, ev->element());
        open.emplace_back(ev->name);
        break;
      case xml::EventKind::Empty:
        on_tag(open, ev->element());
        break;
      case xml::EventKind::End:
        // A stray end tag is tolerated here, whereas parse_places rejects the document for it.
        if (!open.empty()) open.pop_back();
        break;
      case xml::EventKind::Eof:
        return true;
      default:
        break;
    }
  }
}

bool is_folder(const fs::path& p) {
  const auto m = platform::fs::stat(p);
  return m && m->is_dir();
}

}  // namespace

// Gives the parent folder and the folder name as two trimmed strings, such as "/Volumes/Disk" and
// "User Library"; the caller joins them. Both must be non-empty, and an XML error anywhere
// discards values already found, unlike in parse_pack_cfg.
std::optional<std::pair<std::string, std::string>> parse_library_cfg(std::string_view text) {
  std::string project_path, project_name;
  const bool ok = walk(text, [&](const std::vector<std::string>& open, const xml::Element& el) {
    if (el.name != "ProjectPath" && el.name != "ProjectName") return;
    if (!enclosed_by(open, {"ContentLibrary", "UserLibrary", "LibraryProject"})) return;
    // A later element without a value empties what an earlier one said.
    std::string value = reader::helpers::attr_str(el, "Value").value_or(std::string());
    (el.name == "ProjectPath" ? project_path : project_name) = std::move(value);
  });
  if (!ok) return std::nullopt;
  std::string p = common::text::trim(project_path), n = common::text::trim(project_name);
  if (p.empty() || n.empty()) return std::nullopt;
  return std::pair{std::move(p), std::move(n)};
}

PackCfg parse_pack_cfg(std::string_view text) {
  PackCfg out;
  // An XML error ends the reading like the end of the document: a file cut
  // short keeps the entries before the cut.
  walk(text, [&](const std::vector<std::string>& open, const xml::Element& el) {
    if (el.name == "PreferredFactoryPacksInstallationPath" && enclosed_by(open, {"ContentLibrary"})) {
      // Assigned for each matching element, so the last one decides.
      out.preferred = reader::helpers::attr_str(el, "Value");
    } else if (el.name == "LibrarySliceInfo" && enclosed_by(open, {"ContentLibrary", "SliceInfoList"})) {
      // A slice without a Path is dropped, but one without a DisplayName is kept with no name.
      if (auto path = reader::helpers::attr_str(el, "Path")) {
        out.slices.emplace_back(reader::helpers::attr_str(el, "DisplayName"), std::move(*path));
      }
    }
  });
  return out;
}

// Tries the configured folder first and falls back in stages. No cfg, an unreadable one or one
// without a usable location all lead to platform_default. The version is filled in only when the
// answer comes from the cfg, so an empty version marks a default.
UserLibrary user_library_in(const fs::path& prefs_root, const fs::path& home) {
  const auto list = candidates(prefs_root);
  const CfgCandidate* chosen = newest(list);
  if (!chosen) return platform_default(home);
  const auto text = read_cfg_text(chosen->cfg_path);
  if (!text) return platform_default(home);
  const auto cfg = parse_library_cfg(*text);
  if (!cfg) return platform_default(home);
  fs::path configured = fs::path(cfg->first) / cfg->second;
  if (is_folder(configured)) return {std::move(configured), chosen->version, true};
  // A User Library on a disconnected drive: use a default one that exists.
  for (const auto& p : resolve::user_library_candidates(home)) {
    // One existing default is enough reason to switch; platform_default then repeats the scan and
    // returns the first that exists.
    if (is_folder(p)) return platform_default(home);
  }
  // Neither the configured folder nor a default exists, so the configured location is reported
  // with false, which tells the caller where the library was expected.
  return {std::move(configured), chosen->version, false};
}

UserLibrary user_library() {
  const auto home = platform::system_roots::home_dir();
  if (!home) return {};
  return user_library_in(default_prefs_dir(*home), *home);
}

// Collects folders in order of precedence: the preferred path, the slices as listed, then the two
// standard folders under home. The standard ones are added even when no cfg can be read. The
// result holds only folders that exist, each once.
std::vector<PackRoot> pack_roots_in(const fs::path& prefs_root, const fs::path& home) {
  std::vector<std::pair<std::optional<std::string>, std::string>> raw;
  const auto list = candidates(prefs_root);
  if (const CfgCandidate* chosen = newest(list)) {
    if (const auto text = read_cfg_text(chosen->cfg_path)) {
      PackCfg cfg = parse_pack_cfg(*text);
      // A value of white space alone counts as not set. The trimming here is just a test, as the
      // loop below trims the text again before use.
      if (cfg.preferred && !common::text::trim_view(*cfg.preferred).empty()) {
        raw.emplace_back(std::nullopt, std::move(*cfg.preferred));
      }
      for (auto& slice : cfg.slices) raw.push_back(std::move(slice));
    }
  }
  raw.emplace_back(std::nullopt, (home / "Music" / "Ableton" / "Factory Packs").native());
  raw.emplace_back(std::nullopt, (home / "Music" / "Ableton" / "Packs").native());

  std::vector<PackRoot> out;
  for (auto& [name, path_text] : raw) {
    const fs::path path{std::string(common::text::trim_view(path_text))};
    if (path.empty() || !is_folder(path)) continue;
    const bool seen =
        std::any_of(out.begin(), out.end(), [&](const PackRoot& r) { return common::paths::equal(r.path, path); });
    // The first mention wins together with its name. If the preferred path is also listed as a
    // slice, the entry stays without a name, because the preferred path is added first and has
    // none.
    if (!seen) out.push_back({path, std::move(name)});
  }
  return out;
}

std::vector<PackRoot> pack_roots() {
  const auto home = platform::system_roots::home_dir();
  // Without a home folder there is neither a preferences root nor a standard folder to try, so the
  // list is empty.
  if (!home) return {};
  return pack_roots_in(default_prefs_dir(*home), *home);
}

}  // namespace als_core::live_library

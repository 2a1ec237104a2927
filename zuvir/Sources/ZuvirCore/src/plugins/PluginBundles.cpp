/*
 * Finds out which maker stands behind a plug-in from the Audio Unit, VST3 and VST2 bundles on
 * disk. scan walks the plug-in folders, reads each bundle's metadata and feeds the add functions,
 * which fill maps from normalized names to makers taken from bundle IDs. maker and vst2Path later
 * look up a LaunchItem in those maps, so scanning has to come first. Where several candidates
 * remain, the lookups give no answer instead of picking one.
 */
#include "ZuvirCore/PluginBundles.hpp"

#include <system_error>

#include "text/IdPath.hpp"
#include "ZuvirCore/LibraryGroups.hpp"
#include "ZuvirCore/PluginRoleTable.hpp"
#include "ZuvirCore/SmallFile.hpp"
#include "ZuvirCore/Text.hpp"

namespace ZuvirCore {

namespace fs = std::filesystem;

namespace {

// Both the add functions and the lookups build their keys with this; a name keyed in another way
// on one side would never be found.
std::string nameKey(std::string_view name) { return LibraryGroups::pluginName(name).key; }

// The pieces of a text split at every ": ", empty pieces kept.
std::vector<std::string_view> splitAtColon(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // "A: B: C" gives three pieces and "A: " gives "A" and an empty one. The result always has at
  // least one piece.
  for (std::size_t at = text.find(": "); at != std::string_view::npos; at = text.find(": ", start)) {
    out.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  out.push_back(text.substr(start));
  return out;
}

// The plug-in part of "Maker: Plug-in": everything after the first piece,
// or the whole name when there is no ": ".
std::string pluginPart(const std::vector<std::string_view>& pieces, std::string_view whole) {
  if (pieces.size() < 2) return std::string(whole);
  std::string out(pieces[1]);
  for (std::size_t i = 2; i < pieces.size(); ++i) out.append(": ").append(pieces[i]);
  return out;
}

// The file name without its last extension.
std::string stem(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto ext = IdPath::extension(name);
  // The extra 1 is the dot: "Synth.component" loses 9 + 1 characters and becomes "Synth".
  return ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
}

// Works on the text alone, without resolving links. Trailing slashes go, except for the root, so
// that scan can compare paths by prefix.
std::string standardized(const fs::path& path) {
  std::string s = path.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Returns null both for an unknown key and for one with several makers. The pointer leads into the
// map and holds only while that entry stays.
const std::string* onlyOne(const std::map<std::string, std::set<std::string>, std::less<>>& map, const std::string& key) {
  const auto it = map.find(key);
  if (it == map.end() || it->second.size() != 1) return nullptr;
  return &*it->second.begin();
}

}  // namespace

const std::set<std::string, std::less<>>& PluginBundles::reverseDNSRoots() {
  static const std::set<std::string, std::less<>> roots = {"com", "net", "org", "io", "co", "de", "fr", "uk",
                                                           "nl",  "se",  "ch",  "it", "es", "dk", "no", "fi",
                                                           "at",  "be",  "jp",  "au", "ca", "us", "eu", "info"};
  return roots;
}

const std::set<std::string, std::less<>>& PluginBundles::secondLevels() {
  static const std::set<std::string, std::less<>> levels = {"co", "com", "net", "org"};
  return levels;
}

std::string PluginBundles::compact(std::string_view text) { return Text::withoutWhiteSpace(Text::trim(Text::fold(text))); }

PluginBundles PluginBundles::scan(const fs::path& home) {
  const auto dirs = [&](const char* name) {
    return std::vector<fs::path>{fs::path("/Library/Audio/Plug-Ins") / name, home / "Library/Audio/Plug-Ins" / name};
  };
  return scan(dirs("Components"), dirs("VST3"), dirs("VST"));
}

PluginBundles PluginBundles::scan(const std::vector<fs::path>& componentDirs, const std::vector<fs::path>& vst3,
                                  const std::vector<fs::path>& vst2) {
  PluginBundles out;
  for (const auto& found : bundles(componentDirs, "component")) {
    const auto plist = infoPlist(found.url);
    const auto bundleID = plist ? plist->textMember("CFBundleIdentifier") : std::nullopt;
    std::vector<AudioUnitEntry> entries;
    // One component bundle can declare several units, and each named one becomes an entry.
    if (const auto components = plist ? plist->member("AudioComponents") : std::nullopt)
      for (const auto& component : components->items())
        if (const auto name = component.textMember("name"))
          entries.push_back({PluginRoleTable::capped(*name), component.textMember("type")});
    // With no named unit in the plist the file name stands in. It has no type, so addAU can learn
    // a maker from it but no role.
    if (entries.empty()) entries.push_back({stem(found.url), std::nullopt});
    out.addAU(bundleID, entries);
  }
  for (const auto& found : bundles(vst3, "vst3")) {
    // The file name is always among the names, with or without module info; class names are added
    // to it.
    std::vector<std::string> names{stem(found.url)};
    if (const auto info = moduleInfo(found.url))
      for (auto& c : PluginRoleTable::vst3Classes(*info)) names.push_back(std::move(c.name));
    const auto plist = infoPlist(found.url);
    out.addVST3(plist ? plist->textMember("CFBundleIdentifier") : std::nullopt, names);
  }
  for (const auto& found : bundles(vst2, "vst")) {
    const std::string dir = standardized(found.dir), path = standardized(found.url);
    // Path below the scanned folder: "/x/VST/Maker/Synth.vst" found in "/x/VST" becomes
    // "Maker/Synth.vst". The added slash keeps a sibling such as "/x/VST-old" from matching.
    const std::string relative =
        path.starts_with(dir + "/") ? path.substr(dir.size() + 1) : found.url.filename().string();
    const auto plist = infoPlist(found.url);
    out.addVST2(plist ? plist->textMember("CFBundleIdentifier") : std::nullopt, relative);
  }
  return out;
}

void PluginBundles::addAU(const std::optional<std::string>& bundleID, const std::vector<AudioUnitEntry>& units) {
  // Roles are recorded in a pass of their own because they need no bundle ID, while the maker pass
  // below is skipped without one.
  for (const auto& unit : units) {
    if (!unit.type) continue;
    const auto role = ItemRole::fromAudioUnitType(*unit.type);
    if (!role) continue;
    const std::string name = Text::trimHorizontal(pluginPart(splitAtColon(unit.name), unit.name));
    if (name.empty()) continue;
    // An instrument stays an instrument, whatever the bundle declares later.
    const auto [it, added] = auRoles_.try_emplace(name, *role);
    // Among the other roles the last one declared wins; a later instrument also replaces them.
    if (!added && it->second != ItemRole::instrument) it->second = *role;
  }
  const auto maker = bundleID ? makerFromBundleID(*bundleID) : std::nullopt;
  if (!maker) return;
  for (const auto& unit : units) {
    const auto pieces = splitAtColon(unit.name);
    const std::string key = nameKey(pluginPart(pieces, unit.name));
    // The prefix keeps Audio Unit and VST3 names apart within the same map.
    byName_["au:" + key].insert(*maker);
    // Only names of the form "Maker: Plug-in" get this narrower key, which tells apart equally
    // named plug-ins of different makers.
    if (pieces.size() >= 2) byMaker_["au:" + compact(pieces[0]) + ":" + key].insert(*maker);
  }
}

void PluginBundles::addAU(const std::optional<std::string>& bundleID, const std::vector<std::string>& names) {
  std::vector<AudioUnitEntry> units;
  for (const auto& name : names) units.push_back({name, std::nullopt});
  addAU(bundleID, units);
}

void PluginBundles::addVST3(const std::optional<std::string>& bundleID, const std::vector<std::string>& names) {
  const auto maker = bundleID ? makerFromBundleID(*bundleID) : std::nullopt;
  if (!maker) return;
  for (const auto& name : names) byName_["vst3:" + nameKey(name)].insert(*maker);
}

void PluginBundles::addVST2(const std::optional<std::string>& bundleID, std::string_view path) {
  // Stored in lower case and without the extension, so "Maker/Synth.vst" becomes "maker/synth",
  // the form that vst2Bundle compares with the end of an item's id.
  std::string stored = Text::lower(path);
  if (stored.ends_with(".vst")) stored.resize(stored.size() - 4);
  const std::size_t slash = path.rfind('/');
  const std::string last(slash == std::string_view::npos ? path : path.substr(slash + 1));
  const std::string key = nameKey(stem(last));
  // Kept even when no maker is known, since vst2Path needs only the path.
  vst2_[key].push_back({std::move(stored), bundleID ? makerFromBundleID(*bundleID) : std::nullopt});
}

std::optional<std::string> PluginBundles::makerFromBundleID(std::string_view bundleID) {
  // The pieces between dots in compact form; empty ones dropped.
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= bundleID.size()) {
    const std::size_t dot = bundleID.find('.', start);
    const std::size_t end = dot == std::string_view::npos ? bundleID.size() : dot;
    if (std::string piece = compact(bundleID.substr(start, end - start)); !piece.empty()) pieces.push_back(std::move(piece));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  const std::size_t n = pieces.size();
  if (n < 2) return std::nullopt;
  std::size_t at = 0;
  // Skips a leading domain root: "com.acme.synth" gives "acme", while "acme.synth" has no root and
  // gives its first piece.
  if (reverseDNSRoots().contains(pieces[0])) {
    at = 1;
    // A two-letter root may be followed by a second level, which is skipped too:
    // "uk.co.acme.synth" gives "acme".
    if (n != 2 && Text::characters(pieces[0]).size() == 2 && secondLevels().contains(pieces[1])) at = 2;
  }
  // At least one piece has to follow the maker, so "com.acme" gives nothing.
  if (at + 1 >= n) return std::nullopt;
  return pieces[at];
}

const PluginBundles::VST2Bundle* PluginBundles::vst2Bundle(const LaunchItem& item) const {
  if (item.format != "VST") return nullptr;
  const auto it = vst2_.find(nameKey(item.name));
  if (it == vst2_.end()) return nullptr;
  const std::string id = Text::lower(item.id);
  // The slash put before each stored path in the loop makes whole components match: an id ending
  // in "/mysynth" doesn't match "synth". Matches are counted so that two equally good ones can be
  // told from one.
  const VST2Bundle* match = nullptr;
  int matches = 0;
  for (const auto& bundle : it->second)
    if (id.ends_with("/" + bundle.path)) match = &bundle, ++matches;
  if (matches == 1) return match;
  // If no path fits, a single bundle with this name is still accepted; with several there is
  // nothing to choose by.
  if (matches == 0 && it->second.size() == 1) return &it->second.front();
  return nullptr;
}

std::optional<std::string> PluginBundles::maker(const LaunchItem& item) const {
  if (!item.format) return std::nullopt;
  const std::string key = nameKey(item.name);
  if (*item.format == "AU") {
    // The folder of an Audio Unit item names its manufacturer second.
    std::vector<std::string_view> folder;
    std::string_view rest = item.folder;
    // Splits at " / "; without a separator substr takes the whole rest and the loop ends after one
    // piece.
    for (std::size_t at = rest.find(" / "); ; at = rest.find(" / ")) {
      folder.push_back(rest.substr(0, at));
      if (at == std::string_view::npos) break;
      rest = rest.substr(at + 3);
    }
    if (folder.size() >= 2)
      if (const auto* m = onlyOne(byMaker_, "au:" + compact(folder[1]) + ":" + key)) return *m;
    // Falls back to the name alone when the folder names no manufacturer or the narrower key isn't
    // unique. This still requires that all bundles with that name agree on the maker.
    if (const auto* m = onlyOne(byName_, "au:" + key)) return *m;
    return std::nullopt;
  }
  if (*item.format == "VST3") {
    if (const auto* m = onlyOne(byName_, "vst3:" + key)) return *m;
    return std::nullopt;
  }
  if (*item.format == "VST")
    if (const auto* bundle = vst2Bundle(item)) return bundle->maker;
  return std::nullopt;
}

// The path comes back as addVST2 stored it: lower case, relative to the scanned folder and without
// ".vst".
std::optional<std::string> PluginBundles::vst2Path(const LaunchItem& item) const {
  const auto* bundle = vst2Bundle(item);
  return bundle ? std::optional<std::string>(bundle->path) : std::nullopt;
}

std::optional<std::string> PluginBundles::moduleInfo(const fs::path& bundle) {
  // The copy under Resources takes precedence; the one directly in Contents is read only if that
  // fails.
  if (auto bytes = SmallFile::read(bundle / "Contents/Resources/moduleinfo.json", maxMetadataBytes)) return bytes;
  return SmallFile::read(bundle / "Contents/moduleinfo.json", maxMetadataBytes);
}

std::optional<PropertyList> PluginBundles::infoPlist(const fs::path& bundle) {
  const auto bytes = SmallFile::read(bundle / "Contents/Info.plist", maxMetadataBytes);
  if (!bytes) return std::nullopt;
  auto plist = PropertyList::parse(*bytes);
  // Callers look up members by name, so a plist with another kind of root is treated as absent.
  if (!plist || plist->kind() != PropertyList::Kind::dictionary) return std::nullopt;
  return plist;
}

std::vector<PluginBundles::Found> PluginBundles::bundles(const std::vector<fs::path>& dirs, std::string_view ext) {
  std::vector<Found> out;
  for (const auto& dir : dirs) {
    std::error_code ec;
    // A missing or unreadable folder sets ec, which skips the loop for that folder alone. An error
    // while walking also ends only that folder and keeps the bundles found so far.
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with(".")) {
        // Without this a hidden folder would be skipped by name but its contents would still be
        // visited.
        it.disable_recursion_pending();
        continue;
      }
      // Only the found extension is put in lower case, so ext has to be passed in lower case and
      // without a dot.
      if (IdPath::lower(IdPath::extension(name)) == ext) {
        out.push_back({dir, it->path()});
        // The walk doesn't enter a bundle it has found, so bundles nested inside it aren't listed.
        it.disable_recursion_pending();
      }
    }
  }
  return out;
}

}  // namespace ZuvirCore

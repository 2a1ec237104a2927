/*
 * Works out which plug-in or device each preset belongs to, and from that its role. Evidence is
 * used from strong to weak: the preset's own header, the name other presets gave to the same code,
 * the folder layout, a folder-name match, and last the neighbours in the folder. Both public entry
 * points turn their input into one header pointer per item and share a single resolver, whose
 * vectors all run parallel to the items. Counting and the vote rule are separate helpers that keep
 * no state.
 */
#include "ZuvirCore/PresetTargets.hpp"

#include <algorithm>

#include "IdPath.hpp"
#include "ZuvirCore/PathMatcher.hpp"
#include "ZuvirCore/Text.hpp"

namespace ZuvirCore {

namespace {

using Votes = std::map<std::string, std::int64_t>;

// The folder a preset lies in and its kind of file: presets that share both
// are neighbours.
std::string neighbourKey(const std::string& id) {
  // "packs/P/Bass/a.ADV" gives "packs/P/Bass|adv", so the case of the extension does not split a
  // folder.
  const std::size_t slash = id.rfind('/');
  return (slash == std::string::npos ? std::string() : id.substr(0, slash)) + "|" + IdPath::lower(IdPath::extension(id));
}

std::optional<ItemRole> roleByMajority(const Votes& votes) {
  // The winner needs more than half of the votes, so one against one yields no role.
  const auto winner = PresetTargets::majority(votes, 1, 0.5);
  return winner ? ItemRole::fromRaw(*winner) : std::nullopt;
}

// Each item's header by its id, null for none and for items that are not
// presets.
template <typename Map, typename Get>
std::vector<const PresetHeader*> headersOf(const std::vector<LaunchItem>& items, const Map& map, const Get& get) {
  // The pointers lead into the caller's map, which must outlive their use; nothing points into the
  // items, so those may be moved afterwards.
  std::vector<const PresetHeader*> out(items.size(), nullptr);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].kind != ItemKind::preset) continue;
    if (const auto it = map.find(items[i].id); it != map.end()) out[i] = get(it->second);
  }
  return out;
}

std::vector<LaunchItem> resolveWith(std::vector<LaunchItem> items, const std::vector<const PresetHeader*>& header,
                                    PluginCatalog catalog);

}  // namespace

std::vector<LaunchItem> PresetTargets::resolve(std::vector<LaunchItem> items,
                                               const std::map<std::string, PresetHeader>& headers, PluginCatalog catalog) {
  // This has to run before the items are moved away in the next statement, because it reads their
  // ids and kinds.
  auto header = headersOf(items, headers, [](const PresetHeader& h) { return &h; });
  return resolveWith(std::move(items), header, std::move(catalog));
}

std::vector<LaunchItem> PresetTargets::resolve(std::vector<LaunchItem> items, const PresetFileReader::Stamps& stamps,
                                               PluginCatalog catalog) {
  auto header = headersOf(items, stamps,
                          [](const PresetFileReader::Stamp& s) { return s.header ? &*s.header : nullptr; });
  return resolveWith(std::move(items), header, std::move(catalog));
}

namespace {

std::vector<LaunchItem> resolveWith(std::vector<LaunchItem> items, const std::vector<const PresetHeader*>& header,
                                    PluginCatalog catalog) {
  // The library's own plug-ins count as known even when no scan saw them.
  for (const auto& item : items) {
    if (item.kind != ItemKind::plugin) continue;
    const auto format = item.format == "AU"     ? PluginCatalog::Format::au
                        : item.format == "VST3" ? PluginCatalog::Format::vst3
                                                : PluginCatalog::Format::vst2;
    // An empty display name means there is nothing to hang a role on, so only the role is skipped.
    const std::string display = catalog.remember(item.name, format);
    if (item.role && !display.empty()) catalog.roles.add(display, *item.role);
  }
  // Built after the loop above, so that it starts from a catalogue that already holds the
  // library's plug-ins.
  PathMatcher matcher(catalog);

  std::vector<std::size_t> presets;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].kind == ItemKind::preset) presets.push_back(i);
  std::vector<std::optional<std::string>> resolved(items.size());
  std::vector<bool> headerBacked(items.size(), false);
  std::map<std::string, Votes> codeVotes, roleVotes, pathVotes;

  // Headers.
  for (const auto p : presets) {
    const PresetHeader* h = header[p];
    if (!h) continue;
    const auto plugin = catalog.plugin(*h);
    std::optional<std::string> target;
    // Without a name in the header, the catalogue's plug-in gives the target. A device's name is
    // taken as it stands, while any other name goes through the catalogue to get one common
    // spelling.
    if (!h->name) {
      if (plugin) target = plugin->name;
    } else if (h->device == true) {
      target = *h->name;
    } else {
      target = catalog.canonical(*h->name);
    }
    // Every header with a code votes, even one without a target, which can still vote for a role.
    // The header's own role goes before that of the plug-in.
    if (h->code) {
      if (target) ++codeVotes[*h->code][*target];
      std::optional<ItemRole> role = h->role;
      if (!role && plugin) role = plugin->role;
      if (role) ++roleVotes[*h->code][std::string(role->rawValue())];
    }
    if (target) {
      resolved[p] = std::move(target);
      headerBacked[p] = true;
    }
  }

  // Folder names.
  std::vector<std::optional<std::string>> pathMatch(items.size());
  for (const auto p : presets) {
    if (resolved[p]) continue;
    // The match is only kept aside here: it votes for the preset's code, and becomes the target
    // itself only if the stronger sources below fail.
    pathMatch[p] = matcher.match(items[p]);
    if (pathMatch[p] && header[p] && header[p]->code) ++pathVotes[*header[p]->code][*pathMatch[p]];
  }

  // Names for codes: headers by simple majority, folders only by a clear one.
  std::map<std::string, std::string> codeNames;
  // Header votes go first, and a code they name is closed to folder votes. Those need three votes
  // and more than three quarters: 3 of 3 passes, 3 of 4 does not (3 is not above 3.0), 4 of 5
  // does.
  for (const auto& [code, votes] : codeVotes)
    if (auto winner = PresetTargets::majority(votes, 1, 0.5)) codeNames.emplace(code, std::move(*winner));
  for (const auto& [code, votes] : pathVotes)
    if (!codeNames.contains(code))
      if (auto winner = PresetTargets::majority(votes, 3, 0.75)) codeNames.emplace(code, std::move(*winner));

  // Filling.
  for (const auto p : presets) {
    if (resolved[p]) continue;
    if (header[p] && header[p]->code)
      if (const auto it = codeNames.find(*header[p]->code); it != codeNames.end()) {
        resolved[p] = it->second;
        // A target found through the code counts as header evidence for the neighbours step; the
        // two folder guesses below do not.
        headerBacked[p] = true;
        continue;
      }
    if (auto device = PresetTargets::liveLayoutDevice(items[p])) {
      resolved[p] = std::move(device);
      continue;
    }
    if (pathMatch[p]) resolved[p] = pathMatch[p];
  }

  // Neighbours: in a folder of three or more presets of one kind, two or
  // more header-backed members that all agree lend their target to the
  // members without any header.
  std::map<std::string, std::vector<std::size_t>> folders;
  for (const auto p : presets) folders[neighbourKey(items[p].id)].push_back(p);
  for (const auto& [key, members] : folders) {
    if (members.size() < 3) continue;
    std::optional<std::string> agreed;
    std::size_t backed = 0;
    bool same = true;
    for (const auto m : members) {
      if (!headerBacked[m]) continue;
      ++backed;
      // The first backed member sets the target, and one that differs makes the whole folder lend
      // nothing. With two members backed for "A" and a third without header or target, the third
      // gets "A".
      if (!agreed) agreed = resolved[m];
      same = same && resolved[m] == agreed;
    }
    if (backed < 2 || !same) continue;
    for (const auto m : members)
      if (!resolved[m] && !header[m]) resolved[m] = agreed;
  }

  // Roles of codes and of targets.
  std::map<std::string, ItemRole> roleByCode, roleByTarget;
  for (const auto& [code, votes] : roleVotes)
    if (const auto role = roleByMajority(votes)) roleByCode.emplace(code, *role);
  std::map<std::string, Votes> targetRoleVotes;
  // Only roles stated in a header vote here, so roles taken from the catalogue do not feed back
  // into the tally.
  for (const auto p : presets)
    if (resolved[p] && header[p] && header[p]->role) ++targetRoleVotes[*resolved[p]][std::string(header[p]->role->rawValue())];
  for (const auto& [name, votes] : targetRoleVotes)
    if (const auto role = roleByMajority(votes)) roleByTarget.emplace(name, *role);

  for (const auto p : presets) {
    if (!resolved[p]) continue;
    LaunchItem& item = items[p];
    item.target = resolved[p];
    // A role the item already has is kept, though its target has just been set. Otherwise the
    // order is header, catalogue, code, then other presets of the same target.
    if (item.role) continue;
    const PresetHeader* h = header[p];
    std::optional<ItemRole> role = h ? h->role : std::nullopt;
    if (!role) role = catalog.roles.role(*resolved[p]);
    if (!role && h && h->code)
      if (const auto it = roleByCode.find(*h->code); it != roleByCode.end()) role = it->second;
    if (!role)
      if (const auto it = roleByTarget.find(*resolved[p]); it != roleByTarget.end()) role = it->second;
    item.role = role;
  }
  return items;
}

}  // namespace

std::vector<PresetTargetCount> PresetTargets::counts(const std::vector<LaunchItem>& items) {
  std::map<std::string, std::int64_t> tally;
  for (const auto& item : items)
    if (item.kind == ItemKind::preset && item.target) ++tally[*item.target];
  std::vector<PresetTargetCount> out;
  out.reserve(tally.size());
  for (const auto& [name, count] : tally) out.push_back({name, count});
  // Stable over the byte order of the map, so names the collation finds
  // equal still come out the same way every time.
  std::stable_sort(out.begin(), out.end(), [](const PresetTargetCount& a, const PresetTargetCount& b) {
    return Text::compareLocalized(a.name, b.name) < 0;
  });
  return out;
}

std::optional<std::string> PresetTargets::majority(const std::map<std::string, std::int64_t>& votes,
                                                   std::int64_t minVotes, double share) {
  // Leaving early on an empty map also guarantees that the winner below is not null.
  if (votes.empty()) return std::nullopt;
  std::int64_t total = 0;
  const std::pair<const std::string, std::int64_t>* winner = nullptr;
  for (const auto& entry : votes) {  // ascending text: the first of equal counts stays
    total += entry.second;
    if (!winner || entry.second > winner->second) winner = &entry;
  }
  if (winner->second < minVotes) return std::nullopt;
  // The comparison is strict: at a share of 0.5, 2 of 4 fails and 3 of 5 passes.
  if (!(static_cast<double>(winner->second) > share * static_cast<double>(total))) return std::nullopt;
  return winner->first;
}

std::optional<std::string> PresetTargets::liveLayoutDevice(const LaunchItem& item) {
  const auto parts = IdPath::pieces(item.id);
  // At least a root, a device folder and a file name are needed: "instruments/Operator/x.adv"
  // gives "Operator".
  if (parts.size() < 3) return std::nullopt;
  const std::string& root = parts[0];
  if (root == "instruments" || root == "audio_effects" || root == "midi_effects") return parts[1];
  if (IdPath::lower(IdPath::extension(item.id)) != "adv") return std::nullopt;
  // From the second piece up to the third-last: the folder after it is the
  // device's, and the file name comes after that.
  for (std::size_t i = 1; i + 2 < parts.size(); ++i) {
    // In "packs/P/Instruments/Operator/Bass/x.adv" the category is found at index 2, so the folder
    // at index 3, "Operator", is returned.
    const std::string category = IdPath::lower(parts[i]);
    if (category != "instruments" && category != "audio effects" && category != "midi effects") continue;
    const std::string& folder = parts[i + 1];
    const std::string lower = IdPath::lower(folder);
    // Such a folder ends the search with no device; later pieces are not tried.
    if (lower.starts_with("max ") || lower.ends_with(" rack")) return std::nullopt;
    return folder;
  }
  return std::nullopt;
}

}  // namespace ZuvirCore

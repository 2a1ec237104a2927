#include "ZuvirCore/PresetTargets.hpp"

#include <algorithm>
#include <mutex>
#include <span>
#include <unordered_map>

#include "text/IdPath.hpp"
#include "runtime/Parallel.hpp"
#include "ZuvirCore/PathMatcher.hpp"
#include "ZuvirCore/Text.hpp"

namespace ZuvirCore {

namespace {

using Votes = std::map<std::string, std::int64_t>;

// The folder a preset lies in and its kind of file: presets that share both
// are neighbours.
std::string neighbourKey(const std::string& id) {
  const std::size_t slash = id.rfind('/');
  return (slash == std::string::npos ? std::string() : id.substr(0, slash)) + "|" + IdPath::lower(IdPath::extension(id));
}

// Adds one count of votes to another.
void addVotes(std::map<std::string, Votes>& into, const std::map<std::string, Votes>& from) {
  for (const auto& [key, votes] : from) {
    Votes& sum = into[key];
    for (const auto& [name, count] : votes) sum[name] += count;
  }
}

std::optional<ItemRole> roleByMajority(const Votes& votes) {
  const auto winner = PresetTargets::majority(votes, 1, 0.5);
  return winner ? ItemRole::fromRaw(*winner) : std::nullopt;
}

// Each item's header by its id, null for none and for items that are
// neither presets nor racks; looked up on several threads, each into its
// item's slot.
template <typename Map, typename Get>
std::vector<const PresetHeader*> headersOf(const std::vector<LaunchItem>& items, const Map& map, const Get& get) {
  std::vector<const PresetHeader*> out(items.size(), nullptr);
  if (map.empty()) return out;
  Parallel::forRanges(items.size(), Parallel::threadsFor(items.size(), 4096), [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (items[i].kind != ItemKind::preset && items[i].kind != ItemKind::rack) continue;
      if (const auto it = map.find(items[i].id); it != map.end()) out[i] = get(it->second);
    }
  });
  return out;
}

std::vector<LaunchItem> resolveWith(std::vector<LaunchItem> items, const std::vector<const PresetHeader*>& header,
                                    PluginCatalog catalog);

}  // namespace

std::vector<LaunchItem> PresetTargets::resolve(std::vector<LaunchItem> items,
                                               const std::map<std::string, PresetHeader>& headers, PluginCatalog catalog) {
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

// One resolve over a library's items: the per-preset slots and the vote
// counts its passes share, one method per pass. What depends on one preset
// alone is worked out on several threads, each preset into its own slots and
// each thread counting its own votes; the counts are added up afterwards, so
// they do not depend on the threads.
struct Resolve {
  std::vector<LaunchItem>& items;
  const std::vector<const PresetHeader*>& header;
  PluginCatalog& catalog;
  std::vector<std::size_t> presets;
  unsigned threads = 1;
  std::mutex adding;
  std::vector<std::optional<std::string>> resolved;
  std::vector<char> headerBacked;
  std::map<std::string, Votes> codeVotes, roleVotes, pathVotes, targetRoleVotes;
  std::vector<std::optional<std::string>> pathMatch;

  Resolve(std::vector<LaunchItem>& items, const std::vector<const PresetHeader*>& header, PluginCatalog& catalog)
      : items(items), header(header), catalog(catalog) {}

  template <typename Body>
  void eachRange(const Body& body) {
    Parallel::forRanges(presets.size(), threads, [&](std::size_t from, std::size_t to) {
      body(std::span<const std::size_t>(presets.data() + from, to - from));
    });
  }

  void start() {
    // The library's own plug-ins count as known even when no scan saw them.
    for (const auto& item : items) {
      if (item.kind != ItemKind::plugin) continue;
      const auto format = item.format == "AU"     ? PluginCatalog::Format::au
                          : item.format == "VST3" ? PluginCatalog::Format::vst3
                                                  : PluginCatalog::Format::vst2;
      const std::string display = catalog.remember(item.name, format);
      if (item.role && !display.empty()) catalog.roles.add(display, *item.role);
    }
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].kind == ItemKind::preset) presets.push_back(i);
    threads = Parallel::threadsFor(presets.size(), 2048);
    resolved.resize(items.size());
    headerBacked.assign(items.size(), 0);
    pathMatch.resize(items.size());
  }

  // Headers, and folder names for the presets they leave open (one matcher
  // per thread, as a matcher remembers the folders it searched).
  void readHeaders() {
    eachRange([&](std::span<const std::size_t> range) {
      std::map<std::string, Votes> code, role, path;
      std::optional<PathMatcher> matcher;
      for (const std::size_t p : range) {
        if (const PresetHeader* h = header[p]) {
          const auto plugin = catalog.plugin(*h);
          std::optional<std::string> target;
          if (!h->name) {
            if (plugin) target = plugin->name;
          } else if (h->device == true) {
            target = *h->name;
          } else {
            target = catalog.canonical(*h->name);
          }
          if (h->code) {
            if (target) ++code[*h->code][*target];
            std::optional<ItemRole> r = h->role;
            if (!r && plugin) r = plugin->role;
            if (r) ++role[*h->code][std::string(r->rawValue())];
          }
          if (target) {
            resolved[p] = std::move(target);
            headerBacked[p] = 1;
            continue;
          }
        }
        if (!matcher) matcher.emplace(catalog);
        pathMatch[p] = matcher->match(items[p]);
        if (pathMatch[p] && header[p] && header[p]->code) ++path[*header[p]->code][*pathMatch[p]];
      }
      std::lock_guard lock(adding);
      addVotes(codeVotes, code);
      addVotes(roleVotes, role);
      addVotes(pathVotes, path);
    });
  }

  // Names for codes: headers by simple majority, folders only by a clear one.
  std::map<std::string, std::string> codeNames() const {
    std::map<std::string, std::string> names;
    for (const auto& [code, votes] : codeVotes)
      if (auto winner = PresetTargets::majority(votes, 1, 0.5)) names.emplace(code, std::move(*winner));
    for (const auto& [code, votes] : pathVotes)
      if (!names.contains(code))
        if (auto winner = PresetTargets::majority(votes, 3, 0.75)) names.emplace(code, std::move(*winner));
    return names;
  }

  // Filling, and the roles headers give each target (the neighbours below
  // fill only presets without a header, which cast no such vote).
  void fill(const std::map<std::string, std::string>& codeNames) {
    eachRange([&](std::span<const std::size_t> range) {
      std::map<std::string, Votes> targetRole;
      for (const std::size_t p : range) {
        const PresetHeader* h = header[p];
        if (!resolved[p]) {
          if (h && h->code)
            if (const auto it = codeNames.find(*h->code); it != codeNames.end()) {
              resolved[p] = it->second;
              headerBacked[p] = 1;
            }
          if (!resolved[p]) {
            if (auto device = PresetTargets::liveLayoutDevice(items[p]))
              resolved[p] = std::move(device);
            else if (pathMatch[p])
              resolved[p] = std::move(pathMatch[p]);
          }
        }
        if (resolved[p] && h && h->role) ++targetRole[*resolved[p]][std::string(h->role->rawValue())];
      }
      std::lock_guard lock(adding);
      addVotes(targetRoleVotes, targetRole);
    });
  }

  // Neighbours: in a folder of three or more presets of one kind, two or
  // more header-backed members that all agree lend their target to the
  // members without any header. Only where such a member is left open.
  void lendNeighbours() {
    const bool open = std::any_of(presets.begin(), presets.end(), [&](std::size_t p) { return !resolved[p] && !header[p]; });
    if (!open) return;
    std::vector<std::string> keys(items.size());
    eachRange([&](std::span<const std::size_t> range) {
      for (const std::size_t p : range) keys[p] = neighbourKey(items[p].id);
    });
    std::unordered_map<std::string_view, std::vector<std::size_t>> folders;
    for (const auto p : presets) folders[keys[p]].push_back(p);
    for (const auto& [key, members] : folders) {
      if (members.size() < 3) continue;
      std::optional<std::string> agreed;
      std::size_t backed = 0;
      bool same = true;
      for (const auto m : members) {
        if (!headerBacked[m]) continue;
        ++backed;
        if (!agreed) agreed = resolved[m];
        same = same && resolved[m] == agreed;
      }
      if (backed < 2 || !same) continue;
      for (const auto m : members)
        if (!resolved[m] && !header[m]) resolved[m] = agreed;
    }
  }

  // Each resolved preset takes its target, and a role from its header, the
  // catalogue, its code or its target, in that order.
  void apply() {
    // Roles of codes and of targets.
    std::map<std::string, ItemRole> roleByCode, roleByTarget;
    for (const auto& [code, votes] : roleVotes)
      if (const auto role = roleByMajority(votes)) roleByCode.emplace(code, *role);
    for (const auto& [name, votes] : targetRoleVotes)
      if (const auto role = roleByMajority(votes)) roleByTarget.emplace(name, *role);

    eachRange([&](std::span<const std::size_t> range) {
      for (const std::size_t p : range) {
        if (!resolved[p]) continue;
        LaunchItem& item = items[p];
        item.target = std::move(resolved[p]);
        if (item.role) continue;
        const PresetHeader* h = header[p];
        std::optional<ItemRole> role = h ? h->role : std::nullopt;
        if (!role) role = catalog.roles.role(*item.target);
        if (!role && h && h->code)
          if (const auto it = roleByCode.find(*h->code); it != roleByCode.end()) role = it->second;
        if (!role)
          if (const auto it = roleByTarget.find(*item.target); it != roleByTarget.end()) role = it->second;
        item.role = role;
      }
    });
  }
};

std::vector<LaunchItem> resolveWith(std::vector<LaunchItem> items, const std::vector<const PresetHeader*>& header,
                                    PluginCatalog catalog) {
  // A rack's file names its kind: that role beats its folders' guess.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].kind == ItemKind::rack && header[i] && header[i]->role) items[i].role = header[i]->role;
  Resolve run(items, header, catalog);
  run.start();
  run.readHeaders();
  run.fill(run.codeNames());
  run.lendNeighbours();
  run.apply();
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
  if (votes.empty()) return std::nullopt;
  std::int64_t total = 0;
  const std::pair<const std::string, std::int64_t>* winner = nullptr;
  for (const auto& entry : votes) {  // ascending text: the first of equal counts stays
    total += entry.second;
    if (!winner || entry.second > winner->second) winner = &entry;
  }
  if (winner->second < minVotes) return std::nullopt;
  if (!(static_cast<double>(winner->second) > share * static_cast<double>(total))) return std::nullopt;
  return winner->first;
}

std::optional<std::string> PresetTargets::liveLayoutDevice(const LaunchItem& item) {
  const auto parts = IdPath::pieces(item.id);
  if (parts.size() < 3) return std::nullopt;
  const std::string& root = parts[0];
  if (root == "instruments" || root == "audio_effects" || root == "midi_effects") return parts[1];
  if (IdPath::lower(IdPath::extension(item.id)) != "adv") return std::nullopt;
  // From the second piece up to the third-last: the folder after it is the
  // device's, and the file name comes after that.
  for (std::size_t i = 1; i + 2 < parts.size(); ++i) {
    const std::string category = IdPath::lower(parts[i]);
    if (category != "instruments" && category != "audio effects" && category != "midi effects") continue;
    const std::string& folder = parts[i + 1];
    const std::string lower = IdPath::lower(folder);
    if (lower.starts_with("max ") || lower.ends_with(" rack")) return std::nullopt;
    return folder;
  }
  return std::nullopt;
}

}  // namespace ZuvirCore

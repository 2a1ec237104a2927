// The grouping of a whole library, its lookups, and the picks of shown
// copies kept in the configuration.
#include <algorithm>
#include <map>
#include <unordered_set>

#include "runtime/Parallel.hpp"
#include "ZuvirCore/LibraryGroups.hpp"
#include "ZuvirCore/PluginBundles.hpp"
#include "ZuvirCore/Text.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"

namespace ZuvirCore {

namespace {

// User-perceived characters of an id; ids are mostly ASCII, where only
// "\r\n" would make two bytes one character.
std::size_t characterCount(std::string_view id) {
  // '\r' is ruled out so that a possible "\r\n" pair takes the slow path, where it counts as one
  // character.
  const bool plain = std::all_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
  return plain ? id.size() : Text::characters(id).size();
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (const auto& p : pieces) {
    // Empty pieces leave no separator behind: {"a", "", "b"} joined with "/" gives "a/b".
    if (p.empty()) continue;
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

// Split at every occurrence of `separator`, empty pieces kept.
std::vector<std::string> splitAll(std::string_view text, std::string_view separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    // An empty text gives one empty piece, so the result has at least one element. The separator
    // must not be empty, or start would never advance.
    out.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + separator.size();
  }
}

}  // namespace

// Goes by the order of the members, not of the picks: if two members are picked, the better placed
// one is returned.
std::optional<std::string> LibraryGroup::picked(const std::set<std::string>& picks) const {
  for (const auto& m : members)
    if (picks.contains(m)) return m;
  return std::nullopt;
}

// Unlike picked, this has an answer without a pick: the group's primary. It returns a reference,
// which is valid no longer than the group.
const std::string& LibraryGroup::chosen(const std::set<std::string>& picks) const {
  for (const auto& m : members)
    if (picks.contains(m)) return m;
  return primary();
}

// Works in stages: give each item a key, drop repeated ids, gather items with equal keys into
// buckets, split each bucket into parts, order the copies within a part, and finally sort the
// groups and index their members. Each stage relies on the one before being finished.
LibraryGroups::LibraryGroups(const std::vector<LaunchItem>& items, PluginFormat preferred, const PluginBundles& bundles) {
  std::vector<std::string> formats;
  for (const auto f : preferred.order()) formats.emplace_back(f.rawValue());

  // Keys, and the hashes of ids and keys, are worked out on several
  // threads, each into its item's slot; the buckets are then filled in item
  // order with the hashes at hand.
  const unsigned threads = Parallel::threadsFor(items.size(), 2048);
  std::vector<std::optional<Description>> described(items.size());
  std::vector<std::size_t> idHash(items.size()), keyHash(items.size());
  Parallel::forRanges(items.size(), threads, [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      described[i] = describe(items[i]);
      idHash[i] = std::hash<std::string_view>()(items[i].id);
      if (described[i]) keyHash[i] = std::hash<std::string_view>()(described[i]->key);
    }
  });
  // Sets of item positions, told apart by id, and by key. The items are
  // split among the threads by hash, so all items of one id, and all of one
  // key, meet on one thread, which takes them in item order: the outcome is
  // that of one pass over the items.
  struct ByHash {
    // The hashes are looked up by position, so the sets below store plain indexes and do not hash
    // a string again.
    const std::vector<std::size_t>* hashes;
    std::size_t operator()(std::size_t i) const { return (*hashes)[i]; }
  };
  const auto sameID = [&](std::size_t a, std::size_t b) { return items[a].id == items[b].id; };
  const auto keyOf = [&](std::size_t i) -> const std::string& { return described[i]->key; };
  const auto sameKey = [&](std::size_t a, std::size_t b) { return keyOf(a) == keyOf(b); };
  // A repeated id counts once (its first item); each bucket is named by its
  // first member.
  std::vector<std::size_t> bucketOf(items.size(), items.size()), size(items.size(), 0);
  // This is a vector of char and not of bool because several threads write neighbouring elements,
  // and a vector of bool packs them into shared words. In bucketOf, the value items.size() means
  // that the item has no bucket.
  std::vector<char> first(items.size(), 0);
  Parallel::run(threads, [&](std::size_t shard) {
    std::unordered_set<std::size_t, ByHash, decltype(sameID)> seen(items.size() / threads, ByHash{&idHash}, sameID);
    for (std::size_t i = 0; i < items.size(); ++i)
      if (idHash[i] % threads == shard) first[i] = seen.insert(i).second;
  });
  // This pass reads what the first one wrote in first, across all shards, so the two must not be
  // merged or overlap.
  Parallel::run(threads, [&](std::size_t shard) {
    std::unordered_set<std::size_t, ByHash, decltype(sameKey)> firsts(items.size() / threads, ByHash{&keyHash}, sameKey);
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!first[i] || !described[i] || keyHash[i] % threads != shard) continue;
      // insert returns the element already there when the key is known. If items 3, 7 and 9 share
      // a key, all three get bucket 3, and size[3] ends at 3.
      bucketOf[i] = *firsts.insert(i).first;
      // No lock is needed: the items of one bucket have equal key hashes, so a single thread
      // counts them.
      ++size[bucketOf[i]];
    }
  });
  // Only keys with copies make groups; they are taken in ascending order,
  // each with its members in item order.
  std::map<std::string_view, std::vector<std::size_t>> shared;
  // The map's keys are views into the strings in described, which must stay unchanged until the
  // loop below is done.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (bucketOf[i] < items.size() && size[bucketOf[i]] >= 2) shared[keyOf(bucketOf[i])].push_back(i);

  for (const auto& [keyView, members] : shared) {
    const std::string key(keyView);
    std::vector<Copy> copies;
    copies.reserve(members.size());
    for (const std::size_t i : members) copies.push_back(Copy{items[i], rank(items[i], described[i]->variant, formats)});
    // The key starts with the item's kind (see describe), so a bucket holds one kind and its first
    // copy can speak for the rest.
    const auto parts = copies.front().item.kind == ItemKind::plugin ? pluginParts(copies, bundles) : fileParts(copies);
    for (const auto& part : parts) {
      // Splitting can leave a copy on its own, and a single copy is no group.
      if (part.copies.size() < 2) continue;
      struct Member {
        // Points into parts, which outlives this vector.
        const Copy* copy;
        std::size_t length;
      };
      std::vector<Member> order;
      for (const auto& c : part.copies) order.push_back({&c, characterCount(c.item.id)});
      // The lower rank comes first, then the shorter id, then the id's own order: with equal
      // ranks, an id of 9 characters precedes one of 12. Ids are distinct here, so the outcome
      // does not depend on the order of the items.
      std::stable_sort(order.begin(), order.end(), [](const Member& a, const Member& b) {
        if (a.copy->rank != b.copy->rank) return a.copy->rank < b.copy->rank;
        if (a.length != b.length) return a.length < b.length;
        return a.copy->item.id < b.copy->item.id;
      });
      LibraryGroup group{part.label ? key + "#" + *part.label : key, {}};
      for (const auto& m : order) group.members.push_back(m.copy->item.id);
      groups.push_back(std::move(group));
    }
  }
  // Bucket keys come sorted, but a labelled key can sort past the next
  // bucket's ("a#x" after "a-b"): sort the whole list.
  std::sort(groups.begin(), groups.end(), [](const LibraryGroup& a, const LibraryGroup& b) { return a.key < b.key; });
  // The lookup stores indexes into groups, so it can be filled only after the final sort; moving a
  // group later would make them point at the wrong one.
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (std::size_t r = 0; r < groups[g].members.size(); ++r)
      lookup.emplace(groups[g].members[r], Position{static_cast<std::int64_t>(g), static_cast<std::int64_t>(r)});
}

const LibraryGroups& LibraryGroups::empty() {
  // Built at the first call and shared from then on. With no items to rank, the format given here
  // has no effect.
  static const LibraryGroups none({}, PluginFormat::VST3, PluginBundles());
  return none;
}

const LibraryGroup* LibraryGroups::group(std::string_view id) const {
  const auto it = lookup.find(id);
  // The pointer goes into groups, so it lasts no longer than this object.
  return it == lookup.end() ? nullptr : &groups[static_cast<std::size_t>(it->second.group)];
}

std::optional<LibraryGroups::Position> LibraryGroups::position(std::string_view id) const {
  const auto it = lookup.find(id);
  if (it == lookup.end()) return std::nullopt;
  return it->second;
}

std::string LibraryGroups::shownID(const std::string& id, const std::set<std::string>& picks) const {
  const LibraryGroup* g = group(id);
  // An id outside the groups stands for itself.
  return g ? g->chosen(picks) : id;
}

// Placed copies take precedence over the pick. For members a, b and c with b picked, a and c are
// hidden while none is placed; once c is placed, a and b are hidden, and b's pick does not count.
// Several placed copies all stay visible.
std::set<std::string> LibraryGroups::hiddenIDs(const std::set<std::string>& picks, const std::set<std::string>& placed) const {
  std::set<std::string> hidden;
  for (const auto& g : groups) {
    const bool anyPlaced = std::any_of(g.members.begin(), g.members.end(), [&](const std::string& m) { return placed.contains(m); });
    const std::string& shown = g.chosen(picks);
    for (const auto& m : g.members) {
      const bool visible = anyPlaced ? placed.contains(m) : m == shown;
      if (!visible) hidden.insert(m);
    }
  }
  return hidden;
}

std::map<std::string, int> LibraryGroups::folded(const std::map<std::string, int>& counts, const std::set<std::string>& hidden) const {
  if (hidden.empty()) return counts;
  // Counts are read from the input and written to this copy, so one raised count cannot feed
  // another. Entries of hidden ids stay as they were.
  std::map<std::string, int> out = counts;
  for (const auto& [id, count] : counts) {
    if (!hidden.contains(id)) continue;
    const LibraryGroup* g = group(id);
    if (!g) continue;
    for (const auto& m : g->members) {
      if (hidden.contains(m)) continue;
      int& shown = out[m];  // 0 when absent
      // Takes the larger count, not the sum: a hidden copy with 5 and a shown one with 2 leave the
      // shown one at 5.
      shown = std::max(shown, count);
    }
  }
  return out;
}

// Gives items without a role the one their group's other copies agree on; roles already set are
// not changed. If the copies disagree, instrument wins where it is among them and a plugin with a
// role is too. Otherwise, as with effect against midi, nothing is shared.
std::vector<LaunchItem> LibraryGroups::sharingRoles(std::vector<LaunchItem> items) const {
  struct Roles {
    std::set<ItemRole::Value> roles;
    bool plugin = false;
  };
  std::map<std::int64_t, Roles> byGroup;
  for (const auto& item : items) {
    // Items without a role do not count here, so Roles::plugin is set only by a plugin that has
    // one.
    if (!item.role) continue;
    const auto at = position(item.id);
    if (!at) continue;
    Roles& r = byGroup[at->group];
    r.roles.insert(item.role->value);
    if (item.kind == ItemKind::plugin) r.plugin = true;
  }
  std::map<std::int64_t, ItemRole> shared;
  for (const auto& [g, r] : byGroup) {
    if (r.roles.size() == 1)
      shared.emplace(g, *r.roles.begin());
    else if (r.plugin && r.roles.contains(ItemRole::instrument))
      shared.emplace(g, ItemRole::instrument);
  }
  if (shared.empty()) return items;
  for (auto& item : items) {
    if (item.role) continue;
    if (const auto at = position(item.id))
      if (const auto it = shared.find(at->group); it != shared.end()) item.role = it->second;
  }
  return items;
}

// Hints fill missing roles and do not override known ones. A role filled in this way then spreads
// to the item's copies, so a hint for one format also serves the others. If no hint applied, the
// sharing step is skipped.
std::vector<LaunchItem> LibraryGroups::applying(const std::map<std::string, ItemRole>& roleHints, std::vector<LaunchItem> items) const {
  if (roleHints.empty() || items.empty()) return items;
  bool applied = false;
  for (auto& item : items) {
    if (item.role) continue;
    if (const auto it = roleHints.find(item.id); it != roleHints.end()) {
      item.role = it->second;
      applied = true;
    }
  }
  return applied ? sharingRoles(std::move(items)) : items;
}

// Adds a pick to groups that have none, judged by use. The tuple compares loads first, then
// placed, then colored: 3 loads beat 2 loads with a placement, and at 0 loads a placed copy beats
// a colored one.
std::set<std::string> LibraryGroups::seeded(const std::set<std::string>& picks, const std::map<std::string, std::int64_t>& loads,
                                            const std::set<std::string>& placed, const std::set<std::string>& colored) const {
  std::set<std::string> out = picks;
  for (const auto& g : groups) {
    if (g.picked(picks)) continue;
    const std::string* best = nullptr;
    std::tuple<std::int64_t, bool, bool> bestScore{};
    for (const auto& m : g.members) {
      const auto it = loads.find(m);
      const std::int64_t count = it == loads.end() ? 0 : it->second;
      const std::tuple<std::int64_t, bool, bool> score{count, placed.contains(m), colored.contains(m)};
      // A copy with no sign of use cannot win, so a group without any such sign gets no pick and
      // keeps following its default.
      if (count <= 0 && !std::get<1>(score) && !std::get<2>(score)) continue;
      if (!best || score > bestScore) {  // the earlier member wins full ties
        best = &m;
        bestScore = score;
      }
    }
    if (best) out.insert(*best);
  }
  return out;
}

std::string LibraryGroups::location(const LaunchItem& item) {
  if (item.id.starts_with("places/") || item.id.starts_with("packs/")) {
    const auto pieces = splitAll(item.id, "/");
    // The second piece of the id goes in front of the folder: "packs/Acme/Kick.adg" with folder
    // "Drums" gives "Acme / Drums".
    return joined({pieces.size() > 1 ? pieces[1] : std::string(), item.folder}, " / ");
  }
  return item.folder;
}

// Returns one title per item, in the same order. Names are added only when they differ within the
// list, since a shared name would not tell the copies apart.
std::vector<std::string> LibraryGroups::titles(const std::vector<LaunchItem>& items) {
  std::set<std::string> names;
  for (const auto& item : items) names.insert(item.name);
  const bool showNames = names.size() >= 2;
  std::vector<std::string> out;
  for (const auto& item : items) {
    std::vector<std::string> pieces;
    if (item.kind == ItemKind::plugin) {
      pieces.push_back(item.format.value_or("Plugin"));
      auto folder = splitAll(item.folder, " / ");
      // The first folder piece is dropped: "VST3 / Acme / FX" leaves "Acme / FX", and a folder of
      // one piece leaves nothing.
      pieces.push_back(folder.size() > 1 ? joined(std::vector<std::string>(folder.begin() + 1, folder.end()), " / ") : std::string());
    } else {
      pieces.push_back(item.source);
      pieces.push_back(location(item));
    }
    if (showNames) pieces.push_back(item.name);
    std::string title = joined(pieces, " \u00B7 ");
    // When no piece has any text, the id is shown so that the title is not blank.
    out.push_back(title.empty() ? item.id : std::move(title));
  }
  return out;
}

// The first item decides whether the list is treated as plugins. Differing formats are counted
// themselves, so three plugins in AU and VST3 give "2 formats", while the other two wordings count
// the items.
std::string LibraryGroups::summary(const std::vector<LaunchItem>& items) {
  const std::string n = std::to_string(items.size());
  if (items.empty() || items.front().kind != ItemKind::plugin) return n + " locations";
  std::set<std::string> formats, names;
  for (const auto& item : items) {
    if (item.format) formats.insert(*item.format);
    names.insert(item.name);
  }
  if (formats.size() >= 2) return std::to_string(formats.size()) + " formats";
  if (names.size() >= 2) return n + " versions";
  return n + " locations";
}

void ZuvirConfig::pick(const std::string& id, const LibraryGroups& groups) {
  const LibraryGroup* g = groups.group(id);
  if (!g) return;
  std::set<std::string> picked = picks();
  // The other copies' picks go first, so a group ends up with exactly one. An id outside the
  // groups has returned above and changes nothing.
  for (const auto& m : g->members) picked.erase(m);
  picked.insert(id);
  pickedCopies.assign(picked.begin(), picked.end());
}

void ZuvirConfig::followDefault(const std::string& id, const LibraryGroups& groups) {
  const LibraryGroup* g = groups.group(id);
  if (!g) return;
  std::set<std::string> picked = picks();
  for (const auto& m : g->members) picked.erase(m);
  // If as many picks remain as are stored, the stored list is left alone, its order included.
  if (picked.size() == pickedCopies.size()) return;
  pickedCopies.assign(picked.begin(), picked.end());
}

}  // namespace ZuvirCore

std::size_t std::hash<ZuvirCore::LibraryGroup>::operator()(const ZuvirCore::LibraryGroup& group) const noexcept {
  std::size_t h = std::hash<std::string>()(group.key);
  // The multiplication comes before the xor, which makes the hash depend on the order of the
  // members.
  for (const auto& m : group.members) h = h * 1099511628211ULL ^ std::hash<std::string>()(m);
  return h;
}

std::size_t std::hash<ZuvirCore::LibraryGroups::Position>::operator()(const ZuvirCore::LibraryGroups::Position& p) const noexcept {
  // The factor keeps swapped pairs apart: where integers hash to themselves, {1, 2} gives 33 and
  // {2, 1} gives 63.
  return std::hash<std::int64_t>()(p.group) * 31 + std::hash<std::int64_t>()(p.rank);
}

// Matching another Mac's items to this library.
#include "ZuvirCore/LibraryMatcher.hpp"

#include <algorithm>

#include "ZuvirCore/LibraryGroups.hpp"
#include "ZuvirCore/LocalNames.hpp"
#include "ZuvirCore/MissingCheck.hpp"
#include "ZuvirCore/Text.hpp"
#include "ZuvirCore/ZuvirSet.hpp"

namespace ZuvirCore {

namespace {

// Folded, trimmed, every white space removed; punctuation stays.
std::string normalised(std::string_view text) { return PluginBundles::compact(text); }

// Ties go to the shorter id: characters counted in the composed form.
std::size_t length(std::string_view id) { return Text::scalars(Text::composed(id)).size(); }

}  // namespace

// Compares composed forms, so an accented letter written as one code point or as letter plus mark
// sorts the same.
bool LibraryMatcher::textBefore(std::string_view a, std::string_view b) {
  return Text::composed(a) < Text::composed(b);  // UTF-8 bytes sort as code points
}

// Builds the bucket key for library items in the constructor and for identities in match; the two
// sides meet only because both go through here. A preset "Warm Pad" for "Foo" gets its kind, then
// "foo", then "warmpad", joined by colons. No key means no match by identity.
std::optional<std::string> LibraryMatcher::key(ItemKind kind, std::string_view name, std::string_view stem,
                                               const std::optional<std::string>& target) {
  std::string body;
  switch (kind) {
    case ItemKind::plugin:
      body = LibraryGroups::pluginName(name).key;
      break;
    case ItemKind::device:
      body = normalised(name);
      break;
    case ItemKind::rack:
    case ItemKind::max:
      body = normalised(stem);
      break;
    case ItemKind::preset: {
      // A preset's stem alone says too little, as presets for different plug-ins can share it, so
      // one without a target gets no key.
      if (!target) return std::nullopt;
      const std::string t = normalised(*target);
      if (t.empty()) return std::nullopt;
      body = t;
      body.append(":").append(normalised(stem));
      break;
    }
    case ItemKind::other:
      return std::nullopt;
  }
  // Without this, nameless items of a kind would all share one bucket and match each other.
  if (body.empty()) return std::nullopt;
  std::string out{kind.rawValue()};
  out.append(":").append(body);
  return out;
}

LibraryMatcher::LibraryMatcher(const std::vector<LaunchItem>& items, PluginFormat preferred, std::set<std::string> picks,
                               PluginBundles bundles)
    : picks_(std::move(picks)), bundles_(std::move(bundles)) {
  // Indexes each item in two independent ways: by key for match, and by the tail of its place for
  // localID. An item that lacks one can still be found by the other.
  for (const auto& item : items) {
    if (auto k = key(item.kind, item.name, LibraryGroups::fileStem(item).stem, item.target)) buckets_[*k].push_back(item);
    if (auto place = LocalNames::place(item.id)) placeTails_[place->tail].push_back(item.id);
  }
  // Kept in order of preference: rank uses the position in this list as a score.
  for (const auto format : preferred.order()) formats_.emplace_back(format.rawValue());
}

std::optional<LaunchItem> LibraryMatcher::match(const ItemIdentity& identity) const {
  std::string stem = identity.name;
  std::optional<std::string> ext;
  if (identity.fileName && !identity.fileName->empty()) {
    const std::string& file = *identity.fileName;
    stem = file;
    const auto dot = file.rfind('.');
    const auto slash = file.rfind('/');
    // Needs text after the dot, and at least one character between a slash and the dot: "a/b.x"
    // can split, "a/.x" stays whole.
    if (dot != std::string::npos && dot + 1 < file.size() && (slash == std::string::npos || dot > slash + 1)) {
      std::string e = Text::lower(std::string_view(file).substr(dot + 1));
      // Only a known extension is cut off; otherwise the dot is part of the name and the stem
      // stays as it was.
      if (LibraryGroups::fileExtensions().contains(e)) {
        stem = file.substr(0, dot);
        ext = std::move(e);
      }
    }
  }
  const auto k = key(identity.kind, identity.name, stem, identity.target);
  if (!k) return std::nullopt;
  const auto bucket = buckets_.find(*k);
  if (bucket == buckets_.end()) return std::nullopt;
  // Plug-ins are told apart by maker, so the role and size checks below do not apply to them.
  if (identity.kind == ItemKind::plugin) return plugin(identity, bucket->second);

  std::vector<LaunchItem> kept;
  for (const auto& c : bucket->second) {
    // A role missing on either side agrees with everything; only two known, different roles clash.
    const bool rolesAgree = !identity.role || !c.role || *identity.role == *c.role;
    if (c.kind == ItemKind::device) {
      if (rolesAgree) kept.push_back(c);
      continue;
    }
    // A file of another known size is another rack or preset.
    if (identity.size && c.size && *identity.size != *c.size) continue;
    // A preset with another role is kept, and rank merely places it behind one whose role agrees.
    if (c.kind == ItemKind::preset || rolesAgree) kept.push_back(c);
  }
  return best(kept, identity, ext);
}

// Gives up to two names, one from the item and one from the bundles; plugin accepts a candidate if
// either is the wanted maker.
std::vector<std::string> LibraryMatcher::makers(const LaunchItem& item) const {
  std::vector<std::string> out;
  if (auto m = LibraryGroups::makerName(item)) out.push_back(std::move(*m));
  if (auto m = bundles_.maker(item)) out.push_back(std::move(*m));
  return out;
}

std::optional<LaunchItem> LibraryMatcher::plugin(const ItemIdentity& identity,
                                                 const std::vector<LaunchItem>& candidates) const {
  std::vector<LibraryGroups::Copy> copies;
  copies.reserve(candidates.size());
  for (const auto& c : candidates) copies.push_back({c, {0, 0}});
  // False when the candidates fall into several parts, in which case the name alone cannot say
  // which one is meant.
  const bool onePart = LibraryGroups::pluginParts(copies, bundles_).size() == 1;

  const std::string maker = identity.maker ? Text::trim(Text::fold(*identity.maker)) : std::string{};
  // With no maker to go by, several parts are left unmatched rather than guessed between.
  if (maker.empty()) return onePart ? best(candidates, identity, std::nullopt) : std::nullopt;

  std::vector<LaunchItem> same;
  bool anyMaker = false;
  for (const auto& c : candidates) {
    const auto ms = makers(c);
    anyMaker = anyMaker || !ms.empty();
    if (std::any_of(ms.begin(), ms.end(), [&](const std::string& m) { return LibraryGroups::sameMaker(maker, m); }))
      same.push_back(c);
  }
  // A maker that agrees settles the choice even among several parts.
  if (!same.empty()) return best(same, identity, std::nullopt);
  // A maker nobody here names: only an unambiguous, makerless library will do.
  if (onePart && !anyMaker) return best(candidates, identity, std::nullopt);
  return std::nullopt;
}

// Lower is better, and an earlier number outweighs all later ones. The numbers mean different
// things per kind, which works because a bucket's key starts with the kind, so only items of one
// kind are compared.
LibraryMatcher::Rank LibraryMatcher::rank(const LaunchItem& c, const ItemIdentity& identity,
                                          const std::optional<std::string>& ext) const {
  const std::int64_t notPicked = picks_.contains(c.id) ? 0 : 1;
  switch (c.kind) {
    case ItemKind::plugin: {
      const auto own = LibraryGroups::pluginName(c.name).variant;
      const auto wanted = LibraryGroups::pluginName(identity.name).variant;
      const auto at = c.format ? std::find(formats_.begin(), formats_.end(), *c.format) : formats_.end();
      // A copy of the wanted variant beats a picked copy of another one, as 0, 1 sorts before 1,
      // 0. A format that is missing or not listed scores the list's length and so comes after the
      // listed ones.
      return {own != wanted ? 1 : 0, notPicked, static_cast<std::int64_t>(at - formats_.begin()),
              static_cast<std::int64_t>(own)};
    }
    case ItemKind::rack:
    case ItemKind::preset:
    case ItemKind::max: {
      const auto stem = LibraryGroups::fileStem(c);
      const bool otherExt = ext && stem.ext && *ext != *stem.ext;
      // Here an unknown size or role counts as a difference, though match lets it through: a
      // confirmed agreement ranks ahead of an open question.
      const bool sameSize = identity.size && c.size && *identity.size == *c.size;
      const bool otherRole = !identity.role || !c.role || *identity.role != *c.role;
      return {otherExt ? 1 : 0, sameSize ? 0 : 1, otherRole ? 1 : 0, notPicked,
              LibraryGroups::rank(c, LibraryGroups::Variant::plain, formats_).first};
    }
    case ItemKind::device:
    case ItemKind::other:
      break;
  }
  // Devices differ only by whether they are picked; further ties are left to the ids in best.
  return {notPicked};
}

std::optional<LaunchItem> LibraryMatcher::best(const std::vector<LaunchItem>& candidates, const ItemIdentity& identity,
                                               const std::optional<std::string>& ext) const {
  if (candidates.empty()) return std::nullopt;
  const LaunchItem* chosen = &candidates.front();
  Rank chosenRank = rank(*chosen, identity, ext);
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    const LaunchItem& c = candidates[i];
    Rank r = rank(c, identity, ext);
    bool better = r < chosenRank;
    // Equal ranks are settled by the shorter id and then by text order, so the choice does not
    // hang on the order of the library's items.
    if (r == chosenRank) {
      const auto a = length(c.id);
      const auto b = length(chosen->id);
      better = a < b || (a == b && textBefore(c.id, chosen->id));
    }
    if (better) {
      chosen = &c;
      chosenRank = std::move(r);
    }
  }
  return *chosen;
}

std::optional<std::string> LibraryMatcher::localID(const std::string& id,
                                                   const std::optional<ItemIdentity>& identity) const {
  // The tail is a shortcut that needs no identity. It counts only if exactly one local item has
  // it; with two or more, the identity has to decide.
  if (auto place = LocalNames::place(id); place && place->place == LocalNames::placeToken) {
    if (auto it = placeTails_.find(place->tail); it != placeTails_.end() && it->second.size() == 1)
      return it->second.front();
  }
  if (identity)
    if (auto item = match(*identity)) return item->id;
  return std::nullopt;
}

ZuvirSetMatch LibraryMatcher::match(const std::set<std::string>& setItems,
                                    const std::map<std::string, ItemIdentity>& identities, const Test& isKnown,
                                    const Test& isCovered, const std::optional<std::set<std::string>>& used) const {
  ZuvirSetMatch out;
  // Local ids that may not be handed out. Without a list from the caller these are the set's own
  // items, so a match never doubles one already in the set.
  std::set<std::string> taken = used ? *used : setItems;
  std::vector<std::pair<std::string, const std::string*>> ordered;
  ordered.reserve(setItems.size());
  // Going through the ids in composed order settles which of two items gets a local id both would
  // match: the earlier one. The pointers stay valid because setItems is not changed meanwhile.
  for (const auto& id : setItems) ordered.emplace_back(Text::composed(id), &id);
  std::sort(ordered.begin(), ordered.end());
  for (const auto& [composedID, idp] : ordered) {
    const std::string& id = *idp;
    // Known items appear in none of the lists but are still counted in total.
    if (isKnown(id)) continue;
    if (!MissingCheck::isUnderKnownRoot(id)) {
      out.outside.push_back(id);
      continue;
    }
    std::optional<ItemIdentity> identity;
    if (auto it = identities.find(id); it != identities.end()) identity = it->second;
    // The insert runs only when a local id was found, and fails if that id is taken. Such an item
    // is then treated like one without a match: notFound if isCovered holds for it, unchecked
    // otherwise.
    if (auto local = localID(id, identity); local && taken.insert(*local).second) {
      out.matched.emplace(id, *local);
      continue;
    }
    (isCovered(id) ? out.notFound : out.unchecked).push_back(id);
  }
  out.total = static_cast<int>(setItems.size());
  return out;
}

}  // namespace ZuvirCore

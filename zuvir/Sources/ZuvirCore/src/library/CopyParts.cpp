// Splitting the copies of one key into parts of true copies.
#include <algorithm>
#include <set>

#include "text/IdPath.hpp"
#include "ZuvirCore/LibraryGroups.hpp"
#include "ZuvirCore/PluginBundles.hpp"

namespace ZuvirCore {

namespace {

using Part = LibraryGroups::Part;
using Copy = LibraryGroups::Copy;

// No part: none; one: unlabelled; more: each with its label.
std::vector<Part> finished(std::vector<Part> parts) {
  // A label only tells parts apart, so a lone part needs none.
  if (parts.size() == 1) parts.front().label.reset();
  return parts;
}

// Folder makers joined into sets whose root is the smallest name, so the
// result never depends on the order the copies came in.
class MakerSets {
 public:
  // Each name starts as its own parent, which marks it as a root.
  explicit MakerSets(const std::set<std::string>& names) {
    for (const auto& n : names) parent_.emplace(n, n);
  }
  // Climbs until a name is its own parent. The name must be one given to the constructor, since
  // `at` throws for others.
  const std::string& root(const std::string& name) {
    std::string* at = &parent_.at(name);
    while (*at != parent_.at(*at)) at = &parent_.at(*at);
    return *at;
  }
  void join(const std::string& a, const std::string& b) {
    // Only roots are relinked, the larger under the smaller. After joining b with c and then a
    // with c, the links are c to b and b to a, so all three have the root a.
    const std::string ra = root(a), rb = root(b);
    if (ra == rb) return;
    if (ra < rb)
      parent_[rb] = ra;
    else
      parent_[ra] = rb;
  }

 private:
  std::map<std::string, std::string> parent_;
};

}  // namespace

// Calls `labelOf` exactly once per copy, in order, which a labeller that counts its calls can rely
// on. With labels "x", none and "y" the result is the parts "x" and "y", and the unlabelled copy
// is in neither.
std::vector<Part> LibraryGroups::split(const std::vector<Copy>& copies, const Labeller& labelOf) {
  std::vector<std::optional<std::string>> labels;
  labels.reserve(copies.size());
  std::set<std::string> distinct;
  for (const auto& c : copies) {
    labels.push_back(labelOf(c));
    if (labels.back()) distinct.insert(*labels.back());
  }
  // With one distinct label or none there is nothing to split on, so all copies stay together,
  // unlabelled ones included.
  if (distinct.size() < 2) return {Part{std::nullopt, copies}};
  std::vector<Part> out;
  for (const auto& label : distinct) {
    Part part{label, {}};
    for (std::size_t i = 0; i < copies.size(); ++i)
      if (labels[i] == label) part.copies.push_back(copies[i]);
    out.push_back(std::move(part));
  }
  return out;
}

// Places copies by the maker their item names, after joining makers that appear to be the same,
// and then fits in the copies without one by their bundle's maker. The vectors `folderMaker` and
// `bundleMaker` run in step with `copies`.
std::vector<Part> LibraryGroups::pluginParts(const std::vector<Copy>& copies, const PluginBundles& bundles) {
  std::vector<std::optional<std::string>> folderMaker, bundleMaker;
  std::set<std::string> makers;
  for (const auto& c : copies) {
    folderMaker.push_back(makerName(c.item));
    bundleMaker.push_back(bundles.maker(c.item));
    if (folderMaker.back()) makers.insert(*folderMaker.back());
  }
  if (makers.empty()) {
    std::size_t i = 0;
    // The counter matches labels to copies by position, so it depends on `split` asking once per
    // copy in order.
    return split(copies, [&](const Copy&) { return bundleMaker[i++]; });
  }

  // For each folder maker, the bundle makers seen on the same copies; this is the evidence for
  // joining two differently spelled names.
  std::map<std::string, std::set<std::string>> aliases;
  for (std::size_t i = 0; i < copies.size(); ++i)
    if (folderMaker[i] && bundleMaker[i]) aliases[*folderMaker[i]].insert(*bundleMaker[i]);

  MakerSets sets(makers);
  const std::vector<std::string> ordered(makers.begin(), makers.end());
  for (std::size_t i = 0; i < ordered.size(); ++i)
    for (std::size_t j = i + 1; j < ordered.size(); ++j) {
      const auto& ai = aliases[ordered[i]];
      // Two names are joined when both have the same single bundle maker; two equal sets of
      // several makers prove nothing here. The reference `ai` survives the second look-up, as
      // inserting into a std::map moves no entries.
      const bool oneBundleMaker = ai.size() == 1 && aliases[ordered[j]] == ai;
      if (sameMaker(ordered[i], ordered[j]) || oneBundleMaker) sets.join(ordered[i], ordered[j]);
    }

  struct RootPart {
    std::vector<Copy> copies;
    std::set<std::string> makers, bundleMakers;
  };
  std::map<std::string, RootPart> rooted;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    if (!folderMaker[i]) continue;
    RootPart& part = rooted[sets.root(*folderMaker[i])];
    part.copies.push_back(copies[i]);
    part.makers.insert(*folderMaker[i]);
    const auto& a = aliases[*folderMaker[i]];
    part.bundleMakers.insert(a.begin(), a.end());
  }

  std::map<std::string, std::vector<Copy>> extra;
  auto acceptable = [](const RootPart& part, const std::string& b) {
    if (part.bundleMakers.contains(b)) return true;
    return std::any_of(part.makers.begin(), part.makers.end(), [&](const std::string& n) { return sameMaker(n, b); });
  };
  // Runs after every part has its makers. It adds copies but never makers, so one placement cannot
  // sway the next.
  for (std::size_t i = 0; i < copies.size(); ++i) {
    if (folderMaker[i]) continue;
    const auto& b = bundleMaker[i];
    if (rooted.size() == 1) {
      RootPart& only = rooted.begin()->second;
      // With a single part, a copy stays out only when its bundle maker is known, the part has
      // bundle makers, and neither those nor the folder makers match it.
      if (!b || only.bundleMakers.empty() || acceptable(only, *b))
        only.copies.push_back(copies[i]);
      else
        extra["vst2-" + *b].push_back(copies[i]);
    } else if (b) {
      RootPart* found = nullptr;
      int count = 0;
      for (auto& [root, part] : rooted)
        if (acceptable(part, *b)) {
          found = &part;
          ++count;
        }
      // No match or several leaves the choice open, so the copy goes to a part named after its
      // bundle maker.
      if (count == 1)
        found->copies.push_back(copies[i]);
      else
        extra["vst2-" + *b].push_back(copies[i]);
    } else {
      // Copies of one VST bundle share a part; any other stays alone.
      extra["vst2:" + bundles.vst2Path(copies[i].item).value_or(copies[i].item.id)].push_back(copies[i]);
    }
  }

  // Maker parts come first, then the extra ones, each group in label order.
  std::vector<Part> out;
  for (auto& [root, part] : rooted) out.push_back(Part{root, std::move(part.copies)});
  for (auto& [label, list] : extra) out.push_back(Part{label, std::move(list)});
  return finished(std::move(out));
}

// Groups copies by file size, with the ones that have no file ID in a group of their own, then
// splits each group by role and by extension. A file of unknown size lands in no part.
std::vector<Part> LibraryGroups::fileParts(const std::vector<Copy>& copies) {
  std::map<std::int64_t, std::vector<Copy>> bySize;
  std::vector<Copy> live;
  bool sizeMissing = false;
  for (const auto& c : copies) {
    if (!IdPath::isFileID(c.item.id))
      live.push_back(c);
    else if (c.item.size)
      bySize[*c.item.size].push_back(c);
    else
      sizeMissing = true;
  }
  // A Max device Live lists and the device files matching it by size are
  // one device.
  if (!copies.empty() && copies.front().item.kind == ItemKind::max && !sizeMissing && !live.empty() && bySize.size() == 1) {
    // Merging comes before the groups of one are dropped below, so one file and one listed device
    // still make a pair. Clearing `live` keeps those copies from being counted twice.
    auto& bin = bySize.begin()->second;
    bin.insert(bin.end(), live.begin(), live.end());
    live.clear();
  }

  std::vector<Part> candidates;
  if (live.size() >= 2) candidates.push_back(Part{"live", live});
  for (auto& [size, bin] : bySize)
    if (bin.size() >= 2) candidates.push_back(Part{std::to_string(size) + "b", std::move(bin)});

  std::vector<Part> out;
  for (const auto& candidate : candidates) {
    for (auto& byRole : split(candidate.copies, [](const Copy& c) {
           return c.item.role ? std::optional<std::string>(c.item.role->rawValue()) : std::nullopt;
         })) {
      for (auto& byExt : split(byRole.copies, [](const Copy& c) { return fileStem(c.item).ext; })) {
        // Only splits that really divided the group add to the label: size 2048 with a single role
        // and the extensions adv and adg gives "2048b#adv" and "2048b#adg".
        std::string label = *candidate.label;
        for (const auto& piece : {byRole.label, byExt.label})
          if (piece) label += "#" + *piece;
        out.push_back(Part{std::move(label), std::move(byExt.copies)});
      }
    }
  }
  return finished(std::move(out));
}

}  // namespace ZuvirCore

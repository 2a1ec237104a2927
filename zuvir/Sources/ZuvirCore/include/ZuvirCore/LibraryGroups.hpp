#pragma once
// Copies: the library often holds several items that stand for one
// loadable thing (one plug-in as VST3, AU and VST, or as a 64-bit or mono
// build; one rack in the User Library and in a Pack). The static text rules
// recognise them: the comparable key of an item, the variant a plug-in
// name's ending marks, the rank of a copy among the others, the reading and
// comparing of maker names, and the split of one key's copies into parts of
// true copies. A LibraryGroups value is the grouping of a whole library:
// groups of copies, best copy first, rebuilt whole with every library build
// and read-only after; the user's picks of shown copies live in the
// configuration.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/PluginFormat.hpp"

namespace ZuvirCore {

class PluginBundles;
struct SmartCatalog;

// One group of copies: its key (the copy key, plus "#" and the part label
// when the key was split) and its members' ids, best first (at least two).
struct LibraryGroup {
  std::string key;
  std::vector<std::string> members;

  const std::string& primary() const { return members.front(); }
  // The first member, in members order, that the user picked.
  std::optional<std::string> picked(const std::set<std::string>& picks) const;
  // The picked member, else the primary.
  const std::string& chosen(const std::set<std::string>& picks) const;
  bool operator==(const LibraryGroup&) const = default;
};

struct LibraryGroups {
  // A plug-in build's channel layout; the raw value ranks: lower is preferred.
  enum class Variant : std::uint8_t { plain = 0, stereo = 1, other = 2 };

  using Rank = std::pair<std::int64_t, std::int64_t>;

  // One copy of a key with its rank among the copies.
  struct Copy {
    LaunchItem item;
    Rank rank;
    bool operator==(const Copy&) const = default;
  };

  struct PluginName {
    std::string key;
    Variant variant;
    bool operator==(const PluginName&) const = default;
  };
  struct FileStem {
    std::string stem;
    std::optional<std::string> ext;  // lower case, only a known extension
    bool operator==(const FileStem&) const = default;
  };
  struct Ending {
    std::string base;
    Variant variant;
    bool operator==(const Ending&) const = default;
  };
  using Description = PluginName;

  // One part of a key's copies: a group of true copies with the label that
  // keeps it apart from the key's other parts (none when it is the only one).
  struct Part {
    std::optional<std::string> label;
    std::vector<Copy> copies;
    bool operator==(const Part&) const = default;
  };
  using Labeller = std::function<std::optional<std::string>(const Copy&)>;

  // Where an id stands: its group and its rank there (0: the primary copy).
  struct Position {
    std::int64_t group = 0;
    std::int64_t rank = 0;
    bool operator==(const Position&) const = default;
  };

  // In ascending order of key.
  std::vector<LibraryGroup> groups;
  // Every member of every group, found by any text of the id without
  // making a string of it.
  struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>()(id); }
  };
  std::unordered_map<std::string, Position, IdHash, std::equal_to<>> lookup;

  LibraryGroups() = default;
  // Groups the items: copies share a key (`describe`), the parts split
  // them, members ordered by rank, then shorter id, then id. A repeated id
  // counts once (the first item).
  LibraryGroups(const std::vector<LaunchItem>& items, PluginFormat preferred, const PluginBundles& bundles);
  // No groups: what is held before the first build.
  static const LibraryGroups& empty();

  const LibraryGroup* group(std::string_view id) const;
  std::optional<Position> position(std::string_view id) const;
  // The id that stands for an item in lists: its group's chosen copy.
  std::string shownID(const std::string& id, const std::set<std::string>& picks) const;
  // Every member of every group but the placed ones, or, where none is
  // placed, the chosen one.
  std::set<std::string> hiddenIDs(const std::set<std::string>& picks, const std::set<std::string>& placed) const;
  // The counts with each hidden copy's count carried to its group's visible
  // copies (the larger count wins; nothing is added up).
  std::map<std::string, int> folded(const std::map<std::string, int>& counts, const std::set<std::string>& hidden) const;
  // Items without a role get the one their group's copies agree on (a
  // plug-in group with an instrument copy counts as an instrument).
  std::vector<LaunchItem> sharingRoles(std::vector<LaunchItem> items) const;
  // Every source of roles in order: shared across copies, then the smart
  // catalogue's, then the user's hints.
  std::vector<LaunchItem> resolvingRoles(std::vector<LaunchItem> items, const SmartCatalog& catalog,
                                         const PluginBundles& bundles, const std::map<std::string, ItemRole>& hints) const;
  // The user's role hints for items without a role, then shared.
  std::vector<LaunchItem> applying(const std::map<std::string, ItemRole>& roleHints, std::vector<LaunchItem> items) const;
  // The picks plus, for each group without one, its member most in use
  // (loads, then placed, then coloured); unused groups get none.
  std::set<std::string> seeded(const std::set<std::string>& picks, const std::map<std::string, std::int64_t>& loads,
                               const std::set<std::string>& placed, const std::set<std::string>& colored) const;

  // One title per copy, to tell the copies of a group apart.
  static std::vector<std::string> titles(const std::vector<LaunchItem>& items);
  // One short line on how the copies differ: "3 formats", "2 versions",
  // "2 locations".
  static std::string summary(const std::vector<LaunchItem>& items);
  // Where an item lies: a Place's or Pack's name and its folder.
  static std::string location(const LaunchItem& item);

  // Parts by label: with fewer than two distinct labels one unlabelled part
  // of all copies; else one part per label in ascending order, copies
  // without a label left out.
  static std::vector<Part> split(const std::vector<Copy>& copies, const Labeller& label);
  // Plug-in copies of one key split by maker: folder makers joined where
  // their names agree at a word boundary or one bundle maker ties them,
  // makerless (VST) copies attached where their bundle says.
  static std::vector<Part> pluginParts(const std::vector<Copy>& copies, const PluginBundles& bundles);
  // File copies of one key split by byte size (Live's own copies apart),
  // then role, then file extension.
  static std::vector<Part> fileParts(const std::vector<Copy>& copies);

  // Item sources in order of preference.
  static const std::vector<std::string>& sourceOrder();
  // The extensions the library file scan knows.
  static const std::set<std::string, std::less<>>& fileExtensions();
  // Surround and immersive channel layouts ("5.1", "7.1.4", ...).
  static const std::vector<std::string>& speakerLayouts();
  // Text inside a final pair of parentheses → the variant it marks.
  static const std::map<std::string, Variant, std::less<>>& bracketEndings();
  // Endings without brackets, in the order they are tried.
  static const std::vector<std::pair<std::string, Variant>>& bareEndings();

  // The text without one variant ending (compared with folded text), or
  // nothing when no ending applies or nothing would be left.
  static std::optional<Ending> strippedEnding(std::string_view text);
  // A plug-in display name reduced to its comparable key (folded, every
  // variant ending removed, only letters and numbers) with the outermost
  // non-plain variant its endings mark.
  static PluginName pluginName(std::string_view name);
  // An item's file stem (its own name where the id ends with it) and its
  // known extension.
  static FileStem fileStem(const LaunchItem& item);
  // The key under which copies of the item meet, with its variant; nothing
  // for items that are never grouped (devices, presets without a target).
  static std::optional<Description> describe(const LaunchItem& item);
  // How a copy ranks against the other copies of its key.
  static Rank rank(const LaunchItem& item, Variant variant, const std::vector<std::string>& formats);
  // The folded maker name of an AU or VST3 plug-in, from its folder.
  static std::optional<std::string> makerName(const LaunchItem& item);
  // Whether two maker names name one maker: equal letters and numbers, or
  // one a whole-word beginning of the other ("Acme Audio" and "Acme Audio
  // GmbH"). Letter case counts.
  static bool sameMaker(std::string_view a, std::string_view b);

  bool operator==(const LibraryGroups&) const = default;
};

}  // namespace ZuvirCore

template <>
struct std::hash<ZuvirCore::LibraryGroup> {
  std::size_t operator()(const ZuvirCore::LibraryGroup& group) const noexcept;
};
template <>
struct std::hash<ZuvirCore::LibraryGroups::Position> {
  std::size_t operator()(const ZuvirCore::LibraryGroups::Position& position) const noexcept;
};

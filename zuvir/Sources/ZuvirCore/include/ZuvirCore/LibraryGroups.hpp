#pragma once
// Copies: the library often holds several items that stand for one
// loadable thing (one plug-in as VST3, AU and VST, or as a 64-bit or mono
// build; one rack in the User Library and in a Pack). These are the text
// rules that recognise them: the comparable key of an item, the variant a
// plug-in name's ending marks, the rank of a copy among the others, and the
// reading and comparing of maker names. Pure functions over constant tables.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZuvirCore/LaunchItem.hpp"

namespace ZuvirCore {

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
};

}  // namespace ZuvirCore

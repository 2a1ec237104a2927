#pragma once
// Portable place names. Items under Live's Places have ids
// "places/<place>/<tail>"; a place named after this Mac's user (or holding
// an "@", like a cloud account folder) means nothing on another Mac, so a
// saved set names such a place with a token and the receiver finds the item
// by its tail.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvirCore {

struct LocalNames {
  static constexpr std::string_view placeToken = "{place}";

  // Never holds an empty text; order kept, repeats allowed.
  std::vector<std::string> names;

  LocalNames() = default;
  // Drops the empty texts.
  explicit LocalNames(std::vector<std::string> names);

  // The user's login name, home folder name and full name, read afresh.
  static LocalNames current();

  struct Place {
    std::string place;
    std::string tail;
    bool operator==(const Place&) const = default;
  };
  // Place and tail of "places/<place>/<tail>" (both non-empty), else none.
  static std::optional<Place> place(std::string_view id);

  // id → "places/{place}/<tail>" for every place id whose place holds "@"
  // or is one of our names (canonically equal, letter case counts), kept
  // only where the rewrite is one to one and hits no id of the set.
  std::map<std::string, std::string> portableMap(const std::set<std::string>& ids) const;

  bool operator==(const LocalNames&) const = default;
};

}  // namespace ZuvirCore

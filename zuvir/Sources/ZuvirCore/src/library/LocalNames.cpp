/*
 * Rewrites place IDs that contain this user's own names into a form that does not depend on the
 * computer. current gathers the account and home folder names, place splits an ID into its parts,
 * and portableMap combines the two into a map from old to new IDs. IDs absent from that map are to
 * be kept as they are.
 */
#include "ZuvirCore/LocalNames.hpp"

#include <algorithm>

#include "ZuvirCore/Text.hpp"
#include "ZuvirPlatform/Folders.hpp"
#include "ZuvirPlatform/UserAccount.hpp"

namespace ZuvirCore {

LocalNames::LocalNames(std::vector<std::string> list) {
  std::erase_if(list, [](const std::string& s) { return s.empty(); });
  names = std::move(list);
}

LocalNames LocalNames::current() {
  std::filesystem::path home = ZuvirPlatform::Folders::home();
  if (!home.has_filename()) home = home.parent_path();  // "/home/ana/" names "ana"
  return LocalNames({ZuvirPlatform::UserAccount::shortName(), home.filename().string(), ZuvirPlatform::UserAccount::fullName()});
}

// Splits places/ana/Kicks/a.wav into ana and Kicks/a.wav; the tail keeps its slashes. Another
// root, or an empty place or tail, gives nothing.
std::optional<LocalNames::Place> LocalNames::place(std::string_view id) {
  const std::size_t first = id.find('/');
  if (first == std::string_view::npos || id.substr(0, first) != "places") return std::nullopt;
  const std::size_t second = id.find('/', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  Place p{std::string(id.substr(first + 1, second - first - 1)), std::string(id.substr(second + 1))};
  if (p.place.empty() || p.tail.empty()) return std::nullopt;
  return p;
}

std::map<std::string, std::string> LocalNames::portableMap(const std::set<std::string>& ids) const {
  // Names and places are both passed through Text::composed before comparison, so a change to one
  // side needs the same on the other.
  std::vector<std::string> composedNames;
  for (const auto& n : names) composedNames.push_back(Text::composed(n));
  std::map<std::string, std::string> rewrites;
  std::map<std::string, int> produced;
  for (const auto& id : ids) {
    const auto p = place(id);
    if (!p) continue;
    const bool personal = p->place.find('@') != std::string::npos ||
                          std::find(composedNames.begin(), composedNames.end(), Text::composed(p->place)) != composedNames.end();
    if (!personal) continue;
    std::string portable = "places/" + std::string(placeToken) + "/" + p->tail;
    // Counted before the string is moved away below. If places/ana/Kit and places/a@b/Kit both
    // become the same portable ID, its count is 2 and both rewrites are dropped.
    ++produced[portable];
    rewrites.emplace(id, std::move(portable));
  }
  // One to one only: a tail two places share, or a portable id the set
  // already holds, would merge two items into one.
  std::erase_if(rewrites, [&](const auto& entry) { return produced[entry.second] != 1 || ids.contains(entry.second); });
  return rewrites;
}

}  // namespace ZuvirCore

#pragma once
// How the files of rows that no use holds are looked up: a whole set of
// paths at once, the answers handed over in rounds as they come, so that the
// caller can look at several drives side by side and leave out one that does
// not answer, and the library writes each round as it comes.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace library::write {

// One file's answer: the place of its path among those asked, and whether a
// file is there.
struct PresenceAnswer {
  std::size_t index = 0;
  bool present = false;
  bool operator==(const PresenceAnswer&) const = default;
};
// Takes one round of answers.
using PresenceRound = std::function<void(std::span<const PresenceAnswer>)>;
// Looks up the files at `paths` and hands their answers over through `round`
// as they come, in one or more rounds (each written before the next is
// taken); a path answered in no round got no answer in time, as on a drive
// that does not answer, and its row keeps its presence. Empty: the file
// system's, every path in one round, however long it takes.
using PresenceLookup = std::function<void(const std::vector<std::string>& paths, const PresenceRound& round)>;

}  // namespace library::write

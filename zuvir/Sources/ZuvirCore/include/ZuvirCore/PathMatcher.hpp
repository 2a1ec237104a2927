#pragma once
// Guesses the plug-in a preset belongs to from the folders it lies in: a
// known plug-in name standing as a whole word in a folder name, deepest
// folder first, trying the plug-in formats that can open the file's type
// first. One matcher serves one resolution run and caches every folder it
// searched.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ZuvirCore/LaunchItem.hpp"

namespace ZuvirCore {

class PathMatcher {
 public:
  struct Candidate {
    std::string folded;  // the display name without case and diacritics
    std::string name;    // the display name
    std::vector<std::string> characters;  // of `folded`, for the word search

    bool operator==(const Candidate& o) const { return folded == o.folded && name == o.name; }
  };

  // From the display names of each plug-in format, keyed "au", "vst2", "vst3".
  explicit PathMatcher(const std::map<std::string, std::set<std::string>>& namesByFormat);

  // The names that can stand in a folder name (at least three letters and
  // numbers, at least one letter), longest folded form first, then by name.
  static std::vector<Candidate> candidates(const std::set<std::string>& names);
  // The formats to try for a lower-case file extension, in turn; none stands
  // for all formats together.
  static std::vector<std::optional<std::string>> order(std::string_view extension);

  // The display name of the plug-in the item's folders name, or none.
  std::optional<std::string> match(const LaunchItem& item);

  const std::map<std::string, std::vector<Candidate>>& lists() const { return lists_; }
  const std::vector<Candidate>& all() const { return all_; }
  // Format-and-folder key → the name found there, or the absence of one.
  const std::map<std::string, std::optional<std::string>>& memo() const { return memo_; }

 private:
  std::map<std::string, std::vector<Candidate>> lists_;
  std::vector<Candidate> all_;
  std::map<std::string, std::optional<std::string>> memo_;
};

}  // namespace ZuvirCore

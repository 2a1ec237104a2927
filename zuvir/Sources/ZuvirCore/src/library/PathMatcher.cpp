/*
 * Finds a plug-in name in the folder names of an item's id. The constructor folds the names of
 * each format into a candidate list, longest first, and builds one more list over all formats.
 * match picks the lists by file extension and searches the folders from the innermost outwards. It
 * records hits and misses alike in memo_, so it changes the object, and threads must not share one
 * matcher without a lock.
 */
#include "ZuvirCore/PathMatcher.hpp"

#include <algorithm>

#include "text/IdPath.hpp"
#include "ZuvirCore/Text.hpp"

namespace ZuvirCore {

namespace {

char32_t firstScalar(const std::string& character) {
  const auto s = Text::scalars(character);
  return s.empty() ? U'\0' : s.front();
}

bool isWordCharacter(const std::string& character) { return Text::isLetterOrNumber(firstScalar(character)); }

// Whether `word` occurs in `text` with neither a letter nor a number right
// before or right after it. A rejected occurrence resumes the search one
// character after where it began.
bool containsWord(const std::vector<std::string>& text, const std::vector<std::string>& word) {
  if (word.empty() || word.size() > text.size()) return false;
  for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
    if (!std::equal(word.begin(), word.end(), text.begin() + static_cast<std::ptrdiff_t>(at))) continue;
    const bool openBefore = at == 0 || !isWordCharacter(text[at - 1]);
    const std::size_t end = at + word.size();
    const bool openAfter = end == text.size() || !isWordCharacter(text[end]);
    if (openBefore && openAfter) return true;
  }
  return false;
}

}  // namespace

PathMatcher::PathMatcher(const NamesByFormat& names) {
  std::set<std::string, std::less<>> every;
  static const std::set<std::string, std::less<>> none;
  for (const auto format : Format::allCases) {
    const auto it = names.find(format);
    // A format without names still gets a list, an empty one, which match skips.
    const auto& own = it == names.end() ? none : it->second;
    lists_.emplace(format, candidates(own));
    every.insert(own.begin(), own.end());
  }
  all_ = candidates(every);
}

std::vector<PathMatcher::Candidate> PathMatcher::candidates(const std::set<std::string, std::less<>>& names) {
  std::vector<Candidate> out;
  for (const auto& name : names) {
    Candidate c{Text::fold(name), name, {}};
    c.characters = Text::characters(c.folded);
    const auto letters = std::count_if(c.characters.begin(), c.characters.end(), isWordCharacter);
    const bool anyLetter = std::any_of(c.characters.begin(), c.characters.end(),
                                       [](const std::string& ch) { return Text::isLetter(firstScalar(ch)); });
    // Very short or purely numeric names would turn up in unrelated folders: "X2" has two word
    // characters and is dropped, "808" has three but no letter and is dropped too.
    if (letters < 3 || !anyLetter) continue;
    out.push_back(std::move(c));
  }
  // match stops at the first candidate it finds, so the longer name must come first: "Alpha Pro"
  // is tried before "Alpha". Equal lengths go by name to keep the order fixed.
  std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
    if (a.characters.size() != b.characters.size()) return a.characters.size() > b.characters.size();
    return a.name < b.name;
  });
  return out;
}

std::vector<std::optional<PathMatcher::Format>> PathMatcher::order(std::string_view extension) {
  if (extension == "fxp" || extension == "fxb") return {Format::vst2, Format::vst3};
  if (extension == "vstpreset") return {Format::vst3, Format::vst2};
  if (extension == "aupreset") return {Format::au};
  return {std::nullopt};
}

std::optional<std::string> PathMatcher::match(const LaunchItem& item) {
  const auto parts = IdPath::pieces(item.id);
  // With fewer than three pieces no folder is left between the first piece and the file name.
  if (parts.size() < 3) return std::nullopt;
  // The folders between the first component and the file name, outermost
  // first; for packs and places the pack's or place's name is the outermost.
  const std::vector<std::string> folders(parts.begin() + 1, parts.end() - 1);
  static const std::vector<Candidate> noCandidates;
  // The format is the outer loop: a hit for the first format in an outer folder beats one for the
  // second format in the innermost folder.
  for (const auto& format : order(IdPath::lower(IdPath::extension(item.id)))) {
    const std::vector<Candidate>* list = &all_;
    if (format) {
      const auto it = lists_.find(*format);
      list = it == lists_.end() ? &noCandidates : &it->second;
    }
    if (list->empty()) continue;
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
      // The list's name is part of the key because the same folder can match in one list and not
      // in another.
      const std::string key = (format ? std::string(format->rawValue()) : std::string("all")) + "|" + *folder;
      if (const auto hit = memo_.find(key); hit != memo_.end()) {
        // An entry without a value is a remembered miss: go on to the next folder without
        // searching again.
        if (hit->second) return hit->second;
        continue;
      }
      const auto text = Text::characters(Text::fold(*folder));
      std::optional<std::string> found;
      for (const auto& c : *list)
        if (containsWord(text, c.characters)) {
          found = c.name;
          break;
        }
      memo_.emplace(key, found);
      if (found) return found;
    }
  }
  return std::nullopt;
}

}  // namespace ZuvirCore

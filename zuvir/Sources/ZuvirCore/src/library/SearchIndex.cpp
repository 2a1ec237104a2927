/*
 * Folds each item's name, folder with source, and target once into an entry, then answers queries
 * by scoring every entry that passes the filter. Construction runs the build step, which fills
 * entries in step with the items, so one index addresses both. A query is folded the same way,
 * split into words and scored word by word; the search then adds boosts, settles hidden copies
 * within groups and sorts only as many results as asked for. Positions count characters, which
 * equal byte offsets when a text needs no character bounds.
 */
#include "ZuvirCore/SearchIndex.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <unordered_map>

#include "runtime/Parallel.hpp"
#include "ZuvirCore/Text.hpp"

namespace ZuvirCore {

namespace {

using Folded = SearchIndex::Folded;

// Whether a text can be matched byte by byte: ASCII, with no CR LF pair
// (the one pair of ASCII bytes that makes a single character).
bool isASCIIBytes(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80 || (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) return false;
  }
  return true;
}

// Empty input gives 0 and ill-formed UTF-8 gives U+FFFD. Only the first scalar is read, so a
// letter followed by combining marks is judged by the letter.
char32_t firstScalar(std::string_view character) {
  if (character.empty()) return 0;
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), i, static_cast<int32_t>(character.size()), c);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool isWordCharacter(std::string_view character) { return Text::isLetterOrNumber(firstScalar(character)); }

// Byte offsets can be used only when both sides are in byte form; a mixed pair has to be compared
// character by character.
bool bothBytes(const Folded& a, const Folded& b) { return a.isBytes() && b.isBytes(); }

// Whether the characters of `hay` from `at` on begin with those of `needle`.
bool startsAt(const Folded& hay, std::size_t at, const Folded& needle) {
  const std::size_t n = needle.size();
  // This check must come first: string::compare throws when its start lies beyond the end.
  if (at + n > hay.size()) return false;
  if (bothBytes(hay, needle)) return hay.string.compare(at, n, needle.string) == 0;
  for (std::size_t k = 0; k < n; ++k)
    if (hay.at(at + k) != needle.at(k)) return false;
  return true;
}

// The character position of the first occurrence of `needle` in `hay`.
std::optional<std::size_t> find(const Folded& hay, const Folded& needle) {
  if (bothBytes(hay, needle)) return SearchIndex::firstIndex(needle.string, hay.string);
  const std::size_t n = needle.size(), h = hay.size();
  if (n > h) return std::nullopt;
  for (std::size_t p = 0; p + n <= h; ++p)
    if (startsAt(hay, p, needle)) return p;
  return std::nullopt;
}

// The first rule that fits wins, so the order matters: a plugin from "User Library" gets 30, not
// 25, and one from "Packs" gets 25, not 5.
int sourceBoost(const LaunchItem& item) {
  if (item.source == "User Library" || item.source == "Places") return 30;
  if (item.kind == ItemKind::plugin || item.kind == ItemKind::device) return 25;
  if (item.kind == ItemKind::max) return 15;
  if (item.source == "Packs") return 5;
  return 0;
}

// Word starts of the unfolded name: after a character that is neither a
// letter nor a number, at a lower-to-upper case step, and where digits
// begin after something else.
std::vector<std::uint32_t> wordStarts(const std::string& name, bool byteMatching, std::int64_t& length) {
  std::vector<std::uint32_t> bounds;
  if (!byteMatching || !isASCIIBytes(name)) bounds = Text::characterBounds(name);
  // The bounds hold one offset more than there are characters, the last being the end of the text,
  // which is why bounds[i + 1] below is in range.
  const std::size_t count = bounds.empty() ? name.size() : bounds.size() - 1;
  length = static_cast<std::int64_t>(count);
  // Position 0 counts as a start whatever stands there. The list stays in ascending order, which
  // the scoring relies on. "MyEQ8 Pro" gives 0, 2 (case step), 4 (digit) and 6 (after the space).
  std::vector<std::uint32_t> starts{0};
  char32_t p = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t c = bounds.empty() ? static_cast<unsigned char>(name[i])
                                      : firstScalar(std::string_view(name).substr(bounds[i], bounds[i + 1] - bounds[i]));
    if (i > 0) {
      const bool pWord = Text::isLetterOrNumber(p), cWord = Text::isLetterOrNumber(c);
      if ((!pWord && cWord) || (Text::isLowercase(p) && Text::isUppercase(c)) ||
          (Text::isNumber(c) && !Text::isNumber(p)))
        starts.push_back(static_cast<std::uint32_t>(i));
    }
    p = c;
  }
  return starts;
}

}  // namespace

// A named filter wants exactly that target; the other case lets through only presets that have no
// target.
bool PluginFilter::allows(const LaunchItem& item) const {
  if (case_ == Case::named) return item.target && *item.target == name_;
  return item.kind == ItemKind::preset && !item.target;
}

// Every criterion that is set must hold. An empty set of kinds, or an unset role or plugin,
// restricts nothing.
bool SearchFilter::allows(const LaunchItem& item) const {
  if (!kinds.empty() && !kinds.contains(item.kind)) return false;
  if (role && (!item.role || *item.role != *role)) return false;
  if (plugin && !plugin->allows(item)) return false;
  return true;
}

std::optional<std::size_t> SearchIndex::firstIndex(std::string_view needle, std::string_view haystack) {
  if (needle.empty()) return 0;
  if (needle.size() > haystack.size()) return std::nullopt;
  const std::size_t at = haystack.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

// Entries and query words both pass through here, so they are compared in the same form. With byte
// matching off, even plain ASCII gets character bounds.
SearchIndex::Folded SearchIndex::prepared(std::string folded) const {
  Folded f{std::move(folded), {}};
  if (!byteMatching_ || !isASCIIBytes(f.string)) f.bounds = Text::characterBounds(f.string);
  return f;
}

namespace {

// Holds the groups by reference, so the returned function must not outlive them. The constructors
// use it only while building, where several threads may call it at once.
SearchIndex::GroupOf positionsIn(const LibraryGroups& groups) {
  return [&groups](const std::string& id) -> std::optional<std::pair<std::int64_t, std::int64_t>> {
    const auto at = groups.position(id);
    if (!at) return std::nullopt;
    return std::pair{at->group, at->rank};
  };
}

}  // namespace

SearchIndex::SearchIndex(std::vector<LaunchItem>&& items, const LibraryGroups& groups)
    : items_(std::move(items)), byteMatching_(true) {
  build(nullptr, positionsIn(groups));
}

// Only makes room for the items here; the build step copies each one in the thread that handles
// it.
SearchIndex::SearchIndex(const std::vector<LaunchItem>& items, const LibraryGroups& groups)
    : items_(items.size()), byteMatching_(true) {
  build(&items, positionsIn(groups));
}

SearchIndex::SearchIndex(std::vector<LaunchItem> items, const GroupOf& groupOf, bool byteMatching)
    : items_(std::move(items)), byteMatching_(byteMatching) {
  build(nullptr, groupOf);
}

void SearchIndex::build(const std::vector<LaunchItem>* source, const GroupOf& groupOf) {
  // Each entry depends on its item alone: built on several threads, each
  // into its own slot (and copying its own item, a large share of the work).
  entries_.resize(items_.size());
  Parallel::forRanges(items_.size(), Parallel::threadsFor(items_.size(), 2048), [&](std::size_t from, std::size_t to) {
    // Neighbours mostly share their folder and often their target: those
    // are folded once for a run of items that have the same.
    const LaunchItem* previous = nullptr;
    for (std::size_t i = from; i < to; ++i) {
      if (source) items_[i] = (*source)[i];
      const LaunchItem& item = items_[i];
      Entry& e = entries_[i];
      e.name = prepared(Text::fold(item.name));
      e.sortedStarts = wordStarts(item.name, byteMatching_, e.nameLength);
      // The previous item is null at the start of each range, so entries_[i - 1] is always one
      // that this thread has already finished. Reading across a range border would race with
      // another thread.
      if (previous && previous->folder == item.folder && previous->source == item.source) {
        e.folder = entries_[i - 1].folder;
      } else {
        std::string folder;
        folder.reserve(item.folder.size() + 1 + item.source.size());
        folder.append(item.folder).append(" ").append(item.source);
        e.folder = prepared(Text::fold(folder));
      }
      // Two neighbours without a target compare equal as well and share the empty text.
      if (previous && previous->target == item.target)
        e.target = entries_[i - 1].target;
      else
        e.target = prepared(item.target ? Text::fold(*item.target) : std::string());
      previous = &item;
      e.sourceBoost = sourceBoost(item);
      // The lookup may be an empty function, and it may know nothing of an item; the entry then
      // keeps its default group and rank.
      if (groupOf)
        if (const auto at = groupOf(item.id)) {
          e.group = at->first;
          e.rank = at->second;
        }
    }
  });
}

// Short words are held to stricter rules, as they turn up inside many others. One character never
// counts, and two count only at the start of the target or after a non-word character: "eq" fits
// "pro eq" but not "seq". From three on, a hit inside a word counts too, for targetInsideWord.
std::optional<int> SearchIndex::targetScore(const Entry& e, const Token& t) const {
  const std::size_t n = t.size();
  if (n < 2 || e.target.string.empty()) return std::nullopt;
  const auto at = find(e.target, t);
  if (!at) return std::nullopt;
  if (*at == 0) return targetAtWordStart;
  const std::string_view before = e.target.at(*at - 1);
  if (!isWordCharacter(before)) return targetAtWordStart;
  if (n == 2) return std::nullopt;
  return targetInsideWord;
}

// Takes the word's characters in order, each at its earliest place in the name after the one
// before, and counts how many land on word starts. For the name "auto filter" with starts 0 and 5,
// "af" lands on both and gives initialsBase + 2 * initialsPerHit.
std::optional<int> SearchIndex::initialsScore(const Entry& e, const Token& t) const {
  const std::size_t n = t.size();
  if (n < 2) return std::nullopt;
  const bool bytes = bothBytes(e.name, t);
  const auto same = [&](std::size_t i, std::size_t j) {
    return bytes ? e.name.string[i] == t.string[j] : e.name.at(i) == t.at(j);
  };
  std::size_t matched = 0, hits = 0;
  auto start = e.sortedStarts.begin();
  const std::size_t length = e.name.size();
  for (std::size_t i = 0; i < length && matched < n; ++i) {
    if (!same(i, matched)) continue;
    ++matched;
    while (start != e.sortedStarts.end() && *start < i) ++start;
    if (start != e.sortedStarts.end() && *start == i) ++hits;
  }
  if (matched < n) return std::nullopt;
  // Initials must begin with the name's first character: "tf" in "auto filter" hits the start at
  // 5, yet is only a loose subsequence.
  if (hits == 0 || length == 0 || !same(0, 0)) return looseSubsequence;
  return initialsBase + initialsPerHit * static_cast<int>(hits);
}

// Tries the places in a fixed order and stops at the first that fits: start of the name, start of
// a later word, anywhere in the name, then initials or target, and last the folder text. A word
// longer than the name skips the three name checks.
std::optional<int> SearchIndex::tokenScore(const Entry& e, const Token& t, bool first) const {
  const std::size_t n = t.size();
  if (e.name.size() >= n) {
    if (startsAt(e.name, 0, t)) return first ? firstWordPrefix : laterWordPrefix;
    for (const auto s : e.sortedStarts) {
      if (s == 0) continue;
      // The starts ascend, so once one leaves too little room, the later ones do too.
      if (s + n > e.name.size()) break;
      if (startsAt(e.name, s, t)) return wordStart;
    }
    if (find(e.name, t)) return substring;
  }
  const auto target = targetScore(e, t);
  // Initials and target compete, and the higher score wins; a scattered match in the name does not
  // hide a better one in the target.
  if (const auto initials = initialsScore(e, t)) return std::max(*initials, target.value_or(0));
  if (target) return target;
  // The folder text is searched only for words of three characters or more.
  if (n < 3) return std::nullopt;
  if (find(e.folder, t)) return folderText;
  return std::nullopt;
}

// Every word must match somewhere, or the entry is out; the scores are summed. A single word equal
// to the whole name takes exactName instead. Without words the sum is 0, so an empty query matches
// every entry.
std::optional<std::int64_t> SearchIndex::match(const Entry& e, const std::vector<Token>& words) const {
  if (words.size() == 1 && words[0].string == e.name.string) return exactName;
  std::int64_t sum = 0;
  for (std::size_t w = 0; w < words.size(); ++w) {
    const auto s = tokenScore(e, words[w], w == 0);
    if (!s) return std::nullopt;
    sum += *s;
  }
  return sum;
}

// Runs of blanks yield no empty words: " a  b" gives "a" and "b". After a trailing blank, start
// equals the size; the search then finds nothing and the loop ends.
std::vector<SearchIndex::Token> SearchIndex::tokens(std::string_view query) const {
  const std::string folded = Text::fold(query);
  std::vector<Token> out;
  std::size_t start = 0;
  while (start <= folded.size()) {
    const std::size_t blank = folded.find(' ', start);  // tabs and other spaces stay inside words
    const std::size_t end = blank == std::string::npos ? folded.size() : blank;
    if (end > start) out.push_back(prepared(folded.substr(start, end - start)));
    if (blank == std::string::npos) break;
    start = blank + 1;
  }
  return out;
}

// Gives the bare match, without source boost, caller's boosts or filter. An index past the end
// gives nothing.
std::optional<std::int64_t> SearchIndex::matchScore(std::string_view query, std::size_t entry) const {
  if (entry >= entries_.size()) return std::nullopt;
  return match(entries_[entry], tokens(query));
}

SearchIndex::Counted SearchIndex::searchCounted(std::string_view query, const SearchFilter& filter,
                                                std::int64_t limit, const std::map<std::string, int>& boosts,
                                                const std::set<std::string>& hiding, std::stop_token stop) const {
  const auto words = tokens(query);
  struct Candidate {
    std::int64_t score;
    std::int64_t length;
    std::uint32_t index;
  };
  struct Hidden {
    std::int64_t match;
    std::int64_t rank;
    std::uint32_t index;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(256);
  // Both maps are keyed by group and hold matches before boosts, so boosts do not decide whether a
  // hidden copy appears.
  std::unordered_map<std::int64_t, std::int64_t> bestShown;
  std::unordered_map<std::int64_t, Hidden> bestHidden;

  const auto add = [&](std::uint32_t i, std::int64_t match) {
    std::int64_t score = match + entries_[i].sourceBoost;
    if (!boosts.empty())
      if (const auto it = boosts.find(items_[i].id); it != boosts.end()) score += it->second;
    candidates.push_back({score, entries_[i].nameLength, i});
  };

  for (std::uint32_t i = 0; i < entries_.size(); ++i) {
    // Checked once per 1024 entries to keep the loop cheap. A stopped search returns a default
    // result, not the part found so far.
    if ((i + 1) % 1024 == 0 && stop.stop_requested()) return {};
    const LaunchItem& item = items_[i];
    if (!filter.allows(item)) continue;
    const Entry& e = entries_[i];

    const auto scored = match(e, words);
    if (!scored) continue;
    const std::int64_t match = *scored;

    // Hiding works only within a group: an item listed in `hiding` but with group -1 is still
    // shown.
    if (!hiding.empty() && e.group != -1) {
      if (hiding.contains(item.id)) {
        const auto it = bestHidden.find(e.group);
        // One hidden copy is kept per group: the better match, then the lower rank, then the one
        // seen first.
        if (it == bestHidden.end() || it->second.match < match ||
            (it->second.match == match && it->second.rank > e.rank))
          bestHidden[e.group] = Hidden{match, e.rank, i};
        continue;
      }
      auto [shown, fresh] = bestShown.try_emplace(e.group, match);
      if (!fresh) shown->second = std::max(shown->second, match);
    }
    add(i, match);
  }
  // A hidden copy shows only when it matches better than every shown copy
  // of its group.
  for (const auto& [group, hidden] : bestHidden) {
    // With a shown copy at 50, a hidden one at 60 is added but one at 50 is not. If no copy of the
    // group was shown, the hidden one is added. The map's order does not matter, as the sorts
    // below end on the index.
    const auto shown = bestShown.find(group);
    if (shown == bestShown.end() || hidden.match > shown->second) add(hidden.index, hidden.match);
  }

  Counted result;
  // Counted before anything is cut, so the total covers all matches; a limit of 0 or less asks for
  // the count alone.
  result.total = static_cast<std::int64_t>(candidates.size());
  if (limit <= 0) return result;
  const auto keep = static_cast<std::size_t>(std::min<std::int64_t>(limit, result.total));

  if (!words.empty()) {
    // Equal scores put the shorter name first, then the earlier item, so the order is fully
    // determined.
    const auto better = [](const Candidate& a, const Candidate& b) {
      if (a.score != b.score) return a.score > b.score;
      if (a.length != b.length) return a.length < b.length;
      return a.index < b.index;
    };
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(keep), candidates.end(),
                      better);
  } else {
    // The name comparison is the costly part: first drop every candidate
    // that scores below the one at position `limit`; ties at it stay.
    if (candidates.size() > keep) {
      // More candidates than `keep` means keep equals the limit and is at least 1, so keep - 1 is
      // a valid position. Scores 30, 25, 25, 15, 5 with limit 2 give a threshold of 25: three
      // candidates stay, and their names decide between the two at 25.
      std::vector<std::int64_t> scores;
      scores.reserve(candidates.size());
      for (const auto& c : candidates) scores.push_back(c.score);
      std::nth_element(scores.begin(), scores.begin() + static_cast<std::ptrdiff_t>(keep - 1), scores.end(),
                       std::greater<>());
      const std::int64_t threshold = scores[keep - 1];
      std::erase_if(candidates, [threshold](const Candidate& c) { return c.score < threshold; });
    }
    const auto better = [this](const Candidate& a, const Candidate& b) {
      if (a.score != b.score) return a.score > b.score;
      const auto order = Text::compareLocalized(items_[a.index].name, items_[b.index].name);
      if (order != 0) return order < 0;
      return a.index < b.index;
    };
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(keep), candidates.end(),
                      better);
  }
  result.items.reserve(keep);
  for (std::size_t k = 0; k < keep; ++k) result.items.push_back(items_[candidates[k].index]);
  return result;
}

}  // namespace ZuvirCore

std::size_t std::hash<ZuvirCore::PluginFilter>::operator()(const ZuvirCore::PluginFilter& f) const noexcept {
  return std::hash<std::string>{}(f.name()) * 31 + static_cast<std::size_t>(f.which());
}

std::size_t std::hash<ZuvirCore::SearchFilter>::operator()(const ZuvirCore::SearchFilter& f) const noexcept {
  std::size_t h = 0;
  auto mix = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
  for (const auto k : f.kinds) mix(k.value);
  // Adding 1 keeps a role whose value is 0 apart from no role at all.
  mix(f.role ? 1 + f.role->value : 0);
  mix(f.plugin ? 1 + std::hash<ZuvirCore::PluginFilter>{}(*f.plugin) : 0);
  return h;
}

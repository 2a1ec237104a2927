/*
 * Turns the typed text into words, the words into full-text and LIKE conditions, and a matching
 * row into a score and display texts. The splitting in `words` underlies both the query and the
 * score, and bounded_text separates words by the same characters so that its limit counts the same
 * words. The query builder drops repeated words, while `score` works on the words as typed.
 * sort_by_score then orders hits whose scores are already set.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "common/text.hpp"
#include "library/rank/rank.hpp"
#include "library/search/rank.hpp"
#include "search/search_sql.hpp"

namespace library::search {

// next_code_point moves p past the character, so each word keeps the bytes as typed. Blank text
// gives an empty list.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (std::size_t p = 0; p < text.size();) {
    const auto start = p;
    const char32_t c = common::text::next_code_point(text, p);
    // No name holds a NUL, and the full-text query must not either (it ends
    // the query's text there): it separates words as white space does.
    if (common::text::is_white_space(c) || c == U'\0') {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current.append(text.substr(start, p - start));
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

namespace internal {

// The words once each, in the order first typed: the same word twice adds a
// condition that every row it finds already meets.
std::vector<std::string> distinct_words(std::string_view text) {
  // The comparison is exact, so "Kick kick" stays two words.
  std::vector<std::string> out;
  for (auto& w : words(text))
    if (std::find(out.begin(), out.end(), w) == out.end()) out.push_back(std::move(w));
  return out;
}

}  // namespace internal

using internal::distinct_words;

// Returns a view into the caller's text, cut where a character starts so that none is split.
std::string_view bounded_text(std::string_view text) {
  std::size_t chars = 0, count = 0;
  bool in_word = false;
  for (std::size_t p = 0; p < text.size();) {
    const auto start = p;
    if (chars == kMaxTextChars) return text.substr(0, start);
    const char32_t c = common::text::next_code_point(text, p);
    ++chars;
    const bool blank = common::text::is_white_space(c) || c == U'\0';
    // The count grows only where a word starts, and the first word over the limit is cut off
    // whole. With a limit of 2, "a b c" would become "a b ", trailing blank included.
    if (!blank && !in_word && count++ == kMaxWords) return text.substr(0, start);
    in_word = !blank;
  }
  return text;
}

// Quoting makes operators in the typed text plain words, and a quote inside a word is doubled. The
// star asks for a prefix match, and the space between terms means that all must match: kick "808
// becomes "kick"* """808"*.
std::string fts_prefix_query(std::string_view text) {
  std::string out;
  for (const auto& w : distinct_words(text)) {
    if (!out.empty()) out.push_back(' ');
    out.push_back('"');
    for (char c : w) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.append("\"*");
  }
  return out;
}

std::string like_pattern(std::string_view word) { return library::rank::like_contains(word); }

// For column name, n = 2 and first = 3 it tests x.name against ?3 and ?4, joined by AND. The
// column goes into the SQL as it is, so it must be a known column name, and n = 0 gives an empty
// string.
std::string like_clause(std::string_view column, std::size_t n, std::size_t first) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += fmt::format("{}x.{} LIKE ?{} ESCAPE '\\'", i ? " AND " : "", column, first + i);
  return out;
}

// The condition refers to the kind's table as x, so the statement it is appended to must use that
// alias.
std::string project_guard(SearchKind kind, bool hidden_shown) {
  if (kind != SearchKind::project || hidden_shown) return {};
  return " AND NOT EXISTS (SELECT 1 FROM user_marks hp_ WHERE hp_.entity_type = 'project' AND hp_.entity_id = x.id AND "
         "hp_.hidden = 1)";
}

// Only the first character changes: "bass LINE" becomes "Bass LINE".
std::string title_case(std::string_view text) {
  if (text.empty()) return {};
  std::size_t p = 0;
  common::text::next_code_point(text, p);
  return common::text::to_upper(text.substr(0, p)).append(text.substr(p));
}

// Empty parts and any "." after the start are dropped, so "/a//b/./c.wav" gives "b". ".." is not
// resolved: a path whose parent part is ".." or a leading "." gives an empty string, as does a
// bare file name.
std::string parent_folder(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    const auto j = std::min(path.find('/', i), path.size());
    const auto part = path.substr(i, j - i);
    if (!part.empty() && !(part == "." && i > 0)) parts.push_back(part);
    i = j + 1;
  }
  if (parts.size() < 2) return {};
  const auto parent = parts[parts.size() - 2];
  if (parent == ".." || parent == ".") return {};
  return common::text::lossy_utf8(parent);
}

std::optional<std::string> bpm_label(std::optional<double> tempo) {
  if (!tempo || !std::isfinite(*tempo) || *tempo <= 0) return std::nullopt;
  const double rounded = std::round(*tempo * 10.0) / 10.0;
  const double whole = std::round(rounded);
  // Rounding to a tenth comes first, so 127.96 counts as the whole number 128, while 127.94 is
  // shown as 127.9.
  const auto text = std::abs(rounded - whole) < DBL_EPSILON ? common::text::plain_double(whole)
                                                            : common::text::plain_double(rounded);
  return fmt::format("{} BPM", text);
}

}  // namespace library::search

namespace library::search::rank {

using internal::kUsesCap;

namespace {

// A word starts at the beginning, after one of the separators, or where a lower-case letter meets
// an upper-case one, so "bass" is found in "DeepBass". lower_word must already be in lower case.
bool word_start_match(std::string_view title, std::string_view lower_word) {
  char32_t prev = 0;
  bool first = true;
  for (std::size_t p = 0; p < title.size();) {
    const auto at = p;
    const char32_t c = common::text::next_code_point(title, p);
    const bool starts = first || prev == U' ' || prev == U'-' || prev == U'.' || prev == U'/' || prev == U'_' ||
                        (common::text::is_lowercase(prev) && common::text::is_uppercase(c));
    if (starts && common::text::to_lower(title.substr(at)).starts_with(lower_word)) return true;
    prev = c;
    first = false;
  }
  return false;
}

}  // namespace

// Gives nothing when no word was typed or when a word is in neither the title nor match_text.
std::optional<std::int64_t> score(std::string_view text, std::string_view title, std::string_view match_text,
                                  std::int64_t uses, bool starred) {
  const auto ws = words(text);
  if (ws.empty()) return std::nullopt;
  const auto lower_title = common::text::to_lower(title);
  std::optional<std::string> lower_match;
  std::int64_t sum = 0;
  for (const auto& w : ws) {
    const auto lw = common::text::to_lower(w);
    std::int64_t points = 0;
    // Tests run from the strongest match to the weakest, and the first that holds sets the word's
    // points.
    if (lower_title == lw) points = 1000;
    else if (lower_title.starts_with(lw)) points = 800;
    else if (word_start_match(title, lw)) points = 600;
    else if (lower_title.find(lw) != std::string::npos) points = 400;
    else {
      // match_text is lower-cased only once a word is missing from the title, then reused for
      // later words.
      if (!lower_match) lower_match = common::text::to_lower(match_text);
      if (lower_match->find(lw) != std::string::npos) points = 200;
      else return std::nullopt;
    }
    sum += points;
  }
  std::int64_t chars = 0;
  for (std::size_t p = 0; p < title.size();) {
    common::text::next_code_point(title, p);
    ++chars;
  }
  // The words' average leads; usage, star and title length adjust it. "deep bass" on a starred
  // "Deep Bass Loop" with 250 uses: (800 + 600) / 2 + 100 + 50 - 14 = 836. With at least 200
  // points a word and at most 120 taken off, the result is never below 80.
  return sum / static_cast<std::int64_t>(ws.size()) + std::clamp<std::int64_t>(uses, 0, kUsesCap) + (starred ? 50 : 0) -
         std::min<std::int64_t>(chars, 120);
}

void sort_by_score(std::vector<SearchHit>& hits) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i) keys.emplace_back(common::text::to_lower(hits[i].title), i);
  std::vector<std::size_t> order(hits.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Highest score first, then the lower-cased title, then the smaller id, so equal scores come out
  // in a repeatable order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (hits[a].score != hits[b].score) return hits[a].score > hits[b].score;
    if (keys[a].first != keys[b].first) return keys[a].first < keys[b].first;
    return hits[a].id < hits[b].id;
  });
  std::vector<SearchHit> sorted;
  sorted.reserve(hits.size());
  // Hits are moved only after sorting, because the comparison reads their scores and ids through
  // the indexes.
  for (auto i : order) sorted.push_back(std::move(hits[i]));
  hits = std::move(sorted);
}

}  // namespace library::search::rank

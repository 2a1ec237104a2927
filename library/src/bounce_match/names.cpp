/*
 * Reduces file, folder and set names to sorted lists of distinct words and scores how well two
 * such lists agree. A name first loses its extension, copy numbers and version marks, then goes
 * through the tokeniser, and what remains is filtered for stop words, bare numbers and key names.
 * Idf counts in how many projects each word occurs, so that rare words weigh more. The coverage
 * score combines those weights with exact and one-edit word matches, and relies on the lists being
 * sorted and free of repeats.
 */
#include "library/bounce_match/names.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>

#include "common/text.hpp"
#include "sample_analysis/tokens.hpp"

namespace library::bounce_match::names {
namespace {

// Compared byte for byte, so entries must be lower case. The array size has to follow the list: a
// size too large would add empty entries.
constexpr std::array<std::string_view, 56> stop_words = {
    "master", "masters", "mastered", "mix",   "mixes",  "mixdown",  "mixdowns",     "bounce", "bounces", "bounced",
    "export", "exports", "exported", "render", "renders", "rendered", "print",      "prints", "final",   "wip",
    "demo",   "draft",   "version",  "ver",   "edit",   "ext",      "extended",     "radio",  "clean",   "instrumental",
    "inst",   "stem",    "stems",    "track", "audio",  "copy",     "new",          "old",    "project", "bpm",
    "bit",    "bits",    "khz",      "hz",    "kbps",   "wav",      "aif",          "aiff",   "flac",    "mp3",
    "the",    "and",     "maj",      "min",   "major",  "minor",
};

// Decodes to whole characters so that one_edit counts an accented letter as one edit, not as
// several bytes. The byte count reserved is an upper bound.
std::vector<char32_t> scalars(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out.push_back(common::text::next_code_point(text, pos));
  return out;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Only `text` is folded; `lower` must already be in lower case.
bool ascii_iequal(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The end of a version mark ("v2", "Ver 3", "version12") starting at `pos`, or
// 0 when none starts there. The mark must end the name or be followed by a
// character that is neither alphabetic nor numeric.
std::size_t version_mark_end(std::string_view name, std::size_t pos) {
  for (std::string_view mark : {std::string_view("version"), std::string_view("ver"), std::string_view("v")}) {
    if (!ascii_iequal(name.substr(pos, mark.size()), mark)) continue;
    std::size_t i = pos + mark.size();
    while (i < name.size() && name[i] == ' ') ++i;
    const std::size_t digits = i;
    while (i < name.size() && is_ascii_digit(name[i])) ++i;
    // Letters without a number are no mark, so "vocal" stays. Only spaces may stand between the
    // two, so "v_2" stays as well.
    if (i == digits) continue;
    // Only ASCII letters and digits hold the mark to what follows; the
    // word-start test above is the one that reads Unicode properties.
    if (i < name.size() && is_ascii_alnum(name[i])) continue;
    return i;
  }
  // Zero is free to mean none, because a mark covers at least a letter and a digit and so ends
  // past 0.
  return 0;
}

}  // namespace

// Replaces each bracketed number and version mark with a space, not with nothing, so that
// "intro(2)drop" becomes "intro drop" and its words do not run together. "()" and "(2a)" are kept
// as they are.
std::string cleaned(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  bool word_start = true;
  for (std::size_t pos = 0; pos < name.size();) {
    if (name[pos] == '(') {
      std::size_t i = pos + 1;
      while (i < name.size() && is_ascii_digit(name[i])) ++i;
      if (i > pos + 1 && i < name.size() && name[i] == ')') {
        out += ' ';
        pos = i + 1;
        word_start = true;  // ")" is neither alphabetic nor numeric
        continue;
      }
    }
    // A mark counts only at the start of a word: "v2" goes, but the "v2" inside "rev2" stays
    // because "e" comes before it.
    if (word_start) {
      if (const std::size_t end = version_mark_end(name, pos); end != 0) {
        out += ' ';
        pos = end;
        word_start = false;  // the mark ended in a digit
        continue;
      }
    }
    const std::size_t start = pos;
    const char32_t c = common::text::next_code_point(name, pos);
    out.append(name.substr(start, pos - start));
    word_start = !common::text::is_alphanumeric(c);
  }
  return out;
}

namespace {

bool all_ascii_digits(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), is_ascii_digit);
}

void sort_unique(std::vector<std::string>& words) {
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
}

std::string with_suffix(std::string_view name, std::string_view suffix) {
  std::string out(name);
  out += suffix;
  return out;
}

}  // namespace

bool is_stop_word(std::string_view word) {
  return std::find(stop_words.begin(), stop_words.end(), word) != stop_words.end();
}

Words words_of(std::string_view name) {
  // An extension of up to five bytes goes with its dot; a leading dot stays.
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot != 0 && name.size() - dot <= 6)
    name = name.substr(0, dot);
  // Cleaning comes first so that copy and version numbers never reach the tokeniser.
  const auto tokens = sample_analysis::tokens::tokenise(cleaned(name), {});

  Words out;
  if (tokens.bpm) {
    out.tempo = tokens.bpm->value;
    out.tempo_state = tokens.bpm->confirmed ? TempoState::confirmed : TempoState::bare;
  }
  const bool key_found = tokens.key.has_value();
  for (const auto& word : tokens.words) {
    if (common::text::char_count(word) <= 1 || all_ascii_digits(word) || is_stop_word(word)) continue;
    // Words such as "gm" go only when the tokeniser reported a key; otherwise they stay as
    // ordinary words.
    if (key_found && is_key_word(word)) continue;
    out.words.push_back(word);
  }
  sort_unique(out.words);
  return out;
}

NameTokens normalise(std::string_view file_name) {
  auto w = words_of(file_name);
  NameTokens out{std::move(w.words), std::nullopt};
  // A bare tempo is dropped here; only a confirmed one is passed on.
  if (w.tempo_state == TempoState::confirmed) out.bpm = w.tempo;
  return out;
}

NameTokens folder(std::string_view folder_name) {
  // The appended suffix is what the extension cut takes, so dots in the name stay.
  return {words_of(with_suffix(folder_name, ".dir")).words, std::nullopt};
}

NameTokens set_side(std::optional<std::string_view> set_stem, std::string_view folder_name) {
  if (folder_name.size() >= 8 && (folder_name.ends_with(" Project") || folder_name.ends_with(" project")))
    folder_name.remove_suffix(8);
  auto words = words_of(with_suffix(folder_name, ".dir")).words;
  if (set_stem) {
    auto more = words_of(with_suffix(*set_stem, ".als")).words;
    words.insert(words.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    // Joining two sorted lists breaks the order, and a word in both names would count twice in the
    // score.
    sort_unique(words);
  }
  return {std::move(words), std::nullopt};
}

// Accepts a letter from a to g, an optional accidental and an optional mode, all in lower case.
// "fsharpmin" leaves "sharpmin", then "min", and is a key; "bass" leaves "ass" and is not.
bool is_key_word(std::string_view word) {
  if (word.empty() || word[0] < 'a' || word[0] > 'g') return false;
  std::string_view rest = word.substr(1);
  // The long spellings are tried before the single letter, or "fsharp" would lose only its "s" and
  // fail on "harp".
  if (word.size() >= 6 && rest.starts_with("sharp"))
    rest.remove_prefix(5);
  else if (word.size() >= 5 && rest.starts_with("flat"))
    rest.remove_prefix(4);
  else if (rest.starts_with('s') || rest.starts_with('b'))
    rest.remove_prefix(1);
  return rest.empty() || rest == "m" || rest == "min" || rest == "maj" || rest == "minor" || rest == "major";
}

// True for exactly one inserted, removed or replaced character, and false for equal words. "night"
// and "nights" pass; "night" and "nigth" differ in two places and do not.
bool one_edit(std::string_view a, std::string_view b) {
  auto x = scalars(a);
  auto y = scalars(b);
  if (x.size() < y.size()) std::swap(x, y);
  // The swap above keeps this unsigned difference from wrapping.
  if (x.size() - y.size() > 1) return false;
  std::size_t i = 0;
  while (i < y.size() && x[i] == y[i]) ++i;
  if (x.size() == y.size()) {
    if (i == x.size()) return false;  // equal
    return std::equal(x.begin() + static_cast<std::ptrdiff_t>(i) + 1, x.end(),
                      y.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
  // Drop the longer word's first differing character; the rest must match.
  return std::equal(x.begin() + static_cast<std::ptrdiff_t>(i) + 1, x.end(),
                    y.begin() + static_cast<std::ptrdiff_t>(i));
}

// Gives 1 for an exact match and 0.5 for a near one. Both words need five characters for a near
// match, so "beat" does not match "beats".
float found(std::string_view word, std::span<const std::string> list) {
  if (std::find(list.begin(), list.end(), word) != list.end()) return 1.0f;
  if (common::text::char_count(word) < 5) return 0.0f;
  for (const auto& other : list)
    if (common::text::char_count(other) >= 5 && one_edit(word, other)) return 0.5f;
  return 0.0f;
}

// Near matches count too, and the result keeps the spelling and order of `a`.
std::vector<std::string> shared_words(std::span<const std::string> a, std::span<const std::string> b) {
  std::vector<std::string> out;
  for (const auto& w : a)
    if (found(w, b) > 0.0f) out.push_back(w);
  return out;
}

template <class Lists, class WordsOf>
Idf Idf::build(const Lists& lists, WordsOf words_of_list) {
  Idf idf;
  // The index of the list that last counted a word, so a word repeated within
  // one list still counts that project once.
  std::unordered_map<std::string_view, std::size_t> last_list;
  std::size_t n = 0;
  for (const auto& list : lists) {
    ++n;
    for (const std::string& word : words_of_list(list)) {
      // For the lists {x, x} and {x} the second x is skipped and the count ends at 2.
      auto [it, fresh] = last_list.try_emplace(word, n);
      if (!fresh && it->second == n) continue;
      it->second = n;
      ++idf.counts_[word];
    }
  }
  // Must be set before the loop below, since weight() reads it.
  idf.projects_ = static_cast<float>(n);
  std::vector<float> weights;
  weights.reserve(idf.counts_.size());
  for (const auto& [word, count] : idf.counts_) weights.push_back(idf.weight(word));
  std::sort(weights.begin(), weights.end(), [](float a, float b) { return std::strong_order(a, b) < 0; });
  // For an even number of weights this takes the upper of the middle two.
  idf.median_ = weights.empty() ? 0.0f : weights[weights.size() / 2];
  return idf;
}

Idf Idf::from_projects(std::span<const std::vector<std::string>> projects) {
  // The return type must stay a reference: build keeps views of the words across lists, and a copy
  // would be gone after its own loop.
  return build(projects, [](const std::vector<std::string>& list) -> const std::vector<std::string>& { return list; });
}

Idf Idf::from_projects(std::span<const NameTokens> projects) {
  return build(projects, [](const NameTokens& t) -> const std::vector<std::string>& { return t.words; });
}

std::uint32_t Idf::count(std::string_view word) const {
  const auto it = counts_.find(word);
  return it == counts_.end() ? 0 : it->second;
}

bool Idf::contains(std::string_view word) const { return counts_.find(word) != counts_.end(); }

float Idf::weight(std::string_view word) const {
  const auto it = counts_.find(word);
  const float count = it == counts_.end() ? 1.0f : static_cast<float>(it->second);
  // With 10 projects, a word in one of them weighs ln 11, about 2.40, and a word in all of them ln
  // 2, about 0.69. An unknown word weighs as much as one seen once.
  return std::log(std::max(projects_, 1.0f) / std::max(count, 1.0f) + 1.0f);
}

namespace {

// The weighted share of x's words found in y.
float share(std::span<const std::string> x, std::span<const std::string> y, const Idf& idf) {
  float found_sum = 0.0f;
  float weight_sum = 0.0f;
  for (const auto& w : x) {
    const float weight = idf.weight(w);
    found_sum += found(w, y) * weight;
    weight_sum += weight;
  }
  return weight_sum > 0.0f ? found_sum / weight_sum : 0.0f;
}

}  // namespace

// Not symmetric: the share of a's words counts in full, that of b's by its square root. With equal
// weights, {night} against {drive, night} gives 1 × √0.5, about 0.71; the other way round gives
// 0.5.
float coverage(const NameTokens& a, const NameTokens& b, const Idf& idf) {
  if (a.words.empty() || b.words.empty()) return 0.0f;
  if (a.words == b.words) return 1.0f;
  const float ab = share(a.words, b.words, idf);
  if (ab == 0.0f) return 0.0f;
  return std::clamp(ab * std::sqrt(share(b.words, a.words, idf)), 0.0f, 1.0f);
}

}  // namespace library::bounce_match::names

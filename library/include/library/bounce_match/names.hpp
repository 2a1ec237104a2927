#pragma once
// Names as evidence: the word sets of file, folder and project names, the
// rarity of each word among the library's projects, and how well two word
// sets cover each other, forgiving one wrong, missing or extra character in
// longer words. Pure functions; no files, no database, no clock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace library::bounce_match::names {

// The words of one name: lower case, ascending byte order, no duplicates.
// `bpm` is the tempo of a file name that the word bpm confirms; folder and
// project names never carry one.
struct NameTokens {
  std::vector<std::string> words;
  std::optional<float> bpm;

  friend bool operator==(const NameTokens&, const NameTokens&) = default;
};

enum class TempoState : std::uint8_t { none, bare, confirmed };

// The word set of a name with the tempo the tokeniser read from it.
struct Words {
  std::vector<std::string> words;
  std::optional<float> tempo;
  TempoState tempo_state = TempoState::none;

  friend bool operator==(const Words&, const Words&) = default;
};

// Words that never count as evidence.
bool is_stop_word(std::string_view word);

// The name before tokenising: copy numbers such as "(2)" and version marks
// at the start of a word ("v2", "Ver 3", "version12") become one space.
std::string cleaned(std::string_view name);
// The word set of a name: its extension of up to five bytes cut, cleaned,
// tokenised, and kept only the words that can tell names apart.
Words words_of(std::string_view name);
// A file name's tokens, with its tempo when confirmed.
NameTokens normalise(std::string_view file_name);
// One folder name's tokens; dots inside the name stay.
NameTokens folder(std::string_view folder_name);
// A project's tokens: its folder's name (a trailing " Project" dropped) and
// the stem of its main Live Set, when it has one.
NameTokens set_side(std::optional<std::string_view> set_stem, std::string_view folder_name);

// Whether a word spells a musical key ("am", "fsharp", "ebminor").
bool is_key_word(std::string_view word);
// Whether two words are one substitution, insertion or deletion apart,
// counting Unicode scalar values; equal words are not.
bool one_edit(std::string_view a, std::string_view b);
// 1 when the list holds the word; 0.5 when both have at least five
// characters and are one edit apart; else 0.
float found(std::string_view word, std::span<const std::string> list);
// The words of `a`, in a's order, that `b` contains (found above zero).
std::vector<std::string> shared_words(std::span<const std::string> a, std::span<const std::string> b);

// The word frequency table of one match index.
class Idf {
 public:
  Idf() = default;
  // One word list per project, each without duplicates; empty lists count as projects.
  static Idf from_projects(std::span<const std::vector<std::string>> projects);
  static Idf from_projects(std::span<const NameTokens> projects);

  // ln(max(projects, 1) / max(count, 1) + 1); a word the table does not know counts once.
  float weight(std::string_view word) const;
  // In how many projects the word occurs.
  std::uint32_t count(std::string_view word) const;
  bool contains(std::string_view word) const;
  float projects() const { return projects_; }
  // The median weight over the table's distinct words (0 for none).
  float median() const { return median_; }
  std::size_t size() const { return counts_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <class Lists, class WordsOf>
  static Idf build(const Lists& lists, WordsOf words_of);

  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> counts_;
  float projects_ = 0.0f;
  float median_ = 0.0f;
};

// How well two word sets cover each other, 0 to 1: the weighted share of a's
// words found in b, times the square root of the weighted share of b's words
// found in a. The engine passes the project's tokens as `a`.
float coverage(const NameTokens& a, const NameTokens& b, const Idf& idf);

}  // namespace library::bounce_match::names

#pragma once
// Splitting sample file names and their folder names into words, and reading
// what the words say: vocabulary hits, a tempo, a key, loop or one-shot. Pure
// text processing: no files, no database, no clock; safe from any thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sample_analysis/tokens/vocabulary.hpp"

namespace sample_analysis::tokens {

// One piece of a split text.
struct Piece {
  std::string text;    // lower case
  std::string raw;     // as written
  bool glued = false;  // followed the previous piece of its run with no separator
};

// A piece reduced to what word lookups need.
struct Word {
  std::string text;      // lower case
  bool all_caps = false; // at least one ASCII letter and no ASCII lower-case letter as written
};

// A vocabulary entry met in a name, with what this occurrence earned: the
// entry's weight, less for a word of a folder name.
struct Hit {
  VocabEntry entry;
  float weight = 0.0f;

  friend bool operator==(const Hit&, const Hit&) = default;
};

// A tempo written in the name; `confirmed` when "bpm" stands next to it or a
// later number does.
struct BpmToken {
  float value = 0.0f;  // a whole number
  bool confirmed = false;

  friend bool operator==(const BpmToken&, const BpmToken&) = default;
};

enum class KeyMode : std::uint8_t { major, minor, unstated };

// A musical key written in the name.
struct KeyToken {
  std::uint8_t root = 0;  // pitch class, C = 0
  KeyMode mode = KeyMode::unstated;

  friend bool operator==(const KeyToken&, const KeyToken&) = default;
};

// What the name rules read from a file name and its folder names.
struct Tokenised {
  std::vector<std::string> words;         // the name's pieces, lower case, each once, in order
  std::vector<std::string> folder_words;  // the same for the folder names
  std::vector<Hit> hits;
  std::optional<BpmToken> bpm;
  std::optional<KeyToken> key;
  bool loop_word = false;
  bool one_shot_word = false;

  friend bool operator==(const Tokenised&, const Tokenised&) = default;
};

// `name` is a file name with or without its extension; `folders` are folder
// names (for a sample, `folder_segments` of its path), possibly none.
Tokenised tokenise(std::string_view name, const std::vector<std::string>& folders);

// Runs of ASCII letters and digits, cut between letters and digits and at
// camel-case boundaries; drum-machine numbers (808, 909, ...) stay glued to
// their neighbours ("TR808Kick" is one piece). Everything else separates.
std::vector<Piece> split_all(std::string_view text);

// Which reading of names this build makes: it changes whenever the same name
// and folders may give other hits than before, so that labels stored from an
// earlier reading are made once more.
std::string_view reading_identity();
std::vector<Word> split_words(std::string_view text);

// The names of the (at most) three folders nearest to the file, outermost first.
std::vector<std::string> folder_segments(const std::filesystem::path& path);

// The steps of `tokenise`.
// The lower-case texts of the pieces, each at its first occurrence.
std::vector<std::string> dedup_preserve_order(const std::vector<Piece>& pieces);
// The entries of each word, then of each adjacent pair written together, each
// weighted by the entry's weight times `factor`.
std::vector<Hit> collect_hits(const std::vector<std::string>& words, float factor);
bool scan_loop_word(const std::vector<std::string>& words, const std::vector<std::string>& folder_words);
bool scan_one_shot_word(const std::vector<std::string>& words, const std::vector<std::string>& folder_words);

// Camel-case cut positions of one letter segment, as byte offsets of the parts'
// starts (the first is always 0).
std::vector<std::size_t> split_camel(std::string_view letters);
// Byte offset of the n-th character of a UTF-8 text, or its length when n is past the end.
std::size_t byte_index(std::string_view text, std::size_t n);

}  // namespace sample_analysis::tokens

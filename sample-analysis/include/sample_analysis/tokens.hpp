#pragma once
// Splitting sample file names and their folder names into words. Pure text
// processing: no files, no database, no clock; safe from any thread.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// Runs of ASCII letters and digits, cut between letters and digits and at
// camel-case boundaries; drum-machine numbers (808, 909, ...) stay glued to
// their neighbours ("TR808Kick" is one piece). Everything else separates.
std::vector<Piece> split_all(std::string_view text);
std::vector<Word> split_words(std::string_view text);

// The names of the (at most) three folders nearest to the file, outermost first.
std::vector<std::string> folder_segments(const std::filesystem::path& path);

// Camel-case cut positions of one letter segment, as byte offsets of the parts'
// starts (the first is always 0).
std::vector<std::size_t> split_camel(std::string_view letters);
// Byte offset of the n-th character of a UTF-8 text, or its length when n is past the end.
std::size_t byte_index(std::string_view text, std::size_t n);

}  // namespace sample_analysis::tokens

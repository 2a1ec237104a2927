/*
 * Cuts file and folder names into lower-case pieces for matching against the vocabulary. split_all
 * finds runs of ASCII letters and digits, and split_run cuts each run where letters meet digits
 * and at the capitals found by split_camel, then rejoins drum machine numbers with their
 * neighbours. split_words and folder_segments serve callers that need the capitals flag or the
 * folder names.
 */
#include "sample_analysis/tokens.hpp"

#include <algorithm>
#include <array>

#include "common/paths.hpp"
#include "common/text.hpp"

namespace sample_analysis::tokens {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_letter(char c) { return is_upper(c) || is_lower(c); }

char ascii_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// The whole run of digits has to match, so "8080" is an ordinary number.
bool is_drum_machine_number(std::string_view digits) {
  static constexpr std::array<std::string_view, 6> kNumbers{"808", "909", "707", "606", "101", "303"};
  for (auto n : kNumbers)
    if (digits == n) return true;
  return false;
}

struct SubPiece {
  std::string_view text;
  bool drum_machine = false;
};

// Appends the pieces of one run of ASCII letters and digits.
void split_run(std::string_view run, std::vector<Piece>& out) {
  std::vector<SubPiece> subs;
  std::size_t i = 0;
  while (i < run.size()) {
    const bool digits = is_digit(run[i]);
    std::size_t j = i;
    while (j < run.size() && is_digit(run[j]) == digits) ++j;
    const auto segment = run.substr(i, j - i);
    if (digits) {
      subs.push_back({segment, is_drum_machine_number(segment)});
    } else {
      const auto cuts = split_camel(segment);
      for (std::size_t k = 0; k < cuts.size(); ++k) {
        const auto end = k + 1 < cuts.size() ? cuts[k + 1] : segment.size();
        subs.push_back({segment.substr(cuts[k], end - cuts[k]), false});
      }
    }
    i = j;
  }

  // Marks where this run's pieces begin, so the lowering at the end leaves earlier runs alone.
  const std::size_t first_piece = out.size();
  bool first_group = true;
  bool previous_drum_machine = false;
  for (const auto& sub : subs) {
    // A drum machine number sticks to the parts on both sides: "Kick808Loop140" gives
    // "kick808loop" and then "140". out.back() belongs to this run here, because first_group is
    // already false.
    const bool joins = !first_group && (sub.drum_machine || previous_drum_machine);
    if (joins) {
      out.back().raw.append(sub.text);
    } else {
      // The last field marks a piece that touches the one before it, which is how the tempo search
      // tells "24bit" from "24 bit".
      out.push_back(Piece{{}, std::string(sub.text), !first_group});
      first_group = false;
    }
    previous_drum_machine = sub.drum_machine;
  }
  for (std::size_t k = first_piece; k < out.size(); ++k) {
    out[k].text.reserve(out[k].raw.size());
    for (char c : out[k].raw) out[k].text.push_back(ascii_lower(c));
  }
}

}  // namespace

// Returns the byte offset of character n, or the size of the text when it has fewer characters.
std::size_t byte_index(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t k = 0; k < n && pos < text.size(); ++k) common::text::next_code_point(text, pos);
  return pos;
}

// Returns the start of each part, beginning with 0 even for empty input. "HiHat" is cut at 2.
std::vector<std::size_t> split_camel(std::string_view letters) {
  auto upper = [](char32_t c) { return c >= U'A' && c <= U'Z'; };
  auto lower = [](char32_t c) { return c >= U'a' && c <= U'z'; };
  std::vector<std::size_t> cuts{0};
  // The segments the splitter hands in are ASCII: there a character is a
  // byte, and its position its offset.
  if (std::all_of(letters.begin(), letters.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (std::size_t m = 1; m < letters.size(); ++m) {
      const char32_t before = static_cast<unsigned char>(letters[m - 1]), at = static_cast<unsigned char>(letters[m]);
      const bool lower_to_upper = lower(before) && upper(at);
      // The last capital before a small letter starts the next word, so "FXRiser" is cut at 2 into
      // "FX" and "Riser".
      const bool acronym_end = upper(before) && upper(at) && m + 1 < letters.size() &&
                               lower(static_cast<unsigned char>(letters[m + 1]));
      if (lower_to_upper || acronym_end) cuts.push_back(m);
    }
    return cuts;
  }
  // Elsewhere work on characters, turning positions into byte offsets at the
  // end: the rule is stated per character.
  std::vector<char32_t> chars;
  for (std::size_t pos = 0; pos < letters.size();) chars.push_back(common::text::next_code_point(letters, pos));
  for (std::size_t m = 1; m < chars.size(); ++m) {
    const bool lower_to_upper = lower(chars[m - 1]) && upper(chars[m]);
    const bool acronym_end = upper(chars[m - 1]) && upper(chars[m]) && m + 1 < chars.size() && lower(chars[m + 1]);
    if (lower_to_upper || acronym_end) cuts.push_back(byte_index(letters, m));
  }
  return cuts;
}

std::vector<Piece> split_all(std::string_view text) {
  std::vector<Piece> out;
  std::size_t i = 0;
  while (i < text.size()) {
    // Bytes outside ASCII separate pieces, and so does "#", which is why the tokeniser rewrites
    // "C#m" before it looks for a key.
    if (!is_letter(text[i]) && !is_digit(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && (is_letter(text[j]) || is_digit(text[j]))) ++j;
    split_run(text.substr(i, j - i), out);
    i = j;
  }
  return out;
}

std::vector<Word> split_words(std::string_view text) {
  std::vector<Word> words;
  for (auto& piece : split_all(text)) {
    bool letter = false, lower = false;
    for (char c : piece.raw) {
      letter = letter || is_letter(c);
      lower = lower || is_lower(c);
    }
    // The flag needs a letter and no small one: true for "FX", false for "Kick" and for "808".
    words.push_back(Word{std::move(piece.text), letter && !lower});
  }
  return words;
}

// Returns up to three folder names, outermost first. ".." is skipped and not resolved, so
// "a/../b/x.wav" gives "a" and "b".
std::vector<std::string> folder_segments(const std::filesystem::path& path) {
  // A trailing separator names the same file ("a/b/" is "a/b"), as a path's
  // parent is taken from its last real component.
  std::string native = path.native();
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  const std::filesystem::path parent = std::filesystem::path(native).parent_path();
  std::vector<std::string> names;
  for (const auto& component : parent) {
    const auto& s = component.native();
    if (s.empty() || s == "/" || s == "." || s == "..") continue;
    names.push_back(common::text::lossy_utf8(s));
  }
  // Drops the outermost names: "/a/b/c/d/kick.wav" keeps "b", "c" and "d". The open-hat rule
  // searches from the end for the nearest folder, so the order matters.
  if (names.size() > 3) names.erase(names.begin(), names.end() - 3);
  return names;
}

}  // namespace sample_analysis::tokens

#pragma once
// Text helpers whose results become stored keys and displayed names, so every
// component must produce exactly the same bytes for the same input.

#include <cstdint>
#include <string>
#include <string_view>

namespace common::text {

// Replaces every invalid UTF-8 sequence with U+FFFD, one per maximal invalid
// subpart (the longest prefix of a well-formed sequence, or one byte).
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Unicode White_Space and alphanumeric (Alphabetic, or a numeric general
// category) tests on one code point.
bool is_white_space(char32_t c);
bool is_alphanumeric(char32_t c);

// Removes leading and trailing Unicode White_Space. Input is read as lossy UTF-8.
std::string trim(std::string_view utf8);
std::string_view trim_view(std::string_view utf8);

// Full Unicode lower-casing (root locale, so one code point may become several).
std::string to_lower(std::string_view utf8);
// A file or folder name with its letter case folded, as sample keys fold it:
// a UTF-8 name fully lower-cased, one that is not UTF-8 with only its ASCII
// letters lowered and its other bytes kept (lowering would replace them, and
// two names that differ only there would fold alike).
std::string fold_name(std::string_view name);

// Full Unicode upper-casing (root locale).
std::string to_upper(std::string_view utf8);
// The Unicode Lowercase and Uppercase properties of one code point.
bool is_lowercase(char32_t c);
bool is_uppercase(char32_t c);

// Percent-encodes every byte except ASCII letters, digits and "-", "_", ".", "~";
// an encoded byte is "%" and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view bytes);
// Decodes "%XX" triplets; a "%" not followed by two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text);

// Shortest text that reads back to the same double, in the JSON form:
// integral values keep ".0", exponents as "1e21" / "1e-7", non-finite as "null".
std::string json_double(double value);
// Shortest round-trip digits written out without an exponent; integral values
// have no ".0" ("3", "0.001", "1000000000000000000000"); non-finite as "NaN", "inf", "-inf".
std::string plain_double(double value);

// Decodes one code point from UTF-8 at `pos`, advancing it; invalid input yields
// U+FFFD and advances by the maximal invalid subpart.
char32_t next_code_point(std::string_view utf8, std::size_t& pos);
// The number of code points next_code_point reads from the text: Unicode
// scalar values, each invalid subpart counting as one.
std::size_t char_count(std::string_view utf8);
void append_utf8(std::string& out, char32_t c);

// A text shown inside a message in double quotes, so the reader sees exactly
// what was given: a quotation mark and a backslash get a backslash before
// them; tab, carriage return, line feed and NUL are written \t \r \n \0;
// every other character that shown_escaped takes is written \u{hex}.
std::string quoted(std::string_view text);
// Control characters, the other characters of the general categories C
// (format, surrogate, private use, unassigned) and Z other than the space, and
// Grapheme_Extend marks.
bool shown_escaped(char32_t c);
// The C0 controls, DEL and the C1 controls.
bool is_control(char32_t c);
// The controls that reorder text around them: the marks ALM, LRM and RLM,
// the embeddings and overrides (LRE to RLO) and the isolates (LRI to PDI). In
// a file name they can make "song\u202Eavw.exe" pass for "songexe.wav".
bool is_bidi_control(char32_t c);

}  // namespace common::text

/*
 * Checks, decodes, repairs and converts UTF-8 text, and formats doubles. sequence_length holds the
 * rules for well-formed UTF-8, and validation, repair and decoding all rest on it, so they agree
 * on where an invalid piece ends. Trimming, counting and quoting step through text with
 * next_code_point, while case conversion and character properties come from ICU. Both double
 * formatters take their digits from shortest_digits and differ in where they place the point and
 * whether they use an exponent. The functions share no changing state.
 */
#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

namespace common::text {
namespace {

// Length of the well-formed sequence starting at `pos`, or 0 with `bad_len`
// set to the length of its maximal invalid subpart (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t& bad_len) {
  // Reads s[pos] unchecked, so `pos` must lie inside the text.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  bad_len = 1;
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  // These bounds apply to the second byte alone, where they shut out what the lead byte would let
  // through: overlong forms after 0xE0 and 0xF0, surrogates after 0xED, and values above U+10FFFF
  // after 0xF4.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // A stray continuation byte, 0xC0, 0xC1 and anything from 0xF5 up cannot start a sequence and
    // count as one bad byte.
    return 0;
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (pos + i >= s.size()) {
      bad_len = i;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[pos + i]);
    const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      // The byte that broke the sequence is left out of the bad part, as it may start a character:
      // E2 82 41 gives a bad length of 2, and 41 is then read as "A".
      bad_len = i;
      return 0;
    }
  }
  return len;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The end of the well-formed run that starts at `pos`: the position of the
// first invalid sequence, or the end. Plain ASCII, by far the most common
// text, is passed over eight bytes at a time.
std::size_t valid_run_end(std::string_view s, std::size_t pos) {
  while (pos < s.size()) {
    while (pos + 8 <= s.size()) {
      // memcpy reads the eight bytes at any alignment. The mask tests the top bit of each byte, so
      // byte order does not matter.
      std::uint64_t word = 0;
      std::memcpy(&word, s.data() + pos, 8);
      if (word & 0x8080808080808080ull) break;
      pos += 8;
    }
    if (pos >= s.size()) break;
    std::size_t bad = 0;
    // Takes a single sequence, then the outer loop tries whole words again. Near the end, where
    // fewer than eight bytes remain, ASCII comes through here too.
    const std::size_t n = sequence_length(s, pos, bad);
    if (n == 0) break;
    pos += n;
  }
  return std::min(pos, s.size());
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return valid_run_end(bytes, 0) == bytes.size(); }

std::string lossy_utf8(std::string_view bytes) {
  std::size_t end = valid_run_end(bytes, 0);
  if (end == bytes.size()) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + kReplacement.size());
  std::size_t pos = 0;
  // Each round copies the valid run from `pos` to `end`, then replaces one bad part. For "a", FF,
  // "b" the first round writes "a" and U+FFFD, and the second writes "b" and stops.
  while (pos < bytes.size()) {
    out.append(bytes.substr(pos, end - pos));
    if (end == bytes.size()) break;
    // One replacement for each maximal invalid subpart.
    std::size_t bad = 0;
    (void)sequence_length(bytes, end, bad);
    out += kReplacement;
    pos = end + bad;
    end = valid_run_end(bytes, pos);
  }
  return out;
}

// `pos` must be inside the text. A result of U+FFFD does not prove bad input, since the text may
// hold that character itself; write_string in the JSON writer compares the bytes for this reason.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
  std::size_t bad = 0;
  const std::size_t n = sequence_length(s, pos, bad);
  if (n == 0) {
    pos += bad;
    return 0xFFFD;
  }
  // Going through unsigned char keeps bytes from 0x80 up from turning negative. The lambda reads
  // `pos` by reference, so `pos` may move only after the code point is put together.
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[pos + i])); };
  char32_t c = 0;
  switch (n) {
    case 1: c = b(0); break;
    case 2: c = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); break;
    // E2 82 AC gives 0x2000 | 0x80 | 0x2C, which is U+20AC.
    case 3: c = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
    default: c = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F); break;
  }
  pos += n;
  return c;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) next_code_point(s, pos);
  return n;
}

// Expects a Unicode scalar value, as next_code_point returns, and does not check the range. U+00E9
// takes the two-byte branch and becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

// The Unicode White_Space code points below 0x80: tab to carriage return and the space.
constexpr bool ascii_white_space(char32_t c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }

}  // namespace

bool is_white_space(char32_t c) {
  if (c < 0x80) return ascii_white_space(c);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto cat = u_charType(cp);
  // The numeric categories add characters that are not Alphabetic, such as decimal digits and the
  // fraction one half.
  return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

// The result points into the argument and lives no longer than it. Invalid bytes decode to U+FFFD,
// which is not white space, so they are kept.
std::string_view trim_view(std::string_view s) {
  // Find the first code point that is not white space.
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t p = start;
    if (!is_white_space(next_code_point(s, p))) break;
    start = p;
  }
  // From the end, a byte below 0x80 is a code point of its own (no sequence,
  // valid or not, takes one in): most texts end there.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  std::size_t end = s.size();
  while (end > start && byte(end - 1) < 0x80 && ascii_white_space(byte(end - 1))) --end;
  // Text that is all white space ends here as an empty view, because `start` has reached the end.
  if (end == start || byte(end - 1) < 0x80) return s.substr(start, end - start);
  // Else walk forward once more to remember where the last non-space code point ends.
  std::size_t p = start;
  // The last character is not ASCII and may itself be a space. For "a", U+00A0 and a blank, the
  // blank is cut above, and this walk leaves `end` after "a".
  end = start;
  while (p < s.size()) {
    const char32_t c = next_code_point(s, p);
    if (!is_white_space(c)) end = p;
  }
  return s.substr(start, end - start);
}

std::string trim(std::string_view s) { return lossy_utf8(trim_view(s)); }

std::string to_lower(std::string_view utf8) {
  bool ascii = true;
  for (char ch : utf8) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  // ASCII text skips ICU; the root locale lowers these letters the same way.
  if (ascii) {
    std::string out(utf8);
    for (char& ch : out) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
  }
  const std::string valid = lossy_utf8(utf8);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(valid);
  // The root locale keeps the result independent of the user's language. Lowering looks at
  // neighbours, as with a Greek sigma at the end of a word, so lowering a text in pieces and
  // joining them can differ from lowering it whole.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string fold_name(std::string_view name) {
  if (is_valid_utf8(name)) return to_lower(name);
  std::string out(name);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

// The length can change: a German sharp s becomes "SS".
std::string to_upper(std::string_view utf8) {
  const std::string valid = lossy_utf8(utf8);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(valid);
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool is_lowercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE); }
bool is_uppercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }

std::string percent_encode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // Fixed ranges, unlike isalnum, do not depend on the C locale. Encoding works on bytes, so "/"
    // becomes "%2F" and an e with acute accent becomes "%C3%A9".
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                            b == '-' || b == '_' || b == '.' || b == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a final "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        // Skips the digits, so decoded output is never decoded again: "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

namespace {

// Shortest round-trip digits and decimal exponent: value = 0.d1d2...dn * 10^point.
struct Digits {
  std::string digits;
  int point = 0;  // position of the decimal point relative to the first digit
};

// Needs a finite value, since the text for infinity or NaN has no exponent to find. 125 is printed
// as "1.25e+02", which gives the digits "125" and the point 3.
Digits shortest_digits(double v) {
  std::array<char, 64> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
  const auto e = sci.find('e');
  std::string_view mant = sci.substr(0, e);
  int exp = 0;
  // from_chars does not accept a leading plus sign, so it is stepped over; a minus sign is left
  // for it to read.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  Digits d;
  for (char c : mant) {
    if (c != '.' && c != '-') d.digits += c;
  }
  d.point = exp + 1;
  return d;
}

}  // namespace

std::string json_double(double v) {
  if (!std::isfinite(v)) return "null";
  std::string out;
  // signbit also sees the sign of negative zero, which comes out as "-0.0".
  if (std::signbit(v)) out += '-';
  if (v == 0) return out + "0.0";
  const Digits d = shortest_digits(std::fabs(v));
  const int len = static_cast<int>(d.digits.size());
  const int kk = d.point;
  // A whole number with at most 16 digits before the point: 1200 has the digits "12" and point 4,
  // so two zeros are added. 1e15 is still written out, while 1e16 has point 17 and takes the
  // exponent form.
  if (len <= kk && kk <= 16) {
    out += d.digits;
    out.append(static_cast<std::size_t>(kk - len), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    out += d.digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    // Small values keep up to four zeros after the point: 0.00001 has point -4 and is written out,
    // while 0.000001 has point -5 and becomes "1e-6".
    out += d.digits.substr(static_cast<std::size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += d.digits;
  } else {
    out += d.digits[0];
    if (len > 1) {
      out += '.';
      out += d.digits.substr(1);
    }
    out += 'e';
    // The point assumes 0.d1d2, but this form puts one digit before it, hence one less.
    out += std::to_string(kk - 1);
  }
  return out;
}

std::string plain_double(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(v)) out += '-';
  if (v == 0) return out + "0";
  const Digits d = shortest_digits(std::fabs(v));
  const int len = static_cast<int>(d.digits.size());
  const int kk = d.point;
  // There is no upper limit here, so 1e21 is written as "1" and 21 zeros, and the largest doubles
  // run to 309 digits.
  if (kk >= len) {
    out += d.digits;
    out.append(static_cast<std::size_t>(kk - len), '0');
  } else if (kk > 0) {
    out += d.digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(kk));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += d.digits;
  }
  return out;
}

bool shown_escaped(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  // The space has to be let through before the separator mask below, which would take it; a
  // no-break space is still escaped.
  if (c == U' ') return false;
  const auto cp = static_cast<UChar32>(c);
  // Other (control, format, surrogate, private use, unassigned) and separator
  // characters print nothing a reader can see; combining marks would join
  // the quotation mark or the character before them.
  const auto mask = U_GET_GC_MASK(cp);
  if (mask & (U_GC_C_MASK | U_GC_Z_MASK)) return true;
  return u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND) != 0;
}

// Invalid bytes appear as U+FFFD, because the text is read through next_code_point.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_code_point(text, pos);
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (shown_escaped(c)) out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        else append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace common::text

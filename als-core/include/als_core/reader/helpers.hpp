#pragma once
// Attribute readers shared by every reader of Live's XML. A missing or
// unparsable value is none; these never fail.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <span>
#include <vector>

#include <fast_float/fast_float.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "als_core/xml.hpp"

namespace als_core::reader::helpers {

// Whether `s` begins with, or is, the literal `text`: compares of a length
// known when compiling, done in place (the dispatch on element paths makes
// several for every element, most of them failing).
template <std::size_t N>
inline bool begins_with(std::string_view s, const char (&text)[N]) {
  return s.size() >= N - 1 && std::memcmp(s.data(), text, N - 1) == 0;
}
template <std::size_t N>
inline bool is(std::string_view s, const char (&text)[N]) {
  return s.size() == N - 1 && std::memcmp(s.data(), text, N - 1) == 0;
}

// The named attribute's value, normalised as XML attribute values are, with
// references resolved (the raw value as written when a reference is bad).
std::optional<std::string> attr_str(const xml::Element& element, std::string_view name);
// A decimal signed 64-bit number with an optional sign, surrounding white space allowed.
std::optional<std::int64_t> attr_i64(const xml::Element& element, std::string_view name);
// A decimal floating-point number, or inf, infinity, nan in any case.
std::optional<double> attr_f64(const xml::Element& element, std::string_view name);
// Exactly 1, true, True, 0, false or False (after trimming).
std::optional<bool> attr_bool(const xml::Element& element, std::string_view name);

// The same readers on the raw value of an attribute already found (as
// `xml::Attribute::raw_value`): normalised first only when it needs it.
std::optional<std::string> value_str(std::string_view raw);
std::optional<std::int64_t> value_i64(std::string_view raw);
std::optional<double> value_f64(std::string_view raw);
std::optional<bool> value_bool(std::string_view raw);
// Appends to `out` what `value_str(raw)` gives, without making a string of
// it when the value needs no normalising (folder names of file references,
// read by the thousand, are appended to the joined path this way).
void append_value(std::string& out, std::string_view raw);

// The same parsers on a text already read.
std::optional<std::int64_t> parse_i64(std::string_view text);
std::optional<double> parse_f64(std::string_view text);

// A plain decimal (an optional sign, digits and at most one point, no
// exponent, no white space) starting at `p`, read by one exact conversion in
// one pass, however many digits it has (Live writes off-grid note times with
// 17): where it ends (the first byte that cannot continue it), with the value
// in `out`; null when no plain decimal starts at `p`.
inline const char* read_plain_decimal(const char* p, const char* e, double& out) {
  // Most of what Live writes is short ("0.25", "100"): up to 15 digits make
  // an integer a double holds exactly, and one division by a power of ten it
  // holds exactly rounds correctly, as the conversion below does. Longer
  // numbers ("0.20000000000000001") go to it at once, found by one look at
  // the 16 bytes from the first digit.
  {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* const digits = p < e && *p == '-' ? p + 1 : p;
    std::size_t length = 16;  // digits and points from `digits`, when fewer than 16
#if defined(__SSE2__)
    if (e - digits >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits));
      const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
      const __m128i taken = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d), _mm_cmpeq_epi8(v, _mm_set1_epi8('.')));
      const unsigned stop = ~static_cast<unsigned>(_mm_movemask_epi8(taken)) & 0xFFFFu;
      if (stop != 0) length = static_cast<std::size_t>(__builtin_ctz(stop));
    } else
#endif
    {
      length = 0;
      while (digits + length < e && length < 16 &&
             (static_cast<unsigned>(static_cast<unsigned char>(digits[length])) - '0' <= 9 || digits[length] == '.'))
        ++length;
    }
    if (length < 16 && length > 0) {
      std::uint64_t n = 0;
      std::size_t point = length;
      bool plain = true;
      for (std::size_t i = 0; i < length; ++i) {
        const char c = digits[i];
        if (c == '.') {
          // One point, with a digit on each side: "5." and ".5" are taken below.
          plain = plain && point == length && i > 0 && i + 1 < length;
          point = i;
        } else {
          n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
      }
      if (plain) {
        const double v = point == length ? static_cast<double>(n) : static_cast<double>(n) / kPow10[length - point - 1];
        out = digits != p ? -v : v;
        return digits + length;
      }
    }
  }
  const char* q = p;
  if (q < e && (*q == '+' || *q == '-')) ++q;
  // Only a digit or the point may follow: the conversion also takes "inf",
  // "nan" and a second sign, which are no plain decimals.
  if (q == e || (static_cast<unsigned>(static_cast<unsigned char>(*q)) - '0' > 9 && *q != '.')) return nullptr;
  // The conversion takes '-' but not '+'.
  const auto [at, ec] = fast_float::from_chars(*p == '+' ? q : p, e, out, fast_float::chars_format::fixed);
  if (ec != std::errc{}) return nullptr;
  return at;
}

// The same over a whole text: exactly what `parse_f64` gives, or none for
// text of any other form (or longer than 64 bytes), which `parse_f64` then
// decides.
inline std::optional<double> parse_plain_decimal(std::string_view text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  const char* const end = text.data() + text.size();
  double value = 0;
  if (read_plain_decimal(text.data(), end, value) != end) return std::nullopt;
  return value;
}
// The first byte from `p` on that is not a blank, tab, line feed or carriage
// return, or `e`: Live indents each line of a list by a tab per level, mostly
// 16 bytes or fewer, passed here in one step.
inline const char* skip_blanks(const char* p, const char* e) {
#if defined(__SSE2__)
  while (e - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i ws = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                    _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(ws)) & 0xFFFFu;
    if (other != 0) return p + __builtin_ctz(other);
    p += 16;
  }
#endif
  while (p < e && (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ')) ++p;
  return p;
}

// `parse_f64` without the plain-decimal path.
std::optional<double> parse_f64_general(std::string_view text);
std::optional<bool> parse_bool(std::string_view text);

// Pairs the hexadecimal digits of `text` into bytes, skipping every other
// byte; a last unpaired digit is dropped.
std::vector<std::uint8_t> hex_to_bytes(std::string_view text);
// The same into `buffer`, grown to the most the text can hold and never
// shrunk, so one buffer serves many texts; the bytes written.
std::span<const std::uint8_t> hex_to_bytes(std::string_view text, std::vector<std::uint8_t>& buffer);

// How many hexadecimal digits `text` holds.
std::size_t hex_digit_count(std::string_view text);

}  // namespace als_core::reader::helpers

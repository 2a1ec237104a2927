#pragma once
// Attribute readers shared by every reader of Live's XML. A missing or
// unparsable value is none; these never fail.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The same parsers on a text already read.
std::optional<std::int64_t> parse_i64(std::string_view text);
std::optional<double> parse_f64(std::string_view text);

// A plain decimal (an optional sign, digits and at most one point, no
// exponent, no white space) read in one pass: exactly what `parse_f64`
// gives, or none for text of any other form, which `parse_f64` then decides.
// Short ones (up to 19 digits and a mantissa of at most 2^53) need one exact
// division; longer ones, such as the off-grid note times Live writes with 17
// digits, go straight to the standard library's exact conversion.
inline std::optional<double> parse_plain_decimal(std::string_view text) {
  // Powers of ten that doubles hold exactly.
  static constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = text.data();
  const char* const end = p + text.size();
  if (text.empty() || text.size() > 64) return std::nullopt;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  const char* const unsigned_start = p;
  std::uint64_t mantissa = 0;
  std::size_t digits = 0, fraction = 0;
  bool point = false;
  for (; p < end; ++p) {
    const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
    if (d < 10) {
      mantissa = mantissa * 10 + d;  // wraps past 19 digits: then unused
      ++digits;
      fraction += point;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  if (digits > 19 || mantissa > (std::uint64_t{1} << 53)) {
    double value = 0;
    const auto [at, ec] = std::from_chars(unsigned_start, end, value, std::chars_format::fixed);
    if (ec != std::errc{} || at != end) return std::nullopt;
    return negative ? -value : value;
  }
  // Both the mantissa and the power of ten are exact doubles, so the one
  // division rounds correctly, as the general parser does.
  const double value = fraction == 0 ? static_cast<double>(mantissa) : static_cast<double>(mantissa) / kExactPow10[fraction];
  return negative ? -value : value;
}
// `parse_f64` without the plain-decimal path.
std::optional<double> parse_f64_general(std::string_view text);
std::optional<bool> parse_bool(std::string_view text);

// Pairs the hexadecimal digits of `text` into bytes, skipping every other
// byte; a last unpaired digit is dropped.
std::vector<std::uint8_t> hex_to_bytes(std::string_view text);

// How many hexadecimal digits `text` holds.
std::size_t hex_digit_count(std::string_view text);

}  // namespace als_core::reader::helpers

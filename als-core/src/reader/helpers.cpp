#include "als_core/reader/helpers.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/text.hpp"

namespace als_core::reader::helpers {

namespace {

bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Values needing neither reference resolution nor white-space normalisation
// are parsed where they lie.
bool plain(std::string_view raw) {
  for (char c : raw)
    if (c == '&' || c == '\t' || c == '\n' || c == '\r') return false;
  return true;
}

// Printable ASCII at both ends needs no Unicode trimming.
std::string_view trim(std::string_view t) {
  auto solid = [](char c) { return c > 0x20 && c < 0x7F; };
  if (!t.empty() && solid(t.front()) && solid(t.back())) return t;
  return common::text::trim_view(t);
}

}  // namespace

std::optional<std::string> value_str(std::string_view raw) {
  auto value = xml::normalize_attr(raw);
  std::string out = value ? std::move(*value) : std::string(raw);
  if (!common::text::is_valid_utf8(out)) out = common::text::lossy_utf8(out);
  return out;
}

void append_value(std::string& out, std::string_view raw) {
  if (plain(raw) && common::text::is_valid_utf8(raw)) out.append(raw);
  else out += *value_str(raw);
}

std::optional<std::int64_t> value_i64(std::string_view raw) {
  if (plain(raw)) return parse_i64(raw);
  const auto s = value_str(raw);
  return parse_i64(*s);
}

std::optional<double> value_f64(std::string_view raw) {
  // A plain decimal holds no reference and no white space.
  if (const auto v = parse_plain_decimal(raw)) return v;
  if (plain(raw)) return parse_f64_general(raw);
  const auto s = value_str(raw);
  return parse_f64(*s);
}

std::optional<bool> value_bool(std::string_view raw) {
  if (plain(raw)) return parse_bool(raw);
  const auto s = value_str(raw);
  return parse_bool(*s);
}

std::optional<std::string> attr_str(const xml::Element& element, std::string_view name) {
  const auto raw = element.raw_attr(name);
  if (!raw) return std::nullopt;
  return value_str(*raw);
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    magnitude = magnitude * 10 + d;
  }
  constexpr std::uint64_t kMaxPos = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMaxPos + 1) return std::nullopt;
    return magnitude == kMaxPos + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMaxPos) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// Decimal notation with an optional sign, fraction and exponent ("1", "-.5",
// "2.", "1e-3"), or the words inf, infinity and nan in any case.
std::optional<double> parse_f64(std::string_view text) {
  text = trim(text);
  if (const auto v = parse_plain_decimal(text)) return v;
  return parse_f64_general(text);
}

std::optional<double> parse_f64_general(std::string_view text) {
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (ieq(text, "inf") || ieq(text, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (ieq(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

  std::size_t i = 0, digits = 0;
  bool seen_nonzero = false, after_point = false;
  long long int_digits = 0, leading_frac_zeros = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !after_point) {
      after_point = true;
      continue;
    }
    if (!is_digit(c)) break;
    ++digits;
    if (!after_point) {
      if (seen_nonzero || c != '0') ++int_digits;
    } else if (!seen_nonzero && c == '0') {
      ++leading_frac_zeros;
    }
    if (c != '0') seen_nonzero = true;
  }
  if (digits == 0) return std::nullopt;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) {
      if (exponent < 100'000'000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (i == start) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // The decimal exponent of the leading digit tells an overflow from an underflow.
    const long long lead_exp = (int_digits > 0 ? int_digits - 1 : -(leading_frac_zeros + 1)) + exponent;
    value = lead_exp > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<bool> parse_bool(std::string_view text) {
  text = trim(text);
  if (text == "1" || text == "true" || text == "True") return true;
  if (text == "0" || text == "false" || text == "False") return false;
  return std::nullopt;
}

std::optional<std::int64_t> attr_i64(const xml::Element& element, std::string_view name) {
  const auto raw = element.raw_attr(name);
  return raw ? value_i64(*raw) : std::nullopt;
}

std::optional<double> attr_f64(const xml::Element& element, std::string_view name) {
  const auto raw = element.raw_attr(name);
  return raw ? value_f64(*raw) : std::nullopt;
}

std::optional<bool> attr_bool(const xml::Element& element, std::string_view name) {
  const auto raw = element.raw_attr(name);
  return raw ? value_bool(*raw) : std::nullopt;
}

namespace {

// Digit values by byte; -1 for every byte that is not a hex digit.
constexpr std::array<std::int8_t, 256> kHexValue = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
  return t;
}();

#if defined(__SSE2__)
// The digit values of 16 bytes; `ok` gets the bits of the bytes that are hex digits.
inline __m128i hex_values(__m128i v, unsigned& ok) {
  // x lies in [lo, lo + n] when (x - lo) wraps to at most n.
  const __m128i digit = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  ok = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(is_digit, is_letter)));
  return _mm_or_si128(_mm_and_si128(is_digit, digit), _mm_and_si128(is_letter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
}

// Pairs 32 hex digits at `p` into 16 bytes at `o`; false, with nothing
// written, when any of the 32 is not a digit.
inline bool hex32(const unsigned char* p, std::uint8_t* o) {
  unsigned ok_a = 0, ok_b = 0;
  const __m128i a = hex_values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), ok_a);
  const __m128i b = hex_values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), ok_b);
  if ((ok_a & ok_b) != 0xFFFFu) return false;
  // Each 16-bit lane holds a pair, its first digit in the low byte.
  const __m128i low = _mm_set1_epi16(0x00FF);
  const __m128i pa = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(a, low), 4), _mm_srli_epi16(a, 8));
  const __m128i pb = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b, low), 4), _mm_srli_epi16(b, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(pa, pb));
  return true;
}

// Pairs 16 hex digits at `p` into 8 bytes at `o`; false, with nothing
// written, when any of the 16 is not a digit (the end of a line of 80, as
// Live writes states, after a run of 64).
inline bool hex16(const unsigned char* p, std::uint8_t* o) {
  unsigned ok = 0;
  const __m128i a = hex_values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), ok);
  if (ok != 0xFFFFu) return false;
  const __m128i low = _mm_set1_epi16(0x00FF);
  const __m128i pa = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(a, low), 4), _mm_srli_epi16(a, 8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(pa, pa));
  return true;
}

#if defined(__x86_64__)
// The digit values of 32 bytes in `value`; the bits of the bytes that are hex digits.
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t hex_values_avx2(__m256i v, __m256i& value) {
  const __m256i digit = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
  const __m256i is_digit = _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
  const __m256i letter = _mm256_sub_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  const __m256i is_letter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
  value = _mm256_or_si256(_mm256_and_si256(is_digit, digit),
                          _mm256_and_si256(is_letter, _mm256_add_epi8(letter, _mm256_set1_epi8(10))));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(is_digit, is_letter)));
}

// Pairs the runs of hex digits from `p` into bytes at `o` where the processor
// has AVX2, 64 digits at a time, passing over what separates two runs (Live
// writes a state as lines of 80 digits, each followed by a line break and the
// indentation). Stops where fewer than 64 bytes remain (32 while passing a
// break) or a run holds an odd number of digits (a pair split across a line),
// both left to the caller with no pair begun; where it stopped. `o` has room for half of [p, end): each
// store of 32 bytes lies within it, those past the digits paired being
// written over later or cut off.
[[gnu::target("avx2")]] const unsigned char* hex_runs_avx2(const unsigned char* p, const unsigned char* end,
                                                           std::uint8_t*& o) {
  // Each 16-bit lane: its first digit times 16 plus its second.
  const __m256i weights = _mm256_set1_epi16(0x0110);
  while (end - p >= 64) {
    __m256i values[2];
    const std::uint64_t ok = hex_values_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), values[0]) |
                             static_cast<std::uint64_t>(hex_values_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), values[1]))
                                 << 32;
    // Packing works within each 128-bit half: the quarters are put back in order.
    const __m256i packed = _mm256_packus_epi16(_mm256_maddubs_epi16(values[0], weights), _mm256_maddubs_epi16(values[1], weights));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permute4x64_epi64(packed, 0xD8));
    if (ok == ~std::uint64_t{0}) {
      p += 64;
      o += 32;
      continue;
    }
    const auto run = static_cast<unsigned>(__builtin_ctzll(~ok));
    if (run % 2 != 0) break;
    p += run;
    o += run / 2;
    // To the next digit, 32 bytes at a time.
    for (;;) {
      if (end - p < 32) return p;
      __m256i unused;
      const std::uint32_t next = hex_values_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), unused);
      if (next != 0) {
        p += __builtin_ctz(next);
        break;
      }
      p += 32;
    }
  }
  return p;
}
// Read once at start-up (where the processor's features may not have been
// read yet: they are read first).
const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif
#endif

}  // namespace

namespace {

// Writes the bytes of `text` at `out`, which has room for text.size() / 2;
// returns how many were written.
std::size_t decode_hex(std::string_view text, std::uint8_t* const out) {
  std::uint8_t* o = out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  int high = -1;
  while (p < end) {
    if (high < 0) {
#if defined(__SSE2__)
      // Runs of 32 digits, 16 bytes at a time (with AVX2, 64 at a time and
      // the breaks between lines at once): file reference data and states
      // are long lines of digits.
#if defined(__x86_64__)
      if (kHasAvx2) p = hex_runs_avx2(p, end, o);
#endif
      while (end - p >= 32 && kHexValue[p[0]] >= 0 && hex32(p, o)) {
        p += 32;
        o += 16;
      }
      if (end - p >= 16 && kHexValue[p[0]] >= 0 && hex16(p, o)) {
        p += 16;
        o += 8;
      }
#endif
      // Whole pairs between the line breaks.
      while (end - p >= 2) {
        const int a = kHexValue[p[0]];
        const int b = kHexValue[p[1]];
        if ((a | b) < 0) break;
        *o++ = static_cast<std::uint8_t>(a << 4 | b);
        p += 2;
      }
      // What separates two runs (a line break and the indentation that
      // follows it, a dozen bytes and more in a set) is passed over at once,
      // and the next run taken as a run again.
      if (p < end && kHexValue[*p] < 0) {
        do ++p;
        while (p < end && kHexValue[*p] < 0);
        continue;
      }
      if (p == end) break;
    }
    const int v = kHexValue[*p++];
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      *o++ = static_cast<std::uint8_t>(high << 4 | v);
      high = -1;
    }
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace

std::vector<std::uint8_t> hex_to_bytes(std::string_view text) {
  // Sized once for the most the text can hold, written through a pointer and
  // cut to what was written: states run to megabytes.
  std::vector<std::uint8_t> out(text.size() / 2);
  out.resize(decode_hex(text, out.data()));
  return out;
}

std::span<const std::uint8_t> hex_to_bytes(std::string_view text, std::vector<std::uint8_t>& buffer) {
  // Grown, never shrunk: a buffer kept across the states of a set is filled
  // and faulted in once, not once per state.
  if (buffer.size() < text.size() / 2) buffer.resize(text.size() / 2);
  return {buffer.data(), decode_hex(text, buffer.data())};
}

std::size_t hex_digit_count(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += kHexValue[static_cast<unsigned char>(c)] >= 0;
  return n;
}

}  // namespace als_core::reader::helpers

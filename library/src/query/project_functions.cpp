#include "query/project_functions.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

namespace library::detail {

namespace {

// The pieces below reproduce, step for step, what SQLite's CAST, instr and
// substr do with a text, including its treatment of NUL bytes and of bytes
// that are not valid UTF-8, so that each sort key equals the expression it
// replaces for every stored value.

bool sql_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); }
bool sql_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// CAST(text AS INTEGER): white space, an optional sign, then the leading
// digits; a value outside the 64-bit range is clamped to it, no digits give 0.
std::int64_t leading_integer(const unsigned char* z, std::size_t n) {
  std::size_t i = 0;
  while (i < n && sql_space(z[i])) ++i;
  bool negative = false;
  if (i < n && (z[i] == '-' || z[i] == '+')) negative = z[i++] == '-';
  while (i < n && z[i] == '0') ++i;
  const std::size_t start = i;
  while (i < n && sql_digit(z[i])) ++i;
  const std::size_t digits = i - start;
  constexpr std::string_view kTwoTo63 = "9223372036854775808";
  if (digits > 19 ||
      (digits == 19 && std::string_view(reinterpret_cast<const char*>(z + start), 19) >= kTwoTo63))
    return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  std::uint64_t u = 0;
  for (std::size_t k = start; k < i; ++k) u = u * 10 + (z[k] - '0');
  return negative ? -static_cast<std::int64_t>(u) : static_cast<std::int64_t>(u);
}

// instr(text, c) for one ASCII character c: its 1-based character position,
// 0 when absent. After each mismatch the search steps one byte and then over
// any continuation bytes (10xxxxxx). z[n] must be readable (the text's NUL).
std::int64_t instr_char(const unsigned char* z, std::size_t n, unsigned char c) {
  std::int64_t position = 1;
  std::size_t i = 0;
  while (i < n && z[i] != c) {
    ++position;
    do ++i;
    while ((z[i] & 0xc0) == 0x80);
  }
  return i < n ? position : 0;
}

// substr(text, p) for p >= 1: from the p-th character to the first NUL byte.
// A lead byte (11xxxxxx) takes the continuation bytes after it along; any other
// byte is one character.
std::string_view substr_text(const unsigned char* z, std::int64_t p) {
  auto step = [](const unsigned char*& s) {
    if (*s++ >= 0xc0)
      while ((*s & 0xc0) == 0x80) ++s;
  };
  for (std::int64_t k = p - 1; *z && k > 0; --k) step(z);
  const unsigned char* end = z;
  while (*end) step(end);
  return {reinterpret_cast<const char*>(z), static_cast<std::size_t>(end - z)};
}

std::int64_t leading_integer(std::string_view s) {
  return leading_integer(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// CAST(real AS INTEGER).
std::int64_t real_to_integer(double r) {
  constexpr auto lo = std::numeric_limits<std::int64_t>::min();
  constexpr auto hi = std::numeric_limits<std::int64_t>::max();
  if (r <= static_cast<double>(lo)) return lo;
  if (r >= static_cast<double>(hi)) return hi;
  return static_cast<std::int64_t>(r);
}

// SQLite's arithmetic: integers while the result fits, else both operands as
// reals (and a real stays real).
struct Number {
  bool real = false;
  std::int64_t i = 0;
  double r = 0;
  double as_real() const { return real ? r : static_cast<double>(i); }
};
Number integer(std::int64_t i) { return {false, i, 0}; }
Number multiply(Number a, Number b) {
  std::int64_t out = 0;
  if (!a.real && !b.real && !__builtin_mul_overflow(a.i, b.i, &out)) return integer(out);
  return {true, 0, a.as_real() * b.as_real()};
}
Number add(Number a, Number b) {
  std::int64_t out = 0;
  if (!a.real && !b.real && !__builtin_add_overflow(a.i, b.i, &out)) return integer(out);
  return {true, 0, a.as_real() + b.as_real()};
}
void result(sqlite3_context* ctx, Number n) {
  if (n.real) sqlite3_result_double(ctx, n.r);
  else sqlite3_result_int64(ctx, n.i);
}

// With V = ltrim(v, ' ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'):
//   CAST(V AS INTEGER) * 1000000000000
//   + 100000000 * (CASE WHEN instr(V, '.') > 0 THEN CAST(substr(V, instr(V, '.') + 1) AS INTEGER) ELSE 0 END)
//   + (CASE WHEN instr(V, '_') > 0 THEN CAST(substr(V, instr(V, '_') + 1) AS INTEGER) ELSE 0 END)
// added left to right; NULL for NULL.
void version_order(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const auto* z = sqlite3_value_text(argv[0]);
  if (!z) return sqlite3_result_error_nomem(ctx);
  std::size_t n = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
  auto trimmed = [](unsigned char c) { return c == ' ' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  while (n > 0 && trimmed(*z)) ++z, --n;
  auto after = [&](unsigned char c) {
    const auto p = instr_char(z, n, c);
    return p > 0 ? leading_integer(substr_text(z, p + 1)) : 0;
  };
  const auto major = leading_integer(z, n);
  result(ctx, add(add(multiply(integer(major), integer(1000000000000)), multiply(integer(100000000), integer(after('.')))),
                  integer(after('_'))));
}

// (CAST(t AS INTEGER) * 1000 + (CASE WHEN instr(t, '/') > 0 THEN
//  CAST(substr(t, instr(t, '/') + 1) AS INTEGER) ELSE 0 END)); NULL for NULL.
void time_signature_order(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int type = sqlite3_value_type(argv[0]);
  if (type == SQLITE_NULL) return sqlite3_result_null(ctx);
  // A number's text never holds a "/".
  if (type == SQLITE_INTEGER) return result(ctx, multiply(integer(sqlite3_value_int64(argv[0])), integer(1000)));
  if (type == SQLITE_FLOAT)
    return result(ctx, multiply(integer(real_to_integer(sqlite3_value_double(argv[0]))), integer(1000)));
  const auto* z = sqlite3_value_text(argv[0]);
  if (!z) return sqlite3_result_error_nomem(ctx);
  const auto n = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
  std::int64_t denominator = 0;
  if (const auto p = instr_char(z, n, '/'); p > 0) {
    // substr counts characters in a text but bytes in a blob.
    denominator = type == SQLITE_BLOB
                      ? (static_cast<std::size_t>(p) < n ? leading_integer(z + p, n - static_cast<std::size_t>(p)) : 0)
                      : leading_integer(substr_text(z, p + 1));
  }
  result(ctx, add(multiply(integer(leading_integer(z, n)), integer(1000)), integer(denominator)));
}

// With K the effective key,
//   CASE WHEN t IS NOT NULL AND d = 0 THEN t WHEN m IS NOT NULL AND a >= 8 THEN m
//        WHEN t IS NOT NULL THEN t ELSE NULL END
// for t = typed_key, d = typed_key_is_default, m = midi_key, a = midi_key_agreement
// (the two INTEGER columns compare as SQLite compares a column of INTEGER
// affinity with a number: numbers by value, any text or blob above every number):
//   CASE K WHEN 'C Major' THEN 0 WHEN 'C Minor' THEN 1 ... WHEN 'B Minor' THEN 23 ELSE unknown END
void key_order(sqlite3_context* ctx, int, sqlite3_value** argv) {
  static constexpr std::array<std::string_view, 24> kNames = {
      "C Major",  "C Minor",  "C# Major", "C# Minor", "D Major",  "D Minor",  "D# Major", "D# Minor",
      "E Major",  "E Minor",  "F Major",  "F Minor",  "F# Major", "F# Minor", "G Major",  "G Minor",
      "G# Major", "G# Minor", "A Major",  "A Minor",  "A# Major", "A# Minor", "B Major",  "B Minor"};
  auto present = [](sqlite3_value* v) { return sqlite3_value_type(v) != SQLITE_NULL; };
  auto is_zero = [](sqlite3_value* v) {
    const int type = sqlite3_value_type(v);
    return (type == SQLITE_INTEGER && sqlite3_value_int64(v) == 0) ||
           (type == SQLITE_FLOAT && sqlite3_value_double(v) == 0.0);
  };
  auto at_least_8 = [](sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
      case SQLITE_INTEGER: return sqlite3_value_int64(v) >= 8;
      case SQLITE_FLOAT: return sqlite3_value_double(v) >= 8.0;
      case SQLITE_NULL: return false;
      default: return true;
    }
  };
  sqlite3_value* key = nullptr;
  if (present(argv[0]) && is_zero(argv[1])) key = argv[0];
  else if (present(argv[2]) && at_least_8(argv[3])) key = argv[2];
  else if (present(argv[0])) key = argv[0];
  if (key && sqlite3_value_type(key) == SQLITE_TEXT) {
    const auto* z = sqlite3_value_text(key);
    if (!z) return sqlite3_result_error_nomem(ctx);
    const std::string_view name(reinterpret_cast<const char*>(z), static_cast<std::size_t>(sqlite3_value_bytes(key)));
    for (std::size_t i = 0; i < kNames.size(); ++i)
      if (name == kNames[i]) return sqlite3_result_int(ctx, static_cast<int>(i));
  }
  sqlite3_result_value(ctx, argv[4]);
}

// One character as SQLite's LIKE reads it from a NUL-terminated text: a lead
// byte (11xxxxxx) takes every continuation byte after it; overlong forms,
// surrogates and U+FFFE/U+FFFF read as U+FFFD; any other byte is itself.
std::uint32_t read_char(const unsigned char*& z) {
  std::uint32_t c = *z++;
  if (c >= 0xc0) {
    c = c < 0xe0 ? c & 0x1f : c < 0xf0 ? c & 0x0f : c < 0xf8 ? c & 0x07 : c < 0xfc ? c & 0x03 : c < 0xfe ? c & 0x01 : 0;
    while ((*z & 0xc0) == 0x80) c = (c << 6) + (0x3f & *z++);
    if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
  }
  return c;
}

std::uint32_t ascii_lower(std::uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// LIKE's comparison of a pattern character with a text character: equal, or
// both ASCII and equal but for case.
bool same_char(std::uint32_t p, std::uint32_t c) {
  return p == c || (p < 0x80 && c < 0x80 && ascii_lower(p) == ascii_lower(c));
}

// The characters between the two "%" of "%" + escape_like(text) + "%".
struct Literal {
  std::vector<std::uint32_t> chars;
};

// Whether `z` (NUL-terminated) holds the literal somewhere, as LIKE with the
// pattern "%literal%" decides: every character position is a candidate start.
bool holds(const unsigned char* z, const std::vector<std::uint32_t>& lit) {
  auto rest_follows = [&](const unsigned char* s) {
    std::size_t k = 1;
    while (k < lit.size() && same_char(lit[k], read_char(s))) ++k;
    return k == lit.size();
  };
  const auto first = lit[0];
  if (first < 0x80) {
    // Every byte below 0x80 starts a character, so the candidates are found
    // by a plain byte search for either case of the first character.
    const char lower = static_cast<char>(ascii_lower(first));
    const char upper = lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - 32) : lower;
    const char stop[3] = {upper, lower, 0};
    const char* at = reinterpret_cast<const char*>(z);
    while (true) {
      at = upper == lower ? std::strchr(at, lower) : at + std::strcspn(at, stop);
      if (!at || *at == 0) return false;
      ++at;
      if (rest_follows(reinterpret_cast<const unsigned char*>(at))) return true;
    }
  }
  while (true) {
    const auto c = read_char(z);
    if (c == 0) return false;
    if (c == first && rest_follows(z)) return true;
  }
}

// Whether one argument of LIKE matches: NULL never does, nor (when SQLite was
// built so) a blob; anything else as its text.
bool value_holds(sqlite3_value* v, const std::vector<std::uint32_t>& lit, bool blobs_fail) {
  const int type = sqlite3_value_type(v);
  if (type == SQLITE_NULL || (blobs_fail && type == SQLITE_BLOB)) return false;
  const auto* z = sqlite3_value_text(v);
  return z && holds(z, lit);
}

// n LIKE pat ESCAPE '!' OR r LIKE pat ESCAPE '!' for pat = "%" + escape_like(text) + "%",
// text without NUL bytes: the text's characters, in order, anywhere in n or r.
void text_match(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* lit = static_cast<Literal*>(sqlite3_get_auxdata(ctx, 2));
  if (!lit) {
    const auto* p = sqlite3_value_text(argv[2]);
    if (!p) return sqlite3_result_error_nomem(ctx);
    // The limit LIKE itself enforces, with its message.
    if (sqlite3_value_bytes(argv[2]) > sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1))
      return sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
    auto made = std::make_unique<Literal>();
    bool shaped = *p++ == '%';
    while (shaped) {
      auto c = read_char(p);
      if (c == '%' && *p == 0) break;  // the closing "%"
      if (c == '!') c = read_char(p);  // an escaped character
      else if (c == '%' || c == '_') shaped = false;
      if (c == 0) shaped = false;
      if (shaped) made->chars.push_back(c);
    }
    if (!shaped || made->chars.empty()) return sqlite3_result_error(ctx, "project_text_match: unexpected pattern", -1);
    lit = made.get();
    sqlite3_set_auxdata(ctx, 2, made.release(), [](void* d) { delete static_cast<Literal*>(d); });
    // SQLite may drop the data at once (it then has called the destructor).
    lit = static_cast<Literal*>(sqlite3_get_auxdata(ctx, 2));
    if (!lit) return sqlite3_result_error_nomem(ctx);
  }
  const bool blobs_fail = like_skips_blobs();
  sqlite3_result_int(ctx, value_holds(argv[0], lit->chars, blobs_fail) || value_holds(argv[1], lit->chars, blobs_fail));
}

void page_tally(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (auto* tally = static_cast<PageTally*>(sqlite3_value_pointer(argv[0], kPageTallyPointer))) {
    const auto id = sqlite3_value_int64(argv[1]);
    if (!tally->hidden || !std::binary_search(tally->hidden->begin(), tally->hidden->end(), id)) ++tally->listed;
  }
  sqlite3_result_null(ctx);
}

}  // namespace

std::optional<std::vector<std::uint32_t>> like_literal(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string z(text);
  std::vector<std::uint32_t> out;
  for (const auto* p = reinterpret_cast<const unsigned char*>(z.c_str()); *p;) out.push_back(read_char(p));
  return out;
}

bool like_holds(const unsigned char* z, const std::vector<std::uint32_t>& literal) {
  return literal.empty() || holds(z, literal);
}

bool like_skips_blobs() {
  static const bool skips = sqlite3_compileoption_used("LIKE_DOESNT_MATCH_BLOBS") != 0;
  return skips;
}

bool register_project_functions(sqlite3* db) {
  constexpr int kPure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  struct Entry {
    const char* name;
    int args;
    int flags;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
  };
  // The tally has a side effect, so SQLite must neither factor it out nor
  // let it run from views or triggers.
  const Entry entries[] = {{"project_version_order", 1, kPure, version_order},
                           {"project_time_signature_order", 1, kPure, time_signature_order},
                           {"project_key_order", 5, kPure, key_order},
                           {"project_text_match", 3, kPure, text_match},
                           {"project_page_tally", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, page_tally}};
  for (const auto& e : entries)
    if (sqlite3_create_function_v2(db, e.name, e.args, e.flags, nullptr, e.fn, nullptr, nullptr, nullptr) != SQLITE_OK)
      return false;
  return true;
}

}  // namespace library::detail

#include "als_core/xml.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/text.hpp"

namespace als_core::xml {

namespace {

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Byte classes for the name scan of the fast path: 0 a name byte, 1 ends the
// name (white space, '/', '>'), 2 never in a name, 3 a non-ASCII byte.
struct NameTable {
  unsigned char cls[256];
  constexpr NameTable() : cls{} {
    for (int c = 0; c < 0x20; ++c) cls[c] = 2;
    for (int c = 0x80; c < 256; ++c) cls[c] = 3;
    for (unsigned char c : {' ', '\t', '\n', '\r', '/', '>'}) cls[c] = 1;
    for (unsigned char c : {'<', '"', '\'', '=', '&', '?', '!'}) cls[c] = 2;
  }
};
constexpr NameTable kName{};

std::string_view trim_ws(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && is_ws(s[a])) ++a;
  while (b > a && is_ws(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// Index of the first of '>', '"' or '\'' in [p, p + n), or n.
inline std::size_t find_tag_special(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i gt = _mm_set1_epi8('>');
  const __m128i dq = _mm_set1_epi8('"');
  const __m128i sq = _mm_set1_epi8('\'');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, dq)), _mm_cmpeq_epi8(v, sq));
    const int bits = _mm_movemask_epi8(m);
    if (bits != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
  }
#endif
  for (; i < n; ++i) {
    const char c = p[i];
    if (c == '>' || c == '"' || c == '\'') return i;
  }
  return n;
}

// An element name holds no markup byte and no control byte (NUL included),
// wherever it stands, and is well-formed UTF-8. A skip passes over '<' and
// such a byte as text, so the events must not read it as a tag either: a
// tag taken that way runs on over whatever markup follows.
bool name_is_valid(std::string_view name) {
  bool ascii = true;
  for (unsigned char c : name) {
    if (c >= 0x80) ascii = false;
    else if (c < 0x20 || c == '<' || c == '"' || c == '\'' || c == '=' || c == '&') return false;
  }
  return !name.empty() && (ascii || common::text::is_valid_utf8(name));
}

bool resolve_reference(std::string_view raw, std::size_t& i, std::string& out) {
  // raw[i] == '&'
  const std::size_t semi = raw.find(';', i + 1);
  if (semi == std::string_view::npos) return false;
  const std::string_view ref = raw.substr(i + 1, semi - i - 1);
  i = semi + 1;
  if (ref == "lt") out += '<';
  else if (ref == "gt") out += '>';
  else if (ref == "amp") out += '&';
  else if (ref == "apos") out += '\'';
  else if (ref == "quot") out += '"';
  else if (ref.size() >= 2 && ref[0] == '#') {
    const bool hex = ref[1] == 'x';
    const std::string_view digits = ref.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t cp = 0;
    for (char c : digits) {
      std::uint32_t d;
      if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
      else if (hex && c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
      else if (hex && c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
      else return false;
      cp = cp * (hex ? 16 : 10) + d;
    }
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    common::text::append_utf8(out, static_cast<char32_t>(cp));
  } else {
    return false;
  }
  return true;
}

std::optional<std::string> resolve(std::string_view raw, bool normalize) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const char c = raw[i];
    if (c == '&') {
      if (!resolve_reference(raw, i, out)) return std::nullopt;
      continue;
    }
    if (normalize && (c == '\t' || c == '\n' || c == '\r')) {
      out += ' ';
      if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      ++i;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// Whether `source` overrides `Source::consume`. Most sources keep the default,
// which does nothing, and the tokenizer then skips the call for every event.
// g++ can tell (a bound pointer to a member function converts to the address
// it dispatches to); elsewhere every source is assumed to count.
bool counts_bytes(Source& source) {
#if defined(__GNUC__) && !defined(__clang__)
  struct Plain final : Source {
    std::expected<std::size_t, error::IoError> read(std::span<char>) override { return 0; }
  };
  Plain plain;
  Source& base = plain;
  using Fn = std::expected<void, error::IoError> (*)(Source*, std::size_t);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpmf-conversions"
  const Fn theirs = (Fn)(source.*(&Source::consume));
  const Fn ours = (Fn)(base.*(&Source::consume));
#pragma GCC diagnostic pop
  return theirs != ours;
#else
  (void)source;
  return true;
#endif
}

}  // namespace

std::optional<std::string> unescape(std::string_view raw) {
  if (raw.find('&') == std::string_view::npos) return std::string(raw);
  return resolve(raw, false);
}

std::optional<std::string> normalize_attr(std::string_view raw) {
  bool plain = true;
  for (char c : raw)
    if (c == '&' || c == '\t' || c == '\n' || c == '\r') {
      plain = false;
      break;
    }
  if (plain) return std::string(raw);
  return resolve(raw, true);
}

std::expected<std::optional<Attribute>, std::string> Attributes::next() {
  const std::size_t n = raw_.size();
  while (pos_ < n && is_ws(raw_[pos_])) ++pos_;
  if (pos_ >= n) return std::nullopt;
  const std::size_t name_start = pos_;
  while (pos_ < n && !is_ws(raw_[pos_]) && raw_[pos_] != '=') ++pos_;
  const std::string_view name = raw_.substr(name_start, pos_ - name_start);
  auto broken = [&](std::string what) -> std::expected<std::optional<Attribute>, std::string> {
    pos_ = n;
    return std::unexpected(std::move(what));
  };
  if (name.empty()) return broken("an attribute has no name");
  if (name.find_first_of("\"'<>&") != std::string_view::npos) return broken("invalid attribute name `" + std::string(name) + "`");
  std::size_t p = pos_;
  while (p < n && is_ws(raw_[p])) ++p;
  if (p >= n || raw_[p] != '=') return Attribute{name, {}, false};
  ++p;
  while (p < n && is_ws(raw_[p])) ++p;
  if (p >= n) return broken("attribute `" + std::string(name) + "` has no value");
  const char q = raw_[p];
  if (q != '"' && q != '\'') return broken("the value of attribute `" + std::string(name) + "` is not quoted");
  const std::size_t close = raw_.find(q, p + 1);
  if (close == std::string_view::npos) return broken("the value of attribute `" + std::string(name) + "` is not closed");
  pos_ = close + 1;
  if (pos_ < n && !is_ws(raw_[pos_])) return broken("attributes `" + std::string(name) + "` and the next are not separated");
  return Attribute{name, raw_.substr(p + 1, close - p - 1), true};
}

std::optional<std::string_view> Element::raw_attr(std::string_view key) const {
  // The value found is kept as a plain view, not an optional: setting an
  // optional's flag byte and then reading the whole optional back stalls
  // the load behind the store on every call, and sets read many values.
  std::string_view found;
  const PlainWalk walk = walk_plain(attrs, [&](std::string_view name, std::string_view value) {
    if (name.size() != key.size() || std::memcmp(name.data(), key.data(), key.size()) != 0) return false;
    found = value;
    return true;
  });
  if (walk == PlainWalk::Stopped) return found;
  if (walk == PlainWalk::Done) return std::nullopt;
  Attributes it(attrs);
  for (;;) {
    auto a = it.next();
    if (!a || !*a) return std::nullopt;
    if ((*a)->name == key) return (*a)->raw_value;
  }
}

Reader::Reader(Source& source, std::size_t buffer_size)
    : source_(&source), chunk_(std::max<std::size_t>(buffer_size, 64)), counts_(counts_bytes(source) || source.tally() != nullptr), tally_(source.tally()) {
  buf_.resize(chunk_);
  data_ = buf_.data();
}

Reader::Reader(std::string_view document) : data_(document.data()), end_(document.size()), eof_(true) {}

Error Reader::fail(Error e) {
  error_ = e;
  return e;
}

Error Reader::syntax(std::string what, std::size_t at) {
  return fail(Error{Error::Kind::Syntax, what + " at byte " + std::to_string(base_ + begin_ + at), std::nullopt});
}

Error Reader::eof_inside(const char* what) {
  return fail(Error{Error::Kind::UnexpectedEof, std::string("unexpected end of input inside ") + what, std::nullopt});
}

[[gnu::always_inline]] inline bool Reader::take(std::uint64_t n) {
  if (tally_) [[likely]] {
    if (tally_->take(n)) [[likely]] return true;
    refused(source_->over_cap());
    return false;
  }
  auto ok = source_->consume(static_cast<std::size_t>(n));
  if (ok) [[likely]] return true;
  refused(ok.error());
  return false;
}

__attribute__((noinline)) std::expected<void, Error> Reader::charge_slow(std::uint64_t upto) {
  const std::uint64_t n = upto - charged_;
  charged_ = upto;
  if (!take(n)) return std::unexpected(*error_);
  return {};
}

void Reader::refused(const error::IoError& e) { fail(Error{Error::Kind::Io, "I/O error: " + e.text, e}); }

// Called for every event: the source is asked directly, the error built out of line.
[[gnu::always_inline]] inline bool Reader::charge_ok(std::size_t index) {
  if (!counts_) return true;
  const std::uint64_t upto = base_ + index;
  if (upto <= charged_) return true;
  const std::uint64_t n = upto - charged_;
  charged_ = upto;
  return take(n);
}

std::expected<void, Error> Reader::charge_to(std::size_t index) {
  if (!counts_) return {};
  const std::uint64_t upto = base_ + index;
  if (upto <= charged_) return {};
  return charge_slow(upto);
}

std::expected<bool, Error> Reader::fill(std::size_t charge_index) {
  if (memory_mode() || eof_) return false;
  if (auto ok = charge_to(charge_index); !ok) return std::unexpected(ok.error());
  if (begin_ > 0) {
    const std::size_t keep = end_ - begin_;
    if (keep > 0) std::memmove(buf_.data(), buf_.data() + begin_, keep);
    base_ += begin_;
    end_ = keep;
    begin_ = 0;
  }
  // One event larger than the buffer: grow, so the event stays contiguous.
  if (buf_.size() - end_ < chunk_ / 2) buf_.resize(std::max(buf_.size() * 2, end_ + chunk_));
  data_ = buf_.data();
  for (;;) {
    auto got = source_->read(std::span<char>(buf_.data() + end_, buf_.size() - end_));
    if (!got) {
      if (got.error().kind == error::IoErrorKind::Interrupted) continue;
      return std::unexpected(fail(Error{Error::Kind::Io, "I/O error: " + got.error().text, got.error()}));
    }
    if (*got == 0) {
      eof_ = true;
      return false;
    }
    end_ += *got;
    return true;
  }
}

inline std::string_view Reader::top_name() const {
  if (depth_ == 0) return {};
  const std::size_t from = open_starts_[depth_ - 1];
  return std::string_view(open_names_.data() + from, names_used_ - from);
}

std::string_view Reader::innermost() const { return top_name(); }

inline void Reader::pop_name() {
  if (depth_ == 0) return;
  names_used_ = open_starts_[--depth_];
}

// Inlined: it runs for every start tag.
[[gnu::always_inline]] inline void Reader::push_name(std::string_view name, bool block_readable) {
  if (depth_ == open_starts_.size()) open_starts_.resize(open_starts_.size() * 2);
  if (open_names_.size() - names_used_ < name.size() + 32)
    open_names_.resize(std::max(open_names_.size() * 2, names_used_ + name.size() + 32));
  char* const to = open_names_.data() + names_used_;
#if defined(__SSE2__)
  // Nearly every start tag's name: copied whole, as two blocks, without a
  // call; the room made above keeps 32 bytes past the name for them.
  if (block_readable && name.size() <= 32) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(name.data())));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(name.data() + 16)));
  } else
#endif
    std::memcpy(to, name.data(), name.size());
  open_starts_[depth_++] = static_cast<std::uint32_t>(names_used_);
  names_used_ += name.size();
}

#if defined(__SSE2__)
namespace {

inline __m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline unsigned mask_eq(__m128i v, char c) { return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)))); }

// Bits of the bytes that are not white space.
inline unsigned mask_not_ws(__m128i v) {
  const __m128i ws = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                  _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
  return ~static_cast<unsigned>(_mm_movemask_epi8(ws)) & 0xFFFFu;
}

// Bits of the bytes that may end a name: everything but the bytes that
// surely belong to one (from '0' up, outside ':' to '?', below 0x80).
inline unsigned mask_name_stop(__m128i v) {
  const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8('0'));  // signed: catches bytes >= 0x80 too
  const __m128i punct = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('9')), _mm_cmplt_epi8(v, _mm_set1_epi8('@')));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, punct)));
}

// Bits of the bytes of v equal to the 16 at `pattern` (16-byte aligned).
inline std::uint32_t same_bytes(__m128i v, const char* pattern) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(pattern)))));
}

// A line break followed by tabs: the indentation Live writes.
alignas(16) constexpr char kIndent[32] = {'\n', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
                                          '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t'};

// The scan of a skip (see skip_to_end): the first '<' from p on, while at
// least `room` bytes are left, followed by `first` (the skipped element's
// name's first byte), '!', '?', or by '/' and `first`; else where the scan
// stopped.
inline const char* skip_scan_sse2(const char* p, const char* e, std::ptrdiff_t room, char first_byte) {
  const __m128i first = _mm_set1_epi8(first_byte);
  for (; e - p >= room; p += 16) {
    const __m128i v1 = load16(p + 1);
    const __m128i next = _mm_or_si128(_mm_cmpeq_epi8(v1, first),
                                      _mm_or_si128(_mm_cmpeq_epi8(v1, _mm_set1_epi8('!')), _mm_cmpeq_epi8(v1, _mm_set1_epi8('?'))));
    const __m128i end_tag = _mm_and_si128(_mm_cmpeq_epi8(v1, _mm_set1_epi8('/')), _mm_cmpeq_epi8(load16(p + 2), first));
    const unsigned m = mask_eq(load16(p), '<') & static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(next, end_tag)));
    if (m != 0) return p + __builtin_ctz(m);
  }
  return p;
}

#if defined(__x86_64__)
// The same, 32 bytes a step where the processor has AVX2: skipped subtrees
// run to megabytes, and this loop is most of what a skip costs.
[[gnu::target("avx2")]] const char* skip_scan_avx2(const char* p, const char* e, std::ptrdiff_t room, char first_byte) {
  const __m256i first = _mm256_set1_epi8(first_byte);
  const __m256i lt = _mm256_set1_epi8('<');
  const __m256i bang = _mm256_set1_epi8('!');
  const __m256i question = _mm256_set1_epi8('?');
  const __m256i slash = _mm256_set1_epi8('/');
  for (; e - p >= room + 16; p += 32) {
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i next = _mm256_or_si256(_mm256_cmpeq_epi8(v1, first),
                                         _mm256_or_si256(_mm256_cmpeq_epi8(v1, bang), _mm256_cmpeq_epi8(v1, question)));
    const __m256i end_tag = _mm256_and_si256(_mm256_cmpeq_epi8(v1, slash), _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2)), first));
    const __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), lt), _mm256_or_si256(next, end_tag));
    const auto m = static_cast<std::uint32_t>(_mm256_movemask_epi8(hit));
    if (m != 0) return p + __builtin_ctz(m);
  }
  return skip_scan_sse2(p, e, room, first_byte);
}

using SkipScanFn = const char* (*)(const char*, const char*, std::ptrdiff_t, char);
// Chosen once, at start-up (where the processor's features may not have
// been read yet: they are read first).
const SkipScanFn skip_scan = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? skip_scan_avx2 : skip_scan_sse2;
}();
#else
constexpr auto skip_scan = skip_scan_sse2;
#endif

}  // namespace
#endif

namespace {
// The bytes that end a name: white space, '/' and '>'.
constexpr std::uint64_t kNameEnds = (1ull << '\t') | (1ull << '\n') | (1ull << '\r') | (1ull << ' ') | (1ull << '/') | (1ull << '>');
inline bool ends_name(unsigned char c) { return c < 64 && ((kNameEnds >> c) & 1u) != 0; }

// The first byte from p on that is not white space, or e.
inline const char* skip_ws(const char* p, const char* e) {
#if defined(__SSE2__)
  while (e - p >= 16) {
    const unsigned other = mask_not_ws(load16(p));
    if (other != 0) return p + __builtin_ctz(other);
    p += 16;
  }
#endif
  while (p < e && is_ws(*p)) ++p;
  return p;
}
}  // namespace

// Inlined into next(), so the event stays in registers: returned through
// memory, its halves were stored and reloaded at different widths. One
// function on purpose: it runs for almost every tag of a set, and its steps
// share the predicted positions and block masks that helpers would spill.
[[gnu::always_inline]] inline bool Reader::fast_tag(Event& ev) {
  // The common case of a Live document: indentation, then a start, empty or
  // end tag that lies wholly in the buffer, with plain ASCII names. Anything
  // else returns none and takes the general path from the same place.
  //
  // Each event's work hangs on where the previous one ended, so the steps
  // below are arranged to keep that chain short: the tag's position is
  // predicted from the depth, the name's block also answers where the tag
  // ends, and checks that rarely fail are kept off the chain.
  const char* const s = data_ + begin_;
  const char* const e = data_ + end_;
  const char* p = s;
  if (trim_text_) {
#if defined(__SSE2__)
    bool placed = false;
    const std::size_t d = depth_;
    if (d < 31 && e - s >= 32) {
      // Live writes one element per line, indented by one tab per open
      // element: a start tag after a line break and d tabs, an end tag after
      // d - 1. Where the bytes agree, the tag starts there.
      const std::uint32_t m = same_bytes(load16(s), kIndent) | (same_bytes(load16(s + 16), kIndent + 16) << 16);
      const std::uint32_t start_run = (2u << d) - 1u;  // the line break and d tabs
      if ((m & start_run) == start_run && s[d + 1] == '<') {
        p = s + d + 1;
        placed = true;
      } else if ((m & (start_run >> 1)) == (start_run >> 1) && s[d] == '<') {
        p = s + d;
        placed = true;
      }
    }
    // Indentation is mostly shorter than 16 bytes: one step finds its end.
    if (!placed) p = skip_ws(p, e);
#else
    p = skip_ws(p, e);
#endif
  }
  if (e - p < 3 || *p != '<') return false;
  if (p[1] == '/') {
    if (depth_ == 0) return false;
    const std::string_view top = top_name();
    const char* q = p + 2;
    const std::size_t len = top.size();
    if (static_cast<std::size_t>(e - q) <= len || q[len] != '>') return false;
#if defined(__SSE2__)
    if (len <= 32 && e - q >= 32) {
      // Both sides readable for 32 bytes: two compares cover the name.
      const std::uint32_t eq = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(q), load16(top.data())))) |
                               (static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(q + 16), load16(top.data() + 16)))) << 16);
      const std::uint32_t want = static_cast<std::uint32_t>((std::uint64_t{1} << len) - 1u);
      if ((eq & want) != want) return false;
    } else
#endif
    if (std::memcmp(q, top.data(), len) != 0) return false;
    const std::size_t used = static_cast<std::size_t>(q + len + 1 - s);
    ev = Event{EventKind::End, std::string_view(q, len), {}};
    if (!charge_ok(begin_ + used)) return false;
    begin_ += used;
    pop_name();
    return true;
  }
  const char* q = p + 1;
  const char* r = nullptr;  // the closing '>', once found
#if defined(__SSE2__)
  // Most tags of a Live document fit in 32 bytes after the '<': masks of the
  // name's possible ends, of '>' and of both quotes over those 32 bytes give
  // the name and the tag's end at once. Bytes before the name's end surely
  // belong to the name, never a quote or '>'.
  std::uint32_t gt = 0, dq = 0, sq = 0;
  bool blocks = false;
  if (e - q >= 32) {
    const __m128i v0 = load16(q);
    const __m128i v1 = load16(q + 16);
    const std::uint32_t stop = mask_name_stop(v0) | (mask_name_stop(v1) << 16);
    gt = mask_eq(v0, '>') | (mask_eq(v1, '>') << 16);
    dq = mask_eq(v0, '"') | (mask_eq(v1, '"') << 16);
    sq = mask_eq(v0, '\'') | (mask_eq(v1, '\'') << 16);
    if (stop != 0) {
      q += __builtin_ctz(stop);
      blocks = true;
    } else {
      q += 32;
    }
  }
  // A name longer than 32 bytes: 16 bytes at a time.
  while (!blocks && e - q >= 16) {
    const unsigned stop = mask_name_stop(load16(q));
    if (stop != 0) {
      q += __builtin_ctz(stop);
      break;
    }
    q += 16;
  }
#endif
  if (q >= e || !ends_name(static_cast<unsigned char>(*q))) {
    // A name byte outside the fast classes ('-', '.', ':', ...), or the end
    // of the buffer: the byte table decides.
    while (q < e && kName.cls[static_cast<unsigned char>(*q)] == 0) ++q;
    if (q >= e || kName.cls[static_cast<unsigned char>(*q)] != 1) return false;
#if defined(__SSE2__)
    blocks = false;
#endif
  }
  if (q == p + 1) return false;
  const std::string_view name(p + 1, static_cast<std::size_t>(q - p - 1));
#if defined(__SSE2__)
  if (blocks) {
    // The closing '>' outside quotes. Mostly the first '>' has no '\'' and an
    // even number of '"' before it: it ends the tag.
    const std::uint32_t before = (gt & (0u - gt)) - 1u;  // below the first '>'; all bits when there is none
    if ((sq & before) == 0) {
      if (gt != 0 && !__builtin_parity(dq & before)) {
        r = p + 1 + __builtin_ctz(gt);
      } else {
        // A quoted '>' or a longer tag: '"'-quoted tags are still read 16
        // bytes at a time; a '>' counts when an even number of '"' precede it.
        const char* c = p + 1;
        unsigned in_quote = 0;
        for (;;) {
          // Bit i of `inside`: an odd number of '"' at or before byte i (plus the carried state).
          std::uint32_t inside = dq;
          inside ^= inside << 1;
          inside ^= inside << 2;
          inside ^= inside << 4;
          inside ^= inside << 8;
          inside ^= inside << 16;
          inside ^= 0u - in_quote;
          const std::uint32_t ends = gt & ~inside;
          const std::uint32_t first_end = ends & (0u - ends);
          if (sq & (first_end - 1u)) break;  // a '\'' before the end: the general scan decides
          if (ends) {
            r = c + __builtin_ctz(ends);
            break;
          }
          in_quote ^= static_cast<unsigned>(__builtin_parity(dq));
          c += c == p + 1 ? 32 : 16;
          if (e - c < 16) break;
          const __m128i v = load16(c);
          gt = mask_eq(v, '>');
          dq = mask_eq(v, '"');
          sq = mask_eq(v, '\'');
        }
      }
    }
  }
#endif
  if (r == nullptr) {
    r = q;
    for (;;) {
      r += find_tag_special(r, static_cast<std::size_t>(e - r));
      if (r >= e) return false;
      if (*r == '>') break;
      const void* close = std::memchr(r + 1, *r, static_cast<std::size_t>(e - r - 1));
      if (!close) return false;
      r = static_cast<const char*>(close) + 1;
    }
  }
  std::string_view rest(q, static_cast<std::size_t>(r - q));
  ev = Event{EventKind::Start, name, {}};
  if (!rest.empty() && rest.back() == '/') {
    ev.kind = EventKind::Empty;
    rest.remove_suffix(1);
  } else if (!rest.empty() && rest.front() == '/') {
    return false;
  }
  ev.body = rest;
  const std::size_t used = static_cast<std::size_t>(r + 1 - s);
  if (!charge_ok(begin_ + used)) return false;
  begin_ += used;
  if (ev.kind == EventKind::Start) {
    push_name(name, e - name.data() >= 32);
    last_was_start_ = true;
  }
  return true;
}

std::expected<Event, Error> Reader::next() {
  if (!error_ && started_) [[likely]] {
    last_was_start_ = false;
    // A plain local: building the expected in place would zero all of it
    // (error text included) for every event.
    Event ev;
    if (fast_tag(ev)) return ev;
  }
  return next_general();
}

// Everything but the fast path, out of line so next() stays a small function.
std::expected<Event, Error> Reader::next_general() {
  if (error_) return std::unexpected(*error_);  // also: the source refused the bytes of a tag
  last_was_start_ = false;
  if (!started_) {
    started_ = true;
    while (end_ - begin_ < 3) {
      auto more = fill(end_);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
    }
    if (end_ - begin_ >= 3 && std::memcmp(data_ + begin_, "\xEF\xBB\xBF", 3) == 0) begin_ += 3;
  }
  // Character data up to the next markup.
  std::size_t scanned = 0;
  std::size_t lt;
  for (;;) {
    const char* from = data_ + begin_ + scanned;
    const void* p = std::memchr(from, '<', end_ - begin_ - scanned);
    if (p) {
      lt = static_cast<std::size_t>(static_cast<const char*>(p) - (data_ + begin_));
      break;
    }
    scanned = end_ - begin_;
    auto more = fill(end_);
    if (!more) return std::unexpected(more.error());
    if (!*more) {
      const std::string_view text(data_ + begin_, end_ - begin_);
      const std::string_view body = trim_text_ ? trim_ws(text) : text;
      if (auto ok = charge_to(end_); !ok) return std::unexpected(ok.error());
      begin_ = end_;
      if (!body.empty()) return Event{EventKind::Text, {}, body};
      return Event{EventKind::Eof, {}, {}};
    }
  }
  if (lt > 0) {
    const std::string_view text(data_ + begin_, lt);
    const std::string_view body = trim_text_ ? trim_ws(text) : text;
    if (!body.empty()) {
      if (auto ok = charge_to(begin_ + lt); !ok) return std::unexpected(ok.error());
      begin_ += lt;
      return Event{EventKind::Text, {}, body};
    }
    begin_ += lt;  // white space only: counted with the markup that follows
  }
  return markup();
}

std::expected<std::size_t, Error> Reader::find_tag_end(std::size_t from) {
  std::size_t i = from;
  char quote = 0;
  for (;;) {
    const std::size_t avail = end_ - begin_;
    const char* s = data_ + begin_;
    while (i < avail) {
      if (quote) {
        const void* p = std::memchr(s + i, quote, avail - i);
        if (!p) {
          i = avail;
          break;
        }
        i = static_cast<std::size_t>(static_cast<const char*>(p) - s) + 1;
        quote = 0;
        continue;
      }
      i += find_tag_special(s + i, avail - i);
      if (i >= avail) break;
      if (s[i] == '>') return i;
      quote = s[i++];
    }
    auto more = fill(end_);
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(eof_inside("a tag"));
  }
}

std::expected<std::size_t, Error> Reader::find_seq(std::size_t from, std::string_view pattern, const char* what) {
  std::size_t i = from;
  for (;;) {
    const std::size_t avail = end_ - begin_;
    const char* s = data_ + begin_;
    while (i + pattern.size() <= avail) {
      const void* p = std::memchr(s + i, pattern[0], avail - i);
      if (!p) {
        i = avail;
        break;
      }
      i = static_cast<std::size_t>(static_cast<const char*>(p) - s);
      if (i + pattern.size() > avail) break;
      if (std::memcmp(s + i, pattern.data(), pattern.size()) == 0) return i;
      ++i;
    }
    auto more = fill(end_);
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(eof_inside(what));
  }
}

std::expected<Event, Error> Reader::markup() {
  // data_[begin_] == '<'
  auto ensure = [&](std::size_t n) -> std::expected<bool, Error> {
    while (end_ - begin_ < n) {
      auto more = fill(end_);
      if (!more) return std::unexpected(more.error());
      if (!*more) return false;
    }
    return true;
  };
  auto have = ensure(2);
  if (!have) return std::unexpected(have.error());
  if (!*have) return std::unexpected(eof_inside("a tag"));
  const char second = data_[begin_ + 1];
  if (second == '/') return tag(true);
  if (second == '?') {
    auto close = find_seq(2, "?>", "a processing instruction");
    if (!close) return std::unexpected(close.error());
    const std::string_view inner(data_ + begin_ + 2, *close - 2);
    std::size_t t = 0;
    while (t < inner.size() && !is_ws(inner[t])) ++t;
    const std::string_view target = inner.substr(0, t);
    const std::string_view rest = trim_ws(inner.substr(t));
    if (target.empty()) return std::unexpected(syntax("a processing instruction without a target", 0));
    if (auto ok = charge_to(begin_ + *close + 2); !ok) return std::unexpected(ok.error());
    begin_ += *close + 2;
    if (target == "xml") return Event{EventKind::Decl, target, rest};
    return Event{EventKind::PI, target, rest};
  }
  if (second == '!') {
    have = ensure(4);
    if (!have) return std::unexpected(have.error());
    if (*have && std::memcmp(data_ + begin_, "<!--", 4) == 0) {
      auto close = find_seq(4, "-->", "a comment");
      if (!close) return std::unexpected(close.error());
      const std::string_view body(data_ + begin_ + 4, *close - 4);
      if (auto ok = charge_to(begin_ + *close + 3); !ok) return std::unexpected(ok.error());
      begin_ += *close + 3;
      return Event{EventKind::Comment, {}, body};
    }
    have = ensure(9);
    if (!have) return std::unexpected(have.error());
    if (!*have) return std::unexpected(eof_inside("markup"));
    if (std::memcmp(data_ + begin_, "<![CDATA[", 9) == 0) {
      auto close = find_seq(9, "]]>", "a CDATA section");
      if (!close) return std::unexpected(close.error());
      const std::string_view body(data_ + begin_ + 9, *close - 9);
      if (auto ok = charge_to(begin_ + *close + 3); !ok) return std::unexpected(ok.error());
      begin_ += *close + 3;
      return Event{EventKind::CData, {}, body};
    }
    if (std::memcmp(data_ + begin_, "<!DOCTYPE", 9) == 0) {
      // Read over the declaration, internal subset included, without interpreting it.
      std::size_t i = 9;
      int brackets = 0;
      char quote = 0;
      for (;;) {
        have = ensure(i + 1);
        if (!have) return std::unexpected(have.error());
        if (!*have) return std::unexpected(eof_inside("a document type declaration"));
        const char c = data_[begin_ + i];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '[') {
          ++brackets;
        } else if (c == ']') {
          if (brackets > 0) --brackets;
        } else if (c == '>' && brackets == 0) {
          break;
        }
        ++i;
      }
      const std::string_view body = trim_ws(std::string_view(data_ + begin_ + 9, i - 9));
      if (auto ok = charge_to(begin_ + i + 1); !ok) return std::unexpected(ok.error());
      begin_ += i + 1;
      return Event{EventKind::DocType, {}, body};
    }
    return std::unexpected(syntax("unknown markup `<!`", 0));
  }
  return tag(false);
}

std::expected<Event, Error> Reader::tag(bool end_tag) {
  const std::size_t name_from = end_tag ? 2 : 1;
  auto gt = find_tag_end(name_from);
  if (!gt) return std::unexpected(gt.error());
  const char* s = data_ + begin_;
  std::string_view inner(s + name_from, *gt - name_from);
  std::size_t n = 0;
  while (n < inner.size() && !is_ws(inner[n]) && inner[n] != '/') ++n;
  const std::string_view name = inner.substr(0, n);
  if (!name_is_valid(name)) return std::unexpected(syntax(name.empty() ? "a tag without a name" : "an invalid element name", 0));
  Event ev;
  ev.name = name;
  if (end_tag) {
    if (!trim_ws(inner.substr(n)).empty()) return std::unexpected(syntax("unexpected content in the end tag </" + std::string(name) + ">", 0));
    if (depth_ == 0)
      return std::unexpected(fail(Error{Error::Kind::EndMismatch,
                                        "end tag </" + std::string(name) + "> at byte " + std::to_string(offset()) + " closes no open element",
                                        std::nullopt}));
    if (check_end_names_ && name != top_name())
      return std::unexpected(fail(Error{Error::Kind::EndMismatch,
                                        "expected </" + std::string(top_name()) + ">, found </" + std::string(name) + "> at byte " +
                                            std::to_string(offset()),
                                        std::nullopt}));
    pop_name();
    ev.kind = EventKind::End;
  } else {
    std::string_view rest = inner.substr(n);
    if (!rest.empty() && rest.back() == '/') {
      ev.kind = EventKind::Empty;
      rest.remove_suffix(1);
    } else {
      ev.kind = EventKind::Start;
      if (!rest.empty() && rest.front() == '/') return std::unexpected(syntax("an invalid element name", 0));
      push_name(name);
      last_was_start_ = true;
    }
    ev.body = rest;
  }
  if (auto ok = charge_to(begin_ + *gt + 1); !ok) return std::unexpected(ok.error());
  begin_ += *gt + 1;
  return ev;
}

std::expected<Reader::TagStep, Error> Reader::tag_in_content(std::size_t at, std::string_view name) {
  // Makes `n` bytes available after begin_, charging nothing from `at` on:
  // the bytes of a possible end tag are not content.
  auto ensure = [&](std::size_t n) -> std::expected<bool, Error> {
    while (end_ - begin_ < n) {
      auto more = fill(begin_ + at);
      if (!more) return std::unexpected(more.error());
      if (!*more) return false;
    }
    return true;
  };
  auto boundary = [](char c) { return is_ws(c) || c == '>' || c == '/'; };
  auto have = ensure(at + 2);
  if (!have) return std::unexpected(have.error());
  if (!*have) return std::unexpected(missing_end_tag(name));
  const char second = data_[begin_ + at + 1];
  if (second == '/') {
    have = ensure(at + 3 + name.size());
    if (!have) return std::unexpected(have.error());
    if (*have && std::memcmp(data_ + begin_ + at + 2, name.data(), name.size()) == 0 &&
        (is_ws(data_[begin_ + at + 2 + name.size()]) || data_[begin_ + at + 2 + name.size()] == '>')) {
      auto gt = end_tag_close(at, name);
      if (!gt) return std::unexpected(gt.error());
      return TagStep{TagStep::Kind::EndTag, *gt + 1};
    }
    return TagStep{TagStep::Kind::Pass, at + 2};
  }
  if (second == '!' || second == '?') {
    auto after = pass_markup(at, second);
    if (!after) return std::unexpected(after.error());
    return TagStep{TagStep::Kind::Pass, *after};
  }
  have = ensure(at + 2 + name.size());
  if (!have) return std::unexpected(have.error());
  if (*have && std::memcmp(data_ + begin_ + at + 1, name.data(), name.size()) == 0 &&
      boundary(data_[begin_ + at + 1 + name.size()])) {
    auto gt = find_tag_end(at + 1 + name.size());
    if (!gt) return std::unexpected(gt.error());
    const bool opens = data_[begin_ + *gt - 1] != '/';
    return TagStep{opens ? TagStep::Kind::NestedStart : TagStep::Kind::Pass, *gt + 1};
  }
  return TagStep{TagStep::Kind::Pass, at + 1};
}

Error Reader::missing_end_tag(std::string_view name) {
  return fail(Error{Error::Kind::UnexpectedEof, "unexpected end of input: the end tag of <" + std::string(name) + "> is missing",
                    std::nullopt});
}

std::expected<std::size_t, Error> Reader::pass_markup(std::size_t at, char second) {
  // Makes `n` bytes available after begin_, charging nothing from `at` on.
  while (end_ - begin_ < at + 9) {
    auto more = fill(begin_ + at);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
  }
  const std::size_t room = end_ - begin_ - at;
  std::expected<std::size_t, Error> close = std::size_t{0};
  std::size_t tail = 0;
  if (room >= 4 && std::memcmp(data_ + begin_ + at, "<!--", 4) == 0) {
    close = find_seq(at + 4, "-->", "a comment");
    tail = 3;
  } else if (room >= 9 && std::memcmp(data_ + begin_ + at, "<![CDATA[", 9) == 0) {
    close = find_seq(at + 9, "]]>", "a CDATA section");
    tail = 3;
  } else if (second == '?') {
    close = find_seq(at + 2, "?>", "a processing instruction");
    tail = 2;
  } else {
    return at + 2;
  }
  if (!close) return std::unexpected(close.error());
  return *close + tail;
}

std::expected<std::size_t, Error> Reader::end_tag_close(std::size_t at, std::string_view name) {
  std::size_t j = at + 2 + name.size();
  for (;;) {
    while (end_ - begin_ < j + 1) {
      auto more = fill(begin_ + at);
      if (!more) return std::unexpected(more.error());
      if (!*more) return std::unexpected(missing_end_tag(name));
    }
    const char c = data_[begin_ + j];
    if (c == '>') return j;
    if (!is_ws(c)) return std::unexpected(syntax("unexpected content in the end tag </" + std::string(name) + ">", at));
    ++j;
  }
}

// Every byte of a captured note list or plug-in state passes through the
// scan below, so it stays here; the few tags it cannot pass over by their
// first bytes go to tag_in_content.
std::expected<std::string_view, Error> Reader::read_raw_to_end() {
  if (error_) return std::unexpected(*error_);
  if (!last_was_start_ || depth_ == 0)
    return std::unexpected(Error{Error::Kind::Syntax, "raw capture requested without a start tag", std::nullopt});
  last_was_start_ = false;
  const std::string name(top_name());
  auto boundary = [](char c) { return is_ws(c) || c == '>' || c == '/'; };
  std::size_t i = 0;
  int same = 0;
  for (;;) {
    std::size_t avail = end_ - begin_;
    const void* p = i < avail ? std::memchr(data_ + begin_ + i, '<', avail - i) : nullptr;
    if (!p) {
      i = avail;
      auto more = fill(end_);
      if (!more) return std::unexpected(more.error());
      if (!*more) return std::unexpected(missing_end_tag(name));
      continue;
    }
    const std::size_t lt = static_cast<std::size_t>(static_cast<const char*>(p) - (data_ + begin_));
    // Most tags in a capture are the content's own (a note list's notes):
    // told apart from the end tag and a nested one of the same name here
    // when their bytes are in the buffer, without the general steps of
    // tag_in_content.
    if (lt + 2 + name.size() < avail) {
      const char* const tag = data_ + begin_ + lt + 1;
      if (*tag != '/' && *tag != '!' && *tag != '?' &&
          !(std::memcmp(tag, name.data(), name.size()) == 0 && boundary(tag[name.size()]))) {
        i = lt + 1;
        continue;
      }
    }
    auto step = tag_in_content(lt, name);
    if (!step) return std::unexpected(step.error());
    if (step->kind == TagStep::Kind::EndTag && same == 0) {
      if (auto ok = charge_to(begin_ + lt); !ok) return std::unexpected(ok.error());
      const std::string_view content(data_ + begin_, lt);
      begin_ += step->next;
      pop_name();
      return content;
    }
    if (step->kind == TagStep::Kind::EndTag) --same;
    else if (step->kind == TagStep::Kind::NestedStart) ++same;
    i = step->next;
  }
}

std::expected<void, Error> Reader::pass_over_children(std::span<const std::string_view> keep, bool empty_only) {
  if (error_) return std::unexpected(*error_);
  last_was_start_ = false;
  if (depth_ == 0 || !trim_text_) return {};
  for (;;) {
    const char* const s = data_ + begin_;
    const char* const e = data_ + end_;
    const char* const p = skip_ws(s, e);
    if (e - p < 3 || *p != '<') return {};
    // A start or empty tag whose name is plain ASCII; anything else is left to the events.
    const char* q = p + 1;
    const char* r = nullptr;  // the closing '>', once found
    bool named = false;
#if defined(__SSE2__)
    if (e - q >= 32) {
      // As in the events' fast path: one block gives the name and mostly the tag's end.
      const __m128i v0 = load16(q);
      const __m128i v1 = load16(q + 16);
      const std::uint32_t stop = mask_name_stop(v0) | (mask_name_stop(v1) << 16);
      if (stop != 0 && ends_name(static_cast<unsigned char>(q[__builtin_ctz(stop)]))) {
        const std::uint32_t gt = mask_eq(v0, '>') | (mask_eq(v1, '>') << 16);
        const std::uint32_t dq = mask_eq(v0, '"') | (mask_eq(v1, '"') << 16);
        const std::uint32_t sq = mask_eq(v0, '\'') | (mask_eq(v1, '\'') << 16);
        const std::uint32_t before = (gt & (0u - gt)) - 1u;
        if (gt != 0 && (sq & before) == 0 && !__builtin_parity(dq & before)) r = q + __builtin_ctz(gt);
        q += __builtin_ctz(stop);
        named = true;
      }
    }
#endif
    if (!named) {
      while (q < e && kName.cls[static_cast<unsigned char>(*q)] == 0) ++q;
      if (q == e || kName.cls[static_cast<unsigned char>(*q)] != 1) return {};
    }
    if (q == p + 1) return {};
    const std::string_view name(p + 1, static_cast<std::size_t>(q - p - 1));
    // By the first byte before any compare of the whole names.
    for (const std::string_view k : keep)
      if (name.size() == k.size() && name[0] == k[0] && name == k) return {};
    if (r == nullptr) {
      r = q;
      for (;;) {
        r += find_tag_special(r, static_cast<std::size_t>(e - r));
        if (r >= e) return {};
        if (*r == '>') break;
        const void* close = std::memchr(r + 1, *r, static_cast<std::size_t>(e - r - 1));
        if (!close) return {};
        r = static_cast<const char*>(close) + 1;
      }
    }
    const bool empty = r[-1] == '/' && r - 1 >= q;
    if (!empty && (empty_only || *q == '/')) return {};  // "<Name/...>": the events report it
    if (!charge_ok(begin_ + static_cast<std::size_t>(r + 1 - s))) return std::unexpected(*error_);
    begin_ += static_cast<std::size_t>(r + 1 - s);
    if (empty) continue;
    push_name(name);
    last_was_start_ = true;
    if (auto skipped = skip_to_end(); !skipped) return skipped;
  }
}

// Every byte of a skipped subtree passes through the scan below, so it stays
// here; the few tags it cannot pass over by their names go to tag_in_content.
std::expected<void, Error> Reader::skip_to_end() {
  if (error_) return std::unexpected(*error_);
  if (!last_was_start_ || depth_ == 0)
    return std::unexpected(Error{Error::Kind::Syntax, "skip requested without a start tag", std::nullopt});
  last_was_start_ = false;
  // The name stays in place until pop_name below.
  const std::string_view name = top_name();
  auto boundary = [](char c) { return is_ws(c) || c == '>' || c == '/'; };
  int same = 0;
  // After an end tag of the name, up to begin_: that of one nested in the
  // skipped element, or its own, which ends the skip.
  auto closed = [&]() -> std::optional<std::expected<void, Error>> {
    if (same > 0) {
      --same;
      return std::nullopt;
    }
    if (auto ok = charge_to(begin_); !ok) return std::unexpected(ok.error());
    pop_name();
    return std::expected<void, Error>{};
  };
#if defined(__SSE2__)
  // Where a block may be passed over whole: each of its '<' then has the
  // bytes after it that the checks below look at.
  const std::ptrdiff_t block_room = static_cast<std::ptrdiff_t>(std::max<std::size_t>(name.size() + 3, 2)) + 16;
#endif
  for (;;) {
    const char* const s = data_ + begin_;
    const char* const e = data_ + end_;
    const char* p = s;
#if defined(__SSE2__)
    // Tags lie a few dozen bytes apart, and almost all of them are of other
    // elements: 16 bytes at a time to the first '<' that the checks below
    // would not pass over by the byte or two after it (a start tag or end
    // tag whose name begins as the skipped one's, or other markup).
    p = skip_scan(p, e, block_room, name[0]);
#endif
    while (p < e && *p != '<') ++p;
    if (p == e) {
      begin_ = end_;
      auto more = fill(end_);
      if (!more) return std::unexpected(more.error());
      if (!*more) return std::unexpected(missing_end_tag(name));
      continue;
    }
    begin_ = static_cast<std::size_t>(p - data_);
    // Most tags are of other elements, wholly in the buffer: passed over by
    // their names alone (mostly by the first byte), as tag_in_content would.
    if (static_cast<std::size_t>(e - p) > name.size() + 2) {
      if (p[1] == '/') {
        const char after = p[2 + name.size()];
        if (p[2] != name[0] || std::memcmp(p + 2, name.data(), name.size()) != 0 || !(is_ws(after) || after == '>')) {
          begin_ += 2;
          continue;
        }
        // The end tag as it is mostly written, "</Name>", taken at once.
        if (after == '>') {
          begin_ += name.size() + 3;
          if (auto done = closed()) return *done;
          continue;
        }
      } else if (p[1] != '!' && p[1] != '?' &&
                 (p[1] != name[0] || std::memcmp(p + 1, name.data(), name.size()) != 0 || !boundary(p[1 + name.size()]))) {
        begin_ += 1;
        continue;
      }
    }
    auto step = tag_in_content(0, name);
    if (!step) return std::unexpected(step.error());
    begin_ += step->next;
    if (step->kind == TagStep::Kind::NestedStart) ++same;
    else if (step->kind == TagStep::Kind::EndTag)
      if (auto done = closed()) return *done;
  }
}

}  // namespace als_core::xml

#pragma once
// A small zero-copy XML pull tokenizer for Live's documents (sets, presets,
// Library.cfg, Properties.cfg, Preferences.cfg, ...).
//
// Event granularity, decided once:
//   - Start:   one event per start tag "<Name attrs>"; `name` and the raw,
//              unparsed attribute text in `body`.
//   - Empty:   one event per self-closing tag "<Name attrs/>" (never reported
//              as a start plus an end).
//   - End:     one event per end tag "</Name>"; white space after the name is
//              allowed; the name must match the innermost open element.
//   - Text:    one event per run of character data between two pieces of
//              markup, with leading and trailing blank, tab, line feed and
//              carriage return removed; a run that is only white space gives
//              no event. `body` is raw: call `unescape` to resolve references.
//   - CData:   one event per CDATA section, `body` is its content.
//   - Comment: one event per comment, `body` is its content.
//   - Decl:    one event for "<?xml ...?>", `body` is what follows "xml".
//   - PI:      one event per other processing instruction, `body` its content.
//   - DocType: one event per document type declaration, `body` its content.
//              It is never interpreted: only character references and the
//              five predefined entities are ever resolved.
//   - Eof:     the end of the input between events. The end of the input with
//              elements still open is not an error (Live keeps what it read
//              from a set cut short); the end of the input inside a tag,
//              comment or other markup is.
//
// Every view in an event points into the tokenizer's buffer and stays valid
// until the next call on the tokenizer. The tokenizer reads from a `Source`
// in pieces of its buffer size (256 KiB by default) and grows the buffer only
// while one event does not fit; the `Source` is told about every byte taken
// into an event, which is how callers cap what one event may cost.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "als_core/error.hpp"

namespace als_core::xml {

// Counts of the bytes a reader takes, bounded by caps. A source may keep
// its counts here for the reader to add to directly, with no call per event.
struct ByteTally {
  std::uint64_t element_cap = ~std::uint64_t{0};
  std::uint64_t total_cap = ~std::uint64_t{0};
  std::uint64_t element_count = 0;
  std::uint64_t total_count = 0;
  // While set, each stretch taken counts as an element of its own.
  bool skipping = false;
  // Set by the source once a cap was exceeded; every later take fails.
  bool exceeded = false;

  // Adds n taken bytes to both counts (saturating). False when a count is
  // then above its cap, or a cap was exceeded before; equal is allowed.
  bool take(std::uint64_t n) {
    element_count = skipping ? n : saturating_add(element_count, n);
    total_count = saturating_add(total_count, n);
    return element_count <= element_cap && total_count <= total_cap && !exceeded;
  }

 private:
  static std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t s = a + b;
    return s < a ? ~std::uint64_t{0} : s;
  }
};

// Where the tokenizer's bytes come from.
class Source {
 public:
  virtual ~Source() = default;
  // Reads up to out.size() bytes into out; 0 only at the end of the input.
  virtual std::expected<std::size_t, error::IoError> read(std::span<char> out) = 0;
  // Tells the source that n more bytes were taken into the event being read
  // (tags, text, skipped markup alike). An error stops the tokenizer with it.
  // The end tag that closes a raw capture (`read_raw_to_end`) is counted at
  // the start of the following read instead, so a capture costs exactly its
  // content.
  virtual std::expected<void, error::IoError> consume(std::size_t n) {
    (void)n;
    return {};
  }
  // A source that counts in a tally gives it here: the tokenizer then adds
  // to it itself instead of calling `consume`, and asks `over_cap` for the
  // error when a take fails.
  virtual ByteTally* tally() { return nullptr; }
  virtual error::IoError over_cap() { return error::IoError{error::IoErrorKind::Other, "over the byte cap"}; }
};

enum class EventKind : std::uint8_t { Start, Empty, End, Text, CData, Comment, Decl, PI, DocType, Eof };

// One attribute as written: its name and its value between the quotes, not
// unescaped. `has_value` is false for a bare name without "=".
struct Attribute {
  std::string_view name;
  std::string_view raw_value;
  bool has_value = true;
};

// Walks the raw attribute text of a start or empty tag.
class Attributes {
 public:
  explicit Attributes(std::string_view raw) : raw_(raw) {}
  // The next attribute; none at the end; an error describes bad syntax, after
  // which the walk stays at the end.
  std::expected<std::optional<Attribute>, std::string> next();

 private:
  std::string_view raw_;
  std::size_t pos_ = 0;
};

// How a walk over the attributes in their plain form ended.
enum class PlainWalk : std::uint8_t { Done, Stopped, Irregular };

// Walks attribute text written the plain way (each attribute a blank or more,
// then name="value"; blanks after the last) in one pass, calling
// `visit(name, raw_value)` for each until it returns true (Stopped). Texts in
// any other form (other white space, single quotes, blanks around "=", a bare
// name, broken syntax) end the walk as Irregular as soon as they are met,
// and `Attributes` must then decide. Where a walk does not end Irregular, it
// has seen exactly what `Attributes` would have given, in the same order.
namespace detail {
// Bytes of an attribute name in the plain form: 0 a name byte, 1 the "=",
// 2 a byte no name holds there (white space, quotes, "<", ">", "&").
struct PlainNameTable {
  unsigned char cls[256];
  constexpr PlainNameTable() : cls{} {
    cls[static_cast<unsigned char>('=')] = 1;
    for (unsigned char c : {' ', '\t', '\n', '\r', '"', '\'', '<', '>', '&'}) cls[c] = 2;
  }
};
inline constexpr PlainNameTable kPlainName{};
}  // namespace detail

template <typename Visit>
PlainWalk walk_plain(std::string_view raw, Visit&& visit) {
  const char* p = raw.data();
  const char* const e = p + raw.size();
  for (;;) {
    if (p == e) return PlainWalk::Done;
    if (*p != ' ') return PlainWalk::Irregular;
    do ++p;
    while (p < e && *p == ' ');
    if (p == e) return PlainWalk::Done;
    const char* const name = p;
    unsigned cls = 0;
    while (p < e && (cls = detail::kPlainName.cls[static_cast<unsigned char>(*p)]) == 0) ++p;
    if (p == e || cls != 1) return PlainWalk::Irregular;
    if (p == name || e - p < 2 || p[1] != '"') return PlainWalk::Irregular;
    const std::string_view key(name, static_cast<std::size_t>(p - name));
    const char* const value = p + 2;
    const char* q = value;
    while (q < e && *q != '"') ++q;
    // An attribute runs into the next one: the general walk refuses it.
    if (q == e || (e - q > 1 && q[1] != ' ')) return PlainWalk::Irregular;
    if (visit(key, std::string_view(value, static_cast<std::size_t>(q - value)))) return PlainWalk::Stopped;
    p = q + 1;
  }
}

// A start or empty tag: its name and raw attribute text.
struct Element {
  std::string_view name;
  std::string_view attrs;

  Attributes attributes() const { return Attributes(attrs); }
  // The raw value of the first attribute called `key`; none when it is absent
  // or the attribute text breaks before it is found.
  std::optional<std::string_view> raw_attr(std::string_view key) const;
};

struct Event {
  EventKind kind = EventKind::Eof;
  std::string_view name;  // Start, Empty, End; the target for PI
  std::string_view body;  // see the granularity above

  Element element() const { return Element{name, body}; }
};

struct Error {
  enum class Kind : std::uint8_t { Io, Syntax, EndMismatch, UnexpectedEof };
  Kind kind = Kind::Syntax;
  std::string text;                 // the description, with the byte offset where it helps
  std::optional<error::IoError> io;  // for Io: the source's error

  const std::string& message() const { return text; }
};

class Reader {
 public:
  static constexpr std::size_t kDefaultBuffer = 262144;

  // Reads from `source`, which must outlive the reader.
  explicit Reader(Source& source, std::size_t buffer_size = kDefaultBuffer);
  // Reads a document already in memory; views point into it.
  explicit Reader(std::string_view document);

  // Trailing and leading white space of text is removed (default on).
  void set_trim_text(bool on) { trim_text_ = on; }
  // End tags must name the element they close (default on).
  void set_check_end_names(bool on) { check_end_names_ = on; }

  // The next event. After an error every further call returns the same error.
  std::expected<Event, Error> next();

  // Right after a Start event: the raw bytes up to the matching end tag (not
  // unescaped), then that end tag is consumed. Nested elements of the same
  // name are counted, so the end tag found is the matching one. The end of
  // the input before it is an error.
  std::expected<std::string_view, Error> read_raw_to_end();

  // Right after a Start event: reads over everything up to the matching end
  // tag and that tag, without producing events or keeping the bytes, as
  // `read_raw_to_end` finds it. Every byte passed over is charged to the
  // source. The end of the input before the end tag is an error.
  std::expected<void, Error> skip_to_end();

  // Between two children of the innermost open element (right after its
  // start tag or after a child's last event): passes over the children that
  // follow, each as `skip_to_end` would pass over it, up to the first child
  // named in `keep`, which the next call of `next` reads. It stops early,
  // having passed over no part of it, at anything else: the end tag, text,
  // a comment or other markup, a tag that does not lie wholly in the
  // buffer or one not written the plain way, and with `empty_only` any
  // start tag. Every byte passed over is charged to the source, each
  // child's tag on its own, as the events would charge it.
  std::expected<void, Error> pass_over_children(std::span<const std::string_view> keep, bool empty_only = false);

  // Open elements (start tags not yet closed).
  std::size_t depth() const { return depth_; }
  // The innermost open element's name; empty when none is open.
  std::string_view innermost() const;
  // Bytes of the input taken so far.
  std::uint64_t offset() const { return base_ + begin_; }

 private:
  bool memory_mode() const { return source_ == nullptr; }
  // Makes more bytes available after end_, keeping [begin_, end_) in place
  // relative to begin_; false at the end of the input. Charges the source for
  // everything buffered up to `charge_to` (an index) first.
  std::expected<bool, Error> fill(std::size_t charge_to);
  std::expected<void, Error> charge_to(std::size_t index);
  // charge_to for the fast path: false when the source refused (error_ set).
  bool charge_ok(std::size_t index);
  std::expected<void, Error> charge_slow(std::uint64_t upto);
  // Hands n more taken bytes to the source; false when it refused them (error_ set).
  bool take(std::uint64_t n);
  // Records the source's refusal of bytes as the tokenizer's error.
  [[gnu::noinline, gnu::cold]] void refused(const error::IoError& e);
  Error fail(Error e);
  Error syntax(std::string what, std::size_t at);
  Error eof_inside(const char* what);

  bool fast_tag(Event& ev);
  [[gnu::noinline]] std::expected<Event, Error> next_general();
  std::expected<Event, Error> markup();
  std::expected<Event, Error> tag(bool end_tag);
  // Finds the end of a tag from index `from` (quote aware); the index of '>'.
  std::expected<std::size_t, Error> find_tag_end(std::size_t from);
  // Finds `pattern` at or after index `from`; the index of its first byte.
  std::expected<std::size_t, Error> find_seq(std::size_t from, std::string_view pattern, const char* what);
  // A tag inside a skipped or captured element `name`, its '<' at begin_ +
  // `at`, that the scan for tags of other elements did not pass over: the
  // element's end tag (or that of one of the same name nested in it), such
  // a nested element's start tag, or anything else, passed over; and the
  // index after it.
  struct TagStep {
    enum class Kind { Pass, NestedStart, EndTag } kind;
    std::size_t next;
  };
  std::expected<TagStep, Error> tag_in_content(std::size_t at, std::string_view name);
  // Inside a skip or a raw capture, from the '<' at begin_ + `at`: past a
  // comment, CDATA section or processing instruction (`second` its second
  // byte), the index after it; and the index of the '>' ending the end tag
  // `</name` there, white space allowed before it. Bytes from `at` on are
  // not charged while more are read.
  [[gnu::noinline]] std::expected<std::size_t, Error> pass_markup(std::size_t at, char second);
  [[gnu::noinline]] std::expected<std::size_t, Error> end_tag_close(std::size_t at, std::string_view name);
  Error missing_end_tag(std::string_view name);
  std::string_view top_name() const;
  void pop_name();
  // Pushes an open element's name; `block_readable` when the 32 bytes from
  // its start may be read (its tag lies in the buffer with room behind it).
  void push_name(std::string_view name, bool block_readable = false);

  Source* source_ = nullptr;
  std::vector<char> buf_;
  const char* data_ = nullptr;
  std::size_t begin_ = 0;      // start of unconsumed data
  std::size_t end_ = 0;        // end of valid data
  std::uint64_t base_ = 0;     // stream offset of data_[0]
  std::uint64_t charged_ = 0;  // stream offset up to which the source was charged
  std::size_t chunk_ = kDefaultBuffer;
  bool eof_ = false;
  bool started_ = false;
  bool trim_text_ = true;
  bool check_end_names_ = true;
  bool counts_ = false;  // the source wants `consume` calls
  ByteTally* tally_ = nullptr;  // ...or keeps its counts here
  bool last_was_start_ = false;
  std::optional<Error> error_;
  // The names of the open elements, back to back, with at least 32 spare
  // bytes past names_used_ so short names are stored and compared whole, and
  // where each begins (the first depth_ entries; the vector is capacity).
  std::vector<char> open_names_ = std::vector<char>(256);
  std::size_t names_used_ = 0;
  std::vector<std::uint32_t> open_starts_ = std::vector<std::uint32_t>(64);
  std::size_t depth_ = 0;
};

// Resolves the five predefined entities and character references; none when
// the text holds any other reference or an invalid one.
std::optional<std::string> unescape(std::string_view raw);
// XML 1.0 attribute-value normalisation (each literal tab, line feed and
// carriage return, and each CR LF pair, becomes one blank) with references
// resolved; none when a reference is invalid.
std::optional<std::string> normalize_attr(std::string_view raw);

// A Source over a gzip reader (or anything with the same `read`).
template <typename R>
class ReaderSource : public Source {
 public:
  explicit ReaderSource(R& inner) : inner_(inner) {}
  std::expected<std::size_t, error::IoError> read(std::span<char> out) override { return inner_.read(out); }

 private:
  R& inner_;
};

}  // namespace als_core::xml

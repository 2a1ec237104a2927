// The old ASCII form, as older bundles and hand-written lists still carry it:
//   { CFBundleName = "My Synth"; CFBundleVersion = 1.2.3; Tags = (a, "b c"); Blob = <0fbd 77>; }
// Strings are quoted (with C escapes, octal bytes and \U followed by four hex
// digits) or bare (letters, digits and _$+/:.-). Containers are tracked on a
// small stack, so nesting costs no recursion.

#include "als_core/plist.hpp"
#include "common/text.hpp"

namespace als_core::plist {

namespace {

// Bytes above ASCII are not bare, so such text has to be quoted. Slashes are, so "a//b" stays one
// string: comments are recognised between tokens, not within them.
bool is_bare(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

OpenStepEvents::OpenStepEvents(std::string_view document) : text_(document) {
  // Positions count from the document's first byte, so a byte order mark is included in the
  // offsets that errors give.
  if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

Next OpenStepEvents::fail(std::string what) const {
  return std::unexpected("property list: " + std::move(what) + " at byte " + std::to_string(pos_));
}

// The result is the error message; an empty optional means success. A line comment may end with
// the input, but a block comment must be closed.
std::optional<std::string> OpenStepEvents::skip_space() {
  while (pos_ < text_.size()) {
    if (is_space(text_[pos_])) {
      ++pos_;
    } else if (text_.substr(pos_).starts_with("//")) {
      const auto eol = text_.find('\n', pos_);
      pos_ = eol == std::string_view::npos ? text_.size() : eol + 1;
    } else if (text_.substr(pos_).starts_with("/*")) {
      const auto close = text_.find("*/", pos_ + 2);
      if (close == std::string_view::npos) return "property list: a comment that never ends";
      pos_ = close + 2;
    } else {
      break;
    }
  }
  return std::nullopt;
}

// Expects `pos_` on the opening quote and leaves it after the matching one. The other kind of
// quote is ordinary text, so "it's" needs no escape.
std::expected<std::string, std::string> OpenStepEvents::quoted() {
  const char quote = text_[pos_++];
  std::string out;
  char16_t high = 0;  // a \U high surrogate waiting for its low half
  // A high surrogate may be followed by nothing but its low half. Every other continuation calls
  // this first, so the unpaired half becomes U+FFFD in its proper place.
  const auto flush_high = [&] {
    if (high) common::text::append_utf8(out, 0xFFFD);
    high = 0;
  };
  while (pos_ < text_.size()) {
    const char c = text_[pos_++];
    if (c == quote) {
      flush_high();
      return out;
    }
    if (c != '\\') {
      flush_high();
      // Bytes are copied as they are, which carries UTF-8 sequences through intact.
      out += c;
      continue;
    }
    if (pos_ >= text_.size()) break;
    const char e = text_[pos_++];
    if (e == 'U') {
      char32_t u = 0;
      for (int i = 0; i < 4; ++i) {
        const int h = pos_ < text_.size() ? hex_value(text_[pos_]) : -1;
        if (h < 0) return std::unexpected("property list: \\U needs four hex digits");
        u = u << 4 | static_cast<char32_t>(h);
        ++pos_;
      }
      if (u >= 0xD800 && u <= 0xDBFF) {
        // Two high halves in a row: the earlier one is replaced before the new one starts waiting.
        flush_high();
        high = static_cast<char16_t>(u);
        continue;
      }
      if (u >= 0xDC00 && u <= 0xDFFF) {
        // \Ud83d\Ude00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A low half with none
        // waiting becomes U+FFFD.
        u = high ? 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00) : 0xFFFD;
        // Must be cleared before flush_high() below, or a completed pair would get an extra U+FFFD
        // in front of it.
        high = 0;
      }
      flush_high();
      common::text::append_utf8(out, u);
      continue;
    }
    flush_high();
    if (e >= '0' && e <= '7') {
      // Up to three octal digits: one byte, Latin-1 above ASCII.
      unsigned v = static_cast<unsigned>(e - '0');
      for (int i = 0; i < 2 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7'; ++i)
        v = v * 8 + static_cast<unsigned>(text_[pos_++] - '0');
      // \351 is 3 * 64 + 5 * 8 + 1 = 233, U+00E9. Three digits can reach 511, so the mask keeps
      // the low 8 bits.
      common::text::append_utf8(out, static_cast<char32_t>(v & 0xFF));
      continue;
    }
    switch (e) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      default: out += e; break;  // \" \' \\ and any other character stand for themselves
    }
  }
  return std::unexpected("property list: a quoted string that never ends");
}

std::expected<std::string, std::string> OpenStepEvents::string() {
  if (pos_ < text_.size() && (text_[pos_] == '"' || text_[pos_] == '\'')) return quoted();
  const std::size_t start = pos_;
  while (pos_ < text_.size() && is_bare(text_[pos_])) ++pos_;
  // Nothing was consumed, so the character cannot start a string. An empty string has to be
  // written with quotes.
  if (pos_ == start) return std::unexpected("property list: a string was expected at byte " + std::to_string(pos_));
  return std::string(text_.substr(start, pos_ - start));
}

// Turns hex into base64, the text that data events carry in the other forms too: <0fbd 77> is the
// bytes 0F BD 77 and becomes "D713". Space may fall anywhere, even between the two digits of a
// byte.
std::expected<std::string, std::string> OpenStepEvents::hex_data() {
  ++pos_;  // '<'
  std::string bytes;
  int high = -1;
  while (pos_ < text_.size()) {
    const char c = text_[pos_++];
    if (c == '>') {
      if (high >= 0) return std::unexpected("property list: data with an odd number of hex digits");
      return encode_base64(bytes);
    }
    if (is_space(c)) continue;
    const int h = hex_value(c);
    if (h < 0) return std::unexpected("property list: a character in data that is not a hex digit");
    if (high < 0) {
      high = h;
    } else {
      bytes += static_cast<char>(high << 4 | h);
      high = -1;
    }
  }
  return std::unexpected("property list: data that never ends");
}

// Expects space to be skipped already. A container is pushed with the state for its first member;
// a scalar with nothing open is the whole list, so it sets `done_`.
Next OpenStepEvents::value() {
  if (pos_ >= text_.size()) return fail("the input ends where a value was expected");
  const char c = text_[pos_];
  if (c == '{' || c == '(') {
    ++pos_;
    open_.push_back({c == '{', c == '{' ? Want::key_or_close : Want::item_or_close});
    return Event{c == '{' ? EventKind::dict_start : EventKind::array_start, {}, false};
  }
  auto text = c == '<' ? hex_data() : string();
  if (!text) return std::unexpected(text.error());
  if (open_.empty()) done_ = true;
  return Event{c == '<' ? EventKind::data : EventKind::string, std::move(*text), false};
}

// The enclosing container needs no update, because its `want` was moved on before this one was
// opened.
Next OpenStepEvents::close() {
  ++pos_;
  open_.pop_back();
  if (open_.empty()) done_ = true;
  return Event{EventKind::end, {}, false};
}

// Runs a small state machine whose state, `want`, belongs to the innermost container. Punctuation
// changes the state and loops; a key, a value or a close returns an event.
Next OpenStepEvents::next() {
  while (true) {
    // Space is skipped before the `done_` test, so blanks and comments may follow the top value
    // while other text is an error.
    if (auto e = skip_space()) return std::unexpected(*e);
    if (done_) {
      if (pos_ < text_.size()) return fail("text after the top value");
      return std::optional<Event>();
    }
    if (!started_) {
      started_ = true;
      return value();
    }
    Open& o = open_.back();
    const char c = pos_ < text_.size() ? text_[pos_] : '\0';
    if (pos_ >= text_.size()) return fail("the input ends inside a collection");
    switch (o.want) {
      case Want::key_or_close: {
        if (c == '}') return close();
        // Keys go through string(), so a container or data in this place fails there.
        auto key = string();
        if (!key) return std::unexpected(key.error());
        if (auto e = skip_space()) return std::unexpected(*e);
        if (pos_ >= text_.size() || text_[pos_] != '=') return fail("'=' was expected after a key");
        ++pos_;
        o.want = Want::value;
        return Event{EventKind::key, std::move(*key), false};
      }
      case Want::value:
        // Set before value() runs: that call may push onto `open_`, after which `o` may no longer
        // be usable. When a nested container closes, this state is waiting.
        o.want = Want::semicolon;
        return value();
      case Want::semicolon:
        // The semicolon is required after the last entry too: `{ a = b }` fails at the brace.
        if (c != ';') return fail("';' was expected after a value");
        ++pos_;
        o.want = Want::key_or_close;
        continue;
      case Want::item_or_close:
        // Covers both "()" and a comma before the bracket, as in "(a,)". "(,)" fails, since
        // value() finds no string at the comma.
        if (c == ')') return close();
        o.want = Want::comma_or_close;
        return value();
      case Want::comma_or_close:
        if (c == ')') return close();
        if (c != ',') return fail("',' or ')' was expected");
        ++pos_;
        o.want = Want::item_or_close;  // a comma before ')' is allowed
        continue;
    }
  }
}

}  // namespace als_core::plist

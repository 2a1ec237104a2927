/*
 * Reads the XML form of a property list as a flat stream of events, and converts data to and from
 * base64. The reader pulls markup on demand: a container yields a start event and later an end
 * event, while a scalar is consumed through its closing tag and yields one event. A few flags and
 * a stack of open containers carry the position between calls, and once the top value is complete
 * the stream reports its end without reading further.
 */
#include "als_core/plist.hpp"

#include <algorithm>
#include <array>

namespace als_core::plist {

namespace {

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string_view trim_blanks(std::string_view text) {
  const auto b = text.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = text.find_last_not_of(" \t\r\n");
  return text.substr(b, e - b + 1);
}

std::string xml_error(const xml::Error& e) { return "property list: " + e.message(); }

// Maps a byte to its 6-bit value, with -1 for bytes outside the alphabet. It is built at compile
// time.
constexpr std::array<std::int8_t, 256> base64_table = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(-1);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}();

}  // namespace

// Collects 6 bits a letter and emits a byte whenever 8 are ready. "TWE=" has the values 19, 22 and
// 4: after two letters 12 bits are held and 77 ('M') comes out, after the third 10 are held and 97
// ('a') comes out, leaving 2. Padding may be missing, but a single letter left over (6 bits) is an
// error.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const std::int8_t v = base64_table[static_cast<unsigned char>(c)];
    if (v < 0 || padding > 0) return std::nullopt;  // a letter after padding is malformed too
    // High bits shifted out of `acc` are already emitted; at most 12 low bits matter at a time.
    acc = acc << 6 | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  // Left-over bits: none, or the 2 or 4 bits of a final group of 2 or 3 letters.
  if (bits >= 6 || padding > 2) return std::nullopt;
  return out;
}

std::string encode_base64(std::string_view bytes) {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    // A group of n bytes fills n + 1 letters and the rest is '='. For "Ma", v is 0x4D6100, which
    // gives the indexes 19, 22 and 4 and then one '=': "TWE=".
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? alphabet[(v >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return out;
}

XmlEvents::XmlEvents(std::string_view document) : reader_(document) {
  // Spaces at the ends of a string or key are part of its value, so the reader must not trim them.
  reader_.set_trim_text(false);
}

// Call it right after a start tag; it consumes everything through the end tag. Text can arrive in
// several pieces, split by comments or CDATA sections, so the pieces are joined.
std::expected<std::string, std::string> XmlEvents::scalar_text(std::string_view name) {
  std::string text;
  while (true) {
    auto ev = reader_.next();
    if (!ev) return std::unexpected(xml_error(ev.error()));
    switch (ev->kind) {
      case xml::EventKind::Text: {
        auto t = xml::unescape(ev->body);
        if (!t) return std::unexpected("property list: a reference in <" + std::string(name) + "> cannot be resolved");
        text += *t;
        break;
      }
      case xml::EventKind::CData:
        // CDATA holds no references, so it is added without unescaping.
        text.append(ev->body);
        break;
      case xml::EventKind::Comment:
      case xml::EventKind::PI:
        break;
      case xml::EventKind::End:
        return text;
      case xml::EventKind::Eof:
        return std::unexpected("property list: the input ends inside <" + std::string(name) + ">");
      default:
        return std::unexpected("property list: markup inside <" + std::string(name) + ">");
    }
  }
}

Next XmlEvents::value(const xml::Event& ev) {
  const std::string_view name = ev.name;
  const bool empty = ev.kind == xml::EventKind::Empty;
  Event out;
  if (name == "dict" || name == "array") {
    out.kind = name == "dict" ? EventKind::dict_start : EventKind::array_start;
    if (empty) {
      // An empty container is a start and an end at once; the end comes next.
      open_.push_back(name == "dict");
      // next() delivers the end on its following call. The container stays in `open_` until then,
      // which keeps a top-level `<dict/>` from being marked done before its end event.
      pending_end_ = true;
    } else {
      open_.push_back(name == "dict");
    }
    return out;
  }
  if (name == "true" || name == "false") {
    out.kind = EventKind::boolean;
    out.flag = name == "true";
    if (!empty) {
      auto t = scalar_text(name);
      if (!t) return std::unexpected(t.error());
      // `<true> </true>` is accepted, as blanks carry no meaning here.
      if (!is_blank(*t)) return std::unexpected("property list: text inside <" + std::string(name) + ">");
    }
    return out;
  }
  if (name == "key") out.kind = EventKind::key;
  else if (name == "string") out.kind = EventKind::string;
  else if (name == "data") out.kind = EventKind::data;
  else if (name == "integer") out.kind = EventKind::integer;
  else if (name == "real") out.kind = EventKind::real;
  else if (name == "date") out.kind = EventKind::date;
  else return std::unexpected("property list: unknown element <" + std::string(name) + ">");
  if (!empty) {
    auto t = scalar_text(name);
    if (!t) return std::unexpected(t.error());
    out.text = std::move(*t);
  }
  // Numbers and dates lose surrounding blanks, so `<integer> 42 </integer>` gives "42". Strings,
  // keys and data keep theirs; decode_base64 skips blanks itself.
  if (out.kind == EventKind::integer || out.kind == EventKind::real || out.kind == EventKind::date) {
    out.text = std::string(trim_blanks(out.text));
  }
  return out;
}

Next XmlEvents::next() {
  // This comes before the `done_` test and before more markup is read, so the owed end event
  // directly follows its start.
  if (pending_end_) {
    pending_end_ = false;
    open_.pop_back();
    if (open_.empty()) done_ = true;
    return Event{EventKind::end, {}, false};
  }
  if (done_) return std::optional<Event>();
  while (true) {
    auto ev = reader_.next();
    if (!ev) return std::unexpected(xml_error(ev.error()));
    switch (ev->kind) {
      case xml::EventKind::Text:
        if (!is_blank(ev->body)) return std::unexpected("property list: text outside a value");
        continue;
      case xml::EventKind::Comment:
      case xml::EventKind::Decl:
      case xml::EventKind::PI:
      case xml::EventKind::DocType:
        continue;
      case xml::EventKind::CData:
        return std::unexpected("property list: text outside a value");
      case xml::EventKind::Eof:
        return std::unexpected("property list: the input ends before the top value does");
      case xml::EventKind::End:
        if (open_.empty()) return std::unexpected("property list: no value");  // "</plist>" before any value
        open_.pop_back();
        if (open_.empty()) done_ = true;
        return Event{EventKind::end, {}, false};
      case xml::EventKind::Start:
      case xml::EventKind::Empty:
        break;
    }
    // The wrapper is optional and is recognised as the first element alone. A later `<plist>` goes
    // to value() and fails there as an unknown element.
    if (!started_ && ev->name == "plist") {
      started_ = true;
      if (ev->kind == xml::EventKind::Empty) return std::unexpected("property list: no value");
      continue;
    }
    started_ = true;
    // Once the top value has ended `done_` is set, so a value here with no
    // container open is the top value itself.
    auto v = value(*ev);
    if (!v) return v;
    // A scalar at the top is the whole list.
    if (open_.empty() && !pending_end_) done_ = true;
    return v;
  }
}

}  // namespace als_core::plist

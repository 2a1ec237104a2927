#pragma once
// Property lists read as a stream of events, so that callers can stop at an
// event or depth limit before anything is built. (A tree-building reader
// allocates the whole document before its size can be judged.)
//
// Events: the start of a dictionary or array, the end of one, a dictionary
// key, and one event per value. Data values are handed over as their base64
// text; `decode_base64` turns the few that are wanted into bytes.
//
// All three forms are read: XML (`XmlEvents`), binary (`BinaryEvents`) and the
// old ASCII form with braces and parentheses (`OpenStepEvents`); `Events`
// picks the form from the content. None of them bounds the number of events
// or the nesting: the caller counts them and stops (a binary list can refer to
// one object many times over, or to itself).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "als_core/xml.hpp"

namespace als_core::plist {

enum class EventKind : std::uint8_t { dict_start, array_start, end, key, string, data, integer, real, boolean, date, uid };

struct Event {
  EventKind kind = EventKind::end;
  // key, string: the text with references and escapes resolved; data: base64
  // text; integer, real, uid: the number as decimal text, trimmed; date: XML's
  // ISO 8601 text, or (binary form) the seconds since 2001 as a real number.
  std::string text;
  bool flag = false;  // boolean
};

using Next = std::expected<std::optional<Event>, std::string>;

// Events of an XML property list held in memory, one at a time. The document
// wrapper ("plist") is optional; exactly one top value is read, and nothing
// after it is looked at.
class XmlEvents {
 public:
  explicit XmlEvents(std::string_view document);
  // The next event; none once the top value has ended. An error describes
  // malformed XML or a document that is not a property list.
  Next next();

 private:
  Next value(const xml::Event& ev);
  std::expected<std::string, std::string> scalar_text(std::string_view name);

  xml::Reader reader_;
  std::vector<bool> open_;  // open containers: true for a dictionary
  bool started_ = false;
  bool done_ = false;
  bool pending_end_ = false;  // an empty container's end is still to be given
};

// Events of a binary list ("bplist00"), walked from its top object through
// the offset table; every offset, length and reference is checked against
// the bytes before it is followed, and nothing is built.
class BinaryEvents {
 public:
  explicit BinaryEvents(std::string_view document);
  Next next();

 private:
  struct Open {
    std::uint64_t refs = 0;   // where the references start
    std::uint64_t count = 0;  // elements, or key-value pairs
    std::uint64_t at = 0;     // the next one
    bool dict = false;
    bool want_value = false;  // a dictionary's key was given, its value is next
  };
  Next object(std::uint64_t index, bool as_key);
  std::optional<std::uint64_t> ref(std::uint64_t at) const;
  std::optional<std::uint64_t> offset_of(std::uint64_t index) const;

  std::string_view bytes_;
  std::string error_;
  std::uint8_t offset_size_ = 0, ref_size_ = 0;
  std::uint64_t objects_ = 0, top_ = 0, table_ = 0;
  std::vector<Open> open_;
  bool started_ = false;
  bool done_ = false;
};

// Events of a list in the old ASCII form: { key = value; }, ( a, b ),
// <hex data>, quoted and bare strings, // and /* */ comments. Every value is
// a string or data; exactly one top value, and nothing but space and
// comments after it.
class OpenStepEvents {
 public:
  explicit OpenStepEvents(std::string_view document);
  Next next();

 private:
  enum class Want : std::uint8_t { key_or_close, value, semicolon, item_or_close, comma_or_close };
  struct Open {
    bool dict = false;
    Want want = Want::key_or_close;
  };
  Next value();
  Next close();
  std::expected<std::string, std::string> string();
  std::expected<std::string, std::string> quoted();
  std::expected<std::string, std::string> hex_data();
  std::optional<std::string> skip_space();  // an error for a comment that never ends
  Next fail(std::string what) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<Open> open_;
  bool started_ = false;
  bool done_ = false;
};

enum class Form : std::uint8_t { xml, binary, openstep };
// The form of a list, from its first bytes: "bplist00", XML's declaration,
// doctype, comment or <plist>, else the ASCII form.
Form detect_form(std::string_view document);

// The events of a list in whichever form it is written.
class Events {
 public:
  explicit Events(std::string_view document);
  Form form() const { return form_; }
  Next next();

 private:
  Form form_;
  std::variant<XmlEvents, BinaryEvents, OpenStepEvents> reader_;
};

// The bytes of base64 text; white space is skipped. None on any other
// character outside the alphabet or a malformed end.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);
// Base64 text of bytes, padded.
std::string encode_base64(std::string_view bytes);

}  // namespace als_core::plist

#pragma once
// Property lists read as a stream of events, so that callers can stop at an
// event or depth limit before anything is built. (A tree-building reader
// allocates the whole document before its size can be judged.)
//
// Events: the start of a dictionary or array, the end of one, a dictionary
// key, and one event per value. Data values are handed over as their base64
// text; `decode_base64` turns the few that are wanted into bytes.
//
// Only the XML form is read here; a binary or OpenStep list is reported as an
// error by `XmlEvents`.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "als_core/xml.hpp"

namespace als_core::plist {

enum class EventKind : std::uint8_t { dict_start, array_start, end, key, string, data, integer, real, boolean, date };

struct Event {
  EventKind kind = EventKind::end;
  // key, string: the text with references resolved; data: the base64 text as
  // written; integer, real, date: the text, trimmed.
  std::string text;
  bool flag = false;  // boolean
};

// Events of an XML property list held in memory, one at a time. The document
// wrapper ("plist") is optional; exactly one top value is read, and nothing
// after it is looked at.
class XmlEvents {
 public:
  explicit XmlEvents(std::string_view document);
  // The next event; none once the top value has ended. An error describes
  // malformed XML or a document that is not a property list.
  std::expected<std::optional<Event>, std::string> next();

 private:
  std::expected<std::optional<Event>, std::string> value(const xml::Event& ev);
  std::expected<std::string, std::string> scalar_text(std::string_view name);

  xml::Reader reader_;
  std::vector<bool> open_;  // open containers: true for a dictionary
  bool started_ = false;
  bool done_ = false;
  bool pending_end_ = false;  // an empty container's end is still to be given
};

// The bytes of base64 text; white space is skipped. None on any other
// character outside the alphabet or a malformed end.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace als_core::plist

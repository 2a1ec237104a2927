/*
 * Converts system errors into the library's own kinds and turns each error alternative into a
 * readable message. is_limit_refusal later recognises some of those messages by how they begin, so
 * wording and check must change together.
 */
#include "als_core/error.hpp"

#include <cerrno>
#include <cstring>

#include "common/paths.hpp"

namespace als_core::error {

namespace {

// Shared by message() and is_limit_refusal, so the text written and the text looked for cannot
// drift apart.
std::string too_large_head(const char* what) { return "the set is damaged: " + std::string(what) + " is larger than "; }

IoErrorKind kind_of(int err) {
  switch (err) {
    case ENOENT: return IoErrorKind::NotFound;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case EINTR: return IoErrorKind::Interrupted;
    case EISDIR: return IoErrorKind::IsADirectory;
    case EILSEQ: return IoErrorKind::InvalidData;
    default: return IoErrorKind::Other;
  }
}

// Merges several lambdas into one callable, letting std::visit choose by alternative; one left
// without a handler fails to compile.
template <class... Ts>
struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

IoError IoError::from_errno(int err) {
  return IoError{kind_of(err), std::generic_category().message(err)};
}

IoError IoError::from_error_code(const std::error_code& code) {
  // Values from other categories are not errno numbers, so they become 0 and end as Other; the
  // category's own message is still kept.
  const int err = code.category() == std::generic_category() || code.category() == std::system_category() ? code.value() : 0;
  return IoError{err != 0 ? kind_of(err) : IoErrorKind::Other, code.message()};
}

std::string AlsError::message() const {
  using common::paths::to_text;
  return std::visit(
      Overloaded{
          [](const Empty& e) { return "file is empty (0 bytes): " + to_text(e.path); },
          [](const CloudPlaceholder& e) { return "cloud placeholder, not downloaded: " + to_text(e.path); },
          [](const NotGzip& e) { return "not a gzip file: " + to_text(e.path); },
          [](const Io& e) { return "io error at " + to_text(e.path) + ": " + e.error.text; },
          [](const Xml& e) { return "xml error: " + e.description; },
          [](const Attr& e) { return "attribute error: " + e.description; },
          [](const NotAbletonSet&) { return std::string("not an Ableton Live set (no <Ableton> root element)"); },
          [](const TooLarge& e) { return too_large_head(e.what) + std::to_string(e.limit) + " bytes"; },
          [](const TooDeep& e) {
            return "the set is damaged: its elements nest more than " + std::to_string(e.limit) + " deep";
          },
          [](const Message& e) { return e.text; },
      },
      value_);
}

// Compares only the start, because the byte limit that follows varies.
bool is_limit_refusal(std::string_view message) {
  return message.starts_with(kInflateRefusal) || message.starts_with(too_large_head(kSetWhat)) ||
         message.starts_with(too_large_head(kElementWhat));
}

}  // namespace als_core::error

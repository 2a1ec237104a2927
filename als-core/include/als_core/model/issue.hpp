#pragma once
// A problem found while reading a set that did not stop the reading.

#include <string>
#include <string_view>

namespace als_core::model {

struct Issue {
  std::string code;     // short snake_case, e.g. "unknown_version"
  std::string message;  // one sentence for the user

  Issue() = default;
  Issue(std::string_view code_text, std::string_view message_text) : code(code_text), message(message_text) {}

  bool operator==(const Issue&) const = default;
};

}  // namespace als_core::model

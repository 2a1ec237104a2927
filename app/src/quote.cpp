/*
 * Wraps text in double quotes, escaping quotes, backslashes and control characters so that a line
 * feed in it cannot split the output.
 */
#include "quorvelle_app_lib/quote.hpp"

#include <fmt/format.h>

#include "common/text.hpp"

namespace quorvelle_app_lib {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    // This call must advance `pos`, as nothing else moves the loop on.
    const char32_t c = common::text::next_code_point(text, pos);
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        else common::text::append_utf8(out, c);
    }
  }
  out += '"';
  return out;
}

}  // namespace quorvelle_app_lib

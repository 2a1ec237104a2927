#pragma once
// Small helpers the readers of other programs' text files share: element and
// attribute name bytes, and first-match regular-expression searches.

#include <re2/re2.h>

#include <optional>
#include <string_view>

namespace ZuvirCore::TextScan {

// Bytes that may continue an XML element or attribute name as Live writes
// them: a match followed or preceded by one belongs to a longer name.
inline bool isNameByte(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

// Options for patterns built from constants: no logging of errors.
inline RE2::Options quiet(bool caseless = false) {
  RE2::Options o;
  o.set_log_errors(false);
  o.set_case_sensitive(!caseless);
  return o;
}

// The first match of `re` in `text` (a view into `text`), or nothing.
inline std::optional<std::string_view> firstMatch(const RE2& re, std::string_view text) {
  re2::StringPiece match;
  if (!re.ok() || !re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, &match, 1))
    return std::nullopt;
  return std::string_view(match.data(), match.size());
}

}  // namespace ZuvirCore::TextScan

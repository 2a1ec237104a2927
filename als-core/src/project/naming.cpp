// Names and patterns of project folders and set files.

#include "common/text.hpp"
#include "internal.hpp"

namespace als_core::project {

// RE2's \d is ASCII only; \p{Nd} keeps every decimal digit, as a file name typed
// on a keyboard of another script may carry them.
const RE2& backup_regex() {
  static const RE2 re(R"(^(?P<name>.+) \[(?P<date>\p{Nd}{4}-\p{Nd}{2}-\p{Nd}{2}) (?P<time>\p{Nd}{6})\]\.als$)");
  return re;
}

const RE2& temp_project_regex() {
  static const RE2 re(R"(^\p{Nd}{4}-\p{Nd}{2}-\p{Nd}{2} \p{Nd}{6} Temp Project$)");
  return re;
}

bool equal_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view file_stem(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return file_name;
  return file_name.substr(0, dot);
}

std::string project_name(std::string_view folder_name) {
  constexpr std::string_view kSuffix = " project";
  const std::string lower = common::text::to_lower(folder_name);
  if (lower.size() < kSuffix.size() || !lower.ends_with(kSuffix)) return std::string(folder_name);
  // Lower-casing may change lengths, so cut the original by the number of
  // characters that precede the suffix in the lower-cased text.
  std::size_t chars = 0;
  const std::string_view head = std::string_view(lower).substr(0, lower.size() - kSuffix.size());
  for (std::size_t pos = 0; pos < head.size(); ++chars) common::text::next_code_point(head, pos);
  std::size_t end = 0;
  for (std::size_t i = 0; i < chars && end < folder_name.size(); ++i) common::text::next_code_point(folder_name, end);
  return common::text::trim(folder_name.substr(0, end));
}

}  // namespace als_core::project

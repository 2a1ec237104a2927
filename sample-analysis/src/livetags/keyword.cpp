/*
 * Extracts the second bar-separated part of a keyword: "Drums|Hi-Hat|Open" gives "Hi-Hat"; text
 * without a bar gives nothing.
 */
#include "sample_analysis/livetags.hpp"

namespace sample_analysis::livetags {

std::optional<std::string_view> Keyword::tag() const {
  const std::string_view all = text;
  const auto first = all.find('|');
  if (first == std::string_view::npos) return std::nullopt;
  const auto rest = all.substr(first + 1);
  return rest.substr(0, rest.find('|'));
}

}  // namespace sample_analysis::livetags

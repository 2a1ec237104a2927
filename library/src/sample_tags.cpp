#include "library/sample_tags.hpp"

#include <fmt/format.h>

#include "common/text.hpp"

namespace library::sample_tags {

std::expected<std::string, LibraryError> normalise_slug(std::string_view text) {
  const std::string lowered = common::text::to_lower(common::text::trim(text));
  std::string slug;
  std::size_t pos = 0;
  while (pos < lowered.size()) {
    const char32_t c = common::text::next_code_point(lowered, pos);
    const bool separator = common::text::is_white_space(c) || c == U'-' || c == U'.' || c == U'/' || c == U'_';
    if (separator) {
      if (!slug.empty() && slug.back() != '-') slug.push_back('-');
    } else if (common::text::is_alphanumeric(c)) {
      common::text::append_utf8(slug, c);
    }
  }
  if (!slug.empty() && slug.back() == '-') slug.pop_back();
  if (slug.empty()) return std::unexpected(LibraryError::message("a tag needs at least one letter or number in it"));
  std::size_t chars = 0;
  for (std::size_t p = 0; p < slug.size();) {
    common::text::next_code_point(slug, p);
    ++chars;
  }
  if (chars > kMaxSlugChars) {
    return std::unexpected(LibraryError::message(
        fmt::format("A tag can be at most {} characters. This one is {}.", kMaxSlugChars, chars)));
  }
  return slug;
}

}  // namespace library::sample_tags

/*
 * Turns tag text into slugs and writes the SQL conditions that filter rows by tag. The SQL
 * builders emit only placeholders, so the caller must bind n slugs from position first onwards.
 */
#include "library/sample_tags.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "common/text.hpp"

namespace library::sample_tags {

std::expected<std::string, LibraryError> normalise_slug(std::string_view text) {
  const std::string lowered = common::text::to_lower(common::text::trim(text));
  std::string slug;
  std::size_t pos = 0;
  while (pos < lowered.size()) {
    const char32_t c = common::text::next_code_point(lowered, pos);
    const bool separator = common::text::is_white_space(c) || c == U'-' || c == U'.' || c == U'/' || c == U'_';
    // A run of separators becomes one hyphen and none can lead, while other symbols vanish without
    // a break: "Kick / Snare!" gives "kick-snare" and "R&B" gives "rb".
    if (separator) {
      if (!slug.empty() && slug.back() != '-') slug.push_back('-');
    } else if (common::text::is_alphanumeric(c)) {
      common::text::append_utf8(slug, c);
    }
  }
  if (!slug.empty() && slug.back() == '-') slug.pop_back();
  if (slug.empty()) return std::unexpected(LibraryError::message("a tag needs at least one letter or number in it"));
  // The limit counts characters, not bytes, and applies to the finished slug.
  const std::size_t chars = common::text::char_count(slug);
  if (chars > kMaxSlugChars) {
    return std::unexpected(LibraryError::message(
        fmt::format("A tag can be at most {} characters. This one is {}.", kMaxSlugChars, chars)));
  }
  return slug;
}

std::expected<std::vector<std::string>, LibraryError> filter_slugs(const std::vector<std::string>& tags) {
  if (tags.size() > kMaxFilterTags)
    return std::unexpected(LibraryError::message(
        fmt::format("A filter can name at most {} tags. This one names {}.", kMaxFilterTags, tags.size())));
  std::vector<std::string> out;
  for (const auto& t : tags) {
    if (common::text::trim_view(t).empty())
      return std::unexpected(LibraryError::message("a tag filter cannot contain an empty tag"));
    // Tags are kept as given, minus exact repeats. A repeat would raise n in the match-all
    // condition above the distinct count a sample can reach, so nothing would match.
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  }
  return out;
}

// With n 3 and first 7 the list is ?7, ?8, ?9. Without any, an entity must carry all n slugs; with
// n 0 the result is empty and adds no condition.
std::string tag_filter_sql(std::string_view key_expr, bool any, std::size_t n, std::size_t first) {
  if (n == 0) return {};
  std::string list;
  for (std::size_t i = 0; i < n; ++i) list += fmt::format("{}?{}", i ? ", " : "", first + i);
  if (any) return fmt::format("AND EXISTS (SELECT 1 FROM sample_tags t_ WHERE t_.entity_key = {} AND t_.slug IN ({}))", key_expr, list);
  return fmt::format(
      "AND (SELECT count(DISTINCT t_.slug) FROM sample_tags t_ WHERE t_.entity_key = {} AND t_.slug IN ({})) = {}",
      key_expr, list, n);
}

// Selects the same rows as tag_filter_sql, but its subquery doesn't refer to the outer row.
std::string tag_filter_set_sql(std::string_view key_expr, bool any, std::size_t n, std::size_t first) {
  if (n == 0) return {};
  std::string list;
  for (std::size_t i = 0; i < n; ++i) list += fmt::format("{}?{}", i ? ", " : "", first + i);
  if (any)
    return fmt::format("AND {} IN (SELECT t_.entity_key FROM sample_tags t_ WHERE t_.slug IN ({}))", key_expr, list);
  return fmt::format(
      "AND {} IN (SELECT t_.entity_key FROM sample_tags t_ WHERE t_.slug IN ({}) GROUP BY t_.entity_key HAVING "
      "count(DISTINCT t_.slug) = {})",
      key_expr, list, n);
}

}  // namespace library::sample_tags

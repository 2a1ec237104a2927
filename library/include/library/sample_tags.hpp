#pragma once
// Tag slugs: the normalised form every tag is stored and compared in.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "library/error.hpp"

namespace library::sample_tags {

inline constexpr std::size_t kMaxSlugChars = 48;

// Trims, lower-cases (full Unicode), turns white space and "-", ".", "/", "_"
// into single "-" separators, keeps letters and numbers of any script and
// drops everything else. Refuses a slug without letters or numbers, and one
// longer than 48 characters.
std::expected<std::string, LibraryError> normalise_slug(std::string_view text);

inline constexpr std::size_t kMaxFilterTags = 32;

// Checks a tag filter: at most 32 entries, none blank; drops exact duplicates
// (the first stays). Entries are returned exactly as given.
std::expected<std::vector<std::string>, LibraryError> filter_slugs(const std::vector<std::string>& tags);
// The condition that a sample (its identity in `key_expr`) carries any or all
// of `n` slugs bound from ?first on; empty for n = 0. `key_expr` is fixed SQL.
std::string tag_filter_sql(std::string_view key_expr, bool any, std::size_t n, std::size_t first);
// The same condition for statements that visit every sample: the identities
// carrying the slugs are found once, as a set, instead of once per sample.
std::string tag_filter_set_sql(std::string_view key_expr, bool any, std::size_t n, std::size_t first);

}  // namespace library::sample_tags

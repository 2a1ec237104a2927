#pragma once
// Tag slugs: the normalised form every tag is stored and compared in.

#include <expected>
#include <string>
#include <string_view>

#include "library/error.hpp"

namespace library::sample_tags {

inline constexpr std::size_t kMaxSlugChars = 48;

// Trims, lower-cases (full Unicode), turns white space and "-", ".", "/", "_"
// into single "-" separators, keeps letters and numbers of any script and
// drops everything else. Refuses a slug without letters or numbers, and one
// longer than 48 characters.
std::expected<std::string, LibraryError> normalise_slug(std::string_view text);

}  // namespace library::sample_tags

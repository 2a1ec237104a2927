#pragma once
// Scoring and ordering of search hits.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "library/search/search.hpp"

namespace library::search::rank {

// None when a word of the text is in neither the title nor the match text.
std::optional<std::int64_t> score(std::string_view text, std::string_view title, std::string_view match_text,
                                  std::int64_t uses, bool starred);
// Higher score first, then lower-cased titles byte by byte, then id; stable.
void sort_by_score(std::vector<SearchHit>& hits);

}  // namespace library::search::rank

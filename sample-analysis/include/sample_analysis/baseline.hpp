#pragma once
// The name rules: a first reading of a sample's family, type and tags from its
// file name, its folder names and Live's keywords. Pure functions.

#include <optional>
#include <string_view>

#include "sample_analysis/taxonomy.hpp"

namespace sample_analysis::baseline {

// The family whose slug is exactly `text`; another case, blanks or a type slug give none.
std::optional<taxonomy::Family> family_from_str(std::string_view text);

}  // namespace sample_analysis::baseline

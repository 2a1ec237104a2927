#include "sample_analysis/baseline.hpp"

namespace sample_analysis::baseline {

std::optional<taxonomy::Family> family_from_str(std::string_view text) {
  for (auto family : taxonomy::kFamilies)
    if (taxonomy::slug(family) == text) return family;
  return std::nullopt;
}

}  // namespace sample_analysis::baseline

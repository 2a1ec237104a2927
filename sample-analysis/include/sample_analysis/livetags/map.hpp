#pragma once
// What Live's published tag keywords say about a sample: a form, a family or a
// sample type. A fixed table; every lookup is exact and case-sensitive.

#include <array>
#include <optional>
#include <string_view>

#include "sample_analysis/livetags.hpp"
#include "sample_analysis/tokens/vocabulary.hpp"

namespace sample_analysis::livetags::map {

using tokens::HintKind;

struct TagMapping {
  std::string_view keyword;  // as Live's published vocabulary writes it
  std::string_view target;   // a form, family or type slug
  HintKind kind = HintKind::type;
};

extern const std::array<TagMapping, 88> kMappings;

// The whole keyword, else its first two segments, else its first segment.
const TagMapping* map_keyword(const Keyword& keyword);
// The table's own spelling of the entry `map_keyword` finds.
std::optional<std::string_view> published_spelling(const Keyword& keyword);
// True when `text` is exactly one of the table's keywords (no segment fallback).
bool is_published_vocabulary(std::string_view text);

}  // namespace sample_analysis::livetags::map

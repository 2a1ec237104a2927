#pragma once
// The sound sorter's stored results: the family each filed sample was given by
// its nearest example sounds, and how that filing is laid over a sample's
// family label where no stronger source decided it.

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "library/library.hpp"
#include "sample_analysis/taxonomy.hpp"

namespace library::sorter {

// One sample's stored filing: the family and how many of its ten nearest
// neighbours agreed.
struct Fill {
  sample_analysis::taxonomy::Family family = sample_analysis::taxonomy::Family::other;
  std::uint8_t neighbours = 0;

  friend bool operator==(const Fill&, const Fill&) = default;
};

using FamilyVerdict = sample_analysis::taxonomy::Verdict<sample_analysis::taxonomy::Family>;
using TypeVerdict = sample_analysis::taxonomy::Verdict<std::string>;

inline constexpr std::string_view kLaidOverReason = "sounds like the sounds you named in this family";

// Every stored fill by sample id. Rows whose family names no family, or whose
// neighbour count lies outside 0 to 255, are skipped.
Result<std::unordered_map<std::int64_t, Fill>> stored_fills(SQLite::Database& conn);

// The sample's family verdict once its fill is laid over: the fill's family
// (confidence neighbours / 10, source "sorter") when there is a fill, the
// verdict is missing or came from the audio or the sorter itself, and the
// type verdict names no type of another family. Otherwise `current` as given.
std::optional<FamilyVerdict> lay_over(std::optional<FamilyVerdict> current, const std::optional<TypeVerdict>& type,
                                      const std::optional<Fill>& fill);

}  // namespace library::sorter

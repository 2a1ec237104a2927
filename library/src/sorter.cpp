/*
 * Reads the stored family fills by sample id and lays a fill over a family verdict where that
 * verdict may give way. stored_fills leaves out rows that do not decode, and lay_over returns the
 * current verdict unchanged when it is given no fill.
 */
#include "library/sorter.hpp"

#include <SQLiteCpp/Statement.h>

#include "sample_analysis/baseline.hpp"
#include "sql_util.hpp"

namespace library::sorter {

namespace taxonomy = sample_analysis::taxonomy;

Result<std::unordered_map<std::int64_t, Fill>> stored_fills(SQLite::Database& conn) {
  return detail::guarded([&]() {
    std::unordered_map<std::int64_t, Fill> fills;
    SQLite::Statement s(conn, "SELECT sample_id, family, neighbours FROM sorter_fills");
    while (s.executeStep()) {
      const auto family_col = s.getColumn(1);
      const auto neighbours_col = s.getColumn(2);
      if (!family_col.isText() || !neighbours_col.isInteger()) continue;
      const auto family = sample_analysis::baseline::family_from_str(family_col.getString());
      const auto neighbours = neighbours_col.getInt64();
      // Tested before the cast to uint8_t, which would turn 256 into 0.
      if (!family || neighbours < 0 || neighbours > 255) continue;
      fills[s.getColumn(0).getInt64()] = Fill{*family, static_cast<std::uint8_t>(neighbours)};
    }
    return fills;
  });
}

std::optional<FamilyVerdict> lay_over(std::optional<FamilyVerdict> current, const std::optional<TypeVerdict>& type,
                                      const std::optional<Fill>& fill) {
  if (!fill) return current;
  // Only a missing verdict, or one whose source is dsp or sorter, can be replaced.
  if (current && current->source != taxonomy::LabelSource::dsp && current->source != taxonomy::LabelSource::sorter)
    return current;
  // A known type of another family blocks the fill; a slug the taxonomy does not find does not.
  if (type)
    if (const auto def = taxonomy::type_by_slug(type->value); def && def->family != fill->family) return current;
  return FamilyVerdict{fill->family, static_cast<float>(fill->neighbours / 10.0), {std::string(kLaidOverReason)},
                       taxonomy::LabelSource::sorter};
}

}  // namespace library::sorter

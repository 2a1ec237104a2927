/*
 * Looks up one sample's stored resolved path: an unknown id gives the default result, a NULL path
 * gives true with no path, a text gives both.
 */
#include "library/query/sample_path.hpp"

#include "sql_util.hpp"

namespace library::query {

Result<SampleResolvedPath> sample_resolved_path(Library& lib, std::int64_t sample_id) {
  return detail::guarded([&]() -> SampleResolvedPath {
    auto s = lib.cached("SELECT resolved_path FROM samples WHERE id = ?1");
    s->bind(1, static_cast<int64_t>(sample_id));
    if (!s->executeStep()) return {};
    const auto col = s->getColumn(0);
    if (col.isNull()) return {true, std::nullopt};
    return {true, detail::col_text(col)};
  });
}

}  // namespace library::query

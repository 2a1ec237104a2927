#include <fmt/format.h>
#include <sqlite3.h>

#include <memory>
#include <optional>

#include "query/project_functions.hpp"
#include "search/search_sql.hpp"

namespace library::search {

using namespace internal;

Result<std::int64_t> total_for(Library& lib, SearchKind k, const std::string& fts, const std::vector<std::string>& likes,
                               bool hidden_shown) {
  const auto i = info(k);
  if (k == SearchKind::playlist) {
    std::vector<SqlValue> params(likes.begin(), likes.end());
    const auto sql = fmt::format("SELECT count(*) FROM {} x WHERE ({})", i.table, like_clause(i.like_column, likes.size(), 1));
    return detail::guarded([&] {
      auto s = lib.cached(sql.c_str());
      detail::bind_all(*s, params);
      s->executeStep();
      return detail::col_i64(s->getColumn(0));
    });
  }
  // Counted as: every row of the kind's table that is among the full-text
  // matches or matches every LIKE pattern, is not hidden, and (samples) is
  // present. The full-text matches, the hidden marks and the present projects
  // are read first as sorted id lists and handed to the counting statement,
  // which tests each row against them in memory: testing membership in a
  // subquery's temporary index, or joining each use to its wide projects row,
  // cost several times the scan itself.
  auto db = lib.conn().getHandle();
  if (auto r = ensure_id_sets(db); !r) return fail(r);
  // One read transaction, so that the lists and the count see the same rows.
  return in_savepoint(lib, "search_total", [&]() -> Result<std::int64_t> {
    IdSet matches, hidden;
    {
      const Binding p[] = {fts};
      auto r = read_ids(db, fmt::format("SELECT rowid FROM {0} WHERE {0} MATCH ?1", i.fts), p, matches);
      if (!r) return fail(r);
    }
    const bool exclude_hidden = k != SearchKind::project || !hidden_shown;
    if (exclude_hidden) {
      const Binding p[] = {std::string(i.mark_type)};
      auto r = read_ids(db, "SELECT entity_id FROM user_marks WHERE entity_type = ?1 AND hidden = 1", p, hidden);
      if (!r) return fail(r);
    }
    std::shared_ptr<const IdSet> present;
    if (k == SearchKind::sample) {
      auto r = present_samples(lib);
      if (!r) return fail(r);
      present = std::move(*r);
    }
    // The same count in memory, over the kept rows of the kind, when every
    // pattern can be tested there as LIKE would.
    if (!likes.empty()) {
      if (const auto literals = like_literals(db, likes)) {
        auto rows = like_rows(lib, k);
        if (!rows) return fail(rows);
        const auto& r = **rows;
        std::int64_t count = 0;
        for (std::size_t n = 0; n < r.ids.size(); ++n) {
          const auto id = r.ids[n];
          bool found = !matches.empty() && matches.contains(id);
          if (!found && r.tested[n]) {
            found = true;
            const auto* z = reinterpret_cast<const unsigned char*>(r.texts[n].c_str());
            for (const auto& l : *literals) found = found && detail::like_holds(z, l);
          }
          if (!found || (exclude_hidden && hidden.contains(id)) || (present && !present->contains(id))) continue;
          ++count;
        }
        return count;
      }
    }
    // Parameters are numbered as the statement uses them; an empty list is not tested at all.
    std::vector<Binding> params;
    auto param = [&](Binding b) {
      params.push_back(std::move(b));
      return params.size();
    };
    std::string sql = fmt::format("SELECT count(*) FROM {} x WHERE (", i.table);
    if (!matches.empty()) sql += fmt::format("search_id_in(?{}, x.id) OR ", param(&matches));
    sql += fmt::format("({}))", like_clause(i.like_column, likes.size(), params.size() + 1));
    for (const auto& l : likes) param(l);
    if (exclude_hidden && !hidden.empty()) sql += fmt::format(" AND NOT search_id_in(?{}, x.id)", param(&hidden));
    if (k == SearchKind::sample) sql += kSamplePresence;
    const PresentScope scope(present.get());
    return count_raw(db, sql, params);
  });
}

namespace internal {

// Whether every mark of the kind is hidden by exactly 0 or 1: then a
// candidate's exclusion of marked-hidden rows (hidden not 0) and the total's
// (hidden = 1) leave out the same rows.
Result<bool> hidden_marks_plain(sqlite3* db, SearchKind k) {
  const auto* type = info(k).mark_type;
  if (!type || k == SearchKind::project) return true;  // projects use hidden = 1 in both places
  auto s = prepare_raw(db, "SELECT EXISTS (SELECT 1 FROM user_marks WHERE entity_type = ?1 AND (hidden IS NULL OR "
                           "hidden NOT IN (0, 1)))");
  if (!s) return fail(s);
  if (auto r = bind_raw(db, s->get(), 1, std::string(type)); !r) return fail(r);
  const int rc = sqlite3_step(s->get());
  if (rc != SQLITE_ROW) return std::unexpected(db_error(db, rc));
  return sqlite3_column_int(s->get(), 0) == 0;
}

}  // namespace internal

}  // namespace library::search

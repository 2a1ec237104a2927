// The user's to-do list of the match engine: suggestion groups, bounces with
// nothing to suggest, and the four numbers of the match status.

#include <algorithm>
#include <string>
#include <vector>

#include "store/sql_util.hpp"
#include "library/bounce_match/store.hpp"
#include "library/query/meta.hpp"

namespace library::bounce_match::store {
namespace {

using detail::col_f64;
using detail::col_i64;
using detail::col_text;
using detail::guarded;

// The first-ranked suggestions (s) of open bounces (b) of listed projects
// (p), one per suggestion group: the bounce with the smallest id of its
// session among those whose first suggestion names the same root.
std::string entries_from(const std::string& listed) {
  // `b` and `s` are the outer row here, so the subquery runs per group: with bounces 4, 7 and 9 of
  // one session all naming the same root first, min(b2.id) is 4 and only that row passes. The
  // condition on `b2` keeps a bounce that is no longer open from standing for the group.
  const std::string same_group =
      "FROM bounces b2 JOIN bounce_suggestions s2 ON s2.bounce_id = b2.id AND s2.rank = 1 "
      "WHERE b2.session_id = b.session_id AND s2.project_root = s.project_root AND " +
      open_condition("b2");
  return "FROM bounce_suggestions s JOIN bounces b ON b.id = s.bounce_id "
         "JOIN projects p ON p.root_path = s.project_root "
         "WHERE s.rank = 1 AND " +
         open_condition("b") + " AND " + listed + " AND (?1 IS NULL OR s.project_root = ?1) AND b.id = (SELECT min(b2.id) " +
         same_group + ")";
}

// Correlated with the same outer `b` and `s`. The listed bounce counts itself, so an entry
// standing alone has size 1.
std::string group_size_sql() {
  return "(SELECT count(*) FROM bounces b3 JOIN bounce_suggestions s3 ON s3.bounce_id = b3.id AND s3.rank = 1 "
         "WHERE b3.session_id = b.session_id AND s3.project_root = s.project_root AND " +
         open_condition("b3") + ")";
}

// An absent root is bound as NULL, which the `?1 IS NULL` test reads as no filter.
void bind_root(SQLite::Statement& s, const std::optional<std::string>& root) {
  if (root) s.bind(1, *root);
  else s.bind(1);
}

// Filled by position from the SELECT in suggestions, so the fields and the columns must keep one
// order.
struct PageRow {
  std::int64_t bounce_id = 0;
  std::string root;
  std::int64_t project_id = 0;
  std::string name;
  double confidence = 0.0;
  std::string reasons;
  std::int64_t group_size = 0;
};

}  // namespace

// The total counts groups, whatever the limit, so a limit of 0 asks for the number alone. The
// page's rows are read out in full first; the complete bounces are then loaded one by one.
Result<SuggestionPage> suggestions(Library& lib, const std::optional<std::string>& project_root,
                                   std::int64_t offset, std::int64_t limit) {
  auto listed = query::project_listed(lib, "p");
  if (!listed) return detail::fail(listed);
  const std::string from = entries_from(*listed);
  SuggestionPage out;
  auto rows = guarded([&] {
    SQLite::Statement total(lib.conn(), "SELECT count(*) " + from);
    bind_root(total, project_root);
    total.executeStep();
    out.total = col_i64(total.getColumn(0));

    // Shares `from` with the total, so both apply the same conditions. The id at the end settles
    // equal confidence and export time, which keeps such rows from changing places between pages.
    SQLite::Statement page(lib.conn(), "SELECT b.id, s.project_root, p.id, p.name, s.confidence, s.reasons, " +
                                           group_size_sql() + " " + from +
                                           " ORDER BY s.confidence DESC, b.exported_at DESC, b.id LIMIT ?2 OFFSET ?3");
    bind_root(page, project_root);
    page.bind(2, static_cast<int64_t>(limit));
    page.bind(3, static_cast<int64_t>(offset));
    std::vector<PageRow> rows;
    while (page.executeStep()) {
      rows.push_back({col_i64(page.getColumn(0)), col_text(page.getColumn(1)), col_i64(page.getColumn(2)),
                      col_text(page.getColumn(3)), col_f64(page.getColumn(4)), col_text(page.getColumn(5)),
                      col_i64(page.getColumn(6))});
    }
    return rows;
  });
  if (!rows) return detail::fail(rows);
  for (auto& row : *rows) {
    const SqlValue id[] = {row.bounce_id};
    auto bounce = bounces::query(lib, "WHERE b.id = ?1", id);
    if (!bounce) return detail::fail(bounce);
    // Deleted since the page was read: the entry goes, the total stays.
    if (bounce->empty()) continue;
    out.entries.push_back({std::move(bounce->front()), std::move(row.root), row.project_id, std::move(row.name),
                           row.confidence, reasons_of(row.reasons), row.group_size});
  }
  return out;
}

// Works by exclusion: takes the unlinked bounces and drops those that are open and whose first
// suggestion names a listed project. A bounce whose first suggestion is an unlisted project
// therefore shows up here, not in suggestions.
Result<NoMatchPage> no_match(Library& lib, std::int64_t offset, std::int64_t limit) {
  auto listed = query::project_listed(lib, "p");
  if (!listed) return detail::fail(listed);
  auto all = bounces::unlinked(lib);
  if (!all) return detail::fail(all);
  const std::string sql =
      "SELECT " + open_condition("b") +
      " AND EXISTS (SELECT 1 FROM bounce_suggestions s JOIN projects p ON p.root_path = s.project_root "
      "WHERE s.bounce_id = b.id AND s.rank = 1 AND " +
      *listed + ") FROM bounces b WHERE b.id = ?1";
  auto kept = guarded([&] {
    auto s = lib.cached(sql.c_str());
    std::vector<bounces::Bounce> out;
    for (auto& b : *all) {
      // One statement serves the whole list; SQLite refuses new bindings on a statement that was
      // stepped and not reset.
      s->reset();
      s->bind(1, static_cast<int64_t>(b.id));
      // Deleted since the list was read: the listing fails rather than guess.
      if (!s->executeStep()) throw std::runtime_error("no bounce with id " + std::to_string(b.id));
      if (col_i64(s->getColumn(0)) == 0) out.push_back(std::move(b));
    }
    return out;
  });
  if (!kept) return detail::fail(kept);
  NoMatchPage out;
  out.total = static_cast<std::int64_t>(kept->size());
  const auto size = kept->size();
  // Both ends are clamped to the list: with 10 kept, offset 8 and limit 5 give first 8 and count
  // 2, while offset 12 gives first 10 and count 0. A negative limit gives none.
  const auto first = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(size)));
  const auto count = static_cast<std::size_t>(
      std::clamp<std::int64_t>(limit, 0, static_cast<std::int64_t>(size - first)));
  out.bounces.assign(std::make_move_iterator(kept->begin() + static_cast<std::ptrdiff_t>(first)),
                     std::make_move_iterator(kept->begin() + static_cast<std::ptrdiff_t>(first + count)));
  return out;
}

// Asks both listings with limit 0 to get the totals by the rules of the lists themselves. The
// units differ: three bounces of one group add 1 to `suggested`, while `no_match` counts single
// bounces.
Result<MatchCounts> counts(Library& lib) {
  MatchCounts out;
  auto listed = suggestions(lib, std::nullopt, 0, 0);
  if (!listed) return detail::fail(listed);
  out.suggested = listed->total;
  auto unmatched = no_match(lib, 0, 0);
  if (!unmatched) return detail::fail(unmatched);
  out.no_match = unmatched->total;
  return guarded([&] {
    SQLite::Statement r(lib.conn(), "SELECT count(*) FROM bounce_match_rejections");
    r.executeStep();
    out.rejections = col_i64(r.getColumn(0));
    SQLite::Statement e(lib.conn(), "SELECT count(*) FROM bounce_match_examples WHERE source <> 'implicit'");
    e.executeStep();
    out.examples = col_i64(e.getColumn(0));
    return out;
  });
}

}  // namespace library::bounce_match::store

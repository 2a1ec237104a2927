#include <fmt/format.h>
#include <sqlite3.h>

#include <memory>
#include <optional>

#include "library/rank/rank.hpp"
#include "library/rank/usage.hpp"
#include "query/project_functions.hpp"
#include "search/search_sql.hpp"
#include "search/search_text_rank.hpp"

namespace library::search::internal {

namespace {

// The hidden marks of a kind as one set, for statements that test many rows:
// the same rows as a NOT EXISTS lookup per row (entity ids are never NULL).
std::string unhidden_set(const char* entity_type) {
  return fmt::format(
      " AND x.id NOT IN (SELECT h_.entity_id FROM user_marks h_ WHERE h_.entity_type = '{}' AND h_.hidden = 1)",
      entity_type);
}

// The conditions a kind's candidates meet besides the full-text match, over
// the kind's table "x" and its mark "m".
std::string admitted_conditions(SearchKind k, bool hidden_shown) {
  std::string conds;
  if (k == SearchKind::project) {
    if (!hidden_shown) conds += unhidden_set("project");
  } else {
    conds += kUnhidden;
  }
  if (k == SearchKind::sample) conds += kSamplePresence;
  return conds;
}

}  // namespace

// The samples a search may find: those a present project uses (the samples
// with usage figures: those count the same projects) and those in an indexed
// sample folder. Kept on the handle until the library changes.
Result<std::shared_ptr<const IdSet>> present_samples(Library& lib) {
  auto* db = lib.conn().getHandle();
  if (auto r = begin_read(db); !r) return fail(r);
  using Kept = std::shared_ptr<const IdSet>;
  return lib.derived<Kept>("search.present_samples", [&]() -> Result<Kept> {
    auto figures = library::rank::kept_usage_figures(lib, library::rank::UsedKind::sample, {},
                                                     library::rank::now_seconds());
    if (!figures) return fail(figures);
    auto set = std::make_shared<IdSet>();
    for (const auto& row : **figures) set->add(row.id);
    if (auto r = read_ids(db, "SELECT sample_id FROM sample_folder_files", {}, *set); !r) return fail(r);
    return Kept(std::move(set));
  });
}

// The rows of a kind a search may find (not hidden; samples also present),
// kept on the handle until what they were read from changes: the ranked
// full-text step tests each match against them in memory instead of joining
// every match to its wide row and its mark.
Result<std::shared_ptr<const IdSet>> admitted_rows(Library& lib, SearchKind k, bool hidden_shown) {
  auto* db = lib.conn().getHandle();
  if (auto r = begin_read(db); !r) return fail(r);
  const auto i = info(k);
  using Kept = std::shared_ptr<const IdSet>;
  const bool shown = k == SearchKind::project && hidden_shown;
  return lib.derived<Kept>(fmt::format("search.admitted.{}.{}", kind_name(k), shown), [&]() -> Result<Kept> {
    lib.reads_only_kind("user_marks", i.mark_type);
    std::shared_ptr<const IdSet> present;
    std::optional<PresentScope> scope;
    if (k == SearchKind::sample) {
      auto r = present_samples(lib);
      if (!r) return fail(r);
      present = std::move(*r);
      scope.emplace(present.get());
    }
    auto set = std::make_shared<IdSet>();
    const auto sql = fmt::format(
        "SELECT x.id FROM {} x LEFT JOIN user_marks m ON m.entity_type = '{}' AND m.entity_id = x.id WHERE 1{}", i.table,
        i.mark_type, admitted_conditions(k, hidden_shown));
    if (auto r = read_ids(db, sql, {}, *set); !r) return fail(r);
    return Kept(std::move(set));
  });
}

// Each full-text row's token count for "search_rank", kept on the handle
// until the index's sizes change.
Result<std::shared_ptr<const detail::TokenCounts>> rank_lengths(Library& lib, SearchKind k) {
  auto* db = lib.conn().getHandle();
  if (auto r = begin_read(db); !r) return fail(r);
  using Kept = std::shared_ptr<const detail::TokenCounts>;
  const std::string fts = info(k).fts;
  return lib.derived<Kept>(fmt::format("search.rank_lengths.{}", kind_name(k)), [&]() -> Result<Kept> {
    const Binding p[] = {fts};
    auto columns = count_raw(db, "SELECT count(*) FROM pragma_table_info(?1)", p);
    if (!columns) return fail(columns);
    int rc = SQLITE_OK;
    auto counts = detail::TokenCounts::read(db, fts, static_cast<int>(*columns), &rc);
    if (!counts) return std::unexpected(db_error(db, rc));
    return Kept(std::make_shared<const detail::TokenCounts>(std::move(*counts)));
  });
}

Result<std::shared_ptr<const LikeRows>> like_rows(Library& lib, SearchKind k) {
  using Kept = std::shared_ptr<const LikeRows>;
  const auto i = info(k);
  return lib.derived<Kept>(fmt::format("search.like_rows.{}", kind_name(k)), [&]() -> Result<Kept> {
    auto* db = lib.conn().getHandle();
    auto s = prepare_raw(db, fmt::format("SELECT x.id, x.{} FROM {} x", i.like_column, i.table));
    if (!s) return fail(s);
    auto rows = std::make_shared<LikeRows>();
    const bool blobs_fail = detail::like_skips_blobs();
    int rc;
    while ((rc = sqlite3_step(s->get())) == SQLITE_ROW) {
      rows->ids.push_back(sqlite3_column_int64(s->get(), 0));
      const int type = sqlite3_column_type(s->get(), 1);
      const bool tested = type != SQLITE_NULL && !(blobs_fail && type == SQLITE_BLOB);
      const auto* z = tested ? reinterpret_cast<const char*>(sqlite3_column_text(s->get(), 1)) : nullptr;
      if (tested && !z) return std::unexpected(db_error(db, SQLITE_NOMEM));
      rows->texts.emplace_back(z ? z : "");
      rows->tested.push_back(tested);
    }
    if (rc != SQLITE_DONE) return std::unexpected(db_error(db, rc));
    return Kept(std::move(rows));
  });
}

// The characters each "%word%" pattern (as like_pattern makes them) tests,
// or nothing when one cannot be tested in memory exactly as LIKE would: a
// pattern of another shape, a NUL byte, or a pattern over LIKE's length limit
// (which the statement itself then reports).
std::optional<std::vector<std::vector<std::uint32_t>>> like_literals(sqlite3* db, const std::vector<std::string>& patterns) {
  const auto limit = static_cast<std::size_t>(sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1));
  std::vector<std::vector<std::uint32_t>> out;
  for (const auto& p : patterns) {
    if (p.size() < 2 || p.size() > limit || p.front() != '%' || p.back() != '%') return std::nullopt;
    std::string word;
    for (std::size_t c = 1; c + 1 < p.size(); ++c) {
      if (p[c] == '%' || p[c] == '_') return std::nullopt;
      if (p[c] == '\\' && ++c + 1 >= p.size()) return std::nullopt;
      word.push_back(p[c]);
    }
    auto literal = detail::like_literal(word);
    if (!literal) return std::nullopt;
    out.push_back(std::move(*literal));
  }
  return out;
}

}  // namespace library::search::internal

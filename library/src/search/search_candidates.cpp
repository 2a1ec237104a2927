#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "common/text.hpp"
#include "library/rank/rank.hpp"
#include "library/search/rank.hpp"
#include "query/project_functions.hpp"
#include "search/search_sql.hpp"
#include "search/search_text_rank.hpp"

namespace library::search {
namespace internal {
namespace {

constexpr std::size_t kFtsRows = 200;
constexpr std::size_t kTopUpRows = 50;
constexpr std::uint64_t kPlaylistMinimum = 25;

// The columns and sources of a kind's candidates, read from `from` (the
// kind's table under the alias "x", alone or joined).
std::string select_of(SearchKind k, const std::string& from) {
  switch (k) {
    case SearchKind::project:
      return fmt::format(
          "SELECT x.id, x.name, x.root_path, x.tempo, COALESCE(m.starred, 0) FROM {} LEFT JOIN user_marks m ON "
          "m.entity_type = 'project' AND m.entity_id = x.id",
          from);
    case SearchKind::plugin:
      return fmt::format(
          "SELECT x.id, x.name, COALESCE(x.vendor, ''), x.format, (SELECT count(*) FROM (SELECT DISTINCT d.project_id "
          "FROM devices d WHERE d.plugin_id = x.id AND d.project_id IS NOT NULL LIMIT {})), COALESCE(m.starred, 0) FROM "
          "{} LEFT JOIN user_marks m ON m.entity_type = 'plugin' AND m.entity_id = x.id",
          kUsesCap, from);
    case SearchKind::sample:
      return fmt::format(
          "SELECT x.id, x.file_name, COALESCE(x.resolved_path, ''), (SELECT count(*) FROM (SELECT DISTINCT "
          "u.project_id FROM sample_uses u WHERE u.sample_id = x.id AND u.project_id IS NOT NULL LIMIT {})), "
          "COALESCE(m.starred, 0) FROM {} LEFT JOIN user_marks m ON m.entity_type = 'sample' AND m.entity_id = x.id",
          kUsesCap, from);
    case SearchKind::preset:
      return fmt::format(
          "SELECT x.id, x.name, {}, (CASE WHEN x.kind = 'plugin' THEN '' ELSE x.source END), COALESCE(x.resolved_path, "
          "''), COALESCE(m.starred, 0), x.preset_form FROM {} LEFT JOIN user_marks m ON m.entity_type = 'preset' AND "
          "m.entity_id = x.id",
          library::rank::plugin_label_sql(), from);
    case SearchKind::playlist:
      return "SELECT x.id, x.name, x.kind, COALESCE(x.folder_path, ''), (SELECT count(*) FROM playlist_items i WHERE "
             "i.playlist_id = x.id) FROM playlists x";
  }
  return {};
}

// The full-text candidates: the best-ranked matches among the rows a search
// may find ("search_admitted", an id list kept on the handle: see
// admitted_rows), chosen by id first; only those few rows then compute their
// columns (usage counts and the plug-in label would otherwise be computed for
// every match before the cut). The same rows as the ranked join of every
// match with its row and mark: ties of the rank keep the index's row order,
// as they do there.
// With `own_rank`, the rank is "search_rank" (see search_text_rank.hpp): the
// same values as the index's own, from row lengths kept in memory.
std::string fts_statement(SearchKind k, bool own_rank) {
  const auto i = info(k);
  return fmt::format(
      "WITH c_ AS MATERIALIZED (SELECT f.rowid AS id FROM {0} f WHERE {0} MATCH ?1 AND search_admitted(f.rowid) ORDER "
      "BY {3}, f.rowid LIMIT {1}) {2}",
      i.fts, kFtsRows, select_of(k, fmt::format("c_ JOIN {} x ON x.id = c_.id", i.table)),
      own_rank ? fmt::format("search_rank({})", i.fts) : std::string("rank"));
}

std::string top_up_statement(SearchKind k, std::size_t n_words, bool hidden_shown, const std::vector<Candidate>& found) {
  std::string ids;
  for (const auto& c : found) ids += fmt::format("{}{}", ids.empty() ? "" : ",", c.id);
  if (ids.empty()) ids = "-1";
  std::string extra;
  if (k == SearchKind::plugin || k == SearchKind::sample || k == SearchKind::preset) extra += kUnhidden;
  if (k == SearchKind::project) extra += project_guard(k, hidden_shown);
  if (k == SearchKind::sample) extra += kSamplePresence;
  return fmt::format("{} WHERE {}{} AND x.id NOT IN ({}) LIMIT {}", select_of(k, fmt::format("{} x", info(k).table)),
                     like_clause(info(k).like_column, n_words, 1), extra, ids, kTopUpRows);
}

// A name or path as SQLite's own text conversion shows it: the full-text
// index also finds rows whose name was stored as a blob (its bytes) or a
// number (its digits), so those are read as text too, made valid UTF-8.
std::string shown_text(const SQLite::Column& c) {
  if (c.isText()) return c.getString();
  if (c.isNull()) detail::wrong_type(c, "text");
  return common::text::lossy_utf8(c.getString());
}

// The top-up's rows found in memory, over the kept names: every row the
// kind may find whose name holds every word, but for the full-text rows,
// when there are no more than the top-up reads (the statement then meets
// them all, in whatever order it scans); nothing when there are more, or a
// word cannot be tested in memory as LIKE tests it. Few names hold such
// words, and the statement read every name to learn it.
Result<std::optional<std::vector<std::int64_t>>> few_top_up_rows(Library& lib, SearchKind k,
                                                                 const std::vector<std::string>& likes,
                                                                 const IdSet& admitted,
                                                                 const std::vector<Candidate>& found) {
  using Out = std::optional<std::vector<std::int64_t>>;
  const auto literals = like_literals(lib.conn().getHandle(), likes);
  if (!literals || literals->empty()) return Out{};
  auto kept = like_rows(lib, k);
  if (!kept) return fail(kept);
  const auto& rows = **kept;
  std::vector<std::int64_t> skip;
  for (const auto& c : found) skip.push_back(c.id);
  std::sort(skip.begin(), skip.end());
  std::vector<std::int64_t> out;
  for (std::size_t n = 0; n < rows.ids.size(); ++n) {
    const auto id = rows.ids[n];
    if (!rows.tested[n] || !admitted.contains(id) || std::binary_search(skip.begin(), skip.end(), id)) continue;
    const auto* z = reinterpret_cast<const unsigned char*>(rows.texts[n].c_str());
    bool holds = true;
    for (const auto& l : *literals) holds = holds && detail::like_holds(z, l);
    if (!holds) continue;
    if (out.size() == kTopUpRows) return Out{};
    out.push_back(id);
  }
  return Out(std::move(out));
}

}  // namespace
}  // namespace internal

using namespace internal;

Result<Candidate> row_to_candidate(SearchKind k, SQLite::Statement& s) {
  return detail::guarded([&] {
    using namespace detail;
    const auto text_at = [&](int i) { return shown_text(s.getColumn(i)); };
    Candidate c;
    c.id = col_i64(s.getColumn(0));
    c.title = text_at(1);
    auto non_empty = [](std::string t) { return t.empty() ? std::nullopt : std::optional<std::string>(std::move(t)); };
    switch (k) {
      case SearchKind::project: {
        const auto root = text_at(2);
        c.subtitle = parent_folder(root);
        c.detail = bpm_label(col_opt_f64(s.getColumn(3)));
        c.reveal_path = non_empty(root);
        c.match_text = root;
        c.uses = 1;
        c.starred = col_flag(s.getColumn(4));
        break;
      }
      case SearchKind::plugin: {
        c.subtitle = text_at(2);
        const auto format = text_at(3);
        c.detail = format == "native" ? std::string("Ableton device") : common::text::to_upper(format);
        c.match_text = c.subtitle;
        c.uses = col_i64(s.getColumn(4));
        c.starred = col_flag(s.getColumn(5));
        break;
      }
      case SearchKind::sample: {
        const auto path = text_at(2);
        c.subtitle = parent_folder(path);
        c.reveal_path = non_empty(path);
        c.match_text = path;
        c.uses = col_i64(s.getColumn(3));
        c.starred = col_flag(s.getColumn(4));
        break;
      }
      case SearchKind::preset: {
        c.subtitle = text_at(2);
        c.detail = non_empty(title_case(text_at(3)));
        c.reveal_path = non_empty(text_at(4));
        c.match_text = c.subtitle;
        c.starred = col_flag(s.getColumn(5));
        c.edited_default = text_at(6) == "default";
        break;
      }
      case SearchKind::playlist: {
        const auto kind = text_at(2);
        c.subtitle = title_case(kind);
        const auto count = col_i64(s.getColumn(4));
        c.detail = count == 1 ? std::string("1 item") : fmt::format("{} items", count);
        c.reveal_path = non_empty(text_at(3));
        c.match_text = kind;
        break;
      }
    }
    return c;
  });
}

namespace internal {

namespace {

// One kind's search, step by step: its full-text rows, the rows the plain
// word match tops them up with, then the scored group and its total.
struct KindSearch {
  Library& lib;
  SearchKind k;
  std::string_view text;
  bool hidden_shown;
  std::string fts = fts_prefix_query(text);
  std::vector<std::string> ws = distinct_words(text);
  std::vector<std::string> likes = [&] {
    std::vector<std::string> out;
    for (const auto& w : ws) out.push_back(like_pattern(w));
    return out;
  }();
  std::uint64_t limit = 0;
  std::vector<Candidate> candidates = {};
  std::shared_ptr<const IdSet> admitted = nullptr;
  std::size_t fts_rows = 0;

  Result<void> read(const std::string& sql, std::span<const SqlValue> params) {
    return detail::guarded([&]() -> Result<void> {
      auto s = lib.cached(sql.c_str());
      detail::bind_all(*s, params);
      while (s->executeStep()) {
        auto c = row_to_candidate(k, *s);
        if (!c) return fail(c);
        candidates.push_back(std::move(*c));
      }
      return {};
    });
  }

  Result<void> read_full_text() {
    if (auto r = ensure_id_sets(lib.conn().getHandle()); !r) return fail(r);
    auto kept = admitted_rows(lib, k, hidden_shown);
    if (!kept) return fail(kept);
    admitted = std::move(*kept);
    const AdmittedScope admitted_scope(admitted.get());
    // The index's settings are not kept: a change of them reaches no change
    // hook (their table has no row ids), and reading them is one lookup.
    int rc = SQLITE_OK;
    const auto plain = detail::ranks_by_plain_bm25(lib.conn().getHandle(), info(k).fts, &rc);
    if (!plain) return std::unexpected(db_error(lib.conn().getHandle(), rc));
    std::shared_ptr<const detail::TokenCounts> lengths;
    if (*plain) {
      auto r = rank_lengths(lib, k);
      if (!r) return fail(r);
      lengths = std::move(*r);
    }
    const detail::TokenCountsScope lengths_scope(lengths.get());
    const SqlValue p[] = {fts};
    if (auto r = read(fts_statement(k, *plain), p); !r) return fail(r);
    fts_rows = candidates.size();
    return {};
  }

  // Answers how many rows the top-up added.
  Result<std::size_t> top_up() {
    std::optional<std::vector<std::int64_t>> few;
    if (admitted) {
      auto r = few_top_up_rows(lib, k, likes, *admitted, candidates);
      if (!r) return fail(r);
      few = std::move(*r);
    }
    if (few) {
      if (!few->empty()) {
        std::string ids;
        for (const auto id : *few) ids += fmt::format("{}{}", ids.empty() ? "" : ",", id);
        const auto sql = fmt::format("{} WHERE x.id IN ({})", select_of(k, fmt::format("{} x", info(k).table)), ids);
        if (auto r = read(sql, {}); !r) return fail(r);
      }
    } else {
      std::vector<SqlValue> p(likes.begin(), likes.end());
      if (auto r = read(top_up_statement(k, ws.size(), hidden_shown, candidates), p); !r) return fail(r);
    }
    return candidates.size() - fts_rows;
  }

  SearchGroup scored() {
    SearchGroup g;
    g.kind = k;
    for (auto& c : candidates) {
      const auto sc = rank::score(text, c.title, c.match_text, c.uses, c.starred);
      if (!sc) continue;
      g.hits.push_back({std::move(c.title), std::move(c.subtitle), std::move(c.detail), std::move(c.reveal_path), c.id,
                        *sc, c.edited_default, k});
    }
    rank::sort_by_score(g.hits);
    return g;
  }

  // When the full-text step and the top-up both read fewer rows than they
  // may, they read every matching row between them (the top-up leaves out
  // the full-text rows), so that count is the total and the kind's table is
  // not read a second time.
  Result<std::int64_t> total(std::optional<std::size_t> top_up_rows) {
    if (top_up_rows && fts_rows < kFtsRows && *top_up_rows < kTopUpRows) {
      auto plain = hidden_marks_plain(lib.conn().getHandle(), k);
      if (!plain) return fail(plain);
      if (*plain) return static_cast<std::int64_t>(fts_rows + *top_up_rows);
    }
    return total_for(lib, k, fts, likes, hidden_shown);
  }
};

}  // namespace

Result<std::optional<SearchGroup>> kind_group(Library& lib, SearchKind k, std::string_view text, std::uint64_t per_group,
                                              bool hidden_shown) {
  KindSearch search{.lib = lib, .k = k, .text = text, .hidden_shown = hidden_shown};
  search.limit = k == SearchKind::playlist ? std::max(per_group, kPlaylistMinimum) : per_group;
  std::shared_ptr<const IdSet> present;
  if (k == SearchKind::sample) {
    if (auto r = ensure_id_sets(lib.conn().getHandle()); !r) return fail(r);
    auto r = present_samples(lib);
    if (!r) return fail(r);
    present = std::move(*r);
  }
  const PresentScope scope(present.get());
  if (k != SearchKind::playlist)
    if (auto r = search.read_full_text(); !r) return fail(r);
  std::optional<std::size_t> top_up_rows;
  if (search.candidates.size() < search.limit) {
    auto r = search.top_up();
    if (!r) return fail(r);
    top_up_rows = *r;
  }
  SearchGroup g = search.scored();
  if (g.hits.empty()) return std::optional<SearchGroup>{};
  auto total = search.total(top_up_rows);
  if (!total) return fail(total);
  g.total = *total;
  if (g.hits.size() > search.limit) g.hits.resize(search.limit);
  if (k == SearchKind::playlist) g.total = std::min<std::int64_t>(g.total, static_cast<std::int64_t>(g.hits.size()));
  return std::optional<SearchGroup>(std::move(g));
}

}  // namespace internal

}  // namespace library::search

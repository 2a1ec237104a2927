/*
 * Builds and runs the SQL that ranks samples by how much the projects use them, and returns one
 * page of rows with the total match count. The filters become a parameter list with fixed
 * positions: ?1 to ?6 for the basic ones, tag slugs from ?7, then limit and offset. One chain of
 * CTEs sums usage per sample, the next CTE joins marks, notes and labels and applies the filters,
 * and the outer SELECT sorts and cuts the page. SQL text and parameter order depend on each other,
 * so they have to change together.
 */
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "common/time.hpp"
#include "library/rank.hpp"
#include "library/sample_labels.hpp"
#include "library/sample_tags.hpp"
#include "sql_util.hpp"

namespace library::rank {

namespace {

using detail::fail;

// The usage weight of a project row "p": recency times finish.
constexpr const char* kWeight =
    "(CASE WHEN p.mtime IS NOT NULL AND ?1 - p.mtime <= 31536000 THEN 1.0 WHEN p.mtime IS NOT NULL AND ?1 - p.mtime "
    "<= 94608000 THEN 0.7 ELSE 0.4 END) * (CASE WHEN (p.finished OR p.finished_hint) THEN 1.5 ELSE 1.0 END) AS weight";

// Usage per (sample, counted project), then per sample. The uses are first
// counted per pair straight from the (sample_id, project_id) index, and each
// pair then looks its project up in a small table of the counted projects'
// weights: the same rows, in the same (sample, project) order, as grouping the
// join of every use with its project row, which reads a wide projects row per
// use. CROSS JOIN keeps the pairs as the outer loop, so the per-sample sums
// always add in that order.
std::string sample_usage_cte() {
  // The score adds each project's weight once, however many uses it holds. A sample used ten times
  // in a recent finished project (1.0 * 1.5) and once in an old unfinished one (0.4) gets score
  // 1.9, project_count 2 and use_count 11. A sample without a counted project has no row in
  // ranked.
  return fmt::format(
      "WITH counted AS MATERIALIZED (SELECT p.id AS id, {}, p.mtime AS mtime FROM projects p WHERE p.status IN "
      "('ok', 'cloud_only')), pairs AS MATERIALIZED (SELECT u.sample_id AS sample_id, u.project_id AS project_id, "
      "count(*) AS uses FROM sample_uses u GROUP BY u.sample_id, u.project_id), per_project AS (SELECT pr.sample_id "
      "AS sample_id, pr.project_id AS project_id, pr.uses AS uses, c.weight AS weight, c.mtime AS mtime FROM pairs pr "
      "CROSS JOIN counted c ON c.id = pr.project_id), ranked AS (SELECT sample_id, count(*) AS project_count, "
      "sum(uses) AS use_count, sum(weight) AS score, max(mtime) AS last_used FROM per_project GROUP BY sample_id)",
      kWeight);
}

// In the outer form an unused sample carries a count of 0 from COALESCE; the CASE turns it into
// NULL so that the caller's IS NULL term puts it last in both directions. The two sorts that give
// nullptr have their own ORDER BY and must be handled before this is called, because the result is
// formatted into the SQL.
const char* sort_column(SampleSort sort, bool outer) {
  switch (sort) {
    case SampleSort::name: return "file_name COLLATE NOCASE";
    case SampleSort::key: return "sort_key";
    case SampleSort::bpm: return "sort_bpm";
    case SampleSort::length: return "duration_seconds";
    case SampleSort::projects: return outer ? "(CASE WHEN used THEN project_count END)" : "project_count";
    case SampleSort::uses: return outer ? "(CASE WHEN used THEN use_count END)" : "use_count";
    case SampleSort::last_used: return "last_used";
    case SampleSort::usage:
    case SampleSort::shuffle: return nullptr;
  }
  return nullptr;
}

}  // namespace

// Matches whole words, case-sensitively; an unknown word gives nullopt, so the choice of a default
// stays with the caller.
std::optional<SampleSort> sample_sort::parse(std::string_view w) {
  static const std::pair<std::string_view, SampleSort> kWords[] = {
      {"usage", SampleSort::usage},   {"name", SampleSort::name},         {"key", SampleSort::key},
      {"bpm", SampleSort::bpm},       {"length", SampleSort::length},     {"projects", SampleSort::projects},
      {"uses", SampleSort::uses},     {"last_used", SampleSort::last_used}, {"shuffle", SampleSort::shuffle}};
  for (auto [word, sort] : kWords)
    if (word == w) return sort;
  return std::nullopt;
}

std::optional<SampleScope> sample_scope::parse(std::string_view w) {
  if (w == "projects") return SampleScope::projects;
  if (w == "all") return SampleScope::all;
  return std::nullopt;
}

std::optional<std::string> key_label(std::optional<std::int64_t> root, const std::optional<std::string>& mode) {
  return sample_labels::key_label(root, mode);
}

// Escapes the LIKE wildcards and the escape character itself, so the text is matched literally:
// 50%_a becomes %50\%\_a%. This works only in a LIKE that declares ESCAPE '\', as the conditions
// on ?6 do.
std::string like_contains(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('%');
  return out;
}

std::int64_t now_seconds() { return std::max<std::int64_t>(0, common::time::now_unix_seconds()); }

// A playlist takes precedence over scope_all, and failures from the playlist lookup or the tag
// check are returned before any ranking query runs.
Result<SamplesPage> rank_samples_page_in(Library& lib, bool scope_all, bool include_hidden, bool missing_only,
                                         std::int64_t min_projects, std::optional<std::int64_t> playlist,
                                         const std::optional<std::string>& text, const std::vector<std::string>& tags,
                                         bool any_tag, SampleSort sort, bool descending,
                                         std::optional<std::uint32_t> shuffle_seed, std::uint64_t limit,
                                         std::uint64_t offset) {
  // A Curation of one sample family files the sorter's picks after the rest.
  bool family_order = false;
  if (playlist) {
    auto key = detail::guarded([&]() -> std::optional<std::string> {
      auto s = lib.cached("SELECT auto_key FROM playlists WHERE id = ?1");
      s->bind(1, static_cast<int64_t>(*playlist));
      if (!s->executeStep()) return std::nullopt;
      return detail::col_opt_text(s->getColumn(0));
    });
    // Two layers are checked here: a failed query is an error, while a missing playlist row or a
    // NULL auto_key is an empty optional that just leaves family_order false.
    if (!key) return fail(key);
    family_order = *key && key->value().starts_with("family:");
  }
  auto slugs = sample_tags::filter_slugs(tags);
  if (!slugs) return fail(slugs);

  // Outer mode starts from samples and keeps those without usage; the other mode starts from
  // ranked, so a sample must be used to appear.
  const bool outer = playlist.has_value() || scope_all;
  SamplesPageSql sql;
  auto& params = sql.page_params;
  params.emplace_back(now_seconds());
  params.emplace_back(std::int64_t{include_hidden ? 1 : 0});
  params.emplace_back(std::int64_t{missing_only ? 1 : 0});
  // In a playlist a minimum below 2 becomes 0, so that members without usage still show, while 2
  // or more is applied. The whole-library scope ignores min_projects.
  params.emplace_back(playlist ? (min_projects < 2 ? 0 : min_projects) : (scope_all ? 0 : min_projects));
  // A NULL in ?5 or ?6 switches that filter off in the WHERE clause, which keeps the later
  // positions the same with or without it.
  params.emplace_back(playlist ? SqlValue(*playlist) : SqlValue(nullptr));
  params.emplace_back(text ? SqlValue(like_contains(*text)) : SqlValue(nullptr));
  for (const auto& s : *slugs) params.emplace_back(s);

  std::string source, usage_cols, min_cond, extra;
  if (outer) {
    source = "FROM samples s LEFT JOIN ranked r ON r.sample_id = s.id";
    usage_cols =
        "COALESCE(r.project_count, 0) AS project_count, COALESCE(r.use_count, 0) AS use_count, COALESCE(r.score, "
        "0.0) AS score, r.last_used AS last_used, (r.sample_id IS NOT NULL) AS used";
    min_cond = "COALESCE(r.project_count, 0) >= ?4";
    // Across the whole library an unused sample is listed only if it belongs to a sample folder; a
    // playlist shows its members without this test.
    if (!playlist)
      extra = " AND (r.sample_id IS NOT NULL OR EXISTS (SELECT 1 FROM sample_folder_files ff WHERE ff.sample_id = "
              "s.id))";
  } else {
    // This form has no "used" column, so the ORDER BY may name it only when outer is true.
    source = "FROM ranked r JOIN samples s ON s.id = r.sample_id";
    usage_cols = "r.project_count AS project_count, r.use_count AS use_count, r.score AS score, r.last_used AS last_used";
    min_cond = "r.project_count >= ?4";
  }
  std::string shuffle = "NULL";
  if (shuffle_seed) {
    // Setting the low bit makes the multiplier odd, so distinct ids below 2^32 map to distinct
    // keys modulo 2^32 as long as the product stays within SQLite's 64-bit integers. Seeds 2 and 3
    // therefore give the same order. Without a seed the key is NULL and a shuffle falls back to
    // sample_id order.
    const std::uint32_t multiplier = static_cast<std::uint32_t>((*shuffle_seed | 1u) * 2654435761u);
    shuffle = fmt::format("((s.id * {}) % 4294967296)", multiplier);
  }
  // The 7 is the first position after the six fixed parameters, where the slugs were appended
  // above.
  auto tag_cond = sample_tags::tag_filter_sql("s.identity", any_tag, slugs->size(), 7);
  if (!tag_cond.empty()) tag_cond = fmt::format("\n               {}", tag_cond);

  // sort_key interleaves the modes by root: root 2 gives 4, or 5 when minor, and a missing root
  // gives NULL. The LEFT JOINs keep samples that have no mark, note or label, and a NULL
  // exists_on_disk counts as missing.
  const auto scored = fmt::format(
      "scored AS (SELECT s.id AS sample_id, s.identity AS identity, s.file_name AS file_name, s.resolved_path AS "
      "resolved_path, s.exists_on_disk AS exists_on_disk, {usage}, COALESCE(m.starred, 0) AS starred, "
      "COALESCE(m.hidden, 0) AS hidden, s.duration_seconds AS duration_seconds, sl.key_root AS key_root, sl.key_mode "
      "AS key_mode, sl.bpm AS bpm, sl.key_root * 2 + COALESCE(sl.key_mode = 'minor', 0) AS sort_key, sl.bpm AS "
      "sort_bpm, {shuffle} AS shuffle_key, (n.entity_key IS NOT NULL) AS has_note, CASE WHEN sl.family_source = "
      "'sorter' THEN sl.family END AS sorter_family, CASE WHEN sl.family_source = 'sorter' THEN (SELECT f.neighbours "
      "FROM sorter_fills f WHERE f.sample_id = s.id) END AS sorter_neighbours {source} LEFT JOIN user_marks m ON "
      "m.entity_type = 'sample' AND m.entity_id = s.id LEFT JOIN notes n ON n.entity_kind = 'sample' AND "
      "n.entity_key = s.identity LEFT JOIN sample_labels sl ON sl.sample_id = s.id WHERE (?2 = 1 OR "
      "COALESCE(m.hidden, 0) = 0) AND (?3 = 0 OR COALESCE(s.exists_on_disk, 0) = 0) AND {min} AND (?5 IS NULL OR "
      "s.id IN (SELECT entity_id FROM playlist_items WHERE playlist_id = ?5)) AND (?6 IS NULL OR s.file_name LIKE ?6 "
      "ESCAPE '\\' OR COALESCE(s.resolved_path, '') LIKE ?6 ESCAPE '\\' OR COALESCE(n.body, '') LIKE ?6 ESCAPE "
      "'\\'){extra}{tags})",
      fmt::arg("usage", usage_cols), fmt::arg("shuffle", shuffle), fmt::arg("source", source),
      fmt::arg("min", min_cond), fmt::arg("extra", extra), fmt::arg("tags", tag_cond));
  const auto with = fmt::format("{}, {}", sample_usage_cte(), scored);

  const char* dir = descending ? "DESC" : "ASC";
  std::string order;
  if (sort == SampleSort::shuffle) {
    order = "ORDER BY shuffle_key ASC, sample_id ASC";
  } else if (sort == SampleSort::usage) {
    // "sorter_family IS NOT NULL" sorts 0 before 1, which puts the sorter's picks last. Used
    // samples come before unused ones whatever the direction, and the closing sample_id settles
    // ties so that pages cut from the same data don't overlap.
    order = fmt::format("ORDER BY starred DESC, {}{}score {}, last_used {} NULLS LAST, file_name ASC, sample_id ASC",
                        family_order ? "sorter_family IS NOT NULL, " : "", outer ? "used DESC, " : "", dir, dir);
  } else {
    const char* col = sort_column(sort, outer);
    // The IS NULL term comes first, so samples without a value go last within their starred group
    // for both ASC and DESC.
    order = fmt::format("ORDER BY starred DESC, {0} IS NULL, {0} {1}, file_name COLLATE NOCASE ASC, sample_id ASC", col,
                        dir);
  }
  // Taken before limit and offset are appended: with two tags n is 8, so they bind to ?9 and ?10.
  const auto n = params.size();
  sql.page = fmt::format(
      "{} SELECT sample_id, identity, file_name, resolved_path, exists_on_disk, project_count, use_count, score, "
      "last_used, starred, hidden, duration_seconds, has_note, key_root, key_mode, bpm, sorter_family, "
      "sorter_neighbours, count(*) OVER () AS total FROM scored {} LIMIT ?{} OFFSET ?{}",
      with, order, n + 1, n + 2);
  sql.count = fmt::format("{} SELECT count(*) FROM scored", with);
  // Copied at this point because the count query has no placeholders for limit and offset.
  sql.count_params = params;
  params.emplace_back(static_cast<std::int64_t>(std::min(limit, kMaxSamplePage)));
  // Clamped before the cast, since a larger unsigned value would turn negative.
  params.emplace_back(static_cast<std::int64_t>(
      std::min<std::uint64_t>(offset, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))));

  return detail::guarded([&]() -> Result<SamplesPage> {
    using namespace detail;
    SamplesPage page;
    std::optional<std::int64_t> total;
    {
      auto s = lib.cached(sql.page.c_str());
      bind_all(*s, sql.page_params);
      while (s->executeStep()) {
        RankedSample r;
        // Column numbers follow the SELECT list of sql.page, so a column added there in the middle
        // shifts all the later reads.
        r.sample_id = col_i64(s->getColumn(0));
        r.identity = col_text(s->getColumn(1));
        r.file_name = col_text(s->getColumn(2));
        r.resolved_path = col_opt_text(s->getColumn(3));
        r.exists_on_disk = col_opt_i64(s->getColumn(4)).value_or(0) != 0;
        r.project_count = col_i64(s->getColumn(5));
        r.use_count = col_i64(s->getColumn(6));
        r.score = col_f64(s->getColumn(7));
        r.last_used = col_opt_i64(s->getColumn(8));
        r.starred = col_flag(s->getColumn(9));
        r.hidden = col_flag(s->getColumn(10));
        r.duration_seconds = col_opt_f64(s->getColumn(11));
        r.has_note = col_flag(s->getColumn(12));
        r.key_label = key_label(col_opt_i64(s->getColumn(13)), col_opt_text(s->getColumn(14)));
        r.bpm = col_opt_f64(s->getColumn(15));
        r.sorter_family = col_opt_text(s->getColumn(16));
        r.sorter_neighbours = col_opt_i64(s->getColumn(17));
        total = col_i64(s->getColumn(18));
        page.rows.push_back(std::move(r));
      }
    }
    // The window count is taken before LIMIT and repeated on each row, but a page past the end has
    // no row to carry it. With 40 matches and offset 100, the count query supplies the 40.
    if (total) {
      page.total = *total;
    } else if (offset != 0) {
      SQLite::Statement s(lib.conn(), sql.count);
      bind_all(s, sql.count_params);
      s.executeStep();
      page.total = col_i64(s.getColumn(0));
    }
    return page;
  });
}

}  // namespace library::rank

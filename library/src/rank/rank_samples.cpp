#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "common/time.hpp"
#include "library/search/search.hpp"
#include "library/rank/rank.hpp"
#include "library/rank/cut.hpp"
#include "library/rank/usage.hpp"
#include "library/marks/sample_labels.hpp"
#include "library/marks/sample_tags.hpp"
#include "store/sql_util.hpp"

namespace library::rank {

namespace {

using detail::fail;

const char* sort_column(SampleSort sort, bool outer) {
  switch (sort) {
    case SampleSort::name: return "file_name";  // compared ignoring case (the term's NOCASE)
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

// The samples the page's tag filter admits: their ids, sorted, and the same
// as a JSON list; kept on the handle until the tags or the samples'
// identities change.
struct TaggedSamples {
  std::string query;
  std::vector<std::int64_t> ids;
  std::string ids_json;
};

Result<std::shared_ptr<const TaggedSamples>> tagged_samples(Library& lib, bool any_tag,
                                                            const std::vector<std::string>& slugs) {
  using Kept = std::shared_ptr<const TaggedSamples>;
  const auto sql = fmt::format("SELECT s.id FROM samples s WHERE 1 {}",
                               sample_tags::tag_filter_set_sql("s.identity", any_tag, slugs.size(), 1));
  const std::vector<SqlValue> params(slugs.begin(), slugs.end());
  const auto query = detail::query_text(sql, params);
  return lib.derived<Kept>(
      fmt::format("rank.tagged_samples.{}", std::hash<std::string>{}(query) % 4),
      [&]() -> Result<Kept> {
        return detail::guarded([&] {
          auto t = std::make_shared<TaggedSamples>();
          t->query = query;
          auto s = lib.cached(sql.c_str());
          detail::bind_all(*s, params);
          while (s->executeStep()) t->ids.push_back(detail::col_i64(s->getColumn(0)));
          std::sort(t->ids.begin(), t->ids.end());
          t->ids_json = ids_json(t->ids.data(), t->ids.size());
          return Kept(std::move(t));
        });
      },
      [&](const Kept& k) { return k->query == query; });
}

// The tagged list's order (`tagged_sql` with `tagged_params`) taken from the
// untagged list's kept order; nothing when that is not kept. Kept itself with
// what both read, for the same usage figures.
Result<std::optional<ListOrder>> tagged_list_order(Library& lib, const std::string& tagged_sql,
                                                   const std::vector<SqlValue>& tagged_params,
                                                   const std::string& untagged_sql,
                                                   const std::vector<SqlValue>& untagged_params,
                                                   bool any_tag, const std::vector<std::string>& slugs,
                                                   const std::shared_ptr<const void>& figures) {
  struct Kept {
    std::string query;
    std::shared_ptr<const void> figures;
    ListOrder order;
  };
  const auto query = detail::query_text(tagged_sql, tagged_params);
  auto kept = lib.derived<Kept>(
      fmt::format("rank.tagged_order.{}", std::hash<std::string>{}(query) % 4),
      [&]() -> Result<Kept> {
        Kept k{query, figures, {}};
        auto untagged = ordered_list(lib, "samples", untagged_sql, untagged_params, figures);
        if (!untagged) return fail(untagged);
        if (!*untagged) return k;  // not kept: never answered (see below)
        auto tagged = tagged_samples(lib, any_tag, slugs);
        if (!tagged) return fail(tagged);
        const auto& in = (*tagged)->ids;
        auto ids = std::make_shared<std::vector<std::int64_t>>();
        for (const auto id : *(*untagged)->ids)
          if (std::binary_search(in.begin(), in.end(), id)) ids->push_back(id);
        k.order.ids = std::move(ids);
        return k;
      },
      [&](const Kept& k) { return k.query == query && k.figures == figures && k.order.ids != nullptr; });
  if (!kept) return fail(kept);
  if (!kept->order.ids) return std::optional<ListOrder>();
  return std::optional<ListOrder>(kept->order);
}

}  // namespace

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

namespace {

// Whether the playlist is a Curation of one sample family, which files the
// sorter's picks after the rest.
Result<bool> family_order_of(Library& lib, std::optional<std::int64_t> playlist) {
  if (!playlist) return false;
  auto key = detail::guarded([&]() -> std::optional<std::string> {
    auto s = lib.cached("SELECT auto_key FROM playlists WHERE id = ?1");
    s->bind(1, static_cast<int64_t>(*playlist));
    if (!s->executeStep()) return std::nullopt;
    return detail::col_opt_text(s->getColumn(0));
  });
  if (!key) return fail(key);
  return *key && key->value().starts_with("family:");
}

// Every column of every listed sample, over the request's source of samples
// and usage figures.
struct ScoredSamples {
  std::string source;
  std::string usage_cols;
  std::string shuffle = "NULL";

  // Each use of it computes only what it reads: the cut of the page its sort
  // keys, and only the page's own rows the rest (SQLite leaves out the joins
  // of labels and notes, one row at most each, wherever their columns are
  // not read).
  std::string scored(const std::string& from, const char* marks_join, const std::string& cond) const {
    return fmt::format(
        "scored AS NOT MATERIALIZED (SELECT s.id AS sample_id, s.identity AS identity, s.file_name AS "
        "file_name, s.resolved_path AS resolved_path, s.exists_on_disk AS exists_on_disk, {usage}, COALESCE(m.starred, "
        "0) AS starred, COALESCE(m.hidden, 0) AS hidden, s.duration_seconds AS duration_seconds, sl.key_root AS "
        "key_root, sl.key_mode AS key_mode, sl.bpm AS bpm, sl.key_root * 2 + COALESCE(sl.key_mode = 'minor', 0) AS "
        "sort_key, sl.bpm AS sort_bpm, {shuffle} AS shuffle_key, (n.entity_key IS NOT NULL) AS has_note, CASE WHEN "
        "sl.family_source = 'sorter' THEN sl.family END AS sorter_family, CASE WHEN sl.family_source = 'sorter' THEN "
        "(SELECT f.neighbours FROM sorter_fills f WHERE f.sample_id = s.id) END AS sorter_neighbours {from} {marks} "
        "LEFT JOIN notes n ON n.entity_kind = 'sample' AND n.entity_key = s.identity LEFT JOIN sample_labels sl ON "
        "sl.sample_id = s.id {cond})",
        fmt::arg("usage", usage_cols), fmt::arg("shuffle", shuffle), fmt::arg("from", from),
        fmt::arg("marks", marks_join), fmt::arg("cond", cond));
  }
  // The conditions (a text or tag filter too) are read once per sample, by
  // the cut alone.
  std::string with_where(const std::string& w) const {
    return fmt::format(
        "WITH marks AS MATERIALIZED (SELECT entity_id, starred, hidden FROM user_marks WHERE entity_type = 'sample'), "
        "{}",
        scored(source, "LEFT JOIN marks m ON m.entity_id = s.id", w));
  }
};

ScoredSamples scored_samples(const SampleQuery& q, bool outer) {
  ScoredSamples out;
  if (outer) {
    // Without a playlist every sample is visited: in id order, from the table
    // itself rather than through an index that does not hold the file name.
    out.source = fmt::format("FROM samples s{} LEFT JOIN usage_figures r ON r.id = s.id", q.playlist ? "" : " NOT INDEXED");
    out.usage_cols =
        "COALESCE(r.project_count, 0) AS project_count, COALESCE(r.use_count, 0) AS use_count, COALESCE(r.score, 0.0) "
        "AS score, r.last_used AS last_used, (r.id IS NOT NULL) AS used";
  } else {
    // The figures as the outer loop (samples looked up in id order), which
    // the planner does not choose by itself.
    out.source = "FROM usage_figures r CROSS JOIN samples s ON s.id = r.id";
    out.usage_cols =
        "r.project_count AS project_count, r.use_count AS use_count, r.score AS score, r.last_used AS last_used";
  }
  if (q.shuffle_seed) {
    const std::uint32_t multiplier = static_cast<std::uint32_t>((*q.shuffle_seed | 1u) * 2654435761u);
    out.shuffle = fmt::format("((s.id * {}) % 4294967296)", multiplier);
  }
  return out;
}

// The request's conditions, with and without its tag filter, and the
// parameters of each.
struct SampleConditions {
  std::string untagged_where;
  std::vector<SqlValue> untagged_params;
  std::string where;
  std::vector<SqlValue> params;
};

// Conditions that always hold for this request are left out, and the marks
// of samples (a few rows) are read once into a small table instead of being
// looked up in the marks table for each sample.
SampleConditions sample_conditions(const SampleQuery& q, bool outer, const std::vector<std::string>& slugs) {
  SampleConditions out;
  auto& params = out.params;
  const auto param = [&](SqlValue v) {
    params.push_back(std::move(v));
    return fmt::format("?{}", params.size());
  };
  std::vector<std::string> conds;
  if (!q.include_hidden) conds.emplace_back("COALESCE(m.hidden, 0) = 0");
  if (q.missing_only) conds.emplace_back("COALESCE(s.exists_on_disk, 0) = 0");
  const std::int64_t min =
      q.playlist ? (q.min_projects < 2 ? 0 : q.min_projects) : (q.scope_all ? 0 : q.min_projects);
  conds.push_back(fmt::format("{} >= {}", outer ? "COALESCE(r.project_count, 0)" : "r.project_count", param(min)));
  if (q.playlist)
    conds.push_back(fmt::format("s.id IN (SELECT entity_id FROM playlist_items WHERE playlist_id = {})",
                                param(*q.playlist)));
  if (q.text) {
    const auto p = param(like_contains(search::bounded_text(*q.text)));
    conds.push_back(fmt::format(
        "(s.file_name LIKE {0} ESCAPE '\\' OR COALESCE(s.resolved_path, '') LIKE {0} ESCAPE '\\' OR COALESCE(n.body, "
        "'') LIKE {0} ESCAPE '\\')",
        p));
  }
  if (outer && !q.playlist)
    conds.emplace_back("(r.id IS NOT NULL OR EXISTS (SELECT 1 FROM sample_folder_files ff WHERE ff.sample_id = s.id))");
  out.untagged_params = params;
  auto tag_cond = sample_tags::tag_filter_set_sql("s.identity", q.any_tag, slugs.size(), params.size() + 1);
  for (const auto& s : slugs) params.emplace_back(s);
  for (const auto& c : conds) out.untagged_where += (out.untagged_where.empty() ? "WHERE " : " AND ") + c;
  out.where = out.untagged_where;
  if (!tag_cond.empty()) out.where += " " + tag_cond;
  return out;
}

// The page's order. Ties of the leading terms are broken by the file name,
// then the id.
std::vector<OrderTerm> sample_order(const SampleQuery& q, bool outer, bool family_order) {
  std::vector<OrderTerm> terms;
  if (q.sort == SampleSort::shuffle) {
    terms.push_back({"shuffle_key"});
  } else if (q.sort == SampleSort::usage) {
    terms.push_back({"starred", true});
    if (family_order) terms.push_back({"sorter_family IS NOT NULL"});
    if (outer) terms.push_back({"used", true});
    terms.push_back({"score", q.descending});
    terms.push_back({"last_used", q.descending, false, true});
    terms.push_back({"file_name", false, false, false, false});
  } else {
    const char* col = sort_column(q.sort, outer);
    const bool name = q.sort == SampleSort::name;
    terms.push_back({"starred", true});
    terms.push_back({fmt::format("{} IS NULL", col)});
    terms.push_back({col, q.descending, name});
    // A key or tempo is a lookup in the labels: the cut makes it only for the
    // samples that can still reach the page (mostly the starred ones, once
    // the page is full of them). At most one label per sample.
    const char* label = q.sort == SampleSort::key ? "x.key_root * 2 + COALESCE(x.key_mode = 'minor', 0)"
                        : q.sort == SampleSort::bpm ? "x.bpm"
                                                    : nullptr;
    if (label) {
      const auto lookup = fmt::format("(SELECT {} FROM sample_labels x WHERE x.sample_id = scored.sample_id)", label);
      terms[1].cut_expr = admitted("starred", lookup + " IS NULL");
      terms[2].cut_expr = admitted("starred", lookup);
    }
    terms.push_back({"file_name", false, true, false, false});
  }
  terms.push_back({"sample_id", false, false, false, false});
  return terms;
}

// The second pass: orders only the samples the cut names, in full, and reads
// every column of the page's own rows. Those samples are listed, so it needs
// none of the conditions.
std::string sample_page_sql(const ScoredSamples& columns, bool outer, const std::string& order) {
  const char* page_source = outer ? "FROM samples s LEFT JOIN usage_figures r ON r.id = s.id"
                                  : "FROM samples s JOIN usage_figures r ON r.id = s.id";
  return fmt::format(
      "WITH {scored}, page AS (SELECT sc.sample_id FROM (SELECT value AS cut_id FROM json_each(?1)) c CROSS JOIN "
      "scored sc ON sc.sample_id = c.cut_id {order} LIMIT ?2 OFFSET ?3) SELECT * FROM (SELECT sc.sample_id, "
      "sc.identity, sc.file_name, sc.resolved_path, sc.exists_on_disk, sc.project_count, sc.use_count, sc.score, sc.last_used, sc.starred, sc.hidden, "
      "sc.duration_seconds, sc.has_note, sc.key_root, sc.key_mode, sc.bpm, sc.sorter_family, sc.sorter_neighbours, "
      "sc.sort_key, sc.sort_bpm, sc.shuffle_key{used} FROM page p CROSS JOIN scored sc ON sc.sample_id = p.sample_id) "
      "{order}",
      fmt::arg("scored", columns.scored(page_source,
                                        "LEFT JOIN user_marks m ON m.entity_type = 'sample' AND m.entity_id = s.id", "")),
      fmt::arg("order", order), fmt::arg("used", outer ? ", sc.used" : ""));
}

// The whole list's kept order, when one can be kept for this request.
Result<std::optional<ListOrder>> sample_list_order(Library& lib, const SampleQuery& q,
                                                   const std::vector<std::string>& slugs, const ScoredSamples& columns,
                                                   const SampleConditions& conds, const std::string& whole,
                                                   const std::vector<OrderTerm>& every,
                                                   const std::shared_ptr<const void>& figures) {
  // A tag filter only leaves samples out of the list without it: while that
  // list is kept in order, the tagged list is it without the untagged
  // samples, so a tag written since costs a look at the tags alone.
  Result<std::optional<ListOrder>> list = std::optional<ListOrder>();
  if (!slugs.empty()) {
    const auto untagged =
        fmt::format("{} {}", columns.with_where(conds.untagged_where), cut_sql("sample_id", "scored", every));
    list = tagged_list_order(lib, whole, conds.params, untagged, conds.untagged_params, q.any_tag, slugs, figures);
    if (!list) return fail(list);
  }
  if (!*list && !slugs.empty()) {
    // Else the tagged list is kept ordered over the ids of the tagged
    // samples rather than over the tags themselves, so that a tag write that
    // leaves those samples as they were keeps it.
    auto tagged = tagged_samples(lib, q.any_tag, slugs);
    if (!tagged) return fail(tagged);
    auto by_ids = conds.untagged_params;
    by_ids.emplace_back((*tagged)->ids_json);
    const auto tagged_where = fmt::format("{}{}s.id IN (SELECT value FROM json_each(?{}))", conds.untagged_where,
                                          conds.untagged_where.empty() ? "WHERE " : " AND ", by_ids.size());
    list = kept_list_order(lib, "samples",
                           fmt::format("{} {}", columns.with_where(tagged_where), cut_sql("sample_id", "scored", every)),
                           by_ids, every, figures);
  } else if (!*list) {
    list = kept_list_order(lib, "samples", whole, conds.params, every, figures);
  }
  return list;
}

RankedSample ranked_sample(SQLite::Statement& s) {
  using namespace detail;
  RankedSample r;
  r.sample_id = col_i64(s.getColumn(0));
  r.identity = col_text(s.getColumn(1));
  r.file_name = col_text(s.getColumn(2));
  r.resolved_path = col_opt_text(s.getColumn(3));
  r.exists_on_disk = col_opt_i64(s.getColumn(4)).value_or(0) != 0;
  r.project_count = col_i64(s.getColumn(5));
  r.use_count = col_i64(s.getColumn(6));
  r.score = col_f64(s.getColumn(7));
  r.last_used = col_opt_i64(s.getColumn(8));
  r.starred = col_flag(s.getColumn(9));
  r.hidden = col_flag(s.getColumn(10));
  r.duration_seconds = col_opt_f64(s.getColumn(11));
  r.has_note = col_flag(s.getColumn(12));
  r.key_label = key_label(col_opt_i64(s.getColumn(13)), col_opt_text(s.getColumn(14)));
  r.bpm = col_opt_f64(s.getColumn(15));
  r.sorter_family = col_opt_text(s.getColumn(16));
  r.sorter_neighbours = col_opt_i64(s.getColumn(17));
  return r;
}

// Cuts the page out of the kept order, or runs the cut when none is kept,
// then reads the page's rows.
Result<SamplesPage> read_sample_page(Library& lib, const SamplesPageSql& sql, const std::optional<ListOrder>& list,
                                     const std::vector<OrderTerm>& terms, std::uint64_t limit, std::uint64_t offset) {
  const CutScope cut(leading_keys(terms), offset, limit);
  return detail::guarded([&]() -> Result<SamplesPage> {
    // The samples the page is cut from, how many order before them, and the total.
    std::string cut_ids;
    std::uint64_t before = 0;
    std::int64_t listed = 0;
    if (list) {
      const auto& ids = *list->ids;
      listed = static_cast<std::int64_t>(ids.size());
      before = offset;
      if (offset < ids.size())
        cut_ids = ids_json(ids.data() + offset,
                           static_cast<std::size_t>(std::min<std::uint64_t>(limit, ids.size() - offset)));
    } else {
      {
        auto s = lib.cached(sql.cut.c_str());
        detail::bind_all(*s, sql.cut_params);
        s->executeStep();
      }
      const auto& where_page = cut.result();
      if (!where_page.ran) throw std::runtime_error("the page was not cut");
      listed = where_page.listed;
      before = static_cast<std::uint64_t>(where_page.before);
      if (!where_page.ids.empty()) cut_ids = cut.ids_json();
    }
    SamplesPage page;
    if (!cut_ids.empty()) {
      auto s = lib.cached(sql.page.c_str());
      s->bind(1, cut_ids);
      s->bind(2, static_cast<int64_t>(limit));
      s->bind(3, static_cast<int64_t>(offset - before));
      while (s->executeStep()) page.rows.push_back(ranked_sample(*s));
    }
    // An empty first page reports no total, as the page always has.
    if (!page.rows.empty() || offset != 0) page.total = listed;
    return page;
  });
}

}  // namespace

Result<SamplesPage> rank_samples_page_in(Library& lib, const SampleQuery& query, std::uint64_t limit,
                                         std::uint64_t offset) {
  auto family_order = family_order_of(lib, query.playlist);
  if (!family_order) return fail(family_order);
  auto slugs = sample_tags::filter_slugs(query.tags);
  if (!slugs) return fail(slugs);

  const bool outer = query.playlist.has_value() || query.scope_all;
  const auto columns = scored_samples(query, outer);
  const auto conds = sample_conditions(query, outer, *slugs);
  const auto terms = sample_order(query, outer, *family_order);
  const auto order = order_by_sql(terms);

  // The first pass finds where the page lies by the leading terms and counts
  // the listed samples (or, asked again, orders the whole list and keeps it:
  // rank/cut.hpp); the second orders only the samples it names in full.
  const auto with = columns.with_where(conds.where);
  SamplesPageSql sql;
  sql.cut = fmt::format("{} {}", with, cut_sql("sample_id", "scored", terms));
  sql.cut_params = conds.params;
  const auto every = every_term_leading(terms);
  const auto whole = fmt::format("{} {}", with, cut_sql("sample_id", "scored", every));
  sql.page = sample_page_sql(columns, outer, order);

  const auto page_limit = std::min(limit, kMaxSamplePage);
  auto figures = kept_usage_figures(
      lib, UsedKind::sample,
      query.playlist ? UsageSelection{UsageSelection::Kind::playlist, *query.playlist} : UsageSelection{},
      now_seconds());
  if (!figures) return fail(figures);
  const UsageScope scope(**figures);
  auto list = sample_list_order(lib, query, *slugs, columns, conds, whole, every, *figures);
  if (!list) return fail(list);
  return read_sample_page(lib, sql, *list, terms, page_limit, offset);
}

}  // namespace library::rank

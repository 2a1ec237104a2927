/*
 * Computes the figures for the whole library and for one playlist, and the value lists with counts
 * that go with the project filters. Both sets of figures go through project_figures, which differs
 * only in the member condition and the playlist id it is given. Each public entry that looks at
 * projects first gets the visibility condition from project_listed for alias p, so the SQL here
 * must keep that alias. A step that fails ends the call with its error, so a caller gets complete
 * figures or none.
 */
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "library/analysis.hpp"
#include "library/project_download.hpp"
#include "library/query.hpp"
#include "library/query/filter.hpp"
#include "library/query/stats.hpp"
#include "library/sample_folders.hpp"
#include "library/schema.hpp"
#include "sql_util.hpp"

namespace library::query {

namespace {

using detail::fail;

// Keys and Live versions with equal counts come in ascending byte order of
// their text, so the lists are the same on every run.
std::string key_distribution_sql(std::string_view members, std::string_view listed) {
  // The inner query works out the key so that the outer one can drop rows without a key and group
  // the rest. The text of members directly follows a condition, so it must be empty or begin with
  // " AND ", while listed must be a bare condition. At most 12 keys come back, the most frequent
  // first.
  return fmt::format(
      "SELECT k, count(*) AS n FROM (SELECT {} AS k FROM projects p WHERE {} AND NOT {}{} AND {}) WHERE k IS NOT NULL "
      "GROUP BY k ORDER BY n DESC, k LIMIT 12",
      effective_key_sql(), present_sql(), default_key_sql(), members, listed);
}

std::string live_versions_sql(std::string_view members, std::string_view listed) {
  return fmt::format(
      "SELECT p.live_version, count(*) AS n FROM projects p WHERE p.live_version IS NOT NULL{} AND {} GROUP BY "
      "p.live_version ORDER BY n DESC, p.live_version",
      members, listed);
}

// The step's result is not tested because a count without GROUP BY yields a row even over an empty
// table. The id must be given exactly when the SQL has ?1: left unbound it reads as NULL and
// matches nothing, and binding it without a placeholder throws. Exceptions leave this function, so
// callers wrap it in guarded.
std::int64_t count_one(SQLite::Database& conn, const std::string& sql, std::optional<std::int64_t> p1) {
  SQLite::Statement s(conn, sql);
  if (p1) s.bind(1, static_cast<int64_t>(*p1));
  s.executeStep();
  return detail::col_i64(s.getColumn(0));
}

// SQL's avg over no rows is NULL, which is why the result is optional and not 0.
std::optional<double> avg_one(SQLite::Database& conn, const std::string& sql, std::optional<std::int64_t> p1) {
  SQLite::Statement s(conn, sql);
  if (p1) s.bind(1, static_cast<int64_t>(*p1));
  s.executeStep();
  return detail::col_opt_f64(s.getColumn(0));
}

// The newest scan is the one with the highest id, whatever its start time. With an empty log the
// scan fields keep their initial values.
void newest_scan(SQLite::Database& conn, LibraryStats& out) {
  SQLite::Statement s(conn,
                      "SELECT started_at, parsed, finished_at, skipped_unchanged FROM scan_log ORDER BY id DESC LIMIT 1");
  if (!s.executeStep()) return;
  out.last_scan_started_at = detail::col_i64(s.getColumn(0));
  out.last_scan_parsed = detail::col_i64(s.getColumn(1));
  out.last_scan_finished_at = detail::col_opt_i64(s.getColumn(2));
  out.last_scan_skipped_unchanged = detail::col_i64(s.getColumn(3));
}

// The project figures over the visible projects, narrowed by `members` (" AND
// p.id IN (...)" with ?1 the playlist id, or empty for the whole library).
Result<void> project_figures(Library& lib, LibraryStats& out, std::string_view members, std::string_view listed,
                             std::optional<std::int64_t> p1) {
  return detail::guarded([&]() -> Result<void> {
    auto& conn = lib.conn();
    // The 1=1 gives members a condition to follow. For a playlist the text becomes "WHERE 1=1 AND
    // p.id IN (...) AND ...", for the whole library "WHERE 1=1 AND ...".
    out.projects = count_one(conn, fmt::format("SELECT count(*) FROM projects p WHERE 1=1{} AND {}", members, listed), p1);
    // This is the complement of the count above, so the two add up to all member projects. When
    // hidden projects are shown, listed is "1" and this count is 0.
    out.projects_hidden =
        count_one(conn, fmt::format("SELECT count(*) FROM projects p WHERE 1=1{} AND NOT ({})", members, listed), p1);
    out.projects_ok = count_one(
        conn, fmt::format("SELECT count(*) FROM projects p WHERE p.status = 'ok'{} AND {}", members, listed), p1);
    out.projects_online_only = count_one(
        conn, fmt::format("SELECT count(*) FROM projects p WHERE p.status = 'cloud_only'{} AND {}", members, listed), p1);
    // The test for a tempo above 0 drops zero and NULL tempos from both the sum and the number of
    // rows: 120, 0 and 100 average to 110, not about 73.
    out.avg_tempo = avg_one(conn,
                            fmt::format("SELECT avg({0}) FROM projects p WHERE {1} AND {0} > 0{2} AND {3}", tempo_sql(),
                                        present_sql(), members, listed),
                            p1);
    // The parameter list follows the same rule as in count_one: one value when members holds ?1,
    // none otherwise.
    auto keys = counts(lib, key_distribution_sql(members, listed),
                       p1 ? std::vector<SqlValue>{*p1} : std::vector<SqlValue>{});
    if (!keys) return fail(keys);
    out.key_distribution = std::move(*keys);
    auto versions = counts(lib, live_versions_sql(members, listed),
                           p1 ? std::vector<SqlValue>{*p1} : std::vector<SqlValue>{});
    if (!versions) return fail(versions);
    out.live_versions = std::move(*versions);
    return {};
  });
}

}  // namespace

// The SQL must select a text first and a count second. Rows are kept in the order the statement
// gives them, so a stable list needs an ORDER BY in the SQL.
Result<CountList> counts(Library& lib, std::string_view sql, std::span<const SqlValue> params) {
  return detail::guarded([&] {
    SQLite::Statement s(lib.conn(), std::string(sql));
    detail::bind_all(s, params);
    CountList out;
    while (s.executeStep()) out.emplace_back(detail::col_text(s.getColumn(0)), detail::col_i64(s.getColumn(1)));
    return out;
  });
}

Result<LibraryStats> stats(Library& lib) {
  auto listed = project_listed(lib, "p");
  if (!listed) return fail(listed);
  LibraryStats out;
  // An empty member condition has no ?1, so it goes together with no id.
  if (auto r = project_figures(lib, out, "", *listed, std::nullopt); !r) return fail(r);
  auto online = project_download::online_only_summary(lib);
  if (!online) return fail(online);
  out.online_only_legacy = online->legacy;
  out.online_only_downloadable = online->downloadable;
  out.online_only_set_bytes = online->set_bytes;
  auto& conn = lib.conn();
  auto simple = detail::guarded([&] {
    // Plug-ins whose format is native are left out, as they are in the count for a project
    // playlist.
    out.plugins = count_one(conn, "SELECT count(*) FROM plugins WHERE format <> 'native'", std::nullopt);
    out.presets = count_one(conn, "SELECT count(*) FROM presets", std::nullopt);
  });
  if (!simple) return fail(simple);
  // This count has to be read before the block below, which adds it to the number of used samples.
  auto folder_only = sample_folders::folder_only_count(conn);
  if (!folder_only) return fail(folder_only);
  out.sample_folder_only = *folder_only;
  auto rest = detail::guarded([&] {
    // Samples used by present projects count once each, however many projects use them, and the
    // folder-only ones are added: 40 used and 15 folder-only give 55. The listed condition is not
    // applied, so hiding a project does not change this figure.
    out.samples = count_one(conn,
                            fmt::format("SELECT count(DISTINCT u.sample_id) FROM sample_uses u JOIN projects p ON p.id "
                                        "= u.project_id WHERE {}",
                                        present_sql()),
                            std::nullopt) +
                  out.sample_folder_only;
    // Every row of sample_uses counts here, so a sample with three uses adds 3, while it adds at
    // most 1 to the used samples above.
    out.sample_uses = count_one(conn, "SELECT count(*) FROM sample_uses", std::nullopt);
    out.missing_sample_uses = count_one(conn, "SELECT count(*) FROM sample_uses WHERE exists_on_disk = 0", std::nullopt);
    // A project whose engine_version is NULL is not counted, because the comparison then gives
    // NULL and not true.
    SQLite::Statement s(conn, "SELECT count(*) FROM projects WHERE engine_version <> ?1 AND status <> 'missing'");
    s.bind(1, std::string(kEngineVersion));
    s.executeStep();
    out.stale_projects = detail::col_i64(s.getColumn(0));
  });
  if (!rest) return fail(rest);
  auto analysis = analysis::analysis_counts(conn);
  if (!analysis) return fail(analysis);
  out.samples_analysed = analysis->first;
  out.samples_not_sure = analysis->second;
  auto scan = detail::guarded([&] { newest_scan(conn, out); });
  if (!scan) return fail(scan);
  return out;
}

Result<Facets> facets(Library& lib, std::optional<std::int64_t> playlist_id) {
  auto listed = project_listed(lib, "p");
  if (!listed) return fail(listed);
  // Both forms begin with " AND ", so each statement below must have a condition in front of the
  // place where this is pasted.
  const auto narrowing =
      playlist_id
          ? fmt::format(" AND EXISTS (SELECT 1 FROM playlist_items i WHERE i.playlist_id = ?1 AND i.entity_id = p.id) "
                        "AND {}",
                        *listed)
          : fmt::format(" AND {}", *listed);
  // The id is bound to each of the four statements, which works because the narrowing puts ?1 into
  // all of them exactly when a playlist is given.
  const auto params = playlist_id ? std::vector<SqlValue>{*playlist_id} : std::vector<SqlValue>{};
  Facets out;
  // These lists are ordered by value and have no limit, unlike the key distribution in the
  // figures, which is ordered by count. The default_key_sql condition is not applied to the keys
  // here either.
  const std::string statements[] = {
      fmt::format("SELECT k, count(*) FROM (SELECT {} AS k FROM projects p WHERE {}{}) WHERE k IS NOT NULL GROUP BY k "
                  "ORDER BY k",
                  effective_key_sql(), present_sql(), narrowing),
      fmt::format("SELECT live_version, count(*) FROM projects p WHERE live_version IS NOT NULL{} GROUP BY live_version "
                  "ORDER BY live_version",
                  narrowing),
      fmt::format("SELECT status, count(*) FROM projects p WHERE 1=1{} GROUP BY status ORDER BY status", narrowing),
      fmt::format("SELECT r, count(*) FROM (SELECT {} AS r FROM projects p WHERE 1=1{}) WHERE r IS NOT NULL GROUP BY r "
                  "ORDER BY r",
                  root_of_sql(), narrowing)};
  // The targets stand in the same order as the statements, and the loop pairs them by position. A
  // new facet needs an entry in both arrays and a higher loop bound.
  CountList* lists[] = {&out.keys, &out.live_versions, &out.statuses, &out.roots};
  for (std::size_t i = 0; i < 4; ++i) {
    auto rows = counts(lib, statements[i], params);
    if (!rows) return fail(rows);
    *lists[i] = std::move(*rows);
  }
  return out;
}

Result<LibraryStats> playlist_stats(Library& lib, std::int64_t playlist_id) {
  // The result has two layers: the outer one holds a database error, the inner optional is empty
  // when no playlist has this id.
  auto kind = detail::guarded([&]() -> std::optional<std::string> {
    auto s = lib.cached("SELECT kind FROM playlists WHERE id = ?1");
    s->bind(1, static_cast<int64_t>(playlist_id));
    if (!s->executeStep()) return std::nullopt;
    return detail::col_text(s->getColumn(0));
  });
  if (!kind) return fail(kind);
  if (!*kind) return std::unexpected(LibraryError::message(fmt::format("no playlist with id {}", playlist_id)));
  // This refers to the text inside kind, which must therefore stay unchanged until the function
  // returns.
  const auto& k = **kind;
  // The member projects: a preset playlist stands for the projects that use
  // one of its presets, as sample and plug-in playlists do for theirs.
  std::string members;
  // Each text is a bare SELECT of project ids, to be put inside IN (...). Any kind other than
  // these three takes the items' entity_id as project ids. A statement may hold this text and
  // other uses of ?1 together, since they all name the same parameter and one bind fills them.
  if (k == "plugin")
    members = "SELECT DISTINCT d.project_id FROM devices d WHERE d.plugin_id IN (SELECT entity_id FROM playlist_items "
              "WHERE playlist_id = ?1)";
  else if (k == "sample")
    members = "SELECT DISTINCT u.project_id FROM sample_uses u WHERE u.sample_id IN (SELECT entity_id FROM "
              "playlist_items WHERE playlist_id = ?1)";
  else if (k == "preset")
    members = "SELECT DISTINCT u.project_id FROM preset_uses u WHERE u.preset_id IN (SELECT entity_id FROM "
              "playlist_items WHERE playlist_id = ?1)";
  else
    members = "SELECT entity_id FROM playlist_items WHERE playlist_id = ?1";
  auto listed = project_listed(lib, "p");
  if (!listed) return fail(listed);
  LibraryStats out;
  if (auto r = project_figures(lib, out, fmt::format(" AND p.id IN ({})", members), *listed, playlist_id); !r)
    return fail(r);
  // Only the figures that fit the playlist's kind are filled in; the others keep their initial
  // values.
  auto items = detail::guarded([&] {
    auto& conn = lib.conn();
    const std::string item_count = "SELECT count(*) FROM playlist_items WHERE playlist_id = ?1";
    if (k == "plugin") {
      // For plug-in, preset and sample playlists the items themselves are counted, even those no
      // project uses: 5 plug-ins of which 2 are used give 5.
      out.plugins = count_one(conn, item_count, playlist_id);
    } else if (k == "preset") {
      out.presets = count_one(conn, item_count, playlist_id);
    } else if (k == "sample") {
      out.samples = count_one(conn, item_count, playlist_id);
      // Uses are counted over all projects, including hidden ones, because only the sample ids
      // narrow this query.
      out.sample_uses = count_one(conn,
                                  "SELECT count(*) FROM sample_uses WHERE sample_id IN (SELECT entity_id FROM "
                                  "playlist_items WHERE playlist_id = ?1)",
                                  playlist_id);
      out.missing_sample_uses = count_one(conn,
                                          "SELECT count(*) FROM sample_uses WHERE exists_on_disk = 0 AND sample_id IN "
                                          "(SELECT entity_id FROM playlist_items WHERE playlist_id = ?1)",
                                          playlist_id);
    } else if (k == "project") {
      // A plug-in counts once however many devices hold it. The join is needed to read the format,
      // and it also drops devices without a matching plug-in row.
      out.plugins = count_one(conn,
                              fmt::format("SELECT count(DISTINCT d.plugin_id) FROM devices d JOIN plugins pl ON pl.id = "
                                          "d.plugin_id WHERE pl.format <> 'native' AND d.project_id IN ({})",
                                          members),
                              playlist_id);
      out.presets = count_one(
          conn, fmt::format("SELECT count(DISTINCT u.preset_id) FROM preset_uses u WHERE u.project_id IN ({})", members),
          playlist_id);
      out.samples = count_one(
          conn, fmt::format("SELECT count(DISTINCT u.sample_id) FROM sample_uses u WHERE u.project_id IN ({})", members),
          playlist_id);
      // Here uses are counted and not distinct samples, so one sample used four times adds 4 here
      // and 1 to the count above.
      out.sample_uses = count_one(
          conn, fmt::format("SELECT count(*) FROM sample_uses u WHERE u.project_id IN ({})", members), playlist_id);
      out.missing_sample_uses = count_one(
          conn,
          fmt::format("SELECT count(*) FROM sample_uses u WHERE u.exists_on_disk = 0 AND u.project_id IN ({})", members),
          playlist_id);
    }
    // The scan figures describe the library's newest scan, so they are the same for every
    // playlist.
    newest_scan(conn, out);
  });
  if (!items) return fail(items);
  return out;
}

}  // namespace library::query

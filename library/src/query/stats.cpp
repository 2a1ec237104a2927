/*
 * Computes the figures for the whole library or one playlist, and the counts offered as filters.
 * The public stats, facets and playlist_stats hand a compute function to lib.derived under a key
 * of their own. Those functions first get an SQL condition from project_listed, which decides the
 * projects that are shown, and splice it into their queries under the alias p. Both kinds of
 * statistics share project_figures for the project part, then add their own counts. The helpers
 * that return plain values run inside detail::guarded, and the first failing step ends the
 * computation with its error.
 */
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "library/analysis/analysis.hpp"
#include "library/scan/project_download.hpp"
#include "library/query/meta.hpp"
#include "library/query/filter.hpp"
#include "library/query/stats.hpp"
#include "library/scan/sample_folders.hpp"
#include "library/store/schema.hpp"
#include "store/sql_util.hpp"

namespace library::query {

namespace {

using detail::fail;

// Counts by text, in the order the page lists them: by count, largest first,
// equal counts in ascending byte order of their text (so the lists are the
// same on every run), at most `limit` of them.
CountList by_count(const std::map<std::string, std::int64_t>& tally, std::size_t limit) {
  CountList out(tally.begin(), tally.end());
  // The map delivers its texts in ascending order and a stable sort keeps that order among equal
  // counts, which std::sort would not promise. With A:2, B:5, C:2 and a limit of 2 the result is
  // B, A.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (out.size() > limit) out.resize(limit);
  return out;
}

// The query must yield a row whatever the data, as an aggregate without GROUP BY does, because the
// step's result is not tested. Pass p1 only when the SQL contains ?1: binding a parameter that is
// not there throws.
std::int64_t count_one(SQLite::Database& conn, const std::string& sql, std::optional<std::int64_t> p1) {
  SQLite::Statement s(conn, sql);
  if (p1) s.bind(1, static_cast<int64_t>(*p1));
  s.executeStep();
  return detail::col_i64(s.getColumn(0));
}

// SQL's avg over no rows is NULL, hence the optional: "no tempo known" stays distinct from a mean
// of 0.
std::optional<double> avg_one(SQLite::Database& conn, const std::string& sql, std::optional<std::int64_t> p1) {
  SQLite::Statement s(conn, sql);
  if (p1) s.bind(1, static_cast<int64_t>(*p1));
  s.executeStep();
  return detail::col_opt_f64(s.getColumn(0));
}

// Newest means the highest id, not the latest start time. With an empty log the fields in `out`
// keep the values they had.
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
// p.id IN (...)" with ?1 the playlist id, or empty for the whole library), in
// one pass over the projects; the whole library's pass also counts the stale
// projects. The mean tempo stays one SQL aggregate, so that its sum is
// rounded exactly as before.
Result<void> project_figures(Library& lib, LibraryStats& out, std::string_view members, std::string_view listed,
                             std::optional<std::int64_t> p1) {
  return detail::guarded([&]() -> Result<void> {
    auto& conn = lib.conn();
    const bool whole = members.empty();
    // The `listed` condition is a column here and not part of WHERE, because hidden projects must
    // still be read to be counted. In the third column a NULL from the default-key test becomes 0,
    // so a key whose origin is unknown is left out of the distribution.
    SQLite::Statement s(
        conn, fmt::format("SELECT {0}, p.status, {1} AND coalesce(NOT {2}, 0), {3}, p.live_version, p.engine_version "
                          "FROM projects p WHERE 1=1{4}",
                          listed, present_sql(), default_key_sql(), effective_key_sql(), members));
    if (p1) s.bind(1, static_cast<int64_t>(*p1));
    std::map<std::string, std::int64_t> keys;
    std::map<std::string, std::int64_t> versions;
    while (s.executeStep()) {
      const bool shown = s.getColumn(0).getInt() != 0;
      // Points into SQLite's own buffer, which lasts until the next step. It may be compared
      // within this pass of the loop but not kept.
      const char* status = s.getColumn(1).getText();
      // Comes before the test for hidden projects, so these count as stale too. Projects with
      // status "missing" do not.
      if (whole && std::string_view(s.getColumn(5).getText()) != kEngineVersion &&
          std::string_view(status) != "missing")
        ++out.stale_projects;
      if (!shown) {
        ++out.projects_hidden;
        continue;
      }
      // Counts shown projects of whatever status, so the two status counts below need not add up
      // to it.
      ++out.projects;
      if (std::string_view(status) == "ok") ++out.projects_ok;
      if (std::string_view(status) == "cloud_only") ++out.projects_online_only;
      if (s.getColumn(2).getInt() != 0 && !s.getColumn(3).isNull()) ++keys[s.getColumn(3).getString()];
      // Unlike the keys above, versions are counted whether or not the project is present.
      if (!s.getColumn(4).isNull()) ++versions[s.getColumn(4).getString()];
    }
    // Keys are cut to the twelve most frequent; versions get their own size as the limit, so none
    // is dropped.
    out.key_distribution = by_count(keys, 12);
    out.live_versions = by_count(versions, versions.size());
    // The condition `> 0` drops zero and NULL tempos alike: 120, 0 and 140 average to 130. It
    // takes the same `members` text and p1 as the query above, so ?1 is bound just when it occurs.
    out.avg_tempo = avg_one(conn,
                            fmt::format("SELECT avg({0}) FROM projects p WHERE {1} AND {0} > 0{2} AND {3}", tempo_sql(),
                                        present_sql(), members, listed),
                            p1);
    return {};
  });
}

// The scan root a project lies under, as `root_of_sql` finds it: the longest
// root path (in characters) that is the project's folder itself or one of its
// parents, the first such root in the table on a tie.
class RootFinder {
 public:
  explicit RootFinder(SQLite::Database& conn) {
    // Ordering by id is what lets root_of settle ties in favour of the first root in the table.
    // The length is that of the path as stored, not of its normalised form.
    SQLite::Statement s(conn, fmt::format("SELECT r.path, {}, length(r.path) FROM scan_roots r WHERE r.kind = "
                                          "'projects' ORDER BY r.id",
                                          normalised_root_sql()));
    while (s.executeStep()) {
      std::string norm = s.getColumn(1).getString();
      // The separators are added so that a root "/Music" matches "/Music/a" but not "/Music2/a".
      // The values must follow the order of Root's members.
      roots_.push_back(Root{s.getColumn(0).getString(), norm + '/', norm + '\\', norm, s.getColumn(2).getInt64()});
    }
  }
  // The pointer refers to an element of roots_, so it is valid as long as the finder. Null means
  // that the project lies under none of the roots.
  const std::string* root_of(std::string_view project) const {
    const Root* best = nullptr;
    for (const auto& r : roots_) {
      // A root that is not longer than the best so far is skipped, so an equal length keeps the
      // earlier one. For "/a/b/c" with roots "/a" and "/a/b", the second wins.
      if (best && r.length <= best->length) continue;
      if (project == r.norm || project.starts_with(r.slash) || project.starts_with(r.backslash)) best = &r;
    }
    return best ? &best->path : nullptr;
  }

 private:
  struct Root {
    std::string path, slash, backslash, norm;
    std::int64_t length;
  };
  std::vector<Root> roots_;
};

// Hidden projects are filtered out in WHERE here, since nothing counts them. EXISTS, rather than a
// join, keeps a project from being counted once per playlist row.
Result<Facets> compute_facets(Library& lib, std::optional<std::int64_t> playlist_id) {
  auto listed = project_listed(lib, "p");
  if (!listed) return fail(listed);
  const auto narrowing =
      playlist_id
          ? fmt::format(" AND EXISTS (SELECT 1 FROM playlist_items i WHERE i.playlist_id = ?1 AND i.entity_id = p.id) "
                        "AND {}",
                        *listed)
          : fmt::format(" AND {}", *listed);
  return detail::guarded([&] {
    auto& conn = lib.conn();
    const RootFinder roots(conn);
    SQLite::Statement s(conn, fmt::format("SELECT {}, {}, p.live_version, p.status, p.root_path FROM projects p "
                                          "WHERE 1=1{}",
                                          effective_key_sql(), present_sql(), narrowing));
    if (playlist_id) s.bind(1, static_cast<int64_t>(*playlist_id));
    std::map<std::string, std::int64_t> keys, versions, statuses, under;
    while (s.executeStep()) {
      // Keys count for present projects only, while versions, statuses and roots below count for
      // the absent ones too.
      if (s.getColumn(1).getInt() != 0 && !s.getColumn(0).isNull()) ++keys[s.getColumn(0).getString()];
      if (!s.getColumn(2).isNull()) ++versions[s.getColumn(2).getString()];
      ++statuses[s.getColumn(3).getString()];
      // The text is fetched before its length, so getBytes reports the bytes of this same UTF-8
      // text and the view needs no copy.
      const auto* column = s.getColumn(4).getText();
      // A project counts under its deepest root alone, and under none if no root contains it, so
      // these counts can add up to less than the number of projects.
      if (const auto* root = roots.root_of(std::string_view(column, static_cast<std::size_t>(s.getColumn(4).getBytes()))))
        ++under[*root];
    }
    Facets out;
    // Taken straight from the maps, the lists are in ascending order of text and uncapped, unlike
    // those from by_count.
    out.keys.assign(keys.begin(), keys.end());
    out.live_versions.assign(versions.begin(), versions.end());
    out.statuses.assign(statuses.begin(), statuses.end());
    out.roots.assign(under.begin(), under.end());
    return out;
  });
}

}  // namespace

// The query must give a text in its first column and an integer in its second. Order and limit are
// up to the SQL, as rows are passed on as they come.
Result<CountList> counts(Library& lib, std::string_view sql, std::span<const SqlValue> params) {
  return detail::guarded([&] {
    SQLite::Statement s(lib.conn(), std::string(sql));
    detail::bind_all(s, params);
    CountList out;
    while (s.executeStep()) out.emplace_back(detail::col_text(s.getColumn(0)), detail::col_i64(s.getColumn(1)));
    return out;
  });
}

namespace {

Result<LibraryStats> compute_stats(Library& lib) {
  auto listed = project_listed(lib, "p");
  if (!listed) return fail(listed);
  LibraryStats out;
  // Empty `members` and no parameter belong together: the text would be the one place for ?1. The
  // empty text also turns on the count of stale projects.
  if (auto r = project_figures(lib, out, "", *listed, std::nullopt); !r) return fail(r);
  auto online = project_download::online_only_summary(lib);
  if (!online) return fail(online);
  out.online_only_legacy = online->legacy;
  out.online_only_downloadable = online->downloadable;
  out.online_only_set_bytes = online->set_bytes;
  auto& conn = lib.conn();
  auto simple = detail::guarded([&] {
    out.plugins = count_one(conn, "SELECT count(*) FROM plugins WHERE format <> 'native'", std::nullopt);
    out.presets = count_one(conn, "SELECT count(*) FROM presets", std::nullopt);
  });
  if (!simple) return fail(simple);
  auto folder_only = sample_folders::folder_only_count(conn);
  if (!folder_only) return fail(folder_only);
  out.sample_folder_only = *folder_only;
  // Example for the first figure: a present project uses samples A and B, an absent one B and C.
  // Three are in use, C is used by the absent project alone, so 3 - 1 = 2, plus the folder-only
  // samples. SQLite does not reorder a CROSS JOIN, which keeps the absent projects as the outer
  // loop. The two counts of uses after it cover absent projects as well.
  auto rest = detail::guarded([&] {
    // The samples some present project uses: every sample in use, less those
    // used only by projects that are not present (found from those few
    // projects' uses rather than by a join over every use).
    out.samples = count_one(conn,
                            fmt::format("SELECT (SELECT count(DISTINCT sample_id) FROM sample_uses) - (SELECT count(*) "
                                        "FROM (SELECT DISTINCT u.sample_id AS sid FROM projects p CROSS JOIN sample_uses "
                                        "u ON u.project_id = p.id WHERE NOT {0}) x WHERE NOT EXISTS (SELECT 1 FROM "
                                        "sample_uses u2 JOIN projects p ON p.id = u2.project_id WHERE u2.sample_id = "
                                        "x.sid AND {0}))",
                                        present_sql()),
                            std::nullopt) +
                  out.sample_folder_only;
    out.sample_uses = count_one(conn, "SELECT count(*) FROM sample_uses", std::nullopt);
    out.missing_sample_uses = count_one(conn, "SELECT count(*) FROM sample_uses WHERE exists_on_disk = 0", std::nullopt);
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

}  // namespace

Result<LibraryStats> stats(Library& lib) {
  return lib.derived<LibraryStats>("query.stats", [&] { return compute_stats(lib); });
}

Result<Facets> facets(Library& lib, std::optional<std::int64_t> playlist_id) {
  // The key has to name whatever the result varies by, so a playlist's facets get its id appended:
  // "query.facets.7" beside plain "query.facets".
  const auto key = playlist_id ? fmt::format("query.facets.{}", *playlist_id) : std::string("query.facets");
  return lib.derived<Facets>(key, [&] { return compute_facets(lib, playlist_id); });
}

namespace {

Result<LibraryStats> compute_playlist_stats(Library& lib, std::int64_t playlist_id) {
  // Two layers of outcome: the Result tells whether the query worked, the optional inside it
  // whether the playlist exists.
  auto kind = detail::guarded([&]() -> std::optional<std::string> {
    auto s = lib.cached("SELECT kind FROM playlists WHERE id = ?1");
    s->bind(1, static_cast<int64_t>(playlist_id));
    if (!s->executeStep()) return std::nullopt;
    return detail::col_text(s->getColumn(0));
  });
  if (!kind) return fail(kind);
  // An unknown id is an error and not a set of zeros, which would look like an empty playlist.
  if (!*kind) return std::unexpected(LibraryError::message(fmt::format("no playlist with id {}", playlist_id)));
  const auto& k = **kind;
  // The member projects: a preset playlist stands for the projects that use
  // one of its presets, as sample and plug-in playlists do for theirs.
  std::string members;
  // Each variant must select a single column of project ids and take the playlist id as ?1,
  // because the text is placed inside IN (...) here and in the queries further down. The last
  // branch serves project playlists, whose items are the projects themselves.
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
  // The leading AND matters, as the text is appended to an existing WHERE. Since it is not empty,
  // stale_projects is left untouched for a playlist.
  if (auto r = project_figures(lib, out, fmt::format(" AND p.id IN ({})", members), *listed, playlist_id); !r)
    return fail(r);
  auto items = detail::guarded([&] {
    auto& conn = lib.conn();
    const std::string item_count = "SELECT count(*) FROM playlist_items WHERE playlist_id = ?1";
    // Which fields are filled depends on the kind: a plug-in playlist sets the plug-in count and
    // leaves samples and presets as they were.
    if (k == "plugin") {
      out.plugins = count_one(conn, item_count, playlist_id);
    } else if (k == "preset") {
      out.presets = count_one(conn, item_count, playlist_id);
    } else if (k == "sample") {
      out.samples = count_one(conn, item_count, playlist_id);
      // Covers the uses of the playlist's samples in all projects, including hidden and absent
      // ones.
      out.sample_uses = count_one(conn,
                                  "SELECT count(*) FROM sample_uses WHERE sample_id IN (SELECT entity_id FROM "
                                  "playlist_items WHERE playlist_id = ?1)",
                                  playlist_id);
      out.missing_sample_uses = count_one(conn,
                                          "SELECT count(*) FROM sample_uses WHERE exists_on_disk = 0 AND sample_id IN "
                                          "(SELECT entity_id FROM playlist_items WHERE playlist_id = ?1)",
                                          playlist_id);
    } else if (k == "project") {
      // DISTINCT counts a plug-in once however many member projects load it. Samples work the same
      // way, but sample_uses counts rows: one sample used three times gives samples 1 and
      // sample_uses 3.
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
      out.sample_uses = count_one(
          conn, fmt::format("SELECT count(*) FROM sample_uses u WHERE u.project_id IN ({})", members), playlist_id);
      out.missing_sample_uses = count_one(
          conn,
          fmt::format("SELECT count(*) FROM sample_uses u WHERE u.exists_on_disk = 0 AND u.project_id IN ({})", members),
          playlist_id);
    }
    // The latest scan of the library as a whole, whatever the playlist's kind.
    newest_scan(conn, out);
  });
  if (!items) return fail(items);
  return out;
}

}  // namespace

Result<LibraryStats> playlist_stats(Library& lib, std::int64_t playlist_id) {
  return lib.derived<LibraryStats>(fmt::format("query.playlist_stats.{}", playlist_id),
                                   [&] { return compute_playlist_stats(lib, playlist_id); });
}

// True as soon as a projects folder is registered, even if it is disabled or no project has been
// stored yet; stored projects without such a folder count too. The SELECT yields exactly one row,
// so the step's result needs no test.
Result<bool> has_projects(Library& lib) {
  return detail::guarded([&] {
    SQLite::Statement q(lib.conn(),
                        "SELECT EXISTS(SELECT 1 FROM scan_roots WHERE kind = 'projects') OR EXISTS(SELECT 1 FROM projects)");
    q.executeStep();
    return q.getColumn(0).getInt() != 0;
  });
}

}  // namespace library::query

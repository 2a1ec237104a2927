// The sweep of unused presets, the identity lookup by row id and the plug-in
// preset file refresh.

#include <SQLiteCpp/Statement.h>

#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "library/presets/presets.hpp"
#include "library/presets/serum_folder.hpp"
#include "platform/fs.hpp"
#include "store/sql_util.hpp"

namespace library::presets {

namespace {

// Upper bound on the recorded paths fetched for one preset, bound as ?2 in kRecordedSql. The
// gathering pass and the refresh share the query and the bound, so over unchanged rows both look
// at the same paths.
constexpr int kRecordedPaths = 8;

// Distinct recorded paths of a preset, the one of the most recently modified project first.
std::vector<std::string> recorded_paths(SQLite::Statement& s, std::int64_t preset_id) {
  // The statement is shared by a whole loop over presets, and SQLite refuses new bindings on a
  // statement that has been stepped but not reset.
  s.reset();
  s.bind(1, static_cast<int64_t>(preset_id));
  s.bind(2, kRecordedPaths);
  std::vector<std::string> out;
  while (s.executeStep()) out.push_back(s.getColumn(0).getString());
  return out;
}

// Grouping by path lists a path once however many projects use it, ranked by the newest of them.
// With path A in projects of mtime 100 and 300 and path B in one of 200, A ranks as 300 and comes
// first. An unknown mtime counts as 0, and the path itself breaks ties so the order is stable.
constexpr const char* kRecordedSql =
    "SELECT u.recorded_path FROM preset_uses u JOIN projects p ON p.id = u.project_id WHERE u.preset_id = ?1 AND "
    "u.recorded_path IS NOT NULL AND u.recorded_path <> '' GROUP BY u.recorded_path ORDER BY max(COALESCE(p.mtime, "
    "0)) DESC, u.recorded_path LIMIT ?2";

// Prefers the state gathered beforehand and asks the disk when the map lacks the path, so an
// incomplete or empty map costs time but still gives an answer. The fallback result is not stored.
Seen seen_in(const StatMap& stats, const std::string& path) {
  if (const auto it = stats.find(path); it != stats.end()) return it->second;
  return seen(path);
}

}  // namespace

// Returns the number of presets removed; deleted marks are not counted. It opens no transaction of
// its own, so the two deletions are atomic just when the caller holds one.
std::expected<std::int64_t, LibraryError> sweep_orphaned_presets(SQLite::Database& conn) {
  return detail::guarded([&]() -> std::int64_t {
    const std::int64_t deleted = conn.exec("DELETE FROM presets WHERE id NOT IN (SELECT DISTINCT preset_id FROM preset_uses)");
    // Has to run after the presets are deleted: the subquery reads the presets table as it now
    // stands, which is how the marks of the rows just removed are found.
    SQLite::Statement marks(conn, "DELETE FROM user_marks WHERE entity_type = ?1 AND entity_id NOT IN (SELECT id FROM presets)");
    marks.bind(1, "preset");
    marks.exec();
    return deleted;
  });
}

// An empty optional means there is no row with this id, while the error side of the result means
// the database call itself failed.
std::expected<std::optional<std::string>, LibraryError> identity_of(Library& lib, std::int64_t preset_id) {
  return detail::guarded([&]() -> std::optional<std::string> {
    auto s = lib.cached("SELECT identity FROM presets WHERE id = ?1");
    s->bind(1, static_cast<int64_t>(preset_id));
    if (!s->executeStep()) return std::nullopt;
    return s->getColumn(0).getString();
  });
}

// Missing is reserved for a definite "no such file" answer. A relative path, a refused permission
// or another stat failure gives Unsure, so callers do not declare a file gone on weak evidence.
Seen seen(const std::string& path) {
  const std::filesystem::path p(path);
  if (!p.is_absolute()) return Seen::Unsure;
  const auto meta = platform::fs::stat(p);
  if (meta) return Seen::Present;
  return meta.error() == std::errc::no_such_file_or_directory ? Seen::Missing : Seen::Unsure;
}

// Gathers the disk state of the paths refresh_plugin_files_with will ask about. It writes nothing
// to the database, so the slow disk work can be done apart from the update.
std::expected<StatMap, LibraryError> stat_plugin_files(SQLite::Database& conn) {
  return detail::guarded([&] {
    StatMap stats;
    SQLite::Statement rows(conn, "SELECT id, resolved_path FROM presets WHERE kind = 'plugin'");
    SQLite::Statement recorded(conn, kRecordedSql);
    auto examine = [&](const std::string& path) {
      // Many presets can share a path; the check keeps the disk from being asked about it twice.
      if (!stats.contains(path)) stats.emplace(path, seen(path));
    };
    while (rows.executeStep()) {
      const auto id = rows.getColumn(0).getInt64();
      const auto resolved = detail::opt_text(rows.getColumn(1));
      for (const auto& path : recorded_paths(recorded, id)) examine(path);
      // The resolved path need not be among the recorded ones: a file found by name has a path no
      // project mentions, and place_of later asks whether it is still there.
      if (resolved) examine(*resolved);
    }
    return stats;
  });
}

namespace {

// A presets row as the previous refresh left it. place_of needs the old file_found, paths and
// candidate count to carry a verdict forward when no index is at hand.
struct PluginFileRow {
  std::int64_t id;
  std::string name;
  std::optional<std::string> family, file_path, resolved_path, file_found;
  std::optional<std::int64_t> file_candidates;
  std::optional<std::string> author;
};

// Plug-in presets of one family and folded name: more than one and the Serum
// folder is searched by author too.
using Namesakes = std::map<std::pair<std::string, std::string>, std::int64_t>;

// Loads the whole table before the first update, for two reasons: the namesake counts have to
// cover all rows before one is judged, and no read cursor is open while the rows are changed. A
// row without a family is not counted.
std::vector<PluginFileRow> read_plugin_file_rows(SQLite::Database& conn, Namesakes& namesakes) {
  std::vector<PluginFileRow> rows;
  SQLite::Statement s(conn,
                      "SELECT id, name, plugin_family, file_path, resolved_path, file_found, file_candidates, "
                      "author FROM presets WHERE kind = 'plugin'");
  while (s.executeStep()) {
    // Positional initialisation: the order of the selected columns and of the fields in
    // PluginFileRow must stay the same.
    PluginFileRow r{s.getColumn(0).getInt64(),          s.getColumn(1).getString(),       detail::opt_text(s.getColumn(2)),
                    detail::opt_text(s.getColumn(3)),   detail::opt_text(s.getColumn(4)), detail::opt_text(s.getColumn(5)),
                    detail::opt_int(s.getColumn(6)),    detail::opt_text(s.getColumn(7))};
    if (r.family) ++namesakes[{*r.family, fold_name(r.name)}];
    rows.push_back(std::move(r));
  }
  return rows;
}

// Where a plug-in preset's file is now, as the presets row records it.
struct FilePlace {
  // An unset field is written as NULL. So exists has three states: 1 for present, 0 for gone and
  // unset for unknown. The candidate count goes with the "ambiguous" verdict alone.
  std::optional<std::string> file_path, resolved, found;
  std::optional<std::int64_t> exists, candidates;
};

// A Serum preset none of whose recorded paths is present, looked up by name
// in the Serum folder.
FilePlace serum_place(const serum_folder::SerumIndex& index, const PluginFileRow& row, Namesakes& namesakes,
                      const std::optional<std::string>& newest) {
  FilePlace out;
  // The family is dereferenced unchecked, so this may be called just for rows that have one;
  // place_of ensures it through its serum flag. Two rows with the same family and folded name give
  // a count of 2 and switch to the search by author.
  const auto match = namesakes[{*row.family, fold_name(row.name)}] > 1
                         ? index.by_name_and_author(*row.family, row.name, row.author)
                         : index.by_name(*row.family, row.name);
  switch (match.kind) {
    case serum_folder::SerumMatch::Kind::found:
      out.file_path = out.resolved = common::text::lossy_utf8(match.path.native());
      out.exists = 1;
      out.found = "name";
      break;
    case serum_folder::SerumMatch::Kind::ambiguous:
      out.file_path = newest;
      out.exists = 0;
      out.found = "ambiguous";
      out.candidates = static_cast<std::int64_t>(match.candidates);
      break;
    case serum_folder::SerumMatch::Kind::not_found:
      out.file_path = newest;
      out.exists = 0;
      out.found = "not_found";
      break;
  }
  return out;
}

// Decides in a fixed order: a recorded path that is present, then the index, then the verdict of
// an earlier refresh, then the bare recorded paths. With A missing and B present the result is B,
// "recorded", even though A belongs to the newer project.
FilePlace place_of(const PluginFileRow& row, const std::vector<std::string>& paths, const StatMap& stats,
                   const serum_folder::SerumIndex* index, bool serum, Namesakes& namesakes) {
  std::optional<std::string> present;
  bool all_missing = true;
  for (const auto& path : paths) {
    const auto state = seen_in(stats, path);
    if (state == Seen::Present) {
      present = path;
      break;
    }
    // One unsure path is enough to leave exists unset in the last case below. A missing and B
    // unsure gives unknown; both missing gives 0.
    if (state == Seen::Unsure) all_missing = false;
  }
  const std::optional<std::string> newest = paths.empty() ? std::nullopt : std::optional(paths.front());
  FilePlace out;
  if (present) {
    out.file_path = out.resolved = present;
    out.exists = 1;
    out.found = "recorded";
  } else if (index && serum) {
    out = serum_place(*index, row, namesakes, newest);
  } else if (row.file_found == "name") {
    // Found by name by an earlier refresh that had the Serum index; it
    // stands until its file goes.
    if (row.resolved_path && seen_in(stats, *row.resolved_path) == Seen::Missing) {
      out.file_path = row.resolved_path;
      out.exists = 0;
      out.found = "not_found";
    } else {
      // An unsure state also lands here, so a folder that cannot be read for the moment does not
      // cost the preset its resolved path.
      out.file_path = row.file_path;
      out.resolved = row.resolved_path;
      out.exists = 1;
      out.found = "name";
    }
  } else if (row.file_found == "ambiguous" || row.file_found == "not_found") {
    // Without an index the search cannot be repeated, so its old verdict is kept and just the path
    // shown follows the newest recorded one.
    out.file_path = newest ? newest : row.file_path;
    out.exists = 0;
    out.found = row.file_found;
    if (*row.file_found == "ambiguous") out.candidates = row.file_candidates;
  } else if (!paths.empty()) {
    // With no recorded path and no earlier verdict this is skipped, and the update then sets all
    // five file columns to NULL.
    out.file_path = newest;
    if (all_missing) out.exists = 0;
  }
  return out;
}

// The header of a Serum 2 file fills a category and vendor tags the preset
// lacks; the statement is prepared on first need.
std::int64_t fill_from_header(SQLite::Database& conn, std::optional<SQLite::Statement>& fill,
                              const serum_folder::SerumIndex& index, std::int64_t id, const std::string& resolved) {
  const auto* file = index.file_at(resolved);
  if (!file) return 0;
  std::optional<std::string> tags;
  if (!file->tags.empty()) {
    try {
      // dump throws on text that is not valid UTF-8, which is why it sits in the try block.
      tags = nlohmann::json(file->tags).dump();
    } catch (const nlohmann::json::exception&) {
      // Tags that cannot be written count as none.
    }
  }
  if (!file->category && !tags) return 0;
  // The WHERE clause repeats the conditions of the two CASE expressions, so a row with nothing to
  // fill is not touched and exec returns 0. Values already present win over the header.
  if (!fill)
    fill.emplace(conn,
                 "UPDATE presets SET category = CASE WHEN category IS NULL OR category = '' THEN COALESCE(?2, "
                 "category) ELSE category END, vendor_tags = CASE WHEN vendor_tags IS NULL OR vendor_tags IN "
                 "('', '[]') THEN COALESCE(?3, vendor_tags) ELSE vendor_tags END WHERE id = ?1 AND ((?2 IS NOT "
                 "NULL AND (category IS NULL OR category = '')) OR (?3 IS NOT NULL AND (vendor_tags IS NULL OR "
                 "vendor_tags IN ('', '[]'))))");
  fill->reset();
  fill->bind(1, static_cast<int64_t>(id));
  detail::bind_opt(*fill, 2, file->category);
  detail::bind_opt(*fill, 3, tags);
  return fill->exec();
}

}  // namespace

// Returns the number of row updates, not of presets: one whose place and header fields both change
// counts twice. A caller can rely on zero meaning that nothing changed. Without an index, earlier
// name verdicts are carried forward and no headers are read.
std::expected<std::int64_t, LibraryError> refresh_plugin_files_with(SQLite::Database& conn,
                                                                    const serum_folder::SerumIndex* index,
                                                                    const StatMap& stats) {
  return detail::guarded([&]() -> std::int64_t {
    Namesakes namesakes;
    const auto rows = read_plugin_file_rows(conn, namesakes);
    SQLite::Statement recorded(conn, kRecordedSql);
    // IS NOT compares NULL like an ordinary value, where <> would give NULL and miss the row. A
    // place equal to the stored one therefore updates nothing and adds 0 to the count.
    SQLite::Statement update(conn,
                             "UPDATE presets SET file_path = ?2, resolved_path = ?3, exists_on_disk = ?4, file_found = "
                             "?5, file_candidates = ?6 WHERE id = ?1 AND (file_path IS NOT ?2 OR resolved_path IS NOT "
                             "?3 OR exists_on_disk IS NOT ?4 OR file_found IS NOT ?5 OR file_candidates IS NOT ?6)");
    std::optional<SQLite::Statement> fill;
    std::int64_t changed = 0;
    for (const auto& row : rows) {
      const auto paths = recorded_paths(recorded, row.id);
      const bool serum = row.family && (*row.family == "serum1" || *row.family == "serum2");
      const auto place = place_of(row, paths, stats, index, serum, namesakes);
      update.reset();
      update.bind(1, static_cast<int64_t>(row.id));
      detail::bind_opt(update, 2, place.file_path);
      detail::bind_opt(update, 3, place.resolved);
      detail::bind_opt(update, 4, place.exists);
      detail::bind_opt(update, 5, place.found);
      detail::bind_opt(update, 6, place.candidates);
      changed += update.exec();
      if (index && serum && place.resolved) changed += fill_from_header(conn, fill, *index, row.id, *place.resolved);
    }
    return changed;
  });
}

}  // namespace library::presets

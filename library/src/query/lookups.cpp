/*
 * Answers small read-only questions about samples, plugins, presets and projects, each with a SQL
 * statement run inside detail::guarded and its columns turned into a result type. A row that is
 * not found is reported apart from an error, as an empty optional or a named alternative. The
 * lists of projects and of sample uses first ask project_listed for a condition to splice into
 * their SQL, which leaves out hidden projects unless the setting shows them; the other lookups do
 * not.
 */
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>

#include "als_core/plugin_preset.hpp"
#include "library/query/meta.hpp"
#include "library/query/lookups.hpp"
#include "store/sql_util.hpp"

namespace library::query {

namespace {

using detail::fail;

// The cut is made while the value is still unsigned: a huge limit cast first would turn negative,
// and SQLite takes a negative LIMIT as no limit.
std::int64_t capped(std::uint64_t limit) { return static_cast<std::int64_t>(std::min(limit, kMaxLookupRows)); }

// ids_subquery becomes part of the SQL text, so it has to be a fixed string that yields project
// ids and takes the id as ?1. Because it is used with IN, a project it names several times still
// gives one row.
Result<std::vector<ProjectRow>> projects_where(Library& lib, const char* ids_subquery, std::int64_t id,
                                               std::uint64_t limit) {
  auto listed = project_listed(lib, "p");
  if (!listed) return fail(listed);
  return detail::guarded([&]() -> Result<std::vector<ProjectRow>> {
    SQLite::Statement s(lib.conn(), fmt::format("SELECT {} FROM projects p WHERE p.id IN ({}) AND {} ORDER BY p.mtime "
                                                "DESC NULLS LAST, p.name COLLATE NOCASE LIMIT ?2",
                                                project_cols(), ids_subquery, *listed));
    s.bind(1, static_cast<int64_t>(id));
    s.bind(2, static_cast<int64_t>(capped(limit)));
    std::vector<ProjectRow> out;
    while (s.executeStep()) {
      auto row = row_to_project(s);
      if (!row) return fail(row);
      out.push_back(std::move(*row));
    }
    return out;
  });
}

}  // namespace

// Gives one row per use, not per project: a sample used three times in a project gives three rows.
// Among equal project times, uses without a track index come first, as SQLite sorts NULL lowest.
Result<std::vector<SampleUseRow>> uses_of_sample(Library& lib, std::int64_t sample_id, std::uint64_t limit) {
  auto listed = project_listed(lib, "p");
  if (!listed) return fail(listed);
  return detail::guarded([&] {
    using namespace detail;
    SQLite::Statement s(lib.conn(), fmt::format("SELECT u.project_id, p.name, u.track_idx, u.role, u.raw_path, "
                                                "u.exists_on_disk FROM sample_uses u JOIN projects p ON p.id = "
                                                "u.project_id WHERE u.sample_id = ?1 AND {} ORDER BY p.mtime DESC "
                                                "NULLS LAST, u.track_idx LIMIT ?2",
                                                *listed));
    s.bind(1, static_cast<int64_t>(sample_id));
    s.bind(2, static_cast<int64_t>(capped(limit)));
    std::vector<SampleUseRow> out;
    while (s.executeStep())
      out.push_back({col_i64(s.getColumn(0)), col_text(s.getColumn(1)), col_opt_i64(s.getColumn(2)),
                     col_text(s.getColumn(3)), col_opt_text(s.getColumn(4)), col_flag(s.getColumn(5))});
    return out;
  });
}

Result<std::optional<SamplePreviewRow>> sample_preview_row(Library& lib, std::int64_t sample_id) {
  return detail::guarded([&]() -> std::optional<SamplePreviewRow> {
    using namespace detail;
    auto s = lib.cached("SELECT file_name, size, duration_seconds, resolved_path FROM samples WHERE id = ?1");
    s->bind(1, static_cast<int64_t>(sample_id));
    if (!s->executeStep()) return std::nullopt;
    return SamplePreviewRow{col_text(s->getColumn(0)), col_opt_i64(s->getColumn(1)), col_opt_f64(s->getColumn(2)),
                            col_opt_text(s->getColumn(3))};
  });
}

// Keeps three outcomes apart: an unknown id gives NoSample, a known sample with a NULL path gives
// NoResolvedPath, and otherwise the path itself is returned.
Result<ResolvedPath> sample_resolved_path(Library& lib, std::int64_t sample_id) {
  return detail::guarded([&]() -> ResolvedPath {
    auto s = lib.cached("SELECT resolved_path FROM samples WHERE id = ?1");
    s->bind(1, static_cast<int64_t>(sample_id));
    if (!s->executeStep()) return NoSample{};
    auto path = detail::col_opt_text(s->getColumn(0));
    if (!path) return NoResolvedPath{};
    return std::move(*path);
  });
}

Result<std::vector<ProjectRow>> projects_for_plugin(Library& lib, std::int64_t plugin_id, std::uint64_t limit) {
  return projects_where(lib, "SELECT DISTINCT project_id FROM devices WHERE plugin_id = ?1", plugin_id, limit);
}

Result<std::vector<ProjectRow>> projects_for_preset(Library& lib, std::int64_t preset_id, std::uint64_t limit) {
  return projects_where(lib, "SELECT DISTINCT project_id FROM preset_uses WHERE preset_id = ?1", preset_id, limit);
}

// An unknown plugin and one with a NULL vendor both come back as an empty optional.
Result<std::optional<std::string>> plugin_vendor(Library& lib, std::int64_t plugin_id) {
  return detail::guarded([&]() -> std::optional<std::string> {
    auto s = lib.cached("SELECT vendor FROM plugins WHERE id = ?1");
    s->bind(1, static_cast<int64_t>(plugin_id));
    if (!s->executeStep()) return std::nullopt;
    return detail::col_opt_text(s->getColumn(0));
  });
}

Result<std::optional<std::string>> plugin_dev_identifier(Library& lib, std::int64_t plugin_id) {
  return detail::guarded([&]() -> std::optional<std::string> {
    SQLite::Statement q(lib.conn(), "SELECT dev_identifier FROM plugins WHERE id = ?1");
    q.bind(1, static_cast<int64_t>(plugin_id));
    // The order of the tests matters, as a column can be read only once a step has found a row.
    // NULL is caught here because getString would turn it into an empty string.
    if (!q.executeStep() || q.getColumn(0).isNull()) return std::nullopt;
    return q.getColumn(0).getString();
  });
}

Result<PresetSummary> preset_summary(Library& lib) {
  return lib.derived<PresetSummary>("query.preset_summary", [&]() -> Result<PresetSummary> {
    return detail::guarded([&] {
      using detail::col_i64;
      // The used part holds one row per preset, so the join cannot multiply presets by their uses,
      // and unused presets stay in with a count of 0. The thresholds overlap: presets used in 0, 4
      // and 12 projects add 2 to the count for 3 or more and 1 to that for 10 or more. The
      // 'plugin:' prefix keeps a family apart from a device class of the same name.
      SQLite::Statement s(
          lib.conn(),
          "WITH used AS (SELECT preset_id, count(DISTINCT project_id) AS projects FROM preset_uses GROUP BY preset_id) "
          "SELECT count(*), count(DISTINCT CASE WHEN x.kind = 'plugin' THEN 'plugin:' || x.plugin_family ELSE "
          "x.device_class END), COALESCE(sum(x.resolved_path IS NOT NULL), 0), COALESCE(sum(COALESCE(u.projects, 0) >= "
          "3), 0), COALESCE(sum(COALESCE(u.projects, 0) >= 10), 0), COALESCE(sum(x.source = 'user' AND x.kind <> "
          "'plugin'), 0) FROM presets x LEFT JOIN used u ON u.preset_id = x.id WHERE x.preset_form IN ('file', 'plugin')");
      // An aggregate without GROUP BY gives one row even over empty tables, so the step's result
      // needs no test.
      s.executeStep();
      return PresetSummary{col_i64(s.getColumn(0)), col_i64(s.getColumn(1)), col_i64(s.getColumn(2)),
                           col_i64(s.getColumn(3)), col_i64(s.getColumn(4)), col_i64(s.getColumn(5))};
    });
  });
}

// Counts devices, not projects, and includes those in hidden projects.
Result<std::vector<LockedCount>> locked_plugin_instances(Library& lib) {
  return detail::guarded([&] {
    SQLite::Statement s(lib.conn(),
                        "SELECT d.plugin_preset_family, count(*) FROM devices d JOIN projects p ON p.id = d.project_id "
                        "WHERE d.plugin_preset_route = 'locked' AND p.status IN ('ok', 'cloud_only') GROUP BY "
                        "d.plugin_preset_family ORDER BY count(*) DESC, d.plugin_preset_family");
    std::vector<LockedCount> out;
    while (s.executeStep()) {
      auto key = detail::col_text(s.getColumn(0));
      const auto family = als_core::plugin_preset::Family::parse(key);
      // A family that parse does not recognise is labelled with its stored key. The label has to
      // be made before key is moved from.
      auto label = family ? std::string(family->display_name()) : key;
      out.push_back({std::move(key), std::move(label), detail::col_i64(s.getColumn(1))});
    }
    return out;
  });
}

// The inner join drops devices with no matching plugin, and a NULL format fails the comparison, so
// neither is counted.
Result<std::int64_t> plugin_preset_candidate_count(Library& lib) {
  return detail::guarded([&] {
    SQLite::Statement s(lib.conn(),
                        "SELECT count(*) FROM devices d JOIN plugins pl ON pl.id = d.plugin_id WHERE pl.format <> 'native'");
    s.executeStep();
    return detail::col_i64(s.getColumn(0));
  });
}

// Reports the hidden mark instead of filtering on it, so a caller can tell a hidden project from a
// root that has none.
Result<std::optional<ProjectAtRoot>> project_at_root(Library& lib, std::string_view root) {
  return detail::guarded([&]() -> std::optional<ProjectAtRoot> {
    SQLite::Statement q(lib.conn(),
                        "SELECT p.id, p.name, EXISTS (SELECT 1 FROM user_marks m WHERE m.entity_type = 'project' "
                        "AND m.entity_id = p.id AND m.hidden = 1)\n"
                        "FROM projects p WHERE p.root_path = ?1");
    q.bind(1, std::string(root));
    if (!q.executeStep()) return std::nullopt;
    return ProjectAtRoot{q.getColumn(0).getInt64(), q.getColumn(1).getString(), q.getColumn(2).getInt() != 0};
  });
}

}  // namespace library::query

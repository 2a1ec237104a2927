#include "library/query/filter.hpp"

#include <fmt/format.h>

#include "common/json.hpp"
#include "common/text.hpp"
#include "library/query/meta.hpp"
#include "library/search/search.hpp"

namespace library::query {

namespace {

// A scan root's path (alias "r") without trailing slashes and backslashes,
// except a root made only of them, or a drive root such as "C:".
const std::string kNormalisedRoot =
    "(CASE WHEN length(rtrim(r.path, '/\\')) = 0 OR (length(rtrim(r.path, '/\\')) = 2 AND "
    "substr(rtrim(r.path, '/\\'), 2, 1) = ':') THEN r.path ELSE rtrim(r.path, '/\\') END)";

// A list is bound as one JSON array and read back by json_each: SQLite's cost
// of a statement with one numbered parameter per value grows with the square
// of their number, and the statement's text stays the same for every length.
std::size_t bind_list(std::vector<SqlValue>& params, const std::vector<std::string>& values) {
  common::json::Value array = common::json::Value::array();
  for (const auto& v : values) array.push_back(v);
  params.emplace_back(common::json::write_lossy(array));
  return params.size();
}

std::string in_list(std::size_t n) { return fmt::format("(SELECT value FROM json_each(?{}))", n); }

void add_list(std::vector<std::string>& conds, std::vector<SqlValue>& params, const std::vector<std::string>& values,
              std::string_view lhs) {
  if (values.empty()) return;
  conds.push_back(fmt::format("{} IN {}", lhs, in_list(bind_list(params, values))));
}

}  // namespace

std::expected<void, LibraryError> check_filter_lists(const ProjectFilter& f) {
  const std::pair<const std::vector<std::string>*, const char*> lists[] = {
      {&f.keys, "keys"}, {&f.live_versions, "Live versions"}, {&f.statuses, "statuses"}, {&f.roots, "roots"}};
  for (const auto& [values, name] : lists)
    if (values->size() > kMaxFilterValues)
      return std::unexpected(LibraryError::message(
          fmt::format("A filter can name at most {} {}. This one names {}.", kMaxFilterValues, name, values->size())));
  return {};
}

std::string escape_like(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '!' || c == '%' || c == '_') out.push_back('!');
    out.push_back(c);
  }
  return out;
}

std::string placeholders(std::size_t first, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += fmt::format("?{}", first + i);
  }
  return out;
}

const std::string& effective_key_sql() {
  static const std::string s =
      "CASE WHEN p.typed_key IS NOT NULL AND p.typed_key_is_default = 0 THEN p.typed_key WHEN p.midi_key IS NOT NULL "
      "AND p.midi_key_agreement >= 8 THEN p.midi_key WHEN p.typed_key IS NOT NULL THEN p.typed_key ELSE NULL END";
  return s;
}

const std::string& tempo_sql() {
  static const std::string s = "COALESCE(p.tempo_at_start, p.tempo)";
  return s;
}

const std::string& present_sql() {
  static const std::string s = "p.status IN ('ok', 'cloud_only')";
  return s;
}

const std::string& default_key_sql() {
  static const std::string s =
      "(p.typed_key_is_default = 1 AND NOT (p.midi_key IS NOT NULL AND p.midi_key_agreement >= 8 AND p.midi_key <> "
      "p.typed_key))";
  return s;
}

const std::string& normalised_root_sql() { return kNormalisedRoot; }

const std::string& root_of_sql() {
  // The prefix is compared exactly (never with LIKE, which folds ASCII case):
  // the root itself, or the root followed by a slash or a backslash.
  static const std::string s = fmt::format(
      "(SELECT r.path FROM scan_roots r WHERE r.kind = 'projects' AND (p.root_path = {0} OR "
      "substr(p.root_path, 1, length({0}) + 1) IN ({0} || '/', {0} || '\\')) ORDER BY length(r.path) DESC LIMIT 1)",
      kNormalisedRoot);
  return s;
}

std::string key_order_sql(std::string_view key_expr) {
  static const char* const kPitch[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  std::string out = fmt::format("CASE {}", key_expr);
  for (int i = 0; i < 12; ++i) {
    out += fmt::format(" WHEN '{} Major' THEN {}", kPitch[i], 2 * i);
    out += fmt::format(" WHEN '{} Minor' THEN {}", kPitch[i], 2 * i + 1);
  }
  out += " ELSE 99 END";
  return out;
}

namespace {

FilterSql build_filter(const ProjectFilter& f, std::string_view base, bool set_form) {
  std::vector<std::string> conds;
  FilterSql out;
  auto& params = out.params;
  if (base != "1") conds.emplace_back(base);
  if (f.text) {
    // No more of the text than a search reads: a pasted page would otherwise
    // become a pattern past LIKE's own limit.
    const auto trimmed = std::string(search::bounded_text(common::text::trim(*f.text)));
    if (!trimmed.empty()) {
      params.emplace_back(fmt::format("%{}%", escape_like(trimmed)));
      const auto n = params.size();
      // Statements that visit every project test the name and the folder path
      // with one call of a connection function that decides as the two LIKEs
      // do (for a text without NUL bytes, which would cut the pattern short),
      // and look projects up by note only when some project note matches, by
      // the ids of those projects.
      const char* form =
          !set_form ? "(p.name LIKE ?{0} ESCAPE '!' OR p.root_path LIKE ?{0} ESCAPE '!' OR EXISTS (SELECT 1 FROM notes "
                      "n_ WHERE n_.entity_kind = 'project' AND n_.entity_key = p.root_path AND n_.body LIKE ?{0} "
                      "ESCAPE '!'))"
          : trimmed.find('\0') == std::string::npos
              ? "(project_text_match(p.name, p.root_path, ?{0}) OR {1})"
              : "(p.name LIKE ?{0} ESCAPE '!' OR p.root_path LIKE ?{0} ESCAPE '!' OR {1})";
      const char* by_note =
          "(EXISTS (SELECT 1 FROM notes n_ WHERE n_.entity_kind = 'project' AND n_.body LIKE ?{0} ESCAPE '!') AND p.id "
          "IN (SELECT p3_.id FROM notes n_ JOIN projects p3_ ON p3_.root_path = n_.entity_key WHERE n_.entity_kind = "
          "'project' AND n_.body LIKE ?{0} ESCAPE '!'))";
      conds.push_back(fmt::format(fmt::runtime(form), n, fmt::format(fmt::runtime(by_note), n)));
    }
  }
  add_list(conds, params, f.keys, fmt::format("({})", effective_key_sql()));
  add_list(conds, params, f.live_versions, "p.live_version");
  add_list(conds, params, f.statuses, "p.status");
  if (set_form && !f.roots.empty()) {
    // The projects that lie under one of the named roots are found by ranges of
    // the root_path index; only they are then asked for their owning root.
    const auto named = in_list(bind_list(params, f.roots));
    conds.push_back(fmt::format(
        "p.id IN (SELECT p2_.id FROM scan_roots r CROSS JOIN projects p2_ WHERE r.kind = 'projects' AND r.path IN "
        "{1} AND (p2_.root_path = {0} OR (p2_.root_path >= {0} || '/' AND p2_.root_path < {0} || '0') OR "
        "(p2_.root_path >= {0} || '\\' AND p2_.root_path < {0} || ']'))) AND {2} IN {1}",
        kNormalisedRoot, named, root_of_sql()));
  } else {
    add_list(conds, params, f.roots, root_of_sql());
  }
  if (f.bpm_min) {
    params.emplace_back(*f.bpm_min);
    conds.push_back(fmt::format("{} >= ?{}", tempo_sql(), params.size()));
  }
  if (f.bpm_max) {
    params.emplace_back(*f.bpm_max);
    conds.push_back(fmt::format("{} <= ?{}", tempo_sql(), params.size()));
  }
  if (f.finished)
    conds.emplace_back(*f.finished ? "(p.finished = 1 OR p.finished_hint = 1)" : "(p.finished = 0 AND p.finished_hint = 0)");
  if (f.missing_only) conds.emplace_back("p.missing_count > 0");
  if (f.playlist_id) {
    params.emplace_back(*f.playlist_id);
    conds.push_back(fmt::format(
        "EXISTS (SELECT 1 FROM playlist_items i WHERE i.playlist_id = ?{} AND i.entity_id = p.id)", params.size()));
  }
  if (auto b = bounces::filter_sql(f.bounces, "p")) conds.push_back(std::move(*b));
  for (std::size_t i = 0; i < conds.size(); ++i) out.clause.append(i ? " AND " : "WHERE ").append(conds[i]);
  return out;
}

}  // namespace

FilterSql filter_sql(const ProjectFilter& f, std::string_view base) { return build_filter(f, base, false); }

FilterSql filter_sql_set_form(const ProjectFilter& f, std::string_view base) { return build_filter(f, base, true); }

}  // namespace library::query

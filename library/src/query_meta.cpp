/*
 * Reads and writes text settings in the meta table and builds the SQL condition that leaves out
 * hidden projects. project_listed joins the two: it turns the stored show_hidden_projects setting
 * into a condition that callers paste after AND.
 */
#include <SQLiteCpp/Statement.h>

#include "library/library.hpp"
#include "library/query.hpp"
#include "sql_util.hpp"

namespace library::query {

std::expected<std::optional<std::string>, LibraryError> get_meta_conn(SQLite::Database& conn, std::string_view key) {
  return detail::guarded([&]() -> std::optional<std::string> {
    SQLite::Statement s(conn, "SELECT value FROM meta WHERE key = ?1");
    s.bind(1, std::string(key));
    if (!s.executeStep()) return std::nullopt;
    const auto& c = s.getColumn(0);
    // A NULL value is an error, so an empty optional can only mean that the key has no row.
    if (c.isNull()) throw SQLite::Exception("meta value is NULL");
    return c.getString();
  });
}

std::expected<std::optional<std::string>, LibraryError> get_meta(Library& lib, std::string_view key) {
  return get_meta_conn(lib.conn(), key);
}

std::expected<void, LibraryError> set_meta(Library& lib, std::string_view key, std::string_view value) {
  return detail::guarded([&] {
    auto s = lib.cached(
        "INSERT INTO meta(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    s->bind(1, std::string(key));
    s->bind(2, std::string(value));
    s->exec();
  });
}

std::expected<bool, LibraryError> hidden_projects_shown(Library& lib) {
  auto v = get_meta(lib, "show_hidden_projects");
  if (!v) return std::unexpected(v.error());
  // Only the exact text "on" counts, so a key that was never set leaves hidden projects out.
  return *v && **v == "on";
}

std::string hidden_project_exclusion(std::string_view alias) {
  std::string out =
      "NOT EXISTS (SELECT 1 FROM user_marks hp_ WHERE hp_.entity_type = 'project' AND hp_.entity_id = ";
  out.append(alias).append(".id AND hp_.hidden = 1)");
  return out;
}

std::expected<std::string, LibraryError> project_listed(Library& lib, std::string_view alias) {
  auto shown = hidden_projects_shown(lib);
  if (!shown) return std::unexpected(shown.error());
  // The constant 1 is a true condition, so callers need no separate case for showing everything.
  if (*shown) return std::string("1");
  return hidden_project_exclusion(alias);
}

}  // namespace library::query

/*
 * Reads and writes the star, hidden and note values of user_marks, one row per entity type and id,
 * and the finished flag that sits on the project row itself. Both mark setters go through upsert,
 * which reads the current row with marks_for and then writes, so a missing row and an existing one
 * take the same path. Entity types are stored by their singular name, while existence checks go to
 * the type's own table.
 */
#include "library/marks/marks.hpp"

#include <algorithm>

#include "common/time.hpp"
#include "store/sql_util.hpp"

namespace library::marks {

namespace {

// parse_entity_type searches this list, so a type left out here could be stored by name but not
// parsed back.
constexpr EntityType kTypes[] = {EntityType::project, EntityType::plugin, EntityType::sample, EntityType::preset};

const char* exists_sql(EntityType type) {
  switch (type) {
    case EntityType::project: return "SELECT 1 FROM projects WHERE id = ?1";
    case EntityType::plugin: return "SELECT 1 FROM plugins WHERE id = ?1";
    case EntityType::sample: return "SELECT 1 FROM samples WHERE id = ?1";
    case EntityType::preset: return "SELECT 1 FROM presets WHERE id = ?1";
  }
  return "SELECT 1 FROM projects WHERE id = ?1";
}

// The conflict clause names only the marks the caller sets: a concurrent write
// of the other mark lands between our read and this statement and must stay.
const char* upsert_sql(bool star_given, bool hidden_given) {
  // The four variants take the same six parameters, so upsert binds them without knowing which one
  // it got. The note is in the insert list but in no conflict clause, so an existing row keeps its
  // own.
  if (star_given && hidden_given)
    return "INSERT INTO user_marks(entity_type, entity_id, starred, hidden, note, updated_at) VALUES (?1, ?2, ?3, ?4, "
           "?5, ?6) ON CONFLICT(entity_type, entity_id) DO UPDATE SET starred = excluded.starred, hidden = "
           "excluded.hidden, updated_at = excluded.updated_at";
  if (star_given)
    return "INSERT INTO user_marks(entity_type, entity_id, starred, hidden, note, updated_at) VALUES (?1, ?2, ?3, ?4, "
           "?5, ?6) ON CONFLICT(entity_type, entity_id) DO UPDATE SET starred = excluded.starred, updated_at = "
           "excluded.updated_at";
  if (hidden_given)
    return "INSERT INTO user_marks(entity_type, entity_id, starred, hidden, note, updated_at) VALUES (?1, ?2, ?3, ?4, "
           "?5, ?6) ON CONFLICT(entity_type, entity_id) DO UPDATE SET hidden = excluded.hidden, updated_at = "
           "excluded.updated_at";
  return "INSERT INTO user_marks(entity_type, entity_id, starred, hidden, note, updated_at) VALUES (?1, ?2, ?3, ?4, "
         "?5, ?6) ON CONFLICT(entity_type, entity_id) DO UPDATE SET updated_at = excluded.updated_at";
}

}  // namespace

std::string_view entity_type_name(EntityType type) {
  switch (type) {
    case EntityType::project: return "project";
    case EntityType::plugin: return "plugin";
    case EntityType::sample: return "sample";
    case EntityType::preset: return "preset";
  }
  return "project";
}

std::string_view entity_table(EntityType type) {
  switch (type) {
    case EntityType::project: return "projects";
    case EntityType::plugin: return "plugins";
    case EntityType::sample: return "samples";
    case EntityType::preset: return "presets";
  }
  return "projects";
}

// One trailing s is dropped before the compare, so "projects" and "project" both match;
// "projectss" loses one s and gives nullopt.
std::optional<EntityType> parse_entity_type(std::string_view text) {
  if (text.ends_with('s')) text.remove_suffix(1);
  for (auto t : kTypes)
    if (entity_type_name(t) == text) return t;
  return std::nullopt;
}

Result<bool> entity_exists(Library& lib, EntityType type, std::int64_t id) {
  return detail::guarded([&] {
    auto s = lib.cached(exists_sql(type));
    s->bind(1, static_cast<int64_t>(id));
    return s->executeStep();
  });
}

Result<Marks> marks_for(Library& lib, EntityType type, std::int64_t id) {
  return detail::guarded([&] {
    auto s = lib.cached("SELECT starred, hidden, note FROM user_marks WHERE entity_type = ?1 AND entity_id = ?2");
    s->bind(1, std::string(entity_type_name(type)));
    s->bind(2, static_cast<int64_t>(id));
    Marks m;
    // An entity without a row reads as a default Marks, not as an error; upsert relies on this for
    // the first write.
    if (!s->executeStep()) return m;
    m.starred = detail::col_flag(s->getColumn(0));
    m.hidden = detail::col_flag(s->getColumn(1));
    m.note = detail::col_opt_text(s->getColumn(2));
    return m;
  });
}

Result<void> upsert(Library& lib, EntityType type, std::int64_t id, std::optional<bool> starred,
                    std::optional<bool> hidden) {
  auto current = marks_for(lib, type, id);
  if (!current) return detail::fail(current);
  return detail::guarded([&] {
    auto s = lib.cached(upsert_sql(starred.has_value(), hidden.has_value()));
    s->bind(1, std::string(entity_type_name(type)));
    s->bind(2, static_cast<int64_t>(id));
    // A mark that was not given falls back to the value just read. The fallback counts only when
    // the row is inserted, as on conflict its column is left alone.
    s->bind(3, starred.value_or(current->starred) ? 1 : 0);
    s->bind(4, hidden.value_or(current->hidden) ? 1 : 0);
    detail::bind_opt(*s, 5, current->note);
    // A clock set before 1970 is stored as 0, not as a negative time.
    s->bind(6, static_cast<int64_t>(std::max<std::int64_t>(0, common::time::now_unix_seconds())));
    s->exec();
  });
}

Result<void> set_star(Library& lib, EntityType type, std::int64_t id, bool starred) {
  return upsert(lib, type, id, starred, std::nullopt);
}

Result<void> set_hidden(Library& lib, EntityType type, std::int64_t id, bool hidden) {
  return upsert(lib, type, id, std::nullopt, hidden);
}

Result<bool> set_finished(Library& lib, std::int64_t project_id, bool finished) {
  return detail::guarded([&] {
    auto s = lib.cached("UPDATE projects SET finished = ?2 WHERE id = ?1");
    s->bind(1, static_cast<int64_t>(project_id));
    s->bind(2, finished ? 1 : 0);
    // exec returns the number of rows the UPDATE matched, so false means no project has this id.
    // Setting the flag to the value it already has still counts as 1.
    return s->exec() == 1;
  });
}

}  // namespace library::marks

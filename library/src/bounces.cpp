/*
 * Writes one setting of the bounce watch to `meta` as decimal text and looks up the path of a
 * recorded bounce by its id.
 */
#include "library/bounces.hpp"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <string>

#include "library/query.hpp"

namespace library::bounces {

Result<void> set_seen_until(Library& lib, std::int64_t unix_seconds) {
  return query::set_meta(lib, "bounce_watch_seen_until", std::to_string(unix_seconds));
}

// Empty both for an unknown id and for a dismissed bounce; an SQLite exception comes back as an
// error value.
Result<std::optional<std::filesystem::path>> path_of(Library& lib, std::int64_t bounce_id) {
  try {
    SQLite::Statement st(lib.conn(), "SELECT path FROM bounces WHERE id = ?1 AND state <> 'dismissed'");
    st.bind(1, static_cast<int64_t>(bounce_id));
    if (!st.executeStep()) return std::optional<std::filesystem::path>{};
    return std::optional<std::filesystem::path>{std::filesystem::path(st.getColumn(0).getString())};
  } catch (const SQLite::Exception& e) {
    return std::unexpected(LibraryError::from_sqlite(e));
  }
}

}  // namespace library::bounces

/*
 * Answers id tests from SQL out of memory and runs the search's raw statements, handing SQLite
 * failures back as errors. A list reaches SQL either bound as a pointer, for search_id_in, or
 * through a thread-local slot that a ListScope fills, for search_present and search_admitted.
 * Statements go through prepare_raw and bind_raw, then are stepped by read_ids or count_raw.
 * ensure_id_sets has to succeed on a connection before a statement naming one of these functions
 * is prepared there.
 */
#include "search/search_sql.hpp"

#include <cmath>
#include <utility>

namespace library::search::internal {

namespace {

// SQLite hands a bound pointer back only to a reader that names the same type, so bind_raw and
// id_set_contains must both use this constant.
constexpr const char* kIdSetType = "quorvelle_search_ids";

// The value as a row id when it equals one (an integer, or a real number with
// an integer's value), the way "=" compares it with an INTEGER PRIMARY KEY.
std::optional<std::int64_t> as_row_id(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return sqlite3_value_int64(v);
    case SQLITE_FLOAT: {
      const double d = sqlite3_value_double(v);
      // The upper bound is exclusive because 2^63 is one past the largest id and the cast would be
      // undefined. 7.0 gives 7; 7.5 and NaN give nothing.
      if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::trunc(d))
        return static_cast<std::int64_t>(d);
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

void id_set_contains(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // The list is a bound parameter, constant for the whole statement: it is
  // looked up once and then kept as the argument's auxiliary data.
  auto* set = static_cast<const IdSet*>(sqlite3_get_auxdata(ctx, 0));
  if (!set) {
    set = static_cast<const IdSet*>(sqlite3_value_pointer(argv[0], kIdSetType));
    if (!set) {
      sqlite3_result_error(ctx, "search_id_in: not an id list", -1);
      return;
    }
    // No destructor is passed: the list stays the caller's and must live as long as the statement
    // runs.
    sqlite3_set_auxdata(ctx, 0, const_cast<IdSet*>(set), nullptr);
  }
  // A NULL id gives NULL, not 0, so WHERE drops the row even when the test is negated.
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto id = as_row_id(argv[1]);
  sqlite3_result_int(ctx, id && set->contains(*id) ? 1 : 0);
}

// One slot per list and thread, so searches running on different threads do not see each other's
// lists.
thread_local const IdSet* t_lists[kListSlots] = {};

template <ListSlot Slot>
void list_contains(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const IdSet* set = t_lists[Slot];
  // Without a list the statement fails; returning 0 would pass for a search that found nothing.
  if (!set) {
    sqlite3_result_error(ctx, "search: no id list for this function", -1);
    return;
  }
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto id = as_row_id(argv[0]);
  sqlite3_result_int(ctx, id && set->contains(*id) ? 1 : 0);
}

}  // namespace

KindInfo info(SearchKind k) {
  switch (k) {
    case SearchKind::project: return {"projects_fts", "projects", "name", "project"};
    case SearchKind::plugin: return {"plugins_fts", "plugins", "name", "plugin"};
    case SearchKind::sample: return {"samples_fts", "samples", "file_name", "sample"};
    case SearchKind::preset: return {"presets_fts", "presets", "name", "preset"};
    case SearchKind::playlist: return {nullptr, "playlists", "name", nullptr};
  }
  // Reached only for a value outside the enumerators, which is then treated as a playlist.
  return {nullptr, "playlists", "name", nullptr};
}

// The list it replaces is put back by the destructor, so scopes nest, provided they end in reverse
// order on the thread that made them.
template <ListSlot Slot>
ListScope<Slot>::ListScope(const IdSet* list) : previous_(std::exchange(t_lists[Slot], list)) {}

template <ListSlot Slot>
ListScope<Slot>::~ListScope() {
  t_lists[Slot] = previous_;
}

template class ListScope<kPresentList>;
template class ListScope<kAdmittedList>;

// Call it straight after the failure, since the extended code and message are the connection's
// latest. The mask keeps the primary code: 517 (busy snapshot) becomes 5 (busy).
LibraryError db_error(sqlite3* db, int rc) {
  return LibraryError::Db{rc & 0xff, sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
}

Result<RawStmt> prepare_raw(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr);
  RawStmt out(s);
  if (rc != SQLITE_OK) return std::unexpected(db_error(db, rc));
  return out;
}

Result<void> exec_raw(sqlite3* db, const char* sql) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(db_error(db, rc));
  return {};
}

// Preparing a call to search_id_in shows whether this connection already has the functions, so no
// flag is kept elsewhere.
Result<void> ensure_id_sets(sqlite3* db) {
  sqlite3_stmt* probe = nullptr;
  const int rc = sqlite3_prepare_v2(db, "SELECT search_id_in(NULL, 0)", -1, &probe, nullptr);
  if (rc != SQLITE_OK && !std::string_view(sqlite3_errmsg(db)).starts_with("no such function")) {
    auto error = db_error(db, rc);  // e.g. busy reading the schema: registering again would not help
    sqlite3_finalize(probe);
    return std::unexpected(std::move(error));
  }
  sqlite3_finalize(probe);
  if (rc == SQLITE_OK) return {};
  // Only search_id_in is declared deterministic: its result depends on its arguments alone, while
  // the other two also read the thread's slot.
  int made = sqlite3_create_function_v2(db, "search_id_in", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                                        nullptr, id_set_contains, nullptr, nullptr, nullptr);
  if (made == SQLITE_OK)
    made = sqlite3_create_function_v2(db, "search_present", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                                      list_contains<kPresentList>, nullptr, nullptr, nullptr);
  if (made == SQLITE_OK)
    made = sqlite3_create_function_v2(db, "search_admitted", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                                      list_contains<kAdmittedList>, nullptr, nullptr, nullptr);
  if (made == SQLITE_OK) made = detail::register_text_rank(db);
  if (made != SQLITE_OK) return std::unexpected(db_error(db, made));
  return {};
}

// Text is copied by SQLite, but a list is only pointed to, so it must outlive the statement's use
// of it.
Result<void> bind_raw(sqlite3* db, sqlite3_stmt* s, int index, const Binding& b) {
  int rc = SQLITE_OK;
  if (const auto* text = std::get_if<std::string>(&b))
    rc = sqlite3_bind_text(s, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
  else
    rc = sqlite3_bind_pointer(s, index, const_cast<IdSet*>(std::get<const IdSet*>(b)), kIdSetType, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(db_error(db, rc));
  return {};
}

// The first column of every row that holds a row id, as a sorted list.
Result<void> read_ids(sqlite3* db, const std::string& sql, std::span<const Binding> params, IdSet& out) {
  auto s = prepare_raw(db, sql);
  if (!s) return fail(s);
  for (std::size_t p = 0; p < params.size(); ++p)
    if (auto r = bind_raw(db, s->get(), static_cast<int>(p + 1), params[p]); !r) return r;
  int rc;
  while ((rc = sqlite3_step(s->get())) == SQLITE_ROW)
    if (const auto id = as_row_id(sqlite3_column_value(s->get(), 0))) out.add(*id);
  if (rc != SQLITE_DONE) return std::unexpected(db_error(db, rc));
  // Sealing sorts the list, which `contains` relies on. Ids that were in `out` beforehand are kept
  // and sealed too; present_samples adds its usage ids that way.
  out.seal();
  return {};
}

// Reads the first column of the first row only; a statement that returns no row is reported as an
// error.
Result<std::int64_t> count_raw(sqlite3* db, const std::string& sql, std::span<const Binding> params) {
  auto s = prepare_raw(db, sql);
  if (!s) return fail(s);
  for (std::size_t p = 0; p < params.size(); ++p)
    if (auto r = bind_raw(db, s->get(), static_cast<int>(p + 1), params[p]); !r) return fail(r);
  const int rc = sqlite3_step(s->get());
  if (rc != SQLITE_ROW) return std::unexpected(db_error(db, rc));
  return static_cast<std::int64_t>(sqlite3_column_int64(s->get(), 0));
}

// Outside a transaction there is nothing to start. Inside one, SAVEPOINT alone reads nothing, so a
// small read of the schema fixes the state that later statements see.
Result<void> begin_read(sqlite3* db) {
  if (sqlite3_get_autocommit(db) || sqlite3_txn_state(db, "main") != SQLITE_TXN_NONE) return {};
  return exec_raw(db, "SELECT 1 FROM sqlite_schema LIMIT 1");
}

}  // namespace library::search::internal

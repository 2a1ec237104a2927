#include "library/search/search.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <future>
#include <cfloat>
#include <cmath>
#include <memory>
#include <utility>
#include <variant>

#include "common/text.hpp"
#include "library/store/interrupt.hpp"
#include "library/query/meta.hpp"
#include "library/rank/rank.hpp"
#include "library/rank/usage.hpp"
#include "library/search/rank.hpp"
#include "query/project_functions.hpp"
#include "search/search_text_rank.hpp"
#include "store/sql_util.hpp"
#include "store/wal_write_buffer.hpp"

namespace library::search {

namespace {

using detail::fail;

constexpr std::size_t kFtsRows = 200;
constexpr std::size_t kTopUpRows = 50;
constexpr std::uint64_t kPlaylistMinimum = 25;

struct KindInfo {
  const char* fts;    // nullptr for playlists
  const char* table;
  const char* like_column;
  const char* mark_type;  // entity type in user_marks; nullptr for playlists
};

KindInfo info(SearchKind k) {
  switch (k) {
    case SearchKind::project: return {"projects_fts", "projects", "name", "project"};
    case SearchKind::plugin: return {"plugins_fts", "plugins", "name", "plugin"};
    case SearchKind::sample: return {"samples_fts", "samples", "file_name", "sample"};
    case SearchKind::preset: return {"presets_fts", "presets", "name", "preset"};
    case SearchKind::playlist: return {nullptr, "playlists", "name", nullptr};
  }
  return {nullptr, "playlists", "name", nullptr};
}

// A sample is found only while a present project uses it or it lies in an
// indexed sample folder: "search_present" tests the id list of those samples
// (kept on the handle, see present_samples) in memory.
constexpr const char* kSamplePresence = " AND search_present(x.id)";
constexpr const char* kUnhidden = " AND COALESCE(m.hidden, 0) = 0";

// The hidden marks of a kind as one set, for statements that test many rows:
// the same rows as a NOT EXISTS lookup per row (entity ids are never NULL).
std::string unhidden_set(const char* entity_type) {
  return fmt::format(
      " AND x.id NOT IN (SELECT h_.entity_id FROM user_marks h_ WHERE h_.entity_type = '{}' AND h_.hidden = 1)",
      entity_type);
}

// The score adds a candidate's usage figure only up to this many projects, so
// the distinct projects are counted no further: a plug-in on almost every
// project would otherwise have all its devices read for each search.
constexpr std::int64_t kUsesCap = 100;

// The columns and sources of a kind's candidates, read from `from` (the
// kind's table under the alias "x", alone or joined).
std::string select_of(SearchKind k, const std::string& from) {
  switch (k) {
    case SearchKind::project:
      return fmt::format(
          "SELECT x.id, x.name, x.root_path, x.tempo, COALESCE(m.starred, 0) FROM {} LEFT JOIN user_marks m ON "
          "m.entity_type = 'project' AND m.entity_id = x.id",
          from);
    case SearchKind::plugin:
      return fmt::format(
          "SELECT x.id, x.name, COALESCE(x.vendor, ''), x.format, (SELECT count(*) FROM (SELECT DISTINCT d.project_id "
          "FROM devices d WHERE d.plugin_id = x.id AND d.project_id IS NOT NULL LIMIT {})), COALESCE(m.starred, 0) FROM "
          "{} LEFT JOIN user_marks m ON m.entity_type = 'plugin' AND m.entity_id = x.id",
          kUsesCap, from);
    case SearchKind::sample:
      return fmt::format(
          "SELECT x.id, x.file_name, COALESCE(x.resolved_path, ''), (SELECT count(*) FROM (SELECT DISTINCT "
          "u.project_id FROM sample_uses u WHERE u.sample_id = x.id AND u.project_id IS NOT NULL LIMIT {})), "
          "COALESCE(m.starred, 0) FROM {} LEFT JOIN user_marks m ON m.entity_type = 'sample' AND m.entity_id = x.id",
          kUsesCap, from);
    case SearchKind::preset:
      return fmt::format(
          "SELECT x.id, x.name, {}, (CASE WHEN x.kind = 'plugin' THEN '' ELSE x.source END), COALESCE(x.resolved_path, "
          "''), COALESCE(m.starred, 0), x.preset_form FROM {} LEFT JOIN user_marks m ON m.entity_type = 'preset' AND "
          "m.entity_id = x.id",
          library::rank::plugin_label_sql(), from);
    case SearchKind::playlist:
      return "SELECT x.id, x.name, x.kind, COALESCE(x.folder_path, ''), (SELECT count(*) FROM playlist_items i WHERE "
             "i.playlist_id = x.id) FROM playlists x";
  }
  return {};
}

// The conditions a kind's candidates meet besides the full-text match, over
// the kind's table "x" and its mark "m".
std::string admitted_conditions(SearchKind k, bool hidden_shown) {
  std::string conds;
  if (k == SearchKind::project) {
    if (!hidden_shown) conds += unhidden_set("project");
  } else {
    conds += kUnhidden;
  }
  if (k == SearchKind::sample) conds += kSamplePresence;
  return conds;
}

// The full-text candidates: the best-ranked matches among the rows a search
// may find ("search_admitted", an id list kept on the handle: see
// admitted_rows), chosen by id first; only those few rows then compute their
// columns (usage counts and the plug-in label would otherwise be computed for
// every match before the cut). The same rows as the ranked join of every
// match with its row and mark: ties of the rank keep the index's row order,
// as they do there.
// With `own_rank`, the rank is "search_rank" (see search_text_rank.hpp): the
// same values as the index's own, from row lengths kept in memory.
std::string fts_statement(SearchKind k, bool own_rank) {
  const auto i = info(k);
  return fmt::format(
      "WITH c_ AS MATERIALIZED (SELECT f.rowid AS id FROM {0} f WHERE {0} MATCH ?1 AND search_admitted(f.rowid) ORDER "
      "BY {3}, f.rowid LIMIT {1}) {2}",
      i.fts, kFtsRows, select_of(k, fmt::format("c_ JOIN {} x ON x.id = c_.id", i.table)),
      own_rank ? fmt::format("search_rank({})", i.fts) : std::string("rank"));
}

std::string top_up_statement(SearchKind k, std::size_t n_words, bool hidden_shown, const std::vector<Candidate>& found) {
  std::string ids;
  for (const auto& c : found) ids += fmt::format("{}{}", ids.empty() ? "" : ",", c.id);
  if (ids.empty()) ids = "-1";
  std::string extra;
  if (k == SearchKind::plugin || k == SearchKind::sample || k == SearchKind::preset) extra += kUnhidden;
  if (k == SearchKind::project) extra += project_guard(k, hidden_shown);
  if (k == SearchKind::sample) extra += kSamplePresence;
  return fmt::format("{} WHERE {}{} AND x.id NOT IN ({}) LIMIT {}", select_of(k, fmt::format("{} x", info(k).table)),
                     like_clause(info(k).like_column, n_words, 1), extra, ids, kTopUpRows);
}


// ------------------------------------------------------------- id lists
//
// A sorted list of row ids handed to one statement through
// sqlite3_bind_pointer; the connection function search_id_in(list, id) tells
// whether the id is in it (a binary search in memory). Nothing outlives the
// statement: the list belongs to the caller's stack frame.

constexpr const char* kIdSetType = "quorvelle_search_ids";

class IdSet {
 public:
  void add(std::int64_t id) { ids_.push_back(id); }
  bool empty() const { return ids_.empty(); }
  // Sorts the list; a list that covers a dense range of ids is also kept as a
  // bitmap, so that testing the rows of a whole table costs a bit test each.
  void seal() {
    if (!std::is_sorted(ids_.begin(), ids_.end())) std::sort(ids_.begin(), ids_.end());
    if (ids_.empty()) return;
    const auto span = static_cast<std::uint64_t>(ids_.back()) - static_cast<std::uint64_t>(ids_.front());
    if (span / 64 > ids_.size() + 1024) return;
    low_ = ids_.front();
    bits_.assign(span / 64 + 1, 0);
    for (auto id : ids_) {
      const auto at = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(low_);
      bits_[at / 64] |= std::uint64_t{1} << (at % 64);
    }
  }
  bool contains(std::int64_t id) const {
    if (bits_.empty()) return std::binary_search(ids_.begin(), ids_.end(), id);
    if (id < low_) return false;
    const auto at = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(low_);
    return at / 64 < bits_.size() && (bits_[at / 64] >> (at % 64) & 1) != 0;
  }

 private:
  std::vector<std::int64_t> ids_;
  std::vector<std::uint64_t> bits_;
  std::int64_t low_ = 0;
};

// The value as a row id when it equals one (an integer, or a real number with
// an integer's value), the way "=" compares it with an INTEGER PRIMARY KEY.
std::optional<std::int64_t> as_row_id(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return sqlite3_value_int64(v);
    case SQLITE_FLOAT: {
      const double d = sqlite3_value_double(v);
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
    sqlite3_set_auxdata(ctx, 0, const_cast<IdSet*>(set), nullptr);
  }
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto id = as_row_id(argv[1]);
  sqlite3_result_int(ctx, id && set->contains(*id) ? 1 : 0);
}

// Id lists of the search running on this thread, each tested by a function
// of one argument: the present samples ("search_present") and the rows a
// search may find ("search_admitted").
enum ListSlot { kPresentList, kAdmittedList, kListSlots };
thread_local const IdSet* t_lists[kListSlots] = {};

template <ListSlot Slot>
class ListScope {
 public:
  explicit ListScope(const IdSet* list) : previous_(std::exchange(t_lists[Slot], list)) {}
  ~ListScope() { t_lists[Slot] = previous_; }
  ListScope(const ListScope&) = delete;
  ListScope& operator=(const ListScope&) = delete;

 private:
  const IdSet* previous_;
};
using PresentScope = ListScope<kPresentList>;
using AdmittedScope = ListScope<kAdmittedList>;

template <ListSlot Slot>
void list_contains(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const IdSet* set = t_lists[Slot];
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

LibraryError db_error(sqlite3* db, int rc) {
  return LibraryError::Db{rc & 0xff, sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
}

struct StmtCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using RawStmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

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

// Runs `body` inside a savepoint, so that all its statements read one state of
// the library (it opens a read transaction when none is open); the savepoint
// is released before returning, after rolling back to it when `body` failed.
// The handle's kept figures are settled first, while a commit since the last
// look can still be told apart from others.
template <class F>
auto in_savepoint(Library& lib, const char* name, F&& body) -> decltype(body()) {
  if (auto r = lib.settle_before_read(); !r) return fail(r);
  sqlite3* db = lib.conn().getHandle();
  if (auto r = exec_raw(db, fmt::format("SAVEPOINT {}", name).c_str()); !r) return fail(r);
  auto out = body();
  if (!out) {
    (void)exec_raw(db, fmt::format("ROLLBACK TO {}", name).c_str());
    (void)exec_raw(db, fmt::format("RELEASE {}", name).c_str());
    return out;
  }
  if (auto r = exec_raw(db, fmt::format("RELEASE {}", name).c_str()); !r) return fail(r);
  return out;
}

// Registers search_id_in, search_present, search_admitted and search_rank on
// the connection the first time they are needed.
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

// A text parameter or an id list.
using Binding = std::variant<std::string, const IdSet*>;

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
  out.seal();
  return {};
}

Result<std::int64_t> count_raw(sqlite3* db, const std::string& sql, std::span<const Binding> params) {
  auto s = prepare_raw(db, sql);
  if (!s) return fail(s);
  for (std::size_t p = 0; p < params.size(); ++p)
    if (auto r = bind_raw(db, s->get(), static_cast<int>(p + 1), params[p]); !r) return fail(r);
  const int rc = sqlite3_step(s->get());
  if (rc != SQLITE_ROW) return std::unexpected(db_error(db, rc));
  return static_cast<std::int64_t>(sqlite3_column_int64(s->get(), 0));
}

// Starts the read of the open transaction, when none has started, so that
// what the handle keeps is checked against the state its statements read.
Result<void> begin_read(sqlite3* db) {
  if (sqlite3_get_autocommit(db) || sqlite3_txn_state(db, "main") != SQLITE_TXN_NONE) return {};
  return exec_raw(db, "SELECT 1 FROM sqlite_schema LIMIT 1");
}

// The samples a search may find: those a present project uses (the samples
// with usage figures: those count the same projects) and those in an indexed
// sample folder. Kept on the handle until the library changes.
Result<std::shared_ptr<const IdSet>> present_samples(Library& lib) {
  auto* db = lib.conn().getHandle();
  if (auto r = begin_read(db); !r) return fail(r);
  using Kept = std::shared_ptr<const IdSet>;
  return lib.derived<Kept>("search.present_samples", [&]() -> Result<Kept> {
    auto figures = library::rank::kept_usage_figures(lib, library::rank::UsedKind::sample, {},
                                                     library::rank::now_seconds());
    if (!figures) return fail(figures);
    auto set = std::make_shared<IdSet>();
    for (const auto& row : **figures) set->add(row.id);
    if (auto r = read_ids(db, "SELECT sample_id FROM sample_folder_files", {}, *set); !r) return fail(r);
    return Kept(std::move(set));
  });
}

// The rows of a kind a search may find (not hidden; samples also present),
// kept on the handle until what they were read from changes: the ranked
// full-text step tests each match against them in memory instead of joining
// every match to its wide row and its mark.
Result<std::shared_ptr<const IdSet>> admitted_rows(Library& lib, SearchKind k, bool hidden_shown) {
  auto* db = lib.conn().getHandle();
  if (auto r = begin_read(db); !r) return fail(r);
  const auto i = info(k);
  using Kept = std::shared_ptr<const IdSet>;
  const bool shown = k == SearchKind::project && hidden_shown;
  return lib.derived<Kept>(fmt::format("search.admitted.{}.{}", kind_name(k), shown), [&]() -> Result<Kept> {
    lib.reads_only_kind("user_marks", i.mark_type);
    std::shared_ptr<const IdSet> present;
    std::optional<PresentScope> scope;
    if (k == SearchKind::sample) {
      auto r = present_samples(lib);
      if (!r) return fail(r);
      present = std::move(*r);
      scope.emplace(present.get());
    }
    auto set = std::make_shared<IdSet>();
    const auto sql = fmt::format(
        "SELECT x.id FROM {} x LEFT JOIN user_marks m ON m.entity_type = '{}' AND m.entity_id = x.id WHERE 1{}", i.table,
        i.mark_type, admitted_conditions(k, hidden_shown));
    if (auto r = read_ids(db, sql, {}, *set); !r) return fail(r);
    return Kept(std::move(set));
  });
}

// Each full-text row's token count for "search_rank", kept on the handle
// until the index's sizes change.
Result<std::shared_ptr<const detail::TokenCounts>> rank_lengths(Library& lib, SearchKind k) {
  auto* db = lib.conn().getHandle();
  if (auto r = begin_read(db); !r) return fail(r);
  using Kept = std::shared_ptr<const detail::TokenCounts>;
  const std::string fts = info(k).fts;
  return lib.derived<Kept>(fmt::format("search.rank_lengths.{}", kind_name(k)), [&]() -> Result<Kept> {
    const Binding p[] = {fts};
    auto columns = count_raw(db, "SELECT count(*) FROM pragma_table_info(?1)", p);
    if (!columns) return fail(columns);
    int rc = SQLITE_OK;
    auto counts = detail::TokenCounts::read(db, fts, static_cast<int>(*columns), &rc);
    if (!counts) return std::unexpected(db_error(db, rc));
    return Kept(std::make_shared<const detail::TokenCounts>(std::move(*counts)));
  });
}

// A kind's rows with the column its LIKE patterns test, kept on the handle
// until that column or the rows change: a total tests each typed word against
// them in memory instead of reading every row of the kind's wide table.
struct LikeRows {
  std::vector<std::int64_t> ids;
  std::vector<std::string> texts;  // the column as LIKE reads it: its text up to a NUL byte
  std::vector<bool> tested;        // false where LIKE never matches (NULL; a blob, in builds that say so)
};

Result<std::shared_ptr<const LikeRows>> like_rows(Library& lib, SearchKind k) {
  using Kept = std::shared_ptr<const LikeRows>;
  const auto i = info(k);
  return lib.derived<Kept>(fmt::format("search.like_rows.{}", kind_name(k)), [&]() -> Result<Kept> {
    auto* db = lib.conn().getHandle();
    auto s = prepare_raw(db, fmt::format("SELECT x.id, x.{} FROM {} x", i.like_column, i.table));
    if (!s) return fail(s);
    auto rows = std::make_shared<LikeRows>();
    const bool blobs_fail = detail::like_skips_blobs();
    int rc;
    while ((rc = sqlite3_step(s->get())) == SQLITE_ROW) {
      rows->ids.push_back(sqlite3_column_int64(s->get(), 0));
      const int type = sqlite3_column_type(s->get(), 1);
      const bool tested = type != SQLITE_NULL && !(blobs_fail && type == SQLITE_BLOB);
      const auto* z = tested ? reinterpret_cast<const char*>(sqlite3_column_text(s->get(), 1)) : nullptr;
      if (tested && !z) return std::unexpected(db_error(db, SQLITE_NOMEM));
      rows->texts.emplace_back(z ? z : "");
      rows->tested.push_back(tested);
    }
    if (rc != SQLITE_DONE) return std::unexpected(db_error(db, rc));
    return Kept(std::move(rows));
  });
}

// The characters each "%word%" pattern (as like_pattern makes them) tests,
// or nothing when one cannot be tested in memory exactly as LIKE would: a
// pattern of another shape, a NUL byte, or a pattern over LIKE's length limit
// (which the statement itself then reports).
std::optional<std::vector<std::vector<std::uint32_t>>> like_literals(sqlite3* db, const std::vector<std::string>& patterns) {
  const auto limit = static_cast<std::size_t>(sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1));
  std::vector<std::vector<std::uint32_t>> out;
  for (const auto& p : patterns) {
    if (p.size() < 2 || p.size() > limit || p.front() != '%' || p.back() != '%') return std::nullopt;
    std::string word;
    for (std::size_t c = 1; c + 1 < p.size(); ++c) {
      if (p[c] == '%' || p[c] == '_') return std::nullopt;
      if (p[c] == '\\' && ++c + 1 >= p.size()) return std::nullopt;
      word.push_back(p[c]);
    }
    auto literal = detail::like_literal(word);
    if (!literal) return std::nullopt;
    out.push_back(std::move(*literal));
  }
  return out;
}

}  // namespace

std::string_view kind_name(SearchKind k) {
  switch (k) {
    case SearchKind::project: return "project";
    case SearchKind::plugin: return "plugin";
    case SearchKind::sample: return "sample";
    case SearchKind::preset: return "preset";
    case SearchKind::playlist: return "playlist";
  }
  return "project";
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (std::size_t p = 0; p < text.size();) {
    const auto start = p;
    const char32_t c = common::text::next_code_point(text, p);
    // No name holds a NUL, and the full-text query must not either (it ends
    // the query's text there): it separates words as white space does.
    if (common::text::is_white_space(c) || c == U'\0') {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current.append(text.substr(start, p - start));
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

namespace {

// The words once each, in the order first typed: the same word twice adds a
// condition that every row it finds already meets.
std::vector<std::string> distinct_words(std::string_view text) {
  std::vector<std::string> out;
  for (auto& w : words(text))
    if (std::find(out.begin(), out.end(), w) == out.end()) out.push_back(std::move(w));
  return out;
}

}  // namespace

std::string_view bounded_text(std::string_view text) {
  std::size_t chars = 0, count = 0;
  bool in_word = false;
  for (std::size_t p = 0; p < text.size();) {
    const auto start = p;
    if (chars == kMaxTextChars) return text.substr(0, start);
    const char32_t c = common::text::next_code_point(text, p);
    ++chars;
    const bool blank = common::text::is_white_space(c) || c == U'\0';
    if (!blank && !in_word && count++ == kMaxWords) return text.substr(0, start);
    in_word = !blank;
  }
  return text;
}

std::string fts_prefix_query(std::string_view text) {
  std::string out;
  for (const auto& w : distinct_words(text)) {
    if (!out.empty()) out.push_back(' ');
    out.push_back('"');
    for (char c : w) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.append("\"*");
  }
  return out;
}

std::string like_pattern(std::string_view word) { return library::rank::like_contains(word); }

std::string like_clause(std::string_view column, std::size_t n, std::size_t first) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += fmt::format("{}x.{} LIKE ?{} ESCAPE '\\'", i ? " AND " : "", column, first + i);
  return out;
}

std::string project_guard(SearchKind kind, bool hidden_shown) {
  if (kind != SearchKind::project || hidden_shown) return {};
  return " AND NOT EXISTS (SELECT 1 FROM user_marks hp_ WHERE hp_.entity_type = 'project' AND hp_.entity_id = x.id AND "
         "hp_.hidden = 1)";
}

std::string title_case(std::string_view text) {
  if (text.empty()) return {};
  std::size_t p = 0;
  common::text::next_code_point(text, p);
  return common::text::to_upper(text.substr(0, p)).append(text.substr(p));
}

std::string parent_folder(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    const auto j = std::min(path.find('/', i), path.size());
    const auto part = path.substr(i, j - i);
    if (!part.empty() && !(part == "." && i > 0)) parts.push_back(part);
    i = j + 1;
  }
  if (parts.size() < 2) return {};
  const auto parent = parts[parts.size() - 2];
  if (parent == ".." || parent == ".") return {};
  return common::text::lossy_utf8(parent);
}

std::optional<std::string> bpm_label(std::optional<double> tempo) {
  if (!tempo || !std::isfinite(*tempo) || *tempo <= 0) return std::nullopt;
  const double rounded = std::round(*tempo * 10.0) / 10.0;
  const double whole = std::round(rounded);
  const auto text = std::abs(rounded - whole) < DBL_EPSILON ? common::text::plain_double(whole)
                                                            : common::text::plain_double(rounded);
  return fmt::format("{} BPM", text);
}

namespace {

// A name or path as SQLite's own text conversion shows it: the full-text
// index also finds rows whose name was stored as a blob (its bytes) or a
// number (its digits), so those are read as text too, made valid UTF-8.
std::string shown_text(const SQLite::Column& c) {
  if (c.isText()) return c.getString();
  if (c.isNull()) detail::wrong_type(c, "text");
  return common::text::lossy_utf8(c.getString());
}

}  // namespace

Result<Candidate> row_to_candidate(SearchKind k, SQLite::Statement& s) {
  return detail::guarded([&] {
    using namespace detail;
    const auto text_at = [&](int i) { return shown_text(s.getColumn(i)); };
    Candidate c;
    c.id = col_i64(s.getColumn(0));
    c.title = text_at(1);
    auto non_empty = [](std::string t) { return t.empty() ? std::nullopt : std::optional<std::string>(std::move(t)); };
    switch (k) {
      case SearchKind::project: {
        const auto root = text_at(2);
        c.subtitle = parent_folder(root);
        c.detail = bpm_label(col_opt_f64(s.getColumn(3)));
        c.reveal_path = non_empty(root);
        c.match_text = root;
        c.uses = 1;
        c.starred = col_flag(s.getColumn(4));
        break;
      }
      case SearchKind::plugin: {
        c.subtitle = text_at(2);
        const auto format = text_at(3);
        c.detail = format == "native" ? std::string("Ableton device") : common::text::to_upper(format);
        c.match_text = c.subtitle;
        c.uses = col_i64(s.getColumn(4));
        c.starred = col_flag(s.getColumn(5));
        break;
      }
      case SearchKind::sample: {
        const auto path = text_at(2);
        c.subtitle = parent_folder(path);
        c.reveal_path = non_empty(path);
        c.match_text = path;
        c.uses = col_i64(s.getColumn(3));
        c.starred = col_flag(s.getColumn(4));
        break;
      }
      case SearchKind::preset: {
        c.subtitle = text_at(2);
        c.detail = non_empty(title_case(text_at(3)));
        c.reveal_path = non_empty(text_at(4));
        c.match_text = c.subtitle;
        c.starred = col_flag(s.getColumn(5));
        c.edited_default = text_at(6) == "default";
        break;
      }
      case SearchKind::playlist: {
        const auto kind = text_at(2);
        c.subtitle = title_case(kind);
        const auto count = col_i64(s.getColumn(4));
        c.detail = count == 1 ? std::string("1 item") : fmt::format("{} items", count);
        c.reveal_path = non_empty(text_at(3));
        c.match_text = kind;
        break;
      }
    }
    return c;
  });
}

Result<std::int64_t> total_for(Library& lib, SearchKind k, const std::string& fts, const std::vector<std::string>& likes,
                               bool hidden_shown) {
  const auto i = info(k);
  if (k == SearchKind::playlist) {
    std::vector<SqlValue> params(likes.begin(), likes.end());
    const auto sql = fmt::format("SELECT count(*) FROM {} x WHERE ({})", i.table, like_clause(i.like_column, likes.size(), 1));
    return detail::guarded([&] {
      auto s = lib.cached(sql.c_str());
      detail::bind_all(*s, params);
      s->executeStep();
      return detail::col_i64(s->getColumn(0));
    });
  }
  // Counted as: every row of the kind's table that is among the full-text
  // matches or matches every LIKE pattern, is not hidden, and (samples) is
  // present. The full-text matches, the hidden marks and the present projects
  // are read first as sorted id lists and handed to the counting statement,
  // which tests each row against them in memory: testing membership in a
  // subquery's temporary index, or joining each use to its wide projects row,
  // cost several times the scan itself.
  auto db = lib.conn().getHandle();
  if (auto r = ensure_id_sets(db); !r) return fail(r);
  // One read transaction, so that the lists and the count see the same rows.
  return in_savepoint(lib, "search_total", [&]() -> Result<std::int64_t> {
    IdSet matches, hidden;
    {
      const Binding p[] = {fts};
      auto r = read_ids(db, fmt::format("SELECT rowid FROM {0} WHERE {0} MATCH ?1", i.fts), p, matches);
      if (!r) return fail(r);
    }
    const bool exclude_hidden = k != SearchKind::project || !hidden_shown;
    if (exclude_hidden) {
      const Binding p[] = {std::string(i.mark_type)};
      auto r = read_ids(db, "SELECT entity_id FROM user_marks WHERE entity_type = ?1 AND hidden = 1", p, hidden);
      if (!r) return fail(r);
    }
    std::shared_ptr<const IdSet> present;
    if (k == SearchKind::sample) {
      auto r = present_samples(lib);
      if (!r) return fail(r);
      present = std::move(*r);
    }
    // The same count in memory, over the kept rows of the kind, when every
    // pattern can be tested there as LIKE would.
    if (!likes.empty()) {
      if (const auto literals = like_literals(db, likes)) {
        auto rows = like_rows(lib, k);
        if (!rows) return fail(rows);
        const auto& r = **rows;
        std::int64_t count = 0;
        for (std::size_t n = 0; n < r.ids.size(); ++n) {
          const auto id = r.ids[n];
          bool found = !matches.empty() && matches.contains(id);
          if (!found && r.tested[n]) {
            found = true;
            const auto* z = reinterpret_cast<const unsigned char*>(r.texts[n].c_str());
            for (const auto& l : *literals) found = found && detail::like_holds(z, l);
          }
          if (!found || (exclude_hidden && hidden.contains(id)) || (present && !present->contains(id))) continue;
          ++count;
        }
        return count;
      }
    }
    // Parameters are numbered as the statement uses them; an empty list is not tested at all.
    std::vector<Binding> params;
    auto param = [&](Binding b) {
      params.push_back(std::move(b));
      return params.size();
    };
    std::string sql = fmt::format("SELECT count(*) FROM {} x WHERE (", i.table);
    if (!matches.empty()) sql += fmt::format("search_id_in(?{}, x.id) OR ", param(&matches));
    sql += fmt::format("({}))", like_clause(i.like_column, likes.size(), params.size() + 1));
    for (const auto& l : likes) param(l);
    if (exclude_hidden && !hidden.empty()) sql += fmt::format(" AND NOT search_id_in(?{}, x.id)", param(&hidden));
    if (k == SearchKind::sample) sql += kSamplePresence;
    const PresentScope scope(present.get());
    return count_raw(db, sql, params);
  });
}

namespace {

// Whether every mark of the kind is hidden by exactly 0 or 1: then a
// candidate's exclusion of marked-hidden rows (hidden not 0) and the total's
// (hidden = 1) leave out the same rows.
Result<bool> hidden_marks_plain(sqlite3* db, SearchKind k) {
  const auto* type = info(k).mark_type;
  if (!type || k == SearchKind::project) return true;  // projects use hidden = 1 in both places
  auto s = prepare_raw(db, "SELECT EXISTS (SELECT 1 FROM user_marks WHERE entity_type = ?1 AND (hidden IS NULL OR "
                           "hidden NOT IN (0, 1)))");
  if (!s) return fail(s);
  if (auto r = bind_raw(db, s->get(), 1, std::string(type)); !r) return fail(r);
  const int rc = sqlite3_step(s->get());
  if (rc != SQLITE_ROW) return std::unexpected(db_error(db, rc));
  return sqlite3_column_int(s->get(), 0) == 0;
}

// The top-up's rows found in memory, over the kept names: every row the
// kind may find whose name holds every word, but for the full-text rows,
// when there are no more than the top-up reads (the statement then meets
// them all, in whatever order it scans); nothing when there are more, or a
// word cannot be tested in memory as LIKE tests it. Few names hold such
// words, and the statement read every name to learn it.
Result<std::optional<std::vector<std::int64_t>>> few_top_up_rows(Library& lib, SearchKind k,
                                                                 const std::vector<std::string>& likes,
                                                                 const IdSet& admitted,
                                                                 const std::vector<Candidate>& found) {
  using Out = std::optional<std::vector<std::int64_t>>;
  const auto literals = like_literals(lib.conn().getHandle(), likes);
  if (!literals || literals->empty()) return Out{};
  auto kept = like_rows(lib, k);
  if (!kept) return fail(kept);
  const auto& rows = **kept;
  std::vector<std::int64_t> skip;
  for (const auto& c : found) skip.push_back(c.id);
  std::sort(skip.begin(), skip.end());
  std::vector<std::int64_t> out;
  for (std::size_t n = 0; n < rows.ids.size(); ++n) {
    const auto id = rows.ids[n];
    if (!rows.tested[n] || !admitted.contains(id) || std::binary_search(skip.begin(), skip.end(), id)) continue;
    const auto* z = reinterpret_cast<const unsigned char*>(rows.texts[n].c_str());
    bool holds = true;
    for (const auto& l : *literals) holds = holds && detail::like_holds(z, l);
    if (!holds) continue;
    if (out.size() == kTopUpRows) return Out{};
    out.push_back(id);
  }
  return Out(std::move(out));
}

Result<std::optional<SearchGroup>> kind_group(Library& lib, SearchKind k, std::string_view text, std::uint64_t per_group,
                                              bool hidden_shown) {
  const auto fts = fts_prefix_query(text);
  const auto ws = distinct_words(text);
  std::vector<std::string> likes;
  for (const auto& w : ws) likes.push_back(like_pattern(w));
  const std::uint64_t limit = k == SearchKind::playlist ? std::max(per_group, kPlaylistMinimum) : per_group;
  std::vector<Candidate> candidates;
  std::shared_ptr<const IdSet> present;
  if (k == SearchKind::sample) {
    if (auto r = ensure_id_sets(lib.conn().getHandle()); !r) return fail(r);
    auto r = present_samples(lib);
    if (!r) return fail(r);
    present = std::move(*r);
  }
  const PresentScope scope(present.get());
  auto read = [&](const std::string& sql, std::span<const SqlValue> params) -> Result<void> {
    return detail::guarded([&]() -> Result<void> {
      auto s = lib.cached(sql.c_str());
      detail::bind_all(*s, params);
      while (s->executeStep()) {
        auto c = row_to_candidate(k, *s);
        if (!c) return fail(c);
        candidates.push_back(std::move(*c));
      }
      return {};
    });
  };
  std::size_t fts_rows = 0;
  std::shared_ptr<const IdSet> admitted;
  if (k != SearchKind::playlist) {
    if (auto r = ensure_id_sets(lib.conn().getHandle()); !r) return fail(r);
    auto kept = admitted_rows(lib, k, hidden_shown);
    if (!kept) return fail(kept);
    admitted = std::move(*kept);
    const AdmittedScope admitted_scope(admitted.get());
    // The index's settings are not kept: a change of them reaches no change
    // hook (their table has no row ids), and reading them is one lookup.
    int rc = SQLITE_OK;
    const auto plain = detail::ranks_by_plain_bm25(lib.conn().getHandle(), info(k).fts, &rc);
    if (!plain) return std::unexpected(db_error(lib.conn().getHandle(), rc));
    std::shared_ptr<const detail::TokenCounts> lengths;
    if (*plain) {
      auto r = rank_lengths(lib, k);
      if (!r) return fail(r);
      lengths = std::move(*r);
    }
    const detail::TokenCountsScope lengths_scope(lengths.get());
    const SqlValue p[] = {fts};
    if (auto r = read(fts_statement(k, *plain), p); !r) return fail(r);
    fts_rows = candidates.size();
  }
  std::optional<std::size_t> top_up_rows;
  if (candidates.size() < limit) {
    std::optional<std::vector<std::int64_t>> few;
    if (admitted) {
      auto r = few_top_up_rows(lib, k, likes, *admitted, candidates);
      if (!r) return fail(r);
      few = std::move(*r);
    }
    if (few) {
      if (!few->empty()) {
        std::string ids;
        for (const auto id : *few) ids += fmt::format("{}{}", ids.empty() ? "" : ",", id);
        const auto sql = fmt::format("{} WHERE x.id IN ({})", select_of(k, fmt::format("{} x", info(k).table)), ids);
        if (auto r = read(sql, {}); !r) return fail(r);
      }
    } else {
      std::vector<SqlValue> p(likes.begin(), likes.end());
      if (auto r = read(top_up_statement(k, ws.size(), hidden_shown, candidates), p); !r) return fail(r);
    }
    top_up_rows = candidates.size() - fts_rows;
  }
  SearchGroup g;
  g.kind = k;
  for (auto& c : candidates) {
    const auto sc = rank::score(text, c.title, c.match_text, c.uses, c.starred);
    if (!sc) continue;
    g.hits.push_back({std::move(c.title), std::move(c.subtitle), std::move(c.detail), std::move(c.reveal_path), c.id,
                      *sc, c.edited_default, k});
  }
  if (g.hits.empty()) return std::optional<SearchGroup>{};
  rank::sort_by_score(g.hits);
  // When the full-text step and the top-up both read fewer rows than they
  // may, they read every matching row between them (the top-up leaves out
  // the full-text rows), so that count is the total and the kind's table is
  // not read a second time.
  std::optional<std::int64_t> total;
  if (top_up_rows && fts_rows < kFtsRows && *top_up_rows < kTopUpRows) {
    auto plain = hidden_marks_plain(lib.conn().getHandle(), k);
    if (!plain) return fail(plain);
    if (*plain) total = static_cast<std::int64_t>(fts_rows + *top_up_rows);
  }
  if (!total) {
    auto counted = total_for(lib, k, fts, likes, hidden_shown);
    if (!counted) return fail(counted);
    total = *counted;
  }
  g.total = *total;
  if (g.hits.size() > limit) g.hits.resize(limit);
  if (k == SearchKind::playlist) g.total = std::min<std::int64_t>(g.total, static_cast<std::int64_t>(g.hits.size()));
  return std::optional<SearchGroup>(std::move(g));
}

}  // namespace

Result<std::optional<SearchGroup>> search_kind(Library& lib, SearchKind k, std::string_view text,
                                               std::uint64_t per_group, bool hidden_shown) {
  text = bounded_text(text);
  if (fts_prefix_query(text).empty()) return std::optional<SearchGroup>{};
  // Candidates, top-up and total read one state of the library.
  return in_savepoint(lib, "search_kind",
                      [&] { return kind_group(lib, k, text, per_group, hidden_shown); });
}

namespace {

constexpr SearchKind kKinds[] = {SearchKind::project, SearchKind::plugin, SearchKind::sample, SearchKind::preset,
                                 SearchKind::playlist};

// The groups in the order shown: best first score first, a kind without hits last.
std::vector<SearchGroup> ordered(std::vector<std::optional<SearchGroup>> found) {
  std::vector<SearchGroup> groups;
  for (auto& g : found)
    if (g) groups.push_back(std::move(*g));
  std::stable_sort(groups.begin(), groups.end(), [](const SearchGroup& a, const SearchGroup& b) {
    const auto best = [](const SearchGroup& g) {
      return g.hits.empty() ? std::optional<std::int64_t>() : std::optional<std::int64_t>(g.hits.front().score);
    };
    return best(a) > best(b);  // an empty hit list (nullopt) ranks below any score
  });
  return groups;
}

Result<bool> hidden_projects_shown(Library& lib) {
  auto shown = query::get_meta_conn(lib.conn(), query::keys::show_hidden_projects);
  if (!shown) return fail(shown);
  return *shown && **shown == "on";
}

// The kinds in lanes that run at once, each lane on a handle of its own: the
// samples (the longest) on the caller's handle, the projects on a second and
// the rest on a third, so that a search takes about as long as its longest
// kind rather than as all of them.
constexpr std::size_t kLanes = 3;
constexpr std::size_t kLaneOf[] = {1, 2, 0, 2, 2};  // by kind, as in kKinds

// One read transaction on each lane's handle, all on the same state of the
// library: their reads begin one after another, and the log index's commit
// counter, the same before the first and after the last, says that no
// commit came in between. Ends them all when it goes out of scope.
class SharedSnapshot {
 public:
  explicit SharedSnapshot(std::array<Library*, kLanes> handles) : handles_(handles) {}
  SharedSnapshot(const SharedSnapshot&) = delete;
  SharedSnapshot& operator=(const SharedSnapshot&) = delete;
  ~SharedSnapshot() { end(false); }

  // Whether the transactions began on one state; none is left open when not.
  Result<bool> begin() {
    const auto before = detail::log_position(handles_[0]->conn().getHandle());
    for (auto* h : handles_) {
      if (auto r = h->settle_before_read(); !r) return fail(r);
      auto* db = h->conn().getHandle();
      if (auto r = exec_raw(db, "SAVEPOINT search_all"); !r) return fail(r);
      ++open_;
      if (auto r = begin_read(db); !r) return fail(r);
    }
    const auto after = detail::log_position(handles_[0]->conn().getHandle());
    if (before && after && before->counter == after->counter) return true;
    end(false);
    return false;
  }
  // Releases the transactions (rolled back first when `ok` is false).
  Result<void> end(bool ok) {
    Result<void> out;
    for (; open_ > 0; --open_) {
      auto* db = handles_[open_ - 1]->conn().getHandle();
      if (!ok) (void)exec_raw(db, "ROLLBACK TO search_all");
      if (auto r = exec_raw(db, "RELEASE search_all"); !r && out) out = r;
    }
    return out;
  }

 private:
  std::array<Library*, kLanes> handles_;
  std::size_t open_ = 0;
};

// The groups read in lanes, or nothing when the handles cannot share one
// state (a library in memory, an open transaction, commits that keep
// coming): the caller then reads kind after kind.
Result<std::optional<std::vector<SearchGroup>>> search_in_lanes(Library& lib, std::string_view text,
                                                                std::uint64_t per_group) {
  using Out = std::optional<std::vector<SearchGroup>>;
  if (!sqlite3_get_autocommit(lib.conn().getHandle())) return Out{};
  std::array<Library*, kLanes> handles{&lib};
  for (std::size_t i = 1; i < kLanes; ++i) {
    auto h = lib.companion(i - 1);
    if (!h) return fail(h);
    if (!*h) return Out{};
    handles[i] = *h;
  }
  std::vector<std::unique_ptr<interrupt::QueryScope>> stoppable;
  for (std::size_t i = 1; i < kLanes; ++i) stoppable.push_back(std::make_unique<interrupt::QueryScope>(*handles[i]));
  SharedSnapshot snapshot(handles);
  bool shared = false;
  for (int attempt = 0; attempt < 3 && !shared; ++attempt) {
    auto r = snapshot.begin();
    if (!r) return fail(r);
    shared = *r;
  }
  if (!shared) return Out{};
  auto shown = hidden_projects_shown(lib);
  if (!shown) return fail(shown);
  const bool hidden_shown = *shown;
  using Groups = std::vector<std::optional<SearchGroup>>;
  auto lane = [&](std::size_t n) -> Result<Groups> {
    Groups out(std::size(kKinds));
    for (std::size_t k = 0; k < std::size(kKinds); ++k) {
      if (kLaneOf[k] != n) continue;
      if (auto r = interrupt::check_running(); !r) return fail(r);
      auto g = kind_group(*handles[n], kKinds[k], text, per_group, hidden_shown);
      if (!g) return fail(g);
      out[k] = std::move(*g);
    }
    return out;
  };
  std::vector<std::future<Result<Groups>>> others;
  for (std::size_t n = 1; n < kLanes; ++n) others.push_back(std::async(std::launch::async, lane, n));
  std::vector<Result<Groups>> results;
  results.push_back(lane(0));
  for (auto& f : others) results.push_back(f.get());
  Groups found(std::size(kKinds));
  for (auto& r : results) {
    if (!r) return fail(r);  // the snapshot rolls back as it goes
    for (std::size_t k = 0; k < found.size(); ++k)
      if (r->at(k)) found[k] = std::move(r->at(k));
  }
  if (auto r = snapshot.end(true); !r) return fail(r);
  return Out(ordered(std::move(found)));
}

}  // namespace

Result<std::vector<SearchGroup>> search_within(Library& lib, std::string_view text, std::uint64_t per_group) {
  text = bounded_text(text);
  if (fts_prefix_query(text).empty()) return std::vector<SearchGroup>{};
  if (auto r = interrupt::check_running(); !r) return fail(r);
  const interrupt::QueryScope stoppable(lib);
  auto lanes = search_in_lanes(lib, text, per_group);
  if (!lanes) return fail(lanes);
  if (*lanes) return std::move(**lanes);
  auto shown = hidden_projects_shown(lib);
  if (!shown) return fail(shown);
  std::vector<std::optional<SearchGroup>> found;
  for (auto k : kKinds) {
    if (auto r = interrupt::check_running(); !r) return fail(r);
    auto g = search_kind(lib, k, text, per_group, *shown);
    if (!g) return fail(g);
    found.push_back(std::move(*g));
  }
  return ordered(std::move(found));
}

}  // namespace library::search

namespace library::search::rank {

namespace {

bool word_start_match(std::string_view title, std::string_view lower_word) {
  char32_t prev = 0;
  bool first = true;
  for (std::size_t p = 0; p < title.size();) {
    const auto at = p;
    const char32_t c = common::text::next_code_point(title, p);
    const bool starts = first || prev == U' ' || prev == U'-' || prev == U'.' || prev == U'/' || prev == U'_' ||
                        (common::text::is_lowercase(prev) && common::text::is_uppercase(c));
    if (starts && common::text::to_lower(title.substr(at)).starts_with(lower_word)) return true;
    prev = c;
    first = false;
  }
  return false;
}

}  // namespace

std::optional<std::int64_t> score(std::string_view text, std::string_view title, std::string_view match_text,
                                  std::int64_t uses, bool starred) {
  const auto ws = words(text);
  if (ws.empty()) return std::nullopt;
  const auto lower_title = common::text::to_lower(title);
  std::optional<std::string> lower_match;
  std::int64_t sum = 0;
  for (const auto& w : ws) {
    const auto lw = common::text::to_lower(w);
    std::int64_t points = 0;
    if (lower_title == lw) points = 1000;
    else if (lower_title.starts_with(lw)) points = 800;
    else if (word_start_match(title, lw)) points = 600;
    else if (lower_title.find(lw) != std::string::npos) points = 400;
    else {
      if (!lower_match) lower_match = common::text::to_lower(match_text);
      if (lower_match->find(lw) != std::string::npos) points = 200;
      else return std::nullopt;
    }
    sum += points;
  }
  std::int64_t chars = 0;
  for (std::size_t p = 0; p < title.size();) {
    common::text::next_code_point(title, p);
    ++chars;
  }
  return sum / static_cast<std::int64_t>(ws.size()) + std::clamp<std::int64_t>(uses, 0, kUsesCap) + (starred ? 50 : 0) -
         std::min<std::int64_t>(chars, 120);
}

void sort_by_score(std::vector<SearchHit>& hits) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i) keys.emplace_back(common::text::to_lower(hits[i].title), i);
  std::vector<std::size_t> order(hits.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (hits[a].score != hits[b].score) return hits[a].score > hits[b].score;
    if (keys[a].first != keys[b].first) return keys[a].first < keys[b].first;
    return hits[a].id < hits[b].id;
  });
  std::vector<SearchHit> sorted;
  sorted.reserve(hits.size());
  for (auto i : order) sorted.push_back(std::move(hits[i]));
  hits = std::move(sorted);
}

}  // namespace library::search::rank

#pragma once
// What the search's files share: the kinds' tables, the id lists its
// statements test through the SQL functions registered on the connection,
// the statements it runs on the raw handle, the lists it keeps on the handle
// between searches, and the steps one file hands another. search.cpp holds
// the entry points (one kind; every kind in lanes), search_candidates.cpp a
// kind's candidates and their scores, search_totals.cpp a kind's total,
// search_text.cpp the typed words and the hits' texts and scores,
// search_sql.cpp the SQL functions and the raw statements, search_kept.cpp
// the lists kept on the handle.

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "library/search/search.hpp"
#include "search/search_text_rank.hpp"
#include "store/sql_util.hpp"

namespace library::search::internal {

using detail::fail;

struct KindInfo {
  const char* fts;    // nullptr for playlists
  const char* table;
  const char* like_column;
  const char* mark_type;  // entity type in user_marks; nullptr for playlists
};

KindInfo info(SearchKind k);

// A sample is found only while a present project uses it or it lies in an
// indexed sample folder: "search_present" tests the id list of those samples
// (kept on the handle, see present_samples) in memory.
constexpr const char* kSamplePresence = " AND search_present(x.id)";
constexpr const char* kUnhidden = " AND COALESCE(m.hidden, 0) = 0";

// The score adds a candidate's usage figure only up to this many projects, so
// the distinct projects are counted no further: a plug-in on almost every
// project would otherwise have all its devices read for each search.
constexpr std::int64_t kUsesCap = 100;

// ------------------------------------------------------------- id lists
//
// A sorted list of row ids handed to one statement through
// sqlite3_bind_pointer; the connection function search_id_in(list, id) tells
// whether the id is in it (a binary search in memory). Nothing outlives the
// statement: the list belongs to the caller's stack frame.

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

// Id lists of the search running on this thread, each tested by a function
// of one argument: the present samples ("search_present") and the rows a
// search may find ("search_admitted"). A scope hands its list to the function
// while it lives.
enum ListSlot { kPresentList, kAdmittedList, kListSlots };

template <ListSlot Slot>
class ListScope {
 public:
  explicit ListScope(const IdSet* list);
  ~ListScope();
  ListScope(const ListScope&) = delete;
  ListScope& operator=(const ListScope&) = delete;

 private:
  const IdSet* previous_;
};
extern template class ListScope<kPresentList>;
extern template class ListScope<kAdmittedList>;
using PresentScope = ListScope<kPresentList>;
using AdmittedScope = ListScope<kAdmittedList>;

// ------------------------------------------------------------- raw statements

LibraryError db_error(sqlite3* db, int rc);

struct StmtCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using RawStmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

Result<RawStmt> prepare_raw(sqlite3* db, const std::string& sql);
Result<void> exec_raw(sqlite3* db, const char* sql);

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
Result<void> ensure_id_sets(sqlite3* db);

// A text parameter or an id list.
using Binding = std::variant<std::string, const IdSet*>;

Result<void> bind_raw(sqlite3* db, sqlite3_stmt* s, int index, const Binding& b);
Result<void> read_ids(sqlite3* db, const std::string& sql, std::span<const Binding> params, IdSet& out);
Result<std::int64_t> count_raw(sqlite3* db, const std::string& sql, std::span<const Binding> params);
// Starts the read of the open transaction, when none has started, so that
// what the handle keeps is checked against the state its statements read.
Result<void> begin_read(sqlite3* db);

// ------------------------------------------------------------- kept lists

// The samples a search may find, kept on the handle until the library changes.
Result<std::shared_ptr<const IdSet>> present_samples(Library& lib);
// The rows of a kind a search may find (not hidden; samples also present).
Result<std::shared_ptr<const IdSet>> admitted_rows(Library& lib, SearchKind k, bool hidden_shown);
// Each full-text row's token count for "search_rank".
Result<std::shared_ptr<const detail::TokenCounts>> rank_lengths(Library& lib, SearchKind k);

// A kind's rows with the column its LIKE patterns test, kept on the handle
// until that column or the rows change: a total tests each typed word against
// them in memory instead of reading every row of the kind's wide table.
struct LikeRows {
  std::vector<std::int64_t> ids;
  std::vector<std::string> texts;  // the column as LIKE reads it: its text up to a NUL byte
  std::vector<bool> tested;        // false where LIKE never matches (NULL; a blob, in builds that say so)
};

Result<std::shared_ptr<const LikeRows>> like_rows(Library& lib, SearchKind k);
// The characters each "%word%" pattern tests, when LIKE's test can be made in
// memory.
std::optional<std::vector<std::vector<std::uint32_t>>> like_literals(sqlite3* db, const std::vector<std::string>& patterns);

// ------------------------------------------------------------- steps

// The words once each, in the order first typed.
std::vector<std::string> distinct_words(std::string_view text);
// Whether every mark of the kind is hidden by exactly 0 or 1.
Result<bool> hidden_marks_plain(sqlite3* db, SearchKind k);
// One kind's group: its candidates, scored, and its total.
Result<std::optional<SearchGroup>> kind_group(Library& lib, SearchKind k, std::string_view text, std::uint64_t per_group,
                                              bool hidden_shown);

}  // namespace library::search::internal

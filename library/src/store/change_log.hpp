#pragma once
// What each commit of this process changed in a library file, so that a
// handle can keep the figures a commit cannot have touched.
//
// Every connection opened through library::Library notes, while it writes,
// the rows it adds or removes and the columns it changes per table (SQLite's
// pre-update hook). The file system layer below (wal_write_buffer.hpp) sees
// each write transaction begin and end at the log's write lock: it reads the
// log index's transaction counter when the lock is taken and again before it
// is given up, and records the step between the two with what the
// connection noted. A step taken by anything else (another process, a
// checkpoint that starts the log over, a rebuilt log index) is recorded as
// unknown, or not at all; a reader that cannot account for every step from
// its counter to the current one treats the whole library as changed.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace library::detail {

// A table and a column index, or kAllRows when rows came or went (or a
// row moved to another rowid): every reader of the table is touched then.
// Tables that hold rows of several kinds of thing (marks, notes) name the
// kind of the changed rows after the table, as "table\x1fkind".
using ColumnChange = std::pair<std::string, int>;
inline constexpr int kAllRows = -1;
inline constexpr char kKindMark = '\x1f';

// The column that tells the kind of a row, per table that has one.
struct KindColumn {
  std::string table;
  int column;
};

// Orders changes by table name, then column, and finds one by a name
// the set does not own: noting a change already noted allocates nothing.
struct ColumnChangeLess {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    const int c = std::string_view(a.first).compare(std::string_view(b.first));
    return c < 0 || (c == 0 && a.second < b.second);
  }
};

// What one connection changed in its write transaction under way.
struct PendingChanges {
  std::set<ColumnChange, ColumnChangeLess> changes;
  std::vector<KindColumn> kinds;
  // Set by the commit hook: the end of the write lock that follows is a
  // commit of these changes, not a rollback or a log rebuild.
  bool committing = false;
  // The table (of no kind column) whose every row was last noted as changed:
  // its further inserts and deletes add nothing until the changes are taken.
  std::string all_rows_noted;

  void clear() {
    changes.clear();
    all_rows_noted.clear();
    committing = false;
  }
};

// Installs the pre-update, commit and rollback hooks that fill `pending`
// (which outlives the connection's use of it).
void watch_changes(sqlite3* db, PendingChanges* pending);

// The log's write lock of file `name` was held from counter `from` to `to`;
// `pending` is null when the step was no commit of a watched connection.
// Clears `pending` after recording it.
void note_commit(const char* name, std::uint32_t from, std::uint32_t to, PendingChanges* pending);
// A connection of this process opened or closed the file: the record of a
// file lives while one is open (a new file under the same name starts over).
void file_opened(const char* name);
void file_closed(const char* name);

// Every change recorded from counter `from` to `to`, or nothing when some
// step in between is not accounted for.
std::optional<std::vector<ColumnChange>> changes_between(const char* name, std::uint32_t from, std::uint32_t to);

}  // namespace library::detail

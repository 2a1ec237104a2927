// The pre-update hook's functions are declared only when asked for; the
// system's SQLite is built with them.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "store/change_log.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace library::detail {
namespace {

// Steps kept per file: a reader further behind than that (a scan commits
// one transaction per project) finds its step gone and starts over.
constexpr std::size_t kKeptSteps = 256;

struct Step {
  std::uint32_t from;
  std::uint32_t to;
  bool known;
  std::vector<ColumnChange> changes;
};

struct FileLog {
  int open = 0;
  std::deque<Step> steps;
};

std::mutex g_mutex;
std::unordered_map<std::string, FileLog>& logs() {
  static auto* map = new std::unordered_map<std::string, FileLog>;  // outlives connections closed at exit
  return *map;
}

// Full-text tables keep their index in shadow tables named after them; a
// change there is a change of the full-text table's rows.
constexpr std::string_view kShadowSuffixes[] = {"_data", "_idx", "_content", "_docsize", "_config"};

void note_once(PendingChanges& p, std::string_view table, int column) {
  if (!p.changes.contains(std::pair{table, column})) p.changes.emplace(std::string(table), column);
}

// Called for every row a write touches, full-text index rows included, so
// a table already noted costs a lookup and nothing more.
void note_table(PendingChanges& p, std::string_view name, int column) {
  note_once(p, name, column);
  for (const auto suffix : kShadowSuffixes)
    if (name.size() > suffix.size() && name.ends_with(suffix))
      note_once(p, name.substr(0, name.size() - suffix.size()), kAllRows);
}

bool same_value(sqlite3_value* a, sqlite3_value* b) {
  const int type = sqlite3_value_type(a);
  if (type != sqlite3_value_type(b)) return false;
  switch (type) {
    case SQLITE_NULL:
      return true;
    case SQLITE_INTEGER:
      return sqlite3_value_int64(a) == sqlite3_value_int64(b);
    case SQLITE_FLOAT: {
      const double x = sqlite3_value_double(a), y = sqlite3_value_double(b);
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default: {
      const void* x = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(a)) : sqlite3_value_blob(a);
      const int nx = sqlite3_value_bytes(a);
      const void* y = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(b)) : sqlite3_value_blob(b);
      const int ny = sqlite3_value_bytes(b);
      return nx == ny && (nx == 0 || std::memcmp(x, y, static_cast<std::size_t>(nx)) == 0);
    }
  }
}

// The names a change of this row is noted under, for a table whose rows
// are of several kinds: the table with the kind of the row before and after
// the change.
std::vector<std::string> kind_names(const KindColumn& kind, sqlite3* db, int op, const char* table) {
  std::vector<std::string> names;
  for (const bool old : {true, false}) {
    if ((old && op == SQLITE_INSERT) || (!old && op == SQLITE_DELETE)) continue;
    sqlite3_value* v = nullptr;
    const int rc = old ? sqlite3_preupdate_old(db, kind.column, &v) : sqlite3_preupdate_new(db, kind.column, &v);
    if (rc != SQLITE_OK || !v || sqlite3_value_type(v) != SQLITE_TEXT) return {table};  // of no known kind: every reader
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
    names.push_back(std::string(table) + kKindMark + std::string(text, static_cast<std::size_t>(sqlite3_value_bytes(v))));
  }
  return names;
}

void on_preupdate(void* arg, sqlite3* db, int op, const char* database, const char* table, sqlite3_int64 old_key,
                  sqlite3_int64 new_key) {
  auto& p = *static_cast<PendingChanges*>(arg);
  if (std::strcmp(database, "main") != 0) return;  // the connection's own temporary tables
  const bool whole_row = op != SQLITE_UPDATE || old_key != new_key;
  // A scan's writer inserts thousands of rows into one table after another.
  if (whole_row && p.all_rows_noted == table) return;
  const auto kind = std::find_if(p.kinds.begin(), p.kinds.end(), [&](const KindColumn& k) { return k.table == table; });
  std::vector<std::string> names;
  if (kind != p.kinds.end()) names = kind_names(*kind, db, op, table);
  const auto note = [&](int column) {
    if (names.empty()) return note_table(p, table, column);
    for (const auto& name : names) note_table(p, name, column);
  };
  if (whole_row) {
    note(kAllRows);
    if (kind == p.kinds.end()) p.all_rows_noted = table;
    return;
  }
  const int n = sqlite3_preupdate_count(db);
  for (int i = 0; i < n; ++i) {
    sqlite3_value* before = nullptr;
    sqlite3_value* after = nullptr;
    if (sqlite3_preupdate_old(db, i, &before) != SQLITE_OK || sqlite3_preupdate_new(db, i, &after) != SQLITE_OK ||
        !before || !after) {
      note(kAllRows);
      return;
    }
    if (!same_value(before, after)) note(i);
  }
}

int on_commit(void* arg) {
  static_cast<PendingChanges*>(arg)->committing = true;
  return 0;
}

void on_rollback(void* arg) {
  auto& p = *static_cast<PendingChanges*>(arg);
  p.clear();
}

}  // namespace

void watch_changes(sqlite3* db, PendingChanges* pending) {
  sqlite3_preupdate_hook(db, on_preupdate, pending);
  sqlite3_commit_hook(db, on_commit, pending);
  sqlite3_rollback_hook(db, on_rollback, pending);
}

void note_commit(const char* name, std::uint32_t from, std::uint32_t to, PendingChanges* pending) {
  Step step{from, to, pending && pending->committing, {}};
  if (step.known) step.changes.assign(pending->changes.begin(), pending->changes.end());
  if (pending) pending->clear();
  std::lock_guard lock(g_mutex);
  auto& log = logs()[name];
  log.steps.push_back(std::move(step));
  if (log.steps.size() > kKeptSteps) log.steps.pop_front();
}

void file_opened(const char* name) {
  std::lock_guard lock(g_mutex);
  ++logs()[name].open;
}

void file_closed(const char* name) {
  std::lock_guard lock(g_mutex);
  auto& map = logs();
  const auto it = map.find(name);
  if (it != map.end() && --it->second.open <= 0) map.erase(it);
}

std::optional<std::vector<ColumnChange>> changes_between(const char* name, std::uint32_t from, std::uint32_t to) {
  std::lock_guard lock(g_mutex);
  const auto& map = logs();
  const auto it = map.find(name);
  if (it == map.end()) return from == to ? std::optional<std::vector<ColumnChange>>(std::vector<ColumnChange>{})
                                         : std::nullopt;
  const auto& steps = it->second.steps;
  std::set<ColumnChange> all;
  std::uint32_t at = from;
  for (std::size_t guard = 0; at != to; ++guard) {
    if (guard > steps.size()) return std::nullopt;
    const auto step = std::find_if(steps.rbegin(), steps.rend(), [&](const Step& s) { return s.from == at; });
    if (step == steps.rend() || !step->known) return std::nullopt;
    all.insert(step->changes.begin(), step->changes.end());
    at = step->to;
  }
  return std::vector<ColumnChange>(all.begin(), all.end());
}

}  // namespace library::detail

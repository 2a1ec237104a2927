#include "library/store/library.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <cstring>

#include "store/change_log.hpp"
#include "common/paths.hpp"
#include "library/marks/preset_tags.hpp"
#include "library/rank/cut.hpp"
#include "library/rank/usage.hpp"
#include "library/store/schema.hpp"
#include "library/scan/tail_inputs.hpp"
#include "query/project_functions.hpp"
#include "store/sql_util.hpp"
#include "store/write_turns.hpp"
#include "store/wal_checkpoints.hpp"
#include "store/wal_write_buffer.hpp"

namespace library {
namespace {

// Read-write, create when missing, URI file names, no per-connection mutex.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x8046);
constexpr int kBusyTimeoutMs = 5000;
constexpr std::size_t kStatementCacheSize = 16;
constexpr std::int64_t kCacheSizeKib = -32768;
constexpr std::int64_t kMmapSize = 268435456;

constexpr const char* kCountObject = "SELECT count(*) FROM sqlite_master WHERE type IN ('table', 'trigger') AND name = ?1";

std::atomic<void (*)(int)> g_step_observer{nullptr};
std::atomic<void (*)()> g_inside_open{nullptr};

// SQLite counts every allocation it makes under one lock of the whole
// process unless told otherwise before it starts. Nothing here reads those
// counts, and a scan's connections (the writer's, the curation readers', the
// checkpoint helper's) allocate on threads of their own, all through that
// lock. Set while the program starts: SQLite refuses the setting once in use.
[[maybe_unused]] const bool g_no_allocation_counts = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

std::vector<schema::FinderIndex> missing_with(SQLite::Statement& count) {
  std::vector<schema::FinderIndex> missing;
  for (const auto& index : schema::finder_indexes()) {
    for (const auto name : index.names) {
      count.reset();
      count.bind(1, std::string(name));
      count.executeStep();
      const auto n = count.getColumn(0).getInt64();
      count.reset();
      if (n == 0) {
        missing.push_back(index);
        break;
      }
    }
  }
  return missing;
}

}  // namespace

namespace schema {
void set_step_observer(void (*observer)(int step)) { g_step_observer.store(observer); }
void notify_step_ran(int step) {
  if (auto* f = g_step_observer.load()) f(step);
}
}  // namespace schema

namespace detail {

// What a connection reads while figures are computed, and what it changes
// until it commits.
struct ConnectionWatch {
  PendingChanges pending;
  // A figure being computed: what it read, and the tables of which it
  // reads only rows of one kind.
  struct Computing {
    Library::ReadColumns reads;
    std::vector<std::pair<std::string, std::string>> kinds;
  };
  // Innermost last.
  std::vector<std::unique_ptr<Computing>> computing;
  // The set of the statement being prepared for the cache.
  Library::ReadColumns* preparing = nullptr;
};

namespace {

std::string lower(const char* text) {
  std::string out(text ? text : "");
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Notes each column a statement reads as it is prepared: reads come to the
// authorizer once per column named, and once with no column per table in a
// FROM clause.
int on_authorize(void* arg, int action, const char* table, const char* column, const char* database, const char*) {
  if (action != SQLITE_READ || !table) return SQLITE_OK;
  auto& w = *static_cast<ConnectionWatch*>(arg);
  if (w.computing.empty() && !w.preparing) return SQLITE_OK;
  if (database && std::strcmp(database, "main") != 0) return SQLITE_OK;
  const std::pair<std::string, std::string> read{lower(table), lower(column)};
  for (auto& c : w.computing) c->reads.insert(read);
  if (w.preparing) w.preparing->insert(read);
  return SQLITE_OK;
}

}  // namespace

void rollback_quietly(SQLite::Database& conn) noexcept {
  if (sqlite3_get_autocommit(conn.getHandle()) != 0) return;
  (void)conn.tryExec("ROLLBACK");
}
}  // namespace detail

std::expected<std::vector<schema::FinderIndex>, LibraryError> missing_finder_indexes(SQLite::Database& conn) {
  return detail::guarded([&] {
    SQLite::Statement count(conn, kCountObject);
    return missing_with(count);
  });
}

StatementLease::~StatementLease() {
  if (!s_) return;
  (void)s_->tryReset();
  try {
    s_->clearBindings();
  } catch (...) {
    // Clearing bindings cannot fail in SQLite; nothing to undo if it did.
  }
  *in_use_ = false;
}

StatementLease StatementSet::get(const char* sql) {
  for (auto& e : entries_) {
    if (e->sql != sql) continue;
    if (e->in_use) throw std::logic_error(std::string("statement leased twice: ") + sql);
    return StatementLease(*e->stmt, e->in_use);
  }
  entries_.push_back(std::make_unique<Entry>(Entry{sql, std::make_unique<SQLite::Statement>(*conn_, sql), false}));
  return StatementLease(*entries_.back()->stmt, entries_.back()->in_use);
}

Library::Library(std::shared_ptr<detail::ConnectionWatch> watch, std::unique_ptr<SQLite::Database> conn,
                 std::optional<std::filesystem::path> path)
    : watch_(std::move(watch)), conn_(std::move(conn)), path_(std::move(path)) {}

Library::~Library() = default;

Library& Library::operator=(Library&& other) noexcept {
  if (this == &other) return *this;
  cache_.clear();
  // The old folder ends while the connection it watches is still open.
  folder_ = std::move(other.folder_);
  conn_ = std::move(other.conn_);  // closed while its watch still lives
  watch_ = std::move(other.watch_);
  path_ = std::move(other.path_);
  cache_ = std::move(other.cache_);
  cache_clock_ = other.cache_clock_;
  derived_stamp_ = other.derived_stamp_;
  derived_ = std::move(other.derived_);
  table_columns_ = std::move(other.table_columns_);
  companions_ = std::move(other.companions_);
  return *this;
}

detail::LogFolder* Library::log_folder() {
  if (!path_) return nullptr;
  if (!folder_) {
    const char* file = sqlite3_db_filename(conn_->getHandle(), "main");
    if (!file || !*file) return nullptr;
    folder_ = std::make_shared<detail::LogFolder>(file);
  }
  return folder_.get();
}

Result<Library*> Library::companion(std::size_t n) {
  if (!path_) return nullptr;
  if (companions_.size() <= n) companions_.resize(n + 1);
  if (!companions_[n]) {
    auto opened = open(*path_);
    if (!opened) return std::unexpected(opened.error());
    companions_[n] = std::make_unique<Library>(std::move(*opened));
  }
  return companions_[n].get();
}

Result<std::optional<Library::ChangeStamp>> Library::current_stamp() {
  try {
    sqlite3* handle = conn_->getHandle();
    // Inside a transaction the stamp holds only while it reads: its snapshot
    // is then fixed and "PRAGMA data_version" tells which one it is. Before
    // its first read the snapshot is still to come, and after a write the
    // changes could still be rolled back.
    if (!sqlite3_get_autocommit(handle) && sqlite3_txn_state(handle, "main") != SQLITE_TXN_READ)
      return std::optional<ChangeStamp>();
    auto s = cached("SELECT d.data_version, s.schema_version FROM pragma_data_version d, pragma_schema_version s");
    s->executeStep();
    return std::optional<ChangeStamp>(ChangeStamp{s->getColumn(0).getInt64(), s->getColumn(1).getInt64(),
                                                  static_cast<std::int64_t>(sqlite3_total_changes64(handle)),
                                                  std::nullopt});
  } catch (const SQLite::Exception& e) {
    return std::unexpected(LibraryError::from_sqlite(e));
  }
}

Result<std::optional<Library::ChangeStamp>> Library::settle_kept() {
  sqlite3* handle = conn_->getHandle();
  // Read before the statement below: a commit in between shows in the
  // statement's stamp and is looked at again next time.
  std::optional<detail::LogPosition> position;
  if (sqlite3_get_autocommit(handle)) position = detail::log_position(handle);
  auto stamp = current_stamp();
  if (!stamp || !*stamp) return stamp;
  auto now = **stamp;
  if (position) now.log_counter = position->counter;
  if (now.same_content(derived_stamp_)) {
    if (!derived_stamp_.log_counter) derived_stamp_.log_counter = now.log_counter;
    return std::optional<ChangeStamp>(derived_stamp_);
  }
  std::optional<std::vector<detail::ColumnChange>> changes;
  // Inside a transaction the log index tells nothing of its snapshot.
  if (now.schema_version == derived_stamp_.schema_version && now.log_counter && derived_stamp_.log_counter)
    changes = detail::changes_between(position->file, *derived_stamp_.log_counter, *now.log_counter);
  if (now.schema_version != derived_stamp_.schema_version) table_columns_.clear();
  if (changes) {
    if (auto r = detail::guarded([&] { drop_touched(*changes); }); !r) return std::unexpected(r.error());
  } else {
    derived_.clear();
  }
  derived_stamp_ = now;
  return std::optional<ChangeStamp>(now);
}

Result<void> Library::settle_before_read() {
  if (!sqlite3_get_autocommit(conn_->getHandle())) return {};
  auto settled = settle_kept();
  if (!settled) return std::unexpected(settled.error());
  return {};
}

bool Library::unchanged_since(const ChangeStamp& settled) {
  auto stamp = current_stamp();
  return stamp && *stamp && (*stamp)->same_content(settled);
}

std::size_t Library::begin_reads() {
  watch_->computing.push_back(std::make_unique<detail::ConnectionWatch::Computing>());
  return watch_->computing.size() - 1;
}

void Library::reads_only_kind(const std::string& table, const std::string& kind) {
  if (!watch_->computing.empty()) watch_->computing.back()->kinds.emplace_back(table, kind);
}

std::shared_ptr<const Library::ReadColumns> Library::end_reads(std::size_t depth) {
  auto& computing = watch_->computing;
  const auto done = std::move(computing.at(depth));
  computing.resize(depth);
  auto reads = std::make_shared<ReadColumns>();
  for (const auto& [table, column] : done->reads) {
    const auto kind = std::find_if(done->kinds.begin(), done->kinds.end(), [&](const auto& k) { return k.first == table; });
    reads->emplace(kind == done->kinds.end() ? table : table + detail::kKindMark + kind->second, column);
  }
  // What a figure read, the figure that used it read too.
  note_reads(*reads);
  return reads;
}

void Library::note_reads(const ReadColumns& reads) {
  for (auto& c : watch_->computing) c->reads.insert(reads.begin(), reads.end());
}

void Library::drop_touched(const std::vector<detail::ColumnChange>& changes) {
  if (changes.empty() || derived_.empty()) return;
  // Each change under its own name (with the kind of its rows, when noted)
  // and under its table's: a figure that reads rows of one kind is touched by
  // changes of that kind and of no known kind, any other figure by all.
  std::set<std::string> rows, rows_of_table;  // tables whose rows came or went
  ReadColumns columns, columns_of_table;
  for (const auto& [noted, index] : changes) {
    auto name = detail::lower(noted.c_str());
    auto table = name.substr(0, name.find(detail::kKindMark));
    if (index == detail::kAllRows) {
      rows.insert(std::move(name));
      rows_of_table.insert(std::move(table));
      continue;
    }
    auto it = table_columns_.find(table);
    if (it == table_columns_.end()) {
      std::vector<std::string> names;
      auto s = cached("SELECT name FROM pragma_table_xinfo(?1)");
      s->bind(1, table);
      while (s->executeStep()) names.push_back(detail::lower(s->getColumn(0).getText()));
      it = table_columns_.emplace(table, std::move(names)).first;
    }
    if (static_cast<std::size_t>(index) < it->second.size()) {
      columns.emplace(std::move(name), it->second[index]);
      columns_of_table.emplace(std::move(table), it->second[index]);
    } else {
      rows.insert(std::move(name));
      rows_of_table.insert(std::move(table));
    }
  }
  const auto touched = [&](const std::pair<std::string, std::string>& read) {
    const auto mark = read.first.find(detail::kKindMark);
    if (mark == std::string::npos) return rows_of_table.count(read.first) > 0 || columns_of_table.count(read) > 0;
    const auto table = read.first.substr(0, mark);
    return rows.count(read.first) > 0 || rows.count(table) > 0 || columns.count(read) > 0 ||
           columns.count({table, read.second}) > 0;
  };
  std::erase_if(derived_, [&](const auto& entry) {
    for (const auto& read : *entry.second.reads)
      if (touched(read)) return true;
    return false;
  });
}

StatementLease Library::cached(const char* sql) {
  ++cache_clock_;
  for (auto& e : cache_) {
    if (!e->in_use && e->sql == sql) {
      e->used = cache_clock_;
      if (!watch_->computing.empty()) note_reads(e->reads);
      return StatementLease(*e->stmt, e->in_use);
    }
  }
  ReadColumns reads;
  std::unique_ptr<SQLite::Statement> stmt;
  watch_->preparing = &reads;
  try {
    stmt = std::make_unique<SQLite::Statement>(*conn_, sql);
  } catch (...) {
    watch_->preparing = nullptr;
    throw;
  }
  watch_->preparing = nullptr;
  if (cache_.size() >= kStatementCacheSize) {
    // Evict the least recently used statement that nobody holds; when every
    // one is held, the cache grows until they are given back.
    auto oldest = cache_.end();
    for (auto it = cache_.begin(); it != cache_.end(); ++it)
      if (!(*it)->in_use && (oldest == cache_.end() || (*it)->used < (*oldest)->used)) oldest = it;
    if (oldest != cache_.end()) cache_.erase(oldest);
  }
  cache_.push_back(std::make_unique<CacheEntry>(CacheEntry{sql, std::move(reads), std::move(stmt), cache_clock_, false}));
  return StatementLease(*cache_.back()->stmt, cache_.back()->in_use);
}

Result<Library> Library::connect(const std::string& name, std::optional<std::filesystem::path> path) {
  return detail::guarded([&]() -> Result<Library> {
    // Log writes go down once per transaction (see wal_write_buffer.hpp).
    const char* vfs = detail::wal_write_buffer_vfs();
    auto db = std::make_unique<SQLite::Database>(name, kOpenFlags, kBusyTimeoutMs, vfs ? vfs : "");
    sqlite3_extended_result_codes(db->getHandle(), 1);
    auto watch = std::make_shared<detail::ConnectionWatch>();
    sqlite3_set_authorizer(db->getHandle(), detail::on_authorize, watch.get());
    // Changes are noted only where the file system layer records them with
    // each commit (not for a library in memory).
    if (detail::watch_log_changes(db->getHandle(), &watch->pending)) detail::watch_changes(db->getHandle(), &watch->pending);
    if (!detail::register_project_functions(db->getHandle()))
      return std::unexpected(LibraryError::Db{sqlite3_errcode(db->getHandle()), sqlite3_extended_errcode(db->getHandle()),
                                              sqlite3_errmsg(db->getHandle())});
    // The ranked pages read their usage figures through it.
    if (const int rc = rank::register_usage_figures(db->getHandle()); rc != SQLITE_OK)
      throw SQLite::Exception(db->getHandle(), rc);
    if (const int rc = rank::register_page_cut(db->getHandle()); rc != SQLITE_OK)
      throw SQLite::Exception(db->getHandle(), rc);
    // The curation fingerprint reads the sample uses through it.
    if (const int rc = tail_inputs::detail::register_use_rows(db->getHandle()); rc != SQLITE_OK)
      throw SQLite::Exception(db->getHandle(), rc);
    return Library(std::move(watch), std::move(db), std::move(path));
  });
}

Result<Library> Library::open(const std::filesystem::path& path) {
  const auto parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(LibraryError::io(common::paths::to_text(parent), ec));
  }
  auto lib = connect(path.native(), path);
  if (!lib) return lib;
  if (auto* hook = g_inside_open.load()) hook();
  if (auto r = lib->init(); !r) return std::unexpected(r.error());
  return lib;
}

void testing_hooks::set_inside_open(void (*hook)()) { g_inside_open.store(hook); }

Result<Library> Library::in_memory() {
  auto lib = connect(":memory:", std::nullopt);
  if (!lib) return lib;
  if (auto r = lib->init(); !r) return std::unexpected(r.error());
  return lib;
}

Result<bool> Library::fold_log(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  // Never creates the file.
  const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (opened != SQLITE_OK) {
    sqlite3_close_v2(db);
    if (opened == SQLITE_CANTOPEN) return false;
    return std::unexpected(LibraryError::Db{opened, opened, sqlite3_errstr(opened)});
  }
  // Closing must not fold it in a second time (nor wait for it).
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  const int rc = detail::fold_log(db);
  Result<bool> out = rc == SQLITE_OK;
  if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED)
    out = std::unexpected(LibraryError::Db{rc, sqlite3_extended_errcode(db), sqlite3_errmsg(db)});
  sqlite3_close_v2(db);
  return out;
}

Result<void> Library::apply_settings() {
  const auto start = std::chrono::steady_clock::now();
  // Switching to WAL needs a moment of exclusive access; another connection
  // opening the same file at the same time may hold it, so retry while busy.
  while (true) {
    const int rc = conn_->tryExec("PRAGMA journal_mode=WAL;");
    if (rc == SQLITE_OK) break;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    if ((rc & 0xff) == SQLITE_BUSY && elapsed.count() <= 4) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    return std::unexpected(LibraryError::Db{rc, sqlite3_extended_errcode(conn_->getHandle()),
                                            sqlite3_errmsg(conn_->getHandle())});
  }
  return detail::guarded([&] {
    conn_->exec("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; PRAGMA temp_store=MEMORY;");
    detail::wait_when_busy(conn_->getHandle(), kBusyTimeoutMs);
    conn_->exec(fmt::format("PRAGMA cache_size={}; PRAGMA mmap_size={};", kCacheSizeKib, kMmapSize));
  });
}

void detail::reader_settings(SQLite::Database& conn) {
  conn.exec(fmt::format("PRAGMA temp_store=MEMORY; PRAGMA cache_size={}; PRAGMA mmap_size={};", kCacheSizeKib, kMmapSize));
}

Result<void> Library::init() {
  if (auto r = apply_settings(); !r) return r;
  if (auto r = migrate(); !r) return r;
  if (auto r = note_kind_columns(); !r) return r;
  if (auto r = ensure_finder_indexes(); !r) return r;
  return preset_tags::ensure_current(*this);
}

Result<void> Library::note_kind_columns() {
  // Marks and notes hold rows of every kind of thing; a figure of one kind
  // reads only its own.
  static constexpr std::pair<const char*, const char*> kKinds[] = {{"user_marks", "entity_type"},
                                                                   {"notes", "entity_kind"}};
  return detail::guarded([&] {
    watch_->pending.kinds.clear();
    for (const auto& [table, column] : kKinds) {
      auto s = cached("SELECT cid FROM pragma_table_info(?1) WHERE name = ?2");
      s->bind(1, table);
      s->bind(2, column);
      if (s->executeStep()) watch_->pending.kinds.push_back({table, s->getColumn(0).getInt()});
    }
  });
}

Result<std::int64_t> Library::schema_version() {
  return detail::guarded([&] {
    auto s = cached("PRAGMA user_version");
    s->executeStep();
    return static_cast<std::int64_t>(s->getColumn(0).getInt64());
  });
}

Result<void> Library::migrate() { return migrate_with(steps()); }

Result<void> Library::migrate_with(std::span<const StepEntry> list) {
  const auto v = schema_version();
  if (!v) return std::unexpected(v.error());
  if (*v > kSchemaVersion) return std::unexpected(LibraryError::TooNew{*v, kSchemaVersion});
  if (*v == kSchemaVersion) return {};
  for (const auto& entry : list) {
    if (entry.number <= *v) continue;
    if (auto r = (this->*entry.run)(); !r) return r;
  }
  return {};
}

Result<void> Library::step(int n, const StepBody& body) {
  // Another connection running the same steps takes the write lock again the
  // moment it commits one, so a waiter can miss its chance for longer than the
  // busy timeout while the other is making progress. Keep waiting as long as
  // the schema version moves; give up only when it stood still for a whole timeout.
  std::optional<std::int64_t> seen;
  while (true) {
    const int rc = conn_->tryExec("BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) break;
    LibraryError busy = LibraryError::Db{rc, sqlite3_extended_errcode(conn_->getHandle()),
                                         sqlite3_errmsg(conn_->getHandle())};
    if ((rc & 0xff) != SQLITE_BUSY) return std::unexpected(std::move(busy));
    const auto now = schema_version();
    if (!now) return std::unexpected(std::move(busy));
    if (*now >= n) return {};  // applied by the other connection meanwhile
    if (seen && *seen == *now) return std::unexpected(std::move(busy));
    seen = *now;
  }
  try {
    std::int64_t current = 0;
    {
      SQLite::Statement version(*conn_, "PRAGMA user_version");
      version.executeStep();
      current = version.getColumn(0).getInt64();
    }
    if (current >= n) {
      // Another connection applied this step while we waited for the lock.
      conn_->exec("ROLLBACK");
      return {};
    }
    if (auto r = body(*conn_); !r) {
      detail::rollback_quietly(*conn_);
      return r;
    }
    conn_->exec(fmt::format("PRAGMA user_version = {}", n));
    conn_->exec("COMMIT");
  } catch (const SQLite::Exception& e) {
    auto err = LibraryError::from_sqlite(e);
    detail::rollback_quietly(*conn_);
    return std::unexpected(std::move(err));
  } catch (const std::exception& e) {
    detail::rollback_quietly(*conn_);
    return std::unexpected(LibraryError::db(e.what()));
  }
  schema::notify_step_ran(n);
  return {};
}

Result<void> Library::ensure_finder_indexes() {
  auto missing = detail::guarded([&] {
    auto count = cached(kCountObject);
    return missing_with(*count);
  });
  if (!missing) return std::unexpected(missing.error());
  if (missing->empty()) return {};

  return detail::guarded([&]() -> Result<void> {
    conn_->exec("BEGIN IMMEDIATE");
    try {
      std::vector<schema::FinderIndex> still;
      {
        auto count = cached(kCountObject);
        still = missing_with(*count);
      }
      for (const auto& index : still) {
        conn_->exec(std::string(index.create_sql));
        const std::string table(index.names[0]);
        conn_->exec(fmt::format("INSERT INTO {0}({0}) VALUES ('rebuild')", table));
      }
      conn_->exec("COMMIT");
    } catch (...) {
      detail::rollback_quietly(*conn_);
      throw;
    }
    return {};
  });
}

Result<void> Library::create_with_steps(const std::filesystem::path& path, std::span<const StepEntry> list) {
  const auto parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(LibraryError::io(common::paths::to_text(parent), ec));
  }
  auto lib = connect(path.native(), path);
  if (!lib) return std::unexpected(lib.error());
  if (auto r = lib->apply_settings(); !r) return r;
  return lib->migrate_with(list);
}

}  // namespace library

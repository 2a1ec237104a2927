#pragma once
// The library handle: one SQLite connection on the library file, always on the
// current schema. Every caller opens its own handle and drops it when done;
// concurrent handles rely on WAL and the busy timeout.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <any>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "library/store/error.hpp"

namespace library {

namespace detail {
struct ConnectionWatch;
class LogFolder;
}

template <class T>
using Result = std::expected<T, LibraryError>;

// A cached prepared statement, reset (bindings cleared) when the lease ends so
// that no half-read statement keeps a read transaction open.
class StatementLease {
 public:
  StatementLease(SQLite::Statement& s, bool& in_use) : s_(&s), in_use_(&in_use) { in_use = true; }
  StatementLease(StatementLease&& o) noexcept
      : s_(std::exchange(o.s_, nullptr)), in_use_(std::exchange(o.in_use_, nullptr)) {}
  StatementLease(const StatementLease&) = delete;
  StatementLease& operator=(const StatementLease&) = delete;
  StatementLease& operator=(StatementLease&&) = delete;
  ~StatementLease();
  SQLite::Statement& operator*() const { return *s_; }
  SQLite::Statement* operator->() const { return s_; }

 private:
  SQLite::Statement* s_;
  bool* in_use_;
};

// Statements kept prepared for a run of work on one connection (the project
// writes of one scan), beyond the connection's small cache: a run that cycles
// through more texts than the cache holds would otherwise prepare every one
// of them again each time round. Each text is prepared when first asked for.
// Texts are told apart by their address, so only string constants are passed.
class StatementSet {
 public:
  explicit StatementSet(SQLite::Database& conn) : conn_(&conn) {}
  StatementSet(StatementSet&&) noexcept = default;
  StatementSet& operator=(StatementSet&&) noexcept = default;

  // The statement for `sql`, ready to bind; reset when the lease ends. Throws
  // SQLite::Exception when it cannot be prepared, std::logic_error when the
  // same text is leased twice at once.
  StatementLease get(const char* sql);
  SQLite::Database& conn() const { return *conn_; }

 private:
  struct Entry {
    const char* sql;
    std::unique_ptr<SQLite::Statement> stmt;
    bool in_use = false;
  };
  SQLite::Database* conn_;
  std::vector<std::unique_ptr<Entry>> entries_;  // a few dozen: a linear search by address is cheapest
};

class Library {
 public:
  // The body of one schema step: runs on the step's connection inside the step's transaction.
  using StepBody = std::function<Result<void>(SQLite::Database&)>;
  // One entry of a step list: its number and the method that runs it.
  struct StepEntry {
    int number;
    Result<void> (Library::*run)();
  };

  // Creates the parent folder when needed, opens the file, applies the
  // connection settings and brings the schema to the current version.
  static Result<Library> open(const std::filesystem::path& path);
  // A fresh in-memory library with the whole current schema.
  static Result<Library> in_memory();
  // Folds the library file's write-ahead log into it and empties the log,
  // unless another connection is reading or writing (nothing waits then).
  // Answers whether it did; a file that is not there is left alone.
  static Result<bool> fold_log(const std::filesystem::path& path);

  Library(Library&&) noexcept = default;
  // The statements cached on the old connection are finalised before it
  // closes: closed first, it would find them still open and refuse.
  Library& operator=(Library&& other) noexcept;
  ~Library();

  SQLite::Database& conn() { return *conn_; }
  const std::optional<std::filesystem::path>& path() const { return path_; }

  // "PRAGMA user_version".
  Result<std::int64_t> schema_version();
  // Re-creates a missing full-text finder index (presets, chains) and rebuilds it.
  Result<void> ensure_finder_indexes();

  // Runs the schema steps the file still needs, in ascending order.
  Result<void> migrate();
  // Runs one schema step in its own immediate transaction; the body runs only
  // when the version read inside the transaction is still below `n`.
  Result<void> step(int n, const StepBody& body);

  Result<void> migrate_to_v6();
  Result<void> migrate_to_v7();
  Result<void> migrate_to_v8();
  Result<void> migrate_to_v9();
  Result<void> migrate_to_v10();
  Result<void> migrate_to_v11();
  Result<void> migrate_to_v12();
  Result<void> migrate_to_v13();
  Result<void> migrate_to_v14();
  Result<void> migrate_to_v15();
  Result<void> migrate_to_v16();
  Result<void> migrate_to_v17();
  Result<void> migrate_to_v18();
  Result<void> migrate_to_v19();
  Result<void> migrate_to_v20();
  Result<void> migrate_to_v21();
  Result<void> migrate_to_v22();
  Result<void> migrate_to_v23();
  Result<void> migrate_to_v24();
  Result<void> migrate_to_v25();
  Result<void> migrate_to_v26();
  Result<void> migrate_to_v27();
  Result<void> migrate_to_v28();
  Result<void> migrate_to_v29();
  Result<void> migrate_to_v30();
  Result<void> migrate_to_v31();

  // All 31 steps in order.
  static std::span<const StepEntry> steps();

  // Builds a library file that stopped at an older schema: connection settings,
  // then only the given steps (a prefix of steps(), or any list a test needs).
  // No handle is returned, so no caller ever works on an old schema; tests open
  // the file with a plain connection to put rows in it.
  static Result<void> create_with_steps(const std::filesystem::path& path, std::span<const StepEntry> steps);

  // A prepared statement from the connection's small cache (16 statements).
  StatementLease cached(const char* sql);

  // The `n`th further handle on the same library file, opened when first
  // asked for and kept with this one (with the figures it keeps), for reads
  // that run on another thread beside this handle's own; nothing for a
  // library in memory.
  Result<Library*> companion(std::size_t n);

  // Folds this library's log in on a thread of its own (see
  // store/wal_checkpoints.hpp), made when first asked for; closing the
  // handle waits for a fold under way. Nothing for a library in memory.
  detail::LogFolder* log_folder();

  // What the library's content looked like to this handle: the file's change
  // counter for other connections' commits ("PRAGMA data_version"), the schema
  // cookie, this connection's own count of changed rows, and the log index's
  // transaction counter when the handle can read it. Equal stamps but for
  // that counter mean no row or table changed in between.
  struct ChangeStamp {
    std::int64_t data_version = 0;
    std::int64_t schema_version = 0;
    std::int64_t own_changes = 0;
    std::optional<std::uint32_t> log_counter;
    bool same_content(const ChangeStamp& o) const {
      return data_version == o.data_version && schema_version == o.schema_version && own_changes == o.own_changes;
    }
  };

  // The columns a figure read, as (table, column) in lower case; a column of
  // "" stands for the table's rows themselves.
  using ReadColumns = std::set<std::pair<std::string, std::string>>;

  // Said while a figure is computed: it reads only the rows of `table`
  // (user marks or notes) of things of `kind` ("sample", "preset", ...), so
  // changes of other kinds' rows leave it kept.
  void reads_only_kind(const std::string& table, const std::string& kind);

  // Brings the kept figures up to date with the library before a read
  // transaction that uses them begins. Inside a transaction the commits since
  // the last look cannot be told apart, so any of them drops every kept
  // figure; settled first, only the figures they touched are dropped.
  Result<void> settle_before_read();

  // A figure derived from the whole library (statistics, facets, usage
  // counts), kept on this handle under `key` and answered again while no row
  // or column it read has changed since it was computed. A commit of a
  // connection of this process that changed nothing it read leaves it kept;
  // any other change, and any commit this process cannot account for (another
  // process, a schema change), drops every kept figure. Inside an open
  // transaction figures are kept and answered only while it has read and
  // not written (a write could still be rolled back). `compute` returns
  // Result<T>.
  // A kept figure is also computed again when `still_valid` refuses it (a
  // figure that depends on the time as well).
  template <class T, class F, class V = bool (*)(const T&)>
  Result<T> derived(const std::string& key, F&& compute, V still_valid = [](const T&) { return true; }) {
    auto settled = settle_kept();
    if (!settled) return std::unexpected(settled.error());
    if (*settled) {
      if (auto it = derived_.find(key); it != derived_.end()) {
        const auto& kept = std::any_cast<const T&>(it->second.value);
        if (still_valid(kept)) {
          note_reads(*it->second.reads);
          return kept;
        }
      }
    }
    const auto depth = begin_reads();
    Result<T> fresh = [&]() -> Result<T> {
      try {
        return compute();
      } catch (...) {
        (void)end_reads(depth);
        throw;
      }
    }();
    auto reads = end_reads(depth);
    // The figure is kept only when computing it changed nothing.
    if (fresh && *settled && unchanged_since(**settled))
      derived_.insert_or_assign(key, Kept{std::any(*fresh), std::move(reads)});
    return fresh;
  }

  // The figure kept under `key`, as `derived` would answer it, or nothing
  // when none is kept (or `still_valid` refuses it); nothing is computed and
  // no other figure is put in its place.
  template <class T, class V>
  Result<std::optional<T>> kept(const std::string& key, V still_valid) {
    auto settled = settle_kept();
    if (!settled) return std::unexpected(settled.error());
    if (!*settled) return std::optional<T>();
    const auto it = derived_.find(key);
    if (it == derived_.end()) return std::optional<T>();
    const auto& kept = std::any_cast<const T&>(it->second.value);
    if (!still_valid(kept)) return std::optional<T>();
    note_reads(*it->second.reads);
    return std::optional<T>(kept);
  }

 private:
  Library(std::shared_ptr<detail::ConnectionWatch> watch, std::unique_ptr<SQLite::Database> conn,
          std::optional<std::filesystem::path> path);
  static Result<Library> connect(const std::string& name, std::optional<std::filesystem::path> path);
  Result<void> apply_settings();
  Result<void> init();
  // Tells the change hooks which column gives the kind of a mark's or a note's row.
  Result<void> note_kind_columns();
  Result<void> migrate_with(std::span<const StepEntry> steps);
  // The stamp now, or nothing inside a transaction that has not read or has written.
  Result<std::optional<ChangeStamp>> current_stamp();
  // Brings the kept figures up to date with the library: drops those a
  // change since the last look touched (all of them when it cannot tell).
  // Answers the stamp when kept figures may be answered and kept now.
  Result<std::optional<ChangeStamp>> settle_kept();
  bool unchanged_since(const ChangeStamp& settled);
  // The reads of a figure being computed, nested when one figure uses another.
  std::size_t begin_reads();
  std::shared_ptr<const ReadColumns> end_reads(std::size_t depth);
  void note_reads(const ReadColumns& reads);
  // Drops the kept figures that read any of the changed columns.
  void drop_touched(const std::vector<std::pair<std::string, int>>& changes);

  Result<void> migrate_v1();
  Result<void> migrate_v2();
  Result<void> migrate_v3();
  Result<void> migrate_v4();
  Result<void> migrate_v5();

  struct Kept {
    std::any value;
    std::shared_ptr<const ReadColumns> reads;
  };

  struct CacheEntry {
    std::string sql;
    ReadColumns reads;  // what the statement reads, noted when it was prepared
    std::unique_ptr<SQLite::Statement> stmt;
    std::uint64_t used = 0;
    bool in_use = false;  // leased: neither handed out again nor evicted
  };

  // What the connection reads and writes (its hooks point at it); declared
  // first so that it outlives the connection.
  std::shared_ptr<detail::ConnectionWatch> watch_;
  // Declared before the cache so that statements are finalised first.
  std::unique_ptr<SQLite::Database> conn_;
  std::optional<std::filesystem::path> path_;
  std::vector<std::unique_ptr<CacheEntry>> cache_;
  std::uint64_t cache_clock_ = 0;
  ChangeStamp derived_stamp_;
  std::map<std::string, Kept, std::less<>> derived_;
  // Column names per table, to match a change's column index (dropped with
  // every kept figure when the schema changes).
  std::map<std::string, std::vector<std::string>, std::less<>> table_columns_;
  std::vector<std::unique_ptr<Library>> companions_;
  // Last, so that a fold under way ends before the connection closes.
  std::shared_ptr<detail::LogFolder> folder_;
};

namespace testing_hooks {
// Called inside every open of a library file, once its connection is made and
// before it first reads the file; lets tests park a thread there.
void set_inside_open(void (*hook)());
}  // namespace testing_hooks

}  // namespace library

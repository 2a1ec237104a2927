#pragma once
// The writer's side of a scan: the parsed projects written in short batches
// on the scan's one connection, the log kept short meanwhile, and the free
// room left on the library's disk. Private to the scan's sources.

#include <cstddef>
#include <optional>

#include "scan/scan_pool.hpp"
#include "store/sql_util.hpp"
#include "store/wal_checkpoints.hpp"

namespace library::scan::pipeline {

// The log's length at which the writer's commits checkpoint inline, and the
// size its file is brought back to when it starts over: a scan that writes
// an archive would otherwise leave a log of the default cap's size behind,
// on a disk that may have had no more room than that.
constexpr int kScanLogCap = 4096;  // 16 MiB at the usual page size

// While a scan writes: the log's file is cut back to the scan's cap each time
// the log starts over; the connection's own limit comes back after.
class BoundedLog {
 public:
  explicit BoundedLog(SQLite::Database& conn) : conn_(conn) {
    (void)detail::guarded([&] {
      before_ = conn_.execAndGet("PRAGMA journal_size_limit").getInt64();
      conn_.execAndGet("PRAGMA journal_size_limit = " + std::to_string(std::int64_t{kScanLogCap} * page_size()));
    });
  }
  ~BoundedLog() {
    if (before_) (void)detail::guarded([&] { conn_.execAndGet("PRAGMA journal_size_limit = " + std::to_string(*before_)); });
  }
  BoundedLog(const BoundedLog&) = delete;
  BoundedLog& operator=(const BoundedLog&) = delete;

 private:
  std::int64_t page_size() { return conn_.execAndGet("PRAGMA page_size").getInt64(); }
  SQLite::Database& conn_;
  std::optional<std::int64_t> before_;
};

// While a scan writes, and through its upkeep: the log cut back as above, and
// its checkpoints taken beside the writer, so the scan never waits while its
// pages are copied into the database.
class ScanLog {
 public:
  explicit ScanLog(Library& lib)
      : bounded_(lib.conn()), checkpoints_(lib.conn().getHandle(), kScanLogCap, lib.log_folder()) {}

 private:
  BoundedLog bounded_;
  detail::BackgroundCheckpoints checkpoints_;
};

// Whether the disk that holds the library still has its reserve; the error
// to stop with when not. A library in memory, or a disk that cannot say, has
// no reserve to keep.
std::optional<LibraryError> short_of_room(Library& lib);

// Writes what the workers send until every one of them is done; the first
// write that found the disk full, where the writes stopped with every
// project committed before it kept.
std::optional<LibraryError> write_parsed(ScanRun& run, write::ProjectWriter& writer, ParsePool& pool, std::size_t jobs,
                                         bool live_found);

}  // namespace library::scan::pipeline

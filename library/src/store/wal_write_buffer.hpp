#pragma once
// Write-ahead log writes gathered into one system call per transaction.
//
// SQLite appends every page a transaction changes to the log as two writes,
// a 24-byte frame header and the page itself. A scan commits one transaction
// per project, about fifty pages each, so the writer spent much of its time
// in those small writes. The file system below is reached through a thin
// layer over the default one: a connection's log gathers the writes that
// continue one another in memory and hands them down as one write; its
// database file is the default's own, watched at its shared-memory locks.
//
// Gathered bytes never outlive their transaction:
// - A frame header whose commit field is set marks the last frame of a
//   transaction; from there until the next transaction begins, every write
//   goes down at once together with all that was gathered before it. SQLite
//   publishes a commit to readers only after those writes returned, so a
//   reader that finds a frame in the log index finds it in the file, and a
//   failed write fails the commit that needed it.
// - Every write to the log happens while its connection holds the log's
//   write lock. When the connection gives that lock up, whatever is still
//   gathered belonged to a transaction that rolled back: it is dropped, as
//   SQLite dropped those frames. Closing the log drops it too. Handed down
//   later, such bytes would land on frames another connection committed in
//   the meantime.
// - Reads of gathered frames are answered from memory; syncs, truncation
//   and file controls, which come only while the write lock is held, hand
//   the gathered bytes down first, so the file's bytes end up the same as if
//   every write had gone down alone, in the same order.
//
// The layer also gives the log index its room on the disk before the default
// maps a region of it (index_room.hpp): a writer that cannot have it is
// answered with a full disk and keeps no mapping.

#include <sqlite3.h>

#include <cstdint>
#include <optional>

namespace library::detail {

struct PendingChanges;

// The name of the layer over the process's default file system, registered
// on first use. Null when it cannot be registered; then connections use the
// default directly.
const char* wal_write_buffer_vfs();

// Registers the same layer under `name` over the file system `below` (for
// tests, which put a failing one below). SQLITE_OK or SQLite's error code.
int register_wal_write_buffer(const char* name, sqlite3_vfs* below);

// Whether logs opened from now on gather their writes (on unless turned off;
// the benchmarks compare both in one run).
void set_log_write_gathering(bool on);

// Where a connection's library file stands: the name its steps are recorded
// under (change_log.hpp) and the log index's transaction counter now. Nothing
// when the connection does not go through this layer or has not read the log.
struct LogPosition {
  const char* file;
  std::uint32_t counter;
};
std::optional<LogPosition> log_position(sqlite3* db);
// Hands the layer what the connection notes of its changes, recorded with
// each of its commits (false when the connection does not go through it).
bool watch_log_changes(sqlite3* db, PendingChanges* pending);

}  // namespace library::detail

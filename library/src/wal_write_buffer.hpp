#pragma once
// Write-ahead log writes gathered into one system call per transaction.
//
// SQLite appends every page a transaction changes to the log as two writes,
// a 24-byte frame header and the page itself. A scan commits one transaction
// per project, about fifty pages each, so the writer spent a third of its
// time in those small writes. The file system below is reached through a
// thin layer over the default one: every file but a log is the default's
// own, and a log gathers the writes that continue one another in memory and
// hands them down as one write.
//
// Nothing gathered can be seen too late. A frame header whose commit field
// is set marks the last frame of a transaction; from there until the next
// transaction begins, every write goes down at once together with all that
// was gathered before it. SQLite publishes a commit to readers only after
// those writes returned, so a reader that finds a frame in the log index
// finds it in the file; and a failed write fails the commit that needed it.
// Reads, syncs, truncation, size queries, file controls and closing the log
// hand down what was gathered first, and a write that does not continue the
// gathered ones does too, so the file's bytes end up the same as if every
// write had gone down alone, in the same order.

#include <sqlite3.h>

namespace library::detail {

// The name of the layer over the process's default file system, registered
// on first use. Null when it cannot be registered; then connections use the
// default directly.
const char* wal_write_buffer_vfs();

// Registers the same layer under `name` over the file system `below` (for
// tests, which put a failing one below). SQLITE_OK or SQLite's error code.
int register_wal_write_buffer(const char* name, sqlite3_vfs* below);

}  // namespace library::detail

#pragma once
// Real room on the disk for a log index before it is mapped.
//
// SQLite keeps a library's log index in "<library>-shm", mapped into every
// connection's memory. The default file system grows that file by writing
// one byte at the end of each 4 KiB page and then maps it; on a disk of
// smaller blocks (ext4 makes 1 KiB blocks on a volume under 512 MiB) the
// rest of each page stays a hole, and the first store into a hole on a full
// disk kills the process with SIGBUS instead of failing a call. Here the
// index is grown by writing zeros over the whole new part, which a full disk
// refuses as a plain write, and an index already as long but with holes has
// them filled before it is used.
//
// The room is made on the default file system's own descriptor of the
// index, known by watching the files it opens: a second descriptor of our
// own, once closed, would drop every lock the process holds on the file.

#include <sqlite3.h>

namespace library::detail {

// Watches the files that `vfs` (the process's default file system) opens
// and closes, from now on; once per process, before its first connection.
void watch_index_descriptors(sqlite3_vfs* vfs);

// Makes the first `bytes` of the log index of the database `db_name` real
// room. Only a writer (`grow`) makes it longer, as only a writer grows the
// index, under the log's write lock. 0, or the errno of the failure; ENOENT
// when no index of that database is open through the default file system.
int give_index_room(const char* db_name, sqlite3_int64 bytes, bool grow);

}  // namespace library::detail

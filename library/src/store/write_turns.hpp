#pragma once
// Turns at the library's write lock between the connections of this process.
//
// SQLite's own busy wait sleeps longer and longer between tries (up to a
// tenth of a second), while a scan's writer commits one short transaction
// after another and takes the lock again within microseconds of each commit.
// A producer's single write could then wait out the whole run, trying only
// while the lock was held. So every library connection waits with the
// handler here instead, which tries again every millisecond up to its
// timeout and leaves a mark that it waits; and a long run of write
// transactions calls `give_way` between them, which pauses while another
// connection of the process is waiting, so that one gets the lock first.

#include <sqlite3.h>

namespace library::detail {

// Installs the waiting handler on `db`: busy statements are tried again every
// millisecond until `timeout_ms` have passed since the first try.
void wait_when_busy(sqlite3* db, int timeout_ms);

// While it lives, the waiting handler gives up at once on this thread (for
// work that must not wait for another connection).
class NoWaitHere {
 public:
  NoWaitHere();
  ~NoWaitHere();
  NoWaitHere(const NoWaitHere&) = delete;
  NoWaitHere& operator=(const NoWaitHere&) = delete;

 private:
  bool was_;
};

// Whether a connection on another thread of the process is waiting for the
// lock now.
bool other_waiting();

// Between two write transactions of `db`: when another connection of the
// process is waiting for the lock, pauses until it has stopped waiting (it
// got the lock, or gave up) or a fifth of a second has passed. Does nothing
// inside a transaction. Returns whether it paused.
bool give_way(sqlite3* db);

}  // namespace library::detail

#pragma once
// What a thread may ask of the system for itself alone.

namespace ZuvirPlatform::Threads {

// Gives the calling thread a table of open files of its own that holds
// only the standard streams. Opening and closing files then no longer waits
// on the lock of the table the other threads share: a scan's listers open
// and close tens of thousands of files at once. The thread holds none of
// the other threads' files open (a socket or pipe another thread closes
// really closes), and the files it opens are its alone: it must close them
// itself and never hand one to another thread. Returns false where the
// system cannot; the thread then keeps the shared table.
bool ownFileTable();

// How many processors the calling thread may run on: its affinity mask (as
// `taskset` or a container's cpuset leaves it), not every processor the
// machine has; at least 1. Loops size their threads by it.
unsigned usableCores();

}  // namespace ZuvirPlatform::Threads

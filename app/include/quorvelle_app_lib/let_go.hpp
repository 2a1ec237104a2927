#pragma once
// The very end of the process, made so that a thread of it still inside a
// drive's request (a network share or a user-space file system that stopped
// answering) keeps nothing else held. Such a thread cannot be ended by
// anything until the drive answers, and the kernel lets go of what the
// threads share (the descriptor table: the display's and the session bus's
// connections, the listening sockets, the library's files and their locks)
// only when the last thread has ended. So the process lets go of them
// itself, last of all, and then ends; what lingers is the stuck thread alone.

#include <chrono>
#include <cstddef>

namespace quorvelle_app_lib::let_go {

struct Halt {
  std::size_t halted = 0;  // stopped where they stood, for good
  std::size_t inside = 0;  // still inside the kernel once the wait was over
  std::size_t deaf = 0;    // with the signal that halts them blocked
  // The names of the first of those still inside, as the kernel keeps them.
  static constexpr std::size_t kNamed = 8;
  char inside_names[kNamed][16] = {};
};

// Halts every other thread of the process where it stands, so that none of
// them runs again (none takes a lock, writes a file or answers a closed
// connection from here on). A thread inside the kernel is halted as soon as
// it comes out, and is waited for up to `wait`; one that blocks the signal
// goes on. Allocates nothing once the first thread is halted (it may hold
// the allocator's lock), and neither may its caller.
Halt halt_other_threads(std::chrono::milliseconds wait);

// Says which threads were still inside the kernel at the halt (a drive's
// request that is not answered: the process ends only once it is) on
// standard error and at the end of `log_file`, after `stamp`; allocates
// nothing and takes no lock, so it may follow the halt.
void say_who_is_inside(const Halt& halt, const char* log_file, const char* stamp);

// Closes every descriptor above the standard three and points those at
// /dev/null, so that every file, socket, lock and connection the process
// held is let go now; from then on no thread can make a descriptor, so no
// number is reused. A thread still inside a call on a descriptor keeps only
// that one file referenced until its call ends.
void close_every_descriptor();

}  // namespace quorvelle_app_lib::let_go

#include "ZuvirPlatform/Threads.hpp"

#include <sched.h>
#include <unistd.h>

namespace ZuvirPlatform::Threads {

bool ownFileTable() {
  // Unsharing copies the whole table; everything past the standard streams
  // is closed in the copy at once, so nothing another thread opens in
  // between is kept either.
  return ::close_range(3, ~0U, CLOSE_RANGE_UNSHARE) == 0;
}

unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace ZuvirPlatform::Threads

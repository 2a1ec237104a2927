#include "ZuvirPlatform/Threads.hpp"

#include <unistd.h>

namespace ZuvirPlatform::Threads {

bool ownFileTable() {
  // Unsharing copies the whole table; everything past the standard streams
  // is closed in the copy at once, so nothing another thread opens in
  // between is kept either.
  return ::close_range(3, ~0U, CLOSE_RANGE_UNSHARE) == 0;
}

}  // namespace ZuvirPlatform::Threads

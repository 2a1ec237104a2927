#include "ZuvirPlatform/Heap.hpp"

#include <malloc.h>

namespace ZuvirPlatform::Heap {

void keepLargeBlocks() {
  // Blocks up to 32 MiB come from the heap, and up to 64 MiB of free room
  // at its top stays there: the most glibc's own rule raises its limits to
  // as large blocks are freed, from the start.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace ZuvirPlatform::Heap

#pragma once
// The program's heap limits.

namespace ZuvirPlatform::Heap {

// Keeps the large blocks a scan's lists take in the heap. By default glibc
// maps each block over 128 KiB from the system on its own and unmaps it when
// freed, so every build of the library touches fresh pages for its large
// lists, until blocks as large have been freed and glibc has raised its
// limits. The limits are set at once to the most glibc's rule raises them
// to; a rebuild then reuses the room the last one freed. Called first thing
// in main, before any thread starts.
void keepLargeBlocks();

}  // namespace ZuvirPlatform::Heap

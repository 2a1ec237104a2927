#pragma once
// Large pages for the program's heap. A library scan fills tens of
// megabytes of new memory within a few hundred milliseconds. Where the
// kernel gives large pages only to memory that asks for them (its common
// "madvise" setting), every 4 KiB page of that costs a fault of its own, and
// on a virtual machine those faults are a large share of the scan. glibc's
// allocator asks for large pages when its tunable says so, but it reads its
// tunables only from the environment the program starts with; so the
// program starts itself once more with the tunable set.

#include <optional>
#include <string>
#include <string_view>

namespace ZuvirPlatform::Heap {

// The tunables text `current` (nothing when the variable is unset) with the
// allocator's large-page setting added; nothing when it already names that
// setting, either way, so a user's own choice stands.
std::optional<std::string> tunablesWithLargePages(const char* current);

// Whether the kernel's large-page setting, as its settings file reads,
// gives large pages only where asked ("madvise" selected).
bool largePagesOnRequest(std::string_view setting);

// Keeps the large blocks a scan's lists take in the heap. By default glibc
// maps each block over 128 KiB from the system on its own and unmaps it when
// freed, so every build of the library touches fresh pages for its large
// lists, until blocks as large have been freed and glibc has raised its
// limits. The limits are set at once to the most glibc's rule raises them
// to; a rebuild then reuses the room the last one freed. Called by
// useLargePages.
void keepLargeBlocks();

// Called first thing in main, before any thread starts. On a kernel that
// gives large pages on request, restarts the program in place (the same
// process, executable and arguments) with the tunable set, unless it has
// already been restarted or the tunables name the setting; the restarted
// program puts the environment back as it was, so programs it starts
// inherit nothing of this. Returns when there is nothing to do or the
// restart failed: the program then runs as it is.
void useLargePages(char** argv);

}  // namespace ZuvirPlatform::Heap

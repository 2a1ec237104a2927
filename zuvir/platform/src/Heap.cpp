#include "ZuvirPlatform/Heap.hpp"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ZuvirPlatform::Heap {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr std::string_view kLargePages = "glibc.malloc.hugetlb";
// Set for the restarted program only: "-" when the tunables were unset,
// otherwise "=" and their old text.
constexpr const char* kRestarted = "QUORVELLE_HEAP_RESTARTED";

}  // namespace

std::optional<std::string> tunablesWithLargePages(const char* current) {
  const std::string_view text = current ? current : "";
  // Tunables are "name=value" pairs joined by colons.
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t end = std::min(text.find(':', from), text.size());
    const std::string_view pair = text.substr(from, end - from);
    if (pair.substr(0, pair.find('=')) == kLargePages) return std::nullopt;
    from = end + 1;
  }
  std::string out(text);
  if (!out.empty()) out += ':';
  out.append(kLargePages).append("=1");
  return out;
}

bool largePagesOnRequest(std::string_view setting) { return setting.find("[madvise]") != std::string_view::npos; }

void keepLargeBlocks() {
  // Blocks up to 32 MiB come from the heap, and up to 64 MiB of free room
  // at its top stays there: the most glibc's own rule raises its limits to
  // as large blocks are freed, from the start.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

void useLargePages(char** argv) {
  keepLargeBlocks();
  if (const char* restarted = std::getenv(kRestarted)) {
    const std::string old = restarted;
    if (old.starts_with('='))
      ::setenv(kTunables, old.c_str() + 1, 1);
    else
      ::unsetenv(kTunables);
    ::unsetenv(kRestarted);
    return;
  }
  std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
  std::stringstream setting;
  setting << file.rdbuf();
  if (!largePagesOnRequest(setting.str())) return;
  const char* current = std::getenv(kTunables);
  const auto tunables = tunablesWithLargePages(current);
  if (!tunables) return;
  const std::string old = current ? "=" + std::string(current) : "-";
  ::setenv(kRestarted, old.c_str(), 1);
  ::setenv(kTunables, tunables->c_str(), 1);
  ::execv("/proc/self/exe", argv);
  // The restart failed: run as we are, with the environment as it was.
  if (current)
    ::setenv(kTunables, old.c_str() + 1, 1);
  else
    ::unsetenv(kTunables);
  ::unsetenv(kRestarted);
}

}  // namespace ZuvirPlatform::Heap

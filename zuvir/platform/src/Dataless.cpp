#include "ZuvirPlatform/Dataless.hpp"

#include <atomic>
#include <mutex>
#include <set>
#include <utility>

namespace ZuvirPlatform::Dataless {

namespace {

thread_local bool allowed = true;

std::mutex marksMutex;
std::set<std::pair<dev_t, ino_t>> marks;
// Whether any file is marked: the scan asks for every file on several
// threads, which need not meet at the lock while nothing is.
std::atomic<bool> anyMarks{false};

}  // namespace

bool isDataless(std::string_view, const struct stat& status) {
  if (!anyMarks.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(marksMutex);
  return marks.contains({status.st_dev, status.st_ino});
}

bool downloadsAllowed() { return allowed; }

NoDownloadGuard::NoDownloadGuard() : previous_(allowed) { allowed = false; }
NoDownloadGuard::~NoDownloadGuard() { allowed = previous_; }

void markForTesting(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return;
  std::lock_guard lock(marksMutex);
  marks.insert({st.st_dev, st.st_ino});
  anyMarks.store(true, std::memory_order_release);
}

void clearMarksForTesting() {
  std::lock_guard lock(marksMutex);
  marks.clear();
  anyMarks.store(false, std::memory_order_release);
}

}  // namespace ZuvirPlatform::Dataless

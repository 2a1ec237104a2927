#include "ZuvirPlatform/Dataless.hpp"

#include <mutex>
#include <set>
#include <utility>

namespace ZuvirPlatform::Dataless {

namespace {

thread_local bool allowed = true;

std::mutex marksMutex;
std::set<std::pair<dev_t, ino_t>> marks;

}  // namespace

bool isDataless(const std::filesystem::path&, const struct stat& status) {
  std::lock_guard lock(marksMutex);
  return !marks.empty() && marks.contains({status.st_dev, status.st_ino});
}

bool downloadsAllowed() { return allowed; }

NoDownloadGuard::NoDownloadGuard() : previous_(allowed) { allowed = false; }
NoDownloadGuard::~NoDownloadGuard() { allowed = previous_; }

void markForTesting(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return;
  std::lock_guard lock(marksMutex);
  marks.insert({st.st_dev, st.st_ino});
}

void clearMarksForTesting() {
  std::lock_guard lock(marksMutex);
  marks.clear();
}

}  // namespace ZuvirPlatform::Dataless

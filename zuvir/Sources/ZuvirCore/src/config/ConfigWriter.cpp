/*
 * Works out which parts of a config differ from an older one, and saves configs on one worker
 * thread. save and saveNow queue jobs under mutex_, and run takes them from the front one at a
 * time, so files are written in call order. The destructor lets the queue run empty before it
 * joins the thread.
 */
#include "ZuvirCore/ConfigWriter.hpp"

#include <future>

#include "ZuvirCore/Task.hpp"

namespace ZuvirCore {

std::set<ConfigPart> ZuvirConfig::changedParts(const ZuvirConfig& old) const {
  const ZuvirConfig& now = *this;
  std::set<ConfigPart> parts;
  const ZuvirSettings& a = now.settings;
  const ZuvirSettings& b = old.settings;
  if (a != b) parts.insert(ConfigPart::settings);
  if (now.pages != old.pages || a.zuvirSize != b.zuvirSize) parts.insert(ConfigPart::wheels);
  if (now.activePage != old.activePage) parts.insert(ConfigPart::activePage);
  if (now.folders != old.folders) parts.insert(ConfigPart::folders);
  if (now.recents != old.recents || now.loadCounts != old.loadCounts) parts.insert(ConfigPart::usage);
  if (now.names != old.names) parts.insert(ConfigPart::names);
  // One change can report several parts: a new accent adds both looks and accent, and a new
  // zuvirSize adds wheels.
  if (now.itemColors != old.itemColors || now.itemFaces != old.itemFaces || a.categoryColors != b.categoryColors ||
      a.accent != b.accent || a.bubbleFace != b.bubbleFace || a.fullNames != b.fullNames)
    parts.insert(ConfigPart::looks);
  if (a.accent != b.accent) parts.insert(ConfigPart::accent);
  if (now.itemPlacements != old.itemPlacements || a.placementByRole != b.placementByRole ||
      a.placement != b.placement)
    parts.insert(ConfigPart::placements);
  if (now.pickedCopies != old.pickedCopies || now.copiesSeeded != old.copiesSeeded ||
      a.groupDuplicates != b.groupDuplicates || a.preferredPluginFormat != b.preferredPluginFormat)
    parts.insert(ConfigPart::copies);
  if (now.pendingImport != old.pendingImport) parts.insert(ConfigPart::imports);
  if (now.smartFillWhenReady != old.smartFillWhenReady || now.startedBlank != old.startedBlank)
    parts.insert(ConfigPart::waitingFill);
  if (now.itemRoleHints != old.itemRoleHints) parts.insert(ConfigPart::roleHints);
  return parts;
}

// The thread may enter run() at once, so the members run() uses must be constructed before
// worker_.
ConfigWriter::ConfigWriter(std::filesystem::path url) : url_(std::move(url)), worker_([this] { run(); }) {}

ConfigWriter::~ConfigWriter() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so the worker cannot miss it between testing its condition and going to
    // sleep.
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void ConfigWriter::run() {
  detail::nameThread(threadName);
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and everything queued is written
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the lock released, so callers can queue more during a slow write.
    job();
  }
}

void ConfigWriter::save(const ZuvirConfig& config) {
  {
    std::lock_guard lock(mutex_);
    // The job owns a copy, so the caller may change its config right away.
    queue_.push_back([copy = config, url = url_] { (void)copy.save(url); });
  }
  wake_.notify_one();
}

void ConfigWriter::saveNow(const ZuvirConfig& config) {
  std::promise<void> done;
  auto finished = done.get_future();
  {
    std::lock_guard lock(mutex_);
    // Capturing by reference works because the caller blocks until set_value. Calling this from
    // the worker thread would wait forever.
    queue_.push_back([&config, url = url_, &done] {
      (void)config.save(url);
      done.set_value();
    });
  }
  wake_.notify_one();
  finished.wait();
}

}  // namespace ZuvirCore

#pragma once
// The one writer that puts configurations on disk in call order without
// blocking the main thread.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "ZuvirCore/ZuvirConfig.hpp"

namespace ZuvirCore {

class ConfigWriter {
 public:
  // The worker's full name; the system keeps its first 15 bytes.
  static constexpr const char* threadName = "Quorvelle Zuvir config writer";

  explicit ConfigWriter(std::filesystem::path url);
  ConfigWriter(const ConfigWriter&) = delete;
  ConfigWriter& operator=(const ConfigWriter&) = delete;
  // Finishes what is queued, then stops the worker.
  ~ConfigWriter();

  // Queues a write of a copy of `config`; returns at once. Errors are
  // dropped: the previous file stays and the next save tries again.
  void save(const ZuvirConfig& config);
  // Queues a write and waits until it (and everything before it) is done.
  void saveNow(const ZuvirConfig& config);

  const std::filesystem::path& url() const { return url_; }

 private:
  void run();

  std::filesystem::path url_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace ZuvirCore

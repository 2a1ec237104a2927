#pragma once
// A recursive file-system watcher standing in for the macOS event stream:
// inotify watches on every folder below a root, new folders watched as they
// appear, and a lost event (queue overflow, no watches left) reported as a
// rescan rather than dropped silently.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

namespace platform::fs_watch {

struct Event {
  std::vector<std::filesystem::path> paths;  // touched paths, in the order seen
  bool rescan = false;                       // events were lost: anything may have changed
};

class RecursiveWatcher {
 public:
  // Runs on the watcher's own thread.
  using Handler = std::function<void(const Event&)>;

  static std::expected<std::unique_ptr<RecursiveWatcher>, std::error_code> create(Handler handler);
  ~RecursiveWatcher();
  RecursiveWatcher(const RecursiveWatcher&) = delete;
  RecursiveWatcher& operator=(const RecursiveWatcher&) = delete;

  // Watches `root` and every folder below it (links are not followed).
  std::expected<void, std::error_code> watch(const std::filesystem::path& root);

  struct State;

 private:
  explicit RecursiveWatcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace platform::fs_watch

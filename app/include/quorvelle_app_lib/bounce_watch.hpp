#pragma once
// Shared records of the bounce-folder watcher: its message type and the status
// that commands and the shut-down read as copies.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace quorvelle_app_lib::bounce_watch {

struct BounceWatchMessage {
  struct Path {
    std::filesystem::path path;
  };
  struct Rescan {};
  struct RootsChanged {};
  struct SettingChanged {};
  struct Stop {};
  std::variant<Path, Rescan, RootsChanged, SettingChanged, Stop> value;
};

enum class LiveLogState { NotYet, Recognised, Unrecognised, Drifting, Absent };

class BounceWatchStatus {
 public:
  struct Snapshot {
    std::optional<std::int64_t> last_caught_at;
    std::optional<std::int64_t> settling_since;
    std::optional<std::string> live_folder;
    std::uint64_t settling = 0;
    std::uint32_t changes = 0;
    bool watching = false;
    bool caught_up = false;
    bool events_lost = false;
    LiveLogState live_log = LiveLogState::NotYet;
    // A catch-up or rescan is running.
    bool checking = false;
  };
  Snapshot snapshot() const {
    std::lock_guard l(m_);
    return s_;
  }
  template <class F>
  void update(F&& f) {
    std::lock_guard l(m_);
    f(s_);
  }

 private:
  mutable std::mutex m_;
  Snapshot s_;
};

}  // namespace quorvelle_app_lib::bounce_watch

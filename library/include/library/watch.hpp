#pragma once
// Messages of the background rescan worker's channel: what the file-system
// watcher reports, and the request to start again with fresh roots.

#include <filesystem>
#include <variant>

namespace library::watch {

// One item reported by the watcher: a touched path, or the mark that events
// were lost and nothing is known about what changed.
struct WatchEvent {
  struct Path {
    std::filesystem::path path;
  };
  struct Rescan {};
  std::variant<Path, Rescan> value;
};

struct WatchMessage {
  struct Event {
    WatchEvent event;
  };
  // The set of roots changed: the scheduler loop ends and starts again.
  struct Restart {};
  std::variant<Event, Restart> value;
};

}  // namespace library::watch

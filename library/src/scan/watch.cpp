/*
 * Turns file system notices into scan work. The watcher's callback wraps changed paths and rescan
 * notices as messages, and the loop at the end receives them and feeds them to a scheduler. The
 * scheduler gathers the project folders they touch, or one full sweep once notices were lost, and
 * says when that work is due. It takes the time as an argument and has no lock or thread of its
 * own, so one loop must own it.
 */
#include "library/scan/watch.hpp"

#include <algorithm>

#include "common/paths.hpp"
#include "platform/fs_watch.hpp"

namespace library::watch {
namespace {

// Folds only the letters A to Z; other bytes, such as those of accented letters, must match
// exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

Watcher::Watcher(std::unique_ptr<platform::fs_watch::RecursiveWatcher> impl) : impl_(std::move(impl)) {}
Watcher::Watcher(Watcher&&) noexcept = default;
Watcher& Watcher::operator=(Watcher&&) noexcept = default;
Watcher::~Watcher() = default;

std::expected<StartedWatcher, std::string> start_watcher_with(const std::vector<std::filesystem::path>& roots,
                                                              std::function<void(WatchEvent)> send) {
  auto created = platform::fs_watch::RecursiveWatcher::create([send](const platform::fs_watch::Event& e) {
    // A rescan notice means changes went unseen, so its paths are not even looked at: the
    // scheduler answers it with a full sweep.
    if (e.rescan) {
      send(WatchEvent{WatchEvent::Rescan{}});
      return;
    }
    for (const auto& p : e.paths) send(WatchEvent{WatchEvent::Path{p}});
  });
  if (!created) return std::unexpected(created.error().message());
  std::vector<WatchFailure> failures;
  // A root that cannot be watched does not stop the others; the caller gets a running watcher even
  // when each root is among the failures.
  for (const auto& root : roots)
    if (auto w = (*created)->watch(root); !w) failures.push_back({root, w.error().message()});
  return StartedWatcher{Watcher(std::move(*created)), std::move(failures)};
}

std::expected<StartedWatcher, std::string> start_watcher(const std::vector<std::filesystem::path>& roots,
                                                         std::function<void(WatchMessage)> send) {
  return start_watcher_with(roots, [send = std::move(send)](WatchEvent e) {
    send(WatchMessage{WatchMessage::Event{std::move(e)}});
  });
}

std::optional<std::filesystem::path> project_folder_for(const std::filesystem::path& path,
                                                        const std::vector<std::filesystem::path>& roots) {
  const std::string ext = path.extension().string();
  if (!ascii_iequal(ext, ".als")) return std::nullopt;
  for (const auto& root : roots) {
    const auto rest = common::paths::strip_prefix(path, root);
    if (!rest) continue;
    for (const auto& part : common::paths::components(rest->native())) {
      if (part.starts_with('.') || ascii_iequal(part, "backup")) return std::nullopt;
    }
    return path.parent_path();
  }
  return std::nullopt;
}

bool Scheduler::PathLess::operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
  return common::paths::compare(a, b) < 0;
}

Scheduler::Scheduler(std::vector<std::filesystem::path> roots, SchedulerTimings timings, Instant now)
    : roots_(std::move(roots)), cooldown_until_(now), timings_(timings) {
  if (timings_.sweep_every) next_sweep_at_ = now + timings_.first_sweep;
}

// The sweep covers the single folders, so they are dropped; a further overflow moves the sweep
// back again.
void Scheduler::overflow(Instant now) {
  pending_.clear();
  lost_sweep_at_ = now + timings_.overflow_delay;
}

void Scheduler::on_event(const WatchEvent& event, Instant now) {
  const auto* path = std::get_if<WatchEvent::Path>(&event.value);
  if (!path) {
    overflow(now);
    return;
  }
  const auto folder = project_folder_for(path->path, roots_);
  if (!folder) return;
  if (lost_sweep_at_) {
    // The coming full sweep covers it; a busy tree pushes the sweep back.
    lost_sweep_at_ = now + timings_.overflow_delay;
    return;
  }
  // The first time stays and only the last one moves: earliest_due needs both.
  if (const auto it = pending_.find(*folder); it != pending_.end()) it->second.last = now;
  else pending_.emplace(*folder, Dirty{now, now});
  if (pending_.size() > timings_.max_pending) overflow(now);
}

std::optional<Instant> Scheduler::earliest_due() const {
  std::optional<Instant> earliest;
  for (const auto& [folder, d] : pending_) {
    // A folder is due once quiet, but no later than max_wait after its first event. With quiet 2 s
    // and max_wait 10 s, events from 0 s to 9 s give min(11, 10), so 10 s.
    const Instant due = std::min(d.last + timings_.quiet, d.first + timings_.max_wait);
    if (!earliest || due < *earliest) earliest = due;
  }
  return earliest;
}

std::optional<DueWork> Scheduler::take_due(Instant now) {
  if (now < cooldown_until_) return std::nullopt;
  auto sweep = [&] {
    pending_.clear();
    if (timings_.sweep_every) next_sweep_at_ = now + *timings_.sweep_every;
    else next_sweep_at_.reset();
    return DueWork{DueWork::FullSweep{}};
  };
  if (lost_sweep_at_ && *lost_sweep_at_ <= now) {
    lost_sweep_at_.reset();
    return sweep();
  }
  if (next_sweep_at_ && *next_sweep_at_ <= now) return sweep();
  // The earliest folder makes the whole batch due, and folders still changing go along with it;
  // their later events make them pending anew.
  if (const auto earliest = earliest_due(); earliest && *earliest + timings_.batch_delay <= now) {
    std::vector<std::filesystem::path> folders;
    for (auto& [folder, d] : pending_) folders.push_back(folder);
    pending_.clear();
    return DueWork{std::move(folders)};
  }
  return std::nullopt;
}

// Gives back work that take_due handed out and cleared. A sweep returns as a lost one whichever
// clock started it, and a folder already pending keeps its times.
void Scheduler::defer(const DueWork& work, Instant now) {
  if (work.is_full_sweep()) {
    lost_sweep_at_ = now + timings_.quiet;
    return;
  }
  for (const auto& folder : std::get<std::vector<std::filesystem::path>>(work.value))
    pending_.try_emplace(folder, Dirty{now, now});
}

void Scheduler::pass_finished(Instant now) { cooldown_until_ = now + timings_.cooldown; }

// Must weigh the same times as take_due, or the loop would wake with nothing to do. A batch due at
// 10 s under a cooldown until 15 s gives a wait of 3 s at 12 s. No value means only a message can
// bring work.
std::optional<Duration> Scheduler::next_wake(Instant now) const {
  std::optional<Instant> wake;
  auto consider = [&](std::optional<Instant> t) {
    if (t && (!wake || *t < *wake)) wake = t;
  };
  if (const auto earliest = earliest_due()) consider(*earliest + timings_.batch_delay);
  consider(lost_sweep_at_);
  consider(next_sweep_at_);
  if (!wake) return std::nullopt;
  const Instant at = std::max(*wake, cooldown_until_);
  return at <= now ? Duration::zero() : at - now;
}

// Answers true only for a restart message; any other message that is not an event, or a closed
// channel, ends the loop with false.
bool run_scheduler(Scheduler& scheduler, const Receive& receive, const Pass& pass, const Status& status,
                   const std::function<Instant()>& now) {
  auto report = [&] { status(scheduler.settling() ? 1 : 0, scheduler.pending_count()); };
  report();
  for (;;) {
    const Received got = receive(scheduler.next_wake(now()));
    if (const auto* message = std::get_if<WatchMessage>(&got)) {
      if (!std::holds_alternative<WatchMessage::Event>(message->value)) {
        status(0, 0);
        return std::holds_alternative<WatchMessage::Restart>(message->value);
      }
      const bool was_settling = scheduler.settling();
      const std::size_t was_pending = scheduler.pending_count();
      scheduler.on_event(std::get<WatchMessage::Event>(message->value).event, now());
      // A burst of events in one folder changes neither value, so it sends no status.
      if (scheduler.settling() != was_settling || scheduler.pending_count() != was_pending) report();
      continue;
    }
    if (std::holds_alternative<Closed>(got)) {
      status(0, 0);
      return false;
    }
    auto due = scheduler.take_due(now());
    if (!due) continue;
    status(2, scheduler.pending_count());
    // A pass that answers true did not do its work, which is put back without starting the
    // cooldown.
    if (pass(*due)) scheduler.defer(*due, now());
    else scheduler.pass_finished(now());
    report();
  }
}

}  // namespace library::watch

#pragma once
// The presence of the samples a sample playlist holds that no set uses any
// more, and the state of the playlist's own copies in its folder, settled off
// the listing's request: listing a playlist is a read that answers with both
// as last recorded, and asks this step to look at the files. The step runs on
// the thread "quorvelle-presence" (started with the first request), which
// never waits on a drive: the files are looked up drive by drive, each drive
// on a lane of its own, the drives side by side, each lookup with a bound.
// What the drives answered is written a round at a time as it comes, so a
// slow drive holds only its own rows and one that does not answer is set
// aside (its rows keep their presence) and its playlists settled again once
// it answers. The background status counts the rounds that changed a row,
// which the page reads to list again.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/scan/presence.hpp"
#include "platform/fs.hpp"
#include "quorvelle_app_lib/background.hpp"

namespace quorvelle_app_lib::background {

// The longest one file's lookup is waited for once its drive has begun it. A
// row's check is a few lookups; on a slow drive (50 ms a lookup) it takes
// about 0.2 s.
inline constexpr std::chrono::milliseconds kPresenceLookupBound{2000};

// File lookups kept apart drive by drive (drive_lanes, threads named
// "quorvelle-look"): a drive's lookups one after another on its lane, those of
// different drives at the same time. A drive whose lookup under way has run
// past the bound is set aside: nothing more is asked of it until that lookup
// ends, so a hung drive holds its one thread and nothing else, never a
// thread per lookup and never another drive's lookups.
class BoundedLookup {
 public:
  using Clock = std::chrono::steady_clock;
  // Whether a file is at a path as resolution would find it.
  using Lookup = std::function<bool(const std::string&)>;
  // `lookup`: the file system's, when empty.
  explicit BoundedLookup(std::chrono::milliseconds bound, Lookup lookup = {});
  // Cancels; never waits for a lookup under way.
  ~BoundedLookup();
  BoundedLookup(const BoundedLookup&) = delete;
  BoundedLookup& operator=(const BoundedLookup&) = delete;

  // One file to look at: whether a file is there, or (`details`) its details;
  // `drive` is the path's (platform::mounts), told here when left empty.
  struct Item {
    std::string path;
    bool details = false;
    std::string drive;
  };
  // What the look at an item found: whether a file is there, and its details
  // when they were asked for (none: nothing there).
  struct Answer {
    std::size_t index = 0;
    bool present = false;
    std::optional<platform::fs::Metadata> details;
  };

  // Files looked at together, a drive's one after another and the drives side
  // by side; each drive has one lookup asked at a time, so two batches on one
  // drive take turns.
  class Batch {
   public:
    // What has come since the last take(), handed over a round at a time: the
    // answers when a drive has finished or been set aside, or when the first
    // of them has waited for the bound (a slow drive's rows come in pieces).
    struct Taken {
      std::vector<Answer> answers;
      std::vector<std::string> set_aside;  // drives set aside since the last take()
      std::vector<std::string> ended;      // drives done or set aside since the last take()
      bool finished = false;                // every drive has answered all or was set aside
    };
    // Sets aside the drives whose lookup under way has run past the bound
    // and hands over a round when one is due; `due` is lowered to the time by
    // which to ask again at the latest (when a bound runs out), should no
    // lookup end before.
    Taken take(Clock::time_point* due);
    // No further lookup of it begins; one under way is left to end alone.
    void cancel();

    struct State;
    explicit Batch(std::shared_ptr<State> s) : s_(std::move(s)) {}

   private:
    std::shared_ptr<State> s_;
  };
  // Starts looking `items` up. `moved` is called, without a lock held, on a
  // lane's thread when a drive of the batch is done or the first answer of a
  // round has come, and when the batch is cancelled: a sign to take() again
  // (and to mind the time take() gives).
  std::shared_ptr<Batch> start(std::vector<Item> items, std::function<void()> moved);

  // Looks up `paths` as one batch and hands each round to `round` as it
  // comes, returning once every drive has answered all or was set aside: the
  // passes' look at the rows no use holds.
  void look_all(const std::vector<std::string>& paths, const library::write::PresenceRound& round);

  // Called (on the lane's thread, without a lock held) with a drive that was
  // set aside once the lookup it was inside has ended: it answers again.
  void on_drive_back(std::function<void(const std::string& drive)> back);

  // Every batch ends with what it has; no lookup begins from now on.
  void cancel();

  struct Shared;

 private:
  std::shared_ptr<Shared> s_;
};

class PresenceChecks {
 public:
  struct Options {
    std::chrono::milliseconds lookup_bound = kPresenceLookupBound;
    BoundedLookup::Lookup lookup;              // the file system's, when empty
    std::function<void(std::string_view)> log;  // the app log, when empty
  };
  explicit PresenceChecks(std::shared_ptr<BackgroundStatus> status, Options options);
  explicit PresenceChecks(std::shared_ptr<BackgroundStatus> status) : PresenceChecks(std::move(status), Options{}) {}
  // Stops, waiting for a write under way as stop() does.
  ~PresenceChecks();
  PresenceChecks(const PresenceChecks&) = delete;
  PresenceChecks& operator=(const PresenceChecks&) = delete;

  // Asks for the playlist's rows to be settled against the library at `db`;
  // a playlist already waiting is settled once for all its requests, and one
  // whose step is under way again after it. Nothing is done once stopped.
  void request(const std::filesystem::path& db, std::int64_t playlist_id);
  // Waits until every request made before this call has been settled
  // (whatever the settle came to: a drive set aside counts as settled), or
  // the limit passes; answers whether so.
  bool wait_settled(std::chrono::milliseconds limit) const;
  // Its bounded lookup, for the passes' look at the rows no use holds: their
  // drives side by side, a hung drive set aside, and the quit's stop cuts the
  // passes' lookups short too.
  library::write::PresenceLookup bounded_lookup() const;
  // Takes no more requests, cuts every lookup short and waits up to `wait`
  // for a write under way to end; answers whether none was left.
  bool stop(std::chrono::milliseconds wait);

 private:
  struct Shared;
  std::shared_ptr<Shared> s_;
};

}  // namespace quorvelle_app_lib::background

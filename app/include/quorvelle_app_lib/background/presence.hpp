#pragma once
// The presence of the samples a sample playlist holds that no set uses any
// more, and the state of the playlist's own copies in its folder, settled off
// the listing's request: listing a playlist is a read that answers with both
// as last recorded, and asks this step to look at the files. It runs on the thread "quorvelle-presence" (started with the first
// request), looks up each file with a bound, so that a slow or hung drive
// never holds it or the quit, and counts the settles that changed a row in
// the background status, which the page reads to list again.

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

#include "platform/fs.hpp"
#include "quorvelle_app_lib/background.hpp"

namespace quorvelle_app_lib::background {

// The longest one file's lookup is waited for. A row's check is a few
// lookups; on a slow drive (50 ms a lookup) it takes about 0.2 s.
inline constexpr std::chrono::milliseconds kPresenceLookupBound{2000};

// File lookups, each waited for at most a bound. They run on a thread of
// their own ("quorvelle-look"), one after another; one that has not answered
// in time is left to end whenever its drive answers, and until it has, a
// later lookup waits for it within its own bound and answers none: a hung
// drive costs one thread, never one per lookup.
class BoundedLookup {
 public:
  using Lookup = std::function<bool(const std::string&)>;
  explicit BoundedLookup(std::chrono::milliseconds bound, Lookup lookup = {});
  // Tells the thread to end; never waits for it.
  ~BoundedLookup();
  BoundedLookup(const BoundedLookup&) = delete;
  BoundedLookup& operator=(const BoundedLookup&) = delete;

  // Whether a file is at `path` as resolution would find it; none when the
  // lookup (with any lookup before it still under way) did not answer within
  // the bound, or cancel() was called.
  std::optional<bool> look(const std::string& path);
  // The details of the file at `path` (none when nothing is there); none
  // outside when the lookup did not answer, as look() says.
  std::optional<std::optional<platform::fs::Metadata>> stat(const std::filesystem::path& path);
  // Answers none to the lookup waited for now and to every later one.
  void cancel();

 private:
  // Runs `job` on the looking thread; answers whether it ended within the bound.
  bool run(std::function<void()> job);
  struct Shared;
  std::shared_ptr<Shared> s_;
  std::chrono::milliseconds bound_;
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
  // Stops, waiting for a settle under way as stop() does.
  ~PresenceChecks();
  PresenceChecks(const PresenceChecks&) = delete;
  PresenceChecks& operator=(const PresenceChecks&) = delete;

  // Asks for the playlist's rows to be settled against the library at `db`;
  // a playlist already waiting is settled once for all its requests. Nothing
  // is done once stopped.
  void request(const std::filesystem::path& db, std::int64_t playlist_id);
  // Waits until every request made before this call has been settled
  // (whatever the settle came to), or the limit passes; answers whether so.
  bool wait_settled(std::chrono::milliseconds limit) const;
  // Its bounded lookup, for the passes' look at the same rows: one thread
  // for a hung drive, and the quit's stop cuts the passes' lookups short too.
  std::function<std::optional<bool>(const std::string&)> bounded_lookup() const;
  // Takes no more requests, cuts a lookup under way short and waits up to
  // `wait` for the settle under way to end; answers whether none was left.
  bool stop(std::chrono::milliseconds wait);

 private:
  struct Shared;
  std::shared_ptr<Shared> s_;
};

}  // namespace quorvelle_app_lib::background

#include "quorvelle_app_lib/background/presence.hpp"

#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#include "library/playlists/playlists.hpp"
#include "library/scan/write.hpp"
#include "library/store/library.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/crash_log.hpp"

namespace quorvelle_app_lib::background {

namespace fs = std::filesystem;

struct BoundedLookup::Shared {
  std::mutex m;
  // Wakes the looking thread for a new lookup, and the one waiting for an answer.
  std::condition_variable cv;
  Lookup lookup;
  // The lookup asked: it leaves its answer where its asker may read it once
  // it is counted answered, and nowhere anyone reads when that asker gave up.
  std::function<void()> asked;
  std::uint64_t asked_n = 0;
  std::uint64_t answered_n = 0;
  bool busy = false;  // a lookup asked and not answered yet, however long ago
  bool thread = false;
  bool ended = false;  // cancelled or gone: no more lookups

  static void serve(const std::shared_ptr<Shared>& s) {
    crash_log::set_thread_name("quorvelle-look");
    std::unique_lock l(s->m);
    while (true) {
      s->cv.wait(l, [&] { return s->asked || s->ended; });
      if (s->ended) break;
      const std::function<void()> job = std::move(s->asked);
      s->asked = nullptr;
      l.unlock();
      job();
      l.lock();
      ++s->answered_n;
      s->busy = false;
      s->cv.notify_all();
    }
    s->thread = false;
  }
};

BoundedLookup::BoundedLookup(std::chrono::milliseconds bound, Lookup lookup)
    : s_(std::make_shared<Shared>()), bound_(bound) {
  s_->lookup = lookup ? std::move(lookup) : Lookup(library::write::present_on_disk);
}

BoundedLookup::~BoundedLookup() { cancel(); }

void BoundedLookup::cancel() {
  {
    std::lock_guard l(s_->m);
    s_->ended = true;
  }
  s_->cv.notify_all();
}

bool BoundedLookup::run(std::function<void()> job) {
  const auto deadline = std::chrono::steady_clock::now() + bound_;
  std::unique_lock l(s_->m);
  // A lookup before this one that ran out of time may just be coming back.
  s_->cv.wait_until(l, deadline, [&] { return !s_->busy || s_->ended; });
  if (s_->ended || s_->busy) return false;
  if (!s_->thread) {
    try {
      // The thread holds what it shares, so it may outlive this object while
      // its drive keeps a lookup from returning.
      std::thread([s = s_] { Shared::serve(s); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    s_->thread = true;
  }
  s_->asked = std::move(job);
  const std::uint64_t n = ++s_->asked_n;
  s_->busy = true;
  s_->cv.notify_all();
  s_->cv.wait_until(l, deadline, [&] { return s_->answered_n == n || s_->ended; });
  return s_->answered_n == n;
}

std::optional<bool> BoundedLookup::look(const std::string& path) {
  auto answer = std::make_shared<bool>(false);
  if (!run([answer, path, lookup = s_->lookup] { *answer = lookup(path); })) return std::nullopt;
  return *answer;
}

std::optional<std::optional<platform::fs::Metadata>> BoundedLookup::stat(const fs::path& path) {
  auto answer = std::make_shared<std::optional<platform::fs::Metadata>>();
  if (!run([answer, path] {
        if (auto m = platform::fs::stat(path)) *answer = *m;
      }))
    return std::nullopt;
  return *answer;
}

struct PresenceChecks::Shared {
  Shared(std::shared_ptr<BackgroundStatus> st, Options o)
      : status(std::move(st)), log(o.log ? std::move(o.log) : std::function<void(std::string_view)>(app_log::log)),
        lookup(o.lookup_bound, std::move(o.lookup)) {}

  mutable std::mutex m;
  mutable std::condition_variable cv;
  std::shared_ptr<BackgroundStatus> status;
  std::function<void(std::string_view)> log;
  BoundedLookup lookup;
  // The playlists waiting, each with its library and the number of the
  // first request not yet taken up: a settle taken up covers every request
  // of its playlist made before it.
  struct Waiting {
    fs::path db;
    std::uint64_t first;
  };
  std::map<std::int64_t, Waiting> pending;
  std::uint64_t requests = 0;
  std::uint64_t settling_covers = 0;  // the number the settle under way was taken up with
  bool thread = false;
  bool settling = false;
  std::atomic<bool> stopping{false};
  std::string last_error;  // logged once until a settle succeeds again

  void settle(const fs::path& db, std::int64_t id) {
    std::string error;
    if (auto lib = library::Library::open(db); !lib) {
      error = lib.error().message();
    } else {
      const auto settled = library::write::settle_unused_samples_of_playlist(
          lib->conn(), id, [this](const std::string& path) { return lookup.look(path); },
          [this] { return stopping.load(); });
      if (!settled) error = settled.error().message();
      std::int64_t changed = settled ? settled->changed : 0;
      // The playlist's own copies, in its folder, with the same bound: that
      // folder may be on a drive that hangs too. What one of the two cannot
      // record leaves the other's record standing.
      if (!stopping) {
        const auto verified = library::playlists::verify_playlist(
            *lib, id, [this](const fs::path& copy) { return lookup.stat(copy); });
        if (!verified && error.empty()) error = verified.error().message();
        if (verified) changed += *verified;
      }
      if (changed > 0 && status) status->presences_settled();
    }
    if (error.empty()) {
      last_error.clear();
    } else if (error != last_error) {
      // The rows keep the presence last known; the next listing or pass settles them.
      log("The presence of a sample playlist's files could not be recorded: " + error);
      last_error = std::move(error);
    }
  }

  static void run(const std::shared_ptr<Shared>& s) {
    crash_log::set_thread_name("quorvelle-presence");
    std::unique_lock l(s->m);
    while (!s->stopping) {
      if (s->pending.empty()) {
        s->cv.wait(l, [&] { return !s->pending.empty() || s->stopping; });
        continue;
      }
      const auto first = s->pending.begin();
      const std::int64_t id = first->first;
      const fs::path db = std::move(first->second.db);
      s->settling_covers = first->second.first;
      s->pending.erase(first);
      s->settling = true;
      l.unlock();
      s->settle(db, id);
      l.lock();
      s->settling = false;
      s->cv.notify_all();
    }
    s->thread = false;
    s->cv.notify_all();
  }
};

PresenceChecks::PresenceChecks(std::shared_ptr<BackgroundStatus> status, Options options)
    : s_(std::make_shared<Shared>(std::move(status), std::move(options))) {}

PresenceChecks::~PresenceChecks() { (void)stop(kPresenceLookupBound); }

void PresenceChecks::request(const fs::path& db, std::int64_t playlist_id) {
  {
    std::lock_guard l(s_->m);
    if (s_->stopping) return;
    ++s_->requests;
    if (const auto [it, added] = s_->pending.try_emplace(playlist_id, Shared::Waiting{db, s_->requests}); !added)
      it->second.db = db;
    if (!s_->thread) {
      try {
        std::thread([s = s_] { Shared::run(s); }).detach();
      } catch (const std::system_error&) {
        // Without a thread the rows keep their presence until the next pass.
        s_->pending.clear();
        return;
      }
      s_->thread = true;
    }
  }
  s_->cv.notify_all();
}

std::function<std::optional<bool>(const std::string&)> PresenceChecks::bounded_lookup() const {
  return [s = s_](const std::string& path) { return s->lookup.look(path); };
}

bool PresenceChecks::wait_settled(std::chrono::milliseconds limit) const {
  std::unique_lock l(s_->m);
  const std::uint64_t asked = s_->requests;
  return s_->cv.wait_for(l, limit, [&] {
    if (s_->settling && s_->settling_covers <= asked) return false;
    for (const auto& [id, w] : s_->pending)
      if (w.first <= asked) return false;
    return true;
  });
}

bool PresenceChecks::stop(std::chrono::milliseconds wait) {
  std::unique_lock l(s_->m);
  s_->stopping = true;
  s_->pending.clear();
  s_->lookup.cancel();
  s_->cv.notify_all();
  return s_->cv.wait_for(l, wait, [&] { return !s_->settling; });
}

}  // namespace quorvelle_app_lib::background

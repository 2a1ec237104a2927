#pragma once
// The one shared state object of the program: the single scan slot with its
// claims, the playlist edit and copy exclusion, the cached library reader, the
// published plug-in catalog and the once-set worker senders.
//
// Each record has its own mutex, held only while it is read or changed. Claims
// and guards release when their owner drops them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "library/store/library.hpp"
#include "library/store/location.hpp"
#include "library/scan/watch.hpp"
#include "platform/fs.hpp"
#include "plugin_db/catalog.hpp"
#include "quorvelle_app_lib/analysis_bg.hpp"
#include "quorvelle_app_lib/background.hpp"
#include "quorvelle_app_lib/background/presence.hpp"
#include "quorvelle_app_lib/bounce_match_job.hpp"
#include "quorvelle_app_lib/bounce_watch.hpp"
#include "quorvelle_app_lib/channel.hpp"
#include "quorvelle_app_lib/error.hpp"
#include "quorvelle_app_lib/fetch.hpp"
#include "quorvelle_app_lib/playback.hpp"
#include "quorvelle_app_lib/project_download.hpp"

namespace quorvelle_app_lib::paths {
// A legacy library that could not be adopted and is opened in place this launch.
struct AdoptionFallback {
  std::string reason;
  // Set by the first caller that shows the note; shared by every copy.
  std::shared_ptr<std::atomic<bool>> taken = std::make_shared<std::atomic<bool>>(false);
};
}  // namespace quorvelle_app_lib::paths

namespace quorvelle_app_lib::state {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;
inline constexpr std::chrono::milliseconds kPollInterval{20};

struct ScanHandle {
  std::chrono::steady_clock::time_point started;
  CancelFlag cancel;
  bool preemptible = false;
};

struct ScanSlotData {
  std::mutex m;
  std::optional<ScanHandle> handle;
};
using ScanSlot = std::shared_ptr<ScanSlotData>;

class ScanClaim {
 public:
  ScanClaim(CancelFlag cancel, ScanSlot slot) : cancel_(std::move(cancel)), slot_(std::move(slot)) {}
  ScanClaim(ScanClaim&&) noexcept = default;
  ScanClaim& operator=(ScanClaim&&) noexcept;
  ScanClaim(const ScanClaim&) = delete;
  ~ScanClaim();
  const CancelFlag& cancel() const { return cancel_; }
  bool cancelled() const { return cancel_->load(); }

 private:
  void release();
  CancelFlag cancel_;
  ScanSlot slot_;
};

// Busy: held, and this claimant may not wait. TimedOut: a pre-emptible holder
// kept the slot past the deadline. AlreadyQueued: a user scan already waits.
enum class ClaimError { Busy, TimedOut, AlreadyQueued };

std::expected<ScanClaim, ClaimError> claim_scan(const ScanSlot& slot, bool preemptible,
                                                std::chrono::steady_clock::duration timeout);
// A waiting claim whose slot is then held pre-emptibly, so a user scan can in turn pre-empt it.
std::expected<ScanClaim, ClaimError> claim_scan_over_background(const ScanSlot& slot,
                                                                std::chrono::steady_clock::duration timeout);

struct PendingUserScansData {
  std::mutex m;
  std::uint64_t count = 0;
  bool cancel_requested = false;
  bool queued = false;
};

class PendingUserScan {
 public:
  explicit PendingUserScan(std::shared_ptr<PendingUserScansData> d) : d_(std::move(d)) {}
  PendingUserScan(PendingUserScan&&) noexcept = default;
  PendingUserScan(const PendingUserScan&) = delete;
  ~PendingUserScan();
  const std::shared_ptr<PendingUserScansData>& data() const { return d_; }

 private:
  std::shared_ptr<PendingUserScansData> d_;
};

class PendingUserScans {
 public:
  static PendingUserScan begin(const std::shared_ptr<PendingUserScansData>& d);
  // Records a cancel request when a user scan is pending; answers whether one was.
  static bool request_cancel(const std::shared_ptr<PendingUserScansData>& d);
};

class QueuedScan {
 public:
  QueuedScan(PendingUserScan pending, ScanSlot slot) : pending_(std::move(pending)), slot_(std::move(slot)) {}
  QueuedScan(QueuedScan&&) noexcept;
  QueuedScan(const QueuedScan&) = delete;
  ~QueuedScan();
  // Waits, without a deadline, for the slot; none when the scan was cancelled.
  std::optional<ScanClaim> wait() &&;

 private:
  void release();
  std::optional<PendingUserScan> pending_;
  ScanSlot slot_;
};

struct UserScanClaim {
  enum class Kind { Claimed, Queued, Refused };
  Kind kind;
  std::optional<ScanClaim> claim;
  std::optional<QueuedScan> queued;
  ClaimError refused = ClaimError::Busy;
};

UserScanClaim claim_user_scan(const ScanSlot& slot, PendingUserScan pending, std::chrono::steady_clock::duration timeout);

// The AppError a refused scan claim becomes.
AppError claim_error_to_app(ClaimError e);

struct SyncSlots {
  std::optional<std::int64_t> syncing;
  std::map<std::int64_t, std::uint32_t> edits;
};

class PlaylistSlots;

class EditGuard {
 public:
  EditGuard(std::shared_ptr<PlaylistSlots> s, std::int64_t id) : s_(std::move(s)), id_(id) {}
  EditGuard(EditGuard&&) noexcept = default;
  EditGuard(const EditGuard&) = delete;
  ~EditGuard();

 private:
  std::shared_ptr<PlaylistSlots> s_;
  std::int64_t id_;
};

class SyncGuard {
 public:
  SyncGuard(std::shared_ptr<PlaylistSlots> s, std::int64_t id) : s_(std::move(s)), id_(id) {}
  SyncGuard(SyncGuard&&) noexcept = default;
  SyncGuard(const SyncGuard&) = delete;
  ~SyncGuard();

 private:
  std::shared_ptr<PlaylistSlots> s_;
  std::int64_t id_;
};

class PlaylistSlots : public std::enable_shared_from_this<PlaylistSlots> {
 public:
  std::expected<EditGuard, AppError> claim_edit(std::int64_t playlist_id);
  std::expected<SyncGuard, AppError> claim_sync(std::int64_t playlist_id);
  SyncSlots snapshot() const;

 private:
  friend class EditGuard;
  friend class SyncGuard;
  mutable std::mutex m_;
  SyncSlots s_;
};

// One open library handle for quick reads, reopened when the database file's
// identity changes, bypassed (with a fresh handle) while another read holds it.
class Reader {
 public:
  template <class F>
  auto with(const std::filesystem::path& path, F&& read) -> library::Result<decltype(read(std::declval<library::Library&>()))> {
    std::unique_lock lock(m_, std::try_to_lock);
    if (!lock.owns_lock()) {
      auto fresh = library::Library::open(path);
      if (!fresh) return std::unexpected(fresh.error());
      return read(*fresh);
    }
    auto lib = cached(path);
    if (!lib) return std::unexpected(lib.error());
    return read(**lib);
  }
  // Whether a handle is cached now (for tests and diagnostics).
  bool holds_handle() const;
  // Closes the cached handle (at quit), once the read under way with it has
  // ended or `wait` has passed; answers whether it was closed. A read stuck
  // for good keeps it until the process ends.
  bool close(std::chrono::milliseconds wait);

 private:
  struct Entry {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> identity;
    library::Library library;
  };
  // With m_ held: the cached handle for `path`, reopened when needed.
  library::Result<library::Library*> cached(const std::filesystem::path& path);
  mutable std::timed_mutex m_;
  std::optional<Entry> entry_;
};

// The published plug-in catalog: never changed once published, replaced whole.
class SharedCatalog {
 public:
  using Catalog = plugin_db::catalog::PluginCatalog;
  std::shared_ptr<const Catalog> published() const {
    std::lock_guard l(m_);
    return current_;
  }
  // Runs the loader outside the lock, then publishes what it made.
  template <class Loader>
  std::shared_ptr<const Catalog> load_and_publish(Loader&& loader) {
    std::shared_ptr<const Catalog> made = std::make_shared<const Catalog>(loader());
    std::lock_guard l(m_);
    current_ = made;
    return made;
  }

 private:
  mutable std::mutex m_;
  std::shared_ptr<const Catalog> current_;
};

class AppState {
 public:
  explicit AppState(const library::location::Startup& startup);
  static std::shared_ptr<AppState> make(const library::location::Startup& startup) {
    return std::make_shared<AppState>(startup);
  }
  AppState& with_adoption_fallback(std::optional<paths::AdoptionFallback> note);

  bool scan_running() const;
  void roots_changed() const;
  void stop_bounce_watch() const;

  std::filesystem::path db_path;
  ScanSlot scan_slot = std::make_shared<ScanSlotData>();
  std::shared_ptr<background::BackgroundStatus> background_status = std::make_shared<background::BackgroundStatus>();
  // The listed sample playlists' files, looked at off the listing.
  std::shared_ptr<background::PresenceChecks> presence_checks =
      std::make_shared<background::PresenceChecks>(background_status);
  std::shared_ptr<background::LaunchPass> launch_pass = std::make_shared<background::LaunchPass>();
  std::shared_ptr<analysis_bg::AnalysisStatus> analysis_status = std::make_shared<analysis_bg::AnalysisStatus>();
  std::shared_ptr<PendingUserScansData> pending_user_scans = std::make_shared<PendingUserScansData>();
  std::shared_ptr<SharedCatalog> plugin_catalog = std::make_shared<SharedCatalog>();
  std::shared_ptr<PlaylistSlots> playlist_slots = std::make_shared<PlaylistSlots>();
  std::shared_ptr<channel::OnceSender<library::watch::WatchMessage>> watch_sender =
      std::make_shared<channel::OnceSender<library::watch::WatchMessage>>();
  std::shared_ptr<channel::OnceSender<analysis_bg::Wake>> analysis_wake =
      std::make_shared<channel::OnceSender<analysis_bg::Wake>>();
  std::shared_ptr<Reader> reader = std::make_shared<Reader>();
  std::shared_ptr<fetch::FetchSlot> fetch_slot = std::make_shared<fetch::FetchSlot>();
  std::shared_ptr<fetch::Inflight> fetch_reads = std::make_shared<fetch::Inflight>();
  std::shared_ptr<project_download::ProjectDownloads> downloads = std::make_shared<project_download::ProjectDownloads>();
  std::shared_ptr<const paths::AdoptionFallback> adoption_fallback;
  std::shared_ptr<bounce_watch::BounceWatchStatus> bounce_watch_status = std::make_shared<bounce_watch::BounceWatchStatus>();
  std::shared_ptr<channel::OnceSender<bounce_watch::BounceWatchMessage>> bounce_watch_sender =
      std::make_shared<channel::OnceSender<bounce_watch::BounceWatchMessage>>();
  std::shared_ptr<bounce_match_job::JobState> bounce_match = std::make_shared<bounce_match_job::JobState>();
  // The program's own preview player; its thread starts with the first play.
  std::shared_ptr<playback::Player> player = std::make_shared<playback::Player>();
};

// The seen-until time the shut-down records, or none when the watcher has not
// caught up (not watching, catch-up unfinished, or checking right now) or
// lost events, which the next launch's catch-up must still cover.
std::optional<std::int64_t> seen_until(const bounce_watch::BounceWatchStatus::Snapshot& s, std::int64_t now);

}  // namespace quorvelle_app_lib::state

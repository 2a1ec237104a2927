/*
 * Keeps work that must not overlap apart: scans share one slot, edits and copies are tracked by
 * playlist, and a reader keeps one library handle open. Claims and guards give back what they hold
 * when destroyed. A user scan is first counted as pending, then claims the slot, or queues if a
 * background scan is slow to stop. A cancel request made in the meantime waits in the pending data
 * and is passed on to the claim's flag once the slot is taken.
 */
#include "quorvelle_app_lib/state.hpp"

#include <thread>

#include "library/bounces/bounces.hpp"
#include "quorvelle_app_lib/app_log.hpp"

namespace quorvelle_app_lib::state {
using Clock = std::chrono::steady_clock;

// ---- scan slot ----

namespace {

// The caller must hold the slot's mutex. The new flag both carries cancellation and identifies the
// owner, since release compares its pointer.
ScanClaim take_locked(const ScanSlot& slot, bool preemptible) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  slot->handle = ScanHandle{Clock::now(), flag, preemptible};
  return ScanClaim(flag, slot);
}

// The waiting claim; `hold_preemptible` says how the taken slot is recorded.
std::expected<ScanClaim, ClaimError> waiting_claim(const ScanSlot& slot, Clock::duration timeout, bool hold_preemptible) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    {
      std::lock_guard l(slot->m);
      if (!slot->handle) return take_locked(slot, hold_preemptible);
      if (!slot->handle->preemptible) return std::unexpected(ClaimError::Busy);
      // Asks the background scan to stop; the slot becomes free only when that scan's claim is
      // released. The deadline is tested after the attempt, so a zero timeout still tries once and
      // still sends this request.
      slot->handle->cancel->store(true);
    }
    if (Clock::now() >= deadline) return std::unexpected(ClaimError::TimedOut);
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool take_cancel_request(const std::shared_ptr<PendingUserScansData>& d) {
  std::lock_guard l(d->m);
  // Reading also clears the request, so it is delivered to one scan only.
  return std::exchange(d->cancel_requested, false);
}

}  // namespace

void ScanClaim::release() {
  if (!slot_) return;
  std::lock_guard l(slot_->m);
  // Clears the slot only if it still records this claim's flag, so a later holder isn't thrown
  // out.
  if (slot_->handle && slot_->handle->cancel == cancel_) slot_->handle.reset();
  slot_.reset();
}

ScanClaim& ScanClaim::operator=(ScanClaim&& o) noexcept {
  if (this != &o) {
    // Frees the slot held so far before its pointers are overwritten; otherwise it would stay
    // taken.
    release();
    cancel_ = std::move(o.cancel_);
    slot_ = std::move(o.slot_);
  }
  return *this;
}

ScanClaim::~ScanClaim() { release(); }

std::expected<ScanClaim, ClaimError> claim_scan(const ScanSlot& slot, bool preemptible, Clock::duration timeout) {
  if (preemptible) {
    std::lock_guard l(slot->m);
    if (slot->handle) return std::unexpected(ClaimError::Busy);
    return take_locked(slot, true);
  }
  return waiting_claim(slot, timeout, false);
}

std::expected<ScanClaim, ClaimError> claim_scan_over_background(const ScanSlot& slot, Clock::duration timeout) {
  return waiting_claim(slot, timeout, true);
}

PendingUserScan::~PendingUserScan() {
  if (!d_) return;
  std::lock_guard l(d_->m);
  const std::uint64_t before = d_->count;
  if (d_->count > 0) --d_->count;
  // The last pending scan to leave drops an unused cancel request, so it can't stop a scan begun
  // later. Going from 2 to 1 keeps it, from 1 to 0 clears it.
  if (before <= 1) d_->cancel_requested = false;
}

PendingUserScan PendingUserScans::begin(const std::shared_ptr<PendingUserScansData>& d) {
  {
    std::lock_guard l(d->m);
    ++d->count;
  }
  return PendingUserScan(d);
}

bool PendingUserScans::request_cancel(const std::shared_ptr<PendingUserScansData>& d) {
  std::lock_guard l(d->m);
  // With nothing pending the request is refused rather than stored for some future scan.
  if (d->count == 0) return false;
  d->cancel_requested = true;
  return true;
}

QueuedScan::QueuedScan(QueuedScan&& o) noexcept : pending_(std::move(o.pending_)), slot_(std::move(o.slot_)) {
  // A moved-from optional still holds a value, so it is emptied here to make the source's release
  // do nothing.
  o.pending_.reset();
}

void QueuedScan::release() {
  if (!pending_) return;
  {
    std::lock_guard l(pending_->data()->m);
    pending_->data()->queued = false;
  }
  // Must come after the lock above has ended: destroying the pending scan locks the same mutex.
  pending_.reset();
}

QueuedScan::~QueuedScan() { release(); }

std::optional<ScanClaim> QueuedScan::wait() && {
  // The queued scan is used up by waiting: released (queued reset) on every way out.
  struct Release {
    QueuedScan* q;
    ~Release() { q->release(); }
  } release_on_return{this};
  if (!pending_) return std::nullopt;
  const auto d = pending_->data();
  while (true) {
    if (take_cancel_request(d)) return std::nullopt;
    // The zero timeout makes each round a single try that also tells a background scan to stop.
    // Both Busy and TimedOut lead to another round, so the wait has no limit except a cancel
    // request.
    auto claim = claim_scan(slot_, false, Clock::duration::zero());
    if (claim) {
      // Catches a request that came between the check above and the claim; the scan then starts
      // with its flag already set.
      if (take_cancel_request(d)) claim->cancel()->store(true);
      return std::move(*claim);
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

UserScanClaim claim_user_scan(const ScanSlot& slot, PendingUserScan pending, Clock::duration timeout) {
  const auto& d = pending.data();
  {
    std::lock_guard l(d->m);
    if (d->queued) return {UserScanClaim::Kind::Refused, std::nullopt, std::nullopt, ClaimError::AlreadyQueued};
  }
  auto claim = claim_scan(slot, false, timeout);
  if (claim) {
    if (take_cancel_request(d)) claim->cancel()->store(true);
    return {UserScanClaim::Kind::Claimed, std::move(*claim), std::nullopt, ClaimError::Busy};
  }
  if (claim.error() == ClaimError::TimedOut) {
    {
      std::lock_guard l(d->m);
      // Looked at again because another scan may have queued during the timed wait. Test and set
      // share one lock, so only one scan can be queued.
      if (d->queued) return {UserScanClaim::Kind::Refused, std::nullopt, std::nullopt, ClaimError::AlreadyQueued};
      d->queued = true;
    }
    return {UserScanClaim::Kind::Queued, std::nullopt, QueuedScan(std::move(pending), slot), ClaimError::Busy};
  }
  return {UserScanClaim::Kind::Refused, std::nullopt, std::nullopt, claim.error()};
}

AppError claim_error_to_app(ClaimError e) {
  switch (e) {
    case ClaimError::Busy: return AppError::scan_running();
    case ClaimError::TimedOut: return AppError::background_finishing();
    case ClaimError::AlreadyQueued: return AppError::scan_queued();
  }
  return AppError::scan_running();
}

// ---- playlist slots ----

std::expected<EditGuard, AppError> PlaylistSlots::claim_edit(std::int64_t id) {
  std::lock_guard l(m_);
  // While playlist 7 is being copied, edits to 7 are refused but edits to 8 go ahead, and several
  // may be open at once.
  if (s_.syncing == id) return std::unexpected(AppError::playlist_copy_pending());
  ++s_.edits[id];
  return EditGuard(shared_from_this(), id);
}

std::expected<SyncGuard, AppError> PlaylistSlots::claim_sync(std::int64_t id) {
  std::lock_guard l(m_);
  // One copy at a time over all playlists, whereas edits block only a copy of their own playlist.
  if (s_.syncing) return std::unexpected(AppError::playlist_copy_running());
  if (s_.edits.contains(id)) return std::unexpected(AppError::playlist_being_changed());
  s_.syncing = id;
  return SyncGuard(shared_from_this(), id);
}

SyncSlots PlaylistSlots::snapshot() const {
  std::lock_guard l(m_);
  return s_;
}

EditGuard::~EditGuard() {
  if (!s_) return;
  std::lock_guard l(s_->m_);
  const auto it = s_->s_.edits.find(id_);
  // The entry must go when its count reaches zero, because claim_sync tests only whether the id is
  // present.
  if (it != s_->s_.edits.end() && --it->second == 0) s_->s_.edits.erase(it);
}

SyncGuard::~SyncGuard() {
  if (!s_) return;
  std::lock_guard l(s_->m_);
  if (s_->s_.syncing == id_) s_->s_.syncing.reset();
}

// ---- reader ----

namespace {
std::optional<std::pair<std::uint64_t, std::uint64_t>> identity_of(const std::filesystem::path& p) {
  const auto m = platform::fs::stat(p);
  if (!m) return std::nullopt;
  return std::pair{m->dev, m->ino};
}
}  // namespace

library::Result<library::Library*> Reader::cached(const std::filesystem::path& path) {
  const auto now = identity_of(path);
  // Reuses the handle only while the path still leads to the same device and inode, so a replaced
  // file is reopened; a failed stat also forces this. No lock is taken here, so the caller must
  // hold m_. The returned pointer lasts until the next reopening or close.
  if (entry_ && entry_->identity && now && *entry_->identity == *now) return &entry_->library;
  entry_.reset();
  auto lib = library::Library::open(path);
  if (!lib) return std::unexpected(lib.error());
  entry_.emplace(Entry{identity_of(path), std::move(*lib)});
  return &entry_->library;
}

bool Reader::close(std::chrono::milliseconds wait) {
  // Waits for a read in progress; later reads open a fresh handle.
  std::unique_lock l(m_, wait);
  // The wait ran out, so the handle stays open.
  if (!l.owns_lock()) return false;
  entry_.reset();
  return true;
}

bool Reader::holds_handle() const {
  std::lock_guard l(m_);
  return entry_.has_value();
}

// ---- AppState ----

AppState::AppState(const library::location::Startup& startup) : db_path(startup.path) {}

AppState& AppState::with_adoption_fallback(std::optional<paths::AdoptionFallback> note) {
  adoption_fallback = note ? std::make_shared<const paths::AdoptionFallback>(std::move(*note)) : nullptr;
  return *this;
}

bool AppState::scan_running() const {
  std::lock_guard l(scan_slot->m);
  return scan_slot->handle.has_value();
}

void AppState::roots_changed() const {
  watch_sender->send(library::watch::WatchMessage{library::watch::WatchMessage::Restart{}});
  bounce_watch_sender->send(bounce_watch::BounceWatchMessage{bounce_watch::BounceWatchMessage::RootsChanged{}});
}

std::optional<std::int64_t> seen_until(const bounce_watch::BounceWatchStatus::Snapshot& s, std::int64_t now) {
  // Gives no time unless the watcher had seen everything; a gap in its view must not be recorded
  // as seen.
  if (!s.watching || !s.caught_up || s.checking || s.events_lost) return std::nullopt;
  std::int64_t t = now < 0 ? 0 : now;
  // Stops one short of what is still settling: with now at 250 and settling since 100, the result
  // is 99.
  if (s.settling_since && *s.settling_since - 1 < t) t = *s.settling_since - 1;
  return t;
}

void AppState::stop_bounce_watch() const {
  const auto snap = bounce_watch_status->snapshot();
  // Recording is best effort: if the library can't be opened or written, the watcher is still told
  // to stop.
  if (const auto t = seen_until(snap, static_cast<std::int64_t>(app_log::now_seconds()))) {
    if (auto lib = library::Library::open(db_path)) (void)library::bounces::set_seen_until(*lib, *t);
  }
  bounce_watch_sender->send(bounce_watch::BounceWatchMessage{bounce_watch::BounceWatchMessage::Stop{}});
}

}  // namespace quorvelle_app_lib::state

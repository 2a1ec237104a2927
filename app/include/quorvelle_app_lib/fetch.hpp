#pragma once
// The single sample-fetch slot and the table of cloud-file reads in flight,
// shared by sample fetches and project downloads.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <tuple>

#include "als_core/cloud.hpp"
#include "quorvelle_app_lib/dto/cloud.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::fetch {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class FetchSlot;

// A claim on the fetch slot; releasing it clears the slot only while the slot
// still holds this claim's flag.
class FetchClaim {
 public:
  FetchClaim(std::shared_ptr<FetchSlot> slot, CancelFlag flag) : slot_(std::move(slot)), flag_(std::move(flag)) {}
  FetchClaim(FetchClaim&&) noexcept = default;
  FetchClaim(const FetchClaim&) = delete;
  ~FetchClaim();
  const CancelFlag& cancel() const { return flag_; }

 private:
  std::shared_ptr<FetchSlot> slot_;
  CancelFlag flag_;
};

class FetchSlot : public std::enable_shared_from_this<FetchSlot> {
 public:
  // Takes the slot, cancelling any fetch still running.
  FetchClaim claim() {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard l(m_);
    if (current_) current_->store(true);
    current_ = flag;
    return FetchClaim(shared_from_this(), flag);
  }
  void cancel() {
    std::lock_guard l(m_);
    if (current_) current_->store(true);
  }
  bool running() const {
    std::lock_guard l(m_);
    return current_ != nullptr;
  }

 private:
  friend class FetchClaim;
  mutable std::mutex m_;
  CancelFlag current_;
};

inline FetchClaim::~FetchClaim() {
  if (!slot_) return;
  std::lock_guard l(slot_->m_);
  if (slot_->current_ == flag_) slot_->current_.reset();
}

// How one materialising read ended.
enum class ReadEnd { Done, Refused, Failed };

// One path's read: set exactly once, empty while the read runs.
class ReadState {
 public:
  std::optional<ReadEnd> end() const {
    std::lock_guard l(m_);
    return end_;
  }
  void finish(ReadEnd e) {
    std::lock_guard l(m_);
    if (!end_) end_ = e;
  }

 private:
  mutable std::mutex m_;
  std::optional<ReadEnd> end_;
};

// What a placeholder probe tells: its kind and the file's length.
struct Probe {
  als_core::cloud::PlaceholderKind kind = als_core::cloud::PlaceholderKind::NotPlaceholder;
  std::uint64_t size = 0;
};

// All file access of fetches and downloads, replaceable in tests.
class Materialiser {
 public:
  virtual ~Materialiser() = default;
  // Reads the whole file, which makes the provider bring it down.
  virtual std::expected<void, std::error_code> materialise(const std::filesystem::path& path) = 0;
  virtual std::expected<Probe, std::error_code> probe(const std::filesystem::path& path) = 0;
  virtual std::expected<std::uint64_t, std::error_code> free_bytes(const std::filesystem::path& path) = 0;
};
using MaterialiserPtr = std::shared_ptr<Materialiser>;

// The materialiser of the real disk; it keeps no state.
class ReadMaterialiser final : public Materialiser {
 public:
  std::expected<void, std::error_code> materialise(const std::filesystem::path& path) override;
  std::expected<Probe, std::error_code> probe(const std::filesystem::path& path) override;
  std::expected<std::uint64_t, std::error_code> free_bytes(const std::filesystem::path& path) override;
};

// The bytes available to the user on the volume of `path` (its parent folder
// is asked), saturating.
std::expected<std::uint64_t, std::error_code> free_space(const std::filesystem::path& path);

namespace policy {

// Lets the calling thread download placeholders while it lives, then puts
// back the policy it found. Create and drop on the same thread.
class ThreadPolicyGuard {
 public:
  static std::expected<ThreadPolicyGuard, std::error_code> materialise_on();
  ThreadPolicyGuard(ThreadPolicyGuard&& o) noexcept : previous_(o.previous_), armed_(o.armed_) { o.armed_ = false; }
  ThreadPolicyGuard(const ThreadPolicyGuard&) = delete;
  ThreadPolicyGuard& operator=(const ThreadPolicyGuard&) = delete;
  ThreadPolicyGuard& operator=(ThreadPolicyGuard&&) = delete;
  ~ThreadPolicyGuard();
  int previous() const { return previous_; }

 private:
  explicit ThreadPolicyGuard(int previous) : previous_(previous) {}
  int previous_ = 0;
  bool armed_ = true;
};

}  // namespace policy

// Starts a detached thread running the task; an error when it cannot start
// (the task is then dropped unrun). Replaceable so tests reach that failure.
using ThreadStart = std::function<std::error_code(std::function<void()>)>;
ThreadStart real_thread_start();

// The reads in flight, one per path. Own it through a shared handle: each
// reader thread keeps the table alive until its job ends.
class Inflight : public std::enable_shared_from_this<Inflight> {
 public:
  // Joins the read of `path` in flight, or starts one on a "quorvelle-fetch" thread.
  std::shared_ptr<ReadState> read(const std::filesystem::path& path, const MaterialiserPtr& materialiser);
  bool in_flight(const std::filesystem::path& path) const;

  ThreadStart start_thread = real_thread_start();

 private:
  friend class ReadJob;
  mutable std::mutex m_;
  std::map<std::filesystem::path, std::shared_ptr<ReadState>> reads_;
};

// One reader thread's work. Dropping it, run or not, ends its read (failed
// unless it ended already) and removes its own table entry.
class ReadJob {
 public:
  ReadJob(std::filesystem::path path, std::shared_ptr<Inflight> table, std::shared_ptr<ReadState> state)
      : path_(std::move(path)), table_(std::move(table)), state_(std::move(state)) {}
  ReadJob(const ReadJob&) = delete;
  ReadJob& operator=(const ReadJob&) = delete;
  ~ReadJob();
  void run(Materialiser& materialiser);

 private:
  std::filesystem::path path_;
  std::shared_ptr<Inflight> table_;
  std::shared_ptr<ReadState> state_;
};

// A clock the waits read and sleep on; tests pass a manual one.
struct Clock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::steady_clock::duration)> sleep;
  static Clock real();
};

struct LandingTiming {
  std::optional<std::chrono::steady_clock::duration> deadline;  // none: from the file's size
  std::chrono::steady_clock::duration poll = std::chrono::milliseconds(250);
  Clock clock = Clock::real();
};

// The deadline of a wait without a fixed one: 60 s plus 2 ms per 1,000 bytes,
// at most 600 s.
std::chrono::milliseconds size_deadline(std::uint64_t size);

struct Landing {
  enum class Kind { Landed, Cancelled, TimedOut, Ended, ProbeFailed };
  Kind kind = Kind::Landed;
  bool refused = false;      // Ended: the read was refused
  std::error_code error;     // ProbeFailed
};

using Progress = std::function<void(std::chrono::steady_clock::duration elapsed)>;

// Starts or joins the read of `path` and polls until the file is no longer a
// placeholder, the read ends, the cancel flag is set or the deadline passes.
// The read itself always runs to its end.
Landing wait_for_landing(const std::filesystem::path& path, std::uint64_t size, const MaterialiserPtr& materialiser,
                         Inflight& reads, const std::atomic<bool>& cancel, const LandingTiming& timing,
                         const Progress& progress);

// The preview state of an error probing a file.
dto::SamplePreviewStatusDto probe_failure(const std::error_code& error);
// The file's state now, by a fresh probe.
dto::SamplePreviewStatusDto status_now(Materialiser& materialiser, const std::filesystem::path& path);
// A file on disk as a fetch reports it: (reason, outcome, state).
std::tuple<std::optional<dto::FetchReasonDto>, dto::FetchOutcomeDto, dto::SamplePreviewStatusDto> settled(
    const std::filesystem::path& path);

// Brings one sample's file down, when it is a placeholder, and tells what the
// preview can do now. Only the sample lookup can fail the call.
std::expected<dto::FetchResultDto, AppError> fetch_sample_core(
    const std::filesystem::path& db, std::int64_t sample_id, const MaterialiserPtr& materialiser, Inflight& reads,
    const std::atomic<bool>& cancel, const LandingTiming& timing,
    const std::function<void(const dto::FetchProgressDto&)>& progress);

}  // namespace quorvelle_app_lib::fetch

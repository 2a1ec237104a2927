#pragma once
// The single sample-fetch slot and the table of cloud-file reads in flight,
// shared by sample fetches and project downloads.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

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

// The reads in flight, one per path.
struct Inflight {
  std::mutex m;
  std::map<std::filesystem::path, std::shared_ptr<ReadState>> reads;
};

}  // namespace quorvelle_app_lib::fetch

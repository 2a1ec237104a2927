#pragma once
// The parse workers of one scan and the bounded channel that takes what they
// read to the writer. Private to the scan's sources.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "scan/scan_pipeline.hpp"

namespace library::scan::pipeline {

// The bounded channel between the parse workers and the writer: senders wait
// while it is full; the receiver learns when every sender is done.
class Channel {
 public:
  Channel(std::size_t capacity, std::size_t senders) : capacity_(capacity), senders_(senders) {}
  void send(Parsed p) {
    std::unique_lock lock(m_);
    room_.wait(lock, [&] { return items_.size() < capacity_; });
    items_.push_back(std::move(p));
    ready_.notify_one();
  }
  void sender_done() {
    std::lock_guard lock(m_);
    if (--senders_ == 0) ready_.notify_all();
  }
  // The next item; none once every sender is done.
  std::optional<Parsed> receive() { return *receive_until(std::nullopt); }
  // The same, or nothing at all when `deadline` passes first.
  std::optional<std::optional<Parsed>> receive_until(std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(m_);
    const auto ready = [&] { return !items_.empty() || senders_ == 0; };
    if (!deadline) ready_.wait(lock, ready);
    else if (!ready_.wait_until(lock, *deadline, ready)) return std::nullopt;
    if (items_.empty()) return std::optional<Parsed>{};
    Parsed p = std::move(items_.front());
    items_.pop_front();
    room_.notify_one();
    return std::optional<Parsed>{std::move(p)};
  }

 private:
  std::mutex m_;
  std::condition_variable ready_, room_;
  std::deque<Parsed> items_;
  std::size_t capacity_;
  std::size_t senders_;
};

// Which set a worker reads next, from the jobs sorted largest first. Taking
// only the largest first keeps the last set to finish near the end of a
// parallel read, but in an archive most sets are small and would then all
// reach the writer at the end, where the writer alone becomes the scan's
// tail. So one worker (of two or more) takes the smallest set left instead:
// the writer is busy from the start, the others still start the largest
// sets first, and the two ends meet.
class JobQueue {
 public:
  explicit JobQueue(std::size_t jobs) : back_(jobs) {}
  std::optional<std::size_t> next(bool smallest) {
    std::lock_guard lock(m_);
    if (front_ >= back_) return std::nullopt;
    return smallest ? --back_ : front_++;
  }

 private:
  std::mutex m_;
  std::size_t front_ = 0, back_;
};

// The parse workers: each takes the next set, reads it and sends it to the
// writer. Ends the workers on every way out: they stop taking sets, what
// they still send is taken so that none waits for room, and they are joined.
// After the last write each has sent its last parse and only its thread's
// end is left, which then runs beside the upkeep instead of before it.
class ParsePool {
 public:
  ParsePool(const ScanRun& run, const std::vector<std::size_t>& jobs, const ParseStep& parse, std::size_t workers)
      : run_(run), jobs_(jobs), parse_(parse), workers_(workers),
        channel_(2 * std::max<std::size_t>(1, workers), workers), queue_(jobs.size()) {
    if (run.options.big_set_permits) gate_.emplace(run.options.big_set_permits);
  }
  ~ParsePool();
  ParsePool(const ParsePool&) = delete;
  ParsePool& operator=(const ParsePool&) = delete;

  // Starts every worker; an error when the system gives no more threads.
  Result<void> start(const Seams& seams);

  Channel& channel() { return channel_; }
  // Set when the disk is full: every later write would fail the same way,
  // so the workers stop reading sets.
  std::atomic<bool>& halted() { return halted_; }

 private:
  bool stopping() const { return run_.cancel.load() || halted_.load(); }

  void work(std::size_t w);

  const ScanRun& run_;
  const std::vector<std::size_t>& jobs_;
  const ParseStep& parse_;
  const std::size_t workers_;
  std::optional<Gate> gate_;
  Channel channel_;
  JobQueue queue_;
  DirCache dir_cache_;
  std::atomic<bool> halted_{false};
  std::vector<std::thread> threads_;
};

}  // namespace library::scan::pipeline

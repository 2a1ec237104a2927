#pragma once
// Unbounded many-to-one channels between threads, and the once-set slot that
// holds a worker's sender for the rest of the process. Senders never wait.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvelle_app_lib::channel {

template <class T>
struct Shared {
  std::mutex m;
  std::condition_variable cv;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<Shared<T>> s) : s_(std::move(s)) {
    std::lock_guard l(s_->m);
    ++s_->senders;
  }
  Sender(const Sender& o) : Sender(o.s_) {}
  Sender& operator=(const Sender&) = delete;
  ~Sender() {
    std::lock_guard l(s_->m);
    if (--s_->senders == 0) s_->cv.notify_all();
  }
  // False when the receiver is gone.
  bool send(T value) const {
    {
      std::lock_guard l(s_->m);
      if (!s_->receiver_alive) return false;
      s_->queue.push_back(std::move(value));
    }
    s_->cv.notify_one();
    return true;
  }

 private:
  std::shared_ptr<Shared<T>> s_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<Shared<T>> s) : s_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  ~Receiver() {
    if (!s_) return;
    std::lock_guard l(s_->m);
    s_->receiver_alive = false;
  }
  // Waits for the next message; none once every sender is gone and the queue is empty.
  std::optional<T> recv() {
    std::unique_lock l(s_->m);
    s_->cv.wait(l, [&] { return !s_->queue.empty() || s_->senders == 0; });
    return pop_locked();
  }
  // As recv(), giving up at the deadline.
  std::optional<T> recv_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock l(s_->m);
    s_->cv.wait_until(l, deadline, [&] { return !s_->queue.empty() || s_->senders == 0; });
    return pop_locked();
  }
  std::optional<T> try_recv() {
    std::lock_guard l(s_->m);
    return pop_locked();
  }
  // True once every sender is gone and nothing is left to receive.
  bool closed() const {
    std::lock_guard l(s_->m);
    return s_->senders == 0 && s_->queue.empty();
  }

 private:
  std::optional<T> pop_locked() {
    if (s_->queue.empty()) return std::nullopt;
    T v = std::move(s_->queue.front());
    s_->queue.pop_front();
    return v;
  }
  std::shared_ptr<Shared<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make() {
  auto s = std::make_shared<Shared<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

// A sender slot filled once, by the worker's start, and never changed after.
template <class T>
class OnceSender {
 public:
  // Stores the sender when the slot is still empty; answers whether it did.
  bool set(const Sender<T>& s) {
    std::lock_guard l(m_);
    if (sender_) return false;
    sender_.emplace(s);
    return true;
  }
  bool is_set() const {
    std::lock_guard l(m_);
    return sender_.has_value();
  }
  std::optional<Sender<T>> get() const {
    std::lock_guard l(m_);
    return sender_;
  }
  // Sends when filled; an empty slot or a gone receiver is ignored.
  void send(T value) const {
    std::optional<Sender<T>> s = get();
    if (s) (void)s->send(std::move(value));
  }

 private:
  mutable std::mutex m_;
  std::optional<Sender<T>> sender_;
};

}  // namespace quorvelle_app_lib::channel

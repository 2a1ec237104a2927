#pragma once
// How every long-lived worker starts: an unbounded channel, its sender kept in
// a once-set slot so any thread can wake the worker without holding it, and a
// named thread that is never joined.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "quorvelle_app_lib/channel.hpp"

namespace quorvelle_app_lib::worker {

// Runs `body` on a new detached thread named `name`, or answers why the system
// would not create it. An exception that escapes the body is reported as that
// thread's crash and ends only the thread.
std::expected<void, std::error_code> spawn_detached(std::string name, std::function<void()> body);

// Makes the worker's channel, keeps its sender in `slot` unless the slot is
// already filled (the new sender is then dropped), and runs body(receiver,
// sender) on the thread `name`. Answers whether the thread runs; a thread
// that could not be made is otherwise ignored.
template <class T, class Body>
bool start(channel::OnceSender<T>& slot, std::string name, Body body) {
  auto made = channel::make<T>();
  channel::Sender<T> tx = made.first;
  (void)slot.set(tx);
  auto receiver = std::make_shared<channel::Receiver<T>>(std::move(made.second));
  return spawn_detached(std::move(name), [receiver, tx, body = std::move(body)]() mutable {
           body(*receiver, tx);
         }).has_value();
}

}  // namespace quorvelle_app_lib::worker

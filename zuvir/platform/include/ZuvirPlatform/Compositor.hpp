#pragma once
// Whether a compositing manager draws the screen. Without one the X server
// shows a window's clear pixels as black, so the clear floating windows cut
// themselves to what they draw; with one they stay whole. The fake is
// switched by hand.

#include <functional>
#include <map>

#include "ZuvirPlatform/Subscription.hpp"

namespace ZuvirPlatform {

class Compositor {
 public:
  using Changed = std::function<void(bool running)>;
  virtual ~Compositor() = default;
  virtual bool running() const = 0;
  // Called on the main thread each time a compositor starts or stops.
  virtual Subscription watch(Changed onChange) = 0;
};

class FakeCompositor final : public Compositor {
 public:
  explicit FakeCompositor(bool on = true) : on_(on) {}
  bool running() const override { return on_; }
  Subscription watch(Changed onChange) override {
    const int id = next_++;
    watchers_[id] = std::move(onChange);
    return Subscription([this, id] { watchers_.erase(id); });
  }
  void set(bool on) {
    if (on == on_) return;
    on_ = on;
    const auto watchers = watchers_;
    for (const auto& [id, w] : watchers) w(on);
  }

 private:
  bool on_;
  int next_ = 0;
  std::map<int, Changed> watchers_;
};

}  // namespace ZuvirPlatform

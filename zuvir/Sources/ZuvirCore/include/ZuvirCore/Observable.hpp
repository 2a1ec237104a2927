#pragma once
// A value that tells its observers when it really changes: once before the
// new value is stored and once after. Storing an equal value (by the Equal
// policy) tells no one; `AlwaysNotify` makes every store count. Observers
// stay registered while their Subscription lives. Main thread only.

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ZuvirPlatform/Subscription.hpp"

namespace ZuvirCore {

using Subscription = ZuvirPlatform::Subscription;

struct AlwaysNotify {
  template <typename T>
  bool operator()(const T&, const T&) const {
    return false;
  }
};

template <typename T, typename Equal = std::equal_to<T>>
class Observable {
 public:
  // willChange(old, new) runs before the store, didChange(new) after.
  using WillChange = std::function<void(const T& current, const T& next)>;
  using DidChange = std::function<void(const T& value)>;

  Observable() = default;
  explicit Observable(T initial) : value_(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  const T& get() const { return value_; }
  operator const T&() const { return value_; }

  // Stores `next`; returns whether it was a change (and observers were told).
  bool set(T next) {
    if (Equal{}(value_, next)) return false;
    const auto observers = observers_->list;  // observers may come and go meanwhile
    for (const auto& o : observers)
      if (o->alive && o->will) o->will(value_, next);
    value_ = std::move(next);
    for (const auto& o : observers)
      if (o->alive && o->did) o->did(value_);
    return true;
  }
  Observable& operator=(T next) {
    set(std::move(next));
    return *this;
  }

  [[nodiscard]] Subscription observe(DidChange did) { return observe(nullptr, std::move(did)); }
  [[nodiscard]] Subscription observe(WillChange will, DidChange did) {
    auto o = std::make_shared<Observer>(Observer{std::move(will), std::move(did), true});
    observers_->list.push_back(o);
    std::weak_ptr<Registry> registry = observers_;
    return Subscription([registry, o] {
      o->alive = false;
      if (const auto r = registry.lock()) std::erase(r->list, o);
    });
  }

 private:
  struct Observer {
    WillChange will;
    DidChange did;
    bool alive;
  };
  struct Registry {
    std::vector<std::shared_ptr<Observer>> list;
  };
  T value_{};
  std::shared_ptr<Registry> observers_ = std::make_shared<Registry>();
};

}  // namespace ZuvirCore

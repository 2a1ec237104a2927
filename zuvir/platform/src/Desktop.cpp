/*
 * Running apps and a frontmost pid that are set by hand; watchers are told at once, on the thread
 * that sets them.
 */
#include "ZuvirPlatform/Desktop.hpp"

#include <algorithm>

namespace ZuvirPlatform {

Subscription FakeRunningApps::watch(Changed onChange) {
  const int id = next_++;
  watchers_.emplace_back(id, std::move(onChange));
  // The cancel function captures this object, so the subscription has to end before the object
  // does.
  return Subscription([this, id] { std::erase_if(watchers_, [id](const auto& w) { return w.first == id; }); });
}

Subscription FakeRunningApps::watchFrontmost(std::function<void(std::optional<std::int32_t>)> onChange) {
  const int id = next_++;
  frontWatchers_.emplace_back(id, std::move(onChange));
  return Subscription([this, id] { std::erase_if(frontWatchers_, [id](const auto& w) { return w.first == id; }); });
}

void FakeRunningApps::setApps(std::vector<RunningApp> apps) {
  const auto before = std::exchange(apps_, std::move(apps));
  // The round runs over a copy, so a callback may add or cancel watchers without upsetting the
  // loop.
  const auto watchers = watchers_;
  for (const auto& [id, w] : watchers) w(before, apps_);
}

void FakeRunningApps::setFrontmost(std::optional<std::int32_t> pid) {
  if (front_ == pid) return;
  front_ = pid;
  const auto watchers = frontWatchers_;
  for (const auto& [id, w] : watchers) w(front_);
}

}  // namespace ZuvirPlatform

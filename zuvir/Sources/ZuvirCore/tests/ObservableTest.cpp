/*
 * Checks when observers of a value are told of a change and how long they stay attached. Observing
 * returns a Subscription, and resetting or destroying it ends the notices. The value may be
 * destroyed before its subscriptions, and an observer may end another while a notice is running.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ZuvirCore/Observable.hpp"

using namespace ZuvirCore;

TEST(Observable, NotifiesBeforeAndAfterOnlyOnRealChanges) {
  Observable<std::string> name("a");
  std::vector<std::string> seen;
  // The first callback runs before the store with the old and the coming value, the second after
  // it with the stored one.
  auto sub = name.observe([&](const std::string& now, const std::string& next) { seen.push_back(now + ">" + next); },
                          [&](const std::string& now) { seen.push_back("=" + now); });
  EXPECT_FALSE(name.set("a"));
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(name.set("b"));
  EXPECT_EQ(seen, (std::vector<std::string>{"a>b", "=b"}));
  EXPECT_EQ(name.get(), "b");

  sub.reset();
  name = "c";
  EXPECT_EQ(seen.size(), 2u);
}

TEST(Observable, SubscriptionsEndInTheirDestructorAndMayOutliveTheValue) {
  int calls = 0;
  auto value = std::make_unique<Observable<int>>(1);
  {
    auto sub = value->observe([&](int) { ++calls; });
    value->set(2);
  }
  value->set(3);
  EXPECT_EQ(calls, 1);

  auto late = value->observe([&](int) { ++calls; });
  value.reset();  // the value goes first; ending the subscription is still safe
  late.reset();
  EXPECT_EQ(calls, 1);
}

TEST(Observable, ObserverMayEndAnotherDuringANotice) {
  Observable<int> value(0);
  std::vector<int> seen;
  Subscription second;
  // Observers run in the order they were added. On set(1) this one records 1 and ends the second
  // before its turn, so -1 never appears; set(2) then adds just 2.
  auto first = value.observe([&](int v) {
    seen.push_back(v);
    second.reset();
  });
  second = value.observe([&](int v) { seen.push_back(-v); });
  value.set(1);
  value.set(2);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(Observable, AlwaysNotifyCountsEveryStore) {
  // With this policy a store of an equal value also notifies, whereas the default skips it.
  Observable<int, AlwaysNotify> groups(0);
  int calls = 0;
  auto sub = groups.observe([&](int) { ++calls; });
  groups.set(0);
  groups.set(0);
  EXPECT_EQ(calls, 2);
}

#include "quorvelle_app_lib/state.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "library/query/meta.hpp"
#include "library/store/library.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using namespace quorvelle_app_lib::state;
using namespace std::chrono_literals;
using testing_support::TempDir;

constexpr auto kGenerous = 10s;

// Polls a condition until it holds or a generous deadline passes.
std::optional<ScanClaim> held(std::expected<ScanClaim, ClaimError> c) {
  if (!c) return std::nullopt;
  return std::optional<ScanClaim>(std::move(*c));
}

template <class F>
bool eventually(F f) {
  const auto end = std::chrono::steady_clock::now() + kGenerous;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return f();
}

TEST(ScanSlot, BackgroundHolderIsPreemptedByAUserScan) {
  auto slot = std::make_shared<ScanSlotData>();
  auto pending = std::make_shared<PendingUserScansData>();
  auto bg = held(claim_scan(slot, true, 0s));
  ASSERT_TRUE(bg);
  // A second pre-emptible claimant never waits and never disturbs the holder.
  EXPECT_EQ(claim_scan(slot, true, 0s).error(), ClaimError::Busy);
  EXPECT_FALSE(bg->cancelled());

  std::latch holder_asked(1);
  std::thread holder([&] {
    eventually([&] { return bg->cancelled(); });
    holder_asked.count_down();
    bg.reset();  // the background pass gives the slot back
  });
  auto user = claim_user_scan(slot, PendingUserScans::begin(pending), kGenerous);
  holder.join();
  ASSERT_EQ(user.kind, UserScanClaim::Kind::Claimed);
  // A user scan is not pre-emptible: a second user scan is refused at once, and so is a background pass.
  EXPECT_EQ(claim_user_scan(slot, PendingUserScans::begin(pending), kGenerous).refused, ClaimError::Busy);
  EXPECT_EQ(claim_scan(slot, true, 0s).error(), ClaimError::Busy);
  EXPECT_FALSE(user.claim->cancelled());
}

TEST(ScanSlot, UserScanQueuesOnceBehindAStubbornHolder) {
  auto slot = std::make_shared<ScanSlotData>();
  auto pending = std::make_shared<PendingUserScansData>();
  auto bg = held(claim_scan(slot, true, 0s));
  auto first = claim_user_scan(slot, PendingUserScans::begin(pending), 0s);
  ASSERT_EQ(first.kind, UserScanClaim::Kind::Queued);
  EXPECT_TRUE(bg->cancelled());
  EXPECT_EQ(claim_user_scan(slot, PendingUserScans::begin(pending), 0s).refused, ClaimError::AlreadyQueued);

  std::optional<ScanClaim> got;
  std::thread waiter([&] { got = std::move(*first.queued).wait(); });
  bg.reset();
  waiter.join();
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->cancelled());
  EXPECT_FALSE(pending->queued);
  EXPECT_EQ(pending->count, 0u);
}

TEST(ScanSlot, CancelWhileQueuedEndsTheWaitAndResetsTheQueue) {
  auto slot = std::make_shared<ScanSlotData>();
  auto pending = std::make_shared<PendingUserScansData>();
  auto bg = held(claim_scan(slot, true, 0s));
  auto q = claim_user_scan(slot, PendingUserScans::begin(pending), 0s);
  ASSERT_EQ(q.kind, UserScanClaim::Kind::Queued);
  std::optional<std::optional<ScanClaim>> got;
  std::thread waiter([&] { got = std::move(*q.queued).wait(); });
  EXPECT_TRUE(PendingUserScans::request_cancel(pending));
  waiter.join();
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->has_value());
  EXPECT_FALSE(pending->queued);
  EXPECT_FALSE(pending->cancel_requested);
}

TEST(ScanSlot, CancelRequestsNeverOutliveTheirScans) {
  auto slot = std::make_shared<ScanSlotData>();
  auto pending = std::make_shared<PendingUserScansData>();
  // Nothing pending: nothing recorded, the next scan runs normally.
  EXPECT_FALSE(PendingUserScans::request_cancel(pending));
  {
    auto c = claim_user_scan(slot, PendingUserScans::begin(pending), 0s);
    ASSERT_EQ(c.kind, UserScanClaim::Kind::Claimed);
    EXPECT_FALSE(c.claim->cancelled());
  }
  // A cancel just before the claim: the scan gets the slot with its flag set.
  auto p = PendingUserScans::begin(pending);
  EXPECT_TRUE(PendingUserScans::request_cancel(pending));
  auto c = claim_user_scan(slot, std::move(p), 0s);
  ASSERT_EQ(c.kind, UserScanClaim::Kind::Claimed);
  EXPECT_TRUE(c.claim->cancelled());
}

TEST(ScanSlot, DroppedClaimLeavesANewHolderAlone) {
  auto slot = std::make_shared<ScanSlotData>();
  auto old = held(claim_scan_over_background(slot, 0s));
  ASSERT_TRUE(old);
  // A download rescan holds pre-emptibly: a user scan takes over, a background pass cannot.
  EXPECT_EQ(claim_scan(slot, true, 0s).error(), ClaimError::Busy);
  {
    std::lock_guard l(slot->m);
    slot->handle.reset();  // as if the holder's slot had been taken over
  }
  auto now = claim_scan(slot, false, 0s);
  ASSERT_TRUE(now);
  old.reset();
  std::lock_guard l(slot->m);
  EXPECT_TRUE(slot->handle && slot->handle->cancel == now->cancel());
}

TEST(PlaylistSlots, EditsAndCopiesExcludeEachOther) {
  auto slots = std::make_shared<PlaylistSlots>();
  auto e1 = slots->claim_edit(1);
  auto e2 = slots->claim_edit(1);
  ASSERT_TRUE(e1 && e2);
  EXPECT_EQ(slots->claim_sync(1).error().message(), "This playlist is being changed \u2014 try Copy again in a moment.");
  auto s2 = slots->claim_sync(2);
  ASSERT_TRUE(s2);
  EXPECT_EQ(slots->claim_sync(3).error().message(), "Quorvelle is already copying files for a playlist. It'll be a moment.");
  EXPECT_EQ(slots->claim_edit(2).error().kind(), "playlist_sync_running");
  EXPECT_EQ(slots->claim_edit(2).error().message(), "Wait for this playlist's copy to finish.");
  { auto drop = std::move(*e1); }
  EXPECT_FALSE(slots->claim_sync(1));  // still one edit
  { auto drop = std::move(*e2); }
  { auto drop = std::move(*s2); }
  EXPECT_TRUE(slots->claim_sync(1));
  EXPECT_TRUE(slots->snapshot().edits.empty());
}

TEST(Reader, ReopensOnANewFileAndNeverWaits) {
  TempDir dir;
  const auto db = dir / "library.db";
  Reader reader;
  auto v = reader.with(db, [](library::Library& lib) { return library::query::set_meta(lib, "k", "one").has_value(); });
  ASSERT_TRUE(v && *v);
  EXPECT_TRUE(reader.holds_handle());

  // Replace the file by another one (new inode): the next read sees the new file.
  const auto other = dir / "other.db";
  {
    auto lib = library::Library::open(other);
    ASSERT_TRUE(lib);
    ASSERT_TRUE(library::query::set_meta(*lib, "k", "two"));
  }
  // Move the old file aside with its journal files, as a restore from a backup would.
  for (const char* suffix : {"", "-wal", "-shm"})
    if (std::filesystem::exists(db.string() + suffix)) std::filesystem::rename(db.string() + suffix, dir / (std::string("old.db") + suffix));
  std::filesystem::rename(other, db);
  auto read = [](library::Library& lib) { return library::query::get_meta(lib, "k").value().value_or(""); };
  EXPECT_EQ(reader.with(db, read).value(), "two");

  // A read while another holds the cache runs on a fresh handle instead of waiting.
  std::latch inside(1), done(1);
  std::thread slow([&] {
    (void)reader.with(db, [&](library::Library&) {
      inside.count_down();
      done.wait();
      return 0;
    });
  });
  inside.wait();
  EXPECT_EQ(reader.with(db, read).value(), "two");
  done.count_down();
  slow.join();

  // An open failure answers the error and leaves the cache empty.
  dir.write("blocker", "x");
  EXPECT_FALSE(reader.with(dir / "blocker/library.db", read));
  EXPECT_FALSE(reader.holds_handle());
}

TEST(AppState, RootsChangedAndStopBounceWatch) {
  TempDir dir;
  library::location::Startup st{dir / "library.db", {}};
  AppState state(st);
  state.roots_changed();  // before any worker started: nothing happens
  EXPECT_FALSE(state.scan_running());

  auto [tx, rx] = channel::make<bounce_watch::BounceWatchMessage>();
  auto [wtx, wrx] = channel::make<library::watch::WatchMessage>();
  state.bounce_watch_sender->set(tx);
  state.watch_sender->set(wtx);
  state.roots_changed();
  EXPECT_TRUE(std::holds_alternative<bounce_watch::BounceWatchMessage::RootsChanged>(rx.try_recv()->value));
  EXPECT_TRUE(std::holds_alternative<library::watch::WatchMessage::Restart>(wrx.try_recv()->value));

  // Still catching up: nothing is written, but the stop message goes out.
  state.stop_bounce_watch();
  EXPECT_TRUE(std::holds_alternative<bounce_watch::BounceWatchMessage::Stop>(rx.try_recv()->value));
  EXPECT_FALSE(std::filesystem::exists(dir / "library.db"));

  state.bounce_watch_status->update([](auto& s) {
    s.watching = true;
    s.caught_up = true;
    s.settling_since = 1000;
  });
  state.stop_bounce_watch();
  auto lib = library::Library::open(dir / "library.db");
  EXPECT_EQ(library::query::get_meta(*lib, "bounce_watch_seen_until").value(), "999");
}

TEST(SharedCatalog, PublishedWholeAndKeptByItsHolders) {
  SharedCatalog slot;
  EXPECT_EQ(slot.published(), nullptr);
  auto make = [](std::string id) {
    plugin_db::catalog::PluginCatalog c;
    plugin_db::catalog::CatalogEntry e;
    e.dev_identifier = std::move(id);
    c.push(e);
    return c;
  };
  const auto first = slot.load_and_publish([&] { return make("a"); });
  EXPECT_EQ(slot.published(), first);
  const auto held = slot.published();
  const auto second = slot.load_and_publish([&] { return make("b"); });
  EXPECT_EQ(slot.published(), second);
  ASSERT_NE(held->lookup_id("a"), nullptr);  // the old holder keeps its catalog
  EXPECT_EQ(held->lookup_id("b"), nullptr);
}

TEST(AppState, SeenUntil) {
  bounce_watch::BounceWatchStatus::Snapshot s;
  EXPECT_FALSE(seen_until(s, 50));
  s.watching = s.caught_up = true;
  EXPECT_EQ(seen_until(s, 50), 50);
  s.settling_since = 20;
  EXPECT_EQ(seen_until(s, 50), 19);
  s.checking = true;
  EXPECT_FALSE(seen_until(s, 50));
  s.checking = false;
  s.events_lost = true;
  EXPECT_FALSE(seen_until(s, 50));
}

// A read of the library under way that does not end (stuck on a drive that
// hangs) keeps the quit's close of the cached handle only for as long as
// the close is told to wait; once the read has ended, the close goes
// through and later reads open a fresh handle.
TEST(Reader, TheQuitsCloseWaitsForAReadUnderWayOnlyWithinItsBound) {
  TempDir dir;
  const auto db = dir / "library.db";
  ASSERT_TRUE(library::Library::open(db));
  Reader reader;
  std::latch inside(1), go(1);
  std::thread read([&] {
    (void)reader.with(db, [&](library::Library&) {
      inside.count_down();
      go.wait();
      return 0;
    });
  });
  inside.wait();
  EXPECT_FALSE(reader.close(50ms));
  go.count_down();
  read.join();
  EXPECT_TRUE(reader.holds_handle());
  EXPECT_TRUE(reader.close(kGenerous));
  EXPECT_FALSE(reader.holds_handle());
}

}  // namespace

// The look at a listed sample playlist's files, on real drives that stop
// answering or slow down (a FUSE test drive beside the local disk): a drive
// that does not answer is set aside and the other drives' rows are checked
// in the same step, a slow drive holds only its own rows, the rows of a
// drive set aside are checked again once it answers, and neither costs more
// than a thread or holds the quit.

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "library/playlists/playlists.hpp"
#include "library/scan/write.hpp"
#include "library/store/library.hpp"
#include "quorvelle_app_lib/blocking_pool.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "testing/temp_dir.hpp"
#include "testing/threads.hpp"
#include "testing/test_drive.hpp"

namespace {

using namespace quorvelle_app_lib;
using dispatch::Answer;
using Value = common::json::Value;
namespace fs = std::filesystem;
namespace pl = library::playlists;
using testing_support::threads_named;

// Every wait of these tests; only a fault reaches it.
constexpr auto kLimit = std::chrono::seconds(60);

// Waits until `done` holds, looking again every few milliseconds; false when
// the limit passed first (a fault).
template <class F>
bool eventually(F done) {
  for (const auto until = std::chrono::steady_clock::now() + kLimit; !done();) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A library whose sample playlists hold rows no set uses: some on a share
// (a FUSE test drive over a backing folder), some on the local disk. Every
// row reads as on disk, though every odd row's file is gone, so each row a
// look reaches reads right afterwards and each one it misses stays wrong.
struct TwoDrives {
  testing_support::TempDir dir;
  testing_support::ScopedEnv home{"HOME", (dir / "home").string()};
  fs::path db = dir / "library.db";
  fs::path local;
  std::optional<testing_support::TestDrive> share;
  std::vector<std::int64_t> share_rows, local_rows;
  std::map<std::int64_t, fs::path> path_of;

  // The share's rows and the local ones; `share_first`: the share's paths,
  // keys and places in the playlist come before the local disk's.
  TwoDrives(int on_share, int on_local, bool share_first, std::string* why) {
    const fs::path mount = dir / (share_first ? "A Share" : "Z Share");
    local = dir / (share_first ? "Z Local" : "A Local");
    auto lib = library::Library::open(db);
    EXPECT_TRUE(lib) << lib.error().to_string();
    SQLite::Transaction tx(lib->conn());
    SQLite::Statement ins(lib->conn(),
                          "INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (?1, ?2, "
                          "?3, ?4, 1)");
    const auto add = [&](bool on_the_share, int count, std::int64_t first) {
      for (int n = 0; n < count; ++n) {
        const std::int64_t id = first + n;
        const fs::path rel = fs::path("Pack " + std::to_string(n % 4)) / ("hit " + std::to_string(id) + ".wav");
        const fs::path file = (on_the_share ? mount : local) / rel;
        if (id % 2 == 0)
          dir.write((on_the_share ? fs::path("back") : local.filename()) / rel,
                    std::string("RIFF\0\0\0\0WAVE", 12) + std::to_string(id));
        ins.reset();
        ins.bind(1, static_cast<int64_t>(id));
        ins.bind(2, std::string(share_first == on_the_share ? "a" : "z") + std::to_string(100000 + id));
        ins.bind(3, file.filename().string());
        ins.bind(4, file.string());
        ins.exec();
        (on_the_share ? share_rows : local_rows).push_back(id);
        path_of[id] = file;
      }
    };
    add(share_first, share_first ? on_share : on_local, 1);
    add(!share_first, share_first ? on_local : on_share, 1 + (share_first ? on_share : on_local));
    tx.commit();
    fs::create_directories(dir / "back");
    if (auto mounted = testing_support::TestDrive::mount(dir / "back", mount, why)) share.emplace(std::move(*mounted));
  }

  std::int64_t playlist(const std::string& name, const std::vector<std::int64_t>& ids) {
    auto lib = library::Library::open(db);
    EXPECT_TRUE(lib);
    const auto id = pl::create_playlist(*lib, pl::PlaylistKind::sample, name)->id;
    EXPECT_TRUE(pl::add_items(*lib, id, ids));
    return id;
  }
  // The rows' presence as the library holds it now.
  std::map<std::int64_t, bool> stored() {
    std::map<std::int64_t, bool> out;
    auto lib = library::Library::open(db);
    EXPECT_TRUE(lib);
    SQLite::Statement q(lib->conn(), "SELECT id, exists_on_disk FROM samples");
    while (q.executeStep()) out[q.getColumn(0).getInt64()] = q.getColumn(1).getInt64() == 1;
    return out;
  }
  // Takes away the file of a row whose file is there.
  void remove(std::int64_t id) {
    ASSERT_TRUE(fs::remove(path_of.at(id)));
    removed.insert(id);
  }
  // How many of `ids` read otherwise than their file is (even rows are
  // there, but for those removed).
  std::size_t wrong(const std::map<std::int64_t, bool>& shown, const std::vector<std::int64_t>& ids) const {
    std::size_t n = 0;
    for (const auto id : ids)
      if (!shown.contains(id) || shown.at(id) != (id % 2 == 0 && !removed.contains(id))) ++n;
    return n;
  }
  std::set<std::int64_t> removed;
  // How many of `ids` read as on disk still, as they were before any look.
  static std::size_t untouched(const std::map<std::int64_t, bool>& shown, const std::vector<std::int64_t>& ids) {
    std::size_t n = 0;
    for (const auto id : ids)
      if (shown.contains(id) && shown.at(id)) ++n;
    return n;
  }
};

// The program's command table on the library, as the page calls it.
struct Page {
  std::shared_ptr<state::AppState> app;
  std::shared_ptr<BlockingPool> pool = std::make_shared<BlockingPool>(8, std::chrono::milliseconds(200));
  dispatch::Dispatcher d{commands::table(), {app, nullptr}, pool};

  Value call(std::string_view name, const std::string& args) {
    auto p = std::make_shared<std::promise<Answer>>();
    auto f = p->get_future();
    EXPECT_TRUE(d.invoke(name, args, {}, [p](Answer a) { p->set_value(std::move(a)); }));
    if (f.wait_for(kLimit) != std::future_status::ready) {
      ADD_FAILURE() << name << " did not answer";
      return Value();
    }
    const auto a = f.get();
    EXPECT_TRUE(a.ok) << name << ": " << a.json;
    return common::json::read_strict(a.json).value_or(Value());
  }
  // The playlist's rows as its page shows them, and their copies' states
  // into `copies` when given.
  std::map<std::int64_t, bool> list(std::int64_t playlist, std::map<std::int64_t, std::string>* copies = nullptr) {
    const auto v = call("playlist_items", "{\"id\":" + std::to_string(playlist) + ",\"limit\":500,\"offset\":0}");
    std::map<std::int64_t, bool> shown;
    if (!v.is_object() || !v.contains("items")) return shown;
    for (const auto& item : v["items"]) {
      const auto id = item["entity_id"].get<std::int64_t>();
      shown[id] = item["source_exists"].get<bool>();
      if (copies) (*copies)[id] = item["copy_status"].is_string() ? item["copy_status"].get<std::string>() : "";
    }
    return shown;
  }
  std::int64_t presences_changed() {
    const auto v = call("background_status", "{}");
    return v.is_object() ? v["presences_changed"].get<std::int64_t>() : -1;
  }
};

// A share that stops answering, its paths before or after the local disk's:
// the listing's look sets it aside and checks every local row in the same
// step, the share's rows keep what they had, one thread waits on the share
// however often the page lists, and once the share answers its rows are
// checked again without a new listing (the page, told by the background
// status, shows them at its next look). The passes' look at the same rows
// does the same. The quit's stop returns while the share still holds a
// lookup.
TEST(PresenceOnDrives, AHungShareIsSetAsideAndEveryOtherDrivesRowsAreChecked) {
  for (const bool share_first : {true, false}) {
    for (const bool by_pass : {false, true}) {
      SCOPED_TRACE(std::string(share_first ? "the share's paths first" : "the local paths first") +
                   (by_pass ? ", a pass" : ", a listing"));
      std::string why;
      TwoDrives t(100, 100, share_first, &why);
      if (!t.share) GTEST_SKIP() << why;
      std::vector<std::int64_t> all = t.share_rows;
      all.insert(all.end(), t.local_rows.begin(), t.local_rows.end());
      std::sort(all.begin(), all.end());
      const auto playlist = t.playlist("Both", all);
      Page page{state::AppState::make({t.db, {}})};
      auto& checks = *page.app->presence_checks;
      auto lib = library::Library::open(t.db);
      ASSERT_TRUE(lib);
      const auto pass = [&] {
        ASSERT_TRUE(library::write::settle_held_unused_samples(lib->conn(), checks.bounded_lookup()));
      };

      t.share->hang_all();
      if (by_pass) {
        pass();
      } else {
        // Every page answers at once, with what was recorded.
        EXPECT_EQ(TwoDrives::untouched(page.list(playlist), all), all.size());
        EXPECT_TRUE(checks.wait_settled(kLimit));
        EXPECT_GE(page.presences_changed(), 1);
      }
      EXPECT_EQ(t.wrong(by_pass ? t.stored() : page.list(playlist), t.local_rows), 0u);
      EXPECT_EQ(TwoDrives::untouched(t.stored(), t.share_rows), t.share_rows.size());
      // Listed again and again while the share hangs: one lookup held, and
      // one lookup thread for each drive that had work.
      for (int i = 0; i < 5; ++i) {
        page.list(playlist);
        EXPECT_TRUE(checks.wait_settled(kLimit));
      }
      EXPECT_EQ(t.share->held(), 1u);
      EXPECT_LE(threads_named("quorvelle-look"), 2u);
      EXPECT_EQ(TwoDrives::untouched(t.stored(), t.share_rows), t.share_rows.size());

      const auto told = page.presences_changed();
      t.share->answer();
      if (by_pass) {
        // The next pass checks the share's rows; until the lookup the share
        // held has come back, a pass sets it aside at once.
        ASSERT_TRUE(eventually([&] {
          pass();
          return t.wrong(t.stored(), t.share_rows) == 0;
        }));
      } else {
        ASSERT_TRUE(eventually([&] { return page.presences_changed() > told; }));
        EXPECT_TRUE(checks.wait_settled(kLimit));
        EXPECT_EQ(t.wrong(page.list(playlist), all), 0u);
      }

      // The share hangs again with a look under way, and the program quits.
      t.share->hang_all();
      page.list(playlist);
      ASSERT_TRUE(t.share->wait_held(1));
      EXPECT_TRUE(checks.stop(std::chrono::seconds(1)));
      EXPECT_GE(t.share->held(), 1u);
      if (by_pass) pass();  // cut short: nothing is asked of any drive
      t.share->answer();
    }
  }
}

// A share that answers slowly (300 ms a request, under the bound) holds
// only its own rows: the local rows are recorded while the share's lookups
// are still being served, whether they share the share's playlist or are
// listed in another after it; once the share is done every row is right.
TEST(PresenceOnDrives, ASlowShareHoldsOnlyItsOwnRows) {
  for (const bool one_playlist : {true, false}) {
    SCOPED_TRACE(one_playlist ? "one playlist" : "the local rows in a playlist listed after the share's");
    std::string why;
    TwoDrives t(60, 100, true, &why);
    if (!t.share) GTEST_SKIP() << why;
    std::vector<std::int64_t> all = t.share_rows;
    all.insert(all.end(), t.local_rows.begin(), t.local_rows.end());
    const auto both = t.playlist("Both", all);
    const auto on_share = t.playlist("Share", t.share_rows);
    const auto on_local = t.playlist("Local", t.local_rows);
    Page page{state::AppState::make({t.db, {}})};

    t.share->slow(std::chrono::milliseconds(300));
    const auto asked = t.share->requests();
    if (one_playlist) {
      page.list(both);
    } else {
      page.list(on_share);
      page.list(on_local);
    }
    ASSERT_TRUE(eventually([&] { return t.wrong(t.stored(), t.local_rows) == 0; }));
    // The share is still being looked at, with rows of it not reached yet.
    const auto now = t.stored();
    EXPECT_GT(t.share->requests(), asked);
    EXPECT_GT(t.wrong(now, t.share_rows), 0u);
    EXPECT_LE(threads_named("quorvelle-look"), 2u);
    EXPECT_EQ(t.wrong(page.list(on_local), t.local_rows), 0u);
    // Local files go while the share's rows are still being looked at, and
    // the page lists again: the local rows are looked at again at once, not
    // after the share.
    for (std::size_t i = 0; i < t.local_rows.size(); i += 5)
      if (t.local_rows[i] % 2 == 0) t.remove(t.local_rows[i]);
    ASSERT_FALSE(t.removed.empty());
    page.list(one_playlist ? both : on_local);
    ASSERT_TRUE(eventually([&] { return t.wrong(t.stored(), t.local_rows) == 0; }));
    EXPECT_GT(t.wrong(t.stored(), t.share_rows), 0u);

    // The share answers at once from now on: its rows come right too.
    t.share->answer();
    EXPECT_TRUE(page.app->presence_checks->wait_settled(kLimit));
    ASSERT_TRUE(eventually([&] { return t.wrong(t.stored(), t.share_rows) == 0; }));
    EXPECT_EQ(t.wrong(page.list(both), all), 0u);
  }
}

// The playlist's folder of copies on a share that stops answering, its rows'
// files on the local disk: the rows are checked and the copies keep their
// state while the share hangs; once it answers, the copy that went is told
// without a new listing.
TEST(PresenceOnDrives, ACopiesFolderOnAHungShareLeavesTheRowsChecked) {
  std::string why;
  TwoDrives t(0, 20, true, &why);
  if (!t.share) GTEST_SKIP() << why;
  const auto playlist = t.playlist("Kept", t.local_rows);
  std::map<std::int64_t, std::string> before, after;
  {
    auto lib = library::Library::open(t.db);
    ASSERT_TRUE(lib);
    const std::atomic<bool> never{false};
    // The share is read-only: the copies are made in its backing folder,
    // and the playlist's folder is then the share's.
    const auto copied = pl::sync_playlist(*lib, playlist, t.dir / "back/Playlists", never);
    ASSERT_TRUE(copied) << copied.error().message();
    ASSERT_EQ(copied->copied, 10u);
    SQLite::Statement moved(lib->conn(), "UPDATE playlists SET folder_path = ?2 WHERE id = ?1");
    moved.bind(1, static_cast<int64_t>(playlist));
    moved.bind(2, (t.share->mount_point() / "Playlists/Kept").string());
    ASSERT_EQ(moved.exec(), 1);
    const auto items = pl::list_items(*lib, playlist, 500, 0);
    ASSERT_TRUE(items);
    for (const auto& item : *items) {
      before[item.entity_id] = after[item.entity_id] = item.copy_status ? std::string(item.copy_status->word()) : "";
      // One copy goes behind the share's back.
      if (item.copy_path && item.entity_id == t.local_rows[1]) {
        ASSERT_TRUE(fs::remove(t.dir / "back/Playlists/Kept" / *item.copy_path));
        after[item.entity_id] = "pending";
      }
    }
    ASSERT_EQ(after.at(t.local_rows[1]), "pending");
  }
  Page page{state::AppState::make({t.db, {}})};
  auto& checks = *page.app->presence_checks;

  t.share->hang_all();
  std::map<std::int64_t, std::string> shown;
  page.list(playlist);
  EXPECT_TRUE(checks.wait_settled(kLimit));
  EXPECT_EQ(t.wrong(page.list(playlist, &shown), t.local_rows), 0u);
  EXPECT_EQ(shown, before);
  EXPECT_TRUE(checks.wait_settled(kLimit));
  EXPECT_EQ(t.share->held(), 1u);

  const auto told = page.presences_changed();
  t.share->answer();
  ASSERT_TRUE(eventually([&] { return page.presences_changed() > told; }));
  EXPECT_TRUE(checks.wait_settled(kLimit));
  page.list(playlist, &shown);
  EXPECT_EQ(shown, after);
}

}  // namespace

// The bounce watcher's environment and engine record: the local UTC offset,
// which root holds a path, file times, the roots it watches and its own
// library connection.
#include <gtest/gtest.h>
#include <time.h>

#include <limits>

#include "library/bounces/bounces.hpp"
#include "library/query/roots.hpp"
#include "quorvelle_app_lib/bounce_watch.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib::bounce_watch;
namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Re-reads TZ when it goes out of scope, after the variable was restored.
struct RereadTz {
  ~RereadTz() { tzset(); }
};

TEST(BounceWatchEnv, LocalOffsetFollowsDaylightSavingAndFailsToZero) {
  // Declared before tz so that it is destroyed after it. The other way round, tzset() would read
  // the test's zone again and leave it set for later tests.
  RereadTz reread;
  // POSIX zone strings count westwards, so CET-1 is one hour ahead of UTC. Summer time runs from
  // the last Sunday in March to the last Sunday in October.
  ScopedEnv tz("TZ", std::string("CET-1CEST,M3.5.0,M10.5.0/3"));
  tzset();
  constexpr std::int64_t kSwitch = 1'711'846'800;  // 2024-03-31 01:00 UTC, clocks go forward
  // The offset belongs to the moment asked about, not to today: one second apart, it goes from
  // 3600 to 7200.
  EXPECT_EQ(utc_offset_at(kSwitch - 1), 3600);
  EXPECT_EQ(utc_offset_at(kSwitch), 7200);
  EXPECT_EQ(utc_offset_at(kSwitch + 86'400 * 240), 3600);  // back in winter time
  // A moment the local time conversion cannot express.
  EXPECT_EQ(utc_offset_at(std::numeric_limits<std::int64_t>::max()), 0);
}

TEST(BounceWatchEnv, TheDeepestRootHoldsAPathAndTheLaterOneWinsATie) {
  // The last two share a path and differ in kind, which is what shows who wins a tie.
  const std::vector<Root> roots{{"/m", RootKind::ProjectRoot},
                                {"/m/bounces", RootKind::BounceRoot},
                                {"/x/a", RootKind::ProjectRoot},
                                {"/x/a", RootKind::BounceRoot}};
  struct Case {
    const char* path;
    std::optional<Root> root;
  };
  // A root holds itself as well as what lies below it. "/m/bouncesX" starts with the text
  // "/m/bounces" but is another component, so it falls back to "/m".
  const Case cases[] = {
      {"/m/song/take.wav", roots[0]},
      {"/m/bounces/take.wav", roots[1]},
      {"/m/bounces", roots[1]},
      {"/m/bouncesX/take.wav", roots[0]},  // whole components only
      {"/x/a/take.wav", roots[3]},
      {"/y/take.wav", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(root_for(roots, c.path), c.root) << c.path;
}

TEST(BounceWatchEnv, FileTimesFallBackToTheModificationTime) {
  platform::fs::Metadata m;
  m.mtime_s = 1000;
  // Half a second: the birth time fallback keeps it as 1000.5, while mtime_of drops it and gives
  // 1000.
  m.mtime_ns = 500'000'000;
  EXPECT_DOUBLE_EQ(birth_of(m), 1000.5);
  EXPECT_EQ(mtime_of(m), 1000);
  m.birth_s = 900;
  EXPECT_DOUBLE_EQ(birth_of(m), 900);
  // A negative birth time is a real one and must not be taken for a missing value.
  m.birth_s = -5;  // before 1970
  EXPECT_DOUBLE_EQ(birth_of(m), -5);
  EXPECT_DOUBLE_EQ(birth_of(platform::fs::Metadata{}), 0);
}

TEST(BounceWatchEnv, WatchedRootsAreProjectRootsThenEnabledBounceFolders) {
  TempDir dir;
  const fs::path db = dir / "library.db";
  const fs::path music = dir.mkdir("Music"), renders = dir.mkdir("Renders"), old = dir.mkdir("Old");
  // The folder is stored by its link, but the expected list below names Renders, the link's
  // target.
  fs::create_directory_symlink(renders, dir / "link");
  {
    auto lib = library::Library::open(db);
    ASSERT_TRUE(library::query::add_root(*lib, music.native(), library::query::RootKind::projects));
    ASSERT_TRUE(library::bounces::add_folder(*lib, (dir / "link").native(), 1));
    ASSERT_TRUE(library::bounces::add_folder(*lib, old.native(), 2));
    lib->conn().exec("UPDATE bounce_folders SET enabled = 0 WHERE path = '" + old.native() + "'");
    // This folder does not exist, so there is nothing to resolve. It stays in the list under its
    // stored path.
    ASSERT_TRUE(library::bounces::add_folder(*lib, (dir / "gone").native(), 3));
  }
  EXPECT_EQ(watched_roots(db), (std::vector<Root>{{music, RootKind::ProjectRoot},
                                                  {renders, RootKind::BounceRoot},
                                                  {dir / "gone", RootKind::BounceRoot}}));
  // A library that can't be opened gives no roots instead of an error.
  EXPECT_TRUE(watched_roots(dir / "no-such-folder/library.db").empty());
}

TEST(BounceWatchEnv, TheEngineKeepsItsConnectionUntilTheFileIsReplaced) {
  TempDir dir;
  const fs::path db = dir / "library.db";
  auto status = std::make_shared<BounceWatchStatus>();
  Engine engine(db, {}, Env{}, status);
  const auto first = engine.lib();
  ASSERT_TRUE(first);
  EXPECT_EQ(engine.lib(), first);

  // Another file put in its place: a fresh connection on the new file.
  {
    // The inner scope closes this connection before its file is moved.
    auto other = library::Library::open(dir / "other.db");
    ASSERT_TRUE(other);
  }
  // The path stays the same but now names another file. A connection kept from before would go on
  // using the replaced one.
  fs::rename(dir / "other.db", db);
  const auto second = engine.lib();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(engine.lib(), second);
  // Forgetting forces a new connection even though the file has not changed.
  engine.forget_lib();
  EXPECT_NE(engine.lib(), second);

  dir.write("blocker", "x");
  Engine nowhere(dir / "blocker/library.db", {}, Env{}, status);
  // A failed open comes back as an empty result that callers have to check.
  EXPECT_FALSE(nowhere.lib());
}

TEST(BounceWatchEnv, SettlingAndChangesArePublished) {
  auto status = std::make_shared<BounceWatchStatus>();
  Engine engine("/nowhere.db", {}, Env{}, status);
  // The last value is when settling began. The second entry has the earlier one, so 40 is
  // published, not the 50 added first.
  engine.settling["/b/one.wav"] = SettlingEntry{library::bounce_watch::AudioFormat::Wav, RootKind::BounceRoot, false, 50};
  engine.settling["/b/two.wav"] = SettlingEntry{library::bounce_watch::AudioFormat::Wav, RootKind::BounceRoot, false, 40};
  engine.publish_settling();
  engine.changed();
  engine.changed();
  auto s = status->snapshot();
  EXPECT_EQ(s.settling, 2u);
  EXPECT_EQ(s.settling_since, 40);
  EXPECT_EQ(s.changes, 2u);
  engine.settling.clear();
  engine.publish_settling();
  s = status->snapshot();
  EXPECT_EQ(s.settling, 0u);
  // With nothing settling the time is absent, not zero.
  EXPECT_EQ(s.settling_since, std::nullopt);

  EXPECT_EQ(engine.next_match_due(), std::nullopt);
  const Instant t0 = std::chrono::steady_clock::now();
  // The earliest time counts, not the lowest key: 9 is due after 5 seconds, 7 only after 30.
  engine.match_due_at[7] = t0 + std::chrono::seconds(30);
  engine.match_due_at[9] = t0 + std::chrono::seconds(5);
  EXPECT_EQ(engine.next_match_due(), t0 + std::chrono::seconds(5));
}

}  // namespace

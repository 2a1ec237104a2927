// Crate dig: the generator, the recent window, the weights toward forgotten
// projects, the pool's conditions and settings, and a dig pinned for a seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "library/query/crate_dig.hpp"
#include "library/query/meta.hpp"

namespace {

using library::Library;
using library_test::fresh;
namespace cd = library::crate_dig;
namespace q = library::query;
using Ids = std::vector<std::int64_t>;

// A fixed clock in seconds, passed to each dig and pick, so ages, weights and the pinned strip
// come out the same on any day.
constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::int64_t kDay = 86'400;

// A present project with a main set; `extra` is "column = value, ..." applied after.
void project(Library& lib, std::int64_t id, std::optional<std::int64_t> mtime, const std::string& extra = "") {
  // Parameter ?2 is used three times: id 7 gets root path and name '/m/7' and main set
  // '/m/7/a.als'.
  SQLite::Statement s(lib.conn(),
                      "INSERT INTO projects(id, root_path, name, status, main_set_path, mtime, scanned_at, "
                      "engine_version) VALUES (?1, ?2, ?2, 'ok', ?2 || '/a.als', ?3, 0, '0')");
  s.bind(1, static_cast<int64_t>(id));
  s.bind(2, "/m/" + std::to_string(id));
  // A parameter left unbound is NULL in SQLite, which is how a project without a time is stored.
  if (mtime) s.bind(3, static_cast<int64_t>(*mtime));
  s.exec();
  // The text goes into the statement as it stands, so string values in `extra` need their own
  // quotes, and it can also set a column to NULL.
  if (!extra.empty()) lib.conn().exec("UPDATE projects SET " + extra + " WHERE id = " + std::to_string(id));
}

std::vector<cd::Candidate> plain_pool(std::int64_t count) {
  std::vector<cd::Candidate> out;
  for (std::int64_t id = 1; id <= count; ++id) out.push_back({id, std::nullopt});
  return out;
}

// Pool order is kept, so comparing the result with a list checks the order as well as the ids.
Ids strip_ids(const std::vector<cd::Candidate>& pool) {
  Ids out;
  for (const auto& c : pool) out.push_back(c.id);
  return out;
}

// The ids `pick` chooses over many seeds.
std::set<std::int64_t> picks_over_seeds(const std::vector<cd::Candidate>& pool, const Ids& recent, int seeds) {
  std::set<std::int64_t> out;
  for (std::uint64_t seed = 0; seed < static_cast<std::uint64_t>(seeds); ++seed) {
    auto state = seed * 0x1000193 + 11;
    out.insert(cd::pick(pool, recent, false, kNow, state).value());
  }
  return out;
}

TEST(CrateDigRandom, FollowsThePublishedSplitMix64) {
  std::uint64_t state = 1234567;
  // The state is advanced in place, so the second call continues the sequence instead of repeating
  // the first value.
  EXPECT_EQ(cd::splitmix64(state), 6457827717110365317ULL);
  EXPECT_EQ(cd::splitmix64(state), 3203168211198807973ULL);

  // A draw is the top 53 bits of the next value over 2^53.
  state = 1234567;
  // A double holds 53 bits exactly, so the division loses nothing and exact comparison is right
  // here.
  EXPECT_EQ(cd::draw(state), static_cast<double>(6457827717110365317ULL >> 11) / 9007199254740992.0);
  // Starting from the largest state makes the generator's addition wrap round, which is well
  // defined for unsigned integers; the draw must still stay in [0, 1).
  std::uint64_t wraps = std::numeric_limits<std::uint64_t>::max();
  const double u = cd::draw(wraps);
  EXPECT_GE(u, 0.0);
  EXPECT_LT(u, 1.0);
}

TEST(CrateDigPick, RecentWindowGrowsWithThePoolUpToTwenty) {
  // The expected windows fit a quarter of the pool rounded down, at least 1 from two candidates
  // on, and at most 20 or the number of recent ids. A pool of 7 gives 1, 8 gives 2, and 100 gives
  // 20 rather than 25. Below two candidates the window is 0, so a lone project stays available.
  const struct {
    std::size_t pool, recent, window;
  } cases[] = {
      {0, 5, 0},   {1, 5, 0},   {2, 5, 1},    {3, 5, 1},     {3, 0, 0},    {7, 5, 1},   {8, 5, 2},
      {40, 50, 10}, {40, 3, 3}, {100, 50, 20}, {100, 20, 20}, {1000, 100, 20}, {1000, 19, 19},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cd::recent_window(c.pool, c.recent), c.window) << c.pool << " candidates, " << c.recent << " recent";
}

TEST(CrateDigPick, LeavesOutOnlyTheLatestRecentPicks) {
  // Three candidates: only the very last recent id is avoided, the one before it is not.
  EXPECT_EQ(picks_over_seeds(plain_pool(3), {2, 3}, 300), (std::set<std::int64_t>{1, 2}));
  EXPECT_EQ(picks_over_seeds(plain_pool(3), {}, 300), (std::set<std::int64_t>{1, 2, 3}));

  // Forty candidates, thirty recent picks (ids 1..30, most recent last): 21..30 are out.
  Ids recent;
  for (std::int64_t id = 1; id <= 30; ++id) recent.push_back(id);
  auto got = picks_over_seeds(plain_pool(40), recent, 2000);
  for (std::int64_t id = 1; id <= 40; ++id) EXPECT_EQ(got.contains(id), id <= 20 || id > 30) << id;

  // A hundred candidates: the last twenty of twenty-five recent picks are out.
  recent.resize(25);
  got = picks_over_seeds(plain_pool(100), recent, 5000);
  for (std::int64_t id = 1; id <= 30; ++id) EXPECT_EQ(got.contains(id), id <= 5 || id > 25) << id;

  // Recent ids outside the pool take up the window without leaving anything out.
  EXPECT_EQ(picks_over_seeds(plain_pool(3), {2, 99}, 300), (std::set<std::int64_t>{1, 2, 3}));
}

TEST(CrateDigPick, ForgottenProjectsWeighUpToFour) {
  // With favouring on, the weight is 1 + 3 * age / 540 days, with the age held between 0 and 540
  // days: 90 days give 1 + 3 * 90 / 540 = 1.5. The row one second short of 540 days shows that the
  // age is not rounded to whole days. For the smallest possible time, kNow minus the time does not
  // fit in 64 signed bits, yet the weight must still be 4.
  const struct {
    std::optional<std::int64_t> mtime;
    bool favour;
    double weight;
  } cases[] = {
      {kNow - 1000 * kDay, false, 1.0},
      {kNow, true, 1.0},
      {std::nullopt, true, 1.0},
      {kNow + 30 * kDay, true, 1.0},  // a future time counts as touched now
      {kNow - 90 * kDay, true, 1.5},
      {kNow - 180 * kDay, true, 2.0},
      {kNow - 540 * kDay + 1, true, 1.0 + 3.0 * (540.0 * 86400 - 1) / (540.0 * 86400)},
      {kNow - 540 * kDay, true, 4.0},
      {kNow - 1000 * kDay, true, 4.0},
      {std::numeric_limits<std::int64_t>::min(), true, 4.0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(cd::weight({1, c.mtime}, c.favour, kNow), c.weight) << c.mtime.value_or(-1) << " " << c.favour;

  // The walk: the old project (weight 4) after today's (weight 1) wins exactly
  // when the draw lands past the first fifth; a project without a time counts
  // like today's.
  for (auto first : {std::optional<std::int64_t>(kNow), std::optional<std::int64_t>()}) {
    const std::vector<cd::Candidate> pool = {{1, first}, {2, kNow - 1000 * kDay}};
    int old_picks = 0;
    for (std::uint64_t seed = 0; seed < 1000; ++seed) {
      auto state = seed;
      // The copy replays the same draw outside `pick`, which gives both the expected winner and
      // the state expected afterwards.
      auto copy = seed;
      const auto picked = cd::pick(pool, {}, true, kNow, state).value();
      // The weights add up to 5 and the first project holds the first 1 of it, so a draw below 0.2
      // picks id 1 and the rest pick id 2.
      EXPECT_EQ(picked, cd::draw(copy) * 5.0 < 1.0 ? 1 : 2) << seed;
      EXPECT_EQ(state, copy);  // one draw
      old_picks += picked == 2;
    }
    // Four fifths of 1000 seeds is 800, and the bounds leave 60 on either side. The seeds are
    // fixed, so the count does not vary between runs.
    EXPECT_GT(old_picks, 740);
    EXPECT_LT(old_picks, 860);
  }
}

TEST(CrateDigStrip, PinnedForOneSeed) {
  auto lib = fresh();
  // Ids ascend because the pool read back from the database is compared with this list in order.
  // The times mix old, recent, future and absent ones.
  const std::vector<cd::Candidate> pool = {
      {3, kNow - 1000 * kDay}, {5, std::nullopt}, {8, kNow - 10 * kDay},  {13, kNow},
      {21, kNow - 600 * kDay}, {34, kNow + kDay}, {55, kNow - 2000 * kDay}, {89, std::nullopt},
      {144, kNow - 200 * kDay}, {233, kNow - 90 * kDay},
  };
  for (const auto& c : pool) project(lib, c.id, c.mtime);
  // `dig` reads this setting from the database, while `dig_from` below is given the same choice as
  // its `true` argument.
  ASSERT_TRUE(q::set_meta(lib, q::keys::crate_dig_favor_forgotten, "on"));
  // Ten candidates give a window of 2, so both ids are barred from being the pick. They may still
  // fill other slots: the pinned strip has 8 in its second slot and 55 in its fourth.
  const Ids recent = {55, 8};

  // The list depends on the generator, the weights and the order and number of draws, so changing
  // any of them can change it.
  const Ids pinned = {13, 8,   34, 55,  5,   13, 144, 5,  8,  144, 55,  89, 34, 144, 55,  3,  21, 5,  55, 34, 89, 8,
                      34, 233, 144, 233, 21, 144, 13, 89, 13, 89, 34, 21, 233, 8,   3,  21, 13, 55, 34, 8,  5,  8};
  const auto outcome = cd::dig(lib, {}, recent, kNow, 20261216).value();
  EXPECT_EQ(outcome.pool, 10);
  EXPECT_EQ(outcome.strip, pinned);
  EXPECT_EQ(outcome.strip[cd::kPickIndex], 21);

  // The same inputs give the same dig; the pool read back is the same pool.
  std::uint64_t seed = 20261216;
  EXPECT_EQ(cd::dig_from(pool, recent, true, kNow, seed), outcome);
  EXPECT_EQ(cd::candidates(lib, {}, false).value(), pool);
  // The strip never shows the same project twice in a row.
  for (std::size_t i = 1; i < pinned.size(); ++i) EXPECT_NE(pinned[i - 1], pinned[i]) << i;
}

TEST(CrateDigStrip, TwoCandidatesAlternate) {
  const std::vector<cd::Candidate> pool = {{4, std::nullopt}, {9, std::nullopt}};
  std::uint64_t seed = 7;
  const auto outcome = cd::dig_from(pool, {}, false, kNow, seed);
  // This must stop the test on failure, because the indexing below relies on the length.
  ASSERT_EQ(outcome.strip.size(), cd::kStripLength);
  EXPECT_EQ(outcome.strip[37], 4);
  // Neighbours must differ, so with two ids the pick at slot 37 settles the whole strip: 4 in odd
  // slots, 9 in even ones.
  for (std::size_t i = 0; i < cd::kStripLength; ++i) EXPECT_EQ(outcome.strip[i], i % 2 == 1 ? 4 : 9) << i;

  // With one id there is nothing to alternate with.
  seed = 7;
  // `strip` is called directly because `dig_from` returns an empty strip for a lone candidate.
  EXPECT_EQ(cd::strip(Ids{4}, 4, seed), Ids(cd::kStripLength, 4));

  // Every slot of a larger pool's strip comes from the pool, never next to itself.
  const auto ids = strip_ids(plain_pool(5));
  for (std::uint64_t s = 0; s < 50; ++s) {
    auto state = s;
    const auto reel = cd::strip(ids, 3, state);
    EXPECT_EQ(reel[cd::kPickIndex], 3);
    for (std::size_t i = 0; i < reel.size(); ++i) {
      EXPECT_TRUE(reel[i] >= 1 && reel[i] <= 5);
      if (i > 0) {
        EXPECT_NE(reel[i - 1], reel[i]) << s << " " << i;
      }
    }
  }
}

TEST(CrateDigStrip, FewerThanTwoCandidatesGiveNoStripAndNoDraw) {
  for (std::int64_t n : {0, 1}) {
    std::uint64_t seed = 99;
    const auto outcome = cd::dig_from(plain_pool(n), Ids{1}, true, kNow, seed);
    EXPECT_EQ(outcome, (cd::DigOutcome{{}, n}));
    // An unchanged seed shows that the generator was not used; the outcome still reports the pool
    // size, 0 or 1.
    EXPECT_EQ(seed, 99u);
  }
  std::uint64_t seed = 99;
  EXPECT_EQ(cd::pick({}, {}, false, kNow, seed), std::nullopt);
  EXPECT_EQ(cd::pick(plain_pool(1), Ids{1}, false, kNow, seed), 1);  // a lone project is never avoided
}

TEST(CrateDigPool, FinishedStayOutUnlessTheSettingOrTheFilterAsks) {
  auto lib = fresh();
  project(lib, 1, 100);
  project(lib, 2, 200, "finished = 1");
  // The hint alone makes a project count as finished: it turns up in the pools below just as
  // project 2 does.
  project(lib, 3, std::nullopt, "finished_hint = 1");
  // Projects 4, 5 and 7 each break one condition (status, main set, not hidden) and appear in none
  // of the expected pools.
  project(lib, 4, 400, "status = 'cloud_only'");
  project(lib, 5, 500, "main_set_path = NULL");
  project(lib, 6, 600);
  project(lib, 7, 700);
  lib.conn().exec(
      "INSERT INTO user_marks(entity_type, entity_id, hidden, updated_at) VALUES ('project', 7, 1, 0)");

  // A filter value overrides the setting: `false` keeps finished projects out even with "on", and
  // `true` gives only finished ones. Without a filter, just the exact word "on" adds them.
  const struct {
    std::optional<std::string> include_finished;
    std::optional<bool> filter_finished;
    Ids pool;
  } cases[] = {
      {std::nullopt, std::nullopt, {1, 6}},
      {"on", std::nullopt, {1, 2, 3, 6}},
      {"yes", std::nullopt, {1, 6}},
      {"On", std::nullopt, {1, 6}},
      {std::nullopt, true, {2, 3}},
      {std::nullopt, false, {1, 6}},
      {"on", false, {1, 6}},
      {"on", true, {2, 3}},
  };
  for (const auto& c : cases) {
    // The database is shared by all cases, so the previous value has to go for "absent" to mean no
    // row.
    lib.conn().exec("DELETE FROM meta WHERE key = 'crate_dig_include_finished'");
    if (c.include_finished) {
      ASSERT_TRUE(q::set_meta(lib, q::keys::crate_dig_include_finished, *c.include_finished));
    }
    q::ProjectFilter filter;
    filter.finished = c.filter_finished;
    const auto outcome = cd::dig(lib, filter, {}, kNow, 1).value();
    EXPECT_EQ(outcome.pool, static_cast<std::int64_t>(c.pool.size()))
        << c.include_finished.value_or("absent") << " " << c.filter_finished.value_or(-1);
    // Ids repeat along the strip, so it is reduced to a set. These pools have two to four ids and
    // the seed is fixed, so each id is expected to show up.
    const std::set<std::int64_t> in_strip(outcome.strip.begin(), outcome.strip.end());
    EXPECT_EQ(in_strip, std::set<std::int64_t>(c.pool.begin(), c.pool.end()));
    // `candidates` takes the choice as an argument instead of reading the setting, so the
    // exact-word rule is applied here.
    const auto pool = cd::candidates(lib, filter, c.include_finished == "on").value();
    EXPECT_EQ(strip_ids(pool), c.pool);
  }
  EXPECT_EQ(cd::candidates(lib, {}, false).value(), (std::vector<cd::Candidate>{{1, 100}, {6, 600}}));

  // A database failure reaches the caller.
  lib.conn().exec("UPDATE projects SET mtime = 'soon' WHERE id = 6");
  EXPECT_FALSE(cd::dig(lib, {}, {}, kNow, 1));
}

TEST(CrateDigSettings, OnlyTheExactWordsCount) {
  auto lib = fresh();
  // An absent or unknown value falls back to the default, which differs by setting: favouring and
  // finished are off unless "on" is stored, while sounds are on unless "off" is stored. Case
  // matters, so "OFF" leaves sounds on.
  const struct {
    std::optional<std::string> stored;
    bool favour, finished, sounds;
  } cases[] = {
      {std::nullopt, false, false, true}, {"on", true, true, true},    {"off", false, false, false},
      {"yes", false, false, true},        {"On", false, false, true},  {"", false, false, true},
      {"OFF", false, false, true},
  };
  for (const auto& c : cases) {
    lib.conn().exec("DELETE FROM meta");
    for (auto key : {q::keys::crate_dig_favor_forgotten, q::keys::crate_dig_include_finished,
                     q::keys::crate_dig_sounds}) {
      if (c.stored) {
        ASSERT_TRUE(q::set_meta(lib, key, *c.stored));
      }
    }
    const auto label = c.stored.value_or("absent");
    EXPECT_EQ(cd::favor_forgotten(lib).value(), c.favour) << label;
    EXPECT_EQ(cd::include_finished(lib).value(), c.finished) << label;
    EXPECT_EQ(cd::sounds_on(lib).value(), c.sounds) << label;
  }
}

}  // namespace

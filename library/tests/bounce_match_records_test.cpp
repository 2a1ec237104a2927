/*
 * Pins down the stored text of match reasons, feature maps and the last run, and the sorting and
 * grouping rules used around matching. The BounceMatchRecords tests compare written JSON letter by
 * letter, read it back, and feed the readers faulty text: a fault gives an empty list, an empty
 * map or nullopt, not a partial value. The BounceMatchOrders tests cover the order of reasons and
 * candidates, then what is done with probes: sorting, finding a walk root, working out an export
 * time and cutting sessions.
 */
#include "library/bounce_match/records.hpp"
#include "library/store/library.hpp"
#include "library/query/meta.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace library::bounce_match;
using std::filesystem::path;

// NaN is unequal to itself, so tests check it through the text written for it or its place in an
// order, not by comparing values.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(BounceMatchRecords, KindNamesRoundTripInOrder) {
  ASSERT_EQ(all_kinds().size(), 17u);
  EXPECT_EQ(kind_name(SignalKind::identity), "identity");
  EXPECT_EQ(kind_name(SignalKind::created_soon_after), "created_soon_after");
  EXPECT_EQ(kind_name(SignalKind::live_closed), "live_closed");
  for (auto kind : all_kinds()) EXPECT_EQ(parse_kind(kind_name(kind)), kind);
  EXPECT_EQ(parse_kind("Name"), std::nullopt);
  EXPECT_EQ(parse_kind("name "), std::nullopt);
}

// Fixes the key order and number forms. Arguments that are not set are left out, whole doubles
// keep their fraction (120.0), and NaN and infinity become null.
TEST(BounceMatchRecords, ReasonListGoldenText) {
  ReasonArgs full;
  full.minutes = -12;
  full.before = true;
  full.hours = 3;
  full.words = std::vector<std::string>{"deep", "sea"};
  full.count = 4;
  full.bpm = 120.0;
  full.length_seconds = 187.25;
  full.place = "inside";
  full.same = false;
  const std::vector<Reason> reasons{
      {SignalKind::name, 0.75, 1.5, ReasonArgs{}},
      {SignalKind::save_near, 1.0, 0.1, full},
      {SignalKind::live_closed, nan, -inf, ReasonArgs{}},
  };
  EXPECT_EQ(write_reasons(reasons),
            R"([{"signal":"name","f":0.75,"points":1.5,"args":{}},)"
            R"({"signal":"save_near","f":1.0,"points":0.1,"args":{"minutes":-12,"before":true,"hours":3,)"
            R"("words":["deep","sea"],"count":4,"bpm":120.0,"length_seconds":187.25,"place":"inside","same":false}},)"
            R"({"signal":"live_closed","f":null,"points":null,"args":{}}])");
  EXPECT_EQ(write_reasons({}), "[]");

  // Read back field for field (the non-finite reason is the one that cannot return).
  const auto back = store::reasons_of(write_reasons(std::span(reasons).first(2)));
  // Only the first two reasons are read back: a null f or points counts as a fault, which would
  // empty the whole list.
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], reasons[0]);
  EXPECT_EQ(back[1], reasons[1]);

  // Shortest round-trip form of awkward doubles.
  const std::vector<Reason> awkward{{SignalKind::bars, 1.0 / 3.0, 1e21, ReasonArgs{}}};
  EXPECT_EQ(store::reasons_of(write_reasons(awkward)), awkward);
}

// Features are written in a fixed order, identity, name, bars, although name is listed first here.
// NaN becomes null, which the reader does not accept back.
TEST(BounceMatchRecords, FeatureMapAndLastRunGoldenText) {
  const Features features{{SignalKind::name, 0.5}, {SignalKind::identity, 1.0}, {SignalKind::bars, nan}};
  EXPECT_EQ(write_features(features), R"({"identity":1.0,"name":0.5,"bars":null})");
  EXPECT_EQ(write_features({}), "{}");

  const pass::LastRun run{1700000000, 1, 2, 3, 4, 5, true};
  const std::string text = pass::write_last_run(run);
  EXPECT_EQ(text,
            R"({"at":1700000000,"linked":1,"suggested":2,"no_match":3,"online_only":4,"skipped_folders":5,"stopped":true})");
  EXPECT_EQ(pass::read_last_run(text), run);
}

// Reading is lenient about what is absent or extra and strict about the rest. The object form may
// leave out args, but the array form needs all four elements. One bad reason discards the good
// ones beside it, as with the unknown signal "guess" after a valid "tracks".
TEST(BounceMatchRecords, ReasonListReading) {
  ReasonArgs words;
  words.words = std::vector<std::string>{"a"};
  ReasonArgs minutes;
  minutes.minutes = 5;
  struct Case {
    const char* text;
    std::vector<Reason> reasons;
  };
  const Case cases[] = {
      // Missing "args", null arguments and unknown keys read as absent.
      {R"([{"points":2,"f":1,"signal":"tracks"}])", {{SignalKind::tracks, 1.0, 2.0, {}}}},
      {R"([{"signal":"tracks","f":1,"points":2,"args":null}])", {{SignalKind::tracks, 1.0, 2.0, {}}}},
      {R"([{"signal":"name","f":1,"points":2,"extra":[1],"args":{"words":["a"],"same":null,"x":1}}])",
       {{SignalKind::name, 1.0, 2.0, words}}},
      // The array form of a reason.
      {R"([["log_day",0.5,-1,{"minutes":5}]])", {{SignalKind::log_day, 0.5, -1.0, minutes}}},
      {R"([])", {}},
      // Any fault empties the whole list.
      {R"([{"signal":"tracks","f":1,"points":2},{"signal":"guess","f":1,"points":2}])", {}},
      {R"([{"signal":"Tracks","f":1,"points":2}])", {}},
      {R"([{"signal":"tracks","f":1,"points":2,"f":3}])", {}},
      {R"([{"signal":"tracks","f":1,"points":2,"args":{"count":1,"count":2}}])", {}},
      {R"([{"signal":"tracks","f":null,"points":2}])", {}},
      {R"([{"signal":"tracks","f":1}])", {}},
      {R"([{"signal":"tracks","f":"1","points":2}])", {}},
      {R"([{"signal":"tracks","f":1,"points":2,"args":{"count":-1}}])", {}},
      {R"([{"signal":"tracks","f":1,"points":2,"args":{"minutes":1.5}}])", {}},
      {R"([{"signal":"tracks","f":1,"points":2,"args":{"words":["a",1]}}])", {}},
      {R"([{"signal":"tracks","f":1,"points":2,"args":[]}])", {}},
      {R"([["log_day",0.5,-1]])", {}},
      {R"({"signal":"tracks","f":1,"points":2})", {}},
      {R"([{"signal":"tracks","f":1,"points":2}] x)", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(store::reasons_of(c.text), c.reasons) << c.text;
}

// Unlike in a reason, an unknown key is a fault here: "zz" empties the map although the other two
// entries are valid.
TEST(BounceMatchRecords, FeatureMapReading) {
  EXPECT_EQ(store::features_of(R"({"name":0.5,"identity":1,"zz":1})"), Features{});
  EXPECT_EQ(store::features_of(R"({"name":0.5,"identity":1})"),
            (Features{{SignalKind::identity, 1.0}, {SignalKind::name, 0.5}}));
  for (const char* bad : {R"({"name":null})", R"({"name":"1"})", R"({"name":1,"name":2})", R"([1])", "nope"})
    EXPECT_EQ(store::features_of(bad), Features{}) << bad;
}

// Keys may come in any order and unknown ones are ignored. Counts must fit 32 bits without a sign:
// 4294967295 is read, 4294967296 is refused. The time may be negative.
TEST(BounceMatchRecords, LastRunReading) {
  const pass::LastRun run{-5, 0, 7, 0, 4294967295u, 1, false};
  EXPECT_EQ(pass::read_last_run(R"({"stopped":false,"skipped_folders":1,"online_only":4294967295,"no_match":0,)"
                                R"("suggested":7,"linked":0,"at":-5,"later":"ignored"})"),
            run);
  EXPECT_EQ(pass::read_last_run(R"([-5,0,7,0,4294967295,1,false])"), run);

  // Each key is required.
  const std::string whole = pass::write_last_run(run);
  for (const char* key : {"at", "linked", "suggested", "no_match", "online_only", "skipped_folders", "stopped"}) {
    std::string renamed = whole;
    const auto at = renamed.find('"' + std::string(key) + '"');
    // Without this check a missing key would give npos, and npos + 1 wraps to 0. The x would then
    // land before the opening brace, and the broken JSON would pass the test for the wrong reason.
    ASSERT_NE(at, std::string::npos);
    // Turns "at" into "xat", which is ignored as unknown, so the original key is now missing.
    renamed.insert(at + 1, "x");
    EXPECT_EQ(pass::read_last_run(renamed), std::nullopt) << renamed;
  }
  for (const char* bad : {
           R"({"at":1,"linked":-1,"suggested":0,"no_match":0,"online_only":0,"skipped_folders":0,"stopped":false})",
           R"({"at":1,"linked":1.5,"suggested":0,"no_match":0,"online_only":0,"skipped_folders":0,"stopped":false})",
           R"({"at":1,"linked":4294967296,"suggested":0,"no_match":0,"online_only":0,"skipped_folders":0,"stopped":false})",
           R"({"at":1.0,"linked":0,"suggested":0,"no_match":0,"online_only":0,"skipped_folders":0,"stopped":false})",
           R"({"at":1,"linked":0,"suggested":0,"no_match":0,"online_only":0,"skipped_folders":0,"stopped":0})",
           R"({"at":1,"at":2,"linked":0,"suggested":0,"no_match":0,"online_only":0,"skipped_folders":0,"stopped":false})",
           R"([1,0,0,0,0,0])",
           "null",
       })
    EXPECT_EQ(pass::read_last_run(bad), std::nullopt) << bad;
}

// No stored value and a stored text that can't be read both give a successful result holding
// nullopt, so callers can't tell them apart.
TEST(BounceMatchRecords, StoredLastRun) {
  auto lib = library::Library::in_memory();
  ASSERT_TRUE(lib);
  EXPECT_EQ(pass::last_run(*lib).value(), std::nullopt);
  const pass::LastRun run{1700000000, 1, 2, 3, 4, 5, false};
  ASSERT_TRUE(library::query::set_meta(*lib, "bounce_match_last_run", pass::write_last_run(run)));
  EXPECT_EQ(pass::last_run(*lib).value(), run);
  ASSERT_TRUE(library::query::set_meta(*lib, "bounce_match_last_run", "{}"));
  EXPECT_EQ(pass::last_run(*lib).value(), std::nullopt);
}

// Larger points come first, regardless of sign: -3.0 ranks above 2.0. NaN leads, ahead of
// infinity. Equal sizes do not keep their input order: log_open moves ahead of place at 2.0, and
// name ahead of tracks at zero, where -0.0 and 0.0 are equal.
TEST(BounceMatchOrders, ReasonOrder) {
  const auto reason = [](SignalKind kind, double points) { return Reason{kind, 1.0, points, {}}; };
  std::vector<Reason> reasons{
      reason(SignalKind::tracks, 0.0),  reason(SignalKind::name, -0.0), reason(SignalKind::place, 2.0),
      reason(SignalKind::identity, -3.0), reason(SignalKind::bars, nan),  reason(SignalKind::duration, inf),
      reason(SignalKind::log_open, 2.0),
  };
  sort_reasons(reasons);
  std::vector<SignalKind> kinds;
  for (const auto& r : reasons) kinds.push_back(r.signal);
  EXPECT_EQ(kinds, (std::vector<SignalKind>{SignalKind::bars, SignalKind::duration, SignalKind::identity,
                                            SignalKind::log_open, SignalKind::place, SignalKind::name,
                                            SignalKind::tracks}));
}

// Highest confidence first, with NaN ahead of 0.9. The five roots at 0.5 are ordered by their
// bytes, so "Z" comes before "a" and the two-byte letter \xc3\xa9 after "b".
TEST(BounceMatchOrders, CandidateOrder) {
  struct Candidate {
    std::string root;
    double confidence;
  };
  std::vector<Candidate> list{{"/p/b", 0.5}, {"/p/a/x", 0.5}, {"/p/a", 0.5}, {"/p/\xc3\xa9", 0.5},
                              {"/p/Z", 0.5}, {"/p/z", 0.9},   {"/p/n", nan}, {"/p/m", -0.0}, {"/p/l", 0.0}};
  sort_candidates(list, [](const Candidate& c) -> std::string_view { return c.root; },
                  [](const Candidate& c) { return c.confidence; });
  std::vector<std::string> roots;
  for (const auto& c : list) roots.push_back(c.root);
  EXPECT_EQ(roots, (std::vector<std::string>{"/p/n", "/p/z", "/p/Z", "/p/a", "/p/a/x", "/p/b", "/p/\xc3\xa9",
                                             "/p/l", "/p/m"}));
}

TEST(BounceMatchOrders, PathAndProbeOrder) {
  // Component by component: "a" before "a-b" although "-" sorts before "/".
  EXPECT_TRUE(path_before("/x/a/z.wav", "/x/a-b/c.wav"));
  EXPECT_FALSE(path_before("/x/a-b/c.wav", "/x/a/z.wav"));
  EXPECT_TRUE(path_before("/x/B.wav", "/x/a.wav"));

  struct Probe {
    path file;
    std::int64_t time;
  };
  std::vector<Probe> probes{{"/b/s/2.wav", 10}, {"/b/s/1.wav", 10}, {"/b/s/0.wav", 20},
                            {"/a/9.wav", 99},   {"loose.wav", 500}, {"/b/r/x.wav", 1}};
  // Sorts by folder, then time, then path. So /a/9.wav at 99 precedes /b/r/x.wav at 1, while in
  // /b/s the file 0.wav comes last because its time is 20. Files of one folder end up side by side
  // in time order.
  pass::sort_probes(probes, [](const Probe& p) { return p.file; }, [](const Probe& p) { return p.time; });
  std::vector<path> order;
  for (const auto& p : probes) order.push_back(p.file);
  EXPECT_EQ(order, (std::vector<path>{"loose.wav", "/a/9.wav", "/b/r/x.wav", "/b/s/1.wav", "/b/s/2.wav",
                                      "/b/s/0.wav"}));
}

// The root is returned as it was written, trailing slash included. With no root above the file,
// the folder two levels up is used. For /e.wav the result is empty, although calling parent_path()
// twice would give "/".
TEST(BounceMatchOrders, WalkRootOf) {
  const std::vector<path> roots{"/m/Bounces", "/m/Bounces/Album", "/m/Other/", "/m/Bounces/Album/"};
  struct Case {
    path file;
    path root;
  };
  const Case cases[] = {
      {"/m/Bounces/Album/a.wav", "/m/Bounces/Album/"},  // deepest; of equal depth the later
      {"/m/Bounces/b.wav", "/m/Bounces"},
      {"/m/Other/x/y/c.wav", "/m/Other/"},
      {"/m/BouncesX/d.wav", "/m"},                      // not under "/m/Bounces": the grandparent
      {"/e.wav", ""},
      {"f.wav", ""},
      {"g/f.wav", ""},
      {"/h/f.wav", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(pass::walk_root_of(c.file, roots), c.root) << c.file;
}

TEST(BounceMatchOrders, ExportTimeAndBatchFilter) {
  struct Case {
    std::int64_t modified, created, expected;
  };
  const Case cases[] = {
      {0, 100, 100},   // unknown modification time
      {50, 100, 50},   // modified before created: the earlier
      {100, 50, 50},   // created before it was last modified
      {100, 100, 100}, // no creation time: the probe repeats the modification time
  };
  for (const auto& c : cases) EXPECT_EQ(pass::export_time(c.modified, c.created), c.expected);

  // Only a length known to be below the minimum is refused. An unknown length and NaN pass, so a
  // plain test for at least the minimum would not do: it is false for NaN.
  EXPECT_TRUE(pass::long_enough(std::nullopt, 10.0));
  EXPECT_TRUE(pass::long_enough(10.0, 10.0));
  EXPECT_FALSE(pass::long_enough(9.999, 10.0));
  EXPECT_TRUE(pass::long_enough(nan, 10.0));
}

// The ranges are half open, so e - b is the number of files in a session.
std::vector<std::size_t> group_sizes(const std::vector<pass::SessionKey>& keys) {
  std::vector<std::size_t> sizes;
  for (auto [b, e] : pass::session_ranges(keys)) sizes.push_back(e - b);
  return sizes;
}

// Files share a session when they have the same folder and are at most 30 s apart: 30 joins, 31
// splits. The gap must not be taken as a plain signed difference: between the extreme times below
// it would wrap to -1 and seem small.
TEST(BounceMatchOrders, ExportSessions) {
  using Sizes = std::vector<std::size_t>;
  EXPECT_EQ(group_sizes({}), Sizes{});
  EXPECT_EQ(group_sizes({{"/b/1.wav", 0}, {"/b/2.wav", 30}}), Sizes{2});
  EXPECT_EQ(group_sizes({{"/b/1.wav", 0}, {"/b/2.wav", 31}}), (Sizes{1, 1}));
  EXPECT_EQ(group_sizes({{"/b/1.wav", 0}, {"/c/2.wav", 0}}), (Sizes{1, 1}));
  EXPECT_EQ(group_sizes({{"1.wav", 0}, {"2.wav", 5}}), Sizes{2});

  // A chain each within 30 seconds of the previous stays one session, until it
  // grows past 64 members.
  const auto chain = [](std::size_t n) {
    std::vector<pass::SessionKey> keys;
    for (std::size_t i = 0; i < n; ++i)
      keys.push_back({path("/b") / (std::to_string(1000 + i) + ".wav"), static_cast<std::int64_t>(i) * 30});
    return keys;
  };
  EXPECT_EQ(group_sizes(chain(64)), Sizes{64});
  // A chain that grows too long is not cut into 64 and 1: it falls apart into 65 sessions of one
  // file.
  EXPECT_EQ(group_sizes(chain(65)), Sizes(65, 1));
  auto then_more = chain(65);
  // The chain ends at 64 * 30 = 1920, so 10,000 is far beyond the gap and starts a new session,
  // which the next file joins 10 s later.
  then_more.push_back({"/b/zz.wav", 10'000});
  then_more.push_back({"/b/zzz.wav", 10'010});
  Sizes expected(65, 1);
  expected.push_back(2);
  EXPECT_EQ(group_sizes(then_more), expected);

  // Extreme times cannot overflow the gap test.
  EXPECT_EQ(group_sizes({{"/b/1.wav", std::numeric_limits<std::int64_t>::min()},
                         {"/b/2.wav", std::numeric_limits<std::int64_t>::max()}}),
            (Sizes{1, 1}));

  struct Probe {
    path file;
    std::int64_t time;
  };
  // groups() returns the elements themselves, not index ranges. The gaps are 10 s and 90 s, so the
  // third file stands alone.
  const auto grouped = pass::groups(std::vector<Probe>{{"/b/1.wav", 0}, {"/b/2.wav", 10}, {"/b/3.wav", 100}},
                                    [](const Probe& p) { return p.file; }, [](const Probe& p) { return p.time; });
  ASSERT_EQ(grouped.size(), 2u);
  EXPECT_EQ(grouped[0].size(), 2u);
  EXPECT_EQ(grouped[1][0].file, path("/b/3.wav"));
}

}  // namespace

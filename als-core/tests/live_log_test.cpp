#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <fstream>

#include "als_core/live_log.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core::live_log;
namespace fs = std::filesystem;

namespace {

Doc set_doc(const char* p) { return Doc{Doc::Set{p}}; }
Doc unnamed(UnnamedKind k) { return Doc{Doc::Unnamed{k}}; }

// A log line at 1970-01-01 plus `seconds` (under a day), level "info".
std::string line_at(int seconds, std::string_view message) {
  char ts[32];
  std::snprintf(ts, sizeof ts, "1970-01-01T%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return std::string(ts) + ": info: " + std::string(message) + "\n";
}

void append(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void set_mtime(const fs::path& p, std::int64_t seconds) {
  struct timeval tv[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimes(p.c_str(), tv), 0);
}

}  // namespace

TEST(LiveLogDays, FlooredEraAcrossYearZeroAndNegativeYears) {
  struct Case {
    std::int64_t y, m, d, days;
  };
  const Case cases[] = {
      {1970, 1, 1, 0},         {1969, 12, 31, -1},      {2000, 2, 29, 11016},    {2000, 3, 1, 11017},
      {2024, 5, 1, 19844},     {1900, 3, 1, -25508},    {1600, 2, 29, -135081},  {9999, 12, 31, 2932896},
      {0, 1, 1, -719528},      {0, 2, 29, -719469},     {0, 3, 1, -719468},      {-1, 12, 31, -719529},
      {-1, 3, 1, -719834},     {-1, 2, 28, -719835},    {-4, 2, 29, -720930},    {-100, 3, 1, -755993},
      {-400, 1, 1, -865625},   {-400, 3, 1, -865565},   {-401, 12, 31, -865626}, {-4713, 11, 24, -2440588},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(days_from_civil(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
  }
  // Absurd arguments are arithmetic, not undefined behaviour.
  (void)days_from_civil(INT64_MAX, INT64_MIN, INT64_MAX);
}

TEST(LiveLogTimestamp, AcceptsAndRefuses) {
  EXPECT_EQ(parse_timestamp("2024-05-01T14:03:07.250"), 1714572187.25);
  EXPECT_EQ(parse_timestamp("1970-01-01T00:00:00"), 0.0);
  EXPECT_EQ(parse_timestamp("1970-01-01T00:00:60"), 60.0);
  EXPECT_EQ(parse_timestamp("2024-04-31T00:00:00"), parse_timestamp("2024-05-01T00:00:00"));
  EXPECT_EQ(parse_timestamp("0000-01-01T00:00:00"), -719528.0 * 86400);
  for (const char* bad : {"2024-05-01T14:03:07.", "2024-05-01T14:03:07Z", "2024-05-01T14:03:07.5x",
                          "2024-05-01 14:03:07", "2024-05-01T14:03:0", "2024-00-01T00:00:00",
                          "2024-13-01T00:00:00", "2024-01-00T00:00:00", "2024-01-32T00:00:00",
                          "2024-01-01T24:00:00", "2024-01-01T00:60:00", "2024-01-01T00:00:61",
                          "-024-01-01T00:00:00", "2024-+1-01T00:00:00", ""}) {
    EXPECT_EQ(parse_timestamp(bad), std::nullopt) << bad;
  }
}

TEST(LiveLogLine, Events) {
  const auto event = [](std::string_view message) -> std::optional<LogEvent> {
    auto r = parse_line("2024-05-01T14:03:07.250: info: " + std::string(message) + " \r\n");
    if (!r) return std::nullopt;
    return r->second;
  };
  EXPECT_EQ(parse_line("2024-05-01T14:03:07.250: info: Started: Live 12.1.5")->first, 1714572187.25);
  EXPECT_EQ(event("Started: Live 12.1.5"), LogEvent{Started{}});
  EXPECT_EQ(event("Main: Started: Live 12"), std::nullopt);
  EXPECT_EQ(event("xx Default App: Begin ExchangeDocument yy"), LogEvent{BeginExchange{}});
  EXPECT_EQ(event("Default App: End ExchangeDocument"), LogEvent{EndExchange{}});
  EXPECT_EQ(event("App GlobalExit(): End"), LogEvent{GlobalExit{}});
  EXPECT_EQ(event("Restore Document: LoadOrCreateDocumentToRestoreFrom"), LogEvent{RestoreDocument{}});
  EXPECT_EQ(event("Default App: Begin SavePrefs"), LogEvent{SavePrefs{}});
  EXPECT_EQ(event("Loaded document was created by Live 12"), LogEvent{LoadedDocument{}});
  EXPECT_EQ(event("Loading document \"/a/b c.als\""), LogEvent{LoadingDocument{"/a/b c.als"}});
  EXPECT_EQ(event("Loading document  '/a/it\\'s.als' "), LogEvent{LoadingDocument{"/a/it\\'s.als"}});
  EXPECT_EQ(event("Loading document '/a.als\""), std::nullopt);
  EXPECT_EQ(event("Loading document ''"), std::nullopt);
  EXPECT_EQ(event("Loading document /a.als"), std::nullopt);
  // A failed load announcement is no event even when a later rule would match.
  EXPECT_EQ(event("Loading document x Default App: Begin SavePrefs"), std::nullopt);
  EXPECT_EQ(event("nothing to see"), std::nullopt);

  for (const char* level : {"info: ", "Info_2: ", "\xC3\xA9v\xC3\xA9nement: "}) {
    EXPECT_TRUE(parse_line(std::string("2024-05-01T14:03:07: ") + level + "Started: Live")) << level;
  }
  for (const char* level : {"in fo: ", "in-fo: ", ": ", "\xFF: ", ""}) {
    const std::string line = std::string("2024-05-01T14:03:07: ") + level + "Started: Live";
    EXPECT_EQ(parse_line(line), std::nullopt) << level;
    EXPECT_TRUE(split_timestamp(line)) << level;  // the clock still moves
  }
  EXPECT_EQ(split_timestamp("2024-05-01T14:03:07 info: x"), std::nullopt);
  EXPECT_EQ(split_timestamp("2024-05-01T14:03:07: rest\r\n")->second, "rest");
}

TEST(LiveLogDoc, OfPath) {
  EXPECT_EQ(Doc::of_path("/Users/x/Music/Ableton/Live Recordings/BaseFiles/a.als"),
            (Doc{Doc::BaseFile{"/Users/x/Music/Ableton/Live Recordings/BaseFiles/a.als"}}));
  EXPECT_EQ(Doc::of_path("/BaseFiles/Ableton/a.als"), set_doc("/BaseFiles/Ableton/a.als"));
  EXPECT_EQ(Doc::of_path("/Users/x/Templates/a.als"), unnamed(UnnamedKind::Template));
  EXPECT_EQ(Doc::of_path("/Users/x/DefaultLiveSet.als"), unnamed(UnnamedKind::Template));
  EXPECT_EQ(Doc::of_path("/Users/x/Templates.als"), set_doc("/Users/x/Templates.als"));
  EXPECT_EQ(Doc::of_path("/Users/x/Song.als"), set_doc("/Users/x/Song.als"));
}

TEST(LiveLogTimeline, ExchangeNamesTheDocumentWithinTheWindow) {
  {
    Timeline t;
    t.feed(LoadingDocument{"/s/a.als"}, 100.0);
    t.feed(BeginExchange{}, 103.0);
    ASSERT_TRUE(t.open_interval);
    EXPECT_EQ(t.open_interval->doc, set_doc("/s/a.als"));
    EXPECT_TRUE(t.matched_by_loading);
    EXPECT_FALSE(t.matched_by_loaded);
    EXPECT_FALSE(t.pending);
  }
  {
    Timeline t;
    t.feed(LoadingDocument{"/s/a.als"}, 100.0);
    t.feed(BeginExchange{}, 103.1);
    EXPECT_EQ(t.open_interval->doc, unnamed(UnnamedKind::Unmatched));
    EXPECT_FALSE(t.matched_by_loading);
  }
  {
    // An exchange logged a hair before the announcement still takes it; one
    // clearly before it does not.
    Timeline t;
    t.feed(LoadingDocument{"/s/a.als"}, 100.0);
    t.feed(BeginExchange{}, 99.9999995);
    EXPECT_EQ(t.open_interval->doc, set_doc("/s/a.als"));
    t.feed(LoadingDocument{"/s/b.als"}, 100.0);
    t.feed(BeginExchange{}, 99.99999);
    EXPECT_EQ(t.open_interval->doc, unnamed(UnnamedKind::Unmatched));
  }
  {
    Timeline t;
    t.feed(LoadingDocument{"/s/a.als"}, 100.0);
    t.feed(LoadedDocument{}, 102.0);
    t.feed(BeginExchange{}, 105.0);
    EXPECT_EQ(t.open_interval->doc, set_doc("/s/a.als"));
    EXPECT_TRUE(t.matched_by_loaded);
    EXPECT_EQ(t.events, 3u);
  }
  {
    // The next exchange closes the first document; without a pending load the
    // new one is unnamed, and Started closes everything.
    Timeline t;
    t.feed(LoadingDocument{"/s/Templates/x.als"}, 100.0);
    t.feed(BeginExchange{}, 100.5);
    t.feed(BeginExchange{}, 110.0);
    t.feed(Started{}, 120.0);
    EXPECT_TRUE(t.saw_start);
    EXPECT_FALSE(t.open_interval);
    const std::vector<Interval> expect = {{110.0, unnamed(UnnamedKind::Template), 100.5},
                                          {120.0, unnamed(UnnamedKind::Unmatched), 110.0}};
    EXPECT_EQ(t.all_intervals(), expect);
  }
}

TEST(LiveLogTimeline, QueuesAreBounded) {
  Timeline t;
  for (int i = 0; i < 258; ++i) {
    t.feed(BeginExchange{}, i * 10.0);
    t.feed(SavePrefs{}, i * 10.0 + 1);
  }
  // 257 closed intervals were made; the oldest fell out.
  ASSERT_EQ(t.intervals.size(), 256u);
  EXPECT_EQ(t.intervals.front().opened_at, 10.0);
  const auto all = t.all_intervals();
  ASSERT_EQ(all.size(), 257u);
  EXPECT_EQ(all.back().closed_at, std::nullopt);
  EXPECT_EQ(all.back().opened_at, 2570.0);
  ASSERT_EQ(t.saved_prefs.size(), 256u);
  EXPECT_EQ(t.saved_prefs.front(), 21.0);
}

TEST(LiveLogTimeline, ClockGoingBackStartsOver) {
  const auto prepared = [] {
    Timeline t;
    t.feed(BeginExchange{}, 1000.0);
    t.feed(BeginExchange{}, 1010.0);
    t.feed(SavePrefs{}, 1020.0);
    t.feed(LoadingDocument{"/a.als"}, 1061.0);
    return t;
  };
  Timeline t = prepared();
  t.feed_text(line_at(1000, "nothing"));
  EXPECT_TRUE(t.intervals.empty());
  EXPECT_TRUE(t.saved_prefs.empty());
  EXPECT_FALSE(t.pending);
  ASSERT_TRUE(t.open_interval);
  EXPECT_EQ(t.open_interval->opened_at, 1000.0);
  EXPECT_EQ(t.last_seen, 1000.0);
  EXPECT_EQ(t.events, 4u);  // a line without an event moves the clock only

  Timeline same = prepared();
  same.feed_text(line_at(1001, "nothing"));  // exactly 60 s back
  EXPECT_EQ(same.intervals.size(), 1u);
  EXPECT_EQ(same.saved_prefs.size(), 1u);
  EXPECT_TRUE(same.pending);
  EXPECT_EQ(same.open_interval->opened_at, 1010.0);
}

TEST(LiveLogTimeline, OpenNearAndSavedPrefs) {
  Timeline t;
  t.feed(BeginExchange{}, 100.0);
  t.feed(GlobalExit{}, 200.0);
  EXPECT_EQ(t.open_near(150.0)->opened_at, 100.0);
  const auto near = t.open_near(201.5);  // found through the t - 2 try
  ASSERT_TRUE(near);
  EXPECT_EQ(near->closed_at, 200.0);
  EXPECT_EQ(t.open_near(98.5)->opened_at, 100.0);  // through t + 2
  EXPECT_EQ(t.open_near(202.5), std::nullopt);
  t.feed(BeginExchange{}, 300.0);
  EXPECT_EQ(t.open_near(1e9)->opened_at, 300.0);

  t.feed(SavePrefs{}, 10.0 + 300);
  t.feed(SavePrefs{}, 20.0 + 300);
  EXPECT_TRUE(t.saved_prefs_between(315.0, std::nullopt));
  EXPECT_TRUE(t.saved_prefs_between(320.0, std::nullopt));
  EXPECT_FALSE(t.saved_prefs_between(320.5, std::nullopt));
  EXPECT_FALSE(t.saved_prefs_between(311.0, 320.0));  // the end is excluded
  EXPECT_TRUE(t.saved_prefs_between(310.0, 310.5));
}

TEST(LiveLogTimeline, FeedTextSplitsLines) {
  Timeline t;
  t.feed_text(line_at(100, "Loading document '/x/a.als'") + "garbage\r\n\r\n" +
              "1970-01-01T00:01:41: info: Default App: Begin ExchangeDocument\r\n" +
              "1970-01-01T00:01:50: info: Default App: Begin SavePrefs");
  EXPECT_EQ(t.events, 3u);
  EXPECT_EQ(t.open_interval->doc, set_doc("/x/a.als"));
  EXPECT_EQ(t.saved_prefs, std::deque<Instant>{110.0});
}

class LiveLogTail : public ::testing::Test {
 protected:
  testing_support::TempDir tmp;
  fs::path log() const { return tmp / "Live 12.1.5/Log.txt"; }
  Tail tail() const { return Tail{std::nullopt, log(), {}, 0, false}; }
};

TEST_F(LiveLogTail, FirstReadTakesTheLastWindow) {
  const std::string l = line_at(100, "Default App: Begin SavePrefs");
  std::string big;
  while (big.size() < 10 * 1024 * 1024) big += l;
  big += "partial";
  tmp.write(log(), big);
  const std::size_t window_start = big.size() - kTailWindow;
  const std::size_t first = big.find('\n', window_start) + 1;
  const std::size_t end = big.rfind('\n') + 1;

  Timeline tl;
  Tail t = tail();
  EXPECT_EQ(t.read_new(tl), (ReadResult{ReadStatus::Read, end - first}));
  EXPECT_EQ(tl.events, (end - first) / l.size());
  EXPECT_EQ(t.offset, end);
  EXPECT_EQ(t.anchor, big.substr(end - kAnchorBytes, kAnchorBytes));
  EXPECT_TRUE(t.started);

  // Completing the partial line feeds it once.
  append(log(), "\n");
  EXPECT_EQ(t.read_new(tl), (ReadResult{ReadStatus::Read, 8}));
  EXPECT_EQ(t.read_new(tl), (ReadResult{ReadStatus::Read, 0}));
}

TEST_F(LiveLogTail, WindowSizedLogIsReadFromTheStart) {
  const std::string l = line_at(100, "Default App: Begin SavePrefs");
  std::string body(kTailWindow - l.size(), 'x');
  body[body.size() - 1] = '\n';
  body += l;
  ASSERT_EQ(body.size(), kTailWindow);
  tmp.write(log(), body);
  Timeline tl;
  Tail t = tail();
  EXPECT_EQ(t.read_new(tl), (ReadResult{ReadStatus::Read, kTailWindow}));
  EXPECT_EQ(tl.events, 1u);
}

TEST_F(LiveLogTail, PartialLinesWaitAndAppendsAreFedOnce) {
  tmp.write(log(), line_at(100, "Default App: Begin ExchangeDocument"));
  Timeline tl;
  Tail t = tail();
  ASSERT_EQ(t.read_new(tl).status, ReadStatus::Read);
  EXPECT_EQ(tl.events, 1u);
  const std::string next = line_at(110, "Default App: Begin SavePrefs");
  append(log(), next.substr(0, 20));
  EXPECT_EQ(t.read_new(tl), (ReadResult{ReadStatus::Read, 0}));
  EXPECT_EQ(tl.events, 1u);
  append(log(), next.substr(20));
  EXPECT_EQ(t.read_new(tl), (ReadResult{ReadStatus::Read, next.size()}));
  EXPECT_EQ(tl.events, 2u);
  EXPECT_EQ(tl.saved_prefs, std::deque<Instant>{110.0});
}

TEST_F(LiveLogTail, ReplacedTruncatedOrRewrittenLogRestarts) {
  const std::string a = line_at(100, "Default App: Begin ExchangeDocument");
  const std::string b = line_at(200, "Default App: Begin SavePrefs");
  const auto started = [&] {
    tmp.write(log(), a + b);
    auto t = tail();
    Timeline tl;
    t.read_new(tl);
    return t;
  };
  {
    Tail t = started();
    fs::remove(log());
    tmp.write(log(), b);  // a new file under the same name
    Timeline tl;
    tl.feed(Started{}, 1);
    EXPECT_EQ(t.read_new(tl), (ReadResult{ReadStatus::Restarted, b.size()}));
    EXPECT_FALSE(tl.saw_start);
    EXPECT_EQ(tl.events, 1u);
  }
  {
    Tail t = started();
    fs::resize_file(log(), a.size());
    Timeline tl;
    EXPECT_EQ(t.read_new(tl).status, ReadStatus::Restarted);
    EXPECT_EQ(tl.events, 1u);
  }
  {
    Tail t = started();
    // Same inode and size, but the bytes before the offset changed.
    std::string changed = a + b;
    changed[changed.size() - 3] = 'X';
    std::fstream f(log(), std::ios::in | std::ios::out | std::ios::binary);
    f.write(changed.data(), static_cast<std::streamsize>(changed.size()));
    f.close();
    append(log(), a);
    Timeline tl;
    EXPECT_EQ(t.read_new(tl), (ReadResult{ReadStatus::Restarted, changed.size() + a.size()}));
  }
  {
    // More than a window appended: start over from the window, status read.
    Tail t = started();
    std::string more;
    while (more.size() <= kTailWindow) more += a;
    append(log(), more);
    Timeline tl;
    tl.feed(Started{}, 1);
    EXPECT_EQ(t.read_new(tl).status, ReadStatus::Read);
    EXPECT_FALSE(tl.saw_start);
  }
}

TEST_F(LiveLogTail, AppendingExactlyOneWindowContinues) {
  const std::string a = line_at(100, "Default App: Begin ExchangeDocument");
  for (const std::size_t appended : {std::size_t{kTailWindow}, std::size_t{kTailWindow + 1}}) {
    tmp.write(log(), a);
    Tail t = tail();
    Timeline tl;
    ASSERT_EQ(t.read_new(tl).status, ReadStatus::Read);
    ASSERT_TRUE(tl.open_interval);
    append(log(), std::string(appended - 1, 'x') + "\n");
    const ReadResult r = t.read_new(tl);
    EXPECT_EQ(r.status, ReadStatus::Read) << appended;
    if (appended == kTailWindow) {
      // Everything appended is read on top of what the timeline knew.
      EXPECT_EQ(r.fed, kTailWindow);
      EXPECT_TRUE(tl.open_interval);
      EXPECT_EQ(t.offset, a.size() + kTailWindow);
    } else {
      // One byte more: start over from the last window, skipping its partial line.
      EXPECT_EQ(r.fed, 0u);
      EXPECT_FALSE(tl.open_interval);
      EXPECT_FALSE(tl.last_seen);
      EXPECT_EQ(tl.events, 0u);
    }
  }
}

TEST_F(LiveLogTail, MissingPipeOrFolderFails) {
  Timeline tl;
  Tail t = tail();
  EXPECT_EQ(t.read_new(tl), (ReadResult{ReadStatus::Failed, 0}));
  EXPECT_FALSE(t.started);
  fs::create_directories(log().parent_path());
  ASSERT_EQ(::mkfifo(log().c_str(), 0600), 0);
  EXPECT_EQ(t.read_new(tl), (ReadResult{ReadStatus::Failed, 0}));  // returns at once
  fs::remove(log());
  fs::create_directory(log());
  EXPECT_EQ(t.read_new(tl), (ReadResult{ReadStatus::Failed, 0}));
}

TEST(LiveLogActive, RecentLogsNewestFirst) {
  testing_support::TempDir tmp;
  const std::int64_t now = 2'000'000'000;
  const auto at = [&](const char* folder, std::int64_t age) {
    set_mtime(tmp.write(fs::path(folder) / "Log.txt", "x"), now - age);
  };
  at("Live 11.3.13", 86'400);
  at("Live 12.1.5", 10);
  at("Live 12.0", 86'401);
  at("LiveBackup", 0);
  at("Live 12.2b3", -500);  // in the future: age 0
  tmp.mkdir("Live 10.1");  // no log
  const auto logs = active_logs(tmp.path(), std::chrono::system_clock::time_point(std::chrono::seconds(now)));
  const std::vector<ActiveLog> expect = {{"Live 12.2b3", tmp / "Live 12.2b3/Log.txt"},
                                         {"Live 12.1.5", tmp / "Live 12.1.5/Log.txt"},
                                         {"Live 11.3.13", tmp / "Live 11.3.13/Log.txt"}};
  EXPECT_EQ(logs, expect);
  EXPECT_TRUE(active_logs(tmp / "missing", std::chrono::system_clock::now()).empty());
}

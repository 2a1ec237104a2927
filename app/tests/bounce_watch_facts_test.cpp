// What the bounce watcher reads from Live at a render, and how it completes
// links later: renders of unsaved documents linked once the document is saved
// as a set, given up when it closes unsaved, and unlinked export sessions
// handed to the matching engine. Live's files are small synthetic ones; file
// creation times come through the metadata hook; the pass only records.
#include <gtest/gtest.h>
#include <time.h>

#include <fstream>
#include <map>

#include "library/bounces/bounces.hpp"
#include "quorvelle_app_lib/bounce_watch.hpp"
#include "testing/fs_hooks.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using namespace quorvelle_app_lib::bounce_watch;
namespace fs = std::filesystem;
namespace lw = library::bounce_watch;
using testing_support::FsHookScope;
using testing_support::ScopedEnv;
using testing_support::TempDir;

constexpr std::int64_t kT = 1'714'557'600;  // 2024-05-01 10:00:00, the log's clock (UTC here)

std::string stamp(std::int64_t t) {
  const time_t tt = t;
  struct tm u{};
  gmtime_r(&tt, &u);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000000", &u);
  return buf;
}
std::string line(std::int64_t t, std::string_view message) { return stamp(t) + ": info: " + std::string(message) + "\n"; }
std::string exchange(std::int64_t t) { return line(t, "Default App: Begin ExchangeDocument"); }
std::string save_prefs(std::int64_t t) { return line(t, "Default App: Begin SavePrefs"); }
// A set opened the way Live logs it: announced, loaded, then exchanged in.
std::string open_set(std::int64_t t, const fs::path& set) {
  return line(t, "Loading document \"" + set.native() + "\"") + line(t, "Loaded document was created by Live 12.1") +
         exchange(t + 1);
}

// UTF-16LE text as Live's binary preference files hold it.
std::string u16(std::string_view ascii) {
  std::string out = std::string(4, '\0');
  for (char c : ascii) out += std::string{c, '\0'};
  return out + std::string(4, '\0');
}

// Sets TZ to UTC for a test and reads it back afterwards.
struct UtcClock {
  struct Reread {
    ~Reread() { tzset(); }
  } reread;
  ScopedEnv tz{"TZ", std::string("UTC0")};
  UtcClock() { tzset(); }
};

struct Facts : ::testing::Test {
  UtcClock utc;
  TempDir dir;
  fs::path db = dir / "library.db";
  fs::path prefs = dir.mkdir("home/Library/Preferences/Ableton");
  fs::path live = dir.mkdir("home/Library/Preferences/Ableton/Live 12.1");
  std::map<fs::path, std::int64_t> births;
  FsHookScope hooks{[this] {
    platform::fs::Hooks h;
    h.adjust = [this](const fs::path& p, platform::fs::Metadata& m) {
      if (const auto it = births.find(p); it != births.end()) m.birth_s = it->second;
    };
    return h;
  }()};
  std::vector<std::string> lines;
  std::vector<std::vector<std::int64_t>> passes;  // the ids each pass was given
  std::shared_ptr<BounceWatchStatus> status = std::make_shared<BounceWatchStatus>();
  live_apps::LiveRunning running = live_apps::LiveRunning::Running;

  Env env() {
    Env e;
    e.prefs_folder = prefs;
    e.live_running = [this] { return running; };
    e.unix_now = [] { return kT + 7200; };
    e.log = [this](std::string_view l) { lines.emplace_back(l); };
    e.match_pass = [this](library::Library&, const match_pass::Request& r) -> std::expected<match_pass::Summary, std::string> {
      passes.push_back(*std::get<match_pass::Scope::Rows>(r.scope.value).ids);
      return match_pass::Summary{1, 1, 0, 0, 0, 0, 7, false};
    };
    return e;
  }
  Engine engine() { return Engine(db, {}, env(), status); }
  std::shared_ptr<library::Library> open() { return std::make_shared<library::Library>(std::move(*library::Library::open(db))); }

  void write_log(const std::string& text) { dir.write(live.lexically_relative(dir.path()) / "Log.txt", text); }
  void append_log(const std::string& text) {
    std::ofstream out(live / "Log.txt", std::ios::app | std::ios::binary);
    out << text;
  }
  // A bounce row waiting on `key` (or none), in its own session unless one is given.
  library::bounces::Bounce add(library::Library& lib, std::string name, std::optional<std::string> key,
                               std::optional<std::int64_t> session = std::nullopt,
                               std::optional<library::bounces::LinkKind> kind = std::nullopt) {
    library::bounces::NewBounce n;
    n.path = (dir / "Bounces" / name).native();
    n.format = "wav";
    n.size = 100;
    n.head_hash = name;
    n.exported_at = kT;
    n.session_id = session;
    n.pending_session = std::move(key);
    n.link_kind = kind;
    if (kind) n.set_path = "/hand/Picked.als";
    n.now = kT;
    return *library::bounces::insert_or_update(lib, n);
  }
};

TEST_F(Facts, PendingRendersAreLinkedKeptOrGivenUp) {
  // U1 opened at kT, preferences saved, closed at +600: saved as Saved.als
  // (made at +540). U2 opened at +600, closed at +1200 without a save. U3
  // opened at +1200 and still open.
  const fs::path saved = dir.write("Sets/Saved.als", "x");
  births[saved] = kT + 540;
  dir.write(live.lexically_relative(dir.path()) / "Preferences.cfg", u16(saved.native()));
  write_log(exchange(kT) + save_prefs(kT + 300) + exchange(kT + 600) + exchange(kT + 1200));

  auto lib = open();
  const auto k1 = lw::pending_key("Live 12.1", kT), k2 = lw::pending_key("Live 12.1", kT + 600),
             k3 = lw::pending_key("Live 12.1", kT + 1200);
  const auto a1 = add(*lib, "a1.wav", k1);
  const auto a2 = add(*lib, "a2.wav", k1, std::nullopt, library::bounces::LinkKind::manual);
  const auto b = add(*lib, "b.wav", k2);
  const auto c = add(*lib, "c.wav", k3);
  struct Case {
    std::string key;
    bool kept;
  };
  const Case cases[] = {
      {"no bar at all", false},
      {"Live 12.1|not a number", false},
      {"Live 11.3|" + std::to_string(kT) + ".000", true},       // that version's log is not active
      {lw::pending_key("Live 12.1", kT + 0.5), false},          // the log no longer shows it
  };
  std::vector<library::bounces::Bounce> odd;
  for (const auto& c : cases) odd.push_back(add(*lib, "odd" + std::to_string(odd.size()) + ".wav", c.key));

  Engine e = engine();
  EXPECT_EQ(e.check_pending(), 1);

  const auto row = [&](std::int64_t id) { return *library::bounces::get(*lib, id).value(); };
  const auto linked = row(a1.id);
  EXPECT_EQ(linked.set_path, saved.native());
  EXPECT_EQ(linked.link_kind, "matched_later");
  EXPECT_EQ(linked.link_route, "saved_later");
  EXPECT_DOUBLE_EQ(linked.confidence, 0.7);
  EXPECT_EQ(linked.pending_session, std::nullopt);
  EXPECT_EQ(row(a2.id).set_path, "/hand/Picked.als");  // a link made by hand stays
  EXPECT_EQ(row(b.id).pending_session, std::nullopt);  // closed unsaved: given up, matched at once
  EXPECT_EQ(passes, (std::vector<std::vector<std::int64_t>>{{b.id}}));
  EXPECT_EQ(row(c.id).pending_session, k3);  // still open
  for (std::size_t i = 0; i < odd.size(); ++i)
    EXPECT_EQ(row(odd[i].id).pending_session.has_value(), cases[i].kept) << cases[i].key;
  EXPECT_EQ(lines, (std::vector<std::string>{"bounce: 1 linked after the set was saved, route=saved_later",
                                             "bounce-match: unlinked export matched, linked=1, suggested=0, ms=7"}));
  EXPECT_GT(status->snapshot().changes, 0u);
  EXPECT_FALSE(e.pending_at.has_value());
}

TEST_F(Facts, ASavedSetOpenAtTheRenderAndLiveFilesReadOnlyThen) {
  const fs::path song = dir.write("Sets/Song.als", "x");
  const fs::path crashed = dir.write("Sets/Crashed.als", "x");
  dir.write(live.lexically_relative(dir.path()) / "Preferences.cfg", u16(song.native()));
  dir.write(live.lexically_relative(dir.path()) / "CrashRecoveryInfo.cfg", u16(crashed.native()));
  write_log(open_set(kT, song));

  std::map<std::string, int> reads;
  platform::fs::Hooks h;
  h.fail = [&](platform::fs::Op op, const fs::path& p) -> std::optional<std::error_code> {
    if (op == platform::fs::Op::OpenRead) ++reads[p.filename().native()];
    return std::nullopt;
  };
  FsHookScope counting(std::move(h));

  Engine e = engine();
  // Before the set was opened no document was open: Live's other files stay unread.
  auto f = e.facts(true, kT - 100);
  EXPECT_TRUE(f.answers.empty());
  EXPECT_FALSE(f.recent);
  EXPECT_EQ(reads["Preferences.cfg"] + reads["CrashRecoveryInfo.cfg"], 0);

  running = live_apps::LiveRunning::NotRunning;
  f = e.facts(true, kT + 60);
  ASSERT_EQ(f.answers.size(), 1u);
  const auto& a = f.answers[0];
  EXPECT_EQ(a.log, "Live 12.1");
  EXPECT_EQ(a.kind, lw::DocKind::Saved);
  EXPECT_EQ(a.path, song);
  EXPECT_DOUBLE_EQ(a.opened_at, kT + 1);
  EXPECT_FALSE(a.closed);
  EXPECT_TRUE(a.file_exists);
  EXPECT_TRUE(a.log_time.has_value());
  EXPECT_DOUBLE_EQ(f.at, kT + 60);
  ASSERT_TRUE(f.recent);
  EXPECT_EQ(f.recent->path, song);
  EXPECT_EQ(f.crashed_set, crashed);
  EXPECT_EQ(f.live_running, lw::LiveRunning::No);
  EXPECT_EQ(reads["Preferences.cfg"], 1);
  EXPECT_EQ(reads["CrashRecoveryInfo.cfg"], 1);

  // The log is read on from where the reader stopped.
  const auto& reader = e.log_readers.begin()->second;
  const std::uint64_t events = reader.timeline.events;
  append_log(save_prefs(kT + 120));
  (void)e.refresh_logs();
  EXPECT_EQ(reader.timeline.events, events + 1);
}

TEST_F(Facts, TheLogStateOfTheCurrentLog) {
  const fs::path song = dir.write("Sets/Song.als", "x");
  struct Case {
    std::string log;
    LiveLogState state;
  };
  const Case cases[] = {
      {open_set(kT, song), LiveLogState::Recognised},
      {line(kT, "Loading document \"" + song.native() + "\"") + exchange(kT + 1), LiveLogState::Drifting},
      {exchange(kT), LiveLogState::Unrecognised},
  };
  for (const auto& c : cases) {
    write_log(c.log);
    Engine e = engine();
    EXPECT_EQ(e.refresh_logs(), c.state) << c.log;
    EXPECT_EQ(status->snapshot().live_folder, "Live 12.1");
  }
  fs::remove(live / "Log.txt");
  Engine e = engine();
  EXPECT_EQ(e.refresh_logs(), LiveLogState::Absent);
  EXPECT_EQ(status->snapshot().live_folder, std::nullopt);
  Env without_home = env();
  without_home.prefs_folder.reset();
  Engine homeless(db, {}, without_home, status);
  EXPECT_EQ(homeless.refresh_logs(), LiveLogState::Absent);
  EXPECT_TRUE(homeless.facts(true, kT).answers.empty());
}

TEST_F(Facts, DueSessionsAreMatchedOnceAndOnlyWhileUnlinked) {
  auto lib = open();
  const auto first = add(*lib, "one.wav", std::nullopt);
  (void)add(*lib, "two.wav", std::nullopt, first.session_id);
  const auto done = add(*lib, "done.wav", std::nullopt);
  ASSERT_TRUE(library::bounces::forget(*lib, done.id, kT));  // dismissed before its time came

  Engine e = engine();
  const Instant t0 = std::chrono::steady_clock::now();
  e.match_due_at[first.session_id] = t0 + std::chrono::seconds(30);
  e.match_due_at[done.session_id] = t0 + std::chrono::seconds(10);
  e.match_due_at[999] = t0 + std::chrono::seconds(90);
  e.match_due(t0 + std::chrono::seconds(30));
  EXPECT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0].size(), 2u);
  EXPECT_EQ(lines, (std::vector<std::string>{"bounce-match: unlinked export matched, linked=1, suggested=0, ms=7"}));
  EXPECT_EQ(status->snapshot().changes, 1u);
  EXPECT_EQ(e.match_due_at.size(), 1u);  // only the later one waits

  // A failed pass: the session is not tried again by the watcher.
  Env failing = env();
  failing.match_pass = [](library::Library&, const match_pass::Request&) -> std::expected<match_pass::Summary, std::string> {
    return std::unexpected(std::string("database error"));
  };
  Engine f(db, {}, failing, status);
  f.match_due_at[first.session_id] = t0;
  f.match_all();
  EXPECT_TRUE(f.match_due_at.empty());
  EXPECT_EQ(status->snapshot().changes, 1u);
  EXPECT_EQ(lines.size(), 1u);
}

}  // namespace

// The catalogue commands over a fake server, generated keys and a temporary
// library: the kept copy, the status record and the refresh with its floor.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "../../catalogue/tests/fake_http.hpp"
#include "../../catalogue/tests/signed_catalogue.hpp"
#include "catalogue/install.hpp"
#include "library/installs/catalogue_installs.hpp"
#include "library/store/library.hpp"
#include "library/query/meta.hpp"
#include "quorvelle_app_lib/commands/catalogue.hpp"
#include "quorvelle_app_lib/commands/chains.hpp"
#include "testing/library_cfg_builder.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace cc = quorvelle_app_lib::commands::catalogue;
namespace dto = quorvelle_app_lib::dto;
namespace installs = library::catalogue_installs;
using catalogue::http::FetchError;
using catalogue::refresh::Kept;
using catalogue::verify::Rejected;
using testing_catalogue::FakeHttp;

// The static local is built on the first call and then shared by the tests in this file, so the
// endpoint handed to the commands and the signatures made for it come from one set of generated
// keys.
const testing_catalogue::Keys& keys() {
  static const testing_catalogue::Keys k;
  return k;
}

// gtest builds a new fixture for each test, so the folder, the database and the fake server start
// out empty. Members initialise in the order written: db needs dir, and remote needs endpoint, so
// keep that order when adding one.
struct CatalogueCommands : ::testing::Test {
  testing_support::TempDir dir;
  fs::path db = dir / "library.db";
  catalogue::config::Endpoint endpoint = keys().endpoint();
  cc::Source remote{cc::Source::Remote{endpoint}};
  FakeHttp http;

  // Opens the library afresh on each call. The commands under test take the database's path, so
  // the helpers keep their own handles just for one read or write. The move lets the opened
  // library be moved out of the result.
  library::Library lib() { return std::move(library::Library::open(db)).value(); }
  void connect(bool on) {
    auto l = lib();
    // An ASSERT in a void helper leaves just the helper; the test that called it runs on with the
    // failure recorded.
    ASSERT_TRUE(installs::set_connect(l, on));
  }
  // The server offers the fixture manifest at this sequence.
  void serve(std::uint64_t sequence, std::optional<std::string> etag = {}) {
    // The text is made once and used for both answers, because the signature covers these exact
    // bytes. The sequence also goes into the signature's comment, so the two have to be built from
    // the same number.
    const auto m = testing_catalogue::manifest_text(sequence);
    http.answers[endpoint.manifest_url()] = {m, std::move(etag), {}};
    http.answers[endpoint.signature_url()] = {keys().first.sign(m, testing_catalogue::comment(sequence)), {}, {}};
  }
  // A kept copy at this sequence, confirmed at `checked_at`.
  void keep(std::uint64_t sequence, std::int64_t checked_at) {
    const auto m = testing_catalogue::manifest_text(sequence);
    auto st = cc::store_for(db);
    // An output stream doesn't create folders, so the store's folder has to exist before the file
    // is opened.
    fs::create_directories(st.file(endpoint).parent_path());
    // The stream is a temporary that closes at the end of this statement, so the whole text is on
    // disk before the load below reads it.
    std::ofstream(st.file(endpoint), std::ios::binary)
        << catalogue::store::write({m, keys().first.sign(m, testing_catalogue::comment(sequence)), {}, checked_at});
    // Without this check a badly signed fixture would look just like no kept copy, and a test
    // would then fail far from the cause.
    ASSERT_TRUE(st.load(endpoint)) << "the kept copy must verify";
  }
  // Returns the stored text unparsed, so a test can tell a row that was left alone from one
  // rewritten with an equal number.
  std::optional<std::string> floor() {
    auto l = lib();
    return library::query::get_meta(l, cc::high_water_key(false)).value();
  }
  // Stores the text exactly as given, which lets tests plant forms such as a leading plus or
  // surrounding spaces.
  void set_floor(std::string_view v) {
    auto l = lib();
    ASSERT_TRUE(library::query::set_meta(l, cc::high_water_key(false), v));
  }
  // Unwraps the result at once, so a test that expects the refresh itself to fail calls the core
  // function directly instead.
  dto::CatalogueRefreshDto refresh(dto::CatalogueRefreshReasonDto reason, std::int64_t now) {
    return cc::catalogue_refresh_core(db, http, remote, reason, now).value();
  }
};

// Covers the plain functions that turn a failed refresh into words and a stored floor into a
// number. They need neither a library nor a server, so there is no fixture.
TEST(CatalogueJudgement, MessagesDetailsAndFloors) {
  struct Case {
    Kept kept;
    std::string message;
    std::string detail;
  };
  const std::string safety = "The newest Collections list failed Quorvelle's safety check, so Quorvelle didn't use it.";
  // Several causes share one message for the user, and the detail is what tells them apart: a 503
  // and an oversized answer both read as a server problem, while a rollback and a wrong key both
  // read as a failed safety check. An unknown schema has its own message because updating the app
  // resolves it.
  const std::vector<Case> cases = {
      {{Kept::Kind::Fetch, FetchError::offline("timed out"), {}, {}}, "Couldn't reach Collections.", "no connection: timed out"},
      {{Kept::Kind::Fetch, FetchError::status_code(503), {}, {}},
       "The Collections server had a problem. Try again in a minute.", "the server answered 503"},
      {{Kept::Kind::Fetch, FetchError::too_large(4096), {}, {}},
       "The Collections server had a problem. Try again in a minute.", "more than 4096 bytes"},
      {{Kept::Kind::Rejected, {}, Rejected::unknown_schema(2), {}}, "Update Quorvelle to see the newest Collections.",
       "the catalogue is schema 2, newer than this build reads"},
      {{Kept::Kind::Rejected, {}, Rejected::rollback(8, 9), {}}, safety,
       "the catalogue is older than the one already here (8 < 9)"},
      {{Kept::Kind::Rejected, {}, Rejected::of(Rejected::Kind::WrongKey), {}}, safety,
       "the catalogue is signed with a key this build does not trust"},
      {{Kept::Kind::Disk, {}, {}, "disk full"}, "Couldn't save Collections on this computer.", "disk full"},
  };
  for (const auto& c : cases) {
    // The detail labels a failure because it differs in each row, while messages repeat.
    EXPECT_EQ(cc::kept_message(c.kept), c.message) << c.detail;
    EXPECT_EQ(cc::kept_detail(c.kept), c.detail);
  }

  // Outer spaces and one leading plus are accepted, but a minus sign or a letter among the digits
  // makes the text no floor at all. The last two rows sit on either side of the 64-bit limit:
  // 18446744073709551615 is 2^64 - 1 and still fits, and one more gives no value instead of
  // wrapping to 0.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> floors = {
      {" 42 ", 42}, {"+42", 42}, {"-1", std::nullopt}, {"4x2", std::nullopt}, {"", std::nullopt},
      {"+", std::nullopt}, {"18446744073709551615", 18446744073709551615ULL}, {"18446744073709551616", std::nullopt}};
  for (const auto& [text, want] : floors) EXPECT_EQ(cc::parse_floor(text), want) << "\"" << text << "\"";
  // Each channel has its own row, so a high sequence seen on staging can't make production refuse
  // its lower ones.
  EXPECT_EQ(cc::high_water_key(true), "catalogue_high_water_staging");
  EXPECT_EQ(cc::high_water_key(false), "catalogue_high_water_production");
}

TEST_F(CatalogueCommands, StatusOfEachState) {
  const auto none = cc::catalogue_status_core(db, cc::Source{cc::Source::None{}}).value();
  // Comparing the whole text pins the field names, their order and that absent values are written
  // as null rather than left out.
  EXPECT_EQ(dto::Json(none).dump(),
            R"({"state":"not_configured","channel":"production","testing":false,"sequence":null,)"
            R"("generated_at":null,"checked_at":null,"items":0,"installed":0,"updates":0})");

  // Switched off with a kept copy: installs still count against it; a plain
  // download counts in neither, an item no longer listed only as installed.
  keep(7, 100);
  {
    // The three records give the counts below: warm-bass in Collections is an install with an
    // update, gone-item is an install with nothing to compare against, and the Downloads copy
    // counts as neither. That makes 2 installed and 1 update.
    auto l = lib();
    const fs::path a = dir / "a.adg", b = dir / "b.adg", c = dir / "c.adg";
    ASSERT_TRUE(installs::record(l, {"warm-bass", "00", a, 0, installs::Destination::Collections}, 1));
    ASSERT_TRUE(installs::record(l, {"gone-item", "00", b, 0, installs::Destination::Collections}, 1));
    ASSERT_TRUE(installs::record(l, {"warm-bass", "00", c, 0, installs::Destination::Downloads}, 1));
  }
  auto off = cc::catalogue_status_core(db, remote).value();
  EXPECT_EQ(off.state, dto::CatalogueStateDto::NotConnected);
  // Being switched off hides the facts of the list itself, sequence and item count, even though
  // the copy on disk is intact and still serves for counting updates.
  EXPECT_EQ(off.sequence, std::nullopt);
  EXPECT_EQ(off.items, 0u);
  EXPECT_EQ(off.installed, 2u);
  EXPECT_EQ(off.updates, 1u);

  connect(true);
  // Nothing but the switch changed, so the same kept file now supplies the sequence, the item
  // count and the time 100 given to keep.
  auto ready = cc::catalogue_status_core(db, remote).value();
  EXPECT_EQ(ready.state, dto::CatalogueStateDto::Ready);
  EXPECT_EQ(ready.sequence, 7u);
  EXPECT_EQ(ready.checked_at, 100);
  EXPECT_EQ(ready.generated_at, "2026-01-02T03:04:05Z");
  EXPECT_EQ(ready.items, 1u);
  {
    auto l = lib();
    // This is the gate for commands that act on the catalogue. On success the second half of the
    // pair holds the kept copy with its parsed manifest.
    const auto act = cc::kept_to_act_on(l, db, remote);
    ASSERT_TRUE(act);
    EXPECT_EQ(act->second.manifest.sequence, 7u);
  }

  // A kept file that no longer verifies is no kept copy at all.
  const auto file = cc::store_for(db).file(endpoint);
  std::string text;
  {
    // The inner scope closes the reading stream before the same file is opened again for writing.
    std::ifstream in(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Both names are nine characters long, so the file keeps its length and layout and just the
  // signed content differs. If the fixture's title ever changed, find would return npos and
  // replace would throw.
  text.replace(text.find("Warm Bass"), 9, "Cold Bass");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  const auto tampered = cc::catalogue_status_core(db, remote).value();
  EXPECT_EQ(tampered.state, dto::CatalogueStateDto::NotLoaded);
  // With no readable list there is nothing to compare versions with, so updates drop to 0, while
  // installed comes from the library's own records and stays at 2.
  EXPECT_EQ(tampered.updates, 0u);
  EXPECT_EQ(tampered.installed, 2u);

  // A missing folder and a kept file that fails to verify end in the same state.
  fs::remove_all(file.parent_path());
  EXPECT_EQ(cc::catalogue_status_core(db, remote)->state, dto::CatalogueStateDto::NotLoaded);
  auto l = lib();
  struct Refusal {
    cc::Source source;
    bool on;
    std::string message;
  };
  // The rows follow the stages a source has to pass: one must exist, then the user must be
  // connected, then a copy must be kept. The last row fails just at the final stage because the
  // store's folder was removed above.
  for (const auto& r : std::vector<Refusal>{
           {cc::Source{cc::Source::None{}}, true, "Collections isn't available right now."},
           {remote, false, "Connect to Collections first."},
           {remote, true, "Collections hasn't loaded. Try again in a minute."}}) {
    ASSERT_TRUE(installs::set_connect(l, r.on));
    const auto act = cc::kept_to_act_on(l, db, r.source);
    ASSERT_FALSE(act);
    EXPECT_EQ(act.error().kind(), "invalid");
    EXPECT_EQ(act.error().message(), r.message);
  }
}

TEST_F(CatalogueCommands, RefreshAsksOnlyWhenItShould) {
  using R = dto::CatalogueRefreshReasonDto;
  // Switched off, or no endpoint: nothing is asked and nothing written.
  serve(8);
  // The fixture starts out not connected, and the server is already offering sequence 8. A request
  // would therefore have succeeded, so the empty request list below shows that none was made.
  EXPECT_EQ(refresh(R::Button, 1000).outcome, dto::CatalogueOutcomeDto::NotAsked);
  EXPECT_EQ(cc::catalogue_refresh_core(db, http, cc::Source{cc::Source::None{}}, R::Button, 1000)->outcome,
            dto::CatalogueOutcomeDto::NotAsked);
  EXPECT_TRUE(http.requests.empty());
  EXPECT_EQ(floor(), std::nullopt);

  connect(true);
  struct Case {
    R reason;
    std::int64_t checked_at;
    std::int64_t now;
    bool asks;
  };
  // Opening the page asks again once the last check is 3600 seconds old: 4599 - 1000 = 3599 is
  // still recent, and 4600 - 1000 = 3600 asks. A check time ahead of the clock, 5000 against 4000,
  // also asks, so a clock set back can't silence refreshes. The button and a launch ask after one
  // second.
  for (const auto& c : std::vector<Case>{{R::Page, 1000, 4599, false},
                                         {R::Page, 1000, 4600, true},
                                         {R::Page, 5000, 4000, true},
                                         {R::Button, 1000, 1001, true},
                                         {R::Launch, 1000, 1001, true}}) {
    // Rewriting the kept copy gives each case its own check time, whatever the refresh before it
    // left behind.
    keep(8, c.checked_at);
    http.requests.clear();
    const auto r = refresh(c.reason, c.now);
    EXPECT_EQ(!http.requests.empty(), c.asks) << c.checked_at << " " << c.now;
    // The server offers the same sequence 8 that is kept, so a refresh that asks ends as Unchanged
    // and never as Updated.
    EXPECT_EQ(r.outcome, c.asks ? dto::CatalogueOutcomeDto::Unchanged : dto::CatalogueOutcomeDto::Recent);
    EXPECT_EQ(r.status.state, dto::CatalogueStateDto::Ready);
  }
  // A refresh that finds nothing newer still records the sequence it confirmed.
  EXPECT_EQ(floor(), "8");

  // A higher sequence replaces the kept copy and raises the floor with it, from 8 to 9.
  serve(9);
  const auto updated = refresh(R::Button, 2000);
  EXPECT_EQ(updated.outcome, dto::CatalogueOutcomeDto::Updated);
  EXPECT_EQ(updated.status.sequence, 9u);
  EXPECT_EQ(updated.message, std::nullopt);
  EXPECT_EQ(floor(), "9");
}

TEST_F(CatalogueCommands, RefreshKeepsTheOldCopyAndExplainsWhy) {
  using R = dto::CatalogueRefreshReasonDto;
  connect(true);
  http.offline = FetchError::offline("no route");
  const auto offline = refresh(R::Launch, 1000);
  EXPECT_EQ(dto::Json(offline).dump(),
            R"({"outcome":"kept","message":"Couldn't reach Collections.","detail":"no connection: no route",)"
            R"("offline":true,"status":{"state":"not_loaded","channel":"production","testing":false,"sequence":null,)"
            R"("generated_at":null,"checked_at":null,"items":0,"installed":0,"updates":0}})");
  // Nothing was kept and nothing was fetched, so no sequence has been verified and no floor may be
  // written.
  EXPECT_EQ(floor(), std::nullopt);

  // A kept copy above a lagging floor lifts it even though the fetch failed.
  keep(7, 100);
  // The text reads as 3, below the kept 7. The row comes back as plain digits once it has been
  // raised, which the comparison with \"7\" below relies on.
  set_floor("+3");
  EXPECT_EQ(refresh(R::Launch, 1000).outcome, dto::CatalogueOutcomeDto::Kept);
  EXPECT_EQ(floor(), "7");

  // Below the floor: refused, and the floor is not lowered.
  http.offline.reset();
  // Removing the kept copy leaves the stored floor as the sole reason to refuse sequence 8.
  fs::remove_all(cc::store_for(db).file(endpoint).parent_path());
  // The spaces matter: the floor still has them after the refresh, which shows that the row was
  // not written again, not even with the same number.
  set_floor(" 9 ");
  serve(8);
  const auto older = refresh(R::Button, 1000);
  EXPECT_EQ(older.outcome, dto::CatalogueOutcomeDto::Kept);
  EXPECT_EQ(older.message, "The newest Collections list failed Quorvelle's safety check, so Quorvelle didn't use it.");
  EXPECT_EQ(older.detail, "the catalogue is older than the one already here (8 < 9)");
  // The server was reached and its answer refused, so the reply must not blame the connection.
  EXPECT_FALSE(older.offline);
  EXPECT_EQ(floor(), " 9 ");

  // This manifest is properly signed and its sequence 10 is above the floor of 9, so the schema
  // number is what decides the message.
  auto newer = testing_manifest::manifest();
  newer["schema"] = 2;
  newer["sequence"] = 10;
  const auto text = newer.dump();
  http.answers[endpoint.manifest_url()] = {text, {}, {}};
  http.answers[endpoint.signature_url()] = {keys().first.sign(text, testing_catalogue::comment(10)), {}, {}};
  EXPECT_EQ(refresh(R::Button, 1000).message, "Update Quorvelle to see the newest Collections.");
}

// Two refreshes run at once on one database, one offered the lower sequence and one the higher. If
// the lower finishes first, the higher raises the floor; if it finishes last, it must leave the
// greater floor in place. Both orders have to end with the same row.
TEST_F(CatalogueCommands, RacingRefreshesLeaveTheGreaterFloor) {
  connect(true);
  for (int round = 0; round < 2; ++round) {
    // Each round starts without a kept copy, so neither thread begins with an advantage.
    fs::remove_all(cc::store_for(db).file(endpoint).parent_path());
    // Round 0 uses 20 and 21 and round 1 uses 22 and 23, so each round's sequences lie above the
    // floor the previous one left.
    const std::uint64_t low = 20 + 2 * round, high = low + 1;
    // Each thread has its own server, which keeps the answers apart and avoids sharing the request
    // log between threads.
    FakeHttp a, b;
    for (auto [h, seq] : {std::pair{&a, low}, std::pair{&b, high}}) {
      const auto m = testing_catalogue::manifest_text(seq);
      h->answers[endpoint.manifest_url()] = {m, {}, {}};
      h->answers[endpoint.signature_url()] = {keys().first.sign(m, testing_catalogue::comment(seq)), {}, {}};
    }
    // The outcome is discarded because it depends on which thread wins; the floor is the part that
    // must not vary. The lambdas capture by reference, so both threads have to be joined before
    // these locals go out of scope.
    std::thread ta([&] { (void)cc::catalogue_refresh_core(db, a, remote, dto::CatalogueRefreshReasonDto::Button, 1); });
    std::thread tb([&] { (void)cc::catalogue_refresh_core(db, b, remote, dto::CatalogueRefreshReasonDto::Button, 1); });
    ta.join();
    tb.join();
    EXPECT_EQ(floor(), std::to_string(high));
  }
}

TEST_F(CatalogueCommands, AFloorThatCannotBeWrittenIsTheError) {
  using R = dto::CatalogueRefreshReasonDto;
  connect(true);
  serve(8);
  {
    auto l = lib();
    // A trigger is stored in the database, so it also acts on the connection the refresh opens for
    // itself. It matches just the floor's rows, which leaves the rest of meta writable, and it is
    // added after connecting.
    l.conn().exec(
        "CREATE TRIGGER no_floor BEFORE INSERT ON meta WHEN NEW.key LIKE 'catalogue_high_water%' "
        "BEGIN SELECT RAISE(ABORT, 'read-only'); END");
  }
  const auto r = cc::catalogue_refresh_core(db, http, remote, R::Button, 1000);
  // The download itself is good here, yet the call must fail as a whole: a result of Updated would
  // hide that the protection against older lists was not recorded.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), "library");
}

// The built-in test catalogue as a command's source: never fetched, signed or
// floored; its first refresh marks it loaded and from then on it is the kept
// copy, its blobs served by the local fetcher.
TEST_F(CatalogueCommands, TheTestCatalogueAsTheSource) {
  using R = dto::CatalogueRefreshReasonDto;
  const cc::Source testing{cc::Source::Testing{}};
  const auto off = cc::catalogue_status_core(db, testing).value();
  EXPECT_EQ(off.state, dto::CatalogueStateDto::NotConnected);
  EXPECT_TRUE(off.testing);
  // The test catalogue has no channel of its own; the separate testing flag is what marks it.
  EXPECT_EQ(off.channel, "production");
  EXPECT_EQ(cc::catalogue_refresh_core(db, http, testing, R::Button, 1000)->outcome, dto::CatalogueOutcomeDto::NotAsked);

  connect(true);
  EXPECT_EQ(cc::catalogue_status_core(db, testing)->state, dto::CatalogueStateDto::NotLoaded);
  {
    // Being connected isn't enough: until a first refresh has marked it as loaded, the built-in
    // catalogue is refused in the same words as a remote one without a kept copy.
    auto l = lib();
    EXPECT_EQ(cc::kept_to_act_on(l, db, testing).error().message(), "Collections hasn't loaded. Try again in a minute.");
  }
  struct Step {
    R reason;
    std::int64_t now;
    dto::CatalogueOutcomeDto outcome;
    std::int64_t checked_at;
  };
  // The steps run in order and build on each other. The first marks the catalogue loaded at 1000;
  // at 1500 just 500 seconds have passed, so the page is answered as Recent and the check time
  // stays 1000; the launch always asks and moves it to 2000.
  for (const auto& s : std::vector<Step>{{R::Page, 1000, dto::CatalogueOutcomeDto::Updated, 1000},
                                         {R::Page, 1500, dto::CatalogueOutcomeDto::Recent, 1000},
                                         {R::Launch, 2000, dto::CatalogueOutcomeDto::Unchanged, 2000}}) {
    const auto r = cc::catalogue_refresh_core(db, http, testing, s.reason, s.now).value();
    EXPECT_EQ(r.outcome, s.outcome) << s.now;
    EXPECT_EQ(r.status.state, dto::CatalogueStateDto::Ready);
    EXPECT_TRUE(r.status.testing);
    EXPECT_EQ(r.status.items, 17u);
    EXPECT_EQ(r.status.checked_at, s.checked_at);
  }
  // The fake server is passed to each call but must stay unused, and neither channel's floor may
  // be touched.
  EXPECT_TRUE(http.requests.empty());
  EXPECT_EQ(floor(), std::nullopt);
  {
    auto l = lib();
    EXPECT_EQ(library::query::get_meta(l, cc::high_water_key(true)).value(), std::nullopt);
  }

  // Its blobs come from the local fetcher, checked like any download.
  cc::Machine m{dir / "cache", std::nullopt, dir.mkdir("Downloads"), std::nullopt, dir / "Applications"};
  // All the machine's places lie under the temporary folder, so the install below can't reach real
  // ones. The last argument is the label of the preview to fetch.
  const auto preview = cc::catalogue_media_core(db, http, testing, m.media_cache, "plate-70", "Wet");
  ASSERT_TRUE(preview) << preview.error().message();
  EXPECT_TRUE(preview->file.ends_with(".wav"));
  const auto added = cc::catalogue_install_core(db, http, testing, m, "plate-70", false, 3000);
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(fs::path(added->path).filename(), "Plate 70.adg");
  EXPECT_TRUE(http.requests.empty());
  // Removal goes by item id and must delete the installed file as well.
  ASSERT_TRUE(cc::catalogue_remove_core(db, "plate-70"));
  EXPECT_FALSE(fs::exists(added->path));

  // A loaded mark that cannot be written is the refresh's error.
  const auto folder = catalogue::install::catalogue_folder(db);
  // Putting an ordinary file where the folder belongs makes writing inside it fail on any system,
  // without relying on permissions.
  fs::remove_all(folder);
  std::ofstream(folder) << "a file where the folder belongs";
  const auto r = cc::catalogue_refresh_core(db, http, testing, R::Button, 4000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), "io");
  // The message has to name the folder, so the user can find what is in the way.
  EXPECT_NE(r.error().message().find(folder.string()), std::string::npos);
}

}  // namespace

namespace {

// The install places and the target reply over a temporary home with a
// generated Live preferences folder.
struct CatalogueTarget : ::testing::Test {
  // This and prefs must come before m, which is built from both. The preferences folder starts
  // empty, which stands for a computer without Live.
  testing_support::TempDir dir;
  fs::path db = dir / "library.db";
  fs::path prefs = dir.mkdir("prefs");
  cc::Machine m{dir / "cache", std::nullopt, std::nullopt, prefs, dir / "Applications"};

  library::Library lib() { return std::move(library::Library::open(db)).value(); }
  // Opening the file truncates it, so a later call replaces the places Live lists instead of
  // adding to them. The version in replies comes from this setup, where the folder is named for
  // 12.1.5.
  void live_lists(const std::vector<std::pair<std::string, std::string>>& places) {
    fs::create_directories(prefs / "Live 12.1.5");
    std::ofstream(prefs / "Live 12.1.5" / "Library.cfg") << testing_support::library_cfg(std::nullopt, {}, places);
  }
  void install_to(installs::InstallTo to) {
    auto l = lib();
    ASSERT_TRUE(installs::set_install_to(l, to));
  }
  // Creates a real file as well as its record, because the counts under test depend on the file
  // still being there. The static counter gives each record its own item id, so none stands in for
  // another.
  void record(const fs::path& path, installs::Destination d = installs::Destination::Folder) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "rack";
    auto l = lib();
    static int n = 0;
    const auto id = "item-" + std::to_string(n++);
    ASSERT_TRUE(installs::record(l, {id, "00", path, 1, d}, 1));
  }
  dto::CatalogueTargetDto target() { return cc::catalogue_target_core(db, m).value(); }
};

// An absent folder means two things. Before it was ever made it simply doesn't exist yet; after a
// successful make the library holds a mark, and its absence is then reported as missing.
TEST_F(CatalogueTarget, TheCollectionsFolderMissingOnlyOnceMade) {
  auto t = target();
  EXPECT_EQ(t.install_to, dto::CatalogueInstallToDto::Collections);
  EXPECT_EQ(t.folder, (dir / "Quorvelle Collections").string());
  EXPECT_FALSE(t.exists);
  EXPECT_FALSE(t.missing);
  EXPECT_EQ(t.in_live.state, dto::CatalogueInLiveStateDto::NoLive);

  t = cc::catalogue_make_folder_core(db, m).value();
  EXPECT_TRUE(t.exists);
  EXPECT_TRUE(fs::is_directory(dir / "Quorvelle Collections"));
  // Deleting the folder directly, not through a command, leaves the made mark in place.
  fs::remove(dir / "Quorvelle Collections");
  t = target();
  EXPECT_FALSE(t.exists);
  EXPECT_TRUE(t.missing);
  t = cc::catalogue_make_folder_core(db, m).value();
  EXPECT_TRUE(t.exists);
  EXPECT_FALSE(t.missing);
}

// Were the mark written before the folder was known to exist, later replies would call a folder
// missing that had never been made.
TEST_F(CatalogueTarget, AFolderThatCannotBeMadeWritesNoMark) {
  std::ofstream(dir / "Quorvelle Collections") << "a file, not a folder";
  const auto r = cc::catalogue_make_folder_core(db, m);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), "catalogue_write");
  auto l = lib();
  EXPECT_FALSE(installs::folder_made(l).value());
}

TEST_F(CatalogueTarget, CountsRacksAndCategoryFolders) {
  const fs::path chosen = dir.mkdir("Racks");
  install_to({installs::InstallTo::Kind::Folder, chosen});
  // Six racks are recorded here and gone.adg is deleted below, leaving 5 chains, with Bass as the
  // one category folder. The Downloads record adds neither a chain nor its Keys folder. \"Racks
  // elsewhere\" begins with the chosen folder's name, so matching paths as plain text prefixes
  // would wrongly count it.
  for (const char* name : {"a.adg", "b.adg", "c.adg", "Bass/d.adg", "Bass/e.adg", "gone.adg"}) record(chosen / name);
  record(chosen / "Keys" / "download.adg", installs::Destination::Downloads);
  record(dir / "Racks elsewhere" / "x.adg");
  fs::remove(chosen / "gone.adg");
  const auto t = target();
  EXPECT_TRUE(t.exists);
  EXPECT_EQ(t.chains, 5u);
  EXPECT_EQ(t.category_folders, 1u);

  fs::remove_all(chosen);
  const auto deleted = target();
  // No make call came before this: a folder the user chose is missing as soon as it is gone.
  EXPECT_TRUE(deleted.missing);
  EXPECT_EQ(deleted.chains, 0u);
}

TEST_F(CatalogueTarget, UserLibraryWithoutOne) {
  install_to({installs::InstallTo::Kind::UserLibrary, {}});
  fs::create_directories(prefs / "Live 12.1.5");
  // A settings file that can't be parsed must not fail the reply; it just leaves the Live version
  // unknown.
  std::ofstream(prefs / "Live 12.1.5" / "Library.cfg") << "<not xml";
  auto t = target();
  EXPECT_EQ(t.folder, std::nullopt);
  EXPECT_FALSE(t.exists);
  // With no folder to point to, nothing can be missing either.
  EXPECT_FALSE(t.missing);
  EXPECT_EQ(t.in_live.state, dto::CatalogueInLiveStateDto::UserLibrary);
  EXPECT_EQ(t.in_live.live_version, std::nullopt);

  live_lists({});
  t = target();
  EXPECT_EQ(t.in_live.state, dto::CatalogueInLiveStateDto::NotListed);
  EXPECT_EQ(t.in_live.live_version, "12.1.5");

  // A chosen chain install root takes the machine's default's place.
  auto l = lib();
  // These are the same two rows the chain install commands work with, so a root chosen there also
  // moves the User Library target. The rack's place under Presets is added between root and
  // subfolder.
  ASSERT_TRUE(library::query::set_meta(l, "chain_install_root", (dir / "UL").string()));
  ASSERT_TRUE(library::query::set_meta(l, "chain_install_subfolder", "Mine"));
  EXPECT_EQ(target().folder, (dir / "UL/Presets/Audio Effects/Audio Effect Rack/Mine").string());
}

TEST_F(CatalogueTarget, TheGuideWhenLiveListsTheFolder) {
  live_lists({{"Collections", (dir / "Quorvelle Collections").string()}});
  auto t = target();
  EXPECT_EQ(t.in_live.state, dto::CatalogueInLiveStateDto::Listed);
  EXPECT_EQ(t.in_live.crumbs, std::vector<std::string>{"Collections"});
  // Confirmed is worked out for the reply from what Live lists. The stored state is still Later,
  // as the check below shows, so asking for the target has no lasting effect on the guide.
  EXPECT_EQ(t.guide, dto::CatalogueGuideDto::Confirmed);
  {
    auto l = lib();
    EXPECT_EQ(installs::guide(l).value(), installs::GuideState::Later);
  }
  EXPECT_EQ(target().guide, dto::CatalogueGuideDto::Confirmed);
  EXPECT_EQ(cc::catalogue_guide_answer_core(db, dto::CatalogueGuideAnswerDto::Done).value(), dto::CatalogueGuideDto::Done);
  // A stored Done wins over the listing, so the guide doesn't return to Confirmed.
  EXPECT_EQ(target().guide, dto::CatalogueGuideDto::Done);
  EXPECT_EQ(cc::catalogue_guide_answer_core(db, dto::CatalogueGuideAnswerDto::Later).value(),
            dto::CatalogueGuideDto::Later);

  // Not listed: the stored state as it is.
  live_lists({});
  // The folder must be off Live's list here, since a stored Later with a listed folder would again
  // read as Confirmed.
  EXPECT_EQ(target().guide, dto::CatalogueGuideDto::Later);
}

TEST_F(CatalogueTarget, ChainInstallTarget) {
  namespace ch = quorvelle_app_lib::commands::chains;
  const fs::path real = dir.mkdir("Real Racks");
  const fs::path link = dir / "Linked Racks";
  fs::create_directory_symlink(real, link);
  // The suggestion is passed in by the caller and reported apart from the root, which stays null
  // until the user sets one.
  auto first = ch::chain_install_target_core(db, library::chain_install::InstallTarget{dir / "UL", "Quorvelle"}).value();
  EXPECT_EQ(first.root, std::nullopt);
  EXPECT_EQ(first.suggested_root, (dir / "UL").string());
  EXPECT_EQ(first.suggested_subfolder, "Quorvelle");

  // Kept as the folder the link leads to: a link put in its place later is refused by installs.
  const auto set = ch::set_chain_install_target_core(db, link.string(), std::nullopt).value();
  EXPECT_EQ(set.root, real.string());
  EXPECT_EQ(set.subfolder, std::nullopt);
  EXPECT_EQ(set.suggested_root, std::nullopt);
  // Stores a root and a subfolder that the failing calls below must leave in place.
  ASSERT_TRUE(ch::set_chain_install_target_core(db, real.string(), "Sub"));

  for (const std::string& bad : {std::string(""), std::string("Real Racks"), (dir / "Gone" / "Racks").string()}) {
    const auto r = ch::set_chain_install_target_core(db, bad, std::nullopt);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind(), "invalid");
    const std::string shown = bad.empty() ? "" : fs::path(bad).filename().string();
    EXPECT_EQ(r.error().message(), "\u201c" + shown + "\u201d isn't a folder Quorvelle can find. Choose another one.");
  }
  EXPECT_EQ(ch::chain_install_target_core(db, std::nullopt)->root, real.string());

  // The two rows are separate writes: a failed second leaves the new root.
  {
    auto l = lib();
    // The trigger watches updates because the subfolder row already exists from the call that
    // stored \"Sub\".
    l.conn().exec(
        "CREATE TRIGGER no_subfolder BEFORE UPDATE ON meta WHEN NEW.key = 'chain_install_subfolder' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  EXPECT_FALSE(ch::set_chain_install_target_core(db, link.string(), "Other"));
  {
    auto l = lib();
    l.conn().exec("DROP TRIGGER no_subfolder");
  }
  const auto after = ch::chain_install_target_core(db, std::nullopt).value();
  EXPECT_EQ(after.root, real.string());
  // The aborted update leaves the row with its earlier value.
  EXPECT_EQ(after.subfolder, "Sub");
  // The system's own folders are no install folder.
  for (const char* system : {"/", "/etc", "/usr/share"})
    EXPECT_EQ(ch::set_chain_install_target_core(db, system, std::nullopt).error().message(),
              "That folder belongs to the system or an app, not to you. Pick one of your own folders.")
        << system;
}

// A subfolder that leaves the kind's folder is refused when set, and nothing
// is stored; every subfolder an install can use is kept as given.
TEST_F(CatalogueTarget, SubfoldersThatLeaveTheInstallFolderAreRefused) {
  namespace ch = quorvelle_app_lib::commands::chains;
  const fs::path real = dir.mkdir("Racks");
  // A valid subfolder is stored first, so the check after the loop can show that no refused value
  // replaced it.
  ASSERT_TRUE(ch::set_chain_install_target_core(db, real.string(), "Quorvelle"));
  const std::string refusal = "The subfolder has to stay inside the install folder: give a folder name such as "
                              "\u201cQuorvelle\u201d, without \u201c..\u201d and not a full location.";
  // The third path goes down one level and up two. A single dot is refused too, although it leads
  // nowhere else. The last string is given its length of 10 so that the zero byte inside it
  // survives; without the length it would end at \"Quor\".
  for (const std::string& bad : {std::string("../outside"), (dir / "outside").string(), std::string("a/../../outside"),
                                 std::string("a/./b"), std::string(".."), std::string("Quor\0velle", 10)}) {
    const auto r = ch::set_chain_install_target_core(db, real.string(), bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind(), "invalid");
    EXPECT_EQ(r.error().message(), refusal);
  }
  EXPECT_EQ(ch::chain_install_target_core(db, std::nullopt)->subfolder, "Quorvelle");
  // Spaces and a trailing slash come back unchanged, so nothing is trimmed on the way in.
  // \"..hidden\" is an ordinary name: just a whole part equal to two dots climbs out of the
  // folder.
  for (const std::string& good : {std::string("Mine/Live Racks"), std::string(" Spaced "), std::string("   "),
                                  std::string("Trailing/"), std::string("..hidden"), std::string("")}) {
    ASSERT_TRUE(ch::set_chain_install_target_core(db, real.string(), good)) << good;
    const auto stored = ch::chain_install_target_core(db, std::nullopt)->subfolder;
    // An absent subfolder and an empty one are treated as equal here.
    EXPECT_EQ(stored.value_or(""), good);
  }
}

}  // namespace

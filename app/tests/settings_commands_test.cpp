// Settings: the key and value checks with their exact refusals, lenient
// reading, what a bounce_watch write tells the workers; the library's
// presence, the legal texts, the adoption notice and the access probe.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "library/store/library.hpp"
#include "library/store/location.hpp"
#include "library/query/meta.hpp"
#include "quorvelle_app_lib/commands/settings.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "testing/fake_open.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvelle_app_lib;
using namespace quorvelle_app_lib::commands;
using testing_support::TempDir;

// Checks the settings commands against a real library file in a temporary folder, through core
// functions that take their paths as arguments. Writes go through set_setting_core by way of
// refusal(), while store() puts a text straight into the meta table, so reading can be tried on
// values the check turns away. stored() and store() open a handle of their own and drop it on
// return. SetUp creates the library before each test, and dir is declared first because db and
// apps are built from it. The tests outside this fixture need no library and work with plain
// files, injected error numbers or a fake opener.
struct Settings : ::testing::Test {
  TempDir dir;
  fs::path db = dir / "library.db";
  fs::path apps = dir.mkdir("Applications");

  void SetUp() override { ASSERT_TRUE(::library::Library::open(db)); }
  std::optional<std::string> stored(std::string_view key) {
    auto lib = ::library::Library::open(db);
    return ::library::query::get_meta(*lib, key).value();
  }
  void store(std::string_view key, std::string_view value) {
    auto lib = ::library::Library::open(db);
    ASSERT_TRUE(::library::query::set_meta(*lib, key, value));
  }
  std::string refusal(const std::string& key, const std::string& value) {
    const auto r = settings::set_setting_core(db, apps, key, value);
    if (r) return "accepted";
    EXPECT_EQ(r.error().kind(), "invalid");
    return r.error().message();
  }
  dto::Json read() { return dto::Json(settings::get_settings_core(db).value()); }
};

// Keys and values are compared exactly: a capital letter, a blank at either end or a synonym such
// as "true" or "yes" is enough for a refusal. Most rows are near misses of a valid entry, so a
// more lenient comparison would show up here.
TEST_F(Settings, RefusalsCarryTheirExactTextAndWriteNothing) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"Scan_jobs", "8", "unknown setting Scan_jobs"},
      {"app_updates", "On", "app_updates must be on or off"},
      {"background_scan", "", "background_scan must be on or off"},
      {"scan_intensity", "high", "scan_intensity must be low or normal"},
      {"download_fetches", "Sets", "download_fetches must be sets or folders"},
      {"download_ask_before_big", "yes", "download_ask_before_big must be on or off"},
      {"show_hidden_projects", "1", "show_hidden_projects must be on or off"},
      {"bounce_watch", "of", "bounce_watch must be on or off"},
      {"crate_dig_include_finished", "ON", "crate_dig_include_finished must be on or off"},
      {"crate_dig_favor_forgotten", " on", "crate_dig_favor_forgotten must be on or off"},
      {"crate_dig_sounds", "true", "crate_dig_sounds must be on or off"},
      {"folder_access_card", "off ", "folder_access_card must be on or off"},
      {"crate_dig_style", "fancy", "crate_dig_style must be basic or cinematic"},
      {"crate_dig_quality", "medium", "crate_dig_quality must be auto, high or low"},
      {"ableton_app", "/Applications/Ableton Live 12 Suite.app",
       "That app isn't one of the Ableton Live apps Quorvelle found."},
  };
  for (const auto& [key, value, message] : cases) EXPECT_EQ(refusal(key, value), message) << key << "=" << value;
  // The range is 1 to 64, so 0 and 65 are the nearest values outside it. 4294967296 is 2 to the
  // power of 32, one more than a 32-bit unsigned number can hold, and has to be refused like the
  // rest. A lone sign has no digits to read.
  for (const auto& v : {"0", "65", "-1", "+", " 8", "8.0", "", "4294967296", "-"})
    EXPECT_EQ(refusal("scan_jobs", v), "scan_jobs must be 1\u201364") << v;
  // An absent value means there is no row at all, which is stricter than an empty text: the
  // refused attempts above left nothing behind.
  EXPECT_EQ(stored("scan_jobs"), std::nullopt);
  EXPECT_EQ(stored("app_updates"), std::nullopt);
}

TEST_F(Settings, ScanJobsAreStoredAsSentAndReadAsNumbers) {
  // The text is kept as sent and turned into a number only on reading: "064" stays "064" in the
  // table and reads as 64, and "+8" reads as 8.
  const std::vector<std::tuple<std::string, std::optional<std::uint32_t>>> accepted = {{"64", 64}, {"064", 64}, {"+8", 8}};
  for (const auto& [value, number] : accepted) {
    ASSERT_EQ(refusal("scan_jobs", value), "accepted");
    EXPECT_EQ(stored("scan_jobs"), value);
    EXPECT_EQ(read()["scan_jobs"], *number) << value;
  }
  // The range binds writing, not reading. A 100 put in past the check is reported as 100, while a
  // text that is no number reads as null, the same as a key that was never set.
  store("scan_jobs", "100");
  EXPECT_EQ(read()["scan_jobs"], 100);
  store("scan_jobs", "many");
  EXPECT_TRUE(read()["scan_jobs"].is_null());
}

TEST_F(Settings, AnEmptyLibraryReadsTheDefaultsAndUnknownTextsReadAsDefaults) {
  // Comparing the whole text also fixes the order of the fields and which of them are null when
  // nothing is stored. A field added to the settings changes this text and the one at the end of
  // the test.
  EXPECT_EQ(read().dump(),
            R"({"ableton_app":null,"scan_jobs":null,"background_scan":true,"scan_intensity":"normal","app_updates":true,)"
            R"("download_fetches":"sets","download_ask_before_big":true,"show_hidden_projects":false,"bounce_watch":true,)"
            R"("crate_dig_include_finished":false,"crate_dig_favor_forgotten":false,"crate_dig_sounds":true,)"
            R"("folder_access_card":true,"crate_dig_style":"cinematic","crate_dig_quality":"auto"})");
  store("download_fetches", "FOLDERS");
  // An unknown text falls back to the default of its own key, not to one common value: "no" leaves
  // app_updates true, and "yes" leaves show_hidden_projects false.
  store("app_updates", "no");
  store("show_hidden_projects", "yes");
  store("crate_dig_quality", "High");
  const auto j = read();
  EXPECT_EQ(j["download_fetches"], "sets");
  EXPECT_EQ(j["app_updates"], true);
  EXPECT_EQ(j["show_hidden_projects"], false);
  EXPECT_EQ(j["crate_dig_quality"], "auto");

  // Each value differs from its key's default, so the dump that follows can tell a stored row that
  // was read from one that was ignored. The odd texts stored above are overwritten on the way.
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"background_scan", "off"}, {"scan_intensity", "low"}, {"app_updates", "off"}, {"download_fetches", "folders"},
           {"download_ask_before_big", "off"}, {"show_hidden_projects", "on"}, {"bounce_watch", "off"},
           {"crate_dig_include_finished", "on"}, {"crate_dig_favor_forgotten", "on"}, {"crate_dig_sounds", "off"},
           {"folder_access_card", "off"}, {"crate_dig_style", "basic"}, {"crate_dig_quality", "low"}})
    ASSERT_EQ(refusal(key, value), "accepted") << key;
  EXPECT_EQ(read().dump(),
            R"({"ableton_app":null,"scan_jobs":null,"background_scan":false,"scan_intensity":"low","app_updates":false,)"
            R"("download_fetches":"folders","download_ask_before_big":false,"show_hidden_projects":true,"bounce_watch":false,)"
            R"("crate_dig_include_finished":true,"crate_dig_favor_forgotten":true,"crate_dig_sounds":false,)"
            R"("folder_access_card":false,"crate_dig_style":"basic","crate_dig_quality":"low"})");
}

TEST_F(Settings, TheLiveApplicationIsOneListedOrNone) {
  // The empty text is accepted although no application is listed yet. It reads back as "",
  // distinct from the null of a key that was never written.
  ASSERT_EQ(refusal("ableton_app", ""), "accepted");
  EXPECT_EQ(stored("ableton_app"), "");
  EXPECT_EQ(read()["ableton_app"], "");

  dir.mkdir("Applications/Ableton Live 12 Suite.app/Contents");
  dir.mkdir("Elsewhere/Ableton Live 11 Suite.app/Contents");
  // The path still counts as the listed application with a slash at its end, and the slash stays
  // in the stored text.
  const std::string listed = (apps / "Ableton Live 12 Suite.app").string() + "/";
  ASSERT_EQ(refusal("ableton_app", listed), "accepted");
  EXPECT_EQ(stored("ableton_app"), listed);
  // This bundle has the same shape but lies outside the folder that is searched, so its place
  // decides. The refusal leaves the earlier choice stored.
  EXPECT_EQ(refusal("ableton_app", (dir / "Elsewhere/Ableton Live 11 Suite.app").string()),
            "That app isn't one of the Ableton Live apps Quorvelle found.");
  EXPECT_EQ(stored("ableton_app"), listed);
}

TEST_F(Settings, BounceWatchTellsTheWatcherAndStopsAPassOnlyWhenOff) {
  auto state = state::AppState::make({db, {}});
  auto [tx, rx] = channel::make<bounce_watch::BounceWatchMessage>();
  state->bounce_watch_sender->set(tx);
  // Empties the channel and counts the SettingChanged messages in it. Because nothing is left
  // waiting, each case below sees just the messages of its own write.
  const auto changed = [&rx] {
    int n = 0;
    while (auto m = rx.try_recv()) n += std::holds_alternative<bounce_watch::BounceWatchMessage::SettingChanged>(m->value);
    return n;
  };
  struct Case {
    std::string value;
    bool accepted;
    int messages;
    bool stopped;
  };
  // Both valid values send one message, but only "off" raises the cancel flag of the running pass.
  // A refused value must reach neither the channel nor the flag.
  for (const auto& c : std::vector<Case>{{"off", true, 1, true}, {"on", true, 1, false}, {"maybe", false, 0, false}}) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // Each case registers a fresh flag as the pass under way and ends that pass afterwards, so a
    // flag raised by "off" cannot be mistaken for the doing of the next write.
    state->bounce_match->pass_started(cancel);
    EXPECT_EQ(settings::set_setting_core(db, apps, "bounce_watch", c.value, state.get()).has_value(), c.accepted) << c.value;
    EXPECT_EQ(changed(), c.messages) << c.value;
    EXPECT_EQ(cancel->load(), c.stopped) << c.value;
    state->bounce_match->pass_ended();
  }
}

TEST_F(Settings, PresenceNeedsAProjectsRootOrAProject) {
  EXPECT_FALSE(settings::library_presence_core(db).value());
  {
    auto lib = ::library::Library::open(db);
    // Roots of samples and presets do not make a library present, so the answer stays false with
    // two rows in the table.
    lib->conn().exec("INSERT INTO scan_roots(path, kind) VALUES ('/s', 'samples'), ('/p', 'presets')");
  }
  EXPECT_FALSE(settings::library_presence_core(db).value());
  {
    auto lib = ::library::Library::open(db);
    // The root is disabled and still counts: its kind decides, not whether it is enabled.
    lib->conn().exec("INSERT INTO scan_roots(path, kind, enabled) VALUES ('/m', 'projects', 0)");
  }
  EXPECT_TRUE(settings::library_presence_core(db).value());
}

TEST_F(Settings, TheMovedNoticeIsGivenOnceAndTheFallbackNoteOncePerLaunch) {
  {
    auto lib = ::library::Library::open(db);
    ASSERT_TRUE(::library::location::record_adoption(*lib, "/old/library.db", "/old/Playlists"));
  }
  // The null pointer stands for a launch without a fallback note, so the answer comes from the
  // database. Taking the notice uses it up, and the second call below finds nothing.
  auto first = settings::adoption_notice_take_core(db, nullptr).value();
  ASSERT_TRUE(first);
  auto j = dto::Json(*first);
  EXPECT_EQ(j["kind"], "moved");
  EXPECT_EQ(j["from"], "/old/library.db");
  EXPECT_EQ(settings::adoption_notice_take_core(db, nullptr).value(), std::nullopt);

  // Pending without the record of where it came from.
  store("adoption_notice", "pending");
  {
    auto lib = ::library::Library::open(db);
    // The pending mark and the origin are separate rows. With the origin gone the notice is still
    // given, with an empty path and a time of 0, instead of failing.
    lib->conn().exec("DELETE FROM meta WHERE key = 'adopted_from'");
  }
  EXPECT_EQ(dto::Json(*settings::adoption_notice_take_core(db, nullptr).value()).dump(),
            R"({"kind":"moved","from":"","at":0})");

  // The fallback note leaves the database alone, even with a pending notice.
  store("adoption_notice", "pending");
  paths::AdoptionFallback note{"disk full"};
  // Copied before the note is taken, so the last call shows that taking the original counts for
  // its copies too.
  const paths::AdoptionFallback copy = note;
  EXPECT_EQ(dto::Json(*settings::adoption_notice_take_core(db, &note).value()).dump(),
            R"({"kind":"opened_in_place","from":")" + db.string() + R"("})");
  // The used note yields nothing, and the call does not fall through to the moved notice either,
  // which is still pending in the table and stays there for a later launch.
  EXPECT_EQ(settings::adoption_notice_take_core(db, &copy).value(), std::nullopt);
  EXPECT_EQ(stored("adoption_notice"), "pending");
}

TEST(BundleTexts, AreReadWholeOrRefusedNamingThePath) {
  TempDir dir;
  const auto good = dir.write("NOTICE.md", "# Notices\n\u00e9\n");
  EXPECT_EQ(settings::third_party_notices_core(good).value(), "# Notices\n\u00e9\n");
  const auto missing = dir / "gone" / "NOTICE.md";
  auto r = settings::third_party_notices_core(missing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), "invalid");
  EXPECT_EQ(r.error().message(),
            "NOTICE.md could not be read from the app bundle (" + missing.string() + "): No such file or directory");
  // The two last bytes can never occur in UTF-8. Such a file is refused whole, not shown with
  // replacement characters; the test leaves the wording of the reason after the colon open.
  const auto bad = dir.write("THIRD-PARTY-LICENSES.txt", std::string("ok \xff\xfe"));
  r = settings::open_source_licenses_core(bad);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("THIRD-PARTY-LICENSES.txt could not be read from the app bundle (" +
                                              bad.string() + "): "));
}

TEST(FolderAccess, PermissionFailuresAreOffAndOtherFailuresUnknown) {
  TempDir dir;
  EXPECT_EQ(settings::folder_access_probe_core(dir / "missing.plist"), dto::FolderAccessDto::Unknown);
  // An empty file is enough for On: being able to open it decides, not what it holds.
  EXPECT_EQ(settings::folder_access_probe_core(dir.write("empty.plist", "")), dto::FolderAccessDto::On);
  // The injected function returns an errno value, with 0 for success. EPERM and EACCES are the
  // refusals of permission; EIO says nothing about permission, so it must not be reported as Off.
  const std::vector<std::pair<int, dto::FolderAccessDto>> cases = {{EPERM, dto::FolderAccessDto::Off},
                                                                    {EACCES, dto::FolderAccessDto::Off},
                                                                    {EIO, dto::FolderAccessDto::Unknown},
                                                                    {0, dto::FolderAccessDto::On}};
  for (const auto& [err, verdict] : cases)
    EXPECT_EQ(settings::folder_access_probe_core("/x", [err](const fs::path&) { return err; }), verdict) << err;
  // Nothing answers for the probe file on this system.
  EXPECT_EQ(settings::folder_access_probe_core(settings::kProbeFile), dto::FolderAccessDto::Unknown);
}

// Linux keeps no privacy panes: the desktop's opener is never handed a Mac's
// address, and the refusal says where an unreadable folder is told instead.
TEST(FolderAccess, PrivacyPanesRefusedWithoutAMacAddress) {
  // Has to exist before the calls, so that an opener started by mistake would be this fake one.
  // Its log not existing at the end shows that it was never run.
  testing_support::FakeOpen open;
  for (const char* pane : {settings::kFullDiskAccessPane, settings::kFilesAndFoldersPane}) {
    const auto r = settings::system_privacy_open(pane);
    ASSERT_FALSE(r) << pane;
    EXPECT_EQ(r.error().kind(), "other");
    EXPECT_EQ(r.error().message(), settings::kNoPrivacyPanes);
  }
  EXPECT_FALSE(fs::exists(open.log));
}

}  // namespace

// The health check, the diagnostics text and bug reports: what the doctor
// leaves untouched, the exact text support reads, the crash-report lists,
// the mail address held to its limit, and the log folder.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "library/store/library.hpp"
#include "quorvelle_app_lib/commands/settings.hpp"
#include "quorvelle_app_lib/commands/support.hpp"
#include "testing/fake_open.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvelle_app_lib;
using namespace quorvelle_app_lib::commands;
using testing_support::FakeOpen;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Checks the texts a user hands to support, from the doctor's facts through the diagnostics report
// to the copied report and the mail link. The doctor tests run on a temporary home and library;
// the report tests feed hand-made facts to the core functions and compare the results with exact
// text. Failures travel as text as well: a doctor error becomes a line of the diagnostics instead
// of stopping them. Reports on disk get fixed modification times from set_mtime, so their order
// and printed dates do not depend on when the test runs.
void set_mtime(const fs::path& p, std::int64_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// The name, 1.2.3 and 2.40.5 come back in the second line of the diagnostics text, so a change
// here needs the same change in the expected head.
dto::AppInfoDto app_info() {
  return settings::app_info_core(shell::PackageInfo{"Quorvelle", "1.2.3", "com.example.q", "2.40.5", std::nullopt});
}

// HOME points into the temporary folder, so lookups under the home folder do not depend on the
// machine the test runs on. The lib folder is not created here; each test sets up the state of the
// library it needs.
struct Doctor : ::testing::Test {
  TempDir dir;
  fs::path db = dir / "lib" / "library.db";
  fs::path apps = dir.mkdir("Applications");
  ScopedEnv home{"HOME", (dir / "home").string()};
};

TEST_F(Doctor, AMissingLibraryStaysMissingAndGetsTheDefaultBounceRecord) {
  // The folder exists and the library does not, so an open that creates its file could succeed
  // here. The check that the file is still missing would then catch it.
  dir.mkdir("lib");
  dir.mkdir("Applications/Ableton Live 12 Suite.app/Contents");
  const auto d = settings::doctor_core(db, apps, std::string("disk full"));
  ASSERT_TRUE(d);
  EXPECT_FALSE(fs::exists(db));
  EXPECT_FALSE(d->db_exists);
  EXPECT_EQ(d->db_size_bytes, std::nullopt);
  EXPECT_EQ(d->db_path, db.string());
  EXPECT_EQ(d->adoption_fallback, "disk full");
  ASSERT_EQ(d->live_apps.size(), 1u);
  EXPECT_EQ(d->live_apps[0].name, "Ableton Live 12 Suite");
  EXPECT_EQ(d->user_library_source, "default location");
  // With no library to read, the record is a complete default, not an absent one: on is true and
  // the counts are 0.
  const auto j = dto::Json(d->bounce_watch);
  EXPECT_EQ(j.dump(),
            R"({"on":true,"live_log":"not_yet","live_folder":null,"bounces":0,"unlinked":0,"missing":0,"pending":0,)"
            R"("folders":0,"last_caught_at":null,"match_last_run_at":null,"match_linked":0,"match_suggested_last_run":0,)"
            R"("match_no_match":0,"match_online_only":0,"suggested":0,"rejected":0,"learned_from":0,"model_version":0})");

  // The running watcher's facts are laid over it; the rest stays.
  bounce_watch::BounceWatchStatus status;
  status.update([](auto& s) {
    s.live_log = bounce_watch::LiveLogState::Drifting;
    s.live_folder = "/home/al/Live";
    s.last_caught_at = 42;
  });
  // The watcher's facts are merged into a result of the doctor, which reads the database and knows
  // nothing of the thread. The on field comes from the doctor and must survive the merge.
  const auto live = settings::with_bounce_thread(*d, status);
  EXPECT_EQ(dto::Json(live.bounce_watch)["live_log"], "drifting");
  EXPECT_EQ(live.bounce_watch.live_folder, "/home/al/Live");
  EXPECT_EQ(live.bounce_watch.last_caught_at, 42);
  EXPECT_EQ(live.bounce_watch.on, true);
}

TEST_F(Doctor, AnUnopenableLibraryIsTheDefaultAndFailingFactsFailOnlyTheDoctor) {
  // 4096 bytes of x are no SQLite database, so the open fails. The doctor still answers, with the
  // true file size and the default bounce record.
  dir.write("lib/library.db", std::string(4096, 'x'));
  auto d = settings::doctor_core(db, apps, std::nullopt);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->db_exists);
  EXPECT_EQ(d->db_size_bytes, 4096u);
  EXPECT_TRUE(d->bounce_watch.on);
  EXPECT_EQ(d->bounce_watch.bounces, 0);

  // The unreadable file has to go before a real library can be created in its place.
  fs::remove(db);
  {
    auto lib = ::library::Library::open(db);
    ASSERT_TRUE(lib);
    // Now the library opens but a query in it fails. Unlike a failed open, this is not covered by
    // defaults: the doctor returns an error, and the report below prints that error where the
    // facts would stand.
    lib->conn().exec("DROP TABLE bounces");
  }
  const auto failed = settings::doctor_core(db, apps, std::nullopt);
  ASSERT_FALSE(failed);
  const auto text = settings::diagnostics_report_core(app_info(), failed.error().message(), std::nullopt, std::nullopt,
                                                      std::nullopt);
  EXPECT_NE(text.find("What Quorvelle found on this computer:\n(could not be read: "), std::string::npos) << text;
}

TEST(Diagnostics, TheTextSupportReads) {
  TempDir dir;
  dto::DoctorDto d;
  d.db_path = "/home/al/lib/library.db";
  d.user_library_source = "default location";
  // The second path begins with the same letters as the home folder /home/al but lies in another
  // one. It must stay whole, so shortening works on whole path parts.
  d.candidate_roots = {"/home/al/Music", "/home/alice/Music"};
  const std::string indented_tail =
      "  \"user_library\": null,\n"
      "  \"user_library_source\": \"default location\",\n";
  // The home folder is given with a slash at its end, and the result still reads
  // "~/lib/library.db", with one slash and none lost.
  auto text = settings::diagnostics_report_core(app_info(), d, dir.path(), std::string("/home/al/"),
                                                std::optional<std::string>("decoder gave up"));
  const std::string head =
      "Quorvelle diagnostics\n"
      "Quorvelle 1.2.3 \u00b7 release build \u00b7 linux x86_64 \u00b7 WebKitGTK 2.40.5\n"
      "\n"
      "What Quorvelle found on this computer:\n"
      "{\n"
      "  \"db_path\": \"~/lib/library.db\",\n"
      "  \"db_exists\": false,\n"
      "  \"db_size_bytes\": null,\n";
  EXPECT_TRUE(text.starts_with(head)) << text;
  EXPECT_NE(text.find(indented_tail), std::string::npos);
  EXPECT_NE(text.find("    \"~/Music\",\n    \"/home/alice/Music\"\n"), std::string::npos) << text;
  // The crash log's path stays whole because the temporary folder lies outside the given home. The
  // file does not exist at this point, which reads as no crash and not as an error.
  const std::string crash_part = "}\n\nCrash log (" + (dir / "crash.log").string() +
                                 "):\nNo crash recorded.\n\nLast sample analysis failure:\ndecoder gave up\n";
  EXPECT_TRUE(text.ends_with(crash_part)) << text;

  // A crash log of blank lines is no crash; no log folder, no failure and no
  // home: the bare section and full paths.
  dir.write("crash.log", "\n  \n\n");
  text = settings::diagnostics_report_core(app_info(), d, dir.path(), std::nullopt, std::nullopt);
  EXPECT_TRUE(text.ends_with("crash.log):\nNo crash recorded.\n")) << text;
  EXPECT_NE(text.find("\"/home/al/lib/library.db\""), std::string::npos);
  // Without a log folder there is no path to name, so the heading loses its parentheses.
  text = settings::diagnostics_report_core(app_info(), d, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_TRUE(text.ends_with("}\n\nCrash log:\nNo crash recorded.\n")) << text;
  dir.write("crash.log", "panic one\npanic two\n");
  text = settings::diagnostics_report_core(app_info(), d, dir.path(), std::nullopt, std::nullopt);
  EXPECT_NE(text.find("crash.log):\npanic one\npanic two"), std::string::npos) << text;
}

TEST(CrashReports, TheTenNewestMatchingReportsByNameAndTime) {
  TempDir dir;
  // The times rise with the number, so 111 is the newest of these twelve. After the two reports of
  // equal time below, eight places of the ten are left: 111 down to 104, which makes 104 the last
  // entry and drops 100 to 103.
  for (int i = 0; i < 12; ++i) set_mtime(dir.write("Quorvelle-" + std::to_string(100 + i) + ".ips", "{}"), 1'700'000'000 + i);
  // Both get the same time, and b is written first, so a coming out ahead shows that the name
  // breaks the tie and not the order of creation.
  set_mtime(dir.write("Quorvelle-b-same.ips", "{}"), 1'800'000'000);
  set_mtime(dir.write("Quorvelle-a-same.ips", "{}"), 1'800'000'000);
  // These are newer than the reports above and would head the list if they matched. They miss by a
  // lower-case first letter, by a different ending and by a name that goes on before the hyphen.
  for (const auto* other : {"quorvelle-low.ips", "Quorvelle-x.ips.bak", "QuorvelleZuvir-1.ips"})
    set_mtime(dir.write(other, "{}"), 1'900'000'000);
  // Neither a folder with a fitting name nor a report one level down may be listed.
  dir.mkdir("Quorvelle-folder.ips");
  set_mtime(dir.write("sub/Quorvelle-deep.ips", "{}"), 1'900'000'000);

  const auto main = support::reports_in(dir.path(), "Quorvelle-");
  ASSERT_EQ(main.size(), 10u);
  EXPECT_EQ(main[0], "Quorvelle-a-same.ips \u00b7 2027-01-15T08:00:00Z");
  EXPECT_EQ(main[1], "Quorvelle-b-same.ips \u00b7 2027-01-15T08:00:00Z");
  EXPECT_EQ(main[2], "Quorvelle-111.ips \u00b7 2023-11-14T22:13:31Z");
  EXPECT_TRUE(main[9].starts_with("Quorvelle-104.ips"));
  EXPECT_EQ(support::reports_in(dir.path(), "QuorvelleZuvir-"),
            std::vector<std::string>{"QuorvelleZuvir-1.ips \u00b7 2030-03-17T17:46:40Z"});
  EXPECT_TRUE(support::reports_in(dir / "missing", "Quorvelle-").empty());
}

support::ReportFacts facts() { return {"Quorvelle", "1.2.3", "release", "x86_64", std::nullopt}; }

TEST(BugReport, TheCopiedReport) {
  const std::string head =
      "Quorvelle bug report\nApp: Quorvelle 1.2.3 (release build)\nSystem: Linux\nArchitecture: x86_64\n\nWhat happened:\n";
  EXPECT_EQ(support::bug_report_core(facts(), "  \n", std::nullopt, std::nullopt),
            head + "\n\nDiagnostics: not included.\n");

  // Leading blanks dropped, then 4,000 characters, never half of one.
  std::string long_text = "   ";
  // Each é is two bytes in UTF-8, so the 4000 kept characters are 8000 bytes; a limit counted in
  // bytes would keep 2000 of them. The three leading blanks do not use up any of the 4000.
  for (int i = 0; i < 5000; ++i) long_text += "\u00e9";
  const auto cut = support::bug_report_core(facts(), long_text, std::nullopt, std::nullopt);
  std::string kept;
  for (int i = 0; i < 4000; ++i) kept += "\u00e9";
  EXPECT_EQ(cut, head + kept + "\n\nDiagnostics: not included.\n");

  // The log and the second list of reports stay empty, which brings out their fallback lines, "No
  // log yet." and "None."
  support::Diagnostics d;
  d.app_reports = {"Quorvelle-1.ips \u00b7 2027-01-15T08:00:00Z"};
  // The home folder is shortened both here and in the description, again without touching
  // /Users/alice. The two newlines at the end shrink to one in the finished report.
  d.report = "Quorvelle diagnostics\nsaw /Users/al/Music and /Users/alice/Music\n\n";
  EXPECT_EQ(support::bug_report_core(facts(), "It froze in /Users/al/Music", d, std::string("/Users/al")),
            head +
                "It froze in ~/Music\n\nApp log (last 200 lines):\nNo log yet.\n\n"
                "Crash reports for Quorvelle:\nQuorvelle-1.ips \u00b7 2027-01-15T08:00:00Z\n\n"
                "Crash reports for the Quorvelle Zuvir:\nNone.\n\n"
                "Quorvelle diagnostics\nsaw ~/Music and /Users/alice/Music\n");
  // Without a home folder the paths stay whole.
  EXPECT_NE(support::bug_report_core(facts(), "in /Users/al/Music", d, std::nullopt).find("in /Users/al/Music\n"),
            std::string::npos);
}

TEST(BugReport, AddressesAndEncoding) {
  const auto config = [](std::string support) {
    menu::LinksConfig c;
    c.links.support = std::move(support);
    return shop::Config(c);
  };
  const std::string none = "This version of Quorvelle has no support email address. Use Copy report instead.";
  // The query part is cut off the address. The scheme is matched in lower case only, and a mailto
  // link without an @ sign counts as no address, with the same refusal as a web link or an empty
  // one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mailto:help@example.com", "help@example.com"},
      {"mailto:help@example.com?subject=Hi", "help@example.com"},
      {"https://example.com/support", none},
      {"MAILTO:help@example.com", none},
      {"mailto:nobody", none},
      {"", none},
  };
  for (const auto& [link, want] : cases) {
    const auto r = support::support_address(config(link));
    EXPECT_EQ(r ? *r : r.error().message(), want) << link;
  }
  EXPECT_FALSE(support::support_address(shop::Config(std::unexpected(std::string("bad")))));

  // Line ends become CR LF: an existing pair stays one pair and a lone \n gains its \r, while a
  // lone \r is merely encoded as %0D. Other characters are encoded byte by byte, so é gives
  // %C3%A9.
  const std::vector<std::pair<std::string, std::string>> encoded = {
      {"a\r\nb\nc\rd", "a%0D%0Ab%0D%0Ac%0Dd"},
      {"caf\u00e9 ok", "caf%C3%A9%20ok"},
      {"A-z.0_9~?&=+", "A-z.0_9~%3F%26%3D%2B"},
  };
  for (const auto& [text, want] : encoded) EXPECT_EQ(support::mailto_encode(text), want) << text;
}

TEST(BugReport, TheMailFitsItsLimit) {
  const std::string prefix = "mailto:help@example.com?subject=Quorvelle%20bug%20report%201.2.3&body=";
  std::vector<std::string> log;
  for (int i = 0; i < 200; ++i) log.push_back("line " + std::to_string(i) + " at /home/al/x");

  // A short description: the newest lines that fit, in their order in the log.
  const auto url = support::bug_report_mail_core("help@example.com", facts(), "Crashed", log, std::string("/home/al"));
  EXPECT_LE(url.size(), 2000u);
  EXPECT_TRUE(url.starts_with(prefix));
  EXPECT_NE(url.find("What%20happened%3A%0D%0ACrashed%0D%0A%0D%0AThe%20full%20report"), std::string::npos);
  EXPECT_NE(url.find("App%20log%20%28newest%20last%29%3A%0D%0A"), std::string::npos);
  EXPECT_TRUE(url.ends_with("line%20199%20at%20~%2Fx%0D%0A")) << url;
  EXPECT_EQ(url.find("line%200%20"), std::string::npos);
  EXPECT_LT(url.find("line%20198"), url.find("line%20199"));
  // One more line would not have fitted.
  std::size_t lines = 0;
  // The shortened home folder occurs once in each log line and nowhere else in the mail, so
  // counting it counts the lines that were kept.
  for (auto at = url.find("%20at%20~"); at != std::string::npos; at = url.find("%20at%20~", at + 1)) ++lines;
  ASSERT_GT(lines, 5u);
  // The slice holds the kept lines and one older line. An equal link means that the extra line was
  // left out for lack of room. The slice stays within the 200 entries, since a line takes at least
  // 27 bytes encoded and 2000 bytes hold no more than 74 of them.
  std::vector<std::string> fewer(log.end() - static_cast<std::ptrdiff_t>(lines) - 1, log.end());
  EXPECT_EQ(support::bug_report_mail_core("help@example.com", facts(), "Crashed", fewer, std::string("/home/al")), url);

  // Without log lines there is no log section.
  EXPECT_EQ(support::bug_report_mail_core("help@example.com", facts(), "Crashed", {}, std::nullopt).find("App%20log"),
            std::string::npos);

  // A description too long by itself: its longest fitting start, the note, no log.
  const std::string long_text(3000, 'w');
  const auto cut = support::bug_report_mail_core("help@example.com", facts(), long_text, log, std::nullopt);
  EXPECT_LE(cut.size(), 2000u);
  // One w is one byte in the link, so the longest start that fits must end close to the limit. The
  // lower bound catches a cut that gives away more than needed.
  EXPECT_GT(cut.size(), 1980u);
  EXPECT_NE(cut.find("w%E2%80%A6%20%28the%20rest%20is%20in%20the%20report%20on%20your%20clipboard%29"), std::string::npos);
  EXPECT_EQ(cut.find("App%20log"), std::string::npos);

  // Not even an empty description fits: the subject alone.
  const std::string address = std::string(1900, 'a') + "@example.com";
  EXPECT_EQ(support::bug_report_mail_core(address, facts(), "x", log, std::nullopt),
            "mailto:" + address + "?subject=Quorvelle%20bug%20report%201.2.3");
}

TEST(LogFolder, IsCreatedWhenMissingAndShown) {
  EXPECT_EQ(support::reveal_log_folder_core(std::nullopt).error().message(),
            "Quorvelle couldn't find its log folder. Use Copy report instead.");
  TempDir dir;
  FakeOpen open;
  // Two levels are missing, so the parent has to be created as well. The expected log below holds
  // one entry, which also rules out a second call of the opener.
  const auto folder = dir / "Logs" / "com.example.q";
  ASSERT_TRUE(support::reveal_log_folder_core(folder));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(open.calls(), folder.parent_path().string() + "\n---\n");  // the folder that holds it
}

}  // namespace

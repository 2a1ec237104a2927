/*
 * Checks, on real files in temporary folders, how app_log cleans, writes, rotates and reads back
 * its log. scrub works on plain strings, while write_line, tail and begin share a folder in which
 * quorvelle.log is the live file and quorvelle.log.1 the rotated one. Tests that need a certain
 * size or content put the files there first. Times go in as Unix seconds, so expected lines are
 * exact.
 */
#include "quorvelle_app_lib/app_log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "quorvelle_app_lib/crash_log.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using testing_support::read_file;
using testing_support::TempDir;

TEST(AppLog, ScrubReplacesStandaloneHomeAndEmails) {
  const std::optional<std::string> ann = "/Users/ann";
  struct Case {
    std::string in;
    std::optional<std::string> home;
    std::string out;
  };
  // Home is replaced where it stands as a whole path; in /Users/anna or /Users/ann.old the name
  // goes on, so the text stays. A home of / would match all absolute paths and is left alone. An
  // address needs a name before the @ and a dot inside its domain.
  const Case cases[] = {
      {"/Users/ann/Music", ann, "~/Music"},
      {"(/Users/ann)", ann, "(~)"},
      {"/Users/anna/Music /Users/ann.old", ann, "/Users/anna/Music /Users/ann.old"},
      {"at /Users/ann", ann, "at ~"},
      {"/Users/ann\xC3\xA9", ann, "/Users/ann\xC3\xA9"},  // a letter continues the name
      {"/Users/ann/x", std::string("/Users/ann/"), "~/x"},
      {"/x/y", std::string("/"), "/x/y"},
      {"/x/y", std::nullopt, "/x/y"},
      {"mail ann.b+x@example.co.uk.", std::nullopt, "mail [removed]."},
      {"a@b c@localhost @x.com d@.com", std::nullopt, "a@b c@localhost @x.com d@.com"},
      {"x@a.b@c.d", std::nullopt, "[removed]@c.d"},
  };
  for (const auto& c : cases) EXPECT_EQ(app_log::scrub(c.in, c.home), c.out) << c.in;
}

TEST(AppLog, WriteLineFormatsOneScrubbedLinePrivately) {
  TempDir dir;
  const auto folder = dir / "logs/deeper";
  // 951782400 is midnight UTC on a leap day. Neither logs nor deeper exists yet, so write_line has
  // to create both.
  const auto file = app_log::write_line(folder, 951782400, "one\ntwo\r\nthree /home/u/x", std::string("/home/u"));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(read_file(*file), "2000-02-29T00:00:00Z one \u23CE two\r \u23CE three ~/x\n");
  struct ::stat st{};
  ASSERT_EQ(::stat(file->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AppLog, RotatesOnlyAboveOneMebibyte) {
  TempDir dir;
  const auto current = dir / "quorvelle.log";
  // The size is judged before the entry is appended: at exactly 1,048,576 bytes "kept" still goes
  // into the same file, though it takes it past the limit. One byte more and the old file moves
  // aside first.
  dir.write("quorvelle.log", std::string(1'048'576, 'x'));
  ASSERT_TRUE(app_log::write_line(dir.path(), 0, "kept", std::nullopt));
  EXPECT_FALSE(std::filesystem::exists(dir / "quorvelle.log.1"));
  dir.write("quorvelle.log", std::string(1'048'577, 'x'));
  ASSERT_TRUE(app_log::write_line(dir.path(), 0, "fresh", std::nullopt));
  EXPECT_EQ(std::filesystem::file_size(dir / "quorvelle.log.1"), 1'048'577u);
  EXPECT_EQ(read_file(current), "1970-01-01T00:00:00Z fresh\n");
}

TEST(AppLog, ConcurrentRotationLosesNoEntry) {
  TempDir dir;
  // The file starts over the limit, so a rotation is due at once. A second rotation by another
  // thread would carry fresh entries off to the .1 file, where the check below would miss them.
  dir.write("quorvelle.log", std::string(1'048'577, 'x'));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] { (void)app_log::write_line(dir.path(), 0, "entry " + std::to_string(t), std::nullopt); });
  for (auto& t : threads) t.join();
  const std::string text = read_file(dir / "quorvelle.log");
  for (int t = 0; t < 8; ++t) EXPECT_NE(text.find("entry " + std::to_string(t) + "\n"), std::string::npos);
}

TEST(AppLog, TailSpansBothFilesAndSkipsBlankLines) {
  TempDir dir;
  EXPECT_FALSE(app_log::tail(dir.path(), 200));
  std::string older, current;
  // 250 lines have content and 200 are wanted: all 100 new ones plus old 50 to old 149. Joined
  // without a final newline they hold 199 breaks. The \r is dropped, the spaces around "new" stay.
  for (int i = 0; i < 150; ++i) older += "old " + std::to_string(i) + "\n\n";
  for (int i = 0; i < 100; ++i) current += " new " + std::to_string(i) + " \r\n";
  dir.write("quorvelle.log.1", older);
  dir.write("quorvelle.log", current);
  const auto t = app_log::tail(dir.path(), 200);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->starts_with("old 50\nold 51\n"));
  EXPECT_TRUE(t->ends_with("\n new 99 "));
  EXPECT_EQ(std::count(t->begin(), t->end(), '\n'), 199);
  dir.write("quorvelle.log.1", " \n\t\n");
  dir.write("quorvelle.log", "\n");
  EXPECT_FALSE(app_log::tail(dir.path(), 200));
}

TEST(AppLog, StartLinesAndScanSummary) {
  app_log::Startup s{"Quorvelle", "2.4.1", "release", "x86_64", "Debian GNU/Linux 12 (bookworm)", "/h/lib.db"};
  const auto lines = app_log::startup_lines(s, "/h/logs");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Quorvelle 2.4.1 started (release build, x86_64, Debian GNU/Linux 12 (bookworm))");
  EXPECT_EQ(lines[1], "library: /h/lib.db");
  EXPECT_EQ(lines[2], "log folder: /h/logs");
  s.macos.reset();
  EXPECT_EQ(app_log::startup_lines(s, "/")[0], "Quorvelle 2.4.1 started (release build, x86_64, Linux)");
  // Milliseconds are rounded to a tenth of a second: 3456 gives 3.5 and 40 gives 0.0.
  EXPECT_EQ(app_log::scan_line("Scan", true, 120, 14, 1, 3456), "Scan stopped. 120 projects seen, 14 read, 1 failed, in 3.5 s");
  EXPECT_EQ(app_log::scan_line("Scan", false, 0, 0, 0, 40), "Scan finished. 0 projects seen, 0 read, 0 failed, in 0.0 s");
}

TEST(AppLog, BeginStopsAtTheFirstFailure) {
  TempDir dir;
  dir.write("blocked", "a file where the folder should be");
  app_log::Startup s{"Quorvelle", "1.0.1", "release", "x86_64", std::nullopt, "/lib.db"};
  EXPECT_FALSE(app_log::begin(dir / "blocked", 0, s, std::nullopt).has_value());
  ASSERT_TRUE(app_log::begin(dir / "ok", 0, s, std::nullopt).has_value());
  // The stream is a temporary that lives until the full expression ends, long enough for the
  // count. Three newlines are the three startup lines.
  EXPECT_EQ(std::count_if(std::istreambuf_iterator<char>(*std::make_unique<std::ifstream>(dir / "ok/quorvelle.log")), {},
                          [](char c) { return c == '\n'; }),
            3);
}

}  // namespace

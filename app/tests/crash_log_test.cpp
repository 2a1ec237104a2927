/*
 * Exercises crash records from both ends: writing notes to crash.log, and deciding later from file
 * times whether there was a crash to report. Notes come from direct calls, from reported panics
 * and from real crashes in a forked child. crash_log::install sets the folder, name and version
 * used for panics and crashes, so it must run before them. crash_notice then compares the
 * clean-exit marker with the times of crash.log and of the macOS reports.
 */
#include "quorvelle_app_lib/crash_log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/commands/settings.hpp"
#include "quorvelle_app_lib/crash_notice.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(CrashLog, TimestampsAndFolderRule) {
  EXPECT_EQ(crash_log::utc_timestamp(0), "1970-01-01T00:00:00Z");
  // A leap day in a century year, which is a leap year only because 2000 divides by 400. The next
  // value lies above 2,147,483,647, so it needs more than 32 signed bits.
  EXPECT_EQ(crash_log::utc_timestamp(951'782'400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(crash_log::utc_timestamp(4'102'444'799), "2099-12-31T23:59:59Z");
  EXPECT_EQ(crash_log::log_dir_for("org.example.q", std::string("/h")), std::filesystem::path("/h/Library/Logs/org.example.q"));
  EXPECT_FALSE(crash_log::log_dir_for("x", std::nullopt));
}

// The build line names the system the program runs on, as the app's own
// information does (the About panel, the diagnostics): never a Mac's on Linux.
std::string build_line() {
  const auto info = commands::settings::app_info_core(shell::PackageInfo{"Quorvelle", "1.0.1", "com.example.q", "2.40.5", std::nullopt});
  return "build: release \u00B7 " + info.os + " " + info.arch + "\n";
}

TEST(CrashLog, NoteLayout) {
  EXPECT_EQ(build_line(), "build: release \u00B7 linux x86_64\n");
  // The backtrace ends in a space and two newlines; the note trims that tail and closes with a
  // single blank line.
  crash_log::Crash c{"quorvelle-scan", "boom\nsecond line", "0: a\n1: b \n\n", "src/x.cpp:10:5"};
  EXPECT_EQ(crash_log::format_note("Quorvelle", "1.0.1", 0, c),
            "--- Quorvelle 1.0.1 crashed at 1970-01-01T00:00:00Z ---\n" + build_line() +
            "thread: quorvelle-scan\n"
            "message: boom\nsecond line\n"
            "at: src/x.cpp:10:5\n"
            "backtrace:\n0: a\n1: b\n\n");
  c.location.reset();
  EXPECT_EQ(crash_log::format_note("Q", "1", 0, c).find("at: "), std::string::npos);
}

TEST(CrashLog, RecordRotatesAboveHalfAMebibyteAndIsPrivate) {
  TempDir dir;
  // Half a mebibyte is 524,288 bytes, so this log is one byte over. It moves whole to crash.log.1
  // and the new file holds the new record alone.
  dir.write("crash.log", std::string(524'289, 'x'));
  const auto file = crash_log::record(dir.path(), "record\n");
  ASSERT_TRUE(file);
  EXPECT_EQ(std::filesystem::file_size(dir / "crash.log.1"), 524'289u);
  EXPECT_EQ(read_file(*file), "record\n");
  struct ::stat st{};
  ASSERT_EQ(::stat(file->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(CrashLog, TailKeepsInnerBlankLines) {
  TempDir dir;
  EXPECT_FALSE(crash_log::tail(dir.path(), 60));
  dir.write("crash.log", "a\n\nb\nc\n\n  \n");
  // The blank lines at the end are dropped first, leaving "a", "", "b" and "c". The last three of
  // those give "\nb\nc", so the inner blank line counts as a line.
  EXPECT_EQ(crash_log::tail(dir.path(), 3), "\nb\nc");
  dir.write("crash.log", " \n\t\n");
  EXPECT_FALSE(crash_log::tail(dir.path(), 60));
}

TEST(CrashLog, ReportedPanicIsRecordedScrubbedWithThreadName) {
  TempDir dir;
  const std::string home = dir.path().string();
  // HOME points at the temporary folder, so paths under it must come out with "~" in the record.
  ScopedEnv env("HOME", home);
  crash_log::install(dir / "logs", "Quorvelle", "1.0.1");
  // The name is set inside the thread that reports, and the join makes sure the record is written
  // before the file is read.
  std::thread([&] {
    crash_log::set_thread_name("quorvelle-background-worker");
    crash_log::report_panic("could not read " + home + "/Music/x.als", std::string("a.cpp:1:2"));
  }).join();
  std::thread([] { crash_log::report_panic(""); }).join();
  const std::string text = read_file(dir / "logs/crash.log");
  EXPECT_NE(text.find("thread: quorvelle-background-worker\n"), std::string::npos);
  EXPECT_NE(text.find("message: could not read ~/Music/x.als\nat: a.cpp:1:2\nbacktrace:\n"), std::string::npos);
  EXPECT_NE(text.find("message: (a panic without a message)\n"), std::string::npos);
  EXPECT_EQ(text.find(home + "/"), std::string::npos);
}

// A real crash in a child process: an uncaught exception and a fatal signal
// both leave a record, and the process still dies as it would have.
TEST(CrashLog, RealCrashesInAChildAreRecorded) {
  TempDir dir;
  for (const bool signal : {false, true}) {
    const auto folder = dir / (signal ? "sig" : "exc");
    // The crash has to happen in a child, since it ends the process. If the child survives,
    // _exit(0) stops it without running destructors, so it can't delete the folder the parent
    // reads, and status 0 then fails the check below.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      crash_log::install(folder, "Quorvelle", "1.0.1");
      if (signal) ::raise(SIGILL);
      else std::thread([] { throw std::runtime_error("worker exploded"); }).join();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string text = read_file(folder / "crash.log");
    EXPECT_NE(text.find("--- Quorvelle 1.0.1 crashed at "), std::string::npos) << text;
    EXPECT_NE(text.find(" ---\n" + build_line() + "thread: "), std::string::npos) << text;
    EXPECT_NE(text.find(signal ? "message: fatal signal SIGILL" : "message: worker exploded\n"), std::string::npos) << text;
    EXPECT_NE(text.find("backtrace:\n"), std::string::npos);
  }
}

// The room kept for the next record is no record: installing the hook and
// writing one leave the crash log's length and time as a crash notice reads them.
TEST(CrashLog, RoomKeptAheadIsNoCrash) {
  TempDir dir;
  const auto logs = dir / "logs";
  // The marker's time is long past, so a log created now would normally be newer than it. An empty
  // one must still give no notice.
  ASSERT_TRUE(crash_notice::mark_clean_exit(logs, 1'700'000'000));
  crash_log::install(logs, "Quorvelle", "1.0.1");
  EXPECT_TRUE(std::filesystem::exists(logs / "crash.log"));
  EXPECT_EQ(std::filesystem::file_size(logs / "crash.log"), 0u);
  EXPECT_FALSE(crash_notice::notice_core(logs, std::nullopt));
  EXPECT_FALSE(crash_log::tail(logs, 60));

  // One old record: the room kept after it, and kept again on the next start,
  // change neither its text nor its time.
  ASSERT_TRUE(crash_log::record(logs, "--- old ---\n\n"));
  struct timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (logs / "crash.log").c_str(), old, 0), 0);
  // Stands for the next start: room is kept again behind the old record, and both the text and the
  // time set above must survive.
  crash_log::set_dir(logs);
  EXPECT_EQ(read_file(logs / "crash.log"), "--- old ---\n\n");
  EXPECT_EQ(crash_notice::modified(logs / "crash.log"), 1'600'000'000);
  EXPECT_FALSE(crash_notice::notice_core(logs, std::nullopt));
}

TEST(CrashNotice, MarkerAgainstCrashLogAndReports) {
  TempDir dir;
  const auto logs = dir.mkdir("logs");
  const auto reports = dir.mkdir("reports");
  const auto set_time = [](const std::filesystem::path& p, std::int64_t t) {
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
  };
  EXPECT_FALSE(crash_notice::notice_core(logs, reports));  // no marker yet
  ASSERT_TRUE(crash_notice::mark_clean_exit(logs, 1'700'000'000));
  EXPECT_EQ(read_file(logs / "clean-exit"), "1700000000\n");
  // The same second as the marker is no crash; the log must be strictly newer, as the step to
  // 1'700'000'001 shows.
  set_time(dir.write("logs/crash.log", "x"), 1'700'000'000);
  EXPECT_FALSE(crash_notice::notice_core(logs, reports));
  set_time(logs / "crash.log", 1'700'000'001);
  EXPECT_EQ(crash_notice::notice_core(logs, reports), (dto::CrashNoticeDto{1'700'000'001, "crash_log"}));

  // The log goes back before the marker, so the reports decide. Report 2 wins with the latest
  // time, not the last name. The two files at 1'700'000'900 are later still but don't count: one
  // has another program's name, the other isn't an .ips file.
  set_time(logs / "crash.log", 1'600'000'000);
  set_time(dir.write("reports/Quorvelle-1.ips", ""), 1'700'000'100);
  set_time(dir.write("reports/Quorvelle-2.ips", ""), 1'700'000'300);
  set_time(dir.write("reports/Quorvelle-3.ips", ""), 1'700'000'200);
  set_time(dir.write("reports/QuorvelleZuvir-4.ips", ""), 1'700'000'900);
  set_time(dir.write("reports/Quorvelle-5.crash", ""), 1'700'000'900);
  EXPECT_EQ(crash_notice::notice_core(logs, reports), (dto::CrashNoticeDto{1'700'000'300, "macos_report"}));
  EXPECT_FALSE(crash_notice::notice_core(logs, std::nullopt));

  // A leading plus is accepted. The others count as no marker, so no notice is given even though
  // the reports are there. Read as numbers, "-5" or the 1 of "1e9" would be older than the reports
  // and raise one; the last value doesn't fit in 64 bits.
  for (const char* marker : {"+1700000000\n", "-5\n", "1e9\n", "+\n", "", "99999999999999999999\n"}) {
    dir.write("logs/clean-exit", marker);
    EXPECT_EQ(crash_notice::notice_core(logs, reports).has_value(), std::string_view(marker) == "+1700000000\n")
        << marker;
  }
}

}  // namespace

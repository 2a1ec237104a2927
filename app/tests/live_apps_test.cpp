/*
 * Checks how installed copies of Ableton Live are found, ranked, detected as running and handed a
 * set, and how an application bundle works out where it sits and moves itself into an applications
 * folder. The tests build small directory trees in a temporary folder and pass those paths in, so
 * most results depend on the tree alone. Launching is observed through FakeOpen, whose call log
 * holds one argument per line and a "---" line after each call. FakeOpen and ScopedEnv are scope
 * objects: they must stay alive while the code under test runs, which is why several tests use
 * nested blocks.
 */
#include "quorvelle_app_lib/live_apps.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "quorvelle_app_lib/app_place.hpp"
#include "testing/fake_open.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using namespace std::chrono_literals;
using testing_support::FakeOpen;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;

std::string plist(const std::string& version) {
  return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key><string>" + version +
         "</string></dict></plist>";
}

// The name is used as given, extension included, so a caller can also build a folder that holds a
// valid Info.plist without being an .app. Passing no version leaves out the plist.
void app(const TempDir& dir, const std::string& name, std::optional<std::string> version) {
  dir.mkdir(name + "/Contents");
  if (version) dir.write(name + "/Contents/Info.plist", plist(*version));
}

TEST(LiveApps, ListsSortsAndChoosesTheDefault) {
  TempDir dir;
  app(dir, "Ableton Live 12 Suite.app", "12.0.5");
  app(dir, "Ableton Live 11 Suite.app", "11.3.13");
  app(dir, "Ableton Live 12 Beta.app", "12.1b5");
  // This entry and the next three must be left out: a lower-case name, a name without the "Ableton
  // Live" prefix, a folder without .app, and a bundle one level down. That leaves three of the
  // seven.
  app(dir, "ableton live 10.app", "10.0");
  app(dir, "Live.app", "1.0");
  app(dir, "Ableton Live 9 Folder", "9.0");
  dir.mkdir("sub/Ableton Live 8 Suite.app");
  const auto apps = live_apps::list_in(dir.path());
  ASSERT_EQ(apps.size(), 3u);
  // The order follows the name, not the version: 12 Beta comes before 12 Suite although 12.1b5 is
  // the newer number. The .app ending is dropped from the name.
  EXPECT_EQ(apps[0].name, "Ableton Live 11 Suite");
  EXPECT_EQ(apps[1].name, "Ableton Live 12 Beta");
  EXPECT_TRUE(apps[1].is_beta);
  EXPECT_EQ(apps[2].version, "12.0.5");
  // A release beats a beta even with a lower version, and among the two releases 12.0.5 beats
  // 11.3.13.
  EXPECT_EQ(live_apps::choose_default(apps)->name, "Ableton Live 12 Suite");
  EXPECT_TRUE(live_apps::list_in(dir / "missing").empty());
  // With nothing to choose from the result is a null pointer, so callers have to test it before
  // reading a field.
  EXPECT_EQ(live_apps::choose_default({}), nullptr);
}

TEST(LiveApps, DefaultAmongBetasAndTies) {
  using live_apps::LiveApp;
  // With only betas to pick from, the version decides: 12.1b7 beats 12.1b5, and a copy without a
  // version does not win although it is last in the list.
  const std::vector<LiveApp> betas{{"Ableton Live 12 Beta A", "/a", "12.1b5", true},
                                   {"Ableton Live 12 Beta B", "/b", "12.1b7", true},
                                   {"Ableton Live 12 Beta C", "/c", std::nullopt, true}};
  EXPECT_EQ(live_apps::choose_default(betas)->path, "/b");
  // On equal versions the later entry wins, and the same holds below when neither entry has a
  // version.
  const std::vector<LiveApp> ties{{"Ableton Live 12 A", "/a", "12.0", false}, {"Ableton Live 12 B", "/b", "12.0", false}};
  EXPECT_EQ(live_apps::choose_default(ties)->path, "/b");
  const std::vector<LiveApp> unversioned{{"Ableton Live 12 A", "/a", std::nullopt, false},
                                         {"Ableton Live 12 B", "/b", std::nullopt, false}};
  EXPECT_EQ(live_apps::choose_default(unversioned)->path, "/b");
  // The release stands first here, so the rule that the later entry wins a tie cannot be what
  // selects it.
  const std::vector<LiveApp> release_over_beta{{"Ableton Live 12 A", "/a", "12.1", false},
                                               {"Ableton Live 12 Beta", "/b", "12.1b9", true}};
  EXPECT_EQ(live_apps::choose_default(release_over_beta)->path, "/a");
}

TEST(LiveApps, ListedInstallAndVersionReading) {
  TempDir dir;
  app(dir, "Ableton Live 12 Suite.app", "12.0.5");
  // The trailing slash of the request is not carried over: the answer is the path as the listing
  // spells it.
  EXPECT_EQ(live_apps::listed_install(dir.path(), (dir / "Ableton Live 12 Suite.app/").string()),
            dir / "Ableton Live 12 Suite.app");
  EXPECT_FALSE(live_apps::listed_install(dir.path(), ""));
  EXPECT_FALSE(live_apps::listed_install(dir.path(), (dir / "Other.app").string()));
  // Well-formed, but the root holds an array where the version lookup needs a dictionary, so no
  // version comes back.
  dir.write("Ableton Live 12 Suite.app/Contents/Info.plist", "<plist><array/></plist>");
  EXPECT_FALSE(live_apps::read_bundle_version(dir / "Ableton Live 12 Suite.app"));
  // 2 << 20 is 2,097,152, so the file becomes two MiB of blanks. The reader has to answer with no
  // version here too.
  dir.write("Ableton Live 12 Suite.app/Contents/Info.plist", std::string(2 << 20, ' '));
  EXPECT_FALSE(live_apps::read_bundle_version(dir / "Ableton Live 12 Suite.app"));
}

TEST(LiveApps, RunningDetectionThroughProc) {
  // Neither path has to exist, as the decision rests on the path itself. A program merely called
  // Live does not count unless it sits inside a matching bundle.
  EXPECT_TRUE(live_apps::is_live_executable("/Volumes/Ext/Ableton Live 11 Lite.app/Contents/MacOS/Live"));
  EXPECT_FALSE(live_apps::is_live_executable("/usr/bin/Live"));
  TempDir proc;
  proc.mkdir("1");
  // The link dangles unless this machine has such a program, so detection has to read the link's
  // target and not follow it.
  std::filesystem::create_symlink("/usr/bin/Live", proc / "1/exe");
  EXPECT_EQ(live_apps::live_running_in(proc.path()), live_apps::LiveRunning::NotRunning);
  proc.mkdir("77");
  std::filesystem::create_symlink("/Volumes/Ext/Ableton Live 11 Lite.app/Contents/MacOS/Live", proc / "77/exe");
  EXPECT_EQ(live_apps::live_running_in(proc.path()), live_apps::LiveRunning::Running);
  // An unreadable process directory gives Unknown, which callers can tell apart from a search that
  // found nothing.
  EXPECT_EQ(live_apps::live_running_in(proc / "none"), live_apps::LiveRunning::Unknown);
  // This one asks the real system. Live may or may not be running there, so the test only requires
  // a definite answer.
  EXPECT_NE(live_apps::live_running(), live_apps::LiveRunning::Unknown);
}

TEST(LiveApps, CandidateRoots) {
  TempDir home;
  home.mkdir("Music/Ableton");
  home.mkdir("Documents");
  ScopedEnv h("HOME", home.path().string());
  // The order matters as well as the content: the Ableton folder comes ahead of the Music folder
  // that contains it.
  EXPECT_EQ(live_apps::candidate_roots(), (std::vector<std::filesystem::path>{home / "Music/Ableton", home / "Music", home / "Documents"}));
  // A null value removes the variable. Both HOME and USERPROFILE are taken away before the list is
  // expected to be empty.
  ScopedEnv unset("HOME", nullptr);
  ScopedEnv unset2("USERPROFILE", nullptr);
  EXPECT_TRUE(live_apps::candidate_roots().empty());
}

// There is no Live for Linux: a set goes to the desktop's default handler,
// or to a chosen copy when that is a program this computer runs.
TEST(LiveApps, OpenSetHandsTheSetToTheDesktopOrARunnableCopy) {
  TempDir dir;
  const auto set = dir.write("a.als", "x");
  {
    FakeOpen open;
    const auto r = live_apps::open_set(set, std::nullopt);
    ASSERT_TRUE(r) << r.error().message();
    // An empty optional inside a successful result means that the default handler took the set and
    // no particular program can be named.
    EXPECT_EQ(*r, std::nullopt);
    // A copy that is an application bundle cannot start here: the default handler takes the set.
    app(dir, "Ableton Live 12.app", "12.1");
    EXPECT_EQ(live_apps::open_set(set, dir / "Ableton Live 12.app").value(), std::nullopt);
    EXPECT_EQ(open.calls(), set.string() + "\n---\n" + set.string() + "\n---\n");
  }
  {
    // A copy that is a program gets the set as its argument.
    const auto log = dir / "live-args";
    // The script writes each argument on a line of its own, so an extra argument would show up in
    // the log. The log path sits in single quotes and must not contain one itself.
    const auto live = dir.write("Live", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + log.string() + "'\n");
    ::chmod(live.c_str(), 0755);
    // The log is read as soon as open_set returns, so the check relies on the program having
    // written its arguments by then.
    EXPECT_EQ(live_apps::open_set(set, live).value(), live);
    EXPECT_EQ(read_file(log), set.string() + "\n");
  }
  // The message is the command's own ("open exited with …", the kind telling
  // whether a program was named); the opener's output, however long, goes to
  // the app log and not into the message.
  std::string chatter;
  for (const char* tool : {"www-browser", "links2", "elinks", "links", "lynx", "w3m"})
    chatter += std::string("/usr/bin/xdg-open: 882: ") + tool + ": not found\n";
  chatter += "xdg-open: no method available for opening a.als";
  // The first two fields drive the fake opener, the other two are what the caller must see. The
  // words differ between the rows, yet the message changes only with the status.
  struct Failure {
    int status;
    std::string words;
    const char* kind;
    std::string message;
  };
  const Failure failures[] = {
      {3, chatter, "live_not_found", "open exited with exit status: 3"},
      {4, "gio: Failed to open", "live_not_found", "open exited with exit status: 4"},
      {4, "", "live_not_found", "open exited with exit status: 4"},
  };
  for (const auto& f : failures) {
    FakeOpen failing(f.status, f.words);
    ::testing::internal::CaptureStderr();
    auto r = live_apps::open_set(set, std::nullopt);
    // Capturing has to end before the assertions: a failed ASSERT leaves the test at once, and
    // gtest allows only one stderr capture at a time.
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), f.kind);
    EXPECT_EQ(r.error().message(), f.message);
    // Forty characters are enough to recognise the text: for the first row they end at
    // "www-browser: not". An opener that says nothing is logged by its exit status instead, and
    // the literal 4 fits because the only row without words has that status.
    EXPECT_NE(logged.find(f.words.empty() ? "xdg-open ended with exit status: 4" : f.words.substr(0, 40)), std::string::npos)
        << logged;
  }
  {
    // A chosen copy that starts and fails: kind "other", its words in the log.
    const auto live = dir.write("Live 12", "#!/bin/sh\necho 'cannot open display' >&2\nexit 1\n");
    ::chmod(live.c_str(), 0755);
    ::testing::internal::CaptureStderr();
    const auto r = live_apps::open_set(set, live);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), "other");
    EXPECT_EQ(r.error().message(), "open exited with exit status: 1");
    EXPECT_NE(logged.find("cannot open display"), std::string::npos) << logged;
  }
  {
    // No opener at all: said so, not as a file that cannot be reached.
    ScopedEnv no_opener("PATH", dir.path().string() + "/nothing");
    // PATH names a single folder that does not exist, so the lookup finds no opener. The kind
    // matches that of a failing opener; only the message tells the two apart.
    auto r = live_apps::open_set(set, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), "live_not_found");
    EXPECT_EQ(r.error().message(), "xdg-open is not installed on this computer");
  }
  EXPECT_EQ(live_apps::open_set(dir / "gone.als", std::nullopt).error().message(), (dir / "gone.als").string() + " does not exist");
  // A leading dash could be read as an option by the program that receives the name. The answer is
  // "invalid", not a report of a missing file, although no such file was created.
  EXPECT_EQ(live_apps::open_set("-rf.als", std::nullopt).error().kind(), "invalid");
}

// Without a file manager on the session bus, revealing opens the folders
// that hold the items, each once.
TEST(LiveApps, RevealOpensTheHoldingFoldersWithoutAFileManager) {
  TempDir dir;
  FakeOpen open;
  // The missing item and the relative path must not spoil the request, since other items in the
  // list can still be shown.
  std::vector<std::filesystem::path> paths{dir / "missing", "relative"};
  for (int i = 0; i < 3; ++i) paths.push_back(dir.write("f" + std::to_string(i), ""));
  // The empty last component adds a trailing slash. The holding folder must still be the parent,
  // not "sub" itself, so all four existing items share one folder and give one call.
  paths.push_back(dir.mkdir("sub") / "");
  ASSERT_TRUE(live_apps::reveal_many(paths));
  EXPECT_EQ(open.calls(), dir.path().string() + "\n---\n");
  // The request fails as a whole only when no item is left. The single-item form below reports the
  // same situation with its own kind.
  EXPECT_EQ(live_apps::reveal_many({dir / "gone"}).error().message(), "None of those folders is there anymore.");
  EXPECT_EQ(live_apps::reveal(dir / "gone").error().kind(), "not_on_disk");
  {
    FakeOpen failing(4, "no file manager");
    ::testing::internal::CaptureStderr();
    const auto r = live_apps::reveal(dir / "f1");
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), "other");
    EXPECT_EQ(r.error().message(), "No file manager answered, and the folder could not be opened.");
    EXPECT_NE(logged.find("opening its folder: no file manager"), std::string::npos) << logged;
  }
  // The temporary folder becomes the whole PATH and holds no opener, so failing to start one gives
  // the same kind as one that starts and fails.
  ScopedEnv no_path("PATH", dir.path().string());
  EXPECT_EQ(live_apps::reveal(dir / "f1").error().kind(), "other");
}

TEST(AppPlace, BundleAndPlace) {
  using app_place::AppPlace;
  EXPECT_EQ(app_place::bundle_of("/Applications/Q.app/Contents/MacOS/Q"), std::filesystem::path("/Applications/Q.app"));
  EXPECT_FALSE(app_place::bundle_of("/usr/bin/q"));
  EXPECT_FALSE(app_place::bundle_of("/x/Q.App/Contents/MacOS/Q"));
  // These replace the real read-only check of a volume, so both outcomes can be tried without
  // mounting anything.
  const auto ro = [](const std::filesystem::path&) { return true; };
  const auto rw = [](const std::filesystem::path&) { return false; };
  const std::optional<std::filesystem::path> home = std::filesystem::path("/Users/ann");
  EXPECT_EQ(app_place::place_of("/Applications/Q.app", home, ro), AppPlace::Applications);
  EXPECT_EQ(app_place::place_of("/Users/ann/Applications/Q.app", home, ro), AppPlace::Applications);
  // Without a home folder the user's own Applications cannot be recognised. A read-only location
  // outside /Volumes is not taken for a disk image either.
  EXPECT_EQ(app_place::place_of("/Users/ann/Applications/Q.app", std::nullopt, ro), AppPlace::Elsewhere);
  EXPECT_EQ(app_place::place_of("/Volumes/Q/Q.app", home, ro), AppPlace::DiskImage);
  EXPECT_EQ(app_place::place_of("/Volumes/Q/Q.app", home, rw), AppPlace::Elsewhere);
  // A translocated path is recognised by its AppTranslocation component. It wins over the /Volumes
  // rule, and here even on a writable volume.
  EXPECT_EQ(app_place::place_of("/Volumes/x/AppTranslocation/1/Q.app", home, rw), AppPlace::Translocated);
  // The prefix has to match a whole path component, so /VolumesX is not under /Volumes.
  EXPECT_EQ(app_place::place_of("/VolumesX/Q.app", home, ro), AppPlace::Elsewhere);
  EXPECT_FALSE(app_place::launch_place());  // the test program is no bundle
  EXPECT_FALSE(app_place::volume_read_only("/tmp"));
}

TEST(AppPlace, FailureTables) {
  using error::MoveFailure;
  // Matching ignores letter case and finds the phrase inside a longer message.
  EXPECT_EQ(app_place::failure_from_text("cp: NO SPACE LEFT on device"), MoveFailure::DiskFull);
  EXPECT_EQ(app_place::failure_from_text("Operation not permitted"), MoveFailure::PermissionDenied);
  EXPECT_EQ(app_place::failure_from_text("File exists"), MoveFailure::AlreadyThere);
  // Unknown text gives no classification instead of a guess, and an unrelated I/O error below is
  // treated the same way.
  EXPECT_FALSE(app_place::failure_from_text("weird"));
  EXPECT_EQ(app_place::failure_from_io(std::make_error_code(std::errc::read_only_file_system)), MoveFailure::PermissionDenied);
  EXPECT_EQ(app_place::failure_from_io(std::error_code(28, std::generic_category())), MoveFailure::DiskFull);
  EXPECT_FALSE(app_place::failure_from_io(std::make_error_code(std::errc::io_error)));
}

TEST(AppPlace, MoveCopiesRelaunchesAndExits) {
  TempDir dir;
  FakeOpen open;
  const auto bundle = dir.mkdir("vol/Q.app");
  dir.write("vol/Q.app/Contents/Info.plist", "x");
  const auto apps = dir.mkdir("Applications");
  int exit_status = -1;
  bool asked_helper = false;
  // The exit step is a callback, so the test records the status and keeps running. Starting from
  // -1 shows that the callback really ran, since 0 is the expected status.
  app_place::MoveEnv env{std::pair{bundle, app_place::AppPlace::DiskImage}, apps, [&] { asked_helper = true; },
                         [&](int s) { exit_status = s; }};
  ASSERT_TRUE(app_place::move_to_applications(env));
  EXPECT_TRUE(asked_helper);
  EXPECT_EQ(exit_status, 0);
  EXPECT_TRUE(std::filesystem::exists(apps / "Q.app/Contents/Info.plist"));  // copied with cp -R
  // The relaunch names the new copy in the applications folder, not the bundle on the disk image.
  EXPECT_EQ(open.calls(), "-n\n" + (apps / "Q.app").string() + "\n---\n");

  // Already there (even a dangling link): refused before the helper is asked.
  asked_helper = false;
  auto again = app_place::move_to_applications(env);
  EXPECT_EQ(again.error().kind(), "move_already_there");
  EXPECT_FALSE(asked_helper);
  // The copy from the first move is still in place, so getting this message shows that the
  // bundle's location is judged before the destination is looked at.
  env.bundle->second = app_place::AppPlace::Applications;
  EXPECT_EQ(app_place::move_to_applications(env).error().message(), bundle.string() + " is not on a disk image or a translocated path");
  env.bundle.reset();
  EXPECT_EQ(app_place::move_to_applications(env).error().message(), "This isn't an app bundle.");
}

TEST(AppPlace, FailedCopyIsCleanedUpAndClassified) {
  TempDir dir;
  // The script takes its third argument as the destination and creates it before failing. Without
  // that partial copy, the later check that nothing is left behind would prove nothing.
  const auto fake = dir.write("ditto", "#!/bin/sh\nmkdir -p \"$3\"\necho 'ditto: No space left on device' >&2\nexit 1\n");
  ::chmod(fake.c_str(), 0755);
  auto r = app_place::copy_bundle(dir / "Q.app", dir / "out/Q.app", fake);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), "move_disk_full");
  EXPECT_EQ(r.error().message(), "ditto: No space left on device");
  EXPECT_FALSE(std::filesystem::exists(dir / "out/Q.app"));
  // A tool that prints nothing gives no text to classify, so the kind falls back to "other" and
  // the message is built from the exit status.
  const auto silent = dir.write("silent", "#!/bin/sh\nexit 4\n");
  ::chmod(silent.c_str(), 0755);
  r = app_place::copy_bundle(dir / "Q.app", dir / "out/Q.app", silent);
  EXPECT_EQ(r.error().kind(), "other");
  EXPECT_EQ(r.error().message(), "the copy into Applications ended with exit status: 4");
}

}  // namespace

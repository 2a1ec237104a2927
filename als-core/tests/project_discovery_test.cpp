/*
 * Builds small trees of sets in a temporary folder, runs project discovery over them and checks
 * the folders, the choice of main set, the backups and the reported issues. In most tests the
 * fixture writes files with fixed modification times, calls discovery with a placeholder check and
 * a cancel flag, and compares the result. File-system failures and loops are simulated through
 * hooks that apply beyond a single call, so a scope object clears them again. Separate tests cover
 * the path, name and pattern helpers without a tree. The last ones compare runs on several threads
 * with a run on one thread, which must agree in content and order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "als_core/project.hpp"
#include "platform/io_policy.hpp"
#include "project/internal.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core::project;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr std::string_view kGzip = "\x1f\x8b\x08\x00 rest of a set";

// Removes the file-system hooks when a test ends, whatever happens.
struct HookScope {
  // A failed ASSERT returns from the test early, and the destructor still runs then. Scopes do not
  // nest: leaving one installs empty hooks, not those that were set before it.
  explicit HookScope(platform::fs::Hooks h) { platform::fs::set_hooks_for_tests(std::move(h)); }
  ~HookScope() { platform::fs::set_hooks_for_tests({}); }
};

// Fails the given operation on exactly `target`.
platform::fs::Hooks fail_on(platform::fs::Op op, fs::path target, int err) {
  platform::fs::Hooks h;
  // The lambda copies its captures because it is called long after this function has returned.
  // Returning nullopt lets the operation go ahead, so other operations on the same path, and the
  // same operation elsewhere, behave normally.
  h.fail = [=](platform::fs::Op o, const fs::path& p) -> std::optional<std::error_code> {
    if (o == op && p == target) return platform::fs::errno_code(err);
    return std::nullopt;
  };
  return h;
}

void set_mtime(const fs::path& p, std::int64_t seconds) {
  // The two entries are the access and the modification time, with zero nanoseconds so that equal
  // seconds are truly equal. ASSERT needs a function returning void, and a failure here leaves
  // this helper but not the calling test.
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Placeholder check for trees without cloud files: it answers no for any path, so discovery goes
// on to look at the content.
bool never(const fs::path&, const platform::fs::Metadata&) { return false; }

// Keeps the order of the input, so the callers check sorting as well as membership.
std::vector<std::string> names(const std::vector<SetFile>& sets) {
  std::vector<std::string> out;
  for (const auto& s : sets) out.push_back(s.file_name);
  return out;
}

std::vector<std::string> roots_of(const Discovery& d) {
  std::vector<std::string> out;
  for (const auto& f : d.folders) out.push_back(f.root_path);
  return out;
}

// The project information file with a creation date.
std::string project_cfg(std::int32_t date) {
  std::string b = "\xAB\x1E\x56\x78";
  auto put32 = [&b](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  // One declaration, directly after the signature. The 12 is the length of "CreationDate" in
  // UTF-16 units and must change together with that name; the whole file is 4 + 4 + 4 + 24 + 1 + 4
  // = 41 bytes.
  put32(1);
  put32(12);
  for (const auto byte : utf16le_bytes("CreationDate")) b.push_back(static_cast<char>(byte));
  b.push_back('\x11');
  put32(static_cast<std::uint32_t>(date));
  return b;
}

}  // namespace

class Discover : public ::testing::Test {
 protected:
  testing_support::TempDir tmp;
  // Atomic because a placeholder check may set it while a discovery is running, possibly on
  // another thread than the test's own.
  std::atomic<bool> cancel{false};

  // Writes a set (a gzip signature unless told otherwise) with a modification time.
  fs::path set(const fs::path& rel, std::int64_t mtime = 1'700'000'000, std::string_view content = kGzip) {
    const auto p = tmp.write(rel, content);
    // The time is set after the write, since writing would replace it with the current time.
    set_mtime(p, mtime);
    return p;
  }
  Discovery run(std::vector<fs::path> roots = {}, std::vector<fs::path> skip = {},
                const PlaceholderTest& test = never) {
    // No roots means the whole temporary folder, so this helper cannot express a discovery with an
    // empty root list.
    if (roots.empty()) roots.push_back(tmp.path());
    return discover_skipping(roots, test, cancel, skip);
  }
  std::string text(const fs::path& rel) const { return (tmp / rel).string(); }
};

TEST_F(Discover, MainSetIsTheOneNamedLikeTheProject) {
  set("Night Drive Project/Night Drive.als", 100);
  set("Night Drive Project/Night Drive Mix.als", 200);
  // The named set is the older one (100 against 200), which shows that a matching name outweighs
  // the modification time.
  const auto d = run();
  ASSERT_EQ(d.folders.size(), 1u);
  const auto& f = d.folders[0];
  EXPECT_EQ(f.root_path, text("Night Drive Project"));
  EXPECT_EQ(f.name, "Night Drive");
  ASSERT_TRUE(f.main_set);
  EXPECT_EQ(f.main_set->file_name, "Night Drive.als");
  EXPECT_EQ(f.main_set->path, text("Night Drive Project/Night Drive.als"));
  EXPECT_EQ(f.main_set->size, kGzip.size());
  EXPECT_EQ(f.main_set->mtime, 100);
  EXPECT_EQ(f.main_set->status, SetStatus::Ok);
  EXPECT_EQ(f.main_set->backup_stamp, std::nullopt);
  EXPECT_FALSE(f.main_is_backup);
  // The main set is held apart and does not appear again among the other sets.
  EXPECT_THAT(names(f.sets), ElementsAre("Night Drive Mix.als"));
  EXPECT_THAT(f.backups, IsEmpty());
  EXPECT_THAT(d.issues, IsEmpty());
}

TEST_F(Discover, AnEmptyNamedSetGivesWayToTheNewestReadableOne) {
  set("Night Drive Project/Night Drive.als", 300, "");
  set("Night Drive Project/Night Drive Mix.als", 200);
  set("Night Drive Project/Night Drive Old.als", 100);
  // The named set is also the newest at 300, but it is empty. Among the two readable ones 200
  // beats 100, so the mix becomes the main set.
  const auto d = run();
  ASSERT_EQ(d.folders.size(), 1u);
  const auto& f = d.folders[0];
  EXPECT_EQ(f.main_set->file_name, "Night Drive Mix.als");
  // The order is by file name, not time: after "Night Drive" a space (0x20) sorts before a dot
  // (0x2E), so the old set comes before the empty one.
  EXPECT_THAT(names(f.sets), ElementsAre("Night Drive Old.als", "Night Drive.als"));
  EXPECT_EQ(f.sets[1].status, SetStatus::ZeroBytes);
  EXPECT_THAT(d.issues, ElementsAre(ScanIssue{text("Night Drive Project/Night Drive.als"), ScanIssueKind::ZeroBytes,
                                              "set is zero bytes"}));
}

TEST_F(Discover, ChoosesTheMainSet) {
  struct File {
    std::string name;
    std::int64_t mtime;
    std::string_view content = kGzip;
  };
  struct Case {
    std::string folder;
    std::vector<File> files;
    std::string main;
  };
  const std::vector<Case> cases = {
      // ASCII case does not matter when matching the name ...
      {"Night Drive Project", {{"night drive.ALS", 1}, {"Zzz.als", 9}}, "night drive.ALS"},
      // ... the case of other letters does.
      {"Caf\xC3\xA9 Project", {{"CAF\xC3\x89.als", 5}, {"Other.als", 9}}, "Other.als"},
      {"Caf\xC3\xA9 Two Project", {{"CAF\xC3\xA9 two.als", 5}, {"Other.als", 9}}, "CAF\xC3\xA9 two.als"},
      // Equal times: the smaller file name.
      {"Tie", {{"b.als", 7}, {"a.als", 7}, {"c.als", 3}}, "a.als"},
      // Nothing readable: the newest of all.
      {"Broken", {{"old.als", 1, "PK"}, {"new.als", 2, "PK"}}, "new.als"},
      // A readable set beats a newer broken one, even one named like the project.
      {"Mixed Project", {{"Mixed.als", 9, "PK"}, {"take.als", 1}}, "take.als"},
  };
  // The files of earlier cases stay on disk, so each case passes its own folder as the root and
  // sees one project.
  for (const auto& c : cases) {
    for (const auto& f : c.files) set(fs::path(c.folder) / f.name, f.mtime, f.content);
    const auto d = run({tmp / c.folder});
    ASSERT_EQ(d.folders.size(), 1u) << c.folder;
    EXPECT_EQ(d.folders[0].main_set->file_name, c.main) << c.folder;
    // The main set is not listed among the others, so adding one gives the number of files written
    // and shows that none was lost.
    EXPECT_EQ(d.folders[0].sets.size() + 1, c.files.size()) << c.folder;
  }
}

TEST_F(Discover, EveryUnreadableSetIsReportedOnce) {
  set("Broken/old.als", 1, "PK\x03\x04");
  set("Broken/new.als", 2, "PK\x03\x04");
  set("Broken/Backup/new [2024-01-01 101010].als", 3, "");
  const auto d = run();
  ASSERT_EQ(d.folders.size(), 1u);
  // The backup is newer (3 against 2), yet it is not chosen: backups stand in only when the folder
  // has no current set, and a broken current set still counts as one.
  EXPECT_EQ(d.folders[0].main_set->file_name, "new.als");
  EXPECT_EQ(d.folders[0].main_set->status, SetStatus::NotGzip);
  // Issues for the current sets come before those for the backups of the same folder.
  EXPECT_THAT(d.issues,
              ElementsAre(ScanIssue{text("Broken/new.als"), ScanIssueKind::NotGzip, "set is not a gzip file"},
                          ScanIssue{text("Broken/old.als"), ScanIssueKind::NotGzip, "set is not a gzip file"},
                          ScanIssue{text("Broken/Backup/new [2024-01-01 101010].als"), ScanIssueKind::ZeroBytes,
                                    "set is zero bytes"}));
}

TEST_F(Discover, BackupsOnly) {
  set("Song Project/Backup/Song [2024-02-01 090000].als", 2000);
  set("Song Project/Backup/Song [2024-01-31 101500].als", 1000);
  const auto d = run();
  ASSERT_EQ(d.folders.size(), 1u);
  const auto& f = d.folders[0];
  EXPECT_TRUE(f.main_is_backup);
  // Without a current set the newest backup by modification time, 2000 against 1000, takes the
  // place of the main set.
  EXPECT_EQ(f.main_set->file_name, "Song [2024-02-01 090000].als");
  EXPECT_EQ(f.main_set->backup_stamp, "2024-02-01 090000");
  EXPECT_THAT(f.sets, IsEmpty());
  ASSERT_EQ(f.backups.size(), 2u);
  EXPECT_EQ(f.backups[0].backup_stamp, "2024-01-31 101500");
  EXPECT_EQ(f.backups[1], *f.main_set);
}

TEST_F(Discover, ABrokenBackupStandingInAsTheMainSetIsReportedOnce) {
  set("Song Project/Backup/Song [2024-01-31 101500].als", 1000, "");
  // Set issues follow every walk error, even those of later roots.
  const auto d = run({tmp / "Song Project", tmp / "Missing"});
  ASSERT_EQ(d.folders.size(), 1u);
  EXPECT_TRUE(d.folders[0].main_is_backup);
  EXPECT_EQ(d.folders[0].main_set->status, SetStatus::ZeroBytes);
  // One issue for the missing root and one for the empty backup, although that backup can be
  // reached both as the main set and through the backup list.
  ASSERT_EQ(d.issues.size(), 2u);
  EXPECT_EQ(d.issues[0].path, text("Missing"));
  EXPECT_EQ(d.issues[1], (ScanIssue{text("Song Project/Backup/Song [2024-01-31 101500].als"), ScanIssueKind::ZeroBytes,
                                    "set is zero bytes"}));
}

TEST_F(Discover, BackupFoldersAndStamps) {
  set("A/backup/A [2024-01-31 101500].als", 3);
  set("A/BACKUP/A [2024-01-31 1015].als", 2);      // no stamp: six digits of time
  set("A/Backup/A [2024-01-31 101500].ALS", 1);    // no stamp: the extension is matched exactly
  set("A/Backup/A [\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4-01-31 101500].als", 4);  // other scripts' digits count
  set("A/A [2024-01-31 101500].als", 5);           // outside a backup folder: a current set
  set("B/Backups/B [2024-01-31 101500].als");      // not a backup folder
  set("C/Backup old/C.als");
  set("D/Song/Backup/Old/D [2024-01-31 101500].als");  // only the set's own folder counts
  // The three spellings of the backup folder all belong to A, and their files are pooled into one
  // list. The distinct times 1 to 4 fix the order in which the entries are checked.
  const auto d = run();
  EXPECT_THAT(roots_of(d), ElementsAre(text("A"), text("B/Backups"), text("C/Backup old"), text("D/Song/Backup/Old")));
  const auto& a = d.folders[0];
  // This is the only file of A outside a backup folder, so it is the main set, and the date in its
  // name is not taken as a stamp.
  EXPECT_EQ(a.main_set->file_name, "A [2024-01-31 101500].als");
  EXPECT_EQ(a.main_set->backup_stamp, std::nullopt);
  ASSERT_EQ(a.backups.size(), 4u);  // by modification time
  EXPECT_EQ(a.backups[0].backup_stamp, std::nullopt);
  EXPECT_EQ(a.backups[1].backup_stamp, std::nullopt);
  EXPECT_EQ(a.backups[2].backup_stamp, "2024-01-31 101500");
  EXPECT_EQ(a.backups[3].backup_stamp, "\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4-01-31 101500");
  // The file name has the form of a stamped backup, but its folder is "Backups", so it is an
  // ordinary set without a stamp.
  EXPECT_EQ(d.folders[1].main_set->backup_stamp, std::nullopt);
  EXPECT_FALSE(d.folders[3].main_is_backup);
}

TEST_F(Discover, OrdersSetsAndBackups) {
  set("P/b.als", 5);
  set("P/P.als", 1);
  set("P/a.als", 9);
  set("P/Backup/y.als", 20);
  set("P/Backup/x.als", 20);
  set("P/Backup/z.als", 10);
  const auto d = run();
  ASSERT_EQ(d.folders.size(), 1u);
  // A folder without the " Project" suffix is matched under its full name, so P.als wins although
  // its time of 1 is the oldest.
  EXPECT_EQ(d.folders[0].main_set->file_name, "P.als");
  // Current sets are sorted by name and backups by time first: z at 10 leads, then x and y, which
  // share 20 and are settled by name.
  EXPECT_THAT(names(d.folders[0].sets), ElementsAre("a.als", "b.als"));
  EXPECT_THAT(names(d.folders[0].backups), ElementsAre("z.als", "x.als", "y.als"));
}

TEST_F(Discover, FoldersComeInComponentOrder) {
  set("b c/x.als");
  set("b/c/x.als");
  set("b/x.als");
  set("a/x.als");
  const auto d = run();
  // Comparing plain text would put "b c" before "b/c", since a space (0x20) is less than a slash
  // (0x2F). Comparing component by component keeps the subfolders of b next to b.
  EXPECT_THAT(roots_of(d), ElementsAre(text("a"), text("b"), text("b/c"), text("b c")));
}

TEST_F(Discover, WhatIsASet) {
  set("P/Song.ALS");
  set("P/empty.als", 1, "");
  set("P/._Song.als");
  set("P/notes.als.bak");
  set("P/.hidden/Other.als");
  set("Q/.als");
  set("R/elsewhere.als");
  // The target is removed right afterwards, so the link dangles. That also leaves R without a set,
  // which is why R must not appear in the result.
  fs::create_symlink(tmp / "R/elsewhere.als", tmp / "P/linked.als");
  fs::remove(tmp / "R/elsewhere.als");
  set("S/real.als");
  fs::create_symlink(tmp / "S/real.als", tmp / "T.als");  // a link to a set is not a set
  const auto d = run();
  // Q drops out because its only file is named ".als", with nothing before the extension. P and S
  // remain.
  ASSERT_EQ(d.folders.size(), 2u);
  EXPECT_EQ(d.folders[0].root_path, text("P"));
  EXPECT_EQ(d.folders[0].main_set->file_name, "Song.ALS");
  EXPECT_THAT(names(d.folders[0].sets), ElementsAre("empty.als"));
  EXPECT_EQ(d.folders[0].sets[0].status, SetStatus::ZeroBytes);
  EXPECT_EQ(d.folders[1].root_path, text("S"));
}

TEST_F(Discover, RootsAndSkipList) {
  set("r/Album/One/One.als");
  set("r/Two/Two.als");
  set("r/.Trash/Old/Old.als");
  // Overlapping roots list every set once, however the roots are written.
  auto d = run({tmp / "r", tmp / "r/Album", tmp / "r/./Album/"});
  EXPECT_THAT(roots_of(d), ElementsAre(text("r/Album/One"), text("r/Two")));
  EXPECT_THAT(d.folders[0].sets, IsEmpty());

  EXPECT_THAT(run({tmp / "r/.Trash"}).folders, IsEmpty());                 // a hidden root
  EXPECT_THAT(run({tmp / "r"}, {tmp / "r"}).folders, IsEmpty());           // a skipped root
  // A root that is left out is never looked up, so a missing one raises nothing either.
  EXPECT_THAT(run({tmp / ".gone"}).issues, IsEmpty());
  EXPECT_THAT(run({tmp / "gone"}, {tmp / "gone/"}).issues, IsEmpty());
  // Counting applies the same rules as discovery: the hidden root and the skipped root are both
  // left out.
  EXPECT_EQ(count_projects_skipping({tmp / ".gone", tmp / "gone"}, {tmp / "gone"}), 0u);
  EXPECT_EQ(run({tmp / "r"}, {tmp / "r/Album/"}).folders.size(), 1u);  // trailing slash
  // A skip entry may name a single file, and its doubled slash does not matter. Two loses its only
  // set and disappears, leaving Album/One.
  EXPECT_EQ(run({tmp / "r"}, {tmp / "r//Two/Two.als"}).folders.size(), 1u);  // a skipped file
  EXPECT_EQ(count_projects_skipping({tmp / "r", tmp / "r/Album"}, {}), 2u);
  EXPECT_EQ(count_projects_skipping({tmp / "r"}, {tmp / "r/Album"}), 1u);
}

TEST_F(Discover, ASetDirectlyInABackupRootBelongsToItsParent) {
  set("Outside/Backup/Song [2024-01-31 101500].als");
  const auto d = run({tmp / "Outside/Backup"});
  ASSERT_EQ(d.folders.size(), 1u);
  // The project folder lies above the root that was searched. It comes from the path of the set,
  // not from the place where the walk began.
  EXPECT_EQ(d.folders[0].root_path, text("Outside"));
  EXPECT_TRUE(d.folders[0].main_is_backup);
}

TEST_F(Discover, TemporaryRecordingProjects) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"2024-03-01 101010 Temp Project", true},
      {"2024-03-01 101010 temp project", false},
      {"2024-3-01 101010 Temp Project", false},
      {"x2024-03-01 101010 Temp Project", false},
      {"2024-03-01 101010 Temp Project 2", false},
  };
  for (const auto& [folder, temp] : cases) set(fs::path(folder) / "Take.als");
  const auto d = run();
  ASSERT_EQ(d.folders.size(), cases.size());
  // Lets the cases be checked in their own order whatever the order of the folders. The pointers
  // refer into the result of the run, which must stay alive and unchanged while the map is used.
  std::map<std::string, const ProjectFolder*> by_root;
  for (const auto& f : d.folders) by_root[f.root_path] = &f;
  for (const auto& [folder, temp] : cases) {
    ASSERT_TRUE(by_root.count(text(folder))) << folder;
    EXPECT_EQ(by_root[text(folder)]->is_temp_recording, temp) << folder;
  }
  // Just the " Project" ending is taken off the name, so the date and "Temp" stay.
  EXPECT_EQ(by_root[text("2024-03-01 101010 Temp Project")]->name, "2024-03-01 101010 Temp");
}

TEST_F(Discover, CreationDateFromTheProjectInformationFile) {
  set("P/P.als");
  tmp.write("P/Ableton Project Info/Project8_1.cfg", project_cfg(1'600'000'000));
  set("Q/Q.als");
  tmp.write("Q/Ableton Project Info/Project8_1.cfg", project_cfg(1'600'000'000));
  // Q's information file is a placeholder: it is neither read nor trusted.
  const PlaceholderTest test = [&](const fs::path& p, const platform::fs::Metadata&) {
    // The placeholder check is asked about the information file as well as about sets, and a true
    // answer for Q leaves its date absent. P has the same content and does get its date.
    return p == tmp / "Q/Ableton Project Info/Project8_1.cfg";
  };
  const auto d = run({}, {}, test);
  ASSERT_EQ(d.folders.size(), 2u);
  EXPECT_EQ(d.folders[0].creation_date, 1'600'000'000);
  EXPECT_EQ(d.folders[1].creation_date, std::nullopt);
  // An information file that is a placeholder is passed over silently; a set that is one would be
  // reported.
  EXPECT_THAT(d.issues, IsEmpty());
}

TEST_F(Discover, PlaceholdersAreDescribedButNeverOpened) {
  set("P/P.als");
  set("P/cloud.als", 5, "not even gzip");
  std::vector<fs::path> asked;
  const PlaceholderTest test = [&](const fs::path& p, const platform::fs::Metadata&) {
    asked.push_back(p);
    return p.filename() == "cloud.als";
  };
  const auto d = run({}, {}, test);
  ASSERT_EQ(d.folders.size(), 1u);
  ASSERT_EQ(d.folders[0].sets.size(), 1u);
  // The content is not gzip, so opening the file would have given NotGzip. CloudOnly shows that
  // the answer of the check decides before the content does.
  EXPECT_EQ(d.folders[0].sets[0].status, SetStatus::CloudOnly);
  EXPECT_THAT(d.issues, ElementsAre(ScanIssue{text("P/cloud.als"), ScanIssueKind::CloudOnly,
                                              "set is cloud-only (not downloaded)"}));
  EXPECT_THAT(asked, ::testing::Contains(tmp / "P/cloud.als"));
}

TEST_F(Discover, TheWalkForbidsDownloadsAndRestoresThePolicy) {
  using namespace platform::io_policy;
  set("P/P.als");
  // The policy must be off at the start, or the last check could not tell a restored policy from
  // one that was never changed.
  ASSERT_FALSE(downloads_forbidden());
  bool forbidden_inside = false;
  const PlaceholderTest test = [&](const fs::path&, const platform::fs::Metadata&) {
    forbidden_inside = downloads_forbidden();
    return false;
  };
  run({}, {}, test);
  EXPECT_TRUE(forbidden_inside);
  EXPECT_FALSE(downloads_forbidden());
}

// The same holds on every thread the walk and the descriptions are shared
// among, not only on the calling one.
TEST_F(Discover, EveryThreadOfASharedDiscoveryForbidsDownloads) {
  // 120 folders, spread over Y0 to Y5, give enough sets to be shared among threads.
  for (int p = 0; p < 120; ++p) set("Y" + std::to_string(p % 6) + "/P" + std::to_string(p) + "/P.als");
  std::mutex m;
  std::condition_variable arrived;
  std::set<std::thread::id> threads;
  bool first = true;
  std::atomic<int> allowed{0};
  const PlaceholderTest test = [&](const fs::path&, const platform::fs::Metadata&) {
    // Counted in an atomic before the lock is taken, because several threads may run this check at
    // once. The test expects the count to stay at zero.
    if (!platform::io_policy::downloads_forbidden()) ++allowed;
    // The lock guards the set of thread ids and the flag for the first call. Waiting releases it,
    // so another thread can enter, add its id and wake the first one.
    std::unique_lock lock(m);
    threads.insert(std::this_thread::get_id());
    arrived.notify_all();
    // The first check waits (a while at most) for one on another thread, so
    // the sets are shared out however busy the machine is.
    if (std::exchange(first, false)) arrived.wait_for(lock, std::chrono::seconds(10), [&] { return threads.size() > 1; });
    return false;
  };
  const auto d = discover_skipping_on({tmp.path()}, test, cancel, {}, kDiscoveryThreads);
  EXPECT_EQ(d.folders.size(), 120u);
  // If no second thread turns up within ten seconds the wait ends and this check fails, so the
  // test does not hang.
  EXPECT_GT(threads.size(), 1u);
  EXPECT_EQ(allowed.load(), 0);
}

TEST_F(Discover, UnreadableSets) {
  const auto p = set("P/P.als");
  set("P/other.als", 1);
  {
    // P.als has the project's name and the default, much later time, so it would be the main set
    // if it could be read. The failure passes that place to other.als, whose time is 1.
    HookScope hooks(fail_on(platform::fs::Op::Stat, p, EIO));
    const auto d = run();
    ASSERT_EQ(d.folders.size(), 1u);
    const auto& sets = d.folders[0].sets;
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(d.folders[0].main_set->file_name, "other.als");
    // Without metadata the size is reported as 0 and the time as absent; the set itself stays in
    // the list.
    EXPECT_EQ(sets[0].size, 0u);
    EXPECT_EQ(sets[0].mtime, std::nullopt);
    EXPECT_EQ(sets[0].status, SetStatus::Unreadable);
    EXPECT_THAT(d.issues, ElementsAre(ScanIssue{text("P/P.als"), ScanIssueKind::Unreadable,
                                                "set is unreadable: " + std::generic_category().message(EIO)}));
  }
  {
    // The problem is gone by the time the message is looked up.
    auto failures = std::make_shared<std::atomic<int>>(2);
    platform::fs::Hooks h;
    h.fail = [p, failures](platform::fs::Op op, const fs::path& q) -> std::optional<std::error_code> {
      // fetch_sub returns the value before the subtraction: the calls see 2, then 1, then 0, so
      // two lookups of this file fail and the third succeeds. That third lookup is the one for the
      // message, which then has no error to describe.
      if (op == platform::fs::Op::Stat && q == p && failures->fetch_sub(1) > 0) return platform::fs::errno_code(EIO);
      return std::nullopt;
    };
    HookScope hooks(std::move(h));
    const auto d = run();
    EXPECT_THAT(d.issues, ElementsAre(ScanIssue{text("P/P.als"), ScanIssueKind::Unreadable,
                                                "set is unreadable: unknown error"}));
  }
}

TEST_F(Discover, ModificationTimesBefore1970AreAbsent) {
  set("P/P.als", -100);
  const auto d = run();
  ASSERT_EQ(d.folders.size(), 1u);
  // The time of -100 is a valid one for the file system but is reported as no time at all, and the
  // set is still found.
  EXPECT_EQ(d.folders[0].main_set->mtime, std::nullopt);
}

TEST_F(Discover, FoldersThatCannotBeListedBecomeIssues) {
  set("A/A.als");
  set("B/Locked/B.als");
  set("C/C.als");
  set("D/Broken/D.als");
  platform::fs::Hooks h;
  h.fail = [&](platform::fs::Op op, const fs::path& p) -> std::optional<std::error_code> {
    // Only listing fails. The two folders can still be looked up, so the errors arise below the
    // root while the walk is under way.
    if (op != platform::fs::Op::ListDir) return std::nullopt;
    if (p == tmp / "B/Locked") return platform::fs::errno_code(EACCES);
    if (p == tmp / "D/Broken") return platform::fs::errno_code(EIO);
    return std::nullopt;
  };
  HookScope hooks(std::move(h));
  const auto d = run({tmp.path(), tmp / "Missing"});
  EXPECT_THAT(roots_of(d), ElementsAre(text("A"), text("C")));
  ASSERT_EQ(d.issues.size(), 3u);
  std::map<std::string, ScanIssue> by_path;
  // Keyed by path, so the order of the two listing errors is left open. The position of the
  // missing root is checked separately below.
  for (const auto& i : d.issues) by_path[i.path] = i;
  EXPECT_EQ(by_path[text("B/Locked")].kind, ScanIssueKind::PermissionDenied);
  EXPECT_EQ(by_path[text("B/Locked")].message, "IO error for operation on " + text("B/Locked") + ": Permission denied");
  EXPECT_EQ(by_path[text("D/Broken")].kind, ScanIssueKind::Unreadable);
  EXPECT_EQ(by_path[text("Missing")].kind, ScanIssueKind::Unreadable);
  EXPECT_EQ(by_path[text("Missing")].message,
            "IO error for operation on " + text("Missing") + ": No such file or directory");
  // The missing root was given second, so its error follows those met under the first root.
  EXPECT_EQ(d.issues.back().path, text("Missing"));  // walk errors come in walk order

  // Counting passes over the errors and gives the number of projects that could be reached, here A
  // and C.
  EXPECT_EQ(count_projects_skipping({tmp.path(), tmp / "Missing"}, {}), 2u);
  EXPECT_EQ(count_projects_skipping({tmp / "Missing"}, {}), 0u);
}

TEST_F(Discover, RootErrorsOfEveryKind) {
  set("P/P.als");
  // EPERM is treated like EACCES: both become PermissionDenied, whereas EIO becomes Unreadable.
  HookScope hooks(fail_on(platform::fs::Op::Stat, tmp / "P", EPERM));
  const auto d = run({tmp / "P"});
  EXPECT_THAT(d.folders, IsEmpty());
  EXPECT_THAT(d.issues, ElementsAre(ScanIssue{text("P"), ScanIssueKind::PermissionDenied,
                                              "IO error for operation on " + text("P") + ": " +
                                                  std::generic_category().message(EPERM)}));
}

TEST_F(Discover, SymbolicLinksAreNeverFollowedBelowTheRoot) {
  set("Real/Song Project/Song.als");
  set("Real/Song Project/Backup/Song [2024-01-31 101500].als");
  fs::create_symlink(tmp / "Real", tmp / "Real/Song Project/loop");       // back to an ancestor
  fs::create_symlink(tmp / "Real/Song Project", tmp / "Real/Song Project/Backup/up");
  fs::create_symlink("self", tmp / "Real/self");                          // a link to itself
  fs::create_symlink(tmp / "Real", tmp / "Linked root");
  // A link to itself, used as a root. Resolving it fails with ELOOP, which must end as an issue
  // and not as an endless walk.
  fs::create_symlink("spin", tmp / "spin");

  // A root that is itself a link is followed; set paths keep the root as written.
  const auto d = run({tmp / "Linked root", tmp / "spin"});
  // The path starts with the name of the link, not with "Real". One project and one backup show
  // that neither "loop" nor "up" was entered.
  EXPECT_THAT(roots_of(d), ElementsAre(text("Linked root/Song Project")));
  EXPECT_EQ(d.folders[0].backups.size(), 1u);
  // The self-referring link inside the tree raises nothing, because links below a root are not
  // resolved. The one issue comes from the root that was given as such a link.
  ASSERT_EQ(d.issues.size(), 1u);
  EXPECT_EQ(d.issues[0].path, text("spin"));
  EXPECT_EQ(d.issues[0].kind, ScanIssueKind::Unreadable);
  EXPECT_EQ(d.issues[0].message,
            "IO error for operation on " + text("spin") + ": " + std::generic_category().message(ELOOP));
}

TEST_F(Discover, AFolderThatLeadsBackToAnAncestorIsAnIssue) {
  // Mounts can make a folder show up inside itself; the walk must not circle.
  set("P/P.als");
  set("P/Again/Q.als");
  // Read before the hooks are installed, so these are the real device and inode of the root.
  const auto root_meta = platform::fs::stat(tmp.path());
  ASSERT_TRUE(root_meta);
  platform::fs::Hooks h;
  h.adjust = [&](const fs::path& p, platform::fs::Metadata& m) {
    // A loop is recognised by device and inode together, so giving the subfolder those of the root
    // makes it look like its own ancestor.
    if (p == tmp / "P/Again") m.dev = root_meta->dev, m.ino = root_meta->ino;
  };
  HookScope hooks(std::move(h));
  const auto d = run();
  // Q.als lies in the looping folder and is not found; otherwise "P/Again" would be a second
  // project.
  EXPECT_THAT(roots_of(d), ElementsAre(text("P")));
  EXPECT_THAT(d.issues, ElementsAre(ScanIssue{text("P/Again"), ScanIssueKind::Other,
                                              "File system loop found: " + text("P/Again") + " points to an ancestor " +
                                                  tmp.path().string()}));
}

TEST_F(Discover, CancellationKeepsWhatWasFound) {
  set("Missing root is never looked at/x.als");
  // With the flag set beforehand nothing is looked at: the missing root raises no issue and the
  // set that does exist is not found.
  cancel = true;
  const auto none = run({tmp / "nowhere", tmp.path()});
  EXPECT_THAT(none.folders, IsEmpty());
  EXPECT_THAT(none.issues, IsEmpty());

  cancel = false;
  for (int i = 0; i < 5; ++i) set("r/P" + std::to_string(i) + "/s.als");
  // Cancel from inside the walk once the first set has been described.
  const PlaceholderTest test = [&](const fs::path&, const platform::fs::Metadata&) {
    // The first check sets the flag, so the set in hand is still finished and the other four
    // projects are not reached. The missing second root is not looked up either, hence no issue.
    cancel = true;
    return false;
  };
  const auto some = run({tmp / "r", tmp / "nowhere"}, {}, test);
  EXPECT_EQ(some.folders.size(), 1u);
  EXPECT_THAT(some.issues, IsEmpty());
}

TEST_F(Discover, CountMatchesDiscovery) {
  set("r/A/A.als");
  set("r/A/Backup/A [2024-01-31 101500].als");
  set("r/B/Backup/B.als");
  set("r/C/deeper/C.als");
  set("r/C/Backup/x.als");
  set("r/.hidden/H.als");
  set("r/skip/S.als");
  set("other/O.als");
  const std::vector<fs::path> roots = {tmp / "r", tmp / "other", tmp / "r/C"};
  const std::vector<fs::path> skip = {tmp / "r/skip"};
  const auto d = run(roots, skip);
  // The five are r/A, r/B through its backup, r/C through its backup, r/C/deeper and other. The
  // backup of A adds no project, the hidden and skipped folders drop out, and r/C as a third root
  // repeats what r already covers.
  EXPECT_EQ(d.folders.size(), 5u);
  EXPECT_EQ(count_projects_skipping(roots, skip), d.folders.size());
}

TEST(ProjectNames, FromFolderNames) {
  // The suffix is removed without regard to case, but only after white space: "Project" alone
  // stays whole, while " project" leaves an empty name. White space is trimmed only where a suffix
  // was removed, so "  Spaced  " is unchanged. The literal for the em space is split because the E
  // that follows would otherwise be read as another hex digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Night Drive Project", "Night Drive"},
      {"Night Drive PROJECT", "Night Drive"},
      {"Night Drive  Project", "Night Drive"},
      {"Project", "Project"},
      {" project", ""},
      {"  Spaced  ", "  Spaced  "},
      {"Night Drive Projects", "Night Drive Projects"},
      {"\xC4\xB0stanbul Project", "\xC4\xB0stanbul"},  // İ lower-cases to two characters
      {"\xE2\x80\x83" "Em Project", "Em"},                 // Unicode white space is trimmed
      {"", ""},
  };
  for (const auto& [folder, name] : cases) EXPECT_EQ(project_name(folder), name) << folder;
}

TEST(ProjectRoots, OfSetPaths) {
  struct Case {
    std::string file;
    std::optional<std::pair<std::string, bool>> root;
  };
  // The flag says whether the file sits directly in a backup folder; the root is then the folder
  // above it. "." components do not count, so "/p/./Backup/./Song.als" still gives "/p". A bare
  // file name has no folder and therefore no root.
  const std::vector<Case> cases = {
      {"/p/Song.als", {{"/p", false}}},
      {"/p/Song.ALS", {{"/p", false}}},
      {"/p/Song.als.bak", std::nullopt},
      {"/p/.als", std::nullopt},
      {"/p/Backup/Song.als", {{"/p", true}}},
      {"/p/bAcKuP/Song.als", {{"/p", true}}},
      {"/p/Backups/Song.als", {{"/p/Backups", false}}},
      {"/p/./Backup/./Song.als", {{"/p", true}}},
      {"/p/Song/Backup/Old/x.als", {{"/p/Song/Backup/Old", false}}},
      {"/Backup/x.als", {{"/", true}}},
      {"/x.als", {{"/", false}}},
      {"x.als", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = project_root_of(c.file);
    // Must stop the test on a mismatch, because the lines below read the expected root whenever a
    // root was returned.
    ASSERT_EQ(got.has_value(), c.root.has_value()) << c.file;
    if (got) {
      EXPECT_EQ(got->folder.string(), c.root->first) << c.file;
      EXPECT_EQ(got->in_backup, c.root->second) << c.file;
    }
  }
}

TEST(ProjectPaths, ComponentOrder) {
  // Repeated and trailing slashes and "." components do not change the key, so different spellings
  // of one folder compare equal.
  EXPECT_EQ(order_key("/a/b/"), order_key("/a//b"));
  EXPECT_EQ(order_key("/a/./b"), order_key("/a/b"));
  // As plain text the order would be the other way round, since a space is less than a slash.
  EXPECT_LT(order_key("/a/b/c"), order_key("/a/b c"));
  EXPECT_LT(order_key("/a"), order_key("/a/b"));
  EXPECT_EQ(last_component("/a/b/"), "b");
  EXPECT_EQ(last_component("/a/b/."), "b");
  EXPECT_EQ(last_component("/"), std::nullopt);
  // ".." is not a name, so there is no last component; a trailing "." is merely skipped.
  EXPECT_EQ(last_component("/a/.."), std::nullopt);
  EXPECT_EQ(parent_text("/a/b/./c"), "/a/b");
  EXPECT_EQ(parent_text("/a"), "/");
  EXPECT_EQ(parent_text("/"), std::nullopt);
  EXPECT_EQ(file_stem("Song.als"), "Song");
  // A leading dot does not start an extension, which is why a file named just ".als" is not a set.
  EXPECT_EQ(file_stem(".als"), ".als");
  EXPECT_EQ(file_stem("a.b.als"), "a.b");
  EXPECT_EQ(file_stem(""), "");
}

TEST(ProjectPatterns, CompiledOnceAndSharedAcrossThreads) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own element and needs no lock. The
  // index is captured by value because the loop variable changes while the threads run.
  std::vector<const RE2*> seen(8);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] {
      seen[i] = &backup_regex();
      EXPECT_TRUE(RE2::PartialMatch("Song [2023-11-05 101500].als", backup_regex()));
      EXPECT_TRUE(RE2::PartialMatch("2024-03-01 101010 Temp Project", temp_project_regex()));
    });
  }
  // All threads must have finished before their results are read. Equal addresses then show that
  // they were given the same compiled object.
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_TRUE(backup_regex().ok());
  EXPECT_TRUE(temp_project_regex().ok());
  EXPECT_EQ(backup_regex().NumberOfCapturingGroups(), 3);
}

// A tree large enough that its sets are described on several threads: the
// result is the one-thread result, folder for folder and issue for issue.
TEST_F(Discover, SetsDescribedOnSeveralThreadsGiveTheOneThreadResult) {
  for (int p = 0; p < 160; ++p) {
    const std::string folder = "r" + std::to_string(p % 3) + "/Artist " + std::to_string(p % 7) + "/Song " +
                               std::to_string(p) + " Project/";
    const std::string name = "Song " + std::to_string(p);
    // The 160 folders take the eight branches in turn, 20 each, so every kind of folder is mixed
    // in with the others.
    switch (p % 8) {
      case 0:  // a main set, another set and backups out of order
        set(folder + name + ".als", 1'700'000'000 + p);
        set(folder + "Alt.als", 1'700'000'100);
        set(folder + "Backup/" + name + " [2024-01-31 101500].als", 1'600'000'200);
        set(folder + "Backup/" + name + " [2023-01-31 101500].als", 1'600'000'100);
        break;
      case 1:  // only backups: the newest is the main set
        set(folder + "Backup/" + name + " [2024-02-01 090000].als", 1'600'000'000);
        set(folder + "Backup/" + name + " [2024-02-02 090000].als", 1'600'000'050);
        break;
      case 2:  // an empty set and one that is not gzip beside a good one
        set(folder + "Empty.als", 1'700'000'000, "");
        set(folder + "Text.als", 1'700'000'000, "plain text");
        set(folder + "Other.als", 1'700'000'000 + p);
        break;
      case 3:  // no readable set at all
        set(folder + name + ".als", 1'700'000'000, "x");
        break;
      case 4:  // a creation date, and a placeholder the test names
        set(folder + name + ".als", 1'700'000'000 + p);
        tmp.write(folder + "Ableton Project Info/Project8_1.cfg", project_cfg(1'600'000'000 + p));
        set(folder + "cloud.als", 1'700'000'000, "not even gzip");
        break;
      default:
        set(folder + name + ".als", 1'700'000'000 + p);
        tmp.write(folder + "Samples/kick.wav", "RIFF");
    }
  }
  const PlaceholderTest test = [](const fs::path& p, const platform::fs::Metadata&) {
    return p.filename() == "cloud.als";
  };
  // The roots are not in sorted order and one is missing, so the comparison also covers the
  // sorting of folders and a walk error.
  const std::vector<fs::path> roots = {tmp / "r2", tmp / "r0", tmp / "r1", tmp / "missing"};
  const auto one = discover_skipping_on(roots, test, cancel, {tmp / "r1/Artist 3"}, 1);
  const auto many = discover_skipping_on(roots, test, cancel, {tmp / "r1/Artist 3"}, kDiscoveryThreads);
  // The skipped artist takes out the p that leave 1 when divided by 3 and 3 when divided by 7,
  // which are 10, 31, 52 and so on, eight in all. That leaves 152 folders; the lower bound just
  // guards against comparing two nearly empty results.
  ASSERT_GT(one.folders.size(), 100u);
  EXPECT_EQ(many.folders, one.folders);
  EXPECT_EQ(many.issues, one.issues);
  EXPECT_GT(one.issues.size(), 40u);
  // ... and the public entry gives it too.
  const auto public_entry = discover_skipping(roots, test, cancel, {tmp / "r1/Artist 3"});
  EXPECT_EQ(public_entry.folders, one.folders);
  EXPECT_EQ(public_entry.issues, one.issues);
}

namespace {

// Every entry and error a walk yields, in order.
class Recording final : public WalkVisitor {
 public:
  // Type, path and message go into one string per event, so comparing two vectors checks content
  // and order together. There is no lock, so the comparisons rely on a visitor not being called by
  // two threads at once.
  std::vector<std::string> seen;
  bool entry(const fs::path& path, fs::file_type type) override {
    seen.push_back((type == fs::file_type::directory ? "dir " : "file ") + path.string());
    return true;
  }
  bool error(const WalkError& e) override {
    seen.push_back("error " + e.path + ": " + e.message);
    return true;
  }
};

}  // namespace

// A walk shared among threads yields what the walk on one thread yields, in
// the same order, with listing failures, a folder that leads back to its
// ancestor, hidden and skipped folders deep in a wide tree; stopped at any
// moment, it yields a leading part of it.
TEST_F(Discover, ASharedWalkYieldsTheOneThreadWalk) {
  for (int p = 0; p < 90; ++p) {
    const std::string folder = "r/Year " + std::to_string(p % 4) + "/Song " + std::to_string(p) + " Project/";
    tmp.write(folder + "Song.als", "x");
    if (p % 3 == 0) tmp.write(folder + "Backup/Song [2024-01-31 101500].als", "x");
    if (p % 5 == 0) tmp.write(folder + "Samples/Recorded/take " + std::to_string(p) + ".wav", "x");
    if (p % 11 == 0) tmp.write(folder + ".hidden/Hidden.als", "x");
  }
  tmp.write("r/Year 1/Song 5 Project/Locked/Inside.als", "x");
  tmp.write("r/Year 2/Song 6 Project/Again/Inside.als", "x");
  tmp.write("r/Year 3/Skipped/Inside.als", "x");
  // Looked up before the hooks are set, to obtain the identity that the "Again" folder will
  // borrow.
  const auto top = platform::fs::stat(tmp / "r");
  ASSERT_TRUE(top);
  platform::fs::Hooks h;
  h.fail = [&](platform::fs::Op op, const fs::path& p) -> std::optional<std::error_code> {
    if (op == platform::fs::Op::ListDir && p == tmp / "r/Year 1/Song 5 Project/Locked")
      return platform::fs::errno_code(EACCES);
    return std::nullopt;
  };
  h.adjust = [&](const fs::path& p, platform::fs::Metadata& m) {
    if (p == tmp / "r/Year 2/Song 6 Project/Again") m.dev = top->dev, m.ino = top->ino;
  };
  HookScope hooks(std::move(h));
  const SkipList skip({tmp / "r/Year 3/Skipped"});
  const std::function<bool(const fs::path&, fs::file_type)> every = [](const fs::path&, fs::file_type) { return true; };

  Recording one;
  walk_root(tmp / "r", skip, one);
  ASSERT_GT(one.seen.size(), 250u);
  // One error is the listing failure of "Locked", the other the loop at "Again".
  EXPECT_EQ(std::count_if(one.seen.begin(), one.seen.end(), [](const auto& s) { return s.starts_with("error"); }), 2);

  for (const std::size_t threads : {1u, 2u, 8u}) {
    // Threads interleave differently from run to run, so each pool size is tried three times with
    // a fresh pool.
    for (int round = 0; round < 3; ++round) {
      WalkPool pool(threads);
      Recording shared;
      walk_root(tmp / "r", skip, shared, pool, every, [] { return false; });
      EXPECT_EQ(shared.seen, one.seen) << threads << " threads";
    }
  }

  // Stopped once so many entries were looked at, on whichever thread.
  for (const int after : {1, 50, 150, 280}) {
    WalkPool pool(8);
    std::atomic<int> looked{0};
    Recording stopped;
    // The filter accepts every entry, since the count is above zero once raised. It serves to
    // count the entries looked at, and the stop condition reads that count.
    walk_root(tmp / "r", skip, stopped, pool, [&](const fs::path&, fs::file_type) { return ++looked > 0; },
              [&] { return looked.load() >= after; });
    // Has to hold before the next line, because std::equal reads as many elements from the full
    // walk as the stopped one has.
    ASSERT_LE(stopped.seen.size(), one.seen.size());
    EXPECT_TRUE(std::equal(stopped.seen.begin(), stopped.seen.end(), one.seen.begin())) << after;
    // A stopped walk must be strictly shorter; an equal length would mean that the stop had no
    // effect.
    EXPECT_LT(stopped.seen.size(), one.seen.size()) << after;
  }

  // Only what is wanted reaches the visitor, in the same order.
  WalkPool pool(8);
  Recording sets;
  walk_root(tmp / "r", skip, sets, pool,
            [](const fs::path& p, fs::file_type t) { return t == fs::file_type::regular && p.extension() == ".als"; },
            [] { return false; });
  // Derived from the full one-thread walk. Errors are kept whatever the filter says, because it
  // applies to entries and not to failures.
  std::vector<std::string> expected;
  for (const auto& s : one.seen)
    if (s.starts_with("error") || (s.starts_with("file") && s.ends_with(".als"))) expected.push_back(s);
  EXPECT_EQ(sets.seen, expected);
}

/*
 * Exercises the platform layer with GoogleTest, partly against real temporary folders, pipes and
 * threads and partly against fakes that inject failures or announce changes. Global settings such
 * as the home folder or the current FileOps are replaced by scoped objects, whose destructors end
 * the override when a block or test is left. Where a fake is installed, it is declared before its
 * scoped installer, so it outlives the installation. The trash and autostart tests redirect the
 * home folder first, which keeps them away from the user's own files.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <semaphore>
#include <thread>
#include <vector>

#include "ZuvirPlatform/Dataless.hpp"
#include "ZuvirPlatform/Desktop.hpp"
#include "ZuvirPlatform/FakeFileOps.hpp"
#include "ZuvirPlatform/FileSystemKind.hpp"
#include "ZuvirPlatform/Heap.hpp"
#include "ZuvirPlatform/Folders.hpp"
#include "ZuvirPlatform/Packages.hpp"
#include "ZuvirPlatform/Threads.hpp"
#include "ZuvirPlatform/Trash.hpp"
#include "ZuvirPlatform/UserAccount.hpp"
#include "ZuvirPlatform/XdgLoginItem.hpp"
#include "testing/temp_dir.hpp"

using namespace ZuvirPlatform;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened yields an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(Folders, OverridesNestAndRestore) {
  testing_support::TempDir tmp;
  const auto before = Folders::home();
  {
    Folders::ScopedFolders outer(tmp / "a", tmp / "res");
    EXPECT_EQ(Folders::home(), tmp / "a");
    EXPECT_EQ(Folders::dataHome(), tmp / "a/.local/share");
    {
      Folders::ScopedFolders inner(tmp / "b");
      EXPECT_EQ(Folders::home(), tmp / "b");
      // The inner override names no resource folder, so the outer one must still show through.
      EXPECT_EQ(Folders::resources(), tmp / "res");
    }
    EXPECT_EQ(Folders::home(), tmp / "a");
  }
  EXPECT_EQ(Folders::home(), before);
}

TEST(UserAccount, NamesComeFromThePasswordDatabase) {
  EXPECT_FALSE(UserAccount::shortName().empty());
  // An account without a full name passes too, since an empty string holds no comma.
  EXPECT_EQ(UserAccount::fullName().find(','), std::string::npos);
  testing_support::TempDir tmp;
  EXPECT_NE(fileSystemKind(tmp.path()), FileSystemKind::unknown);
  EXPECT_EQ(fileSystemKind(tmp / "missing"), FileSystemKind::unknown);
  {
    ScopedFileSystemKind exfat(tmp / "card", FileSystemKind::exfat);
    EXPECT_EQ(fileSystemKind(tmp / "card"), FileSystemKind::exfat);
    // The path does not exist, yet it must take the kind set for the folder above it.
    EXPECT_EQ(fileSystemKind(tmp / "card" / "missing"), FileSystemKind::exfat);
    EXPECT_EQ(fileSystemKind(tmp / "cards"), FileSystemKind::unknown) << "only whole components";
  }
  EXPECT_EQ(fileSystemKind(tmp / "card"), FileSystemKind::unknown);
}

TEST(Dataless, GuardNestsPerThreadAndMarksFollowTheFile) {
  EXPECT_TRUE(Dataless::downloadsAllowed());
  {
    Dataless::NoDownloadGuard outer;
    {
      Dataless::NoDownloadGuard inner;
      EXPECT_FALSE(Dataless::downloadsAllowed());
    }
    EXPECT_FALSE(Dataless::downloadsAllowed());
    bool other = false;
    // The guard is held on the main thread only, so a new thread must still be allowed to
    // download. Joining before the check makes reading the flag free of a race.
    std::thread([&] { other = Dataless::downloadsAllowed(); }).join();
    EXPECT_TRUE(other);
  }
  EXPECT_TRUE(Dataless::downloadsAllowed());

  testing_support::TempDir tmp;
  const auto file = tmp.write("a.adg", "x");
  fs::create_symlink(file, tmp / "link.adg");
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_FALSE(Dataless::isDataless(file.native(), st));
  Dataless::markForTesting(file);
  struct stat viaLink{};
  ASSERT_EQ(::stat((tmp / "link.adg").c_str(), &viaLink), 0);
  // The mark was set through the file's own path but is queried through the link's. stat follows
  // the link, so both results describe the same file, and matching on the path text alone would
  // miss it.
  EXPECT_TRUE(Dataless::isDataless((tmp / "link.adg").native(), viaLink));
  Dataless::clearMarksForTesting();
  EXPECT_FALSE(Dataless::isDataless(file.native(), st));
}

TEST(FakeFileOps, InjectsFailuresOwnersAndGrowth) {
  testing_support::TempDir tmp;
  const auto file = tmp.write("config.json", "0123456789");
  FakeFileOps fake;
  ScopedFileOps scoped(fake);
  FileOps& ops = FileOps::current();
  ASSERT_EQ(&ops, &fake);

  fake.fail(FakeFileOps::Op::open, EACCES, "config.json");
  EXPECT_EQ(ops.open(file.c_str(), O_RDONLY, 0), -1);
  EXPECT_EQ(errno, EACCES);
  // Succeeds although the path still matches the rule above.
  const int fd = ops.open(file.c_str(), O_RDONLY, 0);  // the rule was for one call
  ASSERT_GE(fd, 0);

  fake.ownerOf("config", 501);
  struct stat st{};
  ASSERT_EQ(ops.fstat(fd, &st), 0);
  EXPECT_EQ(st.st_uid, 501u);

  fake.growOnRead("config.json", 5);
  char buf[4];
  // One read triggers the growth: the file started with 10 bytes, so the fstat that follows must
  // report 10 + 5 = 15.
  EXPECT_EQ(ops.read(fd, buf, sizeof buf), 4);
  ASSERT_EQ(ops.fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 15);
  EXPECT_EQ(ops.close(fd), 0);

  fake.fail(FakeFileOps::Op::rename, EXDEV, "", 0);  // every rename, until the fake goes
  EXPECT_EQ(ops.rename(file.c_str(), (tmp / "b").c_str()), -1);
  EXPECT_EQ(ops.rename(file.c_str(), (tmp / "b").c_str()), -1);
  EXPECT_EQ(errno, EXDEV);
}

TEST(Trash, MovesIntoTheHomeTrashWithARecordAndUniqueNames) {
  testing_support::TempDir tmp;
  Folders::ScopedFolders home(tmp / "home");
  const auto folder = tmp.mkdir("Remote Scripts/Quorvelle Zuvir");
  tmp.write("Remote Scripts/Quorvelle Zuvir/__init__.py", "x");

  const auto moved = Trash::moveToTrash(folder);
  ASSERT_TRUE(moved) << moved.error().message();
  const fs::path trash = tmp / "home/.local/share/Trash";
  EXPECT_EQ(*moved, trash / "files/Quorvelle Zuvir");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(*moved / "__init__.py"));
  const std::string info = slurp(trash / "info/Quorvelle Zuvir.trashinfo");
  // rfind with position 0 is a prefix test; it stops at the deletion date, which differs on every
  // run. The spaces in the recorded path must appear as %20, while the name in the trash keeps
  // them.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + (tmp / "Remote%20Scripts/Quorvelle%20Zuvir").string() + "\nDeletionDate=", 0), 0u)
      << info;
  // The folder must be open to its owner alone, mode 0700.
  EXPECT_EQ(fs::status(trash / "files").permissions() & fs::perms::all, fs::perms::owner_all);

  // A second item of the same name gets a name of its own.
  tmp.mkdir("Remote Scripts/Quorvelle Zuvir");
  const auto second = Trash::moveToTrash(folder);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, trash / "files/Quorvelle Zuvir.2");
  EXPECT_TRUE(fs::exists(trash / "info/Quorvelle Zuvir.2.trashinfo"));

  EXPECT_FALSE(Trash::moveToTrash(tmp / "missing"));
}

TEST(Trash, AFailedMoveLeavesNoRecord) {
  testing_support::TempDir tmp;
  Folders::ScopedFolders home(tmp / "home");
  const auto file = tmp.write("a.txt", "x");
  FakeFileOps fake;
  ScopedFileOps scoped(fake);
  // The record has to be cleaned up when moving the item fails, and the caller must get the
  // original EBUSY, not an error from the cleanup.
  fake.fail(FakeFileOps::Op::rename, EBUSY);
  const auto moved = Trash::moveToTrash(file);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().value(), EBUSY);
  EXPECT_TRUE(fs::exists(file));
  // is_empty throws if the folder is missing, so this also requires that the info folder was made.
  EXPECT_TRUE(fs::is_empty(tmp / "home/.local/share/Trash/info"));
}

TEST(Desktop, FakesTellWatchersUntilTheirSubscriptionEnds) {
  FakeRunningApps apps;
  int changes = 0;
  // Declared outside the block because the callbacks write to it by reference and it is checked
  // after the subscriptions have ended.
  std::optional<std::int32_t> front;
  {
    auto sub = apps.watch([&](const auto& before, const auto& after) {
      ++changes;
      // Going from no apps to one gives 0 + 1 = 1.
      EXPECT_EQ(before.size() + 1, after.size());
    });
    auto frontSub = apps.watchFrontmost([&](auto pid) { front = pid; });
    apps.setApps({RunningApp{42, "com.example.live", "/opt/Live", false}});
    apps.setFrontmost(42);
  }
  // Both subscriptions are gone by now. A callback still attached would raise changes to 2 and
  // fail its own size check.
  apps.setApps({});
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(front, 42);

  FakeGlobalKeys keys;
  int presses = 0;
  ASSERT_TRUE(keys.registerHotKey({"space", true, false}, [&] { ++presses; }));
  keys.press();
  keys.unregisterHotKey();
  // This second press comes after unregistering and must not be counted.
  keys.press();
  EXPECT_EQ(presses, 1);
}

TEST(Packages, BundleFoldersByExtension) {
  using ZuvirPlatform::Packages::isPackageName;
  // Covers upper case and a name with several dots, where the last extension decides.
  for (const char* name : {"Serum.vst3", "Synth.VST", "Reverb.component", "Live.app", "Song.logicx", "a.b.bundle", "X.aaxplugin"})
    EXPECT_TRUE(isPackageName(name)) << name;
  // Near misses: a bare extension without a stem, a stem with an empty extension, a name without a
  // dot, and an unknown extension.
  for (const char* name : {"Presets", "Kit.adg", ".app", "vst3", "Live 12", "app.", "x.vst4"})
    EXPECT_FALSE(isPackageName(name)) << name;
}

TEST(XdgLoginItem, AutostartEntry) {
  testing_support::TempDir tmp;
  Folders::ScopedFolders folders(tmp / "home");
  // The space forces quotes and the percent sign must be doubled, so one path covers both rules.
  XdgLoginItem item("com.example.wheel", "Wheel", "/opt/My Apps/wheel%1");
  EXPECT_EQ(item.entryPath(), tmp / "home/.config/autostart/com.example.wheel.desktop");
  EXPECT_FALSE(item.enabled());
  // The autostart folder does not exist yet either; unlink reports ENOENT for that as well.
  ASSERT_TRUE(item.setEnabled(false));  // already off

  ASSERT_TRUE(item.setEnabled(true));
  EXPECT_TRUE(item.enabled());
  const std::string text = slurp(item.entryPath());
  EXPECT_NE(text.find("Exec=\"/opt/My Apps/wheel%%1\"\n"), std::string::npos) << text;
  for (const auto& e : fs::directory_iterator(item.entryPath().parent_path()))
    EXPECT_EQ(e.path(), item.entryPath());  // no temporary left behind

  // The desktop's own switch: the entry stays but is off.
  std::ofstream(item.entryPath(), std::ios::app) << "Hidden = true\n";
  // The temporary stream above is destroyed at the end of its statement, so the line is on disk
  // before this read. It falls within [Desktop Entry], the only group in the file, and the spaces
  // around the equals sign must be accepted.
  EXPECT_FALSE(item.enabled());
  // Turning on again rewrites the whole file, which drops the appended Hidden line.
  ASSERT_TRUE(item.setEnabled(true));
  EXPECT_TRUE(item.enabled());
  ASSERT_TRUE(item.setEnabled(false));
  EXPECT_FALSE(fs::exists(item.entryPath()));

  FakeFileOps ops;
  ops.fail(FakeFileOps::Op::rename, EACCES);
  ScopedFileOps scoped(ops);
  // The temporary is fully written before the injected rename failure, so this takes the last
  // cleanup path in setEnabled().
  EXPECT_FALSE(item.setEnabled(true));
  EXPECT_FALSE(item.enabled());
  EXPECT_TRUE(fs::is_empty(item.entryPath().parent_path()));
}

TEST(XdgLoginItem, ExecArguments) {
  // The expected values are C++ literals, so their backslashes count double: the one for /a\b
  // stands for "/a\\\\b", with four backslashes in the file.
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/wheel", "/usr/bin/wheel"},
      {"/a b/wheel", "\"/a b/wheel\""},
      {"/a$b", "\"/a\\\\$b\""},
      {"/a\\b", "\"/a\\\\\\\\b\""},
      {"/a\"b", "\"/a\\\\\"b\""},
      {"", "\"\""},
  };
  for (const auto& [argument, quoted] : cases) EXPECT_EQ(XdgLoginItem::quoteExecArgument(argument), quoted) << argument;
}

TEST(Threads, AnOwnFileTableHoldsNoneOfTheOthersFiles) {
  // A pipe made before the thread takes its own table: the thread must not
  // keep its write end open, or closing it here would not end the pipe.
  int before[2];
  // O_NONBLOCK keeps a failure from hanging the test: with a write end still open somewhere, the
  // read below returns -1 at once instead of waiting.
  ASSERT_EQ(::pipe2(before, O_NONBLOCK | O_CLOEXEC), 0);
  int after[2] = {-1, -1};
  bool own = false, seesAfter = true;
  // The semaphores fix the order: the thread takes its table, the caller opens the second pipe,
  // the thread looks for it, and the thread stays alive until the read is finished. They are
  // declared before the thread, so they outlive it.
  std::binary_semaphore owned(0), made(0), checked(0), done(0);
  std::jthread thread([&] {
    own = Threads::ownFileTable();
    owned.release();
    made.acquire();
    // A file the caller opened since is not in this thread's table.
    seesAfter = ::fcntl(after[0], F_GETFD) != -1;
    checked.release();
    done.acquire();
  });
  owned.acquire();
  // EXPECT, not ASSERT: returning early would leave the thread waiting on made, and the jthread
  // destructor would wait for it forever.
  EXPECT_EQ(::pipe2(after, O_CLOEXEC), 0);
  made.release();
  checked.acquire();
  // While the thread lives: the writer closed here was the last one.
  ::close(before[1]);
  char c = 0;
  // Zero means end of file, which a pipe gives only when no write end is left open.
  const ssize_t got = ::read(before[0], &c, 1);
  done.release();
  thread.join();
  EXPECT_TRUE(own);
  EXPECT_FALSE(seesAfter);
  EXPECT_EQ(got, 0);
  for (const int fd : {before[0], after[0], after[1]}) ::close(fd);
}

TEST(Threads, UsableCoresFollowTheAffinityMask) {
  cpu_set_t was;
  ASSERT_EQ(::sched_getaffinity(0, sizeof was, &was), 0);
  // Restores the mask even when an ASSERT leaves the test early, so later tests on this thread
  // keep their processors.
  struct Restore {
    cpu_set_t& mask;
    ~Restore() { ::sched_setaffinity(0, sizeof mask, &mask); }
  } restore{was};
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &was)) allowed.push_back(cpu);
  EXPECT_EQ(ZuvirPlatform::Threads::usableCores(), allowed.size());
  // As `taskset` leaves a process: the first one or two processors it may use.
  for (const std::size_t n : {1u, 2u}) {
    // With a single allowed processor only the first round runs.
    if (n > allowed.size()) break;
    cpu_set_t some;
    CPU_ZERO(&some);
    // Picks from the processors allowed at the start, since their numbers need not begin at 0 or
    // be consecutive.
    for (std::size_t i = 0; i < n; ++i) CPU_SET(allowed[i], &some);
    ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(ZuvirPlatform::Threads::usableCores(), n);
  }
}

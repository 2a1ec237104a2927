// Writing into user folders: temporaries that vanish unless named, moves that
// never replace an entry (also through the hard-link fallback), the namesake
// run, replacing by rename, folders and removal (a whole tree too, however
// deep), and injected failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <stdexcept>

#include "platform/fs_write.hpp"
#include "testing/fs_hooks.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace platform::fs;
using testing_support::fail_where;
using testing_support::FsHookScope;
using testing_support::read_file;
using testing_support::TempDir;

namespace {

// The error of a result; none for a success, so a test that expected a
// failure reports it instead of reading an error that is not there.
template <class T>
std::error_code error_of(const std::expected<T, std::error_code>& r) {
  return r ? std::error_code() : r.error();
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// A finished temporary in `folder` holding `bytes`.
TempFile written(const fs::path& folder, std::string_view bytes, std::uint32_t mode = 0644) {
  // Throws because the ASSERT macros return without a value and cannot be used in a function that
  // returns one. The `||` chain stops at the first step that fails.
  auto t = TempFile::create(folder, mode);
  if (!t || !t->write(bytes) || !t->finish()) throw std::runtime_error("could not write a temporary in " + folder.string());
  return std::move(*t);
}

// Sets the file-creation mask for one test.
struct UmaskScope {
  // umask sets the new mask and returns the previous one in a single call. The mask belongs to the
  // whole process, so the destructor puts it back even when an ASSERT leaves the test early.
  explicit UmaskScope(mode_t m) : old(::umask(m)) {}
  ~UmaskScope() { ::umask(old); }
  mode_t old;
};

}  // namespace

TEST(FsWrite, TemporaryIsHiddenPrivateAndGoneUnlessNamed) {
  TempDir tmp;
  UmaskScope mask(022);
  fs::path dropped;
  {
    auto t = TempFile::create(tmp.path(), 0600);
    ASSERT_TRUE(t);
    dropped = t->path();
    EXPECT_EQ(dropped.parent_path(), tmp.path());
    const std::string name = dropped.filename().string();
    // ".tmp" and six varying characters make ten.
    EXPECT_EQ(name.size(), 10u);
    EXPECT_TRUE(name.starts_with(".tmp")) << name;
    struct stat st{};
    ASSERT_EQ(::stat(dropped.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Written but neither finished nor named, so the end of this scope must remove the file.
    ASSERT_TRUE(t->write(std::string_view("half")));
  }
  EXPECT_FALSE(fs::exists(dropped));
  {
    auto staged = TempFile::create(tmp.path(), 0600, "download-", ".adg");
    ASSERT_TRUE(staged);
    const std::string name = staged->path().filename().string();
    // The prefix has nine characters and the suffix four, which leaves six varying ones: 9 + 6 + 4
    // = 19.
    EXPECT_EQ(name.size(), 19u) << name;
    EXPECT_TRUE(name.starts_with("download-") && name.ends_with(".adg")) << name;
    // The range skips the prefix and the suffix. The cast is needed because isalnum is undefined
    // for negative char values.
    EXPECT_TRUE(std::all_of(name.begin() + 9, name.end() - 4, [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) << name;
  }
  EXPECT_TRUE(names_in(tmp.path()).empty());

  // Named: the content and the permission bits stay, the temporary name goes.
  auto t = written(tmp.path(), "whole", 0600);
  const fs::path temp_path = t.path();
  ASSERT_TRUE(t.move_to_new(tmp / "kept.bin"));
  EXPECT_EQ(read_file(tmp / "kept.bin"), "whole");
  EXPECT_EQ(fs::status(tmp / "kept.bin").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(temp_path));
  { TempFile gone = std::move(t); }
  // By now a TempFile moved from t has been destroyed. Having been named, it must no longer delete
  // anything, or "kept.bin" would be gone.
  EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"kept.bin"});
}

TEST(FsWrite, CreateRefusesWhatIsNotAFolderAndFollowsNoLink) {
  TempDir tmp;
  const auto file = tmp.write("file", "x");
  EXPECT_EQ(error_of(TempFile::create(file, 0600)), errno_code(ENOTDIR));
  EXPECT_EQ(error_of(TempFile::create(tmp / "missing", 0600)), errno_code(ENOENT));
  // The folder itself is fine here, and the hook refuses only the opening of a file directly
  // inside it, so the error comes from that later step.
  FsHookScope hooks(fail_where(Op::OpenWrite, EACCES, [&](const fs::path& p) { return p.parent_path() == tmp.path(); }));
  EXPECT_EQ(error_of(TempFile::create(tmp.path(), 0600)), errno_code(EACCES));
  EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"file"});
}

// The three taken names are a file, a folder and a dangling link. The link matters because a check
// that follows links would call its name free.
TEST(FsWrite, MoveNeverReplacesAnEntry) {
  TempDir tmp;
  const auto existing = tmp.write("taken.bin", "theirs");
  fs::create_directory(tmp / "folder");
  fs::create_symlink(tmp / "nowhere", tmp / "dangling");
  // With the no-replace rename, and with the link fallback a file system
  // without that flag takes.
  for (const bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "link fallback" : "no-replace rename");
    std::optional<FsHookScope> hooks;
    // The hook lives in an optional inside the loop body, so it ends with its pass. Failing every
    // rename with EINVAL is what sends the move to the link fallback.
    if (fallback) hooks.emplace(fail_where(Op::Rename, EINVAL, [](const fs::path&) { return true; }));
    auto t = written(tmp.path(), "ours");
    // One temporary is offered to all three names and then moved to a free one, so a refusal must
    // leave it usable.
    for (const char* taken : {"taken.bin", "folder", "dangling"})
      EXPECT_EQ(error_of(t.move_to_new(tmp / taken)), errno_code(EEXIST)) << taken;
    EXPECT_EQ(read_file(existing), "theirs");
    EXPECT_TRUE(fs::is_symlink(tmp / "dangling"));
    // The file from the first pass is still there, so the second needs a name of its own.
    const std::string name = fallback ? "new-linked.bin" : "new.bin";
    ASSERT_TRUE(t.move_to_new(tmp / name));
    EXPECT_EQ(read_file(tmp / name), "ours");
    // A hard link adds a second name for the file, so the fallback has to remove the temporary one
    // itself.
    EXPECT_FALSE(fs::exists(t.path()));
  }
  EXPECT_EQ(names_in(tmp.path()), (std::set<std::string>{"taken.bin", "folder", "dangling", "new.bin", "new-linked.bin"}));
}

TEST(FsWrite, FreeNameRunsFromBareToNinetyNine) {
  TempDir tmp;
  // Number 1 stands for the bare name, so the first visible number is 2.
  EXPECT_EQ(namesake("Bass", 1, ".adg"), "Bass.adg");
  EXPECT_EQ(namesake("Bass", 2, ".adg"), "Bass 2.adg");
  EXPECT_EQ(namesake("Bass", 99, ""), "Bass 99");

  std::vector<std::string> chosen;
  for (int i = 0; i < 3; ++i) {
    auto t = written(tmp.path(), "rack " + std::to_string(i));
    auto named = move_to_free_name(t, tmp.path(), "Bass", ".adg");
    ASSERT_TRUE(named);
    chosen.push_back(named->filename().string());
  }
  EXPECT_EQ(chosen, (std::vector<std::string>{"Bass.adg", "Bass 2.adg", "Bass 3.adg"}));
  // The second temporary, made with i = 1, got the second name, and the later move did not disturb
  // it.
  EXPECT_EQ(read_file(tmp / "Bass 2.adg"), "rack 1");

  // All 99 taken: EEXIST, naming the last one tried, and the temporary goes.
  for (int n = 4; n <= kNamesakeLimit; ++n) tmp.write(namesake("Bass", n, ".adg"), "");
  {
    // The scope ends the temporary's life before the names are counted below. A leftover would
    // make that count one too high.
    auto t = written(tmp.path(), "one too many");
    auto named = move_to_free_name(t, tmp.path(), "Bass", ".adg");
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error().error, errno_code(EEXIST));
    EXPECT_EQ(named.error().target, tmp / "Bass 99.adg");
  }
  EXPECT_EQ(names_in(tmp.path()).size(), static_cast<std::size_t>(kNamesakeLimit));

  // Any other failure ends the run at that name.
  FsHookScope hooks(fail_where(Op::Rename, EIO, [&](const fs::path& p) { return p == tmp / "Pad 2.adg"; }));
  // Takes the bare name, so that the run moves on to "Pad 2.adg", where the hook answers EIO.
  tmp.write("Pad.adg", "");
  {
    auto t = written(tmp.path(), "pad");
    auto named = move_to_free_name(t, tmp.path(), "Pad", ".adg");
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error().error, errno_code(EIO));
    EXPECT_EQ(named.error().target, tmp / "Pad 2.adg");
  }
  // EIO does not mean that the name is taken, so the run must not go on to the next number.
  EXPECT_FALSE(fs::exists(tmp / "Pad 3.adg"));
  // The full set of "Bass" names plus "Pad.adg", with no temporary left over.
  EXPECT_EQ(names_in(tmp.path()).size(), static_cast<std::size_t>(kNamesakeLimit) + 1);
}

TEST(FsWrite, ReplaceSwapsTheWholeFileInOneRename) {
  TempDir tmp;
  UmaskScope mask(022);
  const auto target = tmp.write("rack.adg", "old");
  ::chmod(target.c_str(), 0644);
  // Made with 0600 while the target has 0644, so the permission check below can tell whose bits
  // survive: those of the temporary.
  auto t = written(tmp.path(), "new", 0600);
  ASSERT_TRUE(t.replace(target));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"rack.adg"});

  // A failed replacement leaves the old file and no temporary.
  FsHookScope hooks(fail_where(Op::Rename, EXDEV, [&](const fs::path& p) { return p == target; }));
  {
    auto again = written(tmp.path(), "newer");
    // The hook matches the target's path, so creating and writing the temporary still work and
    // only the final rename fails.
    EXPECT_EQ(error_of(again.replace(target)), errno_code(EXDEV));
  }
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(names_in(tmp.path()), std::set<std::string>{"rack.adg"});
}

TEST(FsWrite, WriteAndFlushFailuresReachTheCaller) {
  TempDir tmp;
  FsHookScope hooks(fail_where(Op::Write, ENOSPC, [](const fs::path&) { return true; }));
  auto t = TempFile::create(tmp.path(), 0600);
  ASSERT_TRUE(t);
  EXPECT_EQ(error_of(t->write(std::string_view("x"))), errno_code(ENOSPC));
  // The hook fails writes, yet finish reports ENOSPC too: the temporary keeps its first error and
  // repeats it in each later step.
  EXPECT_EQ(error_of(t->finish()), errno_code(ENOSPC));
  EXPECT_EQ(error_of(t->move_to_new(tmp / "x")), errno_code(ENOSPC));  // never named unflushed
  EXPECT_FALSE(fs::exists(tmp / "x"));
}

TEST(FsWrite, FoldersAndRemoval) {
  TempDir tmp;
  // Creates all three missing levels in one call, and the trailing slash is accepted.
  ASSERT_TRUE(make_dirs(tmp / "a/b/c/"));
  EXPECT_TRUE(fs::is_directory(tmp / "a/b/c"));
  EXPECT_TRUE(make_dirs(tmp / "a/b"));  // already there
  // Unlike make_dirs, make_dir treats an existing folder as an error.
  EXPECT_EQ(error_of(make_dir(tmp / "a")), errno_code(EEXIST));
  const auto file = tmp.write("a/file", "x");
  // A file in the way gives ENOTDIR both as a parent and as the last component, so an existing
  // entry satisfies make_dirs only if it is a folder.
  EXPECT_EQ(error_of(make_dirs(file / "sub")), errno_code(ENOTDIR));
  EXPECT_EQ(error_of(make_dirs(file)), errno_code(ENOTDIR));

  {
    // A refused level stops the run there; the levels above it stay made.
    FsHookScope hooks(fail_where(Op::MakeDir, EACCES, [&](const fs::path& p) { return p == tmp / "x/y"; }));
    // The hook refuses the middle level: "x" is made before it and "x/y/z" is never reached.
    EXPECT_EQ(error_of(make_dirs(tmp / "x/y/z")), errno_code(EACCES));
    EXPECT_TRUE(fs::is_directory(tmp / "x"));
    EXPECT_FALSE(fs::exists(tmp / "x/y"));
  }

  EXPECT_EQ(error_of(remove_file(tmp / "a/b")), errno_code(EISDIR));
  EXPECT_EQ(error_of(remove_file(tmp / "a/missing")), errno_code(ENOENT));
  {
    FsHookScope hooks(fail_where(Op::Unlink, EPERM, [&](const fs::path& p) { return p == file; }));
    EXPECT_EQ(error_of(remove_file(file)), errno_code(EPERM));
    EXPECT_TRUE(fs::exists(file));
  }
  ASSERT_TRUE(remove_file(file));
  EXPECT_FALSE(fs::exists(file));

  // A folder goes only when empty.
  EXPECT_EQ(error_of(remove_dir(tmp / "a/b")), errno_code(ENOTEMPTY));
  {
    FsHookScope hooks(fail_where(Op::RemoveDir, EACCES, [&](const fs::path& p) { return p == tmp / "a/b/c"; }));
    EXPECT_EQ(error_of(remove_dir(tmp / "a/b/c")), errno_code(EACCES));
    EXPECT_TRUE(fs::is_directory(tmp / "a/b/c"));
  }
  ASSERT_TRUE(remove_dir(tmp / "a/b/c"));
  EXPECT_FALSE(fs::exists(tmp / "a/b/c"));
}

TEST(FsWrite, RemoveTreeHoldsFewDescriptorsAndSaysWhatStayed) {
  TempDir tmp;
  tmp.write("outside/kept", "x");
  tmp.write("tree/a/b/file", "x");
  tmp.write("tree/a/other", "x");
  tmp.write("tree/top", "x");
  fs::create_directories(tmp / "tree/empty/er");
  // One link leads to a folder and one to a file outside the tree. Following either during the
  // removal would damage "outside", which is checked afterwards.
  fs::create_symlink(tmp / "outside", tmp / "tree/a/to-outside");
  fs::create_symlink(tmp / "outside/kept", tmp / "tree/to-kept");
  ASSERT_TRUE(remove_tree(tmp / "tree"));
  // symlink_status looks at the entry itself, so even a leftover link with no target would be
  // noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "tree")));
  EXPECT_EQ(names_in(tmp / "outside"), std::set<std::string>{"kept"});  // links removed, never followed

  // Nothing there is nothing to do; a file or a link alone is removed as it is.
  EXPECT_TRUE(remove_tree(tmp / "tree"));
  EXPECT_TRUE(remove_tree(tmp / "missing/below"));
  fs::create_symlink(tmp / "outside", tmp / "link");
  ASSERT_TRUE(remove_tree(tmp / "link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "link")));
  EXPECT_EQ(names_in(tmp / "outside"), std::set<std::string>{"kept"});

  // What cannot be removed is answered, and the rest still goes.
  tmp.write("tree/a/stuck", "x");
  tmp.write("tree/a/b/file", "x");
  tmp.write("tree/z", "x");
  {
    FsHookScope hooks(fail_where(Op::Unlink, EACCES, [&](const fs::path& p) { return p == tmp / "tree/a/stuck"; }));
    const auto r = remove_tree(tmp / "tree");
    ASSERT_FALSE(r);
    // "tree/a" and "tree" cannot go either while "stuck" is in them, but the answer names the
    // entry that caused it and not the folders left non-empty.
    EXPECT_EQ(r.error().at, tmp / "tree/a/stuck");
    EXPECT_EQ(r.error().error, errno_code(EACCES));
  }
  // "z" is gone although "a" failed, so one failure does not stop the work on its siblings.
  EXPECT_EQ(names_in(tmp / "tree"), std::set<std::string>{"a"});
  EXPECT_EQ(names_in(tmp / "tree/a"), std::set<std::string>{"stuck"});
  {
    // The contents can now be removed and only the top folder is refused, which shows that the
    // root of the tree is reported like any entry below it.
    FsHookScope hooks(fail_where(Op::RemoveDir, EBUSY, [&](const fs::path& p) { return p == tmp / "tree"; }));
    const auto r = remove_tree(tmp / "tree");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().at, tmp / "tree");
    EXPECT_EQ(r.error().error, errno_code(EBUSY));
  }
  ASSERT_TRUE(remove_tree(tmp / "tree"));
  EXPECT_FALSE(fs::exists(tmp / "tree"));

  // Far deeper than the descriptors a process may hold.
  testing_support::make_deep_chain(tmp / "deep", 3000);
  // The limit is lowered in a child so that the test process keeps its own descriptors. With 3000
  // levels and 32 descriptors, holding one open for each level would fail.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit few{32, 32};
    // _exit skips destructors, so the child's copy of the TempDir does not delete the folder the
    // parent still uses. Code 2 means the limit could not be set, code 1 that the removal failed.
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(2);
    ::_exit(remove_tree(tmp / "deep") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // WIFEXITED also catches a child killed by a signal, as recursion that overflows the stack would
  // cause.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(fs::exists(tmp / "deep"));
}

/*
 * Checks reads that are bounded by size and limited to regular files, with failures arriving as
 * errno codes in the result. The tests go from the one-call readers to an open RegularFile, and
 * then make the open itself fail through a hook to see that both routes report it. Each test makes
 * its files in a temporary folder of its own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/regular_file.hpp"
#include "testing/fs_hooks.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace platform::fs;

TEST(RegularFile, CapsAndTruncationFlag) {
  testing_support::TempDir tmp;
  const auto p = tmp.write("a.bin", "0123456789");
  struct Case {
    std::size_t cap;
    std::string bytes;
    bool truncated;
  };
  // The file has ten bytes. Cap 9 cuts it and sets the flag, while cap 10 returns everything with
  // the flag clear: truncated means that bytes were left over, not that the cap was reached.
  for (const Case& c : {Case{0, "", true}, Case{4, "0123", true}, Case{9, "012345678", true},
                        Case{10, "0123456789", false}, Case{11, "0123456789", false}}) {
    auto r = read_regular_capped(p, c.cap);
    ASSERT_TRUE(r) << c.cap;
    EXPECT_EQ(r->bytes, c.bytes) << c.cap;
    EXPECT_EQ(r->truncated, c.truncated) << c.cap;
  }
  EXPECT_EQ(read_regular_whole(p, 10).value(), "0123456789");
  // The whole-file reader refuses instead of cutting: one byte over the limit gives EFBIG and no
  // partial text. An empty file passes even with a limit of 0.
  EXPECT_EQ(read_regular_whole(p, 9).error(), errno_code(EFBIG));
  EXPECT_EQ(read_regular_whole(tmp.write("empty", ""), 0).value(), "");
}

TEST(RegularFile, RefusesWhatIsNotARegularFile) {
  testing_support::TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  // A pipe without a writer would block a plain open; here it is refused at once.
  EXPECT_EQ(read_regular_capped(tmp / "pipe", 16).error(), errno_code(EINVAL));
  EXPECT_EQ(read_regular_capped(tmp.path(), 16).error(), errno_code(EINVAL));
  // A device that never runs out of bytes is refused for its kind, although the cap would have
  // ended the read.
  EXPECT_EQ(read_regular_capped("/dev/zero", 16).error(), errno_code(EINVAL));
  EXPECT_EQ(read_regular_capped(tmp / "missing", 16).error(), errno_code(ENOENT));
  // A link to a regular file is followed.
  fs::create_symlink(tmp.write("real", "abc"), tmp / "link");
  EXPECT_EQ(read_regular_whole(tmp / "link", 16).value(), "abc");
}

TEST(RegularFile, ReadAtKeepsMetadataOfTheOpenFile) {
  testing_support::TempDir tmp;
  const auto p = tmp.write("log", "hello world");
  auto f = RegularFile::open(p);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->metadata().size, 11u);
  // Offset 6 of 11 leaves five bytes, so asking for 100 gives a short result. An offset past the
  // end gives an empty success, not an error.
  EXPECT_EQ(f->read_at(6, 100).value(), "world");
  EXPECT_EQ(f->read_at(50, 4).value(), "");
  struct stat st{};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(f->metadata().ino, st.st_ino);
  EXPECT_EQ(f->metadata().dev, st.st_dev);
}

// A refusal injected into the open reaches every reader, and only on its path.
TEST(RegularFile, OpenRefusalFromTheHook) {
  testing_support::TempDir tmp;
  const auto locked = tmp.write("locked", "abc");
  const auto open = tmp.write("open", "abc");
  // The hook lasts until the scope is destroyed at the end of the test. Its predicate holds a
  // reference to locked, which must therefore be declared before the scope.
  testing_support::FsHookScope scope(
      testing_support::fail_where(Op::OpenRead, EACCES, [&](const fs::path& p) { return p == locked; }));
  EXPECT_EQ(RegularFile::open(locked).error(), errno_code(EACCES));
  EXPECT_EQ(read_regular_whole(locked, 16).error(), errno_code(EACCES));
  EXPECT_EQ(read_regular_whole(open, 16).value(), "abc");
  // The lookup is a different operation and still answers.
  EXPECT_TRUE(platform::fs::stat(locked));
}

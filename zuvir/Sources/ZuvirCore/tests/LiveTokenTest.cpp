/*
 * Checks how the key shared with the Live script is generated, validated and kept in its file.
 * loadOrCreate either returns the key it finds or writes a new one in its place, and the tests
 * compare its result with the bytes and mode left on disk. Write failures are provoked through a
 * fake set of file operations that is installed for one scope.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "ZuvirCore/LiveToken.hpp"
#include "ZuvirPlatform/FakeFileOps.hpp"
#include "testing/temp_dir.hpp"

using namespace ZuvirCore;

namespace {

// Binary mode keeps line ends as they are, which the byte-for-byte checks need. A file that can't
// be opened reads as an empty string.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The mask drops the file type and keeps the permission and special bits, so a comparison with
// 0600 is exact. If stat fails, the zeroed struct gives 0, which doesn't match either.
mode_t modeOf(const std::filesystem::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

const std::string key(64, 'a');

}  // namespace

TEST(LiveToken, GeneratedKeysAreValidAndFresh) {
  const std::string a = LiveToken::generate(), b = LiveToken::generate();
  EXPECT_TRUE(LiveToken::isValid(a));
  EXPECT_NE(a, b);
  struct Case {
    std::string text;
    bool valid;
  };
  // Exactly 64 lower-case hex digits: one more, one fewer, a "g" or capitals all fail.
  const Case cases[] = {{key, true},           {std::string(64, 'A'), false}, {std::string(63, 'a'), false},
                        {std::string(65, 'a'), false}, {std::string(63, 'a') + "g", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(LiveToken::isValid(c.text), c.valid) << c.text;
}

TEST(LiveToken, LoadsAValidFileAndReplacesAnythingElse) {
  struct Case {
    const char* what;
    std::optional<std::string> content;  // none: no file
    bool kept;
  };
  // White space around a key is tolerated. Anything else that differs from a valid key is
  // replaced, not repaired, even when 64 good digits come first as in the "\xff" case.
  const Case cases[] = {
      {"valid with a line end", key + "\n", true},
      {"valid inside white space", "  " + key + "\r\n", true},
      {"upper case", std::string(64, 'A'), false},
      {"63 digits", std::string(63, 'a'), false},
      {"65 digits", std::string(65, 'a'), false},
      {"empty", std::string(), false},
      {"not UTF-8", key + "\xff", false},
      {"missing", std::nullopt, false},
  };
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    const auto file = dir / "support" / "live-token";
    if (c.content) {
      dir.write("support/live-token", *c.content);
      // Loosened on purpose, so the 0600 check at the end also proves that a kept file has its
      // mode tightened while its content stays.
      std::filesystem::permissions(file, std::filesystem::perms(0644));
    }
    // In the missing case the support folder doesn't exist either, so the call has to create it
    // too.
    const auto got = LiveToken::loadOrCreate(file);
    ASSERT_TRUE(got) << c.what;
    if (c.kept) {
      EXPECT_EQ(*got, key) << c.what;
      EXPECT_EQ(slurp(file), *c.content) << c.what << ": the file is left byte for byte";
    } else {
      EXPECT_TRUE(LiveToken::isValid(*got)) << c.what;
      EXPECT_NE(*got, key) << c.what;
      EXPECT_EQ(slurp(file), *got) << c.what << ": written without a line end";
      EXPECT_EQ(LiveToken::loadOrCreate(file).value_or(""), *got) << c.what << ": read back unchanged";
    }
    EXPECT_EQ(modeOf(file), 0600u) << c.what;
  }
}

TEST(LiveToken, AFailedWriteReachesTheCallerAndLeavesTheOldFile) {
  testing_support::TempDir dir;
  const auto file = dir.write("live-token", "not a key");
  ZuvirPlatform::FakeFileOps ops;
  // Failing the rename lets the earlier steps of the write succeed. The old file must survive, and
  // the new content must not stay behind under another name.
  ops.fail(ZuvirPlatform::FakeFileOps::Op::rename, EACCES);
  ZuvirPlatform::ScopedFileOps scoped(ops);
  EXPECT_FALSE(LiveToken::loadOrCreate(file));
  EXPECT_EQ(slurp(file), "not a key");
  // Counts the folder's entries: the original file should be the only one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
      << "no temporary left behind";
}

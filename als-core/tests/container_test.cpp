/*
 * Checks how a set file is classified by size and first bytes, how a gzip stream is opened and
 * decoded, and what text the errors show. Cases write small files into a temporary folder, then
 * pass the path to file_status_with or open_gzip. Where a real file can't easily produce a
 * condition, filesystem hooks fake it. Those hooks are shared by the whole process, so a scope
 * object installs them and clears them when the test ends.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "als_core/cloud.hpp"
#include "als_core/container.hpp"
#include "als_core/error.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core;
using container::ContainerStatus;
using O = ContainerStatus::Outcome;
namespace fs = std::filesystem;

namespace {

// The destructor runs even when a failed ASSERT leaves the test early, so hooks can't leak into
// the next test. It resets to empty hooks rather than to the previous ones, so scopes must not be
// nested.
struct HookScope {
  explicit HookScope(platform::fs::Hooks h) { platform::fs::set_hooks_for_tests(std::move(h)); }
  ~HookScope() { platform::fs::set_hooks_for_tests({}); }
};

// These two replace the cloud check, so a result depends only on size and content, or only on the
// placeholder answer.
bool never(const fs::path&, const platform::fs::Metadata&) { return false; }
bool always(const fs::path&, const platform::fs::Metadata&) { return true; }

// Returns whatever was decoded before the end or the failure. On success *error is left untouched,
// which is why callers clear a reused string first.
std::string read_all(container::GzipReader& r, std::string* error = nullptr) {
  std::string out;
  char buf[1000];
  for (;;) {
    auto n = r.read(buf);
    if (!n) {
      if (error) *error = n.error().text;
      return out;
    }
    // Zero bytes means the end of the stream, while a failure arrives as an empty result above.
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

}  // namespace

TEST(ContainerStatus, OutcomesBySizeAndMagic) {
  testing_support::TempDir tmp;
  struct Case {
    std::string content;
    O outcome;
  } cases[] = {
      {"", O::Empty},
      {"\x1f", O::Unreadable},  // the two-byte read ends early
      {"\x1f\x8b", O::Gzip},
      {"\x1f\x8c", O::NotGzip},
      {"<?xml", O::NotGzip},
      {testing_support::gzip("<Ableton/>"), O::Gzip},
  };
  int i = 0;
  for (const auto& c : cases) {
    const auto p = tmp.write("f" + std::to_string(i++) + ".als", c.content);
    const auto s = container::file_status_with(p, never);
    EXPECT_EQ(s.outcome, c.outcome) << "content of " << c.content.size() << " bytes";
    if (c.outcome == O::Unreadable) {
      EXPECT_EQ(s.kind, error::IoErrorKind::UnexpectedEof);
      EXPECT_FALSE(s.message.empty());
    }
  }
}

TEST(ContainerStatus, PlaceholderTestComesBeforeTheSizeTest) {
  testing_support::TempDir tmp;
  EXPECT_EQ(container::file_status_with(tmp.write("a.als", ""), always).outcome, O::CloudPlaceholder);
  // A hex escape takes every hex digit that follows, so the filler after the magic must not start
  // with one; x is safe.
  EXPECT_EQ(container::file_status_with(tmp.write("b.als", "\x1f\x8bxx"), always).outcome, O::CloudPlaceholder);
  // The test sees the metadata of the file the link points at.
  const auto target = tmp.write("c.als", "12345");
  fs::create_symlink(target, tmp / "link.als");
  // Starting at 0 makes the check fail if the callback is never called. The size of the link
  // itself would be the length of the target path, not 5.
  std::uint64_t seen = 0;
  container::file_status_with(tmp / "link.als", [&](const fs::path&, const platform::fs::Metadata& m) {
    seen = m.size;
    return false;
  });
  EXPECT_EQ(seen, 5u);
}

TEST(ContainerStatus, FailuresBecomeUnreadable) {
  testing_support::TempDir tmp;
  const auto missing = container::file_status_with(tmp / "missing.als", never);
  EXPECT_EQ(missing.outcome, O::Unreadable);
  EXPECT_EQ(missing.kind, error::IoErrorKind::NotFound);

  const auto p = tmp.write("denied.als", "\x1f\x8b");
  platform::fs::Hooks h;
  // The operation is ignored, so whichever one touches this path first fails with EACCES. Other
  // paths pass, including the folder used below while the scope is still active.
  h.fail = [p](platform::fs::Op, const fs::path& q) -> std::optional<std::error_code> {
    if (q == p) return platform::fs::errno_code(EACCES);
    return std::nullopt;
  };
  HookScope scope(h);
  const auto denied = container::file_status_with(p, never);
  EXPECT_EQ(denied.outcome, O::Unreadable);
  EXPECT_EQ(denied.kind, error::IoErrorKind::PermissionDenied);
  EXPECT_EQ(denied.message, "Permission denied");

  // A folder has a size but cannot be read as a file.
  const auto dir = container::file_status_with(tmp.mkdir("folder.als"), never);
  EXPECT_EQ(dir.outcome, O::Unreadable);
}

TEST(OpenGzip, ErrorsCarryThePathAndTheirText) {
  testing_support::TempDir tmp;
  const auto empty = tmp.write("empty.als", "");
  auto e = container::open_gzip(empty);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "file is empty (0 bytes): " + empty.string());

  const auto plain = tmp.write("plain.als", "<Ableton/>");
  e = container::open_gzip(plain);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "not a gzip file: " + plain.string());

  const auto one = tmp.write("one.als", "\x1f");
  e = container::open_gzip(one);
  ASSERT_FALSE(e);
  ASSERT_TRUE(e.error().is<error::Io>());
  EXPECT_EQ(e.error().as<error::Io>().error.kind, error::IoErrorKind::UnexpectedEof);
  EXPECT_EQ(e.error().message(), "io error at " + one.string() + ": failed to fill whole buffer");

  // An empty file marked as a placeholder by the legacy attribute.
  platform::fs::Hooks h;
  h.xattr = [](const fs::path&, std::string_view name) -> std::optional<std::string> {
    if (name == cloud::kDropboxPlaceholderAttr) return std::string("1");
    return std::nullopt;
  };
  // The same empty file gave "file is empty" above. With the attribute present, the placeholder
  // answer must win over the size.
  HookScope scope(h);
  e = container::open_gzip(empty);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "cloud placeholder, not downloaded: " + empty.string());
}

TEST(OpenGzip, DecodesAndReportsDamageWhenRead) {
  testing_support::TempDir tmp;
  std::string doc;
  // Gives 468890 bytes of text, so read_all needs at least 469 rounds of its 1000-byte buffer.
  for (int i = 0; i < 20000; ++i) doc += "<Value Value=\"" + std::to_string(i) + "\" />\n";
  const std::string z = testing_support::gzip(doc);

  auto r = container::open_gzip(tmp.write("ok.als", z));
  ASSERT_TRUE(r);
  EXPECT_EQ(read_all(*r), doc);
  // The count must cover the whole file, including the gzip trailer after the last decoded byte.
  EXPECT_EQ(r->compressed_read(), z.size());

  // Only the magic: the decoder fails at the first read, not at open.
  r = container::open_gzip(tmp.write("magic.als", "\x1f\x8b"));
  ASSERT_TRUE(r);
  std::string err;
  EXPECT_EQ(read_all(*r, &err), "");
  EXPECT_FALSE(err.empty());

  // Truncated: what was decoded comes first, then an error.
  r = container::open_gzip(tmp.write("cut.als", z.substr(0, z.size() / 2)));
  ASSERT_TRUE(r);
  err.clear();
  const auto part = read_all(*r, &err);
  EXPECT_FALSE(err.empty());
  // Compares only the first part.size() characters, since the amount decoded before the cut is not
  // fixed.
  EXPECT_EQ(doc.compare(0, part.size(), part), 0);

  // A damaged checksum is found at the end of the stream.
  std::string bad = z;
  // A gzip stream ends with a 4-byte checksum and then a 4-byte length, both little-endian. Six
  // from the end is the third checksum byte.
  bad[bad.size() - 6] ^= 0x55;
  r = container::open_gzip(tmp.write("crc.als", bad));
  ASSERT_TRUE(r);
  err.clear();
  read_all(*r, &err);
  EXPECT_NE(err.find("corrupt gzip stream: incorrect data check"), std::string::npos) << err;
  // So is a damaged length, and a trailer that ends early.
  bad = z;
  // This is the third length byte, so flipping its low bit turns 468890 into 403354. The checksum
  // still matches, and the length check is the one that fails.
  bad[bad.size() - 2] ^= 0x01;
  r = container::open_gzip(tmp.write("len.als", bad));
  ASSERT_TRUE(r);
  err.clear();
  read_all(*r, &err);
  EXPECT_NE(err.find("corrupt gzip stream: incorrect length check"), std::string::npos) << err;
  // Leaves the checksum and one length byte. All the text comes before the trailer, so it is
  // returned in full together with the error.
  r = container::open_gzip(tmp.write("short.als", z.substr(0, z.size() - 3)));
  ASSERT_TRUE(r);
  err.clear();
  EXPECT_EQ(read_all(*r, &err), doc);
  EXPECT_FALSE(err.empty());

  // A bad header byte after the magic.
  std::string header = z;
  // The third byte names the compression method, and gzip uses 8 for deflate. The magic is intact,
  // so the open succeeds and the read fails.
  header[2] = 0x07;
  r = container::open_gzip(tmp.write("hdr.als", header));
  ASSERT_TRUE(r);
  err.clear();
  read_all(*r, &err);
  EXPECT_FALSE(err.empty());
}

TEST(AlsError, DisplayTexts) {
  const fs::path p = "/Music/Song.als";
  EXPECT_EQ(error::AlsError(error::Xml{"bad"}).message(), "xml error: bad");
  EXPECT_EQ(error::AlsError(error::Attr{"dup"}).message(), "attribute error: dup");
  EXPECT_EQ(error::AlsError(error::NotAbletonSet{}).message(), "not an Ableton Live set (no <Ableton> root element)");
  EXPECT_EQ(error::AlsError(error::TooLarge{error::kElementWhat, error::kElementCap}).message(),
            "the set is damaged: one XML element or text is larger than 100663296 bytes");
  EXPECT_EQ(error::AlsError(error::TooLarge{error::kSetWhat, error::kTotalCap}).message(),
            "the set is damaged: the decompressed set is larger than 4294967296 bytes");
  EXPECT_EQ(error::AlsError(error::TooDeep{1024}).message(), "the set is damaged: its elements nest more than 1024 deep");
  // The braces must come through unchanged, so the text is not treated as a format string.
  EXPECT_EQ(error::AlsError(error::Message{"as is {}"}).message(), "as is {}");
  EXPECT_EQ(error::AlsError(error::Io{p, error::IoError::from_errno(ENOENT)}).message(),
            "io error at /Music/Song.als: No such file or directory");
  // Invalid UTF-8 in a path is shown with replacement characters.
  EXPECT_EQ(error::AlsError(error::NotGzip{fs::path("/a\xff.als")}).message(), "not a gzip file: /a\xEF\xBF\xBD.als");
}

// A set replaced by a named pipe after its size was looked up must not hang the
// scan that opens it: the open does not wait for a writer.
TEST(Container, NamedPipeSwappedInAfterTheSizeCheckDoesNotBlock) {
  testing_support::TempDir tmp;
  const auto pipe = tmp / "Song.als";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  platform::fs::Hooks hooks;
  // A pipe normally reports size 0 and would be taken for an empty file before being opened. A
  // nonzero size lets the code reach the open.
  hooks.adjust = [&](const fs::path& p, platform::fs::Metadata& m) {
    if (p == pipe) m.size = 4096;
  };
  HookScope scope(hooks);
  EXPECT_EQ(container::file_status_with(pipe, never).outcome, O::Unreadable);
  auto reader = container::open_gzip(pipe);
  // Either result of the open is accepted. With no writer a successful open must yield no data,
  // and the main point is that each call returns.
  if (reader) {
    std::string error;
    EXPECT_EQ(read_all(*reader, &error), "");
  }
}

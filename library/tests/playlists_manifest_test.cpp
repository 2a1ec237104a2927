// The playlist folder's manifest: its exact bytes, strict reading, the
// legacy name and writes that never interleave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "library/playlists/playlists.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace pl = library::playlists;
namespace fs = std::filesystem;
using testing_support::TempDir;

// Binary mode keeps line ends as they are, which an exact comparison needs. A file that cannot be
// opened reads as an empty string, so the write is asserted before its bytes are compared.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Holds what the encoder must take care with: quotes, a backslash, a tab, letters beyond ASCII, a
// size of 0 and absent times. Its output is compared with the golden file, so a change here needs
// the same change there.
pl::Manifest sample_manifest() {
  pl::Manifest m;
  m.playlist_id = 7;
  m.playlist_name = "Dusty \"Loops\" \\ Caf\u00e9";
  m.updated_at = 1'700'000'100;
  // The braces fill the fields by position. The fifth and sixth values are the optional times,
  // while the last is a plain number whose 0 is not "absent".
  m.items = {{"s5", "kick (2).wav", "/Samples/Dr\u00fcms/kick.wav", 4096, 1'600'000'000, 1'600'000'000, 1'700'000'000},
             {"s6", "tab\tname.wav", "/Samples/tab\tname.wav", 0, std::nullopt, std::nullopt, 0}};
  return m;
}

// This is the path, not the content. The two literals are joined at compile time, so the macro has
// to expand to a string literal.
const std::string kGolden = QUORVELLE_TEST_DATA "/playlist_manifest.json";

TEST(PlaylistManifest, WritesTheExactBytesAndReadsThemBack) {
  TempDir dir;
  ASSERT_TRUE(pl::write_manifest(dir.path(), sample_manifest()));
  const std::string written = slurp(dir / ".quorvelle-playlist.json");
  EXPECT_EQ(written, slurp(kGolden));
  EXPECT_EQ(pl::read_manifest(dir.path()), sample_manifest());

  pl::Manifest empty;
  empty.playlist_name = "x";
  // Pins the layout of a default manifest: two-space indent, an empty list on one line and no line
  // end after the last brace.
  EXPECT_EQ(*pl::encode_manifest(empty),
            "{\n  \"manifest_version\": 1,\n  \"playlist_id\": 0,\n  \"playlist_name\": \"x\",\n  \"written_by\": "
            "\"quorvelle 1.0.1\",\n  \"updated_at\": 0,\n  \"items\": []\n}");
  pl::Manifest bad = empty;
  // The byte 0xff occurs nowhere in valid UTF-8, so the name cannot be written as JSON text and
  // encoding fails.
  bad.playlist_name = "\xff";
  EXPECT_FALSE(pl::encode_manifest(bad));
  EXPECT_FALSE(pl::write_manifest(dir.path(), bad));
  EXPECT_EQ(pl::read_manifest(dir.path()), sample_manifest());  // the failed write changed nothing
}

TEST(PlaylistManifest, ReadsOnlyWellFormedManifests) {
  const std::string item =
      R"({"entity_key": "s1", "file": "a.wav", "source": "/a.wav", "size": 3, "source_mtime": 5, "copy_mtime": 6, "copied_at": 9})";
  // The head is placed directly before playlist_id, so unless it is empty it must end in a comma.
  // An empty head gives a document without a version.
  const auto doc = [](const std::string& head, const std::string& items) {
    return "{" + head + R"("playlist_id": 1, "playlist_name": "P", "written_by": "w", "updated_at": 2, "items": [)" +
           items + "]}";
  };
  const std::string v1 = R"("manifest_version": 1, )";
  struct Case {
    const char* what;
    std::string text;
    bool reads;
  };
  // The limits are tried on both sides: 4294967295 is the largest unsigned 32-bit version and
  // reads, one more does not. The refused size 9223372036854775808 is one past the largest signed
  // 64-bit number.
  const Case cases[] = {
      {"plain", doc(v1, item), true},
      {"keys in another order, white space around", " \n" + doc(v1, item) + " \t\r\n", true},
      {"an extra key", doc(v1 + R"("colour": "red", )", item), true},
      {"item times missing or null",
       doc(v1, R"({"entity_key": "s1", "file": "a.wav", "source": "/a", "size": 3, "copy_mtime": null, "copied_at": 9})"),
       true},
      {"the largest version", doc(R"("manifest_version": 4294967295, )", ""), true},
      {"version -1", doc(R"("manifest_version": -1, )", item), false},
      {"version past 32 bits", doc(R"("manifest_version": 4294967296, )", item), false},
      {"version as text", doc(R"("manifest_version": "1", )", item), false},
      {"no version", doc("", item), false},
      {"a repeated key", doc(v1 + v1, item), false},
      {"text after the object", doc(v1, item) + " x", false},
      {"a fractional size", doc(v1, R"({"entity_key": "s1", "file": "a", "source": "/a", "size": 3.0, "copied_at": 9})"),
       false},
      {"a size past 64 bits",
       doc(v1, R"({"entity_key": "s1", "file": "a", "source": "/a", "size": 9223372036854775808, "copied_at": 9})"),
       false},
      {"an item without its file", doc(v1, R"({"entity_key": "s1", "source": "/a", "size": 3, "copied_at": 9})"), false},
      {"one bad item of two", doc(v1, item + R"(, {"entity_key": 5})"), false},
      {"an array", "[]", false},
      {"not UTF-8", doc(v1, item).replace(30, 1, "\xff"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(pl::parse_manifest(c.text).has_value(), c.reads) << c.what;

  const auto m = *pl::parse_manifest(doc(v1, R"({"entity_key": "s1", "file": "a", "source": "/a", "size": 3, "copied_at": 9})"));
  // A missing time stays absent and is not read as 0, which would be a real time.
  EXPECT_FALSE(m.items[0].source_mtime);
  EXPECT_FALSE(m.items[0].copy_mtime);

  // An extra key is gone once the manifest is written again.
  TempDir dir;
  dir.write(".quorvelle-playlist.json", doc(v1 + R"("colour": "red", )", item));
  ASSERT_TRUE(pl::write_manifest(dir.path(), *pl::read_manifest(dir.path())));
  EXPECT_EQ(slurp(dir / ".quorvelle-playlist.json").find("colour"), std::string::npos);
}

TEST(PlaylistManifest, LegacyNameIsReadThenReplaced) {
  TempDir dir;
  pl::Manifest legacy = sample_manifest();
  legacy.written_by = "pellowyn 0.9";
  // The legacy file is placed by hand, because write_manifest writes under the current name.
  dir.write(".pellowyn-playlist.json", *pl::encode_manifest(legacy));
  EXPECT_EQ(pl::read_manifest(dir.path()), legacy);

  // Both names: the current one wins.
  pl::Manifest current = sample_manifest();
  // One item fewer makes the two files differ, so the comparison tells which of them was read.
  current.items.pop_back();
  dir.write(".quorvelle-playlist.json", *pl::encode_manifest(current));
  EXPECT_EQ(pl::read_manifest(dir.path()), current);

  // A broken current manifest is no manifest; the legacy one is not read instead.
  dir.write(".quorvelle-playlist.json", "{");
  EXPECT_FALSE(pl::read_manifest(dir.path()));

  fs::remove(dir / ".quorvelle-playlist.json");
  // With the current file gone the legacy one is read again. Writing it back creates the current
  // name and removes the old.
  ASSERT_TRUE(pl::write_manifest(dir.path(), *pl::read_manifest(dir.path())));
  EXPECT_FALSE(fs::exists(dir / ".pellowyn-playlist.json"));
  // The writer's name is carried over from what was read, not replaced by the program that writes
  // now.
  EXPECT_EQ(pl::read_manifest(dir.path())->written_by, "pellowyn 0.9");
}

TEST(PlaylistManifest, OversizedFileIsNoManifest) {
  TempDir dir;
  const auto p = dir.write(".quorvelle-playlist.json", *pl::encode_manifest(sample_manifest()));
  // Growing the file pads it with zero bytes to one byte over the cap.
  fs::resize_file(p, pl::kManifestCap + 1);
  EXPECT_FALSE(pl::read_manifest(dir.path()));
}

TEST(PlaylistManifest, ConcurrentEditsNeverInterleave) {
  TempDir dir;
  pl::Manifest start;
  ASSERT_TRUE(pl::write_manifest(dir.path(), start));
  // Each edit reads, appends its entry and writes under the folder's lock:
  // no entry may be lost and no temporary file left.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // The lock must be taken before the read and held past the write. Around the write alone,
        // two threads could read the same list and the later write would drop the other's entry.
        const pl::ManifestLock lock(dir.path());
        auto m = *pl::read_manifest(dir.path());
        m.items.push_back({std::to_string(t) + "-" + std::to_string(i), "f", "/s", 1, 1, 1, 1});
        // A failed assertion leaves only this thread's function, and the lock is released on the
        // way out, so the other threads can finish.
        ASSERT_TRUE(pl::write_manifest(dir.path(), m));
      }
    });
  }
  for (auto& t : threads) t.join();
  // Four threads with five edits each make 20 entries. Fewer would mean that an edit was
  // overwritten.
  EXPECT_EQ(pl::read_manifest(dir.path())->items.size(), 20u);
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename(), ".quorvelle-playlist.json");
}

}  // namespace

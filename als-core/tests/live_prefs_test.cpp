#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>

#include "als_core/live_prefs.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core::live_prefs;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

// UTF-16LE bytes of a Latin-1 text given as code points.
std::string u16(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>((c >> 8) & 0xFF);
  }
  return out;
}
std::string u16(std::string_view ascii) {
  std::u32string s(ascii.begin(), ascii.end());
  return u16(std::u32string_view(s));
}

std::string le32(std::uint32_t n) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  return out;
}

// A render record whose value sits `gap` bytes after "Directory".
std::string render_record(std::string_view gap, std::string_view value_bytes) {
  return std::string("\x01\x02RenderAudioPrefs\x05junkDirectory") + std::string(gap) + std::string(value_bytes);
}

}  // namespace

TEST(LivePrefsStrings, RunsOfPrintableCodeUnits) {
  EXPECT_EQ(utf16_strings(u16("ABCD")), Strings{"ABCD"});
  EXPECT_EQ(utf16_strings(u16("ABC")), Strings{});
  EXPECT_EQ(utf16_strings("\x07" + u16("ABCD")), Strings{"ABCD"});  // odd offset
  EXPECT_EQ(utf16_strings(u16(U"ABCD\u0142EFGH")), (Strings{"ABCD", "EFGH"}));
  EXPECT_EQ(utf16_strings(u16(U"ABCD\u007FEFG")), Strings{"ABCD"});
  EXPECT_EQ(utf16_strings(u16(U"caf\u00E9s")), Strings{"caf\xC3\xA9s"});
  EXPECT_EQ(utf16_strings(u16("ABCD") + "E"), Strings{"ABCD"});  // the stray byte is dropped
  // A short run is dropped and the scan goes on from the next byte.
  EXPECT_EQ(utf16_strings(u16("AB") + "\x01\x01" + u16("WXYZ")), Strings{"WXYZ"});
  EXPECT_EQ(utf16_strings(""), Strings{});
  EXPECT_EQ(utf16_strings(std::string(1, '\0')), Strings{});
}

TEST(LivePrefsPaths, AbsoluteSetPaths) {
  for (const char* ok : {"/Users/me/Music/Song.ALS", "/a.als", "C:/x/y.Als", "c:\\x\\y.als"}) {
    EXPECT_EQ(absolute_als(ok), std::string(ok)) << ok;
  }
  for (const char* bad : {"Song.als", "/x/Song.als.bak", "C:Song.als", "1:/x.als", "", ".als", "/x/Song.alx"}) {
    EXPECT_EQ(absolute_als(bad), std::nullopt) << bad;
  }
}

TEST(LivePrefsRecent, EachSetOnceInFirstOrder) {
  const std::string data = "hdr" + u16("/Users/me/B.als") + "\x01" + u16("relative.als") + "\x02\x03" +
                           u16("/Users/me/A.als") + "xx" + u16("/Users/me//B.als") + u16("/not a set");
  EXPECT_EQ(recent_docs(data), (std::vector<fs::path>{"/Users/me/B.als", "/Users/me/A.als"}));
  EXPECT_TRUE(recent_docs("nothing here").empty());
}

TEST(LivePrefsCrash, SkipsLivesOwnCopies) {
  const std::string crash = u16("/Users/me/Library/Preferences/Ableton/Live 12/Crash/x.als");
  const std::string base = u16("/Users/me/Music/Ableton/BaseFiles/y.als");
  const std::string win = u16("C:\\Users\\me\\Crash\\z.als");
  const std::string real = u16("/Users/me/Music/Song.als");
  EXPECT_EQ(crash_original("\x09" + crash + "\x09" + base + "\x09" + win + "\x09" + real + "\x09" +
                           u16("/Users/me/Other.als")),
            fs::path("/Users/me/Music/Song.als"));
  EXPECT_EQ(crash_original(crash + "\x09" + base + "\x09" + win), std::nullopt);
  // Only whole folder names count.
  EXPECT_EQ(crash_original(u16("/x/Crashes/a.als")), fs::path("/x/Crashes/a.als"));
}

TEST(LivePrefsRender, RecordValue) {
  const std::string dir = "/Users/me/Exports";
  EXPECT_EQ(render_directory(render_record("", le32(dir.size()) + u16(dir))), dir);
  // Value some bytes after the name; earlier positions read implausible counts.
  EXPECT_EQ(render_directory(render_record("\xFF\xFF\xFF", le32(dir.size()) + u16(dir))), dir);
  EXPECT_EQ(render_directory(render_record("", le32(10) + u16("C:\\Exports"))), "C:\\Exports");
  // A relative first value ends the search even though an absolute one follows.
  EXPECT_EQ(render_directory(render_record("", le32(4) + u16("rel/") + le32(dir.size()) + u16(dir))), std::nullopt);
  EXPECT_EQ(render_directory(render_record("", le32(0) + le32(dir.size()) + u16(dir))), std::nullopt);
  // A count above 4,096 moves on to the next byte.
  EXPECT_EQ(render_directory(render_record("", le32(5000) + le32(dir.size()) + u16(dir))), dir);
  EXPECT_EQ(render_directory(render_record(le32(4097), le32(dir.size()) + u16(dir))), dir);
  // A count of exactly 4,096 is still a value.
  const std::string longest = "/" + std::string(4095, 'a');
  EXPECT_EQ(render_directory(render_record("", le32(4096) + u16(longest))), longest);
  // Value at the last of the 16 positions after the name, then one beyond them.
  EXPECT_EQ(render_directory(render_record(std::string(15, '\xFF'), le32(dir.size()) + u16(dir))), dir);
  // Value beyond the 16 positions after the name.
  EXPECT_EQ(render_directory(render_record(std::string(16, '\xFF'), le32(dir.size()) + u16(dir))), std::nullopt);
  // Count that runs past the data, then the end of the data.
  EXPECT_EQ(render_directory(render_record("", le32(100) + u16(dir))), std::nullopt);
  EXPECT_EQ(render_directory("Directory RenderAudioPrefs" + le32(4) + u16("/abc")), std::nullopt);
  EXPECT_EQ(render_directory("RenderAudioPrefs"), std::nullopt);
  EXPECT_EQ(render_directory("short"), std::nullopt);
}

TEST(LivePrefsRead, CappedRegularFilesOnly) {
  testing_support::TempDir tmp;
  std::string big(5 * 1024 * 1024, '\0');
  const std::string early = u16("/early/a.als"), late = u16("/late/b.als");
  big.replace(100, early.size(), early);
  big.replace(kReadCap + 100, late.size(), late);
  const auto p = tmp.write("Preferences.cfg", big);
  const auto bytes = read_capped(p, kReadCap);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), kReadCap);
  EXPECT_EQ(recent_docs(*bytes), std::vector<fs::path>{"/early/a.als"});
  EXPECT_EQ(read_capped(p, SIZE_MAX)->size(), kReadCap);  // never past the fixed cap
  EXPECT_EQ(read_capped(p, 10)->size(), 10u);

  EXPECT_EQ(read_capped(tmp / "missing", kReadCap), std::nullopt);
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(read_capped(tmp / "pipe", kReadCap), std::nullopt);
  EXPECT_EQ(read_capped(tmp.path(), kReadCap), std::nullopt);
}

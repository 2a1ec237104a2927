/*
 * Runs the library code against real files in a temporary folder: bounded reads, Live's
 * Library.cfg, the scan for presets and racks, and the parallel loops the scan is spread over. The
 * configuration yields a project path, packs and places; these become scan roots, the walk turns
 * files under them into items, and reading the presets gives stamps that serve as the cache of the
 * next scan. Several tests compare two routes to one result, such as one thread against many.
 * Placeholder marks outlive the call that sets them, so tests clear them, while file operation
 * fakes end with their scope.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "runtime/Parallel.hpp"
#include "ZuvirCore/ByteScan.hpp"
#include "ZuvirCore/FileScanner.hpp"
#include "ZuvirCore/LibraryGroups.hpp"
#include "ZuvirCore/LiveLibraryInfo.hpp"
#include "ZuvirCore/PluginBundles.hpp"
#include "ZuvirCore/PluginCatalog.hpp"
#include "ZuvirCore/PresetTargets.hpp"
#include "ZuvirCore/SearchIndex.hpp"
#include "ZuvirCore/SmallFile.hpp"
#include "ZuvirPlatform/Dataless.hpp"
#include "ZuvirPlatform/FakeFileOps.hpp"
#include "ZuvirPlatform/Folders.hpp"
#include "testing/library_cfg_builder.hpp"
#include "testing/preset_file_builder.hpp"
#include "testing/temp_dir.hpp"

using namespace ZuvirCore;
namespace fs = std::filesystem;
namespace pf = testing_support::presets;
using testing_support::TempDir;
using Folder = LiveLibraryInfo::Folder;

namespace {

// A Library.cfg as Live writes it; values are escaped by the writer.
std::string libraryCfg(std::optional<std::string> projectPath, const std::vector<Folder>& packs = {},
                       const std::vector<Folder>& places = {}) {
  // Turns the scanner's folder type into the name and path pairs the builder takes, for packs and
  // places alike.
  const auto named = [](const std::vector<Folder>& folders) {
    testing_support::NamedPaths out;
    for (const auto& f : folders) out.emplace_back(f.name, f.path);
    return out;
  };
  return testing_support::library_cfg(projectPath, named(packs), named(places));
}

// Sets access and modification time together. The assertion is fatal for this helper alone: a
// failure is reported, but the calling test goes on.
void setTime(const fs::path& path, time_t seconds, long nanos = 0) {
  const struct timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Sorted, so comparisons of these ids say which items were found and nothing about the order they
// were found in.
std::vector<std::string> ids(const std::vector<LaunchItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.id);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// ---- bounded reads ------------------------------------------------------------------

TEST(SmallFile, ReadsOnlyRegularFilesWithinTheLimit) {
  TempDir dir;
  const std::string big(200'000, 'b');  // several read chunks
  dir.write("exact", "12345");
  dir.write("over", "123456");
  dir.write("empty", "");
  dir.write("big", big);
  dir.write("cloud", "abc");
  dir.mkdir("folder");
  fs::create_symlink(dir / "exact", dir / "link");
  // Opening a pipe for reading normally waits for a writer, and none ever comes here. A reader
  // that did so would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Stands in for a file whose content is still in the cloud; reading it would start a download.
  ZuvirPlatform::Dataless::markForTesting(dir / "cloud");

  struct Case {
    const char* name;
    std::size_t limit;
    std::optional<std::string> want;
  };
  // The limit is inclusive: five bytes pass a limit of 5, six do not. An empty file is empty text,
  // distinct from the missing value that stands for a refusal. A link to a regular file is
  // followed.
  const Case cases[] = {
      {"exact", 5, "12345"}, {"over", 5, std::nullopt}, {"empty", 5, ""},        {"big", big.size(), big},
      {"big", big.size() - 1, std::nullopt},            {"cloud", 5, std::nullopt}, {"folder", 1 << 20, std::nullopt},
      {"link", 5, "12345"},  {"fifo", 5, std::nullopt}, {"missing", 5, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SmallFile::read(dir / c.name, c.limit), c.want) << c.name << " " << c.limit;
  ZuvirPlatform::Dataless::clearMarksForTesting();
  // The same file reads normally once the mark is gone, so the mark alone caused the refusal
  // above.
  EXPECT_EQ(SmallFile::read(dir / "cloud", 5), "abc");
}

TEST(SmallFile, GrowthInterruptionsAndFailuresWhileReading) {
  TempDir dir;
  const auto path = dir.write("Library.cfg", std::string(100, 'a'));
  using Op = ZuvirPlatform::FakeFileOps::Op;
  {
    // Another program appends while we read: past the limit means nothing.
    ZuvirPlatform::FakeFileOps ops;
    ZuvirPlatform::ScopedFileOps scope(ops);
    // The file has 100 bytes when opened, within the limit of 120, and 150 once it has grown. The
    // limit must therefore hold for the bytes read and not just for the size asked for beforehand.
    ops.growOnRead("Library.cfg", 50);
    EXPECT_EQ(SmallFile::read(path, 120), std::nullopt);
  }
  {
    ZuvirPlatform::FakeFileOps ops;
    ZuvirPlatform::ScopedFileOps scope(ops);
    ops.fail(Op::read, EINTR, "Library.cfg");  // repeated
    // The 50 bytes added in the block above are really in the file, hence 150. The interrupted
    // read is tried again and loses nothing.
    EXPECT_EQ(SmallFile::read(path, 1000)->size(), 150u);
    // A read that fails part way is no content, not a shorter file.
    ops.fail(Op::read, EIO, "Library.cfg");
    EXPECT_EQ(SmallFile::read(path, 1000), std::nullopt);
    // A failure before the first read, in opening or in asking for the status, gives the same
    // empty result as one during it.
    ops.fail(Op::open, EACCES, "Library.cfg");
    EXPECT_EQ(SmallFile::read(path, 1000), std::nullopt);
    ops.fail(Op::fstat, EIO, "Library.cfg");
    EXPECT_EQ(SmallFile::read(path, 1000), std::nullopt);
  }
}

// ---- Live's library configuration -----------------------------------------------------

TEST(ByteScan, FindsFromAnOffset) {
  struct Case {
    std::string_view needle, haystack;
    std::size_t from;
    std::optional<std::size_t> want;
  };
  // Positions count from the start of the text, not from the offset: searching "xxabab" from 3
  // gives 4. Matches may overlap an earlier one, and an offset past the end finds nothing.
  const Case cases[] = {
      {"ab", "xxabab", 0, 2}, {"ab", "xxabab", 3, 4}, {"ab", "xxabab", 5, std::nullopt}, {"ab", "", 0, std::nullopt},
      {"ab", "a", 0, std::nullopt}, {"aa", "aaa", 1, 1},  {"ab", "ab", 9, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ByteScan::find(c.needle, c.haystack, c.from), c.want) << c.needle << " in " << c.haystack << " @" << c.from;
}

TEST(LiveLibraryInfo, ReadsTagsAttributesAndEntities) {
  // The name must end where the tag's name ends, so "<AB x>" is no match, and the last "<A" is
  // dropped because it never closes.
  EXPECT_EQ(LiveLibraryInfo::tags("A", "<AB x><A y><A z><A", 5), (std::vector<std::string>{"<A y>", "<A z>"}));
  // The last argument caps how many tags are returned.
  EXPECT_EQ(LiveLibraryInfo::tags("A", "<A 1><A 2><A 3>", 2).size(), 2u);
  EXPECT_TRUE(LiveLibraryInfo::tags("A", "<A x", 5).empty());  // no closing ">"
  // A letter outside ASCII continues the name, so the first tag is another element. The invalid
  // byte in the second is replaced by U+FFFD.
  EXPECT_EQ(LiveLibraryInfo::tags("A", "<A\xC3\xA9><A \xFF>", 5), (std::vector<std::string>{"<A \xEF\xBF\xBD>"}));
  // "RelativePath" ends in the wanted name but is a different attribute.
  EXPECT_EQ(LiveLibraryInfo::attr("Path", R"(<X RelativePath="no" Path="yes">)"), "yes");
  EXPECT_EQ(LiveLibraryInfo::attr("Path", R"(Path="first" Path="second")"), "first");
  // Entities stay encoded at this level; parse() is what decodes them, as the table below shows.
  EXPECT_EQ(LiveLibraryInfo::attr("Path", R"(<X Path="a &amp; b">)"), "a &amp; b");
  // A value whose closing quote is missing counts as no value.
  EXPECT_EQ(LiveLibraryInfo::attr("Path", R"(<X Path=")"), std::nullopt);
  EXPECT_EQ(LiveLibraryInfo::attr("Path", R"(<X Path="open>)"), std::nullopt);

  // One Library.cfg text per case: what comes out as project path, packs and places.
  const std::string section = "<UserLibrary><LibraryProject>";
  const std::string end = "</LibraryProject></UserLibrary>";
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> project;
    std::vector<Folder> packs, places;
  };
  // Decoding the ampersand last matters: "&amp;lt;" becomes "&lt;" and stops there, while decoding
  // it first would go on to produce "<". Numeric entities such as "&#38;" stay as they are. Packs
  // and places lose their trailing slashes, down to a single "/" for the root, but the project
  // path keeps its own.
  const Case cases[] = {
      {"written by Live", libraryCfg("/Users/a & b/Music/<x>/", {{"Core \"Library\"", "/Packs/Core/"}}, {{"It's", "/Users/a"}}),
       "/Users/a & b/Music/<x>/", {{"Core \"Library\"", "/Packs/Core"}}, {{"It's", "/Users/a"}}},
      {"ampersand decoded last", section + R"(<ProjectPath Value="/a&amp;lt;b&apos;&#38;" />)" + end, "/a&lt;b'&#38;", {}, {}},
      {"project path outside the section", R"(<ProjectPath Value="/out" />)" + section + end, std::nullopt, {}, {}},
      {"section never closed", section + R"(<ProjectPath Value="/in" />)", std::nullopt, {}, {}},
      {"first ProjectPath tag only", section + R"(<ProjectPath Other="1" /><ProjectPath Value="/second" />)" + end,
       std::nullopt, {}, {}},
      {"longer element names skipped",
       R"(<UserFolderInfoList><UserFolderInfoX Path="/x" DisplayName="X" /><UserFolderInfo Path="/y" DisplayName="Y" />)",
       std::nullopt, {}, {{"Y", "/y"}}},
      {"trailing slashes",
       R"(<UserFolderInfo Path="/p///" DisplayName="P" /><UserFolderInfo Path="/" DisplayName="Root" /><UserFolderInfo Path="//" DisplayName="R2" />)",
       std::nullopt, {}, {{"P", "/p"}, {"Root", "/"}, {"R2", "/"}}},
      {"entries without both attributes or with an open value dropped",
       R"(<LibrarySliceInfo Path="/a" /><LibrarySliceInfo DisplayName="B" /><LibrarySliceInfo DisplayName="C" Path="/c /><LibrarySliceInfo Path="/d" DisplayName="D" />)",
       std::nullopt, {{"D", "/d"}}, {}},
      {"longer attribute name before the real one",
       R"(<LibrarySliceInfo MainPath="/wrong" Path="/right" PackDisplayName="no" DisplayName="Pack" />)", std::nullopt,
       {{"Pack", "/right"}}, {}},
  };
  for (const auto& c : cases) {
    const auto info = LiveLibraryInfo::parse(c.text);
    EXPECT_EQ(info.projectPath, c.project) << c.what;
    EXPECT_EQ(info.packs, c.packs) << c.what;
    EXPECT_EQ(info.places, c.places) << c.what;
  }
}

TEST(LiveLibraryInfo, ChoosesTheMostRecentlyUsedLive) {
  TempDir dir;
  const fs::path root = dir / "prefs";
  // Points the home folder into the temporary one, so the default project path can be predicted
  // and the machine's own library plays no part.
  ZuvirPlatform::Folders::ScopedFolders folders(dir / "home");
  const std::string fallback = (dir / "home/Music/Ableton").string();

  // No Live folder at all, or none with a Library.cfg.
  dir.write("prefs/Live 11/Log.txt", "x");
  // Live 11 has a log but no Library.cfg, so it does not count and the default applies.
  auto info = LiveLibraryInfo::current(root);
  EXPECT_EQ(info, (LiveLibraryInfo{fallback, {}, {}}));
  EXPECT_EQ(info.userLibrary(), fs::path(fallback) / "User Library");
  EXPECT_EQ(info.remoteScripts(), fs::path(fallback) / "User Library/Remote Scripts");
  EXPECT_EQ(LiveLibraryInfo::current(dir / "nowhere"), info);
  // Without a project path there is nothing to derive the two folders from. current() avoids this
  // case by filling in the default.
  EXPECT_EQ(LiveLibraryInfo().userLibrary(), std::nullopt);
  EXPECT_EQ(LiveLibraryInfo().remoteScripts(), std::nullopt);

  // Live 11's log is newer, though its Library.cfg is older: it wins.
  setTime(dir.write("prefs/Live 11/Library.cfg", libraryCfg("/eleven")), 1000);
  setTime(dir / "prefs/Live 11/Log.txt", 5000);
  // By library file Live 12 would win, 4000 against 1000. The logs say 3000 against 5000, and they
  // are asked first.
  setTime(dir.write("prefs/Live 12/Library.cfg", libraryCfg("/twelve")), 4000);
  setTime(dir.write("prefs/Live 12/Log.txt", "x"), 3000);
  EXPECT_EQ(LiveLibraryInfo::current(root).projectPath, "/eleven");
  // Without a log, the preferences date a folder, one nanosecond being enough.
  fs::remove(dir / "prefs/Live 12/Log.txt");
  // Live 11's log stands at 5000 seconds exactly, so dates cut to whole seconds would tie here and
  // the older name would win.
  setTime(dir.write("prefs/Live 12/Preferences.cfg", "x"), 5000, 1);
  EXPECT_EQ(LiveLibraryInfo::current(root).projectPath, "/twelve");
  // Then the library file itself; on equal dates the first folder by name stays.
  fs::remove(dir / "prefs/Live 12/Preferences.cfg");
  // Now both folders are dated 5000: Live 11 by its log, Live 12 by its library file.
  setTime(dir / "prefs/Live 12/Library.cfg", 5000);
  EXPECT_EQ(LiveLibraryInfo::current(root).projectPath, "/eleven");
  setTime(dir / "prefs/Live 12/Library.cfg", 5001);
  EXPECT_EQ(LiveLibraryInfo::current(root).projectPath, "/twelve");

  // No project path: the default, with the packs and places the file lists.
  dir.write("prefs/Live 12/Library.cfg", libraryCfg(std::nullopt, {{"Pack", "/p"}}, {{"Place", "/q"}}));
  // Writing the file again gave it the current time, so the date is set back to a known one that
  // is still the newest.
  setTime(dir / "prefs/Live 12/Library.cfg", 6000);
  EXPECT_EQ(LiveLibraryInfo::current(root), (LiveLibraryInfo{fallback, {{"Pack", "/p"}}, {{"Place", "/q"}}}));
  // Invalid UTF-8, or a placeholder in the cloud: as if there were no file.
  dir.write("prefs/Live 12/Library.cfg", libraryCfg(std::nullopt, {{"Pack", "/p"}}) + "\xC0\xAF");
  setTime(dir / "prefs/Live 12/Library.cfg", 6000);
  // Live 12 remains the chosen folder although its file is unusable. The result is the default,
  // not Live 11's "/eleven", and the pack listed before the bad bytes is dropped too.
  EXPECT_EQ(LiveLibraryInfo::current(root), (LiveLibraryInfo{fallback, {}, {}}));
  dir.write("prefs/Live 12/Library.cfg", libraryCfg("/twelve"));
  setTime(dir / "prefs/Live 12/Library.cfg", 6000);
  ZuvirPlatform::Dataless::markForTesting(dir / "prefs/Live 12/Library.cfg");
  EXPECT_EQ(LiveLibraryInfo::current(root), (LiveLibraryInfo{fallback, {}, {}}));
  ZuvirPlatform::Dataless::clearMarksForTesting();
  // With the mark cleared the content counts again, which ties the default above to the
  // placeholder.
  EXPECT_EQ(LiveLibraryInfo::current(root).projectPath, "/twelve");
}

// ---- the library file scan ------------------------------------------------------------

namespace {

// Returns a pointer into the vector, or null when the id is absent. It is valid while that vector
// lives unchanged, so callers assert on it before use and keep the vector.
const LaunchItem* byId(const std::vector<LaunchItem>& items, std::string_view id) {
  const auto it = std::find_if(items.begin(), items.end(), [&](const LaunchItem& i) { return i.id == id; });
  return it == items.end() ? nullptr : &*it;
}

// Records whether downloads were allowed at every status query.
class PolicyWatch : public ZuvirPlatform::FakeFileOps {
 public:
  // Counts first and then passes the call on, so the walk sees the real file status.
  int stat(const char* path, struct stat* out) override {
    (ZuvirPlatform::Dataless::downloadsAllowed() ? allowed : forbidden)++;
    return FakeFileOps::stat(path, out);
  }
  int fstatat(int dirfd, const char* name, struct stat* out, int flags) override {
    (ZuvirPlatform::Dataless::downloadsAllowed() ? allowed : forbidden)++;
    return FakeFileOps::fstatat(dirfd, name, out, flags);
  }
  int allowed = 0, forbidden = 0;
};

}  // namespace

TEST(FileScanner, WalksTheUserLibrary) {
  TempDir dir;
  const fs::path lib = dir / "Music/Ableton/User Library";
  // Seven bytes, unlike the single byte of the other files, so a size taken from the wrong file
  // would show.
  const std::string rack(7, 'r');
  dir.write("Music/Ableton/User Library/Presets/Instruments/Instrument Rack/Grand Piano.adg", rack);
  // The wanted names cover an upper-case extension, a dot inside the name and a preset directly in
  // the root. The unwanted ones carry preset extensions too, apart from the text file, so it is
  // their folder or their leading dot that keeps them out.
  const std::vector<std::string> files = {
      "Presets/Audio Effects/Loud.ADV",
      "Presets/Audio Effects/a.b.adv",
      "Presets/Instruments/Max Audio Effect/Delay.amxd",
      "direct.fxp",
      "Presets/MIDI Effects/Arp.aupreset",
      "Presets/Drums/Kit.vstpreset",
      "Presets/x.fxb",
      // never items
      "notes.txt",
      "Presets/SaMpLeS/in samples.adv",
      "Presets/Ableton Project Info/info.adg",
      "Presets/samples & loops/x.adv",
      "Presets/Thing.vst3/Contents/inside.fxp",
      "Presets/.hidden.adv",
      ".hidden folder/x.adv",
  };
  for (const auto& f : files) dir.write(fs::path("Music/Ableton/User Library") / f, "x");
  // A folder at level 15 is not entered; a file at level 15 is found.
  fs::path deep = "Music/Ableton/User Library";
  for (int level = 1; level <= 14; ++level) deep /= "d" + std::to_string(level);
  dir.write(deep / "fifteen.adv", "x");
  dir.write(deep / "d15/sixteen.adv", "x");
  // A link to a folder below the root is not followed; a link to a file is an item.
  dir.write("elsewhere/Linked.adv", "x");
  fs::create_directory_symlink(dir / "elsewhere", lib / "Link");
  fs::create_symlink(dir / "Music/Ableton/User Library/direct.fxp", lib / "Alias.fxp");

  // Packs and places are both asked for, but the configuration lists none, so the user library is
  // the one root.
  const auto roots = FileScanner::roots(LiveLibraryInfo{(dir / "Music/Ableton").string(), {}, {}}, true, true);
  ASSERT_EQ(roots, (std::vector<FileScanner::Root>{{"user_library", lib, "User Library"}}));
  PolicyWatch watch;
  std::vector<FileScanner::Found> found;
  {
    // The fake covers just this walk, so the counters hold its queries and not those of the setup
    // or of the second scan below.
    ZuvirPlatform::ScopedFileOps scope(watch);
    found = FileScanner::scanFiles(roots);
  }
  EXPECT_GT(watch.forbidden, 0);  // every walk keeps cloud placeholders where they are
  EXPECT_EQ(watch.allowed, 0);
  // The ban on downloads ends with the scan and does not leak into the caller's thread.
  EXPECT_TRUE(ZuvirPlatform::Dataless::downloadsAllowed());
  std::vector<LaunchItem> items;
  for (const auto& f : found) {
    items.push_back(f.item);
    // An id is the root's prefix plus the path below the root, so cutting the prefix must lead
    // back to the file.
    EXPECT_EQ(fs::path(f.url), lib / f.item.id.substr(std::string("user_library/").size()));
  }
  // Compared unsorted: scan() has to give the same items in the same order as the walk that also
  // carries paths and times.
  EXPECT_EQ(items, FileScanner::scan(roots));

  const std::string p = "user_library/";
  std::string fifteen = p;
  for (int level = 1; level <= 14; ++level) fifteen += "d" + std::to_string(level) + "/";
  fifteen += "fifteen.adv";
  // Order is by byte, so the capitals in "Presets" sort ahead of the "d1" folders and
  // "direct.fxp".
  EXPECT_EQ(ids(items), (std::vector<std::string>{
                            p + "Alias.fxp", p + "Presets/Audio Effects/Loud.ADV", p + "Presets/Audio Effects/a.b.adv",
                            p + "Presets/Drums/Kit.vstpreset", p + "Presets/Instruments/Instrument Rack/Grand Piano.adg",
                            p + "Presets/Instruments/Max Audio Effect/Delay.amxd", p + "Presets/MIDI Effects/Arp.aupreset",
                            p + "Presets/x.fxb", fifteen, p + "direct.fxp"}));

  EXPECT_EQ(*byId(items, p + "Presets/Instruments/Instrument Rack/Grand Piano.adg"),
            (LaunchItem{p + "Presets/Instruments/Instrument Rack/Grand Piano.adg", "Grand Piano", ItemKind::rack,
                        "User Library", "Presets / Instruments / Instrument Rack", ItemRole::instrument, std::nullopt,
                        std::nullopt, 7}));
  struct Case {
    std::string id, name;
    ItemKind kind;
    std::string folder;
    std::optional<ItemRole> role;
  };
  // The Max device lies in "Max Audio Effect" inside "Instruments" and gets the effect role: the
  // deepest folder that names a role decides. Files directly in the root have an empty folder and
  // no role.
  const Case cases[] = {
      {"Presets/Audio Effects/Loud.ADV", "Loud", ItemKind::preset, "Presets / Audio Effects", ItemRole::effect},
      {"Presets/Audio Effects/a.b.adv", "a.b", ItemKind::preset, "Presets / Audio Effects", ItemRole::effect},
      {"Presets/Instruments/Max Audio Effect/Delay.amxd", "Delay", ItemKind::max,
       "Presets / Instruments / Max Audio Effect", ItemRole::effect},
      {"Presets/MIDI Effects/Arp.aupreset", "Arp", ItemKind::preset, "Presets / MIDI Effects", ItemRole::midi},
      {"Presets/Drums/Kit.vstpreset", "Kit", ItemKind::preset, "Presets / Drums", ItemRole::instrument},
      {"Presets/x.fxb", "x", ItemKind::preset, "Presets", std::nullopt},
      {"direct.fxp", "direct", ItemKind::preset, "", std::nullopt},
      {"Alias.fxp", "Alias", ItemKind::preset, "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto* item = byId(items, p + c.id);
    ASSERT_TRUE(item) << c.id;
    EXPECT_EQ(std::tie(item->name, item->kind, item->folder, item->role, item->source),
              std::tie(c.name, c.kind, c.folder, c.role, "User Library"))
        << c.id;
    // This holds for the alias as well: its size is that of the file it points to, not the length
    // of the link.
    EXPECT_EQ(item->size, 1) << c.id;
    // The walk leaves format and target open; it goes by names and folders and does not look into
    // the files.
    EXPECT_FALSE(item->format || item->target) << c.id;
  }
}

TEST(FileScanner, FoldersListedOnSeveralThreadsComeInDepthFirstOrder) {
  // Enough folders that several threads list them at once; the walk's order
  // is still the system's depth-first listing, as one thread would give it.
  TempDir dir;
  const fs::path lib = dir / "Lib";
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 5; ++b) {
      const std::string folder = "Lib/A" + std::to_string(a) + "/B" + std::to_string(b);
      for (int f = 0; f < 3; ++f) dir.write(folder + "/f" + std::to_string(f) + ".adv", "x");
      dir.write(folder + "/C/deep.fxp", "x");
      dir.write("Lib/A" + std::to_string(a) + "/top" + std::to_string(b) + ".adg", "x");
    }
  std::vector<std::string> expected;
  // The standard iterator gives the reference order. Neither list is sorted afterwards, so a
  // folder's files arriving out of turn would fail the comparison.
  for (const auto& e : fs::recursive_directory_iterator(lib))
    if (e.is_regular_file()) expected.push_back("user_library/" + e.path().lexically_relative(lib).string());
  std::vector<std::string> walked;
  for (const auto& f : FileScanner::scanFiles({{"user_library", lib, "User Library"}})) walked.push_back(f.item.id);
  EXPECT_EQ(walked, expected);
}

TEST(FileScanner, ARackTakesTheRoleItsFileNames) {
  // Most racks live in folders of the producer's own naming: the file says
  // what it is, and the folders speak only where the file does not.
  TempDir dir;
  const std::vector<FileScanner::Root> roots{{"user_library", dir / "User Library", "User Library"}};
  struct Case {
    std::string file, bytes;
    std::optional<ItemRole> role;
  };
  // The instrument rack under "Audio Effects" shows the file overruling its folder. The two
  // unreadable racks show the fallback: the folder's role where it has one, otherwise none.
  const Case cases[] = {
      {"My Racks/KickRz.adg", pf::gzip_member(pf::live_rack("DrumGroupDevice")), ItemRole::instrument},
      {"My Racks/DoubletPad.adg", pf::gzip_member(pf::live_rack("InstrumentGroupDevice")), ItemRole::instrument},
      {"My Racks/Wide Bus.adg", pf::gzip_member(pf::live_rack("AudioEffectGroupDevice")), ItemRole::effect},
      {"My Racks/Chord Stack.adg", pf::gzip_member(pf::live_rack("MidiEffectGroupDevice")), ItemRole::midi},
      {"My Racks/Broken.adg", "not a rack", std::nullopt},
      {"Audio Effects/Keys In The Wrong Place.adg", pf::gzip_member(pf::live_rack("InstrumentGroupDevice")),
       ItemRole::instrument},
      {"Audio Effects/Unreadable.adg", "x", ItemRole::effect},
  };
  for (const auto& c : cases) dir.write(fs::path("User Library") / c.file, c.bytes);
  auto scanned = FileScanner::scanWithHeaders(roots, {});
  // Passing the first scan's stamps back in must reproduce them, as nothing on disk has changed.
  const auto rescanned = FileScanner::scanWithHeaders(roots, scanned.stamps);
  EXPECT_EQ(rescanned.stamps, scanned.stamps);
  std::vector<LaunchItem> items;
  for (const auto& f : scanned.found) items.push_back(f.item);
  // The role read from a rack sits in its stamp and reaches the item here. The catalog is empty,
  // so no role can come from it.
  items = PresetTargets::resolve(std::move(items), scanned.stamps, PluginCatalog());
  ASSERT_EQ(items.size(), std::size(cases));
  for (const auto& c : cases) {
    const auto item = byId(items, "user_library/" + c.file);
    ASSERT_TRUE(item) << c.file;
    EXPECT_EQ(item->role, c.role) << c.file;
    EXPECT_EQ(item->kind, ItemKind::rack) << c.file;
  }
}

TEST(FileScanner, AScanOnSeveralThreadsBuildsTheSameIndexAsOnOne) {
  // Two roots with the same files (copies to group), every preset form,
  // racks, unreadable and empty presets, spread over enough folders that
  // several threads share each step.
  TempDir dir;
  const std::vector<FileScanner::Root> roots{{"user_library", dir / "User Library", "User Library"},
                                             {"packs/Pack", dir / "Pack", "Packs"}};
  const char* plugins[][2] = {{"Zeta Synth", "ZtSy"}, {"Crème Delay", "CrDl"}, {"Pulse 2", "Pls2"}};
  // The remainders by 3, 2, 5 and 40 pick plugin, role folder, form and number. Together they
  // repeat only after 120 rounds, so no path is written twice: "Preset 0" comes at 0, 40 and 80,
  // but under a different plugin each time.
  for (int i = 0; i < 120; ++i) {
    const auto& [name, code] = plugins[i % 3];
    const std::string folder = std::string("Presets/") + (i % 2 ? "Instruments/" : "Audio Effects/") + name + "/Bank " +
                               std::to_string(i % 5) + "/";
    std::string file = "Preset " + std::to_string(i % 40), bytes;
    switch (i % 5) {
      case 0: file += ".fxp", bytes = pf::fx_file("FxCk", code); break;
      case 1: file += ".vstpreset", bytes = pf::vstpreset(std::string("565354") + code + "0000000000000000000000", pf::vst3_info(name, "Fx")); break;
      case 2: file += ".aupreset", bytes = pf::plist_xml(pf::aupreset_dict(pf::code("aufx"), pf::code(code), pf::code("Qvtt"))); break;
      case 3: file += ".adv", bytes = pf::gzip_member(pf::live_preset(i % 2 ? "Operator" : "Reverb")); break;
      // Files without usable content: i = 4 is a rack with junk, i = 9 an empty .fxp and i = 19 an
      // .fxp with junk.
      default: file += i % 10 == 4 ? ".adg" : ".fxp", bytes = i % 20 == 9 ? "" : "not a preset"; break;
    }
    dir.write(fs::path("User Library") / (folder + file), bytes);
    // Two of every three files get an identical copy in the pack, 80 in all.
    if (i % 3) dir.write(fs::path("Pack") / (folder + file), bytes);
  }
  PluginCatalog catalog;
  // One of the three plugins is in the catalog, so the targets are resolved with a listed name and
  // with unlisted ones.
  catalog.addPlugin("Zeta Synth", PluginCatalog::Format::vst2, ItemRole::instrument);

  struct Scan {
    std::vector<FileScanner::Found> found;
    PresetFileReader::Stamps stamps, rescanned;
    LibraryGroups groups;
    std::vector<SearchIndex::Entry> entries;
    std::vector<LaunchItem> items;
  };
  // Runs the whole chain from files to search entries with the given number of threads and keeps
  // each stage's result, so a difference can be traced to the step that caused it.
  const auto scan = [&](unsigned threads) {
    const Parallel::ScopedThreads scoped(threads);
    Scan s;
    auto [found, stamps] = FileScanner::scanWithHeaders(roots, {});
    s.found = std::move(found);
    s.stamps = std::move(stamps);
    // A second pass that starts from the stamps just made, to cover the cached path on the same
    // number of threads.
    s.rescanned = FileScanner::scanWithHeaders(roots, s.stamps).stamps;
    std::vector<LaunchItem> items;
    for (const auto& f : s.found) items.push_back(f.item);
    items = PresetTargets::resolve(std::move(items), s.stamps, catalog);
    s.groups = LibraryGroups(items, PluginFormat::VST3, PluginBundles());
    const SearchIndex index(items, s.groups);  // copies the items on its threads
    EXPECT_EQ(index.items(), items) << threads;
    s.entries = index.entries();
    s.items = index.items();
    return s;
  };
  const Scan serial = scan(1);
  // 120 files in the user library and 80 copies in the pack.
  ASSERT_EQ(serial.found.size(), 200u);
  EXPECT_EQ(serial.stamps.size(), 200u);  // every preset and rack, read or not
  EXPECT_EQ(serial.rescanned, serial.stamps);
  {
    // The one-pass scan is the walk and then the reading of its presets.
    const Parallel::ScopedThreads scoped(1);
    const auto walked = FileScanner::scanFiles(roots);
    EXPECT_EQ(walked, serial.found);
    EXPECT_EQ(FileScanner::readPresets(walked, {}), serial.stamps);
    // Targets from the stamps as they are, or from their headers copied out.
    std::map<std::string, PresetHeader> headers;
    // Stamps without a header have no entry in this map, and both forms of resolve() must treat
    // that alike.
    for (const auto& [id, stamp] : serial.stamps)
      if (stamp.header) headers.emplace(id, *stamp.header);
    std::vector<LaunchItem> items;
    for (const auto& f : walked) items.push_back(f.item);
    EXPECT_EQ(PresetTargets::resolve(items, headers, catalog), PresetTargets::resolve(items, serial.stamps, catalog));
  }
  // If no group were formed, the comparison of groups below would pass without testing anything.
  EXPECT_FALSE(serial.groups.groups.empty());
  for (const unsigned threads : {3u, 8u}) {
    const Scan parallel = scan(threads);
    EXPECT_EQ(parallel.found, serial.found) << threads;
    EXPECT_EQ(parallel.stamps, serial.stamps) << threads;
    EXPECT_EQ(parallel.rescanned, serial.rescanned) << threads;
    EXPECT_EQ(parallel.groups, serial.groups) << threads;
    EXPECT_EQ(parallel.items, serial.items) << threads;
    EXPECT_TRUE(parallel.entries == serial.entries) << threads;
  }
}

TEST(FileScanner, AOnePassScanIsTheWalkAndItsReading) {
  // Whatever stands under a preset's name and whatever the cache holds, the
  // scan that reads while it lists finds and reads what a walk and then a
  // reading of its presets would.
  TempDir dir;
  const fs::path lib = dir / "Lib";
  dir.write("Lib/Sub/Plain.adv", pf::live_preset("Reverb"));
  dir.write("Lib/Synth.fxp", pf::fx_file("FxCk", "Xfs1"));
  dir.write("Lib/Kit.vstpreset", pf::vstpreset(std::string(32, 'B'), pf::vst3_info("Kit", "Instrument")));
  dir.write("Lib/Empty.fxp", "");
  dir.write("Lib/Locked.adv", pf::live_preset("Echo"));  // opening it is refused
  const auto cloud = dir.write("Lib/Cloud.adv", pf::live_preset("Reverb"));
  dir.write("Lib/Rack.adg", "rack");
  dir.write("elsewhere/device", pf::live_preset("Operator"));
  fs::create_symlink(dir / "elsewhere/device", lib / "Linked.adv");
  fs::create_symlink(lib / "missing.adv", lib / "Dangling.adv");
  ASSERT_EQ(::mkfifo((lib / "Pipe.fxp").c_str(), 0600), 0);
  // The second root lies inside the first: its files' ids were found already.
  const std::vector<FileScanner::Root> roots{{"user_library", lib, "User Library"},
                                             {"user_library/Sub", lib / "Sub", "User Library"}};

  ZuvirPlatform::FakeFileOps ops;
  ZuvirPlatform::ScopedFileOps scope(ops);
  // A count of 0 keeps the failure in force for every later open of this file, where the earlier
  // tests used it up with one call. The scans below all have to meet it.
  ops.fail(ZuvirPlatform::FakeFileOps::Op::open, EACCES, "Locked.adv", 0);
  ZuvirPlatform::Dataless::markForTesting(cloud);
  const auto first = FileScanner::readPresets(FileScanner::scanFiles(roots), {});
  // The plain, linked and empty presets, the fxp, the vstpreset and the
  // rack; nothing for the refused, placeholder, dangling and pipe ones.
  ASSERT_EQ(first.size(), 6u);
  // Every time is off by a second, so no entry matches its file and all of them have to be read
  // again.
  PresetFileReader::Stamps stale = first;
  for (auto& [id, stamp] : stale) stamp.mtime += 1;
  PresetFileReader::Stamps mixed = first;
  // The mixed cache holds one gap, one altered entry that still matches, and entries for files
  // that cannot be read or do not exist.
  mixed.erase("user_library/Synth.fxp");
  mixed["user_library/Sub/Plain.adv"].header = std::nullopt;  // kept as it is: time and size still match
  // Borrowed stamps: what matters is that an entry exists under an id that must not survive the
  // scan.
  mixed["user_library/Cloud.adv"] = first.begin()->second;
  mixed["user_library/Locked.adv"] = PresetFileReader::Stamp{1, 1, std::nullopt};
  mixed["user_library/gone.adv"] = first.begin()->second;

  // The complete, stale, mixed and empty caches each go through both routes, and the order of the
  // files found has to agree as well.
  for (const auto& c : {first, stale, mixed, PresetFileReader::Stamps{}}) {
    const auto walked = FileScanner::scanFiles(roots);
    const auto scanned = FileScanner::scanWithHeaders(roots, c);
    EXPECT_EQ(scanned.found, walked);
    EXPECT_EQ(scanned.stamps, FileScanner::readPresets(walked, c));
  }
  const auto scanned = FileScanner::scanWithHeaders(roots, mixed);
  // The missing header proves that the cached stamp was used: reading the file again would have
  // brought the header back.
  EXPECT_EQ(scanned.stamps.at("user_library/Sub/Plain.adv").header, std::nullopt);
  // Entries are not carried over for files that cannot be opened, are placeholders or are gone, so
  // old ones do not pile up in the cache.
  EXPECT_FALSE(scanned.stamps.contains("user_library/Locked.adv"));
  EXPECT_FALSE(scanned.stamps.contains("user_library/Cloud.adv"));
  EXPECT_FALSE(scanned.stamps.contains("user_library/gone.adv"));
  const auto locked = std::find_if(scanned.found.begin(), scanned.found.end(),
                                   [](const auto& f) { return f.item.id == "user_library/Locked.adv"; });
  ASSERT_NE(locked, scanned.found.end());
  // Size and time come from the file's status, which needs no opening.
  EXPECT_TRUE(locked->item.size && locked->mtime);  // found, with its size, though unreadable
  ZuvirPlatform::Dataless::clearMarksForTesting();
}

TEST(FileScanner, PacksAndPlacesKeepTheirOwnIds) {
  TempDir dir;
  dir.write("packs/Drums/Kits/Kit.adg", "x");
  dir.write("packs/Drums Extra/Kits/Extra.adg", "x");
  dir.write("real place/sub/Lead.adv", "x");
  fs::create_directory_symlink(dir / "real place", dir / "linked place");
  // Two packs share the name "Drums" but lie in different folders, one pack's folder does not
  // exist, and the place is reached through a link.
  const LiveLibraryInfo info{std::nullopt,
                             {{"Drums", (dir / "packs/Drums").string()}, {"Drums Extra", (dir / "packs/Drums Extra").string()},
                              {"Drums", (dir / "packs/Drums Extra").string()}, {"Gone", (dir / "missing").string()}},
                             {{"Mine", (dir / "linked place").string()}}};

  // There is no project path, so no user library root appears, and with packs and places switched
  // off nothing is left.
  EXPECT_EQ(FileScanner::roots(info, false, false), std::vector<FileScanner::Root>{});
  EXPECT_EQ(FileScanner::roots(info, false, true).size(), 1u);
  const auto roots = FileScanner::roots(info, true, true);
  // Four packs and one place: the missing folder is still listed as a root and simply yields no
  // files in the scan.
  ASSERT_EQ(roots.size(), 5u);
  EXPECT_EQ(roots[0], (FileScanner::Root{"packs/Drums", dir / "packs/Drums", "Packs"}));
  // The id is built from the name in the configuration and the path stays the link itself, so the
  // folder behind it can move without changing ids.
  EXPECT_EQ(roots[4], (FileScanner::Root{"places/Mine", dir / "linked place", "Places"}));

  const auto items = FileScanner::scan(roots);
  // The third root repeats the first one's id prefix: its file has a new id
  // ("packs/Drums/Kits/Extra.adg") and is kept; nothing comes twice.
  EXPECT_EQ(ids(items), (std::vector<std::string>{"packs/Drums Extra/Kits/Extra.adg", "packs/Drums/Kits/Extra.adg",
                                                  "packs/Drums/Kits/Kit.adg", "places/Mine/sub/Lead.adv"}));
  EXPECT_EQ(byId(items, "places/Mine/sub/Lead.adv")->source, "Places");
  EXPECT_EQ(byId(items, "places/Mine/sub/Lead.adv")->folder, "sub");
  // The same root twice finds the same ids twice, and each is kept once.
  EXPECT_EQ(FileScanner::scan({roots[0], roots[0]}).size(), 1u);

  // Picks items by whole prefix parts: "packs/Drums" does not take in "packs/Drums Extra". The
  // item from the third root comes along because it has the same prefix.
  const auto under = FileScanner::items(items, {roots[0]});
  EXPECT_EQ(ids(under), (std::vector<std::string>{"packs/Drums/Kits/Extra.adg", "packs/Drums/Kits/Kit.adg"}));
  EXPECT_EQ(ids(FileScanner::items(items, {roots[1], roots[4]})),
            (std::vector<std::string>{"packs/Drums Extra/Kits/Extra.adg", "places/Mine/sub/Lead.adv"}));
}

TEST(FileScanner, SlowRootsAreVolumesAndGuardedHomeFolders) {
  struct Case {
    const char* path;
    bool slow;
  };
  // Slow are the home folder and everything above it, its Documents, Desktop and Downloads, and
  // whatever lies under /Volumes. The ".." parts are resolved before the test, so a path through
  // Downloads that ends in Music is not slow. Names must match whole, which "Documentsx",
  // "Volumesx" and "meme" check.
  const Case cases[] = {
      {"/Users/me", true},
      {"/Users/me/", true},
      {"/Users", true},
      {"/", true},
      {"/Users/me/Documents", true},
      {"/Users/me/Desktop/Live/Presets", true},
      {"/Users/me/Downloads/", true},
      {"/Users/me/Music/../Documents/x", true},
      {"/Volumes", true},
      {"/Volumes/Ext/Library", true},
      {"/Users/me/Music/Ableton/User Library", false},
      {"/Users/me/Documentsx", false},
      {"/Users/me/Downloads/../Music", false},
      {"/Volumesx/a", false},
      {"/Users/meme/Documents", false},
      {"/Packs/Core", false},
  };
  std::vector<FileScanner::Root> roots;
  std::vector<std::string> wantOpen, wantSlow;
  for (const auto& c : cases) {
    // The path goes into the prefix as well, so each root can be recognised after the split.
    roots.push_back({std::string("places/") + c.path, c.path, "Places"});
    (c.slow ? wantSlow : wantOpen).push_back(std::string("places/") + c.path);
  }
  // The home folder is passed in, so the rows do not depend on who runs the test.
  const auto split = FileScanner::splitRoots(roots, "/Users/me");
  std::vector<std::string> open, slow;
  for (const auto& r : split.open) open.push_back(r.idPrefix);
  for (const auto& r : split.slow) slow.push_back(r.idPrefix);
  // Compared in order: the split keeps the roots of each half in the sequence they came in.
  EXPECT_EQ(open, wantOpen);
  EXPECT_EQ(slow, wantSlow);
}

TEST(FileScanner, TablesAndSizes) {
  EXPECT_EQ(FileScanner::skipFolders().size(), 21u);
  // Case is ignored, "Mine" is passed over, and the deeper role folder beats "Instruments".
  EXPECT_EQ(FileScanner::role({"Instruments", "MAX MIDI EFFECT", "Mine"}), ItemRole::midi);
  EXPECT_EQ(FileScanner::role({"Presets", "Mine"}), std::nullopt);
  TempDir dir;
  dir.write("f", "12345");
  dir.mkdir("d");
  EXPECT_EQ(FileScanner::fileSize((dir / "f").string()), 5);
  // A folder has a size on disk too, but just regular files are given one here.
  EXPECT_EQ(FileScanner::fileSize((dir / "d").string()), std::nullopt);
  EXPECT_EQ(FileScanner::fileSize((dir / "none").string()), std::nullopt);
}

TEST(Parallel, EveryTaskRunsOnceWithLoopsInLoopsAndCallersAtOnce) {
  // Several callers at once, each loop's tasks starting loops of their own:
  // every task runs exactly once and every call returns.
  constexpr std::size_t callers = 4, outer = 6, inner = 5;
  // One counter for each combination of caller, outer and inner task, 4 * 6 * 5 = 120. Caller 1,
  // outer 2, inner 3 lands on (1 * 6 + 2) * 5 + 3 = 43, so no two tasks share a counter.
  std::vector<std::atomic<int>> runs(callers * outer * inner);
  {
    // These threads join when the block ends, so the counters are final before they are checked.
    std::vector<std::jthread> threads;
    for (std::size_t c = 0; c < callers; ++c)
      threads.emplace_back([&, c] {
        // Repeated to give the callers more chances to overlap; each counter therefore ends at 20.
        for (int round = 0; round < 20; ++round)
          Parallel::run(outer, [&](std::size_t o) {
            Parallel::run(inner, [&](std::size_t i) { ++runs[(c * outer + o) * inner + i]; });
          });
      });
  }
  for (const auto& r : runs) EXPECT_EQ(r.load(), 20);
  // A loop given fewer threads than tasks runs them all, never more at once
  // than it was given, from a caller and from inside another loop.
  for (const bool nested : {false, true}) {
    std::atomic<int> active{0}, most{0};
    std::vector<std::atomic<int>> ran(40);
    const auto loop = [&] {
      Parallel::run(ran.size(), [&](std::size_t t) {
        const int now = ++active;
        // Raises the recorded peak to the present number of running tasks. When another thread
        // gets in between, the exchange fails and reloads the peak, and the loop ends once that is
        // high enough.
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        // Keeps tasks running long enough to overlap; without it they might finish one by one and
        // hide a breach of the limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++ran[t];
        --active;
      }, 3);
    };
    if (nested)
      Parallel::run(2, [&](std::size_t o) {
        // One of the two outer tasks starts the loop, so each inner task is still expected to run
        // once.
        if (o == 1) loop();
      });
    else
      loop();
    for (const auto& r : ran) EXPECT_EQ(r.load(), 1) << nested;
    // An upper bound and not an exact value, since how many tasks overlap is up to the system's
    // scheduling.
    EXPECT_LE(most.load(), 3) << nested;
  }
  // Loops that open files run every task once too, and their threads'
  // files are their own: what a task opens, it closes.
  {
    std::vector<std::atomic<int>> ran(30);
    std::atomic<int> failed{0};
    Parallel::runOpeningFiles(ran.size(), [&](std::size_t t) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      // Failures are counted and checked after the loop, so a single one does not keep the other
      // tasks from running.
      if (fd < 0 || ::close(fd) != 0) ++failed;
      ++ran[t];
    }, 4);
    for (const auto& r : ran) EXPECT_EQ(r.load(), 1);
    EXPECT_EQ(failed.load(), 0);
  }
  // Ranges cover the whole span once, whatever the number of threads.
  for (const unsigned threads : {1u, 3u, 8u, 50u}) {
    // 97 is prime, so no thread count above one divides it evenly and the ranges must differ in
    // length.
    std::vector<int> seen(97, 0);
    Parallel::forRanges(seen.size(), threads, [&](std::size_t from, std::size_t to) {
      // The end is exclusive. The plain counters are free of races only while ranges do not
      // overlap, which is the very thing under test.
      for (std::size_t i = from; i < to; ++i) ++seen[i];
    });
    // Counts the places visited exactly once; a gap or an overlap lowers the number below 97.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 97) << threads;
  }
}

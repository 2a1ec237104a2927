/*
 * Checks the reading of a plug-in scan text from the bottom up: splitting it into records,
 * choosing the file among versioned Live folders, parsing its two sections, then loading through
 * all of these at once. Text cases run on strings in memory, while folder and load cases build
 * real files in a temporary folder. The load result is a variant, so a test first asserts which
 * alternative it holds: a database, an error, or nothing found.
 */
#include "plugin_db/scan_db.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "scan_db_fixtures.hpp"
#include "testing/temp_dir.hpp"

namespace plugin_db::scan_db {
namespace {

using testing_support::TempDir;

// One Record serves every call and is copied into the result, so the reader has to replace its
// contents each time. If old fields stayed, a one-field row after a three-field row would come
// back too long.
std::vector<Record> records(std::string_view text) {
  CsvReader reader(text);
  std::vector<Record> out;
  Record r;
  while (reader.next(r)) out.push_back(r);
  return out;
}

TEST(ScanDbCsv, QuotingSeparatorsAndLineEnds) {
  // Covers CRLF, lone CR and lone LF as line ends in one text. CRLF counts as one end, a doubled
  // quote inside quotes gives one quote, and the last record ends with the input instead of a line
  // end.
  const auto rows = records("a,\"b,c\",\"say \"\"hi\"\"\"\r\n  x  ,\" y \" ,\r\rlast\n\"multi\nline\",z");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (Record{"a", "b,c", "say \"hi\""}));
  EXPECT_EQ(rows[1], (Record{"x", "y", ""}));  // fields trimmed, even when quoted; empty last field kept
  EXPECT_EQ(rows[2], (Record{"last"}));        // a blank line between CR and CR is skipped
  EXPECT_EQ(rows[3], (Record{"multi\nline", "z"}));
}

TEST(ScanDbCsv, QuoteOnlyAtFieldStartAndTextAfterClosingQuote) {
  // A quote inside ab"c is an ordinary character because the field did not start with one. Text
  // after a closing quote joins the field, and a quote left open runs to the end of the input.
  const auto rows = records("ab\"c,\"q\"tail,\"open");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (Record{"ab\"c", "qtail", "open"}));
}

TEST(ScanDbFolders, LiveFolderVersions) {
  struct Case {
    const char* name;
    std::optional<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> want;
  };
  // A later part that is no number counts as 0: "13 Suite" turns 11.3.13 into 11.3.0, and "x"
  // turns 10.x.2 into 10.0.2. "2b3" is different and refuses the whole name. The first part has to
  // be a number that fits 32 bits.
  const Case cases[] = {
      {"Live 12.1.5", std::tuple{12u, 1u, 5u}}, {"Live 12", std::tuple{12u, 0u, 0u}},
      {"Live 11.3.13 Suite", std::tuple{11u, 3u, 0u}}, {"Live 12.0", std::tuple{12u, 0u, 0u}},
      {"Live +10.x.2", std::tuple{10u, 0u, 2u}}, {"Live 12.2b3", std::nullopt},
      {"Live12.1", std::nullopt}, {"live 12.1", std::nullopt}, {"Live ", std::nullopt},
      {"Live -1", std::nullopt}, {"Live 99999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(live_dir_version(c.name), c.want) << c.name;
}

// Sets access and modification time to the same whole second, so a tie between two files is exact.
void set_mtime(const std::filesystem::path& p, std::int64_t s) {
  const timespec times[2] = {{s, 0}, {s, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

TEST(ScanDbFolders, NewestLiveVersionAndNewerCopyWin) {
  TempDir dir;
  dir.write("Live 11.3.13/PluginScanDb.txt", "");
  dir.write("Live 12.0/PluginScanDb.txt", "");
  dir.write("Live 12.2b3/PluginScanDb.txt", "");
  dir.write("Live 12.1.5/Preferences/PluginScanDb.txt", "");
  // 12.2b3 would be the highest but has no usable version, so 12.1.5 wins over 12.0 and 11.3.13,
  // although its only copy lies in Preferences.
  auto found = find_scan_db_in(dir.path());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->live_folder, "Live 12.1.5");
  EXPECT_EQ(found->path, dir / "Live 12.1.5/Preferences/PluginScanDb.txt");

  // Both places: the later copy, the folder's own on a tie.
  const auto a = dir.write("Live 12.1.5/PluginScanDb.txt", "");
  const auto b = dir / "Live 12.1.5/Preferences/PluginScanDb.txt";
  // Both times are set by hand, since the two files were written at different moments and would
  // not tie reliably.
  set_mtime(a, 1000);
  set_mtime(b, 1000);
  EXPECT_EQ(find_scan_db_in(dir.path())->path, a);
  set_mtime(b, 2000);
  EXPECT_EQ(find_scan_db_in(dir.path())->path, b);

  // A folder that does not exist gives an empty result, like one without candidates.
  EXPECT_FALSE(find_scan_db_in(dir / "missing"));
}

using plugin_db_test::kModuleHeader;
using plugin_db_test::kPluginHeader;
using plugin_db_test::scan_db_text;

TEST(ScanDbParse, RowsMalformedCountsAndFields) {
  const std::string modules = std::string(kModuleHeader) + "1,/Library/Audio/Plug-Ins/VST3/A.vst3, 42 ,0,ok,ff\n" +
                              "2,/x\n";  // too short
  // The extra first column moves every known column one place to the right, so values are right
  // only if columns are found by header name, not by fixed position.
  const std::string plugins =
      "Extra," + std::string(kPluginHeader.substr(0, kPluginHeader.size() - 1)) + "\n" +
      "x,10,1,device:vst3:audiofx:abc,Alpha,Maker,1.0,3.7,4x,0,Fx|EQ||Filter,1\n" +
      "x,11,1,,Nameless,,,,0,0,,1\n" +          // no identifier: dropped, not counted
      "x,12,1,device:vst:instr:5,B,M,1,1,0,0\n" +  // 10 fields: malformed
      "x,13,1,device:au:instr:1:2:3,C,M,1,1,0,0,,-1\n" +
      "x,14,1,device:vst:instr:6,D,M,1,1,0,0,, \n";
  const auto parsed = parse_scan_db_counted(scan_db_text(modules, plugins));
  ASSERT_TRUE(parsed) << parsed.error().message();
  ASSERT_EQ(parsed->modules.size(), 1u);
  EXPECT_EQ(parsed->modules[0].arch, 42);
  EXPECT_EQ(parsed->modules[0].path, "/Library/Audio/Plug-Ins/VST3/A.vst3");
  // One short module row plus the plug-in row with 10 fields; the row without an identifier adds
  // nothing.
  EXPECT_EQ(parsed->malformed_rows, 2u);
  // Of five plug-in rows, ids 10, 13 and 14 remain, in file order, which the indexes below rely
  // on.
  ASSERT_EQ(parsed->plugins.size(), 3u);
  const auto& p = parsed->plugins[0];
  EXPECT_EQ(p.plugin_id, 10);
  EXPECT_EQ(p.module_id, 1);
  EXPECT_EQ(p.flags, 0);  // "4x"
  // The empty piece between the two bars is dropped.
  EXPECT_EQ(p.subcategories, (std::vector<std::string>{"Fx", "EQ", "Filter"}));
  EXPECT_TRUE(p.is_enabled);
  EXPECT_TRUE(parsed->plugins[1].is_enabled);   // -1
  EXPECT_FALSE(parsed->plugins[2].is_enabled);  // blank
}

TEST(ScanDbParse, SectionsAndColumnsErrors) {
  // With both sections absent, the modules section is the one reported.
  EXPECT_EQ(parse_scan_db_counted("nothing").error().message(),
            "PluginScanDb.txt is missing the 'plugin modules' section");
  // The section has a start line but no end line and still counts as present, so the error moves
  // on to the plug-ins section.
  const std::string only_modules =
      "Logging plugins information about plugin modules start\n" + std::string(kModuleHeader);
  EXPECT_EQ(parse_scan_db_counted(only_modules).error().message(),
            "PluginScanDb.txt is missing the 'all plugins' section");
  std::string header(kPluginHeader);
  // Ten characters are the comma and the name together, so no empty column is left behind.
  header.replace(header.find(",IsEnabled"), 10, "");
  EXPECT_EQ(parse_scan_db_counted(scan_db_text(kModuleHeader, header)).error().message(),
            "PluginScanDb.txt 'all plugins' section header is missing required column 'IsEnabled'");
}

TEST(ScanDbParse, RepeatedColumnUsesLaterPosition) {
  // DevIdentifier stands in columns 3 and 12, and the row gives each a different value to show
  // which is used.
  const std::string plugins =
      "PluginId,ModuleId,DevIdentifier,Name,Vendor,Version,SdkVersion,Flags,ScanState,SubCategories,IsEnabled,"
      "DevIdentifier\n1,1,device:vst:instr:1,N,V,1,1,0,0,,1,device:vst:instr:2\n";
  const auto parsed = parse_scan_db_counted(scan_db_text(kModuleHeader, plugins));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->plugins.size(), 1u);
  EXPECT_EQ(parsed->plugins[0].dev_identifier, "device:vst:instr:2");
}

TEST(ScanDbParse, SectionBounds) {
  const std::string text =
      "Logging plugins information about plugin modules start\r\n\r\nbody line\r\n\r\n"
      "Logging plugins information about plugin modules end\nafter";
  // Blank lines around the body are cut off, and the text after the end line is left out.
  EXPECT_EQ(section(text, "plugin modules"), "body line");
  EXPECT_EQ(section("Logging plugins information about all plugins start\nrest\n", "all plugins"), "rest");
}

TEST(ScanDbLoad, ReadsFileAndRefusesOversizeOrNonUtf8) {
  TempDir dir;
  const auto file = dir.write("Live 12.1.5/PluginScanDb.txt",
                              scan_db_text(std::string(kModuleHeader) + "1,/a,0,0,ok,f\n",
                                           std::string(kPluginHeader) + "1,1,device:vst:instr:1,N,V,1,1,0,0,,1\n"));
  auto loaded = load_scan_db_in(dir.path());
  ASSERT_TRUE(std::holds_alternative<ScanDb>(loaded));
  // This refers into the variant, so it must not be used once loaded is assigned again below.
  const auto& db = std::get<ScanDb>(loaded);
  EXPECT_EQ(db.live_folder, "Live 12.1.5");
  EXPECT_EQ(db.path, file.string());
  EXPECT_EQ(db.plugins.size(), 1u);
  EXPECT_EQ(db.modules.size(), 1u);

  // The byte 0xFF never occurs in valid UTF-8.
  dir.write("Live 12.1.5/PluginScanDb.txt", "bad \xff byte");
  loaded = load_scan_db_in(dir.path());
  ASSERT_TRUE(std::holds_alternative<PluginDbError>(loaded));
  EXPECT_TRUE(std::get<PluginDbError>(loaded).message().starts_with("io error reading " + file.string() + ": "));

  // A sparse file one byte over the cap is refused without being read.
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(kMaxFileBytes + 1)), 0);
  loaded = load_scan_db_in(dir.path());
  ASSERT_TRUE(std::holds_alternative<PluginDbError>(loaded));

  // With the file gone the result is "nothing found", not an error, even though the Live folder is
  // still there.
  std::filesystem::remove(file);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(load_scan_db_in(dir.path())));
}

TEST(ScanDbLoad, NamedPipeIsNotACandidate) {
  TempDir dir;
  std::filesystem::create_directories(dir / "Live 12.1");
  // Opening a pipe for reading normally waits for a writer, so a loader that tried it could hang
  // here.
  ASSERT_EQ(::mkfifo((dir / "Live 12.1/PluginScanDb.txt").c_str(), 0600), 0);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(load_scan_db_in(dir.path())));
}

}  // namespace
}  // namespace plugin_db::scan_db

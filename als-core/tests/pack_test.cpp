/*
 * Checks how a path is traced to its origin: Live's own bundle, a pack, or neither. Bundle paths
 * are judged by their text alone, while pack answers come from walking up the folders to a
 * properties file that holds an id. Each pack test builds its folders in its own temporary
 * directory, rewrites the same properties file between checks and asks again, so every expectation
 * depends on the write just before it. The audio paths asked about are not created.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "als_core/pack.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core::pack;
namespace fs = std::filesystem;

namespace {

void write_props(const testing_support::TempDir& tmp, const fs::path& folder, std::string_view body) {
  tmp.write(folder / "Ableton Folder Info" / "Properties.cfg", body);
}

}  // namespace

TEST(PackCoreLibrary, BundleResources) {
  for (const char* yes : {"/Applications/Live 12 Suite.app/Contents/App-Resources/Core Library/a.adg",
                          "/x/.app/Contents/App-Resources", "/x/L.app//Contents/./App-Resources/"}) {
    EXPECT_TRUE(is_core_library(yes)) << yes;
    EXPECT_EQ(origin_of(yes), ContentOrigin{CoreLibrary{}}) << yes;
  }
  // One part of the pattern is off in each: no bundle folder, capitals in the suffix, another
  // resources folder, no Contents level, and no path at all.
  for (const char* no : {"/x/Contents/App-Resources/a", "/x/Live.APP/Contents/App-Resources/a",
                         "/x/Live.app/Contents/Resources/a", "/x/Live.app/App-Resources", ""}) {
    EXPECT_FALSE(is_core_library(no)) << no;
  }
}

TEST(PackOrigin, NearestPropertiesWithAnIdWins) {
  testing_support::TempDir tmp;
  const auto root = tmp / "Packs/Drum Booth";
  // Two decoys must lose: the lower-case "string" line would make the vendor "lower", and the Int
  // line would make the name "3". The real lines carry the noise to be stripped: indents, a
  // carriage return, doubled spaces and semicolons.
  write_props(tmp, root,
              "Ableton#04I\n"
              "  String PackUniqueID = \"www.example.com/drumbooth\";\r\n"
              "String PackDisplayName = \"Drum Booth\";;\n"
              "\tString  PackVendor =  Ableton ;\n"
              "string PackVendor = lower;\n"
              "Int PackDisplayName = 3;\n"
              "String PackMinorVersion = 1;");
  const auto deep = root / "Samples/a/b/c/d/kick.wav";
  EXPECT_EQ(origin_of(deep), ContentOrigin(Pack{"Drum Booth", "Ableton"}));
  EXPECT_EQ(origin_of(root), ContentOrigin(Pack{"Drum Booth", "Ableton"}));  // its own file first

  // An inner file without an id is ignored; the outer pack answers.
  write_props(tmp, root / "Samples", "String PackDisplayName = Inner;\n");
  EXPECT_EQ(origin_of(deep), ContentOrigin(Pack{"Drum Booth", "Ableton"}));
  // An inner one with an id but nothing else is a pack with empty fields.
  write_props(tmp, root / "Samples/a", "String PackUniqueID = ;");
  EXPECT_EQ(origin_of(deep), ContentOrigin(Pack{"", ""}));

  // The pack lies in a sibling folder, and the walk goes only upwards.
  EXPECT_EQ(origin_of(tmp / "Elsewhere/x.wav"), ContentOrigin{Other{}});
}

TEST(PackOrigin, ValuesAndLastLineWins) {
  testing_support::TempDir tmp;
  struct Case {
    const char* line;
    const char* name;
  };
  const Case cases[] = {
      {"String PackDisplayName = \"\";", ""},  {"String PackDisplayName = \";", "\""},
      {"String PackDisplayName = \"a;", "\"a"}, {"String PackDisplayName = a\";", "a\""},
      {"String PackDisplayName=x=y", "x=y"},    {"String PackDisplayName \"no equals\"", "first"},
      {"String PackDisplayName = \" a \" ;", " a "},
  };
  // Quotes come off only as a pair, and the value starts after the first equals sign. A line
  // without one changes nothing, so "first" stays.
  for (const auto& c : cases) {
    write_props(tmp, tmp.path(), std::string("String PackUniqueID = 1\nString PackDisplayName = first\n") + c.line);
    EXPECT_EQ(origin_of(tmp / "x"), ContentOrigin(Pack{c.name, ""})) << c.line;
  }
}

TEST(PackOrigin, WalkLimit) {
  testing_support::TempDir tmp;
  const auto root = tmp / "pack";
  write_props(tmp, root, "String PackUniqueID = 1\n");
  fs::path p = root;
  // Only the root exists on disk; the folders below it are just path text.
  for (int i = 0; i < 23; ++i) p /= "d";
  EXPECT_EQ(origin_of(p), ContentOrigin(Pack{}));  // root is the 23rd ancestor
  EXPECT_EQ(origin_of(p / "d"), ContentOrigin{Other{}});  // the 24th
  EXPECT_EQ(origin_of(p.native() + "//"), ContentOrigin(Pack{}));  // separators are not folders
}

TEST(PackOrigin, UnreadableFilesAreSkipped) {
  testing_support::TempDir tmp;
  write_props(tmp, tmp / "outer", "String PackUniqueID = 1\nString PackDisplayName = Outer\n");
  const auto inner = tmp / "outer/inner";
  const auto outer = ContentOrigin(Pack{"Outer", ""});
  // UTF-16, invalid UTF-8, too large, a pipe, a folder: all as if absent.
  write_props(tmp, inner, std::string("S\0t\0r\0", 6));
  EXPECT_EQ(origin_of(inner / "x"), outer);
  // A UTF-16 file with its byte order mark, naming a pack of its own.
  std::string utf16 = "\xFF\xFE";
  // Each character becomes its own byte and then a zero, the little-endian order that the mark FF
  // FE announces.
  for (char c : std::string_view("String PackUniqueID = 2\r\nString PackDisplayName = Inner\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  write_props(tmp, inner, utf16);
  EXPECT_EQ(origin_of(inner / "x"), outer);
  write_props(tmp, inner, "String PackUniqueID = \xFF\n");
  EXPECT_EQ(origin_of(inner / "x"), outer);
  // The id stands at the start, so a reader that merely cut the file at the cap would still find
  // it and answer with an unnamed pack.
  write_props(tmp, inner, "String PackUniqueID = 1\n" + std::string(kPropertiesReadCap, '#'));
  EXPECT_EQ(origin_of(inner / "x"), outer);
  fs::remove(inner / "Ableton Folder Info/Properties.cfg");
  // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test.
  // The old file is removed first because mkfifo fails on an existing path.
  ASSERT_EQ(::mkfifo((inner / "Ableton Folder Info/Properties.cfg").c_str(), 0600), 0);
  EXPECT_EQ(origin_of(inner / "x"), outer);
  fs::remove(inner / "Ableton Folder Info/Properties.cfg");
  fs::create_directory(inner / "Ableton Folder Info/Properties.cfg");
  EXPECT_EQ(origin_of(inner / "x"), outer);
}

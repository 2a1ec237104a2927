/*
 * Runs tag files through the reader at two levels: read_folder_xmp on single files, then
 * LiveTagReader over a sample folder and a User Library. Inputs are built with the shared fixtures
 * and written into temporary folders. The single-file tests settle what text, items and broken XML
 * come to. The reader tests rest on that and check which source answers, when a name is too
 * ambiguous to answer, and that a reader keeps what it has read, so files must be in place before
 * the first lookup that needs them.
 */
#include "sample_analysis/livetags.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "livetags_fixtures.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using sample_analysis::livetags::ItemTags;
using sample_analysis::livetags::Keyword;
using sample_analysis::livetags::LiveTagReader;
using sample_analysis::livetags::read_folder_xmp;
using sample_analysis::livetags::TagError;

using sample_analysis_test::colors;
using sample_analysis_test::doc;
using sample_analysis_test::item;

// Keeps the file's order and any empty texts, so the comparisons check both.
std::vector<std::string> keyword_texts(const ItemTags& tags) {
  std::vector<std::string> out;
  for (const auto& k : tags.keywords) out.push_back(k.text);
  return out;
}

TEST(LiveTagFile, TextCases) {
  testing_support::TempDir dir;
  struct Case {
    std::string name;
    std::string xml;  // a whole document
    std::vector<std::string> keywords;  // of the item "Kick.wav"
    // Of the eleven values in the "colours" case four survive, in file order: "+5" gives 5, "007"
    // gives 7, then 255 and the padded 12. Out-of-range values such as 256 and -1, and text such
    // as "1 2", are dropped without failing the file.
    std::vector<int> colours = {};
  };
  // A keyword's text is its character data joined across comments, with CDATA left out: "Dr", a
  // CDATA part and "ums" give "Drums". Text in a nested element counts, but what follows that
  // element does not, so "tail" is lost. An element with no text gives no keyword, while one
  // holding only blanks gives an empty one. Names match without their prefix, and two keyword
  // lists in one item add up. An entity stays as written even when the DOCTYPE declares it.
  const Case cases[] = {
      {"plain", doc(item("Kick.wav", {"Drums|Kick", "Type|One Shot"})), {"Drums|Kick", "Type|One Shot"}},
      {"amp", doc(item("Kick.wav", {"Drums &amp; Bass", "&lt;&gt;&apos;&quot;"})), {"Drums & Bass", "<>'\""}},
      {"numeric", doc(item("Kick.wav", {"Caf&#233;", "Caf&#xE9;|&#x1F941;"})), {"Caf\xC3\xA9", "Caf\xC3\xA9|\xF0\x9F\xA5\x81"}},
      {"undeclared", doc(item("Kick.wav", {"Drums &foo; Kick", "&a.b-c;"})), {"Drums &foo; Kick", "&a.b-c;"}},
      {"cdata", doc(item("Kick.wav", {"<![CDATA[Drums|Kick]]>", "Dr<![CDATA[x]]>ums"})), {"Drums"}},
      {"comment", doc(item("Kick.wav", {"Dr<!-- -- x --->ums", "<?pi x?>FX"})), {"Drums", "FX"}},
      {"blank", doc(item("Kick.wav", {"   ", "\n\t Drums|Kick \xE2\x80\x83"})), {"", "Drums|Kick"}},
      {"empty li", doc(item("Kick.wav", {"", "<rdf:li/>"})), {}},
      {"nested", doc(item("Kick.wav", {"Drums<b>|Kick</b>tail"})), {"Drums|Kick"}},
      {"colours",
       doc(item("Kick.wav", {}, colors({"300", "x", "-1", "+5", "", "+", "007", "255", "256", " 12 ", "1 2"}))),
       {},
       {5, 7, 255, 12}},
      {"prefixes", doc("<li><filePath>Kick.wav</filePath><keywords><li>A</li></keywords><a:keywords><b:li>B</b:li></a:keywords></li>"), {"A", "B"}},
      {"doctype",
       "<!DOCTYPE x [ <!ENTITY foo \"Drums\"> <!ELEMENT a (b)> ]>" +
           doc(item("Kick.wav", {"&foo;"})),
       {"&foo;"}},
  };
  for (const auto& c : cases) {
    const auto path = dir.write(c.name + ".xmp", c.xml);
    const auto tags = read_folder_xmp(path);
    // The lines below dereference the result, so a refused file has to end the test here.
    ASSERT_TRUE(tags) << c.name << ": " << tags.error().message();
    ASSERT_EQ(tags->items.size(), 1u) << c.name;
    const auto& got = tags->items.at("Kick.wav");
    EXPECT_EQ(got.file_path, "Kick.wav");
    EXPECT_EQ(keyword_texts(got), c.keywords) << c.name;
    EXPECT_EQ(std::vector<int>(got.colors.begin(), got.colors.end()), c.colours) << c.name;
  }
}

TEST(LiveTagFile, Items) {
  testing_support::TempDir dir;
  const std::string ids =
      "      <ablFR:assetId> a1 </ablFR:assetId>\n      <ablFR:contentHash>h1</ablFR:contentHash>\n";
  // The file stops inside an item: that item is dropped, the finished ones stay.
  const auto path = dir.write(
      "t.xmp", "<ablFR:items><rdf:Bag>\n" + item("Kick.wav", {"Drums|Kick"}, ids) + item("", {"Drums|Snare"}) +
                   "<rdf:li><ablFR:FilePath>Upper.wav</ablFR:FilePath></rdf:li>\n" +  // other case: not a file path
                   "<rdf:li/>\n" + item("Kick.wav", {"Drums|Kick Drum"}) + item("Snare.wav", {}, ids) +
                   "<rdf:li><ablFR:filePath>Unfinished.wav</ablFR:filePath>");
  auto tags = read_folder_xmp(path);
  ASSERT_TRUE(tags) << tags.error().message();
  // Seven items are begun and two remain: the empty path, the FilePath spelling, the self-closed
  // item and the unfinished one are dropped, and the two Kick.wav items share one key.
  ASSERT_EQ(tags->items.size(), 2u);
  // The later item of a file path replaces the earlier one.
  EXPECT_EQ(keyword_texts(tags->items.at("Kick.wav")), std::vector<std::string>{"Drums|Kick Drum"});
  // Replacement is whole, not a merge: the first Kick.wav had an asset id, the later one has none,
  // and the old id must not linger.
  EXPECT_FALSE(tags->items.at("Kick.wav").asset_id);
  const auto& snare = tags->items.at("Snare.wav");
  // The file holds " a1 " with blanks around it, so this also checks the trimming.
  EXPECT_EQ(snare.asset_id, "a1");
  EXPECT_EQ(snare.content_hash, "h1");
  EXPECT_TRUE(snare.keywords.empty());

  // An empty file is a success without items, not a malformed one.
  const auto empty = read_folder_xmp(dir.write("empty.xmp", ""));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->items.empty());

  EXPECT_EQ(ItemTags::from_keywords({Keyword{"Drums|Kick"}}),
            (ItemTags{"", {Keyword{"Drums|Kick"}}, {}, std::nullopt, std::nullopt}));
}

TEST(LiveTagFile, Failures) {
  testing_support::TempDir dir;
  std::string deep = doc(item("Kick.wav", {"Drums|Kick"}));
  // The fixture itself nests nine elements down to a keyword's li. With 64 wrappers that makes 73
  // levels, which is refused; with 55 it makes 64, which is still read.
  for (int i = 0; i < 64; ++i) deep = "<d>" + deep + "</d>";
  std::string deep_ok = doc(item("Kick.wav", {"Drums|Kick"}));
  for (int i = 0; i < 55; ++i) deep_ok = "<d>" + deep_ok + "</d>";  // 64 open elements at the innermost
  struct Case {
    std::string name;
    std::string xml;
    bool ok;
  };
  // Input that ends inside a tag, comment or CDATA section fails, but elements merely left open at
  // the end do not. An ampersand that starts no reference fails, unlike the undeclared "&foo;"
  // above, which is kept as text. Character references must name a real character: zero,
  // surrogates and anything past 10FFFF are refused. The 64 KiB cap holds for text being
  // collected, so a megabyte of text outside a wanted element passes.
  const Case cases[] = {
      {"mismatch", doc(item("Kick.wav", {"A</rdf:Bag>"})), false},
      {"case mismatch", "<Items></items>", false},
      {"stray end", "</items>", false},
      {"open tag", "<items><li", false},
      {"open comment", "<items><!-- x", false},
      {"open cdata", "<items><![CDATA[ x", false},
      {"bare amp", doc(item("Kick.wav", {"Drums & Bass"})), false},
      {"nul ref", doc(item("Kick.wav", {"&#0;"})), false},
      {"surrogate ref", doc(item("Kick.wav", {"&#xD800;"})), false},
      {"huge ref", doc(item("Kick.wav", {"&#x110000;"})), false},
      {"bad digit", doc(item("Kick.wav", {"&#12a;"})), false},
      {"no name", "<items>< li>", false},
      {"too deep", deep, false},
      {"deep enough", deep_ok, true},
      {"long text", doc(item("Kick.wav", {std::string(64 * 1024 + 1, 'a')})), false},
      {"long text at the cap", doc(item("Kick.wav", {std::string(64 * 1024, 'a')})), true},
      {"long text outside a target", "<items>" + std::string(1 << 20, 'a') + "</items>", true},
      {"unclosed elements at the end", "<items><li><filePath>a</filePath></li>", true},
  };
  for (const auto& c : cases) {
    const auto path = dir.write(c.name + ".xmp", c.xml);
    const auto tags = read_folder_xmp(path);
    EXPECT_EQ(tags.has_value(), c.ok) << c.name;
    if (!tags) {
      EXPECT_EQ(tags.error().kind(), TagError::Kind::malformed) << c.name;
      EXPECT_NE(tags.error().message().find(path.filename().string()), std::string::npos);
    }
  }
  const auto missing = read_folder_xmp(dir / "missing.xmp");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), TagError::Kind::cannot_open);
  // A folder with the right ending is refused too. This matters because xmp_files_in lists such
  // folders by name.
  EXPECT_FALSE(read_folder_xmp(dir.mkdir("folder.xmp")));

  // Over the size limit: refused before reading.
  const auto big = dir / "big.xmp";
  { std::ofstream(big) << doc(item("Kick.wav", {"A"})); }
  // The block above closes the stream first, so the document is on disk before resize_file grows
  // it with zero bytes to one past the limit.
  fs::resize_file(big, sample_analysis::livetags::kMaxTagFileBytes + 1);
  const auto too_big = read_folder_xmp(big);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().kind(), TagError::Kind::malformed);
}

TEST(LiveTagFile, FilesOfAFolder) {
  testing_support::TempDir dir;
  // The ending matches in any case, but ".xmp" is a bare name without an extension and "exmp" has
  // no dot, so neither is listed. A.XMP and a.xmp must be two files, which takes a case-sensitive
  // file system.
  for (const char* name : {"b.xmp", "A.XMP", "c.Xmp", "d.txt", ".xmp", "exmp", "a.xmp"}) dir.write(fs::path("t") / name, "");
  dir.mkdir("t/sub.xmp");
  std::vector<std::string> names;
  for (const auto& p : sample_analysis::livetags::xmp_files_in(dir / "t")) names.push_back(p.filename().string());
  // The order is by byte value, capitals first. It decides results, since a later file overrides
  // an earlier one in the same folder.
  EXPECT_EQ(names, (std::vector<std::string>{"A.XMP", "a.xmp", "b.xmp", "c.Xmp", "sub.xmp"}));
  EXPECT_TRUE(sample_analysis::livetags::xmp_files_in(dir / "none").empty());
}

// Folder and User Library cases: the files laid out, the sample asked for, the
// first keyword that answers (or none) and where it came from.
TEST(LiveTagReader, FolderAndUserIndex) {
  struct File {
    std::string path;  // under the temporary folder
    std::string xml;
  };
  struct Case {
    std::string name;
    std::vector<File> files;
    std::string sample;
    const char* keyword;  // nullptr: no tags
    // Compared only when a keyword is expected; a case without one stops before it.
    LiveTagReader::Origin origin = LiveTagReader::Origin::folder;
    // Left empty, the reader is used without a gate.
    std::function<bool(const fs::path&)> gate = {};
  };
  const std::string lib = "Lib/Ableton Folder Info/12/";
  const std::string info = "S/Ableton Folder Info/";
  const auto with_hash = [](const char* hash) {
    return std::string("<ablFR:contentHash>") + hash + "</ablFR:contentHash>";
  };
  using O = LiveTagReader::Origin;
  // The two sources settle duplicates in opposite ways. In the sample's own folder the later file
  // wins, so b.xmp beats a.xmp even when it is written first. In the user index, items are matched
  // by the last part of their path, and the first one stands only if the others agree with it in
  // path and hash. A hash on one side alone counts as disagreement, and once a name is ambiguous a
  // further matching item does not bring it back.
  const Case cases[] = {
      {"own folder", {{info + "a.xmp", doc(item("Kick.wav", {"Drums|Kick"}))}}, "S/Kick.wav", "Drums|Kick"},
      {"later file wins",
       {{info + "b.xmp", doc(item("Kick.wav", {"B"}))}, {info + "a.xmp", doc(item("Kick.wav", {"A"}) + item("Other.wav", {"O"}))}},
       "S/Kick.wav",
       "B"},
      {"broken file skipped",
       {{info + "a.xmp", doc(item("Kick.wav", {"A"}))}, {info + "b.xmp", "<items><li>"}},
       "S/Kick.wav",
       "A"},
      {"no tag folder: user index", {{lib + "x.xmp", doc(item("/Some/Where/Kick.wav", {"U"}))}}, "S/Kick.wav", "U", O::user_index},
      {"own folder without the name: user index",
       {{info + "a.xmp", doc(item("Snare.wav", {"A"}))}, {lib + "x.xmp", doc(item("Kick.wav", {"U"}))}},
       "S/Kick.wav",
       "U",
       O::user_index},
      {"own folder first",
       {{info + "a.xmp", doc(item("Kick.wav", {"A"}))}, {lib + "x.xmp", doc(item("Kick.wav", {"U"}))}},
       "S/Kick.wav",
       "A"},
      {"two paths: ambiguous",
       {{lib + "x.xmp", doc(item("/a/Kick.wav", {"U1"}) + item("/b/Kick.wav", {"U2"}))}},
       "S/Kick.wav",
       nullptr},
      {"two hashes: ambiguous",
       {{lib + "x.xmp", doc(item("/a/Kick.wav", {"U1"}, with_hash("h1")))},
        {lib + "y.xmp", doc(item("/a/Kick.wav", {"U2"}, with_hash("h2")))}},
       "S/Kick.wav",
       nullptr},
      {"one hash: ambiguous",
       {{lib + "x.xmp", doc(item("/a/Kick.wav", {"U1"}))}, {lib + "y.xmp", doc(item("/a/Kick.wav", {"U2"}, with_hash("h")))}},
       "S/Kick.wav",
       nullptr},
      {"ambiguous stays ambiguous",
       {{lib + "x.xmp", doc(item("/a/Kick.wav", {"U1"}) + item("/b/Kick.wav", {"U2"}))},
        {lib + "y.xmp", doc(item("/a/Kick.wav", {"U1"}))}},
       "S/Kick.wav",
       nullptr},
      {"same path and hash: the first",
       {{lib + "x.xmp", doc(item("/a/Kick.wav", {"U1"}, with_hash("h")))},
        {lib + "y.xmp", doc(item("/a/Kick.wav", {"U2"}, with_hash("h")))}},
       "S/Kick.wav",
       "U1",
       O::user_index},
      {"same path, no hashes: the first",
       {{lib + "x.xmp", doc(item("/a/Kick.wav", {"U1"}))}, {lib + "y.xmp", doc(item("/a/Kick.wav", {"U2"}))}},
       "S/Kick.wav",
       "U1",
       O::user_index},
      {"trailing slash names the file", {{lib + "x.xmp", doc(item("/a/Kick.wav/", {"U2"}))}}, "S/Kick.wav", "U2", O::user_index},
      {"refusing gate",
       {{info + "a.xmp", doc(item("Kick.wav", {"A"}))}, {lib + "x.xmp", doc(item("Kick.wav", {"U"}))}},
       "S/Kick.wav",
       nullptr,
       O::folder,
       [](const fs::path&) { return false; }},
      {"gate refusing one file",
       {{info + "a.xmp", doc(item("Kick.wav", {"A"}))}, {info + "b.xmp", doc(item("Kick.wav", {"B"}))}},
       "S/Kick.wav",
       "A",
       O::folder,
       [](const fs::path& p) { return p.filename() != "b.xmp"; }},
      {"name compared byte for byte", {{info + "a.xmp", doc(item("kick.wav", {"A"}))}}, "S/Kick.wav", nullptr},
  };
  // A reader remembers what it has read, so each case gets its own folder and its own reader.
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    for (const auto& f : c.files) dir.write(f.path, f.xml);
    auto reader = LiveTagReader(dir / "Lib");
    // with_file_gate is called on an rvalue, so the reader is moved in and the result assigned
    // back before the first lookup.
    if (c.gate) reader = std::move(reader).with_file_gate(c.gate);
    const auto found = reader.tags_for(dir / c.sample);
    if (!c.keyword) {
      EXPECT_FALSE(found) << c.name;
      continue;
    }
    ASSERT_TRUE(found) << c.name;
    // Indexing an empty vector is undefined, so this has to stop the test rather than just report.
    ASSERT_FALSE(found->tags->keywords.empty()) << c.name;
    EXPECT_EQ(found->tags->keywords[0].text, c.keyword) << c.name;
    EXPECT_EQ(found->origin, c.origin) << c.name;
  }
}

TEST(LiveTagReader, ReadsEachFolderOnce) {
  testing_support::TempDir dir;
  const auto tag_file = dir.write("S/Ableton Folder Info/a.xmp", doc(item("Kick.wav", {"A"}) + item("Snare.wav", {"S"})));
  dir.write("Lib/Ableton Folder Info/12/x.xmp", doc(item("Hat.wav", {"H"})));
  // The gate notes each file it is asked about and lets it through, so this list stands for the
  // files read. The lambdas hold it by reference, so it is declared before the readers.
  std::vector<fs::path> asked;
  auto reader = LiveTagReader(dir / "Lib").with_file_gate([&](const fs::path& p) {
    asked.push_back(p);
    return true;
  });
  ASSERT_TRUE(reader.tags_for(dir / "S/Kick.wav"));
  // The folder answered, so the User Library file has not been asked for yet.
  EXPECT_EQ(asked, std::vector<fs::path>{tag_file});
  // A change while the reader lives is not seen; the folder is not read again.
  dir.write("S/Ableton Folder Info/a.xmp", doc(item("Kick.wav", {"B"})));
  // "S/./Kick.wav" and "S//Snare.wav" must reach the folder already held. A second read would give
  // "B" for the first and nothing for the second, as the rewritten file no longer has Snare.wav.
  EXPECT_EQ(reader.tags_for(dir / "S/./Kick.wav")->tags->keywords[0].text, "A");
  EXPECT_EQ(reader.tags_for(dir / "S//Snare.wav")->tags->keywords[0].text, "S");
  EXPECT_EQ(asked.size(), 1u);
  // The user index is built once, at the first name the folder cannot answer.
  EXPECT_EQ(reader.tags_for(dir / "S/Hat.wav")->origin, LiveTagReader::Origin::user_index);
  // A miss in both places is answered from what is held and causes no new read.
  EXPECT_FALSE(reader.tags_for(dir / "S/Ride.wav"));
  EXPECT_FALSE(reader.tags_for(dir / "T/Ride.wav"));
  EXPECT_EQ(asked.size(), 2u);  // the User Library file, once; folder T has no tag files

  // A path without a file name reads nothing.
  LiveTagReader fresh(dir / "Lib");
  auto counting = std::move(fresh).with_file_gate([&](const fs::path& p) {
    asked.push_back(p);
    return true;
  });
  // The list is shared with the first reader and already holds two entries, so an unchanged size
  // below shows that neither path caused a read. ".." counts as no file name here, although
  // std::filesystem returns it as one.
  EXPECT_FALSE(counting.tags_for(dir / "S/.."));
  EXPECT_FALSE(counting.tags_for(fs::path("/")));
  EXPECT_EQ(asked.size(), 2u);

  // Without a User Library the index is empty.
  LiveTagReader no_root;
  // Hat.wav is in the library on disk, but this reader was given no library folder to find it in.
  EXPECT_FALSE(no_root.tags_for(dir / "T/Hat.wav"));
}

}  // namespace

/*
 * Checks Audio Unit discovery from the inside out: building an identifier from three codes,
 * reading declarations from a parsed Info.plist, and walking component folders on disk. The last
 * two share component() to write declarations, and the folder test builds its bundles and links in
 * a temporary directory and then compares the counts.
 */
#include "plugin_db/au.hpp"

#include <gtest/gtest.h>

#include "plist_fixtures.hpp"
#include "testing/temp_dir.hpp"

namespace plugin_db::au {
namespace {

using plugin_db_test::Node;
using testing_support::TempDir;

// name and version are Nodes, not fixed types, so that a case can store a value of the wrong type,
// such as a version given as a string.
Node component(const char* type, const char* subtype, const char* maker, Node name, Node version = 1) {
  return Node::Dict{{"type", type}, {"subtype", subtype}, {"manufacturer", maker}, {"name", name}, {"version", version}};
}

TEST(AuComponents, Identifiers) {
  // Each code is read as a big-endian 32-bit number and written as manufacturer, subtype, type:
  // "Mfgr" is 0x4D666772, or 1298556786.
  AuComponent c{.type_code = "aufx", .subtype_code = "abcd", .manufacturer_code = "Mfgr"};
  EXPECT_EQ(c.dev_identifier(), "device:au:audiofx:1298556786:1633837924:1635083896");
  c.type_code = "aumu";
  EXPECT_EQ(c.dev_identifier(), "device:au:instr:1298556786:1633837924:1635085685");
  // The literal is split because a hex escape would otherwise take in the following "ab". The
  // first byte is above 0x7F, so the number 0xC3A96162 comes out negative as a signed value.
  c.subtype_code = "\xC3\xA9" "ab";
  EXPECT_EQ(c.dev_identifier(), "device:au:instr:1298556786:-1012309662:1635085685");
  c.subtype_code = "abc";
  EXPECT_FALSE(c.dev_identifier());
  c.subtype_code = "abcde";
  EXPECT_FALSE(c.dev_identifier());
}

TEST(AuComponents, Declarations) {
  const Node info = Node::Dict{{"AudioComponents",
                                Node::Array{component("aumu", "Syn1", "Mkr1", "Maker: Synth One", 65539),
                                            component("aufx", "Fx01", "Mkr1", "a: b: c"),
                                            component("aufx", "Fx02", "Mkr1", "Plain", "1.0"),
                                            Node::Dict{{"type", "aufx"}, {"subtype", "Fx03"}},  // no manufacturer
                                            Node::Dict{{"type", "aufx"}, {"subtype", "Fx04"}, {"manufacturer", "M"}},
                                            "not a dict"}}};
  for (const auto form : {plugin_db_test::PlistForm::Xml, plugin_db_test::PlistForm::Binary}) {
    const auto parsed = bundle_meta::parse_plist_bounded(plugin_db_test::plist_bytes(info, form));
    ASSERT_TRUE(parsed);
    const auto list = parse_info_plist(*parsed, "/C/X.component");
    // Of six entries, the one without a manufacturer and the plain string are dropped. A
    // manufacturer of the wrong length is kept, and only its identifier is missing.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].maker, "Maker");
    EXPECT_EQ(list[0].name, "Synth One");
    EXPECT_EQ(list[0].version, 65539);
    EXPECT_EQ(list[0].bundle_path, "/C/X.component");
    // The split is at the first ": ", so later ones stay in the name.
    EXPECT_EQ(list[1].maker, "a");
    EXPECT_EQ(list[1].name, "b: c");
    EXPECT_FALSE(list[2].maker);
    EXPECT_EQ(list[2].name, "Plain");
    EXPECT_FALSE(list[2].version);
    EXPECT_EQ(list[3].name, "");
    EXPECT_FALSE(list[3].dev_identifier());  // "M" is not four bytes
  }
}

TEST(AuComponents, EnumerationReadsLinksButOnlyExactExtension) {
  TempDir dir;
  const Node two = Node::Dict{{"AudioComponents", Node::Array{component("aumu", "Syn1", "Mkr1", "M: A"),
                                                              component("aufx", "Fx01", "Mkr1", "M: B")}}};
  plugin_db_test::write_bundle(dir, "Components/Two.component", two);
  plugin_db_test::write_bundle(dir, "Components/Upper.COMPONENT", two);
  plugin_db_test::write_bundle(dir, "elsewhere/Linked.component",
                               Node::Dict{{"AudioComponents", Node::Array{component("aufx", "Lnk1", "Mkr1", "L")}}});
  std::filesystem::create_directory_symlink(dir / "elsewhere/Linked.component", dir / "Components/Linked.component");
  // The target does not exist, and it lies under the volumes folder passed below, which is why it
  // counts as unreachable and not as an unreadable plist.
  std::filesystem::create_directory_symlink(dir / "Volumes/Gone/X.component", dir / "Components/Away.component");
  dir.mkdir("Volumes");
  dir.mkdir("Components/Broken.component/Contents");
  dir.write("Components/Big.component/Contents/Info.plist", std::string(bundle_meta::kPlistMaxBytes + 1, ' '));

  const auto e = enumerate_components_in({dir / "Components", dir / "missing"}, dir / "Volumes");
  // Two come from Two.component and one through the link; the upper-case extension adds none.
  EXPECT_EQ(e.components.size(), 3u);
  for (const auto& c : e.components) EXPECT_NE(c.bundle_path.find(".component"), std::string::npos);
  EXPECT_EQ(e.unreachable, 1u);
  EXPECT_EQ(e.unreadable_plists, 2u);  // Broken and Big
  EXPECT_EQ(e.unreadable, 0u);
}

}  // namespace
}  // namespace plugin_db::au

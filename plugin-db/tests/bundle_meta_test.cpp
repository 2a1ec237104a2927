#include "plugin_db/bundle_meta.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plist_fixtures.hpp"
#include "testing/temp_dir.hpp"

namespace plugin_db::bundle_meta {
namespace {

using plugin_db_test::Node;
using plugin_db_test::PlistForm;
using testing_support::TempDir;

TEST(BundleMeta, VersionKeysInBothForms) {
  struct Case {
    Node::Dict info;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {{{"CFBundleVersion", "1.2.3"}}, "1.2.3"},
      {{{"CFBundleVersion", "1.2.3"}, {"CFBundleShortVersionString", "2.0"}}, "2.0"},
      {{{"CFBundleVersion", "1.2.3"}, {"CFBundleShortVersionString", 7}}, "1.2.3"},
      {{{"CFBundleVersion", 5}}, std::nullopt},
  };
  for (const auto form : {PlistForm::Xml, PlistForm::Binary}) {
    for (const auto& c : cases) {
      TempDir dir;
      Node::Dict info = c.info;
      info.emplace_back("CFBundleName", "Synth");
      info.emplace_back("CFBundleIdentifier", "com.maker.synth");
      const auto path = plugin_db_test::write_bundle(dir, "S.vst", info, form);
      const auto b = read_bundle(path, bundles::BundleFormat::Vst2);
      EXPECT_EQ(b.version, c.version);
      EXPECT_EQ(b.name, "Synth");
      EXPECT_EQ(b.bundle_id, "com.maker.synth");
      EXPECT_FALSE(b.module_info);
      EXPECT_EQ(b.path, path);
    }
  }
}

TEST(BundleMeta, UnreadableInfoPlistLeavesFactsEmpty) {
  TempDir dir;
  dir.write("A.vst3/Contents/Info.plist", "not a property list");
  const auto b = read_bundle(dir / "A.vst3", bundles::BundleFormat::Vst3);
  EXPECT_FALSE(b.name);
  EXPECT_FALSE(b.version);
  EXPECT_FALSE(b.module_info);
  EXPECT_FALSE(read_plist_bounded(dir / "missing.plist"));
  // A root that is not a dictionary gives no facts either.
  plugin_db_test::write_bundle(dir, "B.vst", Node::Array{"x"});
  EXPECT_FALSE(read_bundle(dir / "B.vst", bundles::BundleFormat::Vst2).name);
}

std::string nested_arrays(int depth) {
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (int i = 0; i < depth; ++i) xml += "<array>";
  xml += "<string>x</string>";
  for (int i = 0; i < depth; ++i) xml += "</array>";
  return xml + "</plist>";
}

TEST(BundleMeta, PlistLimits) {
  EXPECT_TRUE(parse_plist_bounded(nested_arrays(64)));
  EXPECT_FALSE(parse_plist_bounded(nested_arrays(65)));

  // Exactly 16 MiB is read; one byte more is refused, on disk and in memory.
  TempDir dir;
  std::string xml = plugin_db_test::plist_bytes(Node::Dict{{"CFBundleName", "Big"}}, PlistForm::Xml);
  xml.append(kPlistMaxBytes - xml.size(), '\n');
  const auto path = dir.write("big.plist", xml);
  const auto v = read_plist_bounded(path);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v->string_at("CFBundleName"), "Big");
  xml += '\n';
  dir.write("big.plist", xml);
  EXPECT_FALSE(read_plist_bounded(path));
  EXPECT_FALSE(parse_plist_bounded(xml));

  // The event limit, counting the array's start and end, as a caller sets it.
  const PlistLimits ten{.max_events = 10};
  const auto at_limit = parse_plist_bounded(plugin_db_test::binary_array_of_ones(8), ten);
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->items.size(), 8u);
  EXPECT_FALSE(parse_plist_bounded(plugin_db_test::binary_array_of_ones(9), ten));
  EXPECT_TRUE(parse_plist_bounded(plugin_db_test::binary_array_of_ones(20000)));
}

TEST(BundleMeta, InfoPlistInTheAsciiForm) {
  TempDir dir;
  dir.write("Old.vst/Contents/Info.plist",
            "// written by an old build tool\n{\n  CFBundleName = \"Old \\\"Synth\\\"\";\n"
            "  CFBundleIdentifier = com.maker.old;\n  /* no short version */ CFBundleVersion = 1.2.3;\n"
            "  CFBundleIcon = <0fbd77>;\n  Formats = (vst, \"vst 3\",);\n}\n");
  const auto b = read_bundle(dir / "Old.vst", bundles::BundleFormat::Vst2);
  EXPECT_EQ(b.name, "Old \"Synth\"");
  EXPECT_EQ(b.bundle_id, "com.maker.old");
  EXPECT_EQ(b.version, "1.2.3");
  // A malformed one gives no facts, and the bundle is still returned.
  dir.write("Bad.vst/Contents/Info.plist", "{ CFBundleName = \"Bad\" }");
  const auto bad = read_bundle(dir / "Bad.vst", bundles::BundleFormat::Vst2);
  EXPECT_FALSE(bad.name);
  EXPECT_EQ(bad.path, dir / "Bad.vst");
}

// A binary list of arrays nested `depth` deep around one string: object i is
// an array holding object i + 1.
std::string binary_nested(std::uint32_t depth) {
  std::string out = "bplist00";
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t i = 0; i < depth; ++i) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    out += '\xA1';
    for (int k = 3; k >= 0; --k) out += static_cast<char>(((i + 1) >> (8 * k)) & 0xFF);
  }
  offsets.push_back(static_cast<std::uint32_t>(out.size()));
  out += "\x51x";
  return plugin_db_test::binary_trailer(out, offsets, 4);
}

// Binary arrays of two references to the next level, `levels` deep: a few
// hundred bytes that would unfold into 2^levels values.
std::string binary_doubling(std::uint32_t levels) {
  std::string out = "bplist00";
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t i = 0; i < levels; ++i) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    out += '\xA2';
    for (int twice = 0; twice < 2; ++twice)
      for (int k = 3; k >= 0; --k) out += static_cast<char>(((i + 1) >> (8 * k)) & 0xFF);
  }
  offsets.push_back(static_cast<std::uint32_t>(out.size()));
  out += '\x09';
  return plugin_db_test::binary_trailer(out, offsets, 4);
}

std::string repeated(std::string_view open, std::string_view item, std::uint32_t n, std::string_view close) {
  std::string out(open);
  out.reserve(open.size() + item.size() * n + close.size());
  for (std::uint32_t i = 0; i < n; ++i) out += item;
  return out += close;
}

// The event and depth limits at the limit and one past, in every form. An
// array of n values is n + 2 events (its start and its end).
TEST(BundleMeta, PlistLimitsInEveryForm) {
  constexpr std::uint32_t kAtLimit = kPlistMaxEvents - 2;
  const auto xml_values = [](std::uint32_t n) {
    return repeated("<?xml version=\"1.0\"?><plist version=\"1.0\"><array>", "<true/>", n, "</array></plist>");
  };
  const auto ascii_values = [](std::uint32_t n) { return repeated("(", "a,", n, ")"); };
  const auto ascii_nested = [](std::uint32_t d) { return repeated(std::string(d, '('), "x", 1, std::string(d, ')')); };
  struct Form {
    const char* name;
    std::function<std::string(std::uint32_t)> values, nested;
  };
  const Form forms[] = {
      {"xml", xml_values, [](std::uint32_t d) { return nested_arrays(static_cast<int>(d)); }},
      {"binary", plugin_db_test::binary_array_of_ones, binary_nested},
      {"ascii", ascii_values, ascii_nested},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.name);
    const auto at_limit = parse_plist_bounded(f.values(kAtLimit));
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->items.size(), kAtLimit);
    EXPECT_FALSE(parse_plist_bounded(f.values(kAtLimit + 1)));
    EXPECT_TRUE(parse_plist_bounded(f.nested(64)));
    EXPECT_FALSE(parse_plist_bounded(f.nested(65)));
  }
  // References make a binary list's events many more than its objects; the
  // count stops it long before its values could be built.
  EXPECT_TRUE(parse_plist_bounded(binary_doubling(18)));   // about 786,000 events: within
  EXPECT_FALSE(parse_plist_bounded(binary_doubling(40)));  // about 2^41 events
}

// A binary list may carry a key holding a NUL, which the property-list
// library aborts on when it copies the key out; the list still reads.
TEST(BundleMeta, KeyHoldingANulInABinaryList) {
  std::string bytes = plugin_db_test::plist_bytes(
      Node::Dict{{"CFBundleIdentifier", "com.maker.synth"}, {"nameXtail", "v"}, {"Deep", Node::Dict{{"oneXtwo", 1}}}},
      PlistForm::Binary);
  for (const std::string key : {"nameXtail", "oneXtwo"}) bytes[bytes.find(key) + key.find('X')] = '\0';
  const auto plist = parse_plist_bounded(bytes);
  ASSERT_TRUE(plist);
  ASSERT_TRUE(plist->string_at("CFBundleIdentifier"));
  EXPECT_EQ(*plist->string_at("CFBundleIdentifier"), "com.maker.synth");
}

TEST(BundleMeta, SanitizeModuleInfo) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"{\"a\": 1, /* c */ \"b\": [1, 2,],}", "{\"a\": 1,  \"b\": [1, 2]}"},
      {"{\"u\": \"http://x\" // tail\n}", "{\"u\": \"http://x\" \n}"},
      {"{\"q\": \"say \\\"//\\\" ok\"}", "{\"q\": \"say \\\"//\\\" ok\"}"},
      {"[1, // gone\n /* gone */ ]", "[1 \n  ]"},
      {"[1],", "[1],"},
      {"[1 /* open", "[1 "},
      {"a / b", "a / b"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_moduleinfo(c.in), c.out) << c.in;
}

TEST(BundleMeta, ModuleInfoClasses) {
  TempDir dir;
  plugin_db_test::write_bundle(dir, "Synth.vst3", Node::Dict{{"CFBundleShortVersionString", "3.1"}});
  dir.write("Synth.vst3/Contents/Resources/moduleinfo.json",
            "\xEF\xBB\xBF{\n  // written by hand\n  \"Name\": \"Synth\",\n  \"Classes\": [\n"
            "    {\"CID\": \"ABCDEF0123456789ABCDEF0123456789\", \"Category\": \"Audio Module Class\",\n"
            "     \"Name\": \"Synth\", \"Vendor\": \"Maker // Co\", \"Version\": \"3.1.0\",\n"
            "     \"Sub Categories\": \"Fx | EQ ||\"},\n"
            "    {\"CID\": \"00\", \"Category\": \"Component Controller Class\", \"Sub Categories\": [\" Instrument \", 3, \"\"]},\n"
            "    7,\n  ],\n}\n");
  const auto b = read_bundle(dir / "Synth.vst3", bundles::BundleFormat::Vst3);
  ASSERT_TRUE(b.module_info);
  const auto& classes = b.module_info->classes;
  ASSERT_EQ(classes.size(), 3u);
  EXPECT_EQ(classes[0].cid, "abcdef0123456789abcdef0123456789");
  EXPECT_TRUE(classes[0].is_audio_module);
  EXPECT_EQ(classes[0].vendor, "Maker // Co");
  EXPECT_EQ(classes[0].subcategories, (std::vector<std::string>{"Fx", "EQ"}));
  EXPECT_FALSE(classes[1].is_audio_module);
  EXPECT_EQ(classes[1].subcategories, (std::vector<std::string>{"Instrument"}));
  EXPECT_EQ(classes[2], ModuleClass{});

  // Not JSON after sanitizing: no module info; no "Classes": present but empty.
  dir.write("Synth.vst3/Contents/Resources/moduleinfo.json", "{oops");
  EXPECT_FALSE(read_bundle(dir / "Synth.vst3", bundles::BundleFormat::Vst3).module_info);
  dir.write("Synth.vst3/Contents/Resources/moduleinfo.json", "{\"Classes\": 3}");
  const auto empty = read_bundle(dir / "Synth.vst3", bundles::BundleFormat::Vst3);
  ASSERT_TRUE(empty.module_info);
  EXPECT_TRUE(empty.module_info->classes.empty());
  // Other formats never read it.
  EXPECT_FALSE(read_bundle(dir / "Synth.vst3", bundles::BundleFormat::Clap).module_info);
}

}  // namespace
}  // namespace plugin_db::bundle_meta

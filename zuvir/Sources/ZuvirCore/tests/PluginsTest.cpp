/*
 * Checks how plug-in makers, roles and names are learnt from installed bundles and then looked up.
 * The helpers build property lists, module descriptions and launcher items; the tests feed them to
 * PluginBundles directly or through a scan of a temporary folder tree, then query by item.
 * PluginCatalog sits on top: it cleans names, remembers one display spelling per plug-in and finds
 * the plug-in that a preset header belongs to. Bundle roles are merged into the catalogue last,
 * because they fill only the names it does not know yet. Ambiguous matches are expected to give no
 * answer rather than a guess.
 */
#include <gtest/gtest.h>

#include <plist/plist.h>

#include <algorithm>

#include "ZuvirCore/PluginBundles.hpp"
#include "ZuvirCore/PluginCatalog.hpp"
#include "testing/preset_file_builder.hpp"
#include "testing/temp_dir.hpp"

using namespace ZuvirCore;
namespace fs = std::filesystem;
namespace pf = testing_support::presets;
using testing_support::TempDir;
using Entry = PluginBundles::AudioUnitEntry;

namespace {

// One element of the component list. infoDict hands the node to the dictionary it builds, which
// then owns it, so a node can serve one call only.
struct Component {
  plist_t value;  // a name text, or anything else for an unusable element
  std::optional<std::string> type;
};

// A bundle's Info.plist: its identifier and Audio Unit components.
plist_t infoDict(std::optional<std::string> bundleID, const std::vector<Component>& components = {}, bool withList = false) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "CFBundlePackageType", plist_new_string("BNDL"));
  if (bundleID) plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(bundleID->c_str()));
  // withList forces a component list even when no components are given, which differs from a
  // bundle that has no list at all.
  if (!components.empty() || withList) {
    plist_t list = plist_new_array();
    for (const auto& c : components) {
      plist_t entry = plist_new_dict();
      plist_dict_set_item(entry, "name", c.value);
      if (c.type) plist_dict_set_item(entry, "type", plist_new_string(c.type->c_str()));
      plist_dict_set_item(entry, "manufacturer", plist_new_string("Acme"));
      plist_array_append_item(list, entry);
    }
    // Each list ends with an element that is not a dictionary, so each test that uses one also
    // checks that such elements are skipped.
    plist_array_append_item(list, plist_new_string("not a component"));
    plist_dict_set_item(dict, "AudioComponents", list);
  }
  return dict;
}

LaunchItem plugin(std::string name, std::string format, std::string folder = "", std::string id = "") {
  LaunchItem item;
  // The default id has to be built before the name is moved away on the next line.
  item.id = id.empty() ? "plugins/" + name : id;
  item.name = std::move(name);
  item.kind = ItemKind::plugin;
  item.format = std::move(format);
  item.folder = std::move(folder);
  return item;
}

// The text has // comments and trailing commas, which strict JSON forbids, so the reader must
// accept both.
std::string moduleInfo(const std::vector<std::pair<std::string, std::string>>& classes) {
  std::string out = "// written by the plug-in's build\n{\n  \"Name\": \"x\",\n  \"Classes\": [\n";
  // The classes share one id, 6 digits plus 26 times "A" for 32 in all; they differ in name and
  // sub category only.
  for (const auto& [name, sub] : classes)
    out += "    // one class\n    {\"CID\": \"565354" + std::string(26, 'A') + "\", \"Category\": \"Audio Module Class\", \"Name\": \"" +
           name + "\", \"Sub Categories\": [\"" + sub + "\",],},\n";
  return out + "  ],\n}\n";
}

}  // namespace

TEST(PluginBundles, MakersFromBundleIdentifiers) {
  // Leading domain parts are skipped and the next part is the maker, provided another part
  // follows. "uk.co.acme.bassline" skips "uk" and "co" and gives "acme", while "com.acme" has
  // nothing after the maker and gives none. Empty or blank parts are passed over; case, spaces and
  // accents are folded.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"com.acme.bassline", "acme"},   {"COM.Acme.Bassline", "acme"}, {"com.Acme Audio.bassline", "acmeaudio"},
      {"acme.bassline", "acme"},       {"com..acme.bassline", "acme"}, {"uk.co.acme.bassline", "acme"},
      {"info.acme.bassline", "acme"},  {"com.acme", std::nullopt},     {"jp.co.acme", std::nullopt},
      {"bassline", std::nullopt},      {"com.Äcme.x", "acme"},         {"co.uk", std::nullopt},
      {"com. .acme.x", "acme"},        {"uk.co", std::nullopt},
  };
  for (const auto& [id, maker] : cases) EXPECT_EQ(PluginBundles::makerFromBundleID(id), maker) << id;
  // Full-width letters fold to plain ones, and white space disappears inside the text as well as
  // around it.
  EXPECT_EQ(PluginBundles::compact(" Acme\tAudio ＧｍｂＨ\n"), "acmeaudiogmbh");
}

TEST(PluginBundles, AudioUnitRolesAndMakers) {
  struct Case {
    std::vector<Entry> entries;
    ItemRole want;
  };
  // Instrument wins in either order. Between the other roles the later entry stands: aufx then
  // aumi gives midi, aumi then aumf gives effect.
  const Case cases[] = {
      {{{"Acme: Bass", "aumu"}, {"Acme: Bass", "aufx"}}, ItemRole::instrument},
      {{{"Acme: Bass", "aufx"}, {"Acme: Bass", "aumu"}}, ItemRole::instrument},
      {{{"Acme: Bass", "aufx"}, {"Acme: Bass", "aumi"}}, ItemRole::midi},
      {{{"Acme: Bass", "aumi"}, {"Other:  Bass ", "aumf"}}, ItemRole::effect},
  };
  for (const auto& c : cases) {
    PluginBundles bundles;
    bundles.addAU(std::nullopt, c.entries);
    // The role is filed under the trimmed name after the colon, so "Acme: Bass" and "Other:  Bass
    // " share one entry.
    EXPECT_EQ(bundles.auRoles(), (std::map<std::string, ItemRole, std::less<>>{{"Bass", c.want}}));
    EXPECT_TRUE(bundles.isEmpty());  // no identifier: no makers
  }
  PluginBundles ignored;
  // Three entries that teach nothing: no name after the maker, a type without a role, and no type
  // at all.
  ignored.addAU(std::nullopt, std::vector<Entry>{{"Acme: ", "aumu"}, {"Acme: X", "auou"}, {"Acme: Y", std::nullopt}});
  EXPECT_TRUE(ignored.auRoles().empty());

  // "Acme: Lead" reaches the maker map; a bare "Lead" only the name map.
  PluginBundles bundles;
  // Only the first colon separates maker and name, so the second plug-in is called "Pad: Two".
  bundles.addAU("com.acme.lead", std::vector<Entry>{{"Acme: Lead", "aumu"}, {"Acme Audio: Pad: Two", "aumu"}});
  bundles.addAU("com.other.lead", std::vector<std::string>{"Lead"});
  EXPECT_EQ(bundles.maker(plugin("Lead", "AU", "Audio Units / Acme")), "acme");
  // No entry pairs this folder's maker with "Lead", and by name alone two makers claim it, so
  // there is no answer. The next check reaches the same tie without a folder.
  EXPECT_EQ(bundles.maker(plugin("Lead", "AU", "Audio Units / Other")), std::nullopt);
  EXPECT_EQ(bundles.maker(plugin("Lead", "AU")), std::nullopt);
  // One maker claims this name, so no folder is needed.
  EXPECT_EQ(bundles.maker(plugin("Pad: Two", "AU")), "acme");
  EXPECT_EQ(bundles.maker(plugin("Pad: Two", "AU", "Audio Units / ACME AUDIO")), "acme");
  EXPECT_EQ(bundles.auRoles().at("Pad: Two"), ItemRole::instrument);
  // Makers are kept per format; what Audio Units taught does not answer for VST3 or others.
  EXPECT_EQ(bundles.maker(plugin("Lead", "VST3")), std::nullopt);
  EXPECT_EQ(bundles.maker(plugin("Lead", "Max")), std::nullopt);
}

TEST(PluginBundles, Vst3AndVst2Makers) {
  PluginBundles bundles;
  // One bundle can hold several plug-ins, and each of its names leads to the same maker.
  bundles.addVST3("com.acme.synth", {"Synth", "Synth (Stereo)", "Echo"});
  bundles.addVST3("com.other.echo", {"Echo"});
  bundles.addVST3(std::nullopt, {"Lonely"});
  // Names match without regard to case.
  EXPECT_EQ(bundles.maker(plugin("synth", "VST3")), "acme");
  // Two makers have an "Echo", so neither is returned.
  EXPECT_EQ(bundles.maker(plugin("Echo", "VST3")), std::nullopt);
  EXPECT_EQ(bundles.maker(plugin("Lonely", "VST3")), std::nullopt);

  // VST2 plug-ins are filed by their path below the plug-in folder, in lower case and without the
  // extension. That keeps two files called Bassline apart.
  bundles.addVST2("com.acme.bassline", "Acme/Bassline.vst");
  bundles.addVST2("com.other.bassline", "Other/Sub/Bassline.VST");
  bundles.addVST2(std::nullopt, "Solo.vst");
  EXPECT_FALSE(bundles.isEmpty());
  // The path is taken from the item's id, after "plugins/vst/".
  EXPECT_EQ(bundles.vst2Path(plugin("Bassline", "VST", "", "plugins/vst/acme/bassline")), "acme/bassline");
  EXPECT_EQ(bundles.maker(plugin("Bassline", "VST", "", "plugins/vst/ACME/Bassline")), "acme");
  EXPECT_EQ(bundles.vst2Path(plugin("Bassline", "VST", "", "plugins/vst/other/sub/bassline")), "other/sub/bassline");
  // This id names no known path and two paths end in "bassline", so the name cannot settle it.
  EXPECT_EQ(bundles.vst2Path(plugin("Bassline", "VST", "", "plugins/vst/bassline")), std::nullopt);
  // The id does not help here, but a single path has this name, so the name is enough. The path is
  // known even though the bundle gave no maker.
  EXPECT_EQ(bundles.vst2Path(plugin("Solo", "VST", "", "anything")), "solo");
  EXPECT_EQ(bundles.maker(plugin("Solo", "VST", "", "anything")), std::nullopt);
  EXPECT_EQ(bundles.vst2Path(plugin("Bassline", "VST3", "", "plugins/vst/acme/bassline")), std::nullopt);
}

TEST(PluginBundles, ScansGeneratedBundleTrees) {
  TempDir dir;
  const fs::path components = dir / "Components", vst3 = dir / "VST3", vst2 = dir / "VST";
  // The middle component has a number for a name. It is skipped, and the one after it must still
  // be read.
  dir.write("Components/Acme Synth.component/Contents/Info.plist",
            pf::plist_xml(infoDict("com.acme.synth", {{plist_new_string("Acme: Synth"), "aumu"},
                                                      {plist_new_uint(5), "aufx"},
                                                      {plist_new_string("Acme: Filter"), "aufx"}})));
  dir.mkdir("Components/NoPlist.component/Contents");
  // Without a component list the bundle's file name serves as the plug-in name. The list without
  // usable entries below behaves the same.
  dir.write("Components/IdOnly.component/Contents/Info.plist", pf::plist_binary(infoDict("com.idonly.thing")));
  dir.write("Components/Empty List.component/Contents/Info.plist", pf::plist_xml(infoDict("com.emptylist.x", {}, true)));
  // Bundles are found at any depth of plain vendor folders.
  dir.write("Components/Vendor/Nested/Deep.component/Contents/Info.plist",
            pf::plist_xml(infoDict("com.deep.x", {{plist_new_string("Deep: Verb"), "aufx"}})));
  // Hidden bundles are skipped.
  dir.write("Components/.Hidden.component/Contents/Info.plist",
            pf::plist_xml(infoDict("com.hidden.x", {{plist_new_string("Hidden: Gone"), "aumu"}})));
  // A bundle is not searched for further bundles, so Inner must not turn up. Outer itself has no
  // property list of its own.
  dir.write("Components/Outer.component/Contents/Inner.component/Contents/Info.plist",
            pf::plist_xml(infoDict("com.inner.x", {{plist_new_string("Inner: Gone"), "aumu"}})));
  // The name alone is more than a million bytes long. The bundle is still listed, but its property
  // list is expected to teach nothing.
  dir.write("Components/Huge.component/Contents/Info.plist",
            pf::plist_xml(infoDict("com.huge.x", {{plist_new_string(std::string(1'000'001, 'h').c_str()), "aumu"}})));
  // A property list that cannot be parsed must not stop the scan of the other bundles.
  dir.write("Components/Broken.component/Contents/Info.plist", "<plist><dict><key>");

  // The module description is read from Contents/Resources here and directly from Contents in the
  // next bundle.
  dir.write("VST3/Serum.vst3/Contents/Resources/moduleinfo.json",
            moduleInfo({{"Serum", "Instrument"}, {"Serum FX", "Fx"}}));
  dir.write("VST3/Serum.vst3/Contents/Info.plist", pf::plist_xml(infoDict("com.xferrecords.serum")));
  dir.write("VST3/Vendor/Plain.vst3/Contents/moduleinfo.json", moduleInfo({{"Plain Two", "Fx"}}));
  dir.write("VST3/Vendor/Plain.vst3/Contents/Info.plist", pf::plist_xml(infoDict("net.plainco.plain")));
  dir.write("VST/Acme/Bassline.vst/Contents/Info.plist", pf::plist_xml(infoDict("com.acme.bassline")));
  dir.write("VST/Loose.vst/Contents/Info.plist", "not a plist");

  // A folder that does not exist adds nothing and is no error.
  auto found = PluginBundles::bundles({components, dir / "missing"}, "component");
  std::vector<std::string> names;
  for (const auto& f : found) {
    // dir is the folder the search began in, not the bundle's parent; this holds for the nested
    // Deep.component too.
    EXPECT_EQ(f.dir, components);
    names.push_back(fs::relative(f.url, components).string());
  }
  // Directory order is unspecified, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  // Broken and NoPlist are listed because finding bundles does not depend on their contents.
  EXPECT_EQ(names, (std::vector<std::string>{"Acme Synth.component", "Broken.component", "Empty List.component",
                                              "Huge.component", "IdOnly.component", "NoPlist.component", "Outer.component",
                                              "Vendor/Nested/Deep.component"}));

  const auto bundles = PluginBundles::scan({components}, {vst3}, {vst2});
  EXPECT_EQ(bundles.auRoles(), (std::map<std::string, ItemRole, std::less<>>{
                                   {"Filter", ItemRole::effect}, {"Synth", ItemRole::instrument}, {"Verb", ItemRole::effect}}));
  EXPECT_EQ(bundles.maker(plugin("Synth", "AU", "Audio Units / Acme")), "acme");
  EXPECT_EQ(bundles.maker(plugin("IdOnly", "AU")), "idonly");
  EXPECT_EQ(bundles.maker(plugin("Empty List", "AU")), "emptylist");
  EXPECT_EQ(bundles.maker(plugin("NoPlist", "AU")), std::nullopt);
  EXPECT_EQ(bundles.maker(plugin("Huge", "AU")), std::nullopt);
  // This name comes from the module description and the maker from the property list beside it, so
  // both files are needed.
  EXPECT_EQ(bundles.maker(plugin("Serum FX", "VST3")), "xferrecords");
  EXPECT_EQ(bundles.maker(plugin("Serum", "VST3")), "xferrecords");
  EXPECT_EQ(bundles.maker(plugin("Plain Two", "VST3")), "plainco");
  // The item's default id holds no folder, so the path is found through the unique name.
  EXPECT_EQ(bundles.vst2Path(plugin("Bassline", "VST")), "acme/bassline");
  EXPECT_EQ(bundles.maker(plugin("Bassline", "VST")), "acme");
  // An unreadable property list costs the maker, not the path.
  EXPECT_EQ(bundles.vst2Path(plugin("Loose", "VST")), "loose");

  EXPECT_EQ(PluginBundles::scan({}, {}, {}), PluginBundles());
}

// ---- the catalogue -----------------------------------------------------------------------

TEST(PluginCatalog, NamesAndDisplayNames) {
  PluginCatalog catalog;
  EXPECT_TRUE(catalog.isEmpty());
  // An unknown name comes back merely cleaned.
  EXPECT_EQ(catalog.canonical("Plain_x64"), "Plain");
  // Trailing x64 marks are removed repeatedly, in any case and with or without brackets, but a
  // name that is nothing else stays. Spaces and tabs are trimmed; a final line feed is kept.
  for (const auto& [raw, cleaned] : std::vector<std::pair<std::string, std::string>>{
           {"  Über Synth (x64) ", "Über Synth"}, {"Synth X64", "Synth"}, {"Synth-x64 _x64", "Synth"},
           {"Synth x64_x64", "Synth"}, {"x64", "x64"}, {"\tA\n", "A\n"}})
    EXPECT_EQ(PluginCatalog::clean(raw), cleaned) << raw;

  // The first spelling seen becomes the display name. Later ones are matched without case, accents
  // or punctuation and answer with that first spelling, whatever their format.
  EXPECT_EQ(catalog.remember("Über Synth (x64)", PluginCatalog::Format::au), "Über Synth");
  EXPECT_EQ(catalog.remember("UBER SYNTH", PluginCatalog::Format::vst3), "Über Synth");
  EXPECT_EQ(catalog.remember("uber-synth", PluginCatalog::Format::vst2), "Über Synth");
  EXPECT_EQ(catalog.canonical("uber synth"), "Über Synth");
  // A name without letters or digits has nothing to match by, so it is not stored, and a role
  // given with such a name is not stored either.
  EXPECT_EQ(catalog.remember("--- !!", PluginCatalog::Format::au), "");
  catalog.addPlugin("(!)", PluginCatalog::Format::vst3, ItemRole::instrument);
  EXPECT_TRUE(catalog.roles.isEmpty());
  EXPECT_EQ(catalog.display().size(), 1u);
  for (const auto format : PluginCatalog::Format::allCases)
    EXPECT_EQ(catalog.names().at(format), (std::set<std::string, std::less<>>{"Über Synth"}));
  EXPECT_EQ(PluginCatalog::Format::fromRaw("vst2"), PluginCatalog::Format(PluginCatalog::Format::vst2));
  // The raw text must match exactly, case included.
  EXPECT_EQ(PluginCatalog::Format::fromRaw("VST2"), std::nullopt);
}

TEST(PluginCatalog, FindsThePluginOfAPresetHeader) {
  const auto code = pf::code;
  // Builds a header with just the given fields, so each lookup below shows which of them is
  // enough.
  const auto header = [](std::optional<std::string> c, std::optional<std::string> maker = {}, std::optional<std::string> type = {},
                         std::optional<std::string> classID = {}) {
    PresetHeader h;
    h.code = std::move(c);
    h.manufacturer = std::move(maker);
    h.auType = std::move(type);
    h.classID = std::move(classID);
    return h;
  };
  using Named = PluginCatalog::Named;
  // Two plug-ins share code and maker and differ in type. Both orders are tried because the answer
  // must not depend on which was added first.
  for (const bool effectFirst : {true, false}) {
    PluginCatalog catalog;
    if (effectFirst) catalog.addAU("Acme: Bass FX", code("aufx"), code("Bass"), code("Acme"), ItemRole::effect);
    catalog.addAU("Acme: Bass", code("aumu"), code("Bass"), code("Acme"), ItemRole::instrument);
    if (!effectFirst) catalog.addAU("Acme: Bass FX", code("aufx"), code("Bass"), code("Acme"), ItemRole::effect);
    // Without a type the instrument is preferred; the next lookup names the type and gets the
    // effect.
    EXPECT_EQ(catalog.plugin(header("Bass", "Acme")), (Named{"Acme: Bass", ItemRole::instrument})) << effectFirst;
    EXPECT_EQ(catalog.plugin(header("Bass", "Acme", "aufx")), (Named{"Acme: Bass FX", ItemRole::effect}));
    EXPECT_EQ(catalog.plugin(header("Bass")), std::nullopt);  // two names under one code
    EXPECT_EQ(catalog.roles.role("Acme: Bass"), ItemRole::instrument);
  }

  PluginCatalog catalog;
  catalog.addAU("Apple: AUDelay", code("aufx"), code("dely"), code("appl"), ItemRole::effect);
  catalog.addAU("Nobody: Role", code("aufx"), code("role"), code("Nobd"), std::nullopt);
  // Codes that are not printable text are looked up below in their "#" and eight-digit form.
  catalog.addAU("Odd", 0x00000001u, 0x00000002u, 0x00000003u, std::nullopt);
  // The id starts with "VST" followed by a four-byte code, so this plug-in is also found by the
  // code "Xsf1" when the class id does not match.
  catalog.addVST3("Serum", "565354587366316a7a7a7a7a7a7a7a7a", ItemRole::instrument);
  // The last two groups of four bytes are the maker and the plug-in code, which lets "PrQ3" with
  // "Fab!" find it.
  catalog.addVST3("Pro-Q 3", "ABCDEF010000000046616221" "50725133", ItemRole::effect);
  catalog.addVST3("Other", "0123456789ABCDEF0123456789ABCDEF", std::nullopt);
  // The same id as the line above in lower case. Ids are stored in upper case, so the later name
  // replaces the earlier.
  catalog.addVST3("Later", "0123456789abcdef0123456789abcdef", std::nullopt);

  EXPECT_EQ(catalog.plugin(header("dely", "appl", "aufx")), (Named{"Apple: AUDelay", ItemRole::effect}));
  EXPECT_EQ(catalog.plugin(header("dely", "appl")), (Named{"Apple: AUDelay", ItemRole::effect}));
  EXPECT_EQ(catalog.plugin(header("dely")), std::nullopt);
  EXPECT_EQ(catalog.plugin(header("role")), (Named{"Nobody: Role", std::nullopt}));
  EXPECT_EQ(catalog.plugin(header("#00000002", "#00000003", "#00000001")), (Named{"Odd", std::nullopt}));
  EXPECT_EQ(catalog.plugin(header({}, {}, {}, "565354587366316A7A7A7A7A7A7A7A7A")), (Named{"Serum", ItemRole::instrument}));
  EXPECT_EQ(catalog.plugin(header({}, {}, {}, "565354587366316a7a7a7a7a7a7a7a7a")), std::nullopt);  // exact text only
  EXPECT_EQ(catalog.plugin(header("Xsf1", {}, {}, "FFFF")), (Named{"Serum", ItemRole::instrument}));
  EXPECT_EQ(catalog.plugin(header("PrQ3", "Fab!")), (Named{"Pro-Q 3", ItemRole::effect}));
  // A maker without a code identifies nothing.
  EXPECT_EQ(catalog.plugin(header({}, "Fab!", {}, "FFFF")), std::nullopt);
  EXPECT_EQ(catalog.plugin(header({}, {}, {}, "0123456789ABCDEF0123456789ABCDEF")), (Named{"Later", std::nullopt}));
  EXPECT_EQ(catalog.plugin(PresetHeader{}), std::nullopt);
  EXPECT_EQ(catalog.roles.role("Pro-Q 3"), ItemRole::effect);
  EXPECT_EQ(catalog.roles.role("Other"), std::nullopt);
}

TEST(PluginCatalog, BundleRolesFillOnlyUnknownNames) {
  PluginCatalog catalog;
  catalog.addVST3("Bass", "0123456789ABCDEF0123456789ABCDEF", ItemRole::effect);
  // "BASS" matches the known "Bass", "Zed (x64)" is cleaned to "Zed", and "!!" has no usable name.
  catalog.bundles.addAU(std::nullopt, std::vector<PluginBundles::AudioUnitEntry>{
                                          {"Acme: BASS", "aumu"}, {"Acme: Zed (x64)", "aumu"}, {"Acme: Alpha", "aumi"}, {"Acme: !!", "aumu"}});
  // Has to run after the plug-ins were added, otherwise the bundle's role for "Bass" would be in
  // place first.
  catalog.addBundleRoles();
  EXPECT_EQ(catalog.roles.role("Bass"), ItemRole::effect);  // learnt earlier, kept
  EXPECT_EQ(catalog.roles.role("Zed"), ItemRole::instrument);
  EXPECT_EQ(catalog.roles.role("Alpha"), ItemRole::midi);
  // "Bass" is missing here because its role was known already, so the bundle entry did not record
  // it under Audio Units.
  EXPECT_EQ(catalog.names().at(PluginCatalog::Format::au), (std::set<std::string, std::less<>>{"Alpha", "Zed"}));
}

// Device and rack presets generated the way Live lays them out, read into
// their summaries; malformed and over-limit documents fail with their texts.
#include <gtest/gtest.h>

#include <fstream>

#include "als_core/preset_file.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core::preset_file;

// Readable failures.
namespace als_core::preset_file {
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must live in the
// namespace of the types they print. The instrument flag is added because the key leaves it out:
// two values can have the same key and still compare unequal.
void PrintTo(const RequiredPlugin& p, std::ostream* os) {
  *os << p.key();
  if (const auto* v = std::get_if<RequiredPlugin::Vst3>(&p.value)) *os << (v->is_instrument ? " instrument" : "");
  if (const auto* a = std::get_if<RequiredPlugin::Au>(&p.value)) *os << (a->is_instrument ? " instrument" : "");
}
// Declared ahead because racks print their chains and chains print their devices, so each function
// needs the other.
void PrintTo(const PresetChain& c, std::ostream* os);
void PrintTo(const PresetDevice& d, std::ostream* os) {
  if (const auto* n = std::get_if<PresetDevice::Native>(&d.value)) *os << n->name;
  else if (const auto* p = std::get_if<PresetDevice::Plugin>(&d.value)) PrintTo(p->plugin, os);
  else {
    // With the other two alternatives ruled out, a rack is expected here; std::get would throw for
    // another alternative.
    const auto& r = std::get<PresetDevice::Rack>(d.value);
    *os << "rack " << text(r.kind) << " '" << r.name.value_or("-") << "' [";
    for (const auto& c : r.chains) PrintTo(c, os);
    *os << "]";
  }
}
// The count is printed beside the device list because the two can differ: elements that yield no
// device are still counted.
void PrintTo(const PresetChain& c, std::ostream* os) {
  *os << "{'" << c.name.value_or("-") << "' " << c.device_count << ":";
  for (const auto& d : c.devices) {
    *os << " ";
    PrintTo(d, os);
  }
  *os << "}";
}
}  // namespace als_core::preset_file
using testing_support::fourcc_value;
using testing_support::GzipFileWriter;
using testing_support::PresetBuilder;
using testing_support::TempDir;

namespace {

// The four 32-bit fields of a VST3 uid, as signed decimals. 1450726192 is 0x56785330 and -1 is
// 0xffffffff, which gives the first and last eight digits of the uid that serum() expects.
constexpr std::array<long long, 4> kSerumUid{1450726192, 1316183128, 1298298688, -1};

// The static counter gives each call its own file name, so a test can read several documents from
// one directory without overwriting an earlier one.
std::expected<PresetFile, PresetError> read_text(const TempDir& dir, const std::string& xml) {
  static int n = 0;
  return read(testing_support::write_gzip(dir / ("p" + std::to_string(n++) + ".adg"), xml));
}

// A document that reads without error yields "(read)", so a comparison with an expected message
// fails with a clear text instead of touching a missing error.
std::string error_of(const TempDir& dir, const std::string& xml) {
  auto r = read_text(dir, xml);
  return r ? std::string("(read)") : r.error().message();
}

PresetDevice native(std::string name) { return PresetDevice{PresetDevice::Native{std::move(name)}}; }
RequiredPlugin vst2(std::int64_t id) { return RequiredPlugin{RequiredPlugin::Vst2{id}}; }
// Holds the uid twice, plain and grouped with dashes. Both spellings must agree with kSerumUid,
// since the comparisons in the tests cover the whole value.
RequiredPlugin serum(bool instrument) {
  return RequiredPlugin{RequiredPlugin::Vst3{"567853304e735c584d627740ffffffff", "56785330-4e73-5c58-4d62-7740ffffffff", instrument}};
}
PresetDevice plugin(RequiredPlugin p) { return PresetDevice{PresetDevice::Plugin{std::move(p)}}; }

// A rack document with one chain whose device list is `devices`, written raw.
std::string rack_with(const std::string& devices, const std::string& rack = "AudioEffectGroupDevice") {
  // The wrapper is well formed by itself, so an XML error in a document built here comes from the
  // inserted text. The rack element is empty and therefore gives the rack no name.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ableton MajorVersion=\"5\"><GroupDevicePreset><Device><" + rack +
         " Id=\"0\"/></Device><BranchPresets><AudioEffectBranchPreset><DevicePresets>" + devices +
         "</DevicePresets></AudioEffectBranchPreset></BranchPresets></GroupDevicePreset></Ableton>";
}

}  // namespace

TEST(PresetFile, InstrumentRackWithNestedRacksAndEveryPluginFormat) {
  TempDir dir;
  PresetBuilder b;
  // The top rack's name must not show up in the summary: the expected kind holds a RackKind and no
  // name.
  b.open_rack("InstrumentGroupDevice", "Top Name Is Not Read");
  b.open_chain("Lead", "InstrumentBranchPreset");
  b.native("Operator").vst3(kSerumUid, 1, "Serum");
  // The two closing calls end the chain "Wet" and then the rack "Verbs", so the builder is back in
  // the chain "Lead" for the close on the next line.
  b.open_rack("AudioEffectGroupDevice", "Verbs").open_chain("Wet").native("Reverb").vst2(1450341427).au(fourcc_value("aufx"), fourcc_value("dely"), fourcc_value("appl")).close().close();
  b.close();
  b.open_chain("Bass", "InstrumentBranchPreset");
  b.vst3(kSerumUid, 1).native("Reverb").au(fourcc_value("aumu"), fourcc_value("Samp"), fourcc_value("appl"));
  b.open_rack("MidiEffectGroupDevice").open_chain("").native("Arpeggiator").close().close();
  b.close();
  b.close();
  auto r = read(b.write(dir / "Lead Stack.adg"));
  ASSERT_TRUE(r) << r.error().message();

  // Mind the order: the Au value takes subtype, manufacturer and type, whereas the builder's au
  // call takes the type first.
  const RequiredPlugin delay{RequiredPlugin::Au{fourcc_value("dely"), fourcc_value("appl"), fourcc_value("aufx"), false}};
  const RequiredPlugin sampler{RequiredPlugin::Au{fourcc_value("Samp"), fourcc_value("appl"), fourcc_value("aumu"), true}};
  const PresetDevice verbs{PresetDevice::Rack{RackKind::AudioEffect, "Verbs", {PresetChain{"Wet", {native("Reverb"), plugin(vst2(1450341427)), plugin(delay)}, 3}}}};
  // A chain name that is present but empty is expected as no name at all.
  const PresetDevice arp{PresetDevice::Rack{RackKind::MidiEffect, std::nullopt, {PresetChain{std::nullopt, {native("Arpeggiator")}, 1}}}};
  // A nested rack counts as one device of its chain, whatever it holds: "Lead" has Operator, Serum
  // and the rack, so 3, although the rack has three devices of its own.
  const std::vector<PresetChain> chains{
      PresetChain{"Lead", {native("Operator"), plugin(serum(true)), verbs}, 3},
      PresetChain{"Bass", {plugin(serum(true)), native("Reverb"), plugin(sampler), arp}, 4},
  };
  EXPECT_EQ(r->kind, PresetKind{PresetKind::Rack{RackKind::Instrument}});
  EXPECT_EQ(r->chains, chains);
  // Plug-ins are gathered in document order, going into a nested rack where it stands, and repeats
  // are dropped. So the delay inside "Verbs" comes before the sampler of the second chain, and
  // Serum, used in both chains, is listed once.
  EXPECT_EQ(r->required_plugins, (std::vector<RequiredPlugin>{serum(true), vst2(1450341427), delay, sampler}));
  EXPECT_EQ(r->native_devices, (std::vector<std::string>{"Operator", "Reverb", "Arpeggiator"}));
  // Just the racks inside chains are counted, here one in each chain; the outermost rack is not.
  EXPECT_EQ(r->nested_rack_count, 2u);
  EXPECT_EQ(r->creator, "Ableton Live 12.1.5");
  EXPECT_EQ(r->minor_version, "12.0_12117");
  EXPECT_EQ(r->required_plugins[0].key(), "vst3:56785330-4e73-5c58-4d62-7740ffffffff");
  EXPECT_EQ(r->required_plugins[1].key(), "vst2:1450341427");
  // The key joins subtype, manufacturer and type in that order as decimal numbers: 1684368505 is
  // "dely", 1634758764 is "appl" and 1635083896 is "aufx".
  EXPECT_EQ(r->required_plugins[2].key(), "au:1684368505/1634758764/1635083896");
}

TEST(PresetFile, EachRackKindAndDrumChains) {
  TempDir dir;
  const std::pair<const char*, RackKind> kinds[] = {{"AudioEffectGroupDevice", RackKind::AudioEffect},
                                                     {"InstrumentGroupDevice", RackKind::Instrument},
                                                     {"DrumGroupDevice", RackKind::Drum},
                                                     {"MidiEffectGroupDevice", RackKind::MidiEffect}};
  for (const auto& [element, kind] : kinds) {
    // A builder given nullopt writes no creator, which the check on r->creator below relies on.
    PresetBuilder b(std::nullopt);
    // The same branch element is used under all four rack elements, so the rack kind has to come
    // from the rack element and not from the tag of its chains.
    b.open_rack(element).open_chain("Kick", "DrumBranchPreset").native("OriginalSimpler").close().open_chain("Snare", "DrumBranchPreset").close();
    auto r = read(b.write(dir / (std::string(element) + ".adg")));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->kind, PresetKind{PresetKind::Rack{kind}}) << element;
    EXPECT_EQ(r->chains, (std::vector<PresetChain>{PresetChain{"Kick", {native("OriginalSimpler")}, 1}, PresetChain{"Snare", {}, 0}}));
    EXPECT_FALSE(r->creator);
    // Mapping a kind to its element name and back must return the same kind.
    EXPECT_EQ(rack_kind_of(rack_element(kind)), kind);
  }
}

TEST(PresetFile, SingleDevicePresets) {
  TempDir dir;
  // Comments and white space before the root and before its first child are passed over, and the
  // entity in the Creator attribute is decoded.
  auto r = read_text(dir, "<!-- saved -->\n<Ableton Creator=\"Ableton Live 11.3 &amp; more\" MinorVersion=\"11.0_433\">\n  <!-- x -->\n<Reverb/></Ableton>");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->kind, PresetKind{PresetKind::SingleDevice{"Reverb"}});
  EXPECT_EQ(r->creator, "Ableton Live 11.3 & more");
  EXPECT_EQ(r->minor_version, "11.0_433");
  EXPECT_TRUE(r->chains.empty());
  EXPECT_EQ(r->nested_rack_count, 0u);

  // A device holding plug-in data: it is skipped whole; what follows the
  // first child is never examined.
  r = read_text(dir, "<Ableton><PluginDevice Id=\"0\"><PluginDesc><Vst3Preset><Uid/></Vst3Preset></PluginDesc></PluginDevice><Broken></Ableton>");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->kind, PresetKind{PresetKind::SingleDevice{"PluginDevice"}});
  // The plug-in inside a single device isn't looked at, so required_plugins stays empty even
  // though the preset wraps one.
  EXPECT_TRUE(r->required_plugins.empty());
  EXPECT_FALSE(r->creator);
}

TEST(PresetFile, StructuralFailuresCarryTheirTexts) {
  TempDir dir;
  // Some rows differ subtly. An empty <Device/> counts as no Device child, while <Device></Device>
  // is found but lacks a child. A second UniqueId that isn't a number wipes out the valid 12
  // before it. When uid fields are absent, the message names the first one missing, so Fields.2 is
  // reported although Fields.3 is there.
  const std::pair<std::string, std::string> cases[] = {
      {"", "not an Ableton preset file (no <Ableton> root element)"},
      {"<LiveSet/>", "not an Ableton preset file (no <Ableton> root element)"},
      {"</Ableton>", "not an Ableton preset file (no <Ableton> root element)"},
      {"<![CDATA[x]]><Ableton/>", "not an Ableton preset file (no <Ableton> root element)"},
      {"<Ableton/>", "malformed preset file: <Ableton> root has no child"},
      {"<Ableton>\n</Ableton>", "malformed preset file: <Ableton> root has no child"},
      {"<Ableton>", "malformed preset file: <Ableton> root has no child"},
      {"<Ableton><GroupDevicePreset/></Ableton>", "malformed preset file: GroupDevicePreset root child has no content"},
      {"<Ableton><GroupDevicePreset><Device><SimplerGroupDevice/></Device></GroupDevicePreset></Ableton>",
       "unknown rack container type: SimplerGroupDevice"},
      {"<Ableton><GroupDevicePreset><Device/><BranchPresets/></GroupDevicePreset></Ableton>",
       "malformed preset file: GroupDevicePreset has no Device child"},
      {"<Ableton><GroupDevicePreset><Device></Device></GroupDevicePreset></Ableton>", "malformed preset file: Device element has no child"},
      {rack_with("<VstPreset><PluginName Value=\"x\"/></VstPreset>"), "malformed preset file: VstPreset has no UniqueId"},
      {rack_with("<VstPreset><UniqueId Value=\"12\"/><UniqueId Value=\"no\"/></VstPreset>"), "malformed preset file: VstPreset has no UniqueId"},
      {rack_with("<Vst3Preset><Uid><Fields.0 Value=\"1\"/><Fields.1 Value=\"2\"/><Fields.3 Value=\"4\"/></Uid></Vst3Preset>"),
       "malformed preset file: Vst3Preset Uid missing Fields.2"},
      {rack_with("<Vst3Preset><DeviceType Value=\"1\"/></Vst3Preset>"), "malformed preset file: Vst3Preset Uid missing Fields.0"},
      {rack_with("<AuPreset><SubType Value=\"1\"/><Manufacturer Value=\"1\"/></AuPreset>"), "malformed preset file: AuPreset has no Type"},
      {rack_with("<AuPreset><Type Value=\"1\"/><Manufacturer Value=\"1\"/></AuPreset>"), "malformed preset file: AuPreset has no SubType"},
      {rack_with("<AuPreset><Type Value=\"1\"/><SubType Value=\"1\"/></AuPreset>"), "malformed preset file: AuPreset has no Manufacturer"},
      {rack_with("<GroupDevicePreset><BranchPresets/></GroupDevicePreset>"), "malformed preset file: a nested GroupDevicePreset has no Device child"},
  };
  for (const auto& [xml, want] : cases) EXPECT_EQ(error_of(dir, xml), want) << xml;
  // Broken XML, whether examined or skipped.
  for (const std::string& xml : {rack_with("<AbletonDevicePreset><Device><Reverb/></AbletonDevicePreset>"),
                                 rack_with("<AbletonDevicePreset><Device><Reverb></Device></AbletonDevicePreset>")})
    EXPECT_TRUE(error_of(dir, xml).starts_with("xml error: ")) << error_of(dir, xml);
}

TEST(PresetFile, InputEndingInsideEachElement) {
  TempDir dir;
  const std::string head = "<Ableton><GroupDevicePreset>";
  // Stops inside an open DevicePresets, so a row can append one device element and end the input
  // there.
  const std::string rack_head = head + "<Device><AudioEffectGroupDevice/></Device><BranchPresets><C><DevicePresets>";
  // The second value names the innermost element still open at the end of the input. The chain
  // element <C> is reported as "a branch preset", because chains are recognised by their place and
  // not by their tag.
  const std::pair<std::string, std::string> cases[] = {
      {head, "GroupDevicePreset"},
      {head + "<Device>", "Device"},
      {head + "<Device><AudioEffectGroupDevice/></Device><BranchPresets>", "BranchPresets"},
      {head + "<Device><AudioEffectGroupDevice/></Device><BranchPresets><C><Name Value=\"x\"/>", "a branch preset"},
      {rack_head, "DevicePresets"},
      {rack_head + "<AbletonDevicePreset>", "AbletonDevicePreset"},
      {rack_head + "<AbletonDevicePreset><Device><Reverb/>", "Device"},
      {rack_head + "<VstPreset><UniqueId Value=\"1\"/>", "VstPreset"},
      {rack_head + "<Vst3Preset>", "Vst3Preset"},
      {rack_head + "<Vst3Preset><Uid><Fields.0 Value=\"1\"/>", "Uid"},
      {rack_head + "<AuPreset>", "AuPreset"},
      {rack_head + "<GroupDevicePreset>", "a nested GroupDevicePreset"},
      {rack_head + "<GroupDevicePreset><Device><InstrumentGroupDevice><LomId Value=\"0\"/>", "a rack container element"},
  };
  for (const auto& [xml, where] : cases) EXPECT_EQ(error_of(dir, xml), "malformed preset file: unexpected end of document inside " + where) << xml;
  // Inside a tag, or inside an element being skipped, the XML itself is broken.
  for (const std::string& xml : {rack_head + "<AbletonDevicePreset><Device><Reverb Id=", head + "<Skipped><A>"})
    EXPECT_TRUE(error_of(dir, xml).starts_with("xml error: ")) << error_of(dir, xml);
}

TEST(PresetFile, FileLevelFailures) {
  TempDir dir;
  {
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // written and closed before it is read.
    std::ofstream(dir / "plain.adv") << "<Ableton/>";
  }
  EXPECT_EQ(read(dir / "plain.adv").error().message(), "not a gzip file: " + (dir / "plain.adv").string());
  EXPECT_TRUE(read(dir / "missing.adg").error().is<PresetError::Als>());
  // A corrupt gzip body surfaces through the XML reader.
  std::string z = testing_support::gzip(rack_with("<AbletonDevicePreset/>"));
  // Changing two bytes in the middle leaves the gzip header intact. The file therefore passes the
  // check that rejected plain.adv, and the damage shows up while the contents are being read. An
  // exclusive-or with a nonzero value is sure to alter the byte.
  z[z.size() / 2] ^= 0x55;
  z[z.size() / 2 + 1] ^= 0x55;
  {
    std::ofstream(dir / "corrupt.adg", std::ios::binary) << z;
  }
  auto r = read(dir / "corrupt.adg");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<PresetError::Xml>()) << r.error().message();
}

TEST(PresetFile, ChainsAndDeviceListEdgeCases) {
  TempDir dir;
  // Chain names: empty is none, the last "Name" wins; an empty chain element
  // is a chain; empty and unknown device elements count without a device.
  const std::string xml =
      "<Ableton><GroupDevicePreset><BranchPresets><A><Name Value=\"\"/><DevicePresets><VstPreset/><Unknown><X/></Unknown>"
      "<AbletonDevicePreset><Device/></AbletonDevicePreset></DevicePresets></A><B><Name Value=\"one\"/><Name Value=\"two\"></Name></B>"
      "<Empty/></BranchPresets><Device><DrumGroupDevice><UserName Value=\"ignored\"/></DrumGroupDevice><Extra/></Device>"
      "<BranchPresets><Late><DevicePresets><AbletonDevicePreset><Device><Eq8><P/></Eq8><Compressor2/></Device></AbletonDevicePreset>"
      "<AbletonDevicePreset><Device><Compressor2/></Device></AbletonDevicePreset></DevicePresets></Late></BranchPresets></GroupDevicePreset></Ableton>";
  // BranchPresets occurs before and after Device here, so chains must be collected before the rack
  // kind is known, and the second list is appended to the first.
  auto r = read_text(dir, xml);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->kind, PresetKind{PresetKind::Rack{RackKind::Drum}});
  // Chain A counts three elements and keeps none: an empty VstPreset is no error, unlike one that
  // has content but no UniqueId. In the last chain, the first Device holds two elements and just
  // Eq8, the first, is taken, so Compressor2 comes from the second preset and the count is 2.
  EXPECT_EQ(r->chains, (std::vector<PresetChain>{PresetChain{std::nullopt, {}, 3}, PresetChain{"two", {}, 0}, PresetChain{},
                                                 PresetChain{std::nullopt, {native("Eq8"), native("Compressor2")}, 2}}));
  EXPECT_EQ(r->native_devices, (std::vector<std::string>{"Eq8", "Compressor2"}));
}

TEST(PresetFile, PluginIdentities) {
  TempDir dir;
  PresetBuilder b;
  // The number after the uid decides the instrument flag: 1 gives an instrument, 2 and 0 do not.
  b.open_rack("AudioEffectGroupDevice").open_chain("a").vst3(kSerumUid, 1).vst3(kSerumUid, 2).vst3({0, 0, 0, -1}, 0).close();
  b.open_chain("b").vst3(kSerumUid, 1).au(fourcc_value("aumu"), 1, 2).au(fourcc_value("aufx"), 1, 2).au(-1, 1, 2).vst2(-5).close();
  auto r = read(b.write(dir / "p.adg"));
  ASSERT_TRUE(r) << r.error().message();
  // Each field is padded to eight hex digits, so the three zero fields keep their place and the
  // uid is still 32 digits long.
  const RequiredPlugin low{RequiredPlugin::Vst3{"000000000000000000000000ffffffff", "00000000-0000-0000-0000-0000ffffffff", false}};
  const RequiredPlugin au_instr{RequiredPlugin::Au{1, 2, fourcc_value("aumu"), true}};
  const RequiredPlugin au_fx{RequiredPlugin::Au{1, 2, fourcc_value("aufx"), false}};
  // An unknown type code of -1 is kept with its sign and isn't taken for an instrument, just as
  // the VST2 id -5 is not turned into an unsigned number.
  const RequiredPlugin au_odd{RequiredPlugin::Au{1, 2, -1, false}};
  // Repeats are judged by the whole value, not by uid alone. Serum as instrument and Serum as
  // effect are both listed, while the second Serum instrument, in chain "b", adds no entry.
  EXPECT_EQ(r->required_plugins, (std::vector<RequiredPlugin>{serum(true), serum(false), low, au_instr, au_fx, au_odd, vst2(-5)}));
  // Dropping repeats affects the summary list alone; the chain still shows the device where it is
  // used.
  EXPECT_EQ(r->chains[1].devices.front(), plugin(serum(true)));
  EXPECT_EQ(r->chains[0].device_count, 3u);
}

TEST(PresetFile, NestedRacksDroppedUnnamedAndTwoChainLists) {
  TempDir dir;
  const std::string xml = rack_with(
      "<GroupDevicePreset><Device><SpectralGroupDevice/></Device><BranchPresets><C><DevicePresets><VstPreset><UniqueId Value=\"7\"/></VstPreset>"
      "</DevicePresets></C></BranchPresets></GroupDevicePreset>"
      "<GroupDevicePreset><Device><AudioEffectGroupDevice><UserName Value=\"\"/></AudioEffectGroupDevice></Device></GroupDevicePreset>"
      "<GroupDevicePreset><Device><AudioEffectGroupDevice Id=\"1\"><LomId Value=\"0\"/></AudioEffectGroupDevice></Device></GroupDevicePreset>");
  // An unknown rack type is fatal for the outermost rack, as the structural failures show, but a
  // nested one is just left out and the rest of the preset is read.
  auto r = read_text(dir, xml);
  ASSERT_TRUE(r) << r.error().message();
  const PresetDevice unnamed{PresetDevice::Rack{RackKind::AudioEffect, std::nullopt, {}}};
  ASSERT_EQ(r->chains.size(), 1u);
  EXPECT_EQ(r->chains[0].devices, (std::vector<PresetDevice>{unnamed, unnamed}));
  // The dropped rack leaves its mark in the numbers: three device elements and three nested racks
  // are counted, although two devices are kept.
  EXPECT_EQ(r->chains[0].device_count, 3u);
  EXPECT_EQ(r->nested_rack_count, 3u);
  EXPECT_EQ(r->required_plugins, (std::vector<RequiredPlugin>{vst2(7)}));  // read before the rack was dropped

  PresetBuilder b;
  b.open_rack("AudioEffectGroupDevice").open_chain("one").close().close();
  b.xml().open("BranchPresets").open("SecondList").close().close();
  std::string doc = b.document();
  r = read_text(dir, doc);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->chains.size(), 1u);  // the second list lies outside the rack
  // Here both lists do lie within the rack, one on each side of Device, so their chains add up:
  // one and two make three.
  const std::string two = "<Ableton><GroupDevicePreset><BranchPresets><A/></BranchPresets><Device><AudioEffectGroupDevice/></Device>"
                          "<BranchPresets><B/><C/></BranchPresets></GroupDevicePreset></Ableton>";
  r = read_text(dir, two);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->chains.size(), 3u);
}

TEST(PresetFile, RackDepthLimit) {
  TempDir dir;
  auto nested = [&](int racks) {
    PresetBuilder b;
    // The racks and chains are left open on purpose and need no matching close calls: the 32-rack
    // file written this way reads without error.
    for (int i = 0; i < racks; ++i) b.open_rack("AudioEffectGroupDevice", "level " + std::to_string(i + 1)).open_chain("c");
    b.native("Utility");
    return read(b.write(dir / ("deep" + std::to_string(racks) + ".adg")));
  };
  auto ok = nested(32);
  ASSERT_TRUE(ok) << ok.error().message();
  // The limit of 32 includes the outermost rack, while the nested count does not, hence 31.
  EXPECT_EQ(ok->nested_rack_count, 31u);
  const PresetDevice* d = &ok->chains[0].devices[0];
  // d starts at the rack of level 2, the first device of the outermost chain. Thirty steps, for
  // levels 2 to 31, bring it to level 32.
  for (int level = 2; level < 32; ++level) d = &std::get<PresetDevice::Rack>(d->value).chains[0].devices[0];
  EXPECT_EQ(std::get<PresetDevice::Rack>(d->value).name, "level 32");
  auto deep = nested(33);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "malformed preset file: racks are nested more than 32 deep");
}

TEST(PresetFile, EventLimitAtAndPastTheLimit) {
  TempDir dir;
  // Eight events around the chains: the root, the rack, "Device" and its end,
  // the rack element, "BranchPresets" and its end, the rack's end.
  auto with_chains = [&](int chains) {
    std::string xml = "<Ableton><GroupDevicePreset><Device><InstrumentGroupDevice/></Device><BranchPresets>";
    // An empty element is a single event with no separate end, so the number of chains is also the
    // number of events they add.
    for (int i = 0; i < chains; ++i) xml += "<C/>";
    return read_text(dir, xml + "</BranchPresets></GroupDevicePreset></Ableton>");
  };
  // 49,992 chains and the eight surrounding events make exactly 50,000, which is still accepted;
  // one more chain gives 50,001 and fails.
  auto at = with_chains(49992);
  ASSERT_TRUE(at) << at.error().message();
  EXPECT_EQ(at->chains.size(), 49992u);
  EXPECT_EQ(with_chains(49993).error().message(), "preset file exceeds the element cap");

  // A device element skipped whole counts once, however much it holds.
  std::string big = "<AbletonDevicePreset><Device><Eq8>";
  // 60,000 elements would exceed the limit of 50,000 by themselves, so this reads only if the
  // content of Eq8 is left out of the count.
  for (int i = 0; i < 60000; ++i) big += "<P Value=\"1\"/>";
  auto r = read_text(dir, rack_with(big + "</Eq8></Device></AbletonDevicePreset>"));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->native_devices, (std::vector<std::string>{"Eq8"}));
}

TEST(PresetFile, DecompressedByteBudgetAtAndPastTheLimit) {
  TempDir dir;
  // A rack whose XML up to the end of the rack is exactly `total` bytes, most
  // of it inside a skipped element; bytes after the rack are never taken.
  auto sized = [&](std::uint64_t total, const char* name) {
    // The filler goes into Pad, which is skipped as a whole, so the event limit can't be reached
    // before the byte limit.
    const std::string head = "<Ableton><GroupDevicePreset><Device><InstrumentGroupDevice/></Device><Pad>\n";
    const std::string tail = "</Pad></GroupDevicePreset>";
    const std::string line = "<P Value=\"" + std::string(1000, 'x') + "\"/>\n";
    const auto path = dir / name;
    // The document is compressed piece by piece, so the test needn't hold all of its text in
    // memory at once.
    GzipFileWriter out(path);
    out.write(head);
    // The numbers are unsigned, so total has to be at least as large as head and tail together, or
    // left would wrap to a huge value.
    std::uint64_t left = total - head.size() - tail.size();
    // A filler line is 1,014 bytes long: 10 before the value, 1,000 in it and 4 after. The loop
    // ends with fewer than 1,030 bytes to go, and plain newlines then make up the exact remainder.
    while (left >= line.size() + 16) {
      out.write(line);
      left -= line.size();
    }
    out.write(std::string(left, '\n'));
    out.write(tail);
    // These bytes follow the rack's end tag and aren't part of total, so the file that fits the
    // budget exactly is in fact a little longer than the budget.
    out.write("</Ableton>\n");
    out.finish();
    return read(path);
  };
  auto at = sized(kByteBudget, "at.adg");
  ASSERT_TRUE(at) << at.error().message();
  // One byte over the budget must fail. The message is the same as for too many events, so the
  // text alone doesn't tell which limit was hit.
  EXPECT_EQ(sized(kByteBudget + 1, "past.adg").error().message(), "preset file exceeds the element cap");
}

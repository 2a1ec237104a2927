/*
 * Checks what can be learnt from the first bytes of preset files: plug-in codes, class id, name,
 * role and device. Most tests pass generated bytes straight to the PresetParser function of one
 * format and compare whole headers, so a field filled by mistake fails too. The later tests run
 * PresetFileReader and FileScanner on real files. There a stamp (time, size and optional header)
 * is the unit of caching: no stamp means the file could not be read, a stamp without a header
 * means it was dealt with but told nothing. Size limits are tested by cutting input at the
 * parser's own constants.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ZuvirCore/FileScanner.hpp"
#include "ZuvirCore/PresetFileReader.hpp"
#include "ZuvirCore/PresetParser.hpp"
#include "ZuvirPlatform/Dataless.hpp"
#include "testing/preset_file_builder.hpp"
#include "testing/temp_dir.hpp"

using namespace ZuvirCore;
namespace fs = std::filesystem;
namespace pf = testing_support::presets;
using testing_support::TempDir;

namespace ZuvirCore {
// Readable failures.
void PrintTo(const PresetHeader& h, std::ostream* os) {
  // googletest finds PrintTo through the argument's namespace, so it must stay in ZuvirCore.
  // Absent fields are left out, and an empty header prints as "{ }".
  const auto field = [&](const char* key, const std::optional<std::string>& v) {
    if (v) *os << key << "=" << *v << " ";
  };
  *os << "{ ";
  field("code", h.code);
  field("manufacturer", h.manufacturer);
  field("auType", h.auType);
  field("classID", h.classID);
  field("name", h.name);
  if (h.role) *os << "role=" << h.role->rawValue() << " ";
  if (h.device) *os << "device=" << *h.device << " ";
  *os << "}";
}
}  // namespace ZuvirCore

namespace {

// Reads from a byte list the way the header reader reads from a file.
PresetParser::ReadFunction reader(std::string bytes) {
  // The function owns the bytes, so it can outlive the caller's string.
  return [bytes = std::move(bytes)](std::int64_t offset, std::int64_t count) -> std::string {
    const auto size = static_cast<std::int64_t>(bytes.size());
    // A range outside the data gives an empty result and no error. Checking the offset first also
    // keeps substr from throwing.
    if (offset < 0 || offset >= size || count <= 0) return {};
    // Reads that pass the end come back short. Comparing size - offset with count avoids the
    // overflow that offset + count could cause.
    return bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(std::min(size - offset, count)));
  };
}

PresetHeader make(std::optional<std::string> code, std::optional<std::string> manufacturer = {},
                  std::optional<std::string> auType = {}, std::optional<std::string> classID = {},
                  std::optional<std::string> name = {}, std::optional<ItemRole> role = {}, std::optional<bool> device = {}) {
  // The values are positional, so their order has to follow the members of PresetHeader.
  return {std::move(code), std::move(manufacturer), std::move(auType), std::move(classID), std::move(name), role, device};
}

PresetHeader device(std::optional<std::string> name, std::optional<ItemRole> role) {
  // A header for a preset of a built-in device: no codes, and the device mark set.
  return make({}, {}, {}, {}, std::move(name), role, true);
}

// A class id of 16 bytes written as 32 hexadecimal digits.
std::string hex(std::string_view bytes) {
  // Upper case, because the parser returns class ids in upper case.
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    // char may be signed, so the cast is needed before shifting: byte AB gives 10 and 11, written
    // "AB". Without it the index could be negative.
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// Text that deflate cannot shrink much, so a compressed file grows large.
std::string noise(std::size_t size) {
  // The fixed seed gives the same text on each call, which the tests rely on when they call noise
  // again to compare. The result can run up to one line past the requested size.
  std::mt19937 random(7);
  std::string out;
  while (out.size() < size) out += "<Noise Value=\"" + std::to_string(random()) + "\" />\n";
  return out;
}

void setTime(const fs::path& path, time_t seconds, long nanos) {
  // Access and modification time are both set, down to the nanosecond.
  const struct timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

// ---- plug-in preset formats ------------------------------------------------------------

TEST(PresetParser, CodesAndVst2Files) {
  // The highest byte comes first. Anything unprintable switches the whole code to "#" and eight
  // hexadecimal digits.
  EXPECT_EQ(FourCC::string(0x58667331u), "Xfs1");
  EXPECT_EQ(FourCC::string(0x00001234u), "#00001234");
  // One unprintable byte is enough: 7F lies just past "~", the last printable character.
  EXPECT_EQ(FourCC::string(0x417F4243u), "#417F4243");
  // A code needs four bytes; fewer give an empty text.
  EXPECT_EQ(FourCC::string(std::string_view("abc")), "");
  // Space and "~" are the two ends of the printable range and both count as text.
  EXPECT_EQ(FourCC::string(std::string_view(" ~ ~")), " ~ ~");

  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> code;
  };
  // Twenty bytes are enough to reach the plug-in id, and nineteen are not. The unprintable id
  // begins with NUL bytes, so its string needs an explicit length.
  const Case cases[] = {
      {"program", pf::fx_file("FxCk", "Xfs1"), "Xfs1"},
      {"chunk program", pf::fx_file("FPCh", "Xfs1"), "Xfs1"},
      {"bank", pf::fx_file("FxBk", "Xfs1"), "Xfs1"},
      {"chunk bank", pf::fx_file("FBCh", "Xfs1"), "Xfs1"},
      {"unprintable id", pf::fx_file("FxCk", std::string("\x00\x00\x12\x34", 4)), "#00001234"},
      {"20 bytes", pf::fx_file("FxCk", "Xfs1", 20), "Xfs1"},
      {"19 bytes", pf::fx_file("FxCk", "Xfs1", 19), std::nullopt},
      {"other magic", pf::fx_file("FxXX", "Xfs1"), std::nullopt},
      {"not CcnK", "CcnX" + pf::fx_file("FxCk", "Xfs1").substr(4), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto header = PresetParser::fxp(c.bytes);
    EXPECT_EQ(header ? header->code : std::nullopt, c.code) << c.what;
    // Input that is not accepted must give no header at all, not a header with empty fields.
    EXPECT_EQ(header.has_value(), c.code.has_value()) << c.what;
    if (header) {
      // This format supplies the code and nothing else.
      EXPECT_EQ(*header, make(c.code)) << c.what;
    }
  }
}

TEST(PresetParser, Vst3Presets) {
  // 3 + 4 + 9 = 16 bytes, the full length of a class id.
  const std::string vstID = hex(std::string("VSTXfs1") + std::string(9, 'z'));       // "VST" + code
  // Also 16 bytes: a fixed 4-byte start, 4 that do not matter, the maker and the plug-in code.
  const std::string auID = hex(std::string("\xAB\xCD\xEF\x01", 4) + "0000AcmeSyn1");  // maker, code
  const std::string otherID = std::string(32, '0');
  const std::string info = pf::vst3_info("Serum", "Instrument|Synth");
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<PresetHeader> want;
  };
  // A bad header or class id gives nothing, but trouble later in the file costs only name and
  // role. The class id ends at byte 40 and the list offset at 48, so a cut at 39 fails, a cut at
  // 44 keeps the id, and an offset of 47 is refused. At 32 entries the list is still read, at 33
  // it is not. Info of 65,537 bytes is too long, while a declared 65,536 that runs past the end
  // uses what is there. Entities are decoded once: "&amp;lt;" becomes "&lt;".
  const Case cases[] = {
      {"VST prefix", pf::vstpreset(vstID, info), make("Xfs1", {}, {}, vstID, "Serum", ItemRole::instrument)},
      {"maker prefix", pf::vstpreset(auID, pf::vst3_info("Pro", "Fx|Delay")),
       make("Syn1", "Acme", {}, auID, "Pro", ItemRole::effect)},
      {"lower case id", pf::vstpreset("abcdef010000000041636d6553796e31", std::nullopt),
       make("Syn1", "Acme", {}, "ABCDEF010000000041636D6553796E31")},
      {"other id", pf::vstpreset(otherID, pf::vst3_info("X", "Analyzer")), make({}, {}, {}, otherID, "X")},
      {"G in id", pf::vstpreset("G" + otherID.substr(1), info), std::nullopt},
      {"short id", pf::vstpreset(otherID.substr(1), info).substr(0, 39), std::nullopt},
      {"not VST3", "VST2" + pf::vstpreset(otherID, info).substr(4), std::nullopt},
      {"no list offset", pf::vstpreset(otherID, info).substr(0, 44), make({}, {}, {}, otherID)},
      {"double quotes", pf::vstpreset(otherID, pf::vst3_info("Dq", "Fx", '"')), make({}, {}, {}, otherID, "Dq", ItemRole::effect)},
      {"blank name", pf::vstpreset(otherID, pf::vst3_info(" \t ", "Synth")),
       make({}, {}, {}, otherID, {}, ItemRole::instrument)},
      {"entities and blanks", pf::vstpreset(otherID, pf::vst3_info(" A &amp;lt; B ", "x")), make({}, {}, {}, otherID, "A &lt; B")},
      {"32 entries", pf::vstpreset(otherID, info, {.extra_entries = 30}), make({}, {}, {}, otherID, "Serum", ItemRole::instrument)},
      {"33 entries", pf::vstpreset(otherID, info, {.extra_entries = 31}), make({}, {}, {}, otherID)},
      {"Info of 65,537 bytes", pf::vstpreset(otherID, info + std::string(65537 - info.size(), ' '), {}),
       make({}, {}, {}, otherID)},
      {"Info declared past the end", pf::vstpreset(otherID, info, {.info_size = 65536}),
       make({}, {}, {}, otherID, "Serum", ItemRole::instrument)},
      {"list offset inside the header", pf::vstpreset(otherID, info, {.list_offset = 47}), make({}, {}, {}, otherID)},
      {"list offset past the end", pf::vstpreset(otherID, info, {.list_offset = INT64_MAX}), make({}, {}, {}, otherID)},
  };
  for (const auto& c : cases) EXPECT_EQ(PresetParser::vstpreset(reader(c.bytes)), c.want) << c.what;
}

TEST(PresetParser, Vst3Pieces) {
  // Two digits make a byte, and a lone last digit is dropped.
  EXPECT_EQ(PresetParser::hexBytes("0aFf7"), std::string("\x0A\xFF", 2));
  EXPECT_EQ(PresetParser::hexBytes("0"), "");
  EXPECT_EQ(PresetParser::hexBytes("0g"), "");
  // A sign is no digit, although the usual number parsers would accept it.
  EXPECT_EQ(PresetParser::hexBytes("+1"), "");
  // An id that is too short yields no codes, even with the right prefix.
  EXPECT_EQ(PresetParser::decodeClassID("565354"), PresetParser::ClassCodes{});
  EXPECT_EQ(PresetParser::int64LE(std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8), 0), -1);
  EXPECT_EQ(PresetParser::int64LE(std::string("x\x02\0\0\0\0\0\0\0", 9), 1), 2);
  // Fewer than eight bytes give -1, the same result as eight bytes of FF above, so a caller has to
  // treat a negative number as unusable.
  EXPECT_EQ(PresetParser::int64LE("1234567", 0), -1);
  // The top bit must survive, so the value stays unsigned.
  EXPECT_EQ(PresetParser::uint32LE(std::string("\x01\0\0\x80", 4), 0), 0x80000001u);
  // Too little data, or a start past the end, reads as 0.
  EXPECT_EQ(PresetParser::uint32LE("abc", 0), 0u);
  EXPECT_EQ(PresetParser::uint32LE("abcd", 9), 0u);

  // The apostrophe form is tried first; an empty value there ends the search.
  EXPECT_EQ(PresetParser::xmlAttribute("PlugInName", R"(id="PlugInName" value="B" id='PlugInName' value='A')"), "A");
  EXPECT_EQ(PresetParser::xmlAttribute("PlugInName", R"(id='PlugInName' value='  ' id="PlugInName" value="B")"), std::nullopt);
  // Line breaks and tabs may separate the attributes and may also occur inside a value.
  EXPECT_EQ(PresetParser::xmlAttribute("PlugInName", "id='PlugInName'\n\tvalue='Multi\nLine'"), "Multi\nLine");
  EXPECT_EQ(PresetParser::xmlAttribute("Vendor", R"(id="Vendor" value="Acme")"), "Acme");
  // Some white space between the attributes is required.
  EXPECT_EQ(PresetParser::xmlAttribute("PlugInName", R"(id='PlugInName'value='A')"), std::nullopt);

  // Each text goes through both role functions, so a word of one format must mean nothing to the
  // other.
  struct Role {
    const char* text;
    std::optional<ItemRole> vst3, au;
  };
  // "Fx|Reverb" is an effect but "Spatial|Fx" is not: a category further along does not count.
  // VST3 categories ignore case; Audio Unit types do not.
  const Role roles[] = {
      {"Instrument|Sampler", ItemRole::instrument, {}}, {"SYNTH", ItemRole::instrument, {}},
      {"Fx|Reverb", ItemRole::effect, {}},              {"Spatial|Fx", {}, {}},
      {"aumu", {}, ItemRole::instrument},               {"augn", {}, ItemRole::instrument},
      {"aufx", {}, ItemRole::effect},     {"aumf", {}, ItemRole::effect},
      {"aumi", {}, ItemRole::midi},                     {"AUMU", {}, {}},
  };
  for (const auto& r : roles) {
    EXPECT_EQ(PresetParser::vst3Role(r.text), r.vst3) << r.text;
    EXPECT_EQ(PresetParser::auRole(r.text), r.au) << r.text;
  }
}

TEST(PresetParser, AudioUnitPresets) {
  const auto aumu = pf::code("aumu"), syn = pf::code("Syn1"), acme = pf::code("Acme");
  // Large enough that cutting it at the reader's limit removes the closing tags.
  const std::string bigXml = pf::plist_xml(pf::aupreset_dict(aumu, syn, acme, 2'100'000));
  ASSERT_GT(bigXml.size(), 2'000'000u);
  // No complete property list, so the values are searched for in the text. -1 keeps its low 32
  // bits and becomes "#FFFFFFFF"; the type does not fit 64 bits and is left out.
  const std::string textOnly = "<dict><key>subtype</key>\n\t<integer>-1</integer><key>type</key><integer>99999999999999999999</integer>";
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<PresetHeader> want;
  };
  // The subtype is the one required value: 0 or none gives no header. Only its low 32 bits count,
  // so 0x100000000 | Syn1 is still "Syn1". An unknown type is kept as text but gives no role. The
  // cut XML loses nothing because the codes are found in the part that remains.
  const Case cases[] = {
      {"XML", pf::plist_xml(pf::aupreset_dict(aumu, syn, acme)), make("Syn1", "Acme", "aumu", {}, {}, ItemRole::instrument)},
      {"binary", pf::plist_binary(pf::aupreset_dict(pf::code("aufx"), syn, {})), make("Syn1", {}, "aufx", {}, {}, ItemRole::effect)},
      {"unknown type", pf::plist_xml(pf::aupreset_dict(pf::code("auou"), syn, acme)), make("Syn1", "Acme", "auou")},
      {"high bits dropped", pf::plist_xml(pf::aupreset_dict({}, 0x100000000LL | syn, {})), make("Syn1")},
      {"subtype 0", pf::plist_xml(pf::aupreset_dict(aumu, 0, acme)), std::nullopt},
      {"no subtype", pf::plist_xml(pf::aupreset_dict(aumu, {}, acme)), std::nullopt},
      {"cut XML", bigXml.substr(0, PresetParser::maxAupresetInput), make("Syn1", "Acme", "aumu", {}, {}, ItemRole::instrument)},
      {"text fallback", textOnly, make("#FFFFFFFF")},
      {"not a preset", "hello", std::nullopt},
      // Found by fuzzing: the property-list library aborts when asked to copy
      // a text that holds a NUL character.
      {"text holding NUL",
       std::string("<key>{ubV\0\0\0\0\0\0\0type</key> <integer>-12</integer><key>ty\xff\xff\xff\xff\xff\xff\xff"
                   "Epe</\xff\x80" "6key><integer>7", 86),
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PresetParser::aupreset(c.bytes), c.want) << c.what;
}

// ---- Live device presets ---------------------------------------------------------------

TEST(PresetParser, LiveDevicePresets) {
  // A device added to or taken from the table changes this count.
  EXPECT_EQ(PresetParser::liveDevices().size(), 42u);
  const std::string reverb = pf::live_preset("Reverb");
  // The name is the file name of the first value ending in .amxd, in any case: folders and
  // extension are removed and the entity is decoded. "Other.txt" does not qualify.
  const std::string maxEffect = pf::live_preset(
      "MxDeviceAudioEffect", "\t\t<Path Value=\"/Users/x/Max/My &amp; Delay.AMXD\" />\n\t\t<Name Value=\"Other.txt\" />\n");
  // VST 2 presets carry the name in PlugName, and the Name before it must be ignored.
  const std::string vst2 = pf::live_preset(
      "PluginDevice", "\t\t<PluginDesc>\n\t\t\t<VstPluginInfo Id=\"0\">\n\t\t\t\t<Name Value=\"wrong\" />\n"
                      "\t\t\t\t<PlugName Value=\"Serum\" />\n\t\t\t</VstPluginInfo>\n\t\t</PluginDesc>\n");
  // Here it is the other way round: Name counts and PlugName does not. The list element in front
  // begins with the same letters as the info element and must not be taken for it.
  const std::string vst3 = pf::live_preset(
      "PluginDevice", "\t\t<Vst3PluginInfoList />\n\t\t<Vst3PluginInfo Id=\"0\">\n\t\t\t<PlugName Value=\"wrong\" />\n"
                      "\t\t\t<Name Value=\" Pro-Q 3 \" />\n\t\t</Vst3PluginInfo>\n");
  const std::string au = pf::live_preset("PluginDevice", "<AuPluginInfo><Name Value=\"Alchemy\" /></AuPluginInfo>");
  // The 8,200 blanks push the name beyond the stretch that is searched after the info element.
  const std::string farPluginName = pf::live_preset("PluginDevice", "<AuPluginInfo>" + std::string(8200, ' ') + "<Name Value=\"Far\" />");
  std::string bigReverb = pf::live_preset("Reverb", noise(400'000));
  const std::string bigGz = pf::gzip_member(bigReverb);
  // If the noise compressed too well, the cut further down would remove nothing and that case
  // would prove nothing.
  ASSERT_GT(bigGz.size(), PresetParser::maxAdvInput);

  struct Case {
    const char* what;
    std::string bytes;
    std::optional<PresetHeader> want;
  };
  // An empty header means the document was recognised but names nothing known; no value means it
  // is not such a document. Plug-in presets give a name without role or device mark. Element names
  // are translated for display: "StereoGain" becomes "Utility". A 300-byte extra field needs both
  // bytes of its length to be skipped correctly. A root that starts after more than 4,096 bytes is
  // not found, and a longer root name is passed over in favour of a later exact one.
  const Case cases[] = {
      {"plain XML", reverb, device("Reverb", ItemRole::effect)},
      {"gzip", pf::gzip_member(reverb), device("Reverb", ItemRole::effect)},
      {"name and comment", pf::gzip_member(pf::live_preset("StereoGain"), {.name = "Utility.adv", .comment = "made by hand"}),
       device("Utility", ItemRole::effect)},
      {"300-byte extra field", pf::gzip_member(pf::live_preset("Compressor2"), {.extra = 300, .header_crc = true}),
       device("Compressor", ItemRole::effect)},
      {"body cut at 65,536 bytes", bigGz.substr(0, PresetParser::maxAdvInput), device("Reverb", ItemRole::effect)},
      {"Max audio effect", maxEffect, device("My & Delay", ItemRole::effect)},
      {"Max instrument naming no device file", pf::live_preset("MxDeviceInstrument", "<Name Value=\"x.maxpat\" />"),
       device({}, ItemRole::instrument)},
      {"Max MIDI effect by any value", pf::live_preset("MxDeviceMidiEffect", "<Path Value=\"a/b/Arp.amxd\" />"),
       device("Arp", ItemRole::midi)},
      {"VST 2 plug-in", vst2, make({}, {}, {}, {}, "Serum")},
      {"VST 3 plug-in", vst3, make({}, {}, {}, {}, "Pro-Q 3")},
      {"Audio Unit", au, make({}, {}, {}, {}, "Alchemy")},
      {"plug-in name past the window", farPluginName, PresetHeader{}},
      {"plug-in without info", pf::live_preset("PluginDevice"), PresetHeader{}},
      {"unknown device", pf::live_preset("Looper"), PresetHeader{}},
      {"root too late", "<!--" + std::string(4096, '-') + "-->" + reverb, std::nullopt},
      {"longer root name", "<Ableton2 x=\"\">\n<Reverb>\n" + reverb, device("Reverb", ItemRole::effect)},
      {"only a longer root name", "<AbletonX>\n\t<Reverb />", std::nullopt},
      {"damaged gzip header", "\x1F\x8B\x09" + pf::gzip_member(reverb).substr(3), std::nullopt},
      {"not XML", "\x1F\x8B", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PresetParser::adv(c.bytes), c.want) << c.what;
}

TEST(PresetParser, RacksNameTheirKind) {
  // A rack header holds a role and nothing else; even the device mark stays unset.
  PresetHeader instrument, effect, midi;
  instrument.role = ItemRole::instrument;
  effect.role = ItemRole::effect;
  midi.role = ItemRole::midi;
  // A rack whose chains hold other racks and devices: only its own element counts.
  const std::string nested = pf::live_rack(
      "InstrumentGroupDevice", "\t\t\t\t<Branches><AudioEffectGroupDevice Id=\"1\" /><Reverb Id=\"2\" /></Branches>\n");
  std::string big = pf::live_rack("DrumGroupDevice", noise(400'000));
  const std::string bigGz = pf::gzip_member(big);
  // Makes sure the cut below really shortens the file.
  ASSERT_GT(bigGz.size(), PresetParser::maxAdgInput);
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<PresetHeader> want;
  };
  // Drum racks count as instruments. The element name must match in full, so
  // "InstrumentGroupDevices" is refused, and a rack element outside a Live document is refused
  // too. The rack may also stand directly below the root.
  const Case cases[] = {
      {"instrument rack", pf::gzip_member(pf::live_rack("InstrumentGroupDevice")), instrument},
      {"drum rack", pf::gzip_member(pf::live_rack("DrumGroupDevice")), instrument},
      {"audio effect rack", pf::gzip_member(pf::live_rack("AudioEffectGroupDevice")), effect},
      {"MIDI effect rack", pf::gzip_member(pf::live_rack("MidiEffectGroupDevice")), midi},
      {"plain XML", pf::live_rack("MidiEffectGroupDevice"), midi},
      {"nested racks", pf::gzip_member(nested), instrument},
      {"the rack as the root's first child", pf::live_preset("AudioEffectGroupDevice"), effect},
      {"body cut to the reader's prefix", bigGz.substr(0, PresetParser::maxAdgInput), instrument},
      {"a longer element name", pf::live_rack("InstrumentGroupDevices"), std::nullopt},
      {"a device preset", pf::gzip_member(pf::live_preset("Reverb")), std::nullopt},
      {"no Live document", pf::gzip_member("<InstrumentGroupDevice Id=\"0\" />"), std::nullopt},
      {"not a rack at all", "rack", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PresetParser::adg(c.bytes), c.want) << c.what;
}

TEST(PresetParser, GzipPrefixAndRootChild) {
  const std::string text(1000, 'a');
  const std::string gz = pf::gzip_member(text, {.name = "n", .comment = "c"});
  // The second argument limits the output, not the input: 1 << 20 is ample for 1,000 letters,
  // while 10 stops after ten. A limit of 0 gives no value.
  EXPECT_EQ(PresetParser::inflateGzipPrefix(gz, 1 << 20), text);
  EXPECT_EQ(PresetParser::inflateGzipPrefix(gz, 10), std::string(10, 'a'));
  EXPECT_EQ(PresetParser::inflateGzipPrefix(gz, 0), std::nullopt);
  const std::string gzNoise = pf::gzip_member(noise(5000));
  // Half a compressed file still yields the text decoded up to that point. The reader depends on
  // this, since it loads only the start of large files.
  const auto cut = PresetParser::inflateGzipPrefix(gzNoise.substr(0, gzNoise.size() / 2), 1 << 20);
  ASSERT_TRUE(cut);
  EXPECT_GT(cut->size(), 1000u);
  EXPECT_EQ(*cut, noise(5000).substr(0, cut->size()));
  // Damage in the middle must keep the good text before it, and nothing wrong may follow. The
  // output therefore has to be a true and shorter prefix of the original.
  std::string damaged = gzNoise;
  damaged.replace(damaged.size() / 2, 40, std::string(40, '\xFF'));
  const auto partial = PresetParser::inflateGzipPrefix(damaged, 1 << 20);
  ASSERT_TRUE(partial);
  EXPECT_EQ(*partial, noise(5000).substr(0, partial->size()));
  EXPECT_LT(partial->size(), noise(5000).size());
  // Flag 4 announces an extra field, whose length takes two bytes, but only one is left.
  EXPECT_EQ(PresetParser::inflateGzipPrefix(std::string("\x1F\x8B\x08\x04\0\0\0\0\0\x03\x05", 11), 100), std::nullopt);
  // Flag 8 announces a file name, which must end in a NUL; the data stops before one.
  EXPECT_EQ(PresetParser::inflateGzipPrefix(std::string("\x1F\x8B\x08\x08\0\0\0\0\0\x03name", 14), 100), std::nullopt);

  const std::string doc = "<Ableton a=\"1\">\n \t<Eq8>\n<X/></Eq8>";
  const auto child = PresetParser::rootChild(doc);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->tag, "Eq8");
  // The rest begins right after the tag name, so attributes would still be included.
  EXPECT_EQ(child->rest, ">\n<X/></Eq8>");
  // Only white space may stand between the root and its first child.
  EXPECT_FALSE(PresetParser::rootChild("<Ableton>text<Eq8>"));
  EXPECT_FALSE(PresetParser::rootChild("<Ableton><-x>"));
  // A root with no child and an unfinished root tag both give nothing.
  EXPECT_FALSE(PresetParser::rootChild("<Ableton>"));
  EXPECT_FALSE(PresetParser::rootChild("<Ableton"));
  // A name of 5,000 letters that never ends must be given up.
  const std::string longName = "<Ableton><" + std::string(5000, 'A');
  EXPECT_FALSE(PresetParser::rootChild(longName));
}

// ---- the header reader and its cache --------------------------------------------------

TEST(PresetFileReader, ReadsByTheNameAndReusesUnchangedStamps) {
  TempDir dir;
  const auto reverbPath = dir.write("Lib/Reverb.adv", pf::live_preset("Reverb"));
  // A fixed time with nanoseconds lets the stamp's time be compared exactly.
  setTime(reverbPath, 1'700'000'000, 123'456'789);

  // A walk's presets and racks are read; its Max devices are not.
  dir.write("Lib/Kit.adg", pf::gzip_member(pf::live_rack("DrumGroupDevice")));
  dir.write("Lib/Dev.amxd", "ampf");
  dir.write("Lib/Synth.fxp", pf::fx_file("FxCk", "Xfs1"));
  const auto found = FileScanner::scanFiles({{"user_library", dir / "Lib", "User Library"}});
  // Four files are found but three stamps follow, because the .amxd file is listed without being
  // read.
  ASSERT_EQ(found.size(), 4u);
  const auto stamps = FileScanner::readPresets(found, {});
  ASSERT_EQ(stamps.size(), 3u);
  // Ids are the root's id plus the path below it, and they are the keys of the stamps.
  EXPECT_EQ(stamps.at("user_library/Kit.adg").header->role, ItemRole::instrument);
  const auto& reverb = stamps.at("user_library/Reverb.adv");
  // Times are seconds in a double. Both sides round the same way, so an exact comparison works.
  EXPECT_EQ(reverb.mtime, 1'700'000'000 + 0.123456789);
  EXPECT_EQ(reverb.size, static_cast<std::int64_t>(fs::file_size(reverbPath)));
  EXPECT_EQ(reverb.header, device("Reverb", ItemRole::effect));
  EXPECT_EQ(stamps.at("user_library/Synth.fxp").header, make("Xfs1"));

  // Equal time and size: the cached stamp, whatever the file now holds.
  std::string sameSize = pf::live_preset("Delay");
  const std::string reverbBytes = testing_support::read_file(reverbPath);
  // Right time and size but no header. Getting this stamp back unchanged proves the file was not
  // read.
  const PresetFileReader::Stamp stale{reverb.mtime, reverb.size, std::nullopt};
  ASSERT_LE(sameSize.size(), reverbBytes.size());
  // Padding with blanks gives the new preset the old file's size, which is why it must not be
  // longer to begin with.
  sameSize.resize(reverbBytes.size(), ' ');
  dir.write("Lib/Reverb.adv", sameSize);
  // Writing changed the time, so it is put back to match the cached stamp.
  setTime(reverbPath, 1'700'000'000, 123'456'789);
  EXPECT_EQ(PresetFileReader::read(reverbPath, stale), stale);
  // One microsecond later: read again.
  setTime(reverbPath, 1'700'000'000, 123'457'789);
  EXPECT_EQ(PresetFileReader::read(reverbPath, stale)->header, device("Delay", ItemRole::effect));

  // readAll keeps only the ids it was given.
  const auto again = PresetFileReader::readAll({{"a", reverbPath}}, {{"a", stale}, {"gone", stale}});
  EXPECT_EQ(again.size(), 1u);
  EXPECT_TRUE(again.contains("a"));

  // A cut-off preset read right after a whole one on the same thread sees
  // only its own bytes, not what the earlier read left behind.
  const std::string synth = pf::fx_file("FxCk", "Xfs1");
  const auto whole = dir.write("Lib/Whole.fxp", synth);
  // Twelve bytes keep the start of the format but not the plug-in id. Bytes left over from the
  // whole file would complete it and produce a wrong code.
  const auto cut = dir.write("Lib/Cut.fxp", synth.substr(0, 12));
  // The whole file has to be read first; in the other order there would be nothing left over to
  // notice.
  EXPECT_EQ(PresetFileReader::read(whole, std::nullopt)->header, make("Xfs1"));
  const auto cutStamp = PresetFileReader::read(cut, std::nullopt);
  ASSERT_TRUE(cutStamp);
  EXPECT_EQ(cutStamp->header, std::nullopt);
}

TEST(PresetFileReader, ThreadsReadTheSameStampsAsOne) {
  TempDir dir;
  std::vector<std::pair<std::string, fs::path>> files;
  PresetFileReader::Stamps cache;
  // Four kinds of file with 15 each: device presets, plug-in presets, missing files and unreadable
  // ones.
  for (int i = 0; i < 60; ++i) {
    const std::string id = "f" + std::to_string(i);
    fs::path path;
    switch (i % 4) {
      case 0: path = dir.write(id + ".adv", pf::live_preset(i % 8 ? "Reverb" : "Operator")); break;
      case 1: path = dir.write(id + ".fxp", pf::fx_file("FxCk", "Xfs1")); break;
      case 2: path = dir / (id + ".adv"); break;  // missing: no stamp
      default: path = dir.write(id + ".aupreset", "not a property list"); break;
    }
    files.emplace_back(id, path);
    // A stale cache entry for some, a matching one (reused as it is) for others.
    if (i % 5 == 0) cache[id] = PresetFileReader::Stamp{1, 1, std::nullopt};
  }
  files.emplace_back("f1", dir / "f1.fxp");  // an id twice: the later one stands
  const auto serial = PresetFileReader::readAll(files, cache, 1);
  // Replaces the stale entries by true stamps, except f0, so the runs below mix reused stamps with
  // at least one file read again. Missing files have no stamp in serial and keep their stale
  // entry.
  for (auto& [id, stamp] : cache)
    if (serial.contains(id) && id != "f0") stamp = serial.at(id);
  const auto reference = PresetFileReader::readAll(files, cache, 1);
  // 60 files less 15 missing ones. The unreadable property lists do count, as stamps without a
  // header.
  EXPECT_EQ(reference.size(), 45u);
  // The result must not depend on the number of threads, whether there are more than files or 0 is
  // passed.
  for (const unsigned threads : {2u, 7u, 64u, 0u}) EXPECT_EQ(PresetFileReader::readAll(files, cache, threads), reference) << threads;
  // Ten files are too few to be worth a second thread, and the count is at least one for any
  // machine.
  EXPECT_EQ(PresetFileReader::threadsFor(10), 1u);
  EXPECT_GE(PresetFileReader::threadsFor(100000), 1u);
}

TEST(PresetFileReader, LinksEmptyFilesAndPlaceholders) {
  TempDir dir;
  // The contents are a valid preset but the name has no extension. Read directly it gives no
  // header; through the link below it is read as .adv.
  const auto plain = dir.write("device-without-extension", pf::live_preset("Operator"));
  fs::create_symlink(plain, dir / "x.adv");
  // A link without a target and a folder with a preset's extension give no stamp at all.
  fs::create_symlink(dir / "missing.adv", dir / "dangling.adv");
  const auto empty = dir.write("empty.fxp", "");
  // A device preset under a rack's extension: the extension picks the parser, so no header comes
  // out.
  const auto rack = dir.write("Rack.adg", pf::gzip_member(pf::live_preset("Reverb")));
  const auto max = dir.write("Dev.AMXD", pf::live_preset("Reverb"));
  const auto cloud = dir.write("cloud.adv", pf::live_preset("Reverb"));
  dir.mkdir("folder.adv");

  // The format comes from the link's name, the bytes from its target.
  EXPECT_EQ(PresetFileReader::read(dir / "x.adv", std::nullopt)->header, device("Operator", ItemRole::instrument));
  EXPECT_EQ(PresetFileReader::read(plain, std::nullopt)->header, std::nullopt);
  EXPECT_EQ(PresetFileReader::read(dir / "dangling.adv", std::nullopt), std::nullopt);
  EXPECT_EQ(PresetFileReader::read(dir / "folder.adv", std::nullopt), std::nullopt);
  const auto emptyStamp = PresetFileReader::read(empty, std::nullopt);
  ASSERT_TRUE(emptyStamp);
  // An empty file is still a readable file, so it gets a stamp with size 0.
  EXPECT_EQ(emptyStamp->size, 0);
  EXPECT_EQ(emptyStamp->header, std::nullopt);
  EXPECT_EQ(PresetFileReader::read(rack, std::nullopt)->header, std::nullopt);
  // Max device files get a stamp but their contents are not parsed, although a preset is inside.
  EXPECT_EQ(PresetFileReader::read(max, std::nullopt)->header, std::nullopt);

  // Taken before the file is marked, so that a matching cache entry exists for the next checks.
  const auto stamp = PresetFileReader::read(cloud, std::nullopt);
  ASSERT_TRUE(stamp);
  ZuvirPlatform::Dataless::markForTesting(cloud);
  // A file whose contents are not on the disk gives no stamp even when time and size match the
  // cache; an unchanged file would otherwise be answered from there.
  EXPECT_EQ(PresetFileReader::read(cloud, stamp), std::nullopt);
  EXPECT_TRUE(PresetFileReader::readAll({{"c", cloud}}, {{"c", *stamp}}).empty());
  // Found by a walk, whose status query already tells: still no stamp,
  // cached or not, though the item keeps its size.
  const auto walked = FileScanner::scanFiles({{"user_library", dir.path(), "User Library"}});
  const auto placeholder = std::find_if(walked.begin(), walked.end(),
                                        [](const auto& f) { return f.item.id == "user_library/cloud.adv"; });
  // Stops here if the walk did not list the file, since the next line uses the iterator.
  ASSERT_NE(placeholder, walked.end());
  EXPECT_EQ(placeholder->item.size, stamp->size);
  EXPECT_FALSE(FileScanner::readPresets(walked, {}).contains("user_library/cloud.adv"));
  EXPECT_FALSE(FileScanner::readPresets(walked, {{"user_library/cloud.adv", *stamp}}).contains("user_library/cloud.adv"));
  // The mark affects the one file; its neighbours are read as usual.
  EXPECT_TRUE(FileScanner::readPresets(walked, {}).contains("user_library/x.adv"));
  // The marks are not tied to this test's objects, so they are removed before the test goes on.
  ZuvirPlatform::Dataless::clearMarksForTesting();

  // The descriptor's position is never moved: reads are positioned.
  const int fd = ::open(dir.write("p.vstpreset", pf::vstpreset(std::string(32, 'A'), pf::vst3_info("N", "Fx"))).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The format is given as an extension without its dot, since a descriptor carries no name.
  const auto header = PresetFileReader::header(fd, static_cast<std::int64_t>(fs::file_size(dir / "p.vstpreset")), "vstpreset");
  // Seeking by 0 from the current position changes nothing and returns it, so 0 proves the reads
  // did not move it.
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
  ::close(fd);
  EXPECT_EQ(header, make({}, {}, {}, std::string(32, 'A'), "N", ItemRole::effect));
}

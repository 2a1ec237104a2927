// Writes starting inputs for the fuzz targets of this component, built with
// the same document builders the tests use, so that a short fuzz run begins
// from realistic Live Sets, presets, plug-in states and Live's own files
// instead of from nothing. Usage: seeds <folder>; each target gets
// <folder>/fuzz_<target>/.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "plist_cases.hpp"
#include "testing/fuzz_seeds.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/plugin_state_builder.hpp"

using testing_support::FileRefSpec;
using testing_support::LiveSetBuilder;
using testing_support::NoteSpec;
using testing_support::XmlWriter;
namespace ps = testing_support::plugin_state;

namespace {

// Builder functions assemble documents and binary states in memory, main files each one here under
// a target and a name, and a single call at the end writes the whole collection out. Nothing
// reaches the folder before that last call. Smaller states are nested into larger ones: the
// Kontakt records go into a Kontakt state, which goes into a Live Set, and several of these layers
// are also seeded on their own, so a change to one builder can alter the seeds of several targets.
testing_support::FuzzSeeds seeds;

// The fuzz_ prefix is added here, so callers pass the bare target name. Entries are appended: a
// second seed with the same target and name is kept beside the first, not put in its place.
void seed(const std::string& target, const std::string& name, std::string bytes) {
  seeds["fuzz_" + target].emplace_back(name, std::move(bytes));
}
// Copies by range, so zero bytes inside a binary state survive; going through a C string would cut
// it at the first one.
std::string str(const ps::Bytes& b) { return std::string(b.begin(), b.end()); }

// Least significant byte first whatever the host's byte order: 5 becomes 05 00 00 00.
std::string le32(std::uint32_t n) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  return out;
}

// --- plug-in states ----------------------------------------------------------

ps::Bytes serum2_state() {
  // Major type 5 is a CBOR map and its 2 counts pairs, not items: two keys and two values follow.
  // A further key needs the count raised too.
  const ps::Bytes body = ps::cat({ps::head(5, 2), ps::text("selectedPresetPath"), ps::text("/Presets/Bass/Wobble.SerumPreset"),
                                  ps::text("presetHasBeenEdited"), ps::cbor_true});
  return ps::container(R"({"presetName": "Wobble", "presetAuthor": "Ann", "tags": ["Lead", "Pad"]})", body, 2);
}
ps::Bytes serum2_body() {
  // The first of the three pairs holds an array of two items, 1 and null, so a walk must step over
  // a nested value before it meets the preset keys.
  return ps::cat({ps::head(5, 3), ps::text("other"), ps::head(4, 2), ps::head(0, 1), ps::cbor_null,
                  ps::text("selectedPresetPath"), ps::text("/Presets/Keys/Soft.SerumPreset"), ps::text("presetHasBeenEdited"),
                  ps::cbor_false});
}
ps::Bytes serum1_state() { return ps::zlib(ps::serum1_block()); }

// A Kontakt multi: a named state with a slot table, a file list, and a
// compressed subtree holding one more program.
ps::Bytes kontakt_records() {
  namespace k = ps::kontakt;
  const ps::Bytes files = k::file_list_v2({k::path({k::seg(1, "Disk"), k::seg(2, "Lib"), k::seg(2, "Instruments"),
                                                    k::seg(4, "Piano.nki")})});
  // Strings is the second entry but sits in slot 3, so slot number and list position differ. Choir
  // lies one record deeper than the other parts, inside record 3.
  return ps::cat({k::slot_table({{0, k::slot_with("Piano")}, {3, k::slot_with("Strings")}}), files,
                  k::record(3, k::wrapped({}, k::record(40, k::wrapped(k::utf16("Choir")))))});
}
ps::Bytes kontakt_state() {
  namespace k = ps::kontakt;
  const ps::Bytes inner = k::state(k::record(40, k::wrapped(k::utf16("Cello"))));
  // Frames 109 and 115 are the types the plugin_preset_ni target builds for its record list and
  // its compressed subtree. The size given for 115 is that of inner before packing, because it
  // declares the unpacked length.
  return k::item(k::stack({{108, k::name_data("Big Multi")},
                           {109, k::block_data(kontakt_records())},
                           {115, k::compressed_data(static_cast<std::uint32_t>(inner.size()), k::fastlz_literals(inner))}}),
                 {k::state(k::record(40, k::wrapped(k::utf16("Child"))))});
}

// --- Live Sets -----------------------------------------------------------------

void main_track(LiveSetBuilder& b, double tempo) {
  // Closes what it opens, so the builder ends at the level where it began. Callers close Tracks
  // first, which makes MainTrack its sibling.
  b.open("MainTrack").open("DeviceChain").mixer(1.0, 0, true, tempo, 201).close().close();
}

// Feeds read_set, pass_over, skip_to_end and xml_tokenizer, so an edit here changes the seeds of
// all four. The builder tracks nesting only through open and close calls, which must stay
// balanced.
std::string small_set() {
  LiveSetBuilder b;
  b.open("Tracks");
  b.open_track("AudioTrack", 1, "Drums");
  b.open("DeviceChain").mixer(0.8, -0.2);
  b.open("MainSequencer").open("ClipTimeable").open("ArrangerAutomation").open("Events");
  b.audio_clip(1, 0, 8, "Kick", FileRefSpec::at("/Users/x/Samples/Kick.wav").with_relative("../Samples/Kick.wav").with_size(4410));
  b.close().close().close().close();
  b.close().close();
  b.open_track("MidiTrack", 2, "Keys", 5);
  b.open("DeviceChain").mixer(1.0);
  b.open("MainSequencer").open("ClipTimeable").open("ArrangerAutomation").open("Events");
  b.midi_clip(2, 0, 4, "Chords", {{60, {NoteSpec{0, 1}, NoteSpec{1, 1}}}, {64, {NoteSpec{0, 2}}}, {67, {NoteSpec{2, 2, 90}}}},
              std::pair{4, 4});
  b.close().close().close().close();
  b.open("DeviceChain").open("Devices");
  b.open_device("OriginalSimpler", 3, "Pad");
  b.open("Player").open("MultiSampleMap").open("SampleParts").open("MultiSamplePart", {{"Id", "0"}});
  b.sample_ref(FileRefSpec::at("/Users/x/Samples/Pad.aif").with_name("Pad.aif"), 88200, 44100);
  // These four end MultiSamplePart, SampleParts, MultiSampleMap and Player; the close after them
  // ends the Simpler itself, so the filter becomes its sibling in Devices.
  b.close().close().close().close();
  b.close();
  b.open_device("AutoFilter", 4).xml().manual("Cutoff", 90.0);
  b.close();
  // Ends Devices, the inner DeviceChain and the outer one. The next two closes end the track and
  // Tracks.
  b.close().close().close();
  b.close();
  b.close();
  main_track(b, 124);
  b.open("Locators").open("Locators").xml().open("Locator", {{"Id", "0"}}).value("Time", 16).value("Name", "Drop").close();
  // Locators is opened twice, one inside the other, and the chain above closes only the single
  // Locator, so both levels are closed here.
  b.close().close();
  b.value("ScaleInformation", 0);
  return b.document();
}

std::string plugin_set() {
  LiveSetBuilder b("11.0_433", "Ableton Live 11.3.4");
  b.open("Tracks");
  b.open_track("MidiTrack", 1, "Bass");
  b.open("DeviceChain").mixer(1.0).open("DeviceChain").open("Devices");
  b.open_device("PluginDevice", 1);
  b.vst3_desc({1448301912, 1718964339, 1702000000, 0}, "Serum 2", 1, "", str(serum2_state()));
  b.close();
  b.open_device("PluginDevice", 2);
  // The same VST2 id the plugin_preset_serum1 target asks its reader for, so the state built here
  // meets the matching decoder.
  b.vst2_desc(1483109208, "Serum", 1, "Growl", str(serum1_state()));
  b.close();
  b.open_device("PluginDevice", 3);
  b.au_desc(1635085685, 1181042292, 1095332200, "Reverb", "Someone", "abc");
  b.close();
  b.open_device("PluginDevice", 4);
  // The plugin_preset_ni target requires this id to give the kontakt family.
  b.vst2_desc(1315513412, "Kontakt", 2, "", str(kontakt_state()));
  b.close();
  b.open_device("AuPluginDevice", 5);
  b.au_desc(1635085685, 1449751649, 1417245797, "Vital", "Vital Audio",
            ps::au_state(ps::au_data_member("jucePluginState", R"({"preset_name": "Pluck", "author": "Me"})")));
  b.close();
  b.close().close().close();
  b.close();
  b.close();
  main_track(b, 140);
  return b.document();
}

// Shared by xml_tokenizer, device_params and, gzipped, preset_file.
std::string device_preset() {
  XmlWriter w;
  w.open("Ableton", {{"MajorVersion", "5"}, {"MinorVersion", "12.0_12049"}}).open("AutoFilter");
  w.value("LomId", 0).manual("Cutoff", 100.0).open("Resonance").value("Manual", "0.5").leaf("AutomationTarget", {{"Id", "3"}}).close();
  w.open("Sub").leaf("Manual", {{"Value", "a & b"}}).close();
  // This Manual stands directly under the device, with no parameter element around it as Cutoff,
  // Resonance and Sub have.
  w.value("Manual", "true");
  w.close_all();
  return w.str();
}

// --- Live's own files -------------------------------------------------------------

std::string library_cfg() {
  XmlWriter w;
  w.open("Ableton", {{"MajorVersion", "5"}}).open("ContentLibrary");
  w.open("UserLibrary").open("LibraryProject").value("ProjectPath", "/Users/x/Music/Ableton/").value("ProjectName", "User Library");
  w.close().close();
  w.value("PreferredFactoryPacksInstallationPath", "/Users/x/Music/Ableton/Factory Packs");
  w.open("SliceInfoList").leaf("LibrarySliceInfo", {{"Path", "/Packs/Core Library"}, {"DisplayName", "Core Library"}}).close();
  w.open("UserFolderInfoList");
  w.leaf("UserFolderInfo", {{"Path", "/Users/x/Samples"}, {"DisplayName", "My Samples"}});
  // The odd case beside the folder above: its path ends in a slash and its display name is empty.
  w.leaf("UserFolderInfo", {{"Path", "/Users/x/Drums/"}, {"DisplayName", ""}});
  w.close();
  w.value("IsAutoUpdateBrowserEnabled", "true");
  w.close_all();
  return w.str();
}

std::string preferences_cfg() {
  const std::string dir = "/Users/me/Exports";
  // The directory's length counts UTF-16 units, not bytes: the 17 characters of dir give 17,
  // followed by 34 bytes. One of the four set paths lies in a Crash folder, and field names stay
  // plain ASCII between the UTF-16 texts.
  return "hdr" + testing_support::utf16le("/Users/me/B.als") + "\x01\x02" + testing_support::utf16le("/Users/me/A.als") +
         "\x09" + testing_support::utf16le("/Users/me/Library/Preferences/Ableton/Live 12/Crash/x.als") + "\x09" +
         testing_support::utf16le("/Users/me/Music/Song.als") + "\x01\x02RenderAudioPrefs\x05junkDirectory" + le32(dir.size()) +
         testing_support::utf16le(dir);
}

std::string live_log() {
  // One session from start to quit. Read as UTC, the stamps fall within about half an hour of the
  // Unix epoch, close to the 0 that the live_log target passes to open_near.
  return "1970-01-01T00:00:01.000000: info: Live 12.0.5 started\n"
         "1970-01-01T00:00:02.500000: info: Loading document \"/Users/me/Music/Song Project/Song.als\"\n"
         "1970-01-01T00:00:04.000000: info: Finished loading document\n"
         "1970-01-01T00:10:00.000000: info: Saving document \"/Users/me/Music/Song Project/Song.als\"\n"
         "1970-01-01T00:20:00.000000: info: Export: exporting to \"/Users/me/Exports/Song.wav\"\n"
         "1970-01-01T00:30:00.000000: info: Closing document\n"
         "1970-01-01T00:31:00.000000: info: Live is quitting\n";
}

// A project information file: signature, filler, the field declarations and
// the raw values, as Live lays it out.
std::string project_cfg() {
  // The same four signature bytes that the project_cfg target puts before its second try.
  std::string b = "\xAB\x1E\x56\x78";
  b.append(6, '\x5A');
  // The order matters: the raw values after the loop carry no names and follow these declarations
  // one for one.
  const std::pair<std::string, char> decls[] = {{"CreationDate", '\x11'}, {"Name", '\x14'}, {"Stamp", '\x17'}};
  // Written by hand, so it must change together with the number of declarations.
  b += le32(3);
  for (const auto& [name, tag] : decls) {
    // The length is in characters while the text takes two bytes each: Name writes 4, then 8
    // bytes, then its tag.
    b += le32(static_cast<std::uint32_t>(name.size()));
    b += testing_support::utf16le(name);
    b += tag;
  }
  // CreationDate takes 4 bytes; Name then takes a count of 5 and 10 bytes of text, and Stamp the
  // last 8.
  b += le32(1700000000);
  b += le32(5) + testing_support::utf16le("AAAAA");
  b.append(8, '\x01');
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  // Built once up front because several targets below share these documents.
  const std::string small = small_set();
  const std::string plugins = plugin_set();
  const std::string preset = device_preset();

  // Every ASCII list of the tests' table, well-formed or not, and one XML and
  // one binary list, so each form's reader is reached at once.
  for (const auto& c : als_core_test::kOpenStepCases)
    seed("plist_events", std::string(c.name) + ".plist", std::string(c.document));
  seed("plist_events", "xml.plist",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key><string>Synth</string>"
       "<key>N</key><array><integer>7</integer><real>1.5</real><date>2024-05-01T12:30:00Z</date><data>D70=</data>"
       "<true/></array></dict></plist>");
  // A dictionary { k = (true, 7) } with one-byte offsets and references.
  seed("plist_events", "binary.plist",
       std::string("bplist00\xD1\x01\x02\x51k\xA2\x03\x04\x09\x10\x07\x08\x0b\x0d\x10\x11", 24) +
           std::string(6, '\0') + "\x01\x01" + std::string(7, '\0') + "\x05" + std::string(15, '\0') + "\x13");
  seed("read_set", "small.als", testing_support::gzip(small));
  seed("read_set", "plugins.als", testing_support::gzip(plugins));
  // Having no gzip header, this one is compressed by the target itself, so mutations change the
  // XML; in the two seeds above they hit the compressed bytes.
  seed("read_set", "plain.xml", small);
  seed("note_lists", "live10.txt",
       "\n\t\t<MidiNoteEvent Time=\"0.75416666666666676\" Duration=\"0.25\" Velocity=\"100\" OffVelocity=\"64\" IsEnabled=\"true\" />"
       "\n\t\t<MidiNoteEvent Time=\"1\" Duration=\"0.5\" Velocity=\"90\" OffVelocity=\"64\" NoteId=\"2\" IsEnabled=\"false\" />\n\t");
  // Notes in less plain forms: single quotes, a comment between notes, a separate end tag, and the
  // character reference for 3.
  seed("note_lists", "other.txt", "<MidiNoteEvent Time='1' Duration=\"2\"/><!-- c --><MidiNoteEvent Time=\"&#51;\"></MidiNoteEvent>");
  // Seventeen significant digits: read as one integer they exceed 2^53, so a double cannot hold
  // every integer of that size exactly.
  seed("plain_decimal", "long.txt", "12.604166666666671");
  seed("pass_over", "small.xml", small);
  // The quoted value x>y has a > that does not end its tag, and B contains another B, so neither a
  // bare > nor a name alone marks where an element ends.
  seed("pass_over", "parts.xml",
       "<Ableton><Device>\n\t<Part>\n\t\t<A Value=\"1\" />\n\t\t<B>\n\t\t\t<B/>\n\t\t\t<C Value=\"x>y\" />\n\t\t</B>\n"
       "\t\t<!-- c -->\n\t\t<Keep Value=\"2\" />\n\t\t<SampleRef>\n\t\t\t<FileRef/>\n\t\t</SampleRef>\n\t\t<D/>\n\t</Part>\n"
       "</Device></Ableton>");
  seed("skip_to_end", "small.xml", small);
  // Full of near misses for the closing tag: it appears in a comment, a CDATA section and a
  // processing instruction, a nested Skip has its own, and SkipX shares the prefix. The real end
  // is the one just before After.
  seed("skip_to_end", "near.xml",
       "<Root><Skip Id=\"1\">\n\t<S />\n\t<Skip a=\"x>y\"><Skip>z</Skip></Skip >\n\t<!-- </Skip> --><SkipX/>"
       "<![CDATA[</Skip>]]><?pi </Skip>?>\n\t\t\t<Value Value=\"0.25\" />\n</Skip><After/></Root>");
  seed("xml_tokenizer", "small.xml", small);
  seed("xml_tokenizer", "preset.xml", preset);
  seed("xml_tokenizer", "library.cfg", library_cfg());
  seed("device_params", "preset.xml", preset);
  // The target splits at the first newline, which leaves a value with spaces around it and
  // trailing zeros for the normaliser.
  seed("device_params", "param.txt", "Bands.0/ParameterA/Gain/Manual\n 1.000000 ");
  seed("library_cfg", "Library.cfg", library_cfg());
  seed("live_prefs", "Preferences.cfg", preferences_cfg());
  seed("live_log", "Log.txt", live_log());
  seed("project_cfg", "Project8_1.cfg", project_cfg());
  seed("version_and_scale_text", "version", "12.0_12049");
  seed("version_and_scale_text", "scale", "Major");
  seed("plugin_preset_cbor", "body.cbor", str(serum2_body()));
  // A rack of racks with built-in devices and plug-ins, and a single device.
  {
    testing_support::PresetBuilder rack;
    rack.open_rack("AudioEffectGroupDevice", "Tape Crush").open_chain("Dry").native("Eq8").close();
    rack.open_chain("Wet").vst2(1936749171, "Saturn").vst3({1, 2, 3, 4}, 2, "Pro-Q").au(1635083896, 1, 2, "Verb");
    // The Wet chain has not been closed, so this rack lands inside it, after the three plug-ins.
    rack.open_rack("InstrumentGroupDevice").open_chain("Inner", "InstrumentBranchPreset").native("Operator", 2);
    seed("preset_file", "rack.adg", testing_support::gzip(rack.document()));
    seed("preset_file", "device.adv", testing_support::gzip(preset));
  }
  // Attribute text as Live writes it, and the same names the odd ways the
  // general walk still reads (other quotes, spacing, repeats, entities).
  seed("attribute_walks", "note.txt", R"(Time="0.75416666666666676" Duration="0.25" Velocity="100" OffVelocity="64" NoteId="3" IsEnabled="true")");
  // The target's reference keeps the first of a repeated name, so Time 1e3 comes before 2, and its
  // bitwise comparison tells -0 from 0.
  seed("attribute_walks", "odd.txt", "Value = 'a &amp; b'  Time=\"1e3\" Time=\"2\" IsEnabled=\"false\" A B=\"\" Velocity=\"-0\"");
  // The first byte picks how the fuzzer reads the rest (see each target).
  seed("plugin_preset_serum2", "state", "\x01" + str(serum2_state()));
  // The target splits the rest at its first zero byte, so the JSON must contain none. The
  // separator is added as a char because an empty literal would add nothing.
  seed("plugin_preset_serum2", "parts", std::string("\x02") + R"({"presetName": "Wobble"})" + '\0' + str(serum2_body()));
  // Mode 2 has bit 0 clear, for the VST2 reader, and 1 in bits 1-2, for a state the target
  // hex-encodes. Mode 3 below differs only in choosing VST3.
  seed("plugin_preset_serum1", "state", "\x02" + str(serum1_state()));
  seed("plugin_preset_serum1", "vst3", "\x03" + str(serum1_state()));
  seed("plugin_preset_ni", "state", "\x00" + str(kontakt_state()));
  seed("plugin_preset_ni", "records", "\x01" + str(kontakt_records()));
  {
    const ps::Bytes inner = ps::kontakt::state(kontakt_records());
    std::string subtree = "\x02";
    // The target reads exactly three length bytes, lowest first. Using le32 would add a fourth and
    // shift the FastLZ data by one.
    for (int i = 0; i < 3; ++i) subtree += static_cast<char>(inner.size() >> (8 * i));
    seed("plugin_preset_ni", "subtree", subtree + str(ps::kontakt::fastlz_literals(inner)));
    // 0x40 is 64, which selects the direct decoder with an expected length of 64 * 97 = 6208
    // bytes, whatever the size of inner.
    seed("plugin_preset_ni", "fastlz", "\x40" + str(ps::kontakt::fastlz_literals(inner)));
  }
  seed("plugin_preset_juce", "labs", std::string("\x00\x05") +
                                          R"(<Labs><A><META name="Soft Piano" family="Strings" tags="Warm, Pad" modified="True"/></A></Labs>)");
  seed("plugin_preset_juce", "rift", std::string("\x00\x0C") +
                                          R"(<Rift><session_preset_meta preset_file_name="Grit" preset_file_path="/p/Grit.rpf"/></Rift>)");
  // Only the XML text is needed, since the target puts the 24-byte header before it.
  seed("plugin_preset_juce", "omnisphere", std::string("\x01") + R"(<SynthMaster><ENTRYDESCR name="Multi"/><SynthSubEngine><SynthEngine>)"
                                               R"(<SYNTHENG origPatchName="Dust" origLibName="Lib"><ENTRYDESCR name="Default" )"
                                               R"(ATTRIB_VALUE_DATA="Mood=Dark;Author=A;Keywords=Soft,Wide"/></SYNTHENG></SynthEngine>)"
                                               R"(</SynthSubEngine></SynthMaster>)");
  seed("plugin_preset_juce", "vital", std::string("\x02") + R"({"preset_name": "Lead", "author": "Me", "settings": {"a": [1, 2]}})");
  // The preset member comes last, after another data member and an array with an empty dictionary,
  // so the event walk passes nested containers first.
  seed("plugin_preset_juce", "au", "\x03" + ps::au_state(ps::au_data_member("vstdata", "x") + "<key>n</key><array><dict/></array>" +
                                                         ps::au_data_member("jucePluginState", R"({"preset_name": "Lead"})")));
  // Mode 4 falls to the default case, where every listed reader gets these wrapped bytes
  // unchanged.
  seed("plugin_preset_juce", "wrapped", "\x04" + str(ps::fx_chunk(ps::with_trailer(ps::vc2(R"(<Labs><META name="x"/></Labs>)"), 2, 10),
                                                                 false, true)));

  // The writer's result becomes the exit status; a wrong argument count has already returned 2.
  return testing_support::write_fuzz_seeds(argv[1], seeds);
}

/*
 * Checks how preset names and details are read from the states of JUCE-based plug-ins, Omnisphere
 * and Vital. For the JUCE families a state is first stripped of wrapper, chunk header and trailer,
 * then its XML is walked to the family's preset element; the other two have readers of their own
 * for XML and JSON. Each reader gives either kept fields or a failure. The tests call these
 * readers directly, then go through the dispatch by plug-in id, where a failure shows up as an
 * unreadable route.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "als_core/plugin_preset.hpp"
#include "als_core/plugin_preset/juce.hpp"
#include "als_core/plugin_preset/vital.hpp"
#include "testing/plugin_state_builder.hpp"

using namespace als_core::plugin_preset;
using testing_support::plugin_state::fx_chunk;
using testing_support::plugin_state::omnisphere_state;
using testing_support::plugin_state::vc2;
using testing_support::plugin_state::with_trailer;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Copies the bytes out so that they compare with a plain vector, and keeps "no payload" apart from
// an empty one.
std::optional<Bytes> payload_of(const Bytes& state) {
  const auto p = juce::payload(state);
  if (!p) return std::nullopt;
  return Bytes(p->begin(), p->end());
}

// Points into the outcome and is null unless fields were kept. With a temporary outcome, as in
// many checks below, the pointer holds only to the end of that statement.
const Kept* kept(const Outcome& o) { return std::get_if<Kept>(&o); }
bool failed(const Outcome& o) { return std::holds_alternative<Failed>(o); }

std::string nested_arrays(int n, std::string_view inner = "1") {
  return std::string(static_cast<std::size_t>(n), '[') + std::string(inner) + std::string(static_cast<std::size_t>(n), ']');
}

}  // namespace

TEST(JuceState, FamiliesReadTheirPresetElement) {
  Outcome o = juce::read(Family::labs, vc2(R"(<?xml version="1.0"?><Labs><A><META name=" Soft Piano " family="Strings" tags="Warm, Pad;warm|Pad" modified="True"/></A></Labs>)"));
  ASSERT_TRUE(kept(o));
  EXPECT_EQ(kept(o)->name, "Soft Piano");
  EXPECT_EQ(kept(o)->library, "Strings");
  // Commas, semicolons and bars all separate tags. The second "Pad" is dropped as a repeat, but
  // "warm" stays beside "Warm" because capitals count.
  EXPECT_EQ(kept(o)->tags, (std::vector<std::string>{"Warm", "Pad", "warm"}));
  EXPECT_EQ(kept(o)->edited, true);
  EXPECT_FALSE(kept(o)->path);

  o = juce::read(Family::humanoid, vc2(R"(<humanoid_state currentPresetID="/Users/a/Presets/Choirs/Strings.preset"><x/></humanoid_state>)"));
  ASSERT_TRUE(kept(o));
  // The name comes from the path, as this root has no name attribute.
  EXPECT_EQ(kept(o)->name, "Strings");
  EXPECT_EQ(kept(o)->path, "/Users/a/Presets/Choirs/Strings.preset");
  EXPECT_FALSE(kept(o)->edited);

  o = juce::read(Family::rift, vc2(R"(<Rift><session_preset_meta preset_file_name="Grit" preset_file_path="C:\p\Other.rpf" preset_file_pack="Core"/></Rift>)"));
  // A stated file name goes before the one in the path. The next document has only the path, so
  // its stem is used.
  EXPECT_EQ(kept(o)->name, "Grit");
  EXPECT_EQ(kept(o)->path, "C:\\p\\Other.rpf");
  EXPECT_EQ(kept(o)->library, "Core");
  o = juce::read(Family::rift, vc2(R"(<Rift><session_preset_meta preset_file_path="/p/Other.rpf"/></Rift>)"));
  EXPECT_EQ(kept(o)->name, "Other");

  // An empty root that is the preset element; attribute values normalised.
  o = juce::read(Family::tone_architect, vc2("<op presetName=\"A&amp;B\tC\" />"));
  // The entity is decoded, and the tab becomes a space as XML requires for attribute values.
  EXPECT_EQ(kept(o)->name, "A&B C");
  // Modified texts other than the six known ones leave it unknown.
  o = juce::read(Family::splice_instrument, vc2(R"(<SpliceINSTRUMENT><META name="x" modified="yes"/></SpliceINSTRUMENT>)"));
  EXPECT_EQ(kept(o)->edited, std::nullopt);
  o = juce::read(Family::abbey_road_two, vc2(R"(<SPITFIREAUDIO_NOEL><META name="x" modified=" 0 "/></SPITFIREAUDIO_NOEL>)"));
  // Spaces around the value are ignored, so this is a plain 0.
  EXPECT_EQ(kept(o)->edited, false);

  // Failures: a preset element without the family's attributes, another root,
  // no preset element, a document type, a family without a description.
  EXPECT_TRUE(failed(juce::read(Family::portal, vc2(R"(<Fragment><session_preset_meta name="x"/></Fragment>)"))));
  // Only the root differs from what this family expects; the next line reads the same document as
  // the other family and succeeds.
  EXPECT_TRUE(failed(juce::read(Family::portal, vc2(R"(<Thermal><session_preset_meta preset_filepath="/a.x"/></Thermal>)"))));
  EXPECT_TRUE(kept(juce::read(Family::thermal, vc2(R"(<Thermal><session_preset_meta preset_filepath="/a.x"/></Thermal>)"))));
  EXPECT_TRUE(failed(juce::read(Family::labs, vc2("<Labs><Other/></Labs>"))));
  EXPECT_TRUE(failed(juce::read(Family::labs, vc2("<Labs/>"))));
  EXPECT_TRUE(failed(juce::read(Family::labs, vc2("<!DOCTYPE Labs><Labs><META name=\"x\"/></Labs>"))));
  // The mismatched tags come before the preset element, so the walk meets them.
  EXPECT_TRUE(failed(juce::read(Family::labs, vc2("<Labs><a></b><META name=\"x\"/></Labs>"))));
  // The walk stops at the preset element: what follows is not read.
  EXPECT_TRUE(kept(juce::read(Family::labs, vc2("<Labs><META name=\"x\"></Labs>"))));
  EXPECT_TRUE(failed(juce::read(Family::vital, vc2("<op presetName=\"x\"/>"))));
  EXPECT_TRUE(failed(juce::read(Family::labs, bytes_of("VC2"))));
  EXPECT_TRUE(failed(juce::read(Family::labs, bytes_of("XXXX\x01\0\0\0<"))));
}

TEST(JuceState, BlockLengthsZeroBytesAndLimits) {
  // The text ends at the first zero byte inside the declared length.
  Bytes block = vc2(std::string_view("<op presetName=\"A\"/>\0junk<", 26));
  // Without the stop at the zero byte, the junk and its loose bracket would be part of the text.
  EXPECT_EQ(kept(juce::read(Family::tone_architect, block))->name, "A");
  block = vc2(std::string_view("<op>\0\0\0\0\0\0", 10));
  EXPECT_TRUE(failed(juce::read(Family::tone_architect, block)));  // only "<op>" is XML
  EXPECT_TRUE(failed(juce::read(Family::tone_architect, vc2("<op presetName=\"A\"/>", 100))));

  // The preset element may begin with 63 elements open, not 64.
  const auto nested = [](int levels) {
    std::string xml = "<Labs>";
    for (int i = 1; i < levels; ++i) xml += "<a>";
    xml += "<META name=\"Deep\"/>";
    for (int i = 1; i < levels; ++i) xml += "</a>";
    return xml + "</Labs>";
  };
  EXPECT_EQ(kept(juce::read(Family::labs, vc2(nested(63))))->name, "Deep");
  EXPECT_TRUE(failed(juce::read(Family::labs, vc2(nested(64)))));

  // 200,000 events without reaching the preset element fail.
  const auto many = [](int n) {
    // An empty element counts as one event. With 199,998 of them the root is event 1 and the
    // preset element number 200,000, the last one allowed; one more pushes it out.
    std::string xml = "<Labs>";
    for (int i = 0; i < n; ++i) xml += "<b/>";
    return xml + "<META name=\"Late\"/></Labs>";
  };
  EXPECT_EQ(kept(juce::read(Family::labs, vc2(many(199'998))))->name, "Late");
  EXPECT_TRUE(failed(juce::read(Family::labs, vc2(many(199'999)))));

  // Long attributes count as missing; invalid UTF-8 is replaced.
  const std::string long_name(65'537, 'x');
  // The value is one character over 65,536. With its only name gone, the preset element has
  // nothing to offer and the read fails.
  EXPECT_TRUE(failed(juce::read(Family::labs, vc2("<Labs><META name=\"" + long_name + "\"/></Labs>"))));
  EXPECT_EQ(kept(juce::read(Family::labs, vc2("<Labs><META name=\"a\xff\"/></Labs>")))->name, "a\uFFFD");
}

TEST(JuceState, Wrappers) {
  const Bytes block = vc2(R"(<op presetName="Wrapped"/>)");
  // The last state has both layers, a trailer inside a wrapped chunk, so they must come off from
  // the outside in.
  for (const Bytes& state : {fx_chunk(block, false, false), fx_chunk(block, true, false), fx_chunk(block, false, true),
                             with_trailer(block, 5, 13), fx_chunk(with_trailer(block, 0, 8), false, true)}) {
    EXPECT_EQ(kept(juce::read(Family::tone_architect, state))->name, "Wrapped");
  }
  // The name alone would not show this: the payload must be the exact block, with nothing of the
  // trailer left on it.
  EXPECT_EQ(payload_of(with_trailer(block, 5, 13)), block);
  // A trailer claiming more than the block fails.
  const Bytes bad = with_trailer(block, 1000, 13);
  EXPECT_FALSE(juce::payload(bad));
  // So does any trailer on a state too short for its length field and the
  // 16 bytes the format puts before it, whatever the length says.
  for (std::size_t size = 23; size <= 30; ++size) {
    // The trailer's name takes 15 bytes, so the states run from 8 zeros and the name, 23 bytes, to
    // 15 zeros and the name, 30 bytes.
    Bytes tiny(size - 15, 0);
    const std::string_view name = "JUCEPrivateData";
    tiny.insert(tiny.end(), name.begin(), name.end());
    EXPECT_FALSE(juce::payload(tiny)) << size;
  }
  // A chunk of 22 bytes is taken as it is, trailer or not.
  Bytes short_chunk(7, 'x');
  const std::string_view part = "JUCEPrivateData";
  short_chunk.insert(short_chunk.end(), part.begin(), part.end());
  ASSERT_EQ(short_chunk.size(), 22u);
  EXPECT_EQ(payload_of(fx_chunk(short_chunk, false, false)), short_chunk);
  // Wrapper and chunk length failures.
  Bytes wrong = fx_chunk(block, false, true);
  wrong[7] = 65;  // header length above 64
  EXPECT_FALSE(juce::payload(wrong));
  Bytes wrong_type = fx_chunk(block, false, false);
  wrong_type[8] = 'X';
  EXPECT_FALSE(juce::payload(wrong_type));
  Bytes short_body = fx_chunk(block, false, false);
  // The chunk now holds one byte less than its header states.
  short_body.pop_back();
  EXPECT_FALSE(juce::payload(short_body));
  Bytes after_wrapper = fx_chunk(block, false, true);
  after_wrapper[16] = 'X';  // not "CcnK" after the wrapper
  EXPECT_FALSE(juce::payload(after_wrapper));
  // Bytes without a known wrapper pass through unchanged. The payload step does not check for the
  // XML block; that is left to the read that follows.
  EXPECT_EQ(payload_of(bytes_of("abcd")), bytes_of("abcd"));

  std::vector<std::string> tags;
  // Pieces are trimmed, empty ones are skipped and repeats dropped.
  juce::tag_list(" a ,b;;a|c ", tags);
  EXPECT_EQ(tags, (std::vector<std::string>{"a", "b", "c"}));
  for (int i = 0; i < 40; ++i) juce::tag_list("t" + std::to_string(i), tags);
  // Tags are added to those already in the list, and the limit counts both: 3 and 40 would make
  // 43.
  EXPECT_EQ(tags.size(), 32u);
  // Either kind of slash ends the folder part, and only the last extension goes. A leading dot
  // belongs to the name, so ".hidden" stays whole.
  EXPECT_EQ(juce::file_stem("C:\\a\\b.c.preset"), "b.c");
  EXPECT_EQ(juce::file_stem("/x/.hidden"), ".hidden");
  EXPECT_EQ(juce::file_stem("noext"), "noext");
}

TEST(OmnisphereState, PartsMultiAndAttributes) {
  const std::string xml = R"(<SynthMaster>
  <ENTRYDESCR name="Big Multi"/>
  <SynthSubEngine><SynthEngine><SYNTHENG origPatchName="Orig One" origLibName="Lib A">
    <ENTRYDESCR name="Default" library="" ATTRIB_VALUE_DATA="Mood=Dark;Author=A;author=B;Keywords=Soft,Wide;junk;Description= Deep "/>
  </SYNTHENG></SynthEngine></SynthSubEngine>
  <SynthSubEngine><SynthEngine><SYNTHENG/></SynthEngine></SynthSubEngine>
  <SynthSubEngine><SynthEngine><SYNTHENG origLibName="Lib C"><ENTRYDESCR name=" Pad Three "/></SYNTHENG></SynthEngine></SynthSubEngine>
</SynthMaster>)";
  const Outcome o = omnisphere::read(omnisphere_state(xml));
  ASSERT_TRUE(kept(o));
  const Kept& k = *kept(o);
  EXPECT_EQ(k.multi, "Big Multi");
  // "Default" is only a placeholder, so the name falls back to origPatchName.
  EXPECT_EQ(k.name, "Orig One");
  EXPECT_EQ(k.part, 1);
  EXPECT_EQ(k.library, std::nullopt);  // present but empty: origLibName is not used
  // The values of Mood and Keywords both become tags, in document order, while "junk" is skipped
  // for lack of an equals sign.
  EXPECT_EQ(k.tags, (std::vector<std::string>{"Dark", "Soft", "Wide"}));
  // Attribute keys match in any capitals, so "author=B" is a second value for Author, and the
  // later one wins.
  EXPECT_EQ(k.author, "B");
  EXPECT_EQ(k.description, "Deep");
  ASSERT_EQ(k.parts.size(), 1u);
  // Part 2 has no name and is left out, yet it still counts, so this part keeps number 3. The
  // first named part fills the main fields instead of being listed here.
  EXPECT_EQ(k.parts[0].part, 3);
  EXPECT_EQ(k.parts[0].name, "Pad Three");
  // This entry has no library attribute at all, unlike the empty one in part 1, so origLibName
  // applies.
  EXPECT_EQ(k.parts[0].library, "Lib C");

  // "Default Multi" in any capitals is no multi name; so is an init name.
  for (const char* multi : {"DEFAULT multi", "Init"}) {
    const std::string doc = std::string("<SynthMaster><ENTRYDESCR name=\"") + multi +
                            "\"/><SynthSubEngine><SynthEngine><SYNTHENG origPatchName=\"P\"/></SynthEngine></SynthSubEngine></SynthMaster>";
    EXPECT_EQ(kept(omnisphere::read(omnisphere_state(doc)))->multi, std::nullopt) << multi;
  }
  // A depth-1 element ends the current part: a later SYNTHENG is not its.
  const std::string ended = "<SynthMaster><SynthSubEngine/><Other><SynthEngine><SYNTHENG origPatchName=\"X\"/></SynthEngine></Other></SynthMaster>";
  // The document is still kept, just without a name.
  EXPECT_FALSE(kept(omnisphere::read(omnisphere_state(ended)))->name);

  EXPECT_TRUE(failed(omnisphere::read(omnisphere_state("<Synth></Synth>"))));
  EXPECT_TRUE(failed(omnisphere::read(omnisphere_state("<SynthMaster>"))));
  Bytes wrong_magic = omnisphere_state("<SynthMaster/>");
  wrong_magic[0] ^= 1;
  EXPECT_TRUE(failed(omnisphere::read(wrong_magic)));
  Bytes too_long = omnisphere_state("<SynthMaster/>");
  // Byte 16 belongs to the stated length of the text, which now reaches past the end of the state.
  too_long[16] += 1;
  EXPECT_TRUE(failed(omnisphere::read(too_long)));
  // A document with no parts and no names is valid, so missing content alone is no failure.
  EXPECT_TRUE(kept(omnisphere::read(omnisphere_state("<SynthMaster/>"))));
}

TEST(OmnisphereState, TheBareDocumentEndedByANul) {
  const std::string doc =
      "<SynthMaster vers=\"2.8\"><ENTRYDESCR name=\"Harbour Multi\"/>"
      "<SynthSubEngine><SynthEngine><SYNTHENG><ENTRYDESCR name=\"Glass Tide\" library=\"Coastline\" "
      "ATTRIB_VALUE_DATA=\"Author=Mira Vale;Keywords=Airy,Bright\"/></SYNTHENG></SynthEngine></SynthSubEngine>"
      "<SynthSubEngine><SynthEngine><SYNTHENG><ENTRYDESCR name=\"Default\"/></SYNTHENG></SynthEngine></SynthSubEngine>"
      "</SynthMaster>";
  // There is no binary header here, so the reader has to recognise the document by its own opening
  // tag.
  Bytes bare(doc.begin(), doc.end());
  bare.push_back(0);
  bare.push_back('x');  // nothing after the NUL is read
  const Outcome o = omnisphere::read(bare);
  const Kept* k = kept(o);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->name, "Glass Tide");
  EXPECT_EQ(k->library, "Coastline");
  EXPECT_EQ(k->author, "Mira Vale");
  EXPECT_EQ(k->tags, (std::vector<std::string>{"Airy", "Bright"}));
  EXPECT_EQ(k->multi, "Harbour Multi");

  // Neither the header nor the document: nothing is read.
  const std::string other = "<Other/>";
  EXPECT_TRUE(failed(omnisphere::read(Bytes(other.begin(), other.end()))));
}

TEST(VitalState, PresetFields) {
  // Only members of the top object count: the preset_name inside settings is a number and does no
  // harm. A null or blank text is treated as missing.
  Outcome o = vital::read(bytes_of("\r\n\t {\"preset_name\": \" Lead \", \"author\": \"Me\", \"comments\": null, "
                                   "\"preset_style\": \"   \", \"settings\": {\"a\": [1, {\"preset_name\": 2}]}}"));
  ASSERT_TRUE(kept(o));
  EXPECT_EQ(kept(o)->name, "Lead");
  EXPECT_EQ(kept(o)->author, "Me");
  EXPECT_FALSE(kept(o)->description);
  EXPECT_FALSE(kept(o)->category);

  o = vital::read(bytes_of("{\"preset_name\": null, \"comments\": \"" + std::string(2000, 'c') + "\"}"));
  ASSERT_TRUE(kept(o));
  // The member must be present but may be null; a document without it is among the failures below.
  EXPECT_FALSE(kept(o)->name);
  EXPECT_EQ(kept(o)->description->size(), 1024u);
  // The text ends at a zero byte.
  EXPECT_TRUE(kept(vital::read(bytes_of(std::string_view("{\"preset_name\": \"x\"}\0garbage", 28)))));

  // In order: an array on top, text before the object, no preset_name, a repeated member that is
  // read, a second value after the first, an object cut short, and two texts with nothing in them.
  for (const std::string& bad : {std::string("[{\"preset_name\": \"x\"}]"), std::string("x {\"preset_name\": \"x\"}"),
                                 std::string("{\"author\": \"x\"}"), std::string("{\"preset_name\": \"x\", \"author\": 1, \"author\": 2}"),
                                 std::string("{\"preset_name\": \"x\"} {}"), std::string("{\"preset_name\": \"x\""),
                                 std::string("   "), std::string("")}) {
    EXPECT_TRUE(failed(vital::read(bytes_of(bad)))) << bad;
  }
  // Repeats of members that are not read are allowed.
  EXPECT_TRUE(kept(vital::read(bytes_of("{\"preset_name\": \"x\", \"b\": 1, \"b\": 2}"))));

  // 64 levels with the object are read; 65 fail, also in a member not read.
  EXPECT_TRUE(kept(vital::read(bytes_of("{\"preset_name\": \"x\", \"deep\": " + nested_arrays(63) + "}"))));
  EXPECT_TRUE(failed(vital::read(bytes_of("{\"preset_name\": \"x\", \"deep\": " + nested_arrays(64) + "}"))));
  // Brackets in string literals, escaped quotes included, do not count.
  EXPECT_TRUE(kept(vital::read(bytes_of("{\"preset_name\": \"x\\\"" + std::string(100, '[') + "\"}"))));

  // Through the dispatch, with an init name.
  const auto reader = Reader::for_vst3_uid("abcdef019182faeb5479746556697461");
  ASSERT_TRUE(reader);
  const PluginPreset p = reader->read_capped(bytes_of("{\"preset_name\": \"Init\"}"), Reader::live_set_cap);
  EXPECT_EQ(p.route, Route::vital_vst3_processor);
  EXPECT_EQ(p.family, Family::vital);
  // An init name is kept as it is and only flagged, whereas an Omnisphere multi with such a name
  // loses it.
  EXPECT_EQ(p.name, "Init");
  EXPECT_TRUE(p.init);
}

TEST(JuceState, DispatchByFamily) {
  const auto labs_vst2 = Reader::for_vst2_id(1399213154);
  ASSERT_TRUE(labs_vst2);
  EXPECT_EQ(labs_vst2->route(), Route::juce_vst2_chunk);
  EXPECT_EQ(labs_vst2->family(), Family::labs);
  // Runs the whole chain: the wrapper and the chunk header come off, then the family's element is
  // found in the XML.
  PluginPreset p = labs_vst2->read_capped(fx_chunk(vc2(R"(<Labs><META name="Choir"/></Labs>)"), false, true),
                                         Reader::live_set_cap);
  EXPECT_EQ(p.name, "Choir");
  EXPECT_EQ(p.route, Route::juce_vst2_chunk);

  struct Row {
    const char* uid;
    Family family;
    std::string xml;
  };
  // Every document yields the name "N", but by its family's own route: a name attribute, a preset
  // name on the root, or the stem of a path. A reader with the wrong family would therefore not
  // find it.
  const std::vector<Row> rows{
      {"565354496e737473706c69636520696e", Family::splice_instrument, R"(<SpliceINSTRUMENT><META name="N"/></SpliceINSTRUMENT>)"},
      {"56535459736b64616262657920726f61", Family::abbey_road_two, R"(<SPITFIREAUDIO_NOEL><META name="N"/></SPITFIREAUDIO_NOEL>)"},
      {"abcdef019182faeb5465544f54417263", Family::tone_architect, R"(<op presetName="N"/>)"},
      {"abcdef019182faeb42346279486d6e31", Family::humanoid, R"(<humanoid_state currentPresetID="/a/N.p"/>)"},
      {"abcdef019182faeb4f7574705052544c", Family::portal, R"(<Fragment><session_preset_meta preset_filepath="/N.x"/></Fragment>)"},
      {"abcdef019182faeb4f75747054524d4c", Family::thermal, R"(<Thermal><session_preset_meta preset_filepath="/N.x"/></Thermal>)"},
      {"abcdef019182faeb4d696e6952494654", Family::rift, R"(<Rift><session_preset_meta preset_file_name="N"/></Rift>)"},
  };
  for (const auto& row : rows) {
    const auto reader = Reader::for_vst3_uid(row.uid);
    ASSERT_TRUE(reader) << row.uid;
    EXPECT_EQ(reader->family(), row.family);
    p = reader->read_capped(vc2(row.xml), Reader::live_set_cap);
    EXPECT_EQ(p.family, row.family);
    EXPECT_EQ(p.route, Route::juce_vst3_processor);
    EXPECT_EQ(p.name, "N") << row.uid;
    // Another family's document is unreadable.
    p = reader->read_capped(vc2("<Nothing/>"), Reader::live_set_cap);
    // The same reader is used again: the failure changes the route, while the family still comes
    // from the id.
    EXPECT_EQ(p.route, Route::unreadable);
    EXPECT_EQ(p.family, row.family);
  }

  const auto omni_reader = Reader::for_vst2_id(1097687666);
  ASSERT_TRUE(omni_reader);
  // This family takes its own reader, not the JUCE one, and a part with only origPatchName is
  // enough for a name.
  p = omni_reader->read_capped(omnisphere_state("<SynthMaster><SynthSubEngine><SynthEngine><SYNTHENG origPatchName=\"Dust\"/></SynthEngine></SynthSubEngine></SynthMaster>"),
                               Reader::live_set_cap);
  EXPECT_EQ(p.route, Route::omnisphere_vst2_chunk);
  EXPECT_EQ(p.name, "Dust");
}

/*
 * Checks how a plug-in identity is matched to a Reader and how preset names are cleaned up once
 * read. A VST2 number, a VST3 uid, three Audio Unit codes or a whole device identifier string
 * yields an optional Reader that carries a route, a family and the place its state comes from. The
 * reader turns state bytes into a PluginPreset and reports bad input as Route::unreadable. The
 * later tests cover the text helpers and the merging of a multi-part preset into one Kept. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "als_core/dev_identifier.hpp"
#include "als_core/plugin_preset.hpp"
#include "als_core/plugin_preset/json_text.hpp"

using namespace als_core::plugin_preset;

namespace {

// Each int is cut to its low eight bits, so a value above 255 wraps silently: 0x1E9 would arrive
// as 0xE9.
std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<std::uint8_t> out;
  for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// Sets the number and the name and leaves whatever else a PresetPart holds at its default, so the
// from_parts tests depend on these two alone.
PresetPart part(std::uint16_t n, std::string name) {
  PresetPart p;
  p.part = n;
  p.name = std::move(name);
  return p;
}

}  // namespace

TEST(PluginFamily, KeysDisplayNamesAndParse) {
  // The rows stand in enumerator order, because the loop compares each family's number with its
  // row index. A family added in the middle of the enum needs its row at the same place here.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"serum1", "Serum"},
      {"serum2", "Serum 2"},
      {"kontakt", "Kontakt"},
      {"vital", "Vital"},
      {"omnisphere", "Omnisphere"},
      {"labs", "LABS"},
      {"splice_instrument", "Splice INSTRUMENT"},
      {"abbey_road_two", "Abbey Road Two"},
      {"tone_architect", "Tone Architect"},
      {"humanoid", "Humanoid"},
      {"portal", "Portal"},
      {"thermal", "Thermal"},
      {"rift", "Rift"},
  };
  const auto all = Family::all();
  // Has to be fatal: the loop runs to all.size() and would index past the end of expected if a
  // family had no row.
  ASSERT_EQ(all.size(), expected.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Family f = all[i];
    EXPECT_EQ(static_cast<std::size_t>(f), i);
    EXPECT_EQ(f.key(), expected[i].first);
    EXPECT_EQ(f.display_name(), expected[i].second);
    EXPECT_EQ(Family::parse(expected[i].first), f);
  }
  EXPECT_EQ(Family::parse("serum1"), Family::serum1);
  // Parsing wants the exact key. A capital letter, a trailing space, an empty string and an
  // unknown word give an empty optional, with no trimming or case folding.
  EXPECT_FALSE(Family::parse("Serum1"));
  EXPECT_FALSE(Family::parse("serum1 "));
  EXPECT_FALSE(Family::parse(""));
  EXPECT_FALSE(Family::parse("mood"));
}

TEST(PluginRoute, Keys) {
  // The key at index i belongs to the route numbered i, so reordering this list breaks the test
  // just as a wrong text does.
  const std::vector<std::string> keys{
      "serum2.vst3.controller", "serum2.au.plist",        "serum1.vst2.chunk",
      "serum1.vst3.chunk",      "serum1.au.plist",        "kontakt.vst3.processor",
      "kontakt.vst2.chunk",     "kontakt.au.plist",       "vital.vst3.processor",
      "vital.vst2.chunk",       "vital.au.plist",         "omnisphere.vst3.processor",
      "omnisphere.vst2.chunk",  "omnisphere.au.plist",    "juce.vst3.processor",
      "juce.vst2.chunk",        "juce.au.plist",          "locked",
      "unreadable"};
  ASSERT_EQ(keys.size(), Route::count);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(Route(static_cast<Route::Value>(i)).key(), keys[i]);
  }
}

TEST(PluginReader, ConstructorsAndStateSources) {
  // The four characters are packed with the first in the highest byte: 0x58667358 is 1483109208.
  const auto serum1_vst2 = Reader::for_vst2_id(1483109208);  // "XfsX"
  ASSERT_TRUE(serum1_vst2);
  EXPECT_EQ(serum1_vst2->route(), Route::serum1_vst2_chunk);
  EXPECT_EQ(serum1_vst2->family(), Family::serum1);
  EXPECT_EQ(serum1_vst2->state_source(), StateSource::buffer);
  // One more than the id above changes just its last character, and no reader is found, so ids
  // have to match exactly.
  EXPECT_FALSE(Reader::for_vst2_id(1483109209));
  EXPECT_FALSE(Reader::for_vst2_id(0));

  const auto serum2 = Reader::for_vst3_uid("56534558667350736572756d20320000");
  ASSERT_TRUE(serum2);
  EXPECT_EQ(serum2->route(), Route::serum2_vst3_controller);
  EXPECT_EQ(serum2->family(), Family::serum2);
  EXPECT_EQ(serum2->state_source(), StateSource::controller_state);

  // Written with dashes and an upper-case D, unlike the uid above; both spellings are accepted.
  // The two Serum generations also differ in where a VST3 state is read from: controller here
  // above, processor below.
  const auto serum1_vst3 = Reader::for_vst3_uid("56535458-6673-5873-6572-756D00000000");
  ASSERT_TRUE(serum1_vst3);
  EXPECT_EQ(serum1_vst3->route(), Route::serum1_vst3_chunk);
  EXPECT_EQ(serum1_vst3->state_source(), StateSource::processor_state);

  // Only "-" is dropped and only A-Z folded.
  EXPECT_FALSE(Reader::for_vst3_uid("{56534558-6673-5073-6572-756D20320000}"));
  EXPECT_FALSE(Reader::for_vst3_uid("56534558 6673 5073 6572 756D20320000"));
  // 31 digits here and 33 on the next line: a uid that is one digit short or long is refused, not
  // padded or cut.
  EXPECT_FALSE(Reader::for_vst3_uid("56534558667350736572756d2032000"));
  EXPECT_FALSE(Reader::for_vst3_uid("56534558667350736572756d203200000"));
  EXPECT_FALSE(Reader::for_vst3_uid(""));
  // Pins a Reader at two bytes, so adding a member that enlarges it fails here.
  EXPECT_EQ(sizeof(Reader), 2u);
}

// Every plug-in identity with a reader, row for row; the identifier the
// device reader or the plug-in catalog builds for it finds the same reader.
TEST(PluginReader, RouteTables) {
  using F = Family;
  using R = Route;
  struct Vst2Row {
    std::int32_t id;
    R route;
    F family;
  };
  // Two ids lead to the same Kontakt route and family, so the mapping is many-to-one and a Reader
  // can't be traced back to its id.
  const std::vector<Vst2Row> vst2{
      {1483109208, R::serum1_vst2_chunk, F::serum1},         {1315513412, R::kontakt_vst2_chunk, F::kontakt},
      {1315523383, R::kontakt_vst2_chunk, F::kontakt},       {1449751649, R::vital_vst2_chunk, F::vital},
      {1097687666, R::omnisphere_vst2_chunk, F::omnisphere}, {1399213154, R::juce_vst2_chunk, F::labs},
  };
  struct Vst3Row {
    std::string uid;
    R route;
    F family;
  };
  // The uids are kept as 32 lower-case digits without dashes, which the loop below relies on when
  // it cuts them into groups. The JUCE rows share one route, so there the family is what tells the
  // plug-ins apart.
  const std::vector<Vst3Row> vst3{
      {"56534558667350736572756d20320000", R::serum2_vst3_controller, F::serum2},
      {"56535458667358736572756d00000000", R::serum1_vst3_chunk, F::serum1},
      {"5653544e694b386b6f6e74616b742038", R::kontakt_vst3_processor, F::kontakt},
      {"5653544e694b376b6f6e74616b742037", R::kontakt_vst3_processor, F::kontakt},
      {"5653544e6924446b6f6e74616b740000", R::kontakt_vst3_processor, F::kontakt},
      {"56535456697461766974616c00000000", R::vital_vst3_processor, F::vital},
      {"abcdef019182faeb5479746556697461", R::vital_vst3_processor, F::vital},
      {"84e8de5f9255222296fae4133c935a18", R::omnisphere_vst3_processor, F::omnisphere},
      {"56535453664c626c6162730000000000", R::juce_vst3_processor, F::labs},
      {"565354496e737473706c69636520696e", R::juce_vst3_processor, F::splice_instrument},
      {"56535459736b64616262657920726f61", R::juce_vst3_processor, F::abbey_road_two},
      {"abcdef019182faeb5465544f54417263", R::juce_vst3_processor, F::tone_architect},
      {"abcdef019182faeb42346279486d6e31", R::juce_vst3_processor, F::humanoid},
      {"abcdef019182faeb4f7574705052544c", R::juce_vst3_processor, F::portal},
      {"abcdef019182faeb4f75747054524d4c", R::juce_vst3_processor, F::thermal},
      {"abcdef019182faeb4d696e6952494654", R::juce_vst3_processor, F::rift},
  };
  struct AuRow {
    std::uint32_t type, subtype, manufacturer;
    R route;
    F family;
  };
  // Audio Unit codes are four characters read as one big-endian number: "aumu" is 0x61756D75, or
  // 1635085685. It marks an instrument, "aufx" an effect.
  constexpr std::uint32_t aumu = 1635085685, aufx = 1635083896;
  const std::vector<AuRow> au{
      {aumu, 1483092568, 1481000274, R::serum2_au_plist, F::serum2},
      {aumu, 1483109208, 1481000274, R::serum1_au_plist, F::serum1},
      {aumu, 1315523383, 760105261, R::kontakt_au_plist, F::kontakt},
      {aumu, 1315523384, 760105261, R::kontakt_au_plist, F::kontakt},
      {aumu, 1315513412, 760105261, R::kontakt_au_plist, F::kontakt},
      {aumu, 1449751649, 1417245797, R::vital_au_plist, F::vital},
      {aumu, 1097687666, 1196381015, R::omnisphere_au_plist, F::omnisphere},
      {aumu, 1231975284, 1399876707, R::juce_au_plist, F::splice_instrument},
      {aufx, 1347572812, 1333097584, R::juce_au_plist, F::portal},
  };
  namespace id = als_core::dev_identifier;
  // A failed ASSERT_TRUE returns from this lambda alone, so an empty reader is never dereferenced
  // and the caller's loop still goes on to the remaining rows.
  const auto check = [](const std::optional<Reader>& r, R route, F family, StateSource source, const std::string& what) {
    ASSERT_TRUE(r) << what;
    EXPECT_EQ(r->route(), route) << what;
    EXPECT_EQ(r->family(), family) << what;
    EXPECT_EQ(r->state_source(), source) << what;
  };
  for (const auto& row : vst2) {
    check(Reader::for_vst2_id(row.id), row.route, row.family, StateSource::buffer, std::to_string(row.id));
    // Two empty optionals would compare equal, so this line proves a match just because check has
    // already required a reader for the same id. The plug-in name in the identifier must not
    // influence the lookup.
    EXPECT_EQ(Reader::for_dev_identifier(id::vst2("instr", row.id, "Any Name")), Reader::for_vst2_id(row.id));
  }
  for (const auto& row : vst3) {
    // Serum 2 is the one VST3 row whose preset is read from the controller state; the others use
    // the processor state.
    const StateSource source =
        row.route == R::serum2_vst3_controller ? StateSource::controller_state : StateSource::processor_state;
    check(Reader::for_vst3_uid(row.uid), row.route, row.family, source, row.uid);
    // Cuts the 32 digits into the usual 8-4-4-4-12 grouping; the last substr takes the twelve that
    // remain.
    const std::string grouped = row.uid.substr(0, 8) + "-" + row.uid.substr(8, 4) + "-" + row.uid.substr(12, 4) + "-" +
                                row.uid.substr(16, 4) + "-" + row.uid.substr(20);
    EXPECT_EQ(Reader::for_dev_identifier(id::vst3("instr", grouped)), Reader::for_vst3_uid(row.uid)) << grouped;
  }
  for (const auto& row : au) {
    const auto r = Reader::for_au(row.type, row.subtype, row.manufacturer);
    check(r, row.route, row.family, StateSource::buffer, std::to_string(row.subtype));
    const id::AuCodes codes{.type = row.type, .subtype = row.subtype, .manufacturer = row.manufacturer};
    // The class word in the identifier follows the type code, so the one aufx row is built as
    // "audiofx". The reader found must be the one the raw codes gave.
    EXPECT_EQ(Reader::for_dev_identifier(id::au(row.type == aumu ? "instr" : "audiofx", codes)), r);
    // Swapped codes name nothing.
    EXPECT_FALSE(Reader::for_au(row.type, row.manufacturer, row.subtype));
  }
}

TEST(PluginReader, DeviceIdentifiers) {
  struct Case {
    std::string identifier;
    std::optional<Route> route;
  };
  // A sign and blanks around the number are accepted, but a letter O among the digits or a number
  // beyond 64 bits is not. In the negative row, -2811858088 plus 4294967296 (two to the 32nd) is
  // 1483109208, the Serum id. An empty route means that no reader may be found.
  const std::vector<Case> cases{
      {"device:vst:instr:1483109208?n=Serum", Route::serum1_vst2_chunk},
      {"device:vst:instr:1483109208", Route::serum1_vst2_chunk},
      {"device:vst:instr: 1483109208 ?n=Serum%20X", Route::serum1_vst2_chunk},
      {"device:vst:audiofx:+1483109208", Route::serum1_vst2_chunk},
      // Only the low 32 bits count.
      {"device:vst:instr:-2811858088", Route::serum1_vst2_chunk},
      {"device:vst:instr:14831O9208", std::nullopt},
      {"device:vst:instr:", std::nullopt},
      {"device:vst:instr:99999999999999999999", std::nullopt},
      {"device:vst3:instr:56534558-6673-5073-6572-756D20320000", Route::serum2_vst3_controller},
      {"device:vst3:instr:{56534558-6673-5073-6572-756D20320000}", std::nullopt},
      {"device:vst3:instr:56535458667358736572756d00000000", Route::serum1_vst3_chunk},
      {"device:clap:instr:com.xferrecords.serum", std::nullopt},
      {"device:ableton:instr:OriginalSimpler", std::nullopt},
      {"device:vst:1483109208", std::nullopt},
      {"device:", std::nullopt},
      {"Device:vst:instr:1483109208", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto reader = Reader::for_dev_identifier(c.identifier);
    if (c.route) {
      ASSERT_TRUE(reader) << c.identifier;
      EXPECT_EQ(reader->route(), *c.route) << c.identifier;
    } else {
      EXPECT_FALSE(reader) << c.identifier;
    }
  }
}

TEST(PluginReader, OversizedStatesAreUnreadable) {
  const auto reader = Reader::for_vst2_id(1483109208);
  ASSERT_TRUE(reader);
  // Eleven bytes against a cap of ten, the smallest excess that must be refused.
  const std::vector<std::uint8_t> state(11, 0x78);
  PluginPreset p = reader->read_capped(state, 10);
  EXPECT_EQ(p.route, Route::unreadable);
  // The family is known from the plug-in's id, so it is still reported when the state itself can't
  // be read.
  EXPECT_EQ(p.family, Family::serum1);
  EXPECT_FALSE(p.init);
  EXPECT_FALSE(p.name);

  // Garbage within the cap is also unreadable, never a crash.
  p = reader->read_hex_capped("00 11 22 zz 33", 10);
  EXPECT_EQ(p.route, Route::unreadable);
  p = reader->read_hex_capped("", 10);
  EXPECT_EQ(p.route, Route::unreadable);
}

TEST(PluginPresetText, InitNames) {
  // Case, surrounding brackets or asterisks, underscores and a no-break space make no difference,
  // and a name with no letters left counts as an init name too.
  for (const char* name : {"", "   ", "_", "Init S2", "INITIALIZE", "(init)", "Default Preset", "Init",
                           "INIT_PRESET", "  [Default]  ", "(Basic Shapes)", "init\u00A0preset", "*init*"}) {
    EXPECT_TRUE(is_init_name(name)) << name;
  }
  // The whole name has to match: a longer word that starts with "Init", or an added number, is
  // taken for a name the user chose.
  for (const char* name : {"Initial", "Init Preset 2", "Init 2", "init-1", "Piano"}) {
    EXPECT_FALSE(is_init_name(name)) << name;
  }
  EXPECT_EQ(normalise_name("  Deep__Bass\tONE  "), "deep bass one");
  // Case folding reaches beyond ASCII, so the umlaut is lowered along with the other letters.
  EXPECT_EQ(normalise_name("[ÄRGER]"), "ärger");
  EXPECT_EQ(normalise_name("-.*"), "");
}

TEST(PluginPresetText, Latin1Fields) {
  // The zero byte ends the field, so the 0xFF after it adds no character.
  EXPECT_EQ(latin1_field(bytes({0x50, 0x61, 0x64, 0x00, 0xFF})), "Pad");
  // A control character rejects the whole field instead of being removed. The tab here, 0x85 and
  // 0x7F below all give nullopt, which differs from the empty string of a field that is merely
  // blank.
  EXPECT_EQ(latin1_field(bytes({0x50, 0x61, 0x09, 0x64})), std::nullopt);
  EXPECT_EQ(latin1_field(bytes({0xE9, 0x74, 0xE9})), "\u00E9t\u00E9");
  EXPECT_EQ(latin1_field(bytes({0x41, 0x85})), std::nullopt);
  EXPECT_EQ(latin1_field(bytes({0x41, 0x7F})), std::nullopt);
  EXPECT_EQ(latin1_field(bytes({0x20, 0x41, 0xA0})), "A");  // no-break space is white space
  EXPECT_EQ(latin1_field(bytes({0x00, 0x01})), "");
  EXPECT_EQ(latin1_field(bytes({})), "");
}

TEST(PluginPresetText, ClipAndTextField) {
  EXPECT_EQ(clip("  Lead \n"), "Lead");
  EXPECT_EQ(clip("   "), "");
  std::string long_text;
  for (int i = 0; i < 2000; ++i) long_text += "\u00E9";
  // The limit counts characters, not bytes. The input is 4,000 bytes long, and a cut by bytes at
  // 1,024 would leave half as much text as expected here.
  const std::string clipped = clip(long_text);
  EXPECT_EQ(clipped.size(), 2048u);  // 1,024 two-byte characters
  EXPECT_EQ(clip(std::string(1024, 'a') + " "), std::string(1024, 'a'));

  const auto object = nlohmann::json::parse(R"({"a": " x ", "b": "  ", "c": 7, "d": null})");
  EXPECT_EQ(text_field(object, "a"), "x");
  // Where clip gives an empty string for blank text, text_field gives nullopt, so callers needn't
  // tell blank from missing. A number isn't turned into text either.
  EXPECT_EQ(text_field(object, "b"), std::nullopt);
  EXPECT_EQ(text_field(object, "c"), std::nullopt);
  EXPECT_EQ(text_field(object, "d"), std::nullopt);
  EXPECT_EQ(text_field(object, "missing"), std::nullopt);
  EXPECT_EQ(text_field(nlohmann::json::array({"a"}), "a"), std::nullopt);
}

TEST(PluginPresetParts, FromParts) {
  // With the two init names dropped, one sound is left, and a lone sound is reported without a
  // part number or a list.
  Kept k = Kept::from_parts({part(1, "Init"), part(2, "Piano"), part(3, "Default")}, std::nullopt);
  EXPECT_EQ(k.name, "Piano");
  EXPECT_FALSE(k.part);
  EXPECT_TRUE(k.parts.empty());

  // Two sounds remain after the init part is dropped. The first becomes the main name with its
  // part number 4, and parts holds just the others, not the main one again.
  k = Kept::from_parts({part(4, "Strings"), part(5, "Init"), part(6, "Choir")}, "Multi A");
  EXPECT_EQ(k.name, "Strings");
  EXPECT_EQ(k.part, 4);
  ASSERT_EQ(k.parts.size(), 1u);
  EXPECT_EQ(k.parts[0].name, "Choir");
  EXPECT_EQ(k.parts[0].part, 6);
  EXPECT_EQ(k.multi, "Multi A");
  EXPECT_FALSE(k.edited);

  // When every part has an init name, the first name is used after all, so the result isn't
  // nameless, but no part number is given.
  k = Kept::from_parts({part(0, "Init"), part(1, "init preset")}, std::nullopt);
  EXPECT_EQ(k.name, "Init");
  EXPECT_TRUE(k.parts.empty());
  EXPECT_FALSE(k.part);

  std::vector<PresetPart> many;
  for (std::uint16_t i = 0; i < 70; ++i) many.push_back(part(i, "Sound " + std::to_string(i)));
  k = Kept::from_parts(std::move(many), std::nullopt);
  // Part number 0 is a real value here and must not be mistaken for the empty optional.
  EXPECT_EQ(k.part, 0);
  EXPECT_EQ(k.parts.size(), 63u);  // 64 kept: the main one and 63 more
  EXPECT_EQ(k.parts.back().name, "Sound 63");

  k = Kept::from_parts({}, "Empty multi");
  EXPECT_FALSE(k.name);
  EXPECT_FALSE(k.part);
  EXPECT_EQ(k.multi, "Empty multi");

  // The 64-part cut comes before init names are dropped.
  std::vector<PresetPart> late;
  for (std::uint16_t i = 0; i < 64; ++i) late.push_back(part(i, "Init"));
  late.push_back(part(64, "Real"));
  k = Kept::from_parts(std::move(late), std::nullopt);
  // Had the filter run first, "Real" would be the sole survivor and become the name.
  EXPECT_EQ(k.name, "Init");
  EXPECT_EQ(k.part, std::nullopt);
}

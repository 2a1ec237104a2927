#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "als_core/plugin_preset.hpp"
#include "als_core/plugin_preset/json_text.hpp"

using namespace als_core::plugin_preset;

namespace {

std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<std::uint8_t> out;
  for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

PresetPart part(std::uint16_t n, std::string name) {
  PresetPart p;
  p.part = n;
  p.name = std::move(name);
  return p;
}

}  // namespace

TEST(PluginFamily, KeysDisplayNamesAndParse) {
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
  ASSERT_EQ(all.size(), expected.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Family f = all[i];
    EXPECT_EQ(static_cast<std::size_t>(f), i);
    EXPECT_EQ(f.key(), expected[i].first);
    EXPECT_EQ(f.display_name(), expected[i].second);
    EXPECT_EQ(Family::parse(expected[i].first), f);
  }
  EXPECT_EQ(Family::parse("serum1"), Family::serum1);
  EXPECT_FALSE(Family::parse("Serum1"));
  EXPECT_FALSE(Family::parse("serum1 "));
  EXPECT_FALSE(Family::parse(""));
  EXPECT_FALSE(Family::parse("mood"));
}

TEST(PluginRoute, Keys) {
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
  const auto serum1_vst2 = Reader::for_vst2_id(1483109208);  // "XfsX"
  ASSERT_TRUE(serum1_vst2);
  EXPECT_EQ(serum1_vst2->route(), Route::serum1_vst2_chunk);
  EXPECT_EQ(serum1_vst2->family(), Family::serum1);
  EXPECT_EQ(serum1_vst2->state_source(), StateSource::buffer);
  EXPECT_FALSE(Reader::for_vst2_id(1483109209));
  EXPECT_FALSE(Reader::for_vst2_id(0));

  const auto serum2 = Reader::for_vst3_uid("56534558667350736572756d20320000");
  ASSERT_TRUE(serum2);
  EXPECT_EQ(serum2->route(), Route::serum2_vst3_controller);
  EXPECT_EQ(serum2->family(), Family::serum2);
  EXPECT_EQ(serum2->state_source(), StateSource::controller_state);

  const auto serum1_vst3 = Reader::for_vst3_uid("56535458-6673-5873-6572-756D00000000");
  ASSERT_TRUE(serum1_vst3);
  EXPECT_EQ(serum1_vst3->route(), Route::serum1_vst3_chunk);
  EXPECT_EQ(serum1_vst3->state_source(), StateSource::processor_state);

  // Only "-" is dropped and only A-Z folded.
  EXPECT_FALSE(Reader::for_vst3_uid("{56534558-6673-5073-6572-756D20320000}"));
  EXPECT_FALSE(Reader::for_vst3_uid("56534558 6673 5073 6572 756D20320000"));
  EXPECT_FALSE(Reader::for_vst3_uid("56534558667350736572756d2032000"));
  EXPECT_FALSE(Reader::for_vst3_uid("56534558667350736572756d203200000"));
  EXPECT_FALSE(Reader::for_vst3_uid(""));
  EXPECT_EQ(sizeof(Reader), 2u);
}

TEST(PluginReader, DeviceIdentifiers) {
  struct Case {
    std::string identifier;
    std::optional<Route> route;
  };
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
  const std::vector<std::uint8_t> state(11, 0x78);
  PluginPreset p = reader->read_capped(state, 10);
  EXPECT_EQ(p.route, Route::unreadable);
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
  for (const char* name : {"", "   ", "_", "Init S2", "INITIALIZE", "(init)", "Default Preset", "Init",
                           "INIT_PRESET", "  [Default]  ", "(Basic Shapes)", "init\u00A0preset", "*init*"}) {
    EXPECT_TRUE(is_init_name(name)) << name;
  }
  for (const char* name : {"Initial", "Init Preset 2", "Init 2", "init-1", "Piano"}) {
    EXPECT_FALSE(is_init_name(name)) << name;
  }
  EXPECT_EQ(normalise_name("  Deep__Bass\tONE  "), "deep bass one");
  EXPECT_EQ(normalise_name("[ÄRGER]"), "ärger");
  EXPECT_EQ(normalise_name("-.*"), "");
}

TEST(PluginPresetText, Latin1Fields) {
  EXPECT_EQ(latin1_field(bytes({0x50, 0x61, 0x64, 0x00, 0xFF})), "Pad");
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
  const std::string clipped = clip(long_text);
  EXPECT_EQ(clipped.size(), 2048u);  // 1,024 two-byte characters
  EXPECT_EQ(clip(std::string(1024, 'a') + " "), std::string(1024, 'a'));

  const auto object = nlohmann::json::parse(R"({"a": " x ", "b": "  ", "c": 7, "d": null})");
  EXPECT_EQ(text_field(object, "a"), "x");
  EXPECT_EQ(text_field(object, "b"), std::nullopt);
  EXPECT_EQ(text_field(object, "c"), std::nullopt);
  EXPECT_EQ(text_field(object, "d"), std::nullopt);
  EXPECT_EQ(text_field(object, "missing"), std::nullopt);
  EXPECT_EQ(text_field(nlohmann::json::array({"a"}), "a"), std::nullopt);
}

TEST(PluginPresetParts, FromParts) {
  Kept k = Kept::from_parts({part(1, "Init"), part(2, "Piano"), part(3, "Default")}, std::nullopt);
  EXPECT_EQ(k.name, "Piano");
  EXPECT_FALSE(k.part);
  EXPECT_TRUE(k.parts.empty());

  k = Kept::from_parts({part(4, "Strings"), part(5, "Init"), part(6, "Choir")}, "Multi A");
  EXPECT_EQ(k.name, "Strings");
  EXPECT_EQ(k.part, 4);
  ASSERT_EQ(k.parts.size(), 1u);
  EXPECT_EQ(k.parts[0].name, "Choir");
  EXPECT_EQ(k.parts[0].part, 6);
  EXPECT_EQ(k.multi, "Multi A");
  EXPECT_FALSE(k.edited);

  k = Kept::from_parts({part(0, "Init"), part(1, "init preset")}, std::nullopt);
  EXPECT_EQ(k.name, "Init");
  EXPECT_TRUE(k.parts.empty());
  EXPECT_FALSE(k.part);

  std::vector<PresetPart> many;
  for (std::uint16_t i = 0; i < 70; ++i) many.push_back(part(i, "Sound " + std::to_string(i)));
  k = Kept::from_parts(std::move(many), std::nullopt);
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
  EXPECT_EQ(k.name, "Init");
  EXPECT_EQ(k.part, std::nullopt);
}

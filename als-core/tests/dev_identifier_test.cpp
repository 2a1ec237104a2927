/*
 * Checks that plug-in identifiers are built as text and parsed back into typed ids. The builders
 * join format, category and id with colons, and the VST2 one adds a percent-encoded name after
 * ?n=. au_codes_of reads the Audio Unit form alone, while plugin_of picks the format and returns
 * an empty Plugin for text it can't place. Built text is also fed to the parser, so both sides
 * must change together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "als_core/dev_identifier.hpp"
#include "als_core/plugin_preset.hpp"

using namespace als_core::dev_identifier;

TEST(DevIdentifier, Builders) {
  EXPECT_EQ(vst2("instr", 1483109208, "Big Lead 2"), "device:vst:instr:1483109208?n=Big%20Lead%202");
  EXPECT_EQ(vst2("audiofx", -5, ""), "device:vst:audiofx:-5?n=");
  EXPECT_EQ(vst3("instr", "566d3e80-ffff-ffff-0000-000000000010"),
            "device:vst3:instr:566d3e80-ffff-ffff-0000-000000000010");
  // Manufacturer, subtype, type: "Ikmm", "Syk1", "aumu".
  EXPECT_EQ(au("instr", AuCodes{.type = 1635085685, .subtype = 1400466225, .manufacturer = 1231777133}),
            "device:au:instr:1231777133:1400466225:1635085685");
  // Codes whose first byte is 0x80 or above are written as negative numbers,
  // whichever way the set wrote them.
  EXPECT_EQ(au("audiofx", AuCodes::of(1635083896, 0xC3A96162LL, -1012309662)),
            "device:au:audiofx:-1012309662:-1012309662:1635083896");
  EXPECT_EQ(plugin_category(true), "instr");
  EXPECT_EQ(plugin_category(false), "audiofx");
}

// The text runs manufacturer, subtype, type, the reverse of the struct's fields, so 2:-1:3 gives
// type 3 and manufacturer 2. The -1 returns as 0xFFFFFFFF because the codes are held unsigned.
// Exactly three numbers must remain once other pieces are dropped, and digits after the question
// mark don't count.
TEST(DevIdentifier, AudioUnitCodesReadInLivesOrder) {
  const AuCodes ikmm{.type = 1635085685, .subtype = 1400466225, .manufacturer = 1231777133};
  struct Case {
    std::string text;
    std::optional<AuCodes> want;
  };
  const std::vector<Case> cases{
      {"device:au:instr:1231777133:1400466225:1635085685", ikmm},
      {"device:au:instr:1231777133:1400466225:1635085685?n=Synth%20One", ikmm},
      // A piece that is not a number is passed over; blanks are trimmed.
      {"device:au:instr:1231777133:Synth: 1400466225 :1635085685", ikmm},
      {"device:au:instr:1:2", std::nullopt},
      {"device:au:instr:1:2:3:4", std::nullopt},
      {"device:au:instr:1:2?n=3", std::nullopt},
      {"device:au:audiofx:2:-1:3", AuCodes{.type = 3, .subtype = 0xFFFFFFFFu, .manufacturer = 2}},
      {"device:au:instr", std::nullopt},
      {"device:vst:instr:1:2:3", std::nullopt},
      {"device:au:", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(au_codes_of(c.text), c.want) << c.text;
    const Plugin p = plugin_of(c.text);
    if (c.want) {
      EXPECT_EQ(p, Plugin(*c.want)) << c.text;
    }
  }
  // Whatever the builder writes, the parser reads back.
  for (const AuCodes codes : {ikmm, AuCodes{.type = 0x80000000u, .subtype = 0, .manufacturer = 0xFFFFFFFFu}}) {
    // The high bit has to survive the signed text: 0x80000000 is written as -2147483648 and must
    // read back as the same 32 bits.
    EXPECT_EQ(au_codes_of(au("instr", codes)), codes);
  }
}

TEST(DevIdentifier, OtherForms) {
  EXPECT_EQ(plugin_of("device:vst:instr:-1?n=x"), Plugin(Vst2Id{-1}));
  EXPECT_EQ(plugin_of("device:vst:instr: 1483109208 ?n=x"), Plugin(Vst2Id{1483109208}));
  EXPECT_EQ(plugin_of("device:vst:instr:x1"), Plugin());
  // A VST3 id is everything after the category, so a colon inside it is kept.
  EXPECT_EQ(plugin_of("device:vst3:instr:ab:cd"), Plugin(Vst3Uid{"ab:cd"}));
  EXPECT_EQ(plugin_of("device:vst3:instr"), Plugin());
  EXPECT_EQ(plugin_of("device:ableton:instr:Operator"), Plugin());
  EXPECT_EQ(plugin_of("bundle:clap:com.example.synth"), Plugin());
}

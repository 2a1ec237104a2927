// Live's built-in device table, held row for row against the list Live ships:
// element, category, display name, instrument.
#include "als_core/devices.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One device per line, cells separated by " | ". The order is part of the expectation, because the
// comparison goes by index: the three MxDevice rows stand last although they belong to three
// different categories. The literal opens with a line break, so the first line read from it is
// empty.
constexpr const char* kExpected = R"(
Amp | audiofx | Amp | no
AutoFilter | audiofx | Auto Filter (Legacy) | no
AutoFilter2 | audiofx | Auto Filter | no
AutoPan | audiofx | Auto Pan | no
AutoPan2 | audiofx | Auto Pan-Tremolo | no
AutoShift | audiofx | Auto Shift | no
BeatRepeat | audiofx | Beat Repeat | no
Cabinet | audiofx | Cabinet | no
ChannelEq | audiofx | Channel EQ | no
Chorus | audiofx | Chorus | no
Chorus2 | audiofx | Chorus-Ensemble | no
Compressor2 | audiofx | Compressor | no
Corpus | audiofx | Corpus | no
CrossDelay | audiofx | Simple Delay | no
Delay | audiofx | Delay | no
DrumBuss | audiofx | Drum Buss | no
Echo | audiofx | Echo | no
Eq8 | audiofx | EQ Eight | no
Erosion | audiofx | Erosion (Legacy) | no
Erosion2 | audiofx | Erosion | no
FilterDelay | audiofx | Filter Delay | no
FilterEQ3 | audiofx | EQ Three | no
Flanger | audiofx | Flanger | no
FrequencyShifter | audiofx | Frequency Shifter | no
Shifter | audiofx | Shifter | no
Gate | audiofx | Gate | no
GlueCompressor | audiofx | Glue Compressor | no
GrainDelay | audiofx | Grain Delay | no
Hybrid | audiofx | Hybrid Reverb | no
Limiter | audiofx | Limiter | no
Looper | audiofx | Looper | no
MultibandDynamics | audiofx | Multiband Dynamics | no
Overdrive | audiofx | Overdrive | no
Pedal | audiofx | Pedal | no
Phaser | audiofx | Phaser | no
PhaserNew | audiofx | Phaser-Flanger | no
PingPongDelay | audiofx | Ping Pong Delay | no
Redux | audiofx | Redux (Legacy) | no
Redux2 | audiofx | Redux | no
Resonator | audiofx | Resonators | no
Reverb | audiofx | Reverb | no
Roar | audiofx | Roar | no
Saturator | audiofx | Saturator | no
Spectral | audiofx | Spectral Time | no
StereoGain | audiofx | Utility | no
Transmute | audiofx | Spectral Resonator | no
Tube | audiofx | Dynamic Tube | no
Tuner | audiofx | Tuner | no
Vinyl | audiofx | Vinyl Distortion | no
SpectrumAnalyzer | audiofx | Spectrum | no
ProxyAudioEffectDevice | audiofx | External Audio Effect | no
Vocoder | audiofx | Vocoder | no
Collision | instr | Collision | yes
Drift | instr | Drift | yes
ProxyInstrumentDevice | instr | External Instrument | yes
DrumCell | instr | Drum Cell | yes
InstrumentImpulse | instr | Impulse | yes
InstrumentMeld | instr | Meld | yes
InstrumentVector | instr | Wavetable | yes
LoungeLizard | instr | Electric | yes
MultiSampler | instr | Sampler | yes
Operator | instr | Operator | yes
OriginalSimpler | instr | Simpler | yes
StringStudio | instr | Tension | yes
UltraAnalog | instr | Analog | yes
MidiArpeggiator | midifx | Arpeggiator | no
MidiCcControl | midifx | CC Control | no
MidiChord | midifx | Chord | no
MidiNoteLength | midifx | Note Length | no
MidiPitcher | midifx | Pitch | no
MidiRandom | midifx | Random | no
MidiScale | midifx | Scale | no
MidiVelocity | midifx | Velocity | no
MxDeviceAudioEffect | audiofx | Max Audio Effect | no
MxDeviceInstrument | instr | Max Instrument | yes
MxDeviceMidiEffect | midifx | Max MIDI Effect | no
)";

// The cells stay as text, so `instrument` holds "yes" or "no" and becomes a bool where it is
// compared.
struct Row {
  std::string element, category, display, instrument;
};

// Splits the text afresh on each call. A line without exactly four cells fails the calling test
// with its text and is left out, so the row count there comes up short too.
std::vector<Row> expected_rows() {
  std::vector<Row> rows;
  std::istringstream in(kExpected);
  std::string line;
  while (std::getline(in, line)) {
    // Skips the empty line at the start of the raw string, which would otherwise count as a row of
    // one cell.
    if (line.empty()) continue;
    std::vector<std::string> cells;
    std::size_t start = 0;
    while (true) {
      // For "AutoPan2 | audiofx | Auto Pan-Tremolo | no" the separators are found at 8, 18 and 37,
      // so cells start at 0, 11, 21 and 40. Spaces and hyphens inside a display name do not split
      // it, because the bar must have a space on both sides.
      const auto bar = line.find(" | ", start);
      // The last cell has no separator after it and runs to the end of the line.
      cells.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 3;
    }
    EXPECT_EQ(cells.size(), 4u) << line;
    // Guards the indexing below the non-fatal check, which lets the loop go on after a short line.
    if (cells.size() == 4) rows.push_back({cells[0], cells[1], cells[2], cells[3]});
  }
  return rows;
}

TEST(Devices, TableMatchesRowForRow) {
  const auto rows = expected_rows();
  const auto table = als_core::devices::all();
  // A fixed count catches rows lost from the expected text itself; comparing the two sizes alone
  // would miss a row dropped from both. Both checks are fatal, since the loop indexes `table` by
  // the positions of `rows`.
  ASSERT_EQ(rows.size(), 76u);
  ASSERT_EQ(table.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Adds the element name to each failure, which would otherwise show just the differing values.
    SCOPED_TRACE(rows[i].element);
    EXPECT_EQ(table[i].element, rows[i].element);
    EXPECT_EQ(table[i].category, rows[i].category);
    EXPECT_EQ(table[i].display_name, rows[i].display);
    EXPECT_EQ(table[i].is_instrument, rows[i].instrument == "yes");
  }
}

TEST(Devices, ElementNamesAreUnique) {
  std::set<std::string_view> seen;
  // `insert` reports false in `second` when the name is already in the set, so the second holder
  // of a name is the one printed.
  for (const auto& d : als_core::devices::all()) EXPECT_TRUE(seen.insert(d.element).second) << d.element;
}

TEST(Devices, LookupIsExactAndCaseSensitive) {
  using als_core::devices::native_device;
  using als_core::devices::native_identifier;
  // Fatal, because the next line dereferences the result.
  ASSERT_TRUE(native_device("OriginalSimpler"));
  EXPECT_EQ(native_device("OriginalSimpler")->display_name, "Simpler");
  // The identifier is made of the category and the element name, not the display name:
  // "OriginalSimpler" appears in it, "Simpler" does not.
  EXPECT_EQ(native_identifier("OriginalSimpler"), "device:ableton:instr:OriginalSimpler");
  EXPECT_EQ(native_identifier("Eq8"), "device:ableton:audiofx:Eq8");
  EXPECT_EQ(native_identifier("MidiScale"), "device:ableton:midifx:MidiScale");
  // Names that must not match: devices with no row in the table, a wrong case, a trailing space,
  // and "MxDevice", which is only the beginning of three element names.
  for (const char* absent : {"PluginDevice", "AuPluginDevice", "AudioEffectGroupDevice", "DrumGroupDevice",
                             "originalsimpler", "Eq8 ", "", "MxDevice"}) {
    EXPECT_FALSE(native_device(absent)) << absent;
    EXPECT_FALSE(native_identifier(absent)) << absent;
  }
}

}  // namespace

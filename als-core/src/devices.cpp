/*
 * Maps the XML element names of Live's built-in devices to their category and shown name, and
 * builds identifier strings from them. Everything rests on one constant table: native_device
 * searches it, native_identifier formats the row that search finds, and all() exposes it whole.
 * Nothing is changed at run time, so the functions share no mutable state.
 */
#include "als_core/devices.hpp"

#include <array>

namespace als_core::devices {
namespace {

// Each row holds the element name, the category used in identifiers, the shown name, and a flag
// that is true exactly for the "instr" rows. The element name is the key and must stay unique,
// because a lookup stops at the first match. Shown names can mislead as keys: element "Redux" is
// shown as "Redux (Legacy)", while "Redux2" is shown as "Redux". The array size must change with
// the rows: too small does not compile, and too large leaves blank rows at the end.
constexpr std::array<NativeDevice, 76> kDevices{{
    {"Amp", "audiofx", "Amp", false},
    {"AutoFilter", "audiofx", "Auto Filter (Legacy)", false},
    {"AutoFilter2", "audiofx", "Auto Filter", false},
    {"AutoPan", "audiofx", "Auto Pan", false},
    {"AutoPan2", "audiofx", "Auto Pan-Tremolo", false},
    {"AutoShift", "audiofx", "Auto Shift", false},
    {"BeatRepeat", "audiofx", "Beat Repeat", false},
    {"Cabinet", "audiofx", "Cabinet", false},
    {"ChannelEq", "audiofx", "Channel EQ", false},
    {"Chorus", "audiofx", "Chorus", false},
    {"Chorus2", "audiofx", "Chorus-Ensemble", false},
    {"Compressor2", "audiofx", "Compressor", false},
    {"Corpus", "audiofx", "Corpus", false},
    {"CrossDelay", "audiofx", "Simple Delay", false},
    {"Delay", "audiofx", "Delay", false},
    {"DrumBuss", "audiofx", "Drum Buss", false},
    {"Echo", "audiofx", "Echo", false},
    {"Eq8", "audiofx", "EQ Eight", false},
    {"Erosion", "audiofx", "Erosion (Legacy)", false},
    {"Erosion2", "audiofx", "Erosion", false},
    {"FilterDelay", "audiofx", "Filter Delay", false},
    {"FilterEQ3", "audiofx", "EQ Three", false},
    {"Flanger", "audiofx", "Flanger", false},
    {"FrequencyShifter", "audiofx", "Frequency Shifter", false},
    {"Shifter", "audiofx", "Shifter", false},
    {"Gate", "audiofx", "Gate", false},
    {"GlueCompressor", "audiofx", "Glue Compressor", false},
    {"GrainDelay", "audiofx", "Grain Delay", false},
    {"Hybrid", "audiofx", "Hybrid Reverb", false},
    {"Limiter", "audiofx", "Limiter", false},
    {"Looper", "audiofx", "Looper", false},
    {"MultibandDynamics", "audiofx", "Multiband Dynamics", false},
    {"Overdrive", "audiofx", "Overdrive", false},
    {"Pedal", "audiofx", "Pedal", false},
    {"Phaser", "audiofx", "Phaser", false},
    {"PhaserNew", "audiofx", "Phaser-Flanger", false},
    {"PingPongDelay", "audiofx", "Ping Pong Delay", false},
    {"Redux", "audiofx", "Redux (Legacy)", false},
    {"Redux2", "audiofx", "Redux", false},
    {"Resonator", "audiofx", "Resonators", false},
    {"Reverb", "audiofx", "Reverb", false},
    {"Roar", "audiofx", "Roar", false},
    {"Saturator", "audiofx", "Saturator", false},
    {"Spectral", "audiofx", "Spectral Time", false},
    {"StereoGain", "audiofx", "Utility", false},
    {"Transmute", "audiofx", "Spectral Resonator", false},
    {"Tube", "audiofx", "Dynamic Tube", false},
    {"Tuner", "audiofx", "Tuner", false},
    {"Vinyl", "audiofx", "Vinyl Distortion", false},
    {"SpectrumAnalyzer", "audiofx", "Spectrum", false},
    {"ProxyAudioEffectDevice", "audiofx", "External Audio Effect", false},
    {"Vocoder", "audiofx", "Vocoder", false},
    {"Collision", "instr", "Collision", true},
    {"Drift", "instr", "Drift", true},
    {"ProxyInstrumentDevice", "instr", "External Instrument", true},
    {"DrumCell", "instr", "Drum Cell", true},
    {"InstrumentImpulse", "instr", "Impulse", true},
    {"InstrumentMeld", "instr", "Meld", true},
    {"InstrumentVector", "instr", "Wavetable", true},
    {"LoungeLizard", "instr", "Electric", true},
    {"MultiSampler", "instr", "Sampler", true},
    {"Operator", "instr", "Operator", true},
    {"OriginalSimpler", "instr", "Simpler", true},
    {"StringStudio", "instr", "Tension", true},
    {"UltraAnalog", "instr", "Analog", true},
    {"MidiArpeggiator", "midifx", "Arpeggiator", false},
    {"MidiCcControl", "midifx", "CC Control", false},
    {"MidiChord", "midifx", "Chord", false},
    {"MidiNoteLength", "midifx", "Note Length", false},
    {"MidiPitcher", "midifx", "Pitch", false},
    {"MidiRandom", "midifx", "Random", false},
    {"MidiScale", "midifx", "Scale", false},
    {"MidiVelocity", "midifx", "Velocity", false},
    {"MxDeviceAudioEffect", "audiofx", "Max Audio Effect", false},
    {"MxDeviceInstrument", "instr", "Max Instrument", true},
    {"MxDeviceMidiEffect", "midifx", "Max MIDI Effect", false},
}};

}  // namespace

// The span views the static table without copying it, so it stays valid for the whole run of the
// program.
std::span<const NativeDevice> all() { return kDevices; }

// Matches the whole name, case included, so "eq8" does not find "Eq8". The rows are not sorted,
// which is why this scans from the start instead of using a binary search. It returns a copy of
// the row.
std::optional<NativeDevice> native_device(std::string_view element) {
  for (const auto& d : kDevices) {
    if (d.element == element) return d;
  }
  return std::nullopt;
}

// Uses the element name, not the shown one: "StereoGain" gives
// "device:ableton:audiofx:StereoGain", although users see "Utility". An element that is not in the
// table gives no identifier.
std::optional<std::string> native_identifier(std::string_view element) {
  const auto d = native_device(element);
  if (!d) return std::nullopt;
  std::string id = "device:ableton:";
  id.append(d->category).append(":").append(d->element);
  return id;
}

}  // namespace als_core::devices

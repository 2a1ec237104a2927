#pragma once
// Generated sets shaped like the three kinds of large finished sets producers
// keep, in Live 10's layout (one element per line, tab indentation):
//
//   notes    recorded MIDI: long arrangement clips of off-grid notes whose
//            times and lengths carry 16 to 18 significant digits;
//   sampler  instrument racks holding drum racks of Simplers, 24 to 35
//            levels deep, each Simpler with about 30 multisample parts (or
//            about 300 slice points) and a full sample reference per part;
//   audio    many warped audio clips with markers, onsets, fades and clip
//            envelopes, and long runs of empty session slots.
//
// The benchmarks read them to measure the set reader against a bare inflate
// on material that costs what real sets cost.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "testing/generated_sets.hpp"

namespace testing_support::generated {

// A small deterministic random source (the sets must not change between runs).
class Rand {
 public:
  explicit Rand(std::uint64_t seed) : x_(seed * 6364136223846793005ull + 1442695040888963407ull) {}
  std::uint32_t next() {
    x_ = x_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(x_ >> 33);
  }
  int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1)); }
  double unit() { return next() / 4294967296.0; }

 private:
  std::uint64_t x_;
};

inline XmlWriter& open_live10_set(XmlWriter& w) {
  w.open("Ableton", {{"MajorVersion", "5"}, {"MinorVersion", "10.0_377"}, {"SchemaChangeCount", "3"},
                     {"Creator", "Ableton Live 10.1.30"}, {"Revision", "5f7a5d0c2b7b1c6d1a9e9e0d7d1b1e2f3a4b5c6d"}});
  w.open("LiveSet").value("NextPointeeId", 1).value("OverwriteProtectionNumber", 2561).value("LomId", 0).value("LomIdView", 0);
  return w.open("Tracks");
}

// A Live 10 file reference: relative path elements, the single-line alias
// data, the search hint and the pack fields.
inline void live10_file_ref(XmlWriter& w, Rand& r, const std::string& folder, const std::string& file) {
  static const char* const kFolders[] = {"Samples", "Imported", "Drums", "Kicks", "Processed", "Freeze", "Recorded", "Consolidated"};
  w.open("FileRef");
  w.value("HasRelativePath", true).value("RelativePathType", 3);
  w.open("RelativePath");
  const int depth = r.between(3, 10);
  for (int i = 0; i < depth; ++i)
    w.leaf("RelativePathElement", {{"Id", std::to_string(i)}, {"Dir", i == depth - 1 ? folder : kFolders[(i + r.next()) % 8]}});
  w.close();
  w.value("Name", file).value("Type", 1);
  // A classic alias record: mostly zero bytes around the volume and file names.
  std::string hex;
  const int bytes = r.between(256, 1024);
  static const char digits[] = "0123456789ABCDEF";
  const std::string names[] = {"Macintosh HD", file};
  std::size_t at = 0, name_at = 10;
  for (int i = 0; i < bytes; ++i) {
    unsigned b = 0;
    if (static_cast<std::size_t>(i) == name_at && at < 2 && name_at + names[at].size() + 1 < static_cast<std::size_t>(bytes)) {
      hex += digits[names[at].size() >> 4];
      hex += digits[names[at].size() & 15];
      for (unsigned char c : names[at]) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
      }
      i += static_cast<int>(names[at].size());
      name_at = static_cast<std::size_t>(i) + 40;
      ++at;
      continue;
    }
    if (i % 13 == 5) b = r.next() & 0xFF;
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  w.raw(std::string(w.depth(), '\t') + "<Data>" + hex + "</Data>\n");
  w.value("RefersToFolder", false);
  w.open("SearchHint").open("PathHint");
  for (int i = 0; i < depth; ++i) w.leaf("RelativePathElement", {{"Id", std::to_string(i)}, {"Dir", kFolders[(i * 3 + 1) % 8]}});
  w.close();
  w.value("FileSize", static_cast<long long>(r.between(40'000, 9'000'000))).value("Crc", static_cast<long long>(r.next() % 65536));
  w.value("MaxCrcSize", 16384).value("HasExtendedInfo", true);
  w.close();
  w.value("LivePackName", "").value("LivePackId", "");
  w.close();
}

inline void live10_sample_ref(XmlWriter& w, Rand& r, const std::string& folder, const std::string& file) {
  w.open("SampleRef");
  live10_file_ref(w, r, folder, file);
  w.value("LastModDate", static_cast<long long>(1500000000 + r.next() % 100000000));
  w.open("SourceContext").close();
  w.value("SampleUsageHint", 0).value("DefaultDuration", static_cast<long long>(r.between(4000, 900000)));
  w.value("DefaultSampleRate", 44100);
  w.close();
}

// Streams a Live 10 set of about `target` decompressed bytes into `path`:
// `track(w, r, t, ids, out)` writes track t (and may hand what it wrote to
// `out` on the way), until the set is large enough.
template <typename Track>
inline void stream_live10_set(const std::filesystem::path& path, std::uint64_t target, std::uint64_t seed, Track&& track) {
  GzipFileWriter out(path, 6);
  XmlWriter w;
  open_live10_set(w);
  out.write(w.drain());
  long long ids = 100000;
  Rand r(seed);
  for (int t = 0; out.uncompressed_bytes() < target; ++t) {
    track(w, r, t, ids, out);
    out.write(w.drain());
  }
  w.close_all();
  out.write(w.drain());
  out.finish();
}

// A float value with the 16 to 18 significant digits Live writes for values
// that moved off the grid.
inline std::string off_grid(double grid, Rand& r) { return shortest(grid + r.unit() * 0.03 + 1e-9); }

// ---------------------------------------------------------------- notes

inline void recorded_clip(XmlWriter& w, Rand& r, int id, double start, int notes) {
  const int keys = std::max(2, std::min(64, notes / r.between(60, 160)));
  const double length = std::max(4.0, notes / static_cast<double>(keys) * 0.5);
  w.open("MidiClip", {{"Id", std::to_string(id)}, {"Time", shortest(start)}});
  w.value("LomId", 0).value("LomIdView", 0).value("CurrentStart", shortest(start)).value("CurrentEnd", shortest(start + length));
  w.open("Loop").value("LoopStart", 0).value("LoopEnd", shortest(length)).value("StartRelative", 0).value("LoopOn", false);
  w.value("OutMarker", shortest(length)).value("HiddenLoopStart", 0).value("HiddenLoopEnd", shortest(length)).close();
  w.value("Name", "Take " + std::to_string(id)).value("Annotation", "").value("ColorIndex", 15).value("LaunchMode", 0);
  w.value("LaunchQuantisation", 0);
  w.open("TimeSignature").open("TimeSignatures").open("RemoteableTimeSignature", {{"Id", "0"}});
  w.value("Numerator", 4).value("Denominator", 4).value("Time", 0).close().close().close();
  w.open("Envelopes").open("Envelopes").close().close();
  w.open("ScrollerTimePreserver").value("LeftTime", 0).value("RightTime", shortest(length)).close();
  w.open("TimeSelection").value("AnchorTime", 0).value("OtherTime", 0).close();
  w.value("Legato", false).value("Ram", false);
  w.open("GrooveSettings").value("GrooveId", -1).close();
  w.value("Disabled", false).value("VelocityAmount", 0).value("FollowTime", 4).value("FollowActionA", 4);
  w.open("Grid").value("FixedNumerator", 1).value("FixedDenominator", 16).value("GridIntervalPixel", 20).value("Ntoles", 2);
  w.value("SnapToGrid", true).value("Fixed", false).close();
  w.value("FreezeStart", 0).value("FreezeEnd", 0).value("IsWarped", true);
  w.open("Notes").open("KeyTracks");
  int left = notes;
  for (int k = 0; k < keys; ++k) {
    // Uneven key tracks, as played: a few busy keys and many quiet ones.
    const int n = k == keys - 1 ? left : std::max(6, std::min(left - 6 * (keys - k - 1), r.between(6, 2 * notes / keys)));
    left -= n;
    w.open("KeyTrack", {{"Id", std::to_string(k)}}).open("Notes");
    // Recorded notes land on Live's ticks (960 to the beat), so most times
    // and lengths are long decimals like 12.604166666666671.
    long long tick = r.between(0, 480);
    const long long step = std::max(1LL, static_cast<long long>(length * 960 / n));
    for (int i = 0; i < n; ++i) {
      tick += step / 2 + r.between(0, static_cast<int>(step));
      // Edits and quantising leave a last-digit error on most of them.
      const bool off = r.next() % 100 < 78;
      const double at = off ? std::nextafter(tick / 960.0, 1e9) : (tick / 240 * 240) / 960.0;
      const std::string time = shortest(at);
      // Drawn one at a time: the order of a call's arguments is the
      // compiler's choice, and the pinned digests need one stream.
      const double toward = r.next() % 2 ? 1e9 : 0.0;
      const int length_ticks = r.between(37, 900);
      const std::string duration = shortest(std::nextafter(length_ticks / 960.0, toward));
      w.leaf("MidiNoteEvent", {{"Time", time},
                               {"Duration", duration},
                               {"Velocity", std::to_string(r.between(20, 127))},
                               {"OffVelocity", "64"},
                               {"IsEnabled", "true"}});
    }
    w.close().value("MidiKey", 24 + (k * 7) % 84).close();
  }
  w.close().close();
  w.close();
}

// Streams a note-heavy set of about `target` decompressed bytes.
inline void write_notes_set(const std::filesystem::path& path, std::uint64_t target) {
  stream_live10_set(path, target, 11, [&](XmlWriter& w, Rand& r, int t, long long& ids, GzipFileWriter&) {
    open_midi_track(w, t, "Piano " + std::to_string(t), t % 70, 6, [&](int) { return r.between(200, 1500); }, ids);
    open_midi_arrangement(w, ids);
    const int clips = r.between(2, 6);
    for (int c = 0; c < clips; ++c) recorded_clip(w, r, t * 100 + c, c * 128.0, r.between(400, 8000));
    w.close().close().close();
    w.close();
    w.open("DeviceChain").open("Devices");
    device(w, "InstrumentVector", 160, ids, 0);
    device(w, "Eq8", 40, ids, 1);
    device(w, "Compressor2", 24, ids, 2);
    device(w, "Reverb", 30, ids, 3);
    w.close().close();
    w.close();
    w.close();
  });
}

// ---------------------------------------------------------------- sampler

// A Simpler or Sampler with its parameter blocks and `parts` multisample
// parts, or one sliced part of `slices` slice points.
inline void sampler_device(XmlWriter& w, Rand& r, const char* cls, int id, int parts, int slices, long long& ids) {
  w.open(cls, {{"Id", std::to_string(id)}});
  w.value("LomId", 0).value("LomIdView", 0).value("IsExpanded", true);
  w.open("On").value("LomId", 0).value("Manual", true);
  w.open("AutomationTarget", {{"Id", std::to_string(ids++)}}).value("LockEnvelope", 0).close();
  w.open("MidiCCOnOffThresholds").value("Min", 64).value("Max", 127).close().close();
  w.value("ModulationSourceCount", 0);
  w.open("ParametersListWrapper", {{"LomId", "0"}}).close();
  w.open("Pointee", {{"Id", std::to_string(ids++)}}).close();
  w.value("LastSelectedTimeableIndex", 0).value("LastSelectedClipEnvelopeIndex", 0);
  w.open("LastPresetRef").open("Value").close().close();
  w.open("LockedScripts").close();
  w.value("IsFolded", false).value("ShouldShowPresetName", true).value("UserName", "").value("Annotation", "");
  w.open("SourceContext").open("Value").close().close();
  w.open("Player");
  w.open("MultiSampleMap").open("SampleParts");
  for (int p = 0; p < parts; ++p) {
    w.open("MultiSamplePart", {{"Id", std::to_string(p)}, {"HasImportedSlicePoints", "true"}, {"NeedsAnalysisData", "false"}});
    w.value("LomId", 0).value("Name", "Hit " + std::to_string(p)).value("Selection", false).value("IsActive", true);
    w.value("Solo", false);
    w.open("KeyRange").value("Min", p).value("Max", p).value("CrossfadeMin", p).value("CrossfadeMax", p).close();
    w.open("VelocityRange").value("Min", 1).value("Max", 127).value("CrossfadeMin", 1).value("CrossfadeMax", 127).close();
    w.open("SelectorRange").value("Min", 0).value("Max", 127).value("CrossfadeMin", 0).value("CrossfadeMax", 127).close();
    w.value("RootKey", 60).value("Detune", 0).value("TuneScale", 100).value("Panorama", 0).value("Volume", 1).value("Link", false);
    w.value("SampleStart", 0).value("SampleEnd", static_cast<long long>(r.between(4000, 400000)));
    for (const char* loop : {"SustainLoop", "ReleaseLoop"}) {
      w.open(loop).value("Start", 0).value("End", 1000).value("Mode", 0).value("Crossfade", 0).value("Detune", 0).close();
    }
    live10_sample_ref(w, r, "Kit " + std::to_string(id % 40), "Hit " + std::to_string(id) + "-" + std::to_string(p) + ".wav");
    w.value("SlicingThreshold", 100).value("SlicingBeatGrid", 4).value("SlicingRegions", 8).value("SlicingStyle", 0);
    w.open("SampleWarpProperties");
    w.open("WarpMarkers").leaf("WarpMarker", {{"Id", "0"}, {"SecTime", "0"}, {"BeatTime", "0"}});
    w.leaf("WarpMarker", {{"Id", "1"}, {"SecTime", off_grid(0.5, r)}, {"BeatTime", "1"}}).close();
    w.value("WarpMode", 0).value("GranularityTones", 30).value("GranularityTexture", 65).value("FluctuationTexture", 25);
    w.value("ComplexProFormants", 100).value("ComplexProEnvelope", 128).value("TransientResolution", 6);
    w.value("TransientLoopMode", 2).value("TransientEnvelope", 100).value("IsWarped", false).close();
    w.open("InitialSlicePointsFromOnsets");
    for (int s = 0; s < 6; ++s)
      w.leaf("SlicePoint", {{"TimeInSeconds", off_grid(s * 0.1, r)}, {"Rank", std::to_string(s)}, {"NormalizedEnergy", off_grid(0.5, r)}});
    w.close();
    w.open("SlicePoints");
    const int n = p == 0 ? slices : 0;
    for (int s = 0; s < n; ++s)
      w.leaf("SlicePoint", {{"TimeInSeconds", off_grid(s * 0.05, r)}, {"Rank", std::to_string(s % 4)}, {"NormalizedEnergy", off_grid(0.3, r)}});
    w.close();
    w.value("ManualSlicePoints", "").value("BeatSlicePoints", "").value("RegionSlicePoints", "").value("UseDynamicBeatSlices", true);
    w.close();
  }
  w.close().close();
  w.value("LoadingHint", 0);
  w.close();
  for (const char* p : {"Volume", "Pan", "Transpose", "Detune", "FilterFreq", "FilterRes", "AttackTime", "DecayTime",
                        "SustainLevel", "ReleaseTime", "LfoRate", "LfoAmount", "Glide", "Spread"})
    parameter(w, p, r.unit(), ids);
  w.close();
}

inline void open_rack(XmlWriter& w, const char* cls, int id, long long& ids) {
  w.open(cls, {{"Id", std::to_string(id)}});
  w.value("LomId", 0).value("IsExpanded", true);
  w.open("On").value("LomId", 0).value("Manual", true).close();
  w.value("UserName", "").value("Annotation", "");
  w.open("LastPresetRef").open("Value").close().close();
  for (int m = 0; m < 8; ++m) parameter(w, ("MacroControls." + std::to_string(m)).c_str(), 0.0, ids);
  w.open("Branches");
}

inline void open_branch(XmlWriter& w, const char* cls, int id, const std::string& name) {
  w.open(cls, {{"Id", std::to_string(id)}});
  w.value("LomId", 0).open("Name").value("EffectiveName", name).value("UserName", "").value("Annotation", "").close();
  w.value("IsSelected", false).value("IsSoloed", false);
  w.open("DeviceChain").open("MidiToAudioDeviceChain", {{"Id", "0"}}).open("Devices");
}

// Streams a sampler-heavy set of about `target` decompressed bytes.
inline void write_sampler_set(const std::filesystem::path& path, std::uint64_t target) {
  int id = 0;
  stream_live10_set(path, target, 23, [&](XmlWriter& w, Rand& r, int t, long long& ids, GzipFileWriter& out) {
    open_midi_track(w, t, "Drums " + std::to_string(t), t % 70, 1, [&](int) { return 40; }, ids);
    open_midi_arrangement(w, ids);
    recorded_clip(w, r, t * 100, 0, 200);
    w.close().close().close();
    w.close();
    w.open("DeviceChain").open("Devices");
    open_rack(w, "InstrumentGroupDevice", 0, ids);
    open_branch(w, "InstrumentBranch", 0, "Kit");
    open_rack(w, "DrumGroupDevice", 0, ids);
    const int pads = r.between(8, 16);
    for (int p = 0; p < pads; ++p) {
      open_branch(w, "DrumBranch", p, "Pad " + std::to_string(p));
      // One Simpler in ten is sliced instead of multisampled.
      if (r.next() % 10 == 0) sampler_device(w, r, "OriginalSimpler", id++, 1, r.between(250, 350), ids);
      else sampler_device(w, r, "OriginalSimpler", id++, r.between(24, 36), 0, ids);
      w.close().close().close();  // Devices, MidiToAudioDeviceChain, DeviceChain
      w.open("BranchInfo").value("ReceivingNote", 36 + p).value("SendingNote", 60).value("ChokeGroup", 0).close();
      w.close();
      out.write(w.drain());
    }
    w.close();  // Branches
    w.close();  // DrumGroupDevice
    w.close().close().close().close();  // Devices, MidiToAudioDeviceChain, DeviceChain, InstrumentBranch
    w.close().close();  // Branches, InstrumentGroupDevice
    device(w, "Compressor2", 24, ids, 1);
    w.close().close();
    w.close();
    w.close();
  });
}

// ---------------------------------------------------------------- audio

inline void warped_clip(XmlWriter& w, Rand& r, int id, double start, long long& ids) {
  const double length = r.between(4, 32);
  w.open("AudioClip", {{"Id", std::to_string(id)}, {"Time", shortest(start)}});
  w.value("LomId", 0).value("LomIdView", 0).value("CurrentStart", shortest(start)).value("CurrentEnd", shortest(start + length));
  w.open("Loop").value("LoopStart", off_grid(0, r)).value("LoopEnd", off_grid(length, r)).value("StartRelative", 0);
  w.value("LoopOn", false).value("OutMarker", off_grid(length, r)).value("HiddenLoopStart", 0).value("HiddenLoopEnd", shortest(length));
  w.close();
  w.value("Name", "Vox " + std::to_string(id)).value("Annotation", "").value("ColorIndex", 26).value("LaunchMode", 0);
  w.open("Envelopes").open("Envelopes");
  float_envelope(w, "ClipEnvelope", 40000 + id, r.between(8, 24), ids);
  w.close().close();
  w.value("Disabled", false).value("IsWarped", true);
  w.open("WarpMarkers");
  const int markers = r.between(12, 15);
  for (int m = 0; m < markers; ++m)
    w.leaf("WarpMarker", {{"Id", std::to_string(m)}, {"SecTime", off_grid(m * 0.5, r)}, {"BeatTime", off_grid(m * 1.0, r)}});
  w.close();
  w.value("MarkersGenerated", true).value("IsSongTempoMaster", false).value("WarpMode", 4).value("GranularityTones", 30);
  w.value("GranularityTexture", 65).value("FluctuationTexture", 25).value("TransientResolution", 6);
  w.value("TransientLoopMode", 2).value("TransientEnvelope", 100).value("ComplexProFormants", 100);
  w.value("ComplexProEnvelope", 128).value("Sync", true).value("HiQ", true).value("Fade", true);
  w.open("Fades");
  for (const char* f : {"FadeInLength", "FadeOutLength", "ClipFadesAreInitialized", "CrossfadeInState", "FadeInCurveSkew",
                        "FadeInCurveSlope", "FadeOutCurveSkew", "FadeOutCurveSlope", "IsDefaultFadeIn", "IsDefaultFadeOut"})
    w.value(f, off_grid(0, r));
  w.close();
  w.value("PitchCoarse", 0).value("PitchFine", 0).value("SampleVolume", off_grid(1, r));
  live10_sample_ref(w, r, "Vocals", "Lead Take " + std::to_string(id) + ".wav");
  w.open("Onsets").open("UserOnsets");
  const int onsets = r.between(60, 115);
  for (int o = 0; o < onsets; ++o)
    w.leaf("OnsetEvent", {{"Time", off_grid(o * 0.1, r)}, {"Energy", off_grid(0.2, r)}, {"IsVolatile", "false"}});
  w.close().value("HasUserOnsets", true).close();
  w.close();
}

// Streams an audio-heavy set of about `target` decompressed bytes.
inline void write_audio_set(const std::filesystem::path& path, std::uint64_t target) {
  int id = 0;
  stream_live10_set(path, target, 37, [&](XmlWriter& w, Rand& r, int t, long long& ids, GzipFileWriter& out) {
    w.open("AudioTrack", {{"Id", std::to_string(t + 10)}});
    w.value("LomId", 0).value("IsContentSelectedInDocument", false);
    w.open("Name").value("EffectiveName", "Vocal " + std::to_string(t)).value("UserName", "").value("Annotation", "").close();
    w.value("Color", t % 70).value("TrackGroupId", -1);
    w.open("AutomationEnvelopes").open("Envelopes").close().close();
    w.open("DeviceChain");
    w.open("Mixer");
    for (const char* p : {"Volume", "Pan", "Speaker", "CrossFadeState"}) parameter(w, p, 1.0, ids);
    w.close();
    w.open("MainSequencer");
    w.open("ClipSlotList");
    // Long runs of empty slots: sets grown scene by scene over months.
    const int slots = r.between(800, 4000);
    for (int c = 0; c < slots; ++c) {
      w.open("ClipSlot", {{"Id", std::to_string(c)}}).value("LomId", 0);
      w.open("ClipSlot").open("Value").close().close();
      w.value("HasStop", true).value("NeedRefreeze", true).close();
    }
    w.close();
    w.open("Sample").open("ArrangerAutomation").open("Events");
    const int clips = r.between(30, 60);
    double at = 0;
    for (int c = 0; c < clips; ++c) {
      warped_clip(w, r, id++, at, ids);
      at += r.between(4, 32);
      if (c % 8 == 7) out.write(w.drain());
    }
    w.close().close().close();
    w.close();
    w.open("DeviceChain").open("Devices");
    device(w, "Eq8", 40, ids, 0);
    device(w, "Compressor2", 24, ids, 1);
    w.close().close();
    w.close();
    w.close();
  });
}

}  // namespace testing_support::generated

/*
 * Builds gzip-compressed Live sets by appending whole tracks to one XML writer until the
 * uncompressed text reaches a requested size. Each top-level writer creates a GzipFileWriter, an
 * XmlWriter and a Rand with a fixed seed, or has stream_live10_set do so, then hands them down
 * through helpers for tracks, devices, clips and sample references. Text gathers in the XmlWriter
 * and moves to the file at each drain, while the open elements carry over. Helpers named open_*
 * return with elements still open, so their callers must add the matching closes. Adding, removing
 * or reordering one random draw changes everything drawn after it.
 */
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
//            envelopes, and long runs of empty session slots;
//   finished a finished arrangement in Live 11's layout: many tracks of
//            long clip lists (mostly copies of a few drawn patterns between
//            recorded takes) whose notes carry every per-note field
//            (velocity deviation, release velocity, probability, note id),
//            thousands of automation events per envelope, frozen tracks'
//            slots, VST3 plug-ins with long states and full mixers.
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
  // Runs the seed through the same step as next(), so that neighbouring seeds such as 1000 and
  // 1001 do not start from neighbouring states. Unsigned overflow wraps, which is the modulus of
  // 2^64 this generator relies on.
  explicit Rand(std::uint64_t seed) : x_(seed * 6364136223846793005ull + 1442695040888963407ull) {}
  std::uint32_t next() {
    x_ = x_ * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the upper 31 bits of the state, because the low bits of a generator with a
    // power-of-two modulus repeat after short periods, and callers take small remainders of the
    // result.
    return static_cast<std::uint32_t>(x_ >> 33);
  }
  // Both ends are included and exactly one draw is used: between(3, 10) spans 8 values, so a draw
  // of 21 gives 3 + 21 % 8 = 8. It needs lo <= hi, since a span of zero would divide by zero.
  int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1)); }
  double unit() { return next() / 4294967296.0; }

 private:
  std::uint64_t x_;
};

// Leaves Ableton, LiveSet and Tracks open so that tracks can be appended directly.
// stream_live10_set ends all three with close_all.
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
  // Only the chosen side of the conditional is evaluated, so the last element, which is the given
  // folder, takes no draw. A depth of 3 therefore uses two draws and ends in `folder`.
  for (int i = 0; i < depth; ++i)
    w.leaf("RelativePathElement", {{"Id", std::to_string(i)}, {"Dir", i == depth - 1 ? folder : kFolders[(i + r.next()) % 8]}});
  w.close();
  w.value("Name", file).value("Type", 1);
  // A classic alias record: mostly zero bytes around the volume and file names.
  std::string hex;
  const int bytes = r.between(256, 1024);
  static const char digits[] = "0123456789ABCDEF";
  const std::string names[] = {"Macintosh HD", file};
  // `at` is the next name to embed and `name_at` the byte offset where it starts. "Macintosh HD"
  // has 12 characters, so its length byte lands at offset 10 and its text at 11 to 22. The file
  // name then starts at 22 + 40 = 62.
  std::size_t at = 0, name_at = 10;
  for (int i = 0; i < bytes; ++i) {
    unsigned b = 0;
    // A name goes in only if its length byte and text end before the record does, which keeps the
    // record at exactly `bytes` bytes. The length is written as two hex digits, so a name must
    // stay below 256 characters.
    if (static_cast<std::size_t>(i) == name_at && at < 2 && name_at + names[at].size() + 1 < static_cast<std::size_t>(bytes)) {
      hex += digits[names[at].size() >> 4];
      hex += digits[names[at].size() & 15];
      for (unsigned char c : names[at]) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
      }
      // Skips the characters just written; the loop's own increment accounts for the length byte.
      i += static_cast<int>(names[at].size());
      name_at = static_cast<std::size_t>(i) + 40;
      ++at;
      continue;
    }
    // One byte in 13 is random and the rest stay zero. Offsets covered by a name never get here,
    // so the number of draws depends on the length of the file name, and renaming a sample changes
    // the random values after it.
    if (i % 13 == 5) b = r.next() & 0xFF;
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  // Writes the element as one ready-made line, so the indentation and the newline have to be
  // supplied here.
  w.raw(std::string(w.depth(), '\t') + "<Data>" + hex + "</Data>\n");
  w.value("RefersToFolder", false);
  w.open("SearchHint").open("PathHint");
  // The hint has as many elements as the relative path but takes its folders by a fixed rule
  // without drawing: positions 0, 1 and 2 give entries 1, 4 and 7, which are Imported, Processed
  // and Consolidated.
  for (int i = 0; i < depth; ++i) w.leaf("RelativePathElement", {{"Id", std::to_string(i)}, {"Dir", kFolders[(i * 3 + 1) % 8]}});
  w.close();
  // Two draws in one chain are still in a fixed order, because since C++17 the earlier call in a
  // chain is evaluated before the arguments of the later one.
  w.value("FileSize", static_cast<long long>(r.between(40'000, 9'000'000))).value("Crc", static_cast<long long>(r.next() % 65536));
  w.value("MaxCrcSize", 16384).value("HasExtendedInfo", true);
  w.close();
  w.value("LivePackName", "").value("LivePackId", "");
  w.close();
}

// Wraps one file reference with the fields that describe the sample itself. The date and duration
// are drawn after the reference, so they too shift when the reference uses a different number of
// draws.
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
  // One counter serves the whole file and is passed by reference, so targets in different tracks
  // and devices do not share an id.
  long long ids = 100000;
  Rand r(seed);
  // The size is checked only between tracks, so the file ends with a complete track and normally
  // overshoots `target`. A target no larger than the head already written gives a set without
  // tracks.
  for (int t = 0; out.uncompressed_bytes() < target; ++t) {
    // The callback must close whatever it opens. An element left open would swallow the following
    // tracks, and close_all would hide the mistake by ending it at the end of the file.
    track(w, r, t, ids, out);
    out.write(w.drain());
  }
  // Ends the elements open_live10_set left open. The closing text is still in the writer at this
  // point, so it needs one more drain before finish().
  w.close_all();
  out.write(w.drain());
  out.finish();
}

// A float value with the 16 to 18 significant digits Live writes for values
// that moved off the grid.
inline std::string off_grid(double grid, Rand& r) { return shortest(grid + r.unit() * 0.03 + 1e-9); }

// ---------------------------------------------------------------- notes

// The head of an arrangement MIDI take (Live 10 names its colour
// "ColorIndex", Live 11 "Color"), up to its time signature.
inline void open_take(XmlWriter& w, int id, double start, double length, const char* color) {
  // The MidiClip element stays open for the caller to fill and close. Its Time and
  // CurrentStart/CurrentEnd are arrangement beats, while the loop fields count from the clip's own
  // start: a clip at 128 lasting 100 beats has CurrentEnd 228 and LoopEnd 100.
  w.open("MidiClip", {{"Id", std::to_string(id)}, {"Time", shortest(start)}});
  w.value("LomId", 0).value("LomIdView", 0).value("CurrentStart", shortest(start)).value("CurrentEnd", shortest(start + length));
  w.open("Loop").value("LoopStart", 0).value("LoopEnd", shortest(length)).value("StartRelative", 0).value("LoopOn", false);
  w.value("OutMarker", shortest(length)).value("HiddenLoopStart", 0).value("HiddenLoopEnd", shortest(length)).close();
  w.value("Name", "Take " + std::to_string(id)).value("Annotation", "").value(color, 15).value("LaunchMode", 0);
  w.value("LaunchQuantisation", 0);
  w.open("TimeSignature").open("TimeSignatures").open("RemoteableTimeSignature", {{"Id", "0"}});
  w.value("Numerator", 4).value("Denominator", 4).value("Time", 0).close().close().close();
}

// The view state a take carries after its envelopes.
inline void take_view(XmlWriter& w, double length) {
  w.open("ScrollerTimePreserver").value("LeftTime", 0).value("RightTime", shortest(length)).close();
  w.open("TimeSelection").value("AnchorTime", 0).value("OtherTime", 0).close();
  w.value("Legato", false).value("Ram", false);
  w.open("GrooveSettings").value("GrooveId", -1).close();
}

// Splits `notes` over `keys` uneven key tracks of a take `length` beats long
// (a few busy keys and many quiet ones, as played) and writes them, each
// note by `note(tick)` from its place on Live's ticks (960 to the beat).
template <class Note>
inline void take_key_tracks(XmlWriter& w, Rand& r, int notes, int keys, double length, Note&& note) {
  int left = notes;
  for (int k = 0; k < keys; ++k) {
    // Each track but the last draws its share, up to twice the average, capped so that six notes
    // remain for every later track; the last takes what is left. With 200 notes on 2 keys the
    // first may take 6 to 194, so a draw of 150 leaves 50 for the second.
    const int n = k == keys - 1 ? left : std::max(6, std::min(left - 6 * (keys - k - 1), r.between(6, 2 * notes / keys)));
    left -= n;
    w.open("KeyTrack", {{"Id", std::to_string(k)}}).open("Notes");
    long long tick = r.between(0, 480);
    // The average distance in ticks that spreads n notes over the take: 100 beats and 50 notes
    // give 100 * 960 / 50 = 1920. The floor of 1 keeps it positive for very dense tracks.
    const long long step = std::max(1LL, static_cast<long long>(length * 960 / n));
    for (int i = 0; i < n; ++i) {
      // Moves on by half a step plus a random 0 to 1 step, which averages one step. With a step of
      // 1920 the gaps run from 960 to 2880 ticks, so times within a track never go backwards,
      // though the last ones may pass the end of the take.
      tick += step / 2 + r.between(0, static_cast<int>(step));
      note(tick);
    }
    w.close().value("MidiKey", 24 + (k * 7) % 84).close();
  }
}

// Writes a complete MidiClip: open_take opens it, take_key_tracks calls the lambda below for each
// note, and the last close ends it. All draws come from the set's own stream, so a change to one
// clip alters the ones after it.
inline void recorded_clip(XmlWriter& w, Rand& r, int id, double start, int notes) {
  // Aims at 60 to 160 notes per key within 2 to 64 keys. 8000 notes with a divisor of 100 would
  // need 80 keys and get 64.
  const int keys = std::max(2, std::min(64, notes / r.between(60, 160)));
  // Allows half a beat per note on an average key and at least four beats in all: 8000 notes on 64
  // keys last 62.5 beats.
  const double length = std::max(4.0, notes / static_cast<double>(keys) * 0.5);
  open_take(w, id, start, length, "ColorIndex");
  w.open("Envelopes").open("Envelopes").close().close();
  take_view(w, length);
  w.value("Disabled", false).value("VelocityAmount", 0).value("FollowTime", 4).value("FollowActionA", 4);
  w.open("Grid").value("FixedNumerator", 1).value("FixedDenominator", 16).value("GridIntervalPixel", 20).value("Ntoles", 2);
  w.value("SnapToGrid", true).value("Fixed", false).close();
  w.value("FreezeStart", 0).value("FreezeEnd", 0).value("IsWarped", true);
  w.open("Notes").open("KeyTracks");
  take_key_tracks(w, r, notes, keys, length, [&](long long tick) {
    // Edits and quantising leave a last-digit error on most of them.
    const bool off = r.next() % 100 < 78;
    // An off note takes the next double above its tick position, so tick 960 becomes
    // 1.0000000000000002 instead of 1. Otherwise integer division rounds down to a quarter of a
    // beat: tick 1000 becomes 960, which is beat 1.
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
  });
  // Ends KeyTracks and Notes; the close after it ends the MidiClip from open_take.
  w.close().close();
  w.close();
}

// Streams a note-heavy set of about `target` decompressed bytes.
inline void write_notes_set(const std::filesystem::path& path, std::uint64_t target) {
  stream_live10_set(path, target, 11, [&](XmlWriter& w, Rand& r, int t, long long& ids, GzipFileWriter&) {
    open_midi_track(w, t, "Piano " + std::to_string(t), t % 70, 6, [&](int) { return r.between(200, 1500); }, ids);
    open_midi_arrangement(w, ids);
    const int clips = r.between(2, 6);
    // Clips start 128 beats apart, more than the longest one lasts: 479 notes on 2 keys come to
    // 119.75 beats. Raising the note range or lowering the key count in recorded_clip could make
    // neighbours overlap.
    for (int c = 0; c < clips; ++c) recorded_clip(w, r, t * 100 + c, c * 128.0, r.between(400, 8000));
    // These closes and the two at the end of the track have to match what open_midi_track and
    // open_midi_arrangement leave open. The DeviceChain and Devices pair in between is opened and
    // closed here.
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

// What every device of Live 10 and later writes before its own fields.
inline void device_head(XmlWriter& w, long long& ids) {
  // Writes into a device element the caller has already opened and leaves the nesting as it found
  // it. Each call uses two ids, one for the automation target and one for the pointee.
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
}

// A Simpler or Sampler with its parameter blocks and `parts` multisample
// parts, or one sliced part of `slices` slice points.
inline void sampler_device(XmlWriter& w, Rand& r, const char* cls, int id, int parts, int slices, long long& ids) {
  w.open(cls, {{"Id", std::to_string(id)}});
  device_head(w, ids);
  w.open("Player");
  w.open("MultiSampleMap").open("SampleParts");
  // Part p answers to key p alone, so the parts sit side by side on the keyboard and do not
  // overlap.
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
    // The device id and part number make each file name distinct as long as device ids are not
    // reused, so references differ even where the folder name repeats after 40 devices.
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
    // Only the first part carries the requested slice points; the others write an empty
    // SlicePoints element. Points are 0.05 apart and off_grid adds less than 0.03, so their times
    // keep rising.
    const int n = p == 0 ? slices : 0;
    for (int s = 0; s < n; ++s)
      w.leaf("SlicePoint", {{"TimeInSeconds", off_grid(s * 0.05, r)}, {"Rank", std::to_string(s % 4)}, {"NormalizedEnergy", off_grid(0.3, r)}});
    w.close();
    w.value("ManualSlicePoints", "").value("BeatSlicePoints", "").value("RegionSlicePoints", "").value("UseDynamicBeatSlices", true);
    w.close();
  }
  // Ends SampleParts and MultiSampleMap. LoadingHint then belongs to Player, which the next close
  // ends, and the parameters that follow sit directly in the device.
  w.close().close();
  w.value("LoadingHint", 0);
  w.close();
  for (const char* p : {"Volume", "Pan", "Transpose", "Detune", "FilterFreq", "FilterRes", "AttackTime", "DecayTime",
                        "SustainLevel", "ReleaseTime", "LfoRate", "LfoAmount", "Glide", "Spread"})
    parameter(w, p, r.unit(), ids);
  w.close();
}

// Leaves the rack element and its Branches open, so a caller owes two closes once the branches are
// written. The eight macro controls are written before them, each through parameter() with the
// shared id counter.
inline void open_rack(XmlWriter& w, const char* cls, int id, long long& ids) {
  w.open(cls, {{"Id", std::to_string(id)}});
  w.value("LomId", 0).value("IsExpanded", true);
  w.open("On").value("LomId", 0).value("Manual", true).close();
  w.value("UserName", "").value("Annotation", "");
  w.open("LastPresetRef").open("Value").close().close();
  for (int m = 0; m < 8; ++m) parameter(w, ("MacroControls." + std::to_string(m)).c_str(), 0.0, ids);
  w.open("Branches");
}

// Leaves four elements open: the branch, DeviceChain, MidiToAudioDeviceChain and Devices. Three
// closes bring the caller back to branch level, where BranchInfo can be added before the fourth.
inline void open_branch(XmlWriter& w, const char* cls, int id, const std::string& name) {
  w.open(cls, {{"Id", std::to_string(id)}});
  w.value("LomId", 0).open("Name").value("EffectiveName", name).value("UserName", "").value("Annotation", "").close();
  w.value("IsSelected", false).value("IsSoloed", false);
  w.open("DeviceChain").open("MidiToAudioDeviceChain", {{"Id", "0"}}).open("Devices");
}

// Streams a sampler-heavy set of about `target` decompressed bytes.
inline void write_sampler_set(const std::filesystem::path& path, std::uint64_t target) {
  // Lives outside the callback so that it keeps counting across tracks; sampler_device builds
  // sample names from it, and restarting it per track would repeat them.
  int id = 0;
  stream_live10_set(path, target, 23, [&](XmlWriter& w, Rand& r, int t, long long& ids, GzipFileWriter& out) {
    open_midi_track(w, t, "Drums " + std::to_string(t), t % 70, 1, [&](int) { return 40; }, ids);
    open_midi_arrangement(w, ids);
    recorded_clip(w, r, t * 100, 0, 200);
    w.close().close().close();
    w.close();
    w.open("DeviceChain").open("Devices");
    // Nests a drum rack inside the only branch of an instrument rack, which is where the depth
    // comes from. The closes after the pad loop undo these three calls from the inside out.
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
      // Hands over each finished pad, so that the writer holds about one pad's samples instead of
      // a whole kit. Open elements stay open across a drain, so this is possible in mid-track.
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
  // The envelope id follows the clip id, offset by 40000, and the point count is drawn before the
  // call starts.
  float_envelope(w, "ClipEnvelope", 40000 + id, r.between(8, 24), ids);
  w.close().close();
  w.value("Disabled", false).value("IsWarped", true);
  w.open("WarpMarkers");
  // Markers are half a second and one beat apart. off_grid shifts each value by less than 0.03, so
  // both columns keep rising and the order of the markers holds.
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
  // Counts clips over the whole set, which keeps clip ids, clip names and the sample files named
  // after them distinct from track to track.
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
      // The outer ClipSlot carries the index and the inner one holds an empty Value, meaning no
      // clip. Apart from the index all slots are the same text, so they add size but compress very
      // well.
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
      // Drains after every eighth clip to limit the text held in memory. Whatever remains goes out
      // when the callback returns.
      if (c % 8 == 7) out.write(w.drain());
    }
    // Ends Events, ArrangerAutomation and Sample, and the next close ends MainSequencer. The
    // device list that follows is a second DeviceChain inside the track's own.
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

// ---------------------------------------------------------------- finished

inline XmlWriter& open_live11_set(XmlWriter& w) {
  // Leaves the same three elements open as the Live 10 head does, for write_finished_set to end
  // with close_all.
  w.open("Ableton", {{"MajorVersion", "5"}, {"MinorVersion", "11.0_433"}, {"SchemaChangeCount", "7"},
                     {"Creator", "Ableton Live 11.3.21"}, {"Revision", "0c83c3d4e2c4d8c8b5a3f9f2a1e0d6c7b8a9f0e1"}});
  w.open("LiveSet").value("NextPointeeId", 1).value("OverwriteProtectionNumber", 2816).value("LomId", 0).value("LomIdView", 0);
  return w.open("Tracks");
}

// A Live 11 parameter: its value, controller range and both targets.
inline void live11_parameter(XmlWriter& w, const char* name, const std::string& value, long long& ids) {
  // Takes the value as text, so the caller decides how it is formatted. Each call uses two ids,
  // first for the automation target and then for the modulation target.
  w.open(name);
  w.value("LomId", 0).value("Manual", value);
  w.open("MidiControllerRange").value("Min", 0).value("Max", 1).close();
  w.open("AutomationTarget", {{"Id", std::to_string(ids++)}}).value("LockEnvelope", 0).close();
  w.open("ModulationTarget", {{"Id", std::to_string(ids++)}}).value("LockEnvelope", 0).close();
  w.close();
}

// An arrangement clip as Live 11 writes it, with every per-note field and a
// clip envelope: recorded (notes on Live's ticks with edits' last-digit
// errors, float velocities from the controller) or drawn (on the grid, whole
// velocities).
inline void live11_clip(XmlWriter& w, Rand& r, int id, double start, int notes, long long& ids, bool drawn = false) {
  // Aims at 40 to 120 notes per key within 4 to 48 keys. 1000 notes with a divisor of 80 give 12
  // keys, and the length of 41.67 beats is then cut to a whole 41.
  const int keys = std::max(4, std::min(48, notes / r.between(40, 120)));
  const double length = std::max(4.0, std::floor(notes / static_cast<double>(keys) * 0.5));
  open_take(w, id, start, length, "Color");
  w.open("Envelopes").open("Envelopes");
  // Drawn clips skip the envelope and so leave `ids` untouched, which lets copies of one pattern
  // come out alike wherever they stand in the set.
  if (!drawn) float_envelope(w, "ClipEnvelope", 50000 + id, r.between(40, 400), ids);
  w.close().close();
  take_view(w, length);
  w.value("Disabled", false).value("VelocityAmount", 0).value("FollowAction", 0);
  w.open("Grid").value("FixedNumerator", 1).value("FixedDenominator", 16).value("GridIntervalPixel", 20).value("Ntoles", 2);
  w.value("SnapToGrid", true).value("Fixed", false).close();
  w.value("FreezeStart", 0).value("FreezeEnd", 0).value("IsWarped", true).value("TakeId", 1);
  w.open("Notes").open("KeyTracks");
  int note_id = 1;
  take_key_tracks(w, r, notes, keys, length, [&](long long tick) {
    // The test on `drawn` comes first, so a drawn clip makes no draw here and its notes always
    // take the rounded time below.
    const bool off = !drawn && r.next() % 100 < 78;
    const std::string time = shortest(off ? std::nextafter(tick / 960.0, 1e9) : (tick / 240 * 240) / 960.0);
    const double toward = r.next() % 2 ? 1e9 : 0.0;
    const std::string duration = drawn ? shortest(r.between(1, 4) * 0.125) : shortest(std::nextafter(r.between(37, 900) / 960.0, toward));
    // A played velocity is the controller's 7 bits scaled to Live's float.
    const int raw_velocity = drawn ? 100 - 10 * r.between(0, 3) : r.between(18, 127);
    // Three recorded notes in four get the scaled value, so a raw 127 becomes about 126.502; the
    // fourth keeps the whole number. Drawn notes use 100, 90, 80 or 70 and skip this draw.
    const std::string velocity = !drawn && r.next() % 4 ? shortest(static_cast<float>(raw_velocity * 127.0f / 127.5f))
                                                        : std::to_string(raw_velocity);
    const std::string probability = r.next() % 20 == 0 ? shortest(static_cast<float>(r.between(10, 90) / 100.0f)) : "1";
    // Drawing inside these braces is repeatable, because a braced list is evaluated from left to
    // right, unlike ordinary call arguments. Moving a field therefore changes the values of the
    // fields after it.
    w.leaf("MidiNoteEvent", {{"Time", time},
                             {"Duration", duration},
                             {"Velocity", velocity},
                             {"VelocityDeviation", r.next() % 10 == 0 ? std::to_string(-r.between(1, 30)) : "0"},
                             {"OffVelocity", r.next() % 3 ? "64" : std::to_string(r.between(0, 127))},
                             {"Probability", probability},
                             {"IsEnabled", r.next() % 40 ? "true" : "false"},
                             {"NoteId", std::to_string(note_id++)}});
  });
  w.close();
  w.open("PerNoteEventStore").open("EventLists").close().close();
  w.open("NoteProbabilityGroups").close();
  // `note_id` ran on through all key tracks, so ids are unique within the clip and this is the
  // first unused one: after 300 notes it is 301. The close after it ends Notes, which also holds
  // the two stores above.
  w.value("ProbabilityGroupIdGenerator", 0).value("NoteIdGenerator", note_id);
  w.close();
  w.value("BankSelectCoarse", -1).value("BankSelectFine", -1).value("ProgramChange", -1).value("NoteEditorFoldInZoom", -1);
  w.value("NoteEditorFoldInScroll", 0).value("NoteEditorFoldOutZoom", 2877).value("NoteEditorFoldOutScroll", -1208);
  w.close();
}

// A VST3 plug-in with a processor and a controller state of `bytes` bytes
// of hex in lines, and its parameters as Live lists them.
inline void live11_vst3_device(XmlWriter& w, Rand& r, int id, int bytes, int params, long long& ids) {
  w.open("PluginDevice", {{"Id", std::to_string(id)}});
  device_head(w, ids);
  w.open("PluginDesc").open("Vst3PluginInfo", {{"Id", "0"}});
  w.value("WinPosX", 120).value("WinPosY", 80).value("NumAudioInputs", 0).value("NumAudioOutputs", 1);
  w.value("IsPlaceholderDevice", false);
  w.open("Preset").open("Vst3Preset", {{"Id", "0"}});
  w.value("OverwriteProtectionNumber", 2816).value("ParameterSettings", "").value("IsOn", true).value("PowerMacroControlIndex", -1);
  w.open("PowerMacroMappingRange").value("Min", 64).value("Max", 127).close();
  w.value("IsFolded", false).value("StoredAllParameters", true).value("DeviceLomId", 0).value("DeviceViewLomId", 0);
  w.value("IsOnLomId", 0).value("ParametersListWrapperLomId", 0);
  w.open("Uid");
  for (int f = 0; f < 4; ++f) w.value(("Fields." + std::to_string(f)).c_str(), static_cast<long long>(static_cast<std::int32_t>(r.next())));
  w.close();
  w.value("DeviceType", 2);
  static const char digits[] = "0123456789ABCDEF";
  for (const char* state : {"ProcessorState", "ControllerState"}) {
    // The first letter tells the two states apart: the processor state gets the full size and the
    // controller state a sixteenth, so 20000 bytes are followed by 1250.
    const int n = state[0] == 'P' ? bytes : bytes / 16;
    w.raw(std::string(w.depth(), '\t') + "<" + state + ">\n");
    std::string line;
    for (int i = 0; i < n; ++i) {
      // Plug-in states: runs of zeros between tables of floats.
      const unsigned b = (i / 64) % 3 == 0 ? 0 : r.next() & 0xFF;
      // The byte above is zero in every third block of 64: bytes 0 to 63 are zero, 64 to 191
      // random, 192 to 255 zero again. Zero bytes take no draw.
      line += digits[b >> 4];
      line += digits[b & 15];
      // A full line is 80 digits, or 40 bytes. 1250 bytes make 31 full lines and a last one of 20
      // digits, which the check after the loop writes; an exact multiple leaves nothing over and
      // adds no blank line.
      if (line.size() == 80) {
        w.raw(std::string(w.depth() + 1, '\t') + line + "\n");
        line.clear();
      }
    }
    if (!line.empty()) w.raw(std::string(w.depth() + 1, '\t') + line + "\n");
    w.raw(std::string(w.depth(), '\t') + "</" + state + ">\n");
  }
  w.value("Name", "").value("PresetRef", "");
  w.close().close();
  w.value("Name", "Synth " + std::to_string(id % 7));
  w.open("Uid");
  for (int f = 0; f < 4; ++f) w.value(("Fields." + std::to_string(f)).c_str(), static_cast<long long>(static_cast<std::int32_t>(r.next())));
  w.close();
  w.value("DeviceType", 1);
  w.close().close();
  w.value("MpeEnabled", false);
  w.open("ParameterList");
  for (int p = 0; p < params; ++p) {
    w.open("PluginFloatParameter", {{"Id", std::to_string(p)}});
    w.value("LomId", 0).value("ParameterName", "Param " + std::to_string(p)).value("ParameterId", p).value("VisualIndex", p);
    live11_parameter(w, "ParameterValue", shortest(static_cast<float>(r.unit())), ids);
    w.close();
  }
  w.close();
  w.close();
}

// Streams a finished Live 11 arrangement of about `target` decompressed bytes
// (whole tracks of 20 to `clips_at_most` clips).
inline void write_finished_set(const std::filesystem::path& path, std::uint64_t target, int clips_at_most = 120) {
  // Follows the same cycle as stream_live10_set, after a Live 11 head. `clips_at_most` must be at
  // least 20, the lower end of the draw for the clip count, and at most 1000 for clip ids to stay
  // distinct, since each track numbers its clips from t * 1000.
  GzipFileWriter out(path, 6);
  XmlWriter w;
  open_live11_set(w);
  out.write(w.drain());
  long long ids = 100000;
  Rand r(53);
  for (int t = 0; out.uncompressed_bytes() < target; ++t) {
    w.open("MidiTrack", {{"Id", std::to_string(t + 10)}});
    w.value("LomId", 0).value("LomIdView", 0).value("IsContentSelectedInDocument", false).value("PreferredContentViewMode", 0);
    w.open("TrackDelay").value("Value", 0).value("IsValueSampleBased", false).close();
    w.open("Name").value("EffectiveName", "Lead " + std::to_string(t)).value("UserName", "Lead " + std::to_string(t));
    w.value("Annotation", "").value("MemorizedFirstClipName", "").close();
    w.value("Color", t % 70).value("TrackGroupId", -1).value("TrackUnfolded", false);
    w.open("AutomationEnvelopes").open("Envelopes");
    const int envelopes = r.between(1, 5);
    for (int e = 0; e < envelopes; ++e) float_envelope(w, "AutomationEnvelope", 30000 + t * 100 + e, r.between(200, 3000), ids);
    w.close().close();
    w.value("SavedPlayingSlot", -1).value("SavedPlayingOffset", 0).value("Freeze", false).value("VelocityDetail", 0);
    w.open("DeviceChain");
    w.open("AutomationLanes").open("AutomationLanes");
    for (int l = 0; l < 3; ++l) {
      w.open("AutomationLane", {{"Id", std::to_string(l)}});
      w.value("SelectedDevice", 1).value("SelectedEnvelope", l).value("IsContentSelectedInDocument", false).value("LaneHeight", 68);
      w.close();
    }
    w.close().value("AreAdditionalAutomationLanesFolded", false).close();
    w.open("MidiInputRouting").value("Target", "MidiIn/External.All/-1").value("UpperDisplayString", "All Ins").close();
    w.open("AudioOutputRouting").value("Target", "AudioOut/Master").value("UpperDisplayString", "Master").close();
    w.open("Mixer");
    w.value("LomId", 0).value("LomIdView", 0).value("IsExpanded", true);
    w.open("On").value("LomId", 0).value("Manual", true).close();
    w.open("Sends");
    for (int s = 0; s < 2; ++s) {
      w.open("TrackSendHolder", {{"Id", std::to_string(s)}});
      live11_parameter(w, "Send", "0.0003162277571", ids);
      w.value("EnabledByUser", true).close();
    }
    w.close();
    for (const char* p : {"Speaker", "SoloSink", "PanMode", "Pan", "SplitStereoPanL", "SplitStereoPanR", "Volume",
                          "ViewStateSesstionTrackWidth", "CrossFadeState", "SendsListWrapper"})
      live11_parameter(w, p, shortest(static_cast<float>(r.unit())), ids);
    w.close();
    w.open("MainSequencer");
    w.value("LomId", 0).value("LomIdView", 0).value("IsExpanded", true);
    w.open("ClipSlotList");
    const int slots = r.between(8, 40);
    for (int c = 0; c < slots; ++c) {
      w.open("ClipSlot", {{"Id", std::to_string(c)}}).value("LomId", 0);
      w.open("ClipSlot").open("Value").close().close();
      w.value("HasStop", true).value("NeedRefreeze", true).close();
    }
    w.close();
    w.value("MonitoringEnum", 1);
    w.open("ClipTimeable").open("ArrangerAutomation").open("Events");
    // Most of an arrangement is copies of a few drawn patterns (Live writes
    // each copy whole), between recorded takes.
    const int clips = r.between(20, clips_at_most);
    // Each track has four seeds of its own: track 2 uses 1016 to 1019 and track 3 starts at 1024,
    // so patterns repeat within a track but are not shared between tracks.
    const std::uint64_t patterns = 1000 + static_cast<std::uint64_t>(t) * 8;
    double at = 0;
    for (int c = 0; c < clips; ++c) {
      if (r.next() % 5 == 0) {
        live11_clip(w, r, t * 1000 + c, at, r.between(300, 2500), ids);
      } else {
        // A fresh generator from one of the four seeds replays the same note count and the same
        // notes, so copies differ only in id, name and position. The main stream gives up just the
        // one draw that picks the pattern, however many notes the copy has.
        Rand copy(patterns + r.next() % 4);
        live11_clip(w, copy, t * 1000 + c, at, copy.between(16, 160), ids, true);
      }
      at += r.between(4, 64);
      if (c % 4 == 3) out.write(w.drain());
    }
    w.close().close().close();
    w.close();  // MainSequencer
    w.open("FreezeSequencer").open("ClipSlotList");
    // Reuses `slots` from the main sequencer, so both slot lists have the same length and
    // numbering.
    for (int c = 0; c < slots; ++c) {
      w.open("ClipSlot", {{"Id", std::to_string(c)}}).value("LomId", 0);
      w.open("ClipSlot").open("Value").close().close();
      w.value("HasStop", true).value("NeedRefreeze", true).close();
    }
    w.close().close();
    w.open("DeviceChain").open("Devices");
    live11_vst3_device(w, r, t, r.between(20'000, 120'000), r.between(40, 200), ids);
    device(w, "Eq8", 66, ids, 1);
    device(w, "Compressor2", 24, ids, 2);
    device(w, "Reverb", 30, ids, 3);
    w.close().close();
    w.close();  // DeviceChain
    w.close();  // MidiTrack
    out.write(w.drain());
  }
  // Ends Tracks, LiveSet and Ableton. The drain after it must come before finish(), or the closing
  // tags would not reach the file.
  w.close_all();
  out.write(w.drain());
  out.finish();
}

}  // namespace testing_support::generated

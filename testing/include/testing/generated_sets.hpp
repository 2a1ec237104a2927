#pragma once
// Large generated Live Sets for the benchmarks, written streaming so neither
// the generator nor a reader holds the document whole. Each shape stands for
// a kind of real set whose reading cost differs.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testing/live_set_builder.hpp"
#include "testing/plugin_state_builder.hpp"

namespace testing_support::generated {

// One parameter block as Live writes it for every automatable value.
inline void parameter(XmlWriter& w, const char* name, double value, long long& ids) {
  w.open(name);
  w.value("LomId", 0);
  w.value("Manual", value);
  w.open("MidiControllerRange").value("Min", 0.0).value("Max", 1.0).close();
  w.open("AutomationTarget", {{"Id", std::to_string(ids++)}}).value("LockEnvelope", 0).close();
  w.open("ModulationTarget", {{"Id", std::to_string(ids++)}}).value("LockEnvelope", 0).close();
  w.close();
}

inline void device(XmlWriter& w, const char* cls, int params, long long& ids, int id) {
  w.open(cls, {{"Id", std::to_string(id)}});
  w.value("LomId", 0).value("IsExpanded", true);
  w.open("On").value("LomId", 0).value("Manual", true).close();
  w.value("ModulationSourceCount", 0);
  w.open("Pointee", {{"Id", std::to_string(ids++)}}).close();
  w.open("LastSelectedTimeableIndex").close();
  w.open("LastPresetRef").open("Value").close().close();
  for (int p = 0; p < params; ++p) parameter(w, ("Param" + std::to_string(p)).c_str(), p * 0.01, ids);
  w.close();
}

inline void plugin_device(XmlWriter& w, long long& ids, int id, int hex_bytes) {
  w.open("PluginDevice", {{"Id", std::to_string(id)}});
  w.value("LomId", 0);
  w.open("PluginDesc").open("VstPluginInfo", {{"Id", "0"}});
  w.value("WinPosX", 53).value("Path", "/Library/Audio/Plug-Ins/VST/Synth.vst").value("PlugName", "Synth");
  w.value("UniqueId", 1483109208).value("Inputs", 0).value("Outputs", 2);
  w.open("Preset").open("VstPreset", {{"Id", "1"}});
  w.value("ParameterSettings", "");
  std::string hex;
  static const char digits[] = "0123456789ABCDEF";
  std::uint32_t x = static_cast<std::uint32_t>(id) * 2654435761u;
  w.raw(std::string(w.depth(), '\t') + "<Buffer>\n");
  for (int i = 0; i < hex_bytes; ++i) {
    x = x * 1103515245u + 12345u;
    const unsigned b = (i % 7 == 0) ? (x >> 24) : 0;  // mostly zero, like real plug-in states
    hex += digits[b >> 4];
    hex += digits[b & 15];
    if (hex.size() == 80) {
      w.raw(std::string(w.depth() + 1, '\t') + hex + "\n");
      hex.clear();
    }
  }
  if (!hex.empty()) w.raw(std::string(w.depth() + 1, '\t') + hex + "\n");
  w.raw(std::string(w.depth(), '\t') + "</Buffer>\n");
  w.close().close().close().close();
  for (int p = 0; p < 16; ++p) parameter(w, "PluginFloatParameter", p * 0.1, ids);
  w.close();
}

inline void midi_clip(XmlWriter& w, int id, int notes, double start) {
  w.open("MidiClip", {{"Id", std::to_string(id)}, {"Time", XmlWriter::number(start)}});
  w.value("LomId", 0).value("CurrentStart", start).value("CurrentEnd", start + 16);
  w.open("Loop").value("LoopStart", 0).value("LoopEnd", 16).value("LoopOn", true).close();
  w.value("Name", "Clip " + std::to_string(id)).value("Color", 12).value("Disabled", false);
  w.open("Notes").open("KeyTracks");
  for (int k = 0; k < 4; ++k) {
    w.open("KeyTrack", {{"Id", std::to_string(k)}});
    w.open("Notes");
    for (int n = 0; n < notes / 4; ++n)
      w.leaf("MidiNoteEvent", {{"Time", XmlWriter::number(n * 0.25)},
                               {"Duration", "0.25"},
                               {"Velocity", std::to_string(64 + (n * 7) % 63)},
                               {"OffVelocity", "64"},
                               {"NoteId", std::to_string(n + 1)}});
    w.close();
    w.value("MidiKey", 36 + k * 7);
    w.close();
  }
  w.close().close();
  w.close();
}

// Writes one track; returns nothing, the writer holds its XML.
inline void track(XmlWriter& w, int t, long long& ids) {
  const bool midi = t % 3 != 0;
  w.open(midi ? "MidiTrack" : "AudioTrack", {{"Id", std::to_string(t + 10)}});
  w.value("LomId", 0).value("IsContentSelectedInDocument", false);
  w.open("Name").value("EffectiveName", "Track " + std::to_string(t)).value("UserName", "").value("Annotation", "").close();
  w.value("Color", t % 70).value("TrackGroupId", -1);
  w.open("DeviceChain");
  w.open("Mixer");
  for (const char* p : {"Volume", "Pan", "Speaker", "Tempo", "CrossFadeState"}) parameter(w, p, 1.0, ids);
  w.open("Sends");
  for (int s = 0; s < 2; ++s) {
    w.open("TrackSendHolder", {{"Id", std::to_string(s)}});
    parameter(w, "Send", 0.0003, ids);
    w.value("EnabledByUser", true);
    w.close();
  }
  w.close();
  w.close();
  w.open("MainSequencer").open("ClipSlotList");
  for (int c = 0; c < 8; ++c) {
    w.open("ClipSlot", {{"Id", std::to_string(c)}}).open("ClipSlot").open("Value");
    if (midi && c < 3) midi_clip(w, c, 64, 0);
    w.close().close().close();
  }
  w.close().close();
  w.open("DeviceChain").open("Devices");
  device(w, "Eq8", 40, ids, 0);
  device(w, "Compressor2", 24, ids, 1);
  if (midi) plugin_device(w, ids, t, 24000);
  w.close().close();
  w.close();
  w.close();
}

// Streams a generated set of about `target` decompressed bytes into `path`:
// tracks of built-in devices, plug-ins with large states and short clips.
inline void write_device_set(const std::filesystem::path& path, std::uint64_t target) {
  testing_support::GzipFileWriter out(path, 6);
  XmlWriter w;
  w.open("Ableton", {{"MajorVersion", "5"}, {"MinorVersion", "12.0_12049"}, {"Creator", "Ableton Live 12.0.5"}});
  w.open("LiveSet").value("NextPointeeId", 1).value("OverwriteProtectionNumber", 2817);
  w.open("Tracks");
  out.write(w.drain());
  long long ids = 1000;
  for (int t = 0; out.uncompressed_bytes() < target; ++t) {
    track(w, t, ids);
    out.write(w.drain());
  }
  w.close_all();
  out.write(w.drain());
  out.finish();
}


// The shortest text that reads back as `v`, as Live writes its numbers.
inline std::string shortest(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// A breakpoint envelope of `events` float events: the first at Live's
// "beginning of time", then a ramp every half beat with float-precision values.
inline void float_envelope(XmlWriter& w, const char* element, long long pointee, int events, long long& ids, double scale = 1.0) {
  w.open(element, {{"Id", std::to_string(ids++)}});
  w.open("EnvelopeTarget").value("PointeeId", pointee).close();
  w.open("Automation").open("Events");
  std::uint32_t x = static_cast<std::uint32_t>(pointee) * 2654435761u;
  for (int e = 0; e < events; ++e) {
    x = x * 1103515245u + 12345u;
    const double value = static_cast<double>(static_cast<float>((x >> 8) % 10000 / 10000.0)) * scale;
    w.leaf("FloatEvent", {{"Id", std::to_string(ids++)}, {"Time", e == 0 ? "-63072000" : shortest((e - 1) * 0.5)}, {"Value", shortest(value)}});
  }
  w.close();
  w.open("AutomationTransformViewState").value("IsTransformPending", false).open("TimeAndValueTransforms").close().close();
  w.close();
  w.close();
}

// An arrangement MIDI clip with `notes` notes over eight keys, as Live 11 and
// later write them, and a clip envelope.
inline void dense_midi_clip(XmlWriter& w, int id, double start, int notes, long long& ids) {
  const double length = notes / 8 * 0.25;
  w.open("MidiClip", {{"Id", std::to_string(id)}, {"Time", shortest(start)}});
  w.value("LomId", 0).value("LomIdView", 0).value("CurrentStart", shortest(start)).value("CurrentEnd", shortest(start + length));
  w.open("Loop").value("LoopStart", 0).value("LoopEnd", shortest(length)).value("StartRelative", 0).value("LoopOn", false).close();
  w.value("Name", "Pattern " + std::to_string(id)).value("Annotation", "").value("Color", 15).value("Disabled", false);
  w.open("Envelopes").open("Envelopes");
  float_envelope(w, "ClipEnvelope", 20000 + id, 64, ids);
  w.close().close();
  w.open("Notes").open("KeyTracks");
  std::uint32_t x = static_cast<std::uint32_t>(id) * 40503u + 7u;
  int note_id = 1;
  for (int k = 0; k < 8; ++k) {
    w.open("KeyTrack", {{"Id", std::to_string(k)}}).open("Notes");
    for (int n = 0; n < notes / 8; ++n) {
      x = x * 1103515245u + 12345u;
      const double time = n * 0.25 + ((x >> 20) % 4 == 0 ? 0.0625 : 0.0);
      const double duration = 0.125 * (1 + (x >> 12) % 4);
      // Most velocities are whole; recorded ones keep the controller's float steps.
      const std::string velocity = (x >> 5) % 10 == 0 ? shortest(static_cast<float>(60 + (x >> 7) % 67) / 1.27f * 1.27f + 0.1f)
                                                      : std::to_string(40 + (x >> 9) % 88);
      w.leaf("MidiNoteEvent", {{"Time", shortest(time)},
                               {"Duration", shortest(duration)},
                               {"Velocity", velocity},
                               {"OffVelocity", "64"},
                               {"NoteId", std::to_string(note_id++)},
                               {"IsEnabled", (x >> 3) % 50 == 0 ? "false" : "true"}});
    }
    w.close().value("MidiKey", 36 + k * 5).close();
  }
  w.close();
  w.open("PerNoteEventStore").open("EventLists").close().close();
  w.open("NoteProbabilityGroups").close();
  w.value("ProbabilityGroupIdGenerator", 0).value("NoteIdGenerator", note_id);
  w.close();
  w.close();
}

// A MIDI track of arrangement clips with automation envelopes and a small chain.
// Opens a MIDI track and writes its head: name, colour and `envelopes`
// automation envelopes of events(e) events each.
template <class Events>
inline void open_midi_track(XmlWriter& w, int t, const std::string& name, int color, int envelopes, Events&& events,
                            long long& ids) {
  w.open("MidiTrack", {{"Id", std::to_string(t + 10)}});
  w.value("LomId", 0).value("IsContentSelectedInDocument", false);
  w.open("Name").value("EffectiveName", name).value("UserName", "").value("Annotation", "").close();
  w.value("Color", color).value("TrackGroupId", -1);
  w.open("AutomationEnvelopes").open("Envelopes");
  for (int e = 0; e < envelopes; ++e) float_envelope(w, "AutomationEnvelope", 30000 + t * 100 + e, events(e), ids);
  w.close().close();
}

// The mixer and the empty session slots of a MIDI track; leaves its
// arrangement events open for the clips (four elements to close after them).
inline void open_midi_arrangement(XmlWriter& w, long long& ids) {
  w.open("DeviceChain");
  w.open("Mixer");
  for (const char* p : {"Volume", "Pan", "Speaker", "CrossFadeState"}) parameter(w, p, 1.0, ids);
  w.close();
  w.open("MainSequencer");
  w.open("ClipSlotList");
  for (int c = 0; c < 8; ++c) w.open("ClipSlot", {{"Id", std::to_string(c)}}).open("ClipSlot").open("Value").close().close().close();
  w.close();
  w.open("ClipTimeable").open("ArrangerAutomation").open("Events");
}

inline void dense_midi_track(XmlWriter& w, int t, int clips, int notes, int envelopes, int events, long long& ids) {
  open_midi_track(w, t, "Keys " + std::to_string(t), t % 70, envelopes, [&](int) { return events; }, ids);
  open_midi_arrangement(w, ids);
  for (int c = 0; c < clips; ++c) dense_midi_clip(w, c, c * 64.0, notes, ids);
  w.close().close().close();
  w.close();
  w.open("DeviceChain").open("Devices");
  plugin_device(w, ids, t, 4000);
  device(w, "Eq8", 40, ids, 1);
  device(w, "Compressor2", 24, ids, 2);
  w.close().close();
  w.close();
  w.close();
}

// Streams a set dominated by MIDI notes and automation, the shape of a large
// finished arrangement: tracks of dense arrangement clips and long envelopes,
// and a main track with tempo automation, until about `target` decompressed
// bytes are written (whole tracks).
inline void write_midi_set(const std::filesystem::path& path, std::uint64_t target, int clips_per_track = 8,
                           int notes_per_clip = 2400, int envelopes_per_track = 6, int events_per_envelope = 1500) {
  testing_support::GzipFileWriter out(path, 6);
  XmlWriter w;
  w.open("Ableton", {{"MajorVersion", "5"}, {"MinorVersion", "12.0_12049"}, {"Creator", "Ableton Live 12.0.5"}});
  w.open("LiveSet").value("NextPointeeId", 1).value("OverwriteProtectionNumber", 2817);
  w.open("Tracks");
  out.write(w.drain());
  long long ids = 100000;
  for (int t = 0; out.uncompressed_bytes() < target; ++t) {
    dense_midi_track(w, t, clips_per_track, notes_per_clip, envelopes_per_track, events_per_envelope, ids);
    out.write(w.drain());
  }
  w.close();
  w.open("MainTrack");
  w.open("AutomationEnvelopes").open("Envelopes");
  w.open("AutomationEnvelope", {{"Id", "0"}});
  w.open("EnvelopeTarget").value("PointeeId", 8).close();
  w.open("Automation").open("Events");
  for (int e = 0; e < 4000; ++e)
    w.leaf("FloatEvent", {{"Id", std::to_string(ids++)}, {"Time", e == 0 ? "-63072000" : shortest(e * 4.0)}, {"Value", shortest(118 + (e % 9) * 0.5)}});
  w.close().close().close().close().close();
  w.open("DeviceChain").open("Mixer");
  w.open("Tempo").value("LomId", 0).value("Manual", 120.0);
  w.open("AutomationTarget", {{"Id", "8"}}).value("LockEnvelope", 0).close();
  w.close();
  w.manual("TimeSignature", 201LL);
  w.close().close();
  w.close_all();
  out.write(w.drain());
  out.finish();
}


// A saved Serum 1 state whose preset is `name`, as a plug-in's buffer.
inline std::string serum1_state(std::string_view name) {
  auto block = plugin_state::serum1_block();
  std::fill(block.begin() + 18'802, block.begin() + 18'848, 0);
  plugin_state::put(block, 18'802, name);
  const auto packed = plugin_state::zlib(block);
  return std::string(packed.begin(), packed.end());
}

// The path of sample `n` of a pool of packs under `root`, shared by the sets
// of a generated library so that sets use some of the same files.
inline std::filesystem::path pool_sample(const std::filesystem::path& root, int n) {
  return root / ("Pack " + std::to_string(n % 40)) / ("Loop " + std::to_string(n) + ".wav");
}

// The size in bytes of sample `n` of that pool, as the sets' references record it.
inline std::uint64_t pool_sample_size(int n) { return 100000 + static_cast<std::uint64_t>(n); }

// One MIDI track of a producer's song: arrangement clips, automation, a synth
// whose state names its preset or an effect plug-in with an opaque state, and
// built-in devices.
inline void producer_midi_track(LiveSetBuilder& set, int seed, int t, long long& ids) {
  XmlWriter& w = set.xml();
  open_midi_track(w, t, "Part " + std::to_string(t), (seed + t) % 70, 3,
                  [&](int e) { return 200 + (seed * 37 + t * 11 + e) % 200; }, ids);
  open_midi_arrangement(w, ids);
  const int clips = 3 + (seed + t) % 3;
  for (int c = 0; c < clips; ++c) dense_midi_clip(w, t * 10 + c, c * 64.0, 128 + 64 * ((seed * 7 + t + c) % 4), ids);
  w.close().close().close();
  w.close();
  w.open("DeviceChain").open("Devices");
  if (t % 2 == 0) {
    const int preset = (seed * 13 + t * 5) % 60;
    set.open_device("PluginDevice", 0).vst2_desc(1483109208, "Serum", 2, "", serum1_state("Patch " + std::to_string(preset))).close();
  } else {
    plugin_device(w, ids, t, 3000 + (seed * 131 + t) % 4000);
  }
  device(w, "Eq8", 40, ids, 1);
  device(w, "Compressor2", 24, ids, 2);
  if (t % 3 == 0) device(w, "Reverb", 30, ids, 3);
  w.close().close();
  w.close();
  w.close();
}

// One audio track of a producer's song: arrangement clips of pool samples.
inline void producer_audio_track(LiveSetBuilder& set, int seed, int t, const std::filesystem::path& samples, long long& ids) {
  set.open_track("AudioTrack", t + 10, "Audio " + std::to_string(t)).open("DeviceChain").mixer(0.8);
  set.open("MainSequencer").open("Sample").open("ArrangerAutomation").open("Events");
  for (int c = 0; c < 6; ++c) {
    const int n = (seed * 31 + t * 7 + c) % 1500;
    FileRefSpec ref;
    ref.with_path(pool_sample(samples, n).string()).with_size(pool_sample_size(n));
    set.audio_clip(t * 100 + c, c * 8.0, c * 8.0 + 8.0, "Take " + std::to_string(c), ref);
  }
  set.close().close().close().close();
  set.open("DeviceChain").open("Devices");
  device(set.xml(), "Eq8", 40, ids, 0);
  set.close().close();
  set.close().close();
}

// Ends a producer's set streamed into `out` with its tracks open: the
// tracks, then the main track with its tempo (varied by `seed`).
inline void close_producer_set(LiveSetBuilder& set, GzipFileWriter& out, int seed) {
  XmlWriter& w = set.xml();
  w.close();
  w.open("MainTrack").open("DeviceChain");
  set.mixer(1.0, 0, true, 90.0 + seed % 60, 201);
  w.close().close();
  w.close_all();
  out.write(w.drain());
  out.finish();
}

// A producer's song of about `target` decompressed bytes, the shape most sets
// of a working library have: MIDI tracks with arrangement clips, automation
// envelopes and plug-ins with saved states, built-in devices with their
// parameters, and a few audio tracks whose clips play samples of a pool under
// `samples` (a few dozen sample uses per set). `seed` varies the content.
inline void write_producer_set(const std::filesystem::path& path, int seed, std::uint64_t target,
                               const std::filesystem::path& samples) {
  std::filesystem::create_directories(path.parent_path());
  GzipFileWriter out(path, 6);
  LiveSetBuilder set;
  XmlWriter& w = set.xml();
  w.value("NextPointeeId", 1).value("OverwriteProtectionNumber", 2817);
  w.open("Tracks");
  out.write(w.drain());
  long long ids = 100000;
  for (int t = 0; out.uncompressed_bytes() < target; ++t) {
    if (t % 4 == 3) producer_audio_track(set, seed, t, samples, ids);
    else producer_midi_track(set, seed, t, ids);
    out.write(w.drain());
  }
  close_producer_set(set, out, seed);
}

}  // namespace testing_support::generated

// One generated set with every kind of track, nested racks, the three plug-in
// formats, a Serum state, a drum rack and samples, read into exactly the
// model it describes.
#include <gtest/gtest.h>
#include <zlib.h>

#include "als_core/keydetect.hpp"
#include "als_core/reader.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core;
using testing_support::FileRefSpec;
using testing_support::LiveSetBuilder;
using testing_support::NoteSpec;

namespace {

// Builds a zlib-compressed block with the preset name at byte 18802. The name must fit the 222
// zeroed bytes up to 19024, and must be shorter still if a zero byte is to follow it; a longer one
// would run into the pattern.
std::string serum1_state(const std::string& name) {
  std::string block(19168, '\0');
  // Since 7 and 251 share no factor, the pattern takes each value from 0 to 250 once before it
  // repeats, so the bytes about the name field are mostly not zero.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 % 251);
  std::fill(block.begin() + 18802, block.begin() + 19024, '\0');
  std::copy(name.begin(), name.end(), block.begin() + 18802);
  // n goes in as the room available, here the worst case for this input, and comes out of compress
  // as the length written. The resize below therefore has to follow the call, or unused zeros
  // would trail the stream.
  uLongf n = compressBound(static_cast<uLong>(block.size()));
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(block.data()), static_cast<uLong>(block.size()));
  out.resize(n);
  return out;
}

// The group is given twice: group is the parent's id in the set (-1 for none), while group_path
// holds positions in the track list. Without with_mixer the volume, pan and mute fields stay as
// constructed, to match tracks written without a mixer.
model::Track track(std::size_t idx, model::TrackKind kind, std::string name, std::int64_t id, std::int64_t group,
                   std::vector<std::size_t> group_path, bool with_mixer) {
  model::Track t;
  t.idx = idx;
  t.kind = kind;
  t.name = std::move(name);
  t.color = 3;
  t.track_id = id;
  t.group_id = group;
  t.group_path = std::move(group_path);
  if (with_mixer) {
    t.volume = 1.0;
    t.volume_db = 0.0;
    t.pan = 0.0;
    t.muted = false;
  }
  return t;
}

// parent is an index into the flat device list and chain an index into that parent's chains. The
// kind comes from the reader's own kind_of, so this test does not check that mapping
// independently. A rack gets its rack part here because the test writes through d.rack afterwards.
model::Device device(std::size_t idx, std::string cls, std::optional<std::size_t> track, std::optional<std::size_t> parent = {},
                     std::optional<std::size_t> chain = {}) {
  model::Device d;
  d.idx = idx;
  d.class_name = cls;
  d.kind = reader::device::kind_of(cls);
  d.track_idx = track;
  d.parent_idx = parent;
  d.chain_idx = chain;
  d.enabled = true;
  if (d.kind == model::DeviceKind::Rack) d.rack.emplace();
  return d;
}

model::SampleUse sample_use(std::size_t idx, std::string path, model::SampleRole role, std::optional<std::size_t> clip,
                            std::optional<std::size_t> dev, std::int64_t frames, std::uint32_t rate) {
  model::SampleUse u;
  u.idx = idx;
  u.file.path = std::move(path);
  u.file.form = 0;
  u.role = std::move(role);
  u.clip_idx = clip;
  u.device_idx = dev;
  u.default_duration = frames;
  u.sample_rate = rate;
  // The cast comes before the division, so 22050 frames at 44100 give 0.5 seconds rather than an
  // integer 0.
  u.duration_seconds = static_cast<double>(frames) / rate;
  u.last_mod_date = 1700000000;
  return u;
}

}  // namespace

TEST(WholeSet, ReadsIntoExactlyTheExpectedModel) {
  const std::string serum = serum1_state("Growl Bass");
  std::vector<std::pair<int, std::vector<NoteSpec>>> melody;
  int step = 0;
  // Eight notes up the C major scale, starting on beats 0 to 7. The pitch counts and the bass
  // notes of each bar expected below all follow from this list.
  for (int key : {60, 62, 64, 65, 67, 69, 71, 72}) melody.push_back({key, {NoteSpec{double(step++), 1, 127}}});

  LiveSetBuilder b("12.0_12049");
  b.value("OverwriteProtectionNumber", 2817);
  b.open("Tracks");
  // 0: a group.
  b.open_track("GroupTrack", 10, "Drums").open("DeviceChain").mixer(1.0).close().close();
  // 1: a drum rack with a Drum Cell playing a sample.
  b.open_track("MidiTrack", 11, "Beat", 10).open("DeviceChain").open("DeviceChain").open("Devices");
  b.open_device("DrumGroupDevice", 0).open("Branches").open("DrumBranch", {{"Id", "0"}});
  b.open("Name").value("EffectiveName", "Kick").close();
  b.open("DeviceChain").open("MidiToAudioDeviceChain").open("Devices");
  b.open_device("DrumCell", 0).open("UserSample").open("Value").sample_ref(FileRefSpec::at("/Kits/kick.wav"), 22050, 44100).close().close().close();
  // Six closes end the branch's Devices and its two chain elements, then DrumBranch, Branches and
  // the rack. The next four end the track's own Devices, both DeviceChain elements and the track.
  b.close().close().close().close().close().close();
  b.close().close().close().close();
  // 2: an audio track with a session clip.
  b.open_track("AudioTrack", 12, "Loop").open("DeviceChain").mixer(1.0);
  b.open("MainSequencer").open("ClipSlotList").open("ClipSlot").open("ClipSlot").open("Value");
  b.audio_clip(1, 0, 4, "Break", FileRefSpec::at("/Loops/break.wav"));
  b.close().close().close().close().close().close().close();
  // 3: plug-ins of three formats and nested racks, with an arrangement clip.
  b.open_track("MidiTrack", 13, "Lead").open("DeviceChain").open("DeviceChain").open("Devices");
  b.open_device("PluginDevice", 0).vst2_desc(1483109208, "Serum", 2, "", serum).close();
  b.open_device("AudioEffectGroupDevice", 1).value("MacroDisplayNames.0", "Space").open("Branches");
  b.open("AudioEffectBranch", {{"Id", "0"}}).open("Name").value("EffectiveName", "Outer").close();
  b.open("DeviceChain").open("AudioToAudioDeviceChain").open("Devices");
  // The number given to open_device starts again at 0 inside a branch, whereas the model numbers
  // devices through the whole set: this inner rack is device 4.
  b.open_device("AudioEffectGroupDevice", 0).open("Branches").open("AudioEffectBranch", {{"Id", "0"}});
  b.open("Name").value("EffectiveName", "Inner").close();
  b.open("DeviceChain").open("AudioToAudioDeviceChain").open("Devices").open_device("Reverb", 0).close().close().close().close();
  // Closes only the inner rack, so the plug-in that follows lands beside it in the outer rack's
  // chain.
  b.close().close().close();
  b.open_device("PluginDevice", 1).vst3_desc({1450000000, -1, 0, 16}, "Pro EQ", 0).close();
  b.close().close().close().close().close().close();
  b.open_device("AuPluginDevice", 2).au_desc(1635083896, 1886679930, 1313423952, "Echo", "Vendor").close();
  b.close().close();
  b.open("MainSequencer").open("Sample").open("ArrangerAutomation").open("Events");
  b.midi_clip(2, 8, 24, "Melody", melody);
  b.close().close().close().close();
  b.close().close();
  // 4: a return track.
  b.open_track("ReturnTrack", 14, "A-Reverb").close();
  b.close();
  // The arguments 124.0 and 201 are where the expected tempo and time signature come from; the
  // signature is 4/4 and keeps 201 as its third value.
  b.open("MainTrack").open("DeviceChain").mixer(1.0, 0, true, 124.0, 201).close().close();
  b.open("Locators").open("Locators").open("Locator", {{"Id", "0"}}).value("Time", 16.0).value("Name", "Drop").close().close().close();

  testing_support::TempDir tmp;
  const auto path = b.write(tmp / "Whole.als");
  auto read = reader::parse_file(path, reader::ParseOptions::scanner());
  ASSERT_TRUE(read) << read.error().message();
  const model::ProjectModel& m = *read;

  model::ProjectModel want;
  // The modification time is copied from the result, so only the path, file name and size are
  // really compared.
  want.source = {path.string(), "Whole.als", std::filesystem::file_size(path), m.source.mtime};
  want.version = version::LiveVersion::from_attrs({{"MajorVersion", "5"}, {"MinorVersion", "12.0_12049"},
                                                    {"SchemaChangeCount", "3"}, {"Creator", "Ableton Live 12.0.5"}, {"Revision", "abc"}});
  want.set.tempo = 124.0;
  want.set.time_signature = model::TimeSignature{4, 4, 201};
  want.set.overwrite_protection_number = 2817;
  want.set.locators = {model::Locator{"Drop", std::nullopt, 16.0, false}};
  // The arrangement clip ends at beat 24, later than the locator at 16 and the session clip's end
  // at 4. At 124 beats a minute that is about 11.6 seconds.
  want.set.length_beats = 24.0;
  want.set.length_seconds = 24.0 * 60 / 124;

  using K = model::TrackKind;
  want.tracks = {track(0, K::Group, "Drums", 10, -1, {}, true), track(1, K::Midi, "Beat", 11, 10, {0}, false),
                 track(2, K::Audio, "Loop", 12, -1, {}, true), track(3, K::Midi, "Lead", 13, -1, {}, false),
                 track(4, K::Return, "A-Reverb", 14, -1, {}, false), track(5, K::Main, "", -1, -1, {}, true)};
  // Nested devices count towards their track: here the rack and the cell inside it.
  want.tracks[1].device_count = 2;
  want.tracks[2].clip_count = 1;
  // Serum, the outer rack, the inner rack, Reverb, Pro EQ and Echo.
  want.tracks[3].device_count = 6;
  want.tracks[3].clip_count = 1;
  // The helper gives every track a colour, but the main track is expected to have none.
  want.tracks[5].color.reset();
  want.tracks[5].volume_db = 0.0;

  // Devices, racks before what they hold.
  auto drums = device(0, "DrumGroupDevice", 1);
  drums.rack->chains = {model::Chain{"Kick", std::nullopt}};
  auto cell = device(1, "DrumCell", 1, 0, 0);
  auto serum_dev = device(2, "PluginDevice", 3);
  model::PluginInfo vst2;
  vst2.format = model::PluginFormat::Vst2;
  vst2.unique_id = 1483109208;
  // The four bytes of the id read as characters: 1483109208 is 0x58667358, which spells XfsX.
  vst2.unique_id_code = "XfsX";
  vst2.program_number = 0;
  vst2.name = "Serum";
  vst2.path = "/Library/Audio/Plug-Ins/VST/Serum.vst";
  vst2.instrument = 1;
  vst2.dev_identifier = "device:vst:instr:1483109208?n=Serum";
  serum_dev.plugin = vst2;
  // The expected preset is decoded from the same bytes by the library's own reader, so this
  // comparison shows that the state arrived whole. The literal name checked at the end of the test
  // guards the decoding itself.
  serum_dev.plugin_preset =
      plugin_preset::Reader::for_vst2_id(1483109208)->read_hex_capped(testing_support::hex_lines(serum), plugin_preset::Reader::live_set_cap);
  auto outer = device(3, "AudioEffectGroupDevice", 3);
  outer.rack->macro_names = {"Space"};
  outer.rack->chains = {model::Chain{"Outer", std::nullopt}};
  auto inner = device(4, "AudioEffectGroupDevice", 3, 3, 0);
  inner.rack->chains = {model::Chain{"Inner", std::nullopt}};
  auto reverb = device(5, "Reverb", 3, 4, 0);
  // Parent 3, not 4: this plug-in follows the inner rack in the outer chain. Its index comes after
  // Reverb's because a rack's contents are numbered before its next sibling.
  auto eq = device(6, "PluginDevice", 3, 3, 0);
  model::PluginInfo vst3;
  vst3.format = model::PluginFormat::Vst3;
  vst3.name = "Pro EQ";
  vst3.instrument = 0;
  // The four signed numbers joined as 32-bit hex words: 1450000000 is 566d3e80, -1 is ffffffff, 0
  // is 00000000 and 16 is 00000010. The class id below holds the same digits with dashes.
  vst3.vst3_uid = "566d3e80ffffffff0000000000000010";
  vst3.vst3_class_id = "566d3e80-ffff-ffff-0000-000000000010";
  vst3.dev_identifier = "device:vst3:audiofx:566d3e80-ffff-ffff-0000-000000000010";
  eq.plugin = vst3;
  auto echo = device(7, "AuPluginDevice", 3);
  model::PluginInfo au;
  au.format = model::PluginFormat::Au;
  au.name = "Echo";
  au.vendor = "Vendor";
  au.instrument = 0;
  // Each code is its number's four bytes as text, so 1635083896 (0x61756678) is aufx. The device
  // identifier below lists the three numbers in the reverse order.
  au.au_codes = model::AuCodes{"aufx", "ptsz", "NIBP", 1635083896, 1886679930, 1313423952};
  au.dev_identifier = "device:au:audiofx:1313423952:1886679930:1635083896";
  echo.plugin = au;
  want.devices = {drums, cell, serum_dev, outer, inner, reverb, eq, echo};

  // Clips.
  model::Clip loop(0, false, model::ClipLocation::Session);
  loop.track_idx = 2;
  loop.start = 0.0;
  loop.end = 4.0;
  loop.name = "Break";
  // An index into the sample uses: the drum cell's sample on the earlier track takes 0.
  loop.audio->sample_use = 1;
  loop.audio->warp_markers = 2;
  loop.audio->warped = true;
  loop.audio->warp_mode = 4;
  loop.audio->pitch_coarse = -3;
  model::Clip mel(1, true, model::ClipLocation::Arrangement);
  mel.track_idx = 3;
  mel.start = 8.0;
  mel.end = 24.0;
  // Loop bounds count from the clip's own start, so a clip from beat 8 to 24 loops over 0 to 16.
  mel.loop_start = 0.0;
  mel.loop_end = 16.0;
  mel.loop_on = true;
  mel.name = "Melody";
  mel.color = 5;
  // A reference into mel, which is copied into want.clips further down; changes to mi after that
  // copy would not reach the expected clip.
  auto& mi = *mel.midi;
  mi.note_count = 8;
  for (int key : {60, 62, 64, 65, 67, 69, 71, 72}) {
    // Keys 60 and 72 share class 0, which ends at 2; the other six classes of the scale end at 1.
    mi.weighted_classes[static_cast<std::size_t>(key % 12)] += 1.0;
    mi.note_classes[static_cast<std::size_t>(key % 12)] += 1.0;
  }
  mi.bass_classes = mi.note_classes;
  mi.bass_classes[0] += 2;  // bars 0 (60 at 0) and 1 (67 at 4): lowest keys 60 and 67
  // Together with the lines around it, this adds one count for each bar's lowest note: class 0
  // goes from 2 to 3 and class 7 from 1 to 2.
  mi.bass_classes[0] -= 1;
  mi.bass_classes[7] += 1;
  mi.lowest_key = 60;
  mi.highest_key = 72;
  mi.distinct_keys = 8;
  want.clips = {loop, mel};

  want.sample_uses = {sample_use(0, "/Kits/kick.wav", model::SampleRole{model::SampleRole::Kind::DrumCell, {}}, std::nullopt, 1, 22050, 44100),
                      sample_use(1, "/Loops/break.wav", model::SampleRole{model::SampleRole::Kind::Clip, {}}, 0, std::nullopt, 44100, 44100)};

  want.midi.note_count = 8;
  want.midi.pitch_weights = mi.weighted_classes;
  want.midi.key_input.all = mi.weighted_classes;
  want.midi.key_input.tonal = mi.bass_classes;
  // The divisor is the sum of the bass counts, 8 notes plus 2 bar basses, so C has a share of 0.3,
  // G 0.2 and the other five scale notes 0.1 each.
  for (std::size_t k = 0; k < 12; ++k) want.midi.key_input.tonal_shares[k] = mi.bass_classes[k] / 10.0;
  // The expected key comes from the same detector, so comparing it tests the input gathered by the
  // reader; the literal label below pins the answer.
  want.midi.key = keydetect::detect_ensemble(want.midi.key_input);
  ASSERT_TRUE(want.midi.key);
  EXPECT_EQ(want.midi.key->label, "C Major");

  // Part by part first, so a difference is easy to find.
  EXPECT_EQ(m.source, want.source);
  EXPECT_EQ(m.version, want.version);
  EXPECT_EQ(m.set, want.set);
  // Sizes are asserted, not just expected, because the loops index both lists.
  ASSERT_EQ(m.tracks.size(), want.tracks.size());
  for (std::size_t i = 0; i < want.tracks.size(); ++i) EXPECT_EQ(m.tracks[i], want.tracks[i]) << "track " << i;
  ASSERT_EQ(m.devices.size(), want.devices.size());
  for (std::size_t i = 0; i < want.devices.size(); ++i) {
    const auto& got = m.devices[i];
    const auto& exp = want.devices[i];
    EXPECT_EQ(got, exp) << "device " << i;
    EXPECT_EQ(got.plugin, exp.plugin) << "device " << i;
    EXPECT_EQ(got.plugin_preset, exp.plugin_preset) << "device " << i;
    EXPECT_EQ(got.rack, exp.rack) << "device " << i;
    // The expected devices never set param_print or canonical, so a read with the scanner options
    // must leave both as constructed.
    EXPECT_EQ(got.param_print, exp.param_print) << "device " << i;
    EXPECT_EQ(got.canonical, exp.canonical) << "device " << i;
  }
  ASSERT_EQ(m.clips.size(), want.clips.size());
  for (std::size_t i = 0; i < want.clips.size(); ++i) EXPECT_EQ(m.clips[i], want.clips[i]) << "clip " << i;
  EXPECT_EQ(m.sample_uses, want.sample_uses);
  EXPECT_EQ(m.issues, want.issues);
  EXPECT_EQ(m.midi, want.midi);
  // Catches a difference in any compared field that the checks above do not name.
  EXPECT_EQ(m, want);
  ASSERT_TRUE(m.devices[2].plugin_preset);
  EXPECT_EQ(m.devices[2].plugin_preset->name, "Growl Bass");
}

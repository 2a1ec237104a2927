/*
 * Pins the fixed texts, numeric enum values and default field values of the model types, with no
 * file or reader involved. The first two tests compare enumerators and sample roles with literal
 * strings, so a renamed text fails here. The last two build fresh records and check which fields
 * start out filled, empty or at a marker value such as -1 or 2.
 */
#include <gtest/gtest.h>

#include "als_core/model.hpp"

using namespace als_core::model;

TEST(Model, StoredTextsOfKinds) {
  const std::pair<TrackKind, std::string_view> tracks[] = {
      {TrackKind::Audio, "audio"}, {TrackKind::Midi, "midi"}, {TrackKind::Group, "group"},
      {TrackKind::Return, "return"}, {TrackKind::Main, "main"}, {TrackKind::PreHear, "pre_hear"},
  };
  for (const auto& [kind, expected] : tracks) EXPECT_EQ(text(kind), expected);
  // The array lists the kinds in declaration order, so its index doubles as the expected number:
  // Audio must be 0 and PreHear 5. Reordering the enum or inserting a kind before the last one
  // breaks this.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<int>(tracks[i].first), i);

  EXPECT_EQ(text(DeviceKind::Native), "native");
  EXPECT_EQ(text(DeviceKind::Rack), "rack");
  EXPECT_EQ(text(DeviceKind::MaxForLive), "max_for_live");
  EXPECT_EQ(text(DeviceKind::Plugin), "plugin");

  EXPECT_EQ(text(PluginFormat::Vst2), "vst2");
  EXPECT_EQ(text(PluginFormat::Vst3), "vst3");
  EXPECT_EQ(text(PluginFormat::Au), "au");

  const std::pair<ResolveMethod, std::string_view> methods[] = {
      {ResolveMethod::absolute, "absolute"},       {ResolveMethod::relative, "relative"},
      {ResolveMethod::legacy_path, "legacy_path"}, {ResolveMethod::name_search, "name_search"},
      {ResolveMethod::live_pack, "live_pack"},     {ResolveMethod::unresolved, "unresolved"},
  };
  // Text and number are checked together, so unresolved must be both "unresolved" and 5.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(label(methods[i].first), methods[i].second);
    EXPECT_EQ(static_cast<int>(methods[i].first), i);
  }
}

TEST(Model, SampleRoleTexts) {
  using K = SampleRole::Kind;
  // The parentheses around the braced value are required: without them the preprocessor would
  // split the macro argument at the comma inside the braces.
  EXPECT_EQ((SampleRole{K::Clip, {}}).text(), "clip");
  EXPECT_EQ((SampleRole{K::Simpler, {}}).text(), "simpler");
  EXPECT_EQ((SampleRole{K::Sampler, {}}).text(), "sampler");
  EXPECT_EQ((SampleRole{K::DrumCell, {}}).text(), "drum_cell");
  EXPECT_EQ((SampleRole{K::Freeze, {}}).text(), "freeze");
  EXPECT_EQ(SampleRole::other("InstrumentImpulse").text(), "other:InstrumentImpulse");
  EXPECT_EQ(SampleRole{}.text(), "unknown");
}

TEST(Model, NewClipHoldsTheRecordOfItsKind) {
  // The second argument picks the record: true fills midi and leaves audio empty, false does the
  // reverse.
  const Clip midi(3, true, ClipLocation::Arrangement);
  EXPECT_EQ(midi.idx, 3u);
  EXPECT_TRUE(midi.is_midi);
  EXPECT_EQ(midi.location, ClipLocation::Arrangement);
  ASSERT_TRUE(midi.midi.has_value());
  EXPECT_EQ(*midi.midi, MidiClipInfo{});
  EXPECT_FALSE(midi.audio.has_value());
  // The MIDI record exists from the start, but its notes stay absent until something sets them.
  EXPECT_FALSE(midi.midi->notes.has_value());
  EXPECT_TRUE(midi.name.empty());
  EXPECT_FALSE(midi.disabled);

  const Clip audio(0, false, ClipLocation::Session);
  ASSERT_TRUE(audio.audio.has_value());
  EXPECT_EQ(audio.audio->warp_markers, 0u);
  EXPECT_FALSE(audio.audio->sample_use.has_value());
  EXPECT_FALSE(audio.midi.has_value());
  // One field that tests true is enough to fail this line.
  EXPECT_FALSE(audio.start || audio.end || audio.scale || audio.color || audio.time_signature);
}

TEST(Model, FreshRecordsCarryTheReadersDefaults) {
  EXPECT_EQ(Track{}.track_id, -1);
  EXPECT_EQ(Track{}.group_id, -1);
  EXPECT_EQ(PluginInfo{}.instrument, 2);  // unknown until read
  EXPECT_EQ(PresetRef{}.modified, 2);     // undecided until resolution
  EXPECT_EQ(FileRefInfo{}.form, 3);       // a reference with nothing in it

  const Issue issue("unknown_version", "MinorVersion attribute missing or unparsable");
  EXPECT_EQ(issue.code, "unknown_version");
  EXPECT_EQ(issue.message, "MinorVersion attribute missing or unparsable");

  ProjectModel model;
  EXPECT_TRUE(model.tracks.empty() && model.devices.empty() && model.clips.empty());
  EXPECT_FALSE(model.midi.key.has_value());
  EXPECT_FALSE(model.version.translator.has_value());
}

// Reading whole Live Sets built in code: set level, tracks, clips, notes,
// sample uses and file references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "als_core/reader.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core;
using testing_support::FileRefSpec;
using testing_support::LiveSetBuilder;
using testing_support::NoteSpec;
using Role = model::SampleRole::Kind;

namespace {

// Sends the text through the same gzip and file path as a real set. The temporary directory lives
// until the return value has been built, so the file still exists while it is being read.
std::expected<model::ProjectModel, error::AlsError> parse_text(const std::string& doc,
                                                                reader::ParseOptions opts = reader::ParseOptions::scanner()) {
  testing_support::TempDir tmp;
  return reader::parse_file(testing_support::write_gzip(tmp / "Set.als", doc), opts);
}

// A failed parse is reported without stopping the test, and the caller then gets an empty model.
// Tests therefore assert a vector's size before they index into it.
model::ProjectModel parse(LiveSetBuilder& b, reader::ParseOptions opts = reader::ParseOptions::scanner()) {
  auto m = parse_text(b.document(), opts);
  EXPECT_TRUE(m) << (m ? "" : m.error().message());
  return m ? std::move(*m) : model::ProjectModel{};
}

// A main track element with a tempo, a time signature and optional tempo automation.
void main_track(LiveSetBuilder& b, const char* element, double tempo, long long ts,
                const std::vector<std::pair<double, double>>& tempo_events = {}, long long target = 8) {
  b.open(element, {});
  b.open("AutomationEnvelopes").open("Envelopes");
  // Writes one envelope and closes all it opened, so calls can follow one another inside
  // "Envelopes". Events are written in the order given, which lets a test supply them unsorted.
  auto envelope = [&](long long pointee, const std::vector<std::pair<double, double>>& events) {
    b.open("AutomationEnvelope", {{"Id", "0"}}).open("EnvelopeTarget").value("PointeeId", pointee).close();
    b.open("Automation").open("Events");
    int id = 0;
    for (const auto& [t, v] : events)
      b.xml().leaf("FloatEvent", {{"Id", std::to_string(id++)}, {"Time", testing_support::XmlWriter::number(t)},
                                  {"Value", testing_support::XmlWriter::number(v)}});
    b.close().close().close();
  };
  envelope(999, {{0, 1}, {1, 2}, {2, 3}});  // some other parameter
  // The envelopes come before the mixer, so a reader going through the document in order meets the
  // events before it learns which target id belongs to the tempo. The same id has to be passed to
  // the envelope and to the mixer below for the two to match.
  if (!tempo_events.empty()) envelope(target, tempo_events);
  b.close().close();
  b.open("DeviceChain").mixer(1.0, 0, true, tempo, ts, target).close();
  b.close();
}

}  // namespace

TEST(SetReader, MainTrackOldAndNewNamesGiveTempoAndTimeSignature) {
  for (const char* element : {"MasterTrack", "MainTrack"}) {
    LiveSetBuilder b;
    main_track(b, element, 128.5, 201);
    const auto m = parse(b);
    EXPECT_EQ(m.set.tempo, 128.5) << element;
    ASSERT_TRUE(m.set.time_signature) << element;
    // The encoded value holds the numerator less one as its remainder by 99, and the power of two
    // of the denominator as its quotient. 201 is 2 * 99 + 3, which gives 4 over 2^2, or 4/4.
    EXPECT_EQ(m.set.time_signature->numerator, 4);
    EXPECT_EQ(m.set.time_signature->denominator, 4u);
    EXPECT_EQ(m.set.time_signature->encoded, 201);
    ASSERT_EQ(m.tracks.size(), 1u);
    EXPECT_EQ(m.tracks[0].kind, model::TrackKind::Main);
    EXPECT_FALSE(m.set.tempo_automation);  // only the other parameter was automated
  }
  // The edges of the encoding: 0 is 1/1, 105 is 99 + 6 and so 7/2, and 494 is 4 * 99 + 98 and so
  // 99/16. 495 would need the next denominator, 32, and is refused, as is a negative value; both
  // leave the signature absent without failing the parse.
  struct Case {
    long long encoded;
    std::optional<std::pair<int, unsigned>> want;
  } cases[] = {{0, std::pair{1, 1u}}, {99 + 6, std::pair{7, 2u}}, {494, std::pair{99, 16u}}, {495, std::nullopt}, {-1, std::nullopt}};
  for (const auto& c : cases) {
    LiveSetBuilder b;
    main_track(b, "MainTrack", 120, c.encoded);
    const auto m = parse(b);
    if (!c.want) {
      EXPECT_FALSE(m.set.time_signature) << c.encoded;
      continue;
    }
    ASSERT_TRUE(m.set.time_signature) << c.encoded;
    EXPECT_EQ(m.set.time_signature->numerator, c.want->first);
    EXPECT_EQ(m.set.time_signature->denominator, c.want->second);
  }
}

TEST(SetReader, TempoAutomationChosenByPointee) {
  // 600 events in descending time: the first 512 are kept, then sorted.
  std::vector<std::pair<double, double>> events;
  // Event i lies at time 600 - i, with values cycling from 100 to 149. The last event gets 100
  // more, 100 + 49 + 100 = 249, so it alone can set the maximum, and it lies beyond the 512 that
  // are stored.
  for (int i = 0; i < 600; ++i) events.emplace_back(600 - i, 100 + (i % 50) + (i == 599 ? 100 : 0));
  LiveSetBuilder b;
  main_track(b, "MainTrack", 120, 201, events);
  const auto m = parse(b);
  ASSERT_TRUE(m.set.tempo_automation);
  const auto& ta = *m.set.tempo_automation;
  // Count, minimum and maximum cover all the events read, while the stored list is capped. The
  // truncated flag tells a user of the list that it is shorter than the count.
  EXPECT_EQ(ta.count, 600u);
  EXPECT_TRUE(ta.truncated);
  ASSERT_EQ(ta.events.size(), 512u);
  EXPECT_EQ(ta.events.front().time, 89);   // the 512th event read lies at time 600 - 511
  EXPECT_EQ(ta.events.back().time, 600);
  EXPECT_TRUE(std::is_sorted(ta.events.begin(), ta.events.end(), [](auto& x, auto& y) { return x.time < y.time; }));
  EXPECT_EQ(ta.min, 100);
  EXPECT_EQ(ta.max, 249);  // the last event, never stored, still counts

  // A single event is a constant value, so it isn't reported as automation.
  LiveSetBuilder one;
  main_track(one, "MainTrack", 120, 201, {{0, 120}});
  EXPECT_FALSE(parse(one).set.tempo_automation);
}

TEST(SetReader, OldestLayoutKeepsTempoAndTimeSignatureInArrangementLanes) {
  constexpr double kBefore = LiveSetBuilder::kBeforeSong;
  // Each row gives the lane events for the tempo, the encoded signature and what should come out.
  // One tempo event sets the tempo without counting as automation; 200 is 2 * 99 + 2, hence 3/4. A
  // missing or unusable lane leaves its own value absent and doesn't disturb the other one.
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> tempo;
    std::optional<long long> ts;
    std::optional<double> want_tempo;
    std::optional<std::pair<int, unsigned>> want_ts;
    std::uint32_t want_automation;  // events counted, 0 for none
  } cases[] = {
      {"plain", {{kBefore, 69.7}}, 201, 69.7, std::pair{4, 4u}, 0},
      {"three-four", {{kBefore, 138}}, 200, 138, std::pair{3, 4u}, 0},
      // Written out of order: the value before the song is still the tempo.
      {"automated", {{16, 90}, {kBefore, 70}, {32, 110}}, 201, 70, std::pair{4, 4u}, 3},
      {"no tempo lane", {}, 201, std::nullopt, std::pair{4, 4u}, 0},
      {"bad time signature", {{kBefore, 120}}, 495, 120, std::nullopt, 0},
  };
  // Live 8 keeps the main track's mixer in "MasterChain"; a lane layout under
  // "DeviceChain" is read as well.
  for (const char* chain : {"MasterChain", "DeviceChain"}) {
    for (const auto& c : cases) {
      const std::string what = std::string(c.what) + " in " + chain;
      LiveSetBuilder b = std::string_view(chain) == "MasterChain" ? LiveSetBuilder::live8() : LiveSetBuilder("9.7_178", "Ableton Live 9.7.7");
      // The mixer is written as lanes here, so tempo and signature have to come from events and
      // not from the plain values that main_track writes.
      b.open("MasterTrack", {}).value("LomId", 0).open(chain).lane_mixer(1.0, c.tempo, c.ts).close().close();
      const auto m = parse(b);
      EXPECT_EQ(m.set.tempo, c.want_tempo) << what;
      // Presence is asserted before the values are compared, because reading an empty optional
      // below would be undefined.
      ASSERT_EQ(m.set.time_signature.has_value(), c.want_ts.has_value()) << what;
      if (c.want_ts) {
        EXPECT_EQ(m.set.time_signature->numerator, c.want_ts->first) << what;
        EXPECT_EQ(m.set.time_signature->denominator, c.want_ts->second) << what;
      }
      ASSERT_EQ(m.set.tempo_automation.has_value(), c.want_automation != 0) << what;
      if (c.want_automation) {
        const auto& ta = *m.set.tempo_automation;
        // The event before the song supplies the tempo and is also one of the three counted, so 70
        // is the minimum as well.
        EXPECT_EQ(ta.count, c.want_automation);
        EXPECT_EQ(ta.min, 70);
        EXPECT_EQ(ta.max, 110);
        EXPECT_TRUE(std::is_sorted(ta.events.begin(), ta.events.end(), [](auto& x, auto& y) { return x.time < y.time; }));
      }
    }
  }
  // Lanes on a track other than the main one give neither tempo nor time signature.
  LiveSetBuilder both;
  main_track(both, "MainTrack", 128, 201);
  both.open("Tracks").open_track("AudioTrack", 3, "A");
  both.open("DeviceChain").lane_mixer(1.0, {{kBefore, 99}}, 2).close().close();
  both.open_track("AudioTrack", 4, "B").open("MasterChain").lane_mixer(1.0, {{kBefore, 99}}, 2).close().close().close();
  const auto m = parse(both);
  EXPECT_EQ(m.set.tempo, 128);
  ASSERT_TRUE(m.set.time_signature);
  EXPECT_EQ(m.set.time_signature->numerator, 4);
}

// Live 8 writes a track's name only as its "UserName"; without an
// "EffectiveName" the track takes that. A later set's effective name stands,
// even beside a different user name.
TEST(SetReader, Live8TrackNamesAreTheirUserNames) {
  LiveSetBuilder b = LiveSetBuilder::live8();
  b.open("Tracks");
  // Raw text is used to give a track whose "Name" holds no "EffectiveName" at all, with line
  // breaks between the elements.
  b.xml().raw("<AudioTrack Id=\"3\">\n<Name><UserName Value=\"Tapping\" /><Annotation Value=\"\" /></Name>\n</AudioTrack>\n");
  b.open_live8_track("GroupTrack", 4, "Drums").close();
  b.open_live8_track("MidiTrack", 5, "").close();
  b.open_track("AudioTrack", 6, "Kick", std::nullopt, "Old Name").close();
  b.close();
  const auto m = parse(b);
  ASSERT_EQ(m.tracks.size(), 4u);
  EXPECT_EQ(m.tracks[0].name, "Tapping");
  EXPECT_EQ(m.tracks[0].user_name, "Tapping");
  EXPECT_EQ(m.tracks[1].name, "Drums");
  EXPECT_EQ(m.tracks[2].name, "");  // no name of either kind
  // An empty user name is stored as absent, while the track's name itself stays an empty string.
  EXPECT_FALSE(m.tracks[2].user_name);
  EXPECT_EQ(m.tracks[3].name, "Kick");
}

TEST(SetReader, TracksTheirFieldsSendsAndGroups) {
  LiveSetBuilder b;
  b.open("Tracks");
  // The last two arguments are the id of the enclosing group and the user name. Ids 10, 11 and 12
  // nest group in group in track, which is what the group path of "Kick" is checked against below.
  b.open_track("GroupTrack", 10, "Drums", std::nullopt, "Perc Bus");
  b.open("DeviceChain").mixer(0.5, -0.25, false).close().close();
  b.open_track("GroupTrack", 11, "Inner", 10);
  b.close();
  b.open_track("AudioTrack", 12, "Kick", 11);
  b.open("DeviceChain");
  b.open("Mixer");
  b.xml().manual("Volume", 1.0).manual("Pan", 0.0).manual("Speaker", true);
  b.open("Sends");
  // The enabled flag is written beside "Send" in this holder and inside it in the next one; both
  // places are read. The third holder is empty and still counts as a send, with no value.
  b.open("TrackSendHolder", {{"Id", "-3"}}).open("Send").value("Manual", 0.5).close().value("EnabledByUser", false).close();
  b.open("TrackSendHolder").open("Send").value("Manual", 0.25).value("EnabledByUser", true).close().close();
  b.open("TrackSendHolder", {{"Id", "7"}}).close();
  b.close();
  b.close();
  b.open("AudioOutputRouting").value("Target", "AudioOut/Main").close();
  b.open("MidiInputRouting").value("Target", "").close();
  b.close();
  // Automation of a non-main track is skipped unread.
  b.open("AutomationEnvelopes").open("Envelopes").open("AutomationEnvelope").close().close().close();
  b.close();
  // This track names group 14 before that group appears in the document, so a group path can't be
  // settled while the track is being read. It needs the ids of tracks that come later.
  b.open_track("MidiTrack", 13, "Cycle", 14).close();
  b.open_track("GroupTrack", 14, "Self", 14).close();
  b.open_track("ReturnTrack", 15, "A-Reverb").close();
  // The pre-listening track isn't stored: the tracks counted below are the six written before it.
  b.xml().raw("<PreHearTrack><Name><EffectiveName Value=\"x\"/></Name></PreHearTrack>\n");
  b.close();
  const auto m = parse(b);
  ASSERT_EQ(m.tracks.size(), 6u);
  // Other records refer to tracks by this position, so it has to match the place in the vector and
  // not the id from the set.
  for (std::size_t i = 0; i < m.tracks.size(); ++i) EXPECT_EQ(m.tracks[i].idx, i);
  const auto& drums = m.tracks[0];
  EXPECT_EQ(drums.kind, model::TrackKind::Group);
  EXPECT_EQ(drums.user_name, "Perc Bus");
  // The mixer's speaker switch is the reverse of muted: off here means muted, and on for "Kick"
  // means not muted.
  EXPECT_EQ(drums.muted, true);
  EXPECT_EQ(drums.pan, -0.25);
  // The stored volume is a linear gain and the model holds decibels: 20 * log10(0.5) is about
  // -6.0206, and a gain of 1 is exactly 0.
  EXPECT_NEAR(*drums.volume_db, -6.0206, 1e-4);
  EXPECT_EQ(drums.track_id, 10);
  const auto& kick = m.tracks[2];
  EXPECT_EQ(kick.name, "Kick");
  EXPECT_FALSE(kick.user_name);  // empty counts as absent
  EXPECT_EQ(kick.muted, false);
  EXPECT_EQ(kick.volume_db, 0.0);
  EXPECT_EQ(kick.audio_output, "AudioOut/Main");
  EXPECT_FALSE(kick.midi_input);
  EXPECT_EQ(kick.color, 3);
  // Outermost group first, given as positions in the track list. The ids 10 and 11 become 0 and 1.
  EXPECT_EQ(kick.group_path, (std::vector<std::size_t>{0, 1}));
  ASSERT_EQ(kick.sends.size(), 3u);
  // A negative or missing id falls back to the position among the sends, which gives 0 and 1 here;
  // a usable id such as 7 is kept.
  EXPECT_EQ(kick.sends[0].id, 0);  // "Id" -3: its position
  EXPECT_EQ(kick.sends[0].value, 0.5);
  EXPECT_EQ(kick.sends[0].enabled, false);
  EXPECT_EQ(kick.sends[1].id, 1);  // no "Id"
  EXPECT_EQ(kick.sends[1].enabled, true);
  EXPECT_EQ(kick.sends[2].id, 7);
  EXPECT_FALSE(kick.sends[2].value);
  // A group naming itself gives a bounded path, not a hang.
  EXPECT_EQ(m.tracks[3].group_path.size(), 32u);
  EXPECT_EQ(m.tracks[5].kind, model::TrackKind::Return);
  EXPECT_FALSE(m.set.tempo);  // no main track
  EXPECT_FALSE(m.set.length_seconds);
}

TEST(SetReader, SetLevelValuesAndLocators) {
  LiveSetBuilder b;
  b.value("OverwriteProtectionNumber", 2817).value("Annotation", "").value("InKey", true).value("GlobalQuantisation", 4);
  b.open("Transport").value("LoopOn", true).value("LoopStart", 8.0).value("LoopLength", 16.0).value("CurrentTime", 3.5).close();
  b.open("Scenes").open("Scene").close().open("Scene").close().open("Scene").close().close();
  b.open("Locators").open("Locators");
  // Passing no time leaves the "Time" element out altogether, which differs from writing a 0. Such
  // a locator is placed at time 0.
  auto locator = [&](std::optional<double> time, const char* name) {
    b.open("Locator", {{"Id", "0"}});
    if (time) b.value("Time", *time);
    b.value("Name", name).value("Annotation", "").value("IsSongStart", false).close();
  };
  locator(8, "Drop");
  locator(std::nullopt, "Start");
  locator(8, "Second at eight");
  locator(2, "Intro");
  b.close().close();
  b.open("ScaleInformation").value("RootNote", 9).value("Name", "Minor").close();
  // The groove pool's clips are no clips of the set.
  b.open("GroovePool").open("Grooves").open("Groove").midi_clip(1, 0, 4, "Groove", {{60, {NoteSpec{}}}}).close().close().close();
  const auto m = parse(b);
  EXPECT_EQ(m.set.overwrite_protection_number, 2817);
  EXPECT_FALSE(m.set.annotation);
  EXPECT_EQ(m.set.in_key, true);
  EXPECT_EQ(m.set.global_quantisation, 4);
  EXPECT_EQ(m.set.loop_on, true);
  EXPECT_EQ(m.set.loop_start, 8.0);
  EXPECT_EQ(m.set.loop_length, 16.0);
  EXPECT_EQ(m.set.current_time, 3.5);
  EXPECT_EQ(m.set.scene_count, 3u);
  std::vector<std::string> names;
  for (const auto& l : m.set.locators) names.push_back(l.name);
  // Sorted by time, and the two locators at 8 keep their document order, so the sort has to be
  // stable. "Start" has no time of its own and comes first at 0.
  EXPECT_EQ(names, (std::vector<std::string>{"Start", "Intro", "Drop", "Second at eight"}));
  EXPECT_EQ(m.set.locators[0].time, 0);
  ASSERT_TRUE(m.set.scale);
  EXPECT_EQ(m.set.scale->root_name, "A");
  EXPECT_TRUE(m.clips.empty());
  EXPECT_TRUE(m.issues.empty());  // 12.0_12049 is a known schema
}

TEST(SetReader, MidiNotesKeyTracksAndTheKeySums) {
  // The worked example: key 60, notes at 0 (1 beat, 127) and 5 (2 beats, 63.5).
  LiveSetBuilder b;
  b.open("Tracks").open_track("MidiTrack", 1, "Keys");
  b.open("DeviceChain").open("MainSequencer").open("ClipSlotList").open("ClipSlot").open("ClipSlot").open("Value");
  // Only two of these notes count. The third note of key 60 and the one of key 62 are disabled,
  // and keys 128 and -1 lie outside the MIDI range of 0 to 127.
  b.midi_clip(1, 0, 8, "Example",
              {{60, {NoteSpec{0, 1, 127}, NoteSpec{5, 2, 63.5}, NoteSpec{6, 1, 100, false}}},
               {128, {NoteSpec{0, 1, 100}}},
               {-1, {NoteSpec{0, 1, 100}}},
               {62, {NoteSpec{1, 1, 100, false}}}});
  b.close().close().close().close().close().close().close();
  auto opts = reader::ParseOptions::scanner();
  const auto m = parse(b, opts);
  ASSERT_EQ(m.clips.size(), 1u);
  const auto& c = m.clips[0];
  EXPECT_EQ(c.location, model::ClipLocation::Session);
  EXPECT_EQ(c.track_idx, 0u);
  ASSERT_TRUE(c.midi);
  const auto& mi = *c.midi;
  EXPECT_EQ(mi.note_count, 2u);
  // Each note adds its length times its velocity over 127: 1 * 127 / 127 plus 2 * 63.5 / 127 is 1
  // + 1. Both belong to pitch class 0, as 60 is a multiple of 12.
  EXPECT_DOUBLE_EQ(mi.weighted_classes[0], 2.0);
  EXPECT_EQ(mi.note_classes[0], 2);
  // One for each note and one more for the lowest note of each bar. With bars of 4 beats, the
  // notes at 0 and 5 fall in different bars and each is the lowest there, so 2 + 2.
  EXPECT_EQ(mi.bass_classes[0], 4);
  EXPECT_EQ(mi.distinct_keys, 1);  // the all-disabled key 62 is not counted
  EXPECT_EQ(mi.lowest_key, 60);
  EXPECT_EQ(mi.highest_key, 60);
  EXPECT_FALSE(mi.notes);  // not kept by the scanner's options
  EXPECT_EQ(m.tracks[0].clip_count, 1u);
  EXPECT_EQ(m.midi.note_count, 2u);
  EXPECT_FALSE(m.midi.key);  // fewer than 8 notes
  // The set's sums come from the clip's: `all` takes the weighted classes, and `tonal` takes the
  // counts that include the bass bonus. With one pitch class sounding, that class has the whole
  // share.
  EXPECT_EQ(m.midi.key_input.all[0], 2.0);
  EXPECT_EQ(m.midi.key_input.tonal[0], 4.0);
  EXPECT_EQ(m.midi.key_input.tonal_shares[0], 1.0);
}

TEST(SetReader, BarLengthFromTheClipTimeSignatureAndKeptNotes) {
  // A bar lasts numerator * 4 / denominator beats, so 3/4 gives 3 and 3/0, read as 3/1, gives 12.
  // The sums in the table are the three notes of key 65 plus the number of bars that hold notes.
  struct Case {
    std::optional<std::pair<int, int>> ts;
    double bass;  // notes at 0, 3.5, 7: one bar each or fewer
  } cases[] = {
      {std::nullopt, 3 + 2},            // bars of 4: bar 0 (0, 3.5), bar 1 (7)
      {std::pair{3, 4}, 3 + 3},         // bars of 3: 0, 1, 2
      {std::pair{3, 0}, 3 + 1},         // denominator 0 counts as 1: bars of 12
      {std::pair{0, 4}, 3 + 2},         // numerator 0: bars of 4
  };
  for (const auto& c : cases) {
    LiveSetBuilder b;
    b.open("Tracks").open_track("MidiTrack", 1, "Lead").open("DeviceChain").open("MainSequencer").open("ClipSlotList");
    // The notes are listed latest first, and key 65 before key 64, so the order expected below can
    // come only from sorting.
    b.midi_clip(1, 0, 8, "C", {{65, {NoteSpec{7, 1, 100}, NoteSpec{3.5, 1, 100}, NoteSpec{0, 1, 100}}}, {64, {NoteSpec{3.5, 1, 90}}}},
                c.ts);
    reader::ParseOptions opts = reader::ParseOptions::scanner();
    // The scanner's options drop the notes once they are summed, so they have to be asked for
    // here.
    opts.keep_notes = true;
    const auto m = parse(b, opts);
    ASSERT_EQ(m.clips.size(), 1u);
    const auto& mi = *m.clips[0].midi;
    // Keys 65 and 64 fall in classes 5 and 4, and adding both makes the sum independent of which
    // is lowest in a bar. The extra 1 is the note of key 64. Without a signature, four notes over
    // two bars give 6.
    EXPECT_EQ(mi.bass_classes[5] + mi.bass_classes[4], c.bass + 1) << (c.ts ? c.ts->first : -1);
    ASSERT_TRUE(mi.notes);
    // By time, then key; equal time and key keep document order.
    std::vector<std::pair<double, int>> order;
    for (const auto& n : *mi.notes) order.emplace_back(n.time, n.key);
    EXPECT_EQ(order, (std::vector<std::pair<double, int>>{{0, 65}, {3.5, 64}, {3.5, 65}, {7, 65}}));
    if (c.ts) {
      // The clip keeps the signature as written, zeros included. The fallbacks apply to the bar
      // length alone.
      EXPECT_EQ(m.clips[0].time_signature, (std::pair<std::int32_t, std::int32_t>{c.ts->first, c.ts->second}));
    }
  }
}

TEST(SetReader, ArrangementLengthDrumTracksAndKeyDetection) {
  LiveSetBuilder b;
  main_track(b, "MainTrack", 120, 201);
  b.open("Tracks");
  // A C major scale of 8 notes on a melodic track, in the arrangement.
  std::vector<std::pair<int, std::vector<NoteSpec>>> scale;
  int i = 0;
  // One note per beat over 8 beats, which makes two bars of 4. Their lowest keys are 60 and 67, so
  // just one bass bonus goes to class 0.
  for (int key : {60, 62, 64, 65, 67, 69, 71, 72}) scale.push_back({key, {NoteSpec{double(i++), 1, 100}}});
  b.open_track("MidiTrack", 1, "Keys").open("DeviceChain").open("MainSequencer").open("Sample").open("ArrangerAutomation").open("Events");
  // The clip runs from beat 16 to beat 48, and its end sets the length of the arrangement. At a
  // tempo of 120 a beat lasts half a second, hence 24 seconds.
  b.midi_clip(1, 16, 48, "Melody", scale);
  b.close().close().close().close().close().close();
  // On a track whose name holds a drum word: counted in `all` only.
  b.open_track("MidiTrack", 2, "BD Hats").open("DeviceChain").open("MainSequencer").open("ClipSlotList");
  b.midi_clip(2, 0, 4, "Beat", {{37, {NoteSpec{0, 1, 100}}}});
  b.close().close().close().close();
  // Low, narrow and few keys: looks like a drum part even on a track named Keys.
  b.open_track("MidiTrack", 3, "Keys 2").open("DeviceChain").open("MainSequencer").open("ClipSlotList");
  b.midi_clip(3, 0, 4, "Low", {{36, {NoteSpec{0, 1, 100}}}, {44, {NoteSpec{1, 1, 100}}}});
  b.close().close().close().close();
  // Inside a group whose user name says percussion.
  b.open_track("GroupTrack", 4, "Group", std::nullopt, "Perc Bus").close();
  b.open_track("MidiTrack", 5, "Synth", 4).open("DeviceChain").open("MainSequencer").open("ClipSlotList");
  b.midi_clip(4, 0, 4, "Grouped", {{70, {NoteSpec{0, 1, 100}}}});
  b.close().close().close().close();
  b.close();
  const auto m = parse(b);
  EXPECT_EQ(m.set.length_beats, 48.0);
  EXPECT_EQ(m.set.length_seconds, 24.0);
  EXPECT_EQ(m.clips[0].location, model::ClipLocation::Arrangement);
  // Every clip counts here, drum parts included: 8 + 1 + 2 + 1.
  EXPECT_EQ(m.midi.note_count, 12u);
  EXPECT_EQ(m.midi.key_input.all[1], 1.0 * 100 / 127);  // key 37 counts in `all`
  EXPECT_EQ(m.midi.key_input.tonal[1], 0.0);            // but not in `tonal`
  // The low clip's key 36 is also in class 0, so a total of 3 shows that this clip was left out
  // too.
  EXPECT_EQ(m.midi.key_input.tonal[0], 2.0 + 1.0);      // 60 and 72 plus the bar's lowest (60)
  EXPECT_EQ(m.midi.key_input.tonal[10], 0.0);           // the grouped "Perc Bus" clip
  EXPECT_EQ(m.midi.key_input.tonal[8], 0.0);            // 44 of the low clip
  ASSERT_TRUE(m.midi.key);
  EXPECT_EQ(m.midi.key->label, "C Major");
}

TEST(SetReader, FreezeClipsAndSampleRoles) {
  LiveSetBuilder b;
  b.open("Tracks").open_track("AudioTrack", 1, "Loop");
  b.open("DeviceChain").open("MainSequencer").open("ClipSlotList").open("ClipSlot").open("ClipSlot").open("Value");
  b.audio_clip(1, 0, 4, "Break", FileRefSpec::at("/Samples/break.wav"));
  b.close().close().close().close();
  b.close();
  // The sequencer holding frozen audio uses the same slot layout as the main one, so the enclosing
  // element alone tells a frozen clip from a real one. Its sample is recorded while the clip
  // itself is dropped.
  b.open("FreezeSequencer").open("ClipSlotList").open("ClipSlot").open("ClipSlot").open("Value");
  b.audio_clip(2, 0, 4, "Frozen", FileRefSpec::at("/Freeze/Loop.wav"));
  b.close().close().close().close().close();
  b.close().close();
  b.open_track("MidiTrack", 2, "Beat").open("DeviceChain").open("DeviceChain").open("Devices");
  // Devices are numbered in the order they open, nested ones included: the rack is 0, the drum
  // cell 1, the simpler 2 and the last instrument 3.
  b.open_device("DrumGroupDevice", 0).open("Branches").open("DrumBranch", {{"Id", "0"}});
  b.open("DeviceChain").open("MidiToAudioDeviceChain").open("Devices");
  // The duration is the sample count divided by the rate: 22050 / 44100 is half a second. The
  // simpler below gets a rate of 0, which leaves the duration absent in place of a division by
  // zero.
  b.open_device("DrumCell", 0).open("UserSample").open("Value").sample_ref(FileRefSpec::at("/Kits/kick.wav"), 22050, 44100).close().close().close();
  b.open_device("OriginalSimpler", 1).open("Player").open("MultiSampleMap").open("SampleParts").open("MultiSamplePart");
  b.sample_ref(FileRefSpec::at("/Kits/snare.wav"), 1000, 0);
  b.close().close().close().close().close();
  // A device without a role of its own keeps its element name in the role text, after "other:".
  b.open_device("InstrumentVector", 2).sample_ref(FileRefSpec::at("/Kits/wave.wav")).close();
  b.close().close().close();
  b.close().close().close();
  b.close().close().close().close();
  b.close();
  // A reference directly in the set, outside any track or device.
  b.open("SomeList").sample_ref(FileRefSpec::at("/Loose.wav")).close();
  const auto m = parse(b);
  ASSERT_EQ(m.clips.size(), 1u);  // the frozen clip is not a clip
  EXPECT_EQ(m.tracks[0].clip_count, 1u);
  ASSERT_EQ(m.sample_uses.size(), 6u);
  const auto& clip_use = m.sample_uses[0];
  EXPECT_EQ(clip_use.role.kind, Role::Clip);
  // The link runs both ways, from the use to the clip and from the clip's audio part to the use,
  // so the two indexes have to agree.
  EXPECT_EQ(clip_use.clip_idx, 0u);
  EXPECT_EQ(clip_use.duration_seconds, 1.0);
  EXPECT_EQ(m.clips[0].audio->sample_use, 0u);
  EXPECT_EQ(m.clips[0].audio->warp_markers, 2u);
  EXPECT_EQ(m.clips[0].audio->pitch_coarse, -3);
  EXPECT_EQ(m.sample_uses[1].role.kind, Role::Freeze);
  EXPECT_EQ(m.sample_uses[1].file.path, "/Freeze/Loop.wav");
  EXPECT_EQ(m.sample_uses[2].role.kind, Role::DrumCell);
  // The innermost device that encloses the reference owns the sample, so this is the cell and not
  // the rack around it.
  EXPECT_EQ(m.sample_uses[2].device_idx, 1u);
  EXPECT_EQ(m.sample_uses[2].duration_seconds, 0.5);
  EXPECT_EQ(m.sample_uses[3].role.kind, Role::Simpler);
  EXPECT_EQ(m.sample_uses[3].device_idx, 2u);
  EXPECT_FALSE(m.sample_uses[3].duration_seconds);  // a rate of 0
  EXPECT_EQ(m.sample_uses[4].role.text(), "other:InstrumentVector");
  EXPECT_EQ(m.sample_uses[5].role.kind, Role::Unknown);
  for (std::size_t i = 0; i < m.sample_uses.size(); ++i) EXPECT_EQ(m.sample_uses[i].idx, i);
  ASSERT_EQ(m.devices.size(), 4u);
  // The parent is the rack, and the chain index is the position of the branch within it.
  EXPECT_EQ(m.devices[1].parent_idx, 0u);
  EXPECT_EQ(m.devices[1].chain_idx, 0u);
  EXPECT_EQ(m.devices[3].track_idx, 1u);
  // Devices nested in a rack count towards the track as well.
  EXPECT_EQ(m.tracks[1].device_count, 4u);
}

TEST(SetReader, FileReferenceForms) {
  // A path alone gives form 0, a path together with data gives 2, and an empty reference gives 3.
  // The rows without a path but with something else give 1.
  struct Case {
    FileRefSpec spec;
    std::uint8_t form;
    std::optional<std::string> relative;
    std::optional<std::string> pick;
  } cases[] = {
      {FileRefSpec::at("/a.wav"), 0, std::nullopt, "/a.wav"},
      {FileRefSpec::at("/a.wav").with_data(std::string("\x01\x02\x03\x04")), 2, std::nullopt, "/a.wav"},
      {FileRefSpec{}.with_relative("Samples/a.wav"), 1, "Samples/a.wav", "Samples/a.wav"},
      {FileRefSpec{}.with_elements({"Samples", "Imported"}).with_name("kick.wav"), 1, "Samples/Imported/kick.wav", "Samples/Imported/kick.wav"},
      {FileRefSpec{}.with_name("only.wav"), 1, std::nullopt, std::nullopt},
      {FileRefSpec{}, 3, std::nullopt, std::nullopt},
      {FileRefSpec{}.with_data(testing_support::utf16le("C:\\Sounds\\kick.wav") + std::string("\0\0", 2)), 1, std::nullopt, "C:/Sounds/kick.wav"},
  };
  for (const auto& c : cases) {
    LiveSetBuilder b;
    // The enclosing element is one the reader has no rule for, which shows that a sample reference
    // is picked up wherever it lies in a track.
    b.open("Tracks").open_track("AudioTrack", 1, "T").open("Somewhere").sample_ref(c.spec).close().close().close();
    const auto m = parse(b);
    ASSERT_EQ(m.sample_uses.size(), 1u);
    const auto& f = m.sample_uses[0].file;
    EXPECT_EQ(f.form, c.form);
    EXPECT_EQ(f.relative_path, c.relative);
    // The full path comes first, then the relative one, which is joined from its folder elements
    // and the name if need be, and then a path found in the data. A bare name gives nothing, as it
    // doesn't say where the file lies.
    EXPECT_EQ(reader::fileref::pick_path(f), c.pick);
  }
}

TEST(FileRef, LegacyDataKinds) {
  // Feeds the bytes to the builder as lines of hex text, the way they stand in a set, without a
  // document around them. finish() takes the builder over, so each call starts with a new one.
  auto data_of = [](const std::string& bytes) {
    reader::fileref::FileRefBuilder b;
    reader::fileref::on_text(b, testing_support::hex_lines(bytes));
    return reader::fileref::finish(std::move(b)).data;
  };
  const auto path = data_of(testing_support::utf16le("C:\\Sounds\\kick.wav"));
  ASSERT_TRUE(path);
  EXPECT_EQ(path->kind, 0);
  EXPECT_EQ(path->path, "C:/Sounds/kick.wav");
  // The length is that of the raw data, not of the text: 18 characters of two bytes each. In the
  // path the backslashes have become slashes.
  EXPECT_EQ(path->len, 36u);
  // The literals are split because a hex escape takes in every hex digit that follows, and the D
  // of "Drive" is one. The first 5 is rejected, since the byte after it isn't printable; the
  // second one gives "Drive". "x" has a length of 1, below the minimum of 2, so it is passed over.
  const auto alias = data_of(std::string("\0\0\0\x05", 4) + "\x05" "Drive" "\x01" "x" "\x08" "kick.wav");
  ASSERT_TRUE(alias);
  EXPECT_EQ(alias->kind, 1);
  EXPECT_EQ(alias->names, (std::vector<std::string>{"Drive", "kick.wav"}));
  const auto one = data_of("\x07");
  ASSERT_TRUE(one);
  // Kind 2 is what remains when the bytes give neither a path (0) nor any names (1).
  EXPECT_EQ(one->kind, 2);
  const auto control = data_of(testing_support::utf16le("a/b\x01"));
  EXPECT_EQ(control->kind, 2);  // a control character is no path
  EXPECT_FALSE(data_of(""));     // no bytes: no data
  // 65 is one above the longest length accepted, so the search moves past it a byte at a time and
  // finds nothing more.
  EXPECT_EQ(reader::fileref::pascal_strings({2, 'a', 'b', 65, 'c'}), (std::vector<std::string>{"ab"}));
}

// A multisample part's own settings are passed over whatever their form:
// only its sample reference is read, and the depth limit still holds for the
// start tags passed over.
TEST(SetReader, MultisamplePartsReadOnlyTheirSampleReference) {
  // The part lies 8 levels deep plus `wrap`.
  auto set = [](std::size_t wrap, const std::string& part) {
    std::string doc = "<Ableton MajorVersion=\"5\" MinorVersion=\"11.0_433\"><LiveSet>";
    for (std::size_t i = 0; i < wrap; ++i) doc += "<W>";
    doc += "<Devices><OriginalSimpler Id=\"0\"><Player><MultiSampleMap><SampleParts><MultiSamplePart Id=\"0\">" + part +
           "</MultiSamplePart></SampleParts></MultiSampleMap></Player></OriginalSimpler></Devices>";
    for (std::size_t i = 0; i < wrap; ++i) doc += "</W>";
    return doc + "</LiveSet></Ableton>";
  };
  const std::string ref =
      "<SampleRef><FileRef><Path Value=\"/Kits/kick.wav\"/></FileRef><DefaultDuration Value=\"22050\"/>"
      "<DefaultSampleRate Value=\"44100\"/></SampleRef>";
  // The inner "KeyRange" has the same name as the one around it, so skipping has to count levels
  // and can't stop at the first matching end tag. The comment and the stray text must not end the
  // skipping either.
  const std::string part =
      "\n\t<LomId Value=\"0\"/>\n\t<KeyRange><Min Value=\"1\"/><KeyRange><Max/></KeyRange></KeyRange><!-- note -->" + ref +
      "<SampleWarpProperties><WarpMarkers><WarpMarker Id=\"0\" SecTime=\"0.5\"/></WarpMarkers></SampleWarpProperties>"
      "stray text<SlicePoints><SlicePoint TimeInSeconds=\"0.1\" Rank=\"0\"/></SlicePoints>";
  // Two parts in a row show that reading resumes at the right place after the first one.
  const auto m = parse_text(set(2, part + part));
  ASSERT_TRUE(m) << m.error().message();
  ASSERT_EQ(m->sample_uses.size(), 2u);
  for (const auto& use : m->sample_uses) {
    EXPECT_EQ(reader::fileref::pick_path(use.file), "/Kits/kick.wav");
    EXPECT_EQ(use.role.kind, Role::Simpler);
    EXPECT_EQ(use.duration_seconds, 0.5);
  }
  // A part 1,024 deep: its empty children are read, a child's start tag is too deep.
  EXPECT_TRUE(parse_text(set(1016, "<LomId Value=\"0\"/><Name Value=\"x\"/>")));
  // With 1016 wrappers the part is at depth 1024, so the start tag of "KeyRange" would be level
  // 1025. In the case after this, one wrapper fewer puts "KeyRange" at 1024, which is still
  // allowed, and its empty children add no level.
  const auto deep = parse_text(set(1016, "<LomId Value=\"0\"/><KeyRange><Min/></KeyRange>"));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "the set is damaged: its elements nest more than 1024 deep");
  EXPECT_TRUE(parse_text(set(1015, "<KeyRange><Min/><Max/></KeyRange><LomId Value=\"0\"/>")));
  // A child left open names itself.
  const std::string open_child = set(2, "<KeyRange><Min/>");
  // The text is cut just before the part's end tag, while "KeyRange" is still open. Ending in the
  // middle of skipped content is an error, unlike a document that ends among elements being read.
  const auto cut = parse_text(open_child.substr(0, open_child.find("</MultiSamplePart>")));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message(), "xml error: unexpected end of input: the end tag of skipped <KeyRange> is missing");
}

// A session slot's empty children are passed over: clips, wherever they lie
// in the slot and however they are written, are still read.
TEST(SetReader, SessionSlotsKeepEveryClip) {
  const auto m = parse_text(
      "<Ableton MajorVersion=\"5\" MinorVersion=\"11.0_433\"><LiveSet><Tracks><MidiTrack Id=\"1\"><DeviceChain><MainSequencer>"
      "<ClipSlotList><ClipSlot Id=\"0\">\n<LomId Value=\"0\" />\n<AudioClip Id=\"5\" Time=\"0\"/>\n<HasStop Value=\"true\" />"
      "<ClipSlot><Value><MidiClip Id=\"1\" Time=\"0\"><Name Value=\"Hook\"/></MidiClip></Value></ClipSlot>"
      "<Stray><MidiClip Id=\"2\" Time=\"0\"/></Stray><NeedRefreeze Value=\"true\" /></ClipSlot><ClipSlot Id=\"1\"/>"
      "</ClipSlotList></MainSequencer></DeviceChain></MidiTrack></Tracks></LiveSet></Ableton>");
  ASSERT_TRUE(m) << m.error().message();
  // An empty audio clip directly in the slot, the named clip in its usual place and an empty one
  // under an element with no rule of its own, in document order. The second slot is empty and adds
  // nothing.
  ASSERT_EQ(m->clips.size(), 3u);
  EXPECT_EQ(m->tracks[0].clip_count, 3u);
  EXPECT_EQ(m->clips[1].name, "Hook");
  for (const auto& c : m->clips) EXPECT_EQ(c.location, model::ClipLocation::Session);
}

// Alias records are mostly zero bytes, which the search passes over many at a
// time: it must find what a byte-by-byte search finds, wherever strings lie.
TEST(SetReader, AliasStringsWhereverTheyLie) {
  // The plain form of the search that the fast one has to match. A string is a length byte from 2
  // to 64 followed by that many printable bytes, all within the data. A match is stepped over
  // whole, so results can't overlap; anything else moves on by one byte.
  auto byte_by_byte = [](const std::vector<std::uint8_t>& bytes) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < bytes.size();) {
      const std::size_t n = bytes[i];
      // The bounds check comes first, and the loop below stops as soon as it fails, so no byte
      // past the end is read.
      bool ok = n >= 2 && n <= 64 && i + 1 + n <= bytes.size();
      for (std::size_t k = 0; ok && k < n; ++k) ok = bytes[i + 1 + k] >= 0x20 && bytes[i + 1 + k] <= 0x7E;
      if (ok) {
        out.emplace_back(reinterpret_cast<const char*>(bytes.data() + i + 1), n);
        i += 1 + n;
      } else {
        ++i;
      }
    }
    return out;
  };
  // A fixed seed gives the same data on every run, so the round number printed on a failure is
  // enough to reproduce it. The upper bits are used because the low bits of such a generator
  // repeat after short periods.
  unsigned x = 7;
  auto next = [&] { return (x = x * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> bytes(next() % 200);
    for (auto& b : bytes) {
      // Nine in sixteen bytes are zero. One in sixteen is 1 to 3 and another is 63 to 65, on
      // either side of the length limits, and the rest take any value.
      const unsigned pick = next() % 16;
      // Zero bytes, lengths at and around the bounds, printable and other bytes.
      b = pick < 9 ? 0 : pick == 9 ? static_cast<std::uint8_t>(1 + next() % 3) : pick == 10 ? static_cast<std::uint8_t>(63 + next() % 3)
                                                                             : static_cast<std::uint8_t>(next());
    }
    // A real string now and then, at any offset.
    if (bytes.size() > 10 && round % 2) {
      // Leaves at least 6 bytes after the length byte. With 11 bytes the highest offset is 4, and
      // the name is then cut to 6 characters, so that the length written matches what follows and
      // the copy stays inside the vector.
      const std::size_t at = next() % (bytes.size() - 6);
      const std::string name = "kick.wav";
      bytes[at] = static_cast<std::uint8_t>(std::min<std::size_t>(name.size(), bytes.size() - at - 1));
      for (std::size_t k = 0; k < bytes[at]; ++k) bytes[at + 1 + k] = static_cast<std::uint8_t>(name[k]);
    }
    EXPECT_EQ(reader::fileref::pascal_strings(bytes), byte_by_byte(bytes)) << round;
  }
}

TEST(SetReader, VersionIssues) {
  // An unfamiliar version is an issue on the model and not an error, so each of these sets still
  // has to parse. 11.0_500 is older than the 12.0 schemas but newer than the last known 11.0 one,
  // so it is read with the rules of 11.0_436.
  struct Case {
    std::string minor;
    std::vector<model::Issue> want;
  } cases[] = {
      {"12.0_12049", {}},
      {"9.0_300", {{"older_than_known_schema", "Live translator 9.0_300 is older than the oldest known schema"}}},
      {"13.0_1", {{"unsupported_version_partial", "Live translator 13.0_1 is newer than the newest known schema; parsed with 12.0_12402 rules"}}},
      {"11.0_500", {{"unsupported_version_partial", "Live translator 11.0_500 is newer than the newest known schema; parsed with 11.0_436 rules"}}},
      {"", {{"unknown_version", "MinorVersion attribute missing or unparsable"}}},
      {"garbage", {{"unknown_version", "MinorVersion attribute missing or unparsable"}}},
  };
  for (const auto& c : cases) {
    LiveSetBuilder b(c.minor);
    EXPECT_EQ(parse(b).issues, c.want) << c.minor;
  }
}

TEST(SetReader, LongTextsAreCutAtACharacterBoundary) {
  // The limit is 1024 bytes, which would fall between the two bytes of the last character. The
  // whole character is dropped, leaving 1023. The track name of 2000 single-byte characters is cut
  // at exactly 1024.
  const std::string name = std::string(1023, 'a') + "\xC3\xA9";  // 1,025 bytes, the last character two bytes long
  LiveSetBuilder b;
  b.open("Tracks").open_track("MidiTrack", 1, std::string(2000, 'n')).open("DeviceChain").open("MainSequencer").open("ClipSlotList");
  b.midi_clip(1, 0, 4, name, {});
  b.close().close().close().close().close();
  const auto m = parse(b);
  EXPECT_EQ(m.clips[0].name, std::string(1023, 'a'));
  EXPECT_EQ(m.tracks[0].name.size(), 1024u);
}

TEST(ParseFile, ContainerAndDocumentErrors) {
  testing_support::TempDir tmp;
  const auto opts = reader::ParseOptions::scanner();
  // Turns either outcome into text, so a file that is wrongly accepted shows up as "ok" in the
  // comparison.
  auto message = [&](const std::filesystem::path& p) {
    auto r = reader::parse_file(p, opts);
    return r ? std::string("ok") : r.error().message();
  };
  const auto empty = tmp.write("empty.als", "");
  EXPECT_EQ(message(empty), "file is empty (0 bytes): " + empty.string());
  const auto one = tmp.write("one.als", "\x1f");
  EXPECT_EQ(message(one), "io error at " + one.string() + ": failed to fill whole buffer");
  // These two bytes are the gzip signature, so this file passes the check that the one-byte file
  // fails and breaks only on decompression. Just the start of the message is compared, as the rest
  // comes from the layer below.
  EXPECT_TRUE(message(tmp.write("two.als", "\x1f\x8b")).starts_with("xml error: I/O error: "));
  EXPECT_EQ(message(testing_support::write_gzip(tmp / "other.als", "<Preset/>")), "not an Ableton Live set (no <Ableton> root element)");
  EXPECT_EQ(message(testing_support::write_gzip(tmp / "none.als", "<?xml version=\"1.0\"?>")),
            "not an Ableton Live set (no <Ableton> root element)");
  // The position is that of the wrong end tag: two start tags of 9 bytes each come before it.
  EXPECT_EQ(message(testing_support::write_gzip(tmp / "bad.als", "<Ableton><LiveSet></Ableton>")),
            "xml error: expected </LiveSet>, found </Ableton> at byte 18");
  // A complete stream that ends inside elements keeps what was read.
  LiveSetBuilder b;
  b.open("Tracks").open_track("AudioTrack", 1, "Cut short");
  // Takes the text as it stands, with "Tracks" and the track still open, so the compressed stream
  // is whole while the document inside it is not.
  const auto cut = testing_support::write_gzip(tmp / "cut.als", b.xml().str());
  auto m = reader::parse_file(cut, opts);
  ASSERT_TRUE(m) << m.error().message();
  ASSERT_EQ(m->tracks.size(), 1u);
  EXPECT_EQ(m->tracks[0].kind, model::TrackKind::Audio);
  EXPECT_EQ(m->source.path, cut.string());
  EXPECT_EQ(m->source.file_name, "cut.als");
  EXPECT_EQ(m->source.size, std::filesystem::file_size(cut));
  ASSERT_TRUE(m->source.mtime);
  // The file is written while the test runs, so only a lower bound can be checked.
  EXPECT_GT(*m->source.mtime, 1600000000u);
}

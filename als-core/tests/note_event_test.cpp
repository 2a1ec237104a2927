// The fields of a MIDI note, read from its attributes in every form Live and
// hand-edited files write them: the first of each name counts, and a broken
// attribute ends the list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "als_core/reader/clip.hpp"

using namespace als_core;
using reader::clip::NoteEvent;

namespace {

NoteEvent note(const char* attrs) {
  reader::clip::KeyTrackBuilder k;
  reader::clip::on_keytrack_start(k, "Notes/MidiNoteEvent", xml::Element{"MidiNoteEvent", attrs});
  return k.events.at(0);
}

}  // namespace

TEST(NoteEvent, FieldsInEveryForm) {
  struct Case {
    const char* attrs;
    double time, duration, velocity;
    bool enabled;
  } cases[] = {
      // The orders Live writes.
      {R"( Time="12.25" Duration="0.25" Velocity="100" OffVelocity="64" NoteId="5" IsEnabled="false" )", 12.25, 0.25, 100, false},
      {R"( Time="0.0625" Duration="1" Velocity="96.5" VelocityDeviation="0" OffVelocity="64" Probability="1" IsEnabled="true" NoteId="1" )",
       0.0625, 1, 96.5, true},
      {R"( Time="3" Duration="0.5" Velocity="80" IsEnabled="true" )", 3, 0.5, 80, true},
      // Missing fields keep their defaults; unparsable ones too.
      {R"( NoteId="1" )", 0, 0, 100, true},
      {R"( Time="x" Duration="" Velocity="loud" IsEnabled="maybe" )", 0, 0, 100, true},
      // The first of each name counts, even when it does not parse.
      {R"( Time="1" Time="2" Velocity="bad" Velocity="90" )", 1, 0, 100, true},
      // Long, exponent and referenced numbers go the general way.
      {R"( Time="0.33333333333333331" Duration="1e-1" Velocity="&#49;27" )", 0.33333333333333331, 0.1, 127, true},
      // Other white space and single quotes are read by the general walk.
      {" Time=\"2\"\tDuration='0.5'\nVelocity = \"70\" IsEnabled='false'", 2, 0.5, 70, false},
      // A broken attribute ends the list: what came before it counts. A bare
      // name is no break.
      {R"( Time="4" Duration="0.5"Velocity="70" IsEnabled="false")", 4, 0, 100, true},
      {R"( Time="4" Bare Velocity="70")", 4, 0, 70, true},
      {R"( Time="5" Duration="0.75" Velocity="64" IsEnabled="true" NoteId='7)", 5, 0.75, 64, true},
  };
  for (const auto& c : cases) {
    const NoteEvent n = note(c.attrs);
    EXPECT_EQ(n.time, c.time) << c.attrs;
    EXPECT_EQ(n.duration, c.duration) << c.attrs;
    EXPECT_EQ(n.velocity, c.velocity) << c.attrs;
    EXPECT_EQ(n.enabled, c.enabled) << c.attrs;
  }
  EXPECT_TRUE(std::signbit(note(R"( Time="-0")").time));
}

namespace {

std::vector<NoteEvent> general(std::string_view list) {
  reader::clip::KeyTrackBuilder k;
  const auto read = reader::clip::read_notes_general(k, list, error::kDepthLimit);
  EXPECT_TRUE(read) << list;
  return k.events;
}

bool same(const std::vector<NoteEvent>& a, const std::vector<NoteEvent>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].time != b[i].time || a[i].duration != b[i].duration || a[i].velocity != b[i].velocity || a[i].enabled != b[i].enabled)
      return false;
  return true;
}

}  // namespace

TEST(NoteList, TheOnePassReaderTakesLivesFormAndLeavesEveryOtherToTheGeneralReader) {
  const std::string live = "\n\t\t\t<MidiNoteEvent Time=\"12.604166666666671\" Duration=\"0.23958333333333215\" Velocity=\"100\" "
                           "OffVelocity=\"64\" IsEnabled=\"true\" />\n\t\t\t<MidiNoteEvent Time=\"13\" Duration=\"0.5\" "
                           "Velocity=\"80\" OffVelocity=\"64\" NoteId=\"2\" IsEnabled=\"false\" />\n\t\t";
  struct Case {
    std::string list;
    bool fast;       // taken by the one-pass reader
    std::size_t notes;
  } cases[] = {
      {live, true, 2},
      {"", true, 0},
      {"\n\t\t", true, 0},
      // Live 11's attributes, numbers of every length and sign, a value
      // holding a reference, repeated names: read in place, as the general
      // reader reads them.
      {"<MidiNoteEvent Time=\"123456789.12345678901234567\" Duration=\"+.5\" Velocity=\"-0\" VelocityDeviation=\"0\" "
       "OffVelocity=\"64\" Probability=\"1\" IsEnabled=\"false\" NoteId=\"3\" />",
       true, 1},
      {"<MidiNoteEvent Time=\"1&#46;5\" Duration=\"1e2\" Velocity=\"\" IsEnabled=\"maybe\"/>", true, 1},
      {"<MidiNoteEvent Time=\"2\" Time=\"3\" Velocity=\"x\" Velocity=\"5\" IsEnabled=\"false\" IsEnabled=\"true\" />", true, 1},
      {"<MidiNoteEvent Time=\"0." + std::string(80, '0') + "1\" Duration=\"1" + std::string(80, '0') + "\" />", true, 1},
      {"<MidiNoteEvent  Time=\"1\"   Duration=\"2\"    />", true, 1},
      // Each of these leaves Live's form somewhere: the general reader reads them.
      {live + "<!-- edited -->", false, 2},
      {"<MidiNoteEvent Time=\"1\"></MidiNoteEvent>", false, 1},
      {"<MidiNoteEvent\tTime=\"1\" />", false, 1},
      {"<MidiNoteEvent Time='1' />", false, 1},
      {"<MidiNoteEvent Time=\"1\" X=\"a>b\" Duration=\"2\" />", false, 1},
      {"<MidiNoteEvent Time=\"1\" X=\"/>\" Duration=\"2\" />", false, 1},
      {"<MidiNoteEvent Time=\"1\"/>stray text", false, 1},
      {"<Other Time=\"1\" /><MidiNoteEvent Time=\"2\" />", false, 1},
      {"<Wrap><MidiNoteEvent Time=\"2\" /></Wrap>", false, 0},  // only the list's own notes count
      {"<MidiNoteEvent Time=\"1\" OffVelocity=\"6>4\" />", false, 1},
      {"<MidiNoteEvent Time=\"1\" / >", false, 1},
      {"<MidiNoteEvent Time=\"1\"Duration=\"2\" />", false, 1},
  };
  for (const auto& c : cases) {
    reader::clip::KeyTrackBuilder k;
    EXPECT_EQ(reader::clip::read_notes_fast(k, c.list), c.fast) << c.list;
    const auto events = general(c.list);
    EXPECT_EQ(events.size(), c.notes) << c.list;
    if (c.fast) EXPECT_TRUE(same(k.events, events)) << c.list;
    else EXPECT_TRUE(k.events.empty()) << c.list;  // nothing half-read is left behind
  }
  const auto notes = general(live);
  EXPECT_EQ(notes[0].time, 12.604166666666671);
  EXPECT_EQ(notes[0].duration, 0.23958333333333215);
  EXPECT_FALSE(notes[1].enabled);
}

TEST(NoteList, TheGeneralReaderKeepsTheDepthLimitAndReportsBrokenLists) {
  reader::clip::KeyTrackBuilder k;
  EXPECT_TRUE(reader::clip::read_notes_general(k, "<A><MidiNoteEvent /></A>", 2));
  const auto deep = reader::clip::read_notes_general(k, "<A><B /></A>", 1);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "the set is damaged: its elements nest more than 1024 deep");
  const auto broken = reader::clip::read_notes_general(k, "<MidiNoteEvent Time=\"1\"", error::kDepthLimit);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message().starts_with("xml error: ")) << broken.error().message();
}

// The fields of a MIDI note, read from its attributes in every form Live and
// hand-edited files write them: the first of each name counts, and a broken
// attribute ends the list.
#include <gtest/gtest.h>

#include <cmath>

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

#pragma once
// Clips, their MIDI key tracks and the sample references inside clips and
// sample-playing devices.

#include <bitset>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "als_core/error.hpp"
#include "als_core/model/clip.hpp"
#include "als_core/model/file_ref.hpp"
#include "als_core/reader/options.hpp"
#include "als_core/scale.hpp"
#include "als_core/xml.hpp"

namespace als_core::reader::clip {

struct ClipBuilder {
  model::Clip clip;
  std::bitset<128> keys;  // keys with an enabled note
  scale::ScaleAcc scale;
  std::optional<std::int64_t> ts_numerator;
  std::optional<std::int64_t> ts_denominator;
  std::map<std::int64_t, std::uint8_t> bar_lows;  // bar index -> lowest key starting in it
};

struct NoteEvent {
  double time = 0;
  double duration = 0;
  double velocity = 100;
  bool enabled = true;
};

struct KeyTrackBuilder {
  std::optional<std::int64_t> midi_key;
  std::vector<NoteEvent> events;
};

struct SampleRefBuilder {
  std::optional<std::int64_t> default_duration;  // sample frames
  std::optional<std::int64_t> last_mod_date;
  std::optional<std::uint32_t> sample_rate;
  std::optional<model::FileRefInfo> file;
};

// Elements below the clip element; 4 goes on, 5 skips.
Directive on_start(ClipBuilder& b, std::string_view rel, const xml::Element& el);
// Elements below "KeyTrack": 6 for its note list, else 4.
Directive on_keytrack_start(KeyTrackBuilder& k, std::string_view rel, const xml::Element& el);
// The notes of a key track's note list (the raw text between <Notes> and
// </Notes>) in the one form Live writes them: blanks and self-closing
// MidiNoteEvent tags whose attributes are written the plain way. False, with
// nothing added, for a list in any other form.
bool read_notes_fast(KeyTrackBuilder& k, std::string_view list);
// The same list in any form, event by event as the set reader reads any
// element; `room` is how many levels may still open below the list.
std::expected<void, error::AlsError> read_notes_general(KeyTrackBuilder& k, std::string_view list, std::size_t room);
// Folds one key's notes into the clip.
void absorb_keytrack(ClipBuilder& b, KeyTrackBuilder&& k, bool keep_notes);
// Elements below "SampleRef"; 4 or 5.
Directive on_sampleref_start(SampleRefBuilder& s, std::string_view rel, const xml::Element& el);
model::Clip finish_clip(ClipBuilder&& b);

}  // namespace als_core::reader::clip

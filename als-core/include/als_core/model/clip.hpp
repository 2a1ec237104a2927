#pragma once
// Audio and MIDI clips, in the session view and the arrangement, with the
// MIDI statistics that feed the set's key detection.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "als_core/model/key.hpp"

namespace als_core::model {

// Where a clip lives; an arrangement clip counts towards the set's length.
enum class ClipLocation : std::uint8_t { Session = 0, Arrangement = 1, Other = 2 };

struct Note {
  double time = 0;      // beats from the clip start
  double duration = 0;  // beats
  float velocity = 0;
  std::uint8_t key = 0;  // MIDI key 0 to 127

  bool operator==(const Note&) const = default;
};

struct AudioClipInfo {
  std::optional<std::size_t> sample_use;  // first sample reference read inside the clip
  std::optional<double> sample_volume;
  std::optional<std::int32_t> pitch_coarse;
  std::optional<std::int32_t> pitch_fine;
  std::uint32_t warp_markers = 0;
  std::optional<std::uint8_t> warp_mode;
  std::optional<bool> warped;
  std::optional<bool> markers_generated;

  bool operator==(const AudioClipInfo&) const = default;
};

struct MidiClipInfo {
  // Kept only when the reader is asked to keep notes: the enabled notes,
  // ordered by time, then key, then document order.
  std::optional<std::vector<Note>> notes;
  // Over enabled notes, by pitch class: duration × velocity / 127 (both clamped).
  PitchClasses weighted_classes{};
  PitchClasses note_classes{};  // enabled notes per pitch class
  // note_classes plus one for the lowest key starting in each bar.
  PitchClasses bass_classes{};
  std::uint32_t note_count = 0;  // enabled notes
  std::optional<std::uint8_t> lowest_key;
  std::optional<std::uint8_t> highest_key;
  std::uint8_t distinct_keys = 0;  // keys with at least one enabled note (0 to 128)

  bool operator==(const MidiClipInfo&) const = default;
};

struct Clip {
  std::optional<std::size_t> track_idx;
  std::optional<double> start;  // beats
  std::optional<double> end;
  std::optional<double> loop_start;
  std::optional<double> loop_end;
  std::string name;  // at most 1,024 bytes once the set is finished
  std::optional<ScaleInfo> scale;
  std::optional<std::int32_t> color;
  std::size_t idx = 0;                 // position in the model's clip list
  std::optional<AudioClipInfo> audio;  // present exactly for audio clips
  std::optional<MidiClipInfo> midi;    // present exactly for MIDI clips
  std::optional<std::pair<std::int32_t, std::int32_t>> time_signature;  // (numerator, denominator)
  bool is_midi = false;
  bool disabled = false;
  ClipLocation location = ClipLocation::Other;
  std::optional<bool> loop_on;
  std::optional<bool> in_key;

  Clip() = default;
  // An empty clip at position `idx`: every optional member absent, and an
  // empty MIDI or audio record as `is_midi` says.
  Clip(std::size_t clip_idx, bool midi_clip, ClipLocation clip_location);

  bool operator==(const Clip&) const = default;
};

}  // namespace als_core::model

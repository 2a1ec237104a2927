#pragma once
// The tracks of a set: audio, MIDI, group and return tracks and the main track.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace als_core::model {

// Stored values 0 to 5. The reader never produces PreHear: Live's pre-hear
// track is skipped.
enum class TrackKind : std::uint8_t { Audio = 0, Midi = 1, Group = 2, Return = 3, Main = 4, PreHear = 5 };

// "audio", "midi", "group", "return", "main" or "pre_hear", as the library stores it.
std::string_view text(TrackKind kind);

struct Send {
  std::optional<double> value;  // linear send level
  std::int64_t id = 0;          // the holder's "Id" when present and not negative, else its position
  std::optional<bool> enabled;

  bool operator==(const Send&) const = default;
};

struct Track {
  std::size_t idx = 0;  // position in the model's track list
  TrackKind kind = TrackKind::Audio;
  std::string name;  // effective name; at most 1,024 bytes once the set is finished
  std::optional<std::string> user_name;
  std::optional<std::string> annotation;
  std::optional<std::int32_t> color;
  std::int64_t track_id = -1;  // the element's "Id"; -1 when missing
  std::int64_t group_id = -1;  // -1 for "no group"
  // Positions of the enclosing group tracks, outermost first, at most 32.
  std::vector<std::size_t> group_path;
  std::optional<bool> muted;
  std::optional<bool> soloed;
  bool frozen = false;
  std::optional<bool> unfolded;
  std::optional<double> volume;     // linear gain
  std::optional<double> volume_db;  // 20 × log10(volume), volume > 0
  std::optional<double> pan;        // -1 left to 1 right
  std::optional<std::uint8_t> crossfade;
  std::optional<std::uint8_t> monitoring;
  std::optional<std::string> audio_input;
  std::optional<std::string> audio_output;
  std::optional<std::string> midi_input;
  std::optional<std::string> midi_output;
  std::vector<Send> sends;
  std::uint32_t device_count = 0;  // nested devices included
  std::uint32_t clip_count = 0;

  bool operator==(const Track&) const = default;
};

}  // namespace als_core::model

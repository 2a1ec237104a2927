#pragma once
// The two musical keys a set can carry: the scale the user typed into Live
// (`ScaleInfo`) and the key detected from its MIDI notes (`DetectedKey`),
// with the pitch-class vectors that detection works on.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace als_core::model {

// Twelve values indexed by pitch class, 0 = C up to 11 = B.
using PitchClasses = std::array<double, 12>;

// Live's scale setting of a set or a clip.
struct ScaleInfo {
  std::string root_name;                    // "C" … "B"
  std::string scale_name;                   // table name, or the name text as written
  std::optional<std::uint8_t> scale_index;  // present when the name was written as a number
  bool from_root = false;                   // root came from "Root" (true) or "RootNote" (false)
  std::uint8_t root = 0;                    // pitch class 0 to 11

  bool operator==(const ScaleInfo&) const = default;
};

enum class KeyMode : std::uint8_t { Major = 0, Minor = 1 };

struct DetectedKey {
  std::string tonic_name;  // pitch-class name of `tonic`
  std::string label;       // "{tonic_name} Major" or "{tonic_name} Minor"
  std::string method;      // the profile whose detection is reported ("bgate")
  double score = 0;
  double margin = 0;
  double confidence = 0;   // 0.73, 0.68 or 0.41
  KeyMode mode = KeyMode::Major;
  std::uint8_t tonic = 0;      // 0 to 11
  std::uint8_t agreement = 0;  // 0 to 9 votes agreeing with the reported key

  bool operator==(const DetectedKey&) const = default;
};

// The three profiles handed to key detection.
struct KeyInput {
  PitchClasses all{};           // weighted classes of enabled MIDI clips
  PitchClasses tonal{};         // bass classes of enabled, non-drum MIDI clips
  PitchClasses tonal_shares{};  // the same, each clip normalised to a total of 1

  bool operator==(const KeyInput&) const = default;
};

// MIDI totals of the whole set and the key detected from them.
struct MidiSummary {
  std::optional<DetectedKey> key;  // absent below 8 notes or when nothing is found
  std::uint64_t note_count = 0;    // enabled notes of every clip with MIDI information
  PitchClasses pitch_weights{};    // weighted classes summed over the same clips
  KeyInput key_input;

  bool operator==(const MidiSummary&) const = default;
};

}  // namespace als_core::model

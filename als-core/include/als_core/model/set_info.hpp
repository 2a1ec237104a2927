#pragma once
// Where a set was read from and its set-wide settings.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "als_core/model/key.hpp"

namespace als_core::model {

struct SourceInfo {
  std::string path;       // invalid UTF-8 replaced by U+FFFD
  std::string file_name;  // last component of path; empty when there is none
  std::uint64_t size = 0; // bytes; 0 when the metadata could not be read
  std::optional<std::uint64_t> mtime;  // whole seconds since 1970-01-01 UTC

  bool operator==(const SourceInfo&) const = default;
};

struct TimeSignature {
  std::uint16_t numerator = 4;     // 1 to 99
  std::uint32_t denominator = 4;   // 1, 2, 4, 8 or 16
  std::int64_t encoded = 201;      // as Live stores it, 0 to 494

  bool operator==(const TimeSignature&) const = default;
};

struct Locator {
  std::string name;  // empty when missing; at most 1,024 bytes once finished
  std::optional<std::string> annotation;
  double time = 0;  // beats
  bool is_song_start = false;

  bool operator==(const Locator&) const = default;
};

struct TempoEvent {
  double time = 0;  // beats
  double bpm = 0;

  bool operator==(const TempoEvent&) const = default;
};

// The main track's tempo automation, present only with at least 2 events.
struct TempoAutomation {
  std::vector<TempoEvent> events;  // at most 512, sorted by time
  double min = 0;                  // over every event read, stored or not
  double max = 0;
  std::uint32_t count = 0;         // events read
  bool truncated = false;          // fewer events stored than read

  bool operator==(const TempoAutomation&) const = default;
};

struct SetInfo {
  std::optional<double> tempo;  // beats per minute
  std::optional<TimeSignature> time_signature;
  std::optional<double> loop_start;   // beats
  std::optional<double> loop_length;  // beats
  std::optional<bool> loop_on;
  std::optional<double> current_time;    // play position when saved, beats
  std::optional<double> length_beats;    // greatest end of an arrangement clip
  std::optional<double> length_seconds;  // length_beats × 60 / tempo, tempo > 0
  std::optional<std::int64_t> global_quantisation;
  std::optional<std::int64_t> overwrite_protection_number;
  std::vector<Locator> locators;  // sorted by time, equal times in document order
  std::optional<TempoAutomation> tempo_automation;
  std::optional<ScaleInfo> scale;
  std::optional<std::string> annotation;
  std::uint32_t scene_count = 0;
  std::optional<bool> in_key;

  bool operator==(const SetInfo&) const = default;
};

}  // namespace als_core::model

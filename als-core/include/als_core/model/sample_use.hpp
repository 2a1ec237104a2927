#pragma once
// One use of an audio file by a clip or a device.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "als_core/model/file_ref.hpp"
#include "als_core/model/resolution.hpp"

namespace als_core::model {

// Why the set uses the file. `Other` carries the element name of the device
// that holds the reference.
struct SampleRole {
  enum class Kind : std::uint8_t { Clip, Simpler, Sampler, DrumCell, Freeze, Other, Unknown };

  Kind kind = Kind::Unknown;
  std::string device_class;  // only for `Other`

  static SampleRole other(std::string device_class) { return {Kind::Other, std::move(device_class)}; }

  // The text the library stores: "clip", "simpler", "sampler", "drum_cell",
  // "freeze", "other:" followed by the device's element name, or "unknown".
  std::string text() const;

  bool operator==(const SampleRole&) const = default;
};

struct SampleUse {
  std::optional<std::size_t> clip_idx;    // the clip the reference lies in
  std::optional<std::size_t> device_idx;  // the device the reference lies in
  FileRefInfo file;
  std::optional<std::int64_t> default_duration;  // sample frames
  std::optional<double> duration_seconds;        // default_duration ÷ sample_rate, rate not 0
  std::optional<std::int64_t> last_mod_date;     // as Live recorded it
  std::optional<Resolution> resolution;          // filled by resolution
  SampleRole role;
  std::optional<std::uint32_t> sample_rate;
  std::size_t idx = 0;  // position in the model's sample-use list

  bool operator==(const SampleUse&) const = default;
};

}  // namespace als_core::model

#pragma once
// The parameter fingerprint of one device: hashed (path, value) pairs that
// let a device be compared with its factory default without keeping texts.
//
// A device reader fills one print per built-in device: it calls `observe`
// with the path of every element below the device element that carries a
// value (names joined by "/", e.g. "Cutoff/Manual") and the value's text, and
// `finish` once the device element closes. `observe` itself drops paths that
// are not comparable, so asking `is_comparable_parameter` first is optional.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace als_core::device_params {

// Whether a parameter takes part in fingerprints: its path ends in a "Manual"
// element and passes through none of the view and bookkeeping elements.
bool is_comparable_parameter(std::string_view path);

// The published 64-bit FNV-1a hash of the bytes.
std::uint64_t fnv1a64(std::string_view bytes);

struct ParamPrint {
  // A device never keeps more pairs than this; later parameters are ignored.
  static constexpr std::size_t kMaxPairs = 4096;

  // (path hash, value hash), at most 4,096; sorted by path hash once finished.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  bool finished = false;

  // Adds one parameter, unless the print is full or the path is not comparable.
  // Numbers are compared by value (0.5, 0.50 and " 0.5 " hash alike) and
  // booleans whatever their capitals.
  void observe(std::string_view path, std::string_view value);
  // The same for a path already known to be comparable.
  void observe_comparable(std::string_view path, std::string_view value);
  // Sorts the pairs and makes repeated paths distinct, occurrence by
  // occurrence in the order observed. Calling it again does nothing.
  void finish();

  bool operator==(const ParamPrint&) const = default;
};

// The text whose hash stands for a value: trimmed; a number written with six
// decimals ("0.500000"; negative zero as "0.000000"; "inf", "-inf", "NaN");
// "true"/"false" in any of their three spellings in lower case; anything else
// as trimmed.
std::string normalized_value(std::string_view value);

}  // namespace als_core::device_params

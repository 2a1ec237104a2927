#pragma once
// The switches of a set read and the answer an element handler gives the
// reading loop.

#include <cstdint>
#include <span>
#include <string_view>

#include "als_core/error.hpp"

namespace als_core::reader {

struct ParseOptions {
  // Keep the raw plug-in state bytes of each plug-in device.
  bool keep_plugin_state = false;
  // Keep every MIDI note of a MIDI clip, not only the clip's summaries.
  bool keep_notes = false;
  // Decode the preset identity of known instruments from their plug-in state.
  bool decode_plugin_presets = false;
  // What the whole decompressed set may cost. A reader of outside files in
  // bulk may ask for less than any set Live writes could ever need.
  std::uint64_t total_cap = error::kTotalCap;
  // Set: once past `ratio_from` decompressed bytes, a set that has inflated
  // to more than this many times the compressed bytes read so far is
  // refused there (a gzip bomb shows its ratio from its first megabytes).
  std::uint32_t max_ratio = 0;
  std::uint64_t ratio_from = 0;

  // What the scanner reads sets with.
  static constexpr ParseOptions scanner() { return ParseOptions{false, false, true}; }
};

// The kind of a captured text run.
enum class StateKind : std::uint8_t {
  ProcessorState = 0,
  ControllerState = 1,
  Buffer = 2,
  FileRefData = 3,
};

// What the loop does with the element just started: 0 to 3 capture its text
// as that StateKind, 4 descend into its children, 5 skip it whole. A value
// above 5 behaves like a capture.
using Directive = std::uint8_t;
inline constexpr Directive kCaptureProcessorState = 0;
inline constexpr Directive kCaptureControllerState = 1;
inline constexpr Directive kCaptureBuffer = 2;
inline constexpr Directive kCaptureFileRefData = 3;
inline constexpr Directive kDescend = 4;
inline constexpr Directive kSkip = 5;
// A key track's note list, captured whole and read by the note reader.
inline constexpr Directive kCaptureNotes = 6;

// The children of an element that a handler reads: those named, or with
// `empty_only` every child but the empty ones not named. No names: all.
struct ChildrenToRead {
  std::span<const std::string_view> names;
  bool empty_only = false;
};

}  // namespace als_core::reader

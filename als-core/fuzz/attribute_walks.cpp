// The one-pass readers of attributes written the plain way must give exactly
// what the general attribute walk gives, for any attribute text: an element's
// named attribute, and the fields of a MIDI note.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "als_core/reader/clip.hpp"
#include "als_core/reader/helpers.hpp"
#include "als_core/xml.hpp"

namespace {

using namespace als_core;

// The general walk: the first attribute called `key`.
std::optional<std::string_view> reference_attr(std::string_view attrs, std::string_view key) {
  xml::Attributes it(attrs);
  for (;;) {
    auto a = it.next();
    if (!a || !*a) return std::nullopt;
    if ((*a)->name == key) return (*a)->raw_value;
  }
}

// A note read by the general walk: the first of each name counts.
reader::clip::NoteEvent reference_note(std::string_view attrs) {
  using reader::helpers::value_bool;
  using reader::helpers::value_f64;
  reader::clip::NoteEvent n;
  bool seen[4] = {};
  xml::Attributes it(attrs);
  for (;;) {
    auto a = it.next();
    if (!a || !*a) break;
    const std::string_view raw = (*a)->has_value ? (*a)->raw_value : std::string_view{};
    const std::string_view name = (*a)->name;
    if (name == "Time" && !seen[0]) {
      seen[0] = true;
      n.time = value_f64(raw).value_or(0);
    } else if (name == "Duration" && !seen[1]) {
      seen[1] = true;
      n.duration = value_f64(raw).value_or(0);
    } else if (name == "Velocity" && !seen[2]) {
      seen[2] = true;
      n.velocity = value_f64(raw).value_or(100);
    } else if (name == "IsEnabled" && !seen[3]) {
      seen[3] = true;
      n.enabled = value_bool(raw).value_or(true);
    }
  }
  return n;
}

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string attrs(reinterpret_cast<const char*>(data), size);
  const xml::Element el{"MidiNoteEvent", attrs};
  for (const std::string_view key : {"Value", "Time", "IsEnabled", "A"})
    if (el.raw_attr(key) != reference_attr(attrs, key)) __builtin_trap();

  reader::clip::KeyTrackBuilder k;
  reader::clip::on_keytrack_start(k, "Notes/MidiNoteEvent", el);
  if (k.events.size() != 1) __builtin_trap();
  const auto want = reference_note(attrs);
  const auto& got = k.events[0];
  if (!same(got.time, want.time) || !same(got.duration, want.duration) || !same(got.velocity, want.velocity) ||
      got.enabled != want.enabled)
    __builtin_trap();
  return 0;
}

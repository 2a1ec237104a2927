#pragma once
// Reading one Live Set into a ProjectModel: `parse_file` runs the reading
// loop over the file with a ParseState, which turns element events into the
// model (set level, tracks, devices, clips, samples) and finishes it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "als_core/error.hpp"
#include "als_core/model.hpp"
#include "als_core/path.hpp"
#include "als_core/reader/clip.hpp"
#include "als_core/reader/device.hpp"
#include "als_core/reader/fileref.hpp"
#include "als_core/reader/options.hpp"
#include "als_core/scale.hpp"
#include "als_core/xml.hpp"

namespace als_core::reader {

// Reads one Live Set completely.
std::expected<model::ProjectModel, error::AlsError> parse_file(const std::filesystem::path& path, ParseOptions options);

// The lower-cased ASCII word tokens of track i's names and of the names of
// the groups around it.
std::vector<std::string> track_name_tokens(const std::vector<model::Track>& tracks, std::size_t i);

namespace track {
// A closed automation envelope of a track.
struct EnvStat {
  std::optional<std::int64_t> pointee;
  std::vector<std::pair<double, double>> events;  // (time, value), at most 512
  double min = std::numeric_limits<double>::max();
  double max = -std::numeric_limits<double>::max();
  std::uint32_t count = 0;
};
}  // namespace track

namespace set_level {
struct SetScratch {
  scale::ScaleAcc scale;
  std::optional<model::Locator> locator;  // the locator being read
};
}  // namespace set_level

struct TrackCtx {
  model::Track track;
  bool is_main = false;
  // Live 8 writes a track's name only as its "UserName": a track without an
  // "EffectiveName" takes that.
  bool effective_name = false;
  std::optional<double> tempo;
  std::optional<std::int64_t> tempo_target;
  std::optional<std::int64_t> encoded_time_signature;
  // The envelope being read.
  std::optional<track::EnvStat> env;
  std::vector<track::EnvStat> envelopes;
  // Sets of the oldest layout keep a mixer value as the events of its
  // arrangement lane (the first, at the earliest time, is the value before
  // the song starts) rather than as a "Manual" value and a separate envelope.
  track::EnvStat lane_tempo;
  std::optional<std::pair<double, std::int64_t>> lane_time_signature;  // (time, encoded) of the earliest event
  // The depth of the session slot being read (its empty children hold
  // nothing read); 0 outside one.
  std::size_t slot_depth = 0;
};

// One open reading context: the position of its element in the path and what it builds.
struct Ctx {
  using Payload = std::variant<TrackCtx, device::DeviceBuilder, fileref::FileRefBuilder, clip::ClipBuilder,
                               clip::SampleRefBuilder, clip::KeyTrackBuilder>;
  std::size_t depth = 0;
  Payload payload;
};

class ParseState {
 public:
  explicit ParseState(ParseOptions opts) : options(opts) {}

  path::PathStack& path() { return path_; }
  bool saw_root() const { return saw_root_; }

  // Every start tag and empty element; the element's name is already on the path.
  std::expected<Directive, error::AlsError> on_start(const xml::Element& el);
  // A captured text run of `kind` (0 to 2 plug-in states, 3 file-reference data).
  std::expected<void, error::AlsError> on_text(Directive kind, std::string_view text);
  // After every element: closes what ends with it, then pops the path.
  void on_end();
  // Inside a multisample part: the names of its children that are read
  // (the sample reference, and what is read wherever it is); inside a
  // session slot: every child but empty ones not named; none elsewhere.
  // Asked before every event: inline while no such element is open.
  ChildrenToRead children_to_read() const { return passes_open_ == 0 ? ChildrenToRead{} : children_to_read(path_.depth()); }
  // The completed model; the reading state is dropped.
  model::ProjectModel finish() &&;

  // Built while reading; its devices, clips and sample uses are placed as
  // their elements open and filled in as they close.
  model::ProjectModel model;
  set_level::SetScratch scratch;
  std::vector<Ctx> contexts;
  ParseOptions options;

 private:
  // The same for the element open at `depth`.
  ChildrenToRead children_to_read(std::size_t depth) const;
  // An element inside the innermost context `ctx`, at depth `d`: that context's own reader.
  Directive context_start(Ctx& ctx, std::size_t d, const xml::Element& el);
  Directive track_field(TrackCtx& t, std::string_view rel, const xml::Element& el);
  Directive set_field(std::string_view rel, const xml::Element& el);
  void close_context(Ctx&& ctx);

  path::PathStack path_;
  std::vector<std::uint8_t> state_bytes_;  // a plug-in state being decoded, kept for the next
  bool saw_root_ = false;
  std::size_t passes_open_ = 0;  // multisample parts and session slots open
};

}  // namespace als_core::reader

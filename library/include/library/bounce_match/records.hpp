#pragma once
// The bounce matching engine's records: the kinds of evidence, the weighted
// reasons that explain a score, feature maps and the summary of the last match
// pass, with the compact JSON kept in the library; and the orders that every
// part of the engine applies to reasons, candidates, listings and probed files,
// so that stored lists, ranks and export sessions come out the same wherever
// they are made.
//
// Stored JSON is read leniently: text that cannot be read is an empty list, an
// empty map or no value, never a failed operation.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/bounce_match/names.hpp"
#include "library/store/error.hpp"

namespace library {
class Library;
}

namespace library::bounce_match {

// The kinds of evidence; their order breaks ties between reasons, orders the
// keys of feature maps and the model's weights.
enum class SignalKind : std::uint8_t {
  identity,
  log_open,
  log_day,
  save_near,
  session,
  created_soon_after,
  created_after,
  name,
  folder_name,
  tracks,
  place,
  duration,
  bars,
  bpm_token,
  used_as_sample,
  live_layout,
  live_closed,
};
inline constexpr std::size_t signal_kind_count = 17;
// Every kind, in kind order.
const std::array<SignalKind, signal_kind_count>& all_kinds();
std::string_view kind_name(SignalKind kind);
// Exactly one of the seventeen names, case-sensitively.
std::optional<SignalKind> parse_kind(std::string_view name);

// Values that explain a piece of evidence to the user; every one optional.
struct ReasonArgs {
  std::optional<std::int64_t> minutes;
  std::optional<bool> before;
  std::optional<std::int64_t> hours;
  std::optional<std::vector<std::string>> words;
  std::optional<std::uint32_t> count;
  std::optional<double> bpm;
  std::optional<double> length_seconds;
  std::optional<std::string> place;
  std::optional<bool> same;

  friend bool operator==(const ReasonArgs&, const ReasonArgs&) = default;
};

// A piece of evidence before weighting.
struct Signal {
  SignalKind kind = SignalKind::identity;
  double f = 0.0;
  ReasonArgs args;

  friend bool operator==(const Signal&, const Signal&) = default;
};

// A piece of evidence with its share of the score: points = weight × f.
struct Reason {
  SignalKind signal = SignalKind::identity;
  double f = 0.0;
  double points = 0.0;
  ReasonArgs args;

  friend bool operator==(const Reason&, const Reason&) = default;
};

// Per kind the sum of the f values of its reasons; a missing kind counts as
// zero. The map's order is kind order.
using Features = std::map<SignalKind, double>;

// What the signals read of one bounce, or of an export session merged into one.
struct BounceFacts {
  std::optional<double> duration;                // seconds of audio
  std::vector<names::NameTokens> name_sets;      // one per file name
  std::vector<names::NameTokens> folder_sets;    // folders between file and root, nearest first
  std::int64_t at = 0;                           // the render moment (UTC seconds)
  std::uint64_t members = 1;                     // how many bounces the facts stand for
  bool live_layout = false;                      // the file's layout is one Live writes

  friend bool operator==(const BounceFacts&, const BounceFacts&) = default;
};

// Compact JSON of the stored records. Writing never fails: text that is not
// valid UTF-8 is repaired and non-finite numbers become null.
std::string write_args(const ReasonArgs& args);
std::string write_reasons(std::span<const Reason> reasons);
std::string write_features(const Features& features);

// Reason order: |points| largest first, the magnitudes compared as a total
// order on their bit patterns (a NaN magnitude first, −0 and +0 tied), then
// kind order.
bool reason_before(const Reason& a, const Reason& b);
void sort_reasons(std::vector<Reason>& reasons);

// Candidate order: confidence highest first (total order on doubles), then
// the project root ascending byte by byte, a prefix first.
bool candidate_before(double confidence_a, std::string_view root_a, double confidence_b,
                      std::string_view root_b);
template <class T, class RootOf, class ConfidenceOf>
void sort_candidates(std::vector<T>& candidates, RootOf root_of, ConfidenceOf confidence_of) {
  std::stable_sort(candidates.begin(), candidates.end(), [&](const T& a, const T& b) {
    return candidate_before(confidence_of(a), root_of(a), confidence_of(b), root_of(b));
  });
}

// Listing order of paths: component by component; within one folder, the
// entry names in ascending byte order.
bool path_before(const std::filesystem::path& a, const std::filesystem::path& b);

namespace store {
// The stored reason list; text that cannot be read gives an empty list.
std::vector<Reason> reasons_of(std::string_view text);
// The stored feature map; text that cannot be read gives an empty map.
Features features_of(std::string_view text);
}  // namespace store

namespace pass {

// The summary of the last pass of the bounce-match worker.
struct LastRun {
  std::int64_t at = 0;
  std::uint32_t linked = 0;
  std::uint32_t suggested = 0;
  std::uint32_t no_match = 0;
  std::uint32_t online_only = 0;
  std::uint32_t skipped_folders = 0;
  bool stopped = false;

  friend bool operator==(const LastRun&, const LastRun&) = default;
};

std::string write_last_run(const LastRun& run);
// None when the text is not a whole summary.
std::optional<LastRun> read_last_run(std::string_view text);
// The stored summary: none when the key is absent or cannot be read; only a
// database failure is an error.
std::expected<std::optional<LastRun>, LibraryError> last_run(Library& lib);

// Export time of a probed file from its modification and creation times
// (whole seconds since the epoch; 0 for an unknown modification time).
constexpr std::int64_t export_time(std::int64_t modified, std::int64_t created) {
  return modified > 0 && modified < created ? modified : created;
}

// A probe passes the batch filter unless its length is known and shorter
// than the minimum bounce length.
constexpr bool long_enough(std::optional<double> length_seconds, double min_seconds) {
  return !length_seconds || !(*length_seconds < min_seconds);
}

// The folder a file is measured from: of the roots that hold it (by whole
// components) the deepest, the later of equally deep ones; with none, the
// file's grandparent folder, or the empty path when it has none.
std::filesystem::path walk_root_of(const std::filesystem::path& file, std::span<const std::filesystem::path> roots);

// Probe order: parent folder (no parent first), then export time, then path.
bool probe_before(const std::filesystem::path& path_a, std::int64_t time_a,
                  const std::filesystem::path& path_b, std::int64_t time_b);
template <class T, class PathOf, class TimeOf>
void sort_probes(std::vector<T>& probes, PathOf path_of, TimeOf time_of) {
  std::stable_sort(probes.begin(), probes.end(), [&](const T& a, const T& b) {
    return probe_before(path_of(a), time_of(a), path_of(b), time_of(b));
  });
}

// Renders of one folder at most this many seconds apart belong to one export
// session; a session of more than `session_max` is scored file by file.
inline constexpr std::int64_t session_gap_seconds = 30;
inline constexpr std::size_t session_max = 64;

// One probe's place in the probe order, as the grouping reads it.
struct SessionKey {
  std::filesystem::path path;
  std::int64_t export_time = 0;
};
// Export sessions of probes already in probe order, as [begin, end) index
// ranges; a session longer than `session_max` comes out as one range per probe.
std::vector<std::pair<std::size_t, std::size_t>> session_ranges(std::span<const SessionKey> sorted);

template <class T, class PathOf, class TimeOf>
std::vector<std::vector<T>> groups(std::vector<T> sorted, PathOf path_of, TimeOf time_of) {
  std::vector<SessionKey> keys;
  keys.reserve(sorted.size());
  for (const T& probe : sorted) keys.push_back({path_of(probe), time_of(probe)});
  std::vector<std::vector<T>> out;
  for (auto [begin, end] : session_ranges(keys)) {
    std::vector<T> group;
    group.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) group.push_back(std::move(sorted[i]));
    out.push_back(std::move(group));
  }
  return out;
}

}  // namespace pass
}  // namespace library::bounce_match

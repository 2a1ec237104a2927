#pragma once
// The evidence that one bounce was exported from one project: each signal is a
// kind, a value and the arguments that explain it to the user. Also the save
// moments of a project, read from its set files and from the time stamps Live
// writes into the names of backup sets. Pure functions: no files, no
// database, no clock. Moments are whole seconds since 1970-01-01 UTC.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/bounce_match/records.hpp"

namespace library::bounce_match {
struct ProjectFacts;
namespace index {
struct PairFacts;
}
}  // namespace library::bounce_match

namespace library::bounce_match::signals {

// For a UTC moment, the local wall-clock offset from UTC in seconds
// (local time = moment + offset).
using LocalOffset = std::function<std::int64_t(std::int64_t)>;

// One set file's times as the library holds them.
struct SetFileTimes {
  std::optional<std::int64_t> mtime;
  std::optional<std::string> backup_stamp;
};

// A project's save moments: ascending, without duplicates.
struct SaveMoments {
  std::vector<std::int64_t> moments;

  // Every modification time above 0, and every backup stamp that reads as a
  // local wall-clock time, turned into UTC.
  static SaveMoments from_set_files(std::span<const SetFileTimes> files, const LocalOffset& local_offset);

  bool empty() const { return moments.empty(); }
  friend bool operator==(const SaveMoments&, const SaveMoments&) = default;
};

// A backup set's stamp, "2024-03-05 141530", as a local wall-clock moment
// (not yet converted to UTC); none for any other text.
std::optional<std::int64_t> parse_stamp(std::string_view text);

// The signals that apply to a bounce and a candidate project, in kind order:
// at most one per kind, none whose value is 0 (a NaN value is kept).
std::vector<Signal> compute(const BounceFacts& bounce, const ProjectFacts& project, const index::PairFacts& pair,
                            bool live_closed, const names::Idf& idf);

// The signals `compute` delegates; each gives f = 0 without arguments when it
// does not apply.
Signal name(const BounceFacts& bounce, const ProjectFacts& project, const names::Idf& idf);
Signal folder_name(const BounceFacts& bounce, const ProjectFacts& project, const names::Idf& idf);
Signal tracks(const BounceFacts& bounce, const ProjectFacts& project);
Signal place(const index::PairFacts& pair);

}  // namespace library::bounce_match::signals

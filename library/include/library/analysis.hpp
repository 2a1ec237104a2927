#pragma once
// The analysis store: one row of audio analysis per sample in
// `sample_analysis`, the status codes and versions that say how a row came to
// be and whether it is current, the queue of samples the next analysis run
// takes, the re-offers that put a sample back on it, and the counts the
// status views and statistics show.

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/library.hpp"
#include "sample_analysis/livetags.hpp"

namespace library::analysis {

// Status codes of `sample_analysis.status`: how the last analysis of a file ended.
inline constexpr int kStatusOk = 0;                // decoded and measured, loud enough
inline constexpr int kStatusUndecodable = 1;       // not a regular file, or decoding failed
inline constexpr int kStatusMissing = 2;           // its metadata could not be read
inline constexpr int kStatusSilent = 3;            // decoded, but below -60 dBFS
inline constexpr int kStatusCloudPlaceholder = 4;  // not downloaded, so never read
inline constexpr int kStatusNoAccess = 5;          // the system refused the reading

// Versions of the stored data this build writes. A row whose
// `analysis_version` is below kAnalysisVersion is stale and queued again; a
// re-offer sets it to kReofferedVersion for that purpose.
inline constexpr int kAnalysisVersion = 3;
inline constexpr int kFeaturesVersion = 2;
inline constexpr int kChromaVersion = 1;
inline constexpr int kEmbeddingVersion = 1;
inline constexpr int kReofferedVersion = 0;

// One sample taken into a run.
struct QueueRow {
  std::int64_t sample_id = 0;
  std::string identity;  // keys the sample's labels, overrides and tags
  std::string file_name;
  std::string resolved_path;  // the file that is analysed
  std::vector<double> project_tempos;  // filled in by the run
  std::optional<sample_analysis::livetags::ItemTags> live_tags;  // filled in by the run
};

// How far the analysis has come over the library.
struct Coverage {
  std::int64_t samples = 0;  // on disk with a resolved path
  std::int64_t filed = 0;  // of those, labelled with a family
  std::int64_t not_sure = 0;  // of those, labelled without one
  std::int64_t analysed_ok = 0;
  std::int64_t cloud_skipped = 0;
  std::int64_t no_access = 0;
  std::int64_t undecodable = 0;
  std::int64_t missing = 0;
  std::int64_t silent = 0;
  std::int64_t not_analysed = 0;
  std::int64_t renders_excluded = 0;

  friend bool operator==(const Coverage&, const Coverage&) = default;
};

// The FROM and WHERE part shared by the queue read and `outstanding_count`:
// samples on disk with a resolved path that have no current analysis (?1 is
// bound to kAnalysisVersion), whose last result was a cloud placeholder, or,
// with the sorter loaded, that were measured but have no embedding.
std::string queue_source(bool sorter_loaded);
// The queue read: placeholders after every other due sample, each part by
// ascending id; `limited` appends " LIMIT ?2".
std::string queue_sql(bool sorter_loaded, bool limited);
// The due samples in queue order, at most `limit`, without their tempos and
// Live tags. A row that cannot be read fails the whole read.
Result<std::vector<QueueRow>> read_queue(SQLite::Database& conn, bool sorter_loaded,
                                         std::optional<std::int64_t> limit);
std::string outstanding_sql(bool sorter_loaded);
// How many samples the queue holds without a limit (never below 0).
Result<std::int64_t> outstanding_count(SQLite::Database& conn, bool sorter_loaded);

// The statement that re-offers one sample (?1) whose last analysis was refused access.
std::string reoffer_one_sql();
// Re-offers the sample when its current row was refused access; true when it did.
Result<bool> reoffer_sample(SQLite::Database& conn, std::int64_t sample_id);
// Re-offers every sample refused access whose file reads now, in one
// transaction (none when there is nothing to re-offer). Returns how many.
Result<std::int64_t> reoffer_readable(SQLite::Database& conn);
// The file would read now: a regular file that opens for reading, or a cloud
// placeholder (never opened, so never downloaded).
bool reads_now(const std::filesystem::path& path);
// The file can be looked up and is not a cloud placeholder: the gate that
// keeps the Live tag reader from downloading a tag file by reading it.
bool sidecar_is_not_a_placeholder(const std::filesystem::path& path);

// Puts the rows marked undecodable by the current analysis back on the queue,
// once per library: a later build may read what an earlier one could not.
// Answers 0 without a change once the marker key exists, whatever its value.
Result<std::int64_t> reread_legacy_undecodable(SQLite::Database& conn);

// Whether the library has the sample label table; any failure answers no.
bool labels_table_present(SQLite::Database& conn);
// (samples analysed with status 0, label rows without a family; 0 when the
// labels table does not exist).
Result<std::pair<std::int64_t, std::int64_t>> analysis_counts(SQLite::Database& conn);

// The statements of `coverage`, in the order of its counts.
struct CoverageSql {
  std::string samples;
  std::string filed_not_sure;  // both counts in one row
  std::string by_status;  // ?1 the status; counts rows of samples gone from disk too
  std::string cloud_skipped;
  std::string no_access;
  std::string not_analysed;
};
CoverageSql coverage_sql();
Result<Coverage> coverage(SQLite::Database& conn);

// Worker threads for an analysis run: the performance cores where the
// machine tells them apart, else all physical cores; 1 to 6.
int default_jobs();

// The user's label corrections, by (entity key, axis) to value.
using Overrides = std::map<std::pair<std::string, std::string>, std::string, std::less<>>;
// Every stored correction. Never fails: without the table, or when the
// statement fails, there are none; a row that cannot be read is skipped and a
// failing step ends the reading with what was read so far.
Overrides load_overrides(SQLite::Database& conn);

}  // namespace library::analysis

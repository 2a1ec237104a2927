#pragma once
// The analysis store: one row of audio analysis per sample in
// `sample_analysis`, the status codes and versions that say how a row came to
// be and whether it is current, the queue of samples the next analysis run
// takes, the re-offers that put a sample back on it, and the counts the
// status views and statistics show.

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "library/store/library.hpp"
#include "sample_analysis/arbitrate.hpp"
#include "sample_analysis/baseline.hpp"
#include "sample_analysis/embed.hpp"
#include "sample_analysis/livetags.hpp"
#include "sample_analysis/tokens.hpp"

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

// A sample whose last analysis could not read its sound: the file could not be
// decoded (kStatusUndecodable) or was gone (kStatusMissing).
struct Unanalysable {
  std::int64_t sample_id = 0;
  std::string file_name;
  std::optional<std::string> resolved_path;
  int status = 0;

  friend bool operator==(const Unanalysable&, const Unanalysable&) = default;
};
struct UnanalysableList {
  std::vector<Unanalysable> rows;  // by file name, then id; at most the limit asked for
  std::int64_t total = 0;          // the undecodable and missing counts of `coverage` together
};
// The samples behind the undecodable and missing counts of `coverage`, so the
// producer can see which files could not be analysed.
Result<UnanalysableList> unanalysable(SQLite::Database& conn, std::int64_t limit);

// Worker threads for an analysis run: the performance cores where the
// machine tells them apart, else all physical cores; 1 to 6.
int default_jobs();

// The user's label corrections, by (entity key, axis) to value.
using Overrides = std::map<std::pair<std::string, std::string>, std::string, std::less<>>;
// Every stored correction. Never fails: without the table, or when the
// statement fails, there are none; a row that cannot be read is skipped and a
// failing step ends the reading with what was read so far.
Overrides load_overrides(SQLite::Database& conn);

// ---- The analysis run ----

// The loaded sound-embedding engine, shared by the caller and every worker of a run.
using Sorter = std::shared_ptr<sample_analysis::embed::Embed>;

inline constexpr std::size_t kDefaultBatchSize = 256;

struct AnalysisOptions {
  std::optional<std::size_t> jobs;        // none: default_jobs(); 0 counts as 1
  std::optional<std::size_t> limit;       // most samples taken; none: all that are due
  std::optional<std::size_t> batch_size;  // none: 256; 0 counts as 1
  std::optional<std::filesystem::path> user_library;  // Live's User Library, for its tag files
  double max_decode_seconds = 30.0;
  Sorter sorter;                // none when the engine is not available
  std::uint8_t priority = 2;    // 0 user-initiated, 1 utility, 2 background
};

enum class AnalysisPhase { preparing, analysing };

struct AnalysisProgress {
  std::uint64_t done = 0;    // results written so far
  std::uint64_t queued = 0;  // samples taken into this run
  std::uint64_t total = 0;   // with a limit, every due sample; else `queued`
  AnalysisPhase phase = AnalysisPhase::preparing;

  friend bool operator==(const AnalysisProgress&, const AnalysisProgress&) = default;
};

struct AnalysisReport {
  std::uint64_t elapsed_ms = 0;
  std::uint64_t queued = 0;
  std::uint64_t total = 0;
  // Results written, by status.
  std::uint64_t ok = 0;
  std::uint64_t undecodable = 0;
  std::uint64_t missing = 0;
  std::uint64_t silent = 0;
  std::uint64_t cloud_placeholder = 0;
  std::uint64_t no_access = 0;
  std::uint64_t labels_written = 0;
  std::uint64_t sorter_changes = 0;
  bool stopped = false;

  std::uint64_t written() const { return ok + undecodable + missing + silent + cloud_placeholder + no_access; }
};

// One file's result, built by a worker and moved to the writer.
struct Analysed {
  std::int64_t sample_id = 0;
  std::string identity;
  int status = kStatusOk;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::int64_t> sample_rate;
  std::optional<std::int64_t> channels;
  std::optional<double> peak_dbfs;
  bool truncated = false;
  std::optional<std::vector<std::uint8_t>> features;   // 32 bytes
  std::optional<std::vector<std::uint8_t>> chroma;     // 13 bytes
  std::optional<std::vector<std::uint8_t>> embedding;  // 1536 bytes
  bool engine_loaded = false;
  bool embedding_failed = false;
  std::optional<std::string> live_keywords;  // published spellings, one a line
  std::optional<std::string> generated_kind;  // the kind of file Live wrote, if it did
  // The merged verdicts of the name rules and the audio.
  sample_analysis::arbitrate::Resolved merged;
  std::vector<sample_analysis::baseline::SlugVerdict> tags;
  std::optional<sample_analysis::arbitrate::KeyEvidence> key_evidence;  // status 0 only
  std::optional<sample_analysis::grid::GridFit> grid;
  std::optional<sample_analysis::tokens::BpmToken> bpm_token;
  std::optional<sample_analysis::tokens::KeyToken> key_token;
};

using ProgressFn = std::function<void(const AnalysisProgress&)>;

// One analysis pass over the queue of the library at `path`: re-offers, the
// queue read, the Live tags, the measuring on `jobs` threads and the batched
// writes on the calling thread; with a sorter, the sorter re-runs at the end
// when its inputs changed. `stop` may be set from any thread; a stopped run
// returns normally with `stopped` and leaves every unwritten sample due.
Result<AnalysisReport> analyse(const std::filesystem::path& path, const AnalysisOptions& options,
                               const std::atomic<bool>& stop, const ProgressFn& progress);

// Fills each row's Live tags in order while `stop` is not set; the reader
// never opens a tag file that is a cloud placeholder.
void resolve_live_tags(std::vector<QueueRow>& rows, const std::optional<std::filesystem::path>& user_library,
                       const std::atomic<bool>& stop);

// Measures one queued file: never fails; what went wrong is its status.
Analysed analyse_one(const QueueRow& row, const AnalysisOptions& options);

// Writes one batch in one transaction and adds to the report's counts.
Result<void> write_batch(SQLite::Database& conn, std::span<const Analysed> batch, bool labels_present,
                         AnalysisReport& report);
// The label and engine-tag rows of a batch, inside the caller's transaction.
Result<void> write_labels(SQLite::Database& conn, std::span<const Analysed> batch, std::int64_t now,
                          const Overrides& overrides, AnalysisReport& report);

}  // namespace library::analysis

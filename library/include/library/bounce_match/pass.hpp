#pragma once
// The file-system operations that walks over the user's folders go through,
// so they can run over a substitute file system in tests (failures a root-run
// CI cannot produce, names that differ only in case).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "als_core/live_log.hpp"
#include "library/bounce_match/records.hpp"
#include "library/bounce_match/index.hpp"
#include "library/bounce_match/score.hpp"
#include "library/bounce_match/signals.hpp"
#include "library/bounces/bounce_watch.hpp"
#include "library/bounces/bounces.hpp"
#include "library/store/library.hpp"
#include "sample_analysis/probe.hpp"

namespace library::bounce_match::pass {

// One entry of a folder listing; each flag is true only for an entry of
// exactly that type, read without following links.
struct Entry {
  std::filesystem::path path;
  bool is_dir = false;
  bool is_file = false;
  bool is_symlink = false;
  bool operator==(const Entry&) const = default;
};

struct FileMeta {
  std::uint64_t size = 0;
  std::int64_t mtime = 0;    // whole seconds since the epoch; 0 when unknown or earlier
  std::int64_t created = 0;  // the same; the modification time when unknown
  bool operator==(const FileMeta&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The folder's entries sorted by path, component by component; entries that
  // cannot be read, or whose type cannot be read, are left out.
  virtual std::expected<std::vector<Entry>, std::error_code> read_dir(const std::filesystem::path& dir) const = 0;
  // Whether the path is a folder, following links.
  virtual bool is_dir(const std::filesystem::path& path) const = 0;
  // Whether the path lies on a volume that is not mounted.
  virtual bool unreachable(const std::filesystem::path& path) const = 0;
  // The path's own metadata when it is a regular file.
  virtual std::optional<FileMeta> meta(const std::filesystem::path& path) const = 0;
  // A cloud placeholder that is not downloaded; false when it cannot be looked up.
  virtual bool is_placeholder(const std::filesystem::path& path) const = 0;
  virtual std::expected<sample_analysis::probe::AudioFacts, sample_analysis::probe::ProbeError> probe(
      const std::filesystem::path& path) const = 0;
  virtual std::expected<std::string, std::error_code> head_hash(const std::filesystem::path& path) const = 0;
  virtual std::optional<bool> live_signature(const std::filesystem::path& path) const = 0;
};

// The real disk. Holds no state.
class RealFs final : public FileSystem {
 public:
  std::expected<std::vector<Entry>, std::error_code> read_dir(const std::filesystem::path& dir) const override;
  bool is_dir(const std::filesystem::path& path) const override;
  bool unreachable(const std::filesystem::path& path) const override;
  std::optional<FileMeta> meta(const std::filesystem::path& path) const override;
  bool is_placeholder(const std::filesystem::path& path) const override;
  std::expected<sample_analysis::probe::AudioFacts, sample_analysis::probe::ProbeError> probe(
      const std::filesystem::path& path) const override;
  std::expected<std::string, std::error_code> head_hash(const std::filesystem::path& path) const override;
  std::optional<bool> live_signature(const std::filesystem::path& path) const override;
};

// ---- Matching recorded bounces and recording new renders

// A new render the pass has probed, with the place it was found in.
struct Probed {
  std::optional<double> duration;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint16_t> channels;
  sample_analysis::probe::AudioFormat format = sample_analysis::probe::AudioFormat::Wav;
  std::filesystem::path path;
  std::filesystem::path root;  // the folder the file is measured from
  bounce_watch::RootKind kind = bounce_watch::RootKind::BounceRoot;
  std::string head_hash;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  std::int64_t created = 0;
  std::optional<bool> live_signature;
};

struct PassSummary {
  std::uint64_t ms = 0;
  std::uint32_t linked = 0;     // bounces whose session was linked automatically
  std::uint32_t suggested = 0;  // bounces whose session got suggestions
  std::uint32_t no_match = 0;
  std::uint32_t online_only = 0;      // new files passed over as cloud placeholders
  std::uint32_t skipped_folders = 0;  // places that could not be walked
  std::uint32_t files_checked = 0;    // new files whose head was hashed
  bool stopped = false;

  friend bool operator==(const PassSummary&, const PassSummary&) = default;
};

struct Progress {
  struct Walking {
    std::uint32_t folders_done = 0;
    std::uint32_t folders = 0;
    friend bool operator==(const Walking&, const Walking&) = default;
  };
  struct Checking {
    std::uint32_t files_done = 0;
    std::uint32_t files_estimate = 0;
    std::uint32_t linked = 0;
    std::uint32_t suggested = 0;
    friend bool operator==(const Checking&, const Checking&) = default;
  };
  std::variant<Walking, Checking> value;
  friend bool operator==(const Progress&, const Progress&) = default;
};
using ProgressFn = std::function<void(const Progress&)>;

// Spaces progress reports at least `period` apart, on a clock the caller may replace.
struct Throttle {
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  std::optional<std::chrono::steady_clock::time_point> last;
  std::chrono::steady_clock::duration period = std::chrono::milliseconds(250);
  Clock clock = [] { return std::chrono::steady_clock::now(); };

  // Whether to report now; a forced report always is.
  bool due(bool force);
};

// Sessions per re-check transaction.
inline constexpr std::size_t sessions_per_transaction = 200;

// The folders files are measured from: every bounce folder, enabled or not,
// then every project root.
Result<std::vector<std::filesystem::path>> walk_roots(Library& lib);

// Re-checks the open bounces (of `ids` only, when given) export session by
// export session. A stop commits the sessions already written.
Result<void> match_rows_with(Library& lib, const index::Index& index, const score::Model& model,
                             const std::optional<std::vector<std::int64_t>>& ids,
                             std::span<const std::filesystem::path> walk_root_list, bool allow_link,
                             const std::atomic<bool>& stop, std::int64_t now, PassSummary& summary,
                             Throttle& throttle, const ProgressFn& progress);

// The facts of one file.
BounceFacts facts_of(std::string_view name, const std::filesystem::path& path, const std::filesystem::path& root,
                     std::optional<double> duration, std::int64_t moment, bool live_layout);

// The merged facts and the files of the bounce's export session (at most its
// first 64 renders).
struct SessionFacts {
  BounceFacts facts;
  std::vector<index::FileRef> files;
};
Result<SessionFacts> row_facts(Library& lib, const bounces::Bounce& bounce);

// Up to n candidate projects for linking the bounce by hand, best first,
// never its current project.
Result<std::vector<score::Candidate>> best_matches(Library& lib, std::int64_t bounce_id, std::size_t n,
                                                   std::span<const als_core::live_log::Timeline> logs,
                                                   const signals::LocalOffset& local_offset);
// The features of the bounce against one project; none for an unknown
// bounce or a root the library does not hold.
Result<std::optional<Features>> features_for(Library& lib, std::int64_t bounce_id, std::string_view project_root,
                                             std::span<const als_core::live_log::Timeline> logs,
                                             const signals::LocalOffset& local_offset);

// Records a batch of probed renders in one transaction, export session by
// export session, with each session's outcome; unmatched audio found in a
// project folder is counted and not recorded.
Result<void> write_batch(Library& lib, const index::Index& index, const score::Model& model,
                         std::vector<Probed> batch, std::int64_t now, double min_seconds, PassSummary& summary);

// ---- The pass

// What a pass covers: every enabled bounce folder and the project folders
// after a re-check of the open bounces; one bounce folder without the
// re-check; or only the re-check, of the listed bounces when ids are given.
struct Scope {
  struct All {};
  struct Folder {
    std::filesystem::path path;
  };
  struct Rows {
    std::optional<std::vector<std::int64_t>> ids;
  };
  std::variant<All, Folder, Rows> value;
};

struct PassContext {
  std::optional<std::string> home;  // for the system-folder test
  signals::LocalOffset local_offset = [](std::int64_t) -> std::int64_t { return 0; };
  bool allow_link = true;  // for the re-check; new renders may always link
};

// A render candidate found by a walk, with the folder it is measured from.
struct Found {
  std::filesystem::path path;
  std::filesystem::path root;
  bounce_watch::RootKind kind = bounce_watch::RootKind::BounceRoot;
  friend bool operator==(const Found&, const Found&) = default;
};

// Walk limits of the places.
inline constexpr std::size_t bounce_folder_depth = 6;
inline constexpr std::size_t project_folder_depth = 1;
inline constexpr std::size_t export_folder_depth = 2;
inline constexpr std::size_t place_entry_limit = 50'000;
// New renders per write, and the size from which a change of folder writes early.
inline constexpr std::size_t batch_max = 2'000;
inline constexpr std::size_t batch_folder_cut = 200;

// One match pass on the caller's thread and library connection. Stopped
// passes return their summary with `stopped` set; batches written stay.
Result<PassSummary> run(Library& lib, const Scope& scope, const FileSystem& fs,
                        std::span<const als_core::live_log::Timeline> logs, const PassContext& context,
                        const std::atomic<bool>& stop, std::int64_t now, const ProgressFn& progress);

Result<void> record_last_run(Library& lib, const PassSummary& summary, std::int64_t at);

// Whether one of the folder's first 200 entries is an audio file.
bool folder_holds_audio(const FileSystem& fs, const std::filesystem::path& folder);

}  // namespace library::bounce_match::pass

#pragma once
// One scan of the library: discovery of the project folders, the unchanged
// check, parsing on a pool of workers, writing on the calling thread, the
// projects that could not be parsed and those whose folder has gone, with the
// scan journal around it; plus the host facts the scan and the workers share.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "als_core/model.hpp"
#include "als_core/project.hpp"
#include "library/store/library.hpp"
#include "library/presets/serum_folder.hpp"
#include "library/scan/presence.hpp"
#include "plugin_db/catalog.hpp"

namespace als_core::resolve {
struct PresetIndex;
struct ResolveRoots;
}  // namespace als_core::resolve

namespace library::scan {

struct ScanOptions {
  std::optional<std::size_t> jobs;   // parse workers; absent: from the cores and memory; 0 counts as 1
  std::optional<std::size_t> limit;  // keep at most this many discovered folders
  std::vector<std::filesystem::path> roots;
  std::vector<std::filesystem::path> chain_roots;
  std::vector<std::string> sample_roots;
  std::vector<std::filesystem::path> left_out_roots;  // unreachable now: projects under them are never marked missing
  std::vector<std::filesystem::path> skip;            // folders the discovery does not enter
  std::optional<std::vector<std::filesystem::path>> only;  // a targeted scan of these folders
  std::optional<serum_folder::SerumFolders> serum;          // Serum's preset folders on this machine
  als_core::project::PlaceholderTest is_placeholder;       // empty: the cloud-placeholder test
  // Whether files are at paths that no use holds any more (the rows a
  // playlist or a mark keeps), answered in rounds; a path left unanswered
  // (its drive did not answer in time) keeps its row's presence. Empty: the
  // file system's, however long.
  write::PresenceLookup presence_lookup;
  std::uint64_t big_set_bytes = 20000000;
  std::size_t big_set_permits = 0;  // big sets parsed at once; 0: no limit
  bool force = false;
  bool preemptible = false;
  std::uint8_t priority = 0;  // 0, 1 or 2

  // A background rescan of `only` (or of everything when absent).
  static ScanOptions targeted(std::optional<std::vector<std::filesystem::path>> only);
};

struct ScanProgress {
  std::string_view current;  // the folder name just written, or empty
  std::string_view phase;    // "discover", "parse" or "samples"
  std::size_t done = 0;
  std::size_t total = 0;
  std::size_t errors = 0;
  bool preemptible = false;
};

struct ScanReport {
  std::vector<std::string> chain_errors;
  std::vector<std::string> left_out;
  std::vector<std::string> truncated_sample_roots;
  std::optional<std::string> serum_copy_error;
  std::size_t serum_copied = 0;
  std::size_t serum_removed = 0;
  std::int64_t scan_id = 0;
  std::size_t projects_seen = 0;
  std::size_t parsed = 0;
  std::size_t skipped_unchanged = 0;
  std::size_t failed = 0;
  std::size_t issues = 0;
  double wall_ms = 0;
  std::size_t missing = 0;
  std::size_t plugins_changed = 0;
  std::size_t plugins_held_back = 0;
  std::size_t reoffered = 0;
  std::size_t sample_folder_files = 0;
  bool preemptible = false;
  bool cancelled = false;
  bool curation_skipped = false;
};

// One parse outcome on its way from a worker to the writer.
struct Parsed {
  std::variant<als_core::model::ProjectModel, std::string> outcome;  // the model, or the reading error's text
  std::size_t index = 0;                                             // position in the scan's folder list
  double parse_ms = 0;
  bool finished_hint = false;  // an audio file named after the project lies beside it
  // The identities of the model's sample uses, taken on the worker so that
  // the one writer does not.
  std::vector<std::string> sample_identities = {};
};

using ProgressFn = std::function<void(const ScanProgress&)>;

// Reading and resolving one project's main set, as the workers do it. Tests
// put their own in place, so the pipeline can be tested without real sets.
using ParseStep =
    std::function<std::variant<als_core::model::ProjectModel, std::string>(const als_core::project::ProjectFolder&)>;

// What a scan lets one set inflate to. The reader itself allows what any
// set Live writes could need; a scan reads a producer's whole archive, where
// a damaged or hostile file must cost a moment, not a minute. The largest
// sets of real archives inflate to tens of megabytes at ratios near ten to
// one; a gzip bomb runs at hundreds to one from its first megabytes.
inline constexpr std::uint64_t kSetInflateCap = 536870912;     // 512 MiB
inline constexpr std::uint32_t kSetInflateRatio = 100;
inline constexpr std::uint64_t kSetInflateRatioFrom = 16777216;  // 16 MiB

// The free room a scan leaves on a disk of `disk_bytes` (unknown: the most
// it keeps), stopping once less is left: a share of a small disk, 64 MiB of
// a large one.
std::uint64_t disk_reserve(std::optional<std::uint64_t> disk_bytes);

// The workers' own step: the main set read as the scanner reads sets, then
// its samples and presets resolved from the project's folder with the roots
// and preset index the scan shares among its workers.
std::variant<als_core::model::ProjectModel, std::string> read_project(const als_core::project::ProjectFolder& folder,
                                                                      const als_core::resolve::ResolveRoots& shared_roots,
                                                                      const als_core::resolve::PresetIndex& presets);

struct Seams {
  ParseStep parse;  // empty: read the set and resolve its samples and presets
  // Set: no parse worker after this many can be started, as when the system
  // has no thread to give.
  std::optional<std::size_t> workers_started;
};

Result<ScanReport> scan(Library& lib, const plugin_db::catalog::PluginCatalog& catalog, const ScanOptions& options,
                        const std::atomic<bool>& cancel, const ProgressFn& progress, const Seams& seams = {});

Result<ScanReport> run_scan(Library& lib, const plugin_db::catalog::PluginCatalog& catalog, const ScanOptions& options,
                            const std::atomic<bool>& cancel, const ProgressFn& progress, std::int64_t scan_id,
                            const Seams& seams = {});

// The library's upkeep after the projects are written, in its fixed order;
// completes the report. A cancelled preemptible scan runs the short form.
Result<ScanReport> upkeep(Library& lib, const plugin_db::catalog::PluginCatalog& catalog, const ScanOptions& options,
                          const std::atomic<bool>& cancel, const ProgressFn& progress, std::int64_t scan_id,
                          ScanReport report);

// Takes ahead, while the discovery runs, what the upkeep of a scan that
// parses nothing compares: a rescan that changed none of it finds it ready.
void take_ahead(Library& lib);

Result<void> finalize_scan_log(Library& lib, std::int64_t scan_id, const ScanReport& report, bool full_scan);
Result<std::size_t> count_issues(Library& lib, std::int64_t scan_id);

// Marks projects whose folder is gone as missing; returns how many.
Result<std::size_t> mark_vanished_projects_missing(Library& lib, const std::vector<std::string>& seen,
                                                   const ScanOptions& options);

// ---- host facts ----

std::size_t performance_cores();
std::size_t background_jobs();
std::optional<std::uint64_t> available_memory();
// Sets the calling thread's service class for level 0 (user-initiated), 1 (utility) or 2 (background).
void apply_priority(std::uint8_t level);
// Parse workers for a scan: `jobs` when given (at least 1), else the cores
// capped by the memory budget (250 MiB kept back, 236 MiB per worker out of
// half the available memory).
std::size_t worker_count(std::optional<std::size_t> jobs, std::size_t cores, std::optional<std::uint64_t> memory);

// The home's Library folder and the library database's folder, when they lie
// strictly under a root: a scan of a home folder leaves them out.
std::vector<std::filesystem::path> system_folders_under(const std::vector<std::filesystem::path>& roots,
                                                        const std::optional<std::filesystem::path>& home,
                                                        const std::optional<std::filesystem::path>& database_folder);

// Audio files per folder, listed once per scan, for the "finished" hint.
// The parse workers share one: a folder's listing, once stored, never
// changes, so a reference to it stays good while the cache lives.
class DirCache {
 public:
  const std::vector<std::pair<std::string, std::string>>& audio_in(const std::filesystem::path& folder);

 private:
  std::mutex m_;
  std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> folders_;
};

// True when an audio file in the project folder or its parent is named after
// the project: it was probably bounced, so it is probably finished.
bool finished_hint_cached(DirCache& cache, const als_core::project::ProjectFolder& folder);

// Limits how many big sets are parsed at the same time.
class Gate {
 public:
  explicit Gate(std::size_t permits) : available_(permits) {}
  class Permit {
   public:
    explicit Permit(Gate& g) : gate_(&g) {}
    Permit(Permit&& o) noexcept : gate_(std::exchange(o.gate_, nullptr)) {}
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    Permit& operator=(Permit&&) = delete;
    ~Permit();

   private:
    Gate* gate_;
  };
  Permit acquire();

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t available_;
};

}  // namespace library::scan

#pragma once
// Downloads of whole online-only projects: the plan, the queue of one run at a
// time, the run that brings each project's placeholder files down, and the
// reader that rescans every landed project into the library.
//
// Locks are taken in one order: the downloads record, then a run's state, then
// its event sink. No event is sent while a run's state is locked.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "library/scan/project_download.hpp"
#include "library/scan/scan.hpp"
#include "plugin_db/catalog.hpp"
#include "quorvelle_app_lib/analysis_bg.hpp"
#include "quorvelle_app_lib/channel.hpp"
#include "quorvelle_app_lib/dto/cloud.hpp"
#include "quorvelle_app_lib/error.hpp"
#include "quorvelle_app_lib/fetch.hpp"

namespace quorvelle_app_lib::state {
struct ScanSlotData;
class SharedCatalog;
}  // namespace quorvelle_app_lib::state

namespace quorvelle_app_lib::project_download {

using Fetches = dto::DownloadFetchesDto;
using EventSink = std::function<void(const dto::ProjectDownloadEvent&)>;

// One file to bring down, with its size as the survey probed it.
struct DownloadFile {
  std::filesystem::path path;
  std::uint64_t size = 0;
  bool is_set = false;
};

// The main set as the survey found it.
struct SetState {
  enum class Kind { Placeholder, Local, Legacy, Missing };
  Kind kind = Kind::Missing;
  std::filesystem::path path;  // Placeholder
  std::uint64_t size = 0;      // Placeholder
};

struct Surveyed {
  library::project_download::OnlineOnlyProject project;
  std::vector<DownloadFile> folder_files;  // the folder's other placeholders
  SetState set;
};

struct QueuedProject {
  std::filesystem::path root;
  std::vector<DownloadFile> files;  // the main set first when it is one
  std::int64_t id = 0;
};

struct RunState {
  std::deque<QueuedProject> queue;
  std::set<std::int64_t> ever_queued;
  std::uint64_t projects_total = 0, files_total = 0, bytes_total = 0;
  std::uint64_t projects_done = 0, files_done = 0, bytes_done = 0;
  bool closed = false;  // takes no more projects
};

// One download batch.
class Run {
 public:
  Run() = default;
  Run(std::uint64_t run_id, Fetches mode, EventSink sink) : id(run_id), fetches(mode), sink_(std::move(sink)) {}

  // Queues the projects not queued before; none when the run is closed. Sends
  // "queued" and one "item" per added id after the state is unlocked.
  std::optional<std::vector<std::int64_t>> append(std::vector<QueuedProject> projects);
  // Sends one event; a failing sink only loses it.
  void emit(const dto::ProjectDownloadEvent& event);
  std::vector<std::int64_t> queued_ids() const;

  std::uint64_t id = 0;
  std::atomic<bool> cancel{false};
  Fetches fetches = Fetches::Sets;
  mutable std::mutex state_mutex;
  RunState state;

 private:
  std::mutex sink_mutex_;
  EventSink sink_;
};

// What an enqueue did: the run that took the projects, whether it was made
// now, and the ids it added.
struct Enqueued {
  std::shared_ptr<Run> run;
  bool created = false;
  std::vector<std::int64_t> ids;
};

// The current run, if any, and the counter that numbers runs.
class ProjectDownloads {
 public:
  // Appends to the current run while it takes projects; else makes a new run
  // (when there is something to queue) that sends to `sink`.
  std::optional<Enqueued> enqueue(std::vector<QueuedProject> projects, Fetches fetches, EventSink sink);
  // Cancels the current run; answers whether there was one.
  bool cancel() {
    std::lock_guard l(m_);
    if (!current_) return false;
    current_->cancel.store(true);
    return true;
  }
  bool running() const {
    std::lock_guard l(m_);
    return current_ != nullptr;
  }
  // Clears the current run when it is this run.
  void finished(const std::shared_ptr<Run>& run) {
    std::lock_guard l(m_);
    if (current_ == run) current_.reset();
  }
  void set_current(std::shared_ptr<Run> run) {
    std::lock_guard l(m_);
    current_ = std::move(run);
  }
  std::shared_ptr<Run> current() const {
    std::lock_guard l(m_);
    return current_;
  }

 private:
  mutable std::mutex m_;
  std::shared_ptr<Run> current_;
  std::atomic<std::uint64_t> counter_{0};
};

// ---- choosing, surveying, planning, queueing ----

library::Result<std::vector<library::project_download::OnlineOnlyProject>> projects_in(
    library::Library& lib, const dto::DownloadScopeDto& scope);
// The folder's placeholder files but the main set: sorted by name, no links
// followed, dot-entries left out with everything under them.
std::vector<DownloadFile> folder_placeholders(const std::filesystem::path& root,
                                              const std::optional<std::filesystem::path>& main_set,
                                              fetch::Materialiser& materialiser);
Surveyed survey(const library::project_download::OnlineOnlyProject& project, fetch::Materialiser& materialiser,
                bool walk_folder);
std::expected<dto::DownloadPlanDto, AppError> plan_core(const std::filesystem::path& db,
                                                        const dto::DownloadScopeDto& scope,
                                                        const fetch::MaterialiserPtr& materialiser, bool running);
// The projects to queue, and how many were left out as legacy placeholders.
std::pair<std::vector<QueuedProject>, std::uint64_t> queue_from(std::vector<Surveyed> surveyed, Fetches fetches);

struct Started {
  std::shared_ptr<Run> new_run;  // a run made now, to be started on its thread
  dto::DownloadStartDto reply;
};
std::expected<Started, AppError> start_core(const std::filesystem::path& db, const dto::DownloadScopeDto& scope,
                                            std::optional<Fetches> fetches, const fetch::MaterialiserPtr& materialiser,
                                            ProjectDownloads& downloads, EventSink sink);

// ---- the reader of landed projects ----

class LandedReader {
 public:
  virtual ~LandedReader() = default;
  virtual std::expected<void, AppError> read(const std::vector<std::filesystem::path>& roots) = 0;
};

// The library scan as the reader runs it; tests put a fake in its place.
using Scanner = std::function<library::Result<library::scan::ScanReport>(
    library::Library&, const plugin_db::catalog::PluginCatalog&, const library::scan::ScanOptions&,
    const std::atomic<bool>&)>;

// Rescans landed projects under the scan slot, taken over background jobs.
class SlotReader final : public LandedReader {
 public:
  std::expected<void, AppError> read(const std::vector<std::filesystem::path>& roots) override;

  std::optional<channel::Sender<analysis_bg::Wake>> wake;
  std::filesystem::path db;
  std::chrono::steady_clock::duration max_wait = std::chrono::seconds(1800);
  std::chrono::steady_clock::duration claim_wait = std::chrono::seconds(10);
  std::chrono::steady_clock::duration retry = std::chrono::milliseconds(500);
  std::shared_ptr<state::ScanSlotData> slot;
  std::shared_ptr<state::SharedCatalog> catalog;
  std::function<plugin_db::catalog::PluginCatalog(const std::filesystem::path&)> load;  // empty: the real loader
  Scanner scanner;                                                                      // empty: library::scan::scan
  fetch::Clock clock = fetch::Clock::real();
};

// One targeted scan of the roots, with one parse worker at priority level 1.
std::expected<library::scan::ScanReport, AppError> read_landed_core(const std::filesystem::path& db,
                                                                    const plugin_db::catalog::PluginCatalog& catalog,
                                                                    const std::vector<std::filesystem::path>& roots,
                                                                    const std::atomic<bool>& cancel,
                                                                    const Scanner& scanner = {});

// ---- the run ----

struct RunTiming {
  fetch::LandingTiming landing;  // no fixed deadline, a poll every 250 ms
  std::chrono::steady_clock::duration progress_every = std::chrono::milliseconds(250);
};

// How one file's fetch ended.
struct FileOutcome {
  enum class Kind { Landed, Cancelled, Failed };
  Kind kind = Kind::Landed;
  dto::DownloadReasonDto reason = dto::DownloadReasonDto::Missing;  // Failed
};

// Sends one "progress" event with the run's counters.
void progress(Run& run, std::chrono::steady_clock::time_point run_start, std::chrono::steady_clock::time_point now,
              std::string current);
FileOutcome fetch_one(Run& run, const DownloadFile& file, const fetch::MaterialiserPtr& materialiser,
                      fetch::Inflight& reads, const RunTiming& timing, std::chrono::steady_clock::time_point run_start);

// Everything a run needs besides itself.
struct RunInput {
  std::shared_ptr<ProjectDownloads> downloads;
  std::filesystem::path db;
  fetch::MaterialiserPtr materialiser;
  std::shared_ptr<fetch::Inflight> reads;
  std::shared_ptr<LandedReader> reader;
  RunTiming timing;
  fetch::ThreadStart start_thread = fetch::real_thread_start();  // for the reader thread
};

// The body of a run's thread: takes projects until the queue runs dry, the run
// is cancelled or a file stops it, then sends "finished".
void run_guarded(const std::shared_ptr<Run>& run, const RunInput& input);

}  // namespace quorvelle_app_lib::project_download

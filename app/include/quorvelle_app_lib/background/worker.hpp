#pragma once
// The background rescan worker, thread "quorvelle-background": it watches the
// enabled project roots, lets the scheduler gather the changed project folders
// and, when a pass falls due, rescans just those folders (or every root in a
// periodic sweep) at background priority, giving way to any scan the user
// starts. After a pass it wakes the analysis worker and tells the bounce-match
// worker.

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "library/scan/scan.hpp"
#include "library/presets/serum_folder.hpp"
#include "library/scan/watch.hpp"
#include "plugin_db/catalog.hpp"
#include "quorvelle_app_lib/background.hpp"
#include "quorvelle_app_lib/commands/scan.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "platform/system_roots.hpp"

namespace quorvelle_app_lib::background {

// The scheduler's timings for this worker; the same at every re-arm.
library::watch::SchedulerTimings scheduler_timings();

// What the worker reaches outside the library. Every empty member means this
// machine's own; tests put fakes in place.
struct Env {
  commands::scan::Scanner scanner;  // library::scan::scan
  std::function<plugin_db::catalog::PluginCatalog(const std::filesystem::path&)> load_catalog;
  std::function<std::optional<library::serum_folder::SerumFolders>()> serum;
  std::function<std::optional<std::filesystem::path>()> user_library;  // Live's User Library folder
  std::function<void(std::string_view)> log;                            // the app log
  std::function<std::int64_t()> unix_now;
  // The files of rows no use holds, looked up drive by drive with a bound
  // (the program's own look at listed playlists shares it); empty: the file
  // system's, unbounded.
  library::write::PresenceLookup presence_lookup;
  platform::system_roots::VolumeRoots volumes = platform::system_roots::volumes_root();
  // The worker's loop: its clock, its wait on the channel, the file-system
  // watcher and the re-arm timer for roots it could not watch.
  std::function<library::watch::Instant()> now;
  std::function<library::watch::Received(channel::Receiver<library::watch::WatchMessage>&,
                                         std::optional<library::watch::Duration>)>
      receive;
  std::function<std::expected<library::watch::StartedWatcher, std::string>(
      const std::vector<std::filesystem::path>&, std::function<void(library::watch::WatchMessage)>)>
      start_watcher;
  std::function<void(std::vector<std::filesystem::path>, const channel::Sender<library::watch::WatchMessage>&,
                     std::shared_ptr<std::atomic<bool>>, std::chrono::milliseconds)>
      rearm;
};

// The plug-in catalog, Serum's preset folders and Live's User Library as
// the passes need them; built once per worker.
struct CatalogProvider {
  std::shared_ptr<state::SharedCatalog> slot;
  std::filesystem::path db;
  std::function<plugin_db::catalog::PluginCatalog(const std::filesystem::path&)> load;
  std::function<std::optional<library::serum_folder::SerumFolders>()> serum;
  std::function<std::optional<std::filesystem::path>()> user_library;

  static CatalogProvider of(std::shared_ptr<state::SharedCatalog> slot, std::filesystem::path db, const Env& env);
  // A sweep loads a fresh catalog (plug-ins come and go between sweeps);
  // a folder pass takes the published one unless there is none yet.
  std::shared_ptr<const plugin_db::catalog::PluginCatalog> catalog_for(const library::watch::DueWork& pass) const;
};

// What the worker shares with the rest of the program.
struct Worker {
  std::filesystem::path db;
  state::ScanSlot scan_slot;
  std::shared_ptr<BackgroundStatus> status;
  std::shared_ptr<LaunchPass> launch_pass;
  std::shared_ptr<state::SharedCatalog> catalog;
  std::shared_ptr<bounce_match_job::JobState> bounce_match;  // told after a pass that read projects
  std::optional<channel::Sender<analysis_bg::Wake>> analysis;

  static Worker of(const state::AppState& app, std::optional<channel::Sender<analysis_bg::Wake>> analysis);
};

// Starts "quorvelle-background": its sender goes into `app.watch_sender`
// unless that is already filled. When the thread cannot be made, the launch
// pass is finished at once so nobody waits for it.
void start(const state::AppState& app, std::optional<channel::Sender<analysis_bg::Wake>> analysis, Env env = {});

// The thread body: arms (roots, watcher, scheduler) and runs passes until a
// stop or the end of the channel; a roots-changed message arms again.
void run(const Worker& worker, channel::Receiver<library::watch::WatchMessage>& receiver,
         const channel::Sender<library::watch::WatchMessage>& sender, const Env& env);

// One pass as the scheduler's callback; answers whether it must be tried
// again later (the slot was busy or a user scan cancelled it).
bool run_one_with(const Worker& worker, const CatalogProvider& provider, const std::vector<WatchedRoot>& roots,
                  const library::watch::DueWork& pass, const Env& env);

// The scan of one pass, on a connection of its own.
std::expected<library::scan::ScanReport, AppError> run_pass_core_in(
    const std::filesystem::path& db, const library::watch::DueWork& pass, const std::vector<WatchedRoot>& roots,
    bool several_workers, const plugin_db::catalog::PluginCatalog& catalog, const std::atomic<bool>& cancel,
    const std::optional<library::serum_folder::SerumFolders>& serum,
    const std::optional<std::filesystem::path>& user_library, const Env& env);

// Records and tells what a pass came to; answers whether it must be tried again.
bool finish_pass(const std::expected<library::scan::ScanReport, AppError>& result, BackgroundStatus& status,
                 const std::optional<channel::Sender<analysis_bg::Wake>>& analysis,
                 const std::shared_ptr<bounce_match_job::JobState>& bounce_match, const Env& env);

}  // namespace quorvelle_app_lib::background

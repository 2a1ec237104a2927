/*
 * Reads the background settings and project roots from the library, maps folders between a root's
 * resolved path and its stored one, and waits for roots that could not be watched. Each settings
 * read opens the library anew and passes a failure on as an error. The paths made by watched_roots
 * are what under_stored_root later translates back. The waiting runs on a detached thread that
 * polls until a root opens or its shared flag goes false.
 */
#include "quorvelle_app_lib/background.hpp"

#include <fmt/format.h>

#include <thread>

#include "common/paths.hpp"
#include "common/time.hpp"
#include "library/store/library.hpp"
#include "library/query/meta.hpp"
#include "library/query/roots.hpp"
#include "platform/fs.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/worker.hpp"

namespace quorvelle_app_lib::background {

namespace fs = std::filesystem;

std::expected<bool, AppError> background_enabled(const fs::path& db) {
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  auto on = library::query::switch_on(*lib, library::query::keys::background_scan, true);
  if (!on) return std::unexpected(AppError(on.error()));
  return *on;
}

// True means full intensity: any stored value other than "low" counts as full.
std::expected<bool, AppError> scan_intensity(const fs::path& db) {
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  auto stored = library::query::get_meta(*lib, library::query::keys::scan_intensity);
  if (!stored) return std::unexpected(AppError(stored.error()));
  return *stored != "low";
}

std::expected<std::vector<WatchedRoot>, AppError> watched_roots(const fs::path& db) {
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  auto rows = library::query::list_roots(*lib, library::query::RootKind::projects);
  if (!rows) return std::unexpected(AppError(rows.error()));
  std::vector<WatchedRoot> out;
  for (const auto& row : *rows) {
    if (!row.enabled) continue;
    std::error_code ec;
    fs::path watched = fs::canonical(row.path, ec);
    // A root that cannot be resolved, such as one on an unmounted drive, stays in the list under
    // its stored path.
    if (ec) watched = row.path;
    out.push_back({std::move(watched), row.path});
  }
  return out;
}

// With a root watched as /mnt/a and stored as /home/u/a, /mnt/a/x becomes /home/u/a/x. A folder
// under none of the roots comes back unchanged.
fs::path under_stored_root(const fs::path& folder, const std::vector<WatchedRoot>& roots) {
  const WatchedRoot* best = nullptr;
  std::size_t best_depth = 0;
  fs::path rest;
  for (const auto& root : roots) {
    auto below = common::paths::strip_prefix(folder, root.watched);
    if (!below) continue;
    const std::size_t depth = common::paths::components(root.watched.native()).size();
    // The deepest root wins when roots are nested; at equal depth the earlier one stays.
    if (best && depth <= best_depth) continue;
    best = &root;
    best_depth = depth;
    rest = std::move(*below);
  }
  if (!best) return folder;
  // Joining an empty rest would add a trailing separator to the stored path.
  if (rest.empty()) return fs::path(best->stored);
  return fs::path(best->stored) / rest;
}

namespace {

bool opens_as_folder(const fs::path& p) {
  const auto listed = platform::fs::list_dir(p, true);
  return listed && listed->folder.is_dir();
}

}  // namespace

bool a_failed_root_came_back(const std::vector<fs::path>& roots) {
  for (const auto& r : roots)
    if (opens_as_folder(r)) return true;
  return false;
}

// Only roots that do not open now are polled for. The first one back calls notify once, on the
// polling thread, and ends it, so roots still missing need a new call.
void watch_for_returning_roots_with(std::vector<fs::path> failed, std::shared_ptr<std::atomic<bool>> alive,
                                    std::chrono::milliseconds period, std::function<void()> notify) {
  std::vector<fs::path> missing;
  for (auto& root : failed) {
    if (opens_as_folder(root)) {
      // inotify refused it (too few watches, say); the periodic sweep keeps it current.
      app_log::log(fmt::format("not watching {} although it reads, the sweep keeps it current",
                               common::paths::to_text(root)));
    } else {
      missing.push_back(std::move(root));
    }
  }
  if (missing.empty()) return;
  auto started = worker::spawn_detached("quorvelle-rearm", [missing = std::move(missing), alive = std::move(alive), period,
                                                            notify = std::move(notify)] {
    for (;;) {
      std::this_thread::sleep_for(period);
      // The flag is read after the sleep, so the thread can outlive a cleared flag by up to one
      // period, but does not notify then.
      if (!alive->load()) return;
      if (a_failed_root_came_back(missing)) {
        notify();
        return;
      }
    }
  });
  if (!started) app_log::log(fmt::format("could not start the watcher's re-arm timer: {}", started.error().message()));
}

void watch_for_returning_roots(std::vector<fs::path> failed, const channel::Sender<library::watch::WatchMessage>& worker,
                               std::shared_ptr<std::atomic<bool>> alive, std::chrono::milliseconds period) {
  // The sender is captured by copy because the thread outlives this call.
  watch_for_returning_roots_with(std::move(failed), std::move(alive), period, [worker] {
    (void)worker.send(library::watch::WatchMessage{library::watch::WatchMessage::Restart{}});
  });
}

// A clock set before 1970 gives 0 rather than a negative time.
std::int64_t unix_now() {
  const std::int64_t now = common::time::now_unix_seconds();
  return now < 0 ? 0 : now;
}

}  // namespace quorvelle_app_lib::background

// Bounce folders, the state of bounce watching, the export folder Live
// remembers, and the bounce facts of the health check.

#include <algorithm>
#include <cstdlib>

#include "als_core/live_prefs.hpp"
#include "common/paths.hpp"
#include "library/bounce_match/records.hpp"
#include "library/bounce_match/store.hpp"
#include "library/bounces/bounces.hpp"
#include "library/store/paths.hpp"
#include "library/query/roots.hpp"
#include "platform/fs.hpp"
#include "quorvelle_app_lib/commands/bounces.hpp"
#include "quorvelle_app_lib/commands/scan.hpp"
#include "bounces_util.hpp"

namespace quorvelle_app_lib::commands::bounces {

namespace {

using common::paths::starts_with;
using detail::canonical_or;
using detail::lifted;
using detail::open;

// Live keeps a Preferences file of at most a few MiB; more is not read.
constexpr std::size_t kPrefsCap = 4 * 1024 * 1024;

// A failed stat counts as "not a folder", so a missing path and a plain file get the same answer.
bool is_folder(const std::filesystem::path& p) {
  auto m = platform::fs::stat(p);
  return m && m->is_dir();
}

// A stored folder stays in the list even when it is gone from disk. Its state is looked up afresh
// for each call, as two separate flags: whether it is a folder now, and whether reading it was
// refused.
std::vector<dto::BounceFolderDto> listed(const std::vector<library::bounces::BounceFolder>& rows) {
  std::vector<dto::BounceFolderDto> out;
  out.reserve(rows.size());
  for (const auto& f : rows) {
    const std::filesystem::path p(f.path);
    out.push_back({f.path, f.enabled, is_folder(p), scan::read_refused(p)});
  }
  return out;
}

// Adding and removing both reply with this list, read after the change, so the caller needs no
// second request.
std::expected<std::vector<dto::BounceFolderDto>, AppError> folder_list(library::Library& lib) {
  auto rows = lifted(library::bounces::folders(lib));
  if (!rows) return std::unexpected(rows.error());
  return listed(*rows);
}

}  // namespace

// One cache for the whole process. It holds a single entry, which is enough because
// live_export_folder asks only for the newest Preferences file.
RenderDirectoryCache RENDER_DIRECTORY;

// Answers from the cache while the file and both parts of its modification time are unchanged, and
// otherwise reads the file through `read` and replaces the entry.
std::optional<std::string> RenderDirectoryCache::get(const std::filesystem::path& file, std::int64_t mtime_s,
                                                     std::int64_t mtime_ns, const Reader& read) {
  // The lock is held during the read as well, so two callers at once don't both read the file. For
  // the same reason `read` must not call back into this cache.
  std::lock_guard l(m_);
  if (entry_ && common::paths::equal(entry_->file, file) && entry_->mtime_s == mtime_s && entry_->mtime_ns == mtime_ns)
    return entry_->directory;
  auto data = read(file);
  // Finding no directory is a result too: it is stored like any other and given again until
  // another file or another modification time is asked for.
  entry_ = Entry{file, mtime_s, mtime_ns, data ? als_core::live_prefs::render_directory(*data) : std::nullopt};
  return entry_->directory;
}

std::optional<std::filesystem::path> prefs_dir() { return bounce_watch::Env::this_mac().prefs_folder; }

// Decides whether a folder may become a bounce folder and returns its normalised path, which is
// the spelling to store. Paths are compared both as given and as resolved, so a link can't carry a
// forbidden folder past the check.
std::expected<std::filesystem::path, AppError> check_bounce_folder(library::Library& lib,
                                                                   const std::filesystem::path& path,
                                                                   const std::optional<std::filesystem::path>& home) {
  auto normalised = lifted(library::paths::refuse_system_folder(path, home));
  if (!normalised) return std::unexpected(normalised.error());
  if (!is_folder(*normalised)) return std::unexpected(AppError::invalid("That isn't a folder Quorvelle can find."));
  // The home folder is refused in either spelling, but folders below it pass this test. Without a
  // known home the test is skipped.
  if (home && (common::paths::equal(*normalised, canonical_or(*home)) || common::paths::equal(path, *home)))
    return std::unexpected(AppError::invalid("Add the folder you export to, not your whole home folder."));

  auto roots = lifted(library::query::list_roots(lib, library::query::RootKind::projects));
  if (!roots) return std::unexpected(roots.error());
  for (const auto& r : *roots) {
    const std::filesystem::path stored(r.path);
    const auto canonical = canonical_or(stored);
    // The new folder lies in a project folder: with "/Music/Sets" as a project root,
    // "/Music/Sets/Bounces" is refused.
    if (starts_with(path, stored) || starts_with(*normalised, canonical))
      return std::unexpected(AppError::invalid("Your project folders are already watched for bounces."));
    // The reverse case: "/Music" is refused because it contains the project root "/Music/Sets".
    if (starts_with(canonical, *normalised) || starts_with(stored, path))
      return std::unexpected(AppError::invalid("That folder holds your project folders. Add the folder you export to."));
  }
  return std::move(*normalised);
}

std::optional<std::string> live_export_folder(const std::filesystem::path& db,
                                              const std::optional<std::filesystem::path>& prefs,
                                              const std::optional<std::filesystem::path>& home) {
  return live_export_folder(db, prefs, home, [](const std::filesystem::path& file) {
    return als_core::live_prefs::read_capped(file, kPrefsCap);
  });
}

// Finds the export folder in the newest Live preferences and suggests it if it could be added.
// This is only a hint, so each failure on the way, even a library that won't open, ends in no
// suggestion and not in an error.
std::optional<std::string> live_export_folder(const std::filesystem::path& db,
                                              const std::optional<std::filesystem::path>& prefs,
                                              const std::optional<std::filesystem::path>& home,
                                              const RenderDirectoryCache::Reader& read) {
  if (!prefs) return std::nullopt;
  auto listing = platform::fs::list_dir(*prefs, true);
  if (!listing) return std::nullopt;
  struct Kept {
    std::filesystem::path file;
    platform::fs::Metadata meta;
  };
  std::vector<Kept> kept;
  for (const auto& e : listing->entries) {
    const auto name = common::paths::file_name_text(e.name);
    // Versions have their own folders: "Live 11.3" passes, while "Live" alone or "Max" is skipped.
    if (name.size() <= 4 || !name.starts_with("Live ")) continue;
    auto file = *prefs / e.name / "Preferences.cfg";
    if (auto m = platform::fs::stat(file)) kept.push_back({std::move(file), *m});
  }
  // Newest first, by seconds and then nanoseconds: (100, 5) comes before (100, 3), and that before
  // (99, 900). Files with equal times keep the order of the listing.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    return std::pair(a.meta.mtime_s, a.meta.mtime_ns) > std::pair(b.meta.mtime_s, b.meta.mtime_ns);
  });
  if (kept.empty()) return std::nullopt;
  const auto& newest = kept.front();
  const auto directory = RENDER_DIRECTORY.get(newest.file, newest.meta.mtime_s, newest.meta.mtime_ns, read);
  if (!directory) return std::nullopt;
  const auto text = common::paths::to_text(std::filesystem::path(*directory));

  // Opened only now, since without a remembered directory there is nothing to compare with the
  // library.
  auto lib = library::Library::open(db);
  if (!lib) return std::nullopt;
  auto folders = library::bounces::folders(*lib);
  if (!folders) return std::nullopt;
  if (std::any_of(folders->begin(), folders->end(), [&](const auto& f) { return f.path == text; })) return std::nullopt;
  // The same check that adding a folder goes through, so a folder that would be refused isn't
  // suggested. Only its verdict counts here; the text returned is the directory from the
  // preferences, not the normalised path.
  if (!check_bounce_folder(*lib, text, home)) return std::nullopt;
  return text;
}

std::expected<std::vector<dto::BounceFolderDto>, AppError> bounce_folders_core(const std::filesystem::path& db) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  return folder_list(*lib);
}

std::expected<std::vector<dto::BounceFolderDto>, AppError> bounce_folder_add_core(
    const std::filesystem::path& db, const std::string& path, const std::optional<std::filesystem::path>& home,
    std::int64_t now) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto ok = check_bounce_folder(*lib, path, home);
  if (!ok) return std::unexpected(ok.error());
  // One spelling per folder (links resolved, ".." gone): the bounces found
  // in it are named from it, so a folder scope names it the same way.
  if (auto added = lifted(library::bounces::add_folder(*lib, ok->native(), now)); !added)
    return std::unexpected(added.error());
  return folder_list(*lib);
}

std::expected<std::vector<dto::BounceFolderDto>, AppError> bounce_folder_remove_core(const std::filesystem::path& db,
                                                                                     const std::string& path) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  // The path goes to the library as received, without check_bounce_folder, so a folder that no
  // longer exists on disk isn't refused here.
  if (auto removed = lifted(library::bounces::remove_folder(*lib, path)); !removed)
    return std::unexpected(removed.error());
  return folder_list(*lib);
}

// Joins two sources: the switch and the counts come from the library, the rest from the running
// watcher.
std::expected<dto::BounceWatchStatusDto, AppError> bounce_watch_status_core(
    const std::filesystem::path& db, const bounce_watch::BounceWatchStatus& status) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto on = lifted(library::bounces::watch_enabled(*lib));
  if (!on) return std::unexpected(on.error());
  auto counts = lifted(library::bounces::counts(*lib));
  if (!counts) return std::unexpected(counts.error());
  const auto s = status.snapshot();
  dto::BounceWatchStatusDto d;
  d.on = *on;
  // Both must agree. If the switch is already off while the snapshot still says watching, the
  // result is false.
  d.watching = *on && s.watching;
  d.live_log = dto::live_log_dto(s.live_log);
  d.live_folder = s.live_folder;
  d.last_caught_at = s.last_caught_at;
  d.changes = s.changes;
  d.unlinked = counts->unlinked;
  d.pending = counts->pending;
  return d;
}

// Works on a library the caller has opened and returns the library's own error type, unlike the
// cores above. Any failing query ends the whole report.
library::Result<dto::BounceDiagnosticsDto> bounce_diagnostics(library::Library& lib,
                                                              const bounce_watch::BounceWatchStatus* status) {
  dto::BounceDiagnosticsDto d;
  auto counts = library::bounces::counts(lib);
  if (!counts) return std::unexpected(counts.error());
  d.bounces = counts->total;
  d.unlinked = counts->unlinked;
  d.missing = counts->missing;
  d.pending = counts->pending;
  // Without a watcher status the three live fields keep their defaults, and the facts from the
  // library are still filled in.
  if (status) {
    const auto s = status->snapshot();
    d.live_log = dto::live_log_dto(s.live_log);
    d.live_folder = s.live_folder;
    d.last_caught_at = s.last_caught_at;
  }
  auto matched = library::bounce_match::store::counts(lib);
  if (!matched) return std::unexpected(matched.error());
  d.suggested = matched->suggested;
  d.rejected = matched->rejections;
  d.learned_from = matched->examples;
  auto last = library::bounce_match::pass::last_run(lib);
  if (!last) return std::unexpected(last.error());
  // These fields describe the last run alone, so match_suggested_last_run may differ from
  // `suggested`, which comes from the store's counts. Before the first recorded run they keep
  // their defaults.
  if (*last) {
    d.match_last_run_at = (*last)->at;
    d.match_linked = (*last)->linked;
    d.match_suggested_last_run = (*last)->suggested;
    d.match_no_match = (*last)->no_match;
    d.match_online_only = (*last)->online_only;
  }
  auto on = library::bounces::watch_enabled(lib);
  if (!on) return std::unexpected(on.error());
  d.on = *on;
  auto folders = library::bounces::folders(lib);
  if (!folders) return std::unexpected(folders.error());
  d.folders = static_cast<std::int64_t>(folders->size());
  auto model = library::bounce_match::store::model_peek(lib);
  if (!model) return std::unexpected(model.error());
  d.model_version = model->version_hash();
  return d;
}

}  // namespace quorvelle_app_lib::commands::bounces

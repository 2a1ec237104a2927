/*
 * Runs the user scan from its folder list to its closing event, and answers the folder list, the
 * folder preview and the background status. A press first goes through prepare_user_scan, which
 * checks that some folder can be reached and then claims the scan slot or queues for it. It then
 * goes to run_pressed_scan, which waits if queued, runs scan_body under the claim and sends the
 * outcome. Both steps resolve roots through partition_roots_in, and each resolve also updates the
 * refused list kept in the library's meta. roots_dto reads that list back, so the folder list
 * reflects what the latest resolves found.
 */
#include "quorvelle_app_lib/commands/scan.hpp"

#include <dirent.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>

#include "als_core/cloud.hpp"
#include "als_core/project.hpp"
#include "als_core/volumes.hpp"
#include "common/json.hpp"
#include "common/paths.hpp"
#include "library/installs/chain_install.hpp"
#include "library/installs/chains.hpp"
#include "library/store/paths.hpp"
#include "library/scan/plugin_catalog.hpp"
#include "library/query/meta.hpp"
#include "library/scan/sample_folders.hpp"
#include "platform/fs.hpp"
#include "plugin_db/plugin_db.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/background.hpp"
#include "quorvelle_app_lib/commands/bounces.hpp"

namespace quorvelle_app_lib::commands::scan {

namespace fs = std::filesystem;
using library::Library;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<dto::SkippedRootDto> dtos_of(const std::vector<SkippedRoot>& roots) {
  std::vector<dto::SkippedRootDto> out;
  for (const auto& r : roots) out.push_back(r.to_dto());
  return out;
}

// Sorts the roots and stores which were refused before handing the result back. If the refused
// list can't be saved, the whole resolve fails.
std::expected<ResolvedRoots, AppError> resolve_list(Library& lib, const std::vector<std::string>& roots,
                                                    const platform::system_roots::VolumeRoots& volumes) {
  auto resolved = partition_roots_in(roots, volumes);
  if (auto r = record_refused_roots(lib, resolved); !r) return std::unexpected(AppError(r.error()));
  return resolved;
}

// Disabled rows are dropped, so the result can be empty even when folders are listed. Here that is
// no error: resolve_roots_in turns an empty list into one, sample_roots_in accepts it.
std::expected<std::vector<std::string>, AppError> enabled_roots(Library& lib, library::query::RootKind kind) {
  auto rows = library::query::list_roots(lib, kind);
  if (!rows) return std::unexpected(AppError(rows.error()));
  std::vector<std::string> out;
  for (const auto& row : *rows)
    if (row.enabled) out.push_back(row.path);
  return out;
}

std::string_view kind_label(library::query::RootKind kind) {
  switch (kind) {
    case library::query::RootKind::projects: return "Project folders";
    case library::query::RootKind::samples: return "Sample folders";
    case library::query::RootKind::presets: return "Preset folders";
    case library::query::RootKind::plugins: return "Plugin folders";
  }
  // The switch has no default, so this is reached only by a value outside the four kinds.
  return "Project folders";
}

}  // namespace

dto::SkippedRootDto SkippedRoot::to_dto() const {
  dto::SkippedRootDto d;
  d.path = path;
  switch (reason) {
    case Reason::NotFound: d.reason = dto::SkippedRootReasonDto::NotFound; break;
    case Reason::NotConnected: d.reason = dto::SkippedRootReasonDto::NotConnected; break;
    case Reason::Unreadable: d.reason = dto::SkippedRootReasonDto::Unreadable; break;
  }
  // The volume travels only with NotConnected; for the other reasons it is cleared even if the
  // field was set.
  d.volume = reason == Reason::NotConnected ? volume : std::nullopt;
  return d;
}

// Skipped roots that may still hold projects: the volume is away or the folder can't be read.
// NotFound roots are left off. scan_body hands this list to the scanner as left_out_roots, next to
// the roots it can walk.
std::vector<fs::path> ResolvedRoots::unavailable() const {
  std::vector<fs::path> out;
  for (const auto& s : skipped)
    if (s.reason != SkippedRoot::Reason::NotFound) out.emplace_back(s.path);
  return out;
}

// True only when the system denies access, by either permission code. Other failures, such as a
// path that doesn't exist, answer false, and so does a path that isn't a folder.
bool read_refused(const fs::path& path) {
  const auto meta = platform::fs::stat(path);
  if (!meta) return meta.error() == std::errc::permission_denied || meta.error() == std::errc::operation_not_permitted;
  if (!meta->is_dir()) return false;
  // Looking up a folder can succeed while listing it is denied, so the listing is tried as well
  // before the folder counts as readable.
  const auto listed = platform::fs::list_dir(path, true);
  return !listed && (listed.error() == std::errc::permission_denied || listed.error() == std::errc::operation_not_permitted);
}

// Puts each root, in the order given, into exactly one of reachable and skipped. The refused list
// is an extra mark on some skipped roots, not a third group: a root in refused is also in skipped
// as Unreadable. record_refused_roots depends on this overlap.
ResolvedRoots partition_roots_in(const std::vector<std::string>& roots, const platform::system_roots::VolumeRoots& volumes) {
  using als_core::volumes::PathState;
  ResolvedRoots out;
  for (const auto& root : roots) {
    const fs::path p(root);
    switch (als_core::volumes::folder_state(p)) {
      case PathState::Present:
        // A folder can be present and still deny reading, so presence alone doesn't make it
        // reachable.
        if (read_refused(p)) {
          out.refused.push_back(root);
          out.skipped.push_back({root, SkippedRoot::Reason::Unreadable, std::nullopt});
        } else {
          out.reachable.push_back(p);
        }
        break;
      case PathState::Missing:
        // A missing folder is NotConnected when its volume is found to be away, and the volume is
        // kept for the message. With no such volume the folder is simply NotFound.
        if (auto volume = als_core::volumes::unreachable_volume_in(p, volumes))
          out.skipped.push_back({root, SkippedRoot::Reason::NotConnected, std::move(volume)});
        else
          out.skipped.push_back({root, SkippedRoot::Reason::NotFound, std::nullopt});
        break;
      case PathState::Unreadable:
        out.skipped.push_back({root, SkippedRoot::Reason::Unreadable, std::nullopt});
        // Only a denial is remembered as refused. A folder unreadable for another reason, such as
        // a disk error, is skipped this time but doesn't enter the stored list.
        if (read_refused(p)) out.refused.push_back(root);
        break;
    }
  }
  return out;
}

// Returns the stored refused paths sorted and without repeats, whatever order they were saved in.
// std::unique drops only neighbouring repeats, which is why the sort comes first.
library::Result<std::vector<std::string>> refused_roots(Library& lib) {
  auto stored = library::query::get_meta(lib, library::query::keys::roots_refused);
  if (!stored) return std::unexpected(stored.error());
  auto list = library::query::string_list_value(*stored);
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

// Updates the stored list for the roots just resolved and leaves other paths as they were. With A
// and B stored, a resolve that finds A reachable and C refused stores B and C; B stays because
// this resolve said nothing about it.
library::Result<void> record_refused_roots(Library& lib, const ResolvedRoots& resolved) {
  auto stored = refused_roots(lib);
  if (!stored) return std::unexpected(stored.error());
  std::set<std::string> set(stored->begin(), stored->end());
  for (const auto& p : resolved.reachable) set.erase(p.native());
  for (const auto& s : resolved.skipped) set.erase(s.path);
  // Must come after the skipped paths are erased. A refused root is in skipped too, so inserting
  // it earlier would take it straight out again.
  for (const auto& r : resolved.refused) set.insert(r);
  common::json::Value array = common::json::Value::array();
  for (const auto& p : set) array.push_back(p);
  return library::query::set_meta(lib, library::query::keys::roots_refused, array.dump());
}

std::expected<ResolvedRoots, AppError> resolve_roots_in(Library& lib, const std::vector<std::string>& roots,
                                                        const platform::system_roots::VolumeRoots& volumes) {
  std::vector<std::string> list;
  // A folder a script names is refused and spelt as one the producer adds.
  for (const auto& root : roots) {
    // One bad name fails the whole call, before any root is checked on disk or the refused list is
    // touched.
    auto folder = library::query::root_folder(root, library::query::RootKind::projects);
    if (!folder) return std::unexpected(AppError(folder.error()));
    list.push_back(std::move(*folder));
  }
  // The enabled project folders stand in only when no root was named; named roots are never mixed
  // with them.
  if (list.empty()) {
    auto enabled = enabled_roots(lib, library::query::RootKind::projects);
    if (!enabled) return std::unexpected(enabled.error());
    list = std::move(*enabled);
  }
  if (list.empty()) return std::unexpected(AppError::invalid("No folders to scan. Add a folder first."));
  auto resolved = resolve_list(lib, list, volumes);
  if (!resolved) return resolved;
  // Success promises at least one reachable root. With three roots and one reachable the call
  // succeeds and the other two stay in skipped; with none reachable it fails and carries each
  // root's reason. By then the refused list has already been saved.
  if (resolved->reachable.empty()) return std::unexpected(AppError::roots_unreachable(dtos_of(resolved->skipped)));
  return resolved;
}

// Unlike resolve_roots_in, an empty list or one with nothing reachable is a success, so a scan
// goes ahead without sample folders.
std::expected<ResolvedRoots, AppError> sample_roots_in(Library& lib, const platform::system_roots::VolumeRoots& volumes) {
  auto enabled = enabled_roots(lib, library::query::RootKind::samples);
  if (!enabled) return std::unexpected(enabled.error());
  return resolve_list(lib, *enabled, volumes);
}

// With create false, a library file that can't be looked up is not opened. When it isn't opened,
// or opening fails, the catalog comes from the default plugin load instead, so the caller gets a
// result either way.
plugin_db::LoadResult load_catalog_report(const fs::path& db, bool create) {
  if (create || platform::fs::stat(db))
    if (auto lib = Library::open(db)) return library::plugin_catalog::load(lib->conn());
  return plugin_db::load_default_with_extra_dirs({}, true);
}

plugin_db::catalog::PluginCatalog load_catalog(const fs::path& db) { return load_catalog_report(db, true).catalog; }

// ---- the user scan ----

std::expected<ScanPress, AppError> prepare_user_scan(const fs::path& db, const state::ScanSlot& slot,
                                                     state::PendingUserScan pending,
                                                     const std::vector<std::string>& roots,
                                                     std::chrono::steady_clock::duration deadline) {
  {
    // Only a check that there is something to scan; the scan resolves again.
    auto lib = Library::open(db);
    // Failing here lets the caller answer the press with an error at once, before a claim exists.
    // The same trouble found later, inside scan_body, can only be told through a failed event.
    if (!lib) return std::unexpected(AppError(lib.error()));
    if (auto r = resolve_roots_in(*lib, roots, platform::system_roots::volumes_root()); !r)
      return std::unexpected(std::move(r.error()));
  }
  // The block above has closed its library connection, so none is held during the claim. A
  // returned ScanPress holds either a claim or a queued place, never both, and run_pressed_scan
  // branches on which one it finds.
  auto claimed = state::claim_user_scan(slot, std::move(pending), deadline);
  switch (claimed.kind) {
    case state::UserScanClaim::Kind::Claimed: return ScanPress{std::move(claimed.claim), std::nullopt};
    case state::UserScanClaim::Kind::Queued: return ScanPress{std::nullopt, std::move(claimed.queued)};
    case state::UserScanClaim::Kind::Refused: break;
  }
  return std::unexpected(state::claim_error_to_app(claimed.refused));
}

// Lets through the first report, then one each time every_ has passed since the last admitted
// report. If every_ were 100 ms, reports at 0, 40 and 120 ms would give yes, no, yes. Refused
// reports don't move last_, so a steady stream can't starve the display.
bool ProgressThrottle::admit(const library::scan::ScanProgress& p, Clock::time_point now) {
  // The report that completes parsing passes regardless of time, so the count shown doesn't stop
  // short of the total. The total > 0 test keeps 0 of 0 from passing as complete.
  const bool last_parse = p.phase == "parse" && p.total > 0 && p.done == p.total;
  if (last_ && !last_parse && now - *last_ < every_) return false;
  last_ = now;
  return true;
}

std::string rack_skipped_note(std::string_view error) {
  return fmt::format("A rack could not be read and was skipped: {}", error);
}

// Turns the parts of a report that need explaining into log lines: left-out folders, then
// unreadable racks, then cut-off sample folders. A report with none of these gives no lines.
std::vector<std::string> scan_notes(const library::scan::ScanReport& r) {
  std::vector<std::string> lines;
  for (const auto& f : r.left_out)
    lines.push_back(fmt::format("Scan left out {}. It holds system and app files, never projects", f));
  for (const auto& e : r.chain_errors) lines.push_back(rack_skipped_note(e));
  for (const auto& s : r.truncated_sample_roots)
    lines.push_back(fmt::format(
        "Sample folder {} holds more than {} entries. Quorvelle read the first ones and kept every sound it had", s,
        library::sample_folders::kMaxEntriesPerRoot));
  return lines;
}

namespace {

// The scan itself, once the slot is held. Answers the report and the roots
// skipped before it ran, or the error for the "failed" message.
struct Ran {
  library::scan::ScanReport report;
  // Project roots come first, then sample roots, joined into one list for the summary.
  std::vector<SkippedRoot> skipped;
};

// Gathers everything the scanner needs, then runs it on this thread. The hooks in ctx (load,
// chain_roots, serum, scanner) replace the real step when set; an empty one falls back to the
// library's own. The caller must hold the claim for the whole call, since the scanner reads its
// cancel flag through a reference.
std::expected<Ran, AppError> scan_body(const fs::path& db, const state::ScanClaim& claim, const EventSink& events,
                                       const ScanContext& ctx) {
  const auto loader = ctx.load ? ctx.load : load_catalog;
  // Both branches yield a shared pointer, which keeps the catalog alive while the scanner uses it
  // by reference.
  auto catalog = ctx.catalog_slot ? ctx.catalog_slot->load_and_publish([&] { return loader(db); })
                                  : std::make_shared<const plugin_db::catalog::PluginCatalog>(loader(db));

  // The chain roots come from a connection of their own; an error means none.
  std::vector<fs::path> chain_roots;
  if (auto lib = Library::open(db))
    if (auto roots = ctx.chain_roots ? ctx.chain_roots(*lib) : library::chains::chain_scan_roots(lib->conn()))
      chain_roots = std::move(*roots);

  auto lib = Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  // Resolved afresh because a queued press may have waited, and a disk may have come or gone since
  // the first check. These are the roots that get scanned.
  auto resolved = resolve_roots_in(*lib, ctx.roots, ctx.volumes);
  if (!resolved) return std::unexpected(resolved.error());
  // A folder named only in ctx.roots becomes a listed project folder here, before the scan starts.
  // Unreachable ones are not added.
  for (const auto& root : resolved->reachable)
    if (auto r = library::query::add_root(*lib, root.native(), library::query::RootKind::projects); !r)
      return std::unexpected(AppError(r.error()));

  library::scan::ScanOptions options;
  options.roots = resolved->reachable;
  options.left_out_roots = resolved->unavailable();
  auto jobs = library::query::whole_u32(*lib, library::query::keys::scan_jobs);
  if (!jobs) return std::unexpected(AppError(jobs.error()));
  // The setting has two layers: the outer one is a read error, the inner one an unset value. When
  // unset, the default in ScanOptions stays.
  if (*jobs) options.jobs = **jobs;
  options.force = ctx.force;
  options.chain_roots = std::move(chain_roots);
  options.serum = ctx.serum ? ctx.serum() : library::serum_folder::SerumFolders::on_this_mac();
  auto samples = sample_roots_in(*lib, ctx.volumes);
  if (!samples) return std::unexpected(samples.error());
  for (const auto& p : samples->reachable) options.sample_roots.push_back(p.native());
  // Finds the folders the scan should pass over inside its roots. The library's own folder is
  // given too when the library has a path.
  options.skip = library::scan::system_folders_under(options.roots, ctx.home,
                                                     lib->path() ? std::optional(lib->path()->parent_path()) : std::nullopt);
  options.is_placeholder = [](const fs::path& p, const platform::fs::Metadata& m) {
    return als_core::cloud::is_cloud_placeholder(p, m);
  };
  options.big_set_bytes = 20'000'000;
  options.big_set_permits = 0;
  options.priority = 0;
  options.preemptible = false;

  // The throttle lives in this frame and the progress callback refers to it, so the callback is
  // valid only until this function returns.
  ProgressThrottle throttle(kProgressEvery);
  const library::scan::ProgressFn progress = [&](const library::scan::ScanProgress& p) {
    if (!throttle.admit(p, Clock::now())) return;
    events(dto::ScanEvent{dto::ScanEvent::Progress{std::string(p.phase), p.done, p.total, std::string(p.current),
                                                   p.errors}});
  };
  const auto& cancel = *claim.cancel();
  auto report = ctx.scanner ? ctx.scanner(*lib, *catalog, options, cancel, progress)
                            : library::scan::scan(*lib, *catalog, options, cancel, progress);
  // Only a real failure leaves here. A cancelled scan comes back as a report with cancelled set
  // and takes the success path.
  if (!report) return std::unexpected(AppError(report.error()));
  Ran ran{std::move(*report), resolved->skipped};
  ran.skipped.insert(ran.skipped.end(), samples->skipped.begin(), samples->skipped.end());
  return ran;
}

}  // namespace

// Sends Queued first if the press had to wait, then progress, then one closing event: Cancelled,
// failed or Done. A press with neither a claim nor a queued place returns without any event.
void run_pressed_scan(const fs::path& db, ScanPress press, const EventSink& events, const ScanContext& ctx) {
  std::optional<state::ScanClaim> claim = std::move(press.claim);
  if (!claim && press.queued) {
    events(dto::ScanEvent{dto::ScanEvent::Queued{}});
    // Blocks this pool thread until the slot is handed over. An empty answer means the wait was
    // given up, so no scan ran and the summary is the given_up one.
    claim = std::move(*press.queued).wait();
    press.queued.reset();
    if (!claim) {
      events(dto::ScanEvent{dto::ScanEvent::Cancelled{dto::ScanSummaryDto::given_up()}});
      return;
    }
  }
  if (!claim) return;

  auto ran = scan_body(db, *claim, events, ctx);
  if (!ran) {
    const auto& error = ran.error();
    app_log::log("Scan failed: " + error.message());
    events(dto::ScanEvent::failed(error));
    return;  // the claim goes with this frame; nobody is woken
  }
  app_log::log(app_log::scan_line("Scan", ran->report.cancelled, ran->report.projects_seen, ran->report.parsed,
                                  ran->report.failed, ran->report.wall_ms));
  for (const auto& line : scan_notes(ran->report)) app_log::log(line);
  auto summary = dto::ScanSummaryDto::from(ran->report);
  summary.skipped_roots = dtos_of(ran->skipped);
  // Both endings carry the full summary, so a cancelled scan still tells what it got through and
  // which roots it skipped.
  if (ran->report.cancelled)
    events(dto::ScanEvent{dto::ScanEvent::Cancelled{std::move(summary)}});
  else
    events(dto::ScanEvent{dto::ScanEvent::Done{std::move(summary)}});
  // The slot is released before anyone is woken, so work started by the wake or by after_pass
  // doesn't find it still held by this scan. A cancelled scan wakes them as well; a failed one has
  // returned above.
  claim.reset();
  if (ctx.analysis_wake) (void)ctx.analysis_wake->send(analysis_bg::Wake{});
  if (ctx.after_pass) ctx.after_pass();
}

// ---- roots and preview ----

std::expected<std::vector<dto::RootDto>, AppError> roots_dto(Library& lib, std::optional<library::query::RootKind> kind) {
  // The refused list is read once and passed to each row. With no kind given, folders of all kinds
  // are returned.
  auto refused = refused_roots(lib);
  if (!refused) return std::unexpected(AppError(refused.error()));
  auto rows = library::query::list_roots(lib, kind);
  if (!rows) return std::unexpected(AppError(rows.error()));
  std::vector<dto::RootDto> out;
  for (const auto& row : *rows) out.push_back(dto::RootDto::from(row, *refused, platform::system_roots::volumes_root()));
  return out;
}

std::expected<std::vector<dto::RootDto>, AppError> add_root_core(const fs::path& db, const std::string& given,
                                                                 std::optional<library::query::RootKind> kind,
                                                                 const std::optional<fs::path>& home) {
  const auto want = kind.value_or(library::query::RootKind::projects);
  auto folder = library::query::root_folder(given, want, home);
  if (!folder) return std::unexpected(AppError(folder.error()));
  std::error_code ec;
  // The error_code form answers false for a folder that can't be looked up instead of throwing, so
  // that case gets the same message.
  if (!fs::is_directory(given, ec))
    return std::unexpected(AppError::invalid(fmt::format("\u201c{}\u201d isn't a folder Quorvelle can find. Choose another one.",
                                                         library::chain_install::shown_name(given))));
  const std::string& path = *folder;
  auto lib = Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  auto existing = library::query::root_kind(*lib, path);
  if (!existing) return std::unexpected(AppError(existing.error()));
  // A path can be listed under one kind only. Adding a sample folder that is already a project
  // folder is refused with the name of the other list; adding it again under the same kind passes
  // this check.
  if (*existing && **existing != want)
    return std::unexpected(AppError::invalid(fmt::format("\u201c{}\u201d is already listed under {}. Remove it there first.",
                                                         library::chain_install::shown_name(path), kind_label(**existing))));
  // This check applies to project folders alone, and comes before the write so that a rejected
  // folder leaves the list unchanged.
  if (want == library::query::RootKind::projects)
    if (auto r = bounces::check_projects_folder(*lib, path); !r) return std::unexpected(r.error());
  if (auto r = library::query::add_root(*lib, path, want); !r) return std::unexpected(AppError(r.error()));
  return roots_dto(*lib, std::nullopt);
}

std::expected<std::vector<dto::RootDto>, AppError> remove_root_core(const fs::path& db, const std::string& path) {
  auto lib = Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  if (auto r = library::query::remove_root(*lib, path); !r) return std::unexpected(AppError(r.error()));
  return roots_dto(*lib, std::nullopt);
}

// Describes a folder before it is added. No library is opened and nothing is stored. The name and
// place come from the path as given; the project count uses the form root_folder returns.
std::expected<dto::FolderPreviewDto, AppError> folder_preview_core(const std::string& path,
                                                                  const std::optional<fs::path>& home) {
  auto folder = library::query::root_folder(path, library::query::RootKind::projects, home);
  if (!folder) return std::unexpected(AppError(folder.error()));
  dto::FolderPreviewDto d;
  d.path = path;
  const fs::path p(path);
  std::vector<std::string> parts;
  for (const auto& c : p)
    if (c != "/" && c != "." && c != ".." && !c.empty()) parts.push_back(common::paths::to_text(c));
  // For "/" no part is left after filtering, so the whole path serves as the name.
  d.name = parts.empty() ? common::paths::to_text(p) : parts.back();
  // For /Volumes/Disk/Songs the parts are Volumes, Disk and Songs; the loop starts after Volumes
  // and gives "Disk ▸ Songs". /Volumes by itself has a single part and falls through to the later
  // branches.
  if (p.is_absolute() && parts.size() > 1 && parts.front() == "Volumes") {
    std::string place;
    for (std::size_t i = 1; i < parts.size(); ++i) place += (i > 1 ? " \u25b8 " : "") + parts[i];
    d.place = place;
    d.on_volume = true;
  } else if (home && common::paths::starts_with(p, *home)) {
    const auto rest = common::paths::strip_prefix(p, *home);
    // With home at /Users/me, /Users/me/Music/Songs shows as ~/Music/Songs and home itself as a
    // bare ~.
    d.place = rest && !rest->empty() && *rest != "." ? "~/" + common::paths::to_text(*rest) : "~";
  } else {
    d.place = common::paths::to_text(p);
  }
  const std::vector<fs::path> roots{fs::path(*folder)};
  // Passes over system folders by the same function the scan uses, so the count doesn't include
  // projects in places the scan would skip.
  d.projects = als_core::project::count_projects_skipping(roots, library::scan::system_folders_under(roots, home, std::nullopt));
  return d;
}

std::expected<dto::BackgroundStatusDto, AppError> background_status_core(const fs::path& db,
                                                                         const background::BackgroundStatus& status) {
  auto on = background::background_enabled(db);
  if (!on) return std::unexpected(AppError(on.error()));
  auto d = dto::BackgroundStatusDto::from(status.snapshot());
  // The stored setting wins over the live status. The worker's snapshot may still show watching or
  // pending work, so with the setting off those three fields are overwritten; the rest of the
  // snapshot stays.
  if (!*on) {
    d.watching = false;
    d.state = dto::BackgroundStateDto::Idle;
    d.pending = 0;
  }
  return d;
}

}  // namespace quorvelle_app_lib::commands::scan

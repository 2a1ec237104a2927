// The body of a scan from its discovery on: the unchanged check, the parse
// workers and the writer between them, the unparsed sets and the ending.
#include "scan/scan_pipeline.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>

#include "als_core/cloud.hpp"
#include "als_core/resolve.hpp"
#include "common/paths.hpp"
#include "common/time.hpp"
#include "scan/scan_writer.hpp"
#include "store/sql_util.hpp"
#include "store/write_turns.hpp"

namespace library::scan::pipeline {

using als_core::project::SetStatus;

std::int64_t now_seconds() { return std::max<std::int64_t>(0, common::time::now_unix_seconds()); }

void add_issue(Library& lib, std::int64_t scan_id, std::string_view path, std::string_view kind,
               std::string_view message) {
  // An issue that cannot be recorded must not stop the scan.
  (void)detail::guarded([&] {
    auto s = lib.cached("INSERT INTO scan_issues(scan_id, path, kind, message) VALUES (?1, ?2, ?3, ?4)");
    s->bind(1, static_cast<int64_t>(scan_id));
    s->bind(2, std::string(path));
    s->bind(3, std::string(kind));
    s->bind(4, std::string(message));
    s->exec();
  });
}

bool readable_main(const ProjectFolder& f) { return f.main_set && f.main_set->status == SetStatus::Ok; }

als_core::project::Discovery discover(const ScanOptions& options, const std::atomic<bool>& cancel) {
  const auto placeholder =
      options.is_placeholder ? options.is_placeholder
                             : als_core::project::PlaceholderTest([](const auto& p, const auto& m) {
                                 return als_core::cloud::is_cloud_placeholder(p, m);
                               });
  return als_core::project::discover_skipping(options.only ? *options.only : options.roots, placeholder, cancel,
                                              options.skip);
}

namespace {

// The unchanged check commits after this many folders or this long, whichever
// comes first, so a producer's own write never waits behind a whole rescan.
// Each project's set files are refreshed within one batch, so a scan stopped
// at any point leaves every project either as it was or refreshed.
constexpr std::size_t kCheckBatchFolders = 32;
constexpr auto kCheckBatchTime = std::chrono::milliseconds(50);

}  // namespace

// The unchanged check, in short transactions (see kCheckBatchFolders). Like
// every write transaction of the library each takes the write lock at its
// start: one that read first and then found another connection writing (a
// background pass, the analysis) would fail at once instead of waiting its
// turn.
Result<std::vector<std::size_t>> ScanRun::check_unchanged(std::optional<StoredAll> read_ahead) {
  std::vector<std::size_t> pushed;
  auto& conn = lib.conn();
  auto begun = detail::guarded([&] { conn.exec("BEGIN IMMEDIATE"); });
  if (!begun) return std::unexpected(begun.error());
  auto batch_start = Clock::now();
  std::size_t in_batch = 0;
  // Many folders: every stored project is read in one pass instead of
  // being looked up folder by folder (what a rescan of a whole root costs
  // most besides the walk), or taken as read ahead when no other connection
  // has committed since. They are kept for the later batches: the writes
  // that get in between them (a producer's marks, the analysis) leave what
  // the check compares alone, as only a scan writes it, and reading
  // everything again after each would make a large rescan beside the
  // analysis quadratic. A failed read leaves the lookups to do it.
  std::optional<StoredAll> all;
  if (!options.force && folders.size() >= kReadAllProjectsFrom) {
    if (read_ahead && read_ahead->holds(conn)) all = std::move(read_ahead);
    else all = StoredAll::read(conn);
  }
  for (std::size_t i = 0; i < folders.size() && !cancel.load(); ++i) {
    if (++in_batch > kCheckBatchFolders || Clock::now() - batch_start >= kCheckBatchTime) {
      auto next = detail::guarded([&] {
        conn.exec("COMMIT");
        detail::give_way(conn.getHandle());
        conn.exec("BEGIN IMMEDIATE");
      });
      if (!next) {
        detail::rollback_quietly(conn);
        return std::unexpected(next.error());
      }
      batch_start = Clock::now();
      in_batch = 1;
    }
    const auto push = check_folder(folders[i], all);
    if (!push) {
      detail::rollback_quietly(conn);
      return std::unexpected(push.error());
    }
    if (*push) pushed.push_back(i);
  }
  auto committed = detail::guarded([&] { conn.exec("COMMIT"); });
  if (!committed) {
    detail::rollback_quietly(conn);
    return std::unexpected(committed.error());
  }
  return pushed;
}

Result<bool> ScanRun::check_folder(const ProjectFolder& f, const std::optional<StoredAll>& all) {
  if (options.force || !readable_main(f)) return true;
  struct Row {
    std::int64_t id;
    bool unchanged;
  };
  auto row_of = [&](const StoredProject& p) { return Row{p.id, p.unchanged(*f.main_set)}; };
  auto row = detail::guarded([&]() -> std::optional<Row> {
    if (all) {
      const auto it = all->projects.find(f.root_path);
      if (it == all->projects.end()) return std::nullopt;
      return row_of(it->second);
    }
    auto s = lib.cached("SELECT id, status, mtime, size, main_set_path, engine_version, error FROM projects WHERE root_path = ?1");
    s->bind(1, f.root_path);
    if (!s->executeStep()) return std::nullopt;
    return row_of(StoredProject::read(*s, 0));
  });
  if (!row) {
    if (row.error().is_disk_full()) return std::unexpected(row.error());
    ++report.failed;
    add_issue(lib, scan_id, f.root_path, "db_error", row.error().message());
    return false;
  }
  if (!*row || !(*row)->unchanged) return true;
  if (all && all->set_files && all->set_files->current((*row)->id, f)) {
    ++report.skipped_unchanged;
  } else if (auto r = write::refresh_set_files(lib, (*row)->id, f); r) {
    ++report.skipped_unchanged;
  } else if (r.error().is_disk_full()) {
    return std::unexpected(r.error());
  } else {
    ++report.failed;
    add_issue(lib, scan_id, f.root_path, "db_error", r.error().message());
  }
  return false;
}

std::vector<std::size_t> ScanRun::parse_jobs(const std::vector<std::size_t>& pushed) const {
  std::vector<std::size_t> jobs;
  for (const auto i : pushed)
    if (readable_main(folders[i])) jobs.push_back(i);
  std::stable_sort(jobs.begin(), jobs.end(), [&](std::size_t a, std::size_t b) {
    return folders[a].main_set->size > folders[b].main_set->size;
  });
  return jobs;
}

Result<void> ScanRun::write_unparsed(write::ProjectWriter& writer, const std::vector<std::size_t>& pushed,
                                     bool live_found) {
  for (const auto i : pushed) {
    if (cancel.load()) break;
    const auto& f = folders[i];
    if (readable_main(f)) continue;
    write::ProjectWrite request;
    request.status = f.main_set ? std::string(als_core::project::stored_text(f.main_set->status)) : "no_set";
    request.project_folder = &f;
    request.plugin_catalogue = &catalog;
    request.live_found = live_found;
    if (const auto w = writer.upsert(request, now_seconds()); !w) {
      if (w.error().is_disk_full()) return std::unexpected(w.error());
      ++report.failed;
      add_issue(lib, scan_id, f.root_path, "db_error", w.error().message());
    }
    detail::give_way(lib.conn().getHandle());
  }
  return {};
}

Result<ScanReport> ScanRun::finish(const std::vector<std::string>& seen) {
  // The upkeep writes too: it waits for a scan with room to spare.
  if (auto low = short_of_room(lib)) return std::unexpected(std::move(*low));

  report.cancelled = cancel.load();
  if (!options.only && !report.cancelled) {
    auto marked = mark_vanished_projects_missing(lib, seen, options);
    if (!marked) return std::unexpected(marked.error());
    report.missing = *marked;
  }
  return upkeep(lib, catalog, options, cancel, progress, scan_id, std::move(report));
}

Result<ScanReport> run_discovered(Library& lib, const plugin_db::catalog::PluginCatalog& catalog,
                                  const ScanOptions& options, const std::atomic<bool>& cancel,
                                  const ProgressFn& progress, std::int64_t scan_id, const Seams& seams,
                                  als_core::project::Discovery discovery, std::optional<StoredAll> read_ahead) {
  std::vector<std::string> seen;
  for (const auto& f : discovery.folders) seen.push_back(f.root_path);
  std::vector<ProjectFolder>& folders = discovery.folders;
  if (options.limit && folders.size() >= *options.limit) folders.resize(*options.limit);
  for (const auto& issue : discovery.issues)
    add_issue(lib, scan_id, issue.path, als_core::project::stored_text(issue.kind), issue.message);

  ScanRun run{lib, catalog, options, cancel, progress, scan_id, folders, ScanReport{}};
  run.report.scan_id = scan_id;
  if (!options.only)
    for (const auto& s : options.skip) run.report.left_out.push_back(common::paths::to_text(s));
  run.report.projects_seen = folders.size();

  const auto pushed = run.check_unchanged(std::move(read_ahead));
  if (!pushed) return std::unexpected(pushed.error());
  const auto jobs = run.parse_jobs(*pushed);
  run.report_progress("parse", "", 0, jobs.size(), run.report.failed);

  // Read once, shared by every worker.
  const auto shared_roots = als_core::resolve::ResolveRoots::for_project(".");
  const bool live_found = shared_roots.core_library.has_value();
  std::optional<als_core::resolve::PresetIndex> preset_index;
  ParseStep parse = seams.parse;
  // The index walks Live's preset folders; a scan that parses nothing (an
  // unchanged rescan) never asks it.
  if (!parse && !jobs.empty()) {
    preset_index = als_core::resolve::PresetIndex::build(shared_roots);
    parse = [&](const ProjectFolder& f) { return read_project(f, shared_roots, *preset_index); };
  }

  const std::size_t workers =
      jobs.empty() ? 0 : std::min(jobs.size(), worker_count(options.jobs, performance_cores(), available_memory()));
  // Lives until the scan returns, the upkeep's run included (see ParsePool).
  ParsePool pool(run, jobs, parse, workers);
  if (auto started = pool.start(seams); !started) return std::unexpected(started.error());

  write::ProjectWriter writer(lib);
  // Every commit adds the pages it touched to the log; the scan never waits
  // while they are copied into the database.
  const ScanLog log(lib);
  if (auto full = write_parsed(run, writer, pool, jobs.size(), live_found)) return std::unexpected(std::move(*full));

  if (auto unparsed = run.write_unparsed(writer, *pushed, live_found); !unparsed)
    return std::unexpected(unparsed.error());
  return run.finish(seen);
}

}  // namespace library::scan::pipeline

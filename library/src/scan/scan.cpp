#include "library/scan/scan.hpp"

#include <SQLiteCpp/Statement.h>

#include <exception>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>

#include "common/paths.hpp"
#include "scan/scan_pipeline.hpp"
#include "store/sql_util.hpp"

namespace library::scan {

using pipeline::Clock;
using pipeline::now_seconds;

ScanOptions ScanOptions::targeted(std::optional<std::vector<std::filesystem::path>> only) {
  ScanOptions o;
  o.jobs = background_jobs();
  o.only = std::move(only);
  o.preemptible = true;
  o.priority = 2;
  return o;
}

// ---- journal ----

Result<std::size_t> count_issues(Library& lib, std::int64_t scan_id) {
  return detail::guarded([&]() -> std::size_t {
    auto s = lib.cached("SELECT count(*) FROM scan_issues WHERE scan_id = ?1");
    s->bind(1, static_cast<int64_t>(scan_id));
    s->executeStep();
    return static_cast<std::size_t>(s->getColumn(0).getInt64());
  });
}

Result<void> finalize_scan_log(Library& lib, std::int64_t scan_id, const ScanReport& report, bool full_scan) {
  return detail::guarded([&] {
    auto& conn = lib.conn();
    if (report.parsed || report.failed || report.issues || full_scan || report.cancelled) {
      SQLite::Statement s(conn,
                          "UPDATE scan_log SET finished_at=?2, projects_seen=?3, parsed=?4, skipped_unchanged=?5, "
                          "failed=?6, cancelled=?7 WHERE id=?1");
      s.bind(1, static_cast<int64_t>(scan_id));
      s.bind(2, static_cast<int64_t>(now_seconds()));
      s.bind(3, static_cast<int64_t>(report.projects_seen));
      s.bind(4, static_cast<int64_t>(report.parsed));
      s.bind(5, static_cast<int64_t>(report.skipped_unchanged));
      s.bind(6, static_cast<int64_t>(report.failed));
      s.bind(7, report.cancelled ? 1 : 0);
      s.exec();
      SQLite::Statement trim(conn, "DELETE FROM scan_log WHERE id NOT IN (SELECT id FROM scan_log ORDER BY id DESC LIMIT ?1)");
      trim.bind(1, 200);
      trim.exec();
    } else {
      // Quiet rescans leave no journal entry.
      SQLite::Statement s(conn, "DELETE FROM scan_log WHERE id = ?1");
      s.bind(1, static_cast<int64_t>(scan_id));
      s.exec();
    }
  });
}

Result<ScanReport> scan(Library& lib, const plugin_db::catalog::PluginCatalog& catalog, const ScanOptions& options,
                        const std::atomic<bool>& cancel, const ProgressFn& progress, const Seams& seams) {
  const auto start = Clock::now();
  if (progress) progress(ScanProgress{"", "discover", 0, 0, 0, options.preemptible});
  // The discovery reads only the file system: it walks the roots on a thread
  // of its own while this one writes the journal entries and, for a scan of
  // the whole roots, reads ahead what the unchanged check and the upkeep
  // compare (an unchanged rescan spends most of its time in these). Joined
  // before any project is looked at.
  std::optional<als_core::project::Discovery> discovered;
  std::exception_ptr discovery_failed;
  // Its result is taken as soon as it is there; the thread itself is joined
  // when the scan ends, as handing its stack back to the system costs.
  std::promise<void> discovery_done;
  std::future<void> discovery_ready = discovery_done.get_future();
  std::jthread discovering;
  try {
    discovering = std::jthread([&] {
      try {
        discovered = pipeline::discover(options, cancel);
      } catch (...) {
        discovery_failed = std::current_exception();
      }
      discovery_done.set_value();
    });
  } catch (const std::system_error&) {
    // No thread to be had: the discovery runs when it is needed, here.
  }
  const auto discovery = [&]() -> als_core::project::Discovery {
    if (discovering.joinable()) discovery_ready.wait();
    if (discovery_failed) std::rethrow_exception(discovery_failed);
    return discovered ? std::move(*discovered) : pipeline::discover(options, cancel);
  };
  const std::int64_t started_at = now_seconds();
  std::string roots_text;
  try {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : options.only ? *options.only : options.roots) list.push_back(common::paths::to_text(p));
    roots_text = list.dump();
  } catch (const nlohmann::json::exception&) {
    roots_text.clear();
  }
  auto scan_id = detail::guarded([&]() -> std::int64_t {
    SQLite::Statement s(lib.conn(), "INSERT INTO scan_log(started_at, roots) VALUES (?1, ?2)");
    s.bind(1, static_cast<int64_t>(started_at));
    s.bind(2, roots_text);
    s.exec();
    return lib.conn().getLastInsertRowid();
  });
  if (!scan_id) return std::unexpected(scan_id.error());
  if (!options.only) {
    auto roots = detail::guarded([&] {
      SQLite::Statement s(lib.conn(),
                          "INSERT INTO scan_roots(path, kind, last_scan_at) VALUES (?1, 'projects', ?2) "
                          "ON CONFLICT(path) DO UPDATE SET last_scan_at = excluded.last_scan_at");
      for (const auto& root : options.roots) {
        s.bind(1, root.native());
        s.bind(2, static_cast<int64_t>(started_at));
        s.exec();
        s.reset();
      }
    });
    if (!roots) return std::unexpected(roots.error());
  }

  // A rescan of the whole roots compares every stored project.
  std::optional<pipeline::StoredAll> stored;
  if (!options.only) {
    take_ahead(lib);
    if (!options.force) stored = pipeline::StoredAll::read(lib.conn());
  }

  auto report =
      pipeline::run_discovered(lib, catalog, options, cancel, progress, *scan_id, seams, discovery(), std::move(stored));
  const double wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (report) {
    report->wall_ms = wall_ms;
    report->preemptible = options.preemptible;
    if (auto done = finalize_scan_log(lib, *scan_id, *report, !options.only); !done) return std::unexpected(done.error());
    return report;
  }
  ScanReport empty;
  empty.scan_id = *scan_id;
  empty.wall_ms = wall_ms;
  empty.preemptible = options.preemptible;
  empty.cancelled = cancel.load();
  (void)finalize_scan_log(lib, *scan_id, empty, !options.only);
  return std::unexpected(report.error());
}

Result<ScanReport> run_scan(Library& lib, const plugin_db::catalog::PluginCatalog& catalog, const ScanOptions& options,
                            const std::atomic<bool>& cancel, const ProgressFn& progress, std::int64_t scan_id,
                            const Seams& seams) {
  if (progress) progress(ScanProgress{"", "discover", 0, 0, 0, options.preemptible});
  return pipeline::run_discovered(lib, catalog, options, cancel, progress, scan_id, seams,
                                  pipeline::discover(options, cancel), std::nullopt);
}

}  // namespace library::scan

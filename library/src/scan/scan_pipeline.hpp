#pragma once
// The body of a scan from its discovery on, in its steps (the unchanged
// check, the parse workers, the writer, the unparsed sets, the ending): what
// every step of one scan reads, and the helpers they share. Private to the
// scan's sources.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "als_core/project.hpp"
#include "library/scan/scan.hpp"
#include "library/scan/write.hpp"
#include "scan/scan_stored.hpp"

namespace library::scan::pipeline {

using als_core::project::ProjectFolder;
using Clock = std::chrono::steady_clock;

std::int64_t now_seconds();

// Records one issue of the scan; one that cannot be recorded is let go.
void add_issue(Library& lib, std::int64_t scan_id, std::string_view path, std::string_view kind,
               std::string_view message);

bool readable_main(const ProjectFolder& f);

// The project folders under the scan's roots (or its `only` folders).
als_core::project::Discovery discover(const ScanOptions& options, const std::atomic<bool>& cancel);

// One scan from its discovery on: what every step reads, and the report the
// steps fill in.
struct ScanRun {
  Library& lib;
  const plugin_db::catalog::PluginCatalog& catalog;
  const ScanOptions& options;
  const std::atomic<bool>& cancel;
  const ProgressFn& progress;
  std::int64_t scan_id;
  std::vector<ProjectFolder>& folders;
  ScanReport report;

  void report_progress(std::string_view phase, std::string_view current, std::size_t done, std::size_t total,
                       std::size_t errors) const {
    if (progress) progress(ScanProgress{current, phase, done, total, errors, options.preemptible});
  }

  // The folders the unchanged check leaves to the writer, by their index.
  Result<std::vector<std::size_t>> check_unchanged(std::optional<StoredAll> read_ahead);
  // One folder of the check: whether it goes to the writer; an error only
  // when the check must stop.
  Result<bool> check_folder(const ProjectFolder& f, const std::optional<StoredAll>& all);
  // The folders whose main set is read, largest set first.
  std::vector<std::size_t> parse_jobs(const std::vector<std::size_t>& pushed) const;
  // The projects whose main set was not parsed at all.
  Result<void> write_unparsed(write::ProjectWriter& writer, const std::vector<std::size_t>& pushed, bool live_found);
  // What follows the writes: the vanished projects and the upkeep.
  Result<ScanReport> finish(const std::vector<std::string>& seen);
};

// The body of a scan, from its discovery on.
Result<ScanReport> run_discovered(Library& lib, const plugin_db::catalog::PluginCatalog& catalog,
                                  const ScanOptions& options, const std::atomic<bool>& cancel,
                                  const ProgressFn& progress, std::int64_t scan_id, const Seams& seams,
                                  als_core::project::Discovery discovery, std::optional<StoredAll> read_ahead);

}  // namespace library::scan::pipeline

// What a scan brings in line after the projects are written: rows that point
// at projects, sample presence and the sample-folder index, the analysis
// queue, the sample labels and Curations, presets and the installed state of plug-ins.

#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "library/analysis/analysis.hpp"
#include "library/playlists/auto_playlists.hpp"
#include "library/bounce_match/pass.hpp"
#include "library/bounces/bounces.hpp"
#include "library/installs/chains.hpp"
#include "library/playlists/playlists.hpp"
#include "library/marks/preset_tags.hpp"
#include "library/presets/presets.hpp"
#include "library/query/meta.hpp"
#include "library/marks/sample_labels.hpp"
#include "library/scan/sample_folders.hpp"
#include "library/scan/scan.hpp"
#include "library/presets/serum_copy.hpp"
#include "library/presets/serum_folder.hpp"
#include "library/scan/tail_inputs.hpp"
#include "library/scan/write.hpp"
#include "store/sql_util.hpp"
#include "store/write_turns.hpp"

namespace library::scan {

namespace {

// The preset sweep, the plug-in preset files and the preset tags, all or nothing.
Result<void> preset_upkeep(SQLite::Database& conn, const serum_folder::SerumIndex* index,
                           const presets::StatMap& stats) {
  return detail::guarded([&]() -> Result<void> {
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
    if (auto r = presets::sweep_orphaned_presets(conn); !r) return detail::fail(r);
    if (auto r = presets::refresh_plugin_files_with(conn, index, stats); !r) return detail::fail(r);
    if (auto r = preset_tags::retag_all(conn); !r) return detail::fail(r);
    tx.commit();
    return {};
  });
}

}  // namespace

void take_ahead(Library& lib) {
  // Kept by the handle, and taken again only when the scan changes what it
  // reads; a failure here is met again by the upkeep itself.
  (void)tail_inputs::fingerprint(lib, tail_inputs::today());
}

namespace {

// One upkeep: the scan's inputs, the report it completes and what is read
// ahead on other connections, with one method per step in the fixed order.
struct UpkeepRun {
  UpkeepRun(Library& lib, const plugin_db::catalog::PluginCatalog& catalog, const ScanOptions& options,
            const std::atomic<bool>& cancel, const ProgressFn& progress, std::int64_t scan_id, ScanReport report)
      : lib(lib), catalog(catalog), options(options), cancel(cancel), progress(progress), scan_id(scan_id),
        report(std::move(report)) {}

  Library& lib;
  const plugin_db::catalog::PluginCatalog& catalog;
  const ScanOptions& options;
  const std::atomic<bool>& cancel;
  const ProgressFn& progress;
  std::int64_t scan_id;
  ScanReport report;
  SQLite::Database& conn = lib.conn();
  const bool parsed = report.parsed > 0;
  const bool full = !options.only;
  // After a parse the curation is due, and its usage ranking reads only the
  // projects and sample uses, which nothing below writes before it: it is
  // read meanwhile on a connection of its own.
  std::optional<auto_playlists::RankingAhead> ranking;
  // So is the labels' evidence, which the steps before the labels leave as
  // it was unless the sample folders' index or the analysis queue changes
  // a row: then the labels read it again themselves.
  std::optional<sample_labels::EvidenceAhead> evidence;

  // Between the steps, each its own transaction or a few: a producer's write
  // waiting for the lock goes first.
  void turn() { detail::give_way(conn.getHandle()); }

  Result<ScanReport> finish() {
    auto issues = count_issues(lib, scan_id);
    if (!issues) return std::unexpected(issues.error());
    report.issues = *issues;
    return std::move(report);
  }

  void read_ahead() {
    if (parsed && lib.path()) ranking.emplace(conn, *lib.path());
    if (parsed && lib.path()) evidence.emplace(conn, *lib.path());
  }

  Result<void> relink() {
    if (auto r = playlists::rebind_after_scan(lib); !r) return std::unexpected(r.error());
    turn();
    if (auto r = bounces::relink_by_set_path(lib); !r) return std::unexpected(r.error());
    turn();
    if (parsed)
      if (auto r = write::refresh_sample_presence(conn); !r) return std::unexpected(r.error());
    if (auto r = write::reread_projects_of_pathless_samples(conn); !r) return std::unexpected(r.error());
    if (auto r = write::reread_live8_projects_once(conn); !r) return std::unexpected(r.error());
    if (auto r = write::settle_stranded_samples_once(conn); !r) return std::unexpected(r.error());
    if (auto r = write::settle_held_unused_samples(conn, options.presence_lookup); !r) return std::unexpected(r.error());
    turn();
    return {};
  }

  Result<void> index_sample_folders() {
    if (!full || options.sample_roots.empty()) return {};
    const std::vector<std::filesystem::path> roots(options.sample_roots.begin(), options.sample_roots.end());
    const bounce_match::pass::RealFs real_fs;
    const auto changes_before = sqlite3_total_changes64(conn.getHandle());
    auto indexed = sample_folders::index_folders(
        conn, real_fs, roots, parsed, cancel, [&](std::uint64_t done, std::uint64_t total) {
          if (progress)
            progress(ScanProgress{"", "samples", static_cast<std::size_t>(done), static_cast<std::size_t>(total), 0,
                                  options.preemptible});
        });
    if (!indexed) return std::unexpected(indexed.error());
    if (evidence && sqlite3_total_changes64(conn.getHandle()) != changes_before) evidence->abandon();
    report.truncated_sample_roots = indexed->truncated_roots;
    report.sample_folder_files = static_cast<std::size_t>(indexed->written);
    if (indexed->cancelled) report.cancelled = true;
    turn();
    if (auto r = playlists::rebind_after_scan(lib); !r) return std::unexpected(r.error());
    turn();
    return {};
  }

  Result<void> reoffer() {
    auto reoffered = analysis::reoffer_readable(conn);
    if (!reoffered) return std::unexpected(reoffered.error());
    report.reoffered = static_cast<std::size_t>(*reoffered);
    if (evidence && *reoffered != 0) evidence->abandon();
    turn();
    return {};
  }

  // The curation is due after any parse, else only when its inputs changed
  // since the fingerprint stored by the last curation run, or once when the
  // labels were made with another classifier table or reading of names than
  // this build's.
  Result<void> note_curation_due(std::int64_t day) {
    if (parsed) return {};
    auto stored = query::get_meta_conn(conn, query::keys::scan_tail_inputs);
    if (!stored) return std::unexpected(stored.error());
    auto current = tail_inputs::fingerprint(lib, day);
    if (!current) return std::unexpected(current.error());
    if (!*stored || **stored != *current) return {};
    auto relabel = sample_labels::labels_due(conn);
    if (!relabel) return std::unexpected(relabel.error());
    report.curation_skipped = !*relabel;
    return {};
  }

  Result<void> curate(std::int64_t day) {
    // The Curations ranked by use alone read no label: their members are
    // chosen on the ranking's connections while the labels are written, and
    // those of the built-in label Curations as soon as they are.
    auto_playlists::BuiltIns built_ins;
    if (ranking) {
      auto listed = auto_playlists::ensure_built_ins(conn);
      if (!listed) return std::unexpected(listed.error());
      built_ins = std::move(*listed);
      ranking->read_members_early(std::move(built_ins.by_use));
    }
    if (auto r = sample_labels::refresh_in_chunks(lib, evidence ? &*evidence : nullptr); !r)
      return std::unexpected(r.error());
    if (auto r = sample_labels::note_label_rules(conn); !r) return std::unexpected(r.error());
    if (ranking) {
      ranking->read_catalogue_early();
      ranking->read_members_early(std::move(built_ins.by_label));
    }
    turn();
    // The fingerprint below is read, all but the count of the Curations'
    // items, by a curation reader once it has chosen the last members,
    // while this connection still writes the Curations (their items and
    // refresh times, which nothing else it reads depends on). Shared, as the
    // reader may outlive this step when it fails.
    const auto inputs = std::make_shared<std::optional<tail_inputs::Partial>>();
    const auto read_inputs = [inputs, day](SQLite::Database& reader) {
      (void)tail_inputs::detail::register_use_rows(reader.getHandle());
      if (auto read = tail_inputs::fingerprint_but_items(reader, day)) *inputs = std::move(*read);
    };
    if (auto r = auto_playlists::ensure_and_refresh_all(conn, ranking ? &*ranking : nullptr, read_inputs); !r)
      return std::unexpected(r.error());
    turn();
    // Taken after the curation, so that it describes the library the
    // curation left behind.
    const bool read_ahead = ranking && ranking->afterwards_taken(conn) && *inputs;
    auto after =
        read_ahead ? tail_inputs::finish_with_items(conn, std::move(**inputs)) : tail_inputs::fingerprint(lib, day);
    if (!after) return std::unexpected(after.error());
    if (auto r = query::set_meta(lib, query::keys::scan_tail_inputs, *after); !r) return std::unexpected(r.error());
    return {};
  }

  Result<void> presets_and_serum() {
    const bool serum_present = options.serum && (options.serum->serum2 || options.serum->serum1);
    std::optional<serum_folder::SerumIndex> serum_index;
    if (serum_present) serum_index = serum_folder::index(*options.serum);
    auto stats = presets::stat_plugin_files(conn);
    if (!stats) return std::unexpected(stats.error());
    if (auto r = preset_upkeep(conn, serum_index ? &*serum_index : nullptr, *stats); !r)
      return std::unexpected(r.error());
    turn();
    // A failed Serum copy is reported and the upkeep goes on.
    if (serum_present) {
      if (auto synced = serum_copy::sync(lib, *options.serum); !synced) {
        report.serum_copy_error = synced.error().to_string();
      } else if (*synced) {
        report.serum_copied = (*synced)->copied;
        report.serum_removed = (*synced)->removed;
      }
    }
    return {};
  }

  Result<void> chains_and_plugins() {
    if (!options.chain_roots.empty()) {
      auto chained = chains::scan_chains(conn, options.chain_roots, catalog, cancel);
      if (!chained) return std::unexpected(chained.error());
      report.chain_errors = chained->errors;
      turn();
    }
    if (full) {
      auto reconciled = write::reconcile_plugins(conn, catalog);
      if (!reconciled) return std::unexpected(reconciled.error());
      report.plugins_changed = static_cast<std::size_t>(reconciled->changed);
      report.plugins_held_back = static_cast<std::size_t>(reconciled->held_back);
    }
    return {};
  }
};

}  // namespace

Result<ScanReport> upkeep(Library& lib, const plugin_db::catalog::PluginCatalog& catalog, const ScanOptions& options,
                          const std::atomic<bool>& cancel, const ProgressFn& progress, std::int64_t scan_id,
                          ScanReport report) {
  UpkeepRun run(lib, catalog, options, cancel, progress, scan_id, std::move(report));

  // A preemptible scan that was cancelled gives way at once: only what the
  // writes left inconsistent is settled.
  if (options.preemptible && run.report.cancelled) {
    if (run.parsed)
      if (auto r = write::refresh_sample_presence(run.conn); !r) return std::unexpected(r.error());
    return run.finish();
  }

  run.read_ahead();
  if (auto r = run.relink(); !r) return std::unexpected(r.error());
  if (auto r = run.index_sample_folders(); !r) return std::unexpected(r.error());
  if (auto r = run.reoffer(); !r) return std::unexpected(r.error());
  const auto day = tail_inputs::today();
  if (auto r = run.note_curation_due(day); !r) return std::unexpected(r.error());
  if (!run.report.curation_skipped)
    if (auto r = run.curate(day); !r) return std::unexpected(r.error());
  if (auto r = run.presets_and_serum(); !r) return std::unexpected(r.error());
  if (auto r = run.chains_and_plugins(); !r) return std::unexpected(r.error());
  return run.finish();
}

}  // namespace library::scan

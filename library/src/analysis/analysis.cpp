/*
 * Decides which samples still need analysis, reports how far the analysis has come and puts
 * refused or undecodable samples back in line. All of it turns on each sample's row in
 * sample_analysis: its status, its analysis_version and, with the sorter loaded, its
 * embedding_version. queue_source holds the one condition behind both the queue and the
 * outstanding count, so the two agree. A reoffer only rewrites the version and leaves the status
 * for the next analysis to replace. Most functions return database errors in their Result;
 * labels_table_present and load_overrides answer with false or with what was read.
 */
#include "library/analysis/analysis.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "als_core/cloud.hpp"
#include "library/playlists/auto_playlists.hpp"
#include "library/query/meta.hpp"
#include "platform/fs.hpp"
#include "platform/host.hpp"
#include "platform/regular_file.hpp"

#include "store/sql_util.hpp"

namespace library::analysis {

namespace {

// Every statement below is filled only with the names and numbers written
// here; the values a caller passes are bound.
constexpr std::string_view kSamples = "samples";
// A sample the analysis can reach: on disk, with a file to read.
constexpr std::string_view kOnDisk = "s.exists_on_disk = 1 AND s.resolved_path IS NOT NULL";
constexpr std::string_view kCountByStatus = "SELECT count(*) FROM sample_analysis WHERE status = ?1";
constexpr std::string_view kLabelsTable = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sample_labels'";

// A row refused access by an analysis of the current version.
std::string no_access_on(std::string_view alias) {
  // The numbers are written into the text rather than bound, so the fragment adds no parameter and
  // each caller can number its own from ?1. The alias may also be the full table name, as the
  // UPDATE needs.
  return fmt::format("{0}.status = {1} AND {0}.analysis_version >= {2}", alias, kStatusNoAccess, kAnalysisVersion);
}

// Samples the analysis can reach, with their analysis row if any, that meet `condition`.
std::string on_disk_with_analysis(std::string_view condition) {
  // The LEFT JOIN keeps samples without an analysis row, whose a.* columns are then NULL. A plain
  // comparison on them is not true and drops the sample, so a condition meant to count such
  // samples has to handle NULL itself.
  return fmt::format("SELECT count(*) FROM {} s LEFT JOIN sample_analysis a ON a.sample_id = s.id WHERE {} AND {}",
                     kSamples, kOnDisk, condition);
}

// The first column of the statement's first row; 0 when it returns none.
std::int64_t first_count(SQLite::Statement& s) {
  if (!s.executeStep()) return 0;
  return detail::col_i64(s.getColumn(0));
}

// Counts analysis rows whether or not their sample is still on disk, unlike the counts built by
// on_disk_with_analysis.
std::int64_t count_status(SQLite::Database& conn, int status) {
  SQLite::Statement s(conn, std::string(kCountByStatus));
  s.bind(1, status);
  return first_count(s);
}

}  // namespace

// A sample is in line when it has no analysis row (its version is NULL through the LEFT JOIN),
// when its version is below ?1, or when it was a cloud placeholder, whatever its version. With the
// sorter loaded, a sample analysed well but with an older embedding is in line too. Whoever uses
// the text must bind the current version to ?1.
std::string queue_source(bool sorter_loaded) {
  const auto lacks_embedding =
      sorter_loaded ? fmt::format(" OR (a.status = {} AND a.embedding_version < {})", kStatusOk, kEmbeddingVersion)
                    : std::string();
  // The optional embedding test begins with its own OR and lands inside the parentheses, so the
  // on-disk condition still applies to it.
  return fmt::format("FROM {} s LEFT JOIN sample_analysis a ON a.sample_id = s.id WHERE {} AND (a.analysis_version IS "
                     "NULL OR a.analysis_version < ?1 OR a.status = {}{})",
                     kSamples, kOnDisk, kStatusCloudPlaceholder, lacks_embedding);
}

std::string queue_sql(bool sorter_loaded, bool limited) {
  // IS gives 0 or 1 even for a missing status, so placeholders sort last and everything else goes
  // by id. With 4 a placeholder, 7 without a row and 9 of an older version, the order is 7, 9, 4.
  return fmt::format("SELECT s.id, s.{}, s.{}, s.resolved_path {} ORDER BY (a.status IS {}), s.id{}", "identity",
                     "file_name", queue_source(sorter_loaded), kStatusCloudPlaceholder, limited ? " LIMIT ?2" : "");
}

Result<std::vector<QueueRow>> read_queue(SQLite::Database& conn, bool sorter_loaded,
                                         std::optional<std::int64_t> limit) {
  return detail::guarded([&] {
    SQLite::Statement s(conn, queue_sql(sorter_loaded, limit.has_value()));
    s.bind(1, kAnalysisVersion);
    // ?2 exists in the text only when a limit was asked for, and binding a parameter that is not
    // there throws. SQLite takes a negative LIMIT as no limit, and 0 gives an empty list.
    if (limit) s.bind(2, static_cast<int64_t>(*limit));
    std::vector<QueueRow> rows;
    while (s.executeStep()) {
      QueueRow row;
      row.sample_id = detail::col_i64(s.getColumn(0));
      row.identity = detail::col_text(s.getColumn(1));
      row.file_name = detail::col_text(s.getColumn(2));
      row.resolved_path = detail::col_text(s.getColumn(3));
      rows.push_back(std::move(row));
    }
    return rows;
  });
}

// Built on the same source as the queue, so it counts the rows an unlimited read_queue would
// return, and it needs the same ?1.
std::string outstanding_sql(bool sorter_loaded) { return fmt::format("SELECT count(*) {}", queue_source(sorter_loaded)); }

Result<std::int64_t> outstanding_count(SQLite::Database& conn, bool sorter_loaded) {
  return detail::guarded([&] {
    SQLite::Statement s(conn, outstanding_sql(sorter_loaded));
    s.bind(1, kAnalysisVersion);
    return std::max<std::int64_t>(0, first_count(s));
  });
}

// A lookup that throws also answers false, so the callers then go on as if there were no labels.
bool labels_table_present(SQLite::Database& conn) {
  try {
    SQLite::Statement s(conn, std::string(kLabelsTable));
    return s.executeStep();
  } catch (const std::exception&) {
    return false;
  }
}

Result<std::pair<std::int64_t, std::int64_t>> analysis_counts(SQLite::Database& conn) {
  const auto analysed = detail::guarded([&] { return count_status(conn, kStatusOk); });
  if (!analysed) return std::unexpected(analysed.error());
  // Without the labels table the second figure is 0 and not_sure_count is not asked.
  if (!labels_table_present(conn)) return std::pair<std::int64_t, std::int64_t>{*analysed, 0};
  auto not_sure = auto_playlists::not_sure_count(conn);
  if (!not_sure) return std::unexpected(not_sure.error());
  return std::pair{*analysed, *not_sure};
}

// In not_analysed a missing status becomes -1, since comparing NULL would give NULL and drop the
// very samples that were never analysed. Placeholders are left out there because cloud_skipped
// counts them.
CoverageSql coverage_sql() {
  // In filed_not_sure each test gives 0 or 1, so its sum is a count: two labels with a family and
  // one without give 2 and 1. A sum over no rows is NULL, which coalesce turns into 0.
  return {
      .samples = fmt::format("SELECT count(*) FROM {} s WHERE {}", kSamples, kOnDisk),
      .filed_not_sure = fmt::format("SELECT coalesce(sum(l.family IS NOT NULL), 0), coalesce(sum(l.family IS NULL), 0) "
                                    "FROM {} s JOIN sample_labels l ON l.sample_id = s.id WHERE {}",
                                    kSamples, kOnDisk),
      .by_status = std::string(kCountByStatus),
      .cloud_skipped = on_disk_with_analysis(fmt::format("a.status = {}", kStatusCloudPlaceholder)),
      .no_access = on_disk_with_analysis(no_access_on("a")),
      .not_analysed = on_disk_with_analysis(
          fmt::format("(a.analysis_version IS NULL OR a.analysis_version < {} ) AND coalesce(a.status, -1) <> {}",
                      kAnalysisVersion, kStatusCloudPlaceholder)),
  };
}

Result<Coverage> coverage(SQLite::Database& conn) {
  // Looked up once, so that the filed count and the early return below rest on the same answer.
  const auto labels = labels_table_present(conn);
  auto counted = detail::guarded([&] {
    const auto sql = coverage_sql();
    const auto count = [&](const std::string& text) {
      SQLite::Statement s(conn, text);
      return first_count(s);
    };
    Coverage c;
    c.samples = count(sql.samples);
    if (labels) {
      SQLite::Statement s(conn, sql.filed_not_sure);
      if (s.executeStep()) c.filed = detail::col_i64(s.getColumn(0));
    }
    // The counts by status take in samples that are no longer on disk, while samples,
    // cloud_skipped, no_access and not_analysed do not, so the parts need not add up to c.samples.
    c.analysed_ok = count_status(conn, kStatusOk);
    c.cloud_skipped = count(sql.cloud_skipped);
    c.no_access = count(sql.no_access);
    c.undecodable = count_status(conn, kStatusUndecodable);
    c.missing = count_status(conn, kStatusMissing);
    c.silent = count_status(conn, kStatusSilent);
    c.not_analysed = count(sql.not_analysed);
    return c;
  });
  // Without labels the not_sure and renders_excluded fields keep the values a new Coverage starts
  // with.
  if (!counted || !labels) return counted;
  // "Not sure yet" counts what its Curation holds, as everywhere else.
  auto not_sure = auto_playlists::not_sure_count(conn);
  if (!not_sure) return std::unexpected(not_sure.error());
  counted->not_sure = *not_sure;
  auto renders = auto_playlists::excluded_render_count_conn(conn);
  if (!renders) return std::unexpected(renders.error());
  counted->renders_excluded = *renders;
  return counted;
}

Result<UnanalysableList> unanalysable(SQLite::Database& conn, std::int64_t limit) {
  return detail::guarded([&] {
    UnanalysableList out;
    // The total ignores the limit: with five such rows and a limit of 2, total is 5 and two rows
    // are listed. The LEFT JOIN below also keeps rows whose sample is gone, with an empty name and
    // no path.
    SQLite::Statement total(conn, "SELECT count(*) FROM sample_analysis WHERE status IN (?1, ?2)");
    total.bind(1, kStatusUndecodable);
    total.bind(2, kStatusMissing);
    out.total = first_count(total);
    SQLite::Statement s(conn,
                        "SELECT a.sample_id, coalesce(s.file_name, ''), s.resolved_path, a.status FROM sample_analysis a "
                        "LEFT JOIN samples s ON s.id = a.sample_id WHERE a.status IN (?1, ?2) ORDER BY s.file_name, "
                        "a.sample_id LIMIT ?3");
    s.bind(1, kStatusUndecodable);
    s.bind(2, kStatusMissing);
    // A negative limit becomes 0 and lists nothing; passed on as it is, SQLite would list every
    // row.
    s.bind(3, static_cast<int64_t>(std::max<std::int64_t>(limit, 0)));
    while (s.executeStep())
      out.rows.push_back({s.getColumn(0).getInt64(), s.getColumn(1).getString(), detail::opt_text(s.getColumn(2)),
                          s.getColumn(3).getInt()});
    return out;
  });
}

std::string reoffer_one_sql() {
  // The refusal is tested again in the UPDATE itself, so a row analysed anew since it was looked
  // up is left as it is.
  return fmt::format("UPDATE sample_analysis SET analysis_version = {} WHERE sample_id = ?1 AND {}", kReofferedVersion,
                     no_access_on("sample_analysis"));
}

Result<bool> reoffer_sample(SQLite::Database& conn, std::int64_t sample_id) {
  return detail::guarded([&] {
    SQLite::Statement ask(
        conn, fmt::format("SELECT EXISTS(SELECT 1 FROM sample_analysis a WHERE a.sample_id = ?1 AND {})", no_access_on("a")));
    ask.bind(1, static_cast<int64_t>(sample_id));
    // A plain read settles the common case; an UPDATE would take the write lock even if it matched
    // nothing.
    if (!ask.executeStep() || ask.getColumn(0).getInt64() == 0) return false;
    SQLite::Statement update(conn, reoffer_one_sql());
    update.bind(1, static_cast<int64_t>(sample_id));
    return update.exec() > 0;
  });
}

bool reads_now(const std::filesystem::path& path) {
  const auto meta = platform::fs::stat(path);
  if (!meta || !meta->is_file()) return false;
  // Answered before the open below, so a placeholder is never opened by this test and counts as
  // readable.
  if (als_core::cloud::is_cloud_placeholder(path, *meta)) return true;
  // Opening is the whole test; the handle closes at once.
  return platform::fs::RegularFile::open(path).has_value();
}

// False as well when the file's metadata cannot be read, so true means that the path exists and is
// no placeholder.
bool sidecar_is_not_a_placeholder(const std::filesystem::path& path) {
  const auto meta = platform::fs::stat(path);
  return meta && !als_core::cloud::is_cloud_placeholder(path, *meta);
}

Result<std::int64_t> reoffer_readable(SQLite::Database& conn) {
  std::vector<std::int64_t> ids;
  auto listed = detail::guarded([&] {
    SQLite::Statement s(conn, fmt::format("SELECT s.id, s.resolved_path FROM {} s JOIN sample_analysis a ON a.sample_id = "
                                          "s.id WHERE {} AND {}",
                                          kSamples, kOnDisk, no_access_on("a")));
    // The rows are gathered in full so that the statement is finished, and its read transaction
    // with it, before any file is tried.
    std::vector<std::pair<std::int64_t, std::string>> rows;
    while (s.executeStep()) rows.emplace_back(s.getColumn(0).getInt64(), s.getColumn(1).getString());
    return rows;
  });
  if (!listed) return std::unexpected(listed.error());
  // The files are tried before the transaction opens: a slow volume must not
  // hold the write lock.
  for (const auto& [id, path] : *listed)
    if (reads_now(path)) ids.push_back(id);
  if (ids.empty()) return 0;
  auto done = detail::guarded([&] {
    // IMMEDIATE takes the write lock at the start, so a wait for another writer happens here and
    // not halfway through the updates.
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement update(conn, reoffer_one_sql());
    std::int64_t changed = 0;
    for (const auto id : ids) {
      update.bind(1, static_cast<int64_t>(id));
      // Adds 0 for a row that stopped matching since the listing: of three ids with one changed
      // meanwhile, the answer is 2.
      changed += update.exec();
      // The statement must be reset before the next id can be bound to it.
      update.reset();
    }
    tx.commit();
    return changed;
  });
  return done;
}

Result<std::int64_t> reread_legacy_undecodable(SQLite::Database& conn) {
  const auto key = query::keys::analysis_legacy_undecodable_reread;
  auto marker = query::get_meta_conn(conn, key);
  if (!marker) return std::unexpected(marker.error());
  // The key's presence is what counts, not its value; once it is there, nothing is touched again.
  if (marker->has_value()) return 0;
  return detail::guarded([&] {
    // The update and the marker commit together. If either fails, both are rolled back and a later
    // call finds no marker and tries again.
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
    // Only rows at the current version or above need lowering, as queue_source already picks up
    // the older ones.
    SQLite::Statement update(
        conn, fmt::format("UPDATE sample_analysis SET analysis_version = {} WHERE status = {} AND analysis_version >= {}",
                          kReofferedVersion, kStatusUndecodable, kAnalysisVersion));
    const std::int64_t changed = update.exec();
    // Written even when nothing changed: the re-read happens once per library.
    SQLite::Statement mark(
        conn, "INSERT INTO meta(key, value) VALUES (?1, '1') ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    mark.bind(1, std::string(key));
    mark.exec();
    tx.commit();
    return changed;
  });
}

int default_jobs() {
  using platform::host::system_value;
  std::optional<std::uint64_t> cores;
  // With more than one performance level, only the physical cores of level 0, the fastest, are
  // counted.
  if (const auto levels = system_value("hw.nperflevels"); levels && *levels > 1)
    cores = system_value("hw.perflevel0.physicalcpu");
  // Reached with a single level, or when the level 0 figure could not be read.
  if (!cores) cores = system_value("hw.physicalcpu");
  // An unknown count becomes 1, and the result stays between 1 and 6: ten cores give 6, four give
  // 4.
  return static_cast<int>(std::clamp<std::uint64_t>(cores.value_or(1), 1, 6));
}

}  // namespace library::analysis

namespace library::analysis {

// Never reports an error: a missing table or a statement that cannot be prepared gives an empty
// set of overrides.
Overrides load_overrides(SQLite::Database& conn) {
  Overrides out;
  try {
    SQLite::Statement has(conn,
                          "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sample_label_overrides'");
    if (!has.executeStep()) return out;
    SQLite::Statement s(conn, "SELECT entity_key, axis, value FROM sample_label_overrides");
    try {
      while (s.executeStep()) {
        const auto key = s.getColumn(0), axis = s.getColumn(1), value = s.getColumn(2);
        // A row with anything but text in one of its columns is passed over without ending the
        // loop.
        if (!key.isText() || !axis.isText() || !value.isText()) continue;
        // Keyed by entity and axis together, so one entity can hold a value on each axis; for a
        // repeated pair the row read last wins.
        out.insert_or_assign({key.getString(), axis.getString()}, value.getString());
      }
    } catch (const std::exception&) {
      // A failing step keeps what was read before it.
    }
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

}  // namespace library::analysis

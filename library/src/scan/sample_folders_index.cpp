// The index pass over the sample roots: the walk, change detection against
// what the library holds, batched writes, removal of gone files and the merge
// of folder-only samples into the samples projects use.
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <unordered_set>

#include "als_core/cloud.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "library/bounces/bounce_watch.hpp"
#include "library/scan/sample_folders.hpp"
#include "library/scan/write.hpp"
#include "sample_analysis/probe.hpp"
#include "store/sql_util.hpp"

namespace library::sample_folders {

namespace fs = std::filesystem;
using bounce_match::pass::FileSystem;

namespace {

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The extension after the last dot of the file name, when it is valid UTF-8.
std::optional<std::string_view> extension_of(const std::string& name) {
  const auto dot = name.rfind('.');
  // A leading dot alone marks a hidden name, not an extension, so ".wav" has none while "kick.WAV"
  // gives "WAV".
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string_view ext(name);
  ext.remove_prefix(dot + 1);
  if (!common::text::is_valid_utf8(ext)) return std::nullopt;
  // The view points into name, so the caller must keep that string alive while it uses the
  // extension.
  return ext;
}

// What one root's walk found and how far it got. Files of a limited walk are still indexed, but
// such a walk cannot prove that a file is gone. unreadable holds the folders that could not be
// listed, so that remove_gone spares the rows below them.
struct Walk {
  std::vector<fs::path> files;
  std::unordered_set<std::string> unreadable;
  bool cancelled = false;
  bool limited = false;
};

// Depth first, a folder's own files before those of its subfolders; links are
// never followed and hidden names, packages and too-deep folders are passed over.
Walk walk_root(const FileSystem& fsys, const fs::path& root, const std::atomic<bool>& cancel) {
  Walk w;
  std::vector<std::pair<fs::path, int>> stack;
  stack.emplace_back(root, 0);
  std::uint64_t entries = 0;
  std::vector<fs::path> queued;
  while (!stack.empty()) {
    auto [dir, level] = std::move(stack.back());
    stack.pop_back();
    if (cancel.load(std::memory_order_relaxed)) {
      w.cancelled = true;
      return w;
    }
    auto listing = fsys.read_dir(dir);
    if (!listing) {
      // The walk goes on past a folder it cannot list; only the rows below that folder are
      // protected from removal.
      w.unreadable.insert(dir.native());
      continue;
    }
    queued.clear();
    for (const auto& e : *listing) {
      if (cancel.load(std::memory_order_relaxed)) {
        w.cancelled = true;
        return w;
      }
      // Every entry counts, including links and hidden names, so the limit bounds the work done
      // and not just the files kept.
      if (++entries > kMaxEntriesPerRoot) {
        w.limited = true;
        return w;
      }
      if (e.is_symlink) continue;
      const std::string name = e.path.filename().native();
      if (name.starts_with('.')) continue;
      if (e.is_dir) {
        // The root is level 0. If kMaxLevel were 3, folders at levels 0, 1 and 2 would be read and
        // those at level 3 never queued.
        if (level + 1 < kMaxLevel && !bounce_watch::is_package(name)) queued.push_back(e.path);
      } else if (e.is_file && is_listed(e.path)) {
        w.files.push_back(e.path);
      }
    }
    // The stack hands back the last one pushed, so subfolders go on in reverse: for a listing of
    // a, b the push order is b, a, and a is walked first.
    for (auto it = queued.rbegin(); it != queued.rend(); ++it) stack.emplace_back(std::move(*it), level + 1);
  }
  return w;
}

std::int64_t now_seconds() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  // A clock set before 1970 would give a negative time; it is stored as 0.
  return std::max<std::int64_t>(s, 0);
}

std::optional<Pending::Facts> probe_facts(const FileSystem& fsys, const fs::path& path) {
  const auto name = path.filename().native();
  // CAF files have their own reader, which opens the path directly; other formats go through the
  // file system object's probe. No result means the facts are unknown, and the file is still
  // indexed without them.
  if (auto ext = extension_of(name); ext && ascii_iequals(*ext, "caf")) {
    if (auto f = sample_analysis::probe::caf_facts(path)) return Pending::Facts{f->first, f->second};
    return std::nullopt;
  }
  auto facts = fsys.probe(path);
  if (!facts) return std::nullopt;
  return Pending::Facts{facts->duration_seconds, facts->sample_rate};
}

bool under_unreadable(const std::string& path, const std::unordered_set<std::string>& unreadable) {
  if (unreadable.empty()) return false;
  // Climbs from the file to the top. With /s/locked unreadable, /s/locked/a/k.wav is checked as
  // itself, then /s/locked/a, then /s/locked, which matches.
  fs::path p(path);
  while (true) {
    if (unreadable.contains(p.native())) return true;
    auto parent = p.parent_path();
    // The parent of "/" is "/" again, so without this test the loop would not end.
    if (parent.empty() || parent == p) return false;
    p = std::move(parent);
  }
}

// Removes the rows of the root's files that its complete walk did not find,
// with the samples nothing holds any more, in one transaction.
Result<std::pair<std::uint64_t, std::uint64_t>> remove_gone(SQLite::Database& conn, const std::string& root,
                                                          const KnownMap& known,
                                                          const std::unordered_set<std::string>& root_seen,
                                                          const std::unordered_set<std::string>& unreadable) {
  std::vector<std::pair<std::string, std::int64_t>> gone;
  // known was read before the pass began. Only rows recorded under this root are considered, so a
  // file that belongs to another root is left to that root's turn.
  for (const auto& [path, k] : known)
    if (k.root_path == root && !root_seen.contains(path) && !under_unreadable(path, unreadable))
      gone.emplace_back(path, k.sample_id);
  if (gone.empty()) return std::pair<std::uint64_t, std::uint64_t>{0, 0};
  // The map has no dependable order; sorting makes the deletions run in path order.
  std::sort(gone.begin(), gone.end());
  return detail::guarded([&]() -> Result<std::pair<std::uint64_t, std::uint64_t>> {
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
    std::uint64_t files = 0;
    SQLite::Statement del(conn, "DELETE FROM sample_folder_files WHERE path = ?1");
    std::vector<std::int64_t> ids;
    for (const auto& [path, id] : gone) {
      del.reset();
      del.bind(1, path);
      files += static_cast<std::uint64_t>(del.exec());
      ids.push_back(id);
    }
    // This has to follow the file deletions, since a sample with a file row left counts as held.
    // Its statements run inside the transaction above.
    auto samples = delete_if_unheld(conn, ids);
    // Returning before the commit destroys the transaction, which rolls the file deletions back
    // too.
    if (!samples) return detail::fail(samples);
    tx.commit();
    return std::pair<std::uint64_t, std::uint64_t>{files, static_cast<std::uint64_t>(*samples)};
  });
}

Result<void> mark_present(SQLite::Database& conn, const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return {};
  return detail::guarded([&] {
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
    // IS NOT also matches a NULL flag, and rows already at 1 are not written again.
    SQLite::Statement s(conn, "UPDATE samples SET exists_on_disk = 1 WHERE id = ?1 AND exists_on_disk IS NOT 1");
    for (auto id : ids) {
      s.reset();
      s.bind(1, static_cast<int64_t>(id));
      s.exec();
    }
    tx.commit();
  });
}

// The probed facts as bound values (NULL when unknown). Kept as plain
// numbers: g++ 12 misreads copied optionals here as uninitialised.
struct BoundFacts {
  bool has_duration = false;
  double duration = 0;
  bool has_rate = false;
  std::int64_t rate = 0;

  explicit BoundFacts(const std::optional<Pending::Facts>& f) {
    if (!f) return;
    if (f->first) has_duration = true, duration = *f->first;
    if (f->second) has_rate = true, rate = *f->second;
  }
  // A bind call with only a position binds NULL, which the refresh statement reads as "keep the
  // stored value".
  void bind(SQLite::Statement& s, int duration_at, int rate_at) const {
    if (has_duration) s.bind(duration_at, duration);
    else s.bind(duration_at);
    if (has_rate) s.bind(rate_at, static_cast<int64_t>(rate));
    else s.bind(rate_at);
  }
};

// The statement is left on its row and not reset, so stored_sample_of can still read the second
// column after taking the id.
std::optional<std::int64_t> first_id(SQLite::Statement& s) {
  if (!s.executeStep()) return std::nullopt;
  return detail::col_i64(s.getColumn(0));
}

// The stored sample a new file joins, with `identity` (its path identity)
// settled to the key it takes: the row of that key, where another spelling
// holds it as the project writer keys case twins; failing that, a row found
// at the file's path.
std::optional<std::int64_t> stored_sample_of(SQLite::Database& conn, SQLite::Statement& by_identity,
                                             SQLite::Statement& by_path, const write::HeldKey& held,
                                             const std::string& path, std::string& identity) {
  by_identity.reset();
  by_identity.bind(1, identity);
  auto found = first_id(by_identity);
  // A row without a stored path has no other spelling to compare, so it is taken as the match at
  // once.
  if (found && by_identity.getColumn(1).isText()) {
    // The holder's path is copied out before the reset, because the column cannot be read
    // afterwards.
    const std::string holder = by_identity.getColumn(1).getString();
    by_identity.reset();
    if (holder != path) {
      // The key is held under a different path. case_key decides which key this file takes and
      // whether the holder needs a new one; the holder is rekeyed first, and then the lookup runs
      // again with the settled key, which may find no row.
      auto key = write::case_key(identity, path, true, holder, held);
      if (key.holder_key) write::rekey_case_twin(conn, identity, *key.holder_key, holder);
      // Also hands the settled key back to write_batch, which inserts a new sample under it when
      // nothing is found.
      identity = std::move(key.identity);
      by_identity.bind(1, identity);
      found = first_id(by_identity);
    }
  }
  if (found) return found;
  by_path.reset();
  by_path.bind(1, path);
  return first_id(by_path);
}

}  // namespace

bool is_listed(const fs::path& path) {
  static constexpr std::array<std::string_view, 6> kListed{"wav", "aif", "aiff", "flac", "mp3", "caf"};
  // The comparison ignores ASCII case, so KICK.WAV is listed, while a name with no extension is
  // not. The walk uses this test to choose its files.
  const std::string name = path.filename().native();
  const auto ext = extension_of(name);
  return ext && std::any_of(kListed.begin(), kListed.end(), [&](auto l) { return ascii_iequals(*ext, l); });
}

// Loads what the library holds for each folder file, keyed by path, for index_folders to compare
// with the disk. Size and time come from the file row, the duration and presence flags from the
// sample it belongs to.
Result<KnownMap> known_rows(SQLite::Database& conn) {
  return detail::guarded([&] {
    KnownMap map;
    SQLite::Statement s(conn,
                        "SELECT f.path, f.root_path, f.sample_id, f.size, f.mtime, s.duration_seconds IS NOT NULL, "
                        "COALESCE(s.exists_on_disk, 0) = 1 FROM sample_folder_files f JOIN samples s ON s.id = "
                        "f.sample_id");
    while (s.executeStep()) {
      map.insert_or_assign(detail::col_text(s.getColumn(0)),
                           Known{detail::col_text(s.getColumn(1)), detail::col_i64(s.getColumn(2)),
                                 detail::col_i64(s.getColumn(3)), detail::col_i64(s.getColumn(4)),
                                 detail::col_flag(s.getColumn(5)), detail::col_flag(s.getColumn(6))});
    }
    return map;
  });
}

// Writes a batch in one transaction, so it is stored whole or not at all. New records find or
// create a sample and add a file row; the others update their file row. Each record ends with a
// refresh of its sample. The statements are prepared once and must be reset before each new use.
Result<std::uint64_t> write_batch(SQLite::Database& conn, std::span<const Pending> records, std::int64_t now) {
  return detail::guarded([&] {
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement by_identity(conn, "SELECT id, resolved_path FROM samples WHERE identity = ?1");
    // Several samples can have the same path; one used by a project is preferred, then the lowest
    // id.
    SQLite::Statement by_path(conn,
                              "SELECT s.id FROM samples s WHERE s.resolved_path = ?1 ORDER BY EXISTS (SELECT 1 FROM "
                              "sample_uses u WHERE u.sample_id = s.id) DESC, s.id LIMIT 1");
    SQLite::Statement insert_sample(conn,
                                    "INSERT INTO samples(identity, file_name, size, duration_seconds, sample_rate, "
                                    "resolved_path, exists_on_disk) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1)");
    SQLite::Statement insert_file(conn,
                                  "INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    SQLite::Statement update_file(conn,
                                  "UPDATE sample_folder_files SET size = ?2, mtime = ?3, last_seen = ?4 WHERE path = ?1");
    SQLite::Statement drop_analysis(conn, "DELETE FROM sample_analysis WHERE sample_id = ?1");
    SQLite::Statement resize(conn,
                             "UPDATE samples SET size = ?2 WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM sample_uses "
                             "WHERE sample_id = ?1)");
    // Unknown facts never erase known ones: with 2.5 seconds stored and a NULL duration bound, 2.5
    // stays. The WHERE clause skips rows that already hold these values, and IS NOT compares
    // properly where a stored column is NULL.
    SQLite::Statement refresh(conn,
                              "UPDATE samples SET resolved_path = ?2, exists_on_disk = 1, duration_seconds = "
                              "COALESCE(?3, duration_seconds), sample_rate = COALESCE(?4, sample_rate) WHERE id = ?1 "
                              "AND (resolved_path IS NOT ?2 OR exists_on_disk IS NOT 1 OR (?3 IS NOT NULL AND "
                              "duration_seconds IS NOT ?3) OR (?4 IS NOT NULL AND sample_rate IS NOT ?4))");
    SQLite::Statement holds(conn, "SELECT 1 FROM samples WHERE identity = ?1");
    // Tells case_key whether a key is already taken. It sees the rows written earlier in this
    // batch, since it runs on the same connection.
    const write::HeldKey held = [&](const std::string& key) {
      holds.reset();
      holds.bind(1, key);
      return holds.executeStep();
    };
    for (const auto& r : records) {
      const auto size = static_cast<int64_t>(r.size);
      const BoundFacts facts(r.facts);
      // Known files bring the id from known_rows; for a new file it is replaced below.
      std::int64_t sample_id = r.sample_id;
      if (r.kind == PendingKind::New) {
        std::string identity = write::path_identity(r.path);
        auto found = stored_sample_of(conn, by_identity, by_path, held, r.path, identity);
        if (!found) {
          insert_sample.reset();
          insert_sample.bind(1, identity);
          // A path without a file name part is stored under its whole text, so the name is not
          // left empty.
          insert_sample.bind(2, common::paths::file_name_text(r.path).empty() ? common::paths::to_text(r.path)
                                                                             : common::paths::file_name_text(r.path));
          insert_sample.bind(3, size);
          facts.bind(insert_sample, 4, 5);
          insert_sample.bind(6, r.path);
          insert_sample.exec();
          // Read straight after the insert, because the file row inserted next changes the
          // connection's last row id.
          found = conn.getLastInsertRowid();
        }
        sample_id = *found;
        insert_file.reset();
        insert_file.bind(1, static_cast<int64_t>(sample_id));
        insert_file.bind(2, r.root_path);
        insert_file.bind(3, r.path);
        insert_file.bind(4, size);
        insert_file.bind(5, static_cast<int64_t>(r.mtime));
        insert_file.bind(6, static_cast<int64_t>(now));
        insert_file.exec();
      } else {
        update_file.reset();
        update_file.bind(1, r.path);
        update_file.bind(2, size);
        update_file.bind(3, static_cast<int64_t>(r.mtime));
        update_file.bind(4, static_cast<int64_t>(now));
        update_file.exec();
        // A Reprobe record skips this step: its size and time are the same, so the stored analysis
        // still fits and only missing facts are filled in.
        if (r.kind == PendingKind::Changed) {
          // A changed file is analysed again; a project's own record of the
          // sample's size wins over what the folder holds now.
          drop_analysis.reset();
          drop_analysis.bind(1, static_cast<int64_t>(sample_id));
          drop_analysis.exec();
          resize.reset();
          resize.bind(1, static_cast<int64_t>(sample_id));
          resize.bind(2, size);
          resize.exec();
        }
      }
      refresh.reset();
      refresh.bind(1, static_cast<int64_t>(sample_id));
      refresh.bind(2, r.path);
      facts.bind(refresh, 3, 4);
      refresh.exec();
    }
    tx.commit();
    return static_cast<std::uint64_t>(records.size());
  });
}

// Folds each sample that only folders hold into a sample that projects use, when both stand for
// the same file path. Analysis, marks, keys and file rows move to the used sample, then the
// folder-only row is deleted. Returns the number of pairs merged.
Result<std::uint64_t> merge_into_used(SQLite::Database& conn) {
  struct Pair {
    std::int64_t f;
    std::string f_identity;
    std::int64_t u;
    std::string u_identity;
  };
  return detail::guarded([&]() -> std::uint64_t {
    std::vector<Pair> pairs;
    {
      // f has folder files but no uses; u is the lowest id among the used samples whose path is
      // one of f's files. If f is 12 and the used samples 3 and 7 both have its path, 12 merges
      // into 3. Each f therefore appears in one pair, though several may share a u.
      SQLite::Statement s(conn,
                          "SELECT f.id, f.identity, u.id, u.identity FROM samples f JOIN samples u ON u.id = (SELECT "
                          "min(o.id) FROM sample_folder_files ff JOIN samples o ON o.resolved_path = ff.path WHERE "
                          "ff.sample_id = f.id AND o.id <> f.id AND EXISTS (SELECT 1 FROM sample_uses WHERE "
                          "sample_id = o.id)) WHERE EXISTS (SELECT 1 FROM sample_folder_files WHERE sample_id = f.id) "
                          "AND NOT EXISTS (SELECT 1 FROM sample_uses WHERE sample_id = f.id) ORDER BY f.id");
      while (s.executeStep())
        pairs.push_back({detail::col_i64(s.getColumn(0)), detail::col_text(s.getColumn(1)),
                         detail::col_i64(s.getColumn(2)), detail::col_text(s.getColumn(3))});
    }
    // With nothing to merge, the write lock is never taken.
    if (pairs.empty()) return 0;
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
    // Meant for statements with both parameters, ?1 the folder sample and ?2 the used one. Those
    // with only ?1 are written out separately, since binding a second value to them would fail.
    auto by_id = [&](const char* sql, const Pair& p) {
      SQLite::Statement s(conn, sql);
      s.bind(1, static_cast<int64_t>(p.f));
      s.bind(2, static_cast<int64_t>(p.u));
      s.exec();
    };
    for (const auto& p : pairs) {
      // Every move but the last keeps a row that would collide with one the
      // used sample already has under its old key.
      by_id("UPDATE OR IGNORE sample_analysis SET sample_id = ?2 WHERE sample_id = ?1", p);
      by_id("UPDATE OR IGNORE user_marks SET entity_id = ?2 WHERE entity_type = 'sample' AND entity_id = ?1", p);
      {
        // Clears the marks that stayed behind because the used sample already had the same one;
        // its own mark wins.
        SQLite::Statement s(conn, "DELETE FROM user_marks WHERE entity_type = 'sample' AND entity_id = ?1");
        s.bind(1, static_cast<int64_t>(p.f));
        s.exec();
      }
      write::move_sample_keys(conn, p.f_identity, p.u_identity, p.u);
      // The file rows must point at the used sample before the old sample row is deleted below.
      by_id("UPDATE sample_folder_files SET sample_id = ?2 WHERE sample_id = ?1", p);
      {
        SQLite::Statement s(conn, "DELETE FROM samples WHERE id = ?1");
        s.bind(1, static_cast<int64_t>(p.f));
        s.exec();
      }
    }
    tx.commit();
    return pairs.size();
  });
}

// Runs one index pass. Each root is walked, its new or changed files are written in batches, and
// rows of files that are gone are removed. Presence flags, the optional merge and the sweep of
// marks follow once for all roots. Cancelling keeps the batches already written, and an error ends
// the pass at once with earlier commits in place.
Result<FolderReport> index_folders(SQLite::Database& conn, const FileSystem& fsys, std::span<const fs::path> roots,
                                   bool merge, const std::atomic<bool>& cancel, const Progress& progress) {
  FolderReport report;
  if (roots.empty()) return report;
  // Reading a file here must never bring its content down from the cloud.
  als_core::cloud::NoDownloadGuard no_download;
  const std::int64_t now = now_seconds();
  auto known_r = known_rows(conn);
  if (!known_r) return detail::fail(known_r);
  const KnownMap& known = *known_r;
  // Overlapping roots can yield a path twice. known is not reloaded during the pass, so without
  // this set the second sighting of a new file would look new again.
  std::unordered_set<std::string> pass_seen;
  std::vector<std::int64_t> present;
  auto report_progress = [&](std::uint64_t done, std::uint64_t total) {
    if (progress) progress(done, total);
  };

  for (const auto& root : roots) {
    // Roots and files keep their paths' bytes, UTF-8 or not: the samples are
    // opened again from them.
    const std::string& root_text = root.native();
    Walk w = walk_root(fsys, root, cancel);
    if (w.cancelled) {
      // Nothing of a cancelled walk is written, and no row of its root is removed.
      report.cancelled = true;
      break;
    }
    if (w.limited) report.truncated_roots.push_back(root_text);
    report.files_found += w.files.size();

    const std::uint64_t total = w.files.size();
    std::uint64_t done = 0;
    std::unordered_set<std::string> root_seen;
    std::vector<Pending> held;
    held.reserve(kBatchSize);
    for (const auto& file : w.files) {
      if (cancel.load(std::memory_order_relaxed)) {
        report.cancelled = true;
        // Leaves only the file loop: the records already held are still written below, and the
        // pass stops before the removal step, because root_seen is incomplete.
        break;
      }
      ++done;
      const std::string& path = file.native();
      // Noted before any of the skips below, so a file that an earlier root handled or whose
      // details cannot be read does not count as gone.
      root_seen.insert(path);
      if (!pass_seen.insert(path).second) continue;  // an earlier root of this pass holds it
      const auto meta = fsys.meta(file);
      if (!meta) continue;
      const bool placeholder = fsys.is_placeholder(file);
      Pending rec;
      rec.path = path;
      rec.root_path = root_text;
      rec.size = meta->size;
      rec.mtime = meta->mtime;
      if (const auto k = known.find(path); k != known.end()) {
        // With size 1000 and time 50 stored, finding the same values means unchanged if the
        // duration is known and Reprobe if it is not; a size of 1200 means Changed.
        const bool same = k->second.size == static_cast<std::int64_t>(meta->size) && k->second.mtime == meta->mtime;
        // An unchanged placeholder is let through without a duration, since probing it would need
        // the content that is not on this disk.
        if (same && (placeholder || k->second.has_duration)) {
          ++report.unchanged;
          // The sample was marked missing though its file is here. Such ids are gathered and
          // corrected in one go after the loop.
          if (!k->second.exists_on_disk) present.push_back(k->second.sample_id);
          continue;
        }
        rec.kind = same ? PendingKind::Reprobe : PendingKind::Changed;
        // A known file stays with the root it was recorded under, even when another root reaches
        // it first.
        rec.root_path = k->second.root_path;
        rec.sample_id = k->second.sample_id;
      }
      // A placeholder is indexed by size and time alone; once its content is local, the missing
      // duration brings it back as a Reprobe.
      if (!placeholder) rec.facts = probe_facts(fsys, file);
      held.push_back(std::move(rec));
      if (held.size() >= kBatchSize) {
        auto n = write_batch(conn, held, now);
        if (!n) return detail::fail(n);
        report.written += *n;
        held.clear();
      }
      report_progress(done, total);
    }
    if (!held.empty()) {
      // Writes the last batch, which is smaller than kBatchSize.
      auto n = write_batch(conn, held, now);
      if (!n) return detail::fail(n);
      report.written += *n;
    }
    // Skipped files make no progress call of their own, so this one brings the count up to the
    // total.
    report_progress(total, total);
    if (report.cancelled) break;
    // Only a complete walk of a folder that is there can say a file is gone.
    if (!w.limited && fsys.is_dir(root)) {
      auto removed = remove_gone(conn, root_text, known, root_seen, w.unreadable);
      if (!removed) return detail::fail(removed);
      report.removed_files += removed->first;
      report.removed_samples += removed->second;
    }
  }

  // Runs after a cancelled pass as well, since each of these files was really found.
  if (auto m = mark_present(conn, present); !m) return detail::fail(m);
  // The merge waits for a pass that was not cancelled and runs only when the caller asks for it.
  if (merge && !report.cancelled) {
    auto merged = merge_into_used(conn);
    if (!merged) return detail::fail(merged);
    report.merged = *merged;
  }
  if (auto swept = sweep_orphaned_sample_marks(conn); !swept) return detail::fail(swept);
  return report;
}

}  // namespace library::sample_folders

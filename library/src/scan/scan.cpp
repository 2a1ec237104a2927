#include "library/scan/scan.hpp"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "als_core/cloud.hpp"
#include "als_core/reader.hpp"
#include "als_core/resolve.hpp"
#include "als_core/volumes.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "common/time.hpp"
#include "platform/fs.hpp"
#include "platform/host.hpp"
#include "library/scan/write.hpp"
#include "store/sql_util.hpp"
#include "store/wal_checkpoints.hpp"
#include "store/write_turns.hpp"

namespace library::scan {
namespace {

using als_core::project::ProjectFolder;
using als_core::project::SetStatus;
using Clock = std::chrono::steady_clock;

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

// One issue per place a set's samples name that the resolution never looks
// at (a system tree, a hidden folder of the home): the producer learns why
// those samples show as missing.
void note_private_samples(Library& lib, std::int64_t scan_id, std::string_view set_path,
                          const als_core::model::ProjectModel& model) {
  std::unordered_set<std::string> noted;
  for (const auto& use : model.sample_uses) {
    const auto& r = use.resolution;
    if (!r || r->exists || !r->absence || r->absence->kind != als_core::model::AbsenceKind::private_place) continue;
    const std::string place = r->absence->place.value_or(r->path.value_or(""));
    if (!noted.insert(place).second) continue;
    add_issue(lib, scan_id, set_path, "private_sample",
              fmt::format("A sample of this set points into a system or hidden folder ({}). Quorvelle does not look "
                          "there, so the sample counts as missing.",
                          place));
  }
}

// What the unchanged check compares of a stored project, read from six
// columns from `first` on: id, status, mtime, size, main_set_path,
// engine_version.
struct StoredProject {
  std::int64_t id = 0;
  std::string status;
  std::optional<std::int64_t> mtime, size;
  std::optional<std::string> main_set_path;
  std::string engine_version;

  static StoredProject read(SQLite::Statement& s, int first) {
    return {s.getColumn(first).getInt64(),         s.getColumn(first + 1).getString(),
            detail::opt_int(s.getColumn(first + 2)), detail::opt_int(s.getColumn(first + 3)),
            detail::opt_text(s.getColumn(first + 4)), s.getColumn(first + 5).getString()};
  }
};

// From this many folders on, the unchanged check reads every stored project
// at once.
constexpr std::size_t kReadAllProjectsFrom = 64;

using detail::data_version;

// Every stored project by its folder, and their set files, as the unchanged
// check compares them, with the change counter they were read at. They hold
// while no other connection commits: this one writes neither table before the
// check, and in it only the set files of a project already checked.
struct StoredAll {
  std::unordered_map<std::string, StoredProject> projects;
  std::optional<write::StoredSetFiles> set_files;
  std::int64_t version = 0;

  // Read in one read transaction, or inside the caller's.
  static std::optional<StoredAll> read(SQLite::Database& conn) {
    auto all = detail::guarded([&] {
      const bool own = sqlite3_get_autocommit(conn.getHandle()) != 0;
      if (own) conn.exec("BEGIN");
      StoredAll out;
      try {
        out.version = data_version(conn);
        SQLite::Statement s(conn,
                            "SELECT id, status, mtime, size, main_set_path, engine_version, root_path FROM projects");
        // Only a text equals the folder's path, as in the lookup.
        while (s.executeStep())
          if (s.getColumn(6).isText()) out.projects.emplace(s.getColumn(6).getString(), StoredProject::read(s, 0));
        // Their set files too: a rescan finds most of them as they were.
        if (auto files = write::StoredSetFiles::read(conn)) out.set_files = std::move(*files);
      } catch (...) {
        if (own) detail::rollback_quietly(conn);
        throw;
      }
      if (own) conn.exec("COMMIT");
      return out;
    });
    if (!all) return std::nullopt;
    return std::move(*all);
  }

  // Inside the check's transaction: whether another connection has committed
  // since they were read.
  bool holds(SQLite::Database& conn) const {
    const auto now = detail::guarded([&] { return data_version(conn); });
    return now && *now == version;
  }
};

// The unchanged check commits after this many folders or this long, whichever
// comes first, so a producer's own write never waits behind a whole rescan.
// Each project's set files are refreshed within one batch, so a scan stopped
// at any point leaves every project either as it was or refreshed.
constexpr std::size_t kCheckBatchFolders = 32;
constexpr auto kCheckBatchTime = std::chrono::milliseconds(50);

// The writer commits parsed projects in batches: a commit writes every page
// its transaction touched to the log, and a small project shares most of
// those pages with the next one, so one commit per project made the writer
// the scan's slowest stage. A batch ends once it is this old (also while the
// writer waits for the next parsed project) or this many projects long, and
// as soon as a producer's own write is waiting for the lock.
constexpr auto kWriteBatchTime = std::chrono::milliseconds(8);
constexpr std::size_t kWriteBatchProjects = 64;
// A project of this many rows may take half a batch's time to write by
// itself (a sample new to the library costs its full-text entry on top of
// its use): it is written on its own, cut into parts of a batch's time (see
// write::Parts), so that the largest projects of an archive (thousands of
// sample uses) never hold the write lock for a tenth of a second.
constexpr std::size_t kPartedRows = 256;

bool readable_main(const ProjectFolder& f) { return f.main_set && f.main_set->status == SetStatus::Ok; }

// The log's length at which the writer's commits checkpoint inline, and the
// size its file is brought back to when it starts over: a scan that writes
// an archive would otherwise leave a log of the default cap's size behind,
// on a disk that may have had no more room than that.
constexpr int kScanLogCap = 4096;  // 16 MiB at the usual page size
// The free room a scan leaves on the library's disk: it stops before a batch
// once less is left, so that the producer's own writes (a note, a playlist)
// still succeed and the log can be folded into the database at quit.
constexpr std::uint64_t kDiskReserve = 67108864;  // 64 MiB

// The scan's one word about a disk it stopped short of filling.
LibraryError reserve_reached(std::uint64_t left) {
  return LibraryError::Db{SQLITE_FULL, SQLITE_FULL,
                          "database or disk is full: the scan stopped with " + std::to_string(left >> 20) +
                              " MB left on the library's disk, kept for your own changes; make room and scan again"};
}

// Whether the disk that holds the library still has its reserve; the error
// to stop with when not. A library in memory, or a disk that cannot say, has
// no reserve to keep.
std::optional<LibraryError> short_of_room(Library& lib) {
  const char* file = sqlite3_db_filename(lib.conn().getHandle(), "main");
  if (!file || !*file) return std::nullopt;
  const auto left = platform::fs::free_bytes(std::filesystem::path(file).parent_path());
  if (!left || *left >= kDiskReserve) return std::nullopt;
  return reserve_reached(*left);
}

// While a scan writes: the log's file is cut back to the scan's cap each time
// the log starts over; the connection's own limit comes back after.
class BoundedLog {
 public:
  explicit BoundedLog(SQLite::Database& conn) : conn_(conn) {
    (void)detail::guarded([&] {
      before_ = conn_.execAndGet("PRAGMA journal_size_limit").getInt64();
      conn_.execAndGet("PRAGMA journal_size_limit = " + std::to_string(std::int64_t{kScanLogCap} * page_size()));
    });
  }
  ~BoundedLog() {
    if (before_) (void)detail::guarded([&] { conn_.execAndGet("PRAGMA journal_size_limit = " + std::to_string(*before_)); });
  }
  BoundedLog(const BoundedLog&) = delete;
  BoundedLog& operator=(const BoundedLog&) = delete;

 private:
  std::int64_t page_size() { return conn_.execAndGet("PRAGMA page_size").getInt64(); }
  SQLite::Database& conn_;
  std::optional<std::int64_t> before_;
};

// The bounded channel between the parse workers and the writer: senders wait
// while it is full; the receiver learns when every sender is done.
class Channel {
 public:
  Channel(std::size_t capacity, std::size_t senders) : capacity_(capacity), senders_(senders) {}
  void send(Parsed p) {
    std::unique_lock lock(m_);
    room_.wait(lock, [&] { return items_.size() < capacity_; });
    items_.push_back(std::move(p));
    ready_.notify_one();
  }
  void sender_done() {
    std::lock_guard lock(m_);
    if (--senders_ == 0) ready_.notify_all();
  }
  // The next item; none once every sender is done.
  std::optional<Parsed> receive() { return *receive_until(std::nullopt); }
  // The same, or nothing at all when `deadline` passes first.
  std::optional<std::optional<Parsed>> receive_until(std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(m_);
    const auto ready = [&] { return !items_.empty() || senders_ == 0; };
    if (!deadline) ready_.wait(lock, ready);
    else if (!ready_.wait_until(lock, *deadline, ready)) return std::nullopt;
    if (items_.empty()) return std::optional<Parsed>{};
    Parsed p = std::move(items_.front());
    items_.pop_front();
    room_.notify_one();
    return std::optional<Parsed>{std::move(p)};
  }

 private:
  std::mutex m_;
  std::condition_variable ready_, room_;
  std::deque<Parsed> items_;
  std::size_t capacity_;
  std::size_t senders_;
};

// Which set a worker reads next, from the jobs sorted largest first. Taking
// only the largest first keeps the last set to finish near the end of a
// parallel read, but in an archive most sets are small and would then all
// reach the writer at the end, where the writer alone becomes the scan's
// tail. So one worker (of two or more) takes the smallest set left instead:
// the writer is busy from the start, the others still start the largest
// sets first, and the two ends meet.
class JobQueue {
 public:
  explicit JobQueue(std::size_t jobs) : back_(jobs) {}
  std::optional<std::size_t> next(bool smallest) {
    std::lock_guard lock(m_);
    if (front_ >= back_) return std::nullopt;
    return smallest ? --back_ : front_++;
  }

 private:
  std::mutex m_;
  std::size_t front_ = 0, back_;
};

bool starts_with_any(const std::string& path, const std::vector<std::filesystem::path>& roots) {
  return std::any_of(roots.begin(), roots.end(),
                     [&](const auto& r) { return common::paths::starts_with(std::filesystem::path(path), r); });
}

// The project folders under the scan's roots (or its `only` folders).
als_core::project::Discovery discover(const ScanOptions& options, const std::atomic<bool>& cancel);

// The body of a scan, from its discovery on.
Result<ScanReport> run_discovered(Library& lib, const plugin_db::catalog::PluginCatalog& catalog,
                                  const ScanOptions& options, const std::atomic<bool>& cancel,
                                  const ProgressFn& progress, std::int64_t scan_id, const Seams& seams,
                                  als_core::project::Discovery discovery, std::optional<StoredAll> read_ahead);

}  // namespace

// ---- host facts ----

std::size_t performance_cores() {
  auto value = [](std::string_view name) -> std::optional<std::uint64_t> {
    const auto v = platform::host::system_value(name);
    if (!v || *v == 0 || *v > 0xFFFFFFFFu) return std::nullopt;
    return v;
  };
  std::optional<std::uint64_t> cores;
  if (const auto levels = value("hw.nperflevels"); levels && *levels >= 2) cores = value("hw.perflevel0.physicalcpu");
  if (!cores) cores = value("hw.physicalcpu");
  return cores ? static_cast<std::size_t>(*cores) : 1;
}

std::size_t background_jobs() { return std::max<std::size_t>(1, performance_cores() / 2); }

std::optional<std::uint64_t> available_memory() {
  const auto memsize = platform::host::system_value("hw.memsize");
  if (!memsize || *memsize == 0) return std::nullopt;
  const auto level = platform::host::system_value("kern.memorystatus_level");
  if (level && *level >= 1 && *level <= 100) return *memsize / 100 * *level;
  return *memsize / 4;
}

void apply_priority(std::uint8_t level) { (void)platform::host::set_thread_service_class(25 - 8 * level); }

std::size_t worker_count(std::optional<std::size_t> jobs, std::size_t cores, std::optional<std::uint64_t> memory) {
  if (jobs) return std::max<std::size_t>(1, *jobs);
  if (!memory) return std::max<std::size_t>(1, cores);
  const std::uint64_t half = *memory / 2;
  const std::uint64_t budget = half > 262144000 ? half - 262144000 : 0;
  return std::max<std::size_t>(1, std::min<std::size_t>(cores, budget / 247463936));
}

std::vector<std::filesystem::path> system_folders_under(const std::vector<std::filesystem::path>& roots,
                                                        const std::optional<std::filesystem::path>& home,
                                                        const std::optional<std::filesystem::path>& database_folder) {
  auto strictly_under = [&](const std::filesystem::path& p) {
    return std::any_of(roots.begin(), roots.end(), [&](const auto& r) {
      return common::paths::starts_with(p, r) && !common::paths::equal(p, r);
    });
  };
  std::vector<std::filesystem::path> out;
  std::optional<std::filesystem::path> library;
  if (home && home->is_absolute()) {
    const auto lib = *home / "Library";
    if (strictly_under(lib)) {
      out.push_back(lib);
      library = lib;
    }
  }
  if (database_folder && database_folder->is_absolute() && strictly_under(*database_folder)) {
    if (library && common::paths::starts_with(*database_folder, *library)) return out;
    for (const auto& p : out)
      if (common::paths::equal(p, *database_folder)) return out;
    out.push_back(*database_folder);
  }
  return out;
}

const std::vector<std::pair<std::string, std::string>>& DirCache::audio_in(const std::filesystem::path& folder) {
  const std::string key = folder.native();
  {
    std::lock_guard lock(m_);
    if (const auto it = folders_.find(key); it != folders_.end()) return it->second;
  }
  // Listed outside the lock: two workers may list one folder at once, and
  // the first listing stored is the one kept.
  std::vector<std::pair<std::string, std::string>> audio;
  if (const auto listing = platform::fs::list_dir(folder, true)) {
    for (const auto& e : listing->entries) {
      const std::filesystem::path name(e.name);
      std::string ext = name.extension().string();
      if (ext.size() < 2 || !common::text::is_valid_utf8(ext)) continue;
      ext = ext.substr(1);
      for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (ext != "wav" && ext != "aif" && ext != "aiff" && ext != "flac" && ext != "mp3" && ext != "m4a") continue;
      audio.emplace_back(common::text::to_lower(common::text::lossy_utf8(name.stem().string())), ext);
    }
  }
  std::lock_guard lock(m_);
  return folders_.emplace(key, std::move(audio)).first->second;
}

bool finished_hint_cached(DirCache& cache, const ProjectFolder& folder) {
  const std::string name = common::text::to_lower(folder.name);
  if (name.empty()) return false;
  const std::filesystem::path root(folder.root_path);
  std::vector<std::filesystem::path> places = {root};
  if (root.has_parent_path() && root.parent_path() != root) places.push_back(root.parent_path());
  for (const auto& place : places)
    for (const auto& [stem, ext] : cache.audio_in(place))
      if (stem.starts_with(name)) return true;
  return false;
}

Gate::Permit Gate::acquire() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return available_ > 0; });
  --available_;
  return Permit(*this);
}

Gate::Permit::~Permit() {
  if (!gate_) return;
  {
    std::lock_guard lock(gate_->mutex_);
    ++gate_->available_;
  }
  gate_->freed_.notify_one();
}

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
        discovered = discover(options, cancel);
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
    return discovered ? std::move(*discovered) : discover(options, cancel);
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
        s.bind(1, common::paths::to_text(root));
        s.bind(2, static_cast<int64_t>(started_at));
        s.exec();
        s.reset();
      }
    });
    if (!roots) return std::unexpected(roots.error());
  }

  // A rescan of the whole roots compares every stored project.
  std::optional<StoredAll> stored;
  if (!options.only) {
    take_ahead(lib);
    if (!options.force) stored = StoredAll::read(lib.conn());
  }

  auto report =
      run_discovered(lib, catalog, options, cancel, progress, *scan_id, seams, discovery(), std::move(stored));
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

std::variant<als_core::model::ProjectModel, std::string> read_project(const ProjectFolder& folder,
                                                                      const als_core::resolve::ResolveRoots& shared_roots,
                                                                      const als_core::resolve::PresetIndex& presets) {
  auto options = als_core::reader::ParseOptions::scanner();
  options.total_cap = kSetInflateCap;
  options.max_ratio = kSetInflateRatio;
  options.ratio_from = kSetInflateRatioFrom;
  auto model = als_core::reader::parse_file(folder.main_set->path, options);
  if (!model) return model.error().message();
  auto roots = shared_roots;
  roots.project_dir = folder.root_path;
  als_core::resolve::resolve_samples(*model, roots);
  als_core::resolve::resolve_presets(*model, roots, &presets);
  return std::move(*model);
}

// ---- vanished projects ----

Result<std::size_t> mark_vanished_projects_missing(Library& lib, const std::vector<std::string>& seen,
                                                   const ScanOptions& options) {
  return detail::guarded([&]() -> std::size_t {
    auto& conn = lib.conn();
    std::vector<std::pair<std::int64_t, std::string>> rows;
    {
      SQLite::Statement read(conn, "SELECT id, root_path FROM projects WHERE status <> 'missing'");
      while (read.executeStep()) rows.emplace_back(read.getColumn(0).getInt64(), read.getColumn(1).getString());
    }
    std::unordered_set<std::string_view> exact(seen.begin(), seen.end());
    // The seen folders by their lower-case spelling, made only when a stored
    // project is not among them as it is spelt: nearly always none is.
    std::optional<std::unordered_map<std::string, std::vector<const std::string*>>> by_lower;
    std::vector<std::filesystem::path> gone_roots;
    for (const auto& r : options.roots)
      if (als_core::volumes::folder_state(r) != als_core::volumes::PathState::Present) gone_roots.push_back(r);

    std::size_t marked = 0;
    SQLite::Statement mark(conn, "UPDATE projects SET status = 'missing' WHERE id = ?1");
    for (const auto& [id, root] : rows) {
      if (exact.contains(root)) continue;
      bool candidate = false;
      if (!by_lower) {
        by_lower.emplace();
        for (const auto& p : seen) (*by_lower)[common::text::to_lower(p)].push_back(&p);
      }
      if (const auto it = by_lower->find(common::text::to_lower(root)); it != by_lower->end()) {
        // Found again under a spelling that differs in case only, on a
        // volume that ignores case: the same folder, a new row.
        const auto mine = platform::fs::lstat(root);
        for (const std::string* other : it->second) {
          const auto theirs = platform::fs::lstat(*other);
          if (mine && theirs && mine->is_dir() && theirs->is_dir() && mine->dev == theirs->dev && mine->ino == theirs->ino)
            candidate = true;
        }
      }
      if (!candidate) candidate = als_core::volumes::folder_state(root) == als_core::volumes::PathState::Missing;
      if (!candidate) continue;
      if (starts_with_any(root, options.left_out_roots) || starts_with_any(root, gone_roots)) continue;
      mark.bind(1, static_cast<int64_t>(id));
      mark.exec();
      mark.reset();
      ++marked;
    }
    return marked;
  });
}

// ---- the pipeline ----

Result<ScanReport> run_scan(Library& lib, const plugin_db::catalog::PluginCatalog& catalog, const ScanOptions& options,
                            const std::atomic<bool>& cancel, const ProgressFn& progress, std::int64_t scan_id,
                            const Seams& seams) {
  if (progress) progress(ScanProgress{"", "discover", 0, 0, 0, options.preemptible});
  return run_discovered(lib, catalog, options, cancel, progress, scan_id, seams, discover(options, cancel),
                        std::nullopt);
}

namespace {

als_core::project::Discovery discover(const ScanOptions& options, const std::atomic<bool>& cancel) {
  const auto placeholder =
      options.is_placeholder ? options.is_placeholder
                             : als_core::project::PlaceholderTest([](const auto& p, const auto& m) {
                                 return als_core::cloud::is_cloud_placeholder(p, m);
                               });
  return als_core::project::discover_skipping(options.only ? *options.only : options.roots, placeholder, cancel,
                                              options.skip);
}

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
  auto row_of = [&](const StoredProject& p) {
    const auto& set = *f.main_set;
    // A set refused before is remembered as refused while its file is as
    // it was: reading it again would refuse it again, at the cost of a
    // whole read (a gzip bomb's up to the reader's cap) on every scan.
    const bool unchanged = (p.status == "ok" || p.status == "error") && p.mtime == set.mtime && p.size &&
                           static_cast<std::uint64_t>(*p.size) == set.size && p.main_set_path &&
                           *p.main_set_path == set.path && p.engine_version == write::kEngineVersion;
    return Row{p.id, unchanged};
  };
  auto row = detail::guarded([&]() -> std::optional<Row> {
    if (all) {
      const auto it = all->projects.find(f.root_path);
      if (it == all->projects.end()) return std::nullopt;
      return row_of(it->second);
    }
    auto s = lib.cached("SELECT id, status, mtime, size, main_set_path, engine_version FROM projects WHERE root_path = ?1");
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

// The parse workers: each takes the next set, reads it and sends it to the
// writer. Ends the workers on every way out: they stop taking sets, what
// they still send is taken so that none waits for room, and they are joined.
// After the last write each has sent its last parse and only its thread's
// end is left, which then runs beside the upkeep instead of before it.
class ParsePool {
 public:
  ParsePool(const ScanRun& run, const std::vector<std::size_t>& jobs, const ParseStep& parse, std::size_t workers)
      : run_(run), jobs_(jobs), parse_(parse), workers_(workers),
        channel_(2 * std::max<std::size_t>(1, workers), workers), queue_(jobs.size()) {
    if (run.options.big_set_permits) gate_.emplace(run.options.big_set_permits);
  }
  ~ParsePool() {
    halted_ = true;
    while (channel_.receive()) {
    }
    for (auto& t : threads_) t.join();
  }
  ParsePool(const ParsePool&) = delete;
  ParsePool& operator=(const ParsePool&) = delete;

  // Starts every worker; an error when the system gives no more threads.
  Result<void> start(const Seams& seams) {
    try {
      for (std::size_t w = 0; w < workers_; ++w) {
        if (seams.workers_started && w >= *seams.workers_started)
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        threads_.emplace_back([this, w] { work(w); });
      }
    } catch (const std::system_error& e) {
      // Threads already started stop at their next set (see the destructor).
      for (std::size_t w = threads_.size(); w < workers_; ++w) channel_.sender_done();
      return std::unexpected(LibraryError::io("scan thread pool", e.code()));
    }
    return {};
  }

  Channel& channel() { return channel_; }
  // Set when the disk is full: every later write would fail the same way,
  // so the workers stop reading sets.
  std::atomic<bool>& halted() { return halted_; }

 private:
  bool stopping() const { return run_.cancel.load() || halted_.load(); }

  void work(std::size_t w) {
    platform::host::set_thread_name("quorvelle-parse-" + std::to_string(w));
    apply_priority(run_.options.priority);
    als_core::cloud::NoDownloadGuard::forbid_for_this_thread();
    const bool feeds_writer = w == 0 && workers_ >= 2;
    for (;;) {
      if (stopping()) break;
      const auto pick = queue_.next(feeds_writer);
      if (!pick) break;
      const std::size_t j = *pick;
      const auto& f = run_.folders[jobs_[j]];
      std::optional<Gate::Permit> permit;
      if (gate_ && f.main_set->size >= run_.options.big_set_bytes) {
        permit.emplace(gate_->acquire());
        if (stopping()) break;
      }
      const auto t0 = Clock::now();
      Parsed p{.outcome = parse_(f), .index = jobs_[j], .parse_ms = 0};
      permit.reset();
      p.parse_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      // Listing the folder costs a directory read: here it runs beside the
      // other parses instead of on the writer's thread.
      p.finished_hint = finished_hint_cached(dir_cache_, f);
      if (const auto* model = std::get_if<als_core::model::ProjectModel>(&p.outcome))
        p.sample_identities = write::sample_identities(model->sample_uses);
      channel_.send(std::move(p));
    }
    channel_.sender_done();
  }

  const ScanRun& run_;
  const std::vector<std::size_t>& jobs_;
  const ParseStep& parse_;
  const std::size_t workers_;
  std::optional<Gate> gate_;
  Channel channel_;
  JobQueue queue_;
  DirCache dir_cache_;
  std::atomic<bool> halted_{false};
  std::vector<std::thread> threads_;
};

// The writer, on the calling thread: takes the parsed projects from the
// workers and writes them in batches (see kWriteBatchTime).
class ParsedWriter {
 public:
  ParsedWriter(ScanRun& run, write::ProjectWriter& writer, ParsePool& pool, std::size_t jobs, bool live_found,
               std::chrono::steady_clock::duration part_time)
      : run_(run), writer_(writer), channel_(pool.channel()), halted_(pool.halted()), jobs_(jobs),
        live_found_(live_found), part_time_(part_time) {}

  // Writes until every worker is done; the first write that found the disk
  // full, where the writes stopped with every project committed before it
  // kept.
  std::optional<LibraryError> run() {
    for (;;) {
      std::optional<Parsed> message;
      if (writer_.in_batch()) {
        auto got = channel_.receive_until(batch_start_ + kWriteBatchTime);
        if (!got) {
          commit_batch();
          continue;
        }
        message = std::move(*got);
      } else {
        message = channel_.receive();
      }
      if (!message) break;
      // Sets still on their way are taken, so no worker waits for room.
      if (full_) continue;
      const std::size_t rows = rows_of(*message);
      if (rows >= kPartedRows) {
        // Written on its own, in parts: the batch before it goes first.
        commit_batch();
        if (auto low = short_of_room(run_.lib)) {
          stop(std::move(*low));
          continue;
        }
        write_one(*message, write::Parts{part_time_});
        continue;
      }
      // A project of hundreds of rows in a batch already half its time old
      // would draw the batch out to twice its time: it starts the next.
      if (writer_.in_batch() && rows >= kPartedRows / 4 && Clock::now() - batch_start_ >= kWriteBatchTime / 2)
        commit_batch();
      if (!writer_.in_batch() && !open_batch()) continue;
      write_one(*message);
      if (writer_.in_batch() && (batch_.size() >= kWriteBatchProjects ||
                                 Clock::now() - batch_start_ >= kWriteBatchTime || detail::other_waiting()))
        commit_batch();
    }
    commit_batch();
    return std::move(full_);
  }

 private:
  // Projects written in the open batch: counted, and reported, once it is
  // committed.
  enum class Outcome { Parsed, Unreadable, NotWritten };
  struct Written {
    std::size_t index;
    Outcome outcome;
  };

  void stop(LibraryError e) {
    full_ = std::move(e);
    halted_ = true;
  }

  // Starts a batch, unless the disk is short of room; false when the writes
  // stop.
  bool open_batch() {
    if (auto low = short_of_room(run_.lib)) {
      stop(std::move(*low));
      return false;
    }
    if (auto b = writer_.begin_batch(); !b) {
      if (b.error().is_disk_full()) {
        stop(b.error());
        return false;
      }
      // Without a batch each project is its own transaction, as before.
    }
    batch_start_ = Clock::now();
    return true;
  }

  static std::size_t rows_of(const Parsed& message) {
    const auto* model = std::get_if<als_core::model::ProjectModel>(&message.outcome);
    return model ? write::model_rows(*model) : 0;
  }

  void write_one(const Parsed& message, std::optional<write::Parts> parts = std::nullopt) {
    const auto& f = run_.folders[message.index];
    write::ProjectWrite request;
    const auto* model = std::get_if<als_core::model::ProjectModel>(&message.outcome);
    const auto* error = std::get_if<std::string>(&message.outcome);
    if (error) request.error = *error;
    request.status = model ? "ok" : "error";
    request.project_model = model;
    request.parse_ms = message.parse_ms;
    request.project_folder = &f;
    request.plugin_catalogue = &run_.catalog;
    request.finished_hint = message.finished_hint;
    request.live_found = live_found_;
    request.sample_identities = &message.sample_identities;
    Outcome outcome = model ? Outcome::Parsed : Outcome::Unreadable;
    if (const auto w = writer_.upsert(request, scanned_at_, parts); !w) {
      if (w.error().is_disk_full()) {
        // What the batch wrote before this project is kept if it still can be.
        stop(w.error());
        commit_batch();
        return;
      }
      outcome = Outcome::NotWritten;
      add_issue(run_.lib, run_.scan_id, f.root_path, "db_error", w.error().message());
    }
    if (error) add_issue(run_.lib, run_.scan_id, f.root_path, "parse", *error);
    if (model) note_private_samples(run_.lib, run_.scan_id, f.root_path, *model);
    if (writer_.in_batch() || writer_.batch_lost()) {
      batch_.push_back({message.index, outcome});
      // A batch SQLite rolled back is reported at once, this project with it.
      if (writer_.batch_lost()) commit_batch();
    } else {
      tally(message.index, outcome);
      detail::give_way(run_.lib.conn().getHandle());
    }
  }

  // A written (or failed) project counted and reported.
  void tally(std::size_t index, Outcome outcome) {
    if (outcome == Outcome::Parsed) ++run_.report.parsed;
    else ++run_.report.failed;
    run_.report_progress("parse", run_.folders[index].name, ++committed_, jobs_, run_.report.failed);
  }

  void commit_batch() {
    if (!writer_.in_batch() && !writer_.batch_lost()) return;
    if (auto c = writer_.commit_batch(); !c) {
      if (full_) return;
      if (c.error().is_disk_full()) {
        stop(c.error());
        return;
      }
      // The issues written in the batch went with it.
      for (auto& w : batch_) {
        add_issue(run_.lib, run_.scan_id, run_.folders[w.index].root_path, "db_error", c.error().message());
        w.outcome = Outcome::NotWritten;
      }
    }
    for (const auto& w : batch_) tally(w.index, w.outcome);
    batch_.clear();
    // A producer's write waiting for the lock goes first.
    detail::give_way(run_.lib.conn().getHandle());
  }

  ScanRun& run_;
  write::ProjectWriter& writer_;
  Channel& channel_;
  std::atomic<bool>& halted_;
  const std::size_t jobs_;
  const bool live_found_;
  const std::chrono::steady_clock::duration part_time_;
  const std::int64_t scanned_at_ = now_seconds();
  std::optional<LibraryError> full_;
  std::vector<Written> batch_;
  std::size_t committed_ = 0;
  Clock::time_point batch_start_ = Clock::now();
};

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
  const BoundedLog bounded(lib.conn());
  detail::BackgroundCheckpoints checkpoints(lib.conn().getHandle(), kScanLogCap, lib.log_folder());
  if (auto full = ParsedWriter(run, writer, pool, jobs.size(), live_found, seams.part_time.value_or(kWriteBatchTime)).run())
    return std::unexpected(std::move(*full));

  if (auto unparsed = run.write_unparsed(writer, *pushed, live_found); !unparsed)
    return std::unexpected(unparsed.error());
  return run.finish(seen);
}

}  // namespace

}  // namespace library::scan

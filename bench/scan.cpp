// A scan of a folder of Live Sets into a fresh library, with one parse worker
// and with all of them, then an unchanged rescan. Prints one JSON line per
// case: case, sets, projects, decompressed_mb, workers, full_1_s, full_all_s,
// speedup, rescan_s, rescan_ratio (rescan / full with all workers) and
// peak_rss_mb, with parse_only_s (every set read one after another on one
// thread), parse_parallel_s (every set read on as many threads as the scan
// has workers, nothing written) and, from the scan with all workers,
// before_parse_s (discovery and
// the unchanged check) and after_write_s (what follows the last project
// written: unparsed projects, vanished projects and the upkeep).
//
// parse_parallel_s is taken largest set first (with nothing written, the
// order that ends soonest); floor_ratio is full_all_s / parse_parallel_s.
// Processor times, which a busy machine does not inflate the way it does wall
// times:
// parse_parallel_cpu_s, full_all_cpu_s (every thread of the scan with all
// workers), full_1_cpu_s (the same of the scan with one worker, whose writer
// and upkeep readers run beside it) and calling_cpu_s (its calling thread:
// discovery, the writer and the upkeep); quiet_estimate_s, the larger of
// calling_cpu_s and full_all_cpu_s / workers, is what that scan would take on
// an idle machine if nothing else held it up.
//
// The full scan with all workers and the rescan each run again beside a
// producer's own writes on another library connection (one small write
// transaction every few milliseconds): user_write_max_ms and
// rescan_user_write_max_ms are the longest any of them waited for the scan,
// user_writes how many got in during the full scan, and longest_tx_ms and
// rescan_longest_tx_ms the scan's longest write transaction (the three
// longest, with their first statement, go to stderr).
//
// bare_rows_s: the rows the scan wrote, inserted again into a fresh
// library by bare statements in one transaction (the least any writer of
// them can take: see bare_rows_floor).
//
// steal_share is the share of the processor time of the cores the program may
// run on that the host gave to other guests over all the rounds (0 on a
// machine of its own).
//
// Usage: scan [--library FILE] [--projects N] [--songs N] [--archive N] [--archive-rows N] [--keep DIR] [--case NAME] [--rounds N] [--write-only N] [FOLDER]
//   FOLDER: scan it (case "folder"); otherwise three generated cases:
//     "sample_refs": N projects (default 300) of audio tracks holding 100 to 400
//       sample clips each and nothing else: many rows written per byte read;
//     "songs": N sets (default 240) of 1.5 to 4.5 MB decompressed, shaped like
//       a producer's songs: MIDI clips with notes, automation, plug-ins with
//       saved states, built-in devices and a few dozen sample clips;
//     "archive": N sets (default 300) sized like a producer's whole archive:
//       a few KB to 60 MB decompressed, 3 % of the sets holding about 79 % of
//       the bytes, the large ones MIDI-heavy (long note lists, automation);
//     "archive_rows": N sets (default 158, --archive-rows N) with the bytes of
//       "archive" and the rows of a real archive, not tied to the bytes: per
//       project a median of 22 sample uses, a 90th percentile of 1,060 and
//       up to 6,470 (the top 5 % of the projects holding half of them), up to
//       137 tracks and 793 devices, about 78,000 rows in all.
//   Each line also gives the rows the full scan wrote, by table, and "rows".
//   --library FILE: keep the library of the last full scan at FILE.
//   --keep DIR: keep the generated sets in DIR and reuse them when present.
//   --case NAME: measure only that generated case.
//   --rounds N: measure every figure N times, one round after another, and
//     print each figure's median over the rounds (each ratio taken within its
//     round); "rounds" says how many. Every round's speed-up and ratios go to
//     stderr.
//   --write-only N: only the writer's floor (below), N times, each to stderr
//     (for a profiler; prints no line).

#include <sched.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "als_core/cloud.hpp"
#include "als_core/project.hpp"
#include "als_core/reader.hpp"
#include "als_core/resolve/indexes.hpp"
#include "als_core/resolve/roots.hpp"
#include "library/store/library.hpp"
#include "library/scan/scan.hpp"
#include "gzip_timing.hpp"
#include "store/wal_write_buffer.hpp"
#include "testing/generated_large_sets.hpp"
#include "testing/generated_sets.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Processor seconds of the whole process so far.
double process_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The processor ticks of the cores this process may run on, and of those
// the ones the host took for other guests (steal), from /proc/stat. On a
// virtual machine a busy host takes a share of every core, and every wall
// time above stretches with it.
struct Ticks {
  unsigned long long total = 0, steal = 0;
};
Ticks core_ticks() {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  if (sched_getaffinity(0, sizeof mine, &mine) != 0) return {};
  Ticks t;
  std::FILE* f = std::fopen("/proc/stat", "r");
  if (!f) return t;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    int cpu = -1;
    unsigned long long v[8] = {};
    if (std::sscanf(line, "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &v[0], &v[1], &v[2], &v[3], &v[4],
                    &v[5], &v[6], &v[7]) != 9 ||
        cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &mine))
      continue;
    for (const auto x : v) t.total += x;
    t.steal += v[7];
  }
  std::fclose(f);
  return t;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs make(i) for i in [0, n) on every core: generating hundreds of sets one
// after another would take longer than the scans it prepares.
void in_parallel(int n, const std::function<void(int)>& make) {
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
    pool.emplace_back([&] {
      for (int i; (i = next.fetch_add(1)) < n;) make(i);
    });
  for (auto& t : pool) t.join();
}

// A set of `tracks` audio tracks of `clips` sample clips each, the file of
// clip c of track t set by ref(t, c).
template <class Ref>
void write_sample_clip_set(const fs::path& path, int tracks, int clips, Ref&& ref) {
  testing_support::LiveSetBuilder set;
  set.open("Tracks");
  for (int t = 0; t < tracks; ++t) {
    set.open_track("AudioTrack", t, "Audio " + std::to_string(t));
    set.mixer(0.8, 0.0);
    set.open("DeviceChain").open("MainSequencer").open("Sample").open("ArrangerAutomation").open("Events");
    for (int c = 0; c < clips; ++c) {
      testing_support::FileRefSpec spec;
      ref(spec, t, c);
      set.audio_clip(t * 100 + c, c * 4.0, c * 4.0 + 4.0, "Clip " + std::to_string(c), spec);
    }
    set.close().close().close().close().close().close();
  }
  set.close();
  set.write(path);
}

void generate_sample_refs(const fs::path& root, int projects) {
  in_parallel(projects, [&](int p) {
    const std::string name = "Song " + std::to_string(p);
    const int tracks = 8 + (p % 5) * 6;  // sets of different sizes
    write_sample_clip_set(root / ("Artist " + std::to_string(p % 20)) / (name + " Project") / (name + ".als"), tracks, 12,
                          [](testing_support::FileRefSpec& ref, int t, int c) {
                            ref.with_path("/Users/someone/Samples/Kit " + std::to_string(t) + "/Hit " + std::to_string(c) + ".wav")
                                .with_size(1000 + c);
                          });
  });
}

// The pool's files have the sizes the sets record, as a producer's samples
// do (sparse, so they take no room): an empty file is read differently, as a
// possible cloud placeholder. Also run on kept sets, whose pool may predate
// the sizes.
void make_sample_pool(const fs::path& samples, int count = 1500) {
  for (int n = 0; n < count; ++n) {
    const auto path = testing_support::generated::pool_sample(samples, n);
    const auto size = testing_support::generated::pool_sample_size(n);
    std::error_code ec;
    if (fs::file_size(path, ec) == size) continue;
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) std::fclose(f);
    fs::resize_file(path, size);
  }
}

void generate_songs(const fs::path& root, const fs::path& samples, int songs) {
  make_sample_pool(samples);
  in_parallel(songs, [&](int p) {
    const std::string name = "Track " + std::to_string(p);
    const std::uint64_t target = 1'500'000 + static_cast<std::uint64_t>(p % 5) * 750'000;
    testing_support::generated::write_producer_set(
        root / ("Producer " + std::to_string(p % 12)) / (name + " Project") / (name + ".als"), p, target, samples);
  });
}

// The bytes of set `p` of an archive whose first `large` sets are its
// largest: those are written here, 60 MB down to about 26 MB decompressed,
// alternately in Live 12's layout (dense clips, long envelopes) and Live 10's
// (recorded off-grid notes), and nothing is returned; for the others the
// decompressed size to write, spread evenly in the logarithm between 4 KB
// and 2.4 MB.
std::optional<std::uint64_t> archive_bytes(const fs::path& path, int p, int large) {
  fs::create_directories(path.parent_path());
  namespace gen = testing_support::generated;
  if (p < large) {
    const auto target = static_cast<std::uint64_t>(60e6 * (1.0 - 0.07 * p));
    if (p % 2 == 0) gen::write_midi_set(path, target);
    else gen::write_notes_set(path, target);
    return std::nullopt;
  }
  // An even spread of exponents in [0, 1): the golden-ratio sequence.
  const double u = std::fmod((p - large) * 0.6180339887498949, 1.0);
  return static_cast<std::uint64_t>(4000.0 * std::pow(600.0, u));
}

// A whole archive: 3 % of the sets are large finished arrangements of 60 MB
// down to about 26 MB decompressed, alternately in Live 12's layout (dense
// clips, long envelopes) and Live 10's (recorded off-grid notes); the others
// spread evenly in the logarithm between 4 KB and 2.4 MB, so most of them are
// small: sketches of a track or two, and songs. The large ones are written
// first, as they take longest.
void generate_archive(const fs::path& root, const fs::path& samples, int sets) {
  make_sample_pool(samples);
  const int large = std::max(1, static_cast<int>(std::lround(sets * 0.03)));
  in_parallel(sets, [&](int p) {
    const std::string name = "Idea " + std::to_string(p);
    const fs::path path = root / ("Year " + std::to_string(2015 + p % 9)) / (name + " Project") / (name + ".als");
    namespace gen = testing_support::generated;
    const auto wanted = archive_bytes(path, p, large);
    if (!wanted) return;
    const auto target = *wanted;
    if (target >= 150'000) {
      gen::write_producer_set(path, p, target, samples);
      return;
    }
    // A sketch: a few audio tracks of pool samples, a few KB and up.
    write_sample_clip_set(path, 1 + static_cast<int>(target / 12'000), 8, [&](testing_support::FileRefSpec& ref, int t, int c) {
      const int n = (p * 31 + t * 7 + c) % 1500;
      ref.with_path(gen::pool_sample(samples, n).string()).with_size(gen::pool_sample_size(n));
    });
  });
}

// What a real archive writes per project, not tied to its bytes: the value
// at `rank` of `ranks` (0 the most), log-linear between anchors of (share of
// the ranks, value). Measured on 158 real project folders: sample uses with a
// median of 22, a 90th percentile of 1,060, the largest 4,155 to 6,470 and
// the top 5 % holding about half; tracks up to 137; devices up to 793.
int at_rank(std::initializer_list<std::pair<double, double>> anchors, int rank, int ranks) {
  const double f = ranks > 1 ? static_cast<double>(rank) / (ranks - 1) : 0.0;
  const std::pair<double, double>* prev = nullptr;
  for (const auto& a : anchors) {
    if (prev && f <= a.first) {
      const double t = a.first > prev->first ? (f - prev->first) / (a.first - prev->first) : 0.0;
      return static_cast<int>(std::lround(std::exp(std::log(prev->second) + t * (std::log(a.second) - std::log(prev->second)))));
    }
    prev = &a;
  }
  return static_cast<int>(prev ? prev->second : 0);
}
int real_uses(int rank, int ranks) {
  return at_rank({{0.0, 6470}, {3 / 157.0, 4155}, {7 / 157.0, 2600}, {8 / 157.0, 2400}, {16 / 157.0, 1060},
                  {79 / 157.0, 22}, {1.0, 1}},
                 rank, ranks);
}
int real_tracks(int rank, int ranks) {
  return at_rank({{0.0, 137}, {8 / 157.0, 40}, {40 / 157.0, 14}, {79 / 157.0, 8}, {1.0, 1}}, rank, ranks);
}
int real_devices(int rank, int ranks) {
  return at_rank({{0.0, 793}, {8 / 157.0, 220}, {40 / 157.0, 60}, {79 / 157.0, 24}, {1.0, 2}}, rank, ranks);
}

// The distinct samples of that archive's uses: a pool of this many files.
constexpr int kRowsPoolSamples = 4300;

// A set of a real archive's shape: `tracks` tracks, about half of them audio
// tracks holding `uses` arrangement clips of pool samples, `devices` built-in
// devices spread over every track, and MIDI clips with notes and automation
// filling the MIDI tracks up to about `target` decompressed bytes (clips and
// notes are no rows of the library).
void write_rows_set(const fs::path& path, int seed, int uses, int tracks, int devices, std::uint64_t target,
                    const fs::path& samples) {
  namespace gen = testing_support::generated;
  fs::create_directories(path.parent_path());
  testing_support::GzipFileWriter out(path, 6);
  testing_support::LiveSetBuilder set;
  testing_support::XmlWriter& w = set.xml();
  w.value("NextPointeeId", 1).value("OverwriteProtectionNumber", 2817);
  w.open("Tracks");
  long long ids = 100000;
  tracks = std::max(tracks, 1);
  const int audio = uses > 0 ? std::max(1, (tracks + 1) / 2) : 0;
  const int midi = tracks - audio;
  static const char* const kinds[] = {"Eq8", "Compressor2", "Reverb", "AutoFilter", "Delay", "Saturator", "GlueCompressor"};
  int device_id = 0;
  const auto chain = [&](int t) {
    const int here = devices / tracks + (t < devices % tracks ? 1 : 0);
    for (int d = 0; d < here; ++d) gen::device(w, kinds[(seed + t + d) % 7], 12, ids, device_id++);
  };
  for (int t = 0; t < audio; ++t) {
    set.open_track("AudioTrack", t + 10, "Audio " + std::to_string(t)).open("DeviceChain").mixer(0.8);
    set.open("MainSequencer").open("Sample").open("ArrangerAutomation").open("Events");
    const int clips = uses / audio + (t < uses % audio ? 1 : 0);
    for (int c = 0; c < clips; ++c) {
      const int n = (seed * 7919 + t * 131 + c * 17) % kRowsPoolSamples;
      testing_support::FileRefSpec ref;
      ref.with_path(gen::pool_sample(samples, n).string()).with_size(gen::pool_sample_size(n));
      set.audio_clip(t * 10000 + c, c * 4.0, c * 4.0 + 4.0, "Take " + std::to_string(c), ref);
    }
    set.close().close().close().close();
    set.open("DeviceChain").open("Devices");
    chain(t);
    set.close().close();
    set.close().close();
    out.write(w.drain());
  }
  for (int m = 0; m < midi; ++m) {
    const int t = audio + m;
    gen::open_midi_track(w, t, "Part " + std::to_string(t), (seed + t) % 70, 1, [](int) { return 40; }, ids);
    gen::open_midi_arrangement(w, ids);
    // This track's share of the bytes still wanted, in clips of notes.
    const std::uint64_t until = target * static_cast<std::uint64_t>(m + 1) / static_cast<std::uint64_t>(midi);
    for (int c = 0; c == 0 || out.uncompressed_bytes() < until; ++c) {
      gen::dense_midi_clip(w, t * 1000 + c, c * 64.0, 64 + 32 * ((seed + c) % 4), ids);
      out.write(w.drain());
    }
    w.close().close().close();
    w.close();
    w.open("DeviceChain").open("Devices");
    chain(t);
    w.close().close();
    w.close();
    w.close();
    out.write(w.drain());
  }
  gen::close_producer_set(set, out, seed);
}

// An archive with the bytes of "archive" (3 % large MIDI-heavy sets, the rest
// spread in the logarithm between 4 KB and 2.4 MB) and the rows of a real one:
// each set's sample uses, tracks and devices drawn by a rank that has nothing
// to do with its size, so the projects with the most uses are mid-sized audio
// arrangements of thousands of clips and the largest sets are MIDI.
void generate_archive_rows(const fs::path& root, const fs::path& samples, int sets) {
  make_sample_pool(samples, kRowsPoolSamples);
  const int large = std::max(1, static_cast<int>(std::lround(sets * 0.03)));
  in_parallel(sets, [&](int p) {
    const std::string name = "Session " + std::to_string(p);
    const fs::path path = root / ("Year " + std::to_string(2014 + p % 10)) / (name + " Project") / (name + ".als");
    const auto target = archive_bytes(path, p, large);
    if (!target) return;
    // A rank that no size predicts: a stride through the ranks that starts
    // past the middle.
    const int ranks = sets - large;
    const int rank = static_cast<int>((static_cast<long long>(p - large) * 67 + ranks / 2 + 3) % ranks);
    write_rows_set(path, p, real_uses(rank, ranks), real_tracks(rank, ranks), real_devices(rank, ranks), *target,
                   samples);
  });
}

// A producer's own writes beside a scan: a small write transaction on a
// library connection of its own (waiting for the lock as the program's
// commands do) every few milliseconds. Records the longest wait and how many
// got in.
class WriteProbe {
 public:
  explicit WriteProbe(const fs::path& db) {
    auto lib = library::Library::open(db);
    if (!lib) return;
    lib_.emplace(std::move(*lib));
    thread_ = std::thread([this] { loop(); });
  }
  ~WriteProbe() { stop(); }
  void stop() {
    {
      std::lock_guard lock(m_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    lib_.reset();
  }
  double max_wait_ms() const { return max_wait_ms_; }
  int writes() const { return writes_; }

 private:
  void loop() {
    std::unique_lock lock(m_);
    while (!stopping_) {
      lock.unlock();
      const auto t0 = Clock::now();
      bool ok = true;
      try {
        auto& conn = lib_->conn();
        conn.exec("BEGIN IMMEDIATE");
        conn.exec("INSERT OR REPLACE INTO meta(key, value) VALUES ('bench_probe', hex(randomblob(8)))");
        conn.exec("COMMIT");
      } catch (const std::exception&) {
        ok = false;
        if (!sqlite3_get_autocommit(lib_->conn().getHandle())) sqlite3_exec(lib_->conn().getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
      }
      const double waited = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      max_wait_ms_ = std::max(max_wait_ms_, waited);
      writes_ += ok;
      lock.lock();
      wake_.wait_for(lock, std::chrono::milliseconds(5), [&] { return stopping_; });
    }
  }
  std::optional<library::Library> lib_;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable wake_;
  bool stopping_ = false;
  double max_wait_ms_ = 0;
  int writes_ = 0;
};

std::uint64_t inflated_size(const fs::path& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return 0;
  std::vector<char> buf(1 << 16);
  std::uint64_t total = 0;
  for (int n; (n = gzread(f, buf.data(), static_cast<unsigned>(buf.size()))) > 0;) total += static_cast<std::uint64_t>(n);
  gzclose(f);
  return total;
}

// The write transactions of the scan's own connection, timed from the end of
// the statement that opened one to the end of the one that closed it: the
// longest, and the first and the slowest statement of each of the longest
// few (to stderr).
class TransactionClock {
 public:
  explicit TransactionClock(sqlite3* db) : db_(db) {
    sqlite3_trace_v2(db_, SQLITE_TRACE_PROFILE, &TransactionClock::on_profile, this);
  }
  ~TransactionClock() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  double longest_ms() const { return longest_.empty() ? 0 : longest_.front().ms; }
  void print(const char* label) const {
    for (const auto& t : longest_)
      std::fprintf(stderr, "%s: %.1f ms from %.120s (its slowest statement %.1f ms: %.160s)\n", label, t.ms,
                   t.first.c_str(), t.slowest_ms, t.slowest.c_str());
  }

 private:
  static int on_profile(unsigned, void* self, void* stmt, void* ns) {
    auto& c = *static_cast<TransactionClock*>(self);
    const bool inside = !sqlite3_get_autocommit(c.db_);
    const auto now = Clock::now();
    const auto text = [&] {
      const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
      return std::string(sql ? sql : "");
    };
    if (inside && !c.open_) {
      c.open_ = true;
      c.start_ = now;
      c.open_tx_ = {};
      return 0;
    }
    if (!c.open_) return 0;
    const double ms = static_cast<double>(*static_cast<sqlite3_int64*>(ns)) / 1e6;
    if (inside && c.open_tx_.first.empty()) c.open_tx_.first = text();
    if (ms > c.open_tx_.slowest_ms) {
      c.open_tx_.slowest_ms = ms;
      c.open_tx_.slowest = text();
    }
    if (!inside) {
      c.open_ = false;
      c.open_tx_.ms = std::chrono::duration<double, std::milli>(now - c.start_).count();
      c.longest_.push_back(std::move(c.open_tx_));
      std::sort(c.longest_.begin(), c.longest_.end(), [](const auto& a, const auto& b) { return a.ms > b.ms; });
      if (c.longest_.size() > 3) c.longest_.pop_back();
    }
    return 0;
  }
  struct Transaction {
    double ms = 0;
    std::string first;
    double slowest_ms = 0;
    std::string slowest;
  };
  sqlite3* db_;
  bool open_ = false;
  Clock::time_point start_;
  Transaction open_tx_;
  std::vector<Transaction> longest_;
};

struct Timed {
  double longest_tx_ms = 0;  // with a write probe beside the scan
  double total_s = 0;
  double cpu_s = 0;         // processor time of every thread of the process
  double calling_cpu_s = 0;  // of the calling thread: discovery, writer, upkeep
  double user_write_max_ms = 0;  // with a write probe beside the scan
  int user_writes = 0;
  double before_parse_s = 0;  // until the parse phase is announced
  double after_write_s = 0;   // from the last project written to the end
};

Timed run(const fs::path& db, const fs::path& folder, std::optional<std::size_t> jobs, bool fresh,
          library::scan::ScanReport& report, bool probe = false, const library::scan::Seams& seams = {}) {
  if (fresh) {
    fs::remove(db);
    fs::remove(db.string() + "-wal");
    fs::remove(db.string() + "-shm");
  }
  auto lib = library::Library::open(db);
  if (!lib) {
    std::fprintf(stderr, "%s\n", lib.error().message().c_str());
    std::exit(1);
  }
  const auto catalog = plugin_db::catalog::PluginCatalog::from_parts(nullptr, {}, {}, false);
  library::scan::ScanOptions o;
  o.roots = {folder};
  o.jobs = jobs;
  std::atomic<bool> cancel{false};
  const auto start = Clock::now();
  const double cpu0 = process_seconds(), calling0 = bench::thread_seconds();
  std::optional<Clock::time_point> parse_announced, last_written;
  auto progress = [&](const library::scan::ScanProgress& p) {
    if (p.phase != "parse") return;
    if (!parse_announced) parse_announced = Clock::now();
    if (p.done == p.total) last_written = Clock::now();
  };
  std::optional<WriteProbe> writes;
  std::optional<TransactionClock> transactions;
  if (probe) {
    writes.emplace(db);
    transactions.emplace(lib->conn().getHandle());
  }
  auto r = library::scan::scan(*lib, catalog, o, cancel, progress, seams);
  const auto end = Clock::now();
  Timed t;
  t.cpu_s = process_seconds() - cpu0;
  t.calling_cpu_s = bench::thread_seconds() - calling0;
  if (writes) {
    writes->stop();
    t.longest_tx_ms = transactions->longest_ms();
    transactions->print(fresh ? "full scan transaction" : "rescan transaction");
    transactions.reset();
    t.user_write_max_ms = writes->max_wait_ms();
    t.user_writes = writes->writes();
  }
  if (!r) {
    std::fprintf(stderr, "scan failed: %s\n", r.error().message().c_str());
    std::exit(1);
  }
  report = *r;
  t.total_s = std::chrono::duration<double>(end - start).count();
  if (parse_announced) t.before_parse_s = std::chrono::duration<double>(*parse_announced - start).count();
  if (last_written) t.after_write_s = std::chrono::duration<double>(end - *last_written).count();
  return t;
}

// The rows a full scan wrote, by table, as the writer's cost goes by them.
std::vector<std::pair<const char*, long long>> library_rows(const fs::path& db) {
  std::vector<std::pair<const char*, long long>> out;
  sqlite3* conn = nullptr;
  if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    long long total = 0;
    for (const char* table : {"sample_uses", "devices", "tracks", "samples", "preset_uses", "device_plugin_parts"}) {
      sqlite3_stmt* s = nullptr;
      const std::string sql = std::string("SELECT count(*) FROM ") + table;
      long long n = 0;
      if (sqlite3_prepare_v2(conn, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        n = sqlite3_column_int64(s, 0);
      sqlite3_finalize(s);
      total += n;
      out.emplace_back(table, n);
    }
    out.emplace_back("rows", total);
  }
  sqlite3_close_v2(conn);
  return out;
}

// The same full scan with every set read and resolved beforehand, the
// workers handing the models over as soon as they are asked: the writer's
// own floor. `repeat` more scans after it (for a profiler's sake) write the
// same models again into a fresh library each.
// The least any writer of the scan's rows can take: every row the scan wrote
// of projects, plugins, samples, tracks, devices and sample uses, read back
// and inserted into a fresh library (the same tables, indexes, full-text
// triggers and foreign keys) 64 rows to a bare statement, in one transaction,
// on a plain connection without the library's own hooks.
double bare_rows_floor(const fs::path& scanned) {
  const fs::path fresh = scanned.parent_path() / "bare_rows.db";
  for (const char* tail : {"", "-wal", "-shm"}) fs::remove(fresh.string() + tail);
  if (!library::Library::open(fresh)) return 0;
  sqlite3* src = nullptr;
  sqlite3* dst = nullptr;
  sqlite3_open_v2(scanned.c_str(), &src, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_open(fresh.c_str(), &dst);
  sqlite3_exec(dst, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON", nullptr, nullptr,
               nullptr);
  struct Table {
    std::string name;
    int columns = 0;
    std::vector<sqlite3_value*> values;
  };
  std::vector<Table> tables;
  for (const char* name : {"projects", "plugins", "samples", "tracks", "devices", "sample_uses"}) {
    Table t;
    t.name = name;
    sqlite3_stmt* read = nullptr;
    sqlite3_prepare_v2(src, ("SELECT * FROM " + t.name + " ORDER BY rowid").c_str(), -1, &read, nullptr);
    t.columns = sqlite3_column_count(read);
    while (sqlite3_step(read) == SQLITE_ROW)
      for (int c = 0; c < t.columns; ++c) t.values.push_back(sqlite3_value_dup(sqlite3_column_value(read, c)));
    sqlite3_finalize(read);
    tables.push_back(std::move(t));
  }
  sqlite3_close(src);
  constexpr std::size_t kRows = 64;
  const auto insert_text = [](const Table& t, std::size_t rows) {
    std::string sql = "INSERT INTO " + t.name + " VALUES ";
    for (std::size_t r = 0; r < rows; ++r) {
      sql += r ? ",(" : "(";
      for (int c = 0; c < t.columns; ++c) sql += c ? ",?" : "?";
      sql += ')';
    }
    return sql;
  };
  const auto start = Clock::now();
  sqlite3_exec(dst, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  for (const auto& t : tables) {
    const std::size_t count = t.values.size() / static_cast<std::size_t>(std::max(1, t.columns));
    sqlite3_stmt* full = nullptr;
    sqlite3_prepare_v2(dst, insert_text(t, kRows).c_str(), -1, &full, nullptr);
    for (std::size_t first = 0; first < count; first += kRows) {
      const std::size_t n = std::min(kRows, count - first);
      sqlite3_stmt* s = full;
      if (n < kRows) sqlite3_prepare_v2(dst, insert_text(t, n).c_str(), -1, &s, nullptr);
      for (std::size_t i = 0; i < n * static_cast<std::size_t>(t.columns); ++i)
        sqlite3_bind_value(s, static_cast<int>(i + 1), t.values[first * static_cast<std::size_t>(t.columns) + i]);
      if (sqlite3_step(s) != SQLITE_DONE) std::fprintf(stderr, "bare rows into %s: %s\n", t.name.c_str(), sqlite3_errmsg(dst));
      if (s == full) sqlite3_reset(s);
      else sqlite3_finalize(s);
    }
    sqlite3_finalize(full);
  }
  sqlite3_exec(dst, "COMMIT", nullptr, nullptr, nullptr);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sqlite3_close(dst);
  for (auto& t : tables)
    for (auto* v : t.values) sqlite3_value_free(v);
  return seconds;
}

Timed write_floor_scan(const fs::path& db, const fs::path& folder, const als_core::project::Discovery& discovery,
                       int repeat = 0) {
  const auto roots = als_core::resolve::ResolveRoots::for_project(".");
  const auto presets = als_core::resolve::PresetIndex::build(roots);
  std::vector<std::variant<als_core::model::ProjectModel, std::string>> models(discovery.folders.size());
  in_parallel(static_cast<int>(discovery.folders.size()), [&](int i) {
    als_core::cloud::NoDownloadGuard::forbid_for_this_thread();  // as on the scan's workers
    const auto& f = discovery.folders[static_cast<std::size_t>(i)];
    if (f.main_set) models[static_cast<std::size_t>(i)] = library::scan::read_project(f, roots, presets);
  });
  std::unordered_map<std::string, std::size_t> by_set;
  for (std::size_t i = 0; i < discovery.folders.size(); ++i)
    if (discovery.folders[i].main_set) by_set.emplace(discovery.folders[i].main_set->path, i);
  library::scan::Seams seams;
  seams.parse = [&](const als_core::project::ProjectFolder& f) { return models.at(by_set.at(f.main_set->path)); };
  library::scan::ScanReport floor_report;
  Timed t = run(db, folder, std::nullopt, true, floor_report, false, seams);
  for (int i = 0; i < repeat; ++i) {
    const Timed again = run(db, folder, std::nullopt, true, floor_report, false, seams);
    std::fprintf(stderr, "write floor %d: %.3f s (after the last write %.3f s), calling thread %.3f s\n", i + 1,
                 again.total_s, again.after_write_s, again.calling_cpu_s);
  }
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Scans `folder` in every way above, `rounds` times, and prints the case's
// line; false when a rescan did not find every written project unchanged.
// Each round measures every figure once, side by side; with several rounds
// each figure (and each ratio, taken within its round) is the median of
// the rounds, which a busy host moves far less than a single run.
using Fields = std::vector<std::pair<const char*, double>>;

// The main sets, largest first as the scan takes them.
std::vector<const std::string*> largest_first(const als_core::project::Discovery& discovery) {
  std::vector<const als_core::project::SetFile*> mains;
  for (const auto& f : discovery.folders)
    if (f.main_set) mains.push_back(&*f.main_set);
  std::stable_sort(mains.begin(), mains.end(), [](const auto* a, const auto* b) { return a->size > b->size; });
  std::vector<const std::string*> paths;
  for (const auto* m : mains) paths.push_back(&m->path);
  return paths;
}

// The parallel reading's wall and processor seconds, on `workers` threads.
std::pair<double, double> parse_in_parallel(const std::vector<const std::string*>& paths, std::size_t workers) {
  std::atomic<std::size_t> next{0};
  const double cpu0 = process_seconds();
  const auto start = Clock::now();
  std::vector<std::thread> pool;
  for (std::size_t w = 0; w < workers; ++w)
    pool.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < paths.size();)
        (void)als_core::reader::parse_file(*paths[i], als_core::reader::ParseOptions::scanner());
    });
  for (auto& t : pool) t.join();
  return std::pair{seconds_since(start), process_seconds() - cpu0};
}

// One case's rounds over the same folder and library, and what they leave
// for its line.
struct CaseRounds {
  const char* name;
  int rounds = 0;
  const fs::path& folder;
  const fs::path& db;
  const als_core::project::Discovery& discovery;
  // Reading alone on as many threads as the scan has workers, largest set
  // first as the scan takes them: the floor of a full scan with all workers,
  // and how well reading itself scales.
  const std::vector<const std::string*>& paths;
  std::size_t workers = 0;
  bool unchanged = true;
  std::size_t written = 0;
  std::vector<std::pair<const char*, long long>> rows{};

  Fields round(int r) {
    // Reading alone, one set after another: what one worker cannot go below.
    const auto parse_start = Clock::now();
    for (const auto& f : discovery.folders)
      if (f.main_set) (void)als_core::reader::parse_file(f.main_set->path, als_core::reader::ParseOptions::scanner());
    const double parse_only = seconds_since(parse_start);
    library::scan::ScanReport report;
    // Full scans with the library's log writes gathered (as the program runs)
    // and, side by side, handed to the file system one by one.
    const auto full = [&](std::optional<std::size_t> jobs, bool gather, bool probe = false) {
      library::detail::set_log_write_gathering(gather);
      const Timed t = run(db, folder, jobs, true, report, probe);
      library::detail::set_log_write_gathering(true);
      return t;
    };
    // The pairs each ratio compares run one right after the other (one
    // worker, the parallel parse, all workers), so that a host's load,
    // which changes from second to second, weighs on both alike.
    const Timed plain_1 = full(1, false);
    const Timed plain_all = full(std::nullopt, false);
    const Timed full_1 = full(1, true);
    // The parallel reading, measured right before the full scan with all workers.
    const auto [parse_parallel, parse_parallel_cpu] = parse_in_parallel(paths, workers);
    const Timed full_all = full(std::nullopt, true);
    // The same scan again beside a producer's writes (the ratios above are
    // measured without them).
    const Timed probed_all = full(std::nullopt, true, true);
    written = report.parsed;
    if (r == 0) rows = library_rows(db);
    library::scan::ScanReport again;
    const Timed rescan = run(db, folder, std::nullopt, false, again);
    library::scan::ScanReport again_probed;
    const Timed rescan_probed = run(db, folder, std::nullopt, false, again_probed, true);
    // The writer's own floor: the same full scan with every set read and
    // resolved beforehand, the workers handing the models over as soon as they
    // are asked. What is left (the discovery, the one writer and the upkeep
    // after it) no number of workers shortens, so no full scan goes below it.
    const Timed write_floor = write_floor_scan(db, folder, discovery);
    const double bare_rows = bare_rows_floor(db);
    // The best a full scan could do beside the parse: its serial parts (before
    // the parse and after the last write) as they are, the parallel parse, and
    // the writing between them spread evenly over every worker's core.
    const double write_serial = write_floor.before_parse_s + write_floor.after_write_s;
    const double overlap_floor =
        write_serial + parse_parallel + (write_floor.total_s - write_serial) / static_cast<double>(workers);
    unchanged = unchanged && again.skipped_unchanged == written && again_probed.skipped_unchanged == written;
    const double speedup = full_1.total_s / full_all.total_s;
    const double floor_ratio = full_all.total_s / parse_parallel;
    const double rescan_ratio = rescan.total_s / full_all.total_s;
    if (rounds > 1)
      std::fprintf(stderr, "%s round %d: speedup %.2f floor_ratio %.3f rescan_ratio %.3f\n", name, r + 1, speedup,
                   floor_ratio, rescan_ratio);
    return Fields{
        {"full_1_s", full_1.total_s},
        {"parse_only_s", parse_only},
        {"parse_parallel_s", parse_parallel},
        {"full_all_s", full_all.total_s},
        {"speedup", speedup},
        {"rescan_s", rescan.total_s},
        {"rescan_ratio", rescan_ratio},
        {"before_parse_s", full_all.before_parse_s},
        {"after_write_s", full_all.after_write_s},
        {"plain_log_full_1_s", plain_1.total_s},
        {"plain_log_full_all_s", plain_all.total_s},
        {"gathered_gain_1", plain_1.total_s / full_1.total_s},
        {"gathered_gain_all", plain_all.total_s / full_all.total_s},
        {"floor_ratio", floor_ratio},
        {"probed_full_all_s", probed_all.total_s},
        {"user_writes", probed_all.user_writes},
        {"user_write_max_ms", probed_all.user_write_max_ms},
        {"rescan_user_write_max_ms", rescan_probed.user_write_max_ms},
        {"longest_tx_ms", probed_all.longest_tx_ms},
        {"rescan_longest_tx_ms", rescan_probed.longest_tx_ms},
        {"parse_parallel_cpu_s", parse_parallel_cpu},
        {"full_all_cpu_s", full_all.cpu_s},
        {"full_1_cpu_s", full_1.cpu_s},
        {"calling_cpu_s", full_all.calling_cpu_s},
        {"quiet_estimate_s", std::max(full_all.calling_cpu_s, full_all.cpu_s / static_cast<double>(workers))},
        {"write_floor_s", write_floor.total_s},
        {"write_floor_ratio", write_floor.total_s / parse_parallel},
        {"write_bound_speedup", full_1.total_s / write_floor.total_s},
        {"overlap_floor_ratio", overlap_floor / parse_parallel},
        {"bare_rows_s", bare_rows},
    };
  }
};

bool measure(const char* name, const fs::path& folder, const fs::path& db, int rounds, int write_only) {
  std::atomic<bool> cancel{false};
  const auto discovery = als_core::project::discover_skipping(
      {folder}, [](const auto& p, const auto& m) { return als_core::cloud::is_cloud_placeholder(p, m); }, cancel, {});
  if (write_only > 0) {
    (void)write_floor_scan(db, folder, discovery, write_only);
    return true;
  }
  std::size_t sets = 0;
  std::uint64_t bytes = 0;
  for (const auto& f : discovery.folders)
    if (f.main_set) {
      ++sets;
      bytes += inflated_size(f.main_set->path);
    }
  std::vector<Fields> measured;
  const std::size_t workers = library::scan::worker_count(std::nullopt, library::scan::performance_cores(),
                                                          library::scan::available_memory());
  const auto paths = largest_first(discovery);
  CaseRounds each{name, rounds, folder, db, discovery, paths, workers};
  const Ticks ticks0 = core_ticks();
  for (int r = 0; r < rounds; ++r) measured.push_back(each.round(r));
  const Ticks ticks1 = core_ticks();
  const double steal_share = ticks1.total > ticks0.total ? static_cast<double>(ticks1.steal - ticks0.steal) /
                                                              static_cast<double>(ticks1.total - ticks0.total)
                                                        : 0.0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("{\"case\":\"%s\",\"sets\":%zu,\"projects\":%zu,\"parsed\":%zu,\"decompressed_mb\":%.1f,\"workers\":%zu,"
              "\"rounds\":%d",
              name, sets, discovery.folders.size(), each.written, static_cast<double>(bytes) / 1048576.0, workers, rounds);
  for (const auto& [table, count] : each.rows) std::printf(",\"%s\":%lld", table, count);
  for (std::size_t k = 0; k < measured.front().size(); ++k) {
    std::vector<double> values;
    for (const auto& m : measured) values.push_back(m[k].second);
    std::printf(",\"%s\":%.4g", measured.front()[k].first, median(values));
  }
  std::printf(",\"steal_share\":%.3f,\"peak_rss_mb\":%.1f}\n", steal_share, static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::fflush(stdout);
  return each.unchanged;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<fs::path> keep_library, keep_sets, folder;
  int projects = 300, songs = 240, archive = 300, archive_rows = 158, rounds = 1, write_only = 0;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--library" && i + 1 < argc) keep_library = argv[++i];
    else if (a == "--projects" && i + 1 < argc) projects = std::max(1, std::atoi(argv[++i]));
    else if (a == "--songs" && i + 1 < argc) songs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--archive" && i + 1 < argc) archive = std::max(1, std::atoi(argv[++i]));
    else if (a == "--archive-rows" && i + 1 < argc) archive_rows = std::max(2, std::atoi(argv[++i]));
    else if (a == "--keep" && i + 1 < argc) keep_sets = argv[++i];
    else if (a == "--case" && i + 1 < argc) only = argv[++i];
    else if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--write-only" && i + 1 < argc) write_only = std::max(1, std::atoi(argv[++i]));
    else folder = a;
  }
  testing_support::TempDir tmp;
  testing_support::ScopedEnv home("HOME", (tmp / "home").string());  // no Live installation in the way
  const fs::path db = keep_library ? *keep_library : tmp / "library.db";
  if (folder) return measure("folder", *folder, db, rounds, write_only) ? 0 : 1;

  const fs::path sets = keep_sets ? *keep_sets : tmp.path();
  bool ok = true;
  const auto wanted = [&](const char* name) { return only.empty() || only == name; };
  if (wanted("sample_refs")) {
    const fs::path refs = sets / ("sample_refs-" + std::to_string(projects));
    if (!fs::exists(refs)) generate_sample_refs(refs, projects);
    ok = measure("sample_refs", refs, db, rounds, write_only) && ok;
  }
  if (wanted("songs")) {
    const fs::path song_root = sets / ("songs-" + std::to_string(songs));
    if (!fs::exists(song_root)) generate_songs(song_root / "Music", song_root / "Samples", songs);
    else make_sample_pool(song_root / "Samples");
    ok = measure("songs", song_root / "Music", db, rounds, write_only) && ok;
  }
  if (wanted("archive")) {
    const fs::path archive_root = sets / ("archive-" + std::to_string(archive));
    if (!fs::exists(archive_root / "complete")) {
      generate_archive(archive_root / "Music", archive_root / "Samples", archive);
      std::FILE* f = std::fopen((archive_root / "complete").c_str(), "wb");
      if (f) std::fclose(f);
    } else {
      make_sample_pool(archive_root / "Samples");
    }
    ok = measure("archive", archive_root / "Music", db, rounds, write_only) && ok;
  }
  if (wanted("archive_rows")) {
    const fs::path rows_root = sets / ("archive_rows-" + std::to_string(archive_rows));
    if (!fs::exists(rows_root / "complete")) {
      generate_archive_rows(rows_root / "Music", rows_root / "Samples", archive_rows);
      std::FILE* f = std::fopen((rows_root / "complete").c_str(), "wb");
      if (f) std::fclose(f);
    } else {
      make_sample_pool(rows_root / "Samples", kRowsPoolSamples);
    }
    ok = measure("archive_rows", rows_root / "Music", db, rounds, write_only) && ok;
  }
  return ok ? 0 : 1;
}

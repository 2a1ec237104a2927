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
// Usage: scan [--library FILE] [--projects N] [--songs N] [--keep DIR] [FOLDER]
//   FOLDER: scan it (case "folder"); otherwise two generated cases:
//     "sample_refs": N projects (default 300) of audio tracks holding 100 to 400
//       sample clips each and nothing else: many rows written per byte read;
//     "songs": N sets (default 240) of 1.5 to 4.5 MB decompressed, shaped like
//       a producer's songs: MIDI clips with notes, automation, plug-ins with
//       saved states, built-in devices and a few dozen sample clips.
//   --library FILE: keep the library of the last full scan at FILE.
//   --keep DIR: keep the generated sets in DIR and reuse them when present.

#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "als_core/cloud.hpp"
#include "als_core/project.hpp"
#include "als_core/reader.hpp"
#include "library/library.hpp"
#include "library/scan.hpp"
#include "wal_write_buffer.hpp"
#include "testing/generated_sets.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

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

void generate_sample_refs(const fs::path& root, int projects) {
  in_parallel(projects, [&](int p) {
    testing_support::LiveSetBuilder set;
    set.open("Tracks");
    const int tracks = 8 + (p % 5) * 6;  // sets of different sizes
    for (int t = 0; t < tracks; ++t) {
      set.open_track("AudioTrack", t, "Audio " + std::to_string(t));
      set.mixer(0.8, 0.0);
      set.open("DeviceChain").open("MainSequencer").open("Sample").open("ArrangerAutomation").open("Events");
      for (int c = 0; c < 12; ++c) {
        testing_support::FileRefSpec ref;
        ref.with_path("/Users/someone/Samples/Kit " + std::to_string(t) + "/Hit " + std::to_string(c) + ".wav")
            .with_size(1000 + c);
        set.audio_clip(t * 100 + c, c * 4.0, c * 4.0 + 4.0, "Clip " + std::to_string(c), ref);
      }
      set.close().close().close().close().close().close();
    }
    set.close();
    const std::string name = "Song " + std::to_string(p);
    set.write(root / ("Artist " + std::to_string(p % 20)) / (name + " Project") / (name + ".als"));
  });
}

void generate_songs(const fs::path& root, const fs::path& samples, int songs) {
  for (int n = 0; n < 1500; ++n) {
    const auto path = testing_support::generated::pool_sample(samples, n);
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) std::fclose(f);
  }
  in_parallel(songs, [&](int p) {
    const std::string name = "Track " + std::to_string(p);
    const std::uint64_t target = 1'500'000 + static_cast<std::uint64_t>(p % 5) * 750'000;
    testing_support::generated::write_producer_set(
        root / ("Producer " + std::to_string(p % 12)) / (name + " Project") / (name + ".als"), p, target, samples);
  });
}

std::uint64_t inflated_size(const fs::path& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return 0;
  std::vector<char> buf(1 << 16);
  std::uint64_t total = 0;
  for (int n; (n = gzread(f, buf.data(), static_cast<unsigned>(buf.size()))) > 0;) total += static_cast<std::uint64_t>(n);
  gzclose(f);
  return total;
}

struct Timed {
  double total_s = 0;
  double before_parse_s = 0;  // until the parse phase is announced
  double after_write_s = 0;   // from the last project written to the end
};

Timed run(const fs::path& db, const fs::path& folder, std::optional<std::size_t> jobs, bool fresh,
          library::scan::ScanReport& report) {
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
  std::optional<Clock::time_point> parse_announced, last_written;
  auto progress = [&](const library::scan::ScanProgress& p) {
    if (p.phase != "parse") return;
    if (!parse_announced) parse_announced = Clock::now();
    if (p.done == p.total) last_written = Clock::now();
  };
  auto r = library::scan::scan(*lib, catalog, o, cancel, progress);
  const auto end = Clock::now();
  if (!r) {
    std::fprintf(stderr, "scan failed: %s\n", r.error().message().c_str());
    std::exit(1);
  }
  report = *r;
  Timed t;
  t.total_s = std::chrono::duration<double>(end - start).count();
  if (parse_announced) t.before_parse_s = std::chrono::duration<double>(*parse_announced - start).count();
  if (last_written) t.after_write_s = std::chrono::duration<double>(end - *last_written).count();
  return t;
}

// Scans `folder` three times and prints the case's line; false when the
// rescan did not find every written project unchanged.
bool measure(const char* name, const fs::path& folder, const fs::path& db) {
  std::atomic<bool> cancel{false};
  const auto discovery = als_core::project::discover_skipping(
      {folder}, [](const auto& p, const auto& m) { return als_core::cloud::is_cloud_placeholder(p, m); }, cancel, {});
  std::size_t sets = 0;
  std::uint64_t bytes = 0;
  for (const auto& f : discovery.folders)
    if (f.main_set) {
      ++sets;
      bytes += inflated_size(f.main_set->path);
    }
  // Reading alone, one set after another: what one worker cannot go below.
  const auto parse_start = Clock::now();
  for (const auto& f : discovery.folders)
    if (f.main_set) (void)als_core::reader::parse_file(f.main_set->path, als_core::reader::ParseOptions::scanner());
  const double parse_only = seconds_since(parse_start);
  const std::size_t workers = library::scan::worker_count(std::nullopt, library::scan::performance_cores(),
                                                          library::scan::available_memory());
  // Reading alone on as many threads as the scan has workers: the floor of a
  // full scan with all workers, and how well reading itself scales.
  std::vector<const std::string*> paths;
  for (const auto& f : discovery.folders)
    if (f.main_set) paths.push_back(&f.main_set->path);
  std::atomic<std::size_t> next{0};
  const auto parallel_start = Clock::now();
  {
    std::vector<std::thread> pool;
    for (std::size_t w = 0; w < workers; ++w)
      pool.emplace_back([&] {
        for (std::size_t i; (i = next.fetch_add(1)) < paths.size();)
          (void)als_core::reader::parse_file(*paths[i], als_core::reader::ParseOptions::scanner());
      });
    for (auto& t : pool) t.join();
  }
  const double parse_parallel = seconds_since(parallel_start);
  library::scan::ScanReport report;
  // Full scans with the library's log writes gathered (as the program runs)
  // and, side by side, handed to the file system one by one.
  const auto full = [&](std::optional<std::size_t> jobs, bool gather) {
    library::detail::set_log_write_gathering(gather);
    const Timed t = run(db, folder, jobs, true, report);
    library::detail::set_log_write_gathering(true);
    return t;
  };
  const Timed plain_1 = full(1, false);
  const Timed full_1 = full(1, true);
  const Timed plain_all = full(std::nullopt, false);
  const Timed full_all = full(std::nullopt, true);
  const std::size_t written = report.parsed;
  library::scan::ScanReport again;
  const Timed rescan = run(db, folder, std::nullopt, false, again);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("{\"case\":\"%s\",\"sets\":%zu,\"projects\":%zu,\"parsed\":%zu,\"decompressed_mb\":%.1f,\"workers\":%zu,"
              "\"full_1_s\":%.3f,\"parse_only_s\":%.3f,\"parse_parallel_s\":%.3f,\"full_all_s\":%.3f,\"speedup\":%.2f,\"rescan_s\":%.3f,"
              "\"rescan_ratio\":%.3f,\"before_parse_s\":%.3f,\"after_write_s\":%.3f,\"plain_log_full_1_s\":%.3f,"
              "\"plain_log_full_all_s\":%.3f,\"gathered_gain_1\":%.3f,\"gathered_gain_all\":%.3f,\"peak_rss_mb\":%.1f}\n",
              name, sets, discovery.folders.size(), written, static_cast<double>(bytes) / 1048576.0, workers,
              full_1.total_s, parse_only, parse_parallel, full_all.total_s, full_1.total_s / full_all.total_s, rescan.total_s,
              rescan.total_s / full_all.total_s, full_all.before_parse_s, full_all.after_write_s, plain_1.total_s,
              plain_all.total_s, plain_1.total_s / full_1.total_s, plain_all.total_s / full_all.total_s,
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::fflush(stdout);
  return again.skipped_unchanged == written;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<fs::path> keep_library, keep_sets, folder;
  int projects = 300, songs = 240;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--library" && i + 1 < argc) keep_library = argv[++i];
    else if (a == "--projects" && i + 1 < argc) projects = std::max(1, std::atoi(argv[++i]));
    else if (a == "--songs" && i + 1 < argc) songs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--keep" && i + 1 < argc) keep_sets = argv[++i];
    else folder = a;
  }
  testing_support::TempDir tmp;
  testing_support::ScopedEnv home("HOME", (tmp / "home").string());  // no Live installation in the way
  const fs::path db = keep_library ? *keep_library : tmp / "library.db";
  if (folder) return measure("folder", *folder, db) ? 0 : 1;

  const fs::path sets = keep_sets ? *keep_sets : tmp.path();
  bool ok = true;
  const fs::path refs = sets / ("sample_refs-" + std::to_string(projects));
  if (!fs::exists(refs)) generate_sample_refs(refs, projects);
  ok = measure("sample_refs", refs, db) && ok;
  const fs::path song_root = sets / ("songs-" + std::to_string(songs));
  if (!fs::exists(song_root)) generate_songs(song_root / "Music", song_root / "Samples", songs);
  ok = measure("songs", song_root / "Music", db) && ok;
  return ok ? 0 : 1;
}

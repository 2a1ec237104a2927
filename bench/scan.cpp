// A scan of a folder of Live Sets into a fresh library, with one parse worker
// and with all of them, then an unchanged rescan. Prints one JSON line: sets,
// projects, decompressed_mb, workers, full_1_s, full_all_s, speedup, rescan_s,
// rescan_ratio (rescan / full with all workers) and peak_rss_mb.
//
// Usage: scan [--library FILE] [--projects N] [FOLDER]
//   FOLDER: scan it; otherwise N generated projects (default 300).
//   --library FILE: keep the library of the last full scan at FILE.

#include <sys/resource.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "als_core/cloud.hpp"
#include "als_core/project.hpp"
#include "als_core/reader.hpp"
#include "library/library.hpp"
#include "library/scan.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

void generate(const fs::path& root, int projects) {
  for (int p = 0; p < projects; ++p) {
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
  }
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

double run(const fs::path& db, const fs::path& folder, std::optional<std::size_t> jobs, bool fresh,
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
  const auto start = std::chrono::steady_clock::now();
  auto r = library::scan::scan(*lib, catalog, o, cancel, {});
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r) {
    std::fprintf(stderr, "scan failed: %s\n", r.error().message().c_str());
    std::exit(1);
  }
  report = *r;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<fs::path> keep, folder;
  int projects = 300;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--library" && i + 1 < argc) keep = argv[++i];
    else if (a == "--projects" && i + 1 < argc) projects = std::max(1, std::atoi(argv[++i]));
    else folder = a;
  }
  testing_support::TempDir tmp;
  testing_support::ScopedEnv home("HOME", (tmp / "home").string());  // no Live installation in the way
  if (!folder) {
    folder = tmp / "Music";
    generate(*folder, projects);
  }
  std::atomic<bool> cancel{false};
  const auto discovery = als_core::project::discover_skipping(
      {*folder}, [](const auto& p, const auto& m) { return als_core::cloud::is_cloud_placeholder(p, m); }, cancel, {});
  std::size_t sets = 0;
  std::uint64_t bytes = 0;
  for (const auto& f : discovery.folders)
    if (f.main_set) {
      ++sets;
      bytes += inflated_size(f.main_set->path);
    }
  // Reading alone, one set after another: what one worker cannot go below.
  const auto parse_start = std::chrono::steady_clock::now();
  for (const auto& f : discovery.folders)
    if (f.main_set) (void)als_core::reader::parse_file(f.main_set->path, als_core::reader::ParseOptions::scanner());
  const double parse_only = std::chrono::duration<double>(std::chrono::steady_clock::now() - parse_start).count();
  const fs::path db = keep ? *keep : tmp / "library.db";
  const std::size_t workers = library::scan::worker_count(std::nullopt, library::scan::performance_cores(),
                                                          library::scan::available_memory());
  library::scan::ScanReport report;
  const double full_1 = run(db, *folder, 1, true, report);
  const double full_all = run(db, *folder, std::nullopt, true, report);
  const std::size_t written = report.parsed;
  library::scan::ScanReport again;
  const double rescan = run(db, *folder, std::nullopt, false, again);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("{\"sets\":%zu,\"projects\":%zu,\"parsed\":%zu,\"decompressed_mb\":%.1f,\"workers\":%zu,\"full_1_s\":%.3f,"
              "\"parse_only_s\":%.3f,\"full_all_s\":%.3f,\"speedup\":%.2f,\"rescan_s\":%.3f,\"rescan_ratio\":%.3f,\"peak_rss_mb\":%.1f}\n",
              sets, discovery.folders.size(), written, static_cast<double>(bytes) / 1048576.0, workers, full_1, parse_only, full_all,
              full_1 / full_all, rescan, rescan / full_all, static_cast<double>(usage.ru_maxrss) / 1024.0);
  return again.skipped_unchanged == written ? 0 : 1;
}

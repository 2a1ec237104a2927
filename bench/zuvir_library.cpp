// The wheel program's library index over a generated Live library of preset
// files (a User Library, two packs and a place; nested folders with role and
// skip folders; fxp, vstpreset, aupreset and adv files with real headers).
//
// Case one times the file scan with its header reading on an empty cache
// (files_s: the walk that reads each preset as it lists its folder) plus the
// rebuild of the index (preset targets, groups of copies, the search index),
// step by step so the steps add up to scan_s, against a bare recursive
// listing of the same tree (ratio = scan / listing) and against the floor of
// reading the preset files at all (read_floor_s: open, read up to 64 KiB,
// close, on the header reader's threads; floor_ratio = scan / floor).
// walk_s is the walk alone, without reading (walk_ratio = walk / listing);
// rescan_s is a second scan with the first one's header cache, nothing
// changed (rescan_ratio = rescan / listing). walk_read_floor_s is what any
// scan of the tree must ask of the system at the least: the folders listed on
// the same threads and every preset opened, read and closed as it is listed,
// with nothing kept (walk_read_ratio = it / read_floor). files_cpu_s and
// scan_cpu_s are the processor time (user and system, all threads) of the
// median first scan's files step and of the whole of it, to set against its
// wall time times the threads.
// Case two (when the wheel program's library is built) times a rebuild's
// build step off the main thread (build_ms) against the main thread's share
// of publishing it into a fresh application model (main_ms: storing the
// results, regrouping and the derived lists); the wheel stalls while the main
// thread is busy. ratio = main / build.
// Case three times searches over that index with usage boosts, for queries of
// 1, 2, 3, 5 and 8 characters and of two words, hiding the copies the
// groups hide, with the library window's
// limit (500) and the wheel's (7): one line per query with median_ms and
// median_ms_7.
//
// Usage: zuvir_library [--files N]   (default 50000)

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ZuvirCore/FileScanner.hpp"
#include "ZuvirCore/LibraryGroups.hpp"
#include "ZuvirCore/PluginBundles.hpp"
#include "ZuvirCore/PluginCatalog.hpp"
#include "ZuvirCore/PresetFileReader.hpp"
#include "ZuvirCore/PresetTargets.hpp"
#include "ZuvirCore/SearchIndex.hpp"
#include "ZuvirPlatform/Heap.hpp"
#include "testing/preset_file_builder.hpp"
#ifdef QUORVELLE_BENCH_MODEL
#include "QuorvelleZuvir/AppModel.hpp"
#include "ZuvirCore/FakeMainLoop.hpp"
#include "ZuvirPlatform/Accessibility.hpp"
#include "ZuvirPlatform/Desktop.hpp"
#include "ZuvirPlatform/Folders.hpp"
#endif
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;
namespace pf = testing_support::presets;
using Clock = std::chrono::steady_clock;

namespace {

struct Plugin {
  const char* name;
  const char* code;  // four characters
  const char* role;  // the category folder it sits in
};

// Invented products, so the index holds names of every shape: several
// words, camel case, digits, accents.
const Plugin plugins[] = {
    {"Zeta Synth", "ZtSy", "Instruments"},   {"OmegaVerb", "OmVb", "Audio Effects"},
    {"Pulse 2", "Pls2", "Instruments"},      {"Crème Delay", "CrDl", "Audio Effects"},
    {"Arp Machine", "ArpM", "MIDI Effects"}, {"Bass Station X", "BsSX", "Instruments"},
    {"Glue Comp", "GlCp", "Audio Effects"},  {"Super Saw 64", "SSaw", "Instruments"},
    {"Tape Echo", "TpEc", "Audio Effects"},  {"Chord Flow", "ChFl", "MIDI Effects"},
    {"Pad Forge", "PdFg", "Instruments"},    {"Spectral EQ", "SpEQ", "Audio Effects"},
};
const char* devices[] = {"Reverb", "Operator", "Echo", "Wavetable", "Compressor", "Arpeggiator"};
const char* words[] = {"Warm", "Dark", "Bright", "Wide", "Deep", "Lush", "Dirty", "Soft", "Big", "Tiny", "Glass", "Vintage"};

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string presetBytes(int kind, const Plugin& p, std::mt19937& random) {
  switch (kind) {
    case 0: return pf::fx_file("FxCk", p.code, 64 + random() % 200);
    case 1: {
      std::string classID = "565354";
      classID += p.code;
      for (char c : std::string(p.code)) classID += "0123456789ABCDEF"[static_cast<unsigned char>(c) % 16];
      classID.resize(32, '0');
      return pf::vstpreset(classID, pf::vst3_info(p.name, std::string(p.role) == "Instruments" ? "Instrument" : "Fx"));
    }
    case 2:
      return pf::plist_xml(pf::aupreset_dict(std::string(p.role) == "Instruments" ? pf::code("aumu") : pf::code("aufx"),
                                             pf::code(p.code), pf::code("Qvtt")));
    default: return pf::gzip_member(pf::live_preset(devices[random() % std::size(devices)]));
  }
}

// Files spread over the roots in nested folders; a few skip folders hold
// files the scan must not enter.
std::vector<ZuvirCore::FileScanner::Root> generate(const fs::path& top, int files) {
  const std::vector<ZuvirCore::FileScanner::Root> roots{
      {"user_library", top / "User Library", "User Library"},
      {"packs/Pack One", top / "Packs/Pack One", "Packs"},
      {"packs/Pack Two", top / "Packs/Pack Two", "Packs"},
      {"places/Desk", top / "Desk", "Places"},
  };
  std::mt19937 random(42);
  const char* exts[] = {"fxp", "vstpreset", "aupreset", "adv"};
  for (int i = 0; i < files; ++i) {
    const auto& root = roots[i % 10 < 5 ? 0 : i % 10 < 7 ? 1 : i % 10 < 9 ? 2 : 3];
    const Plugin& p = plugins[random() % std::size(plugins)];
    const int kind = static_cast<int>(random() % 4);
    const std::string name = std::string(words[random() % std::size(words)]) + " " + words[random() % std::size(words)] +
                             " " + std::to_string(i);
    fs::path folder = root.url / "Presets" / p.role / p.name / ("Bank " + std::to_string(i % 7));
    if (i % 3 == 0) folder /= "Sub " + std::to_string(i % 5);
    write(folder / (name + "." + exts[kind]), presetBytes(kind, p, random));
    if (i % 500 == 0) write(root.url / "Samples" / ("Kick " + std::to_string(i) + ".fxp"), pf::fx_file("FxCk", "Skip"));
  }
  return roots;
}

// What Live reports and the role scan finds: each product as a VST3 and an
// Audio Unit plug-in.
std::vector<ZuvirCore::LaunchItem> livePlugins() {
  std::vector<ZuvirCore::LaunchItem> out;
  for (const auto& p : plugins)
    for (const char* format : {"VST3", "AU"}) {
      ZuvirCore::LaunchItem item;
      item.id = std::string("plugins/") + format + "/Quorvelle Tools/" + p.name;
      item.name = p.name;
      item.kind = ZuvirCore::ItemKind::plugin;
      item.format = format;
      item.folder = "Quorvelle Tools";
      out.push_back(std::move(item));
    }
  return out;
}

ZuvirCore::PluginCatalog catalogue() {
  ZuvirCore::PluginCatalog c;
  for (const auto& p : plugins) {
    const auto role = std::string(p.role) == "Instruments" ? ZuvirCore::ItemRole::instrument : ZuvirCore::ItemRole::effect;
    c.addAU(p.name, role == ZuvirCore::ItemRole::instrument ? pf::code("aumu") : pf::code("aufx"), pf::code(p.code),
            pf::code("Qvtt"), role);
    c.addPlugin(p.name, ZuvirCore::PluginCatalog::Format::vst2, role);
  }
  return c;
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

template <typename F>
double median(int runs, F&& f) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const auto t = Clock::now();
    f();
    times.push_back(seconds(t));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double cpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// Lists every folder below the roots on `threads` threads, each folder by
// whichever thread is free, opening, reading and closing each preset file
// (not racks or devices) as its folder is listed; nothing is kept.
void listAndRead(const std::vector<ZuvirCore::FileScanner::Root>& roots, unsigned threads) {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> waiting;
  for (const auto& root : roots) waiting.push_back(fs::canonical(root.url).string() + "/");
  int busy = 0;
  const auto work = [&] {
    std::vector<char> buffer(64 * 1024);
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return !waiting.empty() || busy == 0; });
      if (waiting.empty()) break;
      const std::string path = std::move(waiting.front());
      waiting.pop_front();
      ++busy;
      lock.unlock();
      const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd)) {
        while (const dirent* e = ::readdir(dir)) {
          const std::string_view name = e->d_name;
          if (name.empty() || name.front() == '.') continue;
          if (e->d_type == DT_DIR) {
            std::lock_guard add(mutex);
            waiting.push_back(path + std::string(name) + "/");
            changed.notify_one();
          } else if (e->d_type == DT_REG && !name.ends_with(".adg") && !name.ends_with(".amxd")) {
            const int file = ::openat(fd, e->d_name, O_RDONLY | O_CLOEXEC);
            if (file < 0) continue;
            (void)!::pread(file, buffer.data(), buffer.size(), 0);
            ::close(file);
          }
        }
        ::closedir(dir);
      }
      lock.lock();
      --busy;
      if (busy == 0 && waiting.empty()) changed.notify_all();
    }
  };
  std::vector<std::jthread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back(work);
  work();
}

using Roots = std::vector<ZuvirCore::FileScanner::Root>;

// The bare recursive listing of the tree, after one listing that warms the
// page cache for both sides.
double listingSeconds(const Roots& roots) {
  std::size_t listed = 0;
  const auto listing = [&] {
    listed = 0;
    for (const auto& root : roots)
      for (const auto& e : fs::recursive_directory_iterator(root.url))
        if (e.is_regular_file()) ++listed;
  };
  listing();  // warm the page cache for both sides
  return median(3, listing);
}

// One scan in steps; every step is timed, so the steps add up to the whole.
struct Steps {
  double files = 0, collect = 0, resolve = 0, groups = 0, index = 0;
  double filesCpu = 0, cpu = 0;
  double total() const { return files + collect + resolve + groups + index; }
};

// What a scan leaves: the items, their groups, the search index and the header cache.
struct Scanned {
  std::vector<ZuvirCore::LaunchItem> items;
  ZuvirCore::LibraryGroups groups;
  std::unique_ptr<ZuvirCore::SearchIndex> index;
  ZuvirCore::PresetFileReader::Stamps stamps;
};

// The generated tree and what the scan resolves its presets against.
struct LibraryTree {
  const Roots& roots;
  const ZuvirCore::PluginCatalog& catalog;
  const ZuvirCore::PluginBundles& bundles;
};

Steps scanOnce(const LibraryTree& lib, Scanned& out, const ZuvirCore::PresetFileReader::Stamps& cache) {
  // The previous scan's results go first, untimed: freeing them is no
  // step of this scan.
  out.items.clear();
  out.groups = {};
  out.index.reset();
  out.stamps.clear();
  Steps s;
  const double cpu = cpuSeconds();
  const auto cpuSince = [&] { return cpuSeconds() - cpu; };
  auto t = Clock::now();
  auto [found, read] = ZuvirCore::FileScanner::scanWithHeaders(lib.roots, cache);
  out.stamps = std::move(read);
  s.files = seconds(t);
  s.filesCpu = cpuSince();
  t = Clock::now();
  out.items = livePlugins();
  out.items.reserve(out.items.size() + found.size());
  for (auto& f : found) out.items.push_back(std::move(f.item));
  s.collect = seconds(t);
  t = Clock::now();
  out.items = ZuvirCore::PresetTargets::resolve(std::move(out.items), out.stamps, lib.catalog);
  s.resolve = seconds(t);
  t = Clock::now();
  out.groups = ZuvirCore::LibraryGroups(out.items, ZuvirCore::PluginFormat::VST3, lib.bundles);
  s.groups = seconds(t);
  t = Clock::now();
  out.index = std::make_unique<ZuvirCore::SearchIndex>(out.items, out.groups);
  s.index = seconds(t);
  s.cpu = cpuSince();
  return s;
}

// The median of three runs of `f`; what it returns is freed after the clock stops.
template <typename F>
double medianOfThreeResults(const F& f) {
  std::vector<double> times;
  for (int r = 0; r < 3; ++r) {
    const auto t = Clock::now();
    const auto result = f();
    times.push_back(seconds(t));
  }
  std::sort(times.begin(), times.end());
  return times[1];
}

// The floor: open, read what the header reader reads at the most, close,
// every preset file, on as many threads as the header reading uses.
struct ReadFloor {
  unsigned threads = 0;
  double seconds = 0;
};

ReadFloor readFloor(const Roots& roots) {
  std::vector<fs::path> presetPaths;
  for (const auto& root : roots)
    for (const auto& e : fs::recursive_directory_iterator(root.url))
      if (e.is_regular_file() && e.path().extension() != ".adg" && e.path().extension() != ".amxd")
        presetPaths.push_back(e.path());
  const unsigned floorThreads = ZuvirCore::PresetFileReader::threadsFor(presetPaths.size());
  const double readFloorS = median(3, [&] {
    const auto readRange = [&](std::size_t from, std::size_t to) {
      std::vector<char> buffer(64 * 1024);
      for (std::size_t i = from; i < to; ++i) {
        const int fd = ::open(presetPaths[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        (void)!::pread(fd, buffer.data(), buffer.size(), 0);
        ::close(fd);
      }
    };
    std::vector<std::jthread> pool;
    const std::size_t step = (presetPaths.size() + floorThreads - 1) / floorThreads;
    for (std::size_t from = 0; from < presetPaths.size(); from += step)
      pool.emplace_back(readRange, from, std::min(presetPaths.size(), from + step));
  });
  return {floorThreads, readFloorS};
}

// Case one: the scan step by step against the listing and the floors.
void scanCase(const LibraryTree& lib, Scanned& scanned, double listingS) {
  // The median of three first scans (empty header cache), by total.
  std::vector<Steps> runs;
  for (int r = 0; r < 3; ++r) runs.push_back(scanOnce(lib, scanned, {}));
  std::sort(runs.begin(), runs.end(), [](const Steps& a, const Steps& b) { return a.total() < b.total(); });
  const Steps first = runs[1];
  const double scanS = first.total();

  // A second scan with the header cache of the first, nothing changed: the
  // walk and the cached header look-ups.
  const auto warm = scanned.stamps;
  // The walk alone, and the rescan.
  const double walkS = medianOfThreeResults([&] { return ZuvirCore::FileScanner::scanFiles(lib.roots); });
  const double rescanS = medianOfThreeResults([&] { return ZuvirCore::FileScanner::scanWithHeaders(lib.roots, warm); });

  const auto [floorThreads, readFloorS] = readFloor(lib.roots);
  const double walkReadFloorS = median(3, [&] { listAndRead(lib.roots, floorThreads); });

  std::size_t targeted = 0;
  for (const auto& item : scanned.items) targeted += item.kind == ZuvirCore::ItemKind::preset && item.target;
  std::printf("{\"case\":\"scan\",\"presets_with_target\":%zu,\"groups\":%zu,\"files\":%zu,\"threads\":%u,", targeted,
              scanned.groups.groups.size(), scanned.items.size() - std::size(plugins) * 2, floorThreads);
  std::printf("\"files_s\":%.4f,\"collect_s\":%.4f,\"resolve_s\":%.4f,\"groups_s\":%.4f,\"index_s\":%.4f,",
              first.files, first.collect, first.resolve, first.groups, first.index);
  std::printf("\"scan_s\":%.4f,\"listing_s\":%.4f,\"ratio\":%.2f,\"read_floor_s\":%.4f,\"floor_ratio\":%.2f,"
              "\"walk_s\":%.4f,\"walk_ratio\":%.2f,\"rescan_s\":%.4f,\"rescan_ratio\":%.2f,"
              "\"walk_read_floor_s\":%.4f,\"walk_read_ratio\":%.2f,\"files_cpu_s\":%.4f,\"scan_cpu_s\":%.4f}\n",
              scanS, listingS, scanS / listingS, readFloorS, scanS / readFloorS, walkS, walkS / listingS, rescanS,
              rescanS / listingS, walkReadFloorS, walkReadFloorS / readFloorS, first.filesCpu, first.cpu);
}

#ifdef QUORVELLE_BENCH_MODEL
// Case two: a rebuild's build step against the main thread's share of publishing it.
void publishCase(const LibraryTree& lib, const ZuvirCore::PresetFileReader::Stamps& stamps) {
  const auto& roots = lib.roots;
  const auto& catalog = lib.catalog;
  std::vector<ZuvirCore::LaunchItem> fileItems;
  for (auto& f : ZuvirCore::FileScanner::scanFiles(roots)) fileItems.push_back(std::move(f.item));
  const auto live = livePlugins();
  using Built = QuorvelleZuvir::AppModel::Built;
  std::optional<Built> built;
  const double buildMs = median(3, [&] {
    built = QuorvelleZuvir::AppModel::build(live, fileItems, stamps, catalog, ZuvirCore::PluginFormat::VST3,
                                            ZuvirCore::SmartCatalog(), {});
  }) * 1000;

  testing_support::TempDir home;
  ZuvirPlatform::Folders::ScopedFolders folders(home.path());
  ZuvirCore::FakeMainLoop loop;
  ZuvirCore::ScopedMainLoop installed(loop);
  ZuvirPlatform::FakeRunningApps apps;
  ZuvirPlatform::FakeAccessibility accessibility;
  ZuvirPlatform::FakeLoginItem login;
  QuorvelleZuvir::AppModel::Environment env;
  env.apps = &apps;
  env.accessibility = &accessibility;
  env.loginItem = &login;
  env.livePort = 9;
  std::vector<double> times;
  for (int r = 0; r < 3; ++r) {
    QuorvelleZuvir::AppModel model(env);
    Built copy = *built;
    const auto t = Clock::now();
    model.publishBuilt(std::move(copy), {true, true, true, {true, true}});
    times.push_back(seconds(t) * 1000);
  }
  std::sort(times.begin(), times.end());
  const double mainMs = times[1];
  std::printf("{\"case\":\"publish_main_thread\",\"items\":%zu,\"main_ms\":%.2f,\"build_ms\":%.2f,\"ratio\":%.3f}\n",
              built->items.size(), mainMs, buildMs, mainMs / buildMs);
}
#endif

// Case three: searches by query length, with the wheel's usage boosts.
void searchCase(const Scanned& scanned) {
  const auto& items = scanned.items;
  const auto& groups = scanned.groups;
  const auto& index = scanned.index;
  // Usage boosts as the wheel gives them: a few hundred placed and loaded items.
  std::map<std::string, int> boosts;
  std::mt19937 random(7);
  std::set<std::string> placed;
  for (int i = 0; i < 300 && !items.empty(); ++i) {
    const auto& id = items[random() % items.size()].id;
    boosts[id] = 10 + static_cast<int>(random() % 300);
    if (i % 3 == 0) placed.insert(id);
  }
  const auto hidden = groups.hiddenIDs({}, placed);
  boosts = groups.folded(boosts, hidden);

  const auto queries = [&](std::size_t chars) {
    std::vector<std::string> out;
    for (int q = 0; q < 15; ++q) {
      const auto& name = items[random() % items.size()].name;
      if (chars == 0) {
        out.push_back(std::string(words[random() % std::size(words)]) + " " + plugins[random() % std::size(plugins)].name);
      } else {
        const std::size_t start = random() % std::max<std::size_t>(1, name.size() > chars ? name.size() - chars : 1);
        out.push_back(name.substr(start, chars));
      }
    }
    return out;
  };
  for (const std::size_t chars : {1, 2, 3, 5, 8, 0}) {
    const auto qs = queries(chars);
    std::size_t i = 0;
    const auto run = [&](int limit) {
      return median(static_cast<int>(qs.size()), [&] {
               (void)index->searchCounted(qs[i++ % qs.size()], ZuvirCore::SearchFilter::all(), limit, boosts, hidden);
             }) *
             1000;
    };
    const double ms500 = run(500);
    const double ms7 = run(7);
    std::printf("{\"case\":\"search\",\"query\":\"%s\",\"median_ms\":%.3f,\"median_ms_7\":%.3f}\n",
                chars == 0 ? "two words" : (std::to_string(chars) + " chars").c_str(), ms500, ms7);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The heap as the wheel program sets it up.
  ZuvirPlatform::Heap::keepLargeBlocks();
  int files = 50000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--files") == 0) files = std::atoi(argv[i + 1]);

  testing_support::TempDir tmp;
  const auto roots = generate(tmp.path(), files);
  const double listingS = listingSeconds(roots);

  const auto catalog = catalogue();
  const ZuvirCore::PluginBundles bundles{};  // the generated library has no plug-in bundles
  const LibraryTree lib{roots, catalog, bundles};
  Scanned scanned;
  scanCase(lib, scanned, listingS);
#ifdef QUORVELLE_BENCH_MODEL
  publishCase(lib, scanned.stamps);
#endif
  searchCase(scanned);
  return 0;
}

// Project discovery should cost little more than the file system work it cannot
// avoid. Over a generated tree of project folders this measures, in one run and
// with a warm cache:
//   - a plain recursive listing of the tree (the floor of any walk),
//   - the listing plus the per-set probes discovery must make (metadata and the
//     first two bytes of every set, the project information file of every folder),
//   - discover_skipping and count_projects_skipping,
// and prints one JSON line: the medians (listing_ms, probes_ms, discover_ms,
// count_ms) and the ratios to the plain listing (discover_ratio, count_ratio)
// and of the discovery to the listing with its probes (discover_of_probes).
//
// Usage: discovery [project-count] [repetitions]   (defaults 4000 and 7)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "als_core/cloud.hpp"
#include "als_core/project.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

std::string project_cfg(std::int32_t date) {
  std::string b = "\xAB\x1E\x56\x78";
  auto put32 = [&b](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  b.append(32, '\0');
  put32(2);
  put32(12);
  for (const auto byte : als_core::project::utf16le_bytes("CreationDate")) b.push_back(static_cast<char>(byte));
  b.push_back('\x11');
  put32(4);
  for (const auto byte : als_core::project::utf16le_bytes("Name")) b.push_back(static_cast<char>(byte));
  b.push_back('\x14');
  put32(static_cast<std::uint32_t>(date));
  put32(0);
  return b;
}

// A library shaped like a producer's: artist folders holding project folders,
// each with two sets, a Backup folder, the project information file and a few
// recorded samples.
void make_tree(const testing_support::TempDir& tmp, int projects) {
  const std::string set(4096, 'x');
  const std::string gz = "\x1f\x8b\x08\x00" + set;
  const std::string wav = "RIFF....WAVEfmt " + std::string(512, '\0');
  for (int i = 0; i < projects; ++i) {
    const std::string name = "Idea " + std::to_string(i);
    const fs::path dir = fs::path("Artist " + std::to_string(i % 40)) / (name + " Project");
    tmp.write(dir / (name + ".als"), gz);
    tmp.write(dir / (name + " Mix.als"), gz);
    tmp.write(dir / "Backup" / (name + " [2024-01-05 101500].als"), gz);
    tmp.write(dir / "Backup" / (name + " [2024-01-06 093000].als"), gz);
    tmp.write(dir / "Ableton Project Info" / "Project8_1.cfg", project_cfg(1'700'000'000 + i));
    for (int s = 0; s < 3; ++s) tmp.write(dir / "Samples" / "Recorded" / ("000" + std::to_string(s) + " Audio.wav"), wav);
  }
}

std::size_t plain_listing(const fs::path& root) {
  std::size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) ++n;
  return n;
}

// The listing plus the probes discovery has to make: two lookups and a two-byte
// read per set, one small file per project folder; no grouping or sorting.
std::size_t listing_and_probes(const fs::path& root) {
  std::size_t n = 0;
  std::unordered_set<std::string> folders;
  std::vector<char> buf(65537);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto& p = it->path();
    if (!it->is_regular_file() || p.extension() != ".als") continue;
    struct stat st{};
    (void)::stat(p.c_str(), &st);
    (void)::stat(p.c_str(), &st);
    unsigned char magic[2];
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      n += static_cast<std::size_t>(std::max<ssize_t>(0, ::read(fd, magic, 2)));
      ::close(fd);
    }
    fs::path folder = p.parent_path();
    if (folder.filename() == "Backup") folder = folder.parent_path();
    if (!folders.insert(folder.native()).second) continue;
    const auto cfg = folder / "Ableton Project Info" / "Project8_1.cfg";
    if (::stat(cfg.c_str(), &st) != 0) continue;
    fd = ::open(cfg.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      n += static_cast<std::size_t>(std::max<ssize_t>(0, ::read(fd, buf.data(), buf.size())));
      ::close(fd);
    }
  }
  return n;
}

double median_ms(const std::function<std::size_t()>& run, int reps, std::size_t& result) {
  std::vector<double> times;
  for (int r = 0; r < reps; ++r) {
    const auto start = std::chrono::steady_clock::now();
    result = run();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int projects = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4000;
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

  testing_support::TempDir tmp;
  std::fprintf(stderr, "generating %d project folders ...\n", projects);
  make_tree(tmp, projects);
  const std::vector<fs::path> roots = {tmp.path()};
  const std::atomic<bool> cancel{false};

  // Warm the cache once so every variant reads the same cached metadata.
  (void)plain_listing(tmp.path());

  std::size_t entries = 0, probed = 0, folders = 0, counted = 0;
  const double listing = median_ms([&] { return plain_listing(tmp.path()); }, reps, entries);
  const double probes = median_ms([&] { return listing_and_probes(tmp.path()); }, reps, probed);
  const double discover = median_ms(
      [&] {
        const auto d = als_core::project::discover_skipping(roots, als_core::cloud::is_cloud_placeholder, cancel, {});
        return d.folders.size();
      },
      reps, folders);
  const double count = median_ms([&] { return als_core::project::count_projects_skipping(roots, {}); }, reps, counted);

  std::printf(
      "{\"case\":\"discovery\",\"entries\":%zu,\"projects\":%zu,\"counted\":%zu,\"reps\":%d,"
      "\"listing_ms\":%.2f,\"probes_ms\":%.2f,\"discover_ms\":%.2f,\"count_ms\":%.2f,"
      "\"discover_ratio\":%.3f,\"discover_of_probes\":%.3f,\"count_ratio\":%.3f}\n",
      entries, folders, counted, reps, listing, probes, discover, count, discover / listing, discover / probes,
      count / listing);
  return folders == static_cast<std::size_t>(projects) && counted == folders ? 0 : 1;
}

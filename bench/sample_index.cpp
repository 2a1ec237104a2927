// Indexing the sample folders walks every folder, reads each audio file's
// metadata and header and writes one row per file. Over a generated tree of
// small WAV files this measures, with a warm cache, the first index pass into
// a fresh library file against a bare recursive listing of the same tree, and
// a second pass over the unchanged tree, which must only stat the files. One
// JSON line: files, index_s, listing_s, ratio (index / listing), reindex_s and
// reindex_ratio (re-index / index).
//
// Usage: sample_index [files] [listing repetitions]   (defaults 100000, 5)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "library/store/library.hpp"
#include "library/scan/sample_folders.hpp"
#include "testing/audio.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;
namespace sf = library::sample_folders;

namespace {

// Packs of 100 files per folder, ten folders per pack, like a sample library.
void make_tree(const testing_support::TempDir& tmp, int files) {
  const std::string wav = testing_support::audio::wav16(std::vector<float>(64, 0.1f), 44100, 1);
  for (int i = 0; i < files; ++i) {
    const fs::path rel = fs::path("samples") / ("Pack " + std::to_string(i / 1000)) /
                         ("Kit " + std::to_string((i / 100) % 10)) / ("hit " + std::to_string(i) + ".wav");
    tmp.write(rel, wav);
  }
}

std::size_t plain_listing(const fs::path& root) {
  std::size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) ++n;
  return n;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

  testing_support::TempDir tmp;
  make_tree(tmp, files);
  const fs::path root = tmp / "samples";

  std::vector<double> listings;
  std::size_t listed = 0;
  for (int r = 0; r < reps; ++r) {
    const auto start = std::chrono::steady_clock::now();
    listed = plain_listing(root);
    listings.push_back(seconds_since(start));
  }
  std::sort(listings.begin(), listings.end());
  const double listing_s = listings[listings.size() / 2];

  auto lib = library::Library::open(tmp / "library.db");
  if (!lib) {
    std::fprintf(stderr, "cannot open the library: %s\n", lib.error().to_string().c_str());
    return 1;
  }
  const library::bounce_match::pass::RealFs real;
  const std::atomic<bool> never{false};
  const std::vector<fs::path> roots{root};
  auto pass = [&]() -> std::pair<double, sf::FolderReport> {
    const auto start = std::chrono::steady_clock::now();
    auto r = sf::index_folders(lib->conn(), real, roots, false, never, nullptr);
    const double s = seconds_since(start);
    if (!r) {
      std::fprintf(stderr, "index failed: %s\n", r.error().to_string().c_str());
      std::exit(1);
    }
    return {s, *r};
  };
  const auto [index_s, first] = pass();
  const auto [reindex_s, second] = pass();
  if (first.written != static_cast<std::uint64_t>(files) || second.unchanged != static_cast<std::uint64_t>(files) ||
      listed < static_cast<std::size_t>(files)) {
    std::fprintf(stderr, "unexpected counts: written %llu, unchanged %llu, listed %zu\n",
                 static_cast<unsigned long long>(first.written), static_cast<unsigned long long>(second.unchanged),
                 listed);
    return 1;
  }
  std::printf("{\"files\":%d,\"index_s\":%.4f,\"listing_s\":%.4f,\"ratio\":%.2f,\"reindex_s\":%.4f,"
              "\"reindex_ratio\":%.3f}\n",
              files, index_s, listing_s, index_s / listing_s, reindex_s, reindex_s / index_s);
  return 0;
}

// What the reachability tests cost next to the plain lookup a scanner would make
// anyway: each test should stay within a few system calls of a bare stat.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include "als_core/volumes.hpp"
#include "common/text.hpp"
#include "testing/temp_dir.hpp"

namespace {

// The tree is built on the first call, and every benchmark then shares it. The link's target under
// Volumes/Away is never created; create_symlink accepts a dangling target.
testing_support::TempDir& tree() {
  static testing_support::TempDir tmp;
  static bool made = [] {
    tmp.mkdir("Volumes/Connected/Projects/Song Project");
    tmp.write("Volumes/Connected/Projects/Song Project/Song.als", "x");
    tmp.mkdir("home/me");
    std::filesystem::create_symlink(tmp / "Volumes/Away/Samples", tmp / "home/me/Samples");
    return true;
  }();
  (void)made;
  return tmp;
}

// The path is built before the loop, so only the stat call is timed.
void BM_bare_stat(benchmark::State& state) {
  const auto p = tree() / "Volumes/Connected/Projects/Song Project/Song.als";
  struct stat st{};
  for (auto _ : state) benchmark::DoNotOptimize(::stat(p.c_str(), &st));
}
BENCHMARK(BM_bare_stat);

// The volume and the project folder exist and only the file is absent, which is the case of a
// missing file on a connected volume.
void BM_unreachable_volume_connected(benchmark::State& state) {
  const auto p = tree() / "Volumes/Connected/Projects/Song Project/Missing.als";
  const auto root = tree() / "Volumes";
  for (auto _ : state) benchmark::DoNotOptimize(als_core::volumes::unreachable_volume_in(p, root));
}
BENCHMARK(BM_unreachable_volume_connected);

// The path itself lies outside Volumes; only following the Samples link shows that it leads to the
// absent volume Away.
void BM_unreachable_volume_through_link(benchmark::State& state) {
  const auto p = tree() / "home/me/Samples/Drums/kick.wav";
  const auto root = tree() / "Volumes";
  for (auto _ : state) benchmark::DoNotOptimize(als_core::volumes::unreachable_volume_in(p, root));
}
BENCHMARK(BM_unreachable_volume_through_link);

// The bytes C3 A9 are valid UTF-8, so this times text that needs no repair.
void BM_lossy_utf8_path(benchmark::State& state) {
  const std::string p = "/Users/me/Music/Ableton/Projects/Caf\xC3\xA9 Session Project/Samples/Recorded/0001 Audio.wav";
  for (auto _ : state) benchmark::DoNotOptimize(common::text::lossy_utf8(p));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.size()));
}
BENCHMARK(BM_lossy_utf8_path);

}  // namespace

BENCHMARK_MAIN();

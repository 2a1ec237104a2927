// The sound sorter's sort over a generated library: 20,000 samples to file and
// 2,000 examples the user filed, in clusters of near embeddings per family.
// One JSON line per thread count (one, then all): the sort's time once its
// fills are stored (so no label refresh runs), and the bare similarity loop
// over the same sample-example pairs on as many threads.
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/analysis/sorter.hpp"
#include "testing/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using sample_analysis::embed::Embedding;
constexpr int kSamples = 20000;
constexpr int kExamples = 2000;
constexpr const char* kFamilies[] = {"vocal", "fx", "drums", "bass"};

// A unit vector near the centre of cluster `c`: the centre plus seeded noise.
Embedding near_centre(int c, std::uint32_t seed) {
  std::vector<float> v(sample_analysis::embed::kSize);
  for (std::size_t i = 0; i < v.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = 0.3f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
  }
  v[static_cast<std::size_t>(c) * 7] += 1.0f;
  const std::span<const float> all(v);
  return *Embedding::from_mean_max(all.first(sample_analysis::embed::kHalfSize),
                                   all.subspan(sample_analysis::embed::kHalfSize));
}

void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

}  // namespace

int main() {
  testing_support::TempDir dir;
  auto lib = library::Library::open(dir / "library.db");
  if (!lib) fail(lib.error().to_string());
  auto& conn = lib->conn();
  std::vector<Embedding> samples, examples;
  {
    SQLite::Transaction tx(conn);
    SQLite::Statement sample(conn,
                             "INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk, "
                             "duration_seconds) VALUES (?1, ?2, 'x.wav', '/x.wav', 1, 1.0)");
    SQLite::Statement folder(conn,
                             "INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) VALUES "
                             "(?1, '/', ?2, 1, 1, 1)");
    SQLite::Statement label(conn,
                            "INSERT INTO sample_labels(sample_id, identity, engine_version, computed_at) VALUES (?1, ?2, "
                            "'0.1.0', 1)");
    SQLite::Statement analysis(conn,
                               "INSERT INTO sample_analysis(sample_id, analysis_version, analysed_at, status, embedding, "
                               "embedding_version) VALUES (?1, 3, 1, 0, ?2, 1)");
    SQLite::Statement example(conn, "INSERT INTO sorter_examples VALUES (?1, ?2, 'is', 1)");
    for (int id = 1; id <= kSamples + kExamples; ++id) {
      const int cluster = id % 4;
      const auto e = near_centre(cluster, static_cast<std::uint32_t>(id) * 2654435761u);
      const auto identity = "s" + std::to_string(id);
      const auto bytes = e.to_bytes();
      sample.reset();
      sample.bind(1, id);
      sample.bind(2, identity);
      sample.exec();
      analysis.reset();
      analysis.bind(1, id);
      analysis.bind(2, bytes.data(), static_cast<int>(bytes.size()));
      analysis.exec();
      if (id <= kSamples) {
        folder.reset();
        folder.bind(1, id);
        folder.bind(2, "/" + identity + ".wav");
        folder.exec();
        label.reset();
        label.bind(1, id);
        label.bind(2, identity);
        label.exec();
        samples.push_back(e);
      } else {
        example.reset();
        example.bind(1, identity);
        example.bind(2, kFamilies[cluster]);
        example.exec();
        examples.push_back(e);
      }
    }
    tx.commit();
  }
  // The first sort stores the fills and refreshes the labels once; the timed
  // ones find the same fills and only sort.
  if (auto r = library::sorter::sort(*lib); !r) fail(r.error().to_string());

  const int all = tbb::info::default_concurrency();
  for (const int threads : {1, all}) {
    tbb::task_arena arena(threads);
    double sort_ms = 0, cosines_ms = 0;
    arena.execute([&] {
      const auto start = Clock::now();
      auto r = library::sorter::sort(*lib);
      sort_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (!r) fail(r.error().to_string());
      if (r->changed != 0) fail("the timed sort changed fills");

      std::atomic<double> sink{0};
      const auto bare = Clock::now();
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, samples.size()), [&](const auto& range) {
        float local = 0;
        for (std::size_t i = range.begin(); i != range.end(); ++i)
          for (const auto& ex : examples) local += samples[i].cosine(ex);
        sink.fetch_add(local);
      });
      cosines_ms = std::chrono::duration<double, std::milli>(Clock::now() - bare).count();
      if (!std::isfinite(sink.load())) fail("similarities not finite");
    });
    std::printf("{\"samples\":%d,\"examples\":%d,\"threads\":%d,\"sort_ms\":%.1f,\"cosines_ms\":%.1f}\n", kSamples,
                kExamples, threads, sort_ms, cosines_ms);
  }
  return 0;
}

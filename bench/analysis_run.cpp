// A whole analysis run over 2,000 short generated samples (tones, noise and
// silence of 0.5 to 4 s) in a fresh library, once with the default worker
// count and once with one worker, without the embedding engine. One JSON
// line: the samples, the workers, the speed-up of all workers over one, and
// samples per second with all workers.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/analysis/analysis.hpp"
#include "testing/audio.hpp"
#include "testing/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace audio = testing_support::audio;
constexpr int kRate = 44100;

// The signal depends on i alone, so repeated runs analyse the same audio. 7919 shares no factor
// with 1000, so 1000 consecutive values of i give 1000 different lengths: i = 0 gives 0.5 s, i = 1
// gives 0.5 + 3.5 * 919 / 999, about 3.72 s.
std::vector<float> signal_for(int i) {
  const double seconds = 0.5 + 3.5 * static_cast<double>((i * 7919) % 1000) / 999.0;
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  switch (i % 3) {
    // Here i is a multiple of 3, so i % 12 is 0, 3, 6 or 9 and the tones are 110, 440, 770 or 1100
    // Hz.
    case 0: return audio::sine(110.0 * (1 + i % 12), seconds, kRate);
    case 1: {
      std::vector<float> x(frames);
      std::uint32_t seed = static_cast<std::uint32_t>(i) * 2654435761u + 1;
      // The shift leaves 24 bits, which a float holds exactly; dividing by 2^24 and subtracting
      // 0.5 gives values from -0.5 up to but not including 0.5.
      for (auto& v : x) v = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
      return x;
    }
    default: return std::vector<float>(frames, 0.0f);
  }
}

// Clears the stored results first, so that each run starts from the same state, and times the
// analysis call alone.
double run_ms(const std::filesystem::path& db, std::size_t jobs) {
  {
    // The block closes this connection before the clock starts and the analysis gets the database.
    SQLite::Database conn(db.native(), SQLite::OPEN_READWRITE, 5000);
    conn.exec("DELETE FROM sample_tags; DELETE FROM sample_labels; DELETE FROM sample_analysis");
  }
  library::analysis::AnalysisOptions options;
  options.jobs = jobs;
  std::atomic<bool> stop{false};
  const auto start = Clock::now();
  auto report = library::analysis::analyse(db, options, stop, {});
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!report) {
    std::fprintf(stderr, "analysis failed: %s\n", report.error().to_string().c_str());
    std::exit(1);
  }
  return ms;
}

}  // namespace

int main() {
  constexpr int kSamples = 2000;
  testing_support::TempDir dir;
  const auto db = dir / "library.db";
  {
    auto lib = library::Library::open(db);
    if (!lib) {
      std::fprintf(stderr, "%s\n", lib.error().to_string().c_str());
      return 1;
    }
    auto& conn = lib->conn();
    // One transaction spans all the inserts, which spares a separate commit for each row. Leaving
    // before the commit rolls them all back.
    SQLite::Transaction tx(conn);
    SQLite::Statement insert(conn,
                             "INSERT INTO samples(identity, file_name, resolved_path, exists_on_disk, duration_seconds) "
                             "VALUES (?1, ?2, ?3, 1, ?4)");
    for (int i = 0; i < kSamples; ++i) {
      const auto x = signal_for(i);
      const auto path = dir / "samples" / ("sample " + std::to_string(i) + ".wav");
      std::filesystem::create_directories(path.parent_path());
      audio::write_file(path, audio::wav16(x, kRate, 1));
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      insert.reset();
      insert.bind(1, "id" + std::to_string(i));
      insert.bind(2, path.filename().string());
      insert.bind(3, path.string());
      // The files are mono, so the vector's size is the frame count and this is the length
      // actually written.
      insert.bind(4, static_cast<double>(x.size()) / kRate);
      insert.exec();
    }
    tx.commit();
  }
  const auto workers = static_cast<std::size_t>(library::analysis::default_jobs());
  run_ms(db, workers);  // warms the page cache and the classifiers
  const double all = run_ms(db, workers);
  const double one = run_ms(db, 1);
  // With all = 4000 ms and one = 16000 ms this prints a speedup of 4.00 and 500.0 samples per
  // second.
  std::printf("{\"samples\":%d,\"workers\":%zu,\"speedup\":%.2f,\"samples_per_s\":%.1f}\n", kSamples, workers,
              one / all, kSamples / (all / 1000.0));
  return 0;
}

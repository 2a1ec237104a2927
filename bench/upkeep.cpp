// The scan's upkeep on the generated library of generated_library.hpp: a
// quiet upkeep (nothing parsed, the same day, so the curation is skipped), an
// upkeep whose curation is due, the curation fingerprint alone, and the
// fingerprint's statements stepped without hashing. One JSON line; times are
// medians in milliseconds.
//
// Usage: upkeep [reps]   (default 5 repetitions)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "generated_library.hpp"
#include "library/query/meta.hpp"
#include "library/scan/scan.hpp"
#include "library/scan/tail_inputs.hpp"
#include "plugin_db/catalog.hpp"
#include "testing/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "upkeep: %s\n", what.c_str());
  std::exit(1);
}

template <class T>
T must(library::Result<T> r) {
  if (!r) die(r.error().to_string());
  return std::move(*r);
}

double median_ms(int reps, const std::function<void()>& before, const std::function<void()>& body) {
  std::vector<double> ms;
  for (int i = 0; i < reps; ++i) {
    before();
    const auto start = Clock::now();
    body();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

std::int64_t count(SQLite::Database& db, const char* table) {
  SQLite::Statement s(db, std::string("SELECT count(*) FROM ") + table);
  s.executeStep();
  return s.getColumn(0).getInt64();
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  testing_support::TempDir tmp;
  auto lib = bench_library::open_generated(tmp, "upkeep");
  auto& db = lib.conn();
  const auto catalog = plugin_db::catalog::PluginCatalog::from_parts(nullptr, {}, {}, false);
  const std::atomic<bool> cancel{false};
  const library::scan::ScanOptions full;  // a full scan without sample roots, Serum or racks

  auto upkeep = [&](bool want_skipped) {
    const auto r = must(library::scan::upkeep(lib, catalog, full, cancel, {}, 1, {}));
    if (r.curation_skipped != want_skipped)
      die(want_skipped ? "the curation ran on an unchanged library" : "the curation was skipped though due");
  };
  // The first upkeep runs the curation and stores its fingerprint.
  const auto first = Clock::now();
  upkeep(false);
  std::fprintf(stderr, "first upkeep %.0f ms\n", std::chrono::duration<double, std::milli>(Clock::now() - first).count());

  const double quiet = median_ms(reps, [] {}, [&] { upkeep(true); });
  const double curation = median_ms(
      reps, [&] { db.exec("DELETE FROM meta WHERE key = '" + std::string(library::query::keys::scan_tail_inputs) + "'"); },
      [&] { upkeep(false); });
  const auto day = library::tail_inputs::today();
  const double fingerprint = median_ms(reps, [] {}, [&] { (void)must(library::tail_inputs::fingerprint(db, day)); });
  std::int64_t stepped = 0;
  const double statements = median_ms(reps, [] {}, [&] {
    for (const auto sql : library::tail_inputs::detail::statements()) {
      SQLite::Statement s(db, std::string(sql));
      while (s.executeStep()) ++stepped;
    }
  });
  if (stepped == 0) die("the statements returned no rows");

  std::printf(
      "{\"projects\":%lld,\"samples\":%lld,\"sample_uses\":%lld,\"quiet_upkeep_ms\":%.1f,\"curation_upkeep_ms\":%.1f,"
      "\"fingerprint_ms\":%.1f,\"statements_ms\":%.1f,\"fingerprint_ratio\":%.2f}\n",
      static_cast<long long>(count(db, "projects")), static_cast<long long>(count(db, "samples")),
      static_cast<long long>(count(db, "sample_uses")), quiet, curation, fingerprint, statements,
      statements > 0 ? fingerprint / statements : 0.0);
  return 0;
}

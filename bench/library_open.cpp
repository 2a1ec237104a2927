// What opening a current library costs on every command and worker pass, next
// to the least any open could do: a bare sqlite3_open_v2 and one user_version
// read on the same file. Prints both per-open times and their ratio.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "library/store/library.hpp"
#include "testing/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// `query` reads one integer: the version alone, or a statement that also makes
// SQLite load the schema, which any real use of the library pays for.
double bare_open(const char* path, const char* query = "PRAGMA user_version") {
  const auto start = Clock::now();
  sqlite3* db = nullptr;
  sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, query, -1, &stmt, nullptr);
  sqlite3_step(stmt);
  volatile int v = sqlite3_column_int(stmt, 0);
  (void)v;
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double library_open(const std::filesystem::path& path) {
  const auto start = Clock::now();
  {
    auto lib = library::Library::open(path);
    if (!lib) {
      std::fprintf(stderr, "open failed: %s\n", lib.error().to_string().c_str());
      std::exit(1);
    }
    (void)lib->schema_version();
  }  // closed inside the timed span, like the bare open
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  testing_support::TempDir tmp;
  const auto path = tmp / "library.db";
  {
    auto lib = library::Library::open(path);
    if (!lib) return 1;
    // A library with some presets, so the tag check has something to read past.
    lib->conn().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                     "INSERT INTO presets(identity, name, kind, source, name_source, confidence) "
                     "SELECT 'p' || i, 'Preset ' || i, 'device', 'user', 'preset_file', 1.0 FROM n");
  }
  constexpr int kRounds = 2000;
  for (int i = 0; i < 50; ++i) {
    bare_open(path.c_str());
    library_open(path);
  }
  constexpr const char* kWithSchema = "SELECT count(*) FROM meta";
  std::vector<double> bare, schema, full;
  for (int i = 0; i < kRounds; ++i) {  // interleaved, so all see the same machine state
    bare.push_back(bare_open(path.c_str()));
    schema.push_back(bare_open(path.c_str(), kWithSchema));
    full.push_back(library_open(path));
  }
  const double b = median(bare), s = median(schema), f = median(full);
  std::printf("bare sqlite3_open_v2 + user_version:       %8.1f us (median of %d)\n", b, kRounds);
  std::printf("bare sqlite3_open_v2 + schema load:        %8.1f us\n", s);
  std::printf("library::Library::open (current schema):   %8.1f us\n", f);
  std::printf("ratio library/bare:                        %8.2f\n", f / b);
  std::printf("ratio library/bare with schema load:       %8.2f\n", f / s);
  return 0;
}

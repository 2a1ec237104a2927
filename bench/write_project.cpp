// Writing one large parsed project (hundreds of tracks and devices, thousands
// of sample uses) into a library that already holds thousands of projects,
// against inserting the same number of rows with one bare prepared statement
// per table in one transaction. Prints one JSON line: rows, write_s, bare_s and
// ratio (write / bare), medians of a few repetitions.
//
// Usage: write_project [existing projects] [repetitions]   (defaults 3000, 7)

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "library/store/library.hpp"
#include "library/scan/write.hpp"
#include "store/wal_write_buffer.hpp"
#include "testing/temp_dir.hpp"

namespace model = als_core::model;

namespace {

// large_model() and bare() both take their row counts from these four constants, so the two
// timings stay comparable only while both loops use them. 6000 uses over 2500 samples means
// samples 0 to 999 are used three times and the rest twice.
constexpr int kTracks = 300;
constexpr int kDevices = 900;
constexpr int kUses = 6000;
constexpr int kDistinctSamples = 2500;

model::ProjectModel large_model() {
  model::ProjectModel m;
  m.set.tempo = 124;
  for (int i = 0; i < kTracks; ++i) {
    model::Track t;
    t.idx = static_cast<std::size_t>(i);
    t.kind = i % 2 ? model::TrackKind::Audio : model::TrackKind::Midi;
    t.name = "Track " + std::to_string(i);
    t.volume_db = -3.5;
    t.device_count = 3;
    m.tracks.push_back(t);
  }
  const char* natives[] = {"OriginalSimpler", "Eq8", "Compressor2", "Reverb", "AutoFilter"};
  for (int i = 0; i < kDevices; ++i) {
    model::Device d;
    d.idx = static_cast<std::size_t>(i);
    // Devices go round the tracks, so 900 over 300 gives each track three, which is what
    // device_count says. Track 5 holds devices 5, 305 and 605.
    d.track_idx = static_cast<std::size_t>(i % kTracks);
    // A third of the devices are plug-ins. Their numbers are multiples of 3 taken modulo 40, which
    // still reach each of the 40 names, so 300 plug-in devices share 40 identities.
    if (i % 3 == 0) {
      d.kind = model::DeviceKind::Plugin;
      d.class_name = "PluginDevice";
      d.plugin = model::PluginInfo{};
      d.plugin->format = model::PluginFormat::Vst3;
      d.plugin->name = "Plug " + std::to_string(i % 40);
      d.plugin->dev_identifier = "device:vst3:audiofx:0000-" + std::to_string(i % 40);
    } else {
      d.kind = model::DeviceKind::Native;
      d.class_name = natives[i % 5];
    }
    m.devices.push_back(d);
  }
  for (int i = 0; i < kTracks; ++i) {
    // One clip per track under the track's own number, so a use's clip_idx of i % kTracks points
    // at a clip that exists.
    model::Clip c;
    c.idx = static_cast<std::size_t>(i);
    c.track_idx = static_cast<std::size_t>(i);
    m.clips.push_back(c);
  }
  for (int i = 0; i < kUses; ++i) {
    model::SampleUse u;
    // Path, size and CRC derive from s alone, so repeated uses describe one identical file: use
    // 2500 has s = 0 and matches use 0.
    const int s = i % kDistinctSamples;
    u.file.path = "/Users/me/Samples/Pack " + std::to_string(s % 50) + "/Hit " + std::to_string(s) + ".wav";
    u.file.original_file_size = 10000 + s;
    u.file.original_crc = s;
    u.clip_idx = static_cast<std::size_t>(i % kTracks);
    u.role.kind = model::SampleRole::Kind::Clip;
    u.resolution = model::Resolution{};
    u.resolution->path = *u.file.path;
    // Marked as found though no such file is written here; the path is only text.
    u.resolution->exists = true;
    u.resolution->method = model::ResolveMethod::absolute;
    m.sample_uses.push_back(u);
  }
  return m;
}

void populate(SQLite::Database& db, int projects) {
  db.exec("BEGIN");
  SQLite::Statement p(db, "INSERT INTO projects(root_path, name, status, scanned_at, engine_version, track_count) "
                          "VALUES (?1, ?2, 'ok', 0, '0.1.0', 12)");
  SQLite::Statement t(db, "INSERT INTO tracks(project_id, idx, kind, name, device_count, clip_count) "
                          "VALUES (?1, ?2, 'audio', 'T', 2, 4)");
  for (int i = 0; i < projects; ++i) {
    p.bind(1, "/Users/me/Music/Old " + std::to_string(i) + " Project");
    p.bind(2, "Old " + std::to_string(i));
    p.exec();
    p.reset();
    // Read before the track inserts below, since each of those changes the connection's last row
    // id.
    const auto id = db.getLastInsertRowid();
    for (int k = 0; k < 12; ++k) {
      t.bind(1, static_cast<int64_t>(id));
      t.bind(2, k);
      t.exec();
      // SQLite refuses new bindings on a statement that has been stepped and not reset. Bound
      // values outlive the reset, so each parameter is bound anew on the next round.
      t.reset();
    }
  }
  db.exec("COMMIT");
}

// The same numbers of rows, one prepared statement per table, in one
// transaction that is rolled back afterwards.
void bare(SQLite::Database& db, std::int64_t project_id) {
  db.exec("BEGIN");
  SQLite::Statement t(db, "INSERT INTO tracks(project_id, idx, kind, name, device_count, clip_count) "
                          "VALUES (?1, ?2, 'audio', ?3, 3, 1)");
  for (int i = 0; i < kTracks; ++i) {
    t.bind(1, static_cast<int64_t>(project_id));
    t.bind(2, i);
    t.bind(3, "Track " + std::to_string(i));
    t.exec();
    t.reset();
  }
  SQLite::Statement d(db, "INSERT INTO devices(project_id, track_idx, idx, class, kind) VALUES (?1, ?2, ?3, ?4, 'native')");
  for (int i = 0; i < kDevices; ++i) {
    d.bind(1, static_cast<int64_t>(project_id));
    d.bind(2, i % kTracks);
    d.bind(3, i);
    d.bind(4, "Eq8");
    d.exec();
    d.reset();
  }
  SQLite::Statement s(db, "INSERT INTO samples(identity, file_name, exists_on_disk) VALUES (?1, ?2, 1)");
  for (int i = 0; i < kDistinctSamples; ++i) {
    s.bind(1, "bare:" + std::to_string(i));
    s.bind(2, "Hit " + std::to_string(i) + ".wav");
    s.exec();
    s.reset();
  }
  // The samples were inserted one after another in this transaction, so their ids are consecutive:
  // if the last is 12500, the first is 10001. This must be read before the sample_uses inserts
  // move the last row id on.
  const auto first = db.getLastInsertRowid() - kDistinctSamples + 1;
  SQLite::Statement u(db, "INSERT INTO sample_uses(sample_id, project_id, track_idx, role, raw_path, exists_on_disk, "
                          "resolve_method) VALUES (?1, ?2, ?3, 'clip', ?4, 1, 'absolute')");
  for (int i = 0; i < kUses; ++i) {
    u.bind(1, static_cast<int64_t>(first + i % kDistinctSamples));
    u.bind(2, static_cast<int64_t>(project_id));
    u.bind(3, i % kTracks);
    u.bind(4, "/Users/me/Samples/Hit " + std::to_string(i % kDistinctSamples) + ".wav");
    u.exec();
    u.reset();
  }
  // Undoing the rows lets the next repetition insert the same "bare:" identities into a library of
  // unchanged size. The measured time therefore holds the preparing, the inserts and the rollback,
  // but no commit.
  db.exec("ROLLBACK");
}

double median_s(const std::function<void()>& run, int reps) {
  std::vector<double> times;
  for (int r = 0; r < reps; ++r) {
    const auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  // With 7 runs this is the fourth fastest; with an even number it is the upper of the middle two.
  // reps must be at least 1, or there is no element to return.
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, so such an argument means no existing projects
  // here and a single repetition below.
  const int projects = argc > 1 ? std::max(0, std::atoi(argv[1])) : 3000;
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  testing_support::TempDir tmp;
  auto lib = library::Library::open(tmp / "library.db");
  // The same library whose log writes go to the file system one by one.
  library::detail::set_log_write_gathering(false);
  auto plain = library::Library::open(tmp / "plain.db");
  // The switch names no library, so it is turned off only around the opening of plain and is on
  // again before either library is filled.
  library::detail::set_log_write_gathering(true);
  for (auto* l : {&lib, &plain}) {
    if (!*l) {
      std::fprintf(stderr, "%s\n", l->error().message().c_str());
      return 1;
    }
    populate((*l)->conn(), projects);
  }

  const model::ProjectModel m = large_model();
  als_core::project::ProjectFolder folder;
  folder.root_path = "/Users/me/Music/Big Project";
  folder.name = "Big";
  folder.main_set = als_core::project::SetFile{.path = folder.root_path + "/Big.als", .file_name = "Big.als",
                                               .size = 1, .mtime = 1, .status = {}, .backup_stamp = {}};
  const auto catalog = plugin_db::catalog::PluginCatalog::from_parts(nullptr, {}, {}, false);
  // The request holds plain pointers to m, folder and catalog, which must outlive the timed writes
  // below.
  library::write::ProjectWrite request;
  request.status = "ok";
  request.project_model = &m;
  request.project_folder = &folder;
  request.plugin_catalogue = &catalog;
  request.live_found = true;

  bool ok = true;
  // Only the first repetition meets a library without this project; later ones find its root path
  // already stored, so the default median mostly reflects rewriting. After a failure the && skips
  // the remaining writes, leaving times that mean nothing, which the exit status reports.
  const double write_s = median_s([&] { ok = ok && library::write::upsert_project(*lib, request, 1).has_value(); }, reps);
  const double plain_s =
      median_s([&] { ok = ok && library::write::upsert_project(*plain, request, 1).has_value(); }, reps);
  const double bare_s = median_s([&] { bare(lib->conn(), 1); }, reps);
  // 300 + 900 + 6000 + 2500 = 9700, the rows bare() inserts. The model's 300 clips are not
  // counted.
  const int rows = kTracks + kDevices + kUses + kDistinctSamples;
  // gathered_gain divides the plain time by the gathered one, so a value above 1 means gathering
  // was faster: 0.30 s against 0.20 s prints 1.500.
  std::printf("{\"rows\":%d,\"existing_projects\":%d,\"write_s\":%.6f,\"bare_s\":%.6f,\"ratio\":%.2f,"
              "\"plain_log_write_s\":%.6f,\"gathered_gain\":%.3f}\n",
              rows, projects, write_s, bare_s, write_s / bare_s, plain_s, plain_s / write_s);
  return ok ? 0 : 1;
}

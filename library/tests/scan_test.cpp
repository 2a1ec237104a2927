// The scan: host facts, the journal, the pipeline through its parse seam, and
// one scan of generated Live Sets end to end.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <thread>

#include "fixtures.hpp"
#include "als_core/resolve/indexes.hpp"
#include "als_core/resolve/resolution.hpp"
#include "als_core/resolve/roots.hpp"
#include "library/analysis/analysis.hpp"
#include "library/playlists/playlists.hpp"
#include "library/query/meta.hpp"
#include "library/scan/scan.hpp"
#include "library/scan/write.hpp"
#include "library/scan/tail_inputs.hpp"
#include "library/scan/write.hpp"
#include "platform/host.hpp"
#include "plugin_db/scan_db.hpp"
#include "sample_analysis/classify.hpp"
#include "sample_analysis/taxonomy.hpp"
#include "sample_analysis/tokens.hpp"
#include "testing/audio.hpp"
#include "testing/fs_hooks.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

namespace {

using library::Library;
using library_test::scalar;
using library_test::text;
namespace scan = library::scan;
namespace model = als_core::model;
using testing_support::TempDir;

struct HostValues {
  explicit HostValues(std::map<std::string, std::uint64_t> v) {
    platform::host::set_values_for_tests([v](std::string_view name) -> std::optional<std::uint64_t> {
      if (const auto it = v.find(std::string(name)); it != v.end()) return it->second;
      return std::nullopt;
    });
  }
  ~HostValues() { platform::host::set_values_for_tests({}); }
};

TEST(ScanHost, CoresMemoryAndWorkers) {
  {
    HostValues v({{"hw.nperflevels", 2}, {"hw.perflevel0.physicalcpu", 6}, {"hw.physicalcpu", 10}});
    EXPECT_EQ(scan::performance_cores(), 6u);
    EXPECT_EQ(scan::background_jobs(), 3u);
  }
  {
    HostValues v({{"hw.nperflevels", 2}, {"hw.physicalcpu", 10}});
    EXPECT_EQ(scan::performance_cores(), 10u);
  }
  {
    HostValues v({{"hw.nperflevels", 1}, {"hw.perflevel0.physicalcpu", 6}, {"hw.physicalcpu", 8}});
    EXPECT_EQ(scan::performance_cores(), 8u);
  }
  {
    HostValues v({});
    EXPECT_EQ(scan::performance_cores(), 1u);
    EXPECT_EQ(scan::background_jobs(), 1u);
    EXPECT_EQ(scan::available_memory(), std::nullopt);
  }
  for (std::uint64_t level : {0u, 101u}) {
    HostValues v({{"hw.memsize", 16000000000}, {"kern.memorystatus_level", level}});
    EXPECT_EQ(scan::available_memory(), 4000000000u);
  }
  {
    HostValues v({{"hw.memsize", 16000000000}, {"kern.memorystatus_level", 30}});
    EXPECT_EQ(scan::available_memory(), 4800000000u);
  }
  EXPECT_EQ(scan::worker_count(0, 8, std::nullopt), 1u);
  EXPECT_EQ(scan::worker_count(3, 8, 1), 3u);
  EXPECT_EQ(scan::worker_count(std::nullopt, 8, std::nullopt), 8u);
  EXPECT_EQ(scan::worker_count(std::nullopt, 8, 500ull * 1048576), 1u);
  // (4 GB / 2 - 250 MiB) / 236 MiB = 7
  EXPECT_EQ(scan::worker_count(std::nullopt, 16, 4000000000ull), 7u);
  EXPECT_EQ(scan::worker_count(std::nullopt, 4, 4000000000ull), 4u);
  // The real machine answers something sensible.
  EXPECT_GE(scan::performance_cores(), 1u);
}

TEST(ScanHost, SystemFoldersUnderRoots) {
  const std::filesystem::path home = "/home/u";
  EXPECT_EQ(scan::system_folders_under({home}, home, std::nullopt), (std::vector<std::filesystem::path>{"/home/u/Library"}));
  EXPECT_TRUE(scan::system_folders_under({"/home/u/Library"}, home, std::nullopt).empty());
  EXPECT_EQ(scan::system_folders_under({home}, home, std::filesystem::path("/home/u/Library/Application Support/Q")),
            (std::vector<std::filesystem::path>{"/home/u/Library"}));
  EXPECT_EQ(scan::system_folders_under({"/"}, home, std::filesystem::path("/data/q")),
            (std::vector<std::filesystem::path>{"/home/u/Library", "/data/q"}));
}

TEST(ScanHost, FinishedHint) {
  TempDir dir;
  dir.mkdir("Music/Night Drive Project");
  als_core::project::ProjectFolder f;
  f.root_path = (dir / "Music/Night Drive Project").string();
  f.name = "Night Drive";
  scan::DirCache cache;
  EXPECT_FALSE(scan::finished_hint_cached(cache, f));
  dir.write("Music/NIGHT DRIVE final.txt", "");
  dir.write("Music/Night Drive Project/Sub/night drive.wav", "");
  scan::DirCache fresh;
  EXPECT_FALSE(scan::finished_hint_cached(fresh, f));
  dir.write("Music/night drive (master).WAV", "");
  scan::DirCache third;
  EXPECT_TRUE(scan::finished_hint_cached(third, f));
}

TEST(ScanGate, OnePermitAtATime) {
  scan::Gate gate(1);
  std::atomic<int> inside{0}, most{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      auto permit = gate.acquire();
      most = std::max(most.load(), ++inside);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      --inside;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);
}

// A tree of project folders whose sets carry only the gzip signature: the
// parse seam decides what each one holds.
struct PipelineFixture : ::testing::Test {
  TempDir dir;
  testing_support::ScopedEnv home{"HOME", (dir / "home").string()};
  // On a file, as the program keeps it: the upkeep then reads on connections of its own too.
  Library lib = std::move(Library::open(dir / "library.db").value());
  plugin_db::catalog::PluginCatalog catalog = plugin_db::catalog::PluginCatalog::from_parts(nullptr, {}, {}, false);
  std::atomic<bool> cancel{false};
  std::mutex m;
  std::vector<std::string> parsed_names;
  std::set<std::thread::id> worker_threads;

  std::filesystem::path project(const std::string& name, std::size_t size = 64) {
    const auto folder = dir / "Music" / (name + " Project");
    dir.write(folder / (name + ".als"), std::string("\x1f\x8b", 2) + std::string(size, 'x'));
    return folder;
  }
  scan::Seams seams() {
    return {.parse = [this](const als_core::project::ProjectFolder& f)
                -> std::variant<model::ProjectModel, std::string> {
      std::lock_guard lock(m);
      parsed_names.push_back(f.name);
      worker_threads.insert(std::this_thread::get_id());
      if (f.name == "Broken") return std::string("not a Live Set: ") + f.main_set->path;
      model::ProjectModel mm;
      // "Large" holds a large project's rows, its last track named "Last".
      for (std::size_t i = 0; i < (f.name == "Large" ? 1500u : 1u); ++i) {
        model::Track t;
        t.idx = i;
        t.name = i == 1499 ? "Last" : f.name;
        mm.tracks.push_back(t);
      }
      return mm;
    }};
  }
  scan::ScanOptions options() {
    scan::ScanOptions o;
    o.roots = {dir / "Music"};
    o.jobs = 2;
    return o;
  }
  std::expected<scan::ScanReport, library::LibraryError> run(const scan::ScanOptions& o,
                                                             const scan::ProgressFn& progress = {}) {
    parsed_names.clear();
    return scan::scan(lib, catalog, o, cancel, progress, seams());
  }
  // A rescan of a library whose projects are all unchanged: whether it left
  // the curation out.
  bool rescan_skips_curation() {
    const auto r = run(options());
    EXPECT_TRUE(r) << r.error().message();
    if (!r) return false;
    EXPECT_EQ(r->parsed, 0u);
    return r->curation_skipped;
  }
};

TEST_F(PipelineFixture, WritesParsesSkipsAndMarks) {
  project("Alpha", 500);
  project("Beta", 5000);
  project("Broken");
  dir.mkdir("Music/Empty Project/Ableton Project Info");
  std::vector<std::string> phases;
  const auto r = run(options(), [&](const scan::ScanProgress& p) { phases.push_back(std::string(p.phase)); });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->parsed, 2u);
  EXPECT_EQ(r->failed, 1u);
  EXPECT_EQ(r->issues, 1u);
  EXPECT_EQ(parsed_names.size(), 3u);
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "parse"), 4);
  EXPECT_EQ(phases.front(), "discover");
  auto& db = lib.conn();
  EXPECT_EQ(text(db, "SELECT status || ' ' || error FROM projects WHERE name = 'Broken'").substr(0, 19),
            "error not a Live Se");
  EXPECT_EQ(text(db, "SELECT kind FROM scan_issues"), "parse");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM tracks"), 2);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM scan_roots WHERE last_scan_at IS NOT NULL"), 1);
  EXPECT_EQ(scalar(db, "SELECT parsed FROM scan_log"), 2);
  EXPECT_FALSE(worker_threads.contains(std::this_thread::get_id()));

  // Unchanged projects are not parsed again; the broken one is, as its
  // failure is none of the reader's refusals by its limits.
  auto again = run(options());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->skipped_unchanged, 2u);
  EXPECT_EQ(again->failed, 1u);
  EXPECT_EQ(parsed_names, std::vector<std::string>{"Broken"});
  EXPECT_EQ(text(db, "SELECT status FROM projects WHERE name = 'Broken'"), "error");
  auto forced = options();
  forced.force = true;
  EXPECT_EQ(run(forced)->skipped_unchanged, 0u);
  EXPECT_EQ(parsed_names.size(), 3u);

  // A vanished folder is marked missing; one under a left-out root is not.
  std::filesystem::remove_all(dir / "Music/Alpha Project");
  auto left_out = options();
  left_out.left_out_roots = {dir / "Music"};
  EXPECT_EQ(run(left_out)->missing, 0u);
  EXPECT_EQ(run(options())->missing, 1u);
  EXPECT_EQ(text(db, "SELECT status FROM projects WHERE name = 'Alpha'"), "missing");
}

// A gzip bomb in a project folder: a set's first elements, then tens of
// megabytes of one byte that compress to kilobytes. The scan refuses it soon
// after it starts inflating, by its ratio, and does not read it again while
// its file stays as it was; a changed file is read again.
TEST_F(PipelineFixture, AGzipBombIsRefusedEarlyAndNotReadAgainWhileUnchanged) {
  const auto set = dir / "Music" / "Bomb Project" / "Bomb.als";
  const auto write_bomb = [&](std::size_t mib) {
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ableton MajorVersion=\"5\" MinorVersion=\"11.0_433\" "
        "Creator=\"Ableton Live 11.3.4\"><LiveSet><Bomb>";
    doc.append(mib << 20, ' ');
    doc += "</Bomb></LiveSet></Ableton>";
    testing_support::write_gzip(set, doc);
  };
  write_bomb(24);
  const auto roots = als_core::resolve::ResolveRoots::for_project(".");
  const auto presets = als_core::resolve::PresetIndex::build(roots);
  int reads = 0;
  std::string refusal;
  const scan::Seams counting{.parse = [&](const als_core::project::ProjectFolder& f)
                                  -> std::variant<model::ProjectModel, std::string> {
    ++reads;
    auto out = scan::read_project(f, roots, presets);
    if (const auto* e = std::get_if<std::string>(&out)) refusal = *e;
    return out;
  }};
  const auto scan_once = [&](bool force = false) {
    auto o = options();
    o.force = force;
    return scan::scan(lib, catalog, o, cancel, {}, counting);
  };

  const auto first = scan_once();
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(first->failed, 1u);
  EXPECT_NE(refusal.find("times its compressed size"), std::string::npos) << refusal;
  // Cut at the first refill of the reader's buffer past the point where
  // the ratio is first asked: it says how far it inflated.
  const auto at = refusal.find('(');
  ASSERT_NE(at, std::string::npos) << refusal;
  EXPECT_LE(std::stoull(refusal.substr(at + 1)), scan::kSetInflateRatioFrom + (1u << 20)) << refusal;
  EXPECT_EQ(text(lib.conn(), "SELECT status FROM projects"), "error");
  EXPECT_EQ(text(lib.conn(), "SELECT error FROM projects"), refusal);

  for (int round = 0; round < 2; ++round) {
    const auto again = scan_once();
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->skipped_unchanged, 1u);
    EXPECT_EQ(again->failed, 0u);
  }
  EXPECT_EQ(reads, 1);

  write_bomb(25);
  ASSERT_TRUE(scan_once());
  EXPECT_EQ(reads, 2);
  ASSERT_TRUE(scan_once(true));
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(text(lib.conn(), "SELECT status FROM projects"), "error");
}

// A set whose read failed for a passing reason (here the file layer refuses
// its lookup once, as a drive that hiccups or a file a sync client holds)
// is read again at the next scan although its file is unchanged, and once
// read it is skipped like any other.
TEST_F(PipelineFixture, ASetWhoseReadFailedOnceIsReadAtTheNextScan) {
  const auto set = testing_support::write_gzip(
      dir / "Music" / "Flaky Project" / "Flaky.als",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ableton MajorVersion=\"5\" MinorVersion=\"11.0_433\" "
      "Creator=\"Ableton Live 11.3.4\"><LiveSet><Tracks /></LiveSet></Ableton>");
  const auto roots = als_core::resolve::ResolveRoots::for_project(".");
  const auto presets = als_core::resolve::PresetIndex::build(roots);
  std::atomic<int> reads{0};
  const scan::Seams flaky{.parse = [&](const als_core::project::ProjectFolder& f)
                               -> std::variant<model::ProjectModel, std::string> {
    if (++reads > 1) return scan::read_project(f, roots, presets);
    const testing_support::FsHookScope scope(testing_support::fail_where(
        platform::fs::Op::Stat, EIO, [&](const std::filesystem::path& p) { return p == set; }));
    return scan::read_project(f, roots, presets);
  }};
  auto& db = lib.conn();
  const auto first = scan::scan(lib, catalog, options(), cancel, {}, flaky);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->failed, 1u);
  EXPECT_EQ(text(db, "SELECT status FROM projects"), "error");
  EXPECT_NE(text(db, "SELECT error FROM projects").find("Input/output error"), std::string::npos)
      << text(db, "SELECT error FROM projects");

  const auto second = scan::scan(lib, catalog, options(), cancel, {}, flaky);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(reads.load(), 2);
  EXPECT_EQ(second->parsed, 1u);
  EXPECT_EQ(text(db, "SELECT status FROM projects"), "ok");

  const auto third = scan::scan(lib, catalog, options(), cancel, {}, flaky);
  ASSERT_TRUE(third) << third.error().message();
  EXPECT_EQ(reads.load(), 2);
  EXPECT_EQ(third->skipped_unchanged, 1u);
}

// A library scanned by a build that left Live 8 tracks unnamed: their
// projects are read once more, and only once, whatever their tracks hold. A
// library this build made never needs it: made with the one-off done, its
// first scan marks nothing (so neither can a kill during it) and its next
// reads nothing again.
TEST_F(PipelineFixture, Live8ProjectsWithUnnamedTracksAreReadOnceMore) {
  testing_support::LiveSetBuilder b = testing_support::LiveSetBuilder::live8();
  b.open("Tracks");
  b.xml().raw("<AudioTrack Id=\"3\">\n<Name><UserName Value=\"Tapping\" /><Annotation Value=\"\" /></Name>\n</AudioTrack>\n");
  b.open_live8_track("MidiTrack", 4, "").close();  // never named: stays blank
  b.close();
  b.write(dir / "Music" / "Old Project" / "Old.als");
  const auto roots = als_core::resolve::ResolveRoots::for_project(".");
  const auto presets = als_core::resolve::PresetIndex::build(roots);
  std::atomic<int> reads{0};
  const scan::Seams real{.parse = [&](const als_core::project::ProjectFolder& f)
                              -> std::variant<model::ProjectModel, std::string> {
    ++reads;
    return scan::read_project(f, roots, presets);
  }};
  auto& db = lib.conn();
  const auto scan_once = [&] {
    const auto r = scan::scan(lib, catalog, options(), cancel, {}, real);
    ASSERT_TRUE(r) << r.error().message();
  };
  const auto marked = [&] { return text(db, "SELECT count(*) FROM projects WHERE engine_version LIKE '%+reread%'"); };
  EXPECT_EQ(text(db, "SELECT value FROM meta WHERE key = 'live8_track_names_read'"), "on");
  scan_once();
  EXPECT_EQ(marked(), "0");
  scan_once();
  ASSERT_EQ(text(db, "SELECT group_concat(name, '|') FROM (SELECT name FROM tracks ORDER BY idx)"), "Tapping|");
  EXPECT_EQ(reads.load(), 1);
  // As an earlier build left it: the names blank, the one-off not yet run.
  db.exec("UPDATE tracks SET name = ''");
  db.exec("DELETE FROM meta WHERE key = 'live8_track_names_read'");
  scan_once();  // unchanged: skipped, then marked
  EXPECT_EQ(reads.load(), 1);
  EXPECT_EQ(marked(), "1");
  scan_once();
  EXPECT_EQ(reads.load(), 2);
  EXPECT_EQ(text(db, "SELECT group_concat(name, '|') FROM (SELECT name FROM tracks ORDER BY idx)"), "Tapping|");
  for (int i = 0; i < 2; ++i) scan_once();
  EXPECT_EQ(reads.load(), 2);
}

// Earlier builds left the row of a sample whose last use went to another row
// reading on disk, whatever became of its file: the first scan here settles
// each such row from its path, once; a row whose file is there stays on disk.
TEST_F(PipelineFixture, RowsLeftWithoutUsesReadTheirFilesOnce) {
  project("Alpha");
  const auto here = dir / "Samples" / "Here.wav";
  dir.write(here, "RIFF");
  auto& db = lib.conn();
  SQLite::Statement add(
      db, "INSERT INTO samples(identity, file_name, resolved_path, exists_on_disk) VALUES (?1, ?2, ?3, 1)");
  for (const auto& path : {here, dir / "Samples" / "Gone.wav"}) {
    add.reset();
    add.bind(1, "path:" + path.string());
    add.bind(2, path.filename().string());
    add.bind(3, path.string());
    add.exec();
  }
  const auto presence = [&] {
    return text(db,
                "SELECT group_concat(file_name || ' ' || exists_on_disk, '|') FROM (SELECT * FROM samples ORDER BY id)");
  };
  const auto r = run(options());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(presence(), "Here.wav 1|Gone.wav 0");
  EXPECT_EQ(text(db, "SELECT value FROM meta WHERE key = 'stranded_sample_presence_settled'"), "on");
  // Done once: what the writer leaves from now on is settled as it writes.
  db.exec("UPDATE samples SET exists_on_disk = 1");
  ASSERT_TRUE(run(options()));
  EXPECT_EQ(presence(), "Here.wav 1|Gone.wav 1");
}

// Samples a set stops naming keep what holds them: a playlist item, or one
// of the producer's marks, each of them alone. Each later scan pass, forced
// or not, reads their files again: a file that left reads missing, one put
// back reads on disk, and so does one whose drive was away when its last use
// went and has come back; listing their playlist does the same at once.
TEST_F(PipelineFixture, RowsThatOnlyMarksOrAPlaylistHoldReadTheirFilesEachPass) {
  project("Alpha");
  const auto samples = dir / "Samples";
  const auto drive = dir / "Volumes" / "Drive";
  struct Held {
    std::string name;
    std::filesystem::path file;
  };
  const std::vector<Held> held{{"listed", samples / "Listed.wav"},   {"starred", samples / "Starred.wav"},
                               {"hidden", samples / "Hidden.wav"},   {"noted", samples / "Noted.wav"},
                               {"tagged", samples / "Tagged.wav"},   {"labelled", samples / "Labelled.wav"},
                               {"example", samples / "Example.wav"}, {"pinned", samples / "Pinned.wav"},
                               {"on a drive", drive / "Away.wav"}};
  for (const auto& h : held) dir.write(h.file, "RIFF");
  std::atomic<bool> named{true};
  const scan::Seams s{.parse = [&](const als_core::project::ProjectFolder&)
                          -> std::variant<model::ProjectModel, std::string> {
    model::ProjectModel mm;
    if (!named) return mm;
    for (std::size_t i = 0; i < held.size(); ++i) {
      model::SampleUse u;
      u.file.path = held[i].file.string();
      u.role.kind = model::SampleRole::Kind::Clip;
      u.idx = i;
      u.resolution = als_core::resolve::check(held[i].file, model::ResolveMethod::absolute).value_or(model::Resolution{});
      mm.sample_uses.push_back(u);
    }
    return mm;
  }};
  auto& db = lib.conn();
  const auto pass = [&](bool force, library::write::PresenceLookup lookup = {}) {
    auto o = options();
    o.force = force;
    o.presence_lookup = std::move(lookup);
    const auto r = scan::scan(lib, catalog, o, cancel, {}, s);
    ASSERT_TRUE(r) << r.error().message();
  };
  pass(true);
  ASSERT_EQ(scalar(db, "SELECT count(*) FROM samples WHERE exists_on_disk = 1"), static_cast<std::int64_t>(held.size()));
  const auto id_of = [&](const Held& h) {
    SQLite::Statement q(db, "SELECT id, identity FROM samples WHERE resolved_path = ?1");
    q.bind(1, h.file.string());
    EXPECT_TRUE(q.executeStep()) << h.file;
    return std::pair<std::int64_t, std::string>(q.getColumn(0).getInt64(), q.getColumn(1).getString());
  };
  const auto playlist = library::playlists::create_playlist(lib, library::playlists::PlaylistKind::sample, "Mine");
  ASSERT_TRUE(playlist) << playlist.error().message();
  for (const auto& h : held) {
    const auto [id, key] = id_of(h);
    const auto mark = [&, key = key](const char* sql) {
      SQLite::Statement m(db, sql);
      m.bind(1, key);
      m.exec();
    };
    if (h.name == "listed" || h.name == "on a drive") {
      const std::vector<std::int64_t> ids{id};
      ASSERT_TRUE(library::playlists::add_items(lib, playlist->id, ids));
    } else if (h.name == "pinned") {
      // Kept in a Curation by hand.
      db.exec("INSERT INTO playlists(kind, name, auto_key, created_at, updated_at) VALUES ('sample', 'Most used', "
              "'most_used', 0, 0) ON CONFLICT DO NOTHING");
      mark("INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at, pinned) SELECT "
           "p.id, s.id, s.identity, s.file_name, 0, 0, 1 FROM playlists p, samples s WHERE p.auto_key = 'most_used' "
           "AND s.identity = ?1 ON CONFLICT(playlist_id, entity_key) DO UPDATE SET pinned = 1");
    } else if (h.name == "starred") {
      mark("INSERT INTO user_marks(entity_type, entity_id, starred, updated_at) SELECT 'sample', id, 1, 0 FROM samples "
           "WHERE identity = ?1");
    } else if (h.name == "hidden") {
      mark("INSERT INTO user_marks(entity_type, entity_id, hidden, updated_at) SELECT 'sample', id, 1, 0 FROM samples "
           "WHERE identity = ?1");
    } else if (h.name == "noted") {
      mark("INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at) VALUES ('sample', ?1, 'mine', 0, 0)");
    } else if (h.name == "tagged") {
      mark("INSERT INTO sample_tags(entity_key, slug, tier, source, engine_version, computed_at) VALUES (?1, 'mine', "
           "'user', 'user', '1', 0)");
    } else if (h.name == "labelled") {
      mark("INSERT INTO sample_label_overrides(entity_key, axis, value, updated_at) VALUES (?1, 'family', 'drums', 0)");
    } else {
      mark("INSERT INTO sorter_examples(entity_key, family, verdict, created_at) VALUES (?1, 'vocal', 'is', 0)");
    }
  }
  const auto presence = [&](const Held& h) {
    SQLite::Statement q(db, "SELECT exists_on_disk FROM samples WHERE id = ?1");
    q.bind(1, static_cast<int64_t>(id_of(h).first));
    EXPECT_TRUE(q.executeStep());
    return q.getColumn(0).getInt64();
  };
  const auto expect_all = [&](std::int64_t want, const std::string& when) {
    for (const auto& h : held) EXPECT_EQ(presence(h), want) << h.name << ", " << when;
  };

  // The set stops naming them, every file gone and the drive away.
  for (const auto& h : held)
    if (h.file.parent_path() != drive) std::filesystem::remove(h.file);
  std::filesystem::rename(drive, dir / "Volumes" / "Drive away");
  named = false;
  pass(true);
  expect_all(0, "gone");
  ASSERT_EQ(scalar(db, "SELECT count(*) FROM sample_uses"), 0);

  // Back, drive and all; no set changed, so an unforced pass parses nothing.
  // A pass whose lookups get no answer in time (a drive that hangs) leaves
  // every row as it was, for the next.
  std::filesystem::rename(dir / "Volumes" / "Drive away", drive);
  for (const auto& h : held) dir.write(h.file, "RIFF");
  pass(false, [](const std::vector<std::string>&, const library::write::PresenceRound&) {});
  expect_all(0, "back, no lookup answered");
  // Answered in rounds, as drives side by side answer: every round is written.
  pass(false, [](const std::vector<std::string>& paths, const library::write::PresenceRound& round) {
    std::vector<library::write::PresenceAnswer> answers;
    for (std::size_t i = 0; i < paths.size(); ++i) answers.push_back({i, library::write::present_on_disk(paths[i])});
    const std::span all(answers);
    round(all.first(all.size() / 2));
    round(all.subspan(all.size() / 2));
  });
  expect_all(1, "back, answered in two rounds");
  for (const auto& h : held) std::filesystem::remove(h.file);
  pass(true);
  expect_all(0, "gone again");
  for (const auto& h : held) dir.write(h.file, "RIFF");
  pass(false);
  expect_all(1, "back, unforced");
  for (const auto& h : held) std::filesystem::remove(h.file);
  pass(true);
  expect_all(0, "gone again, forced");

  // A playlist's rows are its own items, and only them, read whole; a round
  // writes only the rows it answers (a drive that gives no answer leaves its
  // rows as they were), and a row already as answered is left alone.
  for (const auto& h : held) dir.write(h.file, "RIFF");
  const auto rows = library::write::unused_rows_of_playlist(db, playlist->id);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 2u);
  std::vector<library::write::PresenceAnswer> answers;
  for (std::size_t i = 0; i < rows->size(); ++i) {
    EXPECT_EQ((*rows)[i].stored, 0);
    ASSERT_TRUE((*rows)[i].path);
    answers.push_back({i, library::write::present_on_disk(*(*rows)[i].path)});
  }
  EXPECT_EQ(library::write::record_presences(db, *rows, {}).value(), 0);
  expect_all(0, "not looked at");
  EXPECT_EQ(library::write::record_presences(db, *rows, std::span(answers).first(1)).value(), 1);
  EXPECT_EQ(library::write::record_presences(db, *rows, std::span(answers).subspan(1)).value(), 1);
  for (const auto& h : held)
    EXPECT_EQ(presence(h), h.name == "listed" || h.name == "on a drive" ? 1 : 0) << h.name << ", listed";
  EXPECT_EQ(library::write::record_presences(db, *rows, answers).value(), 0);
  pass(false);
  expect_all(1, "back, listed and unforced");
}

// The one-off re-read belongs to libraries of earlier builds: one that an
// earlier build brought to any schema version lacks the mark and gets it
// from its first scan here; one this build makes has it from its first step.
TEST(Live8Reread, ALibraryThisBuildMakesHasItDoneAndAnOlderOneDoesNot) {
  testing_support::TempDir tmp;
  {
    auto made = Library::open(tmp / "new.db");
    ASSERT_TRUE(made) << made.error().to_string();
    EXPECT_EQ(text(made->conn(), "SELECT value FROM meta WHERE key = 'live8_track_names_read'"), "on");
  }
  for (const int version : {1, 12, 31}) {
    const auto path = tmp / ("older-" + std::to_string(version) + ".db");
    library_test::build_at(path, version);
    {
      // As the earlier build's first step left it: no mark.
      auto raw = library_test::raw(path);
      raw.exec("DELETE FROM meta WHERE key = 'live8_track_names_read'");
    }
    auto lib = Library::open(path);
    ASSERT_TRUE(lib) << lib.error().to_string();
    EXPECT_EQ(text(lib->conn(), "SELECT count(*) FROM meta WHERE key = 'live8_track_names_read'"), "0")
        << "schema " << version;
    lib->conn().exec(
        "INSERT INTO projects(root_path, name, status, scanned_at, engine_version, live_version) "
        "VALUES ('/p', 'p', 'ok', 0, '0.1.0', 'Ableton Live 8.2.2')");
    lib->conn().exec(
        "INSERT INTO tracks(project_id, idx, kind, name, device_count, clip_count) SELECT id, 0, 'midi', '', 0, 0 "
        "FROM projects");
    auto marked = library::write::reread_live8_projects_once(lib->conn());
    ASSERT_TRUE(marked) << marked.error().to_string();
    EXPECT_EQ(*marked, 1) << "schema " << version;
    EXPECT_EQ(text(lib->conn(), "SELECT value FROM meta WHERE key = 'live8_track_names_read'"), "on");
  }
}

// Stored descriptor bytes on which the weights the classifier once shipped
// with (inputs 0, 18 and 30 and the biases only) gave a form and a family,
// and this build's table gives another family; with those old verdicts as
// (value, confidence) pairs.
struct ZeroTableCase {
  std::vector<std::uint8_t> bytes;
  std::size_t form = 0, family = 0;
  float form_conf = 0, family_conf = 0;
};

std::optional<ZeroTableCase> zero_table_case() {
  namespace classify = sample_analysis::classify;
  namespace dsp = sample_analysis::dsp;
  const auto zero_verdict = [](const classify::Model& m, const dsp::Descriptors& raw, std::size_t highest)
      -> std::optional<std::pair<std::size_t, float>> {
    std::vector<classify::Row> rows(m.rows.begin(), m.rows.end());
    for (auto& row : rows)
      for (std::size_t i = 0; i < dsp::kDescriptorCount; ++i)
        if (i != 0 && i != 18 && i != 30) row[i] = 0.0f;
    const auto p = classify::probabilities_at(raw, dsp::kMeans, dsp::kScales, rows, rows.size(), m.temperature);
    const auto k = classify::accepted_class(p, m.floors, highest, 0.7f, 0.25f);
    if (!k) return std::nullopt;
    return std::pair{*k, p[*k]};
  };
  std::uint32_t seed = 15106;
  for (int attempt = 0; attempt < 20000; ++attempt) {
    dsp::StoredDescriptors stored{};
    for (auto& b : stored) {
      seed = seed * 1664525u + 1013904223u;
      b = static_cast<std::int8_t>(static_cast<int>((seed >> 24) % 161) - 80);
    }
    const auto raw = classify::restored(stored);
    const auto form = zero_verdict(classify::form_model(), raw, 2);
    const auto family = zero_verdict(classify::family_model(), raw, 6);
    if (!form || !family) continue;
    const auto now = classify::family(raw);
    if (now && static_cast<std::size_t>(now->value) == family->first) continue;
    ZeroTableCase c{{}, form->first, family->first, form->second, family->second};
    for (const auto b : stored) c.bytes.push_back(static_cast<std::uint8_t>(b));
    return c;
  }
  return std::nullopt;
}

// Labels an earlier build made with the classifier's first weights are made
// again once from the stored bytes, by a rescan that parses nothing and finds
// the fingerprint unchanged; nothing is analysed again, and a library this
// build made is not relabelled on every scan.
TEST_F(PipelineFixture, LabelsOfAnEarlierClassifierTableAreMadeAgainOnce) {
  const auto old = zero_table_case();
  ASSERT_TRUE(old) << "no descriptors on which the two tables differ";
  project("Alpha");
  auto& db = lib.conn();
  const auto noted = [&] { return text(db, "SELECT value FROM meta WHERE key = 'sample_labels.classifier_table'"); };
  const std::string identity(sample_analysis::classify::table_identity());

  ASSERT_TRUE(run(options()));
  EXPECT_EQ(noted(), identity);  // a new library notes the table
  EXPECT_TRUE(rescan_skips_curation());
  db.exec("DELETE FROM meta WHERE key = 'sample_labels.classifier_table'");
  EXPECT_TRUE(rescan_skips_curation()) << "nothing analysed: no verdict of another table";
  EXPECT_EQ(noted(), "<null>");

  db.exec("INSERT INTO samples(id, identity, file_name, resolved_path, duration_seconds, exists_on_disk) "
          "VALUES (1, 'k', 'qzx.wav', '/s/qzx.wav', 1.5, 1)");
  SQLite::Statement put(db,
                        "INSERT INTO sample_analysis(sample_id, analysis_version, analysed_at, status, features, "
                        "features_version) VALUES (1, ?1, 7, ?2, ?3, ?4)");
  put.bind(1, library::analysis::kAnalysisVersion);
  put.bind(2, library::analysis::kStatusOk);
  put.bind(3, old->bytes.data(), static_cast<int>(old->bytes.size()));
  put.bind(4, library::analysis::kFeaturesVersion);
  put.exec();
  EXPECT_FALSE(rescan_skips_curation());  // its inputs changed
  EXPECT_EQ(noted(), identity);
  const std::string columns =
      "SELECT quote(form) || ' ' || quote(round(form_conf, 5)) || ' ' || quote(form_source) || ' ' || "
      "quote(family) || ' ' || quote(round(family_conf, 5)) || ' ' || quote(family_source) || ' ' || "
      "quote(type_slug) FROM sample_labels WHERE sample_id = 1";
  const auto fitted = text(db, columns);
  const auto queue = [&] {
    return text(db, "SELECT group_concat(sample_id || ' ' || analysis_version || ' ' || analysed_at || ' ' || status "
                    "|| ' ' || hex(features) || ' ' || features_version, '|') FROM sample_analysis");
  };
  const auto queued = queue();

  // As the first table left the row, the same bytes read with its weights.
  const auto as_first_table_left_it = [&] {
    SQLite::Statement s(db,
                        "UPDATE sample_labels SET form = ?1, form_conf = ?2, form_source = 'dsp', family = ?3, "
                        "family_conf = ?4, family_source = 'dsp' WHERE sample_id = 1");
    s.bind(1, std::string(sample_analysis::taxonomy::text(static_cast<sample_analysis::taxonomy::Form>(old->form))));
    s.bind(2, static_cast<double>(old->form_conf));
    s.bind(3,
           std::string(sample_analysis::taxonomy::slug(static_cast<sample_analysis::taxonomy::Family>(old->family))));
    s.bind(4, static_cast<double>(old->family_conf));
    ASSERT_EQ(s.exec(), 1);
    ASSERT_NE(text(db, columns), fitted);
  };
  const char* marks[] = {"DELETE FROM meta WHERE key = 'sample_labels.classifier_table'",
                         "UPDATE meta SET value = '0000000000000000' WHERE key = 'sample_labels.classifier_table'"};
  for (const char* mark : marks) {
    as_first_table_left_it();
    db.exec(mark);
    EXPECT_FALSE(rescan_skips_curation()) << mark;
    EXPECT_EQ(text(db, columns), fitted) << mark;
    EXPECT_EQ(noted(), identity) << mark;
    EXPECT_TRUE(rescan_skips_curation()) << mark;  // once
    EXPECT_EQ(queue(), queued) << mark;
  }

  // A refresh that fails leaves the note unset, and the next scan tries again.
  as_first_table_left_it();
  db.exec(marks[0]);
  for (const char* event : {"INSERT", "UPDATE"})
    db.exec(std::string("CREATE TEMP TRIGGER refuse_") + event + " BEFORE " + event +
            " ON sample_labels BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_FALSE(run(options()));
  EXPECT_EQ(noted(), "<null>");
  db.exec("DROP TRIGGER refuse_INSERT");
  db.exec("DROP TRIGGER refuse_UPDATE");
  EXPECT_FALSE(rescan_skips_curation());
  EXPECT_EQ(text(db, columns), fitted);
  EXPECT_EQ(noted(), identity);
  EXPECT_TRUE(rescan_skips_curation());
  EXPECT_EQ(queue(), queued);
}

// A label read from its name by a reading before open hats could be written
// apart from their hat word ("Hihat Open" a closed hat), or filed in an open
// folder beside a hat folder ("Hats/Open/Hat 03"), is made again once, by a
// rescan that parses nothing and finds the fingerprint unchanged; nothing is
// analysed, and the next scans leave it be.
TEST_F(PipelineFixture, LabelsOfAnEarlierReadingOfNamesAreMadeAgainOnce) {
  project("Alpha");
  auto& db = lib.conn();
  const auto noted = [&] { return text(db, "SELECT value FROM meta WHERE key = 'sample_labels.name_reading'"); };
  const std::string reading(sample_analysis::tokens::reading_identity());

  ASSERT_TRUE(run(options()));
  EXPECT_EQ(noted(), reading);  // a new library notes the reading
  db.exec("DELETE FROM meta WHERE key = 'sample_labels.name_reading'");
  EXPECT_TRUE(rescan_skips_curation()) << "no label: none made by another reading";
  EXPECT_EQ(noted(), "<null>");

  db.exec("INSERT INTO samples(id, identity, file_name, resolved_path, duration_seconds, exists_on_disk) "
          "VALUES (1, 'h', 'Hihat Open Trad.wav', '/s/Hats/Hihat Open Trad.wav', 0.4, 1), "
          "(2, 'o', 'Hat 03.wav', '/s/Drums/Hats/Open/Hat 03.wav', 0.4, 1)");
  EXPECT_FALSE(rescan_skips_curation());  // its inputs changed
  EXPECT_EQ(noted(), reading);
  const std::string columns =
      "SELECT quote(family) || ' ' || quote(family_source) || ' ' || quote(type_slug) || ' ' || "
      "quote(round(type_conf, 5)) || ' ' || quote(type_source) FROM sample_labels ORDER BY sample_id";
  const auto labels = [&] {
    std::string out;
    for (SQLite::Statement s(db, columns); s.executeStep();) out += s.getColumn(0).getString() + "|";
    return out;
  };
  // The name's hat word and the folder's "Hats", each of the open hat.
  const std::string open_hat = "'drums' 'filename' 'hi_hat_open' 1.0 'filename'|";
  const std::string open_hats = open_hat + open_hat;
  EXPECT_EQ(labels(), open_hats);
  const auto analysed = [&] { return text(db, "SELECT count(*) FROM sample_analysis"); };
  const auto none_analysed = analysed();

  // As the earlier reading left the row.
  const auto as_the_earlier_reading_left_it = [&] {
    ASSERT_EQ(db.exec("UPDATE sample_labels SET type_slug = 'hi_hat_closed'"), 2);
  };
  const char* marks[] = {"DELETE FROM meta WHERE key = 'sample_labels.name_reading'",
                         "UPDATE meta SET value = '1' WHERE key = 'sample_labels.name_reading'",
                         "UPDATE meta SET value = '2' WHERE key = 'sample_labels.name_reading'"};
  for (const char* mark : marks) {
    as_the_earlier_reading_left_it();
    db.exec(mark);
    EXPECT_FALSE(rescan_skips_curation()) << mark;
    EXPECT_EQ(labels(), open_hats) << mark;
    EXPECT_EQ(noted(), reading) << mark;
    EXPECT_TRUE(rescan_skips_curation()) << mark;  // once
    EXPECT_EQ(analysed(), none_analysed) << mark;
  }
  // The classifier's note alone does not hold the labels back.
  EXPECT_EQ(text(db, "SELECT value FROM meta WHERE key = 'sample_labels.classifier_table'"),
            std::string(sample_analysis::classify::table_identity()));
}

// Which read failures the unchanged check keeps as refused: the reader's
// own refusals by its limits only, in the texts the reader gives them.
TEST(ScanRefusals, OnlyTheReadersLimitsAreRemembered) {
  EXPECT_TRUE(als_core::error::is_limit_refusal(
      "the set is damaged: it inflates to more than 100 times its compressed size (16777300 bytes from 9000)"));
  EXPECT_TRUE(als_core::error::is_limit_refusal(
      als_core::error::AlsError(als_core::error::TooLarge{als_core::error::kSetWhat, scan::kSetInflateCap}).message()));
  EXPECT_TRUE(als_core::error::is_limit_refusal(
      als_core::error::AlsError(als_core::error::TooLarge{als_core::error::kElementWhat, 100663296}).message()));
  for (const auto& passing : {
           als_core::error::AlsError(als_core::error::Io{"/m/a.als", als_core::error::IoError::from_errno(EIO)}),
           als_core::error::AlsError(als_core::error::Xml{"unexpected end of input"}),
           als_core::error::AlsError(als_core::error::NotAbletonSet{}),
       })
    EXPECT_FALSE(als_core::error::is_limit_refusal(passing.message())) << passing.message();
}

// When the system gives fewer parse workers than the scan asked for, the
// scan fails with its reason and returns: the workers that did start stop
// at their next set, and what they still send is taken, so none of them
// waits for room in a channel nobody reads. Then a scan with every worker
// writes every project.
TEST_F(PipelineFixture, AScanWhoseWorkersCannotAllStartEndsWithoutWaiting) {
  for (int i = 0; i < 40; ++i) project("P" + std::to_string(i));
  auto o = options();
  o.jobs = 4;
  auto s = seams();
  s.workers_started = 1;
  parsed_names.clear();
  const auto failed = scan::scan(lib, catalog, o, cancel, {}, s);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("scan thread pool"), std::string::npos) << failed.error().message();
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM projects"), 0);

  const auto whole = run(o);
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(whole->parsed, 40u);
}

// A rescan parses again exactly the projects whose set or stored row tells it
// to, whether it looks the stored projects up one by one (few folders) or
// reads them all at once (many).
TEST_F(PipelineFixture, UnchangedCheckAgreesForFewAndManyFolders) {
  for (const int n : {10, 70}) {
    const auto root = dir / ("Music " + std::to_string(n));
    auto write_set = [&](int i, std::size_t size) {
      dir.write(root / ("P" + std::to_string(i) + " Project") / ("P" + std::to_string(i) + ".als"),
                std::string("\x1f\x8b", 2) + std::string(size, 'x'));
    };
    for (int i = 0; i < n; ++i) write_set(i, 64);
    auto own = Library::in_memory().value();
    auto o = options();
    o.roots = {root};
    auto scan_own = [&] {
      parsed_names.clear();
      return scan::scan(own, catalog, o, cancel, {}, seams());
    };
    ASSERT_TRUE(scan_own());
    ASSERT_EQ(parsed_names.size(), static_cast<std::size_t>(n));

    // P0: the set grew. P1: the set was touched. The others, the stored row.
    write_set(0, 80);
    const auto p1 = root / "P1 Project" / "P1.als";
    std::filesystem::last_write_time(p1, std::filesystem::last_write_time(p1) + std::chrono::hours(1));
    auto& db = own.conn();
    db.exec("UPDATE projects SET status = 'missing' WHERE name = 'P2'");
    db.exec("UPDATE projects SET engine_version = 'older' WHERE name = 'P3'");
    db.exec("UPDATE projects SET main_set_path = NULL WHERE name = 'P4'");
    db.exec("UPDATE projects SET mtime = NULL WHERE name = 'P5'");
    db.exec("UPDATE projects SET root_path = root_path || ' (moved)' WHERE name = 'P6'");
    db.exec("UPDATE projects SET size = NULL WHERE name = 'P7'");
    const auto again = scan_own();
    ASSERT_TRUE(again) << again.error().message();
    auto names = parsed_names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7"})) << n;
    EXPECT_EQ(again->skipped_unchanged, static_cast<std::size_t>(n - 8)) << n;
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM set_files"), n) << n;
  }
}

// The longest run of statements a connection executes inside one
// transaction, counted from the connection's own trace; statements of
// triggers are part of the statement that fired them.
struct TransactionRuns {
  explicit TransactionRuns(sqlite3* db) : db_(db) { sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &TransactionRuns::on_statement, this); }
  ~TransactionRuns() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  static int on_statement(unsigned, void* self, void*, void* sql) {
    auto& runs = *static_cast<TransactionRuns*>(self);
    if (std::string_view(static_cast<const char*>(sql)).starts_with("--")) return 0;
    if (sqlite3_get_autocommit(runs.db_)) {
      runs.current = 0;
    } else {
      runs.longest = std::max(runs.longest, ++runs.current);
    }
    return 0;
  }
  sqlite3* db_;
  std::size_t current = 0, longest = 0;
};

// A producer's own write must never wait behind a whole rescan: the unchanged
// check commits in short batches, and set files that are as stored are not
// written again at all.
TEST_F(PipelineFixture, TheUnchangedCheckCommitsInShortBatches) {
  constexpr int kProjects = 200;
  for (int i = 0; i < kProjects; ++i) project("P" + std::to_string(i));
  ASSERT_TRUE(run(options()));
  auto& db = lib.conn();
  // Every project gains a backup: all their set-file rows change, while their
  // main sets do not, so the check itself has all the writing to do.
  for (int i = 0; i < kProjects; ++i) {
    const std::string name = "P" + std::to_string(i);
    dir.write(dir / "Music" / (name + " Project") / "Backup" / (name + " [2024-01-01 120000].als"),
              std::string("\x1f\x8b", 2) + "backup");
  }
  {
    TransactionRuns runs(db.getHandle());
    const auto again = run(options());
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->skipped_unchanged, static_cast<std::size_t>(kProjects));
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM set_files WHERE is_backup = 1"), kProjects);
    // At least three statements per project; all in one transaction they
    // would be 600 and more.
    EXPECT_LE(runs.longest, 200u);
  }
  // Nothing changed since: the rows stay the very same rows.
  const auto ids = text(db, "SELECT group_concat(id) FROM (SELECT id FROM set_files ORDER BY id)");
  ASSERT_TRUE(run(options()));
  EXPECT_EQ(text(db, "SELECT group_concat(id) FROM (SELECT id FROM set_files ORDER BY id)"), ids);
  // A row that no longer tells the file as it is gets written again.
  const auto size = scalar(db, "SELECT size FROM set_files WHERE file_name = 'P7.als'");
  db.exec("UPDATE set_files SET size = 1, backup_stamp = 'x' WHERE file_name = 'P7.als'");
  ASSERT_TRUE(run(options()));
  EXPECT_EQ(scalar(db, "SELECT size FROM set_files WHERE file_name = 'P7.als'"), size);
  EXPECT_EQ(scalar(db, "SELECT backup_stamp IS NULL FROM set_files WHERE file_name = 'P7.als'"), 1);
  // So does a value of a type the scan never stores, and a row gone.
  db.exec("UPDATE set_files SET mtime = 'soon' WHERE file_name = 'P8.als'");
  db.exec("DELETE FROM set_files WHERE file_name = 'P9.als'");
  ASSERT_TRUE(run(options()));
  EXPECT_EQ(text(db, "SELECT typeof(mtime) FROM set_files WHERE file_name = 'P8.als'"), "integer");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM set_files WHERE file_name = 'P9.als'"), 1);
}

TEST_F(PipelineFixture, LargestFirstAndTargetedScansKeepQuiet) {
  project("Small", 10);
  project("Large", 9000);
  project("Middle", 900);
  auto one = options();
  one.jobs = 1;
  ASSERT_TRUE(run(one));
  EXPECT_EQ(parsed_names, (std::vector<std::string>{"Large", "Middle", "Small"}));
  const auto logs = scalar(lib.conn(), "SELECT count(*) FROM scan_log");

  // A targeted rescan that finds nothing to do leaves no journal row.
  auto targeted = scan::ScanOptions::targeted(std::vector<std::filesystem::path>{dir / "Music/Small Project"});
  targeted.jobs = 1;
  const auto r = run(targeted);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->skipped_unchanged, 1u);
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM scan_log"), logs);
}

// With two workers or more, one takes the smallest sets first so that the
// writer has projects to write while the largest are still being read.
TEST_F(PipelineFixture, OneWorkerFeedsTheWriterSmallestFirst) {
  project("Small", 10);
  project("Large", 9000);
  project("Middle", 900);
  project("Larger", 5000);
  // Each worker's first set waits until both workers hold one, so which set
  // each took first does not depend on which thread started sooner.
  std::mutex gate;
  std::condition_variable both;
  int started = 0;
  std::map<std::thread::id, std::vector<std::string>> by_worker;
  auto s = seams();
  s.parse = [&, inner = s.parse](const als_core::project::ProjectFolder& f) {
    {
      std::unique_lock lock(gate);
      auto& mine = by_worker[std::this_thread::get_id()];
      mine.push_back(f.name);
      if (mine.size() == 1 && ++started <= 2) {
        both.notify_all();
        both.wait_for(lock, std::chrono::seconds(10), [&] { return started >= 2; });
      }
    }
    return inner(f);
  };
  parsed_names.clear();
  ASSERT_TRUE(scan::scan(lib, catalog, options(), cancel, {}, s));
  ASSERT_EQ(by_worker.size(), 2u);
  std::set<std::string> firsts;
  for (const auto& [worker, names] : by_worker) firsts.insert(names.front());
  EXPECT_EQ(firsts, (std::set<std::string>{"Large", "Small"}));
  EXPECT_EQ(parsed_names.size(), 4u);
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM projects WHERE status = 'ok'"), 4);
}

TEST_F(PipelineFixture, CancelledScanKeepsWhatItWrote) {
  // Enough projects that their writes cannot all share the first commit.
  constexpr int kProjects = 200;
  for (int i = 0; i < kProjects; ++i) project("P" + std::to_string(i), 100 + i);
  auto o = options();
  o.jobs = 1;
  const auto r = run(o, [&](const scan::ScanProgress& p) {
    if (p.phase == "parse" && p.done == 2) cancel = true;
  });
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->cancelled);
  EXPECT_GE(r->parsed, 2u);
  EXPECT_LT(r->parsed, static_cast<std::size_t>(kProjects));
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM projects"), static_cast<std::int64_t>(r->parsed));
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM projects p WHERE (SELECT count(*) FROM tracks t WHERE "
                               "t.project_id = p.id) <> 1"),
            0);
  EXPECT_EQ(scalar(lib.conn(), "SELECT cancelled FROM scan_log"), 1);
}

// The writer commits several projects at once, each in a savepoint of its
// own: a project whose write fails is undone alone and reported as a failure
// with its reason, while the projects around it are kept whole. When SQLite
// itself rolls the whole transaction back (as it may on a full disk), the
// projects of that batch are reported failed too, and nothing is counted twice.
TEST_F(PipelineFixture, AProjectWhoseWriteFailsIsUndoneWithinItsBatch) {
  constexpr int kProjects = 12;
  for (int i = 0; i < kProjects; ++i) project("P" + std::to_string(i), 100 + i);
  for (const std::string raise : {"ABORT", "ROLLBACK"}) {
    SCOPED_TRACE(raise);
    auto& db = lib.conn();
    db.exec("DELETE FROM projects");
    db.exec("DROP TRIGGER IF EXISTS temp.refuse_p5");
    db.exec("CREATE TEMP TRIGGER refuse_p5 BEFORE INSERT ON main.tracks WHEN NEW.name = 'P5' BEGIN SELECT RAISE(" +
            raise + ", 'refused for the test'); END");
    std::vector<std::size_t> done;
    const auto r = run(options(), [&](const scan::ScanProgress& p) {
      if (p.phase == "parse" && p.done > 0) done.push_back(p.done);
    });
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->parsed + r->failed, static_cast<std::size_t>(kProjects));
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM projects"), static_cast<std::int64_t>(r->parsed));
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM projects WHERE name = 'P5'"), 0);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM tracks"), static_cast<std::int64_t>(r->parsed));
    EXPECT_GE(scalar(db, "SELECT count(DISTINCT path) FROM scan_issues WHERE kind = 'db_error' AND scan_id = " +
                             std::to_string(r->scan_id)),
              static_cast<std::int64_t>(r->failed));
    if (raise == "ABORT") {
      EXPECT_EQ(r->failed, 1u);
      EXPECT_EQ(scalar(db, "SELECT count(*) FROM scan_issues WHERE message LIKE '%refused for the test%'"), 1);
    } else {
      EXPECT_GE(r->failed, 1u);
    }
    // Every project is counted once, in order, the failed ones included.
    ASSERT_EQ(done.size(), static_cast<std::size_t>(kProjects));
    for (std::size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i], i + 1);
  }
}

// A large project rewritten by a scan while a producer's page reads it on a
// connection of its own: each read sees the project as one write left it,
// its tracks and sample uses both from before the write or both from after,
// never a part of them.
TEST_F(PipelineFixture, AReaderSeesALargeProjectWholeWhileAScanRewritesIt) {
  project("Whole", 300);
  for (int i = 0; i < 6; ++i) project("Small" + std::to_string(i), 100 + i);
  std::atomic<std::size_t> round{0};
  const auto shape = [](std::size_t r) { return std::pair<std::int64_t, std::int64_t>(1500 + 700 * (r % 2), 3000 + 900 * (r % 2)); };
  scan::Seams s{.parse = [&](const als_core::project::ProjectFolder& f) -> std::variant<model::ProjectModel, std::string> {
    model::ProjectModel mm;
    const auto [tracks, uses] = f.name == "Whole" ? shape(round.load()) : std::pair<std::int64_t, std::int64_t>(1, 1);
    for (std::int64_t i = 0; i < tracks; ++i) {
      model::Track t;
      t.idx = static_cast<std::size_t>(i);
      t.name = f.name;
      mm.tracks.push_back(t);
    }
    for (std::int64_t i = 0; i < uses; ++i) {
      model::SampleUse u;
      u.file.path = "/s/" + f.name + " " + std::to_string(i % 400) + ".wav";
      u.role.kind = model::SampleRole::Kind::Clip;
      u.idx = static_cast<std::size_t>(i);
      mm.sample_uses.push_back(u);
    }
    return mm;
  }};
  std::atomic<bool> stop{false};
  std::mutex seen_m;
  std::set<std::pair<std::int64_t, std::int64_t>> seen;
  std::size_t reads = 0;
  std::thread reader([&] {
    auto other = library_test::raw(dir / "library.db");
    SQLite::Statement q(other,
                        "SELECT (SELECT count(*) FROM tracks t JOIN projects p ON p.id = t.project_id WHERE p.name = "
                        "'Whole'), (SELECT count(*) FROM sample_uses u JOIN projects p ON p.id = u.project_id WHERE "
                        "p.name = 'Whole')");
    while (!stop.load()) {
      q.executeStep();
      const std::pair<std::int64_t, std::int64_t> got{q.getColumn(0).getInt64(), q.getColumn(1).getInt64()};
      q.reset();
      std::lock_guard lock(seen_m);
      seen.insert(got);
      ++reads;
    }
  });
  auto forced = options();
  forced.force = true;
  for (std::size_t r = 0; r < 4; ++r) {
    round = r;
    const auto done = scan::scan(lib, catalog, forced, cancel, {}, s);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(done->failed, 0u);
  }
  stop = true;
  reader.join();
  const std::set<std::pair<std::int64_t, std::int64_t>> wholes = {{0, 0}, shape(0), shape(1)};
  for (const auto& got : seen) EXPECT_TRUE(wholes.contains(got)) << got.first << " tracks, " << got.second << " uses";
  EXPECT_GT(reads, 4u);
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM tracks t JOIN projects p ON p.id = t.project_id WHERE p.name = 'Whole'"),
            shape(3).first);
}

// The file system's write calls, made to fail as on a full disk while
// `disk_full` is set for the library's own files.
std::atomic<bool> disk_full{false};
std::atomic<int> refused_writes{0};
using pwrite_fn = ssize_t (*)(int, const void*, size_t, off_t);
using write_fn = ssize_t (*)(int, const void*, size_t);
pwrite_fn real_pwrite = nullptr, real_pwrite64 = nullptr;
write_fn real_write = nullptr;

bool refuse(int fd) {
  if (!disk_full) return false;
  char target[4096];
  const auto n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  const std::string_view path(target, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (!path.ends_with("full.db") && !path.ends_with("full.db-wal")) return false;
  ++refused_writes;
  errno = ENOSPC;
  return true;
}
ssize_t full_pwrite(int fd, const void* b, size_t n, off_t o) { return refuse(fd) ? -1 : real_pwrite(fd, b, n, o); }
ssize_t full_pwrite64(int fd, const void* b, size_t n, off_t o) { return refuse(fd) ? -1 : real_pwrite64(fd, b, n, o); }
ssize_t full_write(int fd, const void* b, size_t n) { return refuse(fd) ? -1 : real_write(fd, b, n); }

TEST_F(PipelineFixture, AFullDiskStopsTheScanAndKeepsWhatItWrote) {
  sqlite3_vfs* unix_vfs = sqlite3_vfs_find(nullptr);
  const auto replace = [&](const char* name, sqlite3_syscall_ptr with, auto& real) {
    real = reinterpret_cast<std::remove_reference_t<decltype(real)>>(unix_vfs->xGetSystemCall(unix_vfs, name));
    if (real) {
      ASSERT_EQ(unix_vfs->xSetSystemCall(unix_vfs, name, with), SQLITE_OK);
    }
  };
  replace("pwrite", reinterpret_cast<sqlite3_syscall_ptr>(&full_pwrite), real_pwrite);
  replace("pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&full_pwrite64), real_pwrite64);
  replace("write", reinterpret_cast<sqlite3_syscall_ptr>(&full_write), real_write);
  struct Restore {
    sqlite3_vfs* v;
    ~Restore() {
      disk_full = false;
      for (const char* name : {"pwrite", "pwrite64", "write"}) v->xSetSystemCall(v, name, nullptr);
    }
  } restore{unix_vfs};

  constexpr std::size_t kProjects = 200;
  for (std::size_t i = 0; i < kProjects; ++i) project("P" + std::to_string(i), 1000 - i);
  auto own = Library::open(dir / "full.db").value();
  auto o = options();
  o.jobs = 1;
  parsed_names.clear();
  // Progress counts projects once their write is committed; the disk fills
  // right after the commit that brought the count to three or more.
  std::size_t reported = 0;
  const auto r = scan::scan(own, catalog, o, cancel,
                            [&](const scan::ScanProgress& p) {
                              if (p.phase != "parse" || p.done == 0) return;
                              reported = p.done;
                              if (p.done >= 3) disk_full = true;
                            },
                            seams());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is_disk_full()) << r.error().message();
  EXPECT_NE(r.error().message().find("full"), std::string::npos) << r.error().message();
  ASSERT_GE(reported, 3u);
  // It stopped at the first refusal, which a full disk gives at the commit
  // of the next batch (at most 64 projects): no further project was tried,
  // and the worker read only what was already on its way.
  EXPECT_LE(parsed_names.size(), reported + 64 + 5);
  EXPECT_LT(parsed_names.size(), kProjects);
  EXPECT_LE(refused_writes.load(), 4);
  disk_full = false;

  auto after = library_test::raw(dir / "full.db");
  // Every project reported written is kept, and nothing after the refusal.
  EXPECT_EQ(scalar(after, "SELECT count(*) FROM projects"), static_cast<std::int64_t>(reported));
  EXPECT_EQ(scalar(after, "SELECT count(*) FROM projects p WHERE (SELECT count(*) FROM tracks t "
                          "WHERE t.project_id = p.id) <> 1"),
            0);
  EXPECT_EQ(scalar(after, "SELECT count(*) FROM scan_issues"), 0);
  EXPECT_EQ(scalar(after, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'"), 0);
}

// A disk that is nearly full: the scan stops before its next batch while
// the reserve is still free, keeps every project it committed, says why in
// its one message, and the producer's own write still goes in. The reserve
// is a share of a small disk: one of 150 MB with 130 MB free scans on.
TEST_F(PipelineFixture, AScanStopsWhileTheDiskStillHasItsReserve) {
  constexpr std::size_t kProjects = 200;
  for (std::size_t i = 0; i < kProjects; ++i) project("P" + std::to_string(i), 1000 - i);
  struct Case {
    std::uint64_t disk, free_then;
    const char* stop;  // the message, or none when the scan goes on
  };
  constexpr std::uint64_t MB = 1u << 20;
  const Case cases[] = {
      {std::uint64_t{1} << 40, 40 * MB,
       "The scan stopped: the disk that holds the library has 40 MB free, and Quorvelle keeps 64 MB of it for your "
       "own changes. Make room on that disk, then scan again."},
      {150'000'000, 130 * MB, nullptr},
      {150'000'000, 15 * MB,
       "The scan stopped: the disk that holds the library has 15 MB free, and Quorvelle keeps 16 MB of it for your "
       "own changes. Make room on that disk, then scan again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disk);
    auto& db = lib.conn();
    db.exec("DELETE FROM projects");
    std::atomic<std::uint64_t> free_room{std::uint64_t{1} << 40};
    std::atomic<int> asked{0};
    platform::fs::Hooks hooks;
    const auto here = [&](const std::filesystem::path& p) {
      std::error_code ec;
      return std::filesystem::equivalent(p, dir.path(), ec);
    };
    hooks.free_bytes = [&](const std::filesystem::path& p) -> std::optional<std::uint64_t> {
      if (!here(p)) return std::nullopt;
      ++asked;
      return free_room.load();
    };
    hooks.disk_bytes = [&](const std::filesystem::path& p) -> std::optional<std::uint64_t> {
      return here(p) ? std::optional(c.disk) : std::nullopt;
    };
    const testing_support::FsHookScope scope(hooks);
    auto o = options();
    o.jobs = 1;
    parsed_names.clear();
    std::size_t reported = 0;
    const auto r = scan::scan(lib, catalog, o, cancel,
                              [&](const scan::ScanProgress& p) {
                                if (p.phase != "parse" || p.done == 0) return;
                                reported = p.done;
                                if (p.done >= 3) free_room = c.free_then;
                              },
                              seams());
    EXPECT_GT(asked.load(), 0);
    if (!c.stop) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->parsed, kProjects);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_disk_full()) << r.error().message();
    EXPECT_EQ(r.error().message(), c.stop);
    ASSERT_GE(reported, 3u);
    EXPECT_LT(parsed_names.size(), kProjects);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM projects"), static_cast<std::int64_t>(reported));
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'"), 0);
    EXPECT_NO_THROW(db.exec("INSERT OR REPLACE INTO meta(key, value) VALUES ('a producer''s write', 'x')"));
  }
}

// While a scan writes, its log is kept to 4,096 pages: its file is cut back
// to that length each time the log starts over, and a commit that leaves it
// that long folds it in at once. On a library of small pages a scan writing
// many times that stays within it and one project's writes; the connection
// gets its own limit back after.
TEST_F(PipelineFixture, TheScanKeepsItsLogTo4096Pages) {
  for (int i = 0; i < 40; ++i) project("Large" + std::to_string(i), 300 + i);
  const auto file = dir / "small_pages.db";
  {
    auto raw = library_test::raw(file);
    raw.exec("PRAGMA page_size = 512; VACUUM;");
  }
  auto own = Library::open(file).value();
  ASSERT_EQ(scalar(own.conn(), "PRAGMA page_size"), 512);
  const auto before = scalar(own.conn(), "PRAGMA journal_size_limit");
  std::set<std::int64_t> limits;
  std::uintmax_t longest = 0;
  const auto wal = std::filesystem::path(file.string() + "-wal");
  scan::Seams s{.parse = [](const als_core::project::ProjectFolder& f) -> std::variant<model::ProjectModel, std::string> {
    model::ProjectModel mm;
    for (std::size_t i = 0; i < 300; ++i) {
      model::Track t;
      t.idx = i;
      t.name = f.name + " track " + std::to_string(i);
      mm.tracks.push_back(t);
    }
    return mm;
  }};
  const auto r = scan::scan(own, catalog, options(), cancel,
                            [&](const scan::ScanProgress& p) {
                              if (p.phase != "parse" || p.done == 0) return;
                              limits.insert(scalar(own.conn(), "PRAGMA journal_size_limit"));
                              std::error_code ec;
                              longest = std::max(longest, std::filesystem::file_size(wal, ec));
                            },
                            s);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->parsed, 40u);
  EXPECT_EQ(limits, (std::set<std::int64_t>{4096 * 512}));
  // The scan wrote several times the cap; one project's transaction is
  // under a quarter of it.
  EXPECT_GT(scalar(own.conn(), "SELECT count(*) FROM tracks"), 40 * 299);
  EXPECT_LE(longest, std::uintmax_t{4096 + 1024} * (512 + 24)) << longest;
  EXPECT_EQ(scalar(own.conn(), "PRAGMA journal_size_limit"), before);
}

// The reserve: a twentieth of the disk, from 16 MiB up to 64 MiB, each
// bound at its disk size and one past it.
TEST(ScanReserve, AShareOfASmallDiskAndAtMost64MiB) {
  constexpr std::uint64_t MiB = 1u << 20;
  EXPECT_EQ(scan::disk_reserve(std::nullopt), 64 * MiB);
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {1 * MiB, 16 * MiB},          {150'000'000, 16 * MiB},       {320 * MiB, 16 * MiB},
      {320 * MiB + 20, 16 * MiB + 1}, {500'000'000, 25'000'000},     {1280 * MiB, 64 * MiB},
      {1280 * MiB + 20, 64 * MiB},  {std::uint64_t{1} << 42, 64 * MiB},
  };
  for (const auto& [disk, reserve] : cases) EXPECT_EQ(scan::disk_reserve(disk), reserve) << disk;
}

// The curation runs after any parse, and otherwise only when its inputs'
// fingerprint differs from the one its last run stored; each run stores the
// fingerprint of the library it left behind.
TEST_F(PipelineFixture, UpkeepRunsTheCurationOnlyWhenItsInputsChanged) {
  project("Alpha");
  auto& db = lib.conn();
  namespace tail = library::tail_inputs;
  const auto stored = [&] { return library::query::get_meta(lib, library::query::keys::scan_tail_inputs).value(); };
  const auto current = [&] { return tail::fingerprint(db, tail::today()).value(); };

  auto first = run(options());
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->parsed, 1u);
  EXPECT_FALSE(first->curation_skipped);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM playlists WHERE auto_key IS NOT NULL"), 9);
  EXPECT_EQ(stored(), current());

  // Nothing parsed, nothing changed, the same day: skipped, and nothing written.
  auto quiet = run(options());
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->parsed, 0u);
  EXPECT_TRUE(quiet->curation_skipped);
  EXPECT_EQ(stored(), current());

  // No stored fingerprint, or another one: the curation runs and stores it.
  for (const char* sql : {"DELETE FROM meta WHERE key = 'scan_tail_inputs'",
                          "UPDATE meta SET value = '0000000000000000' WHERE key = 'scan_tail_inputs'"}) {
    db.exec("DELETE FROM playlists");
    db.exec(sql);
    auto due = run(options());
    ASSERT_TRUE(due) << sql;
    EXPECT_FALSE(due->curation_skipped) << sql;
    EXPECT_EQ(stored(), current()) << sql;
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM playlists WHERE auto_key IS NOT NULL"), 9) << sql;
  }

  // A parse always runs it.
  auto forced = options();
  forced.force = true;
  auto parsed = run(forced);
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(parsed->curation_skipped);

  // A changed input (a new sample) makes it due again: the sample is labelled.
  db.exec("INSERT INTO samples(id, identity, file_name, duration_seconds) VALUES (1, 'k', 'Kick.wav', 0.4)");
  auto changed = run(options());
  ASSERT_TRUE(changed);
  EXPECT_FALSE(changed->curation_skipped);
  EXPECT_EQ(text(db, "SELECT family FROM sample_labels WHERE sample_id = 1"), "drums");
  EXPECT_TRUE(run(options())->curation_skipped);
}

// A rescan of many folders reads every stored project while the discovery
// runs; a project another connection changes after that is still compared as
// it is stored by the time the check runs.
TEST_F(PipelineFixture, TheStoredProjectsReadAheadGiveWayToANewerCommit) {
  constexpr int kProjects = 70;  // enough for the check to read them all at once
  for (int i = 0; i < kProjects; ++i) project("P" + std::to_string(i));
  auto file = Library::open(dir / "ahead.db").value();
  auto other = Library::open(dir / "ahead.db").value();
  auto o = options();
  ASSERT_TRUE(scan::scan(file, catalog, o, cancel, {}, seams()));

  // The walk is held up long enough for the scan's thread to read ahead;
  // then another connection changes what the check compares of P7.
  std::once_flag once;
  o.is_placeholder = [&](const std::filesystem::path&, const platform::fs::Metadata&) {
    std::call_once(once, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      other.conn().exec("UPDATE projects SET mtime = mtime - 1 WHERE name = 'P7'");
    });
    return false;
  };
  parsed_names.clear();
  const auto again = scan::scan(file, catalog, o, cancel, {}, seams());
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->parsed, 1u);
  EXPECT_EQ(parsed_names, std::vector<std::string>{"P7"});
  EXPECT_EQ(again->skipped_unchanged, static_cast<std::size_t>(kProjects - 1));
}

// A scan takes what its upkeep compares ahead, while the discovery runs; a
// change made after that, by another connection or by the scan itself, still
// makes the curation due.
TEST_F(PipelineFixture, AQuietRescanSeesWhatChangedWhileItRan) {
  project("Alpha");
  const auto beta = project("Beta");
  auto file = Library::open(dir / "kept.db").value();
  auto other = Library::open(dir / "kept.db").value();
  const auto rescan = [&](const scan::ProgressFn& progress = {}) {
    auto r = scan::scan(file, catalog, options(), cancel, progress, seams());
    EXPECT_TRUE(r) << r.error().message();
    return r && r->curation_skipped;
  };
  const auto after_the_check = [&](const std::string& sql) {
    return [&other, sql](const scan::ScanProgress& p) {
      if (p.phase == "parse" && p.total == 0) other.conn().exec(sql);
    };
  };
  EXPECT_FALSE(rescan());
  EXPECT_TRUE(rescan());

  other.conn().exec("INSERT INTO samples(id, identity, file_name, duration_seconds) VALUES (1, 'k', 'Kick.wav', 0.4)");
  EXPECT_FALSE(rescan());
  EXPECT_TRUE(rescan());

  // Another connection's change while the scan ran, then none.
  EXPECT_FALSE(rescan(after_the_check(
      "INSERT INTO user_marks(entity_type, entity_id, starred, updated_at) VALUES ('sample', 1, 1, 0)")));
  EXPECT_TRUE(rescan());
  EXPECT_FALSE(rescan(after_the_check("UPDATE user_marks SET starred = 0")));
  // A change the fingerprint does not read leaves the curation skipped.
  EXPECT_TRUE(rescan(after_the_check("UPDATE user_marks SET updated_at = 5")));

  // The scan's own change: a project whose folder has gone is marked missing.
  std::filesystem::remove_all(beta);
  EXPECT_FALSE(rescan());
  EXPECT_EQ(text(file.conn(), "SELECT status FROM projects WHERE name = 'Beta'"), "missing");
  EXPECT_TRUE(rescan());
}

// The preset steps share one transaction: a retag that fails puts back the
// preset the sweep had deleted; the scan fails with the retag's error and its
// journal row is still finished.
TEST_F(PipelineFixture, AFailedRetagUndoesThePresetSweep) {
  project("Alpha");
  auto& db = lib.conn();
  ASSERT_TRUE(run(options()));
  db.exec("INSERT INTO presets(id, identity, name, kind, source, name_source, confidence) VALUES (77, 'orphan', "
          "'Lost Pad', 'device', 'file', 'file', 1.0)");
  db.exec("INSERT INTO preset_tags(entity_key, origin, slug, tier, ord, computed_at) VALUES ('orphan', 'engine', "
          "'pad', 'word', 0, 0)");
  db.exec("CREATE TEMP TRIGGER refuse_retag BEFORE DELETE ON preset_tags BEGIN SELECT RAISE(ABORT, 'retag "
          "refused'); END");
  auto failed = run(options());
  db.exec("DROP TRIGGER refuse_retag");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("retag refused"), std::string::npos) << failed.error().message();
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM presets WHERE id = 77"), 1);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM preset_tags WHERE entity_key = 'orphan'"), 1);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM scan_log"), 2);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM scan_log WHERE finished_at IS NULL"), 0);
  // Without the fault the next scan sweeps it.
  ASSERT_TRUE(run(options()));
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM presets WHERE id = 77"), 0);
}

TEST_F(PipelineFixture, SampleFoldersAreIndexedByFullScansOnly) {
  project("Alpha");
  dir.write("Samples/kick.wav", "RIFF....WAVE");
  dir.write("Samples/Loops/loop.aif", "FORM");
  auto o = options();
  o.sample_roots = {(dir / "Samples").string()};
  std::vector<std::string> phases;
  auto full = run(o, [&](const scan::ScanProgress& p) { phases.push_back(std::string(p.phase)); });
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->sample_folder_files, 2u);
  EXPECT_TRUE(full->truncated_sample_roots.empty());
  EXPECT_EQ(phases.back(), "samples");
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM sample_folder_files"), 2);

  // A sound the index brings in is labelled by the same upkeep, though the
  // labels' evidence began to be read before the index wrote it (the other
  // files make the index slower than that reading).
  dir.write("Samples/Kick 01.wav", testing_support::audio::wav16(std::vector<float>(4410, 0.5f), 44100, 1));
  for (int i = 0; i < 300; ++i) dir.write("Samples/More/hit " + std::to_string(i) + ".wav", "RIFF....WAVE");
  project("Alpha", 65);  // read again, so the labels are due
  ASSERT_TRUE(run(o));
  EXPECT_EQ(text(lib.conn(), "SELECT l.family FROM sample_labels l JOIN samples s ON s.id = l.sample_id WHERE "
                             "s.file_name = 'Kick 01.wav'"),
            "drums");
  dir.write("Samples/snare.wav", "RIFF....WAVE");

  auto targeted = scan::ScanOptions::targeted(std::vector<std::filesystem::path>{dir / "Music/Alpha Project"});
  targeted.sample_roots = o.sample_roots;
  phases.clear();
  auto r = run(targeted, [&](const scan::ScanProgress& p) { phases.push_back(std::string(p.phase)); });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->sample_folder_files, 0u);
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "samples"), 0);
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM sample_folder_files"), 303);
}

// Only a full scan brings the stored plug-ins in line with the catalog; a
// targeted one does not, even given sample roots by hand, and indexes no
// sample folder either.
TEST_F(PipelineFixture, OnlyFullScansReconcileThePlugins) {
  project("Alpha");
  dir.write("Samples/kick.wav", "RIFF....WAVE");
  plugin_db::scan_db::ScanDb installed;
  installed.modules = {{.module_id = 1, .path = dir.write("VST/Synth.vst3", "").string(), .arch = 0, .processor = 0,
                        .scan_state = "", .fingerprint = ""}};
  plugin_db::scan_db::ScanDbPlugin synth;
  synth.dev_identifier = "device:vst3:instr:aaaa";
  synth.module_id = 1;
  synth.name = "Synth";
  installed.plugins = {synth};
  catalog = plugin_db::catalog::PluginCatalog::from_parts(&installed, {}, {}, false);
  catalog.probe_locations_in(0, 0, {}, dir / "Volumes");
  catalog.scan_db_complete = catalog.au_complete = catalog.bundles_complete = true;
  auto& db = lib.conn();
  db.exec("INSERT INTO plugins(dev_identifier, name, format, installed) VALUES ('device:vst3:instr:aaaa', 'Synth', "
          "'vst3', 0)");

  auto targeted = scan::ScanOptions::targeted(std::vector<std::filesystem::path>{dir / "Music/Alpha Project"});
  targeted.sample_roots = {(dir / "Samples").string()};
  const auto t = run(targeted);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->plugins_changed, 0u);
  EXPECT_EQ(t->sample_folder_files, 0u);
  EXPECT_EQ(scalar(db, "SELECT installed FROM plugins"), 0);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sample_folder_files"), 0);

  const auto full = run(options());
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->plugins_changed, 1u);
  EXPECT_EQ(scalar(db, "SELECT installed FROM plugins"), 1);
}

// A cancelled scan that gives way runs the short upkeep only; one that does
// not give way still runs all of it (here: the re-offer of a readable file).
TEST_F(PipelineFixture, CancelledPreemptibleScanRunsTheShortUpkeep) {
  for (int i = 0; i < 4; ++i) project("P" + std::to_string(i), 100 + i);
  const auto file = dir.write("Samples/locked.wav", "RIFF").string();
  auto& db = lib.conn();
  SQLite::Statement add(db, "INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (1, 'l', 'l.wav', ?1, 1)");
  add.bind(1, file);
  add.exec();
  for (const bool preemptible : {true, false}) {
    db.exec("INSERT OR REPLACE INTO sample_analysis(sample_id, analysis_version, analysed_at, status) VALUES (1, 3, 0, 5)");
    db.exec("DELETE FROM projects");
    cancel = false;
    auto o = options();
    o.jobs = 1;
    o.preemptible = preemptible;
    const auto r = run(o, [&](const scan::ScanProgress& p) {
      if (p.phase == "parse" && p.done == 1) cancel = true;
    });
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->cancelled);
    EXPECT_TRUE(r->preemptible == preemptible);
    EXPECT_EQ(r->reoffered, preemptible ? 0u : 1u);
    EXPECT_EQ(scalar(db, "SELECT analysis_version FROM sample_analysis"), preemptible ? 3 : 0);
  }
  cancel = false;
}

// With Serum's folders known, the upkeep ties a Serum preset to its file by name.
TEST_F(PipelineFixture, UpkeepLooksSerumPresetsUpInTheirFolders) {
  project("Alpha");
  ASSERT_TRUE(run(options()));
  const auto presets_dir = dir.mkdir("system/Serum 2 Presets/Presets");
  const auto file = dir.write(presets_dir / "Wobble.SerumPreset", "x");
  auto& db = lib.conn();
  db.exec("INSERT INTO presets(id, identity, name, kind, source, name_source, confidence, plugin_family) VALUES "
          "(1, 'plugin:serum2:wobble', 'Wobble', 'plugin', 'unknown', 'state', 0.9, 'serum2');"
          "INSERT INTO preset_uses(preset_id, project_id, device_idx) SELECT 1, id, 0 FROM projects");
  auto targeted = options();
  ASSERT_TRUE(run(targeted));
  EXPECT_EQ(text(db, "SELECT ifnull(file_found, '-') FROM presets"), "-");
  auto o = options();
  o.serum = library::serum_folder::locate(dir / "home", dir / "system");
  ASSERT_TRUE(run(o));
  EXPECT_EQ(text(db, "SELECT file_found || '|' || resolved_path FROM presets"), "name|" + file.string());

  // Once the user keeps managed copies up to date, the upkeep copies the used
  // preset; a copy that cannot run is reported and the upkeep still finishes.
  dir.write(file, "XferJson preset");
  dir.mkdir(presets_dir / "Quorvelle");
  ASSERT_TRUE(library::query::set_meta(lib, "serum_copy_keep", "on"));
  auto copied = run(o);
  ASSERT_TRUE(copied) << copied.error().message();
  EXPECT_EQ(copied->serum_copied, 1u);
  EXPECT_EQ(copied->serum_copy_error, std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(presets_dir / "Quorvelle/Wobble.SerumPreset"));
  o.serum->notes.push_back({library::serum_folder::LocateNote::Kind::prefs_unreadable,
                            library::serum_folder::SerumVersion::serum2, std::nullopt});
  auto refused = run(o);
  ASSERT_TRUE(refused) << refused.error().message();
  EXPECT_EQ(refused->serum_copied, 0u);
  EXPECT_TRUE(refused->serum_copy_error && refused->serum_copy_error->starts_with("Serum 2's settings file"));
}

// Racks under the chain roots are indexed by the upkeep; the ones that cannot
// be read come back as the report's chain errors.
TEST_F(PipelineFixture, UpkeepIndexesRacksUnderTheChainRoots) {
  project("Alpha");
  const auto broken = dir.write("Racks/Broken.adg", "not a rack");
  auto o = options();
  o.chain_roots = {dir / "Racks"};
  const auto r = run(o);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->chain_errors.size(), 1u);
  EXPECT_TRUE(r->chain_errors[0].starts_with(broken.string() + ": "));
  EXPECT_TRUE(run(options())->chain_errors.empty());
}

// A full scan of dir/Music into a fresh library, with no plug-ins known.
std::expected<scan::ScanReport, library::LibraryError> scan_music(Library& lib, const TempDir& dir) {
  const auto catalog = plugin_db::catalog::PluginCatalog::from_parts(nullptr, {}, {}, false);
  std::atomic<bool> cancel{false};
  scan::ScanOptions o;
  o.roots = {dir / "Music"};
  return scan::scan(lib, catalog, o, cancel, {});
}

// A set from someone else naming the producer's key and the system's files:
// none is looked at, each is an issue of the set, and its samples count as
// missing.
TEST(ScanEndToEnd, ASetsReferencesToPrivatePlacesAreIssuesNotSamples) {
  TempDir dir;
  testing_support::ScopedEnv home("HOME", (dir / "home").string());
  const auto key = dir.write("home/.ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n").string();
  const auto kick = dir.write("home/Music/Kick.wav", "RIFF").string();
  testing_support::LiveSetBuilder set;
  set.open("Tracks").open_track("AudioTrack", 1, "Loot").open("DeviceChain").mixer(1.0);
  set.open("MainSequencer").open("ClipSlotList");
  long long id = 1;
  for (const std::string& p : {key, key, std::string("/etc/shadow"), std::string("/proc/self/environ"), kick}) {
    set.open("ClipSlot").open("ClipSlot").open("Value");
    set.audio_clip(id++, 0, 4, "Clip", testing_support::FileRefSpec::at(p));
    set.close().close().close();
  }
  set.close().close().close().close().close();
  const auto folder = dir / "Music/Loot Project";
  set.write(folder / "Loot.als");

  auto lib = Library::in_memory().value();
  const auto r = scan_music(lib, dir);
  ASSERT_TRUE(r) << r.error().message();
  auto& db = lib.conn();
  EXPECT_EQ(text(db, "SELECT status FROM projects"), "ok");
  EXPECT_EQ(text(db, "SELECT group_concat(path || ' | ' || message, '\n') FROM (SELECT path, message FROM scan_issues "
                     "WHERE kind = 'private_sample' ORDER BY id)"),
            [&] {
              std::string out;
              for (const std::string& p : {key, std::string("/etc/shadow"), std::string("/proc/self/environ")})
                out += (out.empty() ? "" : "\n") + folder.string() + " | A sample of this set points into a system or " +
                       "hidden folder (" + p + "). Quorvelle does not look there, so the sample counts as missing.";
              return out;
            }());
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM samples WHERE exists_on_disk = 1"), 1);
  EXPECT_EQ(text(db, "SELECT resolved_path FROM samples WHERE exists_on_disk = 1"), kick);
}

// The same set's references reaching those places another way: links shipped
// in the project (git, tar and zip keep them), a climb out of its folder, and
// the home's hidden folder by its real path when the home is a link. None is
// a sample on disk, and each issue names where the reference led.
TEST(ScanEndToEnd, LinksAndClimbsIntoPrivatePlacesAreIssuesNamingWhereTheyLead) {
  namespace fs = std::filesystem;
  TempDir dir;
  const auto real_home = dir.mkdir("real home");
  fs::create_directory_symlink(real_home, dir / "home");
  testing_support::ScopedEnv home("HOME", (dir / "home").string());
  const auto key = fs::canonical(dir.write("real home/.ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n"));
  const auto hidden = fs::canonical(dir.write("real home/.private/Loop.wav", "RIFF"));
  const auto folder = dir / "Music/Loot Project";
  const auto kick = dir.write("Music/Loot Project/Samples/Imported/Kick.wav", "RIFF").string();
  fs::create_symlink("../../../../home/.ssh/id_ed25519", folder / "Samples/Imported/key.wav");
  fs::create_symlink("/etc/shadow", folder / "Samples/Imported/shadow.wav");
  fs::create_directory_symlink("/etc", folder / "Samples/etc");
  const std::string climb = (folder / "../../home/.ssh/id_ed25519").string();

  testing_support::LiveSetBuilder set;
  set.open("Tracks").open_track("AudioTrack", 1, "Loot").open("DeviceChain").mixer(1.0);
  set.open("MainSequencer").open("ClipSlotList");
  long long id = 1;
  const auto clip = [&](testing_support::FileRefSpec ref) {
    set.open("ClipSlot").open("ClipSlot").open("Value");
    set.audio_clip(id++, 0, 4, "Clip", std::move(ref));
    set.close().close().close();
  };
  clip(testing_support::FileRefSpec{}.with_relative("Samples/Imported/key.wav"));
  clip(testing_support::FileRefSpec::at((folder / "Samples/Imported/shadow.wav").string()));
  clip(testing_support::FileRefSpec::at((folder / "Samples/etc/passwd").string()));
  clip(testing_support::FileRefSpec::at(climb));
  clip(testing_support::FileRefSpec::at(hidden.string()));
  clip(testing_support::FileRefSpec::at(kick));
  set.close().close().close().close().close();
  set.write(folder / "Loot.als");

  auto lib = Library::in_memory().value();
  const auto r = scan_music(lib, dir);
  ASSERT_TRUE(r) << r.error().message();
  auto& db = lib.conn();
  std::string want;
  // A climb is refused by its text alone, so it is named as written, ".." applied.
  for (const std::string& p : {key.string(), std::string("/etc/shadow"), std::string("/etc/passwd"),
                               (dir / "home/.ssh/id_ed25519").string(), hidden.string()})
    want += (want.empty() ? "" : "\n") + std::string("A sample of this set points into a system or hidden folder (") + p +
            "). Quorvelle does not look there, so the sample counts as missing.";
  EXPECT_EQ(text(db, "SELECT group_concat(message, '\n') FROM (SELECT message FROM scan_issues "
                     "WHERE kind = 'private_sample' ORDER BY id)"),
            want);
  EXPECT_EQ(text(db, "SELECT group_concat(resolved_path) FROM samples WHERE exists_on_disk = 1"), kick);
}

TEST(ScanEndToEnd, GeneratedSetsIntoAFreshLibrary) {
  TempDir dir;
  testing_support::ScopedEnv home("HOME", (dir / "home").string());
  for (int i = 0; i < 3; ++i) {
    testing_support::LiveSetBuilder set;
    set.open("Tracks");
    set.open_track("AudioTrack", 1, "Drums " + std::to_string(i)).mixer(0.5).close();
    set.open_track("MidiTrack", 2, "Keys").mixer(1.0).close();
    set.close();
    set.write(dir / "Music" / ("Song " + std::to_string(i) + " Project") / ("Song " + std::to_string(i) + ".als"));
  }
  dir.write("Music/Bad Project/Bad.als", "not gzip at all");
  auto lib = Library::in_memory().value();
  const auto r = scan_music(lib, dir);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->projects_seen, 4u);
  EXPECT_EQ(r->parsed, 3u);
  auto& db = lib.conn();
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM tracks"), 6);
  EXPECT_EQ(text(db, "SELECT group_concat(name, ',') FROM (SELECT name FROM tracks WHERE kind = 'audio' ORDER BY name)"),
            "Drums 0,Drums 1,Drums 2");
  EXPECT_EQ(text(db, "SELECT status FROM projects WHERE name = 'Bad'"), "not_gzip");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM scan_issues WHERE kind = 'not_gzip'"), 1);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM set_files"), 4);
}

// One sound (same size and checksum) used under two paths in one set, one
// missing and one found beside the set: whichever comes first, the row is on
// disk with the path and name of the use that found it, and a row left
// without its path is mended.
TEST(ScanEndToEnd, OneSoundUnderTwoPathsTakesThePathThatFoundIt) {
  for (const bool missing_first : {true, false}) {
    SCOPED_TRACE(missing_first);
    TempDir dir;
    testing_support::ScopedEnv home("HOME", (dir / "home").string());
    const auto project = dir / "Music" / "Snaps Project";
    const std::string bytes(1234, 'x');
    dir.write("Music/Snaps Project/Samples/Imported/Drums/Snaps.wav", bytes);
    const std::string mac = "/Users/someone/Music/Snaps Project/";
    const auto missing = testing_support::FileRefSpec{}
                             .with_relative("Samples/Processed/Crop/Snaps [2021-06-13 124825].wav")
                             .with_path(mac + "Samples/Processed/Crop/Snaps [2021-06-13 124825].wav")
                             .with_size(1234)
                             .with_crc(48213);
    const auto present = testing_support::FileRefSpec{}
                             .with_relative("Samples/Imported/Drums/Snaps.wav")
                             .with_path(mac + "Samples/Imported/Drums/Snaps.wav")
                             .with_size(1234)
                             .with_crc(48213);
    testing_support::LiveSetBuilder set;
    set.open("Tracks").open_track("AudioTrack", 1, "Snaps").open("DeviceChain").open("MainSequencer").open("ClipSlotList");
    int id = 1;
    for (const auto* ref : missing_first ? std::array{&missing, &present} : std::array{&present, &missing}) {
      set.open("ClipSlot").open("ClipSlot").open("Value");
      set.audio_clip(id++, 0, 4, "Snaps", *ref);
      set.close().close().close();
    }
    set.close().close().close().close().close();
    set.write(project / "Snaps.als");

    auto lib = Library::in_memory().value();
    const auto catalog = plugin_db::catalog::PluginCatalog::from_parts(nullptr, {}, {}, false);
    std::atomic<bool> cancel{false};
    scan::ScanOptions o;
    o.roots = {dir / "Music"};
    ASSERT_TRUE(scan::scan(lib, catalog, o, cancel, {}));
    auto& db = lib.conn();
    ASSERT_EQ(scalar(db, "SELECT count(*) FROM samples"), 1);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM sample_uses"), 2);
    EXPECT_EQ(scalar(db, "SELECT exists_on_disk FROM samples"), 1);
    EXPECT_EQ(text(db, "SELECT resolved_path FROM samples"), (project / "Samples/Imported/Drums/Snaps.wav").string());
    EXPECT_EQ(text(db, "SELECT file_name FROM samples"), "Snaps.wav");

    // A row an earlier build left on disk without a path: the scan after it
    // marks the project, the one after reads it again and gives the path.
    db.exec("UPDATE samples SET resolved_path = NULL");
    ASSERT_TRUE(scan::scan(lib, catalog, o, cancel, {}));
    EXPECT_EQ(text(db, "SELECT engine_version FROM projects"), "0.1.0+reread");
    ASSERT_TRUE(scan::scan(lib, catalog, o, cancel, {}));
    EXPECT_EQ(text(db, "SELECT engine_version FROM projects"), "0.1.0");
    EXPECT_EQ(text(db, "SELECT resolved_path FROM samples"), (project / "Samples/Imported/Drums/Snaps.wav").string());
    EXPECT_EQ(scalar(db, "SELECT exists_on_disk FROM samples"), 1);
  }
}

// A set naming two files whose names differ only in case, as paths alone
// (no recorded size and checksum), beside a set naming a third the way a Mac
// spells it: the twins are two samples, each found at its own path, on
// every scan; the lone file is still found under a spelling of another case.
TEST(ScanEndToEnd, SamplesWhoseNamesDifferOnlyInCaseStayTwo) {
  TempDir dir;
  testing_support::ScopedEnv home("HOME", (dir / "home").string());
  const auto project = dir / "Music" / "Case Project";
  const auto kick = dir.write("Music/Case Project/Samples/CaseTest/Kick.wav", std::string(150, 'k')).string();
  const auto snare = dir.write("Music/Case Project/Samples/CaseTest/kick.wav", std::string(158, 's')).string();
  const auto hat = dir.write("Music/Case Project/Samples/Hat.wav", std::string(30, 'h')).string();
  testing_support::LiveSetBuilder set;
  set.open("Tracks").open_track("AudioTrack", 1, "Drums").open("DeviceChain").open("MainSequencer").open("ClipSlotList");
  int id = 1;
  for (const std::string& p : {kick, snare, kick, (project / "Samples/HAT.wav").string()}) {
    set.open("ClipSlot").open("ClipSlot").open("Value");
    set.audio_clip(id++, 0, 4, "Clip", testing_support::FileRefSpec::at(p));
    set.close().close().close();
  }
  set.close().close().close().close().close();
  set.write(project / "Case.als");
  testing_support::LiveSetBuilder other;
  other.open("Tracks").open_track("AudioTrack", 1, "Hats").open("DeviceChain").open("MainSequencer").open("ClipSlotList");
  other.open("ClipSlot").open("ClipSlot").open("Value");
  other.audio_clip(1, 0, 4, "Clip", testing_support::FileRefSpec::at(hat));
  other.close().close().close();
  other.close().close().close().close().close();
  other.write(dir / "Music" / "Hat Project" / "Hat.als");

  auto lib = Library::in_memory().value();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round == 1) lib.conn().exec("UPDATE projects SET engine_version = 'older'");  // read every set again
    ASSERT_TRUE(scan_music(lib, dir));
    auto& db = lib.conn();
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM samples"), 3);
    for (const auto& [path, name, size] : {std::tuple{kick, "Kick.wav", 150}, std::tuple{snare, "kick.wav", 158}}) {
      SCOPED_TRACE(name);
      const std::string row = "(SELECT id FROM samples WHERE resolved_path = '" + path + "')";
      EXPECT_EQ(text(db, "SELECT file_name FROM samples WHERE id = " + row), name);
      EXPECT_EQ(scalar(db, "SELECT count(*) FROM sample_uses WHERE exists_on_disk = 1 AND sample_id = " + row),
                path == kick ? 2 : 1);
    }
    // The Mac spelling of the lone file reaches it: it joins its sample, on disk.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM sample_uses WHERE exists_on_disk = 1 AND sample_id = (SELECT id FROM "
                         "samples WHERE resolved_path = '" + hat + "')"),
              2);
    EXPECT_EQ(text(db, "SELECT identity FROM samples WHERE resolved_path = '" + hat + "'"),
              library::write::path_identity(hat));
  }
}

}  // namespace

namespace {

// The journal keeps its 200 newest rows: a scan that brings it to 200 drops
// none, the one that brings it to 201 drops the oldest and its issues.
TEST(ScanJournal, KeepsTheTwoHundredNewestRows) {
  for (const int rows : {199, 200, 201, 202}) {
    auto lib = Library::in_memory().value();
    auto& db = lib.conn();
    db.exec(fmt::format(R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {})
INSERT INTO scan_log(id, started_at, finished_at, roots) SELECT i, i, i, '[]' FROM n;
INSERT INTO scan_issues(scan_id, path, kind, message) VALUES (1, '/a', 'unreadable', 'x'), (2, '/b', 'unreadable', 'y');
)",
                        rows));
    scan::ScanReport report;
    report.parsed = 1;
    ASSERT_TRUE(scan::finalize_scan_log(lib, rows, report, true));
    const int kept = std::min(rows, 200);
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM scan_log"), kept) << rows << " rows";
    EXPECT_EQ(scalar(db, "SELECT min(id) FROM scan_log"), rows - kept + 1) << rows << " rows";
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM scan_issues"), std::max(0, 2 - (rows - kept))) << rows << " rows";
  }
}

}  // namespace

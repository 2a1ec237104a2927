// The sample-folder index over generated folders, through a file system that
// injects what a root-run CI cannot produce: unreadable folders, cloud
// placeholders and probe results.
#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include "fixtures.hpp"
#include "library/scan/sample_folders.hpp"
#include "library/scan/write.hpp"
#include "testing/temp_dir.hpp"

namespace {

using library::Library;
using library_test::scalar;
using library_test::text;
namespace sf = library::sample_folders;
namespace pass = library::bounce_match::pass;
namespace fs = std::filesystem;

// The real disk, with failures and facts injected per path.
struct TestFs : pass::FileSystem {
  // Answers whatever is not injected below, so the tests still run against real files.
  pass::RealFs real;
  // Matched by exact path: a folder listed here fails to open, while its parent still shows it as
  // an entry.
  std::set<fs::path> unlistable;
  // Affects only the answer of is_placeholder; the file on disk stays an ordinary one with real
  // metadata.
  std::set<fs::path> placeholders;
  std::set<fs::path> no_duration;  // probes succeed without a duration
  // The entries served this way need not exist on disk, which allows listings too large to create.
  std::map<fs::path, std::vector<pass::Entry>> listings;  // served instead of the disk's
  // Runs before the injected failures and listings are looked up, so a test can act at the moment
  // the walk reaches a folder. It may be left empty.
  std::function<void(const fs::path&)> on_list;
  // Mutable because the interface makes probe const. It keeps the order and the repeats, so a test
  // can tell exactly which files were opened.
  mutable std::vector<fs::path> probed;

  std::expected<std::vector<pass::Entry>, std::error_code> read_dir(const fs::path& dir) const override {
    if (on_list) on_list(dir);
    // Checked before the served listings, so a folder named in both fails.
    if (unlistable.contains(dir)) return std::unexpected(std::make_error_code(std::errc::permission_denied));
    if (auto it = listings.find(dir); it != listings.end()) return it->second;
    return real.read_dir(dir);
  }
  bool is_dir(const fs::path& p) const override { return real.is_dir(p); }
  bool unreachable(const fs::path& p) const override { return real.unreachable(p); }
  std::optional<pass::FileMeta> meta(const fs::path& p) const override { return real.meta(p); }
  bool is_placeholder(const fs::path& p) const override { return placeholders.contains(p); }
  std::expected<sample_analysis::probe::AudioFacts, sample_analysis::probe::ProbeError> probe(
      const fs::path& p) const override {
    probed.push_back(p);
    sample_analysis::probe::AudioFacts f;
    // Leaving the duration empty makes a probe that succeeds with incomplete facts, which is a
    // different case from a probe error.
    if (!no_duration.contains(p)) f.duration_seconds = 1.5;
    f.sample_rate = 44100;
    return f;
  }
  std::expected<std::string, std::error_code> head_hash(const fs::path& p) const override { return real.head_hash(p); }
  std::optional<bool> live_signature(const fs::path& p) const override { return real.live_signature(p); }
};

Library fresh() {
  auto lib = Library::in_memory();
  EXPECT_TRUE(lib);
  return std::move(*lib);
}

// What one pass gave back: its final report and each progress call as a pair of done and total, in
// the order they came.
struct Pass {
  sf::FolderReport report;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
};

// Runs one pass and turns an error into a test failure, so callers can read the report directly.
// Tests that expect an error, or need to look at the database during the pass, call index_folders
// themselves.
Pass run(Library& lib, const TestFs& fsys, std::vector<fs::path> roots, bool merge = false,
         const std::atomic<bool>* cancel = nullptr) {
  // An atomic cannot be copied, so the default must be a real object that the choice below can
  // refer to.
  static const std::atomic<bool> never{false};
  Pass p;
  auto r = sf::index_folders(lib.conn(), fsys, roots, merge, cancel ? *cancel : never,
                             [&](std::uint64_t d, std::uint64_t t) { p.progress.emplace_back(d, t); });
  EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
  if (r) p.report = *r;
  return p;
}

// Sorted by row id, which is the order of insertion, so this also shows the order in which the
// walk met the files.
std::vector<std::string> indexed(Library& lib) {
  std::vector<std::string> out;
  SQLite::Statement s(lib.conn(), "SELECT path FROM sample_folder_files ORDER BY id");
  while (s.executeStep()) out.push_back(s.getColumn(0).getString());
  return out;
}

// Uses the native bytes of the path, the form in which the index stores it; names that are not
// valid text survive unchanged.
std::string rel(const testing_support::TempDir& d, const std::string& p) { return (d / p).native(); }

// Case is ignored, and only the extension counts. "wav" is a name without one, and "a.wav\xff" has
// an extra byte after the known letters, so neither is listed.
TEST(SampleFolders, ListedExtensions) {
  for (auto [name, listed] : std::vector<std::pair<const char*, bool>>{
           {"Kick.WAV", true}, {"kick.Flac", true}, {"a.aif", true}, {"a.AIFF", true}, {"a.mp3", true},
           {"a.caf", true}, {"kick.wv", false}, {"loop.ogg", false}, {"take.m4a", false}, {"wav", false},
           {"a.mid", false}, {"a.wav\xff", false}})
    EXPECT_EQ(sf::is_listed(fs::path("/x") / name), listed) << name;
}

TEST(SampleFolders, NoRootsTouchNothing) {
  auto lib = fresh();
  lib.conn().exec("DROP TABLE sample_folder_files");  // any statement would now fail
  TestFs fsys;
  // The helper expects success, and with the table gone that holds only if the pass never queries
  // it.
  auto p = run(lib, fsys, {});
  EXPECT_EQ(p.report, sf::FolderReport{});
}

TEST(SampleFolders, WalkOrderHiddenLinksPackagesAndDepth) {
  testing_support::TempDir d;
  d.write("root/b.wav", "x");
  d.write("root/A/z.wav", "x");
  d.write("root/A/a.aiff", "x");
  // This and the next file need a volume that keeps case apart; on one that does not, both writes
  // would land in a single file and the expected list would be one too long.
  d.write("root/Kick.WAV", "x");
  d.write("root/kick.wav", "x");  // differs in case only: its own file, and its own sample
  d.write("root/notes.txt", "x");
  // The hidden file, the hidden folder and the two package folders are all passed over, although
  // each holds or is a file with a listed extension.
  d.write("root/.hidden.wav", "x");
  d.write("root/.git/x.wav", "x");
  d.write("root/Drums.logicx/in.wav", "x");
  d.write("root/Synth.component/in.wav", "x");
  d.write("outside/o.wav", "x");
  // The targets of both links lie outside the root, so a followed link would show up as an extra
  // row.
  fs::create_directory_symlink(d / "outside", d / "root/linked");
  fs::create_symlink(d / "outside/o.wav", d / "root/link.wav");
  // Levels 1..16 below the root; files in level 15 count, level 16 is not entered.
  fs::path deep = "root";
  // Each level holds one file named after its depth, so a walk that stops too early or goes too
  // deep shows which level it got wrong.
  for (int level = 1; level <= 16; ++level) {
    deep /= "d";
    d.write(deep / ("f" + std::to_string(level) + ".wav"), "x");
  }
  auto lib = fresh();
  TestFs fsys;
  auto p = run(lib, fsys, {d / "root"});
  // The files of a folder come before those of its subfolders, and names sort by bytes:
  // "Kick.WAV", "b.wav", "kick.wav", as capitals precede small letters. Then come A and, after it,
  // the deep chain.
  std::vector<std::string> want{rel(d, "root/Kick.WAV"), rel(d, "root/b.wav"), rel(d, "root/kick.wav"),
                                rel(d, "root/A/a.aiff"), rel(d, "root/A/z.wav")};
  fs::path level = d / "root";
  // Ends at 15, so f16.wav is not expected. With the five files above that makes 20 rows.
  for (int l = 1; l <= 15; ++l) {
    level /= "d";
    want.push_back((level / ("f" + std::to_string(l) + ".wav")).native());
  }
  EXPECT_EQ(indexed(lib), want);
  EXPECT_EQ(p.report.files_found, want.size());
  EXPECT_EQ(p.report.written, want.size());
  // Two files whose names differ only in case are two samples: the one
  // spelt in lower case keeps the path identity, the other its own spelling.
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(DISTINCT sample_id) FROM sample_folder_files WHERE path LIKE '%ick.%'"),
            2);
  EXPECT_EQ(text(lib.conn(), "SELECT identity FROM samples WHERE file_name = 'Kick.WAV'"),
            "path:" + rel(d, "root/Kick.WAV"));
  EXPECT_EQ(text(lib.conn(), "SELECT identity FROM samples WHERE file_name = 'kick.wav'"),
            "path:" + rel(d, "root/kick.wav"));
  // Checks in one query that each sample received the probed facts, is marked present, and points
  // at a path the index holds.
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM samples WHERE duration_seconds = 1.5 AND sample_rate = 44100 "
                               "AND exists_on_disk = 1 AND resolved_path IN (SELECT path FROM sample_folder_files)"),
            static_cast<std::int64_t>(want.size()));
  // The last call has to report completion, with done equal to total.
  EXPECT_EQ(p.progress.back(), (std::pair<std::uint64_t, std::uint64_t>{want.size(), want.size()}));
}

// Files whose names differ only in case, in every order the index can meet
// them and with what the producer gave the first one: each is its own row,
// named, sized and found at its own path, and the first one keeps its note
// and tags. A path without such a twin keeps the path identity; of twins,
// one spelt wholly in lower case has it, as that is its own spelling.
TEST(SampleFolders, NamesThatDifferOnlyInCaseAreTwoSamples) {
  // The folder name matters as much as the file name: only under "casetest" can a path be lower
  // case throughout.
  struct Case {
    std::string folder;
    // An empty second list means that a single pass is run.
    std::vector<std::string> first_pass, second_pass;  // files present at each pass
  };
  const Case cases[] = {
      {"CaseTest", {"Kick.wav", "kick.wav"}, {}},  // both at once, upper case first in the listing
      {"CaseTest", {"Kick.wav"}, {"kick.wav"}},    // the lower-case one comes later
      {"CaseTest", {"kick.wav"}, {"Kick.wav"}},    // the upper-case one comes later
      {"CaseTest", {"Kick.wav", "KICK.wav"}, {}},  // neither in lower case
      {"casetest", {"Kick.wav", "kick.wav"}, {}},  // a whole path in lower case: its spelling is the identity
      {"casetest", {"Kick.wav"}, {"kick.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + "/" + c.first_pass.front() + (c.second_pass.empty() ? "" : " then " + c.second_pass.front()));
    testing_support::TempDir d;
    std::map<std::string, std::string> bytes;
    // Each file is one byte longer than the one before, starting at 3, so "Kick.wav" gets 3 bytes
    // and "kick.wav" 4. A size attached to the wrong twin is then noticed.
    int n = 3;
    auto put = [&](const std::string& name) {
      bytes[name] = std::string(static_cast<std::size_t>(n++), name[1]);
      d.write("root/" + c.folder + "/" + name, bytes[name]);
    };
    // The control: a file without a twin, whose identity must not be affected by the others.
    d.write("root/Plain/Snare.wav", "ss");
    for (const auto& f : c.first_pass) put(f);
    auto lib = fresh();
    TestFs fsys;
    run(lib, fsys, {d / "root"});
    auto& db = lib.conn();
    const auto path_of = [&](const std::string& name) { return rel(d, "root/" + c.folder + "/" + name); };
    const std::string first = c.first_pass.front();
    // Taken after the first pass, before a twin may arrive. The row id must go on meaning this
    // file, while its identity may change.
    const std::int64_t first_id =
        scalar(db, "SELECT sample_id FROM sample_folder_files WHERE path = '" + path_of(first) + "'");
    // The key as it is now. Notes and tags refer to a sample by this text, not by its id, so they
    // are written with it here.
    const std::string first_key = text(db, "SELECT identity FROM samples WHERE id = " + std::to_string(first_id));
    db.exec("INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at) VALUES ('sample', '" + first_key +
            "', 'mine', 0, 0)");
    db.exec("INSERT INTO sample_tags(entity_key, slug, tier, source, engine_version, computed_at) VALUES ('" +
            first_key + "', 'kick', 'user', 'user', '1', 0)");
    for (const auto& f : c.second_pass) put(f);
    if (!c.second_pass.empty()) run(lib, fsys, {d / "root"});

    // One sample for each twin, plus the one for Snare.wav.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM samples"), static_cast<std::int64_t>(bytes.size()) + 1);
    std::set<std::string> keys;
    for (const auto& [name, content] : bytes) {
      SCOPED_TRACE(name);
      const std::string path = path_of(name);
      const std::string row = "(SELECT sample_id FROM sample_folder_files WHERE path = '" + path + "')";
      EXPECT_EQ(text(db, "SELECT resolved_path FROM samples WHERE id = " + row), path);
      EXPECT_EQ(text(db, "SELECT file_name FROM samples WHERE id = " + row), name);
      EXPECT_EQ(scalar(db, "SELECT size FROM samples WHERE id = " + row), static_cast<std::int64_t>(content.size()));
      const std::string key = text(db, "SELECT identity FROM samples WHERE id = " + row);
      // The folded form is what a file without a twin would have as its identity.
      const std::string folded = library::write::path_identity(path);
      // A twin may hold either the folded key or the one in its own spelling, depending on which
      // file came first and how both are spelt.
      EXPECT_TRUE(key == folded || key == "path:" + path) << key;
      // When the whole path is in lower case, the two forms are the same text, so this file must
      // hold the folded key and its twin has to give it up.
      if ("path:" + path == folded) EXPECT_EQ(key, folded);
      keys.insert(key);
    }
    // As many keys as files: no two twins share an identity.
    EXPECT_EQ(keys.size(), bytes.size());
    // What the producer gave the first file stays with it.
    const std::string key_now = text(db, "SELECT identity FROM samples WHERE id = " + std::to_string(first_id));
    // Even if the identity moved on to a later twin, the first row still describes the first file.
    EXPECT_EQ(text(db, "SELECT resolved_path FROM samples WHERE id = " + std::to_string(first_id)), path_of(first));
    // A changed identity must take its notes and tags along in the same pass, or they would be
    // left on the key that now belongs to the other twin.
    EXPECT_EQ(text(db, "SELECT entity_key FROM notes"), key_now);
    EXPECT_EQ(text(db, "SELECT entity_key FROM sample_tags"), key_now);
    // No twin: the path identity as ever.
    EXPECT_EQ(text(db, "SELECT identity FROM samples WHERE file_name = 'Snare.wav'"),
              "path:" + rel(d, "root/plain/snare.wav"));
  }
}

TEST(SampleFolders, ChangeDetectionReprobeAndPlaceholders) {
  testing_support::TempDir d;
  const auto a = d.write("r/a.wav", "aaaa");
  const auto b = d.write("r/b.wav", "bb");
  const auto c = d.write("r/c.wav", "c");
  auto lib = fresh();
  TestFs fsys;
  // Three kinds of file: a is probed in full, b is probed but yields no duration, and c is not
  // probed at all.
  fsys.no_duration = {b};
  fsys.placeholders = {c};
  auto first = run(lib, fsys, {d / "r"});
  EXPECT_EQ(first.report.written, 3u);
  EXPECT_EQ(fsys.probed.size(), 2u);  // the placeholder is never opened
  auto& db = lib.conn();
  // 7 is a marker. A row that is written again gets a new last_seen, so counting the sevens
  // afterwards counts the rows left alone.
  db.exec("UPDATE sample_folder_files SET last_seen = 7");
  // Gives each file an analysis, so that the later counts show which ones were dropped.
  db.exec("INSERT INTO sample_analysis(sample_id, analysis_version, analysed_at, status) SELECT sample_id, 1, 0, 0 "
          "FROM sample_folder_files");

  // Unchanged: only the duration-less file is probed again; nothing else is written.
  fsys.probed.clear();
  auto second = run(lib, fsys, {d / "r"});
  // These are a and c. The placeholder has no duration either, but it is not tried again as b is.
  EXPECT_EQ(second.report.unchanged, 2u);
  EXPECT_EQ(second.report.written, 1u);
  EXPECT_EQ(fsys.probed, std::vector<fs::path>{b});
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sample_folder_files WHERE last_seen = 7"), 2);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sample_analysis"), 3);  // a reprobe keeps the analysis

  // Once the duration is there it is left alone.
  fsys.no_duration.clear();
  // This pass stores the duration of b; the next one should then have nothing to do.
  run(lib, fsys, {d / "r"});
  fsys.probed.clear();
  EXPECT_EQ(run(lib, fsys, {d / "r"}).report.unchanged, 3u);
  EXPECT_TRUE(fsys.probed.empty());

  // A changed file loses its analysis; its size follows unless a project uses the sample.
  d.write("r/a.wav", "aaaaaaaa");
  // The new contents are longer, so the change shows in the size even if both writes fall within
  // one tick of the file time.
  d.write("r/b.wav", "bbbbbbbb");
  db.exec("INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES (1, '/p', 'p', 'ok', "
          "0, '0.1.0')");
  // Puts only b in use by a project, which sets it apart from a in the size checks below.
  db.exec("INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) SELECT sample_id, 1, "
          "'clip', 1, 'absolute' FROM sample_folder_files WHERE path = '" + b.native() + "'");
  auto changed = run(lib, fsys, {d / "r"});
  EXPECT_EQ(changed.report.written, 2u);
  // Both changed files lost their analysis, and the one for c is left.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sample_analysis"), 1);
  EXPECT_EQ(scalar(db, "SELECT s.size FROM samples s JOIN sample_folder_files f ON f.sample_id = s.id WHERE f.path = '" +
                           a.native() + "'"),
            8);
  // The sample keeps the 2 bytes it had, since a project uses it. The folder row checked next does
  // take the new 8, so the following pass can compare against the current file.
  EXPECT_EQ(scalar(db, "SELECT s.size FROM samples s JOIN sample_folder_files f ON f.sample_id = s.id WHERE f.path = '" +
                           b.native() + "'"),
            2);
  EXPECT_EQ(scalar(db, "SELECT size FROM sample_folder_files WHERE path = '" + b.native() + "'"), 8);
}

TEST(SampleFolders, OverlappingRootsAndMarkPresent) {
  testing_support::TempDir d;
  d.write("outer/inner/x.wav", "x");
  d.write("outer/y.wav", "y");
  auto lib = fresh();
  TestFs fsys;
  // The inner root comes first, so x.wav is met twice: once on its own and once inside the outer
  // root.
  auto p = run(lib, fsys, {d / "outer/inner", d / "outer"});
  EXPECT_EQ(p.report.written, 2u);
  // Counts what each root found, 1 and 2, while written counts x.wav once.
  EXPECT_EQ(p.report.files_found, 3u);
  EXPECT_EQ(text(lib.conn(), "SELECT root_path FROM sample_folder_files WHERE path LIKE '%x.wav'"),
            rel(d, "outer/inner"));
  // The other order: the known file keeps its first root and is not removed by either.
  lib.conn().exec("UPDATE samples SET exists_on_disk = 0");
  auto again = run(lib, fsys, {d / "outer", d / "outer/inner"});
  // Unchanged counts files, not finds, so x.wav adds one here although both roots contain it.
  EXPECT_EQ(again.report.unchanged, 2u);
  EXPECT_EQ(again.report.removed_files, 0u);
  EXPECT_EQ(text(lib.conn(), "SELECT root_path FROM sample_folder_files WHERE path LIKE '%x.wav'"),
            rel(d, "outer/inner"));
  // Files counted as unchanged still have their samples marked present again, after the update
  // above had set them all to 0.
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM samples WHERE exists_on_disk = 1"), 2);
}

TEST(SampleFolders, BatchesOf200) {
  testing_support::TempDir d;
  // Starting at 1000 keeps the names equally long, so their byte order is also their numeric
  // order.
  for (int i = 0; i < 200; ++i) d.write("r/" + std::to_string(1000 + i) + ".wav", "x");
  auto lib = fresh();
  TestFs fsys;
  // Counts the folder rows at each progress call: the 200th record is written at once.
  std::vector<std::int64_t> rows;
  const std::atomic<bool> never{false};
  const std::vector<fs::path> roots{d / "r"};
  // Called directly because the callback has to query the database while the pass is still
  // running.
  auto r = sf::index_folders(lib.conn(), fsys, roots, false, never, [&](std::uint64_t, std::uint64_t) {
    rows.push_back(scalar(lib.conn(), "SELECT count(*) FROM sample_folder_files"));
  });
  ASSERT_TRUE(r);
  // 200 files give 201 calls: one after each record and one more at the end.
  ASSERT_EQ(rows.size(), 201u);
  EXPECT_EQ(rows[198], 0);  // 199 records held
  // The row count jumps from 0 to 200 in one step, which shows that records are held back and
  // written together.
  EXPECT_EQ(rows[199], 200);
  EXPECT_EQ(r->written, 200u);
}

TEST(SampleFolders, GoneFilesUnreadableFoldersAndMissingRoots) {
  testing_support::TempDir d;
  d.write("r/keep.wav", "x");
  d.write("r/gone.wav", "x");
  d.write("r/locked/l.wav", "x");
  d.write("r/used.wav", "x");
  // Lies in a second root that the next pass is not given, to show that its rows are left alone.
  d.write("r2/z.wav", "x");
  auto lib = fresh();
  TestFs fsys;
  run(lib, fsys, {d / "r", d / "r2"});
  auto& db = lib.conn();
  db.exec("INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES (1, '/p', 'p', 'ok', "
          "0, '0.1.0')");
  // A sample in use by a project must outlive its folder row, so this file becomes the counterpart
  // of gone.wav.
  db.exec("INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) SELECT sample_id, 1, "
          "'clip', 1, 'absolute' FROM sample_folder_files WHERE path LIKE '%used.wav'");
  // The star has to disappear together with the sample, or it would point at an id that no longer
  // exists.
  db.exec("INSERT INTO user_marks(entity_type, entity_id, starred, updated_at) SELECT 'sample', sample_id, 1, 0 FROM "
          "sample_folder_files WHERE path LIKE '%gone.wav'");

  // A folder that cannot be listed keeps its rows even when its files are gone.
  fsys.unlistable = {d / "r/locked"};
  // Deleted as well, but the walk cannot see that while the folder refuses to be listed.
  fs::remove(d / "r/locked/l.wav");
  fs::remove(d / "r/gone.wav");
  fs::remove(d / "r/used.wav");
  auto p = run(lib, fsys, {d / "r"});
  // These are gone.wav and used.wav. Their folder was read in full, so their absence is certain.
  EXPECT_EQ(p.report.removed_files, 2u);
  EXPECT_EQ(p.report.removed_samples, 1u);  // the used sample stays
  EXPECT_EQ(indexed(lib), (std::vector<std::string>{rel(d, "r/keep.wav"), rel(d, "r/locked/l.wav"), rel(d, "r2/z.wav")}));
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM user_marks"), 0);
  // There were five samples, and only that of gone.wav was dropped.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM samples"), 4);

  // An unreadable root, or one that is missing, loses nothing.
  fsys.unlistable = {d / "r"};
  EXPECT_EQ(run(lib, fsys, {d / "r"}).report.removed_files, 0u);
  // Now the root itself is missing. An absent root says nothing about its files, so the row of
  // z.wav stays.
  fs::remove_all(d / "r2");
  EXPECT_EQ(run(lib, fsys, {d / "r2"}).report.removed_files, 0u);
  EXPECT_EQ(indexed(lib).size(), 3u);
  // Once listable again, the locked folder's gone file goes.
  fsys.unlistable.clear();
  // Only l.wav is counted: keep.wav is still on disk, and r2 is not among the roots of this pass.
  EXPECT_EQ(run(lib, fsys, {d / "r"}).report.removed_files, 1u);
}

TEST(SampleFolders, EntryLimitKeepsRowsAndReportsTheRoot) {
  testing_support::TempDir d;
  const auto real = d.write("r/a.wav", "x");
  auto lib = fresh();
  TestFs fsys;
  // An ordinary pass first, so a.wav already has its row before the oversized listing is served.
  run(lib, fsys, {d / "r"});
  // A row of a file that is gone, which only a complete walk may remove.
  lib.conn().exec("INSERT INTO samples(id, identity, file_name) VALUES (90, 'g', 'g'); INSERT INTO "
                  "sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) VALUES (90, '" +
                  rel(d, "r") + "', '" + rel(d, "r/gone.wav") + "', 1, 1, 1)");
  // Held by reference, so entries can be added and taken off between passes while the file system
  // serves the current state.
  auto& listing = fsys.listings[d / "r"];
  // The real file is the first entry and so lies within the limit; it is still found when the rest
  // is cut off.
  listing.push_back({real, false, true, false});
  // Adds 499,999 entries, which makes exactly 500,000 with the one above. Their extension is not
  // listed, so they count towards the limit but not as files found.
  for (int i = 1; i < 500'000; ++i) listing.push_back({d / "r" / ("n" + std::to_string(i) + ".txt"), false, true, false});
  listing.push_back({d / "r" / "last.txt", false, true, false});  // entry 500,001
  auto past = run(lib, fsys, {d / "r"});
  EXPECT_EQ(past.report.truncated_roots, std::vector<std::string>{rel(d, "r")});
  EXPECT_EQ(past.report.files_found, 1u);
  // A walk that was cut short cannot prove that a file is gone, so the stale row has to stay.
  EXPECT_EQ(past.report.removed_files, 0u);
  EXPECT_EQ(indexed(lib).size(), 2u);
  // Back to exactly 500,000 entries, which still counts as a complete walk. The root is no longer
  // reported, and the stale row may go.
  listing.pop_back();
  auto at_limit = run(lib, fsys, {d / "r"});
  EXPECT_TRUE(at_limit.report.truncated_roots.empty());
  EXPECT_EQ(at_limit.report.removed_files, 1u);
}

TEST(SampleFolders, AFailingWriteRollsBackItsBatch) {
  testing_support::TempDir d;
  d.write("r/a.wav", "x");
  d.write("r/b.wav", "x");
  auto lib = fresh();
  // Fails the insert for the second file only, so the first one has already gone through when the
  // batch breaks.
  lib.conn().exec("CREATE TEMP TRIGGER fail_b BEFORE INSERT ON sample_folder_files WHEN NEW.path LIKE '%b.wav' "
                  "BEGIN SELECT RAISE(ABORT, 'injected'); END");
  TestFs fsys;
  const std::atomic<bool> never{false};
  const std::vector<fs::path> roots{d / "r"};
  // Called directly because the helper would report the expected error as a failure. It also shows
  // that a pass works without a progress callback.
  auto r = sf::index_folders(lib.conn(), fsys, roots, false, never, nullptr);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().to_string().find("injected"), std::string::npos);
  // The sample of a.wav goes too, although its own insert raised nothing: a batch is written whole
  // or not at all.
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM samples"), 0);
  EXPECT_TRUE(indexed(lib).empty());
}

TEST(SampleFolders, CancelDuringWalkChangesNothing) {
  testing_support::TempDir d;
  d.write("r/a.wav", "x");
  d.write("r/sub/b.wav", "x");
  auto lib = fresh();
  TestFs fsys;
  // There is no sample 42, so this mark is an orphan, left for the sweep to remove.
  lib.conn().exec("INSERT INTO user_marks(entity_type, entity_id, starred, updated_at) VALUES ('sample', 42, 1, 0)");
  std::atomic<bool> cancel{false};
  // The flag is raised while the subfolder is being listed, when the folder above it has already
  // been read and a.wav seen.
  fsys.on_list = [&](const fs::path& p) {
    if (p.filename() == "sub") cancel = true;
  };
  // The root is given twice and merging is asked for, so there is more work waiting that the
  // cancelled pass must not start.
  auto p = run(lib, fsys, {d / "r", d / "r"}, true, &cancel);
  EXPECT_TRUE(p.report.cancelled);
  // The file seen before the stop is not counted, as the walk of its root did not finish.
  EXPECT_EQ(p.report.files_found, 0u);
  EXPECT_TRUE(indexed(lib).empty());
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM user_marks"), 0);  // only the sweep ran
}

TEST(SampleFolders, MergeMovesEverythingToTheUsedSample) {
  testing_support::TempDir d;
  const auto file = d.write("r/Loop.wav", "x");
  auto lib = fresh();
  TestFs fsys;
  run(lib, fsys, {d / "r"});
  auto& db = lib.conn();
  const auto f = scalar(db, "SELECT id FROM samples");
  // The identity is the path in lower case, so Loop.wav is found under loop.wav here.
  const std::string fkey = "path:" + rel(d, "r/loop.wav");
  // A project starts using the same file under a signature identity.
  db.exec("INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES (1, '/p', 'p', 'ok', "
          "0, '0.1.0')");
  // A second sample with the same resolved path but another identity: the two rows now stand for
  // one file.
  db.exec("INSERT INTO samples(id, identity, file_name, resolved_path) VALUES (50, 'sig:1:2', 'Loop.wav', '" +
          file.native() + "')");
  // The use is what makes sample 50 the one that stays; the sample from the folder pass has none.
  db.exec("INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES (50, 1, "
          "'clip', 1, 'absolute')");
  SQLite::Statement seed(db, R"(
INSERT INTO sample_analysis(sample_id, analysis_version, analysed_at, status) VALUES (?1, 1, 0, 0);
)");
  seed.bind(1, static_cast<int64_t>(f));
  seed.exec();
  // Samples are referred to in two ways, by id (?1) and by identity text (?2), and a playlist item
  // holds both. A merge has to move each kind.
  for (const std::string sql : {
           "INSERT INTO user_marks(entity_type, entity_id, starred, updated_at) VALUES ('sample', ?1, 1, 0)",
           "INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at) VALUES ('sample', ?2, 'f', 0, 0)",
           "INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at) VALUES ('sample', 'sig:1:2', 'u', "
           "0, 0)",
           "INSERT INTO sample_tags(entity_key, slug, tier, source, engine_version, computed_at) VALUES (?2, 'kick', "
           "'a', 's', '1', 0)",
           "INSERT INTO sample_label_overrides(entity_key, axis, value, updated_at) VALUES (?2, 'form', 'loop', 0)",
           "INSERT INTO sorter_examples(entity_key, family, verdict, created_at) VALUES (?2, 'vocal', 'is', 0)",
           "INSERT INTO playlists(id, kind, name, created_at, updated_at) VALUES (1, 'sample', 'pl', 0, 0)",
           "INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at) VALUES (1, ?1, "
           "?2, 'x', 0, 0)",
       }) {
    SQLite::Statement s(db, sql);
    // SQLite reports the highest parameter number, so a statement that uses only ?2 gives 2 and
    // its unused ?1 is bound as well. One without parameters gives 0 and skips the loop.
    for (int i = 1; i <= s.getBindParameterCount(); ++i) {
      if (i == 1) s.bind(1, static_cast<int64_t>(f));
      else s.bind(2, fkey);
    }
    s.exec();
  }
  // Only a pass with merge asked for merges.
  EXPECT_EQ(run(lib, fsys, {d / "r"}).report.merged, 0u);
  auto p = run(lib, fsys, {d / "r"}, true);
  EXPECT_EQ(p.report.merged, 1u);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM samples"), 1);
  // The folder row now points at the used sample; the row it pointed at before has been deleted.
  EXPECT_EQ(scalar(db, "SELECT sample_id FROM sample_folder_files"), 50);
  EXPECT_EQ(scalar(db, "SELECT sample_id FROM sample_analysis"), 50);
  EXPECT_EQ(scalar(db, "SELECT entity_id FROM user_marks"), 50);
  EXPECT_EQ(text(db, "SELECT entity_key FROM sample_tags"), "sig:1:2");
  EXPECT_EQ(text(db, "SELECT entity_key FROM sample_label_overrides"), "sig:1:2");
  EXPECT_EQ(text(db, "SELECT entity_key FROM sorter_examples"), "sig:1:2");
  // Both halves must move together, or the item would name one sample by its key and another by
  // its id.
  EXPECT_EQ(text(db, "SELECT entity_key || ':' || entity_id FROM playlist_items"), "sig:1:2:50");
  // The used sample's own note stays; the folder one keeps its old key.
  EXPECT_EQ(text(db, "SELECT body FROM notes WHERE entity_key = 'sig:1:2'"), "u");
  EXPECT_EQ(text(db, "SELECT body FROM notes WHERE entity_key = '" + fkey + "'"), "f");
  // The merge is complete after one pass, so repeating it finds no pair left to join.
  EXPECT_EQ(run(lib, fsys, {d / "r"}, true).report.merged, 0u);
}

TEST(SampleFolders, NewFileJoinsTheUsedSampleOfItsPath) {
  testing_support::TempDir d;
  const auto file = d.write("r/Used.wav", "x");
  auto lib = fresh();
  auto& db = lib.conn();
  db.exec("INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES (1, '/p', 'p', 'ok', "
          "0, '0.1.0')");
  // Two samples claim the path of the file, and neither has a path identity. The one with the
  // lower id is deliberately the one that no project uses.
  db.exec("INSERT INTO samples(id, identity, file_name, resolved_path) VALUES (7, 'sig:9:9', 'Used.wav', '" +
          file.native() + "'), (8, 'sig:8:8', 'Used.wav', '" + file.native() + "')");
  db.exec("INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES (8, 1, "
          "'clip', 1, 'absolute')");
  TestFs fsys;
  run(lib, fsys, {d / "r"});
  // The project use decides between the two, not the lower id. No third sample is created, as the
  // count below confirms.
  EXPECT_EQ(scalar(db, "SELECT sample_id FROM sample_folder_files"), 8);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM samples"), 2);
}

// Names that are not UTF-8, of the root and of the files, are indexed by
// their bytes: two that read alike stay two samples, and a second pass finds
// them unchanged.
TEST(SampleFolders, NamesThatAreNotTextKeepTheirBytes) {
  testing_support::TempDir d;
  // A lone \xf1 or \xf3 before a plain letter is not valid UTF-8, and the two names differ in that
  // byte alone.
  d.write("Caf\xe9 Pack/Ni\xf1o.wav", "x");
  d.write("Caf\xe9 Pack/Ni\xf3o.wav", "y");
  auto lib = fresh();
  TestFs fsys;
  auto p = run(lib, fsys, {d / "Caf\xe9 Pack"});
  const std::vector<std::string> want{rel(d, "Caf\xe9 Pack/Ni\xf1o.wav"), rel(d, "Caf\xe9 Pack/Ni\xf3o.wav")};
  // Sorted first, so that the comparison is about the bytes and not about the order of the walk.
  auto got = indexed(lib);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(p.report.written, 2u);
  // The stored paths keep the original bytes, so the two files remain distinct.
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(DISTINCT resolved_path) FROM samples WHERE exists_on_disk = 1"), 2);
  // The file name is kept as readable text, with the invalid byte replaced by U+FFFD. Both files
  // therefore get the same one, and it cannot serve to tell them apart.
  EXPECT_EQ(text(lib.conn(), "SELECT file_name FROM samples ORDER BY id LIMIT 1"), "Ni\uFFFDo.wav");
  // Works only if the stored path compares equal to the bytes read from disk; a path altered on
  // the way in would look like a new file each time.
  EXPECT_EQ(run(lib, fsys, {d / "Caf\xe9 Pack"}).report.unchanged, 2u);
}

// In a LIKE pattern "_" matches any single character and "%" any run of them, so the root a_b used
// as a pattern would also match paths under a%b, and the other way round.
TEST(SampleFolders, PercentAndUnderscoreInRootsStayApart) {
  testing_support::TempDir d;
  d.write("a_b/x.wav", "x");
  d.write("a%b/y.wav", "x");
  auto lib = fresh();
  TestFs fsys;
  run(lib, fsys, {d / "a_b", d / "a%b"});
  fs::remove(d / "a_b/x.wav");
  // Both roots are walked again, in the opposite order. Only x.wav is missing, so exactly one row
  // goes and the one under the lookalike root stays.
  auto p = run(lib, fsys, {d / "a%b", d / "a_b"});
  EXPECT_EQ(p.report.removed_files, 1u);
  EXPECT_EQ(indexed(lib), std::vector<std::string>{rel(d, "a%b/y.wav")});
}

}  // namespace

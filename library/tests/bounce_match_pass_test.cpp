/*
 * Runs the bounce match pass on an in-memory library and a fake disk, and checks what it reads,
 * writes and reports. Harness ties the pieces together: seed puts projects and bounces into the
 * library, FakeFs holds the files, and pass() runs the pass while collecting its progress reports.
 * FakeFs counts hooked calls by operation and path, so a test can prove that a folder was listed
 * once or not at all. Its on_call callback fires inside the pass, which lets a test raise the stop
 * flag or count rows midway. The last test uses RealFs and a temporary directory.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/bounce_match/pass.hpp"
#include "library/bounces/bounces.hpp"
#include "library/store/library.hpp"
#include "library/query/meta.hpp"
#include "testing/audio.hpp"
#include "testing/fs_hooks.hpp"
#include "testing/match_library.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace library::bounce_match;
using namespace library::bounce_match::pass;
using testing_support::BounceSpec;
using testing_support::MatchLibrary;
using testing_support::ProjectSpec;

constexpr std::int64_t t = 2'000'000;

// Unwraps a result or throws its error text, so an unexpected failure ends the test with that
// message.
template <class T>
T ok(library::Result<T> r) {
  if (!r) throw std::runtime_error(r.error().to_string());
  return std::move(*r);
}
std::int64_t count(library::Library& lib, const std::string& sql) {
  SQLite::Statement s(lib.conn(), sql);
  s.executeStep();
  return s.getColumn(0).getInt64();
}

// A file system in memory: folders, and files that probe as 30 s of audio.
struct FakeFile {
  FileMeta meta{1000, t, t};
  bool placeholder = false;
  std::string hash = {};
};

class FakeFs final : public FileSystem {
 public:
  using File = FakeFile;

  // Adds the ancestors too, so that listing a parent finds the folder. The loop stops at the root,
  // whose parent_path() is itself; otherwise it would never end.
  void folder(const fs::path& p) {
    for (fs::path f = p; !f.empty() && f != f.parent_path(); f = f.parent_path()) folders_.insert(f);
  }
  void file(const fs::path& p, File f = File{}) {
    folder(p.parent_path());
    // A hash made from the path differs for each file, so a file matches a known bounce by content
    // only when a test sets its hash, as with moved.wav.
    if (f.hash.empty()) f.hash = "h" + p.string();
    files_[p] = f;
  }

  std::expected<std::vector<Entry>, std::error_code> read_dir(const fs::path& dir) const override {
    // The hook runs before the lookup, so a listing that fails is counted too.
    hook("read_dir", dir);
    if (!folders_.contains(dir)) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    std::vector<Entry> out;
    for (const auto& f : folders_)
      if (f.parent_path() == dir && f != dir) out.push_back({f, true, false, false});
    for (const auto& [p, _] : files_)
      if (p.parent_path() == dir) out.push_back({p, false, true, false});
    // Folders and files are merged into one order by path text, which fixes the position of each
    // entry for the limit and batch tests.
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.path.native() < b.path.native(); });
    return out;
  }
  // is_dir, unreachable and is_placeholder skip the hook, so an empty calls map says nothing about
  // them.
  bool is_dir(const fs::path& p) const override { return folders_.contains(p); }
  bool unreachable(const fs::path& p) const override { return unmounted.contains(p); }
  std::optional<FileMeta> meta(const fs::path& p) const override {
    hook("meta", p);
    const auto it = files_.find(p);
    return it == files_.end() ? std::nullopt : std::optional<FileMeta>(it->second.meta);
  }
  bool is_placeholder(const fs::path& p) const override {
    const auto it = files_.find(p);
    return it != files_.end() && it->second.placeholder;
  }
  std::expected<sample_analysis::probe::AudioFacts, sample_analysis::probe::ProbeError> probe(
      const fs::path& p) const override {
    hook("probe", p);
    return sample_analysis::probe::AudioFacts{sample_analysis::probe::AudioFormat::Wav, 30.0, 44100, 2};
  }
  std::expected<std::string, std::error_code> head_hash(const fs::path& p) const override {
    hook("head_hash", p);
    return files_.at(p).hash;
  }
  std::optional<bool> live_signature(const fs::path&) const override { return false; }

  std::set<fs::path> unmounted;
  std::function<void(const char*, const fs::path&)> on_call;
  // Mutable because the FileSystem methods are const. An absent key means the call never happened;
  // count() checks this without adding an entry.
  mutable std::map<std::string, int> calls;  // "op path" -> how often

 private:
  void hook(const char* op, const fs::path& p) const {
    ++calls[std::string(op) + " " + p.string()];
    if (on_call) on_call(op, p);
  }
  std::set<fs::path> folders_;
  std::map<fs::path, File> files_;
};

struct Harness {
  // Declared before seed, which is built from it.
  library::Library lib = ok(library::Library::in_memory());
  MatchLibrary seed{lib};
  FakeFs disk;
  std::atomic<bool> stop{false};
  std::vector<Progress> reports;

  // Registers the folder in the library and creates it on the fake disk. A disabled folder is
  // added like the others and then switched off in the table.
  void bounce_folder(const std::string& path, bool enabled = true) {
    ASSERT_TRUE(library::bounces::add_folder(lib, path, 1));
    if (!enabled) lib.conn().exec("UPDATE bounce_folders SET enabled = 0 WHERE path = '" + path + "'");
    disk.folder(path);
  }
  library::Result<PassSummary> pass(Scope scope = {Scope::All{}}) {
    PassContext ctx;
    return run(lib, scope, disk, {}, ctx, stop, 5000, [&](const Progress& p) { reports.push_back(p); });
  }
  int walking_reports() const {
    return static_cast<int>(std::count_if(reports.begin(), reports.end(), [](const Progress& p) {
      return std::holds_alternative<Progress::Walking>(p.value);
    }));
  }
};

// The exact text "off" turns the pass away; a missing value, "OFF" and " off" let it run. This
// holds for each kind of scope, even Rows, which reads no files.
TEST(BounceMatchPass, TheWatchSwitch) {
  for (const auto& [stored, runs] : std::vector<std::pair<std::optional<std::string>, bool>>{
           {std::nullopt, true}, {"off", false}, {"OFF", true}, {"on", true}, {" off", true}}) {
    for (const Scope& scope : {Scope{Scope::All{}}, Scope{Scope::Rows{}}, Scope{Scope::Folder{"/b"}}}) {
      Harness r;
      // The folder scope names /b, which has to be registered, or the pass would fail for that
      // reason instead of the switch.
      r.bounce_folder("/b");
      if (stored) {
        ASSERT_TRUE(library::query::set_meta(r.lib, library::query::keys::bounce_watch, *stored));
      }
      const auto result = r.pass(scope);
      EXPECT_EQ(result.has_value(), runs) << stored.value_or("<none>") << " " << scope.value.index();
      if (!runs) {
        EXPECT_EQ(result.error().to_string(), "Turn on Watch for bounces to match bounces.");
      }
    }
  }
}

// The same setup is run under three scopes: Rows re-checks recorded bounces without touching the
// disk, Folder walks one folder and leaves recorded rows alone, All does both.
TEST(BounceMatchPass, ScopesDecideWhatIsWalkedAndRechecked) {
  const auto setup = [](Harness& r) {
    const auto id = r.seed.project(ProjectSpec{.root = "/e/Night Drive", .name = "Night Drive"});
    r.seed.set_file(id, "/e/Night Drive/Night Drive.als", t - 60);
    r.seed.bounce(BounceSpec{.path = "/e/Night Drive/Night Drive.wav", .mtime = t, .session = 1});
    r.bounce_folder("/b");
    // 500,000 s is nearly six days, while the linked render is 60 s after its save.
    r.disk.file("/b/new.wav", {.meta = {1000, t + 500'000, t + 500'000}});  // far from any save
    r.disk.file("/e/Night Drive/Night Drive.wav");
  };
  {
    Harness r;
    setup(r);
    const auto s = ok(r.pass({Scope::Rows{}}));
    EXPECT_EQ(s.linked, 1u);
    EXPECT_TRUE(r.disk.calls.empty());
    EXPECT_EQ(r.walking_reports(), 0);
  }
  {
    Harness r;
    setup(r);
    const auto s = ok(r.pass({Scope::Folder{"/b"}}));
    EXPECT_EQ(s.linked, 0u);  // no re-check
    EXPECT_EQ(s.no_match, 1u);
    EXPECT_EQ(count(r.lib, "SELECT count(*) FROM bounces WHERE path = '/b/new.wav'"), 1);
    EXPECT_EQ(r.disk.calls.count("read_dir /e/Night Drive"), 0u);
    EXPECT_EQ(r.pass({Scope::Folder{"/elsewhere"}}).error().to_string(),
              "That folder isn't one of your Bounce folders.");
  }
  {
    Harness r;
    setup(r);
    const auto s = ok(r.pass());
    EXPECT_EQ(s.linked, 1u);
    EXPECT_EQ(s.no_match, 1u);
    EXPECT_EQ(s.files_checked, 1u);  // the recorded render is known by its path
    ASSERT_FALSE(r.reports.empty());
    EXPECT_EQ(r.reports.back(), (Progress{Progress::Checking{2, 2, 1, 0}}));
  }
}

TEST(BounceMatchPass, PlacesAndTheirFolders) {
  Harness r;
  r.bounce_folder("/b");
  r.bounce_folder("/off", false);
  for (const char* root : {"/e/One", "/e/Two", "/gone/Three"}) r.seed.project(ProjectSpec{.root = root});
  r.disk.folder("/e/One");
  r.disk.folder("/e/Two");
  // Unmounted, so the pass must not list it. The disabled /off stays unread as well, yet the
  // summary below counts one skipped folder, not two.
  r.disk.unmounted.insert("/gone/Three");
  // One render reached from the bounce folder and as an export folder inside a project.
  r.lib.conn().exec("UPDATE bounce_folders SET path = '/e/One/Bounces' WHERE path = '/b'");
  r.disk.file("/e/One/Bounces/mix.wav");
  r.disk.file("/e/Renders/other.wav");    // an export folder beside the projects
  r.disk.file("/e/One/Samples/kick.wav");  // never a place
  r.disk.file("/off/x.wav");
  const auto s = ok(r.pass());
  EXPECT_EQ(s.skipped_folders, 1u);
  EXPECT_EQ(r.disk.calls["head_hash /e/One/Bounces/mix.wav"], 1);
  EXPECT_EQ(r.disk.calls["read_dir /e"], 1);  // the shared parent is listed once
  EXPECT_EQ(r.disk.calls.count("read_dir /gone/Three"), 0u);
  EXPECT_EQ(r.disk.calls.count("read_dir /off"), 0u);
  EXPECT_EQ(r.disk.calls.count("meta /e/One/Samples/kick.wav"), 0u);
  EXPECT_EQ(r.disk.calls["meta /e/Renders/other.wav"], 1);
  // The report after the last place is always made.
  const auto last_walk = std::find_if(r.reports.rbegin(), r.reports.rend(), [](const Progress& p) {
    return std::holds_alternative<Progress::Walking>(p.value);
  });
  ASSERT_NE(last_walk, r.reports.rend());
  const auto w = std::get<Progress::Walking>(last_walk->value);
  EXPECT_EQ(w.folders_done, w.folders);
}

// Raises the stop flag from inside the pass at three moments, and expects a normal result marked
// as stopped, not an error.
TEST(BounceMatchPass, StopsAtEachPoint) {
  struct Case {
    const char* what;
    const char* op;
    const char* path;
    // Rows expected afterwards. It is 0 even when the stop comes while /b/a.wav is being hashed:
    // that file is not recorded either.
    std::int64_t recorded;
  };
  const std::vector<Case> cases = {
      {"making places", "read_dir", "/e/One", 0},
      {"in a walk", "read_dir", "/b/sub", 0},
      {"before a file", "head_hash", "/b/a.wav", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness r;
    r.bounce_folder("/b");
    r.seed.project(ProjectSpec{.root = "/e/One"});
    r.disk.folder("/e/One");
    r.disk.file("/b/a.wav");
    r.disk.file("/b/sub/b.wav");
    r.disk.on_call = [&](const char* op, const fs::path& p) {
      if (std::string_view(op) == c.op && p == c.path) r.stop = true;
    };
    const auto s = ok(r.pass());
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(count(r.lib, "SELECT count(*) FROM bounces"), c.recorded);
    // Project folders are read while the places are being made, so a stop there must keep the walk
    // of /b from starting.
    if (std::string_view(c.what) == "making places") {
      EXPECT_EQ(r.disk.calls.count("read_dir /b"), 0u);
    }
  }
}

TEST(BounceMatchPass, PlaceholdersMovesAndUnreadableFiles) {
  Harness r;
  r.bounce_folder("/b");
  r.disk.file("/b/cloud.wav", {.placeholder = true});
  r.disk.file("/b/empty.wav", {.meta = {0, t, t}});
  // Size and hash agree with the row seeded below, whose path is not on the disk, so this is taken
  // as a move although one of the times is a second later.
  r.disk.file("/b/moved.wav", {.meta = {777, t + 1, t}, .hash = "same"});
  r.seed.bounce(BounceSpec{.path = "/nowhere/old/moved.wav", .size = 777, .head_hash = "same", .mtime = t,
                           .project_root = "/e/Linked"});
  // The second pass must give the same counts: the online-only file leaves no row behind, so it is
  // counted again.
  for (int pass = 0; pass < 2; ++pass) {
    const auto s = ok(r.pass());
    EXPECT_EQ(s.online_only, 1u);
    EXPECT_EQ(s.no_match, 0u);
  }
  // The placeholder test has to come before metadata and probing, as reading an online-only file
  // can make the system download it.
  EXPECT_EQ(r.disk.calls.count("probe /b/cloud.wav"), 0u);
  EXPECT_EQ(r.disk.calls.count("meta /b/cloud.wav"), 0u);
  EXPECT_EQ(count(r.lib, "SELECT count(*) FROM bounces"), 1);
  EXPECT_EQ(count(r.lib, "SELECT count(*) FROM bounces WHERE path = '/b/moved.wav' AND project_root = '/e/Linked'"),
            1);
}

// A batch is written when a folder ends with at least 200 files gathered, or on reaching 2000
// files inside a folder. With 199 files in A nothing is written at the border and B joins the
// batch; with 200 all of A is written; with 2001 the first 2000 are, and the one left over waits
// along with B.
TEST(BounceMatchPass, BatchesAreCutAtFoldersAndAtTheirSize) {
  struct Case {
    int in_a;
    int in_b;
    std::int64_t written_when_b_second;  // rows when the second file of B is examined
  };
  for (const auto& c : std::vector<Case>{{199, 2, 0}, {200, 2, 200}, {2001, 2, 2000}}) {
    SCOPED_TRACE(c.in_a);
    Harness r;
    r.bounce_folder("/b");
    for (int i = 0; i < c.in_a; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/b/a/%05d.wav", i);
      // Far apart in time: sessions of one render, like the real renders of a long day.
      r.disk.file(name, {.meta = {1000, t + 100 * i, t + 100 * i}});
    }
    for (int i = 0; i < c.in_b; ++i) r.disk.file("/b/b/" + std::to_string(i) + ".wav");
    // Stays empty if the hook never meets the file; an empty optional equals no number, so the
    // test then fails.
    std::optional<std::int64_t> seen;
    r.disk.on_call = [&](const char* op, const fs::path& p) {
      if (std::string_view(op) == "head_hash" && p == "/b/b/1.wav") seen = count(r.lib, "SELECT count(*) FROM bounces");
    };
    ok(r.pass());
    EXPECT_EQ(seen, c.written_when_b_second);
    EXPECT_EQ(count(r.lib, "SELECT count(*) FROM bounces"), c.in_a + c.in_b);
  }
}

// Text files use up the limit just as audio does: 49,999 of them leave room for b.wav but not for
// c.wav.
TEST(BounceMatchPass, WalkLimits) {
  Harness r;
  r.bounce_folder("/b");
  for (int i = 0; i < 49'999; ++i) r.disk.file("/b/a" + std::to_string(100'000 + i) + ".txt");
  r.disk.file("/b/b.wav");  // the 50,000th entry
  r.disk.file("/b/c.wav");  // beyond the limit
  ok(r.pass());
  EXPECT_EQ(r.disk.calls.count("meta /b/b.wav"), 1u);
  EXPECT_EQ(r.disk.calls.count("meta /b/c.wav"), 0u);
}

// With 199 text files ahead, b.wav is entry 200 and is seen. With 200 it is entry 201, and the
// answer is false although the folder holds audio.
TEST(BounceMatchPass, FolderHoldsAudioLooksAtTheFirst200Entries) {
  for (const int before : {199, 200}) {
    FakeFs disk;
    for (int i = 0; i < before; ++i) disk.file("/d/a" + std::to_string(1000 + i) + ".txt");
    disk.file("/d/b.wav");
    EXPECT_EQ(folder_holds_audio(disk, "/d"), before == 199) << before;
  }
  EXPECT_FALSE(folder_holds_audio(FakeFs{}, "/missing"));
}

TEST(BounceMatchPass, LastRunIsRecorded) {
  auto lib = ok(library::Library::in_memory());
  EXPECT_EQ(ok(last_run(lib)), std::nullopt);
  PassSummary s;
  s.linked = 2;
  s.no_match = 1;
  s.stopped = true;
  s.ms = 99;
  ASSERT_TRUE(record_last_run(lib, s, 1234));
  EXPECT_EQ(ok(library::query::get_meta(lib, library::query::keys::bounce_match_last_run)),
            "{\"at\":1234,\"linked\":2,\"suggested\":0,\"no_match\":1,\"online_only\":0,\"skipped_folders\":0,"
            "\"stopped\":true}");
  // This text lacks skipped_folders, so it reads as no recorded run, not as an error.
  ASSERT_TRUE(library::query::set_meta(lib, library::query::keys::bounce_match_last_run,
                                       "{\"at\":1,\"linked\":2,\"suggested\":0,\"no_match\":1,\"online_only\":0,"
                                       "\"stopped\":true}"));
  EXPECT_EQ(ok(last_run(lib)), std::nullopt);
}

TEST(BounceMatchPass, RealFilesEndToEnd) {
  testing_support::TempDir dir;
  const auto folder = dir.path() / "Renders";
  // A folder of this name is not entered, so skip.wav is not checked although it holds the same
  // audio as Take One.wav.
  fs::create_directories(folder / "Ableton Project Info");
  namespace audio = testing_support::audio;
  const auto wav = audio::wav16(audio::sine(440, 12.0, 8000), 8000, 1);
  audio::write_file(folder / "Take One.wav", wav);
  audio::write_file(folder / "Ableton Project Info" / "skip.wav", wav);
  // One second long: it counts among the two checked files, but it is neither a no match nor
  // stored as a row.
  audio::write_file(folder / "short.wav", audio::wav16(audio::sine(440, 1.0, 8000), 8000, 1));
  audio::write_file(folder / "notes.txt", "hello");
  auto lib = ok(library::Library::in_memory());
  ASSERT_TRUE(library::bounces::add_folder(lib, folder.string(), 1));
  std::atomic<bool> stop{false};
  const auto s = ok(run(lib, {Scope::All{}}, RealFs{}, {}, PassContext{}, stop, 5000, {}));
  EXPECT_EQ(s.files_checked, 2u);
  EXPECT_EQ(s.no_match, 1u);
  const auto rows = ok(library::bounces::unlinked(lib));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file_name, "Take One.wav");
  ASSERT_TRUE(rows[0].duration_seconds);
  EXPECT_NEAR(*rows[0].duration_seconds, 12.0, 0.01);
  EXPECT_TRUE(folder_holds_audio(RealFs{}, folder));

  // The creation time is the birth time where the file system keeps one, the
  // modification time where it does not.
  const auto file = folder / "Take One.wav";
  const auto mtime = RealFs{}.meta(file)->mtime;
  for (const std::optional<std::int64_t> birth : {std::optional<std::int64_t>(1000), std::optional<std::int64_t>()}) {
    platform::fs::Hooks set_birth;
    set_birth.adjust = [&](const fs::path&, platform::fs::Metadata& m) { m.birth_s = birth; };
    // Keeps the hook in place for this iteration; set_birth is declared first and so outlives it.
    testing_support::FsHookScope hooks(set_birth);
    const auto meta = RealFs{}.meta(file);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->created, birth.value_or(mtime));
  }
}

}  // namespace

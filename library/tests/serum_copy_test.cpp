// Managed Serum copies: choosing and checking the managed folder, the stored
// options, the ranking plan, the copy run with its naming rules, and the two
// passes with pruning.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <latch>
#include <set>
#include <thread>

#include "fixtures.hpp"
#include "library/installs/chains.hpp"
#include "library/store/library.hpp"
#include "library/query/meta.hpp"
#include "library/presets/serum_copy.hpp"
#include "testing/fs_hooks.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace sc = library::serum_copy;
namespace sf = library::serum_folder;
namespace fs = std::filesystem;
using library_test::scalar;
using library_test::text;
using testing_support::TempDir;

// The prefix is eight bytes long, so a body of 16'777'216 - 8 characters gives a file of exactly
// 16'777'216 bytes. The size-limit test counts on that.
std::string serum2_bytes(const std::string& body) { return "XferJson" + body; }
// The prefix here is four bytes, so a one-letter body makes a file of five bytes.
std::string fxp_bytes(const std::string& body) { return "CcnK" + body; }

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so a
// comparison with expected content fails instead of throwing.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

sf::SerumFolder folder_of(const fs::path& presets_dir, sf::SerumVersion v) {
  return {presets_dir.parent_path(), presets_dir, v, sf::FoundFrom::default_};
}

// Holds a real folder tree in a temporary directory and an in-memory library. Members are
// initialised in the order they are declared, and later ones read earlier ones: managed needs
// presets_dir, dest needs folders, and active needs lib. Keep that order when adding or moving
// fields.
struct Copies : ::testing::Test {
  TempDir dir;
  fs::path presets_dir = dir.mkdir("Serum 2 Presets/Presets");
  // Only the path is set here and the folder does not exist yet. Tests create it through run(),
  // through a direct create_directories, or by writing a file into it, and some rely on it being
  // absent.
  fs::path managed = presets_dir / "Quorvelle";
  fs::path sources = dir.mkdir("sources");
  library::Library lib = std::move(*library::Library::in_memory());
  // The second slot is the Serum 2 folder and the third the Serum 1 folder. By default only Serum
  // 2 is present, so both preset families can be copied and tag subfolders are allowed.
  sf::SerumFolders folders{{}, folder_of(presets_dir, sf::SerumVersion::serum2), std::nullopt};
  sc::Destination dest = *sc::destination(folders);
  // Counts up from 1 for the projects that use() adds. SetUp already takes id 100, so a test on
  // the default library can add 99 projects before the two meet.
  std::int64_t next_project = 1;
  library::Library* active = &lib;  // the library the helpers below write to

  // Adds one listed project with a fixed id, so that a test can attach presets to it in bulk SQL
  // without calling use() for each.
  void SetUp() override {
    lib.conn().exec(
        "INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, mtime) VALUES "
        "(100, '/p/x', 'x', 'ok', 0, '0.1.0', 0)");
  }
  // A Serum preset used by `projects` fresh projects; its file holds `bytes`
  // when given.
  fs::path preset(std::int64_t id, const std::string& name, const std::string& family, int projects,
                  std::optional<std::string> bytes, const std::string& ext = "SerumPreset",
                  const std::string& status = "ok") {
    const fs::path file = sources / (name + "." + ext);
    // Without bytes no file is written and resolved_path stays NULL below, which is how a test
    // gets a preset whose file is unknown.
    if (bytes) dir.write(file, *bytes);
    auto& db = active->conn();
    SQLite::Statement ins(db,
                          "INSERT INTO presets(id, identity, name, kind, source, name_source, confidence, "
                          "plugin_family, resolved_path) VALUES (?1, ?2, ?3, 'plugin', 'unknown', 'state', 0.9, ?4, "
                          "?5)");
    ins.bind(1, static_cast<int64_t>(id));
    // The identity is built from family and name, for example plugin:serum1:Lead. Tests find tags,
    // copies and records by this string, so two presets in one test need different names or
    // families.
    ins.bind(2, "plugin:" + family + ":" + name);
    ins.bind(3, name);
    ins.bind(4, family);
    if (bytes) ins.bind(5, file.string());
    else ins.bind(5);
    ins.exec();
    // Each use records the source path, not a path in the managed folder, so these projects do not
    // count as loading a copy. Their mtime is 0, which puts them among the old ones in the
    // ranking.
    for (int i = 0; i < projects; ++i) use(id, status, file.string());
    return file;
  }
  // Adds a new project on each call and links the preset to it once, on device 0. Calling it twice
  // for one preset therefore means two projects. The status decides whether the project counts for
  // ranking, mtime how recent it is, and recorded is the path the project loads the preset from.
  void use(std::int64_t preset, const std::string& status = "ok", const std::string& recorded = "",
           std::int64_t mtime = 0, int finished = 0) {
    const auto pid = next_project++;
    auto& db = active->conn();
    SQLite::Statement p(db,
                        "INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, mtime, "
                        "finished) VALUES (?1, ?2, 'p', ?3, 0, '0.1.0', ?4, ?5)");
    p.bind(1, static_cast<int64_t>(pid));
    p.bind(2, "/p/" + std::to_string(pid));
    p.bind(3, status);
    p.bind(4, static_cast<int64_t>(mtime));
    p.bind(5, finished);
    p.exec();
    SQLite::Statement u(db, "INSERT INTO preset_uses(preset_id, project_id, device_idx, recorded_path) VALUES (?1, ?2, 0, ?3)");
    u.bind(1, static_cast<int64_t>(preset));
    u.bind(2, static_cast<int64_t>(pid));
    u.bind(3, recorded);
    u.exec();
  }
  // Plans against whatever active and dest point to at the time of the call, so a test can swap
  // either one and call this again. With trust set, a record of a copy is believed without looking
  // further.
  sc::CopyPlan plan(sc::CopyCount count = sc::CopyCount::Top(50), bool trust = false) {
    return *sc::plan_current(*active, dest, count, trust);
  }
  // Makes the managed folder first, then plans and copies in one go. If the run itself fails, the
  // test is marked failed and an empty report comes back, so the caller's later checks still
  // execute. Presets that could not be copied are not such a failure; they are listed in the
  // report.
  sc::CopyReport run(bool by_tag = false) {
    fs::create_directories(managed);
    auto r = sc::run(*active, dest, plan(), by_tag);
    EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
    return r ? *r : sc::CopyReport{};
  }
  std::vector<std::string> names(const sc::CopyPlan& p) {
    std::vector<std::string> out;
    for (const auto& c : p.candidates) out.push_back(c.name);
    return out;
  }
};

// Settings that are unreadable or point nowhere stop the choice even when a usable folder was
// found for the other version, because copying into a folder Serum does not use would be
// pointless. A refused Serum 1 folder does not get in the way of a Serum 2 folder that was found.
TEST(SerumCopyDestination, ChoiceFollowsNotesBeforeFolders) {
  using K = sf::LocateNote::Kind;
  const auto s2 = folder_of("/s2/Presets", sf::SerumVersion::serum2);
  const auto s1 = folder_of("/s1/Presets", sf::SerumVersion::serum1);
  struct Case {
    sf::SerumFolders folders;
    std::string expect;  // chosen presets dir, or the error text
  };
  const std::vector<Case> cases = {
      {{{{K::prefs_unreadable, sf::SerumVersion::serum2, {}}}, s2, s1},
       "Serum 2's settings file could not be read, so Quorvelle can't tell which presets folder Serum 2 uses, and "
       "copies nothing"},
      {{{{K::prefs_point_nowhere, sf::SerumVersion::serum1, "/Volumes/X"}}, std::nullopt, s1},
       "Serum's settings name /Volumes/X as its presets folder, and that folder isn't there (a drive not "
       "connected?) — Quorvelle copies only into the folder Serum uses"},
      {{{{K::folder_refused, sf::SerumVersion::serum1, {}}}, s2, s1}, "/s2/Presets"},
      {{{}, std::nullopt, s1}, "/s1/Presets"},
      {{{}, std::nullopt, std::nullopt}, "Serum's preset folder was not found on this computer"},
  };
  for (const auto& c : cases) {
    auto d = sc::destination(c.folders);
    EXPECT_EQ(d ? d->presets_dir.string() : d.error().to_string(), c.expect);
    // Finding no folder at all is an error from destination() but not a refusal. The last case
    // checks this: destination() fails there while refusal() returns nothing.
    const bool refused = !d && !d.error().is<sc::CopyError::NotFound>();
    EXPECT_EQ(sc::refusal(c.folders).has_value(), refused) << c.expect;
  }
  // With Serum 1 alone, copies still go into a Quorvelle folder below its presets, but tag
  // subfolders are off. Once a Serum 2 folder is present it wins and they are allowed.
  const auto only1 = *sc::destination({{}, std::nullopt, s1});
  EXPECT_EQ(only1.folder, fs::path("/s1/Presets/Quorvelle"));
  EXPECT_FALSE(only1.by_tag_allowed);
  EXPECT_TRUE(sc::destination({{}, s2, s1})->by_tag_allowed);
}

// A target may be the managed folder or one level below it, and the name is compared with its
// exact case. The more specific messages come first: a path in an application or in one of Serum's
// own folders gets its own text although it is also outside the managed folder. Serum's own names
// match in any case, so "factory" is refused and quoted as it was typed.
TEST(SerumCopyDestination, TargetChecks) {
  const fs::path base = "/s/Presets";
  struct Case {
    std::string target;
    std::string expect;  // "ok" or the error text
  };
  const std::string outside = "that folder is not inside Serum's Quorvelle folder";
  const std::vector<Case> cases = {
      {"/s/Presets/Quorvelle", "ok"},
      {"/s/Presets/Quorvelle/Bass", "ok"},
      {"/s/Presets/Quorvelle/Bass/Sub", outside},
      {"/s/Presets/quorvelle", outside},
      {"/s/Presets", outside},
      {"/s/Presets/Quorvelle/..", outside},
      {"/s/Other/Quorvelle", outside},
      {"/s/Presets/User/x", "User is one of Serum's own folders — Quorvelle never writes there"},
      {"/s/Presets/factory", "factory is one of Serum's own folders — Quorvelle never writes there"},
      {"/Applications/Serum.app/Presets/Quorvelle", "that folder is inside an application — Quorvelle never writes there"},
      {"/s/Presets/Quorvelle/My.app", "that folder is inside an application — Quorvelle never writes there"},
  };
  for (const auto& c : cases) {
    auto r = sc::check_destination(base, c.target);
    EXPECT_EQ(r ? "ok" : r.error().to_string(), c.expect) << c.target;
  }
}

// The message for the user shows only the file name, while the detail keeps the full path and the
// system's reason. Errors with nothing more to tell have no detail.
TEST(SerumCopyDestination, IoErrorNamesLastComponentAndDetailsTheWhole) {
  const sc::CopyError e = sc::CopyError::Io{"/a/b/Lead.fxp", std::make_error_code(std::errc::permission_denied)};
  EXPECT_EQ(e.to_string(), "Quorvelle couldn't read or write “Lead.fxp”.");
  EXPECT_EQ(e.detail(), "io error at /a/b/Lead.fxp: " + std::make_error_code(std::errc::permission_denied).message());
  EXPECT_EQ(sc::CopyError(sc::CopyError::NeedsName{}).detail(), std::nullopt);
}

// An empty library gives the top 50 with both switches on. A stored count that cannot be used
// falls back to 50 instead of failing: zero, negatives, trailing letters, the wrong case of "all",
// and anything above 32 bits. So 4294967295 is kept and 4294967296 becomes 50.
TEST_F(Copies, StoredOptions) {
  EXPECT_EQ(*sc::stored_options(lib), (sc::CopyOptions{sc::CopyCount::Top(50), true, true}));
  EXPECT_FALSE(*sc::ever_copied(lib));
  const std::vector<std::pair<std::string, sc::CopyCount>> counts = {
      {"0", sc::CopyCount::Top(50)},   {"-3", sc::CopyCount::Top(50)},         {"12abc", sc::CopyCount::Top(50)},
      {"ALL", sc::CopyCount::Top(50)}, {"4294967296", sc::CopyCount::Top(50)}, {"+20", sc::CopyCount::Top(20)},
      {"all", sc::CopyCount::All()},   {"4294967295", sc::CopyCount::Top(4294967295u)},
  };
  for (const auto& [stored, want] : counts) {
    ASSERT_TRUE(library::query::set_meta(lib, "serum_copy_count", stored));
    EXPECT_EQ(sc::stored_options(lib)->count, want) << stored;
  }
  // Storing options is also what makes ever_copied() true. Before this call it was false.
  ASSERT_TRUE(sc::store_options(lib, {sc::CopyCount::Top(7), false, false}));
  EXPECT_EQ(*sc::stored_options(lib), (sc::CopyOptions{sc::CopyCount::Top(7), false, false}));
  EXPECT_TRUE(*sc::ever_copied(lib));
}

// Each preset is set up to settle one rule of the order, so changing a use count or an mtime here
// can shift several expected positions at once.
TEST_F(Copies, RankingOrderAndWhatIsLeftOut) {
  auto& db = lib.conn();
  const std::int64_t now = sc::now();
  preset(1, "Few", "serum2", 1, serum2_bytes("a"));
  // Two projects each: scores 1.0+1.0 (recent) beat 0.4+0.4 (old).
  preset(2, "OldTwo", "serum2", 0, serum2_bytes("b"));
  use(2, "ok", "", 1000);
  use(2, "ok", "", 1000);
  preset(3, "NewTwo", "serum2", 0, serum2_bytes("c"));
  use(3, "ok", "", now - 10);
  // A project that exists only in the cloud still counts like a listed one. Without it NewTwo
  // would have a single project and a score of 1.0 instead of 2.0.
  use(3, "cloud_only", "", now - 10);
  // Equal scores (0.7 each): the newer project wins, then the name, then the id.
  preset(4, "b-tie", "serum1", 0, fxp_bytes("d"), "fxp");
  use(4, "ok", "", now - 40'000'000);
  // This preset has the higher id but the earlier name, so its place before b-tie shows that the
  // name is compared before the id.
  preset(5, "A-tie", "serum1", 0, fxp_bytes("e"), "fxp");
  use(5, "ok", "", now - 40'000'000);
  preset(6, "Newer", "serum1", 0, fxp_bytes("f"), "fxp");
  use(6, "ok", "", now - 32'000'000);
  preset(7, "Hidden", "serum2", 3, serum2_bytes("g"));
  // Hidden has three projects and would otherwise rank near the top. The mark takes it out of the
  // plan completely, including the wanted list.
  db.exec("INSERT INTO user_marks(entity_type, entity_id, hidden, updated_at) VALUES ('preset', 7, 1, 0)");
  preset(8, "Missing", "serum1", 3, std::nullopt, "fxp", "missing");  // only unlisted projects
  preset(9, "NoFile", "serum2", 1, std::nullopt);
  // A project using a preset in two devices counts once.
  use(1, "ok");
  // Few now has four use rows over two projects. Counted by project it scores 0.4 + 0.4 = 0.8 and
  // ties with OldTwo; counted by row it would reach 1.6 and pass it.
  db.exec("INSERT INTO preset_uses(preset_id, project_id, device_idx) SELECT 1, project_id, 1 FROM preset_uses WHERE preset_id = 1");

  auto p = plan();
  // Few and OldTwo tie on count and score; OldTwo's project is the newer.
  EXPECT_EQ(names(p), (std::vector<std::string>{"NewTwo", "OldTwo", "Few", "Newer", "A-tie", "b-tie"}));
  EXPECT_EQ(p.wanted.size(), 7u);  // and NoFile, which has no file
  EXPECT_EQ(p.missing, 1u);
  EXPECT_EQ(p.serum2, 3u);
  EXPECT_EQ(p.serum1, 3u);
  // The limit cuts the ranked list, and wanted holds identities where candidates hold names.
  EXPECT_EQ(plan(sc::CopyCount::Top(2)).wanted, (std::vector<std::string>{"plugin:serum2:NewTwo", "plugin:serum2:OldTwo"}));

  // Serum 1's folder: Serum 2 presets are counted, not copied.
  dest = *sc::destination({{}, std::nullopt, folder_of(presets_dir, sf::SerumVersion::serum1)});
  p = plan();
  EXPECT_EQ(names(p), (std::vector<std::string>{"Newer", "A-tie", "b-tie"}));
  // These are NewTwo, OldTwo and Few. NoFile is a Serum 2 preset as well, but having no file it is
  // not counted here.
  EXPECT_EQ(p.needs_serum2, 3u);

  // Without a destination the plan is empty, not an error, whatever count is asked for.
  EXPECT_TRUE(sc::plan_current(lib, std::nullopt, sc::CopyCount::All(), false)->wanted.empty());
}

// A preset counts as already copied in two ways: its own file lies inside the managed folder, or a
// record says that it was copied. How far the record is believed depends on the trust argument.
TEST_F(Copies, AlreadyCopiedInsideOrRecorded) {
  const auto inside = dir.write(managed / "In.SerumPreset", serum2_bytes("i"));
  preset(1, "In", "serum2", 1, serum2_bytes("x"));
  lib.conn().exec("UPDATE presets SET resolved_path = '" + inside.string() + "' WHERE id = 1");
  preset(2, "Rec", "serum2", 1, serum2_bytes("r"));
  SQLite::Statement rec(lib.conn(),
                        "INSERT INTO preset_copies(identity, source_path, path, sha256, serum, copied_at) VALUES "
                        "('plugin:serum2:Rec', 's', ?1, ?2, 'serum2', 0)");
  rec.bind(1, (managed / "Rec.SerumPreset").string());
  // The word "gone" takes the place of a hash and marks a copy whose file was deleted. A plan that
  // does not trust records offers the preset again, while one that trusts them leaves it alone.
  rec.bind(2, "gone");
  rec.exec();
  auto p = plan();
  EXPECT_EQ(names(p), std::vector<std::string>{"Rec"});  // a gone record does not count
  EXPECT_EQ(p.already, 1u);
  p = plan(sc::CopyCount::Top(50), true);  // trusting records: any record counts
  EXPECT_TRUE(p.candidates.empty());
  EXPECT_EQ(p.already, 2u);
}

// The project counts fall from 9 to 2, which fixes the order in which presets are handled and with
// it the order of the failures. Three files get copied: init with its leading dots and spaces
// dropped, Lead under a new number because the name is taken, and Exact at the size limit.
TEST_F(Copies, RunNamesFilesAndRecordsCopies) {
  // Together with the eight-byte prefix this gives exactly 16'777'216 bytes, the largest size
  // accepted. One more byte makes TooBig fail.
  const auto big = std::string(16'777'216 - 8, 'x');
  preset(1, ". .init", "serum1", 9, fxp_bytes("init"), "fxp");
  preset(2, "Lead", "serum1", 8, fxp_bytes("new lead"), "fxp");
  preset(3, "Same", "serum1", 7, fxp_bytes("same"), "fxp");
  preset(4, "...", "serum1", 6, fxp_bytes("dots"), "fxp");
  preset(5, "Bad", "serum2", 5, "NotMagic");
  preset(6, "Exact", "serum2", 4, serum2_bytes(big));
  preset(7, "TooBig", "serum2", 3, serum2_bytes(big + "y"));
  preset(8, "Full", "serum1", 2, fxp_bytes("full"), "fxp");
  dir.write(managed / "Lead.fxp", "someone else's");
  dir.write(managed / "Same.fxp", fxp_bytes("same"));
  dir.write(managed / "Full.fxp", "0");
  // Full.fxp and the numbers 2 to 99 make 99 files. Numbering ends there, so the preset is
  // reported as a failure and no existing file is replaced.
  for (int n = 2; n <= 99; ++n) dir.write(managed / ("Full " + std::to_string(n) + ".fxp"), "0");

  const auto report = run();
  EXPECT_EQ(report.copied, 3u);
  EXPECT_EQ(report.already, 1u);
  EXPECT_EQ(slurp(managed / "init.fxp"), fxp_bytes("init"));
  EXPECT_EQ(slurp(managed / "Lead 2.fxp"), fxp_bytes("new lead"));
  EXPECT_EQ(slurp(managed / "Lead.fxp"), "someone else's");
  EXPECT_EQ(fs::file_size(managed / "Exact.SerumPreset"), 16'777'216u);
  const std::vector<sc::CopyFailure> failures = {
      {"...", "a preset needs a name"},
      {"Bad", (sources / "Bad.SerumPreset").string() + " is not a readable Serum preset"},
      {"TooBig", (sources / "TooBig.SerumPreset").string() + " is not a readable Serum preset"},
      {"Full", "a name for this preset could not be found — 99 files already use it"},
  };
  EXPECT_EQ(report.failures, failures);
  // No temporary file is left behind.
  for (const auto& e : fs::directory_iterator(managed)) EXPECT_NE(e.path().filename().string().rfind(".tmp", 0), 0u);

  auto& db = lib.conn();
  // Same is not among the records. A file that already held the same bytes is counted as already
  // there, but no record claims it.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM preset_copies"), 3);
  // The last column is the version of the folder copied into, not the preset's family: Lead is a
  // Serum 1 preset and its row says serum2.
  EXPECT_EQ(text(db, "SELECT path || '|' || sha256 || '|' || serum FROM preset_copies WHERE identity = 'plugin:serum1:Lead'"),
            (managed / "Lead 2.fxp").string() + "|" + sc::sha256_hex(std::span(
                reinterpret_cast<const std::uint8_t*>(fxp_bytes("new lead").data()), fxp_bytes("new lead").size())) +
                "|serum2");
}

// A failing system call affects only the preset it hits. The run still succeeds and lists the
// preset with a reason, and the temporary file is cleaned up whichever step failed: opening,
// writing or renaming.
TEST_F(Copies, SystemFailuresBecomeCopyFailures) {
  preset(1, "Lead", "serum1", 1, fxp_bytes("lead"), "fxp");
  using platform::fs::Op;
  struct Case {
    Op op;
    int err;
    fs::path where;  // the folder of the failing temporary, or the failing name
    std::string reason;
  };
  const std::vector<Case> cases = {
      {Op::OpenWrite, EACCES, managed, managed.string() + " cannot be written to"},
      {Op::Write, EIO, managed, "Quorvelle couldn't read or write “Quorvelle”."},
      {Op::Rename, EIO, managed / "Lead.fxp", "Quorvelle couldn't read or write “Lead.fxp”."},
  };
  fs::create_directories(managed);
  for (const auto& c : cases) {
    // The temporary's name is not known to the test, so the failure is matched by its parent
    // folder. The hook lasts for one round of the loop, and since nothing was copied or recorded,
    // the next plan offers Lead again.
    testing_support::FsHookScope hooks(testing_support::fail_where(
        c.op, c.err, [&](const fs::path& p) { return p == c.where || p.parent_path() == c.where; }));
    auto r = sc::run(lib, dest, plan(), false);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->failures, (std::vector<sc::CopyFailure>{{"Lead", c.reason}}));
    EXPECT_TRUE(fs::is_empty(managed)) << c.reason;  // no temporary left
  }
}

TEST_F(Copies, TagSubfolders) {
  // Separators become dashes, control characters are dropped, and long names are cut to 64. In the
  // second line the colon and the backslash turn into dashes, while \x01 and U+0085 disappear.
  EXPECT_EQ(sc::folder_name("Arp/Seq"), "Arp-Seq");
  EXPECT_EQ(sc::folder_name("a:b\\c\x01\u0085d"), "a-b-cd");
  EXPECT_EQ(sc::folder_name(std::string(70, 'x')).size(), 64u);

  struct Case {
    std::string label;
    std::string where;
  };
  // A label made only of dots and spaces leaves no folder name, so its file goes straight into the
  // managed folder. Leading dots and spaces are removed, which keeps a tag from creating a hidden
  // folder.
  const std::vector<Case> cases = {{"Arp/Seq", "Arp-Seq/"}, {" . . ", ""}, {". .Hid", "Hid/"}};
  std::int64_t id = 1;
  for (const auto& c : cases) {
    preset(id, "P" + std::to_string(id), "serum2", 1, serum2_bytes(c.label));
    lib.conn().exec("INSERT INTO preset_tags(entity_key, origin, slug, tier, ord, computed_at) SELECT identity, "
                    "'user', '" + c.label + "', 'user', 0, 0 FROM presets WHERE id = " + std::to_string(id));
    ++id;
  }
  const auto report = run(true);
  EXPECT_EQ(report.copied, 3u);
  for (const auto& f : report.failures) ADD_FAILURE() << f.name << ": " << f.reason;
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_TRUE(fs::exists(managed / (cases[i].where + "P" + std::to_string(i + 1) + ".SerumPreset"))) << cases[i].label;
}

// Follows one library through a manual copy, automatic passes, pruning and a second manual copy.
// Each block starts from the files and records the previous one left, so the order of the blocks
// matters.
TEST_F(Copies, PassesAndPruning) {
  auto& db = lib.conn();
  // Returns nothing both when the pass chose not to run and when it failed. A failure also marks
  // the test as failed, so the two can be told apart in the output.
  auto sync = [&] {
    auto r = sc::sync(lib, folders);
    EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
    return r ? *r : std::nullopt;
  };
  std::vector<fs::path> src;
  src.push_back(preset(1, "Keep", "serum2", 9, serum2_bytes("keep")));
  for (int i = 2; i <= 6; ++i)
    src.push_back(preset(i, "P" + std::to_string(i), "serum2", 1, serum2_bytes("p" + std::to_string(i))));
  db.exec("INSERT INTO preset_tags(entity_key, origin, slug, tier, ord, computed_at) VALUES "
          "('plugin:serum2:P2', 'user', 'Bass', 'user', 0, 0)");

  // Nothing happens automatically before a manual pass stored keep-up-to-date on.
  EXPECT_EQ(sync(), std::nullopt);
  auto first = sc::copy(lib, folders, {sc::CopyCount::All(), true, true});
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(first->copied, 6u);
  EXPECT_TRUE(fs::exists(managed / "Bass/P2.SerumPreset"));
  // The three numbers are the copies that are unchanged, changed and gone.
  EXPECT_EQ(*sc::copies_state(lib, folders), (sc::CopiesState{6, 0, 0}));

  // A deleted copy of a wanted preset is marked gone and the automatic pass leaves it deleted.
  fs::remove(managed / "Keep.SerumPreset");
  auto quiet = sync();
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->copied, 0u);
  EXPECT_EQ(text(db, "SELECT sha256 FROM preset_copies WHERE identity = 'plugin:serum2:Keep'"), "gone");
  EXPECT_FALSE(fs::exists(managed / "Keep.SerumPreset"));

  // Now only Keep is wanted.
  dir.write(managed / "P3.SerumPreset", "edited by the user");
  // The project has status missing, so it does not help P4's rank. It still protects the copy from
  // pruning, since the Set may come back and look for that file.
  use(4, "missing", (managed / "P4.SerumPreset").string());  // a Set loads this copy
  // The list starts at id 1, so index 4 is P5. Its copy still matches its record, but the source
  // no longer does, and deleting the copy would lose the only file with the old bytes.
  dir.write(src[4], serum2_bytes("source changed"));
  dir.write(managed / "Deep/Er/X.SerumPreset", serum2_bytes("x"));
  // This file sits two folders deep, one level more than copies are ever placed. Pruning neither
  // deletes it nor counts it as kept.
  db.exec("INSERT INTO preset_copies(identity, source_path, path, sha256, serum, copied_at) VALUES ('plugin:serum2:X', "
          "'/nowhere', '" + (managed / "Deep/Er/X.SerumPreset").string() + "', 'abc', 'serum2', 0)");
  // This record belongs to a Serum 1 folder, and its file does not exist. The state below ignores
  // it, otherwise two copies would be gone instead of one, and pruning leaves the row in place.
  db.exec("INSERT INTO preset_copies(identity, source_path, path, sha256, serum, copied_at) VALUES ('plugin:serum2:Y', "
          "'/nowhere', '" + (managed / "Y.SerumPreset").string() + "', 'abc', 'serum1', 0)");
  EXPECT_EQ(*sc::copies_state(lib, folders), (sc::CopiesState{4, 2, 1}));  // P3 and Deep/Er changed, Keep gone
  // Only the count changes, and the switches stored by the manual pass stay on. Keep has nine
  // projects, so it is the one preset still wanted.
  ASSERT_TRUE(library::query::set_meta(lib, "serum_copy_count", "1"));
  auto pruned = sync();
  ASSERT_TRUE(pruned);
  EXPECT_EQ(pruned->removed, 2u);  // P2 in its tag folder and P6
  EXPECT_EQ(pruned->kept, 3u);     // edited, loaded by a Set, source changed
  EXPECT_FALSE(fs::exists(managed / "P6.SerumPreset"));
  // P2 was the only file in its tag folder, so the emptied folder goes with it.
  EXPECT_FALSE(fs::exists(managed / "Bass"));
  for (const char* left : {"P3", "P4", "P5"}) EXPECT_TRUE(fs::exists(managed / (std::string(left) + ".SerumPreset")));
  EXPECT_TRUE(fs::exists(managed / "Deep/Er/X.SerumPreset"));
  EXPECT_EQ(text(db, "SELECT group_concat(identity, ',') FROM (SELECT identity FROM preset_copies ORDER BY id)"),
            "plugin:serum2:Keep,plugin:serum2:P3,plugin:serum2:P4,plugin:serum2:P5,plugin:serum2:X,plugin:serum2:Y");

  // The manual pass ignores the gone mark and copies Keep again.
  auto again = sc::copy(lib, folders, {sc::CopyCount::Top(1), true, false});
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(again->copied, 1u);
  EXPECT_EQ(slurp(managed / "Keep.SerumPreset"), serum2_bytes("keep"));
  EXPECT_NE(text(db, "SELECT sha256 FROM preset_copies WHERE identity = 'plugin:serum2:Keep'"), "gone");

  // Keep-up-to-date stored off, or the managed folder deleted: the automatic pass does nothing.
  EXPECT_EQ(sync(), std::nullopt);
  // Switched on again so that the deleted folder is the only thing left to hold the automatic pass
  // back. It must not create the folder again.
  ASSERT_TRUE(sc::store_options(lib, {sc::CopyCount::Top(1), true, true}));
  fs::remove_all(managed);
  EXPECT_EQ(sync(), std::nullopt);
  EXPECT_FALSE(fs::exists(managed));
  EXPECT_EQ(*sc::copies_state(lib, {}), (sc::CopiesState{}));
}

// Makes 10'001 presets, one more than the cap, all used by the project from SetUp. The cases just
// below and at the cap show that a smaller count is still followed exactly.
TEST_F(Copies, RankingStopsAtTenThousand) {
  lib.conn().exec(R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10001)
INSERT INTO presets(id, identity, name, kind, source, name_source, confidence, plugin_family)
SELECT i, 'plugin:serum2:p' || i, 'p' || i, 'plugin', 'unknown', 'state', 0.9, 'serum2' FROM n;
INSERT INTO preset_uses(preset_id, project_id, device_idx) SELECT id, 100, 0 FROM presets;)");
  const std::vector<std::pair<sc::CopyCount, std::size_t>> cases = {
      {sc::CopyCount::All(), 10'000},
      {sc::CopyCount::Top(50'000), 10'000},
      {sc::CopyCount::Top(10'000), 10'000},
      {sc::CopyCount::Top(9'999), 9'999},
  };
  for (const auto& [count, wanted] : cases) {
    const auto p = plan(count);
    EXPECT_EQ(p.wanted.size(), wanted) << count.top;
    EXPECT_EQ(p.missing, wanted);  // none has a file
  }
}

// The plan still carries the tag, and the run is asked for tag folders, but the destination does
// not allow them. The file therefore lands directly in the managed folder.
TEST_F(Copies, SerumOneFolderMakesNoTagFolders) {
  dest = *sc::destination({{}, std::nullopt, folder_of(presets_dir, sf::SerumVersion::serum1)});
  preset(1, "Pluck", "serum1", 1, fxp_bytes("pluck"), "fxp");
  lib.conn().exec("INSERT INTO preset_tags(entity_key, origin, slug, tier, ord, computed_at) VALUES "
                  "('plugin:serum1:Pluck', 'user', 'Bass', 'user', 0, 0)");
  ASSERT_EQ(plan().candidates.at(0).tag, "Bass");
  const auto report = run(true);
  EXPECT_EQ(report.copied, 1u);
  EXPECT_EQ(slurp(managed / "Pluck.fxp"), fxp_bytes("pluck"));
  EXPECT_FALSE(fs::exists(managed / "Bass"));
}

TEST_F(Copies, SourcesThatAreNotSafeToReadAreRefused) {
  // Each looks like a small regular file to the lookup before the read.
  const auto cloud = preset(1, "Cloud", "serum1", 4, fxp_bytes("c"), "fxp");
  const auto pipe = preset(2, "Pipe", "serum1", 3, fxp_bytes("p"), "fxp");
  fs::remove(pipe);
  // Nothing writes to this pipe, so an ordinary blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const auto grown = preset(3, "Grown", "serum1", 2, fxp_bytes("g"), "fxp");
  fs::resize_file(grown, 16'777'217);
  preset(4, "Fine", "serum1", 1, fxp_bytes("f"), "fxp");
  platform::fs::Hooks h;
  // Changes only what the metadata lookup reports. The pipe and the grown file claim to be regular
  // files of five bytes, so the checks made while reading have to catch them: one is not a regular
  // file, the other is a byte over the limit. Cloud keeps its real type and size and only gains
  // the flag for content that is not on the disk.
  h.adjust = [&](const fs::path& p, platform::fs::Metadata& m) {
    if (p == cloud) m.flags |= platform::fs::kFlagDataless;
    if (p == pipe || p == grown) {
      m.type = fs::file_type::regular;
      m.size = 5;
    }
  };
  testing_support::FsHookScope hooks(h);
  const auto report = run();
  EXPECT_EQ(report.copied, 1u);
  const std::vector<sc::CopyFailure> failures = {
      {"Cloud", cloud.string() + " is not a readable Serum preset"},
      {"Pipe", pipe.string() + " is not a readable Serum preset"},
      {"Grown", grown.string() + " is not a readable Serum preset"},
  };
  EXPECT_EQ(report.failures, failures);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(managed)) left.insert(e.path().filename().string());
  // Neither a partial copy nor a temporary remains from the three refused sources.
  EXPECT_EQ(left, std::set<std::string>{"Fine.fxp"});
}

TEST_F(Copies, SameNameFileIsTheSameOnlyWithTheSameBytes) {
  preset(1, "Lead", "serum1", 1, fxp_bytes("lead"), "fxp");
  struct Case {
    std::string existing;
    std::size_t copied;
  };
  // The second file starts with all the source's bytes, and the third is a shorter start of them.
  // Comparing only the common length would wrongly take either one for the same preset.
  const std::vector<Case> cases = {
      {fxp_bytes("lead"), 0},
      {fxp_bytes("lead") + "x", 1},  // the source's bytes and one more
      {fxp_bytes("lea"), 1},
  };
  for (const auto& c : cases) {
    // Each round needs a clean start. A record from an earlier round would make the plan count
    // Lead as already copied, and an old "Lead 2.fxp" would upset the check on new names.
    fs::remove_all(managed);
    dir.write(managed / "Lead.fxp", c.existing);
    lib.conn().exec("DELETE FROM preset_copies");
    const auto report = run();
    EXPECT_EQ(report.copied, c.copied) << c.existing;
    EXPECT_EQ(report.already, 1 - c.copied) << c.existing;
    EXPECT_EQ(fs::exists(managed / "Lead 2.fxp"), c.copied == 1) << c.existing;
    EXPECT_EQ(slurp(managed / "Lead.fxp"), c.existing);
  }
}

// A link in place of the managed folder or of a tag folder could send copies anywhere on the disk.
// Both are refused by name, the link's target stays empty, and no record is written.
TEST_F(Copies, NeverWritesThroughALink) {
  const fs::path outside = dir.mkdir("outside");
  preset(1, "Sub", "serum2", 1, serum2_bytes("sub"));
  lib.conn().exec("INSERT INTO preset_tags(entity_key, origin, slug, tier, ord, computed_at) VALUES "
                  "('plugin:serum2:Sub', 'user', 'Bass', 'user', 0, 0)");
  // The managed folder itself.
  fs::create_symlink(outside, managed);
  auto opened = sc::open_folder(dest, true);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().to_string(), managed.string() + " is a link — Quorvelle does not write through it");
  // Opening the folder directly gives an error, but the run reports the same reason as a failure
  // of the preset.
  auto refused = sc::run(lib, dest, plan(), true);
  ASSERT_TRUE(refused);
  ASSERT_EQ(refused->failures.size(), 1u);
  EXPECT_EQ(refused->failures[0].reason, managed.string() + " is a link — Quorvelle does not write through it");
  EXPECT_TRUE(fs::is_empty(outside));
  // A tag folder in it.
  fs::remove(managed);
  fs::create_directories(managed);
  fs::create_symlink(outside, managed / "Bass");
  auto r = sc::run(lib, dest, plan(), true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->copied, 0u);
  ASSERT_EQ(r->failures.size(), 1u);
  EXPECT_EQ(r->failures[0].reason, (managed / "Bass").string() + " is a link — Quorvelle does not write through it");
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM preset_copies"), 0);
}

// Checks which folder is blamed. When the managed folder cannot be created for lack of permission,
// the message names its parent, since that is where writing was denied. For a tag folder it names
// the tag folder itself. Other system errors give the general read or write message.
TEST_F(Copies, FoldersThatCannotBeWrittenTo) {
  using platform::fs::Op;
  const auto bass = managed / "Bass";
  struct Case {
    Op op;
    int err;
    fs::path where;  // the failing folder, or the folder of the failing temporary
    std::string open_error;  // opening the managed folder, creating it; empty: it opens
    std::string run_failure;  // copying into the tag folder "Bass"; empty: it is copied
  };
  const std::vector<Case> cases = {
      {Op::OpenWrite, EACCES, managed, managed.string() + " cannot be written to", ""},
      {Op::MakeDir, EACCES, managed, presets_dir.string() + " cannot be written to", ""},
      {Op::MakeDir, EIO, managed, "Quorvelle couldn't read or write “Quorvelle”.", ""},
      {Op::MakeDir, EACCES, bass, "", bass.string() + " cannot be written to"},
      {Op::MakeDir, EIO, bass, "", "Quorvelle couldn't read or write “Bass”."},
      {Op::OpenWrite, EACCES, bass, "", bass.string() + " cannot be written to"},
  };
  preset(1, "Sub", "serum2", 1, serum2_bytes("sub"));
  lib.conn().exec("INSERT INTO preset_tags(entity_key, origin, slug, tier, ord, computed_at) VALUES "
                  "('plugin:serum2:Sub', 'user', 'Bass', 'user', 0, 0)");
  for (const auto& c : cases) {
    fs::remove_all(managed);
    // Matches the folder itself for creation and its direct children for temporaries. A failure
    // set on Bass does not touch the managed folder, so that one still opens and the error shows
    // up only in the run.
    testing_support::FsHookScope hooks(testing_support::fail_where(
        c.op, c.err, [&](const fs::path& p) { return p == c.where || p.parent_path() == c.where; }));
    auto opened = sc::open_folder(dest, true);
    EXPECT_EQ(opened ? "" : opened.error().to_string(), c.open_error) << c.where << " " << c.err;
    if (!opened) continue;
    auto r = sc::run(lib, dest, plan(), true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->failures.empty() ? "" : r->failures.at(0).reason, c.run_failure) << c.where << " " << c.err;
    EXPECT_EQ(r->copied, c.run_failure.empty() ? 1u : 0u);
    lib.conn().exec("DELETE FROM preset_copies");
  }
}

// Two passes on the same library must not mix. If they did, both could pick the same free names or
// copy the same preset twice.
TEST_F(Copies, ManualAndAutomaticPassesTakeTurns) {
  const auto file = dir / "library.db";
  // The library has to be a file here, because each thread opens its own connection and the
  // in-memory one belongs to a single connection.
  auto on_file = std::move(*library::Library::open(file));
  active = &on_file;
  for (int i = 1; i <= 40; ++i) preset(i, "P" + std::to_string(i), "serum2", 1, serum2_bytes(std::to_string(i)));
  // The automatic pass may go first, and it does nothing unless keep-up-to-date is stored and the
  // managed folder exists. Both are prepared before the threads start.
  ASSERT_TRUE(sc::store_options(on_file, {sc::CopyCount::All(), false, true}));
  fs::create_directories(managed);

  // Holds each thread until both have opened the library, so that the passes start as close
  // together as possible.
  std::latch start(2);
  std::optional<sc::CopyResult<sc::CopyReport>> manual;
  std::optional<sc::CopyResult<std::optional<sc::CopyReport>>> automatic;
  std::thread a([&] {
    auto own = std::move(*library::Library::open(file));
    start.arrive_and_wait();
    manual = sc::copy(own, folders, {sc::CopyCount::All(), false, true});
  });
  std::thread b([&] {
    auto own = std::move(*library::Library::open(file));
    start.arrive_and_wait();
    automatic = sc::sync(own, folders);
  });
  a.join();
  b.join();
  ASSERT_TRUE(*manual) << manual->error().to_string();
  ASSERT_TRUE(*automatic) << automatic->error().to_string();
  // The outer layers say that the thread finished and the pass had no error. This one says the
  // pass really ran and did not skip.
  ASSERT_TRUE(**automatic);
  // Whichever ran second found every preset copied by the first.
  EXPECT_EQ((*manual)->copied + (**automatic)->copied, 40u);
  // One of the two must have copied nothing. A split of 15 and 25 would satisfy the sum above, but
  // its product of 375 fails here.
  EXPECT_EQ((*manual)->copied * (**automatic)->copied, 0u);
  EXPECT_TRUE((*manual)->failures.empty());
  EXPECT_TRUE((**automatic)->failures.empty());

  std::set<std::string> on_disk;
  for (const auto& e : fs::directory_iterator(managed)) on_disk.insert(e.path().string());
  EXPECT_EQ(on_disk.size(), 40u);  // no " 2" namesakes, no temporaries
  SQLite::Statement rows(on_file.conn(), "SELECT path, sha256 FROM preset_copies");
  std::set<std::string> recorded;
  while (rows.executeStep()) {
    const std::string path = rows.getColumn(0).getString();
    recorded.insert(path);
    EXPECT_EQ(library::chains::sha256_of_file(path), rows.getColumn(1).getString()) << path;
  }
  // Every file has a record and every record a file, so neither pass left a copy the other could
  // not account for.
  EXPECT_EQ(recorded, on_disk);
}

// A preset that fails to copy is only listed in the report, but a copy that cannot be deleted ends
// the automatic pass with an error. The project counts run from 9 down to 6, so P1 ranks first.
TEST_F(Copies, PruneFailuresAndUnreadableCopies) {
  for (int i = 1; i <= 4; ++i)
    preset(i, "P" + std::to_string(i), "serum2", 10 - i, serum2_bytes(std::to_string(i)));
  auto first = sc::copy(lib, folders, {sc::CopyCount::All(), false, true});
  ASSERT_TRUE(first) << first.error().to_string();
  ASSERT_EQ(first->copied, 4u);

  // A pipe and a folder in place of two copies: neither can be hashed.
  fs::remove(managed / "P3.SerumPreset");
  ASSERT_EQ(::mkfifo((managed / "P3.SerumPreset").c_str(), 0644), 0);
  fs::remove(managed / "P4.SerumPreset");
  fs::create_directory(managed / "P4.SerumPreset");
  // Something that exists under the copy's name but is not a regular file counts as gone, not as
  // changed.
  EXPECT_EQ(*sc::copies_state(lib, folders), (sc::CopiesState{2, 0, 2}));

  // Only P1 stays wanted; P2's copy cannot be deleted.
  ASSERT_TRUE(library::query::set_meta(lib, "serum_copy_count", "1"));
  const auto p2 = managed / "P2.SerumPreset";
  testing_support::FsHookScope hooks(
      testing_support::fail_where(platform::fs::Op::Unlink, EACCES, [&](const fs::path& p) { return p == p2; }));
  auto r = sc::sync(lib, folders);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Quorvelle couldn't read or write “P2.SerumPreset”.");
  EXPECT_EQ(r.error().detail(), "io error at " + p2.string() + ": " + std::make_error_code(std::errc::permission_denied).message());
  EXPECT_TRUE(fs::exists(p2));
  // The record stays as long as the file does. Without it a later pass would no longer know that
  // this file is a copy it may remove.
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM preset_copies WHERE path = '" + p2.string() + "'"), 1);
}

}  // namespace

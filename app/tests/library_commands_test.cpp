// The browse and search commands, called through the dispatcher on a
// generated library file.

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>

#include "library/store/library.hpp"
#include "quorvelle_app_lib/commands/library.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using namespace quorvelle_app_lib::dispatch;
using common::json::Value;

// With project 2 hidden, 1004 projects are left to list, so a page cut at 1000 rows still differs
// from its total.
constexpr int kProjects = 1005;  // one page past the projects page's bound
constexpr int kUses = 600;       // past the bound of uses and of projects per plug-in

// Projects 1..1005 ("Song N", all "ok", newest first by id); project 1 keeps
// ten tempo events with four changes; project 2 is hidden. Playlist 7 holds
// samples, playlist 8 projects 1 and 3. Plug-in 1 is used in projects 1..600,
// sample 1 on 600 tracks, preset 1 in project 1; project 1 has two locked
// plug-in states of one family.
void seed(const std::filesystem::path& db) {
  // The fresh file has its tables once the library is open, which the inserts below rely on. A
  // failed ASSERT leaves just this function, not the suite's setup that called it.
  auto lib = library::Library::open(db);
  ASSERT_TRUE(lib) << lib.error().to_string();
  std::string events;
  const double bpms[] = {120, 120, 121, 121, 122, 122, 123, 123, 124, 124};
  // Builds events at t = 0, 4, ... 36. The tempos come in equal pairs, so nine steps between
  // neighbours hold four changes: 120 to 121, 121 to 122, 122 to 123 and 123 to 124. Doubled
  // braces come out of fmt as single ones, and the comma is left off before the first event.
  for (int i = 0; i < 10; ++i) events += fmt::format("{}{{\"t\":{},\"bpm\":{}}}", i ? "," : "", i * 4, bpms[i]);
  // The SQL is itself a fmt template: {0} is the project count, {1} the event list, {2} the use
  // count, and literal braces are doubled. Braces inside the substituted events are not scanned
  // again. The mtime falls as the id rises, so newest first means lowest id first. Samples 2 and 3
  // differ where a "%" or "x" stands, which tells a literal text match from a wildcard one.
  lib->conn().exec(fmt::format(R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, mtime, tempo, typed_key, live_version)
  SELECT i, '/music/p' || i, 'Song ' || i, 'ok', 0, '0', 1700000000 - i, 100 + i % 40,
         CASE i % 3 WHEN 0 THEN 'A Minor' WHEN 1 THEN 'C Major' ELSE NULL END, '12.1' FROM n;
UPDATE projects SET tempo_events_json = '{{"events":[{1}],"total":10}}' WHERE id = 1;
INSERT INTO user_marks(entity_type, entity_id, hidden, updated_at) VALUES ('project', 2, 1, 0);
INSERT INTO playlists(id, kind, name, created_at, updated_at) VALUES (7, 'sample', 'Kicks', 0, 0), (8, 'project', 'Best', 0, 0);
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at) VALUES
  (8, 1, '/music/p1', 'Song 1', 0, 0), (8, 3, '/music/p3', 'Song 3', 1, 0);
INSERT INTO plugins(id, dev_identifier, name, vendor, format) VALUES
  (1, 'device:vst3:instr:synth', 'Synth', 'Northwind Audio', 'vst3'), (2, 'device:native:Operator', 'Operator', NULL, 'native');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {2})
INSERT INTO devices(project_id, idx, class, kind, plugin_id) SELECT i, 0, 'PluginDevice', 'plugin', 1 FROM n;
INSERT INTO devices(project_id, idx, class, kind, plugin_id, plugin_preset_family, plugin_preset_route) VALUES
  (1, 1, 'PluginDevice', 'plugin', 1, 'serum2', 'locked'), (3, 1, 'PluginDevice', 'plugin', 1, 'serum2', 'locked'),
  (1, 2, 'Operator', 'instrument', 2, NULL, NULL);
INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES
  (1, 's1', 'kick 01.wav', '/s/kick 01.wav', 1), (2, 's2', '50%_snare.wav', '/s/50%_snare.wav', 1),
  (3, 's3', '50x_snare.wav', '/s/50x_snare.wav', 1);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {2})
INSERT INTO sample_uses(sample_id, project_id, track_idx, role, exists_on_disk, resolve_method)
  SELECT 1, i, 0, 'clip', 1, 'path' FROM n;
INSERT INTO sample_uses(sample_id, project_id, track_idx, role, exists_on_disk, resolve_method) VALUES
  (2, 1, 1, 'simpler', 1, 'path'), (3, 3, 1, 'simpler', 1, 'path');
INSERT INTO presets(id, identity, name, kind, device_class, source, file_path, exists_on_disk, name_source, confidence,
  preset_form) VALUES (1, 'k1', 'Warm Keys', 'device', 'Operator', 'user', '/u/a.adv', 1, 'file', 1.0, 'file');
INSERT INTO preset_uses(preset_id, project_id, device_idx) VALUES (1, 1, 2);
INSERT INTO preset_tags(entity_key, origin, slug, tier, ord, computed_at) VALUES ('k1', 'engine', 'keys', 'word', 0, 0);
)",
                               kProjects, events, kUses));
}

// The seeded library is built once and shared by the tests of this suite, since filling it is the
// slow part, while each test gets its own app state, pool and dispatcher. Tests added here must
// leave the file as they found it, because others count its rows exactly; writes belong in a
// fixture with its own directory, as PresetTagsSet has.
struct LibraryCommands : ::testing::Test {
  static void SetUpTestSuite() {
    dir_ = new testing_support::TempDir;
    seed(dir_->path() / "library.db");
  }
  // Runs after the suite's last test, when the fixtures that used the file are gone, and so
  // removes the directory before static objects are destroyed.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // The state, pool and dispatcher are built in this order because the dispatcher takes the other
  // two; they go away in reverse. The path has to be the one seed() filled.
  std::shared_ptr<state::AppState> app = state::AppState::make({dir_->path() / "library.db", {}});
  std::shared_ptr<BlockingPool> pool = std::make_shared<BlockingPool>(8, std::chrono::milliseconds(200));
  Dispatcher d{commands::table(), {app, nullptr}, pool};

  // Turns the callback style of invoke into a plain call: the callback fulfils the promise and
  // get() blocks until it has. The callback holds the promise by reference, so this function must
  // not return before the answer is in. It may answer just once, as a second set_value would
  // throw.
  Answer call(std::string_view name, std::string_view args) {
    std::promise<Answer> p;
    auto f = p.get_future();
    EXPECT_TRUE(d.invoke(name, args, {}, [&p](Answer a) { p.set_value(std::move(a)); })) << name;
    return f.get();
  }
  // For commands expected to succeed. The raw answer goes into the failure text, and JSON that
  // does not parse strictly becomes a null value.
  Value ok(std::string_view name, std::string_view args) {
    const auto a = call(name, args);
    EXPECT_TRUE(a.ok) << name << " " << args << ": " << a.json;
    return common::json::read_strict(a.json).value_or(Value());
  }
  // The refusal's message (an AppError object) or the shell's string.
  std::string refused(std::string_view name, std::string_view args) {
    // A refusal comes in two shapes. Arguments that cannot be decoded give a bare string such as
    // "invalid args `limit` for command ...", while a command's own refusal is an object whose
    // kind must be "invalid" and whose message is returned.
    const auto a = call(name, args);
    EXPECT_FALSE(a.ok) << name << " " << args;
    const auto v = common::json::read_strict(a.json).value_or(Value());
    if (v.is_string()) return v.get<std::string>();
    EXPECT_EQ(v.value("kind", ""), "invalid") << a.json;
    return v.value("message", "");
  }
  // Keeps the order of the rows, so comparing the result checks sorting as well as membership.
  // Rows that name their id otherwise, such as sample_id, pass that key.
  static std::vector<std::int64_t> ids(const Value& rows, const char* key = "id") {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r[key].get<std::int64_t>());
    return out;
  }

  // Static because the suite's setup and teardown are static and have no fixture object; each
  // test's app state reads its path from here.
  static testing_support::TempDir* dir_;
};
testing_support::TempDir* LibraryCommands::dir_ = nullptr;

// The filter is pasted in as raw JSON, so a case can pass null, unknown values or whole objects,
// while sort and dir are put in quotes and must not contain any themselves.
std::string page_args(std::string_view filter, std::string_view sort, std::string_view dir, int limit, int offset = 0) {
  return fmt::format(R"({{"filter":{},"sort":"{}","dir":"{}","limit":{},"offset":{}}})", filter, sort, dir, limit,
                     offset);
}

TEST_F(LibraryCommands, ProjectsPageOrdersBoundsAndCutsTempoEvents) {
  // Asks for 5000 rows and gets 1000: a limit that is too large is cut down, not refused.
  const auto page = ok("projects_page", page_args("{}", "modified", "desc", 5000));
  EXPECT_EQ(page["rows"].size(), 1000u);  // the page's bound
  EXPECT_EQ(page["total"], kProjects - 1);  // the hidden project is not listed
  const auto& first = page["rows"][0];
  EXPECT_EQ(first["id"], 1);
  // The three events kept are 120, 120 and 121, which hold a single change. The 10 and the 4
  // checked next therefore have to describe the stored list, not the shortened one.
  EXPECT_EQ(first["tempo_events"].size(), 3u);
  EXPECT_EQ(first["tempo_events_total"], 10);
  EXPECT_EQ(first["tempo_changes"], 4);

  // Only the exact "asc" sorts ascending.
  for (const char* dir : {"DESC", "ascending", "", "ASC"})
    EXPECT_EQ(ids(ok("projects_page", page_args("{}", "modified", dir, 2))["rows"]), (std::vector<std::int64_t>{1, 3}))
        << dir;
  // Ascending by modification time starts at the oldest, which is the highest id.
  EXPECT_EQ(ids(ok("projects_page", page_args("{}", "modified", "asc", 2))["rows"]),
            (std::vector<std::int64_t>{kProjects, kProjects - 1}));
  // With project 2 hidden the listed ids run 1, 3, 4 and so on, so from the second row on the row
  // at offset k has id k + 2, and offset 1000 starts at 1002.
  EXPECT_EQ(ids(ok("projects_page", page_args("{}", "modified", "desc", 2, 1000))["rows"]),
            (std::vector<std::int64_t>{1002, 1003}));

  // Filters reach the query: the playlist, a blank text, a literal "%".
  const auto best = ok("projects_page", page_args(R"({"playlist_id":8})", "name", "asc", 50));
  EXPECT_EQ(ids(best["rows"]), (std::vector<std::int64_t>{1, 3}));
  // Text made of blanks does not filter. The total is 1004 although the limit is 1, so it counts
  // matches and not returned rows.
  EXPECT_EQ(ok("projects_page", page_args(R"({"text":"   "})", "name", "asc", 1))["total"], kProjects - 1);
  // An unknown playlist gives an empty page, whereas an existing one of the wrong kind is refused.
  EXPECT_EQ(ok("projects_page", page_args(R"({"playlist_id":999})", "name", "asc", 50))["total"], 0);
  // Were "%" a wildcard, this text would match Song 100 and Song 1000 to Song 1005.
  EXPECT_EQ(ok("projects_page", page_args(R"({"text":"Song 100%"})", "name", "asc", 50))["total"], 0);

  // The detail keeps every stored event.
  const auto detail = ok("project_detail_cmd", R"({"id":1})");
  EXPECT_EQ(detail["project"]["tempo_events"].size(), 10u);
  // A missing id is a successful answer of null, not a refusal.
  EXPECT_TRUE(ok("project_detail_cmd", R"({"id":99999})").is_null());
}

// Compares whole messages, since they are what the caller gets to see. Where a case has two
// faults, the message shows which check comes first.
TEST_F(LibraryCommands, ProjectsPageRefusals) {
  struct Case {
    std::string args;
    std::string message;
  };
  // The first case is wrong in both playlist and sort, and the playlist is reported; the second
  // keeps the same bad sort alone. "Name" is refused because sort fields are matched with their
  // case. The rest fail while the arguments are decoded, so their messages name the argument and
  // the command.
  const std::vector<Case> cases = {
      // The playlist's kind is checked before the sort.
      {page_args(R"({"playlist_id":7})", "Name", "asc", 5), "playlist 7 is a sample playlist, not a project one"},
      {page_args("{}", "Name", "asc", 5), "unknown sort field Name"},
      {page_args(R"({"missing_only":null})", "name", "asc", 5),
       "invalid args `filter` for command `projects_page`: invalid type: null, expected a boolean"},
      {page_args(R"({"bounces":"all"})", "name", "asc", 5),
       "invalid args `filter` for command `projects_page`: unknown variant `all`, expected one of `any`, `some`, "
       "`none`, `stale`"},
      {R"({"filter":{},"sort":"name","dir":"asc","limit":-1,"offset":0})",
       "invalid args `limit` for command `projects_page`: invalid value: integer `-1`, expected u64"},
      {R"({"filter":{"text":"a","text":"b"},"sort":"name","dir":"asc","limit":1,"offset":0})",
       "invalid args `filter` for command `projects_page`: duplicate field `text`"},
  };
  for (const auto& c : cases) EXPECT_EQ(refused("projects_page", c.args), c.message) << c.args;
}

TEST_F(LibraryCommands, LibraryStats) {
  // Hidden projects are left out of the figures and counted apart; Live's own devices are not plug-ins.
  const auto s = ok("library_stats", "{}");
  EXPECT_EQ(s["projects"], kProjects - 1);
  EXPECT_EQ(s["projects_hidden"], 1);
  EXPECT_EQ(s["projects_ok"], kProjects - 1);
  EXPECT_EQ(s["projects_online_only"], 0);
  // Two plug-in rows are stored, but Operator has the format 'native' and is not counted.
  EXPECT_EQ(s["plugins"], 1);
  EXPECT_EQ(s["presets"], 1);
  // 600 uses of sample 1 and one each of samples 2 and 3. The use in hidden project 2 is part of
  // this figure.
  EXPECT_EQ(s["sample_uses"], kUses + 2);
  // The seed writes projects directly and records no scan, so there is no start time to give.
  EXPECT_EQ(s["last_scan_started_at"], nullptr);
}

TEST_F(LibraryCommands, FacetsAndSearch) {
  const auto all = ok("facets_cmd", "{}");
  // An explicit null playlist means the same as leaving the key out.
  EXPECT_EQ(ok("facets_cmd", R"({"playlistId":null})"), all);
  // Projects whose id leaves 2 when divided by 3 have no key and add no entry. Hidden project 2 is
  // one of them, so A Minor and C Major keep 335 projects each.
  ASSERT_EQ(all["keys"].size(), 2u);
  EXPECT_EQ(all["keys"][0]["key"], "A Minor");
  EXPECT_EQ(all["statuses"][0], (Value{{"key", "ok"}, {"count", kProjects - 1}}));
  const auto best = ok("facets_cmd", R"({"playlistId":8})");
  // Playlist 8 holds projects 1 and 3, and the counts are narrowed to those two.
  EXPECT_EQ(best["statuses"][0]["count"], 2);
  EXPECT_EQ(refused("facets_cmd", R"({"playlistId":7})"), "playlist 7 is a sample playlist, not a project one");

  // At most 50 hits a group, however many are asked for; the total counts them all.
  const auto found = ok("search_cmd", R"({"text":"Song","perGroup":1000})");
  // An ASSERT, because the next line takes the first group and must not run on an empty list.
  ASSERT_FALSE(found["groups"].empty());
  const auto& projects = found["groups"][0];
  EXPECT_EQ(projects["kind"], "project");
  EXPECT_EQ(projects["hits"].size(), 50u);
  EXPECT_GT(projects["total"].get<std::int64_t>(), 50);
  const auto none = ok("search_cmd", R"({"text":"Song","perGroup":0})");
  // Asking for zero hits is allowed: groups may still come back, but without hits.
  for (const auto& g : none["groups"]) EXPECT_TRUE(g["hits"].empty());
}

TEST_F(LibraryCommands, PluginCommands) {
  // A limit of zero returns no rows but still counts, so the total can be compared with the full
  // list fetched below.
  const auto page = ok("plugins_ranked", R"({"limit":0,"includeHidden":false})");
  EXPECT_TRUE(page["rows"].empty());
  const auto total = page["total"].get<std::int64_t>();
  EXPECT_GE(total, 1);
  const auto whole = ok("plugins_ranked", R"({"limit":100,"includeHidden":false,"playlistId":null})");
  EXPECT_EQ(whole["rows"].size(), static_cast<std::size_t>(total));
  EXPECT_EQ(whole["rows"][0]["name"], "Synth");
  // The kind check is the same as for projects, with the expected kind in the message: playlist 8
  // holds projects.
  EXPECT_EQ(refused("plugins_ranked", R"({"limit":5,"includeHidden":false,"playlistId":8})"),
            "playlist 8 is a project playlist, not a plugin one");
  EXPECT_EQ(ok("plugins_ranked", R"({"limit":5,"includeHidden":false,"playlistId":999})")["rows"].size(), 0u);

  EXPECT_EQ(ok("plugin_row", R"({"pluginId":1})")["is_native"], false);
  EXPECT_TRUE(ok("plugin_row", R"({"pluginId":99})").is_null());
  const auto used = ok("plugin_projects", R"({"pluginId":1})");
  // Plug-in 1 is used in 600 projects and the list stops at 500.
  EXPECT_EQ(used.size(), 500u);
  for (const auto& r : used) EXPECT_LE(r["tempo_events"].size(), 3u);
  // A list for an unknown id is an empty array, while the single row above is null.
  EXPECT_EQ(ok("plugin_projects", R"({"pluginId":99})"), Value::array());
}

// The extra text lands directly after the last value, so it must be empty or start with a comma,
// as in `,"playlistId":999`. It must not repeat a key already written here, since duplicate keys
// are refused.
std::string samples_args(std::string_view extra) {
  return fmt::format(
      R"({{"limit":10,"offset":0,"includeHidden":false,"missingOnly":false,"minProjects":0,"tags":[],"tagMode":"any",)"
      R"("sort":"usage","dir":"desc"{}}})",
      extra);
}

TEST_F(LibraryCommands, SamplesPageChecksInOrder) {
  // Each case spells its arguments out: giving a key twice would be refused.
  const auto args = [](std::string_view sort, std::string_view tag_mode, std::string_view rest) {
    return fmt::format(
        R"({{"limit":10,"offset":0,"includeHidden":false,"missingOnly":false,"minProjects":0,"tags":[],)"
        R"("tagMode":"{}","sort":"{}","dir":"desc"{}}})",
        tag_mode, sort, rest);
  };
  // The first four cases each carry a further fault, so the message proves the order of the
  // checks: playlist kind, sort field, shuffle seed, tag mode, scope. In the third, for example,
  // both the seed is missing and "either" is no tag mode, and the seed is reported. Reordering the
  // checks in the command breaks these cases.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {args("Usage", "none", R"(,"playlistId":8)"), "playlist 8 is a project playlist, not a sample one"},
      {args("size", "none", ""), "unknown sample sort field size"},
      {args("shuffle", "either", ""), "a shuffle needs a seed"},
      {args("usage", "either", R"(,"scope":"everything")"), "unknown tag mode either"},
      {args("usage", "all", R"(,"scope":"everything")"), "unknown sample scope everything"},
  };
  for (const auto& [a, message] : cases) EXPECT_EQ(refused("samples_page", a), message) << a;

  // A seed makes the shuffle repeatable; a blank text and a missing scope change nothing.
  const auto shuffled = ok("samples_page", args("shuffle", "any", R"(,"shuffleSeed":42)"));
  // Whole answers are compared, so the same seed must give the same rows in the same order.
  EXPECT_EQ(shuffled, ok("samples_page", args("shuffle", "any", R"(,"shuffleSeed":42)")));
  const auto plain = ok("samples_page", samples_args(""));
  // Equality with the plain page also pins the default: leaving out the scope means "projects".
  EXPECT_EQ(ok("samples_page", samples_args(R"(,"text":"  ","scope":"projects")")), plain);
  EXPECT_EQ(plain["total"], 3);
  // Sorted by usage, descending: sample 1 has 600 uses, the other two have one each.
  EXPECT_EQ(plain["rows"][0]["sample_id"], 1);

  // "%" and "_" in the text are taken literally.
  const auto literal = ok("samples_page", samples_args(R"(,"text":"50%_")"));
  // As a wildcard pattern "50%_" would also find sample 3, "50x_snare.wav".
  EXPECT_EQ(ids(literal["rows"], "sample_id"), std::vector<std::int64_t>{2});
  EXPECT_EQ(ok("samples_page", samples_args(R"(,"playlistId":999)"))["total"], 0);
  // Several keys are missing here; the message names offset, not the others.
  EXPECT_EQ(refused("samples_page", R"({"limit":10})"),
            "invalid args `offset` for command `samples_page`: command samples_page missing required key offset");

  // Sample 1 has 600 uses, cut to 500.
  EXPECT_EQ(ok("sample_uses", R"({"sampleId":1})").size(), 500u);
  EXPECT_EQ(ok("sample_uses", R"({"sampleId":99})"), Value::array());
}

TEST_F(LibraryCommands, PresetCommands) {
  const auto first = ok("presets_page", R"({"query":{},"limit":10000,"offset":0})");
  EXPECT_EQ(ids(first["rows"], "preset_id"), std::vector<std::int64_t>{1});
  ASSERT_EQ(first["locked"].size(), 1u);
  // The two locked states, in projects 1 and 3, share a family and are folded into one entry with
  // two instances.
  EXPECT_EQ(first["locked"][0], (Value{{"plugin_key", "plugin:serum2"}, {"label", "Serum 2"}, {"instances", 2}}));
  const auto later = ok("presets_page", R"({"query":{},"limit":10,"offset":50})");
  // The locked entries come with the page at offset 0 and not with this later one, so a caller
  // that appends pages does not get them twice.
  EXPECT_EQ(later["locked"], Value::array());
  // The query also carries a file value, yet the sort field is the one reported.
  EXPECT_EQ(refused("presets_page", R"({"query":{"sort":"size","file":"x"},"limit":10,"offset":0})"),
            "unknown preset sort field size");
  EXPECT_EQ(refused("presets_page", R"({"query":{"plugin":"liveish"},"limit":10,"offset":0})"),
            "unknown plugin filter liveish");
  // A null is not taken as the default for a boolean; the key has to be left out instead.
  EXPECT_EQ(refused("presets_page", R"({"query":{"include_hidden":null},"limit":10,"offset":0})"),
            "invalid args `query` for command `presets_page`: invalid type: null, expected a boolean");

  EXPECT_EQ(ok("preset_row", R"({"presetId":1})")["name"], "Warm Keys");
  EXPECT_TRUE(ok("preset_row", R"({"presetId":99})").is_null());
  EXPECT_EQ(ids(ok("preset_projects", R"({"presetId":1})")), std::vector<std::int64_t>{1});
  EXPECT_EQ(ok("preset_projects", R"({"presetId":99})"), Value::array());
  EXPECT_EQ(ok("preset_summary", "{}")["presets"], 1);
  const auto options = ok("preset_filter_options", "{}");
  EXPECT_EQ(options["tags"], Value::array({Value{{"slug", "keys"}, {"label", "Keys"}, {"count", 1}, {"vocabulary", true}}}));
  // The 600 devices from the loop plus the two locked ones make 602; the Operator device is left
  // out, and hidden project 2 does not lower the count.
  EXPECT_EQ(ok("preset_locked_count", "{}"), kUses + 2);  // every plug-in device that is not native
}

// The presets page and the projects of a preset stop at 500 rows: in a
// library with as many presets (and projects of one preset) as the cap and
// one more, at the cap and past it.
TEST(PresetBounds, PagesAndProjectsStopAtFiveHundred) {
  namespace lc = commands::library;
  // Only 501 shows that the cap cuts anything: with 500 presets a limit of 501 would return 500
  // rows even without a cap. The 500 run shows that a full page loses nothing.
  for (const int n : {500, 501}) {
    auto lib = library::Library::in_memory().value();
    // Preset i is used in project i, and the last insert adds preset 1 to each other project.
    // Leaving out project 1 there avoids listing it twice, so preset 1 ends up in exactly n
    // projects.
    lib.conn().exec(fmt::format(R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, mtime)
  SELECT i, '/music/p' || i, 'Song ' || i, 'ok', 0, '0', 1700000000 - i FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})
INSERT INTO presets(id, identity, name, kind, device_class, source, file_path, exists_on_disk, name_source, confidence,
  preset_form) SELECT i, 'k' || i, 'Keys ' || i, 'device', 'Operator', 'user', '/u/' || i || '.adv', 1, 'file', 1.0, 'file'
  FROM n;
INSERT INTO preset_uses(preset_id, project_id, device_idx) SELECT id, id, 0 FROM presets;
INSERT INTO preset_uses(preset_id, project_id, device_idx) SELECT 1, id, 1 FROM projects WHERE id > 1;
)",
                                n));
    // One below the cap, the cap, one above and far above: 499 returns 499 rows, the others 500.
    for (const std::uint64_t limit : {499u, 500u, 501u, 10000u}) {
      const auto page = lc::presets_page_core(lib, dto::PresetQueryDto{}, limit, 0);
      ASSERT_TRUE(page) << page.error().message();
      EXPECT_EQ(page->rows.size(), std::min<std::uint64_t>(limit, 500)) << n << " presets, limit " << limit;
      // The total is not capped, so with 501 presets it says 501 beside 500 rows.
      EXPECT_EQ(page->total, n);
    }
    const auto projects = lc::preset_projects_core(lib, 1);
    ASSERT_TRUE(projects) << projects.error().message();
    EXPECT_EQ(projects->size(), 500u) << n << " projects";
  }
}

// The preset-tags write, on a library of its own: preset 1 (used in an "ok"
// project) shows the tagger's `keys`.
struct PresetTagsSet : ::testing::Test {
  // Each test gets a new directory because these tests write. It is declared first since the app
  // state's path is built from it, and so it is also removed last.
  testing_support::TempDir dir;
  std::shared_ptr<state::AppState> app = state::AppState::make({dir / "library.db", {}});
  std::shared_ptr<BlockingPool> pool = std::make_shared<BlockingPool>(4, std::chrono::milliseconds(200));
  Dispatcher d{commands::table(), {app, nullptr}, pool};

  // Runs once the members exist, so the path comes from the app state itself. The connection is
  // local and closes when the function ends, before the test sends a command.
  void SetUp() override {
    auto lib = library::Library::open(app->db_path);
    ASSERT_TRUE(lib) << lib.error().to_string();
    lib->conn().exec(R"(
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES (1, '/music/p1', 'Song', 'ok', 0, '0');
INSERT INTO presets(id, identity, name, kind, device_class, source, file_path, exists_on_disk, name_source, confidence,
  preset_form) VALUES (1, 'k1', 'Warm Keys', 'device', 'Operator', 'user', '/u/a.adv', 1, 'file', 1.0, 'file');
INSERT INTO preset_uses(preset_id, project_id, device_idx) VALUES (1, 1, 0);
INSERT INTO preset_tags(entity_key, origin, slug, tier, ord, computed_at) VALUES ('k1', 'engine', 'keys', 'word', 0, 0);
)");
  }
  Answer call(std::string_view name, std::string_view args) {
    std::promise<Answer> p;
    auto f = p.get_future();
    EXPECT_TRUE(d.invoke(name, args, {}, [&p](Answer a) { p.set_value(std::move(a)); })) << name;
    return f.get();
  }
  // Takes the expected outcome as an argument, so one helper serves both successful and refused
  // calls.
  Value json(std::string_view name, std::string_view args, bool ok) {
    const auto a = call(name, args);
    EXPECT_EQ(a.ok, ok) << name << " " << args << ": " << a.json;
    return common::json::read_strict(a.json).value_or(Value());
  }
  // Every row of preset_tags, "key:origin:ord:slug", in a fixed order.
  std::string rows() {
    // Opens the file anew instead of asking a command, so it sees what was really stored,
    // including tagger rows that the user's list covers.
    auto lib = library::Library::open(app->db_path);
    SQLite::Statement s(lib->conn(), "SELECT ifnull(group_concat(r, ' '), '') FROM (SELECT entity_key || ':' || origin "
                                     "|| ':' || ord || ':' || slug AS r FROM preset_tags ORDER BY origin, ord)");
    // An aggregate without GROUP BY yields one row even for an empty table, so the step needs no
    // check; ifnull turns the NULL of that case into empty text.
    s.executeStep();
    return s.getColumn(0).getString();
  }
};

TEST_F(PresetTagsSet, StoresTheListAndAnswersTheShownTags) {
  struct Case {
    std::string tags;   // the argument
    Value reply;        // the PresetTagsDto
    std::string rows;   // preset_tags afterwards
  };
  // The cases run in turn on one library. "Dark" and "dark " fold into a single slug and the order
  // numbers stay without a gap: dark 0, keys 1. The second case then has to replace both. An empty
  // list is stored as one user row with no slug, which is what tells "the user wants no tags" from
  // "the user has set none".
  const std::vector<Case> cases = {
      {R"(["Dark","dark ","Keys"])",
       Value{{"tags", Value::array({Value{{"slug", "dark"}, {"label", "dark"}, {"tier", "user"}},
                                    Value{{"slug", "keys"}, {"label", "Keys"}, {"tier", "user"}}})},
             {"tags_from", "user"}},
       "k1:engine:0:keys k1:user:0:dark k1:user:1:keys"},
      // No tags at all, though the tagger's `keys` is still stored underneath.
      {"[]", Value{{"tags", Value::array()}, {"tags_from", "none"}}, "k1:engine:0:keys k1:user:0:"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json("preset_tags_set", R"({"presetId":1,"tags":)" + c.tags + "}", true), c.reply) << c.tags;
    EXPECT_EQ(rows(), c.rows) << c.tags;
    // The browse commands, reading through the shared reader, see the write.
    const auto row = json("preset_row", R"({"presetId":1})", true);
    EXPECT_EQ(row["tags"], c.reply["tags"]) << c.tags;
    EXPECT_EQ(row["tags_from"], c.reply["tags_from"]) << c.tags;
  }
  // The loop ended with the empty list, so the tagger's stored `keys` is not offered as a filter
  // either.
  EXPECT_EQ(json("preset_filter_options", "{}", true)["tags"], Value::array());
}

TEST_F(PresetTagsSet, RefusalsWriteNothing) {
  // Taken once before the cases; every refusal must leave exactly these rows.
  const std::string before = rows();
  std::string many;
  // Makes "t0" to "t32", 33 distinct tags, one more than a preset may carry.
  for (int i = 0; i < 33; ++i) many += fmt::format("{}\"t{}\"", i ? "," : "", i);
  struct Case {
    std::string args;
    std::string message;
  };
  // An unknown preset is refused even with an empty list. The overlong tag has 49 characters, one
  // past the limit, and follows a valid "dark", so storing tags one by one before checking them
  // all would show up in the rows.
  const std::vector<Case> cases = {
      {R"({"presetId":12,"tags":["dark"]})", "no preset with id 12"},
      {R"({"presetId":12,"tags":[]})", "no preset with id 12"},
      {R"({"presetId":1,"tags":["dark",")" + std::string(49, 'a') + R"("]})",
       "A tag can be at most 48 characters. This one is 49."},
      {R"({"presetId":1,"tags":[)" + many + "]}", "A preset can carry at most 32 tags of your own. This list has 33."},
      {R"({"presetId":1,"tags":["!!"]})", "a tag needs at least one letter or number in it"},
  };
  for (const auto& c : cases) {
    const auto v = json("preset_tags_set", c.args, false);
    EXPECT_EQ(v.value("kind", ""), "invalid") << c.args;
    EXPECT_EQ(v.value("message", ""), c.message) << c.args;
    EXPECT_EQ(rows(), before) << c.args;
  }
}

TEST(LibraryCommandsEmpty, AnEmptyLibraryAnswersZeroAndEmptyLists) {
  testing_support::TempDir dir;
  auto app = state::AppState::make({dir / "library.db", {}});
  // This first open creates the library and closes it again at the end of the statement; the next
  // one opens a file that already exists.
  ASSERT_TRUE(library::Library::open(app->db_path));
  auto lib = library::Library::open(app->db_path);
  // Counts and lists on tables without rows must come back as zero and empty, not as errors:
  // value() would throw or abort on one.
  EXPECT_EQ(commands::library::preset_locked_count_core(*lib).value(), 0);
  EXPECT_EQ(commands::library::projects_page_core(*lib, {}, "name", "asc", 10, 0).value().total, 0);
  EXPECT_TRUE(commands::library::search_core(*lib, "anything", 10).value().groups.empty());
}

TEST(LibraryCommandsRules, ListedRowsKeepThreeTempoEvents) {
  // Empty, exactly at the cap, one past it and well past it: 0 and 3 stay as they are, 4 and 10
  // become 3.
  for (std::size_t n : {0u, 3u, 4u, 10u}) {
    dto::ProjectRowDto row;
    row.tempo_events.resize(n);
    row.tempo_events_total = static_cast<std::int64_t>(n);
    commands::library::cap_row_tempo_events(row);
    EXPECT_EQ(row.tempo_events.size(), std::min<std::size_t>(n, 3)) << n;
    // Cutting the list must leave the total alone, as it is how a reader of the row learns that
    // events were dropped.
    EXPECT_EQ(row.tempo_events_total, static_cast<std::int64_t>(n));
  }
}

}  // namespace

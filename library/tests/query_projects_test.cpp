// Settings value forms, the project filter, the projects page, projects by id
// and the project detail, over libraries seeded with plain SQL.
#include "fixtures.hpp"
#include "library/query.hpp"
#include "library/query/filter.hpp"
#include "library/query/projects.hpp"

namespace {

using library::Library;
using library::SqlValue;
using library_test::scalar;
namespace q = library::query;

Library fresh() {
  auto lib = Library::in_memory();
  EXPECT_TRUE(lib);
  return std::move(*lib);
}

// One project row; `extra` is "column = value, ..." applied after the insert.
void project(Library& lib, std::int64_t id, const std::string& name, const std::string& extra = "") {
  SQLite::Statement s(lib.conn(),
                      "INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES (?1, ?2, "
                      "?3, 'ok', 0, '0.1.0')");
  s.bind(1, static_cast<int64_t>(id));
  s.bind(2, "/m/" + name);
  s.bind(3, name);
  s.exec();
  if (!extra.empty()) lib.conn().exec("UPDATE projects SET " + extra + " WHERE id = " + std::to_string(id));
}

std::vector<std::int64_t> ids_of(const std::vector<q::ProjectRow>& rows) {
  std::vector<std::int64_t> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

std::vector<std::int64_t> page_ids(Library& lib, q::ProjectSort sort, bool desc, const q::ProjectFilter& f = {}) {
  auto page = q::list_projects_filtered(lib, f, sort, desc, 100, 0);
  EXPECT_TRUE(page) << page.error().to_string();
  return ids_of(page->rows);
}

TEST(MetaValues, EachFormFallsBackToItsDefault) {
  using q::switch_value;
  const std::optional<std::string> none;
  auto v = [](const char* s) { return std::optional<std::string>(s); };
  // Switches.
  EXPECT_TRUE(switch_value(none, true));
  EXPECT_TRUE(switch_value(v(""), true));
  EXPECT_TRUE(switch_value(v("OFF"), true));
  EXPECT_FALSE(switch_value(v("off"), true));
  EXPECT_FALSE(switch_value(none, false));
  EXPECT_FALSE(switch_value(v("On"), false));
  EXPECT_FALSE(switch_value(v("yes"), false));
  EXPECT_TRUE(switch_value(v("on"), false));
  // Words.
  EXPECT_EQ(q::word_value(v("LOW"), {"low", "normal"}, "normal"), "normal");
  EXPECT_EQ(q::word_value(v("low"), {"low", "normal"}, "normal"), "low");
  EXPECT_EQ(q::word_value(v("Basic"), {"basic", "cinematic"}, "cinematic"), "cinematic");
  // Whole numbers.
  const std::pair<const char*, std::optional<std::uint32_t>> u32[] = {
      {"+7", 7}, {"0", 0}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt}, {"-5", std::nullopt},
      {"2.5", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"++1", std::nullopt}, {" 1", std::nullopt},
      {"many", std::nullopt}};
  for (auto [text, want] : u32) EXPECT_EQ(q::parse_u32(text), want) << text;
  const std::pair<const char*, std::optional<std::int64_t>> i64[] = {
      {"-3", -3}, {"+3", 3}, {"-9223372036854775808", INT64_MIN}, {"9223372036854775808", std::nullopt},
      {"-", std::nullopt}, {"--1", std::nullopt}, {"-+1", std::nullopt}, {"12abc", std::nullopt}};
  for (auto [text, want] : i64) EXPECT_EQ(q::parse_i64(text), want) << text;
  // Paths and JSON lists.
  EXPECT_EQ(q::path_value(v("   ")), std::nullopt);
  EXPECT_EQ(q::path_value(v("/x ")), "/x ");
  EXPECT_EQ(q::string_list_value(v("not json")), std::vector<std::string>{});
  EXPECT_EQ(q::string_list_value(v(R"(["a","b"])")), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(q::string_list_value(v(R"(["a",1])")), std::vector<std::string>{});

  auto lib = fresh();
  ASSERT_TRUE(q::set_meta(lib, "app_updates_last_check", " 1700000000\n"));
  EXPECT_EQ(q::unix_time(lib, "app_updates_last_check").value(), 1700000000);
  EXPECT_EQ(q::whole_u32(lib, "scan_jobs").value(), std::nullopt);
  EXPECT_EQ(q::word(lib, "scan_intensity", {"low", "normal"}, "normal").value(), "normal");
}

TEST(ProjectFilter, ClauseAndParameterNumbering) {
  EXPECT_EQ(q::placeholders(4, 3), "?4, ?5, ?6");
  EXPECT_EQ(q::placeholders(1, 0), "");
  EXPECT_EQ(q::escape_like("a!b%c_d"), "a!!b!%c!_d");

  auto empty = q::filter_sql({}, "1");
  EXPECT_EQ(empty.clause, "");
  EXPECT_TRUE(empty.params.empty());
  EXPECT_EQ(q::filter_sql({}, q::hidden_project_exclusion("p")).clause, "WHERE " + q::hidden_project_exclusion("p"));

  q::ProjectFilter blank;
  blank.text = " \t ";
  EXPECT_EQ(q::filter_sql(blank, "1").clause, "");

  q::ProjectFilter f;
  f.text = " 50%_off! ";
  f.keys = {"C Major", "A Minor"};
  f.bpm_min = 90;
  const auto out = q::filter_sql(f, "1");
  ASSERT_EQ(out.params.size(), 4u);
  EXPECT_EQ(std::get<std::string>(out.params[0]), "%50!%!_off!!%");
  EXPECT_EQ(std::get<std::string>(out.params[2]), "A Minor");
  EXPECT_EQ(std::get<double>(out.params[3]), 90.0);
  EXPECT_NE(out.clause.find("p.name LIKE ?1 ESCAPE '!'"), std::string::npos);
  EXPECT_NE(out.clause.find(") IN (?2, ?3)"), std::string::npos);
  EXPECT_NE(out.clause.find("COALESCE(p.tempo_at_start, p.tempo) >= ?4"), std::string::npos);

  const auto rank = q::key_order_sql("{x}");
  EXPECT_EQ(rank.rfind("CASE {x} WHEN 'C Major' THEN 0 WHEN 'C Minor' THEN 1", 0), 0u);
  EXPECT_NE(rank.find("WHEN 'B Minor' THEN 23 ELSE 99 END"), std::string::npos);
}

TEST(ProjectFilter, MatchesOnSeededProjects) {
  auto lib = fresh();
  auto& db = lib.conn();
  project(lib, 1, "midi8", "typed_key = 'C Major', typed_key_is_default = 1, midi_key = 'A Minor', midi_key_agreement = 8");
  project(lib, 2, "midi7", "typed_key = 'C Major', typed_key_is_default = 1, midi_key = 'A Minor', midi_key_agreement = 7");
  project(lib, 3, "hinted", "finished_hint = 1, tempo = 120, tempo_at_start = 0");
  project(lib, 4, "plain", "tempo = 95, missing_count = 2");
  db.exec(R"(
INSERT INTO scan_roots(path, kind) VALUES ('/m', 'projects'), ('/m/inner/', 'projects'), ('/a_b', 'projects'),
  ('/Case', 'projects'), ('/m/hinted', 'samples');
UPDATE projects SET root_path = '/m/inner/deep' WHERE id = 4;
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES
  (5, '/a_b/x', 'under', 'ok', 0, '0.1.0'), (6, '/aXb/y', 'lookalike', 'ok', 0, '0.1.0'),
  (7, '/case/z', 'othercase', 'ok', 0, '0.1.0'), (8, '/nowhere/p', 'outside', 'ok', 0, '0.1.0');
INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at) VALUES ('project', '/m/plain', 'x', 0, 0),
  ('project', '/m/midi7', 'Mixed at 50% volume', 0, 0);
)");
  auto match = [&](q::ProjectFilter f) {
    auto ids = page_ids(lib, q::ProjectSort::name, false, f);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  using V = std::vector<std::int64_t>;
  q::ProjectFilter keys;
  keys.keys = {"A Minor"};
  EXPECT_EQ(match(keys), V{1});
  keys.keys = {"C Major"};
  EXPECT_EQ(match(keys), V{2});

  q::ProjectFilter inner;
  inner.roots = {"/m/inner/"};
  EXPECT_EQ(match(inner), V{4});
  q::ProjectFilter outer;
  outer.roots = {"/m"};
  EXPECT_EQ(match(outer), (V{1, 2, 3}));
  q::ProjectFilter wild;
  wild.roots = {"/a_b"};
  EXPECT_EQ(match(wild), V{5});
  q::ProjectFilter cased;
  cased.roots = {"/Case"};
  EXPECT_EQ(match(cased), V{});

  q::ProjectFilter finished;
  finished.finished = true;
  EXPECT_EQ(match(finished), V{3});
  finished.finished = false;
  EXPECT_EQ(match(finished).size(), 7u);

  q::ProjectFilter tempo;
  tempo.bpm_max = 10;
  EXPECT_EQ(match(tempo), V{3});  // tempo_at_start 0 wins over tempo 120
  tempo.bpm_min = 100;
  EXPECT_EQ(match(tempo), V{});

  q::ProjectFilter text;
  text.text = "50%";
  EXPECT_EQ(match(text), V{2});  // found through the note, "%" literal
  text.text = "MIDI";
  EXPECT_EQ(match(text), (V{1, 2}));

  q::ProjectFilter missing;
  missing.missing_only = true;
  EXPECT_EQ(match(missing), V{4});
}

// The page statements evaluate the hidden projects, the note text and the
// projects roots as sets; they must list exactly what the shared filter clause
// and visibility condition select, whatever the filter.
TEST(ProjectList, PageMatchesTheSharedFilterClause) {
  auto lib = fresh();
  lib.conn().exec(R"(
INSERT INTO scan_roots(path, kind) VALUES ('/m', 'projects'), ('/m/in/', 'projects'), ('/m/in//', 'projects'),
  ('C:\', 'projects'), ('/', 'projects'), ('D:\w\', 'projects'), ('/x_y', 'projects'), ('/m/s', 'samples');
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, tempo, typed_key) VALUES
  (1, '/m/a', 'Night A', 'ok', 0, '0.1.0', 120, 'C Major'), (2, '/m/in/b', 'b', 'ok', 0, '0.1.0', 90, 'A Minor'),
  (3, '/m/in', 'in itself', 'missing', 0, '0.1.0', NULL, NULL), (4, 'C:\p\q', 'drive', 'ok', 0, '0.1.0', 100, NULL),
  (5, 'D:\w\r', 'win', 'ok', 0, '0.1.0', 100, NULL), (6, 'D:\w/s', 'mixed', 'ok', 0, '0.1.0', 100, NULL),
  (7, '/x_y/z', 'under', 'ok', 0, '0.1.0', 100, NULL), (8, '/xzy/z', 'lookalike', 'ok', 0, '0.1.0', 100, NULL),
  (9, '/m0', 'after slash', 'ok', 0, '0.1.0', 100, NULL), (10, '/m/s/t', 'night owl', 'ok', 0, '0.1.0', 100, NULL),
  (11, '/other', 'plain', 'ok', 0, '0.1.0', 100, NULL), (12, '/m/in/c', 'hidden one', 'ok', 0, '0.1.0', 80, NULL),
  (13, '/M/a', 'upper', 'ok', 0, '0.1.0', 100, NULL), (14, '/m\b', 'backslash', 'ok', 0, '0.1.0', 100, NULL);
INSERT INTO user_marks(entity_type, entity_id, hidden, updated_at) VALUES ('project', 12, 1, 0), ('project', 5, 1, 0),
  ('project', 11, 0, 0), ('sample', 7, 1, 0), ('project', 999, 1, 0);
INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at) VALUES ('project', '/other', 'a NIGHT take', 0, 0),
  ('sample', '/m/a', 'owl', 0, 0), ('project', '/gone', 'night', 0, 0);
)");
  std::vector<q::ProjectFilter> filters(1);
  for (const char* text : {"night", "owl", "  ", "\\", "%"}) filters.emplace_back().text = text;
  for (std::vector<std::string> roots :
       {std::vector<std::string>{"/m"}, {"/m/in/"}, {"/m/in//"}, {"C:\\"}, {"/"}, {"D:\\w\\"}, {"/x_y"}, {"/m/s"},
        {"/m", "/m/in/", "/"}, {"/nowhere"}}) {
    filters.emplace_back().roots = roots;
    auto& both = filters.emplace_back();
    both.roots = roots;
    both.text = "n";
    both.bpm_min = 85;
  }
  filters.emplace_back().keys = {"A Minor", "C Major"};
  filters.emplace_back().statuses = {"missing"};
  for (const char* shown : {"off", "on"}) {
    ASSERT_TRUE(q::set_meta(lib, "show_hidden_projects", shown));
    for (std::size_t i = 0; i < filters.size(); ++i) {
      const auto where = q::filter_sql(filters[i], q::project_listed(lib, "p").value());
      SQLite::Statement s(lib.conn(), "SELECT p.id FROM projects p " + where.clause + " ORDER BY p.id");
      for (std::size_t k = 0; k < where.params.size(); ++k)
        std::visit(
            [&](const auto& v) {
              using T = std::decay_t<decltype(v)>;
              if constexpr (std::is_same_v<T, std::nullptr_t>) s.bind(static_cast<int>(k + 1));
              else if constexpr (std::is_same_v<T, std::int64_t>) s.bind(static_cast<int>(k + 1), static_cast<int64_t>(v));
              else s.bind(static_cast<int>(k + 1), v);
            },
            where.params[k]);
      std::vector<std::int64_t> want;
      while (s.executeStep()) want.push_back(s.getColumn(0).getInt64());
      const auto page = q::list_projects_filtered(lib, filters[i], q::ProjectSort::name, false, 1000, 0).value();
      auto got = ids_of(page.rows);
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want) << "filter " << i << ", hidden shown " << shown;
      EXPECT_EQ(page.total, static_cast<std::int64_t>(want.size())) << "filter " << i << ", hidden shown " << shown;
    }
  }
}

TEST(ProjectList, PagingTotalsAndNullsLast) {
  auto lib = fresh();
  lib.conn().exec(R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1005)
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, tempo)
SELECT i, '/p/' || i, 'p' || i, 'ok', 0, '0.1.0', CASE WHEN i % 3 = 0 THEN NULL ELSE i END FROM n;
)");
  auto page = q::list_projects_filtered(lib, {}, q::ProjectSort::tempo, true, 0, 0).value();
  EXPECT_TRUE(page.rows.empty());
  EXPECT_EQ(page.total, 1005);
  page = q::list_projects_filtered(lib, {}, q::ProjectSort::tempo, true, 5000, 0).value();
  EXPECT_EQ(page.rows.size(), 1000u);
  EXPECT_EQ(page.rows.front().id, 1004);
  EXPECT_EQ(q::list_projects_filtered(lib, {}, q::ProjectSort::tempo, false, 5, -3).value().rows.front().id, 1);
  for (bool desc : {false, true}) {
    auto all = q::list_projects_filtered(lib, {}, q::ProjectSort::tempo, desc, 1000, 10).value().rows;
    EXPECT_FALSE(all.back().tempo.has_value()) << desc;
    EXPECT_TRUE(all.front().tempo.has_value()) << desc;
  }
  EXPECT_TRUE(q::list_projects_filtered(lib, {}, q::ProjectSort::name, false, 10, INT64_MAX).value().rows.empty());
}

TEST(ProjectList, SortOrders) {
  auto lib = fresh();
  project(lib, 1, "beta", "typed_key = 'B Minor', time_signature = '6/8', live_version = '9.7.7'");
  project(lib, 2, "Alpha", "typed_key = 'C Major', time_signature = '4/4', live_version = '10.1.30'");
  project(lib, 3, "alpha", "typed_key = 'Db Major', time_signature = '3/4', live_version = 'Live 11.0_12'");
  project(lib, 4, "gamma", "typed_key = 'C# Minor', time_signature = '7/8'");
  using V = std::vector<std::int64_t>;
  EXPECT_EQ(page_ids(lib, q::ProjectSort::name, false), (V{2, 3, 1, 4}));  // case ties by id
  EXPECT_EQ(page_ids(lib, q::ProjectSort::key, false), (V{2, 4, 1, 3}));
  EXPECT_EQ(page_ids(lib, q::ProjectSort::key, true), (V{1, 4, 2, 3}));  // unknown key last
  EXPECT_EQ(page_ids(lib, q::ProjectSort::time_signature, false), (V{3, 2, 1, 4}));
  EXPECT_EQ(page_ids(lib, q::ProjectSort::live_version, false), (V{1, 2, 3, 4}));
  EXPECT_EQ(page_ids(lib, q::ProjectSort::live_version, true), (V{3, 2, 1, 4}));
  for (auto s : {q::ProjectSort::modified, q::ProjectSort::key, q::ProjectSort::time_signature})
    EXPECT_EQ(q::parse_project_sort(q::project_sort_name(s)), s);
  EXPECT_EQ(q::parse_project_sort("Name"), std::nullopt);
}

TEST(ProjectRows, TempoEventsAndChanges) {
  struct Case {
    const char* doc;
    std::size_t events;
    std::int64_t total;
    bool truncated;
    std::int64_t changes;
  };
  const Case cases[] = {
      {R"({"events":[{"t":0,"bpm":120.00},{"t":4,"bpm":120.04},{"t":8,"bpm":120.06},{"t":9,"bpm":121}],"total":4})",
       4, 4, false, 2},
      {R"({"events":[{"t":0,"bpm":120}],"total":1,"extra":[1]})", 1, 1, false, 0},
      {R"({"events":[{"t":0,"bpm":1},{"t":1,"bpm":2},{"t":2,"bpm":2},{"t":3,"bpm":2}],"total":10})", 4, 10, true, 7},
      {R"({"events":[{"t":0,"bpm":120}]})", 0, 0, false, 0},
      {R"({"events":[],"total":1,"total":2})", 0, 0, false, 0},
      {R"({"events":[{"t":0,"bpm":"120"}],"total":1})", 0, 0, false, 0},
      {R"({"events":[],"total":-1})", 0, 0, false, 0},
      {R"({"events":[],"total":1} x)", 0, 0, false, 0},
      {"not json", 0, 0, false, 0},
  };
  auto lib = fresh();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    project(lib, static_cast<std::int64_t>(i + 1), "p" + std::to_string(i));
    SQLite::Statement s(lib.conn(),
                        "UPDATE projects SET tempo_events_json = ?1, tempo_events_truncated = ?2 WHERE id = ?3");
    s.bind(1, cases[i].doc);
    s.bind(2, cases[i].truncated ? 1 : 0);
    s.bind(3, static_cast<int64_t>(i + 1));
    s.exec();
  }
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i < std::size(cases); ++i) ids.push_back(static_cast<std::int64_t>(i + 1));
  const auto rows = q::projects_by_ids(lib, ids).value();
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(rows[i].tempo_events.size(), cases[i].events) << i;
    EXPECT_EQ(rows[i].tempo_events_total, cases[i].total) << i;
    EXPECT_EQ(rows[i].tempo_changes, cases[i].changes) << i;
  }
}

TEST(ProjectRows, FlagsHiddenRebounceAndIds) {
  auto lib = fresh();
  project(lib, 3, "three", "mtime = 30");
  project(lib, 7, "seven", "mtime = 70");
  project(lib, 8, "hidden");
  auto& db = lib.conn();
  db.exec(R"(
INSERT INTO user_marks(entity_type, entity_id, hidden, updated_at) VALUES ('project', 8, 1, 0);
INSERT INTO set_files(project_id, path, file_name, is_backup, size, mtime, status) VALUES
  (3, '/m/three/a.als', 'a.als', 0, 1, 1121, 'ok'), (7, '/m/seven/a.als', 'a.als', 0, 1, 1120, 'ok'),
  (7, '/m/seven/Backup/a.als', 'a.als', 1, 1, 5000, 'ok');
INSERT INTO bounces(path, file_name, format, size, mtime, head_hash, exported_at, session_id, project_root, state, created_at, updated_at)
VALUES ('/b/1.wav', '1.wav', 'wav', 1, 1, 'h', 1000, 1, '/m/three', 'present', 0, 0),
       ('/b/2.wav', '2.wav', 'wav', 1, 1, 'h', 1000, 2, '/m/seven', 'present', 0, 0);
)");
  const std::int64_t order[] = {7, 3, 7, 99};
  const auto rows = q::projects_by_ids(lib, order).value();
  EXPECT_EQ(ids_of(rows), (std::vector<std::int64_t>{7, 3, 7}));
  EXPECT_TRUE(rows[1].needs_rebounce);
  EXPECT_FALSE(rows[0].needs_rebounce);
  EXPECT_EQ(rows[0].backups, 1);
  EXPECT_EQ(rows[0].bounce_count, 1);
  EXPECT_EQ(rows[0].newest_bounce_id, 2);

  EXPECT_EQ(q::list_projects_filtered(lib, {}, q::ProjectSort::name, false, 10, 0).value().total, 2);
  ASSERT_TRUE(q::set_meta(lib, "show_hidden_projects", "on"));
  const auto shown = q::list_projects_filtered(lib, {}, q::ProjectSort::name, false, 10, 0).value();
  EXPECT_EQ(shown.total, 3);
  EXPECT_TRUE(shown.rows.front().hidden);
  // Filtered ids never hold hidden projects, and take the caller's conditions.
  const auto ids = q::filtered_project_ids(lib, {}, {}).value();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], (std::pair<std::int64_t, std::optional<std::int64_t>>{3, 30}));
  const std::string extra[] = {"p.mtime > 50"};
  EXPECT_EQ(q::filtered_project_ids(lib, {}, extra).value().size(), 1u);

  // A column of the wrong type fails the whole list.
  db.exec("UPDATE projects SET track_count = 'many' WHERE id = 3");
  EXPECT_FALSE(q::list_projects_filtered(lib, {}, q::ProjectSort::name, false, 10, 0));
}

TEST(ProjectDetail, ListsInTheirOrders) {
  auto lib = fresh();
  EXPECT_EQ(q::project_detail(lib, 1).value(), std::nullopt);
  project(lib, 1, "p");
  auto empty = q::project_detail(lib, 1).value();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->set_files.empty() && empty->tracks.empty() && empty->plugins.empty() &&
              empty->missing_samples.empty());
  auto& db = lib.conn();
  db.exec(R"(
INSERT INTO set_files(project_id, path, file_name, is_backup, is_main, size, mtime, status) VALUES
  (1, '/b1', 'b1', 1, 0, 1, 50, 'ok'), (1, '/main', 'main', 1, 1, 1, 10, 'ok'), (1, '/s1', 's1', 0, 0, 1, 20, 'ok'),
  (1, '/s2', 's2', 0, 0, 1, 30, 'ok'), (1, '/s0', 's0', 0, 0, 1, NULL, 'ok');
INSERT INTO tracks(project_id, idx, kind, name, device_count, clip_count) VALUES (1, 1, 'audio', 'b', 0, 0), (1, 0, 'midi', 'a', 1, 2);
INSERT INTO plugins(id, dev_identifier, name, format) VALUES (1, 'd1', 'Zeta', 'vst3'), (2, 'd2', 'Alpha', 'au'),
  (3, 'd3', 'Most', 'vst'), (4, 'd4', 'Eq Eight', 'native');
INSERT INTO devices(project_id, idx, class, kind, plugin_id)
  WITH RECURSIVE g(value) AS (SELECT 0 UNION ALL SELECT value + 1 FROM g WHERE value < 12)
  SELECT 1, value, 'x', 'plugin', CASE WHEN value < 3 THEN 1 WHEN value < 6 THEN 2 WHEN value < 11 THEN 3 ELSE 4 END
  FROM g;
INSERT INTO samples(id, identity, file_name) VALUES (1, 's', 's.wav');
INSERT INTO sample_uses(sample_id, project_id, role, raw_path, exists_on_disk, resolve_method)
  WITH RECURSIVE g(value) AS (SELECT 1 UNION ALL SELECT value + 1 FROM g WHERE value < 250)
  SELECT 1, 1, 'clip', printf('/miss/%03d', value), 0, 'none' FROM g;
INSERT INTO sample_uses(sample_id, project_id, role, raw_path, exists_on_disk, resolve_method) VALUES
  (1, 1, 'clip', '/miss/001', 0, 'none'), (1, 1, 'clip', NULL, 0, 'none'), (1, 1, 'clip', '/here', 1, 'x');
)");
  const auto d = q::project_detail(lib, 1).value();
  ASSERT_TRUE(d);
  std::vector<std::string> sets;
  for (const auto& s : d->set_files) sets.push_back(s.path);
  EXPECT_EQ(sets, (std::vector<std::string>{"/main", "/s2", "/s1", "/s0", "/b1"}));
  ASSERT_EQ(d->tracks.size(), 2u);
  EXPECT_EQ(d->tracks[0].name, "a");
  EXPECT_EQ(d->plugins, (std::vector<std::pair<std::string, std::int64_t>>{{"Most", 5}, {"Alpha", 3}, {"Zeta", 3}}));
  ASSERT_EQ(d->missing_samples.size(), 200u);
  EXPECT_EQ(d->missing_samples[0], "");
  EXPECT_EQ(d->missing_samples[1], "/miss/001");
  EXPECT_EQ(d->missing_samples[199], "/miss/199");
}

}  // namespace

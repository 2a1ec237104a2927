// The library's read queries over a generated library of 20,000 projects,
// 100,000 samples and 20,000 presets used across them. One JSON line per
// query: its stable name, the median time, the rows it returned, and whether
// its plan scans a large table without an index.
//
// Usage: queries [reps] [name-prefix]   (default 15 repetitions, every query)
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "library/library.hpp"
#include "library/query.hpp"
#include "library/query/projects.hpp"
#include "library/rank.hpp"
#include "library/search.hpp"
#include "library/query/lookups.hpp"
#include "library/query/stats.hpp"
#include "testing/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace q = library::query;

constexpr int kProjects = 20000;
constexpr int kSamples = 100000;
constexpr int kPresets = 20000;

void die(const std::string& what) {
  std::fprintf(stderr, "queries: %s\n", what.c_str());
  std::exit(1);
}

template <class T>
T must(library::Result<T> r) {
  if (!r) die(r.error().to_string());
  return std::move(*r);
}

// Deterministic data made by SQL alone, so generation takes seconds.
void generate(library::Library& lib) {
  auto& db = lib.conn();
  db.exec("BEGIN");
  db.exec(R"(
CREATE TEMP TABLE words(wi INTEGER PRIMARY KEY, w TEXT);
INSERT INTO words(wi, w) VALUES (0,'Night'),(1,'Drive'),(2,'Song'),(3,'Bass'),(4,'Dream'),(5,'Loop'),(6,'Kick'),
  (7,'Vocal'),(8,'Pad'),(9,'Groove'),(10,'Sketch'),(11,'Final'),(12,'Remix'),(13,'Idea'),(14,'Deep'),(15,'House');
CREATE TEMP TABLE keys(ki INTEGER PRIMARY KEY, k TEXT);
INSERT INTO keys(ki, k) VALUES (0,'C Major'),(1,'A Minor'),(2,'G Major'),(3,'E Minor'),(4,'D Major'),(5,'B Minor'),
  (6,'F Major'),(7,'D Minor'),(8,'A# Major'),(9,'G Minor'),(10,'F# Minor'),(11,'C# Minor'),(12,'Db Major');

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO projects(id, root_path, name, main_set_path, status, live_version, tempo, tempo_at_start, time_signature,
  typed_key, typed_key_is_default, midi_key, midi_key_agreement, track_count, device_count, plugin_count,
  sample_count, missing_count, mtime, finished, finished_hint, scanned_at, engine_version, tempo_events_json, size)
SELECT i,
  '/Users/me/Music/Projects/' || (i % 40) || '/' || (SELECT w FROM words WHERE words.wi = i % 16) || ' ' || i || ' Project',
  (SELECT w FROM words WHERE words.wi = i % 16) || ' ' || (SELECT w FROM words WHERE words.wi = (i / 16) % 16) || ' ' || i,
  '/Users/me/Music/Projects/' || (i % 40) || '/' || (SELECT w FROM words WHERE words.wi = i % 16) || ' ' || i || ' Project/Main.als',
  CASE WHEN i % 50 = 0 THEN 'missing' WHEN i % 23 = 0 THEN 'cloud_only' ELSE 'ok' END,
  CASE i % 5 WHEN 0 THEN '9.7.7' WHEN 1 THEN '10.1.30' WHEN 2 THEN '11.3.21' WHEN 3 THEN '12.0.5' ELSE NULL END,
  70 + (i * 7) % 110, CASE WHEN i % 9 = 0 THEN NULL ELSE 70 + (i * 7) % 110 END,
  CASE i % 4 WHEN 0 THEN '3/4' WHEN 3 THEN '6/8' ELSE '4/4' END,
  (SELECT k FROM keys WHERE keys.ki = i % 13), i % 3 = 0, (SELECT k FROM keys WHERE keys.ki = (i * 5) % 12), i % 11,
  1 + i % 40, 5 + i % 60, i % 20, 25, i % 7 = 0, 1700000000 - (i * 7919) % 160000000, i % 17 = 0, i % 29 = 0,
  0, CASE WHEN i % 10 = 0 THEN '0.1.0+pre-v9' ELSE '0.1.0' END,
  '{"events":[{"t":0,"bpm":120},{"t":16,"bpm":124.5}],"total":2}', 1000000 + i
FROM n;

INSERT INTO set_files(project_id, path, file_name, is_backup, is_main, size, mtime, status, backup_stamp)
SELECT id, main_set_path, 'Main.als', 0, 1, 100000, mtime, 'ok', NULL FROM projects;
INSERT INTO set_files(project_id, path, file_name, is_backup, is_main, size, mtime, status, backup_stamp)
SELECT id, root_path || '/Backup/Main [2024-01-01 120000].als', 'Main [2024-01-01 120000].als', 1, 0, 100000,
  mtime - 3600, 'ok', '2024-01-01 120000' FROM projects;
INSERT INTO tracks(project_id, idx, kind, name, device_count, clip_count)
SELECT p.id, t.i, CASE WHEN t.i % 2 THEN 'audio' ELSE 'midi' END, 'Track ' || t.i, 2, 4
FROM projects p JOIN (WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 7) SELECT i FROM n) t;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
INSERT INTO samples(id, identity, file_name, size, duration_seconds, resolved_path, exists_on_disk)
SELECT i, 'sample:' || i, (SELECT w FROM words WHERE words.wi = i % 16) || ' ' || (SELECT w FROM words WHERE words.wi = (i / 16) % 16) || ' ' || i || '.wav',
  10000 + i, 0.5 + (i % 20), CASE WHEN i % 13 = 0 THEN NULL ELSE '/Users/me/Samples/' || (i % 200) || '/s' || i || '.wav' END,
  CASE WHEN i % 13 = 0 THEN 0 ELSE 1 END FROM n;

-- 25 sample uses per project: five from a popular pool, the rest spread out.
INSERT INTO sample_uses(sample_id, project_id, track_idx, role, raw_path, exists_on_disk, resolve_method)
SELECT CASE WHEN k.i < 5 THEN 1 + (p.id * 131 + k.i * 37) % 500 ELSE 1 + (p.id * 7919 + k.i * 104729) % 100000 END,
  p.id, k.i % 8, 'clip', '/Users/me/Samples/x' || k.i || '.wav', (p.id + k.i) % 19 <> 0, 'path'
FROM projects p JOIN (WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 24) SELECT i FROM n) k;

INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen)
SELECT id, '/Users/me/Samples', '/Users/me/Samples/folder/' || id || '.wav', 1, 1, 1 FROM samples WHERE id % 5 = 0;
INSERT INTO scan_roots(path, kind) VALUES ('/Users/me/Music/Projects', 'projects'), ('/Users/me/Samples', 'samples');
INSERT INTO scan_roots(path, kind)
  WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39)
  SELECT '/Users/me/Music/Projects/' || i, 'projects' FROM n;

INSERT INTO sample_labels(sample_id, identity, family, family_source, engine_version, computed_at, key_root, key_mode, bpm)
SELECT id, identity, CASE id % 4 WHEN 0 THEN 'drums' WHEN 1 THEN 'bass' WHEN 2 THEN 'melodic' ELSE NULL END,
  CASE WHEN id % 8 = 0 THEN 'sorter' ELSE 'name' END, '1', 0,
  CASE WHEN id % 3 = 0 THEN NULL ELSE id % 12 END, CASE WHEN id % 2 = 0 THEN 'major' ELSE 'minor' END,
  CASE WHEN id % 5 = 0 THEN NULL ELSE 80 + id % 90 END
FROM samples WHERE id % 2 = 0;
INSERT INTO sample_tags(entity_key, slug, tier, source, engine_version, computed_at)
SELECT identity, CASE id % 3 WHEN 0 THEN 'kick' WHEN 1 THEN 'loop' ELSE 'dark' END, 'word', 'engine', '1', 0
FROM samples WHERE id % 4 = 0;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
INSERT INTO plugins(id, dev_identifier, name, vendor, format, is_instrument, installed)
SELECT i, 'device:vst3:instr:' || i, (SELECT w FROM words WHERE words.wi = i % 16) || ' Synth ' || i, 'Vendor ' || (i % 30),
  CASE i % 4 WHEN 0 THEN 'au' WHEN 1 THEN 'vst3' WHEN 2 THEN 'vst' ELSE 'native' END, i % 2, 1 FROM n;
INSERT INTO devices(project_id, idx, class, kind, plugin_id, plugin_preset_family, plugin_preset_route)
SELECT p.id, k.i, 'PluginDevice', 'plugin', 1 + (p.id * 31 + k.i * k.i * 17) % 500,
  CASE WHEN k.i = 0 THEN 'serum2' END, CASE WHEN k.i = 0 AND p.id % 3 = 0 THEN 'locked' END
FROM projects p JOIN (WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9) SELECT i FROM n) k;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO presets(id, identity, name, kind, device_class, vendor, source, file_path, resolved_path, exists_on_disk,
  name_source, confidence, preset_form, plugin_family, author, library)
SELECT i, 'preset:' || i, (SELECT w FROM words WHERE words.wi = i % 16) || ' Preset ' || i,
  CASE i % 3 WHEN 0 THEN 'plugin' WHEN 1 THEN 'device' ELSE 'rack' END,
  CASE i % 3 WHEN 1 THEN 'Operator' WHEN 2 THEN 'InstrumentGroupDevice' END, NULL,
  CASE i % 4 WHEN 0 THEN 'user' WHEN 1 THEN 'factory' WHEN 2 THEN 'pack' ELSE 'other' END,
  '/Users/me/Presets/User/p' || i || '.adv', CASE WHEN i % 7 = 0 THEN NULL ELSE '/Users/me/Presets/User/p' || i || '.adv' END,
  i % 7 <> 0, 'file', 1.0, CASE WHEN i % 50 = 0 THEN 'default' ELSE 'file' END,
  CASE WHEN i % 3 = 0 THEN CASE i % 2 WHEN 0 THEN 'serum2' ELSE 'vital' END END,
  CASE WHEN i % 5 = 0 THEN 'Author ' || (i % 40) END, CASE WHEN i % 6 = 0 THEN 'Library ' || (i % 9) END FROM n;
INSERT OR IGNORE INTO preset_uses(preset_id, project_id, track_idx, device_idx, edited)
SELECT 1 + (p.id * 131 + k.i * 7907) % 20000, p.id, k.i, k.i, (p.id + k.i) % 3 = 0
FROM projects p JOIN (WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4) SELECT i FROM n) k;
INSERT INTO preset_tags(entity_key, origin, slug, tier, ord, computed_at)
SELECT identity, 'engine', CASE id % 3 WHEN 0 THEN 'bass' WHEN 1 THEN 'lead' ELSE 'pad' END, 'word', 0, 0 FROM presets;

INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at)
SELECT 'project', id, id % 97 = 0, id % 101 = 0, 0 FROM projects WHERE id % 97 = 0 OR id % 101 = 0;
INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at)
SELECT 'sample', id, id % 89 = 0, id % 83 = 0, 0 FROM samples WHERE id % 89 = 0 OR id % 83 = 0;
INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at)
SELECT 'preset', id, id % 89 = 0, id % 83 = 0, 0 FROM presets WHERE id % 89 = 0 OR id % 83 = 0;
INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at)
SELECT 'project', root_path, 'Needs a better mix ' || id, 0, 0 FROM projects WHERE id % 37 = 0;

INSERT INTO playlists(id, kind, name, created_at, updated_at) VALUES (1, 'project', 'Favourites', 0, 0),
  (2, 'sample', 'Drums', 0, 0), (3, 'plugin', 'Synths', 0, 0), (4, 'preset', 'Leads', 0, 0);
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at)
SELECT 1, id, root_path, name, id, 0 FROM projects WHERE id % 40 = 0;
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at)
SELECT 2, id, identity, file_name, id, 0 FROM samples WHERE id % 200 = 0;
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at)
SELECT 3, id, dev_identifier, name, id, 0 FROM plugins WHERE id % 10 = 0;
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at)
SELECT 4, id, identity, name, id, 0 FROM presets WHERE id % 100 = 0;

INSERT INTO bounces(path, file_name, format, size, mtime, head_hash, exported_at, session_id, project_root, state, created_at, updated_at)
SELECT '/Users/me/Bounces/' || id || '.wav', id || '.wav', 'wav', 1, 1, 'h', mtime + 60, 0, root_path, 'present', 0, 0
FROM projects WHERE id % 3 = 0;
UPDATE bounces SET session_id = id;
INSERT INTO scan_log(started_at, finished_at, roots, projects_seen, parsed, skipped_unchanged) VALUES (1700000000, 1700000100, '[]', 20000, 20000, 0);
)");
  db.exec("COMMIT");
  db.exec("ANALYZE");
}

// ---------------------------------------------------------------- plan check

const std::set<std::string> kLarge = {"projects", "samples", "sample_uses", "presets", "preset_uses", "devices",
                                      "set_files", "tracks", "sample_folder_files", "sample_labels", "sample_tags",
                                      "preset_tags", "user_marks", "notes", "bounces"};

std::vector<std::string> g_statements;

int trace(unsigned, void*, void* p, void*) {
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(p));
  if (sql && std::string_view(sql).rfind("EXPLAIN", 0) != 0) g_statements.emplace_back(sql);
  return 0;
}

bool plan_scans_large_table(SQLite::Database& db, const std::string& sql) {
  // Table and alias after each FROM and JOIN, from the statement's words.
  std::vector<std::string> words;
  for (std::size_t i = 0; i < sql.size();) {
    if (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_') {
      std::size_t j = i;
      while (j < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_')) ++j;
      words.push_back(sql.substr(i, j - i));
      i = j;
    } else {
      if (!std::isspace(static_cast<unsigned char>(sql[i]))) words.push_back(std::string(1, sql[i]));
      ++i;
    }
  }
  auto upper = [](std::string w) {
    for (auto& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return w;
  };
  static const std::set<std::string> kKeywords = {"ON", "WHERE", "JOIN", "LEFT", "INNER", "CROSS", "GROUP", "ORDER",
                                                  "LIMIT", "USING", "AND", "UNION", "NATURAL", "WINDOW", "HAVING"};
  std::map<std::string, std::string> alias;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const auto w = upper(words[i]);
    if (w != "FROM" && w != "JOIN") continue;
    const auto& table = words[i + 1];
    if (!std::isalpha(static_cast<unsigned char>(table[0]))) continue;
    alias[table] = table;
    std::size_t k = i + 2;
    if (k < words.size() && upper(words[k]) == "AS") ++k;
    if (k < words.size() && std::isalpha(static_cast<unsigned char>(words[k][0])) && !kKeywords.count(upper(words[k])))
      alias[words[k]] = table;
  }
  SQLite::Statement s(db, "EXPLAIN QUERY PLAN " + sql);
  while (s.executeStep()) {
    const std::string detail = s.getColumn(3).getString();
    if (detail.rfind("SCAN ", 0) != 0 || detail.find(" USING ") != std::string::npos) continue;
    auto name = detail.substr(5);
    name = name.substr(0, name.find(' '));
    const auto it = alias.find(name);
    if (kLarge.count(it == alias.end() ? name : it->second)) return true;
  }
  return false;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int g_reps = 15;
std::string g_only;  // when set, only queries whose name begins with it

// Times `run` (which returns the number of rows it produced) and prints its line.
void measure(library::Library& lib, const std::string& name, const std::function<std::size_t()>& run) {
  if (!g_only.empty() && name.rfind(g_only, 0) != 0) return;
  g_statements.clear();
  sqlite3_trace_v2(lib.conn().getHandle(), SQLITE_TRACE_STMT, trace, nullptr);
  std::size_t rows = run();
  sqlite3_trace_v2(lib.conn().getHandle(), 0, nullptr, nullptr);
  bool full = false;
  for (const auto& sql : std::set<std::string>(g_statements.begin(), g_statements.end()))
    full = full || plan_scans_large_table(lib.conn(), sql);
  std::vector<double> ms;
  for (int i = 0; i < g_reps; ++i) {
    const auto start = Clock::now();
    rows = run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::printf("{\"query\":\"%s\",\"median_ms\":%.3f,\"rows\":%zu,\"full_scan\":%s}\n", name.c_str(), median(ms), rows,
              full ? "true" : "false");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_reps = std::max(1, std::atoi(argv[1]));
  if (argc > 2) g_only = argv[2];
  testing_support::TempDir tmp;
  // QUORVELLE_QUERIES_DB keeps the generated library at that path for a look at its plans;
  // with QUORVELLE_QUERIES_REUSE=1 a library kept there before is measured again as it is.
  const char* keep = std::getenv("QUORVELLE_QUERIES_DB");
  const char* reuse = std::getenv("QUORVELLE_QUERIES_REUSE");
  const auto path = keep ? std::filesystem::path(keep) : tmp / "library.db";
  const bool reused = keep && reuse && std::string_view(reuse) == "1" && std::filesystem::exists(path);
  if (keep && !reused) std::filesystem::remove(path);
  auto lib = must(library::Library::open(path));
  if (!reused) {
    const auto gen_start = Clock::now();
    generate(lib);
    std::fprintf(stderr, "generated %d projects, %d samples, %d presets in %.1f s\n", kProjects, kSamples, kPresets,
                 std::chrono::duration<double>(Clock::now() - gen_start).count());
  }

  // The project list: every sort, without and with a text filter.
  for (auto sort : {q::ProjectSort::modified, q::ProjectSort::name, q::ProjectSort::tempo, q::ProjectSort::tracks,
                    q::ProjectSort::plugins, q::ProjectSort::samples, q::ProjectSort::missing,
                    q::ProjectSort::live_version, q::ProjectSort::key, q::ProjectSort::time_signature}) {
    for (const char* text : {"", "night"}) {
      q::ProjectFilter f;
      if (*text) f.text = text;
      const auto name = std::string("projects.") + std::string(q::project_sort_name(sort)) + (*text ? ".text" : "");
      measure(lib, name, [&] { return must(q::list_projects_filtered(lib, f, sort, true, 100, 0)).rows.size(); });
    }
  }
  {
    q::ProjectFilter f;
    f.keys = {"A Minor", "C Major"};
    f.bpm_min = 100;
    f.bpm_max = 130;
    f.roots = {"/Users/me/Music/Projects/7"};
    measure(lib, "projects.modified.filters",
            [&] { return must(q::list_projects_filtered(lib, f, q::ProjectSort::modified, true, 100, 0)).rows.size(); });
    measure(lib, "projects.name.page50",
            [&] { return must(q::list_projects_filtered(lib, {}, q::ProjectSort::name, false, 100, 5000)).rows.size(); });
  }
  measure(lib, "project_detail", [&] {
    const auto d = must(q::project_detail(lib, 12345));
    return d ? d->set_files.size() + d->tracks.size() + d->plugins.size() + d->missing_samples.size() : 0;
  });
  // The samples page: every sort in both scopes, then the filters.
  namespace r = library::rank;
  auto samples_page = [&](bool all, r::SampleSort sort, std::optional<std::int64_t> playlist = std::nullopt,
                          std::optional<std::string> text = std::nullopt, std::vector<std::string> tags = {}) {
    return must(r::rank_samples_page_in(lib, all, false, false, 1, playlist, text, tags, false, sort, true,
                                        sort == r::SampleSort::shuffle ? std::optional<std::uint32_t>(7) : std::nullopt,
                                        100, 0))
        .rows.size();
  };
  for (const char* word : {"usage", "name", "key", "bpm", "length", "projects", "uses", "last_used", "shuffle"}) {
    const auto sort = *r::sample_sort::parse(word);
    for (bool all : {false, true})
      measure(lib, std::string("samples.") + word + (all ? ".all" : ".projects"), [&] { return samples_page(all, sort); });
  }
  measure(lib, "samples.usage.text", [&] { return samples_page(false, r::SampleSort::usage, std::nullopt, "kick"); });
  measure(lib, "samples.usage.tags", [&] {
    return samples_page(false, r::SampleSort::usage, std::nullopt, std::nullopt, {"kick"});
  });
  measure(lib, "samples.usage.playlist", [&] { return samples_page(false, r::SampleSort::usage, 2); });

  // The presets page: every sort, then the filters, the plug-in choices and one preset.
  for (const char* word : {"usage", "name", "plugin", "projects", "uses", "last_used", "file", "author", "where"}) {
    r::PresetQuery pq;
    pq.sort = *r::preset_sort::parse(word);
    measure(lib, std::string("presets.") + word, [&] { return must(r::presets_page(lib, pq, 100, 0)).rows.size(); });
  }
  {
    r::PresetQuery pq;
    pq.text = "night";
    measure(lib, "presets.projects.text", [&] { return must(r::presets_page(lib, pq, 100, 0)).rows.size(); });
    pq = {};
    pq.tags = {"lead"};
    measure(lib, "presets.projects.tags", [&] { return must(r::presets_page(lib, pq, 100, 0)).rows.size(); });
    pq = {};
    pq.plugin = "plugin:serum2";
    measure(lib, "presets.projects.plugin", [&] { return must(r::presets_page(lib, pq, 100, 0)).rows.size(); });
    measure(lib, "presets.plugins", [&] { return must(r::preset_plugins(lib)).size(); });
    measure(lib, "presets.one", [&] { return must(r::ranked_preset(lib, 131)) ? std::size_t{1} : std::size_t{0}; });
  }
  // Search as the user types: prefixes of 1 to 6 letters, then two words, then
  // two words that few names hold (the top-up reads them all). All
  // kinds together, then each kind alone (candidates, top-up and total, the
  // search's own steps), then that kind's total by itself.
  {
    namespace s = library::search;
    const bool shown = must(q::hidden_projects_shown(lib));
    for (const char* text : {"n", "ni", "nig", "nigh", "night", "nights", "night dr", "loop 1234"}) {
      measure(lib, std::string("search.") + text, [&] {
        std::size_t hits = 0;
        for (const auto& g : must(s::search_within(lib, text, 8))) hits += g.hits.size();
        return hits;
      });
      const auto fts = s::fts_prefix_query(text);
      std::vector<std::string> likes;
      for (const auto& w : s::words(text)) likes.push_back(s::like_pattern(w));
      for (auto kind : {s::SearchKind::project, s::SearchKind::plugin, s::SearchKind::sample, s::SearchKind::preset,
                        s::SearchKind::playlist}) {
        const auto name = std::string("search.") + text + "." + std::string(s::kind_name(kind));
        measure(lib, name, [&] {
          const auto g = must(s::search_kind(lib, kind, text, 8, shown));
          return g ? g->hits.size() : std::size_t{0};
        });
        measure(lib, name + ".total", [&] { return static_cast<std::size_t>(must(s::total_for(lib, kind, fts, likes, shown))); });
      }
    }
  }
  // The plug-ins page and one plug-in.
  measure(lib, "plugins.page", [&] { return must(r::rank_plugins_page(lib, 200, false, std::nullopt)).rows.size(); });
  measure(lib, "plugins.playlist", [&] { return must(r::rank_plugins_page(lib, 200, false, 3)).rows.size(); });
  measure(lib, "plugins.one", [&] { return must(r::ranked_plugin(lib, 17)) ? std::size_t{1} : std::size_t{0}; });
  // Statistics, facets and lookups.
  measure(lib, "stats.library", [&] { return must(q::stats(lib)).key_distribution.size(); });
  measure(lib, "stats.facets", [&] {
    const auto f = must(q::facets(lib, std::nullopt));
    return f.keys.size() + f.live_versions.size() + f.statuses.size() + f.roots.size();
  });
  measure(lib, "stats.facets.playlist", [&] { return must(q::facets(lib, 1)).statuses.size(); });
  for (std::int64_t id : {1, 2, 3, 4})
    measure(lib, "stats.playlist." + std::to_string(id), [&] { return must(q::playlist_stats(lib, id)).live_versions.size(); });
  measure(lib, "lookups.uses_of_sample", [&] { return must(q::uses_of_sample(lib, 42, 100)).size(); });
  measure(lib, "lookups.projects_for_plugin", [&] { return must(q::projects_for_plugin(lib, 17, 100)).size(); });
  measure(lib, "lookups.projects_for_preset", [&] { return must(q::projects_for_preset(lib, 131, 100)).size(); });
  measure(lib, "lookups.preset_summary", [&] { (void)must(q::preset_summary(lib)); return std::size_t{1}; });
  measure(lib, "lookups.locked_plugins", [&] { return must(q::locked_plugin_instances(lib)).size(); });
  return 0;
}

// The library's read queries over the generated library of
// generated_library.hpp. One JSON line per query: its stable name, the median
// time, the rows it returned, and whether its plan scans a large table
// without an index; then one line with the median of its first calls after a
// one-row write from another connection (a star, a tag, a note), which drops
// the figures the reading handle keeps that read what the write changed
// (`after_write_ms`).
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
#include <optional>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "library/store/library.hpp"
#include "library/query/filter.hpp"
#include "library/query/meta.hpp"
#include "library/query/projects.hpp"
#include "library/rank/rank.hpp"
#include "library/search/search.hpp"
#include "library/query/lookups.hpp"
#include "library/query/stats.hpp"
#include "generated_library.hpp"
#include "testing/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace q = library::query;
namespace r = library::rank;

void die(const std::string& what) {
  std::fprintf(stderr, "queries: %s\n", what.c_str());
  std::exit(1);
}

template <class T>
T must(library::Result<T> r) {
  if (!r) die(r.error().to_string());
  return std::move(*r);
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
library::Library* g_writer = nullptr;  // a second connection, as the program's writes open

// One-row writes of the kinds a producer makes while browsing, each changing
// what it would change in the program: a project's star is flipped, a
// sample's tag is added or taken away again, a project's note gets a word.
void one_row_write(int round) {
  static std::optional<bool> tagged;  // whether the tag is there, as a kept library left it
  static const char* const kWrites[] = {
      "UPDATE user_marks SET starred = 1 - starred, updated_at = updated_at + 1 "
      "WHERE entity_type = 'project' AND entity_id = 97",
      nullptr,
      "UPDATE notes SET body = body || ' again', updated_at = updated_at + 1 "
      "WHERE rowid = (SELECT min(rowid) FROM notes)"};
  const char* sql = kWrites[round % 3];
  if (!sql) {
    if (!tagged) {
      SQLite::Statement there(g_writer->conn(), "SELECT count(*) FROM sample_tags WHERE slug = 'bench'");
      there.executeStep();
      tagged = there.getColumn(0).getInt64() > 0;
    }
    sql = *tagged ? "DELETE FROM sample_tags WHERE slug = 'bench' AND entity_key = (SELECT identity FROM samples WHERE id = 8)"
                 : "INSERT INTO sample_tags(entity_key, slug, tier, source, engine_version, computed_at) "
                   "SELECT identity, 'bench', 'word', 'user', '1', 0 FROM samples WHERE id = 8";
    tagged = !*tagged;
  }
  if (g_writer->conn().exec(sql) != 1) die("a one-row write changed no row");
}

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
  std::vector<double> after;
  for (int i = 0; i < 3; ++i) {
    one_row_write(i);
    const auto start = Clock::now();
    run();
    after.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::printf("{\"query\":\"%s\",\"after_write_ms\":%.3f}\n", name.c_str(), median(after));
  std::fflush(stdout);
}

// Milliseconds of the median of `reps` runs of `run`.
double median_ms(int reps, const std::function<void()>& run) {
  std::vector<double> ms;
  for (int i = 0; i < reps; ++i) {
    const auto start = Clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return median(ms);
}

// The project page filtered by long lists: every key and Live version a page
// offers, and lists at the filter's bound. Beside each, the count of the same
// key list written as one numbered parameter per value (`numbered_ms`), whose
// cost grows with the square of the list's length.
void filter_list_queries(library::Library& lib) {
  static const char* const kPitch[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  for (const std::size_t n : {std::size_t{24}, std::size_t{1000}, q::kMaxFilterValues}) {
    q::ProjectFilter f;
    for (std::size_t i = 0; i < n; ++i)
      f.keys.push_back(i < 24 ? std::string(kPitch[i / 2]) + (i % 2 ? " Minor" : " Major") : "Key " + std::to_string(i));
    for (std::size_t i = 0; i < n; ++i) f.roots.push_back("/Users/me/Music/Projects/" + std::to_string(i));
    const auto name = "projects.modified.lists" + std::to_string(n);
    measure(lib, name,
            [&] { return must(q::list_projects_filtered(lib, f, q::ProjectSort::modified, true, 100, 0)).rows.size(); });
    if (!g_only.empty() && name.rfind(g_only, 0) != 0) continue;
    std::string sql = "SELECT count(*) FROM projects p WHERE (" + q::effective_key_sql() + ") IN (" + q::placeholders(1, n) + ")";
    const double numbered = median_ms(std::max(1, g_reps / 5), [&] {
      SQLite::Statement st(lib.conn(), sql);
      for (std::size_t i = 0; i < n; ++i) st.bind(static_cast<int>(i + 1), f.keys[i]);
      st.executeStep();
    });
    std::printf("{\"query\":\"%s\",\"numbered_ms\":%.3f}\n", name.c_str(), numbered);
    std::fflush(stdout);
  }
}

// The project list and one project.
void project_queries(library::Library& lib) {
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
  filter_list_queries(lib);
  measure(lib, "project_detail", [&] {
    const auto d = must(q::project_detail(lib, 12345));
    return d ? d->set_files.size() + d->tracks.size() + d->plugins.size() + d->missing_samples.size() : 0;
  });
}

void sample_queries(library::Library& lib) {
  // The samples page: every sort in both scopes, then the filters.
  auto samples_page = [&](bool all, r::SampleSort sort, std::optional<std::int64_t> playlist = std::nullopt,
                          std::optional<std::string> text = std::nullopt, std::vector<std::string> tags = {}) {
    r::SampleQuery query;
    query.scope_all = all;
    query.min_projects = 1;
    query.playlist = playlist;
    query.text = std::move(text);
    query.tags = std::move(tags);
    query.sort = sort;
    if (sort == r::SampleSort::shuffle) query.shuffle_seed = 7;
    return must(r::rank_samples_page_in(lib, query, 100, 0)).rows.size();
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

}

void preset_queries(library::Library& lib) {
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
}

void search_queries(library::Library& lib) {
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
}

// The plug-ins page, statistics, facets and lookups.
void other_queries(library::Library& lib) {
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
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_reps = std::max(1, std::atoi(argv[1]));
  if (argc > 2) g_only = argv[2];
  testing_support::TempDir tmp;
  auto lib = bench_library::open_generated(tmp, "queries");
  auto writer = library::Library::open(*lib.path());
  if (!writer) die(writer.error().to_string());
  g_writer = &*writer;

  project_queries(lib);
  sample_queries(lib);
  preset_queries(lib);
  search_queries(lib);
  other_queries(lib);
  return 0;
}

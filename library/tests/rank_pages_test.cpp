// The ranked samples and presets pages over small seeded libraries, and the
// tag, label and key builders they embed.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <bit>
#include <limits>
#include <map>

#include "fixtures.hpp"
#include "testing/temp_dir.hpp"
#include "library/marks/preset_tags.hpp"
#include "library/rank/rank.hpp"
#include "library/rank/usage.hpp"
#include "library/search/search.hpp"
#include "library/marks/sample_labels.hpp"
#include "library/marks/sample_tags.hpp"

namespace {

using library::Library;
namespace r = library::rank;

// Gives each test a private database in memory. The check is an EXPECT because gtest's ASSERT
// macros can be used just in functions that return void.
Library fresh() {
  auto lib = Library::in_memory();
  EXPECT_TRUE(lib);
  return std::move(*lib);
}

// Projects 1..4: 1 recent and ok, 2 old and finished, 3 missing, 4 cloud only and never modified.
void seed_projects(Library& lib) {
  // With the weights the tests expect, project 1 counts 1.0 (under a year old), project 2 counts
  // 0.7 for its age times 1.5 for being finished, 1.05, and project 4 counts 0.4 because it has no
  // modification time. Project 3 counts nothing, as its status is neither ok nor cloud_only. The
  // scores written out in later tests rest on these numbers.
  const auto now = r::now_seconds();
  lib.conn().exec(fmt::format(R"(
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, mtime, finished) VALUES
  (1, '/p1', 'p1', 'ok', 0, '0.1.0', {0}, 0), (2, '/p2', 'p2', 'ok', 0, '0.1.0', {1}, 1),
  (3, '/p3', 'p3', 'missing', 0, '0.1.0', {0}, 0), (4, '/p4', 'p4', 'cloud_only', 0, '0.1.0', NULL, 0);
)",
                              now - 10, now - 40000000));
}

// One request for a samples page, with defaults a test can override field by field: used and
// visible samples, no filters, by usage descending, the first 100 rows.
struct SampleQuery {
  bool scope_all = false;
  bool include_hidden = false;
  bool missing_only = false;
  std::int64_t min_projects = 0;
  std::optional<std::int64_t> playlist;
  std::optional<std::string> text;
  std::vector<std::string> tags;
  bool any_tag = false;
  r::SampleSort sort = r::SampleSort::usage;
  bool descending = true;
  std::optional<std::uint32_t> seed;
  std::uint64_t limit = 100;
  std::uint64_t offset = 0;
};

// The request is passed on by position, so the order of the values here must match the aggregate
// that rank_samples_page_in takes. Neighbouring bools swapped by mistake would still compile.
library::Result<r::SamplesPage> samples(Library& lib, const SampleQuery& q) {
  return r::rank_samples_page_in(lib,
                                 {q.scope_all, q.include_hidden, q.missing_only, q.min_projects, q.playlist, q.text,
                                  q.tags, q.any_tag, q.sort, q.descending, q.seed},
                                 q.limit, q.offset);
}

// Reduces a page to its ids in listed order, which is enough for tests of order and membership.
// The error text is read just when the check fails.
std::vector<std::int64_t> sample_ids(Library& lib, const SampleQuery& q) {
  auto page = samples(lib, q);
  EXPECT_TRUE(page) << page.error().to_string();
  std::vector<std::int64_t> out;
  for (const auto& s : page->rows) out.push_back(s.sample_id);
  return out;
}

// Adds a sample with identity 's' plus its id, the key that playlist items, labels and tags in
// these tests refer to. The name is pasted into the SQL text, so it must hold no single quote.
void add_sample(Library& lib, std::int64_t id, const std::string& name, std::initializer_list<std::int64_t> projects) {
  lib.conn().exec(fmt::format("INSERT INTO samples(id, identity, file_name, exists_on_disk) VALUES ({0}, 's{0}', '{1}', 1)",
                              id, name));
  // Writes one use per entry, repeats included: {2, 2} gives two uses inside project 2, which
  // raises the use count to 2 but leaves the project count at 1.
  for (auto p : projects)
    lib.conn().exec(fmt::format("INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) "
                                "VALUES ({}, {}, 'clip', 1, 'path')",
                                id, p));
}

using V = std::vector<std::int64_t>;

// Pins the exact SQL text and the parsing rules of the small builders. The pages embed these
// fragments in larger statements, so a changed alias or parameter number would break the binding
// there.
TEST(Builders, TagFiltersLabelsAndKeys) {
  namespace st = library::sample_tags;
  // No tags means no condition at all, even in any-tag mode. Otherwise an empty IN list would
  // match nothing. The last argument is the number of the first parameter: two slugs starting at 5
  // take ?5 and ?6, and the distinct count must equal 2 for a sample to carry both.
  EXPECT_EQ(st::tag_filter_sql("s.identity", true, 0, 7), "");
  EXPECT_EQ(st::tag_filter_sql("s.identity", false, 2, 5),
            "AND (SELECT count(DISTINCT t_.slug) FROM sample_tags t_ WHERE t_.entity_key = s.identity AND t_.slug IN "
            "(?5, ?6)) = 2");
  EXPECT_EQ(st::tag_filter_sql("s.identity", true, 1, 7),
            "AND EXISTS (SELECT 1 FROM sample_tags t_ WHERE t_.entity_key = s.identity AND t_.slug IN (?7))");
  // Exact repeats are dropped while the first-seen order stays. Case and surrounding blanks are
  // kept as given, so "Kick" and "kick" are two tags. A tag of blanks alone is refused.
  EXPECT_EQ(st::filter_slugs({"Kick", "kick", "Kick", " x "}).value(), (std::vector<std::string>{"Kick", "kick", " x "}));
  EXPECT_EQ(st::filter_slugs({"a", " "}).error().to_string(), "a tag filter cannot contain an empty tag");
  // These 33 entries are equal and empty, yet the error is about their number: the limit of 32 is
  // judged on the list as given, before repeats are dropped and before empty tags are looked for.
  std::vector<std::string> many(33, "");
  EXPECT_EQ(st::filter_slugs(many).error().to_string(), "A filter can name at most 32 tags. This one names 33.");

  namespace pt = library::preset_tags;
  // One expression decides whose tags count for a preset: as soon as one user row exists, the
  // engine's rows are ignored as a whole. The test does not look at the slug, so a user row with
  // an empty slug also hides the engine's tags, while the shown list itself leaves empty slugs
  // out.
  const std::string origin =
      "(CASE WHEN EXISTS (SELECT 1 FROM preset_tags u_ WHERE u_.entity_key = p.identity AND u_.origin = 'user') THEN "
      "'user' ELSE 'engine' END)";
  EXPECT_EQ(pt::shown_tags_sql("p.identity"),
            "(SELECT group_concat(t_.ord || ':' || t_.slug || ':' || t_.tier, ',') FROM preset_tags t_ WHERE "
            "t_.entity_key = p.identity AND t_.origin = " + origin + " AND t_.slug <> '')");
  EXPECT_EQ(pt::tag_filter_sql("p.identity", true, 3, 4),
            "AND EXISTS (SELECT 1 FROM preset_tags f_ WHERE f_.entity_key = p.identity AND f_.origin = " + origin +
                " AND f_.slug IN (?4, ?5, ?6))");
  // Each entry reads as order, slug and tier, and the result is sorted by order, so "bass" at 0
  // comes before "pad" at 1. The other three are dropped: an order that is not a number, an
  // unknown tier, and an entry with one part too many.
  const auto shown = pt::parse_shown(std::string("1:pad:word,0:bass:code,x:lead:word,2:keys:nope,3:a:b:word"));
  ASSERT_EQ(shown.tags.size(), 2u);
  EXPECT_EQ(shown.tags[0].slug, "bass");
  EXPECT_EQ(shown.tags[1].slug, "pad");
  EXPECT_EQ(shown.tags_from, "name");
  // SQL's group_concat gives NULL when there are no tags, which arrives here as nullopt and is
  // reported as "none".
  EXPECT_EQ(pt::parse_shown(std::nullopt).tags_from, "none");

  using library::sample_labels::key_label;
  // Roots run from 0 for C to 11 for B. A missing or unknown mode still gives the bare note name,
  // but a missing root or one outside that range gives no label, even with a valid mode.
  EXPECT_EQ(key_label(0, std::string("major")), "C Major");
  EXPECT_EQ(key_label(11, std::string("minor")), "B Minor");
  EXPECT_EQ(key_label(1, std::string("dorian")), "C#");
  EXPECT_EQ(key_label(1, std::nullopt), "C#");
  EXPECT_EQ(key_label(12, std::string("major")), std::nullopt);
  EXPECT_EQ(key_label(-1, std::string("major")), std::nullopt);
  EXPECT_EQ(key_label(std::nullopt, std::string("major")), std::nullopt);

  using library::sample_labels::family_label;
  // Labels are found by the exact stored slug. A label used as a slug, an empty text or a trailing
  // blank finds nothing, as the next loop checks.
  for (auto [slug, label] : {std::pair{"drums", "Drums"}, {"bass", "Bass"}, {"melodic", "Melodic"}, {"vocal", "Vocal"},
                             {"fx", "FX"}, {"texture", "Texture"}, {"other", "Other"}})
    EXPECT_EQ(family_label(slug), label);
  for (const char* none : {"", "Drums", "keys", "fx "}) EXPECT_EQ(family_label(none), std::nullopt) << none;

  // Sort and scope names are parsed exactly: another case or a leading blank gives no value rather
  // than a default. Note that the name "preset" selects the sort by name.
  EXPECT_EQ(r::sample_sort::parse("last_used"), r::SampleSort::last_used);
  EXPECT_EQ(r::sample_sort::parse("Usage"), std::nullopt);
  EXPECT_EQ(r::sample_scope::parse("all"), r::SampleScope::all);
  EXPECT_EQ(r::sample_scope::parse(" all"), std::nullopt);
  EXPECT_EQ(r::preset_sort::parse("preset"), r::PresetSort::name);
  // The input is 50%_a\b. Percent, underscore and backslash each get a backslash in front, then
  // the whole is wrapped in percent signs. The result works just in a LIKE with ESCAPE '\'.
  EXPECT_EQ(r::like_contains("50%_a\\b"), "%50\\%\\_a\\\\b%");
}

// Walks one small library through the scopes: used samples, all samples, a playlist, and a
// playlist that gathers one family. The samples differ in which projects use them and whether a
// folder holds them.
TEST(SamplesPage, ScopesPlaylistsAndUsage) {
  auto lib = fresh();
  seed_projects(lib);
  add_sample(lib, 1, "recent.wav", {1});        // 1.0
  add_sample(lib, 2, "old finished.wav", {2, 2});  // 0.7 * 1.5, used twice in one project
  add_sample(lib, 3, "missing only.wav", {3});
  add_sample(lib, 4, "cloud.wav", {4, 1});      // 0.4 + 1.0
  add_sample(lib, 5, "folder.wav", {});
  add_sample(lib, 6, "nowhere.wav", {});
  lib.conn().exec(R"(
INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) VALUES (5, '/s', '/s/folder.wav', 1, 1, 1);
INSERT INTO playlists(id, kind, name, created_at, updated_at) VALUES (1, 'sample', 'pl', 0, 0);
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at) VALUES
  (1, 6, 's6', 'x', 0, 0), (1, 2, 's2', 'x', 1, 0), (1, 4, 's4', 'x', 2, 0);
)");
  // Samples 3, 5 and 6 have no use in a project that counts, so this scope leaves them out. The
  // rest go by score: 1.4, then 1.05, then 1.0.
  EXPECT_EQ(sample_ids(lib, {}), (V{4, 2, 1}));
  const auto page = samples(lib, {}).value();
  EXPECT_EQ(page.total, 3);
  EXPECT_DOUBLE_EQ(page.rows[0].score, 1.4);
  // Sample 2 is used twice in project 2. Both uses are counted, but the project's weight enters
  // the score once.
  EXPECT_EQ(page.rows[1].use_count, 2);
  EXPECT_EQ(page.rows[1].project_count, 1);
  EXPECT_DOUBLE_EQ(page.rows[1].score, 0.7 * 1.5);

  // The wider scope adds samples found in a folder, after the used ones. Samples 3 and 6 still do
  // not appear: they have neither a use that counts nor a folder file.
  SampleQuery all;
  all.scope_all = true;
  all.min_projects = 5;  // ignored in scope all
  EXPECT_EQ(sample_ids(lib, all), (V{4, 2, 1, 5}));

  // A playlist lists its own items whether used or not, so sample 6 comes last with no usage. A
  // minimum of 1 is treated as none here, while a minimum of 2 does filter and leaves sample 4,
  // which projects 4 and 1 use.
  SampleQuery pl;
  pl.playlist = 1;
  pl.min_projects = 1;  // drops to 0 for a playlist
  EXPECT_EQ(sample_ids(lib, pl), (V{4, 2, 6}));
  pl.min_projects = 2;
  EXPECT_EQ(sample_ids(lib, pl), (V{4}));

  SampleQuery min2;
  min2.min_projects = 2;
  EXPECT_EQ(sample_ids(lib, min2), (V{4}));

  // A Curation of one family puts the sorter's picks after the rest.
  lib.conn().exec(R"(
UPDATE playlists SET auto_key = 'family:drums' WHERE id = 1;
INSERT INTO sample_labels(sample_id, identity, family, family_source, engine_version, computed_at) VALUES
  (4, 's4', 'drums', 'sorter', '1', 0), (2, 's2', 'drums', 'name', '1', 0);
INSERT INTO sorter_fills(sample_id, family, neighbours, computed_at) VALUES (4, 'drums', 7, 0);
)");
  // The minimum is set back to 0 so that all three items are listed again, now that the playlist's
  // auto_key starts with "family:".
  pl.min_projects = 0;
  const auto curation = samples(lib, pl).value();
  // Sample 2 has a family too, but from its name, so it stays in front. Sample 4 has the highest
  // score and still goes last, behind the unused sample 6, because its family came from the
  // sorter.
  EXPECT_EQ(curation.rows[0].sample_id, 2);
  EXPECT_EQ(curation.rows[2].sample_id, 4);
  EXPECT_EQ(curation.rows[2].sorter_family, "drums");
  EXPECT_EQ(curation.rows[2].sorter_neighbours, 7);
  // A family from another source than the sorter is not reported in sorter_family, although the
  // label row holds one.
  EXPECT_EQ(curation.rows[0].sorter_family, std::nullopt);
}

// The usage figures of every listed sample equal those of the plain two-level
// grouping of each use joined with its project, to the last bit of the score
// (weights such as 0.7 * 1.5 are not exact, so the order of the additions
// shows), in every scope and sort.
TEST(SamplesPage, UsageFiguresMatchTheJoinedGrouping) {
  // Builds a spread of projects and uses, computes the figures with a plain grouping, then
  // compares the page's rows with them in two scopes and four sorts. The order of a page must not
  // influence its figures.
  auto lib = fresh();
  const auto now = r::now_seconds();
  const char* statuses[] = {"ok", "cloud_only", "missing", "ok", "error"};
  for (int p = 1; p <= 40; ++p) {
    // Ages fall between 0 and 1499 days, across both weight limits of 365 and 1095 days, and every
    // seventh project has no time. The extra half day (43200 seconds) keeps each age away from a
    // limit, so the seconds that pass between this clock reading and the page's own cannot change
    // a weight.
    const auto mtime = p % 7 == 0 ? std::string("NULL") : std::to_string(now - (p * 9973 % 1500) * 86400 - 43200);
    // Projects are inserted with falling ids, 40 down to 1, so the order of insertion differs from
    // the order of ids. That matters because adding inexact weights in another order can change
    // the last bit of a sum.
    lib.conn().exec(fmt::format(
        "INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, mtime, finished, "
        "finished_hint) VALUES ({0}, '/p{0}', 'p{0}', '{1}', 0, '0.1.0', {2}, {3}, {4})",
        41 - p, statuses[p % 5], mtime, p % 3 == 0, p % 4 == 1));
  }
  for (int s = 1; s <= 120; ++s) {
    lib.conn().exec(fmt::format(
        "INSERT INTO samples(id, identity, file_name, exists_on_disk) VALUES ({0}, 'sample:{0}', 'S{1}.wav', 1)", s,
        s % 17));
    // Up to eleven projects per sample, some of them used more than once.
    for (int k = 0; k < s % 12; ++k) {
      // Steps of 13 modulo 40 do not repeat within the at most eleven rounds, so a sample's
      // projects are distinct. For s = 1 they begin 8, 21, 34.
      const int project = 1 + (s * 7 + k * 13) % 40;
      // Adds one to three uses of the same project, so that use counts and project counts differ.
      for (int use = 0; use <= (s + k) % 3; ++use)
        lib.conn().exec(fmt::format(
            "INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES ({}, {}, "
            "'clip', 1, 'direct')",
            s, project));
    }
  }
  // Every fifth sample also lies in a folder. Samples 60 and 120 have no uses at all, so these two
  // are listed in the wider scope by their folder alone.
  lib.conn().exec(
      "INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) SELECT id, '/r', '/r/' || id, "
      "1, 1, 1 FROM samples WHERE id % 5 = 0");
  struct Usage {
    std::int64_t projects, uses;
    double score;
    std::optional<std::int64_t> last;
  };
  // Expected figures by sample id. A sample without a use that counts has no entry, which the
  // comparison below relies on.
  std::map<std::int64_t, Usage> want;
  {
    // The inner grouping makes one row per sample and project, so a project's weight is added once
    // however many uses it has. Only the outer grouping then sums weights and uses per sample.
    // Joining and summing in one step would count a project with three uses three times.
    SQLite::Statement q(lib.conn(), R"(
WITH per_project AS (SELECT u.sample_id AS sample_id, u.project_id AS project_id, count(*) AS uses,
  (CASE WHEN p.mtime IS NOT NULL AND ?1 - p.mtime <= 31536000 THEN 1.0 WHEN p.mtime IS NOT NULL AND
  ?1 - p.mtime <= 94608000 THEN 0.7 ELSE 0.4 END) * (CASE WHEN (p.finished OR p.finished_hint) THEN 1.5 ELSE 1.0 END)
  AS weight, p.mtime AS mtime FROM sample_uses u JOIN projects p ON p.id = u.project_id
  WHERE p.status IN ('ok', 'cloud_only') GROUP BY u.sample_id, u.project_id),
ranked AS (SELECT sample_id, count(*) AS project_count, sum(uses) AS use_count, sum(weight) AS score,
  max(mtime) AS last_used FROM per_project GROUP BY sample_id)
SELECT sample_id, project_count, use_count, score, last_used FROM ranked)");
    q.bind(1, static_cast<int64_t>(now));
    while (q.executeStep())
      want[q.getColumn(0).getInt64()] = {q.getColumn(1).getInt64(), q.getColumn(2).getInt64(),
                                         q.getColumn(3).getDouble(),
                                         q.getColumn(4).isNull() ? std::nullopt
                                                                 : std::optional(q.getColumn(4).getInt64())};
  }
  // Guards against an empty expectation, with which the loops below would pass without comparing
  // anything.
  ASSERT_GT(want.size(), 50u);
  for (bool all : {false, true})
    for (auto sort : {r::SampleSort::usage, r::SampleSort::name, r::SampleSort::projects, r::SampleSort::last_used}) {
      // The limit covers all 120 samples in one page. The minimum of 1 has no effect in the wider
      // scope, where it is ignored.
      SampleQuery q;
      q.scope_all = all;
      q.sort = sort;
      q.min_projects = 1;
      q.limit = 500;
      auto page = samples(lib, q);
      ASSERT_TRUE(page) << page.error().to_string();
      std::size_t used = 0;
      for (const auto& row : page->rows) {
        const auto it = want.find(row.sample_id);
        // A listed sample without expected figures can occur just in the wider scope, and then its
        // count and score must be zero rather than absent.
        if (it == want.end()) {
          EXPECT_TRUE(all) << row.sample_id;
          EXPECT_EQ(row.project_count, 0);
          EXPECT_EQ(row.score, 0.0);
          continue;
        }
        ++used;
        EXPECT_EQ(row.project_count, it->second.projects) << row.sample_id;
        EXPECT_EQ(row.use_count, it->second.uses) << row.sample_id;
        EXPECT_EQ(row.score, it->second.score) << row.sample_id;  // bit for bit
        EXPECT_EQ(row.last_used, it->second.last) << row.sample_id;
      }
      // Checking rows one by one would not notice a used sample that the page left out; the count
      // of matched rows does.
      EXPECT_EQ(used, want.size()) << all;
    }
}

// The page as one statement of the plain form: usage grouped per (sample,
// project) from every use joined with its project, then per sample; every
// column of every listed sample; the total as a window count. The page must
// give exactly its rows, values (scores to the last bit) and total.
r::SamplesPage plain_samples_page(Library& lib, const SampleQuery& q) {
  // Looks up whether the playlist gathers one family. A playlist id with no row, or one with a
  // NULL auto_key, gives the ordinary order.
  bool family_order = false;
  if (q.playlist) {
    SQLite::Statement k(lib.conn(), "SELECT auto_key FROM playlists WHERE id = ?1");
    k.bind(1, static_cast<int64_t>(*q.playlist));
    family_order = k.executeStep() && !k.getColumn(0).isNull() && k.getColumn(0).getString().starts_with("family:");
  }
  // Repeats must be dropped before counting: the number of slugs sets how many parameters the
  // statement has and how many distinct tags a sample must carry.
  const auto slugs = library::sample_tags::filter_slugs(q.tags).value();
  // Playlists and the wider scope start from the samples and join usage loosely, so unused samples
  // stay in. The ordinary scope starts from the usage rows and so drops them.
  const bool outer = q.playlist || q.scope_all;
  std::string source = "FROM ranked r JOIN samples s ON s.id = r.sample_id";
  std::string usage = "r.project_count AS project_count, r.use_count AS use_count, r.score AS score, r.last_used AS "
                      "last_used";
  std::string min = "r.project_count >= ?4", extra;
  // The loose join leaves NULL figures for unused samples, which become zeros here. The extra
  // column "used" keeps the difference between no usage and a count of zero; it exists in this
  // form alone, so the order may name it just when outer is set.
  if (outer) {
    source = "FROM samples s LEFT JOIN ranked r ON r.sample_id = s.id";
    usage = "COALESCE(r.project_count, 0) AS project_count, COALESCE(r.use_count, 0) AS use_count, COALESCE(r.score, "
            "0.0) AS score, r.last_used AS last_used, (r.sample_id IS NOT NULL) AS used";
    min = "COALESCE(r.project_count, 0) >= ?4";
    if (!q.playlist)
      extra = " AND (r.sample_id IS NOT NULL OR EXISTS (SELECT 1 FROM sample_folder_files ff WHERE ff.sample_id = s.id))";
  }
  // Setting the lowest bit makes the multiplier odd, and multiplying by an odd number modulo 2^32
  // gives different keys to different ids below 2^32. So no two such samples tie. It also means
  // that neighbouring seeds can coincide: 2 and 3 both become 3. The product of the two constants
  // wraps in 32 bits on purpose of the unsigned cast.
  const auto shuffle =
      q.seed ? fmt::format("((s.id * {}) % 4294967296)", static_cast<std::uint32_t>((*q.seed | 1u) * 2654435761u))
             : std::string("NULL");
  const char* dir = q.descending ? "DESC" : "ASC";
  std::string order;
  // A shuffled page ignores stars and direction; the sample id settles the order where no seed
  // gives NULL keys.
  if (q.sort == r::SampleSort::shuffle) {
    order = "ORDER BY shuffle_key ASC, sample_id ASC";
  } else if (q.sort == r::SampleSort::usage) {
    // Stars come first, then, for a family playlist, samples the sorter did not pick, then used
    // before unused. Ties in score and last use fall to the file name by bytes, unlike the other
    // sorts, which ignore its case, and at last to the id, so the order is total.
    order = fmt::format("ORDER BY starred DESC, {}{}score {}, last_used {} NULLS LAST, file_name ASC, sample_id ASC",
                        family_order ? "sorter_family IS NOT NULL, " : "", outer ? "used DESC, " : "", dir, dir);
  } else {
    // Each sort has a column for the strict join and one for the loose join. They differ for the
    // two counts: unused samples must become NULL again, or their zeros would lead an ascending
    // list instead of standing at its end. Usage and shuffle are handled before, so they need no
    // entry here.
    static const std::map<r::SampleSort, std::pair<const char*, const char*>> cols = {
        {r::SampleSort::name, {"file_name COLLATE NOCASE", "file_name COLLATE NOCASE"}},
        {r::SampleSort::key, {"sort_key", "sort_key"}},
        {r::SampleSort::bpm, {"sort_bpm", "sort_bpm"}},
        {r::SampleSort::length, {"duration_seconds", "duration_seconds"}},
        {r::SampleSort::projects, {"project_count", "(CASE WHEN used THEN project_count END)"}},
        {r::SampleSort::uses, {"use_count", "(CASE WHEN used THEN use_count END)"}},
        {r::SampleSort::last_used, {"last_used", "last_used"}}};
    const auto& c = cols.at(q.sort);
    // Sorting by "IS NULL" first keeps rows without a value at the end in both directions, because
    // the direction applies to the second key alone.
    order = fmt::format("ORDER BY starred DESC, {0} IS NULL, {0} {1}, file_name COLLATE NOCASE ASC, sample_id ASC",
                        outer ? c.second : c.first, dir);
  }
  // Six fixed parameters come first, then one per tag, then limit and offset. With two tags these
  // are ?7 and ?8 for the tags, ?9 for the limit and ?10 for the offset.
  const auto n = 6 + slugs.size();
  // Filters work through their parameters: a NULL in ?5 or ?6 switches the playlist or text
  // condition off. The key is sorted by root times two plus one for minor, so B without a mode is
  // 22 and B minor 23. The window count at the end is taken before the limit and so gives the full
  // total with each row.
  const auto sql = fmt::format(
      "WITH per_project AS (SELECT u.sample_id AS sample_id, u.project_id AS project_id, count(*) AS uses, (CASE WHEN "
      "p.mtime IS NOT NULL AND ?1 - p.mtime <= 31536000 THEN 1.0 WHEN p.mtime IS NOT NULL AND ?1 - p.mtime <= 94608000 "
      "THEN 0.7 ELSE 0.4 END) * (CASE WHEN (p.finished OR p.finished_hint) THEN 1.5 ELSE 1.0 END) AS weight, p.mtime "
      "AS mtime FROM sample_uses u JOIN projects p ON p.id = u.project_id WHERE p.status IN ('ok', 'cloud_only') GROUP "
      "BY u.sample_id, u.project_id), ranked AS (SELECT sample_id, count(*) AS project_count, sum(uses) AS use_count, "
      "sum(weight) AS score, max(mtime) AS last_used FROM per_project GROUP BY sample_id), scored AS (SELECT s.id AS "
      "sample_id, s.identity AS identity, s.file_name AS file_name, s.resolved_path AS resolved_path, s.exists_on_disk "
      "AS exists_on_disk, {usage}, COALESCE(m.starred, 0) AS starred, COALESCE(m.hidden, 0) AS hidden, "
      "s.duration_seconds AS duration_seconds, sl.key_root AS key_root, sl.key_mode AS key_mode, sl.bpm AS bpm, "
      "sl.key_root * 2 + COALESCE(sl.key_mode = 'minor', 0) AS sort_key, sl.bpm AS sort_bpm, {shuffle} AS shuffle_key, "
      "(n.entity_key IS NOT NULL) AS has_note, CASE WHEN sl.family_source = 'sorter' THEN sl.family END AS "
      "sorter_family, CASE WHEN sl.family_source = 'sorter' THEN (SELECT f.neighbours FROM sorter_fills f WHERE "
      "f.sample_id = s.id) END AS sorter_neighbours {source} LEFT JOIN user_marks m ON m.entity_type = 'sample' AND "
      "m.entity_id = s.id LEFT JOIN notes n ON n.entity_kind = 'sample' AND n.entity_key = s.identity LEFT JOIN "
      "sample_labels sl ON sl.sample_id = s.id WHERE (?2 = 1 OR COALESCE(m.hidden, 0) = 0) AND (?3 = 0 OR "
      "COALESCE(s.exists_on_disk, 0) = 0) AND {min} AND (?5 IS NULL OR s.id IN (SELECT entity_id FROM playlist_items "
      "WHERE playlist_id = ?5)) AND (?6 IS NULL OR s.file_name LIKE ?6 ESCAPE '\\' OR COALESCE(s.resolved_path, '') "
      "LIKE ?6 ESCAPE '\\' OR COALESCE(n.body, '') LIKE ?6 ESCAPE '\\'){extra} {tags}) SELECT sample_id, identity, "
      "file_name, resolved_path, exists_on_disk, project_count, use_count, score, last_used, starred, hidden, "
      "duration_seconds, has_note, key_root, key_mode, bpm, sorter_family, sorter_neighbours, count(*) OVER () AS total "
      "FROM scored {order} LIMIT ?{limit} OFFSET ?{offset}",
      fmt::arg("usage", usage), fmt::arg("shuffle", shuffle), fmt::arg("source", source), fmt::arg("min", min),
      fmt::arg("extra", extra), fmt::arg("tags", library::sample_tags::tag_filter_sql("s.identity", q.any_tag,
                                                                                      slugs.size(), 7)),
      fmt::arg("order", order), fmt::arg("limit", n + 1), fmt::arg("offset", n + 2));
  // Prepares a text and binds the shared parameters. The count statement has no limit and offset,
  // and binding a number a statement does not have is an error, so paged says whether to bind
  // them.
  const auto run = [&](const std::string& text, bool paged) {
    SQLite::Statement s(lib.conn(), text);
    // The clock is read anew for each statement, which is one more reason the seeded ages keep
    // half a day's distance from the weight limits.
    s.bind(1, static_cast<int64_t>(r::now_seconds()));
    s.bind(2, q.include_hidden ? 1 : 0);
    s.bind(3, q.missing_only ? 1 : 0);
    // Mirrors how the page treats the minimum: a playlist turns 0 and 1 into 0 and keeps larger
    // values, the wider scope ignores it, and the ordinary scope takes it as given.
    s.bind(4, static_cast<int64_t>(q.playlist ? (q.min_projects < 2 ? 0 : q.min_projects)
                                              : (q.scope_all ? 0 : q.min_projects)));
    // A parameter left unbound is NULL in SQLite, which the statement reads as "no such filter".
    // The same holds for the text.
    if (q.playlist) s.bind(5, static_cast<int64_t>(*q.playlist));
    if (q.text) s.bind(6, r::like_contains(*q.text));
    for (std::size_t i = 0; i < slugs.size(); ++i) s.bind(static_cast<int>(7 + i), slugs[i]);
    if (paged) {
      // The page gives at most 500 rows whatever is asked, so the expected statement is capped the
      // same way.
      s.bind(static_cast<int>(n + 1), static_cast<int64_t>(std::min<std::uint64_t>(q.limit, 500)));
      s.bind(static_cast<int>(n + 2), static_cast<int64_t>(q.offset));
    }
    return s;
  };
  r::SamplesPage page;
  auto s = run(sql, true);
  while (s.executeStep()) {
    r::RankedSample x;
    x.sample_id = s.getColumn(0).getInt64();
    x.identity = s.getColumn(1).getString();
    x.file_name = s.getColumn(2).getString();
    // Nullable columns are tested first, because SQLite would turn a NULL into an empty text or a
    // zero and hide the difference the comparison is after.
    if (!s.getColumn(3).isNull()) x.resolved_path = s.getColumn(3).getString();
    x.exists_on_disk = s.getColumn(4).getInt64() != 0;
    x.project_count = s.getColumn(5).getInt64();
    x.use_count = s.getColumn(6).getInt64();
    x.score = s.getColumn(7).getDouble();
    if (!s.getColumn(8).isNull()) x.last_used = s.getColumn(8).getInt64();
    x.starred = s.getColumn(9).getInt64() != 0;
    x.hidden = s.getColumn(10).getInt64() != 0;
    if (!s.getColumn(11).isNull()) x.duration_seconds = s.getColumn(11).getDouble();
    x.has_note = s.getColumn(12).getInt64() != 0;
    // Root and mode are passed on with their NULLs kept apart. The label comes from the library's
    // own function, so comparing pages checks which root and mode were read rather than how a
    // label is spelled.
    x.key_label = r::key_label(s.getColumn(13).isNull() ? std::nullopt : std::optional(s.getColumn(13).getInt64()),
                               s.getColumn(14).isNull() ? std::nullopt : std::optional(s.getColumn(14).getString()));
    if (!s.getColumn(15).isNull()) x.bpm = s.getColumn(15).getDouble();
    if (!s.getColumn(16).isNull()) x.sorter_family = s.getColumn(16).getString();
    if (!s.getColumn(17).isNull()) x.sorter_neighbours = s.getColumn(17).getInt64();
    // The total stands in each row, and a page without rows therefore carries none, which the step
    // after the loop makes up for.
    page.total = s.getColumn(18).getInt64();
    page.rows.push_back(std::move(x));
  }
  // An empty page past the start may still belong to a list with rows, so the total is counted
  // separately. At offset 0 with a limit above 0, no rows already means that nothing matched.
  if (page.rows.empty() && q.offset != 0) {
    // Cuts the statement at the outer SELECT, keeping the parenthesis that closes the last WITH
    // part, and puts a count behind it. The text searched for must stay equal to the start of that
    // SELECT: if its first two columns change, nothing usable is left in front of the count.
    const auto count = sql.substr(0, sql.find(") SELECT sample_id, identity,") + 1) + " SELECT count(*) FROM scored";
    auto c = run(count, false);
    c.executeStep();
    page.total = c.getColumn(0).getInt64();
  }
  return page;
}

// Compares two pages field by field, naming the row and the expected sample in each message. The
// fatal check on the row count ends this function before the loop could index past the shorter
// page; the calling test goes on.
void expect_same_page(const r::SamplesPage& got, const r::SamplesPage& want, const std::string& what) {
  EXPECT_EQ(got.total, want.total) << what;
  ASSERT_EQ(got.rows.size(), want.rows.size()) << what;
  for (std::size_t i = 0; i < got.rows.size(); ++i) {
    const auto& a = got.rows[i];
    const auto& b = want.rows[i];
    const auto at = what + " row " + std::to_string(i) + " sample " + std::to_string(b.sample_id);
    EXPECT_EQ(a.sample_id, b.sample_id) << at;
    EXPECT_EQ(a.identity, b.identity) << at;
    EXPECT_EQ(a.file_name, b.file_name) << at;
    EXPECT_EQ(a.resolved_path, b.resolved_path) << at;
    EXPECT_EQ(a.exists_on_disk, b.exists_on_disk) << at;
    EXPECT_EQ(a.duration_seconds, b.duration_seconds) << at;
    EXPECT_EQ(a.project_count, b.project_count) << at;
    EXPECT_EQ(a.use_count, b.use_count) << at;
    // Comparing the bits is stricter than comparing doubles: it also tells 0.0 from -0.0, and
    // shows a sum whose additions ran in another order.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.score), std::bit_cast<std::uint64_t>(b.score)) << at;
    EXPECT_EQ(a.last_used, b.last_used) << at;
    EXPECT_EQ(a.starred, b.starred) << at;
    EXPECT_EQ(a.hidden, b.hidden) << at;
    EXPECT_EQ(a.has_note, b.has_note) << at;
    EXPECT_EQ(a.key_label, b.key_label) << at;
    EXPECT_EQ(a.bpm, b.bpm) << at;
    EXPECT_EQ(a.sorter_family, b.sorter_family) << at;
    EXPECT_EQ(a.sorter_neighbours, b.sorter_neighbours) << at;
  }
}

// A library with the data that orders and filters trip over: projects of
// every status, age and finish; samples used several times by one project,
// only by projects that do not count, by none, or only found in a folder;
// equal scores and last uses; names that differ only in case or are equal;
// missing values of every sort column; stars, hidden marks, notes, tags,
// sorter families and two playlists (one a Curation of a family).
void seed_tricky_samples(Library& lib) {
  // Takes the clock once, so that all ages in this library are measured from the same moment.
  const auto now = r::now_seconds();
  const char* statuses[] = {"ok", "cloud_only", "missing", "ok", "error", "ok"};
  for (int p = 1; p <= 36; ++p) {
    // Same spread as in the usage test: up to 1499 days, half a day off the limits, with no time
    // for every seventh project. The ids are multiples of 3, from 3 to 108, so gaps between
    // project ids occur as well.
    const auto mtime = p % 7 == 0 ? std::string("NULL") : std::to_string(now - (p * 9973 % 1500) * 86400 - 43200);
    lib.conn().exec(fmt::format(
        "INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, mtime, finished, finished_hint) "
        "VALUES ({0}, '/p{0}', 'p{0}', '{1}', 0, '0.1.0', {2}, {3}, {4})",
        p * 3, statuses[p % 6], mtime, p % 3 == 0, p % 4 == 1));
  }
  // Ten names for 260 samples give 26 samples per name, so runs of equal names are long. Pairs
  // that differ in case separate the two ways of comparing names, and the percent sign and
  // underscore test that a search takes them literally.
  static const char* names[] = {"Kick.wav", "kick.wav", "Snare 50%.wav", "snare_1.wav", "Hat.wav", "hat.WAV",
                                "Bass.wav", "bass.wav", "Pad.wav", "a.wav"};
  for (int s = 1; s <= 260; ++s) {
    // NULLs fall in different rhythms: the path for every sixth sample, the disk flag for every
    // ninth, the length for every eighth. A NULL disk flag must be treated like 0 by the filter
    // for samples not on disk.
    lib.conn().exec(fmt::format(
        "INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk, duration_seconds) VALUES ({0}, "
        "'s{0}', '{1}', {2}, {3}, {4})",
        s, names[s % 10], s % 6 == 0 ? "NULL" : fmt::format("'/lib/{}/x{}.wav'", s % 4, s),
        s % 9 == 0 ? "NULL" : std::to_string(s % 5 == 0 ? 0 : 1), s % 8 == 0 ? "NULL" : std::to_string(0.5 * (s % 7))));
    // Samples above 230 are unused; every 13th is used only by a project that does not count.
    const int projects = s > 230 ? 0 : s % 13 == 0 ? 1 : s % 9;
    for (int k = 0; k < projects; ++k) {
      // The general formula gives multiples of 3 up to 108, matching the ids seeded above, and
      // steps of 11 modulo 36 do not repeat here, so a sample's projects are distinct. For s = 1
      // and k = 0 it gives 3 * (1 + 7) = 24.
      const int project = s % 13 == 0 ? 9 : 3 * (1 + (s * 7 + k * 11) % 36);
      for (int use = 0; use <= (s + k) % 3; ++use)
        lib.conn().exec(fmt::format(
            "INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES ({}, {}, "
            "'clip', 1, 'direct')",
            s, project));
    }
  }
  // Rows are chosen by remainders so that features overlap in many ways. Marks for presets reuse
  // sample ids and must not affect samples. Marks with id % 23 mostly carry neither star nor
  // hidden, and must act as no mark. Samples divisible by 6 get both "kick" and "dark", so a
  // filter for both tags has matches; odd samples get no tag.
  lib.conn().exec(R"(
INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen)
  SELECT id, '/r', '/r/' || id, 1, 1, 1 FROM samples WHERE id % 4 = 0;
INSERT INTO sample_labels(sample_id, identity, family, family_source, engine_version, computed_at, key_root, key_mode, bpm)
  SELECT id, identity, CASE id % 3 WHEN 0 THEN 'drums' WHEN 1 THEN 'bass' END,
    CASE WHEN id % 4 = 1 THEN 'sorter' ELSE 'name' END, '1', 0,
    CASE WHEN id % 5 = 0 THEN NULL ELSE id % 12 END, CASE id % 3 WHEN 0 THEN 'major' WHEN 1 THEN 'minor' END,
    CASE WHEN id % 7 = 0 THEN NULL ELSE 90 + id % 4 END
  FROM samples WHERE id % 3 <> 2;
INSERT INTO sorter_fills(sample_id, family, neighbours, computed_at)
  SELECT sample_id, COALESCE(family, 'x'), sample_id % 5, 0 FROM sample_labels WHERE family_source = 'sorter' AND sample_id % 2 = 1;
INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at)
  SELECT 'sample', id, id % 11 = 0, id % 17 = 0, 0 FROM samples WHERE id % 11 = 0 OR id % 17 = 0 OR id % 23 = 0;
INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at)
  SELECT 'preset', id, 1, 1, 0 FROM samples WHERE id % 5 = 0;
INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at)
  SELECT 'sample', identity, 'note about kick ' || id, 0, 0 FROM samples WHERE id % 19 = 0;
INSERT INTO sample_tags(entity_key, slug, tier, source, engine_version, computed_at)
  SELECT identity, CASE id % 3 WHEN 0 THEN 'kick' WHEN 1 THEN 'loop' ELSE 'dark' END, 'word', 'engine', '1', 0
  FROM samples WHERE id % 2 = 0;
INSERT INTO sample_tags(entity_key, slug, tier, source, engine_version, computed_at)
  SELECT identity, 'dark', 'word', 'user', '1', 0 FROM samples WHERE id % 6 = 0;
INSERT INTO playlists(id, kind, name, created_at, updated_at) VALUES (1, 'sample', 'pl', 0, 0), (2, 'sample', 'cur', 0, 0);
UPDATE playlists SET auto_key = 'family:drums' WHERE id = 2;
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at)
  SELECT 1, id, identity, 'x', id, 0 FROM samples WHERE id % 3 = 0;
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at)
  SELECT 2, id, identity, 'x', id, 0 FROM samples WHERE id % 2 = 1;
)");
}

// Compares the page with the plain statement over four kinds of list, nine sorts and both
// directions, 72 combinations, each asked once with varied filters and once as a short page deep
// in the list.
TEST(SamplesPage, PagesEqualThePlainStatement) {
  auto lib = fresh();
  seed_tricky_samples(lib);
  const r::SampleSort sorts[] = {r::SampleSort::usage,    r::SampleSort::name, r::SampleSort::key,
                                 r::SampleSort::bpm,      r::SampleSort::length, r::SampleSort::projects,
                                 r::SampleSort::uses,     r::SampleSort::last_used, r::SampleSort::shuffle};
  struct Form {
    bool all;
    std::optional<std::int64_t> playlist;
  };
  // The forms are used samples, all samples, an ordinary playlist, and the family playlist
  // together with the wider scope, where the playlist must win.
  const Form forms[] = {{false, std::nullopt}, {true, std::nullopt}, {false, 1}, {true, 2}};
  int n = 0;
  for (const auto& form : forms)
    for (auto sort : sorts)
      for (bool desc : {true, false}) {
        // Each case also varies the other filters, the minimum and the paging.
        ++n;
        // The counter n picks the remaining settings through different divisors, so they fall in
        // changing combinations without a loop for each. The message carries n, from which a
        // failing case can be worked out again.
        SampleQuery q;
        q.scope_all = form.all;
        q.playlist = form.playlist;
        q.sort = sort;
        q.descending = desc;
        q.seed = n % 3 == 0 ? 7u : 2u;
        q.include_hidden = n % 3 == 1;
        q.missing_only = n % 7 == 3;
        q.min_projects = n % 4;
        // The search ignores ASCII case, so "KICK" must find "Kick.wav", "kick.wav" and notes
        // about a kick. In "50%" the percent sign must match just itself.
        if (n % 5 == 2) q.text = n % 2 ? "KICK" : "50%";
        if (n % 6 == 4) q.tags = {"dark", "kick"};
        q.any_tag = n % 4 < 2;
        // Odd cases ask for the whole list, even ones for nine rows from offset 0 or 2, so both
        // full order and cutting are covered.
        q.limit = n % 2 ? 500 : 9;
        q.offset = n % 2 ? 0 : n % 4;
        const auto what = fmt::format("case {} all {} playlist {} sort {} desc {}", n, form.all,
                                      form.playlist.value_or(0), static_cast<int>(sort), desc);
        auto got = samples(lib, q);
        ASSERT_TRUE(got) << got.error().to_string() << what;
        const auto want = plain_samples_page(lib, q);
        expect_same_page(*got, want, what);
        // The largest limit exceeds the 260 samples, so the expected page must hold as many rows
        // as its own total says. This checks the plain statement against itself.
        if (q.limit == 500) {
          EXPECT_EQ(want.rows.size(), static_cast<std::size_t>(want.total)) << what;
        }
        // A short page deep in the same case's list without its filters,
        // starting and ending inside runs of equal keys.
        q.text.reset();
        // Filters are removed because they could leave too few rows to reach the deep offsets,
        // which run from 10 to 119 with three to seven rows.
        q.tags.clear();
        q.missing_only = false;
        q.min_projects = n % 2;
        q.limit = 3 + n % 5;
        q.offset = 10 + (n * 29) % 110;
        got = samples(lib, q);
        ASSERT_TRUE(got) << got.error().to_string() << what << " deep";
        expect_same_page(*got, plain_samples_page(lib, q), what + " deep");
      }
  // Offsets at and past the end: no rows, the true total.
  for (const auto& form : forms) {
    SampleQuery q;
    q.scope_all = form.all;
    q.playlist = form.playlist;
    // No list here has 1000 rows, so the page is empty and its total cannot come from a row.
    q.offset = 1000;
    const auto want = plain_samples_page(lib, q);
    EXPECT_GT(want.total, 0);
    expect_same_page(samples(lib, q).value(), want, "past the end");
    // An offset equal to the total is the first one without rows, the edge where a count off by
    // one would show.
    q.offset = static_cast<std::uint64_t>(want.total);
    expect_same_page(samples(lib, q).value(), plain_samples_page(lib, q), "at the end");
  }
  // Nothing used at all.
  lib.conn().exec("DELETE FROM sample_uses");
  // With no uses at all, the ordinary scope becomes empty, while the playlists still list their
  // items and the wider scope still lists samples found in a folder.
  for (const auto& form : forms) {
    SampleQuery q;
    q.scope_all = form.all;
    q.playlist = form.playlist;
    expect_same_page(samples(lib, q).value(), plain_samples_page(lib, q), "no uses");
  }
}

// A tag filter gives the plain statement's page over a list kept in order
// (the same request without tags, asked twice: the first two cases) and
// over its own (the other two), and so it does after tags, identities and
// what the lists read change, from this connection or another one.
TEST(SamplesPage, TaggedPagesFollowWritesOverTheKeptList) {
  // The directory is declared before the two connections, so it is destroyed after them, once both
  // have closed the file. A file is needed because a library in memory could not be shared by two
  // handles.
  testing_support::TempDir dir;
  auto lib = Library::open(dir / "library.db").value();
  auto other = Library::open(dir / "library.db").value();
  seed_tricky_samples(lib);
  struct Case {
    bool all;
    std::optional<std::int64_t> playlist;
    r::SampleSort sort;
    bool descending;
  };
  // The order of these cases matters: the first two are the ones whose untagged list is asked for
  // beforehand, and the other two go straight to the tagged request.
  const Case cases[] = {{false, std::nullopt, r::SampleSort::usage, true},
                        {true, std::nullopt, r::SampleSort::name, false},
                        {false, 2, r::SampleSort::key, true},
                        {true, 1, r::SampleSort::shuffle, false}};
  // Repeats the whole comparison after each write. The name of the step goes into the messages,
  // since the same pages are asked many times.
  const auto check = [&](const std::string& when) {
    for (std::size_t n = 0; n < std::size(cases); ++n) {
      const auto& c = cases[n];
      SampleQuery q;
      q.scope_all = c.all;
      q.playlist = c.playlist;
      q.sort = c.sort;
      q.descending = c.descending;
      q.seed = 5u;
      q.limit = 7;
      // The untagged list is ordered whole on its second request.
      for (int asked = 0; asked < 2 && n < 2; ++asked) ASSERT_TRUE(samples(lib, q));
      // Three filters: one tag, two tags that must both be there, and two of which one is enough.
      for (const auto& [tags, any] : {std::pair<std::vector<std::string>, bool>{{"kick"}, false},
                                      {{"dark", "kick"}, false},
                                      {{"dark", "loop"}, true}}) {
        q.tags = tags;
        q.any_tag = any;
        // Offset 60 lies past the end for the pair "dark" and "kick", which at first just the 43
        // samples divisible by 6 carry, so an empty page with a true total is included.
        for (std::uint64_t offset : {0, 5, 60}) {
          q.offset = offset;
          const auto what = fmt::format("{}: sort {} playlist {} tags {} any {} offset {}", when,
                                        static_cast<int>(c.sort), c.playlist.value_or(0), fmt::join(tags, "+"), any,
                                        offset);
          const auto got = samples(lib, q);
          ASSERT_TRUE(got) << got.error().to_string() << what;
          expect_same_page(*got, plain_samples_page(lib, q), what);
        }
        q.offset = 0;
        q.tags.clear();
      }
    }
  };
  check("seeded");
  // The new tag is in none of the filters, so the pages must come out the same even though the tag
  // table has changed.
  lib.conn().exec("INSERT INTO sample_tags(entity_key, slug, tier, source, engine_version, computed_at) "
                  "SELECT identity, 'other', 'word', 'user', '1', 0 FROM samples WHERE id IN (2, 3)");
  check("tags no filter names added here");
  // Samples 1, 7 and 35 have odd ids and thus no seeded tag. They must now appear under "kick"
  // although this handle made no write itself.
  other.conn().exec("INSERT INTO sample_tags(entity_key, slug, tier, source, engine_version, computed_at) "
                    "SELECT identity, 'kick', 'word', 'user', '1', 0 FROM samples WHERE id IN (1, 7, 35)");
  check("tags added by another connection");
  // Takes away tags of both origins in this test: those seeded for samples 6 and 12, and the one
  // just added for sample 7.
  lib.conn().exec("DELETE FROM sample_tags WHERE slug = 'kick' AND entity_key IN ('s6', 's12', 's7')");
  check("tags removed here");
  // Tags belong to an identity, not to a sample id. Sample 18 had "kick" and "dark" under 's18';
  // under its new identity 's6x' it has no tags, although no row of the tag table was touched.
  other.conn().exec("UPDATE samples SET identity = 's6' || 'x' WHERE id = 18");
  check("an identity changed by another connection");
  // Two changes are made before the next comparison: the stars alter the order of the kept lists,
  // and the new tag, written through the other connection, alters which rows the filter keeps.
  lib.conn().exec("UPDATE user_marks SET starred = 1 - starred WHERE entity_type = 'sample'");
  other.conn().exec("INSERT INTO sample_tags(entity_key, slug, tier, source, engine_version, computed_at) "
                    "VALUES ('s19', 'dark', 'word', 'user', '1', 0)");
  check("stars flipped here, a tag added by another connection");
}

// Preset figures of ids of any size equal the plain grouping: small ids are
// sorted packed in one word, and the first id too large for that (here a
// negative project after small ones, then a preset id past 2^30) switches
// the rest to records mid-way. The largest ids that still pack are there too.
TEST(UsageFigures, PresetIdsOfAnySize) {
  auto lib = fresh();
  const auto now = r::now_seconds();
  // The ids mix small, large and negative values out of order. The last project is missing and
  // must count nowhere; the one with id 40000 has no time and so gets the lowest recency weight.
  const std::int64_t projects[] = {2, 3, 1500000000, 40000, -7, 1000000000000, 9};
  for (std::size_t i = 0; i < std::size(projects); ++i)
    lib.conn().exec(fmt::format(
        "INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, mtime, finished) VALUES ({0}, "
        "'/p{0}', 'p', '{1}', 0, '0.1.0', {2}, {3})",
        projects[i], i == 6 ? "missing" : "ok", i == 3 ? std::string("NULL") : std::to_string(now - 50000000 * i),
        i % 2));
  // 1073741823 is 2^30 - 1 and 3000000000 lies beyond 2^30, so both sides of that limit are
  // present. Id 7 follows the large ones, so the rows are not seeded in id order.
  const std::int64_t presets[] = {5, 1073741823, 3000000000, 7};
  for (auto id : presets)
    lib.conn().exec(fmt::format("INSERT INTO presets(id, identity, name, kind, source, name_source, confidence) "
                                "VALUES ({0}, 'p{0}', 'n', 'device', 'user', 'file', 1)",
                                id));
  // The edited flag has three states: unknown, not edited and edited. Just the last adds to
  // edited_uses, while the last two add to known_uses.
  const char* edited[] = {"NULL", "0", "1"};
  int n = 0;
  for (std::size_t i = 0; i < std::size(projects); ++i)
    for (auto preset : presets)
      for (int device = 0; device <= (n % 3 == 0 ? 1 : 0); ++device, ++n)
        if ((n + static_cast<int>(i)) % 4 != 0)
          lib.conn().exec(fmt::format("INSERT INTO preset_uses(preset_id, project_id, device_idx, edited) VALUES "
                                      "({}, {}, {}, {})",
                                      preset, projects[i], device, edited[n % 3]));
  // Computes the expected rows from whatever the tables hold at that moment, so that it can be
  // asked again after the deletion below. The order by id is part of the expectation.
  const auto plain = [&] {
    r::UsageFigures want;
    SQLite::Statement q(lib.conn(), R"(
WITH per_project AS (SELECT u.preset_id AS item, count(*) AS uses, sum(COALESCE(u.edited, 0) = 1) AS edited,
  sum(u.edited IS NOT NULL) AS known, (CASE WHEN p.mtime IS NOT NULL AND ?1 - p.mtime <= 31536000 THEN 1.0 WHEN
  p.mtime IS NOT NULL AND ?1 - p.mtime <= 94608000 THEN 0.7 ELSE 0.4 END) * (CASE WHEN (p.finished OR
  p.finished_hint) THEN 1.5 ELSE 1.0 END) AS weight, p.mtime AS mtime FROM preset_uses u JOIN projects p ON
  p.id = u.project_id WHERE p.status IN ('ok', 'cloud_only') GROUP BY u.preset_id, u.project_id)
SELECT item, count(*), sum(uses), sum(edited), sum(known), sum(weight), max(mtime) FROM per_project GROUP BY item
ORDER BY item)");
    q.bind(1, static_cast<int64_t>(now));
    while (q.executeStep()) {
      r::UsageRow row;
      row.id = q.getColumn(0).getInt64();
      row.project_count = q.getColumn(1).getInt64();
      row.use_count = q.getColumn(2).getInt64();
      row.edited_uses = q.getColumn(3).getInt64();
      row.known_uses = q.getColumn(4).getInt64();
      row.score = q.getColumn(5).getDouble();
      if (!q.getColumn(6).isNull()) row.last_used = q.getColumn(6).getInt64();
      want.push_back(row);
    }
    return want;
  };
  // The comparison covers the rows, their order and each field of a row, the score without
  // tolerance.
  const auto want = plain();
  ASSERT_EQ(want.size(), 4u);
  EXPECT_EQ(r::usage_figures(lib, r::UsedKind::preset, {}, now).value(), want);
  // Small ids only: the packed words all the way.
  lib.conn().exec("DELETE FROM preset_uses WHERE project_id IN (-7, 1000000000000) OR preset_id = 3000000000");
  // The deletion leaves presets 5, 7 and 1073741823, in projects whose ids are all positive.
  const auto small = plain();
  ASSERT_EQ(small.size(), 3u);
  EXPECT_EQ(r::usage_figures(lib, r::UsedKind::preset, {}, now).value(), small);
}

// The figures of far apart and negative project ids (kept apart from the
// flat table of usual ids) equal the plain grouping; the table-valued
// function lists them in id order, looks ids up, and lists nothing outside a
// scope or for an id it does not hold.
TEST(UsageFigures, ProjectIdsOfAnySizeLookupsAndScopes) {
  auto lib = fresh();
  const auto now = r::now_seconds();
  // Here the project ids are the unusual ones while the sample ids stay small. The last entry, 9,
  // is the missing project.
  const std::int64_t ids[] = {-7, 2, 3, 40000, 1000000000000, 9};
  for (std::size_t i = 0; i < std::size(ids); ++i)
    lib.conn().exec(fmt::format(
        "INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, mtime, finished) VALUES ({0}, "
        "'/p{0}', 'p', '{1}', 0, '0.1.0', {2}, {3})",
        ids[i], i == 5 ? "missing" : "ok", i == 2 ? std::string("NULL") : std::to_string(now - 50000000 * i), i % 2));
  // Sample ids are multiples of ten, which leaves gaps such as 35 for the failed lookup. Sample 60
  // gets no use in this loop, so the use added after it, in the missing project, is its only one.
  for (int s = 1; s <= 6; ++s) {
    lib.conn().exec(fmt::format("INSERT INTO samples(id, identity, file_name) VALUES ({0}, 's{0}', 'f')", s * 10));
    for (std::size_t i = 0; i < std::size(ids); ++i)
      if ((s + static_cast<int>(i)) % 3 != 0 && s != 6)
        lib.conn().exec(fmt::format("INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, "
                                    "resolve_method) VALUES ({}, {}, 'clip', 1, 'x')",
                                    s * 10, ids[i]));
  }
  lib.conn().exec("INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES (60, 9, "
                  "'clip', 1, 'x')");  // only a missing project
  // Sample rows fill no edited or known counts, so these fields stay at their defaults and must be
  // so in the computed figures as well.
  r::UsageFigures want;
  {
    SQLite::Statement q(lib.conn(), R"(
WITH per_project AS (SELECT u.sample_id AS sample_id, count(*) AS uses,
  (CASE WHEN p.mtime IS NOT NULL AND ?1 - p.mtime <= 31536000 THEN 1.0 WHEN p.mtime IS NOT NULL AND
  ?1 - p.mtime <= 94608000 THEN 0.7 ELSE 0.4 END) * (CASE WHEN (p.finished OR p.finished_hint) THEN 1.5 ELSE 1.0 END)
  AS weight, p.mtime AS mtime FROM sample_uses u JOIN projects p ON p.id = u.project_id
  WHERE p.status IN ('ok', 'cloud_only') GROUP BY u.sample_id, u.project_id)
SELECT sample_id, count(*), sum(uses), sum(weight), max(mtime) FROM per_project GROUP BY sample_id ORDER BY sample_id)");
    q.bind(1, static_cast<int64_t>(now));
    while (q.executeStep()) {
      r::UsageRow row;
      row.id = q.getColumn(0).getInt64();
      row.project_count = q.getColumn(1).getInt64();
      row.use_count = q.getColumn(2).getInt64();
      row.score = q.getColumn(3).getDouble();
      if (!q.getColumn(4).isNull()) row.last_used = q.getColumn(4).getInt64();
      want.push_back(row);
    }
  }
  // Six samples exist, but sample 60 has no use that counts and must have no row, rather than a
  // row of zeros.
  ASSERT_EQ(want.size(), 5u);
  const auto figures = r::usage_figures(lib, r::UsedKind::sample, {}, now).value();
  EXPECT_EQ(figures, want);
  const auto count = [&](const char* sql) {
    SQLite::Statement s(lib.conn(), sql);
    s.executeStep();
    return s.getColumn(0).getInt64();
  };
  // Outside any scope the table function is still there and lists nothing; the query does not
  // fail.
  EXPECT_EQ(count("SELECT count(*) FROM usage_figures"), 0);
  {
    // Within this block, statements on the connection see these figures as rows of usage_figures.
    const r::UsageScope scope(figures);
    // The first scan relies on the table's own order, the second asks for the order by id. Both
    // must give the same sequence, so a promise to the query planner that rows come sorted would
    // be kept.
    for (const char* scan : {"SELECT group_concat(id, ' ') FROM usage_figures",
                             "SELECT group_concat(id, ' ') FROM (SELECT id FROM usage_figures ORDER BY id)"}) {
      SQLite::Statement s(lib.conn(), scan);
      s.executeStep();
      EXPECT_EQ(s.getColumn(0).getString(), "10 20 30 40 50") << scan;
    }
    EXPECT_EQ(count("SELECT count(*) FROM usage_figures WHERE id = 30"), 1);
    // 35 lies between two ids that are present, so a lookup that stops at the nearest row would
    // show up here.
    EXPECT_EQ(count("SELECT count(*) FROM usage_figures WHERE id = 35"), 0);
    // A text or a real with the same value must find the row as an integer does, as it would in an
    // ordinary table with an integer key.
    EXPECT_EQ(count("SELECT count(*) FROM usage_figures WHERE id = '30'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM usage_figures WHERE id = 30.0"), 1);
    // The join looks up each of the six samples by id. Sample 60 finds nothing and gives NULL,
    // which sum skips, so the total is that of the five rows.
    EXPECT_EQ(count("SELECT sum(r.project_count) FROM samples s LEFT JOIN usage_figures r ON r.id = s.id"),
              want[0].project_count + want[1].project_count + want[2].project_count + want[3].project_count +
                  want[4].project_count);
    const r::UsageFigures none;
    {
      // Scopes nest: the inner one hides the outer figures, even when it is empty itself, and the
      // end of its block brings the outer ones back, as the count of 5 below confirms.
      const r::UsageScope inner(none);
      EXPECT_EQ(count("SELECT count(*) FROM usage_figures"), 0);
      EXPECT_EQ(count("SELECT count(*) FROM usage_figures WHERE id = 30"), 0);
    }
    EXPECT_EQ(count("SELECT count(*) FROM usage_figures"), 5);
  }
  // One item and a playlist give the same figures for their items.
  EXPECT_EQ(r::usage_figures(lib, r::UsedKind::sample, {r::UsageSelection::Kind::item, 30}, now).value(),
            r::UsageFigures{want[2]});
  // Sample 60 is in the playlist but has no use that counts, so the selection gives two rows for
  // three items.
  lib.conn().exec("INSERT INTO playlists(id, kind, name, created_at, updated_at) VALUES (1, 'sample', 'pl', 0, 0);"
                  "INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at) VALUES "
                  "(1, 20, 's20', 'x', 0, 0), (1, 50, 's50', 'x', 1, 0), (1, 60, 's60', 'x', 2, 0)");
  EXPECT_EQ(r::usage_figures(lib, r::UsedKind::sample, {r::UsageSelection::Kind::playlist, 1}, now).value(),
            (r::UsageFigures{want[1], want[4]}));
  // Uses whose ids are not integers count nowhere, and without the ordered
  // index of uses the figures are the same.
  lib.conn().exec("PRAGMA foreign_keys = OFF");
  // Foreign keys are off because 'x' and 20.5 name no sample and 'y' names no project. Each row
  // has one valid id next to the bad one, so both columns are tested.
  lib.conn().exec("INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES "
                  "('x', 2, 'clip', 1, 'x'), (20.5, 2, 'clip', 1, 'x'), (20, 'y', 'clip', 1, 'x')");
  EXPECT_EQ(r::usage_figures(lib, r::UsedKind::sample, {}, now).value(), want);
  // Without this index the uses no longer come ready sorted by sample and project, and the figures
  // have to be reached another way.
  lib.conn().exec("DROP INDEX sample_uses_sample_project");
  EXPECT_EQ(r::usage_figures(lib, r::UsedKind::sample, {}, now).value(), want);
  // A modification time that is not a whole number of seconds is refused.
  lib.conn().exec("UPDATE projects SET mtime = 1.5 WHERE id = 2");
  EXPECT_FALSE(r::usage_figures(lib, r::UsedKind::sample, {}, now));
}

// The kept figures are the computed ones at every time asked, are computed
// again from the second a project's recency weight changes and after any
// write, and are answered again (the same object) otherwise.
TEST(UsageFigures, KeptUntilAWriteOrTheNextWeightChange) {
  auto lib = fresh();
  // A fixed time instead of the clock lets the test stand exactly on the second at which a weight
  // changes.
  const std::int64_t now = 1700000000;
  // Project 1 is exactly 31536000 seconds old at this time, the last second that still counts 1.0.
  // One second later it counts 0.7. Project 2 has no time, so its weight does not depend on the
  // clock.
  lib.conn().exec(fmt::format(
      "INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, mtime) VALUES (1, '/a', 'a', 'ok', "
      "0, '0.1.0', {}), (2, '/b', 'b', 'ok', 0, '0.1.0', NULL); INSERT INTO samples(id, identity, file_name) VALUES "
      "(10, 's10', 'f'), (20, 's20', 'g'); INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, "
      "resolve_method) VALUES (10, 1, 'clip', 1, 'x'), (10, 2, 'clip', 1, 'x')",
      now - 31536000));
  // Both helpers take the time as an argument; the first may answer with kept figures, the second
  // computes them on each call and serves as the expectation.
  const auto kept = [&](std::int64_t at) { return r::kept_usage_figures(lib, r::UsedKind::sample, {}, at).value(); };
  const auto computed = [&](std::int64_t at) { return r::usage_figures(lib, r::UsedKind::sample, {}, at).value(); };
  const auto first = kept(now);
  EXPECT_EQ(*first, computed(now));
  // Equal addresses show that the kept object was handed out again and not merely an equal one. As
  // first still holds it, its address cannot have been reused.
  EXPECT_EQ(kept(now).get(), first.get());
  const auto later = kept(now + 1);  // project 1 is now over a year old
  EXPECT_NE(*later, *first);
  EXPECT_EQ(*later, computed(now + 1));
  EXPECT_EQ(kept(now + 2).get(), later.get());
  // The kept figures hold for a span of time with a beginning as well as an end. Those computed
  // for the later second must not answer for the earlier one, when project 1 still counted 1.0.
  EXPECT_EQ(*kept(now), computed(now));  // a clock set back
  // Sample 20 had no use so far and thus no row; after this write the figures must have two.
  lib.conn().exec("INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES (20, 1, "
                  "'clip', 1, 'x')");
  EXPECT_EQ(*kept(now), computed(now));
  EXPECT_EQ(kept(now)->size(), 2u);

  // Stands for "no change to come", both as the limit handed in and as the answer for a weight
  // that stays as it is.
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // Pairs a modification time with the first second at which its weight differs from the one at
  // now. At exactly a year the change is one second away. Just past a year, the next is 94608001
  // seconds after the modification. Past three years, none is left. A time in the future counts as
  // recent until a year after it. The two extreme times would overflow if added or subtracted
  // carelessly, and must give the limit.
  const struct {
    std::optional<std::int64_t> mtime;
    std::int64_t until;
  } cases[] = {{std::nullopt, max},
               {now - 31536000, now + 1},
               {now - 31536001, now - 31536001 + 94608001},
               {now - 94608001, max},
               {now + 10, now + 10 + 31536001},
               {max - 5, max},
               {std::numeric_limits<std::int64_t>::min(), max}};
  for (const auto& c : cases) EXPECT_EQ(r::weight_change_after(c.mtime, now, max), c.until);
  // The last argument caps the answer: the change would come at now + 1, but the limit is now.
  EXPECT_EQ(r::weight_change_after(now - 31536000, now, now), now);
}

// Covers the row cap, totals, literal text search, tag filters, and the key and shuffle orders on
// 600 samples that one project uses equally, so that scores and last uses tie.
TEST(SamplesPage, PagingTextTagsAndSorts) {
  auto lib = fresh();
  seed_projects(lib);
  // The raw string keeps the backslash in the name of sample 7 as it is. Sample 8 has a similar
  // name with other characters in place of the percent sign and the backslash, so a search that
  // treated them as wildcards or escapes could go wrong there.
  lib.conn().exec(R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600)
INSERT INTO samples(id, identity, file_name, exists_on_disk) SELECT i, 's' || i, 'f' || i || '.wav', 1 FROM n;
INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) SELECT id, 1, 'clip', 1, 'x' FROM samples;
UPDATE samples SET file_name = '50%_off\x.wav' WHERE id = 7;
UPDATE samples SET file_name = '50a_offbx.wav' WHERE id = 8;
INSERT INTO sample_tags(entity_key, slug, tier, source, engine_version, computed_at) VALUES
  ('s1', 'kick', 'word', 'engine', '1', 0), ('s2', 'kick', 'word', 'engine', '1', 0), ('s2', 'dark', 'word', 'user', '1', 0);
INSERT INTO sample_labels(sample_id, identity, engine_version, computed_at, key_root, key_mode) VALUES
  (10, 's10', '1', 0, 0, 'major'), (11, 's11', '1', 0, 11, 'minor'), (12, 's12', '1', 0, 11, NULL), (13, 's13', '1', 0, 0, 'major');
INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at) VALUES ('sample', 13, 1, 0, 0), ('sample', 14, 0, 1, 0);
)");
  SampleQuery big;
  // More than the cap of 500: the page is cut, while the total still counts all 599 visible
  // samples.
  big.limit = 1000;
  auto page = samples(lib, big).value();
  EXPECT_EQ(page.rows.size(), 500u);
  EXPECT_EQ(page.total, 599);  // one hidden
  // Far past the end, the total must not fall to zero with the rows.
  big.offset = 5000;
  page = samples(lib, big).value();
  EXPECT_TRUE(page.rows.empty());
  EXPECT_EQ(page.total, 599);
  big.include_hidden = true;
  big.offset = 0;
  EXPECT_EQ(samples(lib, big).value().total, 600);

  SampleQuery text;
  // The text searched for is 50%_off followed by one backslash, all of it literal, so a trailing
  // backslash must not swallow the wildcard that follows it.
  text.text = "50%_off\\";
  EXPECT_EQ(sample_ids(lib, text), (V{7}));

  SampleQuery tags;
  // The repeated tag must count once. If two matches were demanded, no sample could have two
  // distinct tags out of one, and the list would be empty.
  tags.tags = {"kick", "kick"};
  EXPECT_EQ(sample_ids(lib, tags), (V{1, 2}));
  // Sample 2 has one tag from the engine and one from the user; both count alike in a samples
  // filter. With any_tag set, sample 1 comes back through "kick" alone.
  tags.tags = {"kick", "dark"};
  EXPECT_EQ(sample_ids(lib, tags), (V{2}));
  tags.any_tag = true;
  EXPECT_EQ(sample_ids(lib, tags), (V{1, 2}));
  // The same tag 33 times is refused although it is just one after dropping repeats, and the error
  // comes out through the page call.
  tags.tags.assign(33, "x");
  EXPECT_EQ(samples(lib, tags).error().to_string(), "A filter can name at most 32 tags. This one names 33.");

  SampleQuery key;
  key.sort = r::SampleSort::key;
  key.descending = false;
  key.limit = 4;
  EXPECT_EQ(sample_ids(lib, key), (V{13, 10, 12, 11}));  // starred first; B major before B minor
  // Turning the direction reverses the keys but leaves the star in front. The sort values are 0
  // for sample 10, 22 for sample 12 and 23 for sample 11, so the order becomes 11, 12, 10.
  key.descending = true;
  EXPECT_EQ(sample_ids(lib, key), (V{13, 11, 12, 10}));
  key.limit = 600;
  const auto keyed = samples(lib, key).value();
  // Samples without a key stand at the end even in descending order, so the last row of the capped
  // page has no label.
  EXPECT_EQ(keyed.rows.back().key_label, std::nullopt);
  EXPECT_EQ(keyed.rows[1].key_label, "B Minor");
  EXPECT_EQ(keyed.rows[2].key_label, "B");

  SampleQuery shuffle;
  shuffle.sort = r::SampleSort::shuffle;
  shuffle.limit = 20;
  // Seeds 2 and 3 differ in the lowest bit alone, which is set before use, so they give the same
  // order. Seed 4 becomes 5 and gives another.
  shuffle.seed = 2;
  const auto a = sample_ids(lib, shuffle);
  shuffle.seed = 3;
  EXPECT_EQ(sample_ids(lib, shuffle), a);
  EXPECT_EQ(a.size(), 20u);
  EXPECT_NE(a[0], 13);  // stars play no part
  shuffle.seed = 4;
  EXPECT_NE(sample_ids(lib, shuffle), a);
}

// Presets: 1 device preset used by an ok project, 2 a Serum 2 user preset, 3 a
// Vital preset in a library, 4 a "default"-form preset, 5 used only by a missing
// project, 6 a rack of an unknown class, 7 a plug-in preset without a family.
void seed_presets(Library& lib) {
  // The presets need these projects: 1 and 2 give preset 1 the score 1.0 + 1.05, project 4 counts
  // with its low weight, and project 3 does not count at all.
  seed_projects(lib);
  lib.conn().exec(R"(
INSERT INTO presets(id, identity, name, kind, device_class, source, file_path, resolved_path, exists_on_disk, name_source,
  confidence, preset_form, plugin_family, author, library) VALUES
  (1, 'k1', 'Warm Keys', 'device', 'Operator', 'user', '/u/a.adv', '/u/a.adv', 1, 'file', 1.0, 'file', NULL, 'Zed', NULL),
  (2, 'k2', 'Big Lead', 'plugin', NULL, 'user', '/x/Presets/User/b.fxp', NULL, 0, 'state', 0.9, 'plugin', 'serum2', NULL, NULL),
  (3, 'k3', 'Pluck', 'plugin', NULL, 'other', NULL, NULL, NULL, 'state', 0.9, 'plugin', 'vital', 'Ann', 'Lib A'),
  (4, 'k4', 'Default Sim', 'device', 'OriginalSimpler', 'user', NULL, NULL, NULL, 'file', 1.0, 'default', NULL, NULL, NULL),
  (5, 'k5', 'Ghost', 'device', 'Operator', 'user', NULL, NULL, 0, 'file', 1.0, 'file', NULL, NULL, NULL),
  (6, 'k6', 'Odd Rack', 'rack', 'FancyGroupDevice', 'pack', NULL, NULL, NULL, 'file', 1.0, 'file', NULL, NULL, NULL),
  (7, 'k7', 'Mystery', 'plugin', NULL, 'other', NULL, NULL, NULL, 'state', 0.5, 'plugin', NULL, NULL, NULL);
INSERT INTO preset_uses(preset_id, project_id, device_idx, edited, part, multi) VALUES
  (1, 1, 0, 1, NULL, NULL), (1, 2, 0, NULL, NULL, NULL), (2, 1, 1, 0, 3, 'm'), (3, 2, 1, NULL, NULL, NULL),
  (4, 1, 2, NULL, NULL, NULL), (5, 3, 0, NULL, NULL, NULL), (6, 4, 0, NULL, NULL, NULL), (7, 4, 1, NULL, NULL, NULL);
INSERT INTO preset_tags(entity_key, origin, slug, tier, ord, computed_at) VALUES
  ('k2', 'engine', 'lead', 'serum', 0, 0), ('k1', 'engine', 'keys', 'word', 0, 0), ('k1', 'user', 'warm', 'user', 0, 0);
)");
}

// Reduces the first 100 presets of a query to their ids in listed order. Text inside the message
// is built just when the request failed.
std::vector<std::int64_t> preset_ids(Library& lib, const r::PresetQuery& q) {
  auto page = r::presets_page(lib, q, 100, 0);
  EXPECT_TRUE(page) << page.error().to_string();
  std::vector<std::int64_t> out;
  for (const auto& p : page->rows) out.push_back(p.preset_id);
  return out;
}

// Reads one seeded library through the defaults, then through one filter at a time. Each filter
// uses a query of its own so that no setting carries over.
TEST(PresetsPage, RowsFiltersAndCounts) {
  auto lib = fresh();
  seed_presets(lib);
  r::PresetQuery q;
  auto page = r::presets_page(lib, q, 100, 0).value();
  EXPECT_EQ(page.total, 5);  // 5 (missing project only) and 4 (default form) left out
  // The default-form preset is left out of the total but reported here, so that the two numbers
  // together tell what is held back.
  EXPECT_EQ(page.hidden_defaults, 1);
  EXPECT_EQ(page.rows.front().preset_id, 1);  // two projects
  const auto& keys = page.rows.front();
  // The key of a device or rack is "live:" plus its class; a plug-in preset has "plugin:" plus its
  // family. The plugin filter below compares against this key.
  EXPECT_EQ(keys.plugin_key, "live:Operator");
  EXPECT_EQ(keys.plugin_label, "Operator");
  // For a preset that is not of a plug-in, the place is its source column; the file path plays no
  // part.
  EXPECT_EQ(keys.place, "user");
  EXPECT_EQ(keys.file_state, "on_disk");
  // Preset 1 has two uses, one marked as edited and one with an unknown flag. The unknown one adds
  // to neither figure, so both are 1 and not 2.
  EXPECT_EQ(keys.edited_uses, 1);
  EXPECT_EQ(keys.known_uses, 1);
  ASSERT_EQ(keys.tags.tags.size(), 1u);
  EXPECT_EQ(keys.tags.tags[0].slug, "warm");  // user tags win over engine tags
  // Copies the rows by id, so that the checks below do not depend on the order of the page.
  std::map<std::int64_t, r::RankedPreset> by_id;
  for (auto& p : page.rows) by_id[p.preset_id] = p;
  // Here the place comes from the path, which contains /Presets/User/, and not from the source
  // column. The file counts as missing because no path was resolved and the disk flag is 0.
  EXPECT_EQ(by_id[2].place, "user");
  EXPECT_EQ(by_id[2].plugin_label, "Serum 2");
  EXPECT_EQ(by_id[2].file_state, "missing");
  EXPECT_EQ(by_id[2].part, 3);
  EXPECT_EQ(by_id[2].multi, "m");
  // The origin of the shown tags follows from their tier, which is "serum" for this preset's one
  // tag.
  EXPECT_EQ(by_id[2].tags.tags_from, "serum");
  // This family has no folders to read a place from, so having a library name decides.
  EXPECT_EQ(by_id[3].place, "library");
  // A class without a known label is shown under its own name.
  EXPECT_EQ(by_id[6].plugin_label, "FancyGroupDevice");
  EXPECT_EQ(by_id[7].plugin_label, "Plug-in");
  // Without a family, the test on families gives NULL rather than true, and with no file path
  // either the place stays unknown.
  EXPECT_EQ(by_id[7].place, "unknown");

  // Once default-form presets are listed, none is held back, so the total grows by one and the
  // second number drops to 0.
  q.show_edited_defaults = true;
  page = r::presets_page(lib, q, 100, 0).value();
  EXPECT_EQ(page.total, 6);
  EXPECT_EQ(page.hidden_defaults, 0);

  r::PresetQuery live;
  // The bare word "live" stands for anything that is not a plug-in preset, while a full key must
  // match exactly. An empty text is no filter. Preset 4 would match "live" as well but is held
  // back as a default form.
  live.plugin = "live";
  EXPECT_EQ(preset_ids(lib, live).size(), 2u);  // 1 and 6
  live.plugin = "live:Operator";
  EXPECT_EQ(preset_ids(lib, live), (V{1}));
  live.plugin = "";
  EXPECT_EQ(preset_ids(lib, live).size(), 5u);

  r::PresetQuery text;
  // Blanks alone are no search, so the full list comes back.
  text.text = "   ";
  EXPECT_EQ(preset_ids(lib, text).size(), 5u);
  // Neither name, author nor library of preset 2 contains this word; the match comes from the
  // label built from its family.
  text.text = "serum";  // through the plug-in label
  EXPECT_EQ(preset_ids(lib, text), (V{2}));
  // Matches the library name, whatever its case.
  text.text = "lib a";
  EXPECT_EQ(preset_ids(lib, text), (V{3}));

  r::PresetQuery tagged;
  tagged.tags = {"keys"};  // an engine tag hidden under the user's tags does not match
  EXPECT_EQ(preset_ids(lib, tagged), V{});
  tagged.tags = {"warm"};
  EXPECT_EQ(preset_ids(lib, tagged), (V{1}));

  r::PresetQuery disk;
  // Presets 3 and 7 have a NULL disk flag, which means unknown and not missing, so they stay out.
  // Preset 5 would qualify but has no use that counts.
  disk.file = r::FileFilter::missing;
  EXPECT_EQ(preset_ids(lib, disk), (V{2}));
  disk.file = r::FileFilter::on_disk;
  EXPECT_EQ(preset_ids(lib, disk), (V{1}));

  for (bool desc : {true, false}) {
    r::PresetQuery where;
    where.sort = r::PresetSort::where;
    where.descending = desc;
    const auto ids = preset_ids(lib, where);
    EXPECT_EQ(ids.back(), 7) << desc;  // place "unknown" last both ways
  }

  // A preset without a use that counts is a success holding nothing. Preset 4 is found although
  // the page holds it back: asking for one preset does not leave out default forms.
  EXPECT_EQ(r::ranked_preset(lib, 5).value(), std::nullopt);
  const auto one = r::ranked_preset(lib, 4).value();
  ASSERT_TRUE(one);
  EXPECT_EQ(one->preset_form, "default");

  const auto options = r::preset_plugins(lib).value();
  // Plug-ins come before live devices in the choices, which the checks on the first and last entry
  // rely on. Operator must appear once although more than one preset has that class.
  ASSERT_GE(options.size(), 4u);
  EXPECT_FALSE(options[0].live);
  EXPECT_TRUE(options.back().live);
  EXPECT_EQ(std::count_if(options.begin(), options.end(), [](const auto& o) { return o.key == "live:Operator"; }), 1);
}

// A search text is read up to its limits (200 characters, 32 words) before
// it becomes a pattern: the text at each limit finds the row, and the text
// one past it finds the same row, what lies past the limit being dropped.
struct BoundedTexts {
  // Declared before the constructor body runs, so this text is ready at exactly the character
  // limit.
  std::string chars = std::string(library::search::kMaxTextChars, 'a');
  std::string words, fewer_words;  // 32 words, and the first 31 of them
  BoundedTexts() {
    // Builds "w0 w1 ... w31 " with a blank after each word and keeps a copy just before the last
    // one is added. All 32 words take 118 characters, so the character limit does not cut them
    // first.
    for (std::size_t i = 0; i < library::search::kMaxWords; ++i) {
      if (i + 1 == library::search::kMaxWords) fewer_words = words;
      words += "w" + std::to_string(i) + " ";
    }
  }
  // Found (row 1 named by `chars`, row 2 by `words` + "end") at the limits
  // and one past; not found when the text inside the limits differs.
  std::vector<std::pair<std::string, V>> cases() const {
    // In the third case dropping one "a" brings the "y" inside the limit, so it counts and nothing
    // matches. The last case does the same for words: "nope" is the 32nd word there and must be
    // found, whereas after 32 words it is dropped.
    return {{chars, {1}},         {chars + "y", {1}},          {chars.substr(1) + "y", {}},
            {words, {2}},         {words + "nope", {2}},       {fewer_words + "nope", {}}};
  }
};

// Runs the shared cases over two samples, whose names continue after the text so that a match must
// be one of containing and not of being equal.
TEST(SamplesPage, SearchTextIsReadUpToItsLimits) {
  auto lib = fresh();
  seed_projects(lib);
  const BoundedTexts t;
  add_sample(lib, 1, t.chars + ".wav", {1});
  add_sample(lib, 2, t.words + "end.wav", {1});
  for (const auto& [text, want] : t.cases()) {
    SampleQuery q;
    q.text = text;
    EXPECT_EQ(sample_ids(lib, q), want) << text;
  }
}

TEST(PresetsPage, SearchTextIsReadUpToItsLimits) {
  auto lib = fresh();
  seed_projects(lib);
  const BoundedTexts t;
  // Presets are written through bound parameters, with the fixed columns in the text. The form is
  // 'file', because default forms would be held back from the page.
  SQLite::Statement s(lib.conn(),
                      "INSERT INTO presets(id, identity, name, kind, device_class, source, name_source, confidence, "
                      "preset_form) VALUES (?1, ?2, ?3, 'device', 'Operator', 'user', 'file', 1.0, 'file')");
  const std::pair<int, std::string> presets[] = {{1, t.chars + ".x"}, {2, t.words + "end"}};
  for (const auto& [id, name] : presets) {
    s.bind(1, id);
    s.bind(2, "k" + std::to_string(id));
    s.bind(3, name);
    s.exec();
    // SQLite refuses new bindings on a statement that has run and not been reset, so this must
    // come before the next round.
    s.reset();
    // The use comes after its preset exists, and it is needed: without a use in a project that
    // counts, the page would not list the preset.
    lib.conn().exec(fmt::format("INSERT INTO preset_uses(preset_id, project_id, device_idx) VALUES ({}, 1, 0)", id));
  }
  for (const auto& [text, want] : t.cases()) {
    r::PresetQuery q;
    q.text = text;
    EXPECT_EQ(preset_ids(lib, q), want) << text;
  }
}

// The presets page as the plain statements give it: usage grouped per
// (preset, project) from every use joined with its project, then per preset;
// every column of every matching preset before the cut; separate count
// statements for the listed and the hidden "default"-form presets.
r::PresetsPage plain_presets_page(Library& lib, const r::PresetQuery& q, std::optional<std::int64_t> preset_id,
                                  std::uint64_t limit, std::uint64_t offset) {
  // As for samples, repeats go first, since the number of slugs fixes the parameter numbers and
  // the clause.
  const auto slugs = library::sample_tags::filter_slugs(q.tags).value();
  // A text of blanks alone is left unbound and so filters nothing.
  const bool has_text = q.text && q.text->find_first_not_of(" \t\n\r") != std::string::npos;
  // Builds the WITH part shared by the page and both counts. The argument decides just whether
  // default-form presets stay in, so the counts apply the same filters as the page.
  const auto scored = [&](bool keep_defaults) {
    // A file found by its name counts as on disk. The third value of the filter adds no condition.
    const char* file = q.file == r::FileFilter::on_disk ? " AND b.file_state IN ('on_disk', 'by_name')"
                       : q.file == r::FileFilter::missing ? " AND b.file_state = 'missing'"
                                                          : "";
    // Works in two stages: "base" computes label, key, place and file state for each ranked
    // preset, and "scored" filters on them, since a WHERE cannot use columns computed in its own
    // SELECT by a portable rule. Marks and notes are joined by kind as well as by key, so those of
    // samples cannot slip in. Tag parameters start at ?6.
    return fmt::format(
        "WITH per_project AS (SELECT u.preset_id AS preset_id, u.project_id AS project_id, count(*) AS uses, "
        "sum(COALESCE(u.edited, 0) = 1) AS edited_uses, sum(u.edited IS NOT NULL) AS known_uses, (CASE WHEN p.mtime IS "
        "NOT NULL AND ?1 - p.mtime <= 31536000 THEN 1.0 WHEN p.mtime IS NOT NULL AND ?1 - p.mtime <= 94608000 THEN 0.7 "
        "ELSE 0.4 END) * (CASE WHEN (p.finished OR p.finished_hint) THEN 1.5 ELSE 1.0 END) AS weight, p.mtime AS mtime "
        "FROM preset_uses u JOIN projects p ON p.id = u.project_id WHERE p.status IN ('ok', 'cloud_only'){one} GROUP BY "
        "u.preset_id, u.project_id), ranked AS (SELECT preset_id, count(*) AS project_count, sum(uses) AS use_count, "
        "sum(edited_uses) AS edited_uses, sum(known_uses) AS known_uses, sum(weight) AS score, max(mtime) AS last_used "
        "FROM per_project GROUP BY preset_id), base AS (SELECT x.id AS preset_id, x.identity AS identity, x.name AS "
        "name, x.kind AS kind, x.device_class AS device_class, x.vendor AS vendor, x.author AS author, x.description AS "
        "description, x.category AS category, x.vendor_tags AS vendor_tags, x.source AS source, x.file_path AS "
        "file_path, x.resolved_path AS resolved_path, x.preset_form AS preset_form, x.exists_on_disk AS exists_on_disk, "
        "x.name_source AS name_source, x.confidence AS confidence, (CASE WHEN x.kind = 'plugin' THEN 'plugin:' || "
        "COALESCE(x.plugin_family, '') ELSE 'live:' || COALESCE(x.device_class, x.kind) END) AS plugin_key, {label} AS "
        "plugin_label, (CASE WHEN x.kind <> 'plugin' THEN x.source WHEN x.plugin_family NOT IN ('serum1', 'serum2') "
        "THEN (CASE WHEN x.library IS NOT NULL THEN 'library' ELSE 'unknown' END) WHEN x.file_path IS NULL THEN "
        "'unknown' WHEN x.file_path LIKE '%/Presets/Factory/%' THEN 'factory' WHEN x.file_path LIKE '%/Presets/Packs/%' "
        "THEN 'pack' WHEN x.file_path LIKE '%/Presets/User/%' THEN 'user' ELSE 'other' END) AS place, (CASE WHEN "
        "x.resolved_path IS NOT NULL AND x.file_found = 'name' THEN 'by_name' WHEN x.resolved_path IS NOT NULL THEN "
        "'on_disk' WHEN x.exists_on_disk = 0 AND (x.kind = 'plugin' OR x.source <> 'unknown') THEN 'missing' ELSE "
        "'none' END) AS file_state, r.project_count AS project_count, r.use_count AS use_count, r.edited_uses AS "
        "edited_uses, r.known_uses AS known_uses, r.score AS score, r.last_used AS last_used, COALESCE(m.starred, 0) AS "
        "starred, COALESCE(m.hidden, 0) AS hidden, (n.entity_key IS NOT NULL) AS has_note, n.body AS note_body, "
        "x.file_found AS file_found, x.file_candidates AS file_candidates, x.library AS library FROM ranked r JOIN "
        "presets x ON x.id = r.preset_id LEFT JOIN user_marks m ON m.entity_type = 'preset' AND m.entity_id = x.id LEFT "
        "JOIN notes n ON n.entity_kind = 'preset' AND n.entity_key = x.identity WHERE (?2 = 1 OR COALESCE(m.hidden, 0) "
        "= 0) AND (?3 IS NULL OR x.id IN (SELECT entity_id FROM playlist_items WHERE playlist_id = ?3)){defaults}), "
        "scored AS (SELECT b.* FROM base b WHERE (?4 IS NULL OR b.name LIKE ?4 ESCAPE '\\' OR b.plugin_label LIKE ?4 "
        "ESCAPE '\\' OR COALESCE(b.author, '') LIKE ?4 ESCAPE '\\' OR COALESCE(b.library, '') LIKE ?4 ESCAPE '\\' OR "
        "COALESCE(b.device_class, '') LIKE ?4 ESCAPE '\\' OR COALESCE(b.note_body, '') LIKE ?4 ESCAPE '\\') AND (?5 IS "
        "NULL OR b.plugin_key = ?5 OR (?5 = 'live' AND b.kind <> 'plugin')){file} {tags})",
        fmt::arg("one", preset_id ? fmt::format(" AND u.preset_id = {}", *preset_id) : std::string()),
        fmt::arg("label", r::plugin_label_sql()), fmt::arg("defaults", keep_defaults ? "" : " AND x.preset_form <> 'default'"),
        fmt::arg("file", file),
        fmt::arg("tags", library::preset_tags::tag_filter_sql("b.identity", q.any_tag, slugs.size(), 6)));
  };
  // Five fixed parameters, then the tags, then limit and offset: with two tags the limit is ?8 and
  // the offset ?9.
  const auto n = 5 + slugs.size();
  // Binds the same values to each text built from the shared part. Filters that are not set stay
  // NULL, and limit and offset are bound just for the page, as the counts have no such parameters.
  const auto run = [&](const std::string& text, bool paged) {
    SQLite::Statement s(lib.conn(), text);
    s.bind(1, static_cast<int64_t>(r::now_seconds()));
    s.bind(2, q.include_hidden ? 1 : 0);
    if (q.playlist) s.bind(3, static_cast<int64_t>(*q.playlist));
    if (has_text) s.bind(4, r::like_contains(*q.text));
    // An empty key means no filter, so it is left unbound. Bound as '' it would match no preset.
    if (q.plugin && !q.plugin->empty()) s.bind(5, *q.plugin);
    for (std::size_t i = 0; i < slugs.size(); ++i) s.bind(static_cast<int>(6 + i), slugs[i]);
    if (paged) {
      s.bind(static_cast<int>(n + 1), static_cast<int64_t>(limit));
      s.bind(static_cast<int>(n + 2), static_cast<int64_t>(offset));
    }
    return s;
  };
  const auto count = [&](const std::string& text) {
    auto s = run(text, false);
    s.executeStep();
    return s.getColumn(0).getInt64();
  };
  r::PresetsPage page;
  // The total comes from its own statement, so a page past the end needs no second attempt as it
  // does for samples.
  page.total = count(scored(q.show_edited_defaults) + " SELECT count(*) FROM scored");
  // Counts the default forms among presets that pass the other filters. When they are listed
  // anyway, nothing is held back and the field keeps its initial value.
  if (!q.show_edited_defaults)
    page.hidden_defaults = count(scored(true) + " SELECT count(*) FROM scored WHERE preset_form = 'default'");
  // In each pattern {0} is the direction and {1} the common tail of name and id. Keys without {0}
  // keep their own direction, such as stars first or "unknown" places last. The usage order
  // compares names by bytes and needs no tail.
  static const std::map<r::PresetSort, const char*> orders = {
      {r::PresetSort::usage, "starred DESC, score {0}, last_used {0} NULLS LAST, name ASC, preset_id ASC"},
      {r::PresetSort::name, "starred DESC, name COLLATE NOCASE {0}, preset_id ASC"},
      {r::PresetSort::plugin, "starred DESC, plugin_label COLLATE NOCASE {0}, project_count DESC, {1}"},
      {r::PresetSort::projects, "starred DESC, project_count {0}, score {0}, last_used DESC NULLS LAST, {1}"},
      {r::PresetSort::uses, "starred DESC, use_count {0}, project_count DESC, {1}"},
      {r::PresetSort::last_used, "starred DESC, last_used IS NULL, last_used {0}, {1}"},
      {r::PresetSort::file,
       "starred DESC, file_state = 'none', (CASE file_state WHEN 'on_disk' THEN 0 WHEN 'by_name' THEN 1 ELSE 2 END) "
       "{0}, project_count DESC, {1}"},
      {r::PresetSort::author, "starred DESC, author IS NULL, author COLLATE NOCASE {0}, {1}"},
      {r::PresetSort::where,
       "starred DESC, place = 'unknown', place {0}, library COLLATE NOCASE {0}, project_count DESC, {1}"}};
  // The pattern is looked up at run time, so it cannot be checked while compiling and has to be
  // marked as such. A pattern that does not use the tail simply ignores that argument.
  const auto order = "ORDER BY " + fmt::format(fmt::runtime(orders.at(q.sort)), q.descending ? "DESC" : "ASC",
                                               "name COLLATE NOCASE ASC, preset_id ASC");
  // Reads part or multi from one use: that of the most recently modified project that counts, a
  // missing time taken as 0, then the higher project id, then the lower device index. Both columns
  // are taken with the same condition and order, so they come from the same use, even if one of
  // them is NULL there.
  const auto part = [](const char* column) {
    return fmt::format(
        "(SELECT m.{} FROM preset_uses m JOIN projects q ON q.id = m.project_id WHERE m.preset_id = p.preset_id AND "
        "(m.part IS NOT NULL OR m.multi IS NOT NULL) AND q.status IN ('ok', 'cloud_only') ORDER BY COALESCE(q.mtime, "
        "0) DESC, m.project_id DESC, m.device_idx LIMIT 1)",
        column);
  };
  // The page is cut inside, then joined with the costlier columns such as tags and parts, and
  // ordered again outside, because SQL does not promise that the order of an inner query survives.
  // The columns must stay in this sequence, as preset_from_row reads the row it is given.
  auto s = run(fmt::format("{} SELECT p.preset_id, p.identity, p.name, p.kind, p.device_class, p.vendor, p.author, "
                           "p.description, p.category, p.vendor_tags, p.source, p.file_path, p.resolved_path, "
                           "p.preset_form, p.exists_on_disk, p.name_source, p.confidence, p.plugin_key, p.plugin_label, "
                           "p.place, p.file_state, p.project_count, p.use_count, p.edited_uses, p.known_uses, p.score, "
                           "p.last_used, p.starred, p.hidden, p.has_note, {}, p.file_found, p.file_candidates, "
                           "p.library, {}, {} FROM (SELECT * FROM scored {} LIMIT ?{} OFFSET ?{}) p {}",
                           scored(q.show_edited_defaults), library::preset_tags::shown_tags_sql("p.identity"),
                           part("part"), part("multi"), order, n + 1, n + 2, order),
               true);
  while (s.executeStep()) page.rows.push_back(r::preset_from_row(s).value());
  return page;
}

// Compares totals, held-back counts and then the rows. Columns are tied into groups so that one
// check covers many, and the message names the row and the expected preset.
void expect_same_presets(const r::PresetsPage& got, const r::PresetsPage& want, const std::string& what) {
  EXPECT_EQ(got.total, want.total) << what;
  EXPECT_EQ(got.hidden_defaults, want.hidden_defaults) << what;
  ASSERT_EQ(got.rows.size(), want.rows.size()) << what;
  for (std::size_t i = 0; i < got.rows.size(); ++i) {
    const auto& a = got.rows[i];
    const auto& b = want.rows[i];
    const auto at = what + " row " + std::to_string(i) + " preset " + std::to_string(b.preset_id);
    EXPECT_EQ(a.preset_id, b.preset_id) << at;
    EXPECT_EQ(std::tie(a.identity, a.name, a.kind, a.device_class, a.vendor, a.author, a.description, a.category,
                       a.vendor_tags, a.source, a.file_path, a.resolved_path, a.preset_form, a.exists_on_disk,
                       a.name_source),
              std::tie(b.identity, b.name, b.kind, b.device_class, b.vendor, b.author, b.description, b.category,
                       b.vendor_tags, b.source, b.file_path, b.resolved_path, b.preset_form, b.exists_on_disk,
                       b.name_source))
        << at;
    EXPECT_EQ(a.confidence, b.confidence) << at;
    EXPECT_EQ(std::tie(a.plugin_key, a.plugin_label, a.place, a.file_state),
              std::tie(b.plugin_key, b.plugin_label, b.place, b.file_state))
        << at;
    EXPECT_EQ(std::tie(a.project_count, a.use_count, a.edited_uses, a.known_uses, a.last_used),
              std::tie(b.project_count, b.use_count, b.edited_uses, b.known_uses, b.last_used))
        << at;
    // The score is compared by its bits, as for samples, so a different order of additions shows.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.score), std::bit_cast<std::uint64_t>(b.score)) << at;
    EXPECT_EQ(std::tie(a.starred, a.hidden, a.has_note, a.tags, a.file_found, a.file_candidates, a.library, a.part,
                       a.multi),
              std::tie(b.starred, b.hidden, b.has_note, b.tags, b.file_found, b.file_candidates, b.library, b.part,
                       b.multi))
        << at;
  }
}

// Presets of every kind, place and file state, with equal names in other
// cases, equal usage, uses by projects that do not count, edited flags of
// every kind, marks (and marks of samples with the same ids), notes, tags
// and a playlist.
void seed_tricky_presets(Library& lib) {
  // One clock reading serves all project ages.
  const auto now = r::now_seconds();
  const char* statuses[] = {"ok", "cloud_only", "missing", "ok", "error"};
  for (int p = 1; p <= 30; ++p) {
    // Ages reach up to 1399 days, half a day off the limits of 365 and 1095, and every sixth
    // project has no time. Project ids are the even numbers up to 60.
    const auto mtime = p % 6 == 0 ? std::string("NULL") : std::to_string(now - (p * 7919 % 1400) * 86400 - 43200);
    lib.conn().exec(fmt::format(
        "INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, mtime, finished, "
        "finished_hint) VALUES ({0}, '/p{0}', 'p{0}', '{1}', 0, '0.1.0', {2}, {3}, {4})",
        2 * p, statuses[p % 5], mtime, p % 3 == 0, p % 5 == 1));
  }
  // Names that differ in case alone force the orders to fall back on their last keys, and the
  // percent sign and underscore must be taken literally by a search.
  static const char* names[] = {"Lead", "lead", "Pad 50%", "pad_1", "Bass", "bass", "Keys", "Pluck"};
  static const char* kinds[] = {"plugin", "device", "rack"};
  static const char* classes[] = {"Operator", "InstrumentGroupDevice", "FancyGroupDevice", "Wavetable"};
  static const char* families[] = {"serum2", "vital", "serum1"};
  static const char* paths[] = {"/x/Presets/User/a.fxp", "/x/Presets/Factory/b.fxp", "/x/Presets/Packs/c.fxp",
                                "/x/other/d.fxp"};
  for (int x = 1; x <= 150; ++x) {
    const char* kind = kinds[x % 3];
    // Must agree with the table of kinds, whose entry 0 is the plug-in: class and family are
    // filled in according to this flag.
    const bool plugin = x % 3 == 0;
    // The remainders vary the inputs of place and file state separately: path, resolved path, disk
    // flag and the mark for a file found by name. Presets divisible by 9 are default forms; as
    // they are divisible by 3 too, all of them are plug-in presets.
    lib.conn().exec(fmt::format(
        "INSERT INTO presets(id, identity, name, kind, device_class, source, file_path, resolved_path, exists_on_disk, "
        "name_source, confidence, preset_form, plugin_family, author, library, file_found, file_candidates) VALUES "
        "({0}, 'k{0}', '{1}', '{2}', {3}, '{4}', {5}, {6}, {7}, 'file', 1.0, '{8}', {9}, {10}, {11}, {12}, {13})",
        x, names[x % 8], kind, plugin ? "NULL" : fmt::format("'{}'", classes[x % 4]),
        x % 4 == 0 ? "unknown" : x % 4 == 1 ? "user" : "pack", x % 5 == 0 ? "NULL" : fmt::format("'{}'", paths[x % 4]),
        x % 3 == 1 ? "NULL" : fmt::format("'/r/{}'", x), x % 7 == 0 ? "NULL" : std::to_string(x % 2),
        x % 9 == 0 ? "default" : "file", plugin && x % 4 != 0 ? fmt::format("'{}'", families[x % 3]) : "NULL",
        x % 5 == 1 ? "NULL" : fmt::format("'Author {}'", x % 3), x % 6 == 0 ? fmt::format("'Lib {}'", x % 2) : "NULL",
        x % 4 == 2 ? "'name'" : "NULL", x % 4 == 2 ? std::to_string(x % 3) : "NULL"));
    const int projects = x > 140 ? 0 : x % 11 == 0 ? 1 : x % 6;
    for (int k = 0; k < projects; ++k) {
      // The general formula gives even ids from 2 to 60, as seeded, and steps of 11 modulo 30 do
      // not repeat in at most five rounds. For x = 1 and k = 0 it gives 2 * (1 + 7) = 16.
      const int project = x % 11 == 0 ? 6 : 2 * (1 + (x * 7 + k * 11) % 30);
      // One to three devices per project, with edited, part and multi varying between them, so
      // that choosing the use to show parts from makes a difference.
      for (int device = 0; device <= (x + k) % 3; ++device)
        lib.conn().exec(fmt::format(
            "INSERT INTO preset_uses(preset_id, project_id, device_idx, edited, part, multi) VALUES ({}, {}, {}, {}, "
            "{}, {})",
            x, project, device, (x + k + device) % 3 == 0 ? "NULL" : std::to_string((x + device) % 2),
            (x + device) % 4 == 0 ? std::to_string(device) : "NULL", (x + k) % 5 == 0 ? "'m'" : "NULL"));
    }
  }
  // Each fourth id also has a sample mark that is starred and hidden, which must not touch the
  // preset of that id. For presets divisible by 8 the user's "lead" replaces the engine's tag:
  // preset 24 has "bass" from the engine and must be found under "lead" alone. Some marks carry no
  // flag.
  lib.conn().exec(R"(
INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at)
  SELECT 'preset', id, id % 10 = 0, id % 13 = 0, 0 FROM presets WHERE id % 10 = 0 OR id % 13 = 0 OR id % 17 = 0;
INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at)
  SELECT 'sample', id, 1, 1, 0 FROM presets WHERE id % 4 = 0;
INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at)
  SELECT 'preset', identity, 'lead note ' || id, 0, 0 FROM presets WHERE id % 12 = 0;
INSERT INTO preset_tags(entity_key, origin, slug, tier, ord, computed_at)
  SELECT identity, 'engine', CASE id % 3 WHEN 0 THEN 'bass' WHEN 1 THEN 'lead' ELSE 'pad' END, 'word', 0, 0 FROM presets;
INSERT INTO preset_tags(entity_key, origin, slug, tier, ord, computed_at)
  SELECT identity, 'user', 'lead', 'user', 0, 0 FROM presets WHERE id % 8 = 0;
INSERT INTO playlists(id, kind, name, created_at, updated_at) VALUES (1, 'preset', 'pl', 0, 0);
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at)
  SELECT 1, id, identity, 'x', id, 0 FROM presets WHERE id % 3 <> 1;
)");
}

// Runs nine sorts in both directions, first with varied filters, then as short pages deep in the
// list, and ends with pages past the end, single presets and a library without uses.
TEST(PresetsPage, PagesEqualThePlainStatements) {
  auto lib = fresh();
  seed_tricky_presets(lib);
  const r::PresetSort sorts[] = {r::PresetSort::usage,     r::PresetSort::name, r::PresetSort::plugin,
                                 r::PresetSort::projects,  r::PresetSort::uses, r::PresetSort::last_used,
                                 r::PresetSort::file,      r::PresetSort::author, r::PresetSort::where};
  const char* texts[] = {"lead", "serum", "50%", "  ", "lib 1"};
  const char* plugins[] = {"live", "plugin:serum2", "live:Operator", ""};
  int n = 0;
  for (auto sort : sorts)
    for (bool desc : {true, false})
      for (int variant = 0; variant < 4; ++variant) {
        // Counts the cases, 72 in this block, and picks the settings through different divisors.
        // The variant adds at most one of text, plug-in or playlist, so these three are not mixed,
        // while tags and file filter come on top of any.
        ++n;
        r::PresetQuery q;
        q.sort = sort;
        q.descending = desc;
        q.include_hidden = n % 3 == 0;
        q.show_edited_defaults = n % 4 == 1;
        if (variant == 1) q.text = texts[n % 5];
        if (variant == 2) q.plugin = plugins[n % 4];
        if (variant == 3) q.playlist = 1;
        if (n % 5 == 3) q.tags = {"lead", "pad"};
        q.any_tag = n % 2 == 0;
        // Steps through the three values of the file filter by number.
        q.file = static_cast<r::FileFilter>(n % 3);
        // Odd cases read the whole list of at most 150 presets, even ones seven rows from a small
        // offset.
        const std::uint64_t limit = n % 2 ? 1000 : 7;
        const std::uint64_t offset = n % 2 ? 0 : n % 5;
        const auto what = fmt::format("case {} sort {} desc {} variant {}", n, static_cast<int>(sort), desc, variant);
        auto got = r::presets_page(lib, q, limit, offset);
        ASSERT_TRUE(got) << got.error().to_string() << what;
        expect_same_presets(*got, plain_presets_page(lib, q, std::nullopt, limit, offset), what);
      }
  // Short pages deep in the list, where they start and end inside runs of
  // equal keys.
  for (auto sort : sorts)
    for (bool desc : {true, false})
      for (bool defaults : {true, false}) {
        // The count runs on from the first block, which moves the offsets between 5 and 104 and
        // the page length between 2 and 7.
        ++n;
        r::PresetQuery q;
        q.sort = sort;
        q.descending = desc;
        q.include_hidden = n % 2 == 0;
        q.show_edited_defaults = defaults;
        const std::uint64_t limit = 2 + n % 6;
        const std::uint64_t offset = 5 + (n * 31) % 100;
        const auto what = fmt::format("deep case {} sort {} desc {}", n, static_cast<int>(sort), desc);
        auto got = r::presets_page(lib, q, limit, offset);
        ASSERT_TRUE(got) << got.error().to_string() << what;
        expect_same_presets(*got, plain_presets_page(lib, q, std::nullopt, limit, offset), what);
      }
  r::PresetQuery all;
  const auto everything = plain_presets_page(lib, all, std::nullopt, 1000, 0);
  // Makes sure the comparisons above ran over a list of some size, since two empty pages would
  // also be equal.
  EXPECT_GT(everything.total, 60);
  expect_same_presets(r::presets_page(lib, all, 10, 500).value(), plain_presets_page(lib, all, std::nullopt, 10, 500),
                      "past the end");
  // One preset: used, used twice by one project, used only by a project that
  // does not count, a "default" form, hidden, never used.
  r::PresetQuery one;
  // Asking for one preset leaves out neither hidden ones nor default forms, so the plain statement
  // has to include both to be comparable.
  one.include_hidden = true;
  one.show_edited_defaults = true;
  one.sort = r::PresetSort::usage;
  for (std::int64_t id : {1, 5, 11, 13, 18, 27, 145}) {
    const auto want = plain_presets_page(lib, one, id, 1, 0);
    const auto got = r::ranked_preset(lib, id).value();
    // Both sides must agree on whether there is a row before the rows are compared. Preset 145,
    // for one, has no uses and must be absent on both.
    ASSERT_EQ(got.has_value(), !want.rows.empty()) << id;
    // Wraps the two rows in pages with the same made-up totals, so that the shared comparison
    // looks at the row alone.
    if (got) expect_same_presets({{*got}, 1, 0}, {{want.rows.back()}, 1, 0}, "one " + std::to_string(id));
  }
  // Without uses no preset is ranked, so the list, its total and the count of held-back presets
  // must agree on an empty result.
  lib.conn().exec("DELETE FROM preset_uses");
  expect_same_presets(r::presets_page(lib, all, 100, 0).value(), plain_presets_page(lib, all, std::nullopt, 100, 0),
                      "no uses");
}

// The presets' usage figures equal those of the plain two-level grouping of
// each use joined with its project (score to the last bit), and the listed
// and hidden "default"-form counts equal separate counts over the expressions.
TEST(PresetsPage, UsageFiguresAndCountsMatchTheJoinedGrouping) {
  auto lib = fresh();
  const auto now = r::now_seconds();
  const char* statuses[] = {"ok", "cloud_only", "missing", "ok"};
  for (int p = 1; p <= 30; ++p) {
    const auto mtime = p % 6 == 0 ? std::string("NULL") : std::to_string(now - (p * 7919 % 1400) * 86400 - 43200);
    // Ids fall as p rises, so projects are not inserted in id order, which would let a wrong order
    // of additions go unnoticed.
    lib.conn().exec(fmt::format(
        "INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, mtime, finished, "
        "finished_hint) VALUES ({0}, '/p{0}', 'p{0}', '{1}', 0, '0.1.0', {2}, {3}, {4})",
        31 - p, statuses[p % 4], mtime, p % 3 == 0, p % 5 == 1));
  }
  for (int x = 1; x <= 80; ++x) {
    lib.conn().exec(fmt::format(
        "INSERT INTO presets(id, identity, name, kind, device_class, source, name_source, confidence, preset_form) "
        "VALUES ({0}, 'k{0}', 'Preset {1}', 'device', 'Operator', 'user', 'file', 1.0, '{2}')",
        x, x % 9, x % 4 == 0 ? "default" : "file"));
    // Presets divisible by 10 get no uses. For the others, steps of 7 modulo 30 give distinct
    // projects, and each project has one to three devices with the preset.
    for (int k = 0; k < x % 10; ++k)
      for (int device = 0; device <= (x + k) % 3; ++device)
        lib.conn().exec(fmt::format(
            "INSERT INTO preset_uses(preset_id, project_id, device_idx, edited) VALUES ({}, {}, {}, {})", x,
            1 + (x * 11 + k * 7) % 30, device, (x + k + device) % 3 == 0 ? "NULL" : std::to_string((x + device) % 2)));
  }
  // Preset 8 is hidden and a default form at once. Being hidden comes first: it must be missing
  // from the listed presets and from the count of held-back ones.
  lib.conn().exec("INSERT INTO user_marks(entity_type, entity_id, hidden, updated_at) VALUES ('preset', 8, 1, 0)");
  struct Usage {
    std::int64_t projects, uses, edited, known;
    double score;
    std::optional<std::int64_t> last;
  };
  std::map<std::int64_t, Usage> want;
  {
    // The inner grouping settles uses and flags per preset and project, so that a project's weight
    // is added once; the outer one sums over projects.
    SQLite::Statement q(lib.conn(), R"(
WITH per_project AS (SELECT u.preset_id AS preset_id, u.project_id AS project_id, count(*) AS uses,
  sum(COALESCE(u.edited, 0) = 1) AS edited_uses, sum(u.edited IS NOT NULL) AS known_uses,
  (CASE WHEN p.mtime IS NOT NULL AND ?1 - p.mtime <= 31536000 THEN 1.0 WHEN p.mtime IS NOT NULL AND
  ?1 - p.mtime <= 94608000 THEN 0.7 ELSE 0.4 END) * (CASE WHEN (p.finished OR p.finished_hint) THEN 1.5 ELSE 1.0 END)
  AS weight, p.mtime AS mtime FROM preset_uses u JOIN projects p ON p.id = u.project_id
  WHERE p.status IN ('ok', 'cloud_only') GROUP BY u.preset_id, u.project_id),
ranked AS (SELECT preset_id, count(*) AS project_count, sum(uses) AS use_count, sum(edited_uses) AS edited_uses,
  sum(known_uses) AS known_uses, sum(weight) AS score, max(mtime) AS last_used FROM per_project GROUP BY preset_id)
SELECT preset_id, project_count, use_count, edited_uses, known_uses, score, last_used FROM ranked)");
    q.bind(1, static_cast<int64_t>(now));
    while (q.executeStep())
      want[q.getColumn(0).getInt64()] = {q.getColumn(1).getInt64(), q.getColumn(2).getInt64(),
                                         q.getColumn(3).getInt64(), q.getColumn(4).getInt64(),
                                         q.getColumn(5).getDouble(),
                                         q.getColumn(6).isNull() ? std::nullopt
                                                                 : std::optional(q.getColumn(6).getInt64())};
  }
  // Ensures there is something to compare before the loops run.
  ASSERT_GT(want.size(), 40u);
  for (bool defaults : {false, true})
    for (const char* text : {"", "Preset 3"}) {
      r::PresetQuery q;
      q.show_edited_defaults = defaults;
      // An empty entry leaves the text unset, so the loop covers a page with a search and one
      // without.
      if (*text) q.text = text;
      const auto page = r::presets_page(lib, q, 1000, 0).value();
      const auto plain = plain_presets_page(lib, q, std::nullopt, 1000, 0);
      EXPECT_EQ(page.total, plain.total) << defaults << text;
      EXPECT_EQ(page.hidden_defaults, plain.hidden_defaults) << defaults << text;
      EXPECT_GT(page.total, 0);
      for (const auto& row : page.rows) {
        // Looking the preset up with at makes the test fail if the page lists one without expected
        // figures.
        const auto& u = want.at(row.preset_id);
        EXPECT_EQ(row.project_count, u.projects) << row.preset_id;
        EXPECT_EQ(row.use_count, u.uses) << row.preset_id;
        EXPECT_EQ(row.edited_uses, u.edited) << row.preset_id;
        EXPECT_EQ(row.known_uses, u.known) << row.preset_id;
        EXPECT_EQ(row.score, u.score) << row.preset_id;  // bit for bit
        EXPECT_EQ(row.last_used, u.last) << row.preset_id;
      }
    }
  // The request for one preset must reach the same score as the full grouping, although it needs
  // the uses of that preset alone.
  const auto one = r::ranked_preset(lib, 11).value();
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->score, want.at(11).score);
  EXPECT_EQ(one->project_count, want.at(11).projects);
}

// Checks that the label expression is one shared text and spot-checks its start, a rack next to a
// device, and its fallback. The expression names its columns through the alias x, so a statement
// using it must call the presets table x.
TEST(PresetsPage, PluginLabelIsBuiltOnceWithQuotesDoubled) {
  const auto& a = r::plugin_label_sql();
  EXPECT_EQ(&a, &r::plugin_label_sql());
  // Searching backwards from position 0 can match just there, so this tests how the text starts.
  EXPECT_EQ(a.rfind("(CASE WHEN x.kind = 'plugin' THEN (CASE x.plugin_family WHEN 'serum1' THEN 'Serum'", 0), 0u);
  EXPECT_NE(a.find("WHEN 'MidiEffectGroupDevice' THEN 'MIDI Effect Rack' WHEN 'Amp' THEN 'Amp'"), std::string::npos);
  EXPECT_NE(a.find("ELSE COALESCE(x.device_class, x.kind) END) END)"), std::string::npos);
}

// A library file and a second connection on it, as the program's writes open one.
struct TwoHandles {
  // Must stay the first member: the two handles are opened through it when the struct is built,
  // and members are destroyed in reverse, so the directory goes after both handles are closed.
  testing_support::TempDir dir;
  Library reader = open();
  Library writer = open();
  // Both handles come from here and thus name the same file, so a commit by one can be read by the
  // other.
  Library open() {
    auto lib = Library::open(dir / "library.db");
    EXPECT_TRUE(lib) << lib.error().to_string();
    return std::move(*lib);
  }
};

// Paging through a list asked more than once reads the list's order kept on
// the handle: every page, asked again and again, equals the plain statement's,
// and so does every page after a write by this connection or another one.
TEST(SamplesPage, KeptOrdersEqualThePlainStatementAndFollowWrites) {
  TwoHandles h;
  auto& lib = h.reader;
  // One transaction for all the inserts: otherwise each would be committed to the file on its own.
  lib.conn().exec("BEGIN");
  seed_tricky_samples(lib);
  lib.conn().exec("COMMIT");
  std::vector<SampleQuery> queries;
  for (auto sort : {r::SampleSort::usage, r::SampleSort::key})
    for (bool all : {false, true}) {
      SampleQuery q;
      q.sort = sort;
      q.scope_all = all;
      q.descending = sort != r::SampleSort::name;
      q.seed = 5u;
      q.limit = 23;
      queries.push_back(q);
    }
  // The queries are in the order of the loops above: usage over used samples, usage over all, key
  // over used, key over all. The first stays unfiltered; the others get a text, a playlist and a
  // tag.
  queries[1].text = "kick";
  queries[2].playlist = 1;
  queries[3].tags = {"dark"};
  // Asks for three pages of each query in two rounds. The second round repeats the first without a
  // write between, so it can be answered from a kept order and must still equal the plain
  // statement.
  const auto walk = [&](const std::string& when) {
    for (std::size_t i = 0; i < queries.size(); ++i)
      for (int round = 0; round < 2; ++round)
        for (std::uint64_t offset : {0, 23, 230}) {
          // Works on a copy, so the offset of one page does not stay in the shared query.
          auto q = queries[i];
          q.offset = offset;
          const auto what = fmt::format("{} query {} round {} offset {}", when, i, round, offset);
          auto got = samples(lib, q);
          ASSERT_TRUE(got) << got.error().to_string() << what;
          expect_same_page(*got, plain_samples_page(lib, q), what);
        }
  };
  walk("seeded");
  // Sample 230 is divisible by 23 and so already has a mark without flags; the insert therefore
  // turns into the update. The star moves it to the front, a change made through the reading
  // handle itself.
  lib.conn().exec("INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at) VALUES ('sample', 230, "
                  "1, 0, 0) ON CONFLICT DO UPDATE SET starred = 1");
  walk("starred here");
  // Two writes by the other connection before one walk: the name takes part in breaking ties, and
  // removing the uses of sample 7 changes the usage figures.
  h.writer.conn().exec("UPDATE samples SET file_name = 'aaa.wav' WHERE id = 229");
  h.writer.conn().exec("DELETE FROM sample_uses WHERE sample_id = 7");
  walk("renamed elsewhere");
  // Sample 230 carries a star at this point, so hiding it removes a row from the front and shifts
  // the ones behind it.
  h.writer.conn().exec("UPDATE user_marks SET hidden = 1 WHERE entity_type = 'sample' AND entity_id = 230");
  walk("hidden elsewhere");
  // Another kind's mark and note leave the orders kept; a sample's star, a
  // note's text and a tag change them.
  h.writer.conn().exec("INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at) VALUES "
                       "('project', 230, 1, 1, 0) ON CONFLICT DO UPDATE SET starred = 1 - starred");
  // The note contains the word that the second query searches for, but belongs to a project, so no
  // sample may appear because of it.
  h.writer.conn().exec("INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at) VALUES "
                       "('project', '/p', 'kick', 0, 0)");
  walk("a project marked elsewhere");
  h.writer.conn().exec("UPDATE user_marks SET starred = 0, hidden = 0 WHERE entity_type = 'sample' AND entity_id = 230");
  walk("unstarred elsewhere");
  // Sample 3 has the word "kick" in neither its name nor its path, so it enters the list of the
  // text query through this note alone.
  h.writer.conn().exec("INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at) SELECT 'sample', "
                       "identity, 'kick', 0, 0 FROM samples WHERE id = 3");
  walk("noted elsewhere");
  // Some samples from 4 to 9 already have this tag, hence the tolerance for conflicts. The tagged
  // query must pick up the new ones.
  h.writer.conn().exec("INSERT OR IGNORE INTO sample_tags(entity_key, slug, tier, source, engine_version, computed_at) "
                       "SELECT identity, 'dark', 'word', 'user', '1', 0 FROM samples WHERE id BETWEEN 4 AND 9");
  walk("tagged elsewhere");
}

// Does for presets what the test before does for samples: pages asked twice after each write,
// compared with the plain statements, held-back counts included.
TEST(PresetsPage, KeptOrdersEqualThePlainStatementsAndFollowWrites) {
  TwoHandles h;
  auto& lib = h.reader;
  lib.conn().exec("BEGIN");
  seed_tricky_presets(lib);
  lib.conn().exec("COMMIT");
  std::vector<r::PresetQuery> queries;
  for (auto sort : {r::PresetSort::usage, r::PresetSort::plugin, r::PresetSort::where})
    for (bool defaults : {false, true}) {
      r::PresetQuery q;
      q.sort = sort;
      q.show_edited_defaults = defaults;
      q.descending = defaults;
      queries.push_back(q);
    }
  // The queries are three sorts, each first without and then with default forms. The four in the
  // middle get a text, a playlist, a tag and the live filter; the first and the last stay
  // unfiltered.
  queries[1].text = "lead";
  queries[2].playlist = 1;
  queries[3].tags = {"lead"};
  queries[4].plugin = "live";
  // The offsets take the first two pages, one in the middle and one near or past the end, twice in
  // a row.
  const auto walk = [&](const std::string& when) {
    for (std::size_t i = 0; i < queries.size(); ++i)
      for (int round = 0; round < 2; ++round)
        for (std::uint64_t offset : {0, 16, 48, 128}) {
          const auto what = fmt::format("{} query {} round {} offset {}", when, i, round, offset);
          auto got = r::presets_page(lib, queries[i], 16, offset);
          ASSERT_TRUE(got) << got.error().to_string() << what;
          expect_same_presets(*got, plain_presets_page(lib, queries[i], std::nullopt, 16, offset), what);
        }
  };
  walk("seeded");
  lib.conn().exec("UPDATE presets SET name = 'Zed' WHERE id = 3");
  walk("renamed here");
  // Becoming a default form moves preset 4 out of the lists that leave such presets out and into
  // their held-back count; lists that show them keep it.
  h.writer.conn().exec("UPDATE presets SET preset_form = 'default' WHERE id = 4");
  h.writer.conn().exec("DELETE FROM preset_uses WHERE preset_id = 5");
  walk("changed elsewhere");
  // The mark has the id of a preset but belongs to a sample, so the preset lists must not change.
  h.writer.conn().exec("INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at) VALUES "
                       "('sample', 5, 1, 1, 0) ON CONFLICT DO UPDATE SET hidden = 1 - hidden");
  walk("a sample marked elsewhere");
  // Preset 6 has no mark from the seed, so this inserts a starred one, which must bring it to the
  // front of the lists it is in.
  h.writer.conn().exec("INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at) VALUES "
                       "('preset', 6, 1, 0, 0) ON CONFLICT DO UPDATE SET starred = 1 - starred");
  walk("starred elsewhere");
}

}  // namespace

// Counts presets per shown tag, using presets 1 to 7 from the page tests with a few more tags. A
// preset takes part just if a project that counts uses it.
TEST(PresetTagCounts, ShownTagsOfPresetsInListedProjects) {
  auto lib = fresh();
  seed_presets(lib);
  // Preset 3 shows an engine tag that sorts after "lead" in the vocabulary;
  // preset 1 also shows a second own tag; preset 5 is used only by a missing project.
  lib.conn().exec(R"(
INSERT INTO preset_tags(entity_key, origin, slug, tier, ord, computed_at) VALUES
  ('k3', 'engine', 'pad', 'word', 0, 0), ('k3', 'engine', 'lead', 'word', 1, 0), ('k1', 'user', 'airy', 'user', 1, 0),
  ('k5', 'engine', 'bass', 'word', 0, 0), ('k6', 'user', '', 'user', 0, 0);
)");
  const auto counts = library::preset_tags::tag_counts(lib).value();
  std::vector<std::string> slugs;
  for (const auto& c : counts) slugs.push_back(c.slug);
  // Vocabulary tags in their order, then the others by slug; the user's tags of
  // preset 1 hide its engine tag "keys", and the empty own tag is never shown.
  EXPECT_EQ(slugs, (std::vector<std::string>{"lead", "pad", "airy", "warm"}));
  // Presets 2 and 3 both show "lead", so the count is 2. It belongs to the vocabulary and
  // therefore has a label of its own.
  EXPECT_EQ(counts[0], (library::preset_tags::TagCount{"lead", "Lead", 2, true}));
  EXPECT_FALSE(counts[2].vocabulary);
  // Preset 1 is used in two projects, yet "warm" counts 1: presets are counted here, not uses.
  EXPECT_EQ(counts[3].count, 1);
}

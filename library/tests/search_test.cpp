// Cross-kind search and the plug-ins page over small seeded libraries.
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <map>
#include <set>
#include <tuple>

#include "fixtures.hpp"
#include "testing/temp_dir.hpp"
#include "library/store/interrupt.hpp"
#include "library/marks/notes.hpp"
#include "library/query/meta.hpp"
#include "library/rank/rank.hpp"
#include "library/search/search.hpp"
#include "library/search/rank.hpp"

namespace {

using library::Library;
namespace s = library::search;
namespace r = library::rank;

// The Library is moved out of the result, so the caller owns it and each test works on a database
// of its own. Rows written by one test cannot reach another, which lets the tests reuse the same
// small ids.
Library fresh() {
  auto lib = Library::in_memory();
  EXPECT_TRUE(lib);
  return std::move(*lib);
}

// The exact counts in the tests rest on these rows. Of the samples with "kick" in their name, 3 is
// used only by a missing project and 4 is hidden, which leaves 1, 6 and 7. Samples 6 and 7 differ
// where "%" and "_" would act as wildcards, and 2 and 5 differ in whether the folder is spelled
// "cafe". Another row with "kick" in its name shifts the totals of several tests at once.
void seed(Library& lib) {
  lib.conn().exec(R"(
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, tempo) VALUES
  (1, '/Users/a/Music/Beats/Kick Drum', 'Kick Drum', 'ok', 0, '0.1.0', 127.46),
  (2, '/Users/a/Music/Beats/Hidden Kick', 'Hidden Kick', 'ok', 0, '0.1.0', 0),
  (3, '/m/gone', 'gone', 'missing', 0, '0.1.0', NULL);
INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at) VALUES
  ('project', 2, 0, 1, 0), ('sample', 4, 0, 1, 0);
INSERT INTO plugins(id, dev_identifier, name, vendor, format) VALUES
  (1, 'd1', 'Kick Synth', 'Acme', 'au'), (2, 'd2', 'Drum Buss', NULL, 'native');
INSERT INTO samples(id, identity, file_name, resolved_path) VALUES
  (1, 's1', 'kick 01.wav', '/S/Drums/kick 01.wav'), (2, 's2', 'Café Loop.wav', '/S/Loops/Café Loop.wav'),
  (3, 's3', 'kick only missing.wav', NULL), (4, 's4', 'kick hidden.wav', NULL),
  (5, 's5', 'Café Two.wav', '/S/cafe/Café Two.wav'), (6, 's6', '100%_kick.wav', NULL), (7, 's7', '100x kick.wav', NULL);
INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES
  (1, 1, 'clip', 1, 'x'), (2, 1, 'clip', 1, 'x'), (3, 3, 'clip', 1, 'x'), (4, 1, 'clip', 1, 'x'), (5, 1, 'clip', 1, 'x'),
  (6, 1, 'clip', 1, 'x'), (7, 1, 'clip', 1, 'x');
INSERT INTO presets(id, identity, name, kind, source, name_source, confidence, preset_form, plugin_family) VALUES
  (1, 'p1', 'Kick Tight', 'device', 'user', 'file', 1, 'default', NULL),
  (2, 'p2', 'Kick Serum', 'plugin', 'other', 'state', 1, 'plugin', 'serum2');
INSERT INTO playlists(id, kind, name, created_at, updated_at) VALUES (1, 'sample', 'kick picks', 0, 0), (2, 'project', 'kick empty', 0, 0);
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at) VALUES (1, 1, 's1', 'x', 0, 0);
)");
}

// The pointer leads into the vector passed in, so it holds only until that vector is assigned
// again; tests that search twice into the same variable call this again. A kind without a group
// gives nullptr, which callers check before they read hits.
const s::SearchGroup* group(const std::vector<s::SearchGroup>& gs, s::SearchKind k) {
  for (const auto& g : gs)
    if (g.kind == k) return &g;
  return nullptr;
}

// Pure functions only, so no library is opened. The expected scores are written as sums where that
// shows the parts: a base for the kind of match, plus usage and star, less the length of the name.
TEST(SearchText, QueriesScoresAndLabels) {
  // Runs of blanks, tabs included, separate words and leave no empty term behind. Each word is
  // quoted and then starred, so the index reads it as literal text that a token may begin with.
  EXPECT_EQ(s::fts_prefix_query("  kick  \t drum "), "\"kick\"* \"drum\"*");
  // A quote inside a word is doubled, which is how a quoted full-text string holds one: 12"
  // becomes "12""" with the star after it. Left single, it would end the string early and make the
  // rest query syntax.
  EXPECT_EQ(s::fts_prefix_query("12\" vinyl"), "\"12\"\"\"* \"vinyl\"*");
  // U+3000, the ideographic space, counts as a blank too, so text made of it has no words and
  // gives an empty query rather than a term that matches nothing.
  EXPECT_EQ(s::fts_prefix_query(" \u3000 "), "");
  // A NUL separates words; it never reaches the query.
  EXPECT_EQ(s::fts_prefix_query(std::string("kick\0drum\0", 10)), "\"kick\"* \"drum\"*");
  EXPECT_EQ(s::fts_prefix_query(std::string(1, '\0')), "");
  // The backslash is itself escaped, along with the two wildcards. Without that, a typed backslash
  // would act as the escape of whatever follows it, since the clause names it as the ESCAPE
  // character.
  EXPECT_EQ(s::like_pattern("a\\b%c_d"), "%a\\\\b\\%c\\_d%");
  // The last argument is the number of the first parameter, so two words from 3 take ?3 and ?4.
  // The column is written with the alias x, which a statement using this clause must give to its
  // table.
  EXPECT_EQ(s::like_clause("name", 2, 3), "x.name LIKE ?3 ESCAPE '\\' AND x.name LIKE ?4 ESCAPE '\\'");
  EXPECT_EQ(s::like_clause("name", 0, 1), "");

  using s::rank::score;
  // The value equals 700 + 3 - 9: 700 is the mean of 800 for the word that begins the name and 600
  // for the one that begins a later word, 3 is the usage and 9 the length. Ignoring case the texts
  // are equal, yet the base of 1000 seen for "kick" is not what comes out here.
  EXPECT_EQ(score("kick drum", "Kick Drum", "", 3, false), 694);
  EXPECT_EQ(score("kick", "kick", "", 0, false), 1000 - 4);
  // A capital after a small letter starts a word, so "drum" in "kickDrum" gets the base of 600. A
  // letter after a digit does not: "kick" in "808Kick" below gets only the 400 of a match inside a
  // word.
  EXPECT_EQ(score("drum", "kickDrum", "", 0, false), 600 - 8);
  EXPECT_EQ(score("kick", "808Kick", "", 0, false), 400 - 7);
  // The word is found only in the second text, for a base of 200. Usage of 500 adds no more than
  // 100, the star adds 50, and the length taken off is that of the name, 4, not of the path.
  EXPECT_EQ(score("beats", "Kick", "/x/Beats/y", 500, true), 200 + 100 + 50 - 4);
  EXPECT_EQ(score("snare", "Kick", "/x", 0, false), std::nullopt);
  // Case is folded outside ASCII as well, and the length is counted in characters: "été chaud" has
  // 9 of them but 11 bytes. A negative usage adds nothing rather than lowering the score.
  EXPECT_EQ(score("ÉTÉ", "été chaud", "", -5, false), 800 - 9);
  // The deduction for length stops at 120, so a name of 200 characters still scores 680 and a very
  // long name cannot sink below weaker kinds of match on its length alone.
  EXPECT_EQ(score("x", std::string(200, 'x'), "", 0, false), 800 - 120);

  EXPECT_EQ(s::bpm_label(120.0), "120 BPM");
  // Tempos are rounded to one decimal, so 127.46 reads 127.5, while a whole tempo drops the
  // decimal altogether. Zero, negative and absent tempos give no label, so a project without a
  // usable tempo shows none.
  EXPECT_EQ(s::bpm_label(127.46), "127.5 BPM");
  EXPECT_EQ(s::bpm_label(0.0), std::nullopt);
  EXPECT_EQ(s::bpm_label(-3.0), std::nullopt);
  EXPECT_EQ(s::bpm_label(std::nullopt), std::nullopt);
  EXPECT_EQ(s::title_case("sample"), "Sample");
  // Upper case may be longer than the letter it replaces: "ß" becomes "SS", so the first character
  // cannot be changed in place.
  EXPECT_EQ(s::title_case("ßx"), "SSx");
  EXPECT_EQ(s::title_case(""), "");
  EXPECT_EQ(s::parent_folder("/Users/a/Music/Beats/Song Project"), "Beats");
  EXPECT_EQ(s::parent_folder("/Song"), "");
  // Each of the two bytes that are not UTF-8 gets a replacement character of its own, so a folder
  // name from the disk is always valid text once it is shown.
  EXPECT_EQ(s::parent_folder("/a/\xff\xfe/x.wav"), "\xEF\xBF\xBD\xEF\xBF\xBD");

  std::vector<s::SearchHit> hits(4);
  // The values are given by position: the id is the first number and the score the second. A field
  // added or moved in SearchHit changes what these rows mean, possibly without a compile error.
  hits[0] = {"beta", "", {}, {}, 1, 10, false, s::SearchKind::sample};
  hits[1] = {"Alpha", "", {}, {}, 5, 10, false, s::SearchKind::sample};
  hits[2] = {"alpha", "", {}, {}, 2, 10, false, s::SearchKind::sample};
  hits[3] = {"zzz", "", {}, {}, 9, 11, false, s::SearchKind::sample};
  // Score 11 puts id 9 first although its name sorts last. The three at 10 go by name without
  // regard to case, and "Alpha" and "alpha" tie there, so the lower id 2 comes before 5. A
  // comparison by bytes would put 5 first.
  s::rank::sort_by_score(hits);
  EXPECT_EQ(hits[0].id, 9);
  EXPECT_EQ(hits[1].id, 2);
  EXPECT_EQ(hits[2].id, 5);
  EXPECT_EQ(hits[3].id, 1);
}

TEST(Search, GroupsHitsTotalsAndExclusions) {
  auto lib = fresh();
  seed(lib);
  // Blank text is not an error: the call succeeds with no groups, which a caller can tell apart
  // from a failed search.
  EXPECT_TRUE(s::search_within(lib, "   ", 5).value().empty());
  // Text with a NUL searches its words as if the NUL were a blank.
  const auto with_nul = s::search_within(lib, std::string("kick\0", 5), 5);
  ASSERT_TRUE(with_nul) << with_nul.error().message();
  EXPECT_EQ(with_nul->size(), s::search_within(lib, "kick", 5)->size());
  EXPECT_TRUE(s::search_within(lib, std::string(3, '\0'), 5).value().empty());

  auto gs = s::search_within(lib, "kick", 5).value();
  const auto* projects = group(gs, s::SearchKind::project);
  ASSERT_TRUE(projects);
  ASSERT_EQ(projects->hits.size(), 1u);  // the hidden project is left out
  EXPECT_EQ(projects->hits[0].subtitle, "Beats");
  EXPECT_EQ(projects->hits[0].detail, "127.5 BPM");
  EXPECT_EQ(projects->total, 1);
  const auto* plugins = group(gs, s::SearchKind::plugin);
  ASSERT_TRUE(plugins);
  EXPECT_EQ(plugins->hits[0].detail, "AU");
  const auto* samples = group(gs, s::SearchKind::sample);
  ASSERT_TRUE(samples);
  // Samples 3 and 4 also have "kick" in their names but must stay out, one for lack of a present
  // project and the other for its hidden mark. The total of 3 below has to leave them out as well,
  // so hits and total agree.
  for (const auto& h : samples->hits) EXPECT_TRUE(h.id == 1 || h.id == 6 || h.id == 7) << h.id;
  EXPECT_EQ(samples->total, 3);
  const auto* presets = group(gs, s::SearchKind::preset);
  ASSERT_TRUE(presets);
  ASSERT_EQ(presets->hits.size(), 2u);
  // The loop goes by id so that it does not depend on which preset scores higher. Preset 1 is a
  // user's own default and gets both the flag and the label; preset 2 takes its subtitle from the
  // plug-in family and has no detail, since its source is "other".
  for (const auto& h : presets->hits) {
    if (h.id == 1) {
      EXPECT_TRUE(h.edited_default);
      EXPECT_EQ(h.detail, "User");
    } else {
      EXPECT_EQ(h.subtitle, "Serum 2");
      EXPECT_EQ(h.detail, std::nullopt);
    }
  }
  const auto* playlists = group(gs, s::SearchKind::playlist);
  ASSERT_TRUE(playlists);
  ASSERT_EQ(playlists->hits.size(), 2u);
  for (const auto& h : playlists->hits) EXPECT_EQ(h.detail, h.id == 1 ? "1 item" : "0 items");
  // Groups come in the order of their best hit, not in a fixed order of kinds. Comparing the front
  // hits is enough because the hits of a group are sorted by score themselves.
  for (std::size_t i = 1; i < gs.size(); ++i) EXPECT_GE(gs[i - 1].hits.front().score, gs[i].hits.front().score);

  // The setting is stored in the library and read by the search, so no argument changes between
  // the two calls. It brings back hidden project 2 in both the hits and the total.
  ASSERT_TRUE(library::query::set_meta(lib, "show_hidden_projects", "on"));
  gs = s::search_within(lib, "kick", 5).value();
  EXPECT_EQ(group(gs, s::SearchKind::project)->hits.size(), 2u);
  EXPECT_EQ(group(gs, s::SearchKind::project)->total, 2);

  // Folded diacritics: the index finds "Café" for "cafe", the score keeps it only when the path says cafe.
  gs = s::search_within(lib, "cafe", 5).value();
  const auto* cafe = group(gs, s::SearchKind::sample);
  ASSERT_TRUE(cafe);
  // Samples 2 and 5 both fold to "cafe" in the index. Only 5 lies in a folder spelled that way, so
  // 2 gets no score and is dropped after the full-text step.
  ASSERT_EQ(cafe->hits.size(), 1u);
  EXPECT_EQ(cafe->hits[0].id, 5);

  // "%" and "_" match literally in the top-up and the totals.
  gs = s::search_within(lib, "100%_", 5).value();
  const auto* literal = group(gs, s::SearchKind::sample);
  ASSERT_TRUE(literal);
  ASSERT_EQ(literal->hits.size(), 1u);
  EXPECT_EQ(literal->hits[0].id, 6);
  // The total counts full-text matches too: the index reads "100%_" as the term 100, which "100x" begins with.
  EXPECT_EQ(literal->total, 2);
}

// The totals are counted from id lists read beforehand (full-text matches,
// hidden marks, present projects); they must count exactly what the plain
// statement counts with a lookup per row, for every kind, visibility setting
// and kind of word, over dense ids (kept as bitmaps) and sparse ones.
void expect_totals_match_per_row_lookups(Library& lib, const std::string& fixture) {
  // Playlists have neither a full-text table nor marks, hence the two null pointers. The code
  // below must take its playlist branch before it formats or binds anything from these fields.
  const struct {
    s::SearchKind kind;
    const char *table, *fts, *column, *type;
  } kinds[] = {{s::SearchKind::project, "projects", "projects_fts", "name", "project"},
               {s::SearchKind::plugin, "plugins", "plugins_fts", "name", "plugin"},
               {s::SearchKind::sample, "samples", "samples_fts", "file_name", "sample"},
               {s::SearchKind::preset, "presets", "presets_fts", "name", "preset"},
               {s::SearchKind::playlist, "playlists", nullptr, "name", nullptr}};
  // The setting matters only to projects, but the other kinds are run with both values too, to
  // show that it does not leak into their totals. The texts mix one-letter words, wildcards,
  // quotes, a backslash and letters outside ASCII, where the index and LIKE tend to disagree.
  for (bool shown : {false, true})
    for (const auto& k : kinds)
      for (const char* text : {"kick", "k", "K", "caf", "Café", "é", "drum kick", "100%", "%", "_", "100%_", "\"",
                               "12\"", "\\", "ß", "日本", "loop", "o", "zzz", "kick.wav", "CAFÉ", "34", "x K"}) {
        // The full-text query and the LIKE patterns are made from the same text by the search's
        // own helpers, so what is under test is how the rows are counted, not how the words are
        // split.
        const auto fts = s::fts_prefix_query(text);
        std::vector<std::string> likes;
        for (const auto& w : s::words(text)) likes.push_back(s::like_pattern(w));
        std::string sql;
        if (k.kind == s::SearchKind::playlist) {
          // The clause must not be empty, or the statement would hold "()" and fail to compile.
          // Each text in the list has at least one character that is not blank.
          sql = fmt::format("SELECT count(*) FROM playlists x WHERE ({})", s::like_clause(k.column, likes.size(), 1));
        } else {
          std::string extra;
          // Only projects with the setting on escape this condition. It asks for hidden = 1
          // exactly, so a mark with another value, such as the 2 given to sample 7 later on, does
          // not hide its row.
          if (k.kind != s::SearchKind::project || !shown)
            extra = fmt::format(
                " AND NOT EXISTS (SELECT 1 FROM user_marks h WHERE h.entity_type = '{}' AND h.entity_id = x.id AND "
                "h.hidden = 1)",
                k.type);
          // A sample counts as present when a project that is "ok" or "cloud_only" uses it, or
          // when a sample folder holds it. Uses by missing or failed projects alone are not
          // enough.
          if (k.kind == s::SearchKind::sample)
            extra += " AND (EXISTS (SELECT 1 FROM sample_uses u JOIN projects p ON p.id = u.project_id WHERE "
                     "u.sample_id = x.id AND p.status IN ('ok', 'cloud_only')) OR EXISTS (SELECT 1 FROM "
                     "sample_folder_files ff WHERE ff.sample_id = x.id))";
          // A row counts once even when both the index and LIKE find it, which is why the two are
          // joined by OR in one statement and not counted apart. The filters stand outside the
          // parentheses and so bind both ways of matching.
          sql = fmt::format("SELECT count(*) FROM {0} x WHERE (x.id IN (SELECT rowid FROM {1} WHERE {1} MATCH ?1) OR "
                            "({2})){3}",
                            k.table, k.fts, s::like_clause(k.column, likes.size(), 2), extra);
        }
        SQLite::Statement q(lib.conn(), sql);
        // Parameters must be bound in the order the clauses number them: ?1 is the full-text query
        // and the patterns start at ?2, except for playlists, whose patterns start at ?1.
        int at = 1;
        if (k.kind != s::SearchKind::playlist) q.bind(at++, fts);
        for (const auto& l : likes) q.bind(at++, l);
        q.executeStep();
        const auto counted = s::total_for(lib, k.kind, fts, likes, shown);
        // A failed ASSERT returns from this helper only, and the calling test goes on to its next
        // fixture. The message therefore carries the fixture, the table and the text.
        ASSERT_TRUE(counted) << fixture << ": " << k.table << " '" << text << "': " << counted.error().to_string();
        const auto total = *counted;
        EXPECT_EQ(total, q.getColumn(0).getInt64()) << fixture << ": " << k.table << " '" << text << "' shown " << shown;
        // A group's total, also where the candidates and the top-up read every
        // matching row and it is taken from their count.
        for (std::uint64_t per_group : {0u, 1u, 5u, 50u}) {
          const auto found = s::search_kind(lib, k.kind, text, per_group, shown);
          ASSERT_TRUE(found) << fixture << ": group " << k.table << " '" << text << "': " << found.error().to_string();
          const auto& g = *found;
          // No group means the kind has nothing to show, so there is no total to compare. A group
          // may still come with no hits, as happens with a limit of 0, and then its total is
          // checked.
          if (!g) continue;
          // Playlists are read by one limited statement and report no more than the hits they
          // return, so the count is capped by the hits here. Other kinds report the full count
          // whatever the limit.
          const auto want = k.kind == s::SearchKind::playlist
                                ? std::min<std::int64_t>(total, static_cast<std::int64_t>(g->hits.size()))
                                : total;
          EXPECT_EQ(g->total, want) << fixture << ": group " << k.table << " '" << text << "' shown " << shown
                                    << " per group " << per_group;
        }
      }
}

// One library grows through three stages, and the same comparison runs after each. The order
// matters: the first run needs a library without plug-in or preset marks, and the rows with far
// ids must come last, as they end the dense case for good.
TEST(Search, TotalsMatchPerRowLookups) {
  auto lib = fresh();
  seed(lib);
  expect_totals_match_per_row_lookups(lib, "no plug-in or preset marks");
  // Marks of every kind (some of rows that do not exist, one hidden with a
  // value other than 1), a sample only a missing project uses, one only in a
  // sample folder, one used by no project at all, and uses of a project row
  // that is gone.
  lib.conn().exec(R"(
INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at) VALUES
  ('plugin', 1, 0, 1, 0), ('preset', 2, 1, 0, 0), ('preset', 1, 0, 1, 0), ('sample', 1, 1, 0, 0),
  ('project', 1, 0, 0, 0), ('plugin', 99, 0, 1, 0), ('sample', 7, 0, 2, 0), ('project', 3, 0, 1, 0);
INSERT INTO samples(id, identity, file_name, resolved_path) VALUES
  (8, 's8', 'Kick folder.wav', '/S/f/Kick folder.wav'), (9, 's9', 'kick unused.wav', NULL),
  (10, 's10', 'KICK cloud 12".wav', NULL), (11, 's11', 'kick orphan use.wav', NULL), (12, 's12', 'LOOPKICK.wav', NULL);
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES
  (4, '/m/cloud', 'Cloud Kick', 'cloud_only', 0, '0.1.0'), (5, '/m/err', 'Broken kick', 'error', 0, '0.1.0');
INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) VALUES (8, '/S', '/S/f/Kick folder.wav', 1, 1, 1);
INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES
  (10, 4, 'clip', 1, 'x'), (10, 5, 'clip', 1, 'x'), (12, 5, 'clip', 1, 'x'), (12, 3, 'clip', 1, 'x');
PRAGMA foreign_keys = OFF;
INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES (11, 77, 'clip', 1, 'x');
PRAGMA foreign_keys = ON;
)");
  // Names LIKE reads in its own way: a blob (never matched, in this build),
  // a number (read as its text), a NUL byte (the text ends there), letters
  // outside ASCII (compared with their case).
  lib.conn().exec(R"(
INSERT INTO samples(id, identity, file_name, resolved_path) VALUES
  (13, 's13', CAST('xkickx blob.wav' AS BLOB), NULL), (14, 's14', 1234, NULL),
  (15, 's15', 'snare' || char(0) || ' kick.wav', NULL), (16, 's16', 'CAFÉ KICK.wav', NULL);
INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) VALUES
  (13, '/S', '/S/13', 1, 1, 1), (14, '/S', '/S/14', 1, 1, 1), (15, '/S', '/S/15', 1, 1, 1), (16, '/S', '/S/16', 1, 1, 1);
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES
  (7, '/m/num', 340, 'ok', 0, '0.1.0');
)");
  // Among the new samples, 10 counts through its cloud-only project although a failed one uses it
  // too, and 12 does not, being used only by a failed and a missing project. Sample 11 is used by
  // project 77, which has no row, so it does not count either.
  expect_totals_match_per_row_lookups(lib, "dense ids");
  // Ids far apart: the lists are searched rather than kept as bitmaps.
  lib.conn().exec(R"(
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES
  (9000000000000, '/far/kick', 'Far kick', 'ok', 0, '0.1.0'), (-5, '/neg/kick', 'Negative kick', 'missing', 0, '0.1.0');
INSERT INTO samples(id, identity, file_name, resolved_path) VALUES
  (8000000000000, 's-far', 'far kick.wav', NULL), (-3, 's-neg', 'negative loop.wav', NULL),
  (8000000000001, 's-far2', 'far loop 100%_.wav', NULL);
INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES
  (8000000000000, 9000000000000, 'clip', 1, 'x'), (-3, -5, 'clip', 1, 'x'), (8000000000001, -5, 'clip', 1, 'x'),
  (8000000000001, 9000000000000, 'clip', 1, 'x');
INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at) VALUES
  ('sample', 8000000000001, 0, 1, 0), ('project', 9000000000000, 0, 1, 0), ('sample', -3, 0, 1, 0);
)");
  // Ids now run from -5 to 9000000000000. One bit for each id in that range would take over a
  // terabyte, and an id cut to 32 bits or taken as unsigned would miss its row in a list.
  expect_totals_match_per_row_lookups(lib, "sparse ids");
}

// Names the full-text index finds although they are not stored as text (a
// blob, a number) are shown as SQLite's text conversion shows them, with
// bytes that are not UTF-8 replaced, and counted in the totals.
TEST(Search, NamesStoredAsBlobsOrNumbersAreShownAsText) {
  auto lib = fresh();
  seed(lib);
  lib.conn().exec(R"(
INSERT INTO samples(id, identity, file_name, resolved_path) VALUES
  (30, 's30', CAST('Blobby Kick.wav' AS BLOB), CAST('/S/Blobby Kick.wav' AS BLOB)),
  (31, 's31', x'426C6F62627920FF204861742E776176', NULL);
INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) VALUES
  (30, '/S', '/S/30', 1, 1, 1), (31, '/S', '/S/31', 1, 1, 1);
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES
  (40, '/m/4040', 4040, 'ok', 0, '0.1.0');
)");
  const auto blob = s::search_kind(lib, s::SearchKind::sample, "blobby", 10, false).value();
  ASSERT_TRUE(blob);
  // Keyed by id, the comparison does not depend on how the two hits rank against each other.
  std::map<std::int64_t, std::pair<std::string, std::optional<std::string>>> shown;
  for (const auto& h : blob->hits) shown[h.id] = {h.title, h.reveal_path};
  using Shown = decltype(shown)::mapped_type;
  // The path of 30 is a blob as well and must come out as the same plain text. The path of 31 is
  // NULL and stays absent, not an empty string that could be taken for a path to reveal.
  EXPECT_EQ(shown, (decltype(shown){{30, Shown{"Blobby Kick.wav", "/S/Blobby Kick.wav"}},
                                    {31, Shown{"Blobby \xEF\xBF\xBD Hat.wav", std::nullopt}}}));
  EXPECT_EQ(blob->total, 2);
  const auto number = s::search_kind(lib, s::SearchKind::project, "4040", 10, false).value();
  ASSERT_TRUE(number);
  ASSERT_EQ(number->hits.size(), 1u);
  EXPECT_EQ(number->hits[0].title, "4040");
  EXPECT_EQ(number->hits[0].subtitle, "m");
}

// The present samples are kept on the handle: a write from this connection or
// another one that makes a sample present or not is seen by the next search.
TEST(Search, PresentSamplesFollowWrites) {
  // A library in a file is needed here, because an in-memory one belongs to a single connection
  // and the second handle could not write to it.
  testing_support::TempDir dir;
  auto lib = Library::open(dir / "library.db").value();
  auto other = Library::open(dir / "library.db").value();
  seed(lib);
  // Every call checks two readings against each other: the ids the search returns and the number
  // total_for counts. The limit of 50 is far above the few rows seeded, so the ids are complete.
  // Each step must leave at least one match, since the group is read without a check.
  const auto found = [&] {
    const auto g = s::search_kind(lib, s::SearchKind::sample, "kick", 50, false).value();
    std::set<std::int64_t> ids;
    for (const auto& h : g->hits) ids.insert(h.id);
    const auto total = s::total_for(lib, s::SearchKind::sample, s::fts_prefix_query("kick"), {s::like_pattern("kick")},
                                    false).value();
    EXPECT_EQ(total, static_cast<std::int64_t>(ids.size()));
    return ids;
  };
  // This first search also fills what the handle keeps. Without it the writes below would meet a
  // handle with nothing to go stale, and the test would prove little.
  EXPECT_EQ(found(), (std::set<std::int64_t>{1, 6, 7}));
  // Sample 3 is used only by project 3, so a change to a project's row, with no sample touched,
  // has to bring it in.
  other.conn().exec("UPDATE projects SET status = 'cloud_only' WHERE id = 3");
  EXPECT_EQ(found(), (std::set<std::int64_t>{1, 3, 6, 7}));
  // Sample 6 loses its only use and drops out, then returns through a sample folder in the next
  // write. Either source of presence must be followed on its own.
  lib.conn().exec("DELETE FROM sample_uses WHERE sample_id = 6");
  EXPECT_EQ(found(), (std::set<std::int64_t>{1, 3, 7}));
  other.conn().exec("INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) VALUES (6, "
                    "'/S', '/S/100%_kick.wav', 1, 1, 1)");
  EXPECT_EQ(found(), (std::set<std::int64_t>{1, 3, 6, 7}));
  // Names are kept on the handle too: renames from either connection, one
  // found by the full-text index no more but still by LIKE, are seen.
  other.conn().exec("UPDATE samples SET file_name = 'snare.wav' WHERE id = 7");
  EXPECT_EQ(found(), (std::set<std::int64_t>{1, 3, 6}));
  // No word of "mykick.wav" begins with "kick", so the index does not find the new name and only
  // LIKE brings sample 7 back.
  lib.conn().exec("UPDATE samples SET file_name = 'mykick.wav' WHERE id = 7");
  EXPECT_EQ(found(), (std::set<std::int64_t>{1, 3, 6, 7}));
  // The row alone does not make sample 20 present; the folder entry in the next statement does.
  // Only after both writes is it expected in the result.
  other.conn().exec("INSERT INTO samples(id, identity, file_name) VALUES (20, 's20', 'bigkick.wav')");
  other.conn().exec("INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) VALUES (20, "
                    "'/S', '/S/bigkick.wav', 1, 1, 1)");
  EXPECT_EQ(found(), (std::set<std::int64_t>{1, 3, 6, 7, 20}));
}

// The first `n` hits of a kind as the ranked join of every full-text match
// with its row and mark gives them (the best 200 by rank, ties in the index's
// row order), scored and ordered.
std::vector<s::SearchHit> plain_hits(Library& lib, s::SearchKind kind, const std::string& text, bool hidden_shown,
                                     std::size_t n) {
  // Hidden marks and presence are tested inside the ranked statement, before its LIMIT. Filtering
  // the 200 best matches afterwards would leave fewer candidates and miss rows ranked just below
  // them.
  std::string sql;
  if (kind == s::SearchKind::sample)
    sql = "SELECT x.id, x.file_name, COALESCE(x.resolved_path, ''), (SELECT count(DISTINCT u.project_id) FROM "
          "sample_uses u WHERE u.sample_id = x.id), COALESCE(m.starred, 0) FROM samples_fts f JOIN samples x ON x.id = "
          "f.rowid LEFT JOIN user_marks m ON m.entity_type = 'sample' AND m.entity_id = x.id WHERE samples_fts MATCH ?1 "
          "AND COALESCE(m.hidden, 0) = 0 AND (EXISTS (SELECT 1 FROM sample_uses u JOIN projects p ON p.id = "
          "u.project_id WHERE u.sample_id = x.id AND p.status IN ('ok', 'cloud_only')) OR EXISTS (SELECT 1 FROM "
          "sample_folder_files ff WHERE ff.sample_id = x.id)) ORDER BY rank LIMIT 200";
  else
    sql = fmt::format(
        "SELECT x.id, x.name, x.root_path, 1, COALESCE(m.starred, 0) FROM projects_fts f JOIN projects x ON x.id = "
        "f.rowid LEFT JOIN user_marks m ON m.entity_type = 'project' AND m.entity_id = x.id WHERE projects_fts MATCH "
        "?1{} ORDER BY rank LIMIT 200",
        hidden_shown ? "" : " AND NOT EXISTS (SELECT 1 FROM user_marks h WHERE h.entity_type = 'project' AND "
                            "h.entity_id = x.id AND h.hidden = 1)");
  SQLite::Statement q(lib.conn(), sql);
  q.bind(1, s::fts_prefix_query(text));
  std::vector<s::SearchHit> out;
  while (q.executeStep()) {
    // The columns are in the order the score takes them: name, second text, usage, star. For
    // samples the usage counts distinct projects of whatever status, missing ones included; for
    // projects it is fixed at 1.
    const auto sc = s::rank::score(text, q.getColumn(1).getString(), q.getColumn(2).getString(),
                                   q.getColumn(3).getInt64(), q.getColumn(4).getInt64() != 0);
    if (!sc) continue;
    s::SearchHit h;
    h.title = q.getColumn(1).getString();
    h.id = q.getColumn(0).getInt64();
    h.score = *sc;
    out.push_back(h);
  }
  // A full 200 proves both that the limit cut the matches and that each candidate got a score.
  // With fewer, the comparison could pass without testing which rows are chosen.
  EXPECT_EQ(out.size(), 200u) << "the case needs more matches than candidates";
  // Sorting has to come before the cut: the rows arrive in the index's rank order, and the first n
  // of those are not the n with the best scores.
  s::rank::sort_by_score(out);
  if (out.size() > n) out.resize(n);
  return out;
}

void expect_plain_hits(Library& lib, s::SearchKind kind, const std::string& text, bool hidden_shown,
                       const std::string& what) {
  // Both sides are cut to 50 hits from 200 candidates, so a wrong candidate shows only if it
  // changes those 50. The size check before the loop is what allows reading both lists by the same
  // index.
  const auto want = plain_hits(lib, kind, text, hidden_shown, 50);
  const auto got = s::search_kind(lib, kind, text, 50, hidden_shown);
  ASSERT_TRUE(got) << got.error().to_string() << what;
  ASSERT_TRUE(*got) << what;
  ASSERT_EQ((*got)->hits.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*got)->hits[i].id, want[i].id) << what << " " << i;
    EXPECT_EQ((*got)->hits[i].score, want[i].score) << what << " " << i;
  }
}

// Matches in a few groups of equal rank, with the 200th candidate inside a
// group; samples and projects with stars, hidden marks and (samples) uses by
// projects that count or not.
void seed_ranked(Library& lib) {
  // Use by project 1 + id % 3 decides presence. Sample 4 goes to missing project 2 and is absent;
  // sample 10 goes there too but, as a multiple of 5, is also used by project 1 and counts. Sample
  // 7 has no use at all. Both kinds must keep more than 200 admitted matches, which plain_hits
  // expects.
  lib.conn().exec(R"(
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES
  (1, '/p1', 'p1', 'ok', 0, '0.1.0'), (2, '/p2', 'p2', 'missing', 0, '0.1.0'), (3, '/p3', 'p3', 'cloud_only', 0, '0.1.0');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 480)
INSERT INTO samples(id, identity, file_name, resolved_path) SELECT i, 's' || i,
  CASE i % 4 WHEN 0 THEN 'kick ' || i || '.wav' WHEN 1 THEN 'big kick kick ' || i || '.wav'
  WHEN 2 THEN 'kick loop with a long tail ' || i || '.wav' ELSE 'kicks ' || i || '.wav' END, '/s/kick/' || i FROM n;
INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method)
  SELECT id, 1 + id % 3, 'c', 1, 'x' FROM samples WHERE id % 7 <> 0;
INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method)
  SELECT id, 1, 'c', 1, 'x' FROM samples WHERE id % 5 = 0;
INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at)
  SELECT 'sample', id, id % 2, id % 11 = 0, 0 FROM samples WHERE id % 3 = 0;
WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < 330)
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) SELECT i,
  '/m/' || CASE i % 3 WHEN 0 THEN 'drum' ELSE 'keys' END || '/' || i,
  CASE i % 3 WHEN 0 THEN 'Drum Kick ' || i WHEN 1 THEN 'Kick ' || i ELSE 'kick kick ' || i END, 'ok', 0, '0.1.0' FROM n;
INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at)
  SELECT 'project', id, id % 4 = 0, id % 13 = 0, 0 FROM projects WHERE id >= 10 AND id % 2 = 0;
)");
}

// More full-text matches than the 200 candidates: the hits are those of the
// ranked join that selects every column itself, scored and ordered.
TEST(Search, CandidatesAreTheBestRankedMatches) {
  auto lib = fresh();
  seed_ranked(lib);
  expect_plain_hits(lib, s::SearchKind::sample, "kick", false, "samples");
  // Projects are checked with the setting off and on, because hidden rows change which matches
  // make up the best 200. Hidden samples are left out either way, so one run is enough for them.
  for (bool shown : {false, true}) expect_plain_hits(lib, s::SearchKind::project, "kick", shown, "projects");
  // The same through the search of every kind.
  const auto gs = s::search_within(lib, "kick", 50).value();
  const auto* samples = group(gs, s::SearchKind::sample);
  ASSERT_NE(samples, nullptr);
  const auto want = plain_hits(lib, s::SearchKind::sample, "kick", false, 50);
  ASSERT_EQ(samples->hits.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(samples->hits[i].id, want[i].id) << i;
}

// The rows a search may find are kept on the handle: hidden marks, presence
// and rows changed by this connection or another one are seen at once.
TEST(Search, CandidatesFollowWrites) {
  testing_support::TempDir dir;
  auto lib = Library::open(dir / "library.db").value();
  auto other = Library::open(dir / "library.db").value();
  seed_ranked(lib);
  // Each check compares the handle that keeps rows with statements run afresh on the same
  // connection. It also brings the kept rows up to date, so every write that follows is tested
  // against a handle filled just before.
  const auto check = [&](const std::string& what) {
    expect_plain_hits(lib, s::SearchKind::sample, "kick", false, what);
    for (bool shown : {false, true}) expect_plain_hits(lib, s::SearchKind::project, "kick", shown, what);
  };
  check("seeded");
  // The flip works both ways at once: sample 6 becomes hidden, while 66, a multiple of 11 and so
  // hidden by the seed, becomes visible. Code that only adds newly hidden rows would fail here.
  other.conn().exec("UPDATE user_marks SET hidden = 1 - hidden WHERE entity_type = 'sample' AND entity_id % 2 = 0");
  check("sample marks flipped by another connection");
  lib.conn().exec("UPDATE user_marks SET hidden = 1 WHERE entity_type = 'project' AND entity_id % 4 = 0");
  check("projects hidden here");
  // Removing a mark must show the row again, as much as clearing its flag does. Project 16 was
  // hidden by the previous step and comes back, while 12 keeps its mark and stays hidden.
  other.conn().exec("DELETE FROM user_marks WHERE entity_type = 'project' AND entity_id % 8 = 0");
  check("project marks removed by another connection");
  // Samples used only by project 2, such as 4, become present through this one row.
  lib.conn().exec("UPDATE projects SET status = 'ok' WHERE id = 2");
  check("a project now counts for samples, changed here");
  // The reverse case: sample 2 loses its only counted project and goes, while 5 stays because
  // project 1 uses it as well. Presence cannot be dropped for all the samples of a project without
  // looking at their other uses.
  other.conn().exec("UPDATE projects SET status = 'missing' WHERE id = 3");
  check("a project no longer counts, changed by another connection");
  // Sample 901 gets no folder entry and no use, so it matches the text and still must not be
  // found. Only 900 becomes a candidate.
  other.conn().exec("INSERT INTO samples(id, identity, file_name) VALUES (900, 's900', 'kick 900.wav'), "
                    "(901, 's901', 'kick 901.wav')");
  other.conn().exec("INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) VALUES "
                    "(900, '/S', '/S/900', 1, 1, 1)");
  other.conn().exec("INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES "
                    "(500, '/q/500', 'kick 500', 'ok', 0, '0.1.0')");
  check("rows added by another connection");
  lib.conn().exec("DELETE FROM samples WHERE id IN (4, 8, 12)");
  lib.conn().exec("DELETE FROM projects WHERE id IN (12, 15)");
  check("rows removed here");
  // Renames change the rows' lengths, which the rank reads from the handle.
  other.conn().exec("UPDATE samples SET file_name = 'kick kick with a much longer name than before' WHERE id % 9 = 1");
  other.conn().exec("UPDATE projects SET name = 'kick' WHERE id % 5 = 1");
  check("renamed by another connection");
  lib.conn().exec("UPDATE samples SET file_name = 'kick', resolved_path = NULL WHERE id % 10 = 3");
  lib.conn().exec("UPDATE projects SET name = 'kick of a long and winding name' WHERE id % 6 = 2");
  check("renamed here");
  // An index that names a rank of its own is ranked by the index itself.
  other.conn().exec("INSERT INTO samples_fts(samples_fts, rank) VALUES ('rank', 'bm25()')");
  // Writing to the column named after the table is how FTS5 takes a command, and it stores the
  // setting in the index, so the first handle meets it as well. bm25() is also the default rank,
  // so the expected order stays as it was and only the way to it changes.
  check("the samples' index names its rank");
}

// Usage figures count distinct projects only as far as the score uses them:
// plug-ins and samples on more projects than that score exactly as the full
// count scores them.
TEST(Search, UsageBeyondTheScoreCapScoresAsTheFullCount) {
  auto lib = fresh();
  lib.conn().exec(R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 160)
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version)
  SELECT i, '/p' || i, 'p' || i, CASE WHEN i % 9 = 0 THEN 'missing' ELSE 'ok' END, 0, '0.1.0' FROM n;
INSERT INTO plugins(id, dev_identifier, name, vendor, format) VALUES
  (1, 'd1', 'Kick Synth', 'Acme', 'vst3'), (2, 'd2', 'Kick Synth', 'Acme', 'vst3'), (3, 'd3', 'Kick Synth', 'Acme', 'vst3'),
  (4, 'd4', 'Kick Synth', 'Acme', 'vst3'), (5, 'd5', 'Kick Synth', 'Acme', 'vst3');
INSERT INTO samples(id, identity, file_name, resolved_path) VALUES
  (1, 's1', 'kick.wav', NULL), (2, 's2', 'kick.wav', NULL), (3, 's3', 'kick.wav', NULL), (4, 's4', 'kick.wav', NULL);
)");
  // Inserts `what` (selecting from i, the project, and k, 0 or 1) for projects 1 to n, twice each.
  auto twice_per_project = [&](int n, const std::string& what) {
    lib.conn().exec(fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) {} FROM "
                                "n, (SELECT 0 AS k UNION ALL SELECT 1)",
                                n, what));
  };
  // Distinct projects per plug-in and per sample.
  const std::pair<int, int> plugin_projects[] = {{1, 160}, {2, 101}, {3, 100}, {4, 99}, {5, 3}};
  for (const auto& [id, n] : plugin_projects)
    twice_per_project(n, fmt::format("INSERT INTO devices(project_id, idx, class, kind, plugin_id) SELECT i, k, "
                                     "'PluginDevice', 'plugin', {}",
                                     id));
  const std::pair<int, int> sample_projects[] = {{1, 150}, {2, 101}, {3, 100}, {4, 7}};
  for (const auto& [id, n] : sample_projects)
    twice_per_project(n, fmt::format("INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, "
                                     "resolve_method) SELECT {}, i, 'clip', 1, 'x'",
                                     id));
  const std::string text = "kick";
  const auto gs = s::search_within(lib, text, 50).value();
  for (const auto kind : {s::SearchKind::plugin, s::SearchKind::sample}) {
    const auto* g = group(gs, kind);
    ASSERT_NE(g, nullptr);
    const auto& pairs = kind == s::SearchKind::plugin ? std::vector(std::begin(plugin_projects), std::end(plugin_projects))
                                                      : std::vector(std::begin(sample_projects), std::end(sample_projects));
    ASSERT_EQ(g->hits.size(), pairs.size());
    for (const auto& h : g->hits) {
      // The expected usage includes missing projects: of the 99 that plug-in 4 is on, 11 are
      // missing, every ninth one, and the score is still that of 99.
      const auto n = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == h.id; })->second;
      // The second text must be the one the search itself scores with: the vendor for plug-ins and
      // the path for samples, which is empty here because resolved_path is NULL.
      const auto match = kind == s::SearchKind::plugin ? std::string("Acme") : std::string();
      EXPECT_EQ(h.score, s::rank::score(text, h.title, match, n, false)) << s::kind_name(kind) << " " << h.id;
    }
  }
}

// The texts hold what FTS5 would read as operators, column filters, prefix stars and grouping,
// plus quotes that could end a string. Each must be searched as plain words, so the only demand in
// the loop is that no statement fails.
TEST(Search, UserTextNeverBecomesQuerySyntax) {
  auto lib = fresh();
  seed(lib);
  for (const char* text : {"\"", "kick\"", "k*", "*", "name:kick", "kick NEAR drum", "NEAR(kick drum)", "(kick",
                           "kick)", "AND", "kick OR", "-kick", "^kick", "Café", "日本語", "kick' ; DROP TABLE samples; --",
                           "{name}: kick", "\\"}) {
    auto r = s::search_within(lib, text, 5);
    EXPECT_TRUE(r) << text << ": " << r.error().to_string();
  }
  // "name:kick" is one word, found nowhere; "kick NEAR drum" needs all three words.
  EXPECT_TRUE(s::search_within(lib, "name:kick", 5).value().empty());
  // All seven seeded samples are still there, so the text with DROP TABLE was bound as a value and
  // never ran.
  EXPECT_EQ(library_test::scalar(lib.conn(), "SELECT count(*) FROM samples"), 7);
}

// A search reads at most kMaxTextChars characters and kMaxWords words of the
// text; the rest is ignored, so a pasted page of text finds what its start
// finds and no statement grows with it (SQLite's own limits, "Expression tree
// is too large" and "LIKE or GLOB pattern too complex", are never met).
TEST(Search, LongTextsAreReadOnlyUpToTheLimits) {
  // The strings are built from the limits themselves, so the cases follow if a limit changes. The
  // words in words32 must together also fit in kMaxTextChars, or their own case would be cut by
  // the other limit.
  const std::string x200(s::kMaxTextChars, 'x');
  std::string words32, words33;
  for (std::size_t i = 0; i < s::kMaxWords; ++i) words32 += fmt::format("w{} ", i);
  // Two words too many, and the expected text is words32 with its trailing blank: the cut falls
  // where the next word would begin and does not trim what stands before it.
  words33 = words32 + "extra more";
  // Each of these characters takes two bytes in UTF-8, so a limit counted in bytes would keep only
  // half of them, and one placed badly could split a character.
  const std::string e200 = [] {
    std::string t;
    for (std::size_t i = 0; i < s::kMaxTextChars; ++i) t += "\u00e9";
    return t;
  }();
  const struct {
    std::string text;
    std::string read;
  } cases[] = {
      {"kick drum", "kick drum"},
      {x200, x200},
      {x200 + "y", x200},
      {e200 + "\u00e9", e200},  // characters, not bytes
      {words32, words32},
      {words33, words32},
      {std::string(" \t", 2) + "a", " \ta"},
  };
  for (const auto& c : cases) EXPECT_EQ(s::bounded_text(c.text), c.read) << c.text.substr(0, 40);
  // A word typed again adds no term.
  EXPECT_EQ(s::fts_prefix_query("ab ab cd ab"), "\"ab\"* \"cd\"*");

  auto lib = fresh();
  seed(lib);
  const auto expected = s::search_within(lib, "kick", 5).value();
  // The first text is one endless word, cut short but not dropped, so it still has to match. The
  // second repeats a word that adds only one term. In both, a word beyond "kick" remains and rules
  // out all the seeded names.
  for (const auto& text : {std::string("kick ") + std::string(100'000, 'z'), [] {
                             std::string t = "kick";
                             for (int i = 0; i < 50'000; ++i) t += " ab";
                             return t;
                           }()}) {
    auto r = s::search_within(lib, text, 5);
    ASSERT_TRUE(r) << r.error().to_string();
    // "kick" plus a word no name holds: nothing, and no error.
    EXPECT_TRUE(r->empty());
  }
  std::string repeated = "kick";
  for (int i = 0; i < 50'000; ++i) repeated += " kick";
  // Repeats must change neither the matches nor their order, so the groups are compared one by one
  // with those of a single "kick", totals included.
  const auto same = s::search_within(lib, repeated, 5).value();
  ASSERT_EQ(same.size(), expected.size());
  for (std::size_t g = 0; g < same.size(); ++g) {
    EXPECT_EQ(same[g].kind, expected[g].kind);
    EXPECT_EQ(same[g].total, expected[g].total);
    ASSERT_EQ(same[g].hits.size(), expected[g].hits.size());
    for (std::size_t h = 0; h < same[g].hits.size(); ++h) EXPECT_EQ(same[g].hits[h].id, expected[g].hits[h].id);
  }
}

// Once queries are stopped (the quit) or the caller has gone, a search under
// way or begun then ends at once with an error instead of holding the quit
// or a thread; on a file, with the kinds read at once on further handles, as
// in memory.
TEST(Search, StoppedQueriesEndTheSearch) {
  testing_support::TempDir dir;
  auto on_file = Library::open(dir / "library.db").value();
  auto in_memory = fresh();
  seed(on_file);
  seed(in_memory);
  for (auto* lib : {&on_file, &in_memory})
    for (const bool by_quit : {true, false}) {
      // A search before the stop shows that the library has matches, so the failure below can only
      // come from the stop.
      ASSERT_FALSE(s::search_within(*lib, "kick", 5).value().empty());
      auto gone = std::make_shared<std::atomic<bool>>(false);
      std::optional<library::interrupt::CallerScope> caller;
      // Held in an optional so that the scope can be ended by hand before the assertions, not at
      // the end of the loop body. While its flag is false it stops nothing, as the next search
      // shows.
      caller.emplace(gone);
      EXPECT_TRUE(s::search_within(*lib, "kick", 5));
      if (by_quit) library::interrupt::stop_queries();
      else gone->store(true);
      const auto r = s::search_within(*lib, "kick", 5);
      // Both the stop and the caller's scope are lifted before the first ASSERT. The stop is not
      // tied to one library, so a test that returned early would leave later searches in this
      // process stopped.
      library::interrupt::stop_queries(false);
      caller.reset();
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().to_string().find("interrupt"), std::string::npos) << r.error().to_string();
      // A nonzero result means the connection is in autocommit mode, so the ended search has not
      // left its read transaction open.
      EXPECT_NE(sqlite3_get_autocommit(lib->conn().getHandle()), 0);
      // Writes are never stopped, and the next search runs again.
      lib->conn().exec("UPDATE projects SET name = 'Kick Drum 2' WHERE id = 1");
      EXPECT_FALSE(s::search_within(*lib, "kick", 5).value().empty());
    }
}

TEST(Search, LimitsAndTopUp) {
  auto lib = fresh();
  lib.conn().exec(R"(
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES (1, '/p', 'p', 'ok', 0, '0.1.0');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)
INSERT INTO samples(id, identity, file_name) SELECT i, 's' || i, 'loop' || i || '.wav' FROM n;
INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) SELECT id, 1, 'c', 1, 'x' FROM samples;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30)
INSERT INTO playlists(id, kind, name, created_at, updated_at) SELECT i, 'sample', 'loop set ' || i, 0, 0 FROM n;
)");
  auto gs = s::search_within(lib, "loop", 5).value();
  // Only samples and playlists have a match; a kind with nothing found gets no group at all, not
  // an empty one.
  ASSERT_EQ(gs.size(), 2u);
  const auto* samples = group(gs, s::SearchKind::sample);
  // "loop" is a prefix term but not a token of "loop12": the LIKE top-up finds them.
  EXPECT_EQ(samples->hits.size(), 5u);
  EXPECT_EQ(samples->total, 40);
  const auto* playlists = group(gs, s::SearchKind::playlist);
  // The playlists ignore the limit of 5 passed in and stop at 25 of the 30 that match, while the
  // samples above keep to the limit and still report all 40.
  EXPECT_EQ(playlists->hits.size(), 25u);
  EXPECT_EQ(playlists->total, 25);  // never more than the hits shown

  // With a limit of 0 the sample group keeps its total but has no hits, so there is no best score
  // to place it by and it goes last. The playlists still return hits, which puts them first.
  gs = s::search_within(lib, "loop", 0).value();
  ASSERT_EQ(gs.size(), 2u);
  EXPECT_EQ(gs[0].kind, s::SearchKind::playlist);
  EXPECT_TRUE(gs[1].hits.empty());
  EXPECT_EQ(gs[1].total, 40);

  // Full-text rows are never repeated by the top-up.
  lib.conn().exec("UPDATE samples SET file_name = 'loop ' || id || '.wav' WHERE id <= 3");
  // A limit of 60 is above the 40 samples there are, so the full-text step cannot fill the group
  // and the top-up runs as well. A row returned by both steps would fail the insert into the set
  // and push the count past 40.
  gs = s::search_within(lib, "loop", 60).value();
  samples = group(gs, s::SearchKind::sample);
  std::set<std::int64_t> seen;
  for (const auto& h : samples->hits) EXPECT_TRUE(seen.insert(h.id).second) << h.id;
  EXPECT_EQ(samples->hits.size(), 40u);
}

// The total is taken from the candidates only when neither step was cut by
// its row limit.
TEST(Search, TotalsWhenAStepReadsAllItMay) {
  auto lib = fresh();
  lib.conn().exec(R"(
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES (1, '/p', 'p', 'ok', 0, '0.1.0');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)
INSERT INTO samples(id, identity, file_name) SELECT i, 's' || i, 'xloop ' || i || '.wav' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 230)
INSERT INTO samples(id, identity, file_name) SELECT 100 + i, 'c' || i, 'Café ' || i || '.wav' FROM n;
INSERT INTO samples(id, identity, file_name) VALUES (400, 'c400', 'cafe plain.wav'), (401, 'c401', 'my cafe.wav');
INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) SELECT id, 1, 'c', 1, 'x' FROM samples;
)");
  // Only the top-up finds "xloop" (no word starts with loop), and stops at 50 rows.
  auto g = s::search_kind(lib, s::SearchKind::sample, "loop", 5, false).value();
  ASSERT_TRUE(g);
  // Counting the rows the top-up read would give 50. As that step stopped at its limit, the total
  // has to come from a count of its own.
  EXPECT_EQ(g->total, 60);
  // The full-text step finds the folded "Café" names too and stops at 200; the top-up adds the plain "cafe" ones.
  g = s::search_kind(lib, s::SearchKind::sample, "cafe", 300, false).value();
  ASSERT_TRUE(g);
  // All 230 accented names and the 2 plain ones count. The candidates cannot tell: 200 from the
  // index and at most 2 more from LIKE, which does not match the accented spelling, make no more
  // than 202.
  EXPECT_EQ(g->total, 232);
}

// A failing statement ends the search with its error and leaves no read
// transaction open on the connection.
TEST(Search, FailureEndsTheSearchAndLeavesNoTransaction) {
  auto lib = fresh();
  seed(lib);
  // Only the test for present samples reads this table, so the other kinds could still answer. The
  // search must return the error all the same, not the groups that worked.
  lib.conn().exec("DROP TABLE sample_folder_files");
  const auto r = s::search_within(lib, "kick", 5);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().to_string().find("sample_folder_files"), std::string::npos) << r.error().to_string();
  EXPECT_NE(sqlite3_get_autocommit(lib.conn().getHandle()), 0);
  // total_for is called on its own as well, since it can fail outside a search and must then leave
  // the connection just as clear.
  const auto t = s::total_for(lib, s::SearchKind::sample, s::fts_prefix_query("kick"), {s::like_pattern("kick")}, false);
  ASSERT_FALSE(t);
  EXPECT_NE(sqlite3_get_autocommit(lib.conn().getHandle()), 0);
}

// The same when the kinds are read at once: no handle is left in a transaction.
TEST(Search, FailureOfOneKindReadAtOnceLeavesNoTransaction) {
  testing_support::TempDir dir;
  auto lib = Library::open(dir / "library.db").value();
  seed(lib);
  // This search succeeds first, so the failure below happens on a library whose handles have
  // already been used and not while they are being set up.
  ASSERT_TRUE(s::search_within(lib, "kick", 5));
  lib.conn().exec("DROP TABLE sample_folder_files");
  const auto r = s::search_within(lib, "kick", 5);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().to_string().find("sample_folder_files"), std::string::npos) << r.error().to_string();
  EXPECT_NE(sqlite3_get_autocommit(lib.conn().getHandle()), 0);
  // The companions are connections of their own, each with its own transaction state, so the check
  // on the library's handle says nothing about them.
  for (std::size_t n : {0u, 1u}) EXPECT_NE(sqlite3_get_autocommit(lib.companion(n).value()->conn().getHandle()), 0) << n;
}

// The search of every kind reads its kinds at once on handles of its own,
// all on one state of the library: the same groups as each kind read alone
// on a handle that keeps nothing, in the same order, after writes from this
// handle and another one too, and inside a transaction of the caller's.
TEST(Search, KindsReadAtOnceAnswerAsEachKindAlone) {
  testing_support::TempDir dir;
  auto lib = Library::open(dir / "library.db").value();
  auto other = Library::open(dir / "library.db").value();
  seed_ranked(lib);
  other.conn().exec("INSERT INTO plugins(id, dev_identifier, name, vendor, format) VALUES (3, 'd3', 'Kick Pro', 'V', "
                    "'vst3'), (4, 'd4', 'Drum Kick', NULL, 'native');"
                    "INSERT INTO presets(id, identity, name, kind, source, name_source, confidence, preset_form, "
                    "plugin_family) VALUES (3, 'p3', 'kick loop', 'device', 'user', 'file', 1, 'default', NULL);"
                    "INSERT INTO playlists(id, kind, name, created_at, updated_at) VALUES (3, 'preset', 'loops', 0, 0)");
  // The expected groups are built by reading each kind alone and ordering them here. The last
  // argument tells whether the caller has a transaction open, which the search must neither end
  // nor add.
  const auto check = [&](const std::string& what, bool in_transaction = false) {
    for (const char* text : {"kick", "k", "loop", "kick 1", "drum", "zzz"}) {
      const auto got = s::search_within(lib, text, 8);
      ASSERT_TRUE(got) << got.error().to_string();
      // A new handle for every text has nothing kept from earlier searches, so its answers depend
      // only on what is in the file. It sees committed rows only.
      auto alone = Library::open(dir / "library.db").value();
      const bool shown = library::query::hidden_projects_shown(alone).value();
      std::vector<s::SearchGroup> want;
      // The order of this list decides between groups with equal best scores, because the sort
      // below is stable. Changing it changes the expected order of ties.
      for (auto k : {s::SearchKind::project, s::SearchKind::plugin, s::SearchKind::sample, s::SearchKind::preset,
                     s::SearchKind::playlist})
        if (auto g = s::search_kind(alone, k, text, 8, shown).value()) want.push_back(std::move(*g));
      std::stable_sort(want.begin(), want.end(), [](const s::SearchGroup& a, const s::SearchGroup& b) {
        const auto best = [](const s::SearchGroup& g) {
          // An empty optional compares less than a filled one, so a group without hits sorts
          // behind all the others instead of being read at its missing front.
          return g.hits.empty() ? std::optional<std::int64_t>() : std::optional<std::int64_t>(g.hits.front().score);
        };
        return best(a) > best(b);
      });
      ASSERT_EQ(got->size(), want.size()) << what << " '" << text << "'";
      for (std::size_t g = 0; g < want.size(); ++g) {
        const auto& a = (*got)[g];
        const auto& b = want[g];
        EXPECT_EQ(a.kind, b.kind) << what << " '" << text << "' group " << g;
        EXPECT_EQ(a.total, b.total) << what << " '" << text << "' group " << g;
        ASSERT_EQ(a.hits.size(), b.hits.size()) << what << " '" << text << "' group " << g;
        for (std::size_t i = 0; i < a.hits.size(); ++i) {
          EXPECT_EQ(a.hits[i].id, b.hits[i].id) << what << " '" << text << "' group " << g << " hit " << i;
          EXPECT_EQ(a.hits[i].score, b.hits[i].score) << what << " '" << text << "' group " << g << " hit " << i;
          EXPECT_EQ(a.hits[i].title, b.hits[i].title) << what << " '" << text << "' group " << g << " hit " << i;
        }
      }
    }
    EXPECT_EQ(sqlite3_get_autocommit(lib.conn().getHandle()) == 0, in_transaction) << what;
  };
  check("seeded");
  // Marks are flipped, not set, so some projects appear while others vanish, and the renames below
  // move samples such as 2 and 9 into the matches for "drum". The searching handle wrote none of
  // this.
  other.conn().exec("UPDATE user_marks SET hidden = 1 - hidden WHERE entity_type = 'project' AND entity_id % 3 = 0");
  other.conn().exec("UPDATE samples SET file_name = 'drum kick' WHERE id % 7 = 2");
  check("marks and names changed by another connection");
  lib.conn().exec("UPDATE plugins SET name = 'Loop Kick' WHERE id = 3");
  lib.conn().exec("INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at) VALUES ('preset', 3, 1, 0, 0)");
  lib.conn().exec("INSERT OR REPLACE INTO meta(key, value) VALUES ('show_hidden_projects', 'on')");
  check("changed here, hidden projects shown");
  lib.conn().exec("BEGIN");
  // The transaction holds no write of its own, so the separate handle that builds the expected
  // groups still sees the same rows. A change made after BEGIN would be invisible to it, and the
  // two sides would differ for that reason alone.
  check("inside a transaction", true);
  lib.conn().exec("COMMIT");
}

// A kind's hits as the plain statements give them: the ranked full-text
// join, then, when it found fewer rows than the group shows, the first 50
// other rows whose name holds every word (LIKE), each with its mark.
std::vector<std::pair<std::int64_t, std::int64_t>> plain_topped_up(Library& lib, s::SearchKind kind,
                                                                   const std::string& text, std::uint64_t per_group) {
  const bool samples = kind == s::SearchKind::sample;
  // Both statements below select these columns, in the order of the tuple that read fills, so a
  // column added here must be added there too.
  const std::string cols =
      samples ? "x.id, x.file_name, COALESCE(x.resolved_path, ''), (SELECT count(DISTINCT u.project_id) FROM "
                "sample_uses u WHERE u.sample_id = x.id), COALESCE(m.starred, 0)"
              : "x.id, x.name, x.root_path, 1, COALESCE(m.starred, 0)";
  const std::string marks = samples ? " LEFT JOIN user_marks m ON m.entity_type = 'sample' AND m.entity_id = x.id"
                                    : " LEFT JOIN user_marks m ON m.entity_type = 'project' AND m.entity_id = x.id";
  // Hidden projects are always left out here, so the result compares only with a search that is
  // told not to show them, as the test below does.
  const std::string admitted =
      samples ? " AND COALESCE(m.hidden, 0) = 0 AND (EXISTS (SELECT 1 FROM sample_uses u JOIN projects p ON p.id = "
                "u.project_id WHERE u.sample_id = x.id AND p.status IN ('ok', 'cloud_only')) OR EXISTS (SELECT 1 FROM "
                "sample_folder_files ff WHERE ff.sample_id = x.id))"
              : " AND NOT EXISTS (SELECT 1 FROM user_marks h WHERE h.entity_type = 'project' AND h.entity_id = x.id "
                "AND h.hidden = 1)";
  std::vector<std::tuple<std::int64_t, std::string, std::string, std::int64_t, bool>> rows;
  auto read = [&](SQLite::Statement& q) {
    while (q.executeStep())
      rows.emplace_back(q.getColumn(0).getInt64(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                        q.getColumn(3).getInt64(), q.getColumn(4).getInt64() != 0);
  };
  {
    SQLite::Statement q(lib.conn(), fmt::format("SELECT {} FROM {} f JOIN {} x ON x.id = f.rowid{} WHERE {} MATCH ?1{} "
                                                "ORDER BY rank LIMIT 200",
                                                cols, samples ? "samples_fts" : "projects_fts",
                                                samples ? "samples" : "projects", marks,
                                                samples ? "samples_fts" : "projects_fts", admitted));
    q.bind(1, s::fts_prefix_query(text));
    read(q);
  }
  // The top-up depends on the number of rows read, before any of them is scored. If a row later
  // gets no score, the group may end up short although no top-up ran.
  if (rows.size() < per_group) {
    // Starting with -1 keeps the list valid when nothing was found and lets each id be added with
    // a comma in front.
    std::string found = "-1";
    for (const auto& r : rows) found += fmt::format(",{}", std::get<0>(r));
    const auto ws = s::words(text);
    SQLite::Statement q(lib.conn(), fmt::format("SELECT {} FROM {} x{} WHERE {}{} AND x.id NOT IN ({}) LIMIT 50", cols,
                                                samples ? "samples" : "projects", marks,
                                                s::like_clause(samples ? "file_name" : "name", ws.size(), 1), admitted,
                                                found));
    for (std::size_t i = 0; i < ws.size(); ++i) q.bind(static_cast<int>(i + 1), s::like_pattern(ws[i]));
    read(q);
  }
  std::vector<s::SearchHit> hits;
  for (const auto& [id, title, match, uses, starred] : rows)
    if (const auto sc = s::rank::score(text, title, match, uses, starred)) {
      s::SearchHit h;
      h.id = id;
      h.title = title;
      h.score = *sc;
      hits.push_back(h);
    }
  // Rows from both steps are scored and sorted together, so a topped-up name may come before one
  // the index found. The cut to the group's size follows only then.
  s::rank::sort_by_score(hits);
  if (hits.size() > per_group) hits.resize(per_group);
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (const auto& h : hits) out.emplace_back(h.id, h.score);
  return out;
}

// The top-up found in memory when few names hold the words: the same hits as
// the LIKE statement, for names LIKE reads in its own way, hidden and absent
// rows, and rows the full-text step found already.
TEST(Search, TopUpOfFewNamesMatchesTheStatement) {
  testing_support::TempDir dir;
  auto lib = Library::open(dir / "library.db").value();
  seed(lib);
  // Sample 26 is hidden and 27 has neither a use nor a folder entry, so both match "kick" but must
  // not be found. Names stored as a number, 12345 for a sample and 234 for a project, are there
  // for the text "234".
  lib.conn().exec(R"(
INSERT INTO samples(id, identity, file_name, resolved_path) VALUES
  (20, 's20', 'mykick.wav', '/S/a/mykick.wav'), (21, 's21', 'MYKICK loop1.wav', NULL), (22, 's22', 'snare' || char(0) || 'kick.wav', NULL),
  (23, 's23', CAST('blobkick.wav' AS BLOB), NULL), (24, 's24', 'xcafé.wav', NULL), (25, 's25', 'XCAFÉ 1.wav', NULL),
  (26, 's26', 'hidkick.wav', NULL), (27, 's27', 'gonekick.wav', NULL), (28, 's28', 12345, NULL);
INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen)
  SELECT id, '/S', '/S/' || id, 1, 1, 1 FROM samples WHERE id BETWEEN 20 AND 28 AND id <> 27;
INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at) VALUES ('sample', 26, 0, 1, 0), ('sample', 20, 1, 0, 0);
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES
  (10, '/m/10', 'MyKick song', 'ok', 0, '0.1.0'), (11, '/m/11', 'zkick', 'ok', 0, '0.1.0'), (12, '/m/12', 234, 'ok', 0, '0.1.0');
INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at) VALUES ('project', 11, 0, 1, 0);
)");
  // "ick" starts no word and is left to LIKE, while "kick" is found by both steps. "afé" and "AFÉ"
  // differ for LIKE, which folds case only in ASCII. A group of 1 can be filled by the index
  // alone, and one of 50 cannot.
  for (auto kind : {s::SearchKind::sample, s::SearchKind::project})
    for (const char* text : {"kick", "ick", "KICK", "caf", "afé", "AFÉ", "1", "kick 1", "loop1 k", "234", "zzz", "ß", "%"})
      for (std::uint64_t per_group : {1u, 5u, 50u}) {
        const auto want = plain_topped_up(lib, kind, text, per_group);
        const auto got = s::search_kind(lib, kind, text, per_group, false).value();
        std::vector<std::pair<std::int64_t, std::int64_t>> have;
        // Without a group the list stays empty, which must equal an empty result of the plain
        // statements and not count as a failure.
        if (got)
          for (const auto& h : got->hits) have.emplace_back(h.id, h.score);
        EXPECT_EQ(have, want) << s::kind_name(kind) << " '" << text << "' per group " << per_group;
      }
}

TEST(PluginsPage, RankingMarksAndNotes) {
  auto lib = fresh();
  // The seeded times are set relative to the clock, because the weight of a project depends on its
  // age; fixed times would drift from recent to old.
  const auto now = r::now_seconds();
  lib.conn().exec(fmt::format(R"(
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, mtime, finished, finished_hint) VALUES
  (1, '/1', '1', 'ok', 0, '0.1.0', {0}, 0, 0), (2, '/2', '2', 'ok', 0, '0.1.0', NULL, 1, 0),
  (3, '/3', '3', 'cloud_only', 0, '0.1.0', {1}, 0, 1), (4, '/4', '4', 'missing', 0, '0.1.0', {0}, 0, 0),
  (5, '/5', '5', 'ok', 0, '0.1.0', {2}, 0, 0);
INSERT INTO plugins(id, dev_identifier, name, format, is_instrument, installed, version) VALUES
  (1, 'd1', 'beta', 'vst3', 1, NULL, '1.0'), (2, 'd2', 'Alpha', 'au', 0, 1, NULL), (3, 'd3', 'hidden', 'vst', NULL, NULL, NULL),
  (4, 'd4', 'only missing', 'vst', NULL, NULL, NULL), (5, 'd5', 'Zed', 'vst', NULL, NULL, NULL), (6, 'd6', 'abc', 'vst', NULL, NULL, NULL);
INSERT INTO devices(project_id, idx, class, kind, plugin_id) VALUES
  (1, 0, 'x', 'p', 1), (1, 1, 'x', 'p', 1), (1, 2, 'x', 'p', 1),
  (2, 0, 'x', 'p', 2), (3, 0, 'x', 'p', 3), (4, 0, 'x', 'p', 4), (5, 0, 'x', 'p', 5), (2, 1, 'x', 'p', 6);
INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at) VALUES ('plugin', 3, 0, 1, 0);
INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at) VALUES ('plugin', 'd2', 'great', 0, 0);
)",
                                      now - 100, now - 40000000, now - 200));
  // A project without a time gets the lowest weight, 0.4, and being finished multiplies it by 1.5.
  // An age of 40000000 seconds, about 463 days, gives 0.7 further down.
  EXPECT_DOUBLE_EQ(r::project_weight(std::nullopt, false, now), 0.4);
  EXPECT_DOUBLE_EQ(r::project_weight(std::nullopt, true, now), 0.4 * 1.5);
  EXPECT_DOUBLE_EQ(r::project_weight(now + 1000, true, now), 1.5);  // a future time counts as recent
  EXPECT_DOUBLE_EQ(r::project_weight(now - 40000000, false, now), 0.7);
  // The difference of these two times does not fit in 64 bits. Wrapped round it would be -1, which
  // reads as a future time and would give 1.0 instead of the lowest weight.
  EXPECT_DOUBLE_EQ(r::project_weight(INT64_MIN, false, INT64_MAX), 0.4);

  auto page = r::rank_plugins_page(lib, 10, false, std::nullopt).value();
  std::vector<std::int64_t> ids;
  for (const auto& p : page.rows) ids.push_back(p.plugin_id);
  // 1 (1.0) and 5 (1.0, older) tie on score: the later last use first; 2 and 6 tie on
  // score (0.6) and have no time: names in byte order, upper case first.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 5, 2, 6}));
  // Plug-in 3 is hidden and 4 is used only by a missing project, so four of the six remain.
  EXPECT_EQ(page.total, 4);
  // The three devices of plug-in 1 are all in project 1: they count as three instances but one
  // project, and the project's weight enters the score only once.
  EXPECT_EQ(page.rows[0].project_count, 1);
  EXPECT_EQ(page.rows[0].instance_count, 3);
  EXPECT_DOUBLE_EQ(page.rows[0].score, 1.0);
  EXPECT_EQ(page.rows[0].is_instrument, true);
  // A NULL in the table stays unknown here and is not turned into false, so a plug-in never looked
  // for is not shown as absent.
  EXPECT_EQ(page.rows[0].installed, std::nullopt);
  // Row 2 is plug-in 2, whose note is stored under its identifier "d2" and not under its numeric
  // id.
  EXPECT_TRUE(page.rows[2].has_note);
  EXPECT_EQ(page.rows[2].note, "great");

  EXPECT_EQ(r::rank_plugins_page(lib, 10, true, std::nullopt).value().total, 5);
  // A limit of 0 gives no rows, yet the total still counts every ranked plug-in, so it cannot be
  // taken from the rows returned.
  const auto zero = r::rank_plugins_page(lib, 0, false, std::nullopt).value();
  EXPECT_TRUE(zero.rows.empty());
  EXPECT_EQ(zero.total, 4);
  // Asked for by id, a hidden plug-in is still found and carries its flag. Its only project is old
  // and has finished_hint set but not finished, so 0.7 * 1.5 shows that either flag counts.
  const auto hidden = r::ranked_plugin(lib, 3).value();
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->hidden);
  EXPECT_DOUBLE_EQ(hidden->score, 0.7 * 1.5);
  // Used only by a missing project, plug-in 4 has nothing to rank. That is an empty answer, not an
  // error.
  EXPECT_EQ(r::ranked_plugin(lib, 4).value(), std::nullopt);

  lib.conn().exec(R"(
INSERT INTO playlists(id, kind, name, created_at, updated_at) VALUES (1, 'plugin', 'pl', 0, 0);
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at) VALUES (1, 2, 'd2', 'x', 0, 0);
)");
  // The playlist holds plug-in 2 alone, and the total is that of the filtered ranking, not of the
  // library.
  EXPECT_EQ(r::rank_plugins_page(lib, 10, false, 1).value().total, 1);

  // A device naming a plug-in row that is gone fails the whole ranking.
  lib.conn().exec("PRAGMA foreign_keys = OFF; INSERT INTO devices(project_id, idx, class, kind, plugin_id) VALUES (1, 9, 'x', 'p', 99);");
  EXPECT_FALSE(r::rank_plugins_page(lib, 10, false, std::nullopt));
}

// The page reads the counted projects once and the device rows in table
// order; every plug-in's figures (scores to the bit) and the order must be
// those of the joined device rows accumulated one by one.
TEST(PluginsPage, FiguresMatchTheJoinedDeviceRows) {
  auto lib = fresh();
  const auto now = r::now_seconds();
  // As 71 is prime, i * 7 % 71 gives each id from 1 to 70 once. The squares modulo 23 leave gaps,
  // so plug-ins 8, 11 and 23 get no device and must not appear, although marks or the playlist
  // name them. The device in project 500, which has no row, must be ignored and not fail the page.
  lib.conn().exec(fmt::format(R"(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70)
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, mtime, finished, finished_hint)
  SELECT i * 7 % 71, '/p' || i, 'p' || i,
    CASE i % 6 WHEN 0 THEN 'missing' WHEN 1 THEN 'cloud_only' WHEN 2 THEN 'error' ELSE 'ok' END, 0, '0.1.0',
    CASE i % 5 WHEN 0 THEN NULL WHEN 1 THEN {0} - i * 1000 WHEN 2 THEN {0} - 40000000 - i WHEN 3 THEN {0} - 200000000
      ELSE {0} + 5000 END,
    i % 4 = 0, i % 3 = 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 24)
INSERT INTO plugins(id, dev_identifier, name, vendor, format, is_instrument, installed)
  SELECT i, 'dev' || i, CASE i % 3 WHEN 0 THEN 'Same' ELSE 'P' || (i % 5) END, NULL, 'vst3', i % 2, NULL FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 900)
INSERT INTO devices(project_id, idx, class, kind, plugin_id)
  SELECT 1 + (i * 37) % 70, i, 'PluginDevice', 'plugin', CASE WHEN i % 13 = 0 THEN NULL ELSE 1 + (i * i) % 23 END FROM n;
INSERT INTO user_marks(entity_type, entity_id, starred, hidden, updated_at) VALUES
  ('plugin', 3, 1, 0, 0), ('plugin', 5, 0, 1, 0), ('plugin', 8, 1, 1, 0);
INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at) VALUES ('plugin', 'dev4', 'n', 0, 0);
INSERT INTO playlists(id, kind, name, created_at, updated_at) VALUES (1, 'plugin', 'pl', 0, 0);
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at) VALUES
  (1, 2, 'dev2', 'x', 0, 0), (1, 5, 'dev5', 'x', 1, 0), (1, 11, 'dev11', 'x', 2, 0), (1, 23, 'dev23', 'x', 3, 0);
PRAGMA foreign_keys = OFF;
INSERT INTO devices(project_id, idx, class, kind, plugin_id) VALUES (500, 0, 'PluginDevice', 'plugin', 2);
PRAGMA foreign_keys = ON;
)",
                                      now));
  for (const std::optional<std::int64_t> playlist : {std::optional<std::int64_t>(), std::optional<std::int64_t>(1)})
    for (bool include_hidden : {false, true}) {
      r::AccMap accs;
      SQLite::Statement q(lib.conn(),
                          "SELECT d.plugin_id, d.project_id, p.mtime, (p.finished OR p.finished_hint) FROM devices d "
                          "JOIN projects p ON p.id = d.project_id WHERE d.plugin_id IS NOT NULL AND p.status IN ('ok', "
                          "'cloud_only') AND (?1 IS NULL OR d.plugin_id IN (SELECT entity_id FROM playlist_items WHERE "
                          "playlist_id = ?1))");
      // Left unbound, ?1 is NULL, and the statement's first test then lets all the devices
      // through.
      if (playlist) q.bind(1, static_cast<int64_t>(*playlist));
      while (q.executeStep())
        r::accumulate(accs, q.getColumn(0).getInt64(), q.getColumn(1).getInt64(),
                      q.getColumn(2).isNull() ? std::nullopt : std::optional<std::int64_t>(q.getColumn(2).getInt64()),
                      q.getColumn(3).getInt64() != 0, now);
      const auto page = r::rank_plugins_page(lib, 100, include_hidden, playlist).value();
      std::size_t expected = 0;
      // Plug-ins 5 and 8 are the ones the seed hides. Only plug-ins with a counted device are in
      // accs, so 8 never adds to the number and 5 does so only when hidden ones are included.
      for (const auto& [id, acc] : accs) expected += include_hidden || (id != 5 && id != 8);
      ASSERT_EQ(page.rows.size(), expected);
      EXPECT_EQ(page.total, static_cast<std::int64_t>(expected));
      for (std::size_t i = 0; i < page.rows.size(); ++i) {
        const auto& row = page.rows[i];
        // at() throws for a plug-in that has no counted device, so a row that should not be on the
        // page ends the test here.
        const auto& acc = accs.at(row.plugin_id);
        double score = 0;
        std::optional<std::int64_t> last;
        // The weights are added in the order the accumulator holds the projects. A sum of doubles
        // depends on that order in its last bits, and the comparison below is exact, so the page
        // has to add them in the same way.
        for (const auto& [pid, p] : acc.projects) {
          score += p.weight;
          // Projects without a time are passed over, and a plug-in used only in such projects has
          // no last use at all.
          if (p.mtime && (!last || *p.mtime > *last)) last = p.mtime;
        }
        EXPECT_EQ(row.project_count, static_cast<std::int64_t>(acc.projects.size())) << row.plugin_id;
        EXPECT_EQ(row.instance_count, acc.instances) << row.plugin_id;
        EXPECT_EQ(row.score, score) << row.plugin_id;
        EXPECT_EQ(row.last_used, last) << row.plugin_id;
        // Scores must fall only among neighbours with the same star. Where the star changes
        // between two rows, the next score may be higher.
        if (i > 0 && page.rows[i - 1].starred == row.starred) {
          EXPECT_GE(page.rows[i - 1].score, row.score);
        }
      }
    }
}

TEST(Notes, KindsAndLoading) {
  namespace n = library::notes;
  // The plural is accepted beside the singular, but only one "s" is taken off and the case must
  // match, so "projectss" and "Project" are both refused.
  EXPECT_EQ(n::parse_note_kind("plugins"), n::NoteKind::plugin);
  EXPECT_EQ(n::parse_note_kind("chain"), n::NoteKind::chain);
  EXPECT_EQ(n::parse_note_kind("Project"), std::nullopt);
  EXPECT_EQ(n::parse_note_kind("projectss"), std::nullopt);
  EXPECT_EQ(n::parse_note_kind(""), std::nullopt);
  auto lib = fresh();
  lib.conn().exec("INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at) VALUES ('sample', 'k', 'b', 0, 0), ('plugin', 'k', 'p', 0, 0)");
  // Two notes share the key "k" under different kinds. Loading by kind must return only the
  // sample's, or one body would take the place of the other in the map.
  const auto notes = n::load_notes(lib, n::NoteKind::sample).value();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes.at("k"), "b");
}

}  // namespace

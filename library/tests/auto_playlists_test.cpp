// Curations: their rules, the catalogue that creates and retires them, who
// qualifies for each kind, and how a refresh rewrites their items.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "library/playlists/auto_playlists.hpp"
#include "library/playlists/playlists.hpp"
#include "library/marks/sample_labels.hpp"
#include "testing/temp_dir.hpp"

namespace {

using library::Library;
using library_test::scalar;
using library_test::text;
namespace curations = library::auto_playlists;
using curations::AutoRule;

TEST(AutoRule, ReadsDefaultsAndStoredValues) {
  struct Case {
    const char* key;
    std::optional<std::string> stored;
    AutoRule expected;
  };
  const Case cases[] = {
      {"most_used", std::nullopt, {100, std::nullopt}},
      {"recently_used", std::nullopt, {200, 90}},
      {"type:kick", std::nullopt, {500, std::nullopt}},
      {"recently_used", R"({"days":30})", {200, 30}},
      {"most_used", R"({"days":5,"other":true,"limit":25})", {25, 5}},
      {"recently_used", R"({"limit":null,"days":null})", {200, 90}},
      // Anything but an object of integers leaves the defaults as a whole.
      {"most_used", "not json", {100, std::nullopt}},
      {"most_used", R"({"limit":"50","days":3})", {100, std::nullopt}},
      {"most_used", R"({"limit":2.5})", {100, std::nullopt}},
      {"most_used", R"({"limit":50,"limit":60})", {100, std::nullopt}},
      {"most_used", "[50, 30]", {100, std::nullopt}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AutoRule::read(c.key, c.stored), c.expected) << c.key << " " << c.stored.value_or("-");
  EXPECT_EQ((AutoRule{100, std::nullopt}).to_json(), R"({"limit":100,"days":null})");
  EXPECT_EQ((AutoRule{200, 90}).to_json(), R"({"limit":200,"days":90})");
}

struct Curations : ::testing::Test {
  // On a file, so that connections of their own can read it too.
  testing_support::TempDir dir;
  std::filesystem::path path = dir.path() / "library.db";
  Library lib = std::move(*Library::open(path));
  SQLite::Database& db = lib.conn();
  const std::int64_t now = library::sample_labels::now();

  void exec(const std::string& sql) { db.exec(sql); }
  void project(int id, std::int64_t age_days, bool finished = false, const char* status = "ok") {
    exec("INSERT INTO projects(id, root_path, name, status, mtime, finished, scanned_at, engine_version) VALUES (" +
         std::to_string(id) + ", '/p" + std::to_string(id) + "', 'P', '" + status + "', " +
         std::to_string(now - age_days * 86400) + ", " + (finished ? "1" : "0") + ", 0, '0.1.0')");
  }
  // A sample (identity "s<id>") and its label; an empty family is NULL, no
  // family at all means no label row.
  void sample(int id, const std::string& name, std::optional<std::string> family,
              const std::string& more_label = "", bool on_disk = true) {
    exec("INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (" + std::to_string(id) +
         ", 's" + std::to_string(id) + "', '" + name + "', " + (on_disk ? "'/s/" + name + "', 1" : "NULL, 0") + ")");
    if (!family) return;
    exec("INSERT INTO sample_labels(sample_id, identity, family, family_source, engine_version, computed_at) VALUES (" +
         std::to_string(id) + ", 's" + std::to_string(id) + "', " + (family->empty() ? "NULL" : "'" + *family + "'") +
         ", 'filename', '0.1.0', 0)");
    if (!more_label.empty()) exec("UPDATE sample_labels SET " + more_label + " WHERE sample_id = " + std::to_string(id));
  }
  void use(int sample_id, int project_id, const char* role = "clip") {
    exec("INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES (" +
         std::to_string(sample_id) + ", " + std::to_string(project_id) + ", '" + role + "', 1, 'exact')");
  }
  void in_folder(int sample_id) {
    exec("INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) VALUES (" +
         std::to_string(sample_id) + ", '/r', '/r/" + std::to_string(sample_id) + "', 1, 0, 0)");
  }
  // `n` samples of one type that lie in a watched sample folder.
  void typed(int first, int n, const std::string& type) {
    for (int i = first; i < first + n; ++i) {
      sample(i, type + std::to_string(i) + ".wav", "drums", "type_slug = '" + type + "'");
      in_folder(i);
    }
  }
  std::int64_t id_of(const std::string& key) {
    return scalar(db, "SELECT id FROM playlists WHERE auto_key = '" + key + "'");
  }
  std::pair<std::uint64_t, std::uint64_t> ensure() {
    auto r = curations::ensure_catalogue(db);
    EXPECT_TRUE(r) << r.error().message();
    return r.value_or(std::pair<std::uint64_t, std::uint64_t>{});
  }
  std::string members(const std::string& key) {
    auto r = curations::members_from(db, id_of(key), key, std::nullopt);
    EXPECT_TRUE(r) << key << ": " << r.error().message();
    std::string out;
    for (const auto& m : r.value_or(std::vector<curations::Member>{})) out += (out.empty() ? "" : " ") + m.identity;
    return out;
  }
  // A library with ties in score and name, hidden and excluded samples,
  // renders with and without overrides, folder-only samples, samples off disk
  // and unlabelled ones, and its Curations.
  // The Curations whose members `ahead` hands over, each the same as those
  // chosen here; with `refresh` each Curation is written after.
  std::vector<std::size_t> handed_over(curations::RankingAhead& ahead,
                                       const std::vector<std::pair<std::int64_t, std::string>>& listed, bool refresh) {
    std::vector<std::size_t> handed;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      const auto& [id, key] = listed[i];
      const auto here = curations::members_from(db, id, key, curations::kRankedTable);
      EXPECT_TRUE(here) << key;
      if (const auto read = ahead.members(db, i)) {
        if (here) EXPECT_EQ(*read, *here) << key;
        handed.push_back(i);
      }
      if (refresh) EXPECT_TRUE(curations::refresh_one_from(db, id, key, curations::kRankedTable));
    }
    return handed;
  }
  void varied() {
    const int ages[] = {1, 30, 200, 400, 800, 1500};
    const char* statuses[] = {"ok", "ok", "cloud_only", "missing", "error"};
    for (int p = 1; p <= 24; ++p) project(p, ages[p % 6], p % 5 == 0, statuses[p % 5]);
    const char* families[] = {"drums", "bass", "melodic", "vocal", "fx", "texture", ""};
    std::uint32_t x = 12345;
    auto next = [&](std::uint32_t n) {
      x = x * 1103515245u + 12345u;
      return (x >> 8) % n;
    };
    for (int i = 1; i <= 400; ++i) {
      std::string more;
      if (next(9) == 0) more = "generated_kind = 'bounce'";
      if (next(7) == 0) more += std::string(more.empty() ? "" : ", ") + "family_source = 'sorter'";
      if (next(5) == 0) more += std::string(more.empty() ? "" : ", ") + "type_slug = 'kick'";
      // Names repeat, so ties in score fall to the name and then the id.
      const std::string name = "s" + std::to_string(next(40)) + ".wav";
      if (next(11) == 0) sample(i, name, std::nullopt, "", next(6) != 0);
      else sample(i, name, std::string(families[next(7)]), more, next(6) != 0);
      const std::uint32_t uses = next(5);
      for (std::uint32_t u = 0; u < uses; ++u) use(i, static_cast<int>(1 + next(24)), next(10) == 0 ? "freeze" : "clip");
      if (uses == 0 || next(4) == 0) in_folder(i);
      if (next(13) == 0)
        exec("INSERT INTO user_marks(entity_type, entity_id, hidden, updated_at) VALUES ('sample', " + std::to_string(i) +
             ", " + std::to_string(next(2)) + ", 0)");
      if (next(17) == 0)
        exec("INSERT INTO sample_label_overrides(entity_key, axis, value, updated_at) VALUES ('s" + std::to_string(i) +
             "', 'family', 'drums', 0)");
    }
    // A type right at the catalogue's threshold, counted through both routes
    // into the label pool: used in a counted project, or only in a folder.
    // Samples used only in a missing project, or only as a freeze, miss it.
    for (int i = 1001; i <= 1000 + static_cast<int>(curations::kTypeThreshold) + 2; ++i) {
      sample(i, "snare.wav", std::string("drums"), "type_slug = 'snare'");
      if (i % 2) use(i, 1);
      else in_folder(i);
    }
    use(1002, 3, "freeze");
    exec("DELETE FROM sample_folder_files WHERE sample_id = 1002");
    use(1004, 4);  // status "error"
    exec("DELETE FROM sample_folder_files WHERE sample_id = 1004");
    ensure();
    for (int i = 3; i <= 400; i += 37)
      exec("INSERT INTO auto_playlist_exclusions(playlist_id, entity_key, created_at) SELECT id, 's" + std::to_string(i) +
           "', 0 FROM playlists WHERE auto_key IS NOT NULL");
    exec("UPDATE playlists SET auto_rule = '{\"limit\":40,\"days\":500}' WHERE auto_key = 'recently_used'");
  }
  // The items in order, a pinned one marked with "*".
  std::string items(const std::string& key) {
    return text(db, "SELECT group_concat(entity_key || CASE WHEN pinned THEN '*' ELSE '' END, ' ') FROM (SELECT * "
                    "FROM playlist_items WHERE playlist_id = " +
                        std::to_string(id_of(key)) + " ORDER BY position)");
  }
};

// A ranking read ahead holds at a later second unless some project's age
// crossed one of the ranking's bounds (a year, three years) in between.
TEST_F(Curations, RankingHoldsUntilAProjectAgeCrossesABound) {
  constexpr std::int64_t year = 31536000, three_years = 94608000;
  const std::int64_t t = 2'000'000'000;
  struct Case {
    const char* what;
    std::optional<std::int64_t> mtime;
    std::int64_t ranked_at, at;
    bool holds;
  };
  const Case cases[] = {
      {"same second", t - year, t, t, true},
      {"a year old at the first second, older at the next", t - year, t, t + 1, false},
      {"reaches a year exactly at the later second", t - year, t - 5, t, true},
      {"three years old, older later", t - three_years, t, t + 60, false},
      {"ten days old, a minute on", t - 10 * 86400, t, t + 60, true},
      {"no time known", std::nullopt, t, t + 3600, true},
      {"the clock went back", t - 10 * 86400, t, t - 1, false},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM projects");
    exec("INSERT INTO projects(id, root_path, name, status, mtime, scanned_at, engine_version) VALUES (1, '/p1', 'P', "
         "'ok', " + (c.mtime ? std::to_string(*c.mtime) : std::string("NULL")) + ", 0, '0.1.0')");
    EXPECT_EQ(curations::ranking_holds(db, c.ranked_at, c.at), c.holds) << c.what;
  }
}

TEST_F(Curations, CatalogueCreatesTheBuiltInsOnce) {
  EXPECT_EQ(ensure(), (std::pair<std::uint64_t, std::uint64_t>{9, 0}));
  EXPECT_EQ(text(db, "SELECT group_concat(auto_key || '=' || name || '=' || kind, ', ') FROM (SELECT * FROM playlists "
                     "ORDER BY id)"),
            "most_used=Most used samples=sample, recently_used=Recently used=sample, family:drums=Drums=sample, "
            "family:bass=Bass=sample, family:melodic=Melodic=sample, family:vocal=Vocals=sample, family:fx=FX=sample, "
            "family:texture=Textures=sample, not_sure=Not sure yet=sample");
  EXPECT_EQ(text(db, "SELECT auto_rule FROM playlists WHERE auto_key = 'most_used'"), R"({"limit":100,"days":null})");
  EXPECT_EQ(text(db, "SELECT auto_rule FROM playlists WHERE auto_key = 'recently_used'"), R"({"limit":200,"days":90})");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM playlists WHERE auto_rule = '{\"limit\":500,\"days\":null}'"), 7);
  EXPECT_EQ(ensure(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  // A user playlist of the same name is no obstacle; a deleted built-in comes back.
  exec("INSERT INTO playlists(kind, name, created_at, updated_at) VALUES ('sample', 'Drums', 0, 0)");
  exec("DELETE FROM playlists WHERE auto_key = 'not_sure'");
  EXPECT_EQ(ensure(), (std::pair<std::uint64_t, std::uint64_t>{1, 0}));
}

// A type gets a Curation at 20 qualifying samples and loses it below, unless
// the user copied it or excluded something from it.
TEST_F(Curations, TypeCurationsComeAndGoWithTheirSamples) {
  typed(1, 19, "kick");
  typed(100, 20, "strings");
  typed(200, 20, "sub_bass");
  ensure();
  EXPECT_EQ(text(db, "SELECT group_concat(auto_key || '=' || name, ', ') FROM (SELECT * FROM playlists WHERE auto_key "
                     "LIKE 'type:%' ORDER BY auto_key)"),
            "type:strings=Strings, type:sub_bass=Sub Bass");
  typed(20, 1, "kick");
  EXPECT_EQ(ensure(), (std::pair<std::uint64_t, std::uint64_t>{1, 0}));
  EXPECT_EQ(text(db, "SELECT name FROM playlists WHERE auto_key = 'type:kick'"), "Kicks");

  // Each drops below 20; the copied and the one with an exclusion stay.
  exec("UPDATE samples SET exists_on_disk = 0 WHERE id IN (1, 100, 200)");
  exec("UPDATE playlists SET folder_path = '/copies/Strings' WHERE auto_key = 'type:strings'");
  exec("INSERT INTO auto_playlist_exclusions(playlist_id, entity_key, created_at) VALUES (" +
       std::to_string(id_of("type:sub_bass")) + ", 's201', 0)");
  EXPECT_EQ(ensure(), (std::pair<std::uint64_t, std::uint64_t>{0, 1}));
  EXPECT_EQ(id_of("type:kick"), -1);
  EXPECT_NE(id_of("type:strings"), -1);
  EXPECT_NE(id_of("type:sub_bass"), -1);
}

// Who qualifies: on disk, not hidden, not excluded, used outside freezes (or
// in a watched folder, for label Curations), labelled (for label Curations),
// and no render unless the user labelled it or renders are let in.
TEST_F(Curations, MembersOfEachKind) {
  project(1, 1);                       // weight 1.0
  project(2, 2 * 365);                 // 0.7
  project(3, 4 * 365, true);           // 0.4 x 1.5
  project(4, 1, false, "missing");     // does not count
  project(5, 60);
  sample(1, "a.wav", "drums");
  use(1, 1);
  use(1, 1);  // twice in one project counts once
  sample(2, "b.wav", "drums");
  use(2, 1);
  use(2, 2);
  sample(3, "c.wav", "drums", "family_source = 'sorter'");
  use(3, 1);
  use(3, 2);
  use(3, 3);
  sample(4, "d.wav", "drums");
  use(4, 1);
  exec("INSERT INTO user_marks(entity_type, entity_id, hidden, updated_at) VALUES ('sample', 4, 1, 0)");
  sample(5, "e.wav", "drums", "", false);
  use(5, 1);
  sample(6, "f.wav", "drums");
  use(6, 1, "freeze");
  sample(14, "0.wav", "drums");  // only in a watched folder: no score
  in_folder(14);
  sample(7, "g.wav", "drums", "generated_kind = 'bounce'");
  use(7, 1);
  sample(8, "h.wav", "drums", "generated_kind = 'bounce'");
  use(8, 1);
  exec("INSERT INTO sample_label_overrides(entity_key, axis, value, updated_at) VALUES ('s8', 'family', 'drums', 0)");
  sample(9, "i.wav", std::nullopt);
  use(9, 1);
  sample(10, "j.wav", "");
  use(10, 4);
  sample(11, "k.wav", "");
  use(11, 1);
  sample(12, "l.wav", "bass");
  use(12, 2);
  sample(13, "m.wav", std::nullopt);
  use(13, 5);
  // Said to be on disk, with no path to play it from: in no Curation.
  sample(15, "n.wav", "drums");
  sample(16, "o.wav", "");
  for (const int id : {15, 16}) {
    use(id, 1);
    exec("UPDATE samples SET resolved_path = NULL WHERE id = " + std::to_string(id));
  }
  ensure();
  exec("INSERT INTO auto_playlist_exclusions(playlist_id, entity_key, created_at) VALUES (" +
       std::to_string(id_of("family:drums")) + ", 's2', 0)");

  EXPECT_EQ(members("most_used"), "s3 s2 s1 s7 s8 s9 s11 s13 s12");
  EXPECT_EQ(members("recently_used"), "s3 s2 s1 s7 s8 s9 s11 s13");
  exec("UPDATE playlists SET auto_rule = '{\"limit\":200,\"days\":30}' WHERE auto_key = 'recently_used'");
  EXPECT_EQ(members("recently_used"), "s3 s2 s1 s7 s8 s9 s11");
  exec("UPDATE playlists SET auto_rule = '{\"limit\":3}' WHERE auto_key = 'most_used'");
  EXPECT_EQ(members("most_used"), "s3 s2 s1");
  // Sorter picks after the rest, unranked folder samples after the ranked.
  EXPECT_EQ(members("family:drums"), "s1 s8 s14 s3");
  EXPECT_EQ(members("not_sure"), "s11");
  EXPECT_EQ(members("family:bass"), "s12");
  exec("INSERT INTO meta(key, value) VALUES ('curations_include_renders', 'on')");
  EXPECT_EQ(members("family:drums"), "s1 s7 s8 s14 s3");

  auto bad = curations::members_from(db, id_of("most_used"), "favourites", std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "no Curation rule called \"favourites\"");
}

// The renders left out count only the samples that would otherwise be in a
// label Curation that exists: in the pool, on disk, not hidden, never labelled
// by the user, and with a Curation for their family, "not sure", or type.
TEST_F(Curations, RendersLeftOutAreCountedWhereACurationWouldTakeThem) {
  project(1, 1);
  const auto render = [&](int id, const std::string& family, const std::string& more = "", bool on_disk = true) {
    sample(id, "r" + std::to_string(id) + ".wav", family,
           "generated_kind = 'bounce'" + (more.empty() ? "" : ", " + more), on_disk);
    use(id, 1);
  };
  render(1, "drums");                          // counted
  render(2, "");                               // counted: "Not sure yet"
  render(3, "drums");                          // labelled by hand
  exec("INSERT INTO sample_label_overrides(entity_key, axis, value, updated_at) VALUES ('s3', 'family', 'drums', 0)");
  render(4, "drums");                          // hidden
  exec("INSERT INTO user_marks(entity_type, entity_id, hidden, updated_at) VALUES ('sample', 4, 1, 0)");
  render(5, "drums", "", false);               // gone from disk
  sample(6, "r6.wav", "drums", "generated_kind = 'freeze'");
  use(6, 1, "freeze");                         // outside the pool
  render(7, "other");                          // no Curation for "other"
  render(8, "other", "type_slug = 'kick'");    // counted once its type has one
  sample(9, "plain.wav", "drums");             // not a render
  use(9, 1);
  sample(10, "r10.wav", "drums", "generated_kind = 'bounce'");
  in_folder(10);                               // counted: in a watched folder
  const auto count = [&] {
    auto r = curations::excluded_render_count_conn(db);
    EXPECT_TRUE(r) << r.error().message();
    return r.value_or(-1);
  };
  EXPECT_EQ(count(), 0);  // no Curations yet
  ensure();
  EXPECT_EQ(count(), 3);
  exec("INSERT INTO playlists(kind, name, auto_key, created_at, updated_at) VALUES ('sample', 'Kicks', 'type:kick', 0, 0)");
  EXPECT_EQ(count(), 4);
  exec("INSERT INTO meta(key, value) VALUES ('curations_include_renders', 'on')");
  EXPECT_EQ(count(), 0);
  exec("UPDATE meta SET value = 'On' WHERE key = 'curations_include_renders'");
  EXPECT_EQ(count(), 4);
}

// A refresh keeps pinned items at the head whether or not they qualify, keeps
// an existing item's row, and stamps the Curation even when nothing changed.
TEST_F(Curations, RefreshRewritesItemsAroundPinnedOnes) {
  project(1, 1);
  for (int i = 1; i <= 4; ++i) {
    sample(i, std::string(1, static_cast<char>('a' + i)) + ".wav", "drums");
    use(i, 1);
  }
  ensure();
  const auto drums = id_of("family:drums");
  auto first = curations::refresh_one(db, drums, "family:drums");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, (curations::RefreshReport{1, 4, 0}));
  EXPECT_EQ(items("family:drums"), "s1 s2 s3 s4");
  EXPECT_EQ(text(db, "SELECT origin || ' ' || copy_status || ' ' || label FROM playlist_items WHERE entity_key = 's1'"),
            "project pending b.wav");

  exec("UPDATE playlist_items SET copy_status = 'copied' WHERE entity_key = 's2'");
  exec("UPDATE playlist_items SET pinned = 1 WHERE entity_key = 's4'");
  exec("UPDATE sample_labels SET family = 'bass' WHERE sample_id = 4");
  exec("UPDATE playlists SET auto_refreshed_at = 0");
  auto again = curations::refresh_one(db, drums, "family:drums");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, (curations::RefreshReport{1, 0, 0}));
  EXPECT_EQ(items("family:drums"), "s4* s1 s2 s3");
  EXPECT_EQ(text(db, "SELECT copy_status FROM playlist_items WHERE entity_key = 's2'"), "copied");
  EXPECT_GE(scalar(db, "SELECT auto_refreshed_at FROM playlists WHERE id = " + std::to_string(drums)), now);

  exec("INSERT INTO auto_playlist_exclusions(playlist_id, entity_key, created_at) VALUES (" + std::to_string(drums) +
       ", 's1', 0)");
  EXPECT_EQ(*curations::refresh_one(db, drums, "family:drums"), (curations::RefreshReport{1, 0, 1}));
  EXPECT_EQ(items("family:drums"), "s4* s2 s3");

  // Refreshed unchanged, it writes its stamp and no item.
  const auto before = sqlite3_total_changes64(db.getHandle());
  EXPECT_EQ(*curations::refresh_one(db, drums, "family:drums"), (curations::RefreshReport{1, 0, 0}));
  EXPECT_EQ(sqlite3_total_changes64(db.getHandle()) - before, 1);
  EXPECT_EQ(items("family:drums"), "s4* s2 s3");
}

// Every Curation over one ranking; a row whose key has no rule stops the run
// there, and the ranking table goes either way.
TEST_F(Curations, RefreshAllStopsAtARowWithoutRule) {
  project(1, 1);
  sample(1, "a.wav", "");
  use(1, 1);
  ensure();
  auto all = curations::refresh_all(db);
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(*all, (curations::RefreshReport{9, 3, 0}));  // most used, recently used, not sure
  EXPECT_EQ(items("not_sure"), "s1");

  exec("UPDATE playlists SET auto_refreshed_at = NULL");
  exec("INSERT INTO playlists(id, kind, name, auto_key, created_at, updated_at) VALUES (5000, 'sample', 'Odd', "
       "'favourites', 0, 0)");
  exec("DELETE FROM playlists WHERE auto_key = 'not_sure'");
  exec("INSERT INTO playlists(id, kind, name, auto_key, created_at, updated_at) VALUES (6000, 'sample', 'Not sure "
       "yet', 'not_sure', 0, 0)");
  auto stopped = curations::refresh_all(db);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(), "no Curation rule called \"favourites\"");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM playlists WHERE auto_refreshed_at IS NOT NULL"), 8);
  EXPECT_EQ(scalar(db, "SELECT auto_refreshed_at IS NULL FROM playlists WHERE auto_key = 'not_sure'"), 1);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM temp.sqlite_master WHERE name = 'auto_ranked'"), 0);
}

// The members read through the ranking table that refresh_all builds (and
// indexes) are the members ranked inline, for every Curation of a library
// with ties in score and name, hidden and excluded samples, renders with and
// without overrides, folder-only samples, samples off disk and unlabelled ones.
TEST_F(Curations, MembersThroughTheRankingTableMatchTheInlineRanking) {
  varied();

  auto identities = [](const curations::Member& m) { return m.identity; };
  for (const char* renders : {"off", "on"}) {
    exec(std::string("INSERT OR REPLACE INTO meta(key, value) VALUES ('curations_include_renders', '") + renders + "')");
    ASSERT_TRUE(curations::build_ranked(db));
    // The catalogue through the table is the inline one.
    const auto listed_through_table = curations::catalogue_from(db, curations::kRankedTable);
    const auto listed_inline = curations::catalogue(db);
    ASSERT_TRUE(listed_through_table && listed_inline);
    EXPECT_EQ(*listed_through_table, *listed_inline) << "with renders " << renders;
    EXPECT_TRUE(std::any_of(listed_inline->begin(), listed_inline->end(),
                            [](const curations::AutoSpec& a) { return a.auto_key == "type:snare"; }));
    std::vector<std::string> keys;
    {
      SQLite::Statement read(db, "SELECT auto_key FROM playlists WHERE auto_key IS NOT NULL ORDER BY id");
      while (read.executeStep()) keys.push_back(read.getColumn(0).getString());
    }
    ASSERT_GE(keys.size(), 10u);
    std::size_t listed = 0;
    for (const auto& key : keys) {
      const auto through_table = curations::members_from(db, id_of(key), key, curations::kRankedTable);
      const auto inline_ranked = curations::members_from(db, id_of(key), key, std::nullopt);
      ASSERT_TRUE(through_table && inline_ranked) << key;
      std::vector<std::string> a, b;
      std::transform(through_table->begin(), through_table->end(), std::back_inserter(a), identities);
      std::transform(inline_ranked->begin(), inline_ranked->end(), std::back_inserter(b), identities);
      EXPECT_EQ(a, b) << key << " with renders " << renders;
      listed += a.size();
    }
    EXPECT_GT(listed, 300u);
    ASSERT_TRUE(curations::drop_ranked(db));
  }

  // Refreshed, each Curation holds its members in order, each item its own
  // sample's id and name.
  const auto refreshed = curations::refresh_all(db);
  ASSERT_TRUE(refreshed) << refreshed.error().message();
  SQLite::Statement read(db, "SELECT auto_key FROM playlists WHERE auto_key IS NOT NULL ORDER BY id");
  std::uint64_t held = 0;
  while (read.executeStep()) {
    const auto key = read.getColumn(0).getString();
    EXPECT_EQ(items(key), members(key)) << key;
    held += static_cast<std::uint64_t>(scalar(db, "SELECT count(*) FROM playlist_items WHERE playlist_id = " +
                                                      std::to_string(id_of(key))));
  }
  EXPECT_EQ(refreshed->added, held);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM playlist_items i JOIN samples s ON s.identity = i.entity_key WHERE "
                       "i.entity_id IS NOT s.id OR i.label IS NOT s.file_name OR i.copy_status IS NOT 'pending' OR "
                       "i.origin IS NOT 'project'"),
            0);
}

// The members read ahead on connections of their own are the ones this
// connection chooses, for every Curation but the first (which it chooses
// itself), also after it has written the Curations before; a refresh through
// them fills every Curation with its members. A commit of another connection
// since the ranking began makes every one of them refused.
TEST_F(Curations, MembersReadAheadAreTheOnesChosenHereUnlessAnotherConnectionCommitted) {
  varied();
  std::vector<std::pair<std::int64_t, std::string>> listed;
  {
    SQLite::Statement read(db, "SELECT id, auto_key FROM playlists WHERE auto_key IS NOT NULL ORDER BY id");
    while (read.executeStep()) listed.emplace_back(read.getColumn(0).getInt64(), read.getColumn(1).getString());
  }
  ASSERT_GE(listed.size(), 10u);

  // A second boundary meanwhile refuses what was read, so each route is
  // tried until everything is taken.
  const std::size_t ahead_of_here = listed.size() - 1;
  std::size_t taken = 0;
  for (int attempt = 0; attempt < 3 && taken < ahead_of_here; ++attempt) {
    curations::RankingAhead ahead(db, path);
    ASSERT_TRUE(curations::build_ranked(db, &ahead));
    // What runs once the members are read sees this library on its own connection.
    std::int64_t counted = -1;
    ahead.read_members(listed, [&](SQLite::Database& reader) { counted = scalar(reader, "SELECT count(*) FROM samples"); });
    const auto handed = handed_over(ahead, listed, true);
    taken = handed.size();
    EXPECT_TRUE(std::find(handed.begin(), handed.end(), 0u) == handed.end());
    if (taken == ahead_of_here) {
      EXPECT_TRUE(ahead.afterwards_taken(db));
      EXPECT_EQ(counted, scalar(db, "SELECT count(*) FROM samples"));
    }
  }
  EXPECT_EQ(taken, ahead_of_here);

  {
    // What stopped with an exception is not offered.
    curations::RankingAhead ahead(db, path);
    ASSERT_TRUE(curations::build_ranked(db, &ahead));
    ahead.read_members(listed, [](SQLite::Database&) { throw std::runtime_error("stopped"); });
    if (ahead.taken()) EXPECT_FALSE(ahead.afterwards_taken(db));
  }

  exec("DELETE FROM playlist_items");
  taken = 0;
  for (int attempt = 0; attempt < 3 && taken < ahead_of_here; ++attempt) {
    curations::RankingAhead ahead(db, path);
    ASSERT_TRUE(curations::ensure_and_refresh_all(db, &ahead));
    taken = ahead.members_taken();
  }
  EXPECT_EQ(taken, ahead_of_here);
  for (const auto& [id, key] : listed) EXPECT_EQ(items(key), members(key)) << key;

  curations::RankingAhead ahead(db, path);
  ASSERT_TRUE(curations::build_ranked(db, &ahead));
  bool ran = false;
  ahead.read_members(listed, [&](SQLite::Database&) { ran = true; });
  const auto lead = curations::members_from(db, listed[0].first, listed[0].second, curations::kRankedTable);
  ASSERT_TRUE(lead && !lead->empty());
  {
    auto other = std::move(*Library::open(path));
    other.conn().exec("UPDATE samples SET exists_on_disk = 0 WHERE id = " + std::to_string(lead->front().id));
  }
  for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_FALSE(ahead.members(db, i)) << listed[i].second;
  EXPECT_EQ(ahead.members_taken(), 0u);
  EXPECT_FALSE(ahead.afterwards_taken(db));
  EXPECT_TRUE(ran || !ahead.taken());
  ASSERT_TRUE(curations::drop_ranked(db));
}

// The built-in Curations and the catalogue are asked for before the ranking
// is taken, as the scan's upkeep asks around its labels: their members and
// the catalogue are the ones read here, the first Curation's members among
// them, and the type Curations follow. Listing them makes the built-in
// Curations that are missing.
TEST_F(Curations, UsageMembersAskedBeforeTheLabelsAreTheOnesChosenHere) {
  const auto built_ins = curations::ensure_built_ins(db);
  ASSERT_TRUE(built_ins);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM playlists WHERE auto_key IS NOT NULL"), 9);
  const auto& usage = built_ins->by_use;
  ASSERT_EQ(usage.size(), 2u);
  EXPECT_EQ(usage[0].second, "most_used");
  EXPECT_EQ(usage[1].second, "recently_used");
  ASSERT_EQ(built_ins->by_label.size(), 7u);
  EXPECT_EQ(built_ins->by_label[0].second, "not_sure");
  EXPECT_EQ(built_ins->by_label[1].second, "family:drums");
  varied();
  ASSERT_TRUE(curations::ensure_catalogue(db));
  std::vector<std::pair<std::int64_t, std::string>> listed;
  {
    SQLite::Statement read(db, "SELECT id, auto_key FROM playlists WHERE auto_key IS NOT NULL ORDER BY id");
    while (read.executeStep()) listed.emplace_back(read.getColumn(0).getInt64(), read.getColumn(1).getString());
  }
  ASSERT_GE(listed.size(), 10u);
  ASSERT_EQ(listed[0], usage[0]);

  std::size_t taken = 0;
  for (int attempt = 0; attempt < 3 && taken < listed.size() + 1; ++attempt) {
    curations::RankingAhead ahead(db, path);
    ahead.read_members_early(usage);
    ahead.read_catalogue_early();
    ahead.read_members_early(built_ins->by_label);
    ASSERT_TRUE(curations::build_ranked(db, &ahead));
    const auto catalogue = ahead.catalogue(db);
    if (catalogue) EXPECT_EQ(*catalogue, curations::catalogue_from(db, curations::kRankedTable).value());
    ahead.read_members(listed);
    taken = handed_over(ahead, listed, false).size() + (catalogue ? 1 : 0);
  }
  EXPECT_EQ(taken, listed.size() + 1);
  ASSERT_TRUE(curations::drop_ranked(db));

  // With the catalogue and the members read ahead, and no ranking table
  // built on this connection unless one is missing, every Curation is
  // written with its members.
  exec("DELETE FROM playlist_items");
  for (int attempt = 0; attempt < 3; ++attempt) {
    curations::RankingAhead ahead(db, path);
    ahead.read_members_early(usage);
    ahead.read_catalogue_early();
    ahead.read_members_early(built_ins->by_label);
    ASSERT_TRUE(curations::ensure_and_refresh_all(db, &ahead));
    if (ahead.members_taken() == listed.size()) break;
  }
  for (const auto& [id, key] : listed) EXPECT_EQ(items(key), members(key)) << key;
}

// The ranking read ahead on a connection of its own is the one the caller's
// connection ranks: the same rows in the same order and of the same types,
// also after the caller's own writes meanwhile. A commit of another
// connection since it began makes the caller rank on its own again.
TEST(CurationRankingAhead, SameRowsUnlessAnotherConnectionCommitted) {
  testing_support::TempDir dir;
  const auto path = dir.path() / "library.db";
  auto lib = std::move(*Library::open(path));
  auto& db = lib.conn();
  const std::int64_t now = library::sample_labels::now();
  // Ages on both sides of the recency steps, an unknown age, finished and
  // unfinished, and statuses that count and that do not.
  const char* ages[] = {"1", "364", "366", "1094", "1096", "NULL"};
  const char* statuses[] = {"ok", "cloud_only", "ok", "missing", "error", "ok", "ok"};
  for (int p = 1; p <= 30; ++p) {
    const std::string age = ages[p % 6];
    db.exec("INSERT INTO projects(id, root_path, name, status, mtime, finished, finished_hint, scanned_at, "
            "engine_version) VALUES (" +
            std::to_string(p) + ", '/p" + std::to_string(p) + "', 'P', '" + statuses[p % 7] + "', " +
            (age == "NULL" ? age : std::to_string(now - std::stoll(age) * 86400)) + ", " + std::to_string(p % 3 == 0) +
            ", " + std::to_string(p % 4 == 0) + ", 0, '0.1.0')");
  }
  std::uint32_t x = 7;
  auto next = [&](std::uint32_t n) {
    x = x * 1103515245u + 12345u;
    return (x >> 8) % n;
  };
  for (int i = 1; i <= 300; ++i) {
    db.exec("INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (" + std::to_string(i) +
            ", 's" + std::to_string(i) + "', 'n.wav', '/s/n.wav', 1)");
    for (std::uint32_t u = next(6); u > 0; --u)
      db.exec("INSERT INTO sample_uses(sample_id, project_id, role, exists_on_disk, resolve_method) VALUES (" +
              std::to_string(i) + ", " + std::to_string(1 + next(30)) + ", 'clip', 1, 'exact')");
  }
  const auto table = [&] {
    return text(db, "SELECT (SELECT group_concat(name || ' ' || type, ', ') FROM pragma_table_info('auto_ranked', "
                    "'temp')) || ' ' || "
                    "group_concat(sample_id || ':' || project_count || ':' || use_count || ':' || printf('%!.17g', "
                    "score) || ':' || coalesce(last_used, 'none') || ':' || typeof(sample_id) || typeof(project_count) "
                    "|| typeof(use_count) || typeof(score) || typeof(last_used), ' ') FROM (SELECT * FROM "
                    "temp.auto_ranked ORDER BY rowid)");
  };
  ASSERT_TRUE(curations::build_ranked(db));
  const std::string ranked_here = table();
  ASSERT_GT(ranked_here.size(), 3000u);

  // A second boundary between the start and the take makes the caller rank
  // on its own, so the ahead route is tried until it is taken.
  bool taken = false;
  for (int attempt = 0; attempt < 3 && !taken; ++attempt) {
    curations::RankingAhead ahead(db, path);
    db.exec("UPDATE samples SET exists_on_disk = 0 WHERE id = 1");  // the caller's own write
    taken = ahead.take(db) != nullptr;
    ASSERT_TRUE(curations::build_ranked(db, &ahead));
    EXPECT_EQ(table(), ranked_here);
  }
  EXPECT_TRUE(taken);

  curations::RankingAhead ahead(db, path);
  {
    auto other = std::move(*Library::open(path));
    other.conn().exec("UPDATE projects SET finished = 1 WHERE id = 1");
  }
  EXPECT_EQ(ahead.take(db), nullptr);
  ASSERT_TRUE(curations::build_ranked(db, &ahead));
  const std::string after = table();
  EXPECT_NE(after, ranked_here);
  ASSERT_TRUE(curations::build_ranked(db));
  EXPECT_EQ(table(), after);
  ASSERT_TRUE(curations::drop_ranked(db));
}

}  // namespace

namespace {

std::vector<std::string> keys(std::initializer_list<const char*> ks) { return {ks.begin(), ks.end()}; }

// Rules are checked before anything is written; the size defaults to 500 for
// every key and only "recently_used" keeps a window.
TEST_F(Curations, SetRuleChecksThenStoresAndRefreshes) {
  ensure();
  exec("INSERT INTO playlists(kind, name, created_at, updated_at) VALUES ('sample', 'Mine', 0, 0)");
  const auto mine = scalar(db, "SELECT id FROM playlists WHERE auto_key IS NULL");
  struct Case {
    const char* key;
    AutoRule rule;
    std::string stored;  // the rule afterwards
    std::string error;   // "" when accepted
  };
  const Case cases[] = {
      {"most_used", {75, std::nullopt}, R"({"limit":100,"days":null})", "a playlist size of 75 is not one Quorvelle offers"},
      {"recently_used", {100, 7}, R"({"limit":200,"days":90})", "a window of 7 days is not one Quorvelle offers"},
      {"most_used", {50, 30}, R"({"limit":50,"days":null})", ""},
      {"most_used", {std::nullopt, std::nullopt}, R"({"limit":500,"days":null})", ""},
      {"recently_used", {250, std::nullopt}, R"({"limit":250,"days":90})", ""},
      {"recently_used", {25, 365}, R"({"limit":25,"days":365})", ""},
  };
  for (const auto& c : cases) {
    const auto id = id_of(c.key);
    exec("UPDATE playlists SET auto_refreshed_at = NULL WHERE id = " + std::to_string(id));
    const auto r = curations::set_rule(db, id, c.rule);
    EXPECT_EQ(r ? "" : r.error().message(), c.error) << c.key;
    EXPECT_EQ(text(db, "SELECT auto_rule FROM playlists WHERE id = " + std::to_string(id)), c.stored) << c.key;
    EXPECT_EQ(scalar(db, "SELECT auto_refreshed_at IS NOT NULL FROM playlists WHERE id = " + std::to_string(id)),
              c.error.empty() ? 1 : 0)
        << c.key;
  }
  EXPECT_EQ(curations::set_rule(db, mine, {50, std::nullopt}).error().message(),
            "playlist " + std::to_string(mine) + " is not a Curation");
  EXPECT_EQ(curations::set_rule(db, 9999, {50, std::nullopt}).error().message(), "playlist 9999 is not a Curation");
}

// The recent windows reach back exactly so many days from now.
TEST_F(Curations, RecentWindowsAtTheirEdges) {
  ensure();
  const auto recent = id_of("recently_used");
  for (const std::int64_t days : {30, 90, 365}) {
    SCOPED_TRACE(days);
    exec("DELETE FROM sample_uses; DELETE FROM samples; DELETE FROM projects");
    project(1, days - 1);
    project(2, days + 1);
    sample(1, "inside.wav", std::nullopt);
    sample(2, "outside.wav", std::nullopt);
    use(1, 1);
    use(2, 2);
    ASSERT_TRUE(curations::set_rule(db, recent, {100, days}));
    EXPECT_EQ(items("recently_used"), "s1");
  }
}

TEST_F(Curations, ExclusionsAndTheSortersRefusals) {
  project(1, 1);
  sample(1, "bass1.wav", "bass");
  sample(2, "bass2.wav", "bass");
  use(1, 1);
  use(2, 1);
  ensure();
  const auto bass = id_of("family:bass");
  const auto refusals = [&] {
    return text(db, "SELECT group_concat(entity_key || ':' || family || ':' || verdict, ' ') FROM sorter_examples");
  };
  ASSERT_TRUE(curations::refresh_one(db, bass, "family:bass"));
  EXPECT_EQ(items("family:bass"), "s1 s2");

  EXPECT_EQ(curations::exclude(db, bass, keys({"s1"})).value(), 1u);
  EXPECT_EQ(items("family:bass"), "s2");
  EXPECT_EQ(refusals(), "s1:bass:not");
  // Excluding again adds no exclusion but stores the refusal again.
  exec("DELETE FROM sorter_examples");
  EXPECT_EQ(curations::exclude(db, bass, keys({"s1"})).value(), 0u);
  EXPECT_EQ(refusals(), "s1:bass:not");

  EXPECT_EQ(curations::unexclude(db, bass, keys({"s1", "s9"})).value(), 1u);
  EXPECT_EQ(refusals(), "<null>");
  EXPECT_EQ(items("family:bass"), "s2");  // taking back does not refresh
  ASSERT_TRUE(curations::refresh_one(db, bass, "family:bass"));
  EXPECT_EQ(items("family:bass"), "s1 s2");

  // A non-family Curation stores no refusals.
  EXPECT_EQ(curations::exclude(db, id_of("most_used"), keys({"s1"})).value(), 1u);
  EXPECT_EQ(refusals(), "<null>");

  exec("INSERT INTO playlists(kind, name, created_at, updated_at) VALUES ('sample', 'Mine', 0, 0)");
  const auto mine = scalar(db, "SELECT id FROM playlists WHERE auto_key IS NULL");
  EXPECT_EQ(curations::exclude(db, mine, keys({"s1"})).error().message(),
            "playlist " + std::to_string(mine) + " is not a Curation");
  EXPECT_EQ(curations::unexclude(db, mine, keys({"s1"})).value(), 0u);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM auto_playlist_exclusions WHERE playlist_id = " + std::to_string(mine)), 0);

  // A failing write keeps nothing of the call.
  exec("CREATE TEMP TRIGGER refuse_s2 BEFORE INSERT ON auto_playlist_exclusions WHEN NEW.entity_key = 's2' BEGIN "
       "SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_FALSE(curations::exclude(db, bass, keys({"s3", "s2"})));
  exec("DROP TRIGGER refuse_s2");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM auto_playlist_exclusions WHERE entity_key = 's3'"), 0);
}

TEST_F(Curations, ExclusionsListNewestFirstWithLabels) {
  sample(1, "kick.wav", "drums");
  ensure();
  const auto drums = id_of("family:drums");
  exec("INSERT INTO auto_playlist_exclusions(playlist_id, entity_key, created_at) VALUES (" + std::to_string(drums) +
       ", 's1', 10), (" + std::to_string(drums) + ", 'gone', 20), (" + std::to_string(drums) + ", 'b-gone', 20)");
  const auto listed = curations::exclusions(db, drums).value();
  const std::vector<std::pair<std::string, std::string>> want = {
      {"b-gone", "b-gone"}, {"gone", "gone"}, {"s1", "kick.wav"}};
  EXPECT_EQ(listed, want);
  EXPECT_TRUE(curations::exclusions(db, 9999).value().empty());
}

// Renders join label Curations only while the switch is on, unless labelled by hand.
TEST_F(Curations, SwitchingRendersRefreshesEveryCuration) {
  project(1, 1);
  sample(1, "render.wav", "drums", "generated_kind = 'bounce'");
  sample(2, "labelled render.wav", "drums", "generated_kind = 'bounce'");
  exec("INSERT INTO sample_label_overrides(entity_key, axis, value, updated_at) VALUES ('s2', 'family', 'drums', 0)");
  sample(3, "kick.wav", "drums");
  for (int s : {1, 2, 3}) use(s, 1);
  ensure();
  const auto flip = [&](bool on) {
    const auto r = curations::set_include_renders(db, on);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->curations, 9u);
    EXPECT_EQ(text(db, "SELECT value FROM meta WHERE key = 'curations_include_renders'"), on ? "on" : "off");
  };
  // Equal scores: by file name.
  flip(false);
  EXPECT_EQ(items("family:drums"), "s3 s2");
  flip(true);
  EXPECT_EQ(items("family:drums"), "s3 s2 s1");
  EXPECT_EQ(curations::excluded_render_count_conn(db).value(), 0);
  flip(false);
  EXPECT_EQ(items("family:drums"), "s3 s2");
  EXPECT_EQ(curations::excluded_render_count_conn(db).value(), 1);
}

TEST(CurationStaleCopies, NamesTheFilesOfSamplesThatLeft) {
  testing_support::TempDir dir;
  auto lib = std::move(*Library::in_memory());
  lib.conn().exec("INSERT INTO playlists(kind, name, created_at, updated_at, auto_key, folder_path) VALUES ('sample', "
                  "'Drums', 0, 0, 'family:drums', '" + dir.path().string() + "')");
  const auto id = lib.conn().getLastInsertRowid();
  library::playlists::Manifest m;
  m.items = {{"gone", "kick (2).wav", "/s/kick.wav", 1, 1, 1, 1}, {"also gone", "hat.wav", "/s/hat.wav", 1, 1, 1, 1}};
  ASSERT_TRUE(library::playlists::write_manifest(dir.path(), m));
  EXPECT_EQ(curations::stale_copies(lib, id).value(), (std::vector<std::string>{"kick (2).wav", "hat.wav"}));
  EXPECT_FALSE(curations::stale_copies(lib, 9999));
}

}  // namespace

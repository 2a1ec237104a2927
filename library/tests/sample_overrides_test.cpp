// The user's corrections of a sample's family and type, what they teach the
// sorter, and the user's own sample tags beside the engine's.
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "library/marks/sample_labels.hpp"
#include "library/marks/sample_tags.hpp"

namespace {

using library::Library;
using library_test::scalar;
using library_test::text;
namespace labels = library::sample_labels;
namespace tags = library::sample_tags;

// Every row of the tables a correction or a tag edit touches, as one text.
std::string dump(SQLite::Database& db) {
  std::string out;
  for (const char* sql : {"SELECT * FROM sample_label_overrides ORDER BY 1, 2", "SELECT * FROM sorter_examples ORDER BY 1, 2",
                          "SELECT * FROM sample_labels ORDER BY 1", "SELECT * FROM sample_tags ORDER BY 1, 2",
                          "SELECT * FROM meta WHERE key LIKE 'sorter%' ORDER BY 1"}) {
    SQLite::Statement s(db, sql);
    while (s.executeStep()) {
      for (int i = 0; i < s.getColumnCount(); ++i) out += (s.getColumn(i).isNull() ? "~" : s.getColumn(i).getString()) + "|";
      out += "\n";
    }
    out += "--\n";
  }
  return out;
}

struct Overrides : ::testing::Test {
  Library lib = library_test::fresh();
  SQLite::Database& db = lib.conn();

  void SetUp() override {
    db.exec("INSERT INTO samples(id, identity, file_name) VALUES (1, 'a', 'a.wav'), (2, 'b', 'b.wav')");
    db.exec("INSERT INTO sample_labels(sample_id, identity, family, family_conf, family_source, type_slug, type_conf, "
            "type_source, engine_version, computed_at) VALUES (1, 'a', 'drums', 0.5, 'dsp', 'kick', 0.5, 'filename', "
            "'0.1.0', 1)");
    // Two refusals through the vocal and fx Curations, one before the last reset and one after.
    db.exec("INSERT INTO playlists(id, name, kind, auto_key, created_at, updated_at) VALUES (7, 'Vocal', 'sample', "
            "'family:vocal', 0, 0), (8, 'FX', 'sample', 'family:fx', 0, 0)");
    db.exec("INSERT INTO auto_playlist_exclusions(playlist_id, entity_key, created_at) VALUES (7, 'a', 50), (8, 'a', 150)");
    db.exec("INSERT INTO meta(key, value) VALUES ('sorter.reset_at', '100')");
    db.exec("DELETE FROM sorter_examples");
  }
  std::string examples() {
    return text(db, "SELECT group_concat(family || ':' || verdict, ' ') FROM (SELECT * FROM sorter_examples WHERE "
                    "entity_key = 'a' ORDER BY family)");
  }
};

TEST_F(Overrides, SetValidatesFirstThenStoresTeachesAndApplies) {
  struct Refusal {
    std::optional<std::string_view> family, type;
    const char* message;
  };
  const std::vector<Refusal> refusals = {
      {"Bass", std::nullopt, "unknown family \"Bass\""},
      {" vocals ", "kick", "unknown family \"vocals\""},
      {"vocal", " nope ", "unknown sample type \"nope\""},
  };
  const auto before = dump(db);
  for (const auto& r : refusals) {
    auto out = labels::set_override(lib, "a", r.family, r.type);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), r.message);
  }
  EXPECT_EQ(dump(db), before);

  // A type of another family than the chosen one is accepted.
  ASSERT_TRUE(labels::set_override(lib, "a", " bass ", "kick"));
  EXPECT_EQ(text(db, "SELECT group_concat(axis || '=' || value) FROM sample_label_overrides"), "family=bass,type=kick");
  ASSERT_TRUE(labels::set_override(lib, "a", "vocal", std::nullopt));
  auto label = labels::get(lib, 1);
  ASSERT_TRUE(label && *label);
  EXPECT_EQ((*label)->family, "vocal");
  EXPECT_EQ((*label)->family_conf, 1.0);
  EXPECT_EQ((*label)->family_source, "user");
  EXPECT_FALSE((*label)->sorter_neighbours);
  EXPECT_EQ(examples(), "vocal:is");
  // Leaving the type out removed its correction.
  EXPECT_EQ(text(db, "SELECT group_concat(axis) FROM sample_label_overrides"), "family");

  // A blank family with a type: the family correction and the filing go, the
  // refusals since the reset come back, the stored family keeps its value.
  ASSERT_TRUE(labels::set_override(lib, "a", "  ", "kick"));
  EXPECT_EQ(text(db, "SELECT group_concat(axis || '=' || value) FROM sample_label_overrides"), "type=kick");
  EXPECT_EQ(examples(), "fx:not");
  EXPECT_EQ(text(db, "SELECT family || family_source FROM sample_labels WHERE sample_id = 1"), "vocaluser");
  EXPECT_EQ(labels::has_override(lib, "a"), true);
  EXPECT_EQ(labels::has_override(lib, "b"), false);

  // A correction of a sample without a label row waits for its row.
  ASSERT_TRUE(labels::set_override(lib, "b", "fx", std::nullopt));
  EXPECT_EQ(labels::get(lib, 2).value(), std::nullopt);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sample_label_overrides WHERE entity_key = 'b'"), 1);
}

TEST_F(Overrides, ClearDropsEveryAxisAndRelearnsOnlyNewerRefusals) {
  ASSERT_TRUE(labels::set_override(lib, "a", "fx", "kick"));
  EXPECT_EQ(examples(), "fx:is");
  ASSERT_TRUE(labels::clear_override(lib, "a"));
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sample_label_overrides"), 0);
  // The filing of fx went and the fx refusal, made after the reset, came back; the vocal one did not.
  EXPECT_EQ(examples(), "fx:not");
  // Clearing a sample without corrections still succeeds.
  ASSERT_TRUE(labels::clear_override(lib, "b"));
}

TEST_F(Overrides, AFailingStatementLeavesEverythingAsItWas) {
  ASSERT_TRUE(labels::set_override(lib, "a", "vocal", "kick"));
  db.exec("INSERT INTO sample_tags(entity_key, slug, tier, source, engine_version, computed_at) VALUES ('a', 'warm', "
          "'user', 'user', '0.1.0', 1), ('b', 'warm', 'user', 'user', '0.1.0', 1), ('b', 'pad', 'user', 'user', "
          "'0.1.0', 1)");
  struct Case {
    const char* name;
    const char* trigger;
    std::function<bool()> run;
  };
  const std::vector<Case> cases = {
      {"set", "BEFORE INSERT ON sorter_examples", [&] { return labels::set_override(lib, "a", "fx", std::nullopt).has_value(); }},
      {"set without family", "BEFORE UPDATE ON sample_labels",
       [&] { return labels::set_override(lib, "a", std::nullopt, "snare").has_value(); }},
      {"clear", "BEFORE INSERT ON sorter_examples", [&] { return labels::clear_override(lib, "a").has_value(); }},
      {"set tags", "BEFORE INSERT ON sample_tags",
       [&] { return tags::set_user_tags(lib, "b", {"dusty"}).has_value(); }},
      {"rename", "BEFORE UPDATE ON sample_tags", [&] { return tags::rename_user_tag(lib, "warm", "pad").has_value(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = dump(db);
    db.exec(std::string("CREATE TEMP TRIGGER boom ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'boom'); END");
    EXPECT_FALSE(c.run());
    db.exec("DROP TRIGGER boom");
    EXPECT_EQ(dump(db), before);
  }
}

TEST(SampleLabelNames, FamiliesTypesAndLabels) {
  const auto families = labels::families_with_types();
  std::string slugs;
  for (const auto& f : families) {
    slugs += f.slug + " ";
    for (const auto& [slug, label] : f.types) EXPECT_NE(slug, "sidechain_ducking");
  }
  EXPECT_EQ(slugs, "drums bass melodic vocal fx texture ");
  EXPECT_EQ(families[0].label, "Drums");
  EXPECT_EQ(families[0].types.front(), (std::pair<std::string, std::string>{"kick", "Kick"}));
  EXPECT_EQ(labels::type_label("eight_oh_eight"), "808");
  EXPECT_EQ(labels::type_label("Kick"), std::nullopt);
  EXPECT_TRUE(labels::is_known_family("other"));
  EXPECT_FALSE(labels::is_known_family("Drums"));
}

struct Tags : ::testing::Test {
  Library lib = library_test::fresh();
  SQLite::Database& db = lib.conn();

  void SetUp() override {
    db.exec("INSERT INTO samples(id, identity, file_name) VALUES (1, 'a', 'a.wav'), (2, 'b', 'b.wav')");
  }
  std::string own(const char* key) {
    return text(db, std::string("SELECT group_concat(slug, ' ') FROM (SELECT slug FROM sample_tags WHERE entity_key = '") +
                        key + "' ORDER BY slug)");
  }
};

TEST_F(Tags, LimitsAtTheLimitAndOnePast) {
  const std::string s48(48, 'x'), s49(49, 'x');
  std::vector<std::string> thirty_two;
  for (int i = 0; i < 32; ++i) thirty_two.push_back("t" + std::to_string(i));
  ASSERT_TRUE(tags::set_user_tags(lib, "a", thirty_two));

  struct Case {
    const char* name;
    std::function<std::expected<void, library::LibraryError>()> run;
    const char* refusal;  // none: accepted
  };
  auto ok = [](auto r) -> std::expected<void, library::LibraryError> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  const std::string own808 = "\"808\" is one of Quorvelle's own tags, so it cannot be written by hand. To disagree with "
                             "what Quorvelle called a sound, use File this under… instead.";
  const std::vector<Case> cases = {
      {"48 characters", [&] { return ok(tags::add_user_tag(lib, "b", s48)); }, nullptr},
      {"49 characters", [&] { return ok(tags::add_user_tag(lib, "b", s49)); },
       "A tag can be at most 48 characters. This one is 49."},
      {"re-adding one of 32", [&] { return ok(tags::add_user_tag(lib, "a", "T5")); }, nullptr},
      {"a 33rd", [&] { return ok(tags::add_user_tag(lib, "a", "new")); },
       "A sample can carry at most 32 of your own tags. This one already has 32."},
      {"33 that collapse to one", [&] { return ok(tags::set_user_tags(lib, "b", std::vector<std::string>(33, "pad"))); },
       "A sample can carry at most 32 of your own tags. This is 33."},
      {"adding 808", [&] { return ok(tags::add_user_tag(lib, "b", "808")); }, own808.c_str()},
      {"808s is no engine slug", [&] { return ok(tags::add_user_tag(lib, "b", "808s")); }, nullptr},
      {"renaming onto 808", [&] { return ok(tags::rename_user_tag(lib, "808s", "808")); }, own808.c_str()},
      {"renaming 808", [&] { return ok(tags::rename_user_tag(lib, " 808 ", "bass")); },
       "\"808\" is one of Quorvelle's own tags, so it cannot be renamed. To disagree with what Quorvelle called a "
       "sound, use File this under… instead."},
      {"removing 808", [&] { return ok(tags::remove_user_tag(lib, "b", "808")); }, nullptr},
      {"deleting 808", [&] { return ok(tags::delete_user_tag(lib, "808")); }, nullptr},
      {"no identity", [&] { return ok(tags::add_user_tag(lib, "  ", "pad")); }, "a tag needs the sample's identity"},
      {"nothing left", [&] { return ok(tags::add_user_tag(lib, "b", "!!!")); },
       "a tag needs at least one letter or number in it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = c.run();
    if (!c.refusal) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.refusal);
    }
  }
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sample_tags WHERE entity_key = 'a'"), 32);
  EXPECT_EQ(own("b"), "808s " + s48);
}

TEST_F(Tags, OwnTagsBesideTheEngines) {
  db.exec("INSERT INTO sample_tags(entity_key, slug, tier, confidence, source, engine_version, computed_at) VALUES "
          "('a', '808', 'gear', 0.9, 'filename', '0.1.0', 1), ('gone', 'lofi', 'user', NULL, 'user', '0.1.0', 1), "
          "('gone', 'dusty', 'user', NULL, 'user', '0.1.0', 1)");
  auto added = tags::add_user_tag(lib, "a", "Warm Pad");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->slug, "warm-pad");
  EXPECT_EQ(added->tier, "user");
  EXPECT_EQ(added->confidence, std::nullopt);
  EXPECT_EQ(added->engine_version, "0.1.0");

  // Repeats collapse, the engine's row stays and is listed.
  auto set = tags::set_user_tags(lib, "a", {"Pad", "pad", " PAD ", "lofi"});
  ASSERT_TRUE(set);
  EXPECT_EQ(own("a"), "808 lofi pad");
  EXPECT_EQ(set->front().source, "filename");

  // Renaming merges where the sample has both, renames elsewhere.
  ASSERT_TRUE(tags::add_user_tag(lib, "a", "lo-fi"));
  EXPECT_EQ(tags::rename_user_tag(lib, "lofi", "Lo Fi").value(), (std::pair<std::uint64_t, std::uint64_t>{1, 1}));
  EXPECT_EQ(own("a"), "808 lo-fi pad");
  EXPECT_EQ(tags::rename_user_tag(lib, "pad", "PAD").value(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));

  auto vocab = tags::vocabulary(lib);
  ASSERT_TRUE(vocab);
  ASSERT_EQ(vocab->size(), 4u);
  EXPECT_EQ((*vocab)[0], (tags::TagVocabEntry{"808", "gear", false, 1, 0, 0, 1}));
  EXPECT_EQ((*vocab)[1], (tags::TagVocabEntry{"dusty", "user", true, 0, 1, 1, 0}));
  EXPECT_EQ((*vocab)[2], (tags::TagVocabEntry{"lo-fi", "user", true, 1, 1, 2, 0}));

  // Emptying the own tags leaves the engine's.
  ASSERT_TRUE(tags::set_user_tags(lib, "a", {}));
  EXPECT_EQ(own("a"), "808");
  EXPECT_EQ(tags::delete_user_tag(lib, "808").value(), 0u);
  EXPECT_EQ(tags::remove_user_tag(lib, "a", "808").value(), false);
}

}  // namespace

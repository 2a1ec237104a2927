// The preset index and the preset tagger on a current library.
#include "fixtures.hpp"
#include "library/marks/preset_tags.hpp"
#include "library/presets/presets.hpp"
#include "testing/temp_dir.hpp"

namespace {

using library::Library;
using library_test::scalar;
using library_test::text;
namespace presets = library::presets;
namespace tags = library::preset_tags;

// An identity is a prefix plus the folded path. The second argument marks a relative reference,
// which turns `adg:` into `adgrel:`, so a relative path and an absolute one never share an
// identity.
TEST(PresetIdentity, Forms) {
  EXPECT_EQ(presets::preset_identity("/Users/Me/Bass Rack.ADG", false), "adg:/users/me/bass rack.adg");
  EXPECT_EQ(presets::preset_identity("Racks/Bass.adg", true), "adgrel:racks/bass.adg");
  EXPECT_EQ(presets::preset_identity("/x/Hall.adv", false), "adv:/x/hall.adv");
  // The extension has to match whole: `.adgx` merely begins like `.adg`, so it takes the `adv:`
  // prefix.
  EXPECT_EQ(presets::preset_identity("/x/odd.adgx", false), "adv:/x/odd.adgx");
  // Folding reaches past ASCII: the bytes C3 89 (capital E acute) become C3 A9 (the small letter).
  // An ASCII-only lowercase would leave them as they are and give one file two identities.
  EXPECT_EQ(presets::preset_identity("/X/\xC3\x89T\xC3\x89.adv", false), "adv:/x/\xC3\xA9t\xC3\xA9.adv");
  EXPECT_TRUE(presets::is_absolute_reference("C:\\Presets\\a.adv"));
  EXPECT_TRUE(presets::is_absolute_reference("\\\\server\\a.adv"));
  EXPECT_FALSE(presets::is_absolute_reference("Presets/a.adv"));
  EXPECT_FALSE(presets::is_absolute_reference(""));
  EXPECT_EQ(presets::default_identity("OriginalSimpler"), "default:originalsimpler");
  EXPECT_EQ(presets::default_preset_name("OriginalSimpler"), "Simpler Default");
  EXPECT_EQ(presets::default_preset_name("SomethingNew"), "SomethingNew Default");
  EXPECT_EQ(presets::preset_name("/a/b/Deep.Bass.adv"), "Deep.Bass");
  // The dot belongs to the folder `a.b`, so it must not be taken for the start of an extension. A
  // file name without one yields no preset name.
  EXPECT_EQ(presets::preset_name("/a.b/noext"), std::nullopt);
  // E2 80 83 is an em space, so Unicode spaces collapse like tabs and newlines do. The literal is
  // split before the 2 because a hex escape takes in every hex digit that follows, and `\x832`
  // would be a different escape.
  EXPECT_EQ(presets::fold_name("  Big \t\n  LEAD\xE2\x80\x83" "2 "), "big lead 2");
  // Name and author are folded separately and joined by the unit separator, 0x1F. Spaces and
  // punctuation can occur in names, so an ordinary character there could make two different pairs
  // look alike.
  EXPECT_EQ(presets::plugin_identity("serum2", "Big  Lead", std::optional<std::string>("Someone ")),
            std::string("plugin:serum2:big lead\x1Fsomeone"));
  // A missing author still leaves the separator at the end, so the name part always ends at the
  // same mark.
  EXPECT_EQ(presets::plugin_identity("kontakt", "Piano", std::nullopt), std::string("plugin:kontakt:piano\x1F"));
}

struct CurrentLibrary : ::testing::Test {
  Library lib = std::move(*Library::in_memory());
  // A reference into `lib`, so it has to be declared after it: members are initialised in
  // declaration order. Each test gets a new fixture object and with it an empty in-memory library.
  SQLite::Database& db = lib.conn();
  void SetUp() override {
    // The parent rows that the tests refer to by id: project 1 for devices and uses, plugins 1 and
    // 2 for plug-in devices. The vendor of a plug-in preset is later expected to come from these
    // plugin rows.
    db.exec(R"(
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES (1, '/p/One', 'One', 'ok', 0, '0.1.0');
INSERT INTO plugins(id, dev_identifier, name, vendor, format) VALUES
  (1, 'device:vst3:instr:x', 'Kontakt 7', 'Native Instruments', 'vst3'), (2, 'device:vst3:instr:y', 'Odd', 'Odd Co', 'vst3');
)");
  }
};

// Five devices lead to two presets. Rows 0 and 1 differ only in case and fold to one identity, and
// row 2 gives the default of its class. The Operator default with `preset_modified` 0 and the
// unresolved `pack_ref` row give nothing.
TEST_F(CurrentLibrary, DevicePresetsWithFormsAndDefaults) {
  db.exec(R"(
INSERT INTO devices(project_id, track_idx, idx, class, kind, preset_path, preset_form, preset_resolved_path, preset_source, preset_modified) VALUES
  (1, 0, 0, 'Reverb', 'native', '/Lib/Hall.adv', 'file', '/Lib/Hall.adv', 'user', NULL),
  (1, 0, 1, 'Reverb', 'native', '/Lib/hall.adv', NULL, NULL, NULL, NULL),
  (1, 0, 2, 'OriginalSimpler', 'native', 'whatever', 'default', NULL, NULL, 1),
  (1, 0, 3, 'Operator', 'native', 'whatever', 'default', NULL, NULL, 0),
  (1, 0, 4, 'Eq8', 'native', '/Lib/eq.adv', 'pack_ref', NULL, NULL, NULL);
)");
  auto n = presets::upsert_from_devices(db, 1);
  ASSERT_TRUE(n) << n.error().to_string();
  // The result counts uses, not distinct presets: two devices on the hall preset and one on the
  // Simpler default make 3, while the presets table holds two rows.
  EXPECT_EQ(*n, 3);
  // The bare second row must not wipe what the first one supplied: name, source, form and resolved
  // path all survive the merge. The `ifnull` calls are needed because joining text with NULL gives
  // NULL, and `group_concat` would then silently leave the whole row out.
  EXPECT_EQ(text(db, "SELECT group_concat(identity || '|' || name || '|' || kind || '|' || source || '|' || "
                     "ifnull(exists_on_disk, '-') || '|' || ifnull(resolved_path, '-') || '|' || preset_form, ' ; ') "
                     "FROM (SELECT * FROM presets ORDER BY identity)"),
            "adv:/lib/hall.adv|Hall|device|user|1|/Lib/Hall.adv|file ; "
            "default:originalsimpler|Simpler Default|device|default|-|-|default");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM preset_uses WHERE project_id = 1"), 3);
  // Written again: uses replaced, not added.
  ASSERT_TRUE(presets::upsert_from_devices(db, 1));
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM preset_uses WHERE project_id = 1"), 3);
}

// Devices 0 and 1 name different authors but the same library once folded, and they become one
// preset. Device 2 is left out for its name `Init` although its init flag is 0, device 5 has the
// flag set, and device 4 has the route `locked`. The row in `device_plugin_parts` adds a further
// preset to device 0.
TEST_F(CurrentLibrary, PluginPresetsAndTheirParts) {
  db.exec(R"(
INSERT INTO devices(project_id, track_idx, idx, class, kind, plugin_id, plugin_preset_family, plugin_preset_route,
  plugin_preset_name, plugin_preset_author, plugin_preset_tags, plugin_preset_edited, plugin_preset_init,
  plugin_preset_library, plugin_preset_part, plugin_preset_multi) VALUES
  (1, 0, 0, 'PluginDevice', 'plugin', 1, 'kontakt', 'nki', 'Grand  Piano', 'Anyone', NULL, 0, 0, 'Keys Lib', 1, 'Multi A'),
  (1, 0, 1, 'PluginDevice', 'plugin', 1, 'kontakt', 'nki', 'grand piano', 'Other', NULL, 1, 0, 'keys lib', NULL, NULL),
  (1, 1, 2, 'PluginDevice', 'plugin', 2, 'humanoid', 'juce', 'Init', NULL, NULL, 0, 0, NULL, NULL, NULL),
  (1, 1, 3, 'PluginDevice', 'plugin', 2, 'humanoid', 'juce', 'Robot Choir', 'Ann', '["Vox"]', 0, 0, NULL, NULL, NULL),
  (1, 1, 4, 'PluginDevice', 'plugin', 2, 'humanoid', 'locked', 'Secret', NULL, NULL, 0, 0, NULL, NULL, NULL),
  (1, 1, 5, 'PluginDevice', 'plugin', 2, 'humanoid', 'juce', 'Initial', NULL, NULL, 0, 1, NULL, NULL, NULL);
INSERT INTO device_plugin_parts(project_id, device_idx, part, name, author, library) VALUES
  (1, 0, 2, 'Soft Strings', 'X', 'Strings Lib');
)");
  auto n = presets::upsert_from_devices(db, 1);
  ASSERT_TRUE(n) << n.error().to_string();
  EXPECT_EQ(*n, 4);  // two piano rows, the part, the choir; the init name and the locked state are not read
  // The separator is swapped for `^` to make the text readable. Where a library is known it fills
  // the second half of the identity, otherwise the author does, as in `robot choir^ann`. The shown
  // name keeps its double space, since only the identity is folded.
  EXPECT_EQ(text(db, "SELECT group_concat(replace(identity, char(31), '^') || '|' || name || '|' || vendor || '|' || "
                     "ifnull(library, '-') || '|' || confidence || '|' || preset_form || '|' || ifnull(vendor_tags, '-'), ' ; ') "
                     "FROM (SELECT * FROM presets ORDER BY identity)"),
            "plugin:humanoid:robot choir^ann|Robot Choir|Odd Co|-|0.9|plugin|[\"Vox\"] ; "
            "plugin:kontakt:grand piano^keys lib|Grand  Piano|Native Instruments|Keys Lib|0.9|plugin|- ; "
            "plugin:kontakt:soft strings^strings lib|Soft Strings|Native Instruments|Strings Lib|0.9|plugin|-");
  // Device 0 has two uses, its own part 1 and the extra part 2, and both carry the multi name
  // recorded on the device. Devices 2, 4 and 5 must not appear at all.
  EXPECT_EQ(text(db, "SELECT group_concat(device_idx || ':' || ifnull(part, '-') || ':' || ifnull(multi, '-'), ' ') FROM "
                     "(SELECT * FROM preset_uses ORDER BY device_idx, part)"),
            "0:1:Multi A 0:2:Multi A 1:-:- 3:-:-");
  auto tagged = tags::retag_all(db);
  ASSERT_TRUE(tagged);
  // `Vox` from the stored vendor tags maps to the slug `vocal`. The tier is called `serum` for
  // vendor tags of another plug-in family too, so it tells the kind of source and not the plug-in.
  EXPECT_EQ(text(db, "SELECT slug || ':' || tier FROM preset_tags WHERE entity_key LIKE 'plugin:humanoid%'"), "vocal:serum");
}

TEST(PresetTags, NameAndSerumRules) {
  // Renders a list as `slug/tier` entries in their given order, so each expectation checks the
  // order and the tier along with the slugs.
  auto show = [](const std::vector<tags::EngineTag>& list) {
    std::string out;
    for (const auto& t : list) out += (out.empty() ? "" : " ") + t.slug + "/" + std::string(tags::tier_name(t.tier));
    return out;
  };
  const std::optional<std::string> none;
  // Three words give a single entry: a word whose slug is already present, or that has none, adds
  // nothing.
  EXPECT_EQ(show(tags::serum_tags(std::string("Bass"), std::string(R"(["Sub", "Reese"])"))), "bass/serum");
  EXPECT_EQ(show(tags::serum_tags(std::string("Synth Lead"), none)), "synth/serum lead/serum");
  EXPECT_EQ(show(tags::serum_tags(none, std::string("not json"))), "");
  // One element that is not a string voids the whole list, so even the valid `pad` is not used.
  // Malformed text gives an empty list too, not an error.
  EXPECT_EQ(show(tags::serum_tags(none, std::string(R"(["pad", 3])"))), "");
  // The short code counts in capitals only: `BS` gives bass, while `Bs` in the next case gives
  // nothing.
  EXPECT_EQ(show(tags::name_tags("BS Reese Growl", none)), "bass/code");
  EXPECT_EQ(show(tags::name_tags("Bs Growl", none)), "");
  // The leading number is passed over, so `LD` still counts as the code at the start. `Pluck` then
  // adds a tag of the weaker tier `word`.
  EXPECT_EQ(show(tags::name_tags("01 LD Saw Pluck", none)), "lead/code pluck/word");
  // Position decides the tier: `808` at the start is a code, at the end of the name just a word.
  // Here `Bass` would give the same slug, and the list keeps one entry with the code tier.
  EXPECT_EQ(show(tags::name_tags("808 Bass", none)), "bass/code");
  EXPECT_EQ(show(tags::name_tags("Deep 808", none)), "bass/word");
  // Four words would each give a tag, but the list ends after three and `Pluck` is dropped. The
  // first keeps the tier `code` because it opens the name.
  EXPECT_EQ(show(tags::name_tags("Pad Keys Bell Pluck", none)), "pad/code keys/word bell/word");
  // Folders are a fallback. `Lead` in the name settles it here, so `Drums` is ignored; `Deep
  // Growl` in the next case yields nothing by itself and takes `drums` from its path.
  EXPECT_EQ(show(tags::name_tags("Lead Growl", std::string("/Presets/Drums/Kits/Lead Growl.fxp"))), "lead/code");
  EXPECT_EQ(show(tags::name_tags("Deep Growl", std::string("/Presets/Drums/Kits/Deep Growl.fxp"))), "drums/folder");
  // A vendor category outranks the name: `Pad` is not added beside it.
  EXPECT_EQ(show(tags::engine_tags("Pad Thing", std::string("Bass"), none, none)), "bass/serum");
  // Words are trimmed and blank ones dropped, but their case is kept, because these are the words
  // as the vendor wrote them and not slugs.
  EXPECT_EQ(tags::vendor_tag_words(std::string(R"([" Sub ", "", "Reese"])")), (std::vector<std::string>{"Sub", "Reese"}));
  EXPECT_EQ(tags::label_for("arp-seq"), "Arp/Seq");
  EXPECT_EQ(tags::label_for("mine"), "mine");
}

TEST(PresetTags, RetagRewritesOnlyChangesAndKeepsUserRows) {
  auto lib = Library::in_memory();
  ASSERT_TRUE(lib);
  auto& db = lib->conn();
  // The identity `gone` has no preset row. Its engine tag is stale and has to go, while its user
  // tag stays, since a rescan could not bring back what the user typed.
  db.exec(R"(
INSERT INTO presets(identity, name, kind, source, name_source, confidence) VALUES
  ('a', 'Warm Pad', 'device', 'user', 'preset_file', 1.0), ('b', 'Nothing Here', 'device', 'user', 'preset_file', 1.0);
INSERT INTO preset_tags VALUES ('a', 'user', 'mine', 'user', 0, 5), ('gone', 'engine', 'bass', 'code', 0, 5),
  ('gone', 'user', 'kept', 'user', 0, 5), ('b', 'engine', 'lead', 'word', 0, 5);
)");
  // Only existing presets whose tags changed are counted, so the removed engine row of `gone` does
  // not raise the result to 3.
  EXPECT_EQ(tags::retag_all(db).value(), 2);  // a gains pad, b loses lead
  EXPECT_EQ(text(db, "SELECT group_concat(entity_key || ':' || origin || ':' || slug, ' ') FROM "
                     "(SELECT * FROM preset_tags ORDER BY entity_key, origin, slug)"),
            "a:engine:pad a:user:mine gone:user:kept");
  EXPECT_EQ(tags::retag_all(db).value(), 0);
}

TEST(PresetTags, EnsureCurrentRetagsWhenTheVersionIsMissingOrOld) {
  // Values that are no number or lie below the tagger's version 1 have to trigger a retag. The
  // null pointer stands for a library without the key at all.
  for (const char* stored : std::initializer_list<const char*>{"0", "x", "", "-1", "+0", nullptr}) {
    SCOPED_TRACE(stored ? stored : "<absent>");
    auto lib = Library::in_memory();
    ASSERT_TRUE(lib);
    auto& db = lib->conn();
    db.exec("INSERT INTO presets(identity, name, kind, source, name_source, confidence) "
            "VALUES ('a', 'Warm Pad', 'device', 'user', 'preset_file', 1.0)");
    // Starts from an empty tag table, so a `pad` row found afterwards can only come from
    // `ensure_current`.
    db.exec("DELETE FROM preset_tags");
    if (stored) {
      // An UPDATE suffices because a new library already holds this key; without the row it would
      // change nothing and raise no error.
      SQLite::Statement s(db, "UPDATE meta SET value = ?1 WHERE key = 'preset_tagger_version'");
      s.bind(1, stored);
      s.exec();
    } else {
      db.exec("DELETE FROM meta WHERE key = 'preset_tagger_version'");
    }
    ASSERT_TRUE(tags::ensure_current(*lib));
    EXPECT_EQ(text(db, "SELECT slug FROM preset_tags WHERE entity_key = 'a'"), "pad");
    // The version is written back along with the tags. Otherwise every later call would tag the
    // whole library again.
    EXPECT_EQ(text(db, "SELECT value FROM meta WHERE key = 'preset_tagger_version'"), "1");
  }
  // The value is compared as a number: `+2` parses as 2, and a version above the tagger's own
  // counts as current, so an older program leaves a newer one's tags alone.
  for (const char* current : {"1", "+2", "7"}) {
    auto lib = Library::in_memory();
    ASSERT_TRUE(lib);
    auto& db = lib->conn();
    db.exec("INSERT INTO presets(identity, name, kind, source, name_source, confidence) "
            "VALUES ('a', 'Warm Pad', 'device', 'user', 'preset_file', 1.0)");
    db.exec("DELETE FROM preset_tags");
    SQLite::Statement s(db, "UPDATE meta SET value = ?1 WHERE key = 'preset_tagger_version'");
    s.bind(1, current);
    s.exec();
    ASSERT_TRUE(tags::ensure_current(*lib));
    // The tags were deleted beforehand, so a count of 0 shows that no retag ran.
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM preset_tags"), 0) << current;
  }
}

// Ids are unique only within an entity type. Preset 2 has no use and goes together with its mark,
// but the mark on sample 2 has the same number and must survive, so the delete has to check the
// type as well.
TEST_F(CurrentLibrary, SweepDropsUnusedPresetsAndTheirMarks) {
  db.exec(R"(
INSERT INTO presets(id, identity, name, kind, source, name_source, confidence) VALUES
  (1, 'adv:/a.adv', 'a', 'device', 'user', 'preset_file', 1), (2, 'adv:/b.adv', 'b', 'device', 'user', 'preset_file', 1);
INSERT INTO preset_uses(preset_id, project_id, device_idx) VALUES (1, 1, 0);
INSERT INTO user_marks(entity_type, entity_id, starred, updated_at) VALUES ('preset', 1, 1, 0), ('preset', 2, 1, 0), ('sample', 2, 1, 0);
)");
  EXPECT_EQ(presets::sweep_orphaned_presets(db).value(), 1);
  EXPECT_EQ(text(db, "SELECT group_concat(entity_type || entity_id, ',') FROM user_marks"), "preset1,sample2");
  EXPECT_EQ(presets::sweep_orphaned_presets(db).value(), 0);
}

TEST_F(CurrentLibrary, IdentityOfARowOrNone) {
  db.exec("INSERT INTO presets(id, identity, name, kind, source, name_source, confidence) VALUES "
          "(5, 'adv:/a.adv', 'a', 'device', 'user', 'preset_file', 1)");
  const std::vector<std::pair<std::int64_t, std::optional<std::string>>> cases = {
      {5, "adv:/a.adv"}, {6, std::nullopt}, {0, std::nullopt}, {-5, std::nullopt}};
  for (const auto& [id, identity] : cases) {
    const auto r = presets::identity_of(lib, id);
    ASSERT_TRUE(r) << id << ": " << r.error().to_string();  // a missing row is no error
    EXPECT_EQ(*r, identity) << id;
  }
}

// User tags over a preset whose tagger gave it `pad`, used in one listed project.
struct UserTags : CurrentLibrary {
  // The capitals are not what `preset_identity` would build. The tag functions take an identity
  // exactly as stored, so the row and the calls need the same spelling.
  const std::string key = "adv:/Lib/Warm Pad.adv";
  void SetUp() override {
    // Has to come first: it inserts project 1, which the preset use below refers to.
    CurrentLibrary::SetUp();
    SQLite::Statement p(db, "INSERT INTO presets(id, identity, name, kind, source, name_source, confidence) "
                            "VALUES (1, ?1, 'Warm Pad', 'device', 'user', 'preset_file', 1)");
    p.bind(1, key);
    p.exec();
    db.exec("INSERT INTO preset_uses(preset_id, project_id, device_idx) VALUES (1, 1, 0)");
    // Runs once the preset exists, because the tagger derives `pad` from the stored name. The
    // tests rely on this engine row lying beneath the user's tags.
    ASSERT_TRUE(tags::retag_all(db));
  }
  // "slug/tier" of each shown tag, then tags_from.
  std::string shown() {
    const auto t = tags::tags_of(lib, key);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void. The explicit return then keeps the failed result from being read.
    EXPECT_TRUE(t) << t.error().to_string();
    if (!t) return "error";
    std::string out;
    for (const auto& tag : t->tags) out += tag.slug + "/" + std::string(tags::tier_name(tag.tier)) + " ";
    return out + t->tags_from;
  }
  // The stored user rows as "ord:slug", in order.
  std::string user_rows() {
    // An aggregate always returns one row, so no user rows show up as NULL, written as `-`. That
    // differs from `0:`, the single row with an empty slug that records a deliberately empty list.
    SQLite::Statement s(db, "SELECT group_concat(ord || ':' || slug, ' ') FROM (SELECT ord, slug FROM preset_tags "
                            "WHERE entity_key = ?1 AND origin = 'user' ORDER BY ord)");
    s.bind(1, key);
    s.executeStep();
    return s.getColumn(0).isNull() ? "-" : s.getColumn(0).getString();
  }
  std::int64_t filter_hits(bool any, const std::vector<std::string>& slugs) {
    // The returned condition is appended to `WHERE 1`, so it continues an existing expression. The
    // last argument is the number of its first placeholder, and the slugs are bound from that same
    // number, 1, upwards.
    SQLite::Statement s(db, "SELECT count(*) FROM presets p WHERE 1 " +
                                tags::tag_filter_sql("p.identity", any, slugs.size(), 1));
    for (std::size_t i = 0; i < slugs.size(); ++i) s.bind(static_cast<int>(i + 1), slugs[i]);
    s.executeStep();
    return s.getColumn(0).getInt64();
  }
};

TEST_F(UserTags, ListsAreNormalisedDeduplicatedAndShownInOrder) {
  ASSERT_EQ(shown(), "pad/word name");
  struct Case {
    std::vector<std::string> texts;
    std::string rows;   // the stored user rows
    std::string shows;  // what the preset shows afterwards
  };
  // The cases run in turn on one preset, so each call must replace the rows of the one before.
  // Places are numbered after duplicates are removed: `dark ` folds into `Dark`, and `Bass` gets 1
  // and not 2.
  const std::vector<Case> cases = {
      {{"Dark", "dark ", "Bass"}, "0:dark 1:bass", "dark/user bass/user user"},
      {{"  Deep  House ", "deep-house", "Pad"}, "0:deep-house 1:pad", "deep-house/user pad/user user"},
      // The empty slug alone: the tagger's `pad` stays stored but is not shown.
      {{}, "0:", "none"},
  };
  for (const auto& c : cases) {
    const auto r = tags::set_user_tags(lib, key, c.texts);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(user_rows(), c.rows);
    EXPECT_EQ(shown(), c.shows);
    // The returned value must equal a fresh read, so a caller can show it without asking again.
    EXPECT_EQ(*r, *tags::tags_of(lib, key));
  }
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM preset_tags WHERE origin = 'engine' AND slug = 'pad'"), 1);
}

TEST_F(UserTags, LabelsComeFromTheVocabulary) {
  // `arp seq` becomes the slug `arp-seq` and gets its label from the vocabulary. `Dark` is not in
  // it, so its label is the slug and the capital is lost.
  const auto r = tags::set_user_tags(lib, key, {"Dark", "dark ", "Bass", "arp seq"});
  ASSERT_TRUE(r);
  std::vector<std::string> labels;
  for (const auto& t : r->tags) labels.push_back(t.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"dark", "Bass", "Arp/Seq"}));
  EXPECT_EQ(r->tags_from, "user");
}

TEST_F(UserTags, AnEmptyListMatchesNoFilterAndCountsForNoTag) {
  auto counted = [&] {
    std::string out;
    const auto counts = tags::tag_counts(lib);
    EXPECT_TRUE(counts);
    if (!counts) return std::string("error");
    for (const auto& t : *counts) out += t.slug + "=" + std::to_string(t.count) + " ";
    return out;
  };
  // Confirms that the filter and the count see `pad` at first, so the zeros further down are the
  // effect of the empty list.
  ASSERT_EQ(filter_hits(true, {"pad"}), 1);
  ASSERT_EQ(counted(), "pad=1 ");
  ASSERT_TRUE(tags::set_user_tags(lib, key, {}));
  // The engine's `pad` row is still stored, so a filter that looked at rows without regard to the
  // user's list would still match. Both the any and the all form are checked.
  for (const bool any : {true, false}) {
    EXPECT_EQ(filter_hits(any, {"pad"}), 0) << any;
    EXPECT_EQ(filter_hits(any, {"pad", "bass"}), 0) << any;
  }
  EXPECT_EQ(counted(), "");
}

TEST_F(UserTags, RefusalsLeaveTheOldTags) {
  ASSERT_TRUE(tags::set_user_tags(lib, key, {"old"}));
  // Builds n different tags. With repeated ones, removing duplicates would shrink the list and the
  // limit would not be tested.
  auto many = [](std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back("t" + std::to_string(i));
    return out;
  };
  struct Case {
    std::string identity;
    std::vector<std::string> texts;
    std::string message;
  };
  // In the mixed lists a valid text comes before the bad one, so the unchanged rows show that a
  // refusal never leaves part of the list stored.
  const std::vector<Case> cases = {
      {key, many(33), "A preset can carry at most 32 tags of your own. This list has 33."},
      // Counted before normalising: 33 copies of one tag are still 33 texts.
      {key, std::vector<std::string>(33, "dark"), "A preset can carry at most 32 tags of your own. This list has 33."},
      {key, {"fine", std::string(49, 'a')}, "A tag can be at most 48 characters. This one is 49."},
      {key, {"fine", "--"}, "a tag needs at least one letter or number in it"},
      {"", {"fine"}, "a tag needs the preset's identity"},
      {" \t\n", {"fine"}, "a tag needs the preset's identity"},
  };
  for (const auto& c : cases) {
    const auto r = tags::set_user_tags(lib, c.identity, c.texts);
    ASSERT_FALSE(r) << c.message;
    EXPECT_TRUE(r.error().is<library::LibraryError::Message>());
    EXPECT_EQ(r.error().to_string(), c.message);
    EXPECT_EQ(user_rows(), "0:old") << c.message;
  }
  // Counts across all identities, because `user_rows` looks only at `key` and would miss a row
  // written under one of the blank ones.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM preset_tags WHERE origin = 'user'"), 1);
  // The limit itself is accepted, and 48 characters are.
  ASSERT_TRUE(tags::set_user_tags(lib, key, many(32)));
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM preset_tags WHERE origin = 'user'"), 32);
  ASSERT_TRUE(tags::set_user_tags(lib, key, {std::string(48, 'a')}));
  EXPECT_EQ(user_rows(), "0:" + std::string(48, 'a'));
}

TEST_F(UserTags, AFailedWriteKeepsThePreviousRows) {
  ASSERT_TRUE(tags::set_user_tags(lib, key, {"old", "older"}));
  // The trigger refuses the second tag, after `new` has gone in. ABORT undoes just the failing
  // statement, so the old rows come back only if the whole replacement ran in one transaction that
  // is rolled back. A temporary trigger works here because the library writes over this same
  // connection.
  db.exec("CREATE TEMP TRIGGER refuse_boom BEFORE INSERT ON preset_tags WHEN NEW.slug = 'boom' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const auto r = tags::set_user_tags(lib, key, {"new", "boom"});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<library::LibraryError::Db>());
  EXPECT_EQ(user_rows(), "0:old 1:older");
  // The transaction is gone, so the next write works.
  db.exec("DROP TRIGGER refuse_boom");
  ASSERT_TRUE(tags::set_user_tags(lib, key, {"new"}));
  EXPECT_EQ(user_rows(), "0:new");
}

// The file columns of plug-in presets, without a Serum index: recorded paths
// first (newest project first), then what an earlier refresh found by name.
TEST_F(CurrentLibrary, PluginPresetFilesFromRecordedPaths) {
  testing_support::TempDir dir;
  const auto here = dir.write("old.fxp", "x").string();
  const auto newer = dir.write("new.fxp", "x").string();
  const auto gone = (dir / "gone.fxp").string();
  // With times 50 and 10, project 2 is the newer one, so its recorded paths are tried before those
  // of project 1.
  db.exec("INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version, mtime) VALUES "
          "(2, '/p/Two', 'Two', 'ok', 0, '0.1.0', 50)");
  db.exec("UPDATE projects SET mtime = 10 WHERE id = 1");
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> uses;  // project, recorded path
    const char* found;                              // stored file_found, or null
    std::optional<std::string> resolved;            // stored resolved path
    std::string expect;  // file_path|resolved_path|exists|file_found|candidates
  };
  // A present file wins even from an older project; if none is present, the newest recorded path
  // is kept for display. One path that cannot be judged leaves `exists_on_disk` NULL and not 0,
  // since the file may well be there. A file found earlier by name is kept while it exists, and
  // becomes `not_found` once it is gone.
  const std::vector<Case> cases = {
      {"newest present", {{1, here}, {2, newer}}, nullptr, {}, newer + "|" + newer + "|1|recorded|-"},
      {"only older present", {{1, here}, {2, gone}}, "name", {}, here + "|" + here + "|1|recorded|-"},
      {"all missing", {{1, gone}}, nullptr, {}, gone + "|-|0|-|-"},
      {"one unsure", {{1, gone}, {2, "Presets/rel.fxp"}}, nullptr, {}, "Presets/rel.fxp|-|-|-|-"},
      {"no recorded path", {}, nullptr, {}, "-|-|-|-|-"},
      {"name whose file went", {}, "name", gone, gone + "|-|0|not_found|-"},
      {"name still there", {}, "name", here, "stored|" + here + "|1|name|-"},
      {"ambiguous kept", {{1, gone}}, "ambiguous", {}, gone + "|-|0|ambiguous|3"},
      {"not_found keeps stored path", {}, "not_found", {}, "stored|-|0|not_found|-"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // Parameters left unbound are NULL, which is how a case without a found state or resolved path
    // is stored. Every row starts with `stored` and 3 candidates, so a `-` in the result proves
    // that the column was cleared; only the ambiguous case may keep its 3.
    SQLite::Statement ins(db, "INSERT INTO presets(id, identity, name, kind, source, name_source, confidence, file_path, "
                              "resolved_path, file_found, file_candidates) VALUES (?1, ?2, 'p', 'plugin', 'unknown', "
                              "'state', 0.9, 'stored', ?3, ?4, 3)");
    ins.bind(1, static_cast<int64_t>(100 + i));
    ins.bind(2, std::string("plugin:x:") + c.name);
    if (c.resolved) ins.bind(3, *c.resolved);
    if (c.found) ins.bind(4, c.found);
    ins.exec();
    int device = 0;
    for (const auto& [project, path] : c.uses) {
      SQLite::Statement use(db, "INSERT INTO preset_uses(preset_id, project_id, device_idx, recorded_path) VALUES (?1, ?2, ?3, ?4)");
      use.bind(1, static_cast<int64_t>(100 + i));
      use.bind(2, project);
      use.bind(3, device++);
      use.bind(4, path);
      use.exec();
    }
  }
  const auto stats = presets::stat_plugin_files(db);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->at(newer), presets::Seen::Present);
  EXPECT_EQ(stats->at(gone), presets::Seen::Missing);
  // A relative path has no known base folder, so not finding it proves nothing and it is reported
  // as unsure, not missing.
  EXPECT_EQ(stats->at("Presets/rel.fxp"), presets::Seen::Unsure);
  // The refresh works from the map gathered above, so the disk is looked at separately from the
  // writing of rows.
  ASSERT_TRUE(presets::refresh_plugin_files_with(db, nullptr, *stats));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(text(db, "SELECT ifnull(file_path, '-') || '|' || ifnull(resolved_path, '-') || '|' || "
                       "ifnull(exists_on_disk, '-') || '|' || ifnull(file_found, '-') || '|' || "
                       "ifnull(file_candidates, '-') FROM presets WHERE id = " + std::to_string(100 + i)),
              cases[i].expect)
        << cases[i].name;
  }
  // A second pass over the same disk changes nothing.
  EXPECT_EQ(presets::refresh_plugin_files_with(db, nullptr, *stats).value(), 0);
}

}  // namespace

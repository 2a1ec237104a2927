// The playlist store: names, rows, items and membership.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "library/store/library.hpp"
#include "library/playlists/playlists.hpp"

namespace {

namespace pl = library::playlists;
using library::Library;
using library_test::scalar;
using library_test::text;
using pl::CopyStatus;
using pl::PlaylistKind;

// Passed as a limit this means every item. It lies above SQLite's signed 64-bit range, so
// list_items has to cope with it.
constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

// A fresh library with a few entities of every kind.
Library seeded() {
  auto lib = std::move(*Library::in_memory());
  // The presence column differs on purpose: sample 6 and preset 1 have it unknown, preset 2 has it
  // as 0. The listing cases below depend on these values and on the keys "s5" to "s7".
  lib.conn().exec(R"(
INSERT INTO projects(id, root_path, name, status, scanned_at, engine_version) VALUES
  (1, '/p/One', 'One', 'ok', 0, '0.1.0'), (2, '/p/Two', 'Two', 'ok', 0, '0.1.0');
INSERT INTO plugins(id, dev_identifier, name, format) VALUES (1, 'vst3:synth', 'Synth', 'vst3');
INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES
  (5, 's5', 'kick.wav', '/s/kick.wav', 1), (6, 's6', 'snare.wav', '/s/snare.wav', NULL),
  (7, 's7', 'hat.wav', '/s/hat.wav', 1);
INSERT INTO presets(id, identity, name, kind, source, name_source, confidence, resolved_path, exists_on_disk) VALUES
  (1, 'pr1', 'Bass', 'device', 'file', 'file', 1.0, '/pr/Bass.adv', NULL),
  (2, 'pr2', 'Lead', 'device', 'file', 'file', 1.0, '/pr/Lead.adv', 0);
)");
  return lib;
}

// A refusal is recorded as a failure and a default playlist returned, so the case runs on without
// reading an empty result.
pl::Playlist make(Library& lib, PlaylistKind kind, const std::string& name) {
  auto r = pl::create_playlist(lib, kind, name);
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : pl::Playlist{};
}

using Ids = std::vector<std::int64_t>;

// A new playlist holding the given entities.
pl::Playlist filled(Library& lib, PlaylistKind kind, const std::string& name, const Ids& ids) {
  // The playlist returned is the row as it was created, before the items went in. Its counts are
  // out of date, so callers take the id and read again.
  const auto p = make(lib, kind, name);
  const auto added = pl::add_items(lib, p.id, ids);
  EXPECT_TRUE(added) << added.error().message();
  return p;
}

// Asks for everything from offset 0, so checks of order and position see the whole playlist. A
// failed listing is recorded and comes back empty.
std::vector<pl::PlaylistItem> all_items(Library& lib, std::int64_t id) {
  auto items = pl::list_items(lib, id, kAll, 0);
  EXPECT_TRUE(items) << items.error().message();
  return items ? *items : std::vector<pl::PlaylistItem>{};
}

// One field of every item, in listing order.
Ids each(const std::vector<pl::PlaylistItem>& items, std::int64_t pl::PlaylistItem::*field) {
  // The pointer to member picks the field, which lets ids_of and positions_of share one loop.
  Ids out;
  for (const auto& i : items) out.push_back(i.*field);
  return out;
}
Ids ids_of(const std::vector<pl::PlaylistItem>& items) { return each(items, &pl::PlaylistItem::entity_id); }
Ids positions_of(const std::vector<pl::PlaylistItem>& items) { return each(items, &pl::PlaylistItem::position); }

std::vector<std::string> names_of(const std::vector<pl::Playlist>& playlists) {
  std::vector<std::string> out;
  for (const auto& p : playlists) out.push_back(p.name);
  return out;
}

// Cases set this column to 1 first and then look whether it is still 1. That shows whether a call
// touched the playlist without waiting for the clock to move on.
std::int64_t updated_at(Library& lib, std::int64_t id) {
  return scalar(lib.conn(), "SELECT updated_at FROM playlists WHERE id = " + std::to_string(id));
}

std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(PlaylistStore, CopyStatusReadsExactlyTheFiveWords) {
  for (auto v : {CopyStatus::pending, CopyStatus::copied, CopyStatus::missing_source, CopyStatus::failed,
                 CopyStatus::orphaned}) {
    // The loop variable has the type of the enumerators, so it is turned into a CopyStatus before
    // its word can be asked for.
    const CopyStatus status = v;
    EXPECT_EQ(CopyStatus::parse(status.word()), status) << status.word();
  }
  EXPECT_EQ(CopyStatus(CopyStatus::missing_source).word(), "missing_source");
  // Near misses are refused too: another case, a trailing blank and a hyphen for the underscore
  // are not forgiven.
  for (const char* other : {"", "Pending", "copied ", "missing-source", "done"})
    EXPECT_FALSE(CopyStatus::parse(other)) << other;
}

TEST(PlaylistStore, CleanNameTrimsAndCountsCharacters) {
  struct Case {
    std::string name;
    std::optional<std::string> cleaned;  // none: refused with `message`
    std::string message;
  };
  const std::string too_long = "a playlist name can be at most 120 characters";
  const std::string hidden =
      "a playlist name cannot hold line breaks, control characters or marks that reverse the text";
  // The limit is judged after trimming: 120 letters with two blanks on either side are 124
  // characters and still fit. A line break at the end is trimmed away, but one inside is refused.
  // The name with a zero byte needs its explicit length of 10, since the literal alone would end
  // at that byte.
  const Case cases[] = {
      {" Kicks ", "Kicks", ""},
      {"\t\u3000Dusty  Loops\u00a0\n", "Dusty  Loops", ""},  // inner spaces stay
      {"", std::nullopt, "give the playlist a name"},
      {" \u2003\u00a0\n", std::nullopt, "give the playlist a name"},
      // Characters, not bytes: 120 two-byte and 120 four-byte letters fit.
      {repeat("\u00e9", 120), repeat("\u00e9", 120), ""},
      {repeat("\U0001d11e", 120), repeat("\U0001d11e", 120), ""},
      {"  " + repeat("x", 120) + "  ", repeat("x", 120), ""},
      {repeat("\u00e9", 121), std::nullopt, too_long},
      {repeat("x", 121), std::nullopt, too_long},
      // The name becomes a folder's: nothing in it may hide or reorder text.
      {std::string("Kicks\0.wav", 10), std::nullopt, hidden},
      {"Kicks\r\nLoops", std::nullopt, hidden},
      {"Kicks\tLoops", std::nullopt, hidden},
      {"Kicks\u0085Loops", std::nullopt, hidden},
      {"song\u202Eavw.exe", std::nullopt, hidden},
      {"Loops \u2067x\u2069", std::nullopt, hidden},
      {"\u200FKicks", std::nullopt, hidden},
  };
  for (const auto& c : cases) {
    const auto r = pl::clean_name(c.name);
    if (c.cleaned) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message();
      EXPECT_EQ(*r, *c.cleaned);
    } else {
      ASSERT_FALSE(r) << c.name;
      // Each refusal is a plain message error, and its text is compared whole because the texts
      // tell the reasons apart.
      EXPECT_TRUE(r.error().is<library::LibraryError::Message>());
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
}

// The store's edge cases, each on a fresh library.
TEST(PlaylistStore, EdgeCases) {
  // Each case is a function of its own, so a failed assertion ends that case only and the loop
  // goes on to the next.
  struct Case {
    const char* what;
    std::function<void(Library&)> run;
  };
  const Case cases[] = {
      {"names are trimmed and unique per kind in any case",
       [](Library& lib) {
         const auto kicks = make(lib, PlaylistKind::sample, " Kicks ");
         EXPECT_EQ(kicks.name, "Kicks");
         // Read from the table as well, because the returned playlist alone would not show that
         // the trimmed name was stored.
         EXPECT_EQ(text(lib.conn(), "SELECT name FROM playlists WHERE id = " + std::to_string(kicks.id)), "Kicks");
         EXPECT_EQ(kicks.kind, PlaylistKind::sample);
         EXPECT_EQ(kicks.created_at, kicks.updated_at);
         EXPECT_FALSE(kicks.folder_path);
         EXPECT_FALSE(kicks.auto_key);

         // The clash is found without regard to case. The message quotes the name as it was asked
         // for, "kicks", not the stored "Kicks".
         const auto again = pl::create_playlist(lib, PlaylistKind::sample, "kicks");
         ASSERT_FALSE(again);
         ASSERT_TRUE(again.error().is<library::LibraryError::PlaylistExists>());
         EXPECT_EQ(again.error().message(), "a playlist called \"kicks\" already exists");

         // The same name is free for another kind, since uniqueness holds within one kind.
         const auto preset = make(lib, PlaylistKind::preset, "kicks");
         EXPECT_EQ(preset.kind, PlaylistKind::preset);
         EXPECT_EQ(names_of(*pl::list_playlists(lib, PlaylistKind::sample, pl::Which::user_playlists)),
                   std::vector<std::string>{"Kicks"});
       }},
      {"a name that cleaning refuses creates nothing",
       [](Library& lib) {
         // One name is blank and one is 121 characters long, so both kinds of refusal are tried
         // before the table is checked for rows.
         for (const auto& name : {std::string(" \t "), repeat("\u00e9", 121)}) {
           const auto r = pl::create_playlist(lib, PlaylistKind::project, name);
           ASSERT_FALSE(r);
           EXPECT_TRUE(r.error().is<library::LibraryError::Message>());
         }
         EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM playlists"), 0);
         EXPECT_EQ(make(lib, PlaylistKind::project, repeat("\u00e9", 120)).name, repeat("\u00e9", 120));
       }},
      {"a user playlist may share a Curation's name; listings keep them apart",
       [](Library& lib) {
         // Inserted by SQL because create_playlist takes no auto_key, and that column is what
         // makes the row a Curation.
         lib.conn().exec(
             "INSERT INTO playlists(kind, name, created_at, updated_at, auto_key) VALUES ('sample', 'Kicks', 0, 0, "
             "'family:kick')");
         make(lib, PlaylistKind::sample, "Kicks");
         make(lib, PlaylistKind::sample, "ambience");
         make(lib, PlaylistKind::project, "Zeta");
         // Order ignores case: by bytes the capital K would come before the small a. "Zeta" is
         // left out because it is a project playlist.
         EXPECT_EQ(names_of(*pl::list_playlists(lib, PlaylistKind::sample, pl::Which::user_playlists)),
                   (std::vector<std::string>{"ambience", "Kicks"}));
         const auto curations = *pl::list_playlists(lib, PlaylistKind::sample, pl::Which::curations);
         ASSERT_EQ(curations.size(), 1u);
         EXPECT_EQ(curations[0].auto_key, "family:kick");
         // A kind without playlists gives an empty list, not an error.
         EXPECT_TRUE(pl::list_playlists(lib, PlaylistKind::preset, pl::Which::user_playlists)->empty());
       }},
      {"an empty playlist lists with every count 0",
       [](Library& lib) {
         make(lib, PlaylistKind::sample, "Empty");
         const auto listed = *pl::list_playlists(lib, PlaylistKind::sample, pl::Which::user_playlists);
         ASSERT_EQ(listed.size(), 1u);
         const auto& p = listed[0];
         // Counts of rows cannot be negative, so the sum is 0 only when each of the five is.
         EXPECT_EQ(p.item_count + p.copied + p.pending + p.needs_attention + p.excluded_count, 0);
       }},
      {"adding reports unknown ids and counts a repeat once as present",
       [](Library& lib) {
         const auto p = filled(lib, PlaylistKind::sample, "Drums", {6});
         // The playlist already holds 6. Of the four ids, 5 and 7 are added, 999999 is reported as
         // unknown, and the second 5 counts as already present because the first one has just gone
         // in.
         const auto report = *pl::add_items(lib, p.id, Ids{5, 999999, 7, 5});
         EXPECT_EQ(report.added, 2);
         EXPECT_EQ(report.already_present, 1);
         EXPECT_EQ(report.unknown, Ids{999999});
         const auto items = all_items(lib, p.id);
         EXPECT_EQ(ids_of(items), (Ids{6, 5, 7}));
         // The unknown id uses up no position, so the numbers run on without a gap.
         EXPECT_EQ(positions_of(items), (Ids{0, 1, 2}));
         EXPECT_EQ(items[1].entity_key, "s5");
         EXPECT_EQ(items[1].label, "kick.wav");

         // An entity already in the playlist keeps its place and its copy state.
         lib.conn().exec("UPDATE playlist_items SET copy_status = 'copied' WHERE entity_key = 's6'");
         // Adding it as new would put the item back to pending and last in the list. The row has
         // to be left alone, or a finished copy would be forgotten.
         const auto repeat_report = *pl::add_items(lib, p.id, Ids{6});
         EXPECT_EQ(repeat_report.added, 0);
         EXPECT_EQ(repeat_report.already_present, 1);
         const auto after = all_items(lib, p.id);
         EXPECT_EQ(after[0].entity_id, 6);
         EXPECT_EQ(after[0].copy_status, CopyStatus::copied);
       }},
      {"a sample item starts pending, an item of another kind has no copy state",
       [](Library& lib) {
         struct Kind {
           PlaylistKind kind;
           std::int64_t entity;
           std::string key, label;
           std::optional<CopyStatus> status;
         };
         // The stored key comes from a different column for each kind: the identity of samples and
         // presets, the root path of a project and the identifier of a plug-in.
         const Kind kinds[] = {
             {PlaylistKind::sample, 5, "s5", "kick.wav", CopyStatus::pending},
             {PlaylistKind::project, 1, "/p/One", "One", std::nullopt},
             {PlaylistKind::plugin, 1, "vst3:synth", "Synth", std::nullopt},
             {PlaylistKind::preset, 1, "pr1", "Bass", std::nullopt},
         };
         for (const auto& k : kinds) {
           // The name "List" can be used four times because each playlist is of another kind.
           const auto p = filled(lib, k.kind, "List", {k.entity});
           const auto items = all_items(lib, p.id);
           ASSERT_EQ(items.size(), 1u);
           EXPECT_EQ(items[0].entity_key, k.key);
           EXPECT_EQ(items[0].label, k.label);
           EXPECT_EQ(items[0].copy_status, k.status);
           EXPECT_FALSE(items[0].pinned);
           EXPECT_FALSE(items[0].origin);
           // An item without a copy state must not be counted as waiting for a copy.
           EXPECT_EQ(pl::require_playlist(lib, p.id)->pending, k.status ? 1 : 0);
         }
       }},
      {"removing the middle of three renumbers and returns it",
       [](Library& lib) {
         const auto p = filled(lib, PlaylistKind::sample, "Three", {5, 6, 7});
         lib.conn().exec("UPDATE playlists SET updated_at = 1");
         // The id 404 is in no playlist and is passed over in silence. Only what was really
         // removed is returned.
         const auto removed = *pl::remove_items(lib, p.id, Ids{6, 404});
         ASSERT_EQ(removed.size(), 1u);
         EXPECT_EQ(removed[0].entity_key, "s6");
         // The returned item carries the position it had before the removal, not a renumbered one.
         EXPECT_EQ(removed[0].position, 1);
         const auto items = all_items(lib, p.id);
         EXPECT_EQ(ids_of(items), (Ids{5, 7}));
         // Sample 7 moves up from position 2 to 1, so positions keep running from 0 without gaps.
         EXPECT_EQ(positions_of(items), (Ids{0, 1}));
         EXPECT_NE(updated_at(lib, p.id), 1);
       }},
      {"removing ids that are not in the playlist changes nothing",
       [](Library& lib) {
         const auto p = filled(lib, PlaylistKind::sample, "Keep", {5, 7});
         lib.conn().exec("UPDATE playlists SET updated_at = 1");
         const auto removed = pl::remove_items(lib, p.id, Ids{6, 999999});
         ASSERT_TRUE(removed) << removed.error().message();
         EXPECT_TRUE(removed->empty());
         // A call that removes nothing must not mark the playlist as changed.
         EXPECT_EQ(updated_at(lib, p.id), 1);
         EXPECT_EQ(all_items(lib, p.id).size(), 2u);
       }},
      {"removal follows the item's key to its current binding",
       [](Library& lib) {
         const auto p = filled(lib, PlaylistKind::sample, "Rebound", {5, 7});
         // The sample came back under a new row id after a rescan.
         lib.conn().exec("UPDATE samples SET id = 50 WHERE id = 5");
         ASSERT_TRUE(pl::rebind_after_scan(lib));
         // After the rebind the old id 5 matches nothing, while 50 reaches the same item through
         // its key.
         EXPECT_TRUE(pl::remove_items(lib, p.id, Ids{5})->empty());
         EXPECT_EQ(pl::remove_items(lib, p.id, Ids{50})->size(), 1u);
         EXPECT_EQ(ids_of(all_items(lib, p.id)), Ids{7});
       }},
      {"an item whose entity has gone lists as not in the library, with no source",
       [](Library& lib) {
         const auto samples = filled(lib, PlaylistKind::sample, "Gone", {5, 6});
         // Deleting the sample leaves the playlist's item in place. Its label was stored with the
         // item, so it can still be shown.
         lib.conn().exec("DELETE FROM samples WHERE id = 5");
         const auto items = all_items(lib, samples.id);
         ASSERT_EQ(items.size(), 2u);
         EXPECT_FALSE(items[0].in_library);
         EXPECT_FALSE(items[0].source_path);
         EXPECT_FALSE(items[0].source_exists);
         EXPECT_EQ(items[0].label, "kick.wav");
         // A sample whose presence is unknown counts as not there.
         EXPECT_TRUE(items[1].in_library);
         EXPECT_EQ(items[1].source_path, "/s/snare.wav");
         // The path is still reported when presence is unknown. Only the answer whether the file
         // is there turns out as no.
         EXPECT_FALSE(items[1].source_exists);

         // Presets read an unknown presence as there, but only while the row is.
         const auto presets = filled(lib, PlaylistKind::preset, "Gone", {1, 2});
         // Preset 1 has an unknown presence and preset 2 a recorded 0, so the first lists as there
         // and the second does not.
         auto listed = all_items(lib, presets.id);
         EXPECT_TRUE(listed[0].source_exists);
         EXPECT_EQ(listed[0].source_path, "/pr/Bass.adv");
         EXPECT_FALSE(listed[1].source_exists);
         lib.conn().exec("DELETE FROM presets WHERE id = 1");
         listed = all_items(lib, presets.id);
         // Once the row is gone, unknown presence no longer helps: an absent entity has no source
         // at all.
         EXPECT_FALSE(listed[0].in_library);
         EXPECT_FALSE(listed[0].source_path);
         EXPECT_FALSE(listed[0].source_exists);

         // Projects are their own source; plug-ins have none.
         const auto projects = filled(lib, PlaylistKind::project, "Gone", {1});
         const auto plugins = filled(lib, PlaylistKind::plugin, "Gone", {1});
         const auto project = all_items(lib, projects.id).at(0);
         EXPECT_EQ(project.source_path, "/p/One");
         EXPECT_TRUE(project.source_exists);
         const auto plugin = all_items(lib, plugins.id).at(0);
         // A plug-in gives no path, yet counts as there for as long as its row exists.
         EXPECT_FALSE(plugin.source_path);
         EXPECT_TRUE(plugin.source_exists);
         lib.conn().exec("DELETE FROM projects WHERE id = 1; DELETE FROM plugins WHERE id = 1");
         EXPECT_FALSE(all_items(lib, projects.id).at(0).source_exists);
         EXPECT_FALSE(all_items(lib, plugins.id).at(0).in_library);
       }},
      {"membership is by name without regard to case, Curations included",
       [](Library& lib) {
         const auto beta = filled(lib, PlaylistKind::sample, "beta", {5, 7});
         const auto alpha = filled(lib, PlaylistKind::sample, "Alpha", {5});
         const auto other_kind = make(lib, PlaylistKind::project, "Aardvark");
         // Playlist 90 is a Curation, inserted by SQL with its item because both its id and its
         // auto_key have to be set.
         lib.conn().exec(
             "INSERT INTO playlists(id, kind, name, created_at, updated_at, auto_key) VALUES (90, 'sample', 'Crisp', "
             "0, "
             "0, 'family:hat')");
         // The project playlist gets an item with entity id 5, the same number as a sample. Ids
         // are unique only within a kind, so "Aardvark" must not show up in the answer for
         // samples.
         lib.conn().exec("INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at) "
                         "VALUES (90, 7, 's7', 'hat.wav', 0, 0), (" + std::to_string(other_kind.id) +
                         ", 5, '/p/Five', 'Five', 0, 0)");
         // Sample 6 is in no playlist and 5 is asked for twice.
         const Ids asked = {5, 6, 7, 5};
         const auto membership = *pl::playlists_for(lib, PlaylistKind::sample, asked);
         // An id without playlists is left out rather than given an empty list, and a repeated id
         // does not repeat its playlists. "Alpha" comes before "beta" although it was made later.
         const pl::Membership expected = {
             {5, {{alpha.id, "Alpha"}, {beta.id, "beta"}}},
             {7, {{beta.id, "beta"}, {90, "Crisp"}}},
         };
         EXPECT_EQ(membership, expected);
         EXPECT_TRUE(pl::playlists_for(lib, PlaylistKind::sample, {})->empty());
         EXPECT_TRUE(pl::playlists_for(lib, PlaylistKind::preset, asked)->empty());
       }},
      {"renaming keeps names unique per kind but allows a change of case",
       [](Library& lib) {
         const auto kicks = make(lib, PlaylistKind::sample, "Kicks");
         make(lib, PlaylistKind::sample, "Snares");
         lib.conn().exec("UPDATE playlists SET updated_at = 1");
         // The new name matches the playlist's own old one without regard to case. Its own row
         // must not count as the clash, or a change of case would be impossible.
         ASSERT_TRUE(pl::write_name(lib, kicks.id, "KICKS"));
         EXPECT_EQ(pl::require_playlist(lib, kicks.id)->name, "KICKS");
         EXPECT_NE(updated_at(lib, kicks.id), 1);
         const auto taken = pl::write_name(lib, kicks.id, "snares");
         ASSERT_FALSE(taken);
         EXPECT_EQ(taken.error().message(), "a playlist called \"snares\" already exists");
         EXPECT_EQ(pl::require_playlist(lib, kicks.id)->name, "KICKS");
         // Unlike the calls that refuse an unknown id, write_name takes one and succeeds.
         EXPECT_TRUE(pl::write_name(lib, 404, "Nobody"));
       }},
      {"deleting takes the items and exclusions along",
       [](Library& lib) {
         const auto p = filled(lib, PlaylistKind::sample, "Doomed", {5, 6});
         lib.conn().exec("INSERT INTO auto_playlist_exclusions(playlist_id, entity_key, created_at) VALUES (" +
                         std::to_string(p.id) + ", 's7', 0)");
         // The answer tells whether there was a playlist to delete, so the second call gives false
         // and is no error.
         EXPECT_TRUE(*pl::delete_playlist(lib, p.id));
         EXPECT_FALSE(*pl::delete_playlist(lib, p.id));
         // The whole table can be counted because this library holds no other playlist. Rows left
         // behind could otherwise attach to a later playlist with the same id.
         EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM playlist_items"), 0);
         EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM auto_playlist_exclusions"), 0);
       }},
      {"an unknown playlist id is refused by name",
       [](Library& lib) {
         const Ids ids = {5};
         const std::string expected = "no playlist with id 42";
         EXPECT_EQ(pl::require_playlist(lib, 42).error().message(), expected);
         EXPECT_EQ(pl::list_items(lib, 42, kAll, 0).error().message(), expected);
         EXPECT_EQ(pl::add_items(lib, 42, ids).error().message(), expected);
         EXPECT_EQ(pl::remove_items(lib, 42, ids).error().message(), expected);
         // get_playlist is the exception: it succeeds and holds nothing, where the calls above
         // give the error.
         EXPECT_FALSE(*pl::get_playlist(lib, 42));
       }},
      {"a copy failure marks the item failed, anything else a missing source",
       [](Library& lib) {
         const auto p = filled(lib, PlaylistKind::sample, "Copies", {5, 6});
         ASSERT_TRUE(pl::fail(lib, p.id, "s5", CopyStatus::failed, "disk said no"));
         // The status passed in is not stored as it is. Everything except failed becomes
         // missing_source, so orphaned does too.
         ASSERT_TRUE(pl::fail(lib, p.id, "s6", CopyStatus::orphaned, "no path"));
         // A key that is not in the playlist is no error, and the two checked items keep their own
         // messages.
         ASSERT_TRUE(pl::fail(lib, p.id, "s404", CopyStatus::failed, "nobody"));
         const auto items = all_items(lib, p.id);
         EXPECT_EQ(items[0].copy_status, CopyStatus::failed);
         EXPECT_EQ(items[0].copy_error, "disk said no");
         EXPECT_EQ(items[1].copy_status, CopyStatus::missing_source);
         EXPECT_EQ(items[1].copy_error, "no path");
         const auto counted = *pl::require_playlist(lib, p.id);
         // A missing source counts as needing attention just as a failed copy does, which makes 2,
         // and neither is pending any longer.
         EXPECT_EQ(counted.needs_attention, 2);
         EXPECT_EQ(counted.pending, 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new in-memory library, so fixed ids such as 5 or 90 cannot clash and the
    // order of cases does not matter.
    auto lib = seeded();
    c.run(lib);
  }
}

TEST(PlaylistStore, ListItemsPagesUpToTheLargestLimitAndOffset) {
  auto lib = seeded();
  // The ids are added out of order, so the listing shows that it goes by position and not by
  // entity id.
  const auto p = filled(lib, PlaylistKind::sample, "Paged", {7, 5, 6});
  struct Case {
    std::uint64_t limit, offset;
    Ids expected;
  };
  const std::uint64_t signed_max = std::numeric_limits<std::int64_t>::max();
  // With three items, limit 2 at offset 2 gives only the last, and offset 3 is just past the end.
  // SQLite treats a negative offset as 0, so an offset that wrapped would return the whole list
  // where nothing is expected.
  const Case cases[] = {
      {kAll, 0, {7, 5, 6}},
      {signed_max, 0, {7, 5, 6}},
      {signed_max + 1, 1, {5, 6}},  // would wrap to the smallest signed value
      {2, 0, {7, 5}},
      {2, 2, {6}},
      {0, 0, {}},
      {kAll, 3, {}},
      // Offsets past the signed range must not wrap into "no offset".
      {kAll, signed_max + 1, {}},
      {kAll, kAll, {}},
  };
  for (const auto& c : cases) {
    const auto items = pl::list_items(lib, p.id, c.limit, c.offset);
    ASSERT_TRUE(items) << items.error().message();
    EXPECT_EQ(ids_of(*items), c.expected) << "limit " << c.limit << " offset " << c.offset;
  }
}

// A trigger that refuses the second insert of one call: the call fails and
// the playlist is left exactly as it was.
TEST(PlaylistStore, AddItemsChangesAllOrNothing) {
  auto lib = seeded();
  const auto p = filled(lib, PlaylistKind::sample, "Atomic", {5});
  lib.conn().exec("UPDATE playlists SET updated_at = 1");
  // The trigger counts the rows before each insert. With one item present, sample 6 still goes in,
  // which makes two, and sample 7 is then refused. The failure thus comes after part of the work
  // is done.
  lib.conn().exec(
      "CREATE TEMP TRIGGER refuse_second BEFORE INSERT ON playlist_items WHEN (SELECT count(*) FROM playlist_items "
      "WHERE playlist_id = NEW.playlist_id) >= 2 BEGIN SELECT RAISE(ABORT, 'second insert refused'); END");

  const Ids more = {6, 7};
  const auto r = pl::add_items(lib, p.id, more);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<library::LibraryError::Db>());
  // The database's own text has to reach the caller, which also proves that the trigger caused the
  // failure and nothing earlier.
  EXPECT_NE(r.error().message().find("second insert refused"), std::string::npos) << r.error().message();
  // Sample 6 had been inserted when the call failed, so finding only 5 means that it was rolled
  // back.
  EXPECT_EQ(ids_of(all_items(lib, p.id)), Ids{5});
  EXPECT_EQ(updated_at(lib, p.id), 1);
  // The result is non-zero only while no transaction is open. One left open would draw later
  // statements into it.
  EXPECT_NE(sqlite3_get_autocommit(lib.conn().getHandle()), 0) << "the failed call left a transaction open";

  lib.conn().exec("DROP TRIGGER refuse_second");
  // The same call now succeeds, so the failure left the connection fit for use.
  EXPECT_EQ(pl::add_items(lib, p.id, more)->added, 2);
  EXPECT_EQ(ids_of(all_items(lib, p.id)), (Ids{5, 6, 7}));
}

// More ids than one statement can bind: the answer is whole and each entity's
// playlists stay in name order. This build's SQLite allows more parameters
// than the common 32766, so the connection is held to that.
TEST(PlaylistStore, PlaylistsForAnswersFortyThousandIds) {
  constexpr std::int64_t kIds = 40000;
  auto lib = seeded();
  auto* handle = lib.conn().getHandle();
  sqlite3_limit(handle, SQLITE_LIMIT_VARIABLE_NUMBER, 32766);
  // A negative value changes nothing and returns the current limit. The test only means something
  // if this limit is below the number of ids.
  ASSERT_LT(sqlite3_limit(handle, SQLITE_LIMIT_VARIABLE_NUMBER, -1), kIds);
  // Every id is in beta, every hundredth in Alpha too; a project playlist
  // holds the same ids as projects.
  lib.conn().exec(R"(
INSERT INTO playlists(id, kind, name, created_at, updated_at) VALUES
  (1, 'sample', 'beta', 0, 0), (2, 'sample', 'Alpha', 0, 0), (3, 'project', 'Aardvark', 0, 0);
WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 40000)
INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at)
  SELECT 1, x, 's' || x, 'l', x, 0 FROM n
  UNION ALL SELECT 2, x, 's' || x, 'l', x, 0 FROM n WHERE x % 100 = 0
  UNION ALL SELECT 3, x, 'p' || x, 'l', x, 0 FROM n WHERE x % 100 = 1;
)");
  Ids ids;
  // Asking from the highest id down keeps the order of the question different from the order in
  // which the rows were stored.
  for (std::int64_t id = kIds; id >= 1; --id) ids.push_back(id);
  ids.push_back(kIds + 1);  // in no playlist
  ids.push_back(kIds);      // asked twice, far apart

  const auto membership = pl::playlists_for(lib, PlaylistKind::sample, ids);
  ASSERT_TRUE(membership) << membership.error().message();
  // The 40002 ids asked for give 40000 entries: the repeated one is merged and the one in no
  // playlist is left out.
  ASSERT_EQ(membership->size(), static_cast<std::size_t>(kIds));
  const std::vector<std::pair<std::int64_t, std::string>> beta = {{1, "beta"}};
  // "Alpha" has the higher playlist id but comes first, so the order is by name and not by id.
  const std::vector<std::pair<std::int64_t, std::string>> both = {{2, "Alpha"}, {1, "beta"}};
  // Mismatches are counted instead of checked one by one, so a fault gives one failure and not up
  // to 40000.
  std::int64_t wrong = 0;
  for (std::int64_t id = 1; id <= kIds; ++id) {
    const auto it = membership->find(id);
    // An id such as 200 divides by 100 and belongs to both playlists, while 201 is only in "beta".
    // The project playlist holds 201 as well, and its name here would make the entry wrong.
    if (it == membership->end() || it->second != (id % 100 ? beta : both)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_FALSE(membership->contains(kIds + 1));
}

}  // namespace

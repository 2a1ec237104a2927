/*
 * Exercises the library side of AppModel, from raw item lists and index files to the rows and
 * search results shown. Some tests build a list and publish it straight into the model, which lets
 * them choose exactly which inputs count as complete. Others write files under a temporary home
 * folder and use pumpUntil to wait while background work reads them and its result returns over
 * the main loop. Because that work can finish in any order, several checks are about which result
 * may still publish and which must be dropped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ModelFixture.hpp"
#include "ZuvirCore/IndexFile.hpp"
#include "ZuvirCore/Paths.hpp"
#include "ZuvirCore/Text.hpp"
#include "testing/library_cfg_builder.hpp"

using namespace QuorvelleZuvir;
using namespace QuorvelleZuvirTests;
using ZuvirCore::ItemKind;
using ZuvirCore::ItemRole;
using ZuvirCore::LaunchItem;
using ZuvirCore::SearchFilter;
using ZuvirCore::Slot;
using ZuvirCore::ZuvirConfig;
using ZuvirCore::ZuvirRef;
namespace Paths = ZuvirCore::Paths;

namespace {

LaunchItem item(std::string id, std::string name, ItemKind kind = ItemKind::device,
                std::optional<ItemRole> role = std::nullopt) {
  LaunchItem i;
  i.id = std::move(id);
  i.name = std::move(name);
  i.kind = kind;
  i.role = role;
  return i;
}

// Folder and source are the same for every plug-in made here, so two of them with one name differ
// just in id, format and role and can be grouped as copies.
LaunchItem plugin(std::string id, std::string name, std::string format, std::optional<ItemRole> role) {
  LaunchItem i = item(std::move(id), std::move(name), ItemKind::plugin, role);
  i.format = std::move(format);
  i.folder = "Plug-Ins / Acme";
  i.source = "Plug-Ins";
  return i;
}

// Keeps order and duplicates, so comparing its result checks the sorting as well as the contents.
std::vector<std::string> idsOf(const std::vector<LaunchItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

class LibraryTest : public ModelFixture {
 protected:
  // Expected orders below are written for en_US. The collation locale is process-wide, so it is
  // fixed here to make them independent of the machine and changed again in the destructor.
  LibraryTest() {
    recordReactions = false;
    ZuvirCore::Text::setCollationLocale("en_US");
  }
  ~LibraryTest() override { ZuvirCore::Text::setCollationLocale(""); }

  // Publishes a list as a rebuild would, with the given readiness.
  void publish(AppModel& m, std::vector<LaunchItem> live, AppModel::MissingInputs inputs) {
    m.publishBuilt(AppModel::build(live, {}, {}, ZuvirCore::PluginCatalog(), m.settings().preferredPluginFormat,
                                   ZuvirCore::SmartCatalog(), m.config().itemRoleHints),
                   inputs);
  }
  // With no arguments every input counts as ready. A test turns off one of the two parameters to
  // see what that single gap holds back.
  static AppModel::MissingInputs complete(bool liveComplete = true, bool packs = true) {
    return {true, liveComplete, true, {packs, true}};
  }
  // A scanning value means that Live is still indexing; leaving it out gives a connection that has
  // settled.
  static LiveConnection connected(std::optional<std::int64_t> scanning = std::nullopt) {
    ZuvirCore::LiveStatus s;
    s.protocolVersion = 5;
    s.scanning = scanning;
    return LiveConnection::connected(s);
  }
};

}  // namespace

// Four Live items and four files give seven, because user_library/x.adg is in both lists and the
// file's entry is dropped. The two entries that Live itself lists under one id are both kept.
TEST_F(LibraryTest, BuildMergesLiveFirstAndSortsAsTheFinder) {
  const std::vector<LaunchItem> live = {item("device/b10", "Bass 10"), item("device/dup", "Dup A"),
                                        item("device/dup", "Dup B"), item("user_library/x.adg", "Same")};
  const std::vector<LaunchItem> files = {item("user_library/x.adg", "File Copy", ItemKind::rack),
                                         item("user_library/b2.adg", "bass 2", ItemKind::rack),
                                         item("user_library/b1.adg", "Bass 1", ItemKind::rack),
                                         item("user_library/same.adg", "Same", ItemKind::rack)};
  const auto built = AppModel::build(live, files, {}, ZuvirCore::PluginCatalog(), ZuvirCore::PluginFormat::VST3,
                                     ZuvirCore::SmartCatalog(), {});
  // Sorted by name with case ignored and digits read as numbers: "Bass 1", "bass 2", "Bass 10".
  // The two items named "Same" tie, and Live's comes before the file's.
  EXPECT_EQ(idsOf(built.items),
            (std::vector<std::string>{"user_library/b1.adg", "user_library/b2.adg", "device/b10", "device/dup",
                                      "device/dup", "user_library/x.adg", "user_library/same.adg"}));
  // Where an id occurs twice in the list, the lookup holds the first entry.
  EXPECT_EQ(built.byId.at("device/dup").name, "Dup A");
  EXPECT_EQ(built.byId.at("user_library/x.adg").name, "Same");  // Live's, not the file's
  EXPECT_EQ(built.searchIndex->items().size(), built.items.size());
}

TEST_F(LibraryTest, ScanPublishesOpenRootsFirstAndRunsOneMoreForManyRequests) {
  const auto home = dir / "home";
  // Names two roots: the user library under Music, which is scanned first, and a place called Docs
  // under Documents, whose items come in a scan's second step.
  dir.write("home/Library/Preferences/Ableton/Live 12.0/Library.cfg",
            testing_support::library_cfg((home / "Music/Ableton").string(), {},
                                         {{"Docs", (home / "Documents/Racks").string()}}));
  dir.write("home/Music/Ableton/User Library/Presets/Audio Effects/Reverb/Warm Hall.adv", "x");
  dir.write("home/Documents/Racks/Bass.adg", "x");
  // The last scan's cache, with fields a reader must not care about.
  dir.write("home/Library/Application Support/Quorvelle Zuvir/files-index.json",
            R"({"version":99,"complete":false,"updated":1000.5,"items":[)"
            R"({"id":"places/Docs/Old.adg","name":"Old","kind":"rack"},)"
            R"({"id":"user_library/Gone.adg","name":"Gone","kind":"rack"}]})");

  AppModel& m = make();
  bool cached = false;
  m.loadCachedFileIndex([&] { cached = true; });
  pumpUntil([&] { return cached; });
  // The file holds seconds with a fraction: 1000.5 s becomes 1,000,500 ms. The unknown version 99
  // doesn't stop it from being read.
  EXPECT_EQ(m.fileIndexDate.get(), AppModel::Date(std::chrono::milliseconds(1000500)));
  pumpUntil([&] { return m.items.get().size() == 2; });
  // Items from the cache are shown but don't count as a scan, so nothing that waits for a finished
  // scan may go ahead yet.
  EXPECT_FALSE(m.fileScanFinished());

  struct Publication {
    std::vector<std::string> ids;
    bool finished;
  };
  std::vector<Publication> seen;
  int starts = 0, ends = 0;
  // Takes the item list and the finished flag at the moment the date changes, so each entry is
  // what an observer of the date would have seen.
  auto sub = m.fileIndexDate.observe([&](const auto&) { seen.push_back({idsOf(m.fileItems()), m.fileScanFinished()}); });
  auto running = m.fileScanRunning.observe([&](bool on) { ++(on ? starts : ends); });
  const auto before = std::chrono::system_clock::now();
  m.scanFiles();
  // These three requests arrive while the first scan is under way and fold into one more, which
  // makes two starts and two ends for four calls.
  for (int i = 0; i < 3; ++i) m.scanFiles();
  pumpUntil([&] { return ends == 2; });
  EXPECT_EQ(starts, 2);
  EXPECT_TRUE(m.fileScanFinished());
  // Each scan: the open roots with the slow roots' earlier items, then all.
  const std::string warm = "user_library/Presets/Audio Effects/Reverb/Warm Hall.adv";
  const std::vector<std::string> fresh = {warm, "places/Docs/Bass.adg"};
  // Two scans with two publications each. A scan publishes once when the open roots are done and
  // again when the slow ones are.
  ASSERT_EQ(seen.size(), 4u);
  // The user library is already new, so Gone.adg has left it, while Docs still shows Old.adg from
  // the cache. Dropping the slow root's items here would make them vanish from the list until its
  // scan ended.
  EXPECT_EQ(seen[0].ids, (std::vector<std::string>{warm, "places/Docs/Old.adg"}));
  EXPECT_FALSE(seen[0].finished);
  EXPECT_EQ(seen[1].ids, fresh);
  EXPECT_FALSE(seen[1].finished);  // a rescan is pending
  // The second scan starts from the first one's results, so its early publication already has
  // Bass.adg in place of the cached item.
  EXPECT_EQ(seen[2].ids, fresh);
  EXPECT_FALSE(seen[2].finished);
  EXPECT_EQ(seen[3].ids, fresh);
  EXPECT_TRUE(seen[3].finished);
  // The merged list is rebuilt after the file scan reports, so it is waited for separately.
  pumpUntil([&] { return m.items.get().size() == 2 && m.published().fileScanFinished; });
  // Sorted by name here, with Bass ahead of Warm Hall, whereas the file list above keeps the order
  // of the roots.
  EXPECT_EQ(idsOf(m.items.get()),
            (std::vector<std::string>{"places/Docs/Bass.adg", "user_library/Presets/Audio Effects/Reverb/Warm Hall.adv"}));

  // files-index.json: version 3, seconds, complete, stamps by item id; compact.
  const std::string text = slurp(Paths::fileIndex());
  EXPECT_TRUE(text.starts_with(R"({"version":3,"updated":)")) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  const auto written = ZuvirCore::IndexFile::decode(text);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->complete, true);
  // One second of slack below the start time, so rounding in the stored seconds can't fail the
  // check.
  EXPECT_GE(*written->updated, std::chrono::duration<double>(before.time_since_epoch()).count() - 1);
  EXPECT_LE(*written->updated, std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
  ASSERT_TRUE(written->presets);
  EXPECT_TRUE(written->presets->contains("user_library/Presets/Audio Effects/Reverb/Warm Hall.adv"));
  EXPECT_EQ(written->items.size(), 2u);

  // A cache read after a scan published is left alone.
  dir.write("home/Library/Application Support/Quorvelle Zuvir/files-index.json",
            R"({"items":[{"id":"user_library/Cached.adg","name":"Cached"}]})");
  const auto date = m.fileIndexDate.get();
  cached = false;
  m.loadCachedFileIndex([&] { cached = true; });
  pumpUntil([&] { return cached; });
  // The callback still runs, so a caller waiting on it isn't stuck, but the older cache doesn't
  // replace what the scan found.
  EXPECT_EQ(m.fileIndexDate.get(), date);
}

TEST_F(LibraryTest, LiveIndexKeepsOnlyLiveItemsAndItsCompleteness) {
  AppModel& m = make();
  struct Case {
    const char* json;
    std::vector<std::string> ids;
    bool complete;
  };
  // The first row's ids all belong to the file scan, so none of them is taken from Live's index.
  // It also has no "complete" field, and that counts as complete.
  const Case cases[] = {
      {R"({"items":[{"id":"user_library/a.adg","name":"A"},{"id":"places/P/b.adg","name":"B"},)"
       R"({"id":"packs/C/c.adg","name":"C"}]})",
       {}, true},
      {R"({"complete":false,"items":[{"id":"device/Reverb","name":"Reverb"}]})", {"device/Reverb"}, false},
  };
  // Each file gets a date of its own, ten seconds after the one before. Two quick writes could
  // otherwise carry the same time, and the second would be taken for unchanged.
  auto stamp = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    dir.write("home/Library/Application Support/Quorvelle Zuvir/index.json", c.json);
    std::filesystem::last_write_time(Paths::index(), stamp += std::chrono::seconds(10));
    const auto date = m.liveIndexDate.get();
    m.reloadLiveIndexIfChanged();
    pumpUntil([&] { return m.liveIndexDate.get() != date; });
    // The date changes before the rebuilt list is published, so the ids can be compared only after
    // this second wait.
    pumpUntil([&] { return m.published().liveIndexLoaded && m.published().liveIndexComplete == c.complete; });
    EXPECT_EQ(idsOf(m.items.get()), c.ids);
  }
  // An unchanged date is not read again.
  const int version = m.groupingVersion.get();
  m.reloadLiveIndexIfChanged();
  loop.runPending();
  // The grouping version would move if the list were built again, so an equal number shows that
  // the reload stopped at the date.
  EXPECT_EQ(m.groupingVersion.get(), version);
}

TEST_F(LibraryTest, MissingItemsStalePicksAndSeedingWaitForACompleteLibrary) {
  AppModel& m = make();
  ZuvirConfig c = m.config();
  // Two assigned items are absent, one from the user library and one from a pack, and the third is
  // in the list. The pack is what lets a row tell "missing" from "not looked for yet".
  c.assign(Slot::item("user_library/Gone.adg"), 0, ZuvirRef::page(0));
  c.assign(Slot::item("packs/P/Gone.adg"), 1, ZuvirRef::page(0));
  c.assign(Slot::item("user_library/Here.adg"), 2, ZuvirRef::page(0));
  // Three loads for the VST3 copy and none for the AU one, which decides the copy that seeding
  // picks later on.
  c.loadCounts["plugins/VST3/Acme/Synth"] = 3;
  c.settings.groupDuplicates = false;  // no seeding yet
  m.setConfig(c);
  const std::vector<LaunchItem> live = {item("user_library/Here.adg", "Here", ItemKind::rack),
                                        plugin("plugins/VST3/Acme/Synth", "Synth", "VST3", ItemRole::instrument),
                                        plugin("plugins/AU/Acme/Synth", "Synth", "AU", ItemRole::instrument)};
  struct Case {
    const char* what;
    LiveConnection connection;
    AppModel::MissingInputs inputs;
    std::set<std::string> missing;  // none: not ready, so the stale pick stays too
  };
  const Case cases[] = {
      {"Live's index incomplete", connected(), complete(false), {}},
      {"Live indexing", connected(7), complete(), {}},
      {"not connected", LiveConnection::noScript(), complete(), {}},
      {"packs not scanned", connected(), complete(true, false), {"user_library/Gone.adg"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ZuvirConfig picks = m.config();
    // Put back in every round, because a round that is ready removes the stale pick.
    picks.pickedCopies = {"user_library/Gone.adg"};
    m.setConfig(picks);
    m.connection.set(k.connection);
    publish(m, live, k.inputs);
    loop.runPending();
    // In the last row the packs haven't been scanned, so the pack item is withheld while the user
    // library item is reported. In the other rows Live's side is uncertain and nothing may be
    // called missing.
    EXPECT_EQ(m.missingIDs.get(), k.missing);
    EXPECT_EQ(m.config().pickedCopies.empty(), !k.missing.empty());
  }

  // Switched on with an empty library, seeding does nothing.
  m.connection.set(LiveConnection::noScript());
  publish(m, {}, complete());
  ZuvirConfig on = m.config();
  on.settings.groupDuplicates = true;
  m.setConfig(on);
  loop.runPending();
  // Marking the picks as seeded now would use up the one chance before there was anything to pick
  // from.
  EXPECT_FALSE(m.config().copiesSeeded);

  // An incomplete Live index holds seeding back too.
  publish(m, live, complete(false));
  EXPECT_FALSE(m.config().copiesSeeded);

  // Complete: the most loaded copy is picked, once.
  publish(m, live, complete());
  EXPECT_TRUE(m.config().copiesSeeded);
  EXPECT_EQ(m.config().pickedCopies, std::vector<std::string>{"plugins/VST3/Acme/Synth"});
  m.connection.set(connected());
  // Once connected, both absent items are reported, the pack's too now that the packs count as
  // scanned.
  EXPECT_EQ(m.missingIDs.get(), (std::set<std::string>{"packs/P/Gone.adg", "user_library/Gone.adg"}));
}

TEST_F(LibraryTest, RowsAreCachedPerGroupingAndSubstituteARoleCopy) {
  AppModel& m = make();
  std::vector<LaunchItem> live = {plugin("plugins/VST3/Acme/Synth", "Synth", "VST3", ItemRole::effect),
                                  plugin("plugins/AU/Acme/Synth", "Synth", "AU", ItemRole::instrument)};
  for (int i = 0; i < 9; ++i) live.push_back(item("device/d" + std::to_string(i), "Device " + std::to_string(i)));
  publish(m, live, complete());
  // Both copies share a name; the VST3 one is shown and the AU one is hidden behind it, though
  // just the hidden one is an instrument. The role checks below depend on this.
  ASSERT_EQ(m.libraryHidden(), std::set<std::string>{"plugins/AU/Acme/Synth"});

  std::vector<SearchFilter> filters;
  for (const auto kind : ItemKind::allCases) filters.push_back(SearchFilter{{kind}, std::nullopt, std::nullopt});
  for (const auto role : ItemRole::allCases) filters.push_back(SearchFilter{{}, role, std::nullopt});
  ASSERT_EQ(filters.size(), 9u);
  // Rows are compared as pointers, so equal means the same cached list and not just equal
  // contents. Holding them here also keeps an old list's address from being used again.
  std::vector<AppModel::Rows> first;
  for (const auto& f : filters) first.push_back(m.libraryRows(f));
  // Nine filters were asked for and the cache holds eight, so filters 1 to 8 must still be there.
  // Filter 0 is asked for last, since building it again pushes another one out.
  for (std::size_t i = 1; i < filters.size(); ++i) EXPECT_EQ(m.libraryRows(filters[i]), first[i]) << i;
  EXPECT_NE(m.libraryRows(filters[0]), first[0]);  // the oldest had left the cache

  // A group whose shown copy lacks the role is listed through one that has it.
  SearchFilter instruments;
  instruments.role = ItemRole::instrument;
  // The hidden AU copy stands in for its group because it has the role. With no role asked for,
  // the next check gets the shown VST3 copy.
  EXPECT_EQ(idsOf(*m.libraryRows(instruments)), std::vector<std::string>{"plugins/AU/Acme/Synth"});
  EXPECT_EQ(idsOf(*m.libraryRows(SearchFilter{{ItemKind::plugin}, std::nullopt, std::nullopt})),
            std::vector<std::string>{"plugins/VST3/Acme/Synth"});

  ZuvirConfig picked = m.config();
  picked.pickedCopies = {"plugins/AU/Acme/Synth"};
  m.setConfig(picked);  // a regrouping
  // Picking another copy changes the groups, and rows cached for the old grouping must not be
  // served. Filter 1 was still cached until then, so a new pointer proves it.
  EXPECT_NE(m.libraryRows(filters[1]), first[1]);
  EXPECT_EQ(idsOf(*m.libraryRows(filters[0])), std::vector<std::string>{"plugins/AU/Acme/Synth"});

  // Copies and their labels, and the search inputs, with grouping on and off.
  ASSERT_TRUE(m.labeledCopies("plugins/VST3/Acme/Synth"));
  EXPECT_EQ(m.labeledCopies("plugins/VST3/Acme/Synth")->first.members.size(), 2u);
  EXPECT_FALSE(m.labeledCopies("device/d1"));
  ZuvirConfig off = m.config();
  off.settings.groupDuplicates = false;
  off.loadCounts["plugins/VST3/Acme/Synth"] = 5;
  m.setConfig(off);
  // With grouping off nothing is a copy of anything: no labels, no hidden items, and the shown
  // list equals the full one.
  EXPECT_FALSE(m.labeledCopies("plugins/VST3/Acme/Synth"));
  EXPECT_TRUE(m.libraryHidden().empty());
  EXPECT_TRUE(m.zuvirHidden().empty());
  EXPECT_EQ(m.shownItems.get(), m.items.get());
  for (const auto copies : {AppModel::Copies::library, AppModel::Copies::zuvir}) {
    const auto inputs = m.searchInputs(copies);
    EXPECT_TRUE(inputs.hidden.empty());
    EXPECT_EQ(inputs.boosts, m.config().searchBoosts());
  }
  EXPECT_FALSE(m.itemColor("device/d1"));
}

TEST_F(LibraryTest, OnlyTheNewestRebuildPublishesAndSearchesKeepTheirIndex) {
  AppModel& m = make();
  dir.write("home/Library/Application Support/Quorvelle Zuvir/index.json",
            R"({"items":[{"id":"device/Reverb","name":"Reverb","kind":"device"}]})");
  m.reloadLiveIndexIfChanged();
  pumpUntil([&] { return m.items.get().size() == 1; });

  int published = 0;
  auto sub = m.groups.observe([&](const auto&) { ++published; });
  m.rebuild();
  // Waits until the rebuild's result is queued on the loop without delivering it, which leaves a
  // finished but unpublished result for the newer rebuild to overtake.
  pumpUntil([&] { return !loop.idle(); }, /*run=*/false);  // its result waits on the loop
  const auto search = m.searchInBackground("Reverb", SearchFilter::all(), 7, AppModel::Copies::zuvir);
  ZuvirConfig hinted = m.config();
  hinted.itemRoleHints["device/Reverb"] = ItemRole::effect;
  // The role hint marks the newer build: a list with the effect role can't have come from the one
  // still waiting.
  m.setConfig(hinted);  // a newer rebuild
  loop.runPending();
  // The older result is delivered by runPending and must be dropped. If it were published, this
  // count would reach 1 too early and the role check after it would fail.
  pumpUntil([&] { return published == 1; });
  EXPECT_EQ(m.items.get()[0].role, ItemRole::effect);

  pumpUntil([&] { return search->value().has_value(); });
  ASSERT_EQ(search->value()->size(), 1u);
  // The search began before the hint was set. It keeps the index it started with, so its item has
  // no role although the model's list now has one.
  EXPECT_EQ((*search->value())[0].role, std::nullopt);  // the index it started on

  // A cancelled search is never taken.
  const auto cancelled = m.librarySearchInBackground("Reverb", SearchFilter::all(), 500);
  bool heard = false;
  cancelled->then([&](const auto&) { heard = true; });
  cancelled->cancel();
  // The cancelled search never reports, so it gives nothing to wait for. The same query started
  // after it marks a point by which to check that it stayed silent.
  const auto later = m.librarySearchInBackground("Reverb", SearchFilter::all(), 500);
  pumpUntil([&] { return later->value().has_value(); });
  EXPECT_EQ(later->value()->total, 1);
  EXPECT_FALSE(heard);
  EXPECT_FALSE(cancelled->value());
}

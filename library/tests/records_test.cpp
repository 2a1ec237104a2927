// Catalogue install records and settings; online-only projects and download settings.
#include "fixtures.hpp"
#include "library/installs/catalogue_installs.hpp"
#include "library/scan/project_download.hpp"
#include "library/query/meta.hpp"
#include "platform/fs.hpp"
#include "testing/temp_dir.hpp"

namespace {

using library::Library;
namespace ci = library::catalogue_installs;
namespace pd = library::project_download;
using library_test::scalar;

// Each test opens its own in-memory library, so rows and settings written by one test cannot reach
// another.
Library fresh() { return std::move(*Library::in_memory()); }

// Reads the records straight from the table, so the expectations do not lean on the functions
// under test. The inner ORDER BY feeds the names in alphabetical order: two records read as
// "downloads,user_library" whichever was inserted first.
std::string destinations(Library& lib, const std::string& item) {
  SQLite::Statement s(lib.conn(), "SELECT group_concat(destination, ',') FROM (SELECT destination FROM catalogue_installs "
                                  "WHERE item_id = ?1 ORDER BY destination)");
  s.bind(1, item);
  // An aggregate without GROUP BY gives one row even when no record matches, so the result of the
  // step needs no check.
  s.executeStep();
  // group_concat over no rows is NULL, which is turned into an empty string here.
  return s.getColumn(0).isNull() ? "" : s.getColumn(0).getString();
}

TEST(CatalogueInstalls, RecordKeepsOneInstalledCopyPerItemAndOnePerPath) {
  auto lib = fresh();
  const std::filesystem::path a = "/c/Rack A.adg", b = "/u/Rack A.adg", d = "/d/Rack A.adg";
  ASSERT_TRUE(ci::record(lib, {"item-1", "h1", a, 1, ci::Destination::Collections}, 100));
  // Collections and the user library both count as installed copies, and an item keeps one of
  // those. This record at /u therefore replaces the one at /c, although the paths differ.
  ASSERT_TRUE(ci::record(lib, {"item-1", "h1", b, 1, ci::Destination::UserLibrary}, 110));
  EXPECT_EQ(destinations(lib, "item-1"), "user_library");
  // A download is not an installed copy in that sense, so it stands beside the user library record
  // and the item now has two rows.
  ASSERT_TRUE(ci::record(lib, {"item-1", "h1", d, 1, ci::Destination::Downloads}, 120));
  EXPECT_EQ(destinations(lib, "item-1"), "downloads,user_library");
  // Another item placed where item-1's download was: the old record goes.
  auto id = ci::record(lib, {"item-2", "h2", d, 3, ci::Destination::Folder}, 130);
  ASSERT_TRUE(id);
  EXPECT_EQ(destinations(lib, "item-1"), "user_library");
  auto installed = ci::install_of(lib, "item-2");
  // There are two layers to check: the outer one says the lookup worked, the inner one says the
  // item has a record.
  ASSERT_TRUE(installed && *installed);
  EXPECT_EQ((*installed)->id, *id);
  EXPECT_EQ((*installed)->path, d);
  EXPECT_EQ((*installed)->version, 3u);
  EXPECT_EQ((*installed)->destination, ci::Destination::Folder);
  // A new record has no update time; it gets one through record_update.
  EXPECT_FALSE((*installed)->updated_at);
  // An unknown item is a successful lookup with nothing in it, not an error.
  EXPECT_EQ(ci::install_of(lib, "nothing").value(), std::nullopt);

  // A path held by another record makes an update fail and leaves both as they were.
  EXPECT_FALSE(ci::record_update(lib, *id, 4, "h3", b, 200));
  // An id without a row is not an error: the update changes nothing and still succeeds, unlike the
  // path conflict above.
  ASSERT_TRUE(ci::record_update(lib, 999, 4, "h3", "/nowhere", 200));
  ASSERT_TRUE(ci::forget(lib, *id));
  EXPECT_EQ(ci::install_of(lib, "item-2").value(), std::nullopt);
}

TEST(CatalogueInstalls, AllNewestFirstAndBadVersionsFail) {
  auto lib = fresh();
  const auto first = ci::record(lib, {"a", "h", "/1", 1, ci::Destination::Downloads}, 100).value();
  // This record and the next share the time 200, so their order in the list has to come from
  // something other than the time.
  const auto second = ci::record(lib, {"b", "h", "/2", 1, ci::Destination::Downloads}, 200).value();
  const auto third = ci::record(lib, {"c", "h", "/3", 1, ci::Destination::Downloads}, 200).value();
  // The update time takes the place of the record time when sorting: recorded at 100 but updated
  // at 300, this row moves ahead of the two at 200.
  ASSERT_TRUE(ci::record_update(lib, first, 2, "h2", "/1", 300));
  auto rows = ci::all(lib);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].id, first);
  EXPECT_EQ((*rows)[0].updated_at, 300);
  // At equal times the row recorded later comes first, so third stands before second.
  EXPECT_EQ((*rows)[1].id, third);
  EXPECT_EQ((*rows)[2].id, second);
  // 4294967296 is 2^32, one past the 32-bit unsigned range; a plain cast would turn it into 0. One
  // such row makes the whole read fail instead of being skipped.
  lib.conn().exec("UPDATE catalogue_installs SET version = 4294967296 WHERE item_id = 'b'");
  EXPECT_FALSE(ci::all(lib));
}

TEST(CatalogueInstalls, SettingsDefaultsAndExactReading) {
  auto lib = fresh();
  // Nothing is stored yet, so these are the defaults that an absent value falls back to.
  auto s = ci::settings(lib).value();
  EXPECT_EQ(s.install_to.kind, ci::InstallTo::Kind::Collections);
  EXPECT_TRUE(s.sort_by_category);
  EXPECT_FALSE(s.downloads_folder);
  EXPECT_FALSE(s.connect);
  EXPECT_EQ(s.on_install, ci::OnInstall::Add);
  EXPECT_TRUE(s.reveal_after_download);
  EXPECT_TRUE(s.auto_update);

  using library::query::set_meta;
  // Stored words are compared exactly, and a word that is not recognised gives the default. "ON"
  // is not "on", so connect stays false; "Off" is not "off", so auto_update stays true; blanks
  // leave sorting on.
  ASSERT_TRUE(set_meta(lib, "collections_connect", "ON"));
  ASSERT_TRUE(set_meta(lib, "collections_auto_update", "Off"));
  ASSERT_TRUE(set_meta(lib, "collections_sort_by_category", "   "));
  // The word alone, with no folder path stored to go with it, reads back as Collections.
  ASSERT_TRUE(set_meta(lib, "collections_install_to", "folder"));
  ASSERT_TRUE(set_meta(lib, "collections_on_install", "ask"));
  s = ci::settings(lib).value();
  EXPECT_FALSE(s.connect);
  EXPECT_TRUE(s.auto_update);
  EXPECT_TRUE(s.sort_by_category);
  EXPECT_EQ(s.install_to.kind, ci::InstallTo::Kind::Collections);
  EXPECT_EQ(s.on_install, ci::OnInstall::Ask);
  // Spaces are not trimmed either, so a leading one is enough to miss the match.
  ASSERT_TRUE(set_meta(lib, "collections_connect", " on"));
  EXPECT_FALSE(ci::settings(lib).value().connect);
  // The setter replaces the unreadable value with one that the reader accepts.
  ASSERT_TRUE(ci::set_connect(lib, true));
  EXPECT_TRUE(ci::settings(lib).value().connect);

  // The trailing space keeps this from matching, and the guide falls back to NotSeen.
  ASSERT_TRUE(set_meta(lib, "collections_guide", "done "));
  EXPECT_EQ(ci::guide(lib).value(), ci::GuideState::NotSeen);
  ASSERT_TRUE(ci::set_guide(lib, ci::GuideState::Later));
  EXPECT_EQ(ci::guide(lib).value(), ci::GuideState::Later);
}

TEST(CatalogueInstalls, ChangingTheTargetResetsTheGuide) {
  testing_support::TempDir tmp;
  auto lib = fresh();
  ASSERT_TRUE(ci::set_install_to(lib, {ci::InstallTo::Kind::UserLibrary, {}}));
  // Set after the target, because a change of target would put the guide back to NotSeen.
  ASSERT_TRUE(ci::set_guide(lib, ci::GuideState::Done));
  ASSERT_TRUE(ci::set_install_to(lib, {ci::InstallTo::Kind::UserLibrary, {}}));  // same target: nothing written
  EXPECT_EQ(ci::guide(lib).value(), ci::GuideState::Done);
  ASSERT_TRUE(ci::set_install_to(lib, {ci::InstallTo::Kind::Collections, {}}));
  EXPECT_EQ(ci::guide(lib).value(), ci::GuideState::NotSeen);

  // The folder must exist when it is chosen. A refusal comes before anything is stored, so the
  // Collections target set above is still in force afterwards.
  auto refused = ci::set_install_to(lib, {ci::InstallTo::Kind::Folder, tmp / "missing"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), (tmp / "missing").string() + " is not a folder");
  EXPECT_EQ(ci::settings(lib).value().install_to.kind, ci::InstallTo::Kind::Collections);
  const auto racks = tmp.mkdir("Racks");
  ASSERT_TRUE(ci::set_install_to(lib, {ci::InstallTo::Kind::Folder, racks}));
  const auto s = ci::settings(lib).value();
  EXPECT_EQ(s.install_to.kind, ci::InstallTo::Kind::Folder);
  EXPECT_EQ(s.install_to.folder, racks);

  // Downloads folder: clearing when unset and setting the same folder write nothing.
  ASSERT_TRUE(ci::set_downloads_folder(lib, std::nullopt));
  EXPECT_EQ(scalar(lib.conn(), "SELECT count(*) FROM meta WHERE key = 'collections_downloads_folder'"), 0);
  ASSERT_TRUE(ci::set_downloads_folder(lib, racks));
  // The added slash marks the stored value. It still names the same folder, so setting that folder
  // again must not write; a write would drop the slash, and the check below would see it.
  lib.conn().exec("UPDATE meta SET value = value || '/' WHERE key = 'collections_downloads_folder'");
  ASSERT_TRUE(ci::set_downloads_folder(lib, racks));
  EXPECT_EQ(ci::settings(lib).value().downloads_folder, racks.string() + "/");
  EXPECT_FALSE(ci::set_downloads_folder(lib, tmp / "nope"));
  ASSERT_TRUE(ci::set_downloads_folder(lib, std::nullopt));
  EXPECT_EQ(ci::settings(lib).value().downloads_folder, std::nullopt);
}

TEST(CatalogueInstalls, FolderMadeAndDefaultFolder) {
  auto lib = fresh();
  EXPECT_FALSE(ci::folder_made(lib).value());
  // A record with the Collections destination is by itself enough to count the folder as made. The
  // second library shows the other way: the explicit mark, with no record at all.
  ASSERT_TRUE(ci::record(lib, {"x", "h", "/c/x.adg", 1, ci::Destination::Collections}, 1));
  EXPECT_TRUE(ci::folder_made(lib).value());
  auto other = fresh();
  ASSERT_TRUE(ci::mark_folder_made(other));
  EXPECT_TRUE(ci::folder_made(other).value());
  // The folder is placed beside the database file. A bare "library.db" has no parent, so the
  // result below stays a relative path.
  EXPECT_EQ(ci::collections_folder("/Users/me/Library/Application Support/Quorvelle/library.db"),
            "/Users/me/Library/Application Support/Quorvelle/Quorvelle Collections");
  EXPECT_EQ(ci::collections_folder("library.db"), "Quorvelle Collections");
}

// ---------------------------------------------------------------- online-only projects

void add(Library& lib, int id, const char* name, const char* status, const char* kind, std::optional<int> size,
         std::optional<int> mtime) {
  // The scan time and engine version are fixed, as the tests here do not look at them; what varies
  // is what the summary and the list depend on.
  SQLite::Statement s(lib.conn(),
                      "INSERT INTO projects(id, root_path, name, status, cloud_kind, size, mtime, scanned_at, engine_version) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, '0.1.0')");
  s.bind(1, id);
  s.bind(2, std::string("/p/") + name);
  s.bind(3, name);
  s.bind(4, status);
  // Binding by index alone stores NULL, which keeps "no kind" apart from an empty text. Size and
  // mtime are handled the same way.
  if (kind) s.bind(5, kind);
  else s.bind(5);
  if (size) s.bind(6, *size);
  else s.bind(6);
  if (mtime) s.bind(7, *mtime);
  else s.bind(7);
  s.exec();
}

TEST(ProjectDownload, SummaryListsAndHiddenProjects) {
  auto lib = fresh();
  add(lib, 1, "Legacy", "cloud_only", "dropbox_legacy", 10, 5);
  add(lib, 2, "Beta", "cloud_only", "dataless", 20, 7);
  add(lib, 3, "alpha", "cloud_only", nullptr, std::nullopt, 7);
  add(lib, 4, "Undated", "cloud_only", "weird", std::nullopt, std::nullopt);
  add(lib, 5, "Here", "ok", nullptr, 1, 9);
  // Four projects are cloud_only: one dropbox_legacy and three others, counting the missing and
  // the unknown kind. The 20 is the size of Beta alone, since the 10 of the legacy project is left
  // out and the other two have no size.
  EXPECT_EQ(pd::online_only_summary(lib).value(), (pd::OnlineOnlySummary{4, 1, 3, 20}));

  // A negative size must not wrap to a huge unsigned number; the list gives it as 0.
  lib.conn().exec("UPDATE projects SET size = -5 WHERE id = 4");
  auto list = pd::online_only_projects(lib, std::nullopt).value();
  std::vector<std::int64_t> order;
  for (const auto& p : list) order.push_back(p.id);
  // Newest first: 3 and 2 share the mtime 7, then 1 with 5, and the project without an mtime comes
  // last. Comparing the names by bytes would have put Beta before alpha.
  EXPECT_EQ(order, (std::vector<std::int64_t>{3, 2, 1, 4}));
  EXPECT_EQ(list[3].size, 0u);
  // The stored kind "weird" is not a known one and reads as no kind.
  EXPECT_FALSE(list[3].cloud_kind);
  EXPECT_FALSE(list[3].mtime);
  EXPECT_EQ(list[1].cloud_kind, pd::CloudKind(pd::CloudKind::Dataless));

  // Hiding Beta takes it out of the counts and the bytes alike: 4 becomes 3, 3 becomes 2, and 20
  // becomes 0.
  lib.conn().exec("INSERT INTO user_marks(entity_type, entity_id, hidden, updated_at) VALUES ('project', 2, 1, 0)");
  lib.conn().exec("UPDATE projects SET size = NULL WHERE id = 4");
  EXPECT_EQ(pd::online_only_summary(lib).value(), (pd::OnlineOnlySummary{3, 1, 2, 0}));
  EXPECT_EQ(pd::online_only_projects(lib, std::nullopt).value().size(), 3u);
  // Asking for one project by id still finds it while it is hidden; the mark filters only the full
  // list.
  EXPECT_EQ(pd::online_only_projects(lib, 2).value().size(), 1u);
  // Project 5 exists, but its status is "ok", so the id alone does not bring it in.
  EXPECT_TRUE(pd::online_only_projects(lib, 5).value().empty());
  ASSERT_TRUE(library::query::set_meta(lib, "show_hidden_projects", "on"));
  EXPECT_EQ(pd::online_only_summary(lib).value().total, 4);

  // The answer follows the request: the unknown 999 is dropped, and the repeated 5 is answered
  // twice, in the order asked.
  const std::int64_t ids[] = {5, 999, 3, 5};
  const auto st = pd::statuses(lib, ids).value();
  ASSERT_EQ(st.size(), 3u);
  EXPECT_EQ(st[0], (std::pair<std::int64_t, std::string>{5, "ok"}));
  EXPECT_EQ(st[1], (std::pair<std::int64_t, std::string>{3, "cloud_only"}));
  EXPECT_EQ(st[2].first, 5);
}

TEST(ProjectDownload, KindsAndSettings) {
  EXPECT_EQ(pd::CloudKind::parse("dataless"), pd::CloudKind(pd::CloudKind::Dataless));
  EXPECT_EQ(pd::CloudKind::parse("dropbox_legacy"), pd::CloudKind(pd::CloudKind::DropboxLegacy));
  EXPECT_FALSE(pd::CloudKind::parse("Dataless"));
  EXPECT_FALSE(pd::CloudKind::parse(""));

  testing_support::TempDir tmp;
  const auto set = tmp.write("Song.als", "");
  // An answer needs four things: the cloud_only status, a path, an existing file and a mark on
  // that file. These calls each leave one of them out.
  EXPECT_FALSE(pd::cloud_kind_on_disk("ok", set));
  EXPECT_FALSE(pd::cloud_kind_on_disk("cloud_only", std::nullopt));
  EXPECT_FALSE(pd::cloud_kind_on_disk("cloud_only", tmp / "missing.als"));
  EXPECT_FALSE(pd::cloud_kind_on_disk("cloud_only", set));
  platform::fs::Hooks hooks;
  // An ordinary temporary file carries no such flag, so the hook adds it to the metadata that is
  // read.
  hooks.adjust = [](const std::filesystem::path&, platform::fs::Metadata& m) { m.flags |= platform::fs::kFlagDataless; };
  platform::fs::set_hooks_for_tests(hooks);
  EXPECT_EQ(pd::cloud_kind_on_disk("cloud_only", set), pd::CloudKind(pd::CloudKind::Dataless));
  // Nothing takes the hooks off when the local object goes out of scope, so they are cleared by
  // hand.
  platform::fs::set_hooks_for_tests({});

  auto lib = fresh();
  EXPECT_EQ(pd::fetches(lib).value(), pd::DownloadFetches::Sets);
  EXPECT_TRUE(pd::ask_before_big(lib).value());
  // Neither another case nor a trailing space is forgiven, so both values leave the default in
  // place.
  for (const char* v : {"Folders", "folders "}) {
    ASSERT_TRUE(library::query::set_meta(lib, "download_fetches", v));
    EXPECT_EQ(pd::fetches(lib).value(), pd::DownloadFetches::Sets) << v;
  }
  ASSERT_TRUE(library::query::set_meta(lib, "download_fetches", "folders"));
  EXPECT_EQ(pd::fetches(lib).value(), pd::DownloadFetches::Folders);
  // Only the exact word "off" stops the question; this spelling leaves it on.
  ASSERT_TRUE(library::query::set_meta(lib, "download_ask_before_big", "OFF"));
  EXPECT_TRUE(pd::ask_before_big(lib).value());
  ASSERT_TRUE(library::query::set_meta(lib, "download_ask_before_big", "off"));
  EXPECT_FALSE(pd::ask_before_big(lib).value());
}

}  // namespace

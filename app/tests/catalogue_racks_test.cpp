// Catalogue racks through the commands: install, update, removal, the
// installed list, the Collections settings and the automatic update, over a
// fake server, generated racks and a temporary home.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../../catalogue/tests/fake_http.hpp"
#include "../../catalogue/tests/signed_catalogue.hpp"
#include "../../catalogue/tests/test_files.hpp"
#include "als_core/preset_file.hpp"
#include "library/installs/catalogue_installs.hpp"
#include "library/store/library.hpp"
#include "library/query/meta.hpp"
#include "quorvelle_app_lib/commands/catalogue.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace cc = quorvelle_app_lib::commands::catalogue;
namespace dto = quorvelle_app_lib::dto;
namespace installs = library::catalogue_installs;
using catalogue::http::FetchError;
using catalogue::install::InstallError;
using testing_catalogue::FakeHttp;
using Json = nlohmann::json;

// Built on the first call and then shared by the tests, so the endpoint and the signatures made
// with keys().first come from one set of keys.
const testing_catalogue::Keys& keys() {
  static const testing_catalogue::Keys k;
  return k;
}

// The label goes into the rack itself, so "Warm Bass v1" and "Warm Bass v2" are different files
// with different digests.
std::string rack_bytes(std::string_view label) {
  const auto element = als_core::preset_file::rack_element(als_core::preset_file::RackKind::Instrument);
  testing_support::PresetBuilder b;
  b.open_rack(element, label).open_chain("Main").native("Reverb").close().close();
  return testing_support::gzip(b.document());
}

// Each test gets its own folder, database and fake server. Members are initialised in the order
// written: db and m take their paths from dir, and remote is built from endpoint, so dir and
// endpoint must stay above them.
struct CatalogueRacks : ::testing::Test {
  testing_support::TempDir dir;
  fs::path db = dir / "Quorvelle" / "library.db";
  catalogue::config::Endpoint endpoint = keys().endpoint();
  cc::Source remote{cc::Source::Remote{endpoint}};
  FakeHttp http;
  cc::Machine m{dir / "cache", std::nullopt, dir.mkdir("Downloads"), dir.mkdir("prefs"), dir / "Applications"};
  std::uint64_t sequence = 1;

  // The order matters: the database's folder must exist before lib() opens it, and offer() ends by
  // loading the catalogue it wrote. A fatal failure here keeps the test body from running.
  void SetUp() override {
    fs::create_directories(db.parent_path());
    auto l = lib();
    // With connect off the automatic update sends nothing, so the tests start with it on.
    ASSERT_TRUE(installs::set_connect(l, true));
    // Live is here, but its Places cannot be read.
    fs::create_directories(*m.live_prefs / "Live 12.1.5");
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // command runs.
    std::ofstream(*m.live_prefs / "Live 12.1.5" / "Library.cfg") << "<not xml";
    offer(1, 1);
  }

  // Opens the database afresh on each call. Tests that go on to run a command keep the handle in a
  // block of its own, so it is closed before the command is given db.
  library::Library lib() { return std::move(library::Library::open(db)).value(); }

  // Keeps a signed catalogue listing "warm-bass" and "deep-pad" at these
  // versions, and serves their racks.
  void offer(std::uint32_t bass, std::uint32_t pad) {
    auto manifest = testing_manifest::manifest();
    // Raised before use, so the first catalogue has sequence 2 and each later one a higher number.
    // The signature comment below is made from the same value.
    manifest["sequence"] = ++sequence;
    manifest["items"] = Json::array();
    for (const auto& [id, title, version] :
         {std::tuple{"warm-bass", "Warm Bass", bass}, std::tuple{"deep-pad", "Deep Pad", pad}}) {
      // The version is part of the label, so raising it changes the bytes: offer(2, 1) serves a
      // new Warm Bass, while Deep Pad is still built from "Deep Pad v1".
      const auto bytes = rack_bytes(std::string(title) + " v" + std::to_string(version));
      auto item = testing_manifest::item(id);
      item["title"] = title;
      item["version"] = version;
      item["files"][0]["name"] = std::string(title) + ".adg";
      // Digest and size are taken from the very bytes served below, so the listing and the
      // download agree.
      item["files"][0]["sha256"] = testing_catalogue::digest_of(bytes);
      item["files"][0]["size"] = bytes.size();
      manifest["items"].push_back(item);
      // The address comes from the digest, and answers from earlier offers stay in the map, so a
      // second offer adds racks without taking the old ones away.
      http.answers[endpoint.blob_url(testing_catalogue::digest_of(bytes))] = {bytes, {}, {}};
    }
    // Serialised once, because the signature covers these exact bytes: the text that is signed is
    // also the text that is stored.
    const auto text = manifest.dump();
    const auto st = cc::store_for(db);
    fs::create_directories(st.file(endpoint).parent_path());
    // Truncating replaces the catalogue of an earlier offer. The temporary stream is flushed and
    // closed at the end of this statement, before load() reads the file back.
    std::ofstream(st.file(endpoint), std::ios::binary | std::ios::trunc)
        << catalogue::store::write({text, keys().first.sign(text, testing_catalogue::comment(sequence)), {}, 1});
    // When offer() is called from a test body, a failure here leaves only offer(), not the test.
    ASSERT_TRUE(st.load(endpoint));
  }

  std::expected<dto::CatalogueInstalledDto, quorvelle_app_lib::AppError> install(const std::string& id, bool download = false) {
    return cc::catalogue_install_core(db, http, remote, m, id, download, 1000);
  }
  std::expected<dto::CatalogueUpdatedDto, quorvelle_app_lib::AppError> update(const std::string& id) {
    return cc::catalogue_update_core(db, http, remote, m, id, 2000);
  }
  installs::GuideState guide() {
    auto l = lib();
    return installs::guide(l).value();
  }
  // Where racks go while no other destination is set: a folder beside the database.
  fs::path collections() const { return dir / "Quorvelle" / "Quorvelle Collections"; }
};

// Fetch is the kind that splits in two: no connection gives catalogue_offline, while a bad status
// or an oversized answer gives catalogue_fetch.
TEST(CatalogueInstallErrors, KindsOfEachFailure) {
  using K = InstallError::Kind;
  // Sets the kind alone; the details that go with Fetch, Library, Io and Chain are filled in by
  // the lines that follow.
  const auto make = [](K kind) {
    InstallError e;
    e.kind = kind;
    return e;
  };
  auto offline = make(K::Fetch);
  offline.fetch = FetchError::offline("no route");
  auto status = make(K::Fetch);
  status.fetch = FetchError::status_code(500);
  auto big = make(K::Fetch);
  big.fetch = FetchError::too_large(16777216);
  auto lib = make(K::Library);
  lib.library = library::LibraryError::message("disk I/O error");
  auto io = make(K::Io);
  io.text = "Permission denied";
  auto chain = make(K::Chain);
  chain.chain.kind = library::chain_install::InstallError::Kind::NoFreeName;
  struct Case {
    InstallError error;
    std::string kind;
    std::string message;  // empty: not checked
  };
  const std::vector<Case> cases = {
      {make(K::NotListed), "invalid", "That chain isn't in Collections."},
      {make(K::UpToDate), "invalid", "You already have the newest version."},
      {make(K::NoDownloads), "invalid", "Your Downloads folder wasn't found."},
      {offline, "catalogue_offline", "Couldn't download the chain: no connection: no route"},
      {status, "catalogue_fetch", "Couldn't download the chain: the server answered 500"},
      {big, "catalogue_fetch", "Couldn't download the chain: more than 16777216 bytes"},
      {make(K::Mismatch), "catalogue_check_failed",
       "The downloaded chain isn't the one Collections lists, so nothing was installed."},
      {make(K::NotARack), "catalogue_check_failed",
       "The downloaded file isn't the rack Collections describes, so nothing was installed."},
      {make(K::FolderMissing), "collections_folder_missing",
       "Can't find the folder chains go into. Make it again or choose another in Settings \u25b8 Collections."},
      {chain, "catalogue_write", ""},
      {lib, "catalogue_write", "disk I/O error"},
      {io, "catalogue_write", "Permission denied"},
  };
  for (const auto& c : cases) {
    const auto e = cc::install_error(c.error);
    EXPECT_EQ(e.kind(), c.kind) << c.error.message();
    if (!c.message.empty()) {
      EXPECT_EQ(e.message(), c.message);
    }
    // Covers the chain case too, whose expected text is left empty above: the app error must carry
    // the install error's own message unchanged.
    EXPECT_EQ(e.message(), c.error.message());
  }
}

TEST_F(CatalogueRacks, InstallsWithTheGuideAndDownloads) {
  const auto first = install("warm-bass");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->destination, "collections");
  EXPECT_EQ(first->path, (collections() / "Bass" / "Warm Bass.adg").string());
  EXPECT_FALSE(first->renamed);
  EXPECT_EQ(first->in_live, std::nullopt);
  EXPECT_TRUE(first->show_guide);
  // The install itself moves the guide on to Later, which is why the second install no longer asks
  // to show it.
  EXPECT_EQ(guide(), installs::GuideState::Later);

  // A namesake already in the folder: the rack takes a numbered name.
  std::ofstream(collections() / "Bass" / "Deep Pad.adg") << "the producer's own";
  const auto second = install("deep-pad");
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_FALSE(second->show_guide);
  EXPECT_TRUE(second->renamed);
  // No exact numbered name is pinned, only that it differs from the plain one and that path and
  // file_name agree.
  EXPECT_NE(second->file_name, "Deep Pad.adg");
  EXPECT_EQ(fs::path(second->path).filename().string(), second->file_name);

  const auto again = install("warm-bass");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "That chain is already installed, in \u201cBass\u201d.");

  // A download while installed is a copy of its own, out of the installed list.
  const auto copy = install("warm-bass", true);
  ASSERT_TRUE(copy) << copy.error().message();
  EXPECT_EQ(copy->destination, "downloads");
  EXPECT_EQ(fs::path(copy->path).parent_path(), *m.downloads);
  EXPECT_FALSE(copy->show_guide);
  // Three installs have succeeded but two are listed, since the download has no entry. Warm Bass
  // comes second though it was installed first, so the list doesn't run from oldest to newest.
  const auto listed = cc::catalogue_installed_core(db).value();
  ASSERT_EQ(listed.size(), 2u);
  for (const auto& c : listed) EXPECT_EQ(c.state, "as_written");
  EXPECT_EQ(listed[1].title, "Warm Bass");
}

TEST_F(CatalogueRacks, AUserLibraryInstallLeavesTheGuideUnseen) {
  const fs::path ul = dir.mkdir("User Library");
  {
    auto l = lib();
    ASSERT_TRUE(installs::set_install_to(l, {installs::InstallTo::Kind::UserLibrary, {}}));
    // The setting only picks the User Library as the target; its location is stored apart, under
    // chain_install_root.
    ASSERT_TRUE(library::query::set_meta(l, "chain_install_root", ul.string()));
  }
  const auto r = install("warm-bass");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->destination, "user_library");
  EXPECT_FALSE(r->show_guide);
  // Unlike an install into Collections, which turns this to Later, the guide's state is left as it
  // was.
  EXPECT_EQ(guide(), installs::GuideState::NotSeen);
}

TEST_F(CatalogueRacks, UpdatesBesideAnEditAndReinstallsWhatWasDeleted) {
  ASSERT_TRUE(install("warm-bass"));
  ASSERT_TRUE(install("deep-pad"));
  // The rack and the catalogue are both at version 1, so there is nothing to update to.
  const auto same = update("warm-bass");
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().kind(), "invalid");
  EXPECT_EQ(same.error().message(), "You already have the newest version.");

  offer(2, 2);
  const fs::path mine = collections() / "Bass" / "Warm Bass.adg";
  // Appending keeps the path but changes the bytes, so the file no longer matches what was
  // installed.
  std::ofstream(mine, std::ios::app) << "edited in Live";
  const auto beside = update("warm-bass");
  ASSERT_TRUE(beside) << beside.error().message();
  // The edited file stays where it was and is named in yours; version 2 goes to a path of its own.
  EXPECT_EQ(beside->kind, dto::CatalogueUpdateKindDto::BesideYours);
  EXPECT_EQ(beside->yours, mine.string());
  ASSERT_NE(beside->path, mine.string());
  // After the update the installed entry follows the new file, so removal deletes that one and the
  // edit survives.
  const auto removed = cc::catalogue_remove_core(db, "warm-bass").value();
  EXPECT_EQ(removed.path, beside->path);
  EXPECT_FALSE(fs::exists(beside->path));
  EXPECT_TRUE(fs::exists(mine));

  // Deleted, then the destination changed: reinstalled where racks go now.
  const fs::path chosen = dir.mkdir("Chosen");
  {
    auto l = lib();
    ASSERT_TRUE(installs::set_install_to(l, {installs::InstallTo::Kind::Folder, chosen}));
  }
  fs::remove(collections() / "Bass" / "Deep Pad.adg");
  const auto again = update("deep-pad");
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->kind, dto::CatalogueUpdateKindDto::Reinstalled);
  // Two parents up, because the rack sits in a subfolder of the chosen folder, as it does in
  // Collections.
  EXPECT_EQ(fs::path(again->path).parent_path().parent_path(), chosen);
}

TEST_F(CatalogueRacks, RemovalLeavesAnEditAndForgetsWhatIsGone) {
  ASSERT_TRUE(install("warm-bass"));
  ASSERT_TRUE(install("deep-pad"));
  std::ofstream(collections() / "Bass" / "Warm Bass.adg", std::ios::app) << "edited";
  // Removal deletes only a file that is still as it was written. The refusal also keeps the entry,
  // which shows up as "changed" in the list below.
  const auto refused = cc::catalogue_remove_core(db, "warm-bass");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), "invalid");
  EXPECT_EQ(refused.error().message(),
            "\u201cWarm Bass.adg\u201d has changed since Quorvelle installed it. Remove it in the file manager if you still want it gone.");
  fs::remove(collections() / "Bass" / "Deep Pad.adg");
  // A file that is already gone is no error: the entry is dropped and nothing is deleted, so there
  // is no path to give. Comparing the dumped text pins that the key is written as null and not
  // left out.
  EXPECT_EQ(dto::Json(cc::catalogue_remove_core(db, "deep-pad").value()).dump(), R"({"path":null})");
  const auto listed = cc::catalogue_installed_core(db).value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].item_id, "warm-bass");
  EXPECT_EQ(listed[0].state, "changed");
  EXPECT_EQ(cc::catalogue_remove_core(db, "deep-pad").error().message(), "That chain isn't installed.");
}

TEST_F(CatalogueRacks, ConnectionAndAutomaticUpdates) {
  ASSERT_TRUE(install("warm-bass"));
  // Only Warm Bass is both installed and listed with a newer version, hence the single update
  // counted below.
  offer(2, 1);
  // Turning connect off doesn't blank the counts: the installed rack and its waiting update are
  // still reported.
  const auto off = cc::catalogue_connect_core(db, remote, false).value();
  EXPECT_EQ(off.state, dto::CatalogueStateDto::NotConnected);
  EXPECT_EQ(off.installed, 1u);
  EXPECT_EQ(off.updates, 1u);

  // The install above left requests behind. Clearing them lets the later emptiness check cover the
  // three runs that must stay silent: connect off, automatic update off, and no source.
  http.requests.clear();
  EXPECT_TRUE(cc::catalogue_auto_update_core(db, http, remote, m, 3000)->updated.empty());
  {
    auto l = lib();
    ASSERT_TRUE(installs::set_connect(l, true));
    ASSERT_TRUE(installs::set_auto_update(l, false));
  }
  EXPECT_TRUE(cc::catalogue_auto_update_core(db, http, remote, m, 3000)->updated.empty());
  {
    auto l = lib();
    ASSERT_TRUE(installs::set_auto_update(l, true));
  }
  EXPECT_TRUE(cc::catalogue_auto_update_core(db, http, cc::Source{cc::Source::None{}}, m, 3000)->updated.empty());
  EXPECT_TRUE(http.requests.empty());

  // With connect and automatic updates both on and a remote source, the waiting update goes
  // through. The file was not edited, so kept_yours stays empty.
  const auto ran = cc::catalogue_auto_update_core(db, http, remote, m, 3000).value();
  EXPECT_EQ(ran.updated, std::vector<std::string>{"warm-bass"});
  EXPECT_TRUE(ran.kept_yours.empty());

  // The choice is saved even when there is no source to connect to: the state is NotConfigured,
  // yet connect reads back as on.
  const auto none = cc::catalogue_connect_core(db, cc::Source{cc::Source::None{}}, true).value();
  EXPECT_EQ(none.state, dto::CatalogueStateDto::NotConfigured);
  auto l = lib();
  EXPECT_TRUE(installs::settings(l)->connect);
}

TEST_F(CatalogueRacks, NothingKeptMeansNoAutomaticRequest) {
  // Deletes the catalogue SetUp stored. Connect is still on and the source is remote, yet the run
  // must end without a request.
  fs::remove_all(cc::store_for(db).file(endpoint).parent_path());
  http.requests.clear();
  EXPECT_TRUE(cc::catalogue_auto_update_core(db, http, remote, m, 3000)->updated.empty());
  EXPECT_TRUE(http.requests.empty());
}

// The input is kept between calls within a test, so each step changes only the fields it names and
// the others carry over.
struct CatalogueSettings : ::testing::Test {
  testing_support::TempDir dir;
  fs::path db = dir / "library.db";
  dto::CatalogueSettingsInputDto input;

  library::Library lib() { return std::move(library::Library::open(db)).value(); }
  // An empty optional means the key was never written, while "" is a stored empty value; the tests
  // rely on telling them apart.
  std::optional<std::string> meta(std::string_view key) {
    auto l = lib();
    return library::query::get_meta(l, key).value();
  }
  // Writes straight to the table, past the settings command, so a test can plant any text.
  void set_meta(std::string_view key, std::string_view value) {
    auto l = lib();
    ASSERT_TRUE(library::query::set_meta(l, key, value));
  }
  // Uses EXPECT because a gtest ASSERT can't return from a function with a result. The early
  // return keeps error() from being called on a success.
  std::string refusal() {
    const auto r = cc::set_catalogue_settings_core(db, input);
    EXPECT_FALSE(r);
    if (r) return {};
    EXPECT_EQ(r.error().kind(), "invalid");
    return r.error().message();
  }
};

TEST_F(CatalogueSettings, FoldersAreCheckedOnlyWhenTheyChange) {
  input.install_to = dto::CatalogueInstallToDto::Folder;
  input.folder = "   ";
  input.connect = true;
  EXPECT_EQ(refusal(), "Choose a folder first.");
  // The checks come before the writes: the refused input had connect on, but no row was stored.
  EXPECT_EQ(meta("collections_connect"), std::nullopt);

  input.folder = (dir / "Nowhere" / "Racks").string();
  // Both folders are missing and the message names "Racks", so the install folder is checked
  // first.
  input.downloads_folder = (dir / "Also nowhere").string();
  EXPECT_EQ(refusal(), "\u201cRacks\u201d isn't a folder Quorvelle can find. Choose another one.");
  input.folder = "Racks";
  EXPECT_EQ(refusal(), "\u201cRacks\u201d isn't a folder Quorvelle can find. Choose another one.");

  const fs::path racks = dir.mkdir("Racks");
  const fs::path downloads = dir.mkdir("Saved");
  input.folder = racks.string();
  input.downloads_folder = downloads.string();
  auto saved = cc::set_catalogue_settings_core(db, input).value();
  EXPECT_EQ(saved.install_to, dto::CatalogueInstallToDto::Folder);
  EXPECT_EQ(saved.folder, racks.string());
  EXPECT_EQ(saved.downloads_folder, downloads.string());
  EXPECT_TRUE(saved.connect);
  EXPECT_EQ(saved.collections_folder, (dir / "Quorvelle Collections").string());

  // Unchanged folders that have since gone are not checked again.
  set_meta("collections_guide", "done");
  fs::remove(racks);
  fs::remove(downloads);
  // A trailing slash doesn't make it another folder. If it did, the save would be refused, as the
  // folder is gone.
  input.folder = racks.string() + "/";
  ASSERT_TRUE(cc::set_catalogue_settings_core(db, input));
  EXPECT_EQ(meta("collections_guide"), "done");

  // A new target clears the guide; no downloads folder stores the empty text.
  input.install_to = dto::CatalogueInstallToDto::UserLibrary;
  input.downloads_folder.reset();
  // The input still holds the old folder path, but with the User Library as target the saved
  // settings report none.
  saved = cc::set_catalogue_settings_core(db, input).value();
  EXPECT_EQ(saved.folder, std::nullopt);
  EXPECT_EQ(saved.downloads_folder, std::nullopt);
  EXPECT_EQ(meta("collections_guide"), "");
  EXPECT_EQ(meta("collections_downloads_folder"), "");
}

TEST_F(CatalogueSettings, StoredValuesAndAFailedWrite) {
  struct Case {
    std::string key;
    std::string value;
  };
  // Values are matched strictly: "ON" is not on, and "no" doesn't switch automatic updates off. A
  // folder target with a blank folder falls back to Collections.
  for (const auto& c : std::vector<Case>{{"collections_connect", "ON"},
                                         {"collections_auto_update", "no"},
                                         {"collections_install_to", "folder"},
                                         {"collections_install_folder", "  "}})
    set_meta(c.key, c.value);
  auto read = cc::catalogue_settings_core(db).value();
  EXPECT_FALSE(read.connect);
  EXPECT_TRUE(read.auto_update);
  EXPECT_EQ(read.install_to, dto::CatalogueInstallToDto::Collections);
  EXPECT_EQ(read.folder, std::nullopt);
  // The stored text isn't trimmed either, so a leading space also reads as off.
  set_meta("collections_connect", " on");
  EXPECT_FALSE(cc::catalogue_settings_core(db)->connect);

  // Each setting is its own write: a refused one keeps those before it.
  {
    auto l = lib();
    // Two triggers, so the write is refused whether the key already has a row or not.
    l.conn().exec(
        "CREATE TRIGGER no_reveal BEFORE UPDATE ON meta WHEN NEW.key = 'collections_reveal_after_download' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    l.conn().exec(
        "CREATE TRIGGER no_reveal_insert BEFORE INSERT ON meta WHEN NEW.key = 'collections_reveal_after_download' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  input.connect = true;
  input.on_install = dto::CatalogueOnInstallDto::Download;
  input.auto_update = false;
  // Connect and on_install are written before the refused setting and keep their new values.
  // Automatic update comes after it, so its row still holds the "no" planted above.
  const auto r = cc::set_catalogue_settings_core(db, input);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), "library");
  EXPECT_EQ(meta("collections_connect"), "on");
  EXPECT_EQ(meta("collections_on_install"), "download");
  EXPECT_EQ(meta("collections_auto_update"), "no");
}

}  // namespace

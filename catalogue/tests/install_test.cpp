// Catalogue racks installed, updated, removed and reported, in a temporary
// home and library, over a fake fetch interface serving generated racks.
#include "catalogue/install.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "fake_http.hpp"
#include "test_files.hpp"
#include "library/installs/chains.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

namespace catalogue::install {
namespace {

namespace fs = std::filesystem;
using testing_catalogue::digest_of;
using testing_catalogue::names_in;
namespace installs = library::catalogue_installs;
using Kind = InstallError::Kind;
using manifest::ItemKind;

// A rack preset of `kind` with one chain; `label` names the rack, so each
// version has other bytes.
std::string rack_bytes(ItemKind kind, std::string_view label) {
  // The number is carried straight from one enum to the other, so the two have to give their rack
  // kinds the same values. A kind moved in one of them would build a preset of another kind.
  const auto element = als_core::preset_file::rack_element(static_cast<als_core::preset_file::RackKind>(kind));
  testing_support::PresetBuilder b;
  b.open_rack(element, label).open_chain("Main").native("Reverb").close().close();
  // Racks are gzip data. The "not a preset" case below is compressed as well, so that it fails on
  // its content and not on its packing.
  return testing_support::gzip(b.document());
}

// Opening a new library runs every schema step; the tests copy one made once.
fs::path fresh_library(const fs::path& folder) {
  // Function statics are set up in order on the first call, so the folder exists before the path
  // inside it is made.
  static const testing_support::TempDir made;
  static const fs::path file = [] {
    // The library is opened in a block of its own and closed at its end, so copies are taken of a
    // file that this function no longer holds open.
    const fs::path p = made.path() / "library.db";
    { auto lib = library::Library::open(p).value(); }
    return p;
  }();
  // copy_file makes no parent folders and fails when the target exists, so the folder comes first
  // and can take one library.
  fs::create_directories(folder);
  fs::copy_file(file, folder / "library.db");
  return folder / "library.db";
}




// A home with a library, the places the commands would pass, a catalogue of
// one instrument rack ("Warm Bass", category "Drums") and its blob served.
struct Home {
  // Order matters: lib and places are built from paths in tmp, and members are destroyed in
  // reverse, so the library goes before the temporary folder does.
  testing_support::TempDir tmp;
  library::Library lib = library::Library::open(fresh_library(tmp / "Quorvelle")).value();
  testing_catalogue::FakeHttp http;
  config::Endpoint endpoint{"https://catalogue.test/", "", {}, false};
  // The nullopt is the user library, which a test sets when it needs one.
  Places places{tmp / "Quorvelle" / "Quorvelle Collections", catalogue_folder(tmp / "Quorvelle" / "library.db") / "staging",
                std::nullopt, tmp / "Downloads"};
  manifest::Manifest catalogue;

  Home() {
    // Downloads is made here but the Collections folder is left out, since the first install is
    // expected to make it.
    fs::create_directories(tmp / "Downloads");
    catalogue.categories = {manifest::Category{"drums", "Drums", 0, "", std::nullopt}};
    catalogue.removed = {manifest::Removed{"old-rack", "2026-01-01"}};
    offer(1, rack_bytes(ItemKind::instrument_rack, "v1"));
  }

  // Lists "warm-bass" at this version with these rack bytes, and serves them.
  void offer(std::uint32_t version, const std::string& bytes, ItemKind kind = ItemKind::instrument_rack) {
    // The new item replaces the whole list, so one version is listed at a time. Blobs offered
    // earlier stay in the fake under their own addresses.
    manifest::Item item;
    item.id = "warm-bass";
    item.version = version;
    item.title = "Warm Bass";
    item.category = "drums";
    item.kind = kind;
    // Digest and size come from the bytes themselves, so a fresh offer agrees with what is served.
    // A test that wants a mismatch changes the listing or the answer afterwards.
    item.files = {manifest::FileEntry{manifest::FileRole::rack, "Warm Bass.adg", digest_of(bytes), bytes.size()}};
    catalogue.items = {item};
    http.answers[endpoint.blob_url(digest_of(bytes))] = {bytes, {}, {}};
  }

  // With download true the rack is saved as a plain copy in Downloads; otherwise it goes where the
  // settings say and counts as an install.
  Result<Installed> install_it(bool download = false) {
    return install::install(lib, http, endpoint, catalogue, places, "warm-bass", download, 1000);
  }
  // volumes is the folder under which drives are mounted; a test can pass a temporary one to play
  // an unplugged drive.
  Result<Updated> update_it(const fs::path& volumes = "/Volumes") {
    return install::update(lib, http, endpoint, catalogue, places, "warm-bass", 2000, volumes);
  }
};

TEST(CatalogueInstall, ListedWithdrawnAndNotListed) {
  Home h;
  // Ids are compared exactly: "Warm-Bass" differs from the listed "warm-bass" in case alone and is
  // reported as not listed, the same as "nope".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"old-rack", "That chain is no longer in Collections \u2014 your copy stays where it is."},
      {"nope", "That chain isn't in Collections."},
      {"Warm-Bass", "That chain isn't in Collections."},
  };
  for (const auto& [id, text] : cases) {
    const auto r = install::install(h.lib, h.http, h.endpoint, h.catalogue, h.places, id, false, 1);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), text);
  }
  // listed hands back the address of the item inside the catalogue, not of a copy, so the pointer
  // depends on that list staying in place.
  EXPECT_EQ(listed(h.catalogue, "warm-bass").value(), &h.catalogue.items[0]);
}

TEST(CatalogueInstall, CollectionsFolderMadeOnceThenMissing) {
  Home h;
  // No Collections folder exists yet, so the install makes it, and inside it the category folder
  // Drums, named by the category's title and not by its id.
  const auto first = h.install_it();
  ASSERT_TRUE(first.has_value()) << first.error().message();
  const fs::path drums = h.places.collections_folder / "Drums";
  EXPECT_EQ(*first, (Installed{drums / "Warm Bass.adg", "Warm Bass.adg", 1, false, Destination::Collections}));
  EXPECT_EQ(testing_support::read_file(first->path), rack_bytes(ItemKind::instrument_rack, "v1"));
  EXPECT_TRUE(names_in(h.places.staging_folder).empty());

  // The record alone doesn't block a second install: this one is refused while the file is still
  // at its recorded path, and goes ahead below once the file is removed.
  const auto again = h.install_it();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "That chain is already installed, in \u201cDrums\u201d.");

  fs::remove(first->path);  // gone: installs afresh, the record replaced
  ASSERT_TRUE(h.install_it().has_value());
  EXPECT_EQ(installs::all(h.lib).value().size(), 1u);

  // A Collections folder that was made once and has since gone is an error and isn't quietly made
  // again. make_collections_folder has to be called first, after which the install works.
  fs::remove_all(h.places.collections_folder);
  const auto missing = h.install_it();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, Kind::FolderMissing);
  EXPECT_EQ(missing.error().message(),
            "Can't find the folder chains go into. Make it again or choose another in Settings \u25b8 Collections.");
  EXPECT_EQ(make_collections_folder(h.lib, h.places.collections_folder).value(), h.places.collections_folder);
  EXPECT_TRUE(h.install_it().has_value());
}

TEST(CatalogueInstall, DestinationsBySettings) {
  struct Case {
    const char* what;
    std::function<void(Home&)> set;
    std::function<fs::path(Home&)> folder;  // where the rack lands
    std::optional<Kind> fails;
  };
  // Each set function prepares the home before the install. A case gives either the folder
  // expected or the kind of failure, and leaves the other empty.
  const std::vector<Case> cases = {
      {"no category folder", [](Home& h) { installs::set_sort_by_category(h.lib, false).value(); },
       [](Home& h) { return h.places.collections_folder; }, {}},
      {"category not listed", [](Home& h) { h.catalogue.categories.clear(); }, [](Home& h) { return h.places.collections_folder; }, {}},
      {"user library", [](Home& h) {
         installs::set_install_to(h.lib, installs::InstallTo{installs::InstallTo::Kind::UserLibrary, {}}).value();
         fs::create_directories(h.tmp / "User Library");
         h.places.user_library = library::chain_install::InstallTarget{h.tmp / "User Library", "Quorvelle"};
       },
       [](Home& h) { return h.tmp / "User Library" / "Presets/Instruments/Instrument Rack" / "Quorvelle" / "Drums"; }, {}},
      {"no user library", [](Home& h) {
         // places.user_library stays nullopt here, so the setting asks for a library that wasn't
         // found.
         installs::set_install_to(h.lib, installs::InstallTo{installs::InstallTo::Kind::UserLibrary, {}}).value();
       }, {}, Kind::NoUserLibrary},
      {"own folder", [](Home& h) {
         fs::create_directories(h.tmp / "Mine");
         installs::set_install_to(h.lib, installs::InstallTo{installs::InstallTo::Kind::Folder, h.tmp / "Mine"}).value();
       }, [](Home& h) { return h.tmp / "Mine" / "Drums"; }, {}},
      {"own folder gone", [](Home& h) {
         // The folder exists while the setting is stored and is removed afterwards, so the install
         // itself has to notice that it's gone.
         fs::create_directories(h.tmp / "Gone");
         installs::set_install_to(h.lib, installs::InstallTo{installs::InstallTo::Kind::Folder, h.tmp / "Gone"}).value();
         fs::remove(h.tmp / "Gone");
       }, {}, Kind::FolderMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new home for each case keeps one case's settings and records out of the next.
    Home h;
    c.set(h);
    const auto r = h.install_it();
    if (c.fails) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind, *c.fails);
      // Failing cases carry no folder function, and calling an empty std::function throws, so the
      // path check below must be skipped.
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->path, c.folder(h) / "Warm Bass.adg");
  }
}

TEST(CatalogueInstall, SavedCopiesAreNumberedAndNotInstalls) {
  Home h;
  const auto one = h.install_it(true);
  // The first copy keeps the plain name; the second finds it taken and gets a 2, not a 1, before
  // the extension.
  const auto two = h.install_it(true);
  ASSERT_TRUE(one.has_value() && two.has_value());
  EXPECT_EQ(one->path, h.tmp / "Downloads" / "Warm Bass.adg");
  EXPECT_EQ(*two, (Installed{h.tmp / "Downloads" / "Warm Bass 2.adg", "Warm Bass 2.adg", 1, true, Destination::Downloads}));
  // Both copies are recorded, giving two entries, yet install_states leaves saved copies out, so
  // its list is empty.
  EXPECT_EQ(installs::all(h.lib).value().size(), 2u);
  EXPECT_TRUE(install_states(h.lib, &h.catalogue).value().empty());
  EXPECT_TRUE(h.install_it().has_value());  // a saved copy blocks no install

  Home none;
  none.places.downloads_folder.reset();
  const auto no_downloads = none.install_it(true);
  ASSERT_FALSE(no_downloads.has_value());
  EXPECT_EQ(no_downloads.error().message(), "Your Downloads folder wasn't found.");
}

TEST(CatalogueInstall, DownloadsCheckedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::function<void(Home&)> change;
    Kind kind;
    // Whether the blob is asked for at all before the install fails.
    bool requested;
  };
  // The limit is 16 MiB, 16 * 1024 * 1024 = 16777216 bytes, and is checked against the listed
  // size. At exactly that size the blob is fetched, and then fails because the served rack is
  // shorter than listed; at 16777217 no request is made. The last two cases list the true digest
  // and size of what they serve, so it is the content that gets them refused: a drum rack offered
  // as an instrument rack, and gzip data that holds no preset.
  const std::vector<Case> cases = {
      {"16 MiB is fetched", [](Home& h) { h.catalogue.items[0].files[0].size = 16777216; }, Kind::Mismatch, true},
      {"one byte more is not", [](Home& h) { h.catalogue.items[0].files[0].size = 16777217; }, Kind::Fetch, false},
      {"other bytes", [](Home& h) {
         // The answer is as long as the listing says, so the length agrees and the digest is what
         // gives it away.
         const auto listed = h.catalogue.items[0].files[0];
         h.http.answers[h.endpoint.blob_url(listed.sha256)].body = std::string(listed.size, 'x');
       }, Kind::Mismatch, true},
      {"another kind of rack", [](Home& h) { h.offer(1, rack_bytes(ItemKind::drum_rack, "v1")); }, Kind::NotARack, true},
      {"not a preset", [](Home& h) { h.offer(1, testing_support::gzip("<not a preset/>")); }, Kind::NotARack, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Home h;
    c.change(h);
    const auto r = h.install_it();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, c.kind) << r.error().message();
    EXPECT_EQ(h.http.requests.empty(), !c.requested);
    // A refused download leaves no trace: no staged file, no rack in the category folder and no
    // record.
    EXPECT_TRUE(names_in(h.places.staging_folder).empty());
    EXPECT_TRUE(names_in(h.places.collections_folder / "Drums").empty());
    EXPECT_TRUE(installs::all(h.lib).value().empty());
  }
  Home h;
  h.catalogue.items[0].files[0].size = 16777217;
  EXPECT_EQ(h.install_it().error().message(), "Couldn't download the chain: more than 16777216 bytes");
}

TEST(CatalogueInstall, FileStates) {
  testing_support::TempDir tmp;
  std::ofstream(tmp / "rack.adg") << "rack";
  const std::string digest = digest_of("rack");
  fs::create_directory(tmp / "folder.adg");
  // The link leads to a file with the right bytes and still counts as Changed, because the link
  // itself is judged and not followed.
  fs::create_symlink(tmp / "rack.adg", tmp / "link.adg");
  const std::vector<std::pair<fs::path, FileState>> cases = {
      {tmp / "rack.adg", FileState::Unchanged},
      {tmp / "link.adg", FileState::Changed},
      {tmp / "folder.adg", FileState::Changed},
      {tmp / "gone.adg", FileState::Missing},
  };
  for (const auto& [path, state] : cases) EXPECT_EQ(file_state(path, digest), state) << path;
  EXPECT_EQ(file_state(tmp / "rack.adg", digest_of("other")), FileState::Changed);
}

TEST(CatalogueInstall, UpdatesNeverOverwriteAChangedFile) {
  Home h;
  const fs::path installed = h.install_it().value().path;

  // The same version: up to date, even with the file gone.
  fs::remove(installed);
  EXPECT_EQ(h.update_it().error().message(), "You already have the newest version.");
  ASSERT_TRUE(h.install_it().has_value());

  const std::string v2 = rack_bytes(ItemKind::instrument_rack, "v2");
  h.offer(2, v2);
  // An unchanged file is replaced at its own path, so the new path stays empty.
  EXPECT_EQ(h.update_it().value(), (Updated{Updated::Kind::Replaced, installed, {}}));
  EXPECT_EQ(testing_support::read_file(installed), v2);
  EXPECT_TRUE(names_in(h.places.staging_folder).empty());

  fs::remove(installed);  // gone: installed afresh where installs go now
  h.offer(3, rack_bytes(ItemKind::instrument_rack, "v3"));
  EXPECT_EQ(h.update_it().value(), (Updated{Updated::Kind::Reinstalled, installed, {}}));
  // Reinstalling replaces the record instead of adding one.
  EXPECT_EQ(installs::all(h.lib).value().size(), 1u);

  // Appending makes the file's digest differ from the recorded one. The next update must then
  // leave the edited file alone and put version 4 beside it under a numbered name.
  std::ofstream(installed, std::ios::app) << "edited";
  const std::string v4 = rack_bytes(ItemKind::instrument_rack, "v4");
  h.offer(4, v4);
  const auto beside = h.update_it();
  ASSERT_TRUE(beside.has_value()) << beside.error().message();
  EXPECT_EQ(*beside, (Updated{Updated::Kind::Beside, installed, installed.parent_path() / "Warm Bass 2.adg"}));
  EXPECT_EQ(testing_support::read_file(beside->new_path), v4);
  // From here the record points to the new file, which is why the removal below leaves the edited
  // one on disk.
  EXPECT_EQ(install_states(h.lib, &h.catalogue).value()[0].path, beside->new_path);

  // Withdrawn: no update, but removing still works, and only the new file goes.
  h.catalogue.items.clear();
  // Being absent from items isn't enough: without an entry in removed the id would count as not
  // listed.
  h.catalogue.removed.push_back(manifest::Removed{"warm-bass", "2026-02-01"});
  EXPECT_EQ(h.update_it().error().kind, Kind::Withdrawn);
  EXPECT_EQ(install::remove(h.lib, "warm-bass").value(), beside->new_path);
  EXPECT_FALSE(fs::exists(beside->new_path));
  EXPECT_TRUE(fs::exists(installed));
  EXPECT_EQ(install::remove(h.lib, "warm-bass").error().message(), "That chain isn't installed.");
}

TEST(CatalogueInstall, RemovalByFileState) {
  struct Case {
    const char* what;
    std::function<void(Home&, const fs::path&)> change;
    std::optional<Kind> fails;
    bool record_stays;
  };
  // A file that still matches is deleted and one already gone counts as removed; both drop the
  // record. A changed file is refused and its record kept.
  const std::vector<Case> cases = {
      {"unchanged", [](Home&, const fs::path&) {}, {}, false},
      {"edited", [](Home&, const fs::path& p) { std::ofstream(p, std::ios::app) << "x"; }, Kind::Changed, true},
      {"now a link", [](Home& h, const fs::path& p) {
         // The file is moved aside and linked back to, so reading through the path still gives the
         // installed bytes; it must count as changed all the same.
         fs::rename(p, h.tmp / "moved.adg");
         fs::create_symlink(h.tmp / "moved.adg", p);
       }, Kind::Changed, true},
      {"already gone", [](Home&, const fs::path& p) { fs::remove(p); }, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Home h;
    const fs::path p = h.install_it().value().path;
    c.change(h, p);
    const auto r = install::remove(h.lib, "warm-bass");
    EXPECT_EQ(r.has_value(), !c.fails);
    if (c.fails) {
      EXPECT_EQ(r.error().kind, *c.fails);
      EXPECT_EQ(r.error().message(),
                "\u201cWarm Bass.adg\u201d has changed since Quorvelle installed it. Remove it in the file manager if you still want it gone.");
    }
    EXPECT_EQ(installs::install_of(h.lib, "warm-bass").value().has_value(), c.record_stays);
  }
}

TEST(CatalogueInstall, UnreachableVolumeKeepsTheRecord) {
  Home h;
  const fs::path volumes = h.tmp / "Volumes";
  fs::create_directories(volumes);
  // Nothing is created for this path: Drive, the first part below volumes, doesn't exist there,
  // which is how an unplugged drive looks. Its name goes into the message.
  const fs::path on_drive = volumes / "Drive" / "Racks" / "Warm Bass.adg";
  // The record is written directly, since there is no drive here to install a file on.
  installs::record(h.lib, installs::NewInstall{"warm-bass", digest_of("x"), on_drive, 1, Destination::Folder}, 5).value();
  // A newer version is offered so that there is an update to make, and the missing drive is what
  // stops it.
  h.offer(2, rack_bytes(ItemKind::instrument_rack, "v2"));
  const std::string text = "This chain is on \"Drive\", which isn't connected. Plug the drive in to remove it.";
  EXPECT_EQ(h.update_it(volumes).error().message(), text);
  EXPECT_EQ(remove_in(h.lib, "warm-bass", volumes).error().message(), text);
  EXPECT_TRUE(installs::install_of(h.lib, "warm-bass").value().has_value());
  // The drive is checked before the download, so no request goes out.
  EXPECT_TRUE(h.http.requests.empty());
}

TEST(CatalogueInstall, StatesAndAutomaticUpdates) {
  Home h;
  const fs::path installed = h.install_it().value().path;
  // With no catalogue at hand the listed version is unknown, which differs from being absent:
  // not_listed stays false here and turns true below for a catalogue that lacks the id.
  const auto states = install_states(h.lib, nullptr).value();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0], (InstallState{"warm-bass", installed, std::nullopt, 1, false, FileState::Unchanged, Destination::Collections}));

  const std::string v2 = rack_bytes(ItemKind::instrument_rack, "v2");
  h.offer(2, v2);
  EXPECT_EQ(install_states(h.lib, &h.catalogue).value()[0].listed_version, 2u);
  manifest::Manifest other;
  EXPECT_TRUE(install_states(h.lib, &other).value()[0].not_listed);

  installs::set_auto_update(h.lib, false).value();
  // The install above has already made a request, so the list is cleared to show that a
  // switched-off automatic update makes none.
  h.http.requests.clear();
  EXPECT_EQ(auto_update(h.lib, h.http, h.endpoint, h.catalogue, h.places, 3000).value(), AutoUpdated{});
  EXPECT_TRUE(h.http.requests.empty());

  // Being offline fails the whole call instead of counting as nothing to do. The rack is updated
  // by the next call, once the fake is online again.
  installs::set_auto_update(h.lib, true).value();
  h.http.offline = http::FetchError::offline("Could not resolve host");
  const auto offline = auto_update(h.lib, h.http, h.endpoint, h.catalogue, h.places, 3000);
  ASSERT_FALSE(offline.has_value());
  EXPECT_EQ(offline.error().message(), "Couldn't download the chain: no connection: Could not resolve host");
  h.http.offline.reset();

  // The first list holds the ids that were updated, the second those whose file had been changed.
  EXPECT_EQ(auto_update(h.lib, h.http, h.endpoint, h.catalogue, h.places, 3000).value(), (AutoUpdated{{"warm-bass"}, {}}));
  EXPECT_EQ(testing_support::read_file(installed), v2);

  std::ofstream(installed, std::ios::app) << "edited";
  h.offer(3, rack_bytes(ItemKind::instrument_rack, "v3"));
  EXPECT_EQ(auto_update(h.lib, h.http, h.endpoint, h.catalogue, h.places, 4000).value(), (AutoUpdated{{}, {"warm-bass"}}));
  fs::remove(installed);  // a deleted rack is passed over
  EXPECT_EQ(auto_update(h.lib, h.http, h.endpoint, h.catalogue, h.places, 5000).value(), AutoUpdated{});
}

}  // namespace
}  // namespace catalogue::install

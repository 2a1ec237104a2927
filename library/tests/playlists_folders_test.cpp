// Folders of sample playlists: names, the root, making and moving folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <string>

#include "fixtures.hpp"
#include "library/store/library.hpp"
#include "library/playlists/playlists.hpp"
#include "library/query/meta.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace pl = library::playlists;
namespace fs = std::filesystem;
using library::Library;
using library_test::text;
using pl::PlaylistKind;
using testing_support::ScopedEnv;
using testing_support::TempDir;

std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// A refusal is recorded as a failure but does not stop the test. The caller then gets a default
// playlist, so nothing reads an empty result.
pl::Playlist make(Library& lib, PlaylistKind kind, const std::string& name) {
  auto r = pl::create_playlist(lib, kind, name);
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : pl::Playlist{};
}

// The row goes in by SQL because create_playlist takes no auto_key. Name and key are pasted into
// the statement as they are, so neither may hold a single quote. The id must be read before any
// other insert on this connection.
std::int64_t curation(Library& lib, const std::string& name, const std::string& key) {
  lib.conn().exec("INSERT INTO playlists(kind, name, created_at, updated_at, auto_key) VALUES ('sample', '" + name +
                  "', 0, 0, '" + key + "')");
  return lib.conn().getLastInsertRowid();
}

fs::path ensured(Library& lib, std::int64_t id, const fs::path& root) {
  auto r = pl::ensure_folder(lib, id, root);
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : fs::path{};
}

// Reads the stored column itself, so a check sees what was recorded and not only what
// ensure_folder returned.
std::string recorded_folder(Library& lib, std::int64_t id) {
  return text(lib.conn(), "SELECT folder_path FROM playlists WHERE id = " + std::to_string(id));
}

TEST(PlaylistNames, FolderAndFileNames) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Removed characters leave nothing behind, and runs of blanks then shrink to one: "Kicks /
  // Snares" loses its slash and keeps one space, while "Kicks/Snares" has none to keep. The cap is
  // 64 bytes at a letter's edge, so two-byte letters stop at 32. A name with nothing left becomes
  // "Playlist".
  const Case slugs[] = {
      {"Kicks / Snares", "Kicks Snares"},
      {"Kicks/Snares", "KicksSnares"},
      {"...Hidden", "Hidden"},
      {"Dusty\tLoops", "DustyLoops"},  // a control character leaves no blank
      {"  Dusty \u00a0\u3000 Loops  ", "Dusty Loops"},
      {"/?*<>|", "Playlist"},
      {repeat("a", 70), repeat("a", 64)},
      {repeat("\u00e9", 40), repeat("\u00e9", 32)},
      {repeat("a", 63) + " b", repeat("a", 63)},  // the cut leaves a trailing blank, trimmed
  };
  for (const auto& c : slugs) EXPECT_EQ(pl::slugify(c.in), c.out) << c.in;

  // The limit of 200 bytes covers stem and extension together: ".wav" takes 4 and leaves 196 for
  // the stem, which is 98 two-byte letters. A stem cleaned to nothing becomes "file", and an
  // extension cleaned to nothing takes its dot along.
  const Case files[] = {
      {"kick.wav", "kick.wav"},
      {"a:b?.wav", "ab.wav"},
      {".wav", "wav"},
      {"loop.***", "loop"},
      {"take.final mix", "take.final mix"},
      {"x.", "x."},
      {"???.wav", "file.wav"},
      {repeat("a", 250) + ".wav", repeat("a", 196) + ".wav"},
      {repeat("\u00e9", 120) + ".wav", repeat("\u00e9", 98) + ".wav"},  // 196 bytes, whole letters
      {"a.verylongextension17", "a.verylongextension17"},               // 17 bytes: no extension
      // Latin-1 bytes are the file's own name, kept as they are.
      {"neuro \xe9t\xe9.wav", "neuro \xe9t\xe9.wav"},
      {"Ni\xf1o?\xff.wav", "Ni\xf1o\xff.wav"},
      {"real \uFFFD.wav", "real \uFFFD.wav"},
  };
  for (const auto& c : files) EXPECT_EQ(pl::sanitize_file_name(c.in, 200), c.out) << c.in;
}

// The number goes before the extension, or at the end where there is none. Counting starts at 2,
// so with "kick.wav" and "kick (2).wav" both taken the answer is 3.
TEST(PlaylistNames, CollisionFreeNumbersTakenNames) {
  TempDir dir;
  dir.write("kick.wav", "1");
  dir.write("kick (2).wav", "2");
  dir.write("README", "x");
  struct Case {
    std::string name;
    std::string out;
  };
  const Case cases[] = {
      {"kick.wav", "kick (3).wav"},
      {"README", "README (2)"},
      {"snare.wav", "snare.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(pl::collision_free(dir.path(), c.name), dir / c.out) << c.name;
}

// A file is recognised by its size and modification time alone. Its content is not compared, which
// is why the rewritten file below still passes.
TEST(PlaylistNames, StillOursAcrossASecondAndAByte) {
  TempDir dir;
  const auto f = dir.write("kick.wav", "abcd");
  const struct utimbuf t{1'700'000'000, 1'700'000'000};
  ASSERT_EQ(::utime(f.c_str(), &t), 0);
  EXPECT_TRUE(pl::still_ours(f, 4, 1'700'000'000));
  dir.write("kick.wav", "wxyz");  // same size, new content
  // Writing moved the modification time to now, so it is set back to leave the content as the only
  // difference.
  ASSERT_EQ(::utime(f.c_str(), &t), 0);
  EXPECT_TRUE(pl::still_ours(f, 4, 1'700'000'000));
  // Both values must match exactly: one second or one byte off is enough to refuse, and so is a
  // file that is not there.
  EXPECT_FALSE(pl::still_ours(f, 4, 1'700'000'001));
  EXPECT_FALSE(pl::still_ours(f, 5, 1'700'000'000));
  EXPECT_FALSE(pl::still_ours(dir / "gone.wav", 4, 1'700'000'000));
}

TEST(PlaylistFolders, RootFromSettingOrHome) {
  TempDir home;
  auto lib = library_test::fresh();
  {
    const ScopedEnv env("HOME", home.path().string());
    EXPECT_EQ(*pl::playlists_root(lib), home / "Music/Quorvelle/Playlists");
    // A setting of nothing but blanks counts as not set, so the root falls back to the home
    // folder.
    ASSERT_TRUE(library::query::set_meta(lib, library::query::keys::playlists_root, " \t "));
    EXPECT_EQ(*pl::playlists_root(lib), home / "Music/Quorvelle/Playlists");
    // A setting with text in it is taken untrimmed, since a folder's name may really end in a
    // space.
    ASSERT_TRUE(library::query::set_meta(lib, library::query::keys::playlists_root, "/x/Old Playlists "));
    EXPECT_EQ(*pl::playlists_root(lib), fs::path("/x/Old Playlists "));
  }
  // With no HOME at all the default becomes a path relative to the working directory.
  const ScopedEnv unset("HOME", nullptr);
  EXPECT_EQ(pl::default_playlists_root(), fs::path("./Music/Quorvelle/Playlists"));
  EXPECT_FALSE(fs::exists(home / "Music"));  // finding the root makes nothing
}

TEST(PlaylistFolders, EnsureFolderPicksFreeNames) {
  TempDir dir;
  const fs::path root = dir / "root";
  auto lib = library_test::fresh();
  const auto kicks = make(lib, PlaylistKind::sample, "Kicks");
  const auto kicks_q = make(lib, PlaylistKind::sample, "kicks?");  // cleans to the same name in another case
  const auto curations = make(lib, PlaylistKind::sample, "CURATIONS");
  const auto auto_id = curation(lib, "Curations", "family:x");
  const auto project = make(lib, PlaylistKind::project, "Sets");

  EXPECT_EQ(ensured(lib, kicks.id, root), root / "Kicks");
  // "kicks?" cleans to "kicks", which differs from the taken "Kicks" only in case. On a disk that
  // ignores case the two would be one folder, so it gets a number.
  EXPECT_EQ(ensured(lib, kicks_q.id, root), root / "kicks (2)");
  // The name is held back for the folder that groups the Curations, in any case. The user's
  // playlist is numbered even though no such folder is on the disk yet.
  EXPECT_EQ(ensured(lib, curations.id, root), root / "CURATIONS (2)");
  EXPECT_EQ(ensured(lib, auto_id, root), root / "Curations" / "Curations");
  for (const char* f : {"Kicks", "kicks (2)", "CURATIONS (2)", "Curations/Curations"})
    EXPECT_TRUE(fs::is_directory(root / f)) << f;
  EXPECT_EQ(recorded_folder(lib, kicks.id), (root / "Kicks").string());
  // A recorded folder is used as it is, also once gone from the disk.
  fs::remove(root / "Kicks");
  // The recorded path wins over the root passed in, so the folder is made again where it was and
  // nothing moves to "elsewhere".
  EXPECT_EQ(ensured(lib, kicks.id, dir / "elsewhere"), root / "Kicks");
  EXPECT_TRUE(fs::is_directory(root / "Kicks"));

  // The project playlist does exist, so this refusal is about its kind. An unknown id fails as
  // well.
  const auto refused = pl::ensure_folder(lib, project.id, root);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "only sample playlists have a folder on disk");
  EXPECT_FALSE(pl::ensure_folder(lib, 9999, root));
}

TEST(PlaylistFolders, RenameMovesTheFolder) {
  TempDir dir;
  const fs::path root = dir / "root";
  auto lib = library_test::fresh();
  const auto kicks = make(lib, PlaylistKind::sample, "Kicks");
  ensured(lib, kicks.id, root);
  // The file inside shows later that the folder itself was moved, not a new empty one made beside
  // it.
  dir.write("root/Kicks/kick.wav", "k");

  // Only the case changes.
  auto renamed = pl::rename_playlist_with_folder(lib, kicks.id, " kicks ", root);
  // On a disk that ignores case the target seems to exist already, being the folder itself, so a
  // change of case must not be taken for a clash.
  ASSERT_TRUE(renamed) << renamed.error().message();
  EXPECT_EQ(renamed->name, "kicks");
  EXPECT_EQ(renamed->folder_path, (root / "kicks").string());
  EXPECT_TRUE(fs::exists(root / "kicks" / "kick.wav"));

  // A playlist without a folder only changes its name.
  const auto fresh = make(lib, PlaylistKind::sample, "Hats");
  renamed = pl::rename_playlist_with_folder(lib, fresh.id, "Open Hats", root);
  ASSERT_TRUE(renamed);
  EXPECT_FALSE(renamed->folder_path);
  EXPECT_FALSE(fs::exists(root / "Open Hats"));
  EXPECT_EQ(ensured(lib, fresh.id, root), root / "Open Hats");

  // A folder nobody records stands in the way: nothing changes.
  dir.mkdir("root/Snares");
  // Unlike ensure_folder, a rename does not look for a free number. It refuses, and both the name
  // and the folder stay.
  const auto refused = pl::rename_playlist_with_folder(lib, kicks.id, "Snares", root);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "there is already a folder called \"Snares\" \u2014 rename or move it first");
  EXPECT_EQ(pl::require_playlist(lib, kicks.id)->name, "kicks");
  EXPECT_TRUE(fs::exists(root / "kicks" / "kick.wav"));

  // A failed record of the new folder puts the folder back and keeps the name.
  lib.conn().exec(
      "CREATE TEMP TRIGGER refuse_folder BEFORE UPDATE OF folder_path ON playlists BEGIN SELECT RAISE(ABORT, "
      "'refused'); END");
  // The trigger aborts any update of folder_path, so the rename fails when the new path is
  // recorded. Disk and row must agree again afterwards.
  const auto failed = pl::rename_playlist_with_folder(lib, kicks.id, "Drums", root);
  ASSERT_FALSE(failed);
  lib.conn().exec("DROP TRIGGER refuse_folder");
  EXPECT_TRUE(fs::exists(root / "kicks" / "kick.wav"));
  EXPECT_FALSE(fs::exists(root / "Drums"));
  const auto after = *pl::require_playlist(lib, kicks.id);
  EXPECT_EQ(after.name, "kicks");
  EXPECT_EQ(after.folder_path, (root / "kicks").string());

  // A project playlist has no folder to move.
  const auto sets = make(lib, PlaylistKind::project, "Sets");
  EXPECT_EQ(pl::rename_playlist_with_folder(lib, sets.id, "Old Sets", root)->name, "Old Sets");
}

}  // namespace

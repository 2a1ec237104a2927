// Copies of sample playlists: the copy states, adoption, removal and the
// folder's deletion, over files generated per test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "fixtures.hpp"
#include "library/store/library.hpp"
#include "library/playlists/playlists.hpp"
#include "testing/fs_hooks.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace pl = library::playlists;
namespace fs = std::filesystem;
using library::Library;
using pl::CopyStatus;
using pl::PlaylistKind;
using testing_support::TempDir;

constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
const std::string kOnline = "This sound is stored online only, or is empty. Download it in the file manager first.";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A sound's bytes: a WAV header, then `tag` so that copies can be told apart.
std::string wav(const std::string& tag) { return std::string("RIFF\0\0\0\0WAVE", 12) + tag; }

bool starts_tmp(const fs::path& p) { return p.filename().string().starts_with(".quorvelle-tmp-"); }

// The temporary file of the first item's copy (items are numbered from 0).
bool first_copy_tmp(const fs::path& p) {
  return starts_tmp(p) && p.filename().string().find("-0-") != std::string::npos &&
         p.filename().string().find("manifest") == std::string::npos;
}

// A library with one sample playlist and source files under dir/src.
struct Fx {
  TempDir dir;
  Library lib = library_test::fresh();
  fs::path root = dir / "root";
  std::int64_t id = 0;
  std::atomic<bool> stop{false};

  Fx() { id = pl::create_playlist(lib, PlaylistKind::sample, "Drums")->id; }

  // Sample row `n` with identity "s{n}" whose source is `path` (none for a
  // row without a path), added to the playlist.
  void sample(int n, const std::optional<fs::path>& path) {
    SQLite::Statement s(lib.conn(),
                        "INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (?1, ?2, "
                        "?3, ?4, 1)");
    s.bind(1, n);
    s.bind(2, "s" + std::to_string(n));
    s.bind(3, path ? path->filename().string() : std::string("x.wav"));
    if (path) s.bind(4, path->string());
    s.exec();
    const std::int64_t ids[] = {n};
    ASSERT_TRUE(pl::add_items(lib, id, ids));
  }
  // An audio source; an empty one stays empty.
  fs::path source(int n, const std::string& rel, const std::string& content) {
    const auto p = dir.write("src/" + rel, content.empty() ? content : wav(content));
    sample(n, p);
    return p;
  }
  pl::SyncSummary sync() {
    auto r = pl::sync_playlist(lib, id, root, stop);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : pl::SyncSummary{};
  }
  fs::path folder() { return *pl::require_playlist(lib, id)->folder_path; }
  pl::PlaylistItem item(int n) {
    const auto items = *pl::list_items(lib, id, kAll, 0);
    for (const auto& i : items)
      if (i.entity_key == "s" + std::to_string(n)) return i;
    ADD_FAILURE() << "no item s" << n;
    return {};
  }
  void exec(const std::string& sql) { lib.conn().exec(sql); }
};

TEST(PlaylistSync, CopyStates) {
  struct Case {
    const char* what;
    std::function<void(Fx&)> arrange;  // before the last copy run
    pl::SyncSummary summary;           // of the last copy run
    std::optional<CopyStatus> state;   // of item s1 afterwards
    std::string error;                 // its copy_error, "" for none
    std::function<void(Fx&)> then = nullptr;
  };
  const Case cases[] = {
      {"a new item is copied with its source's time",
       [](Fx& f) { f.source(1, "kick.wav", "kick-bytes"); }, {1, 0, 0, 0, 22, false, {}}, CopyStatus::copied, "",
       [](Fx& f) {
         const auto i = f.item(1);
         EXPECT_EQ(i.copy_path, "kick.wav");
         EXPECT_EQ(slurp(f.folder() / "kick.wav"), wav("kick-bytes"));
         EXPECT_EQ(fs::last_write_time(f.folder() / "kick.wav"), fs::last_write_time(f.dir / "src/kick.wav"));
         const auto m = *pl::read_manifest(f.folder());
         ASSERT_EQ(m.items.size(), 1u);
         EXPECT_EQ(m.items[0].file, "kick.wav");
         EXPECT_EQ(m.items[0].source, (f.dir / "src/kick.wav").string());
         EXPECT_EQ(m.items[0].copy_mtime, i.copy_mtime);
         EXPECT_EQ(m.playlist_name, "Drums");
       }},
      {"a recorded copy still intact is confirmed",
       [](Fx& f) {
         f.source(1, "kick.wav", "k");
         f.sync();
         f.exec("UPDATE playlist_items SET copy_status = 'failed', copy_error = 'old'");
       },
       {0, 1, 0, 0, 0, false, {}}, CopyStatus::copied, ""},
      {"an intact copy the manifest knows is adopted",
       [](Fx& f) {
         f.source(1, "kick.wav", "k");
         f.sync();
         f.exec("UPDATE playlist_items SET copy_status = 'pending', copy_path = NULL, copy_size = NULL, copy_mtime = NULL");
       },
       {0, 1, 0, 0, 0, false, {}}, CopyStatus::copied, "",
       [](Fx& f) { EXPECT_EQ(f.item(1).copy_path, "kick.wav"); }},
      {"a manifest entry that climbs out of the folder is not adopted",
       [](Fx& f) {
         f.source(1, "kick.wav", "k");
         f.sync();
         auto m = *pl::read_manifest(f.folder());
         fs::copy_file(f.folder() / "kick.wav", f.root / "kick.wav");
         m.items[0].file = "../kick.wav";
         ASSERT_TRUE(pl::write_manifest(f.folder(), m));
         fs::remove(f.folder() / "kick.wav");
         f.exec("UPDATE playlist_items SET copy_status = 'pending', copy_path = NULL");
       },
       {1, 0, 0, 0, 13, false, {}}, CopyStatus::copied, ""},
      {"a manifest entry naming another item's file is not adopted",
       [](Fx& f) {
         f.source(1, "kick.wav", "k");
         f.source(2, "b/kick.wav", "other");
         f.sync();
         f.exec("UPDATE playlist_items SET copy_status = 'pending', copy_path = NULL WHERE entity_key = 's1'");
         f.exec("UPDATE playlist_items SET copy_path = 'kick.wav' WHERE entity_key = 's2'");
       },
       {1, 0, 0, 0, 13, false, {}}, CopyStatus::copied, "",
       [](Fx& f) { EXPECT_EQ(f.item(1).copy_path, "kick (3).wav"); }},
      {"no source path", [](Fx& f) { f.sample(1, std::nullopt); }, {0, 0, 1, 0, 0, false, {}}, CopyStatus::missing_source,
       "Quorvelle has no path for this sound \u2014 rescan your sample folders."},
      {"a source that is gone", [](Fx& f) { f.sample(1, f.dir / "src/gone.wav"); }, {0, 0, 1, 0, 0, false, {}},
       CopyStatus::missing_source, "No such file or directory"},
      {"a source that is now a folder", [](Fx& f) { f.sample(1, f.dir.mkdir("src/dir.wav")); },
       {0, 0, 1, 0, 0, false, {}}, CopyStatus::missing_source, "That path is not a file any more."},
      {"an empty source", [](Fx& f) { f.source(1, "empty.wav", ""); }, {0, 0, 1, 0, 0, false, {}},
       CopyStatus::missing_source, kOnline},
      {"a failed copy keeps its recorded copy's columns",
       [](Fx& f) {
         f.source(1, "kick.wav", "k");
         f.exec("UPDATE playlist_items SET copy_path = 'old.wav', copy_size = 9, copy_mtime = 9");
         f.dir.write("src/kick.wav", "");
       },
       {0, 0, 1, 0, 0, false, {}}, CopyStatus::missing_source, kOnline,
       [](Fx& f) {
         EXPECT_EQ(f.item(1).copy_path, "old.wav");
         EXPECT_EQ(f.item(1).copy_size, 9);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fx f;
    c.arrange(f);
    EXPECT_EQ(f.sync(), c.summary);
    const auto i = f.item(1);
    EXPECT_EQ(i.copy_status, c.state);
    EXPECT_EQ(i.copy_error.value_or(""), c.error);
    if (c.then) c.then(f);
    for (const auto& e : fs::directory_iterator(f.folder())) EXPECT_FALSE(starts_tmp(e.path())) << e.path();
  }
}

TEST(PlaylistSync, OnlyAudioIsCopiedAndNeverMoreOpenThanItsSource) {
  const std::string left = "This file is not audio by its header, so Quorvelle left it out of the folder.";
  const mode_t mask = ::umask(022);
  ::umask(mask);
  Fx f;
  const testing_support::ScopedEnv home("HOME", (f.dir / "home").string());
  // What a shared set can name: a key, a text posing as a sound, a sound.
  const auto key = f.dir.write("src/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
  f.sample(1, key);
  f.sample(2, f.dir.write("src/fake.wav", "just some text, no header"));
  const auto mine = f.source(3, "mine.wav", "private");
  fs::permissions(mine, fs::perms::owner_read | fs::perms::owner_write);
  f.source(4, "open.wav", "open");
  fs::permissions(f.dir / "src/open.wav", fs::perms(0644));

  // A library scanned before private places were refused may still list a
  // sound in one: left out by its path, never opened.
  f.sample(5, f.dir.write("home/.ssh/looks.wav", std::string("RIFF\0\0\0\0WAVE", 12) + "key"));

  const auto s = f.sync();
  EXPECT_EQ(s.copied, 2u);
  EXPECT_EQ(s.missing, 3u);
  EXPECT_EQ(s.left_out, (std::vector<pl::LeftOut>{
                            {"id_ed25519", "not_audio"}, {"fake.wav", "not_audio"}, {"looks.wav", "private_place"}}));
  EXPECT_EQ(f.item(5).copy_error,
            "This file lies in a system folder or a hidden folder of your home, so Quorvelle left it out of the folder.");
  EXPECT_FALSE(fs::exists(f.folder() / "looks.wav"));
  for (int n : {1, 2}) {
    EXPECT_EQ(f.item(n).copy_status, CopyStatus::missing_source);
    EXPECT_EQ(f.item(n).copy_error, left);
  }
  EXPECT_FALSE(fs::exists(f.folder() / "id_ed25519"));
  EXPECT_FALSE(fs::exists(f.folder() / "fake.wav"));
  const auto mode = [](const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions()) & 0777u; };
  EXPECT_EQ(mode(f.folder() / "mine.wav"), 0600u & ~static_cast<unsigned>(mask));
  EXPECT_EQ(mode(f.folder() / "open.wav"), 0644u & ~static_cast<unsigned>(mask));
}

// A private place reached another way than its text: a link beside the
// producer's sounds, a climb with "..", the home by its real path when the
// home itself is a link. Each is left out before it is opened; a link that
// stays among the producer's own files is copied.
TEST(PlaylistSync, PrivatePlacesAreLeftOutByTheirRealPath) {
  Fx f;
  const auto real_home = f.dir.mkdir("real home");
  fs::create_directory_symlink(real_home, f.dir / "home");
  const testing_support::ScopedEnv home("HOME", (f.dir / "home").string());
  const auto secret = f.dir.write("real home/.private/Secret.wav", wav("secret"));
  const auto other = f.dir.write("real home/.private/Other.wav", wav("other"));
  const auto kick = f.source(1, "kick.wav", "k");
  fs::create_symlink(secret, f.dir / "src/Found.wav");
  fs::create_symlink("kick.wav", f.dir / "src/Alias.wav");
  f.sample(2, f.dir / "src/Found.wav");
  f.sample(3, other);
  f.sample(4, f.dir / "src/../real home/.private/Secret.wav");
  f.sample(5, f.dir / "src/Alias.wav");

  std::vector<fs::path> opened;
  platform::fs::Hooks h;
  h.fail = [&](platform::fs::Op op, const fs::path& p) -> std::optional<std::error_code> {
    if (op == platform::fs::Op::OpenRead && !p.string().starts_with(f.root.string())) opened.push_back(p);
    return std::nullopt;
  };
  const testing_support::FsHookScope scope(h);
  const auto s = f.sync();
  EXPECT_EQ(s.copied, 2u);
  EXPECT_EQ(s.missing, 3u);
  EXPECT_EQ(s.left_out, (std::vector<pl::LeftOut>{
                            {"Found.wav", "private_place"}, {"Other.wav", "private_place"}, {"Secret.wav", "private_place"}}));
  EXPECT_EQ(opened, (std::vector<fs::path>{kick, f.dir / "src/Alias.wav"}));
  for (const char* name : {"Found.wav", "Other.wav", "Secret.wav"}) EXPECT_FALSE(fs::exists(f.folder() / name)) << name;
  EXPECT_TRUE(fs::exists(f.folder() / "Alias.wav"));
}

TEST(PlaylistSync, TemporariesOfAGoneProcessAreRemovedAtTheNextWrite) {
  // A process that has ended: its number is free.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const auto gone = std::to_string(child);
  const auto self = std::to_string(::getpid());

  Fx f;
  f.source(1, "kick.wav", "k");
  f.sync();
  const std::string stale[] = {".quorvelle-tmp-" + gone + "-3-1700000000-aB3dE9",
                               ".quorvelle-tmp-manifest-" + gone + "-Zy81Qx"};
  // Ours while we run, a running process's (1 is always there), and names
  // that only look alike.
  const std::string kept[] = {".quorvelle-tmp-" + self + "-0-1700000000-aaaaaa", ".quorvelle-tmp-1-0-1700000000-bbbbbb",
                              ".quorvelle-tmp-notes", ".quorvelle-tmp-" + gone + "-x.wav~", "kick " + gone + ".wav"};
  for (const auto& n : stale) f.dir.write(f.folder() / n, "half a copy");
  for (const auto& n : kept) f.dir.write(f.folder() / n, "keep");
  fs::create_directory(f.folder() / (".quorvelle-tmp-" + gone + "-4-1700000000-folder"));

  f.exec("UPDATE playlist_items SET copy_status = 'pending'");
  f.sync();
  for (const auto& n : stale) EXPECT_FALSE(fs::exists(f.folder() / n)) << n;
  for (const auto& n : kept) EXPECT_TRUE(fs::exists(f.folder() / n)) << n;
  EXPECT_TRUE(fs::is_directory(f.folder() / (".quorvelle-tmp-" + gone + "-4-1700000000-folder")));

  // Removing copies writes the folder too.
  f.dir.write(f.folder() / stale[0], "half a copy");
  const auto items = *pl::list_items(f.lib, f.id, kAll, 0);
  ASSERT_TRUE(pl::remove_copies(f.lib, f.id, items));
  EXPECT_FALSE(fs::exists(f.folder() / stale[0]));
}

TEST(PlaylistSync, SourcesAndFoldersRefusedThroughHooks) {
  using platform::fs::Op;
  struct Case {
    const char* what;
    platform::fs::Hooks hooks;
    std::optional<CopyStatus> state;
    std::string error;
  };
  platform::fs::Hooks placeholder;
  placeholder.adjust = [](const fs::path& p, platform::fs::Metadata& m) {
    if (p.filename() == "kick.wav" && p.parent_path().filename() == "src") m.flags |= platform::fs::kFlagDataless;
  };
  const Case cases[] = {
      {"an online-only source is never read",
       [&] {
         auto h = placeholder;
         h.fail = [](Op op, const fs::path& p) -> std::optional<std::error_code> {
           if (op == Op::OpenRead && p.filename() == "kick.wav") return platform::fs::errno_code(EIO);
           return std::nullopt;
         };
         return h;
       }(),
       CopyStatus::missing_source, kOnline},
      {"an unreadable source",
       testing_support::fail_where(Op::OpenRead, EACCES, [](const fs::path& p) { return p.filename() == "kick.wav"; }),
       CopyStatus::failed, "Permission denied"},
      {"a read-only folder",
       testing_support::fail_where(Op::OpenWrite, EACCES, first_copy_tmp),
       CopyStatus::failed, "Permission denied"},
      {"a full volume", testing_support::fail_where(Op::Write, ENOSPC, first_copy_tmp),
       CopyStatus::failed, "No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fx f;
    f.source(1, "kick.wav", "k");
    f.source(2, "snare.wav", "s");
    {
      const testing_support::FsHookScope scope(c.hooks);
      const auto s = f.sync();
      EXPECT_EQ(s.missing + s.failed, 1u);
    }
    EXPECT_EQ(f.item(1).copy_status, c.state);
    EXPECT_EQ(f.item(1).copy_error, c.error);
    // The run goes on with the next item.
    EXPECT_EQ(f.item(2).copy_status, CopyStatus::copied);
    for (const auto& e : fs::directory_iterator(f.folder())) EXPECT_FALSE(starts_tmp(e.path())) << e.path();
  }
}

TEST(PlaylistSync, NeverWritesThroughALinkBelowTheRoot) {
  struct Case {
    const char* what;
    bool recorded;  // the folder was made and recorded by an earlier run
  };
  for (const Case& c : {Case{"a link planted before the first run", false}, Case{"a folder swapped for a link", true}}) {
    SCOPED_TRACE(c.what);
    Fx f;
    f.source(1, "kick.wav", "k");
    const fs::path outside = f.dir.mkdir("outside");
    if (c.recorded) {
      f.sync();
      fs::remove_all(f.folder());
      f.exec("UPDATE playlist_items SET copy_status = 'pending', copy_path = NULL");
    }
    fs::create_directories(f.root);
    fs::create_symlink(outside, f.root / "Drums");
    const auto r = pl::sync_playlist(f.lib, f.id, f.root, f.stop);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), (f.root / "Drums").string() + " is a link — Quorvelle does not write through it");
    EXPECT_TRUE(fs::is_empty(outside));
    // Writing the manifest alone refuses it as well.
    EXPECT_FALSE(pl::write_manifest(f.root / "Drums", pl::Manifest{}));
    EXPECT_TRUE(fs::is_empty(outside));
  }
  // The root itself is the producer's choice: a link there is followed.
  Fx f;
  f.source(1, "kick.wav", "k");
  const fs::path elsewhere = f.dir.mkdir("elsewhere");
  fs::create_symlink(elsewhere, f.root);
  EXPECT_EQ(f.sync().copied, 1u);
  EXPECT_TRUE(fs::exists(elsewhere / "Drums/kick.wav"));
}

TEST(PlaylistSync, EmptyPlaylistsAndOtherKinds) {
  Fx f;
  EXPECT_EQ(f.sync(), pl::SyncSummary{});
  const auto m = pl::read_manifest(f.root / "Drums");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->items.empty());
  EXPECT_EQ(m->playlist_id, f.id);

  TempDir other;
  for (auto kind : {PlaylistKind::project, PlaylistKind::plugin, PlaylistKind::preset}) {
    const auto p = *pl::create_playlist(f.lib, kind, "Lists");
    const auto r = pl::sync_playlist(f.lib, p.id, other / "root", f.stop);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Only sample playlists copy files. Project and plugin playlists are lists only.");
  }
  EXPECT_FALSE(fs::exists(other / "root"));
  EXPECT_FALSE(pl::sync_playlist(f.lib, 999, f.root, f.stop));

  // A raised stop flag ends the run before the first item; the manifest is still written.
  Fx g;
  g.source(1, "kick.wav", "k");
  g.stop = true;
  EXPECT_TRUE(g.sync().cancelled);
  EXPECT_EQ(g.item(1).copy_status, CopyStatus::pending);
  EXPECT_TRUE(pl::read_manifest(g.folder()));
}

TEST(PlaylistSync, SameFileNamesGetDistinctCopies) {
  Fx f;
  f.source(1, "a/kick.wav", "one");
  f.source(2, "b/kick.wav", "two");
  EXPECT_EQ(f.sync().copied, 2u);
  EXPECT_EQ(f.item(1).copy_path, "kick.wav");
  EXPECT_EQ(f.item(2).copy_path, "kick (2).wav");
  EXPECT_EQ(slurp(f.folder() / "kick (2).wav"), wav("two"));
  EXPECT_EQ(pl::read_manifest(f.folder())->items.size(), 2u);
}

TEST(PlaylistSync, CheckFindsGoneAndEditedCopies) {
  Fx f;
  f.source(1, "kick.wav", "kick");
  f.source(2, "snare.wav", "snare");
  f.sync();
  fs::remove(f.folder() / "snare.wav");
  std::ofstream(f.folder() / "kick.wav", std::ios::app) << " edited";

  // Without a check the copy run leaves copied items alone.
  EXPECT_EQ(f.sync(), pl::SyncSummary{});
  ASSERT_TRUE(pl::verify_playlist(f.lib, f.id));
  EXPECT_EQ(f.item(1).copy_status, CopyStatus::orphaned);
  EXPECT_EQ(f.item(2).copy_status, CopyStatus::pending);

  const auto s = f.sync();
  EXPECT_EQ(s.copied, 2u);
  EXPECT_EQ(f.item(1).copy_path, "kick (2).wav");
  EXPECT_EQ(slurp(f.folder() / "kick.wav"), wav("kick") + " edited");  // the edited file stays
  EXPECT_EQ(f.item(2).copy_path, "snare.wav");
  const auto m = *pl::read_manifest(f.folder());
  ASSERT_EQ(m.items.size(), 2u);  // one entry per item, the latest copy's
  EXPECT_EQ(m.items[0].entity_key, "s1");
  EXPECT_EQ(m.items[0].file, "kick (2).wav");
}

TEST(PlaylistSync, RemovalDeletesOnlyIntactListedCopies) {
  Fx f;
  f.source(1, "kick.wav", "kick");
  f.source(2, "snare.wav", "snare");
  f.source(3, "hat.wav", "hat");
  f.sync();
  std::ofstream(f.folder() / "snare.wav", std::ios::app) << "!";  // replaced by the user
  fs::remove(f.folder() / "hat.wav");
  const auto items = *pl::list_items(f.lib, f.id, kAll, 0);
  const auto report = pl::remove_copies(f.lib, f.id, items);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(*report, (pl::RemoveReport{1, 1, 1}));
  EXPECT_FALSE(fs::exists(f.folder() / "kick.wav"));
  EXPECT_TRUE(fs::exists(f.folder() / "snare.wav"));
  EXPECT_EQ(f.item(2).copy_status, CopyStatus::orphaned);
  const auto m = *pl::read_manifest(f.folder());
  ASSERT_EQ(m.items.size(), 1u);
  EXPECT_EQ(m.items[0].entity_key, "s2");
}

TEST(PlaylistSync, DeleteFolderKeepsTheUsersFiles) {
  for (const bool user_file : {false, true}) {
    SCOPED_TRACE(user_file);
    Fx f;
    f.source(1, "kick.wav", "kick");
    f.source(2, "snare.wav", "snare");
    f.sync();
    if (user_file) f.dir.write("root/Drums/mine.wav", "mine");
    const auto report = pl::delete_folder(f.lib, f.id);
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(report->deleted, 2u);
    EXPECT_EQ(fs::exists(f.root / "Drums"), user_file);
    if (user_file) {
      EXPECT_TRUE(fs::exists(f.root / "Drums/mine.wav"));
      EXPECT_TRUE(pl::read_manifest(f.root / "Drums"));
      EXPECT_FALSE(fs::exists(f.root / "Drums/kick.wav"));
    }
  }
  Fx none;
  EXPECT_EQ(*pl::delete_folder(none.lib, none.id), pl::RemoveReport{});
}

TEST(PlaylistSync, StaleCopiesAreListedAndRemoved) {
  Fx f;
  f.source(1, "kick.wav", "kick");
  f.source(2, "snare.wav", "snare");
  f.sync();
  const std::int64_t gone[] = {2};
  ASSERT_TRUE(pl::remove_items(f.lib, f.id, gone));
  // Two entries for the gone item: each is listed once.
  auto m = *pl::read_manifest(f.folder());
  m.items.push_back(m.items[1]);
  ASSERT_TRUE(pl::write_manifest(f.folder(), m));

  const auto stale = *pl::stale_copies(f.lib, f.id);
  ASSERT_EQ(stale.size(), 2u);
  EXPECT_EQ(stale[0].entity_key, "s2");
  EXPECT_EQ(stale[0].copy_path, "snare.wav");
  EXPECT_EQ(stale[0].label, "snare.wav");
  EXPECT_EQ(stale[0].copy_status, CopyStatus::copied);
  EXPECT_FALSE(stale[0].in_library);

  const auto report = *pl::remove_copies(f.lib, f.id, std::span(stale).first(1));
  EXPECT_EQ(report.deleted, 1u);
  EXPECT_FALSE(fs::exists(f.folder() / "snare.wav"));
  EXPECT_TRUE(pl::stale_copies(f.lib, f.id)->empty());
  EXPECT_EQ(pl::read_manifest(f.folder())->items.size(), 1u);
}

TEST(PlaylistSync, DatabaseFailureMidRunKeepsWhatWasRecorded) {
  Fx f;
  f.source(1, "kick.wav", "kick");
  f.source(2, "snare.wav", "snare");
  f.exec(
      "CREATE TEMP TRIGGER refuse_s2 BEFORE UPDATE OF copy_status ON playlist_items WHEN NEW.entity_key = 's2' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_FALSE(pl::sync_playlist(f.lib, f.id, f.root, f.stop));
  f.exec("DROP TRIGGER refuse_s2");
  EXPECT_EQ(f.item(1).copy_status, CopyStatus::copied);
  EXPECT_EQ(f.item(2).copy_status, CopyStatus::pending);
  EXPECT_FALSE(pl::read_manifest(f.folder()));
  // The next run finds the first copy intact and copies the second.
  EXPECT_EQ(f.sync(), (pl::SyncSummary{1, 0, 0, 0, 17, false, {}}));
}

}  // namespace

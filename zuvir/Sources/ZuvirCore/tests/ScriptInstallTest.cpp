/*
 * Checks how the script's three files are compared, installed, found and removed, using real files
 * in a temporary directory. Each `Layout` builds a source folder and a User Library and routes
 * file operations through a fake that can claim other owners, fail a chosen step and record the
 * files created. The tests change that layout, call a newly made installer and then look at the
 * disk, so what they check is the state left behind as well as the returned error. Refused places,
 * failures halfway and removal each get their own test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "ZuvirCore/ScriptInstall.hpp"
#include "ZuvirPlatform/FakeFileOps.hpp"
#include "ZuvirPlatform/FileSystemKind.hpp"
#include "ZuvirPlatform/Folders.hpp"
#include "testing/temp_dir.hpp"

using namespace ZuvirCore;
namespace fs = std::filesystem;
using Error = ScriptInstall::InstallError;
using K = Error::Kind;
using Op = ZuvirPlatform::FakeFileOps::Op;

namespace {

// A file that cannot be opened reads as an empty string, so comparing with the expected body also
// fails when the file is absent.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Uses lstat, so a link would show its own mode and not that of its target. The mask drops the
// file type and keeps the permission bits with setuid, setgid and sticky. On failure the zeroed
// struct gives mode 0, which no check here expects.
mode_t modeOf(const fs::path& p) {
  struct stat st{};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// A source folder with the three files and a project folder holding a
// User Library; the fake seam is in force for each test.
struct Layout {
  // The order of the members matters: the paths below are made through `dir` while the layout is
  // being built, and members are destroyed in reverse, so the directory outlives everything that
  // uses it.
  testing_support::TempDir dir;
  fs::path source = dir.mkdir("app/RemoteScript/QuorvelleZuvir");
  fs::path userLibrary = dir.mkdir("Music/User Library");
  fs::path remote = userLibrary / "Remote Scripts";
  ZuvirPlatform::FakeFileOps ops;
  // Declared after `ops`, so the redirection ends before the fake it points to is destroyed.
  ZuvirPlatform::ScopedFileOps scoped{ops};

  // Every source file holds its own name plus " body", so a mixed-up copy shows in the content.
  // The library's mode is set explicitly, as the umask could otherwise leave it writable for the
  // group and turn each install into a refusal.
  Layout() {
    for (const auto name : ScriptInstall::files) dir.write(fs::path("app/RemoteScript/QuorvelleZuvir") / name, std::string(name) + " body");
    fs::permissions(userLibrary, fs::perms(0755));
  }
  // Returns a new installer on each call, so a later `state` has to read the disk and cannot lean
  // on what `install` remembered.
  ScriptInstall installer() const { return ScriptInstall(source, remote); }
  fs::path target() const { return remote / "QuorvelleZuvir"; }
  // Writes straight to the target without the installer, creating the folders on the way and
  // replacing a file already there.
  void installed(std::string_view name, const std::string& content) const {
    fs::create_directories(target());
    std::ofstream(target() / name, std::ios::binary) << content;
  }
  // Sorted because directory iteration has no fixed order. Hidden names are included, so a
  // leftover temporary would show up, and an absent folder counts as empty.
  std::vector<std::string> listing() const {
    std::vector<std::string> out;
    if (!fs::exists(target())) return out;
    for (const auto& e : fs::directory_iterator(target())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// An owner that is neither root nor, in an ordinary run, the user running the tests.
const uid_t stranger = 54321;

}  // namespace

TEST(ScriptInstall, StateComparesTheThreeFiles) {
  using S = ScriptInstall::State;
  struct Case {
    const char* what;
    std::function<void(Layout&)> setup;
    S want;
  };
  const auto all = [](Layout& l) {
    for (const auto name : ScriptInstall::files) l.installed(name, std::string(name) + " body");
  };
  // Not installed means that none of the three files is there; other files in the folder do not
  // count. One file out of three is already outdated. The changed byte keeps the length the same,
  // so comparing sizes would miss it, and a source that cannot be compared must never be reported
  // as current.
  const Case cases[] = {
      {"nothing", [](Layout&) {}, S::notInstalled},
      {"an empty folder with other files", [](Layout& l) { l.installed("README", "x"); }, S::notInstalled},
      {"only __init__.py, identical", [](Layout& l) { l.installed("__init__.py", "__init__.py body"); }, S::outdated},
      {"all identical", all, S::current},
      {"one byte of surface.py changed",
       [&](Layout& l) {
         all(l);
         l.installed("surface.py", "surface.py bodY");
       },
       S::outdated},
      {"a source file missing",
       [&](Layout& l) {
         all(l);
         fs::remove(l.source / "engine.py");
       },
       S::outdated},
  };
  for (const auto& c : cases) {
    Layout l;
    c.setup(l);
    EXPECT_EQ(l.installer().state(), c.want) << c.what;
  }
}

TEST(ScriptInstall, InstallRefusesUnsafePlacesAndBadSources) {
  struct Case {
    const char* what;
    std::function<void(Layout&)> setup;
    std::optional<Error> want;  // none: installed
  };
  // Both the User Library and Remote Scripts must belong to the user or root and must not be open
  // to writing by others. Mode 01777 passes for the library because the sticky bit keeps others
  // from renaming or deleting entries they do not own, while plain 0775 is refused. Links are
  // refused at the target folder, at a file inside it and in the source. Each error carries the
  // name of the place at fault, and the comparison below includes it.
  const Case cases[] = {
      {"a fresh install", [](Layout&) {}, std::nullopt},
      {"a group-writable Remote Scripts",
       [](Layout& l) {
         fs::create_directory(l.remote);
         fs::permissions(l.remote, fs::perms(0775));
       },
       Error(K::notYours, "Remote Scripts")},
      {"the same on exFAT", [](Layout& l) { fs::create_directory(l.remote); fs::permissions(l.remote, fs::perms(0775)); },
       std::nullopt},  // the volume is claimed below
      {"a User Library owned by root",
       [](Layout& l) {
         // The library itself appears as root's, while the paths below it, named with the trailing
         // slash, belong to the user running the test.
         l.ops.ownerOf("/User Library", 0);
         l.ops.ownerOf("/User Library/", ::geteuid());
       },
       std::nullopt},
      {"a User Library of another user", [](Layout& l) { l.ops.ownerOf("/User Library", stranger); },
       Error(K::notYours, "User Library")},
      {"a group-writable User Library with the sticky bit",
       [](Layout& l) { fs::permissions(l.userLibrary, fs::perms(01777)); }, std::nullopt},
      {"a group-writable User Library", [](Layout& l) { fs::permissions(l.userLibrary, fs::perms(0775)); },
       Error(K::notYours, "User Library")},
      {"Remote Scripts of another user",
       [](Layout& l) {
         fs::create_directory(l.remote);
         l.ops.ownerOf("/Remote Scripts", stranger);
       },
       Error(K::notYours, "Remote Scripts")},
      {"a link named QuorvelleZuvir",
       [](Layout& l) {
         fs::create_directories(l.remote);
         fs::create_directory(l.dir / "elsewhere");
         fs::create_directory_symlink(l.dir / "elsewhere", l.target());
       },
       Error(K::symlink, "QuorvelleZuvir")},
      {"a file named QuorvelleZuvir",
       [](Layout& l) {
         fs::create_directories(l.remote);
         std::ofstream(l.target()) << "x";
       },
       Error(K::notAFolder, "QuorvelleZuvir")},
      {"a link in place of surface.py",
       [](Layout& l) {
         fs::create_directories(l.target());
         // The link points to a file that does not exist, so a check that follows links would see
         // nothing there and go on.
         fs::create_symlink(l.dir / "elsewhere.py", l.target() / "surface.py");
       },
       Error(K::symlink, "surface.py")},
      {"a source file over the limit",
       [](Layout& l) { std::ofstream(l.source / "engine.py") << std::string(1'000'001, 'x'); },
       Error(K::noBundledScript)},
      {"a source file replaced by a link",
       [](Layout& l) {
         // The link leads to the very same content, so the refusal rests on the file being a link
         // and not on what it holds.
         fs::rename(l.source / "surface.py", l.dir / "surface.py");
         fs::create_symlink(l.dir / "surface.py", l.source / "surface.py");
       },
       Error(K::noBundledScript)},
      {"a source file missing", [](Layout& l) { fs::remove(l.source / "__init__.py"); }, Error(K::noBundledScript)},
  };
  for (const auto& c : cases) {
    Layout l;
    c.setup(l);
    std::optional<ZuvirPlatform::ScopedFileSystemKind> exfat;
    // The row is chosen by its text, so renaming it there means renaming it here. The claimed file
    // system lasts until the end of this round, which covers the install and the state check.
    if (std::string_view(c.what) == "the same on exFAT") exfat.emplace(l.dir.path(), ZuvirPlatform::FileSystemKind::exfat);
    // Has to be noted before the install, which creates the folder itself; a refusal must not
    // leave a new one behind.
    const bool hadRemote = fs::exists(l.remote);
    const auto got = l.installer().install();
    if (c.want) {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error(), *c.want) << c.what;
      // Files before the one in the way are already in place.
      EXPECT_EQ(l.ops.created().size(), c.want->name() == "surface.py" ? 1u : 0u) << c.what;
      if (!hadRemote) {
        EXPECT_FALSE(fs::exists(l.remote)) << c.what;
      }
      if (c.want->kind() == K::symlink && c.want->name() == "QuorvelleZuvir") {
        EXPECT_TRUE(fs::is_empty(l.dir / "elsewhere")) << "the link is not followed";
      }
    } else {
      ASSERT_TRUE(got) << c.what << ": " << got.error().message();
      EXPECT_EQ(l.installer().state(), ScriptInstall::State::current) << c.what;
    }
  }
  EXPECT_EQ(Error(K::notYours, "Remote Scripts").message(),
            "Other accounts on this computer can change your Remote Scripts folder. Make it yours alone, then try again.");
}

TEST(ScriptInstall, InstalledFilesAndFolders) {
  Layout l;
  l.installed("surface.py", "old");
  fs::permissions(l.target(), fs::perms(0700));
  // Python's cache, with a folder nested in it, and an old temporary must both be gone after the
  // install, leaving exactly the three files.
  fs::create_directories(l.target() / "__pycache__" / "deep");
  std::ofstream(l.target() / "__pycache__" / "engine.cpython-311.pyc") << "x";
  std::ofstream(l.target() / ".engine.py.tmp") << "leftover";
  ASSERT_TRUE(l.installer().install());
  EXPECT_EQ(l.listing(), (std::vector<std::string>{"__init__.py", "engine.py", "surface.py"}));
  for (const auto name : ScriptInstall::files) {
    EXPECT_EQ(modeOf(l.target() / name), 0644u) << name;
    EXPECT_EQ(slurp(l.target() / name), std::string(name) + " body");
  }

  Layout fresh;
  ASSERT_TRUE(fresh.installer().install());
  // Both folders are absent in a new layout, so these modes are the ones the installer gives to
  // folders it creates.
  EXPECT_EQ(modeOf(fresh.remote), 0755u);
  EXPECT_EQ(modeOf(fresh.target()), 0755u);
}

// Each file is written to a hidden temporary, given its mode and renamed into place, so a failure
// at any of these steps leaves the old file whole.
TEST(ScriptInstall, AFailureMidwayKeepsEarlierFilesAndLeavesNoTemporary) {
  struct Case {
    Op op;
    const char* part;
  };
  // The faults are tied to the temporary of `engine.py`, the last file copied, so the two before
  // it have already been replaced. The mkdir fault is tied to the target folder instead.
  const Case cases[] = {{Op::open, ".engine.py.tmp"}, {Op::write, ".engine.py.tmp"}, {Op::chmod, ".engine.py.tmp"},
                        {Op::rename, ".engine.py.tmp"}, {Op::mkdir, "QuorvelleZuvir"}};
  for (const auto& c : cases) {
    Layout l;
    // With the folder already there no mkdir would be needed and the fault would never fire, so
    // that row starts without it.
    const bool folderExists = c.op != Op::mkdir;
    if (folderExists) {
      for (const auto name : ScriptInstall::files) l.installed(name, "old");
      fs::permissions(l.target(), fs::perms(0755));
    }
    l.ops.fail(c.op, EIO, c.part);
    const auto got = l.installer().install();
    ASSERT_FALSE(got) << c.part;
    EXPECT_EQ(got.error(), Error(K::copyFailed)) << c.part;
    if (folderExists) {
      EXPECT_EQ(slurp(l.target() / "__init__.py"), "__init__.py body");
      EXPECT_EQ(slurp(l.target() / "surface.py"), "surface.py body");
      // The new content reaches this name only through the rename, so the old text must still be
      // there after a failure at or before that step.
      EXPECT_EQ(slurp(l.target() / "engine.py"), "old");
      EXPECT_EQ(l.listing(), (std::vector<std::string>{"__init__.py", "engine.py", "surface.py"}));
    } else {
      EXPECT_FALSE(fs::exists(l.target()));
    }
  }
}

TEST(ScriptInstall, FindingTheUserLibrary) {
  Layout l;
  const std::string music = (l.dir / "Music").string();
  struct Case {
    std::optional<std::string> projectPath;
    bool found;
  };
  // The project path must be absolute, must exist and must have no ".." in it, even where that
  // leads back to the same folder. A trailing slash is accepted and changes nothing in the
  // resulting target.
  const Case cases[] = {{music, true},       {music + "/", true},        {std::nullopt, false},
                        {"Music", false},     {music + "/../Music", false}, {(l.dir / "nowhere").string(), false}};
  for (const auto& c : cases) {
    LiveLibraryInfo info;
    info.projectPath = c.projectPath;
    const auto got = ScriptInstall::forLibrary(l.source, info);
    if (c.found) {
      ASSERT_TRUE(got) << *c.projectPath;
      EXPECT_EQ(got->target(), l.remote / "QuorvelleZuvir");
    } else {
      ASSERT_FALSE(got) << c.projectPath.value_or("none");
      EXPECT_EQ(got.error(), Error(K::noUserLibrary));
    }
  }
}

TEST(ScriptInstall, RemoveGoesToTheTrashOnlyWhenThere) {
  Layout l;
  int calls = 0;
  // Reports success without moving anything, so the count alone tells whether the trash was asked
  // for.
  const ScriptInstall::TrashFunction counting = [&](const fs::path&) -> std::expected<void, std::error_code> {
    ++calls;
    return {};
  };
  EXPECT_TRUE(l.installer().remove(counting));
  EXPECT_EQ(calls, 0) << "nothing to remove";
  EXPECT_TRUE(ScriptInstall(l.source, l.dir / "Elsewhere").remove(counting));
  l.installed("engine.py", "x");
  // Here the target would be directly under Music, where there is none; the installed copy lies
  // deeper and must not be searched for.
  EXPECT_TRUE(ScriptInstall(l.source, l.dir / "Music").remove(counting));
  EXPECT_EQ(calls, 0) << "not inside Remote Scripts";

  const auto failing = [](const fs::path&) -> std::expected<void, std::error_code> {
    return std::unexpected(std::make_error_code(std::errc::permission_denied));
  };
  // The trash's own error comes back unchanged. The folder stays where it was, which the real
  // removal below depends on.
  EXPECT_EQ(l.installer().remove(failing).error(), std::make_error_code(std::errc::permission_denied));

  // Points the home folder into the temporary directory until the test ends, so the default trash
  // used by `remove` without an argument never touches the real one.
  ZuvirPlatform::Folders::ScopedFolders home(l.dir / "home");
  ASSERT_TRUE(l.installer().remove());
  EXPECT_FALSE(fs::exists(l.target()));
  EXPECT_TRUE(fs::exists(l.dir / "home/.local/share/Trash/files/QuorvelleZuvir/engine.py"));
}

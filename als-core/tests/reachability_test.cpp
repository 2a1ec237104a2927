/*
 * Checks how a file that is gone is told apart from one whose drive is not connected, how cloud
 * placeholders are recognised, and how a guard stops downloads on the calling thread. The volume
 * tests build their own mount root in a temporary folder and pass it to each query, so the drives
 * of the machine play no part. Errors that are awkward to cause for real are injected through
 * file-system hooks, which stay in force until the scope object holding them ends. The guard tests
 * work on a per-thread policy and must leave it at its default for whichever test runs next.
 */
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <thread>

#include "als_core/cloud.hpp"
#include "als_core/volumes.hpp"
#include "platform/io_policy.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core;
using volumes::PathState;
namespace fs = std::filesystem;

namespace {

// Removes the file-system hooks when a test ends, whatever happens.
struct HookScope {
  explicit HookScope(platform::fs::Hooks h) { platform::fs::set_hooks_for_tests(std::move(h)); }
  // Installs empty hooks instead of the ones that were set before, so scopes do not nest: when an
  // inner one ends, the outer one's hooks are gone too.
  ~HookScope() { platform::fs::set_hooks_for_tests({}); }
};

// Fails lookups of exactly `target` with `err`.
platform::fs::Hooks fail_path(fs::path target, int err) {
  platform::fs::Hooks h;
  // Captures by value because the callable outlives this function. The operation is ignored, so
  // any kind of lookup on the path fails, but the match is exact: paths below `target` are not
  // affected.
  h.fail = [target, err](platform::fs::Op, const fs::path& p) -> std::optional<std::error_code> {
    if (p == target) return platform::fs::errno_code(err);
    return std::nullopt;
  };
  return h;
}

}  // namespace

class Volumes : public ::testing::Test {
 protected:
  testing_support::TempDir tmp;
  fs::path root() const { return tmp / "Volumes"; }
  // The root starts empty, so every drive name counts as absent until a test creates an entry for
  // it.
  void SetUp() override { fs::create_directories(root()); }
};

TEST_F(Volumes, NotConnectedVolumeIsNamed) {
  const auto set = root() / "Drive/Projects/a.als";
  EXPECT_EQ(volumes::volume_not_connected_in(set.native(), root()), "Drive");
  EXPECT_EQ(volumes::volume_not_connected_in((root() / "Drive").native(), root()), "Drive");
  // Only the drive folder is created. Projects/a.als still does not exist, yet no drive is named
  // any more: a missing file on a connected drive is not a volume problem.
  fs::create_directories(root() / "Drive");
  EXPECT_EQ(volumes::volume_not_connected_in(set.native(), root()), std::nullopt);
  EXPECT_EQ(volumes::unreachable_volume_in(set, root()), std::nullopt);
}

TEST_F(Volumes, PathsOutsideTheRootOrTheRootItself) {
  EXPECT_EQ(volumes::volume_not_connected_in(root().native(), root()), std::nullopt);
  EXPECT_EQ(volumes::volume_not_connected_in(root().native() + "/", root()), std::nullopt);
  // Gives ".../VolumesX/a", which begins with the root's text but is not inside it, so the match
  // has to respect whole path components.
  EXPECT_EQ(volumes::volume_not_connected_in(root().native() + "X/a", root()), std::nullopt);
  EXPECT_EQ(volumes::volume_not_connected_in((tmp / "home/me/a.als").native(), root()), std::nullopt);
  EXPECT_EQ(volumes::unreachable_volume_in("relative/never/there", root()), std::nullopt);
}

TEST_F(Volumes, DanglingMountLinkCountsAsConnectedAndDeniedAsAbsent) {
  // The entry exists although its target does not. A check that followed the link would wrongly
  // name "Link" as away.
  fs::create_symlink(tmp / "nowhere", root() / "Link");
  EXPECT_EQ(volumes::volume_not_connected_in((root() / "Link/x").native(), root()), std::nullopt);
  // Nothing called Denied exists, so without the hook the answer would be "Denied". With EACCES
  // the lookup proves nothing about absence, and no drive is named.
  HookScope hooks(fail_path(root() / "Denied", EACCES));
  EXPECT_EQ(volumes::volume_not_connected_in((root() / "Denied/x").native(), root()), std::nullopt);
}

// Several mount places: the first that holds the path decides, and a drive
// under any of them that is not there is named.
TEST_F(Volumes, EachMountPlaceIsAPlaceOfDrives) {
  const fs::path media = tmp / "media/me", run = tmp / "run/media/me", mnt = tmp / "mnt";
  for (const auto& p : {media, run, mnt}) fs::create_directories(p);
  fs::create_directories(run / "Here");
  const volumes::VolumeRoots roots(std::vector<fs::path>{root(), media, run, mnt});
  struct Case {
    fs::path path;
    std::optional<std::string> away;
  };
  // The cases without a name cover a connected drive, a mount place itself, a sibling of one
  // (media/other beside media/me) and a path under none of them.
  const Case cases[] = {
      {root() / "Drive/a.als", "Drive"},    {media / "Stick/Projects/a.als", "Stick"}, {run / "Usb/a.wav", "Usb"},
      {mnt / "data/Samples", "data"},       {run / "Here/a.als", std::nullopt},        {media, std::nullopt},
      {tmp / "media/other/a.als", std::nullopt}, {tmp / "home/me/a.als", std::nullopt},
  };
  for (const auto& c : cases) {
    // No links are involved in these paths, so both queries must agree.
    EXPECT_EQ(volumes::volume_not_connected_in(c.path.native(), roots), c.away) << c.path;
    EXPECT_EQ(volumes::unreachable_volume_in(c.path, roots), c.away) << c.path;
  }
  // A link into a drive that went away, under a Linux mount place.
  fs::create_directories(tmp / "home");
  fs::create_symlink(media / "Gone/Samples", tmp / "home/Samples");
  EXPECT_EQ(volumes::unreachable_volume_in(tmp / "home/Samples/kick.wav", roots), "Gone");
}

TEST(VolumeRoots, ThisComputersMountPlaces) {
  testing_support::ScopedEnv user("USER", std::string("someone"));
  const auto roots = platform::system_roots::volumes_root().roots;
  EXPECT_EQ(roots, (std::vector<fs::path>{"/Volumes", "/media/someone", "/run/media/someone", "/mnt"}));
  // A USER value that is not a plain folder name drops both per-user places and keeps the fixed
  // ones. The second call must see the new value, so the list cannot be cached from the first.
  testing_support::ScopedEnv odd("USER", std::string("../x"));
  EXPECT_EQ(platform::system_roots::volumes_root().roots, (std::vector<fs::path>{"/Volumes", "/mnt"}));
}

TEST_F(Volumes, NonUtf8VolumeNameIsLossy) {
  // The byte FF never occurs in UTF-8. It comes back as U+FFFD (EF BF BD), so the reported name is
  // for display and cannot be used to rebuild the path.
  const fs::path set = root() / fs::path(std::string("Dr\xFFve")) / "a.als";
  EXPECT_EQ(volumes::volume_not_connected_in(set.native(), root()), "Dr\xEF\xBF\xBDve");
}

TEST_F(Volumes, LinkIntoAnAbsentDriveNamesTheDrive) {
  fs::create_directories(root() / "Drive/Samples");
  fs::create_directories(tmp / "home");
  fs::create_symlink(root() / "Drive/Samples", tmp / "home/Samples");
  const auto file = tmp / "home/Samples/kick.wav";
  // Connected and the file deleted: simply missing.
  EXPECT_EQ(volumes::unreachable_volume_in(file, root()), std::nullopt);
  EXPECT_EQ(volumes::unreachable_volume_in(tmp / "home/Samples", root()), std::nullopt);
  // Removes the drive but leaves the link in home. The path itself lies outside the root, so
  // "Drive" can only be found by reading where the link points.
  fs::remove_all(root() / "Drive");
  EXPECT_EQ(volumes::unreachable_volume_in(file, root()), "Drive");
  EXPECT_EQ(volumes::unreachable_volume_in(tmp / "home/Samples", root()), "Drive");
}

TEST_F(Volumes, RelativeLinkTargetIsNormalised) {
  fs::create_directories(tmp / "Users/me/Music");
  // From Users/me/Music, three levels up is the temporary folder itself.
  fs::create_symlink("../../../Volumes/Drive/x", tmp / "Users/me/Music/link");
  // Joined to its folder, the link reads Users/me/Music/../../../Volumes/Drive/x. Only after each
  // ".." cancels one folder does it become Volumes/Drive/x, which is under the root.
  EXPECT_EQ(volumes::unreachable_volume_in(tmp / "Users/me/Music/link/y.wav", root()), "Drive");
}

TEST_F(Volumes, FolderAndLinkStates) {
  tmp.write("file", "x");
  tmp.mkdir("dir");
  fs::create_symlink(tmp / "dir", tmp / "to_dir");
  fs::create_symlink(tmp / "to_dir", tmp / "to_to_dir");
  fs::create_symlink(tmp / "gone", tmp / "dangling");
  // Something exists here, but it is not a folder, so as a folder it is missing.
  EXPECT_EQ(volumes::folder_state(tmp / "file"), PathState::Missing);
  EXPECT_EQ(volumes::folder_state(tmp / "dir"), PathState::Present);
  EXPECT_EQ(volumes::folder_state(tmp / "to_dir"), PathState::Present);
  EXPECT_EQ(volumes::folder_state(tmp / "absent"), PathState::Missing);
  // No value means the path is not a link, whether or not it exists. Missing is kept for a link
  // whose target is gone.
  EXPECT_EQ(volumes::link_state(tmp / "file"), std::nullopt);
  EXPECT_EQ(volumes::link_state(tmp / "absent"), std::nullopt);
  EXPECT_EQ(volumes::link_state(tmp / "dangling"), PathState::Missing);
  EXPECT_EQ(volumes::link_state(tmp / "to_to_dir"), PathState::Present);
  EXPECT_FALSE(volumes::lookup_unreadable(tmp / "absent"));
  // Looking below a regular file fails with "not a directory", which counts as absent, not as
  // unreadable.
  EXPECT_FALSE(volumes::lookup_unreadable(tmp / "file/below"));
  EXPECT_FALSE(volumes::lookup_unreadable(tmp / "file"));

  // Installed only now so the lookups above see the real files. The path does not exist, so
  // Unreadable comes purely from the injected error.
  HookScope hooks(fail_path(tmp / "dir/locked", EACCES));
  EXPECT_EQ(volumes::folder_state(tmp / "dir/locked"), PathState::Unreadable);
  EXPECT_TRUE(volumes::lookup_unreadable(tmp / "dir/locked"));
}

TEST(IsNotThere, ErrorKinds) {
  EXPECT_TRUE(volumes::is_not_there(platform::fs::errno_code(ENOENT)));
  EXPECT_TRUE(volumes::is_not_there(std::make_error_code(std::errc::not_a_directory)));
  // Being refused, or caught in a loop of links, does not show that the file is absent.
  EXPECT_FALSE(volumes::is_not_there(platform::fs::errno_code(EACCES)));
  EXPECT_FALSE(volumes::is_not_there(platform::fs::errno_code(ELOOP)));
}

TEST(Placeholders, KindsFromSizeFlagsAndAttribute) {
  testing_support::TempDir tmp;
  const auto marked = tmp.write("marked.als", "");
  const auto plain = tmp.write("plain.als", "");
  platform::fs::Hooks hooks;
  // Refers to `marked` by reference, which is fine as `scope` is declared later and so removes the
  // hooks before `marked` is destroyed.
  hooks.xattr = [&](const fs::path& p, std::string_view name) -> std::optional<std::string> {
    if (p == marked && name == cloud::kDropboxPlaceholderAttr) return std::string();  // empty value counts
    return std::nullopt;
  };
  HookScope scope(hooks);

  using K = cloud::PlaceholderKind;
  // Size and flags are taken from these values, not from disk, where both files are empty.
  const platform::fs::Metadata empty{.size = 0}, full{.size = 4};
  const platform::fs::Metadata empty_dataless{.size = 0, .flags = platform::fs::kFlagDataless};
  const platform::fs::Metadata full_dataless{.size = 4, .flags = platform::fs::kFlagDataless};
  EXPECT_EQ(cloud::placeholder_kind(plain, full_dataless), K::Dataless);
  EXPECT_EQ(cloud::placeholder_kind(marked, empty), K::DropboxLegacy);
  EXPECT_EQ(cloud::placeholder_kind(marked, full), K::NotPlaceholder);  // attribute only counts on empty files
  // Both signs are present here, and the dataless flag wins over the attribute.
  EXPECT_EQ(cloud::placeholder_kind(marked, empty_dataless), K::Dataless);
  EXPECT_EQ(cloud::placeholder_kind(plain, empty), K::NotPlaceholder);
  EXPECT_TRUE(cloud::is_cloud_placeholder(marked, empty));
  EXPECT_FALSE(cloud::is_cloud_placeholder(plain, empty));
}

TEST(Placeholders, RealUserAttributeWhenSupported) {
  testing_support::TempDir tmp;
  const auto empty = tmp.write("empty.als", "");
  const auto full = tmp.write("full.als", "data");
  // Linux accepts ordinary attributes only in the "user." namespace, so the bare name has to be
  // prefixed.
  const std::string key = std::string("user.") + cloud::kDropboxPlaceholderAttr;
  if (::lsetxattr(empty.c_str(), key.c_str(), "", 0, 0) != 0 || ::lsetxattr(full.c_str(), key.c_str(), "1", 1, 0) != 0) {
    GTEST_SKIP() << "no user extended attributes on this file system";
  }
  platform::fs::Metadata m_empty{.size = 0}, m_full{.size = 4};
  platform::fs::Metadata m_empty_dataless{.size = 0, .flags = platform::fs::kFlagDataless};
  EXPECT_EQ(cloud::placeholder_kind(empty, m_empty), cloud::PlaceholderKind::DropboxLegacy);
  EXPECT_EQ(cloud::placeholder_kind(full, m_full), cloud::PlaceholderKind::NotPlaceholder);
  EXPECT_EQ(cloud::placeholder_kind(empty, m_empty_dataless), cloud::PlaceholderKind::Dataless);
  EXPECT_TRUE(cloud::is_cloud_placeholder(empty, m_empty));
}

TEST(NoDownloadGuard, ForbidsAndRestoresPerThread) {
  using namespace platform::io_policy;
  ASSERT_FALSE(downloads_forbidden());
  {
    cloud::NoDownloadGuard outer;
    // Tells whether the old policy will be put back when the guard ends. It does not do so itself,
    // as downloads are still forbidden two lines on.
    EXPECT_TRUE(outer.restore());
    EXPECT_EQ(outer.previous(), kMaterializeDefault);
    EXPECT_TRUE(downloads_forbidden());
    {
      cloud::NoDownloadGuard inner;
      // The inner guard saved "off", so its end leaves downloads forbidden until the outer one
      // ends.
      EXPECT_EQ(inner.previous(), kMaterializeOff);
    }
    EXPECT_TRUE(downloads_forbidden());
    // Starts as true so that the check fails unless the thread really wrote false.
    bool other_thread_forbidden = true;
    std::thread([&] { other_thread_forbidden = downloads_forbidden(); }).join();
    EXPECT_FALSE(other_thread_forbidden);
  }
  EXPECT_FALSE(downloads_forbidden());

  // Nothing undoes this call, so it runs on a thread of its own and the setting ends with it.
  std::thread([] {
    cloud::NoDownloadGuard::forbid_for_this_thread();
    EXPECT_TRUE(downloads_forbidden());
  }).join();
  EXPECT_FALSE(downloads_forbidden());
}

TEST(NoDownloadGuard, FailedQueryChangesNothing) {
  using namespace platform::io_policy;
  // Uses a value other than the default, so a guard that wrote either "off" or the default would
  // be noticed below.
  ASSERT_EQ(set(kTypeMaterializeDatalessFiles, kScopeThread, kMaterializeOn), 0);
  fail_on_this_thread_for_tests(true);
  {
    cloud::NoDownloadGuard guard;
    EXPECT_FALSE(guard.restore());
    // A negative value marks the failed query and must never be written back as a policy.
    EXPECT_LT(guard.previous(), 0);
  }
  // Switched off only after the guard has ended, so its destructor also ran under failure, and
  // before the policy is read again.
  fail_on_this_thread_for_tests(false);
  EXPECT_EQ(get(kTypeMaterializeDatalessFiles, kScopeThread), kMaterializeOn);
  EXPECT_FALSE(downloads_forbidden());
  set(kTypeMaterializeDatalessFiles, kScopeThread, kMaterializeDefault);
}

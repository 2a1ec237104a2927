/*
 * Checks which standard plug-in folders each platform yields and what a walk over folders finds,
 * skips and counts. The first test compares computed paths alone. The walk tests build a tree in a
 * TempDir, pass its folders to installed_bundles_facts_in with a Volumes folder of their own, and
 * compare the bundles and two counters: unreadable for folders that cannot be listed, unreachable
 * for links into a drive that is away.
 */
#include "plugin_db/bundles.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/fs.hpp"
#include "plist_fixtures.hpp"
#include "testing/temp_dir.hpp"

namespace plugin_db::bundles {
namespace {

using plugin_db_test::Node;
using testing_support::TempDir;

std::vector<std::string> ids(const std::vector<StandardRoot>& roots) {
  std::vector<std::string> out;
  for (const auto& r : roots) out.push_back(r.id);
  return out;
}

// Paths are made relative to base and sorted, so the expected lists depend neither on where the
// temp folder lies nor on the walk order. The sort goes by byte, which puts vst3/Upper.VST3 before
// vst3/loose.vst3.
std::vector<std::string> names(const BundleWalk& walk, const std::filesystem::path& base) {
  std::vector<std::string> out;
  for (const auto& b : walk.bundles) out.push_back(b.path.lexically_relative(base).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(StandardRoots, MacFoldersWithAndWithoutHome) {
  const auto system_only = standard_roots_for(Platform::MacOs, "/", std::nullopt);
  EXPECT_EQ(ids(system_only),
            (std::vector<std::string>{"plugins.vst3.system", "plugins.vst2.system", "plugins.au.system",
                                      "plugins.clap.system"}));
  EXPECT_EQ(system_only[2].path, "/Library/Audio/Plug-Ins/Components");
  // With a home the four user folders follow the four system ones, so index 5 is the second user
  // folder.
  const auto all = standard_roots_for(Platform::MacOs, "/", std::filesystem::path("/home/u"));
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all[5], (StandardRoot{"/home/u/Library/Audio/Plug-Ins/VST", "plugins.vst2.user", RootScope::User,
                                  BundleFormat::Vst2}));
  EXPECT_EQ(standard_roots_for(Platform::Windows, "/", std::nullopt).size(), 4u);
  EXPECT_TRUE(standard_roots_for(Platform::Other, "/", std::nullopt).empty());
  // Holds only when the tests are built for Linux; the other checks pass the platform in and do
  // not depend on the host.
  EXPECT_EQ(this_platform(), Platform::Linux);

  // Linux: the folders the VST3 and CLAP formats name there, and no others.
  const auto linux_roots = standard_roots_for(Platform::Linux, "/", std::filesystem::path("/home/u"));
  std::vector<std::string> paths;
  for (const auto& r : linux_roots) paths.push_back(r.path.string());
  EXPECT_EQ(paths, (std::vector<std::string>{"/home/u/.vst3", "/usr/lib/vst3", "/usr/local/lib/vst3", "/home/u/.clap",
                                             "/usr/lib/clap", "/usr/local/lib/clap"}));
  EXPECT_EQ(ids(linux_roots), (std::vector<std::string>{"plugins.vst3.user", "plugins.vst3.system", "plugins.vst3.local",
                                                        "plugins.clap.user", "plugins.clap.system", "plugins.clap.local"}));
  // Two of the six folders lie under the home, so four remain without one.
  EXPECT_EQ(standard_roots_for(Platform::Linux, "/", std::nullopt).size(), 4u);

  // The false drops both CLAP folders and the list drops one more id: 8 - 2 - 1 = 5, with the rest
  // still in order.
  EXPECT_EQ(ids(effective_standard_roots(all, false, {"plugins.vst2.user"})),
            (std::vector<std::string>{"plugins.vst3.system", "plugins.vst2.system", "plugins.au.system",
                                      "plugins.vst3.user", "plugins.au.user"}));
}

TEST(BundleWalk, DepthExtensionsAndFileShapedPlugins) {
  TempDir dir;
  const Node info = Node::Dict{{"CFBundleName", "X"}};
  // Three folders between root and bundle are still searched; the four on the next line are one
  // too many.
  plugin_db_test::write_bundle(dir, "vst3/Vendor/Sub/Deeper/A.vst3", info);
  plugin_db_test::write_bundle(dir, "vst3/a/b/c/d/TooDeep.vst3", info);
  plugin_db_test::write_bundle(dir, "vst3/Upper.VST3", info);
  plugin_db_test::write_bundle(dir, "vst3/Other.vst/Inner.vst3", info);  // another format's bundle: not entered
  // A folder ending in .dll is not entered either, although the name inside it has a matching
  // extension.
  dir.mkdir("vst3/Win.dll/Hidden.vst3");
  dir.write("vst3/loose.vst3", "");  // a file-shaped plug-in
  dir.write("vst2/Plain.vst", "");
  dir.mkdir("vst3/A.vst3/Contents/Nested.vst3");  // never entered

  // The third root does not exist, and the zero counters below show that an absent folder counts
  // as neither unreadable nor unreachable.
  const auto walk = installed_bundles_facts_in(
      {{dir / "vst3", BundleFormat::Vst3}, {dir / "vst2", BundleFormat::Vst2}, {dir / "none", BundleFormat::Au}},
      dir / "Volumes");
  EXPECT_EQ(names(walk, dir.path()), (std::vector<std::string>{"vst2/Plain.vst", "vst3/A.vst3", "vst3/Upper.VST3",
                                                                "vst3/Vendor/Sub/Deeper/A.vst3", "vst3/loose.vst3"}));
  EXPECT_EQ(walk.unreadable, 0u);
  EXPECT_EQ(walk.unreachable, 0u);
  for (const auto& b : walk.bundles) EXPECT_EQ(b.format, b.path.extension() == ".vst" ? BundleFormat::Vst2 : BundleFormat::Vst3);
}

TEST(BundleWalk, LinksAreCountedNeverFollowed) {
  TempDir dir;
  plugin_db_test::write_bundle(dir, "elsewhere/Foo.vst3", Node::Dict{{"CFBundleName", "Foo"}});
  dir.mkdir("root");
  dir.mkdir("Volumes");
  std::filesystem::create_directory_symlink(dir / "elsewhere/Foo.vst3", dir / "root/Foo.vst3");
  std::filesystem::create_directory_symlink(dir / "Volumes/Gone/Bar.vst3", dir / "root/Bar.vst3");
  std::filesystem::create_directory_symlink(dir / "nowhere/Baz.vst3", dir / "root/Baz.vst3");
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "root/Folder");

  auto walk = installed_bundles_facts_in({{dir / "root", BundleFormat::Vst3}}, dir / "Volumes");
  EXPECT_TRUE(walk.bundles.empty());
  // Only Bar counts, because its target is missing below Volumes. Foo and Folder resolve, and the
  // missing target of Baz lies outside Volumes.
  EXPECT_EQ(walk.unreachable, 1u);
  EXPECT_EQ(walk.unreadable, 0u);

  // A root that is itself a link is walked when it resolves, counted when its drive is away.
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "linked-root");
  std::filesystem::create_directory_symlink(dir / "Volumes/Gone/VST3", dir / "away-root");
  walk = installed_bundles_facts_in({{dir / "linked-root", BundleFormat::Vst3}, {dir / "away-root", BundleFormat::Vst3}},
                                    dir / "Volumes");
  ASSERT_EQ(walk.bundles.size(), 1u);
  EXPECT_EQ(walk.bundles[0].name, "Foo");
  EXPECT_EQ(walk.unreachable, 1u);
}

TEST(BundleWalk, UnlistableFoldersAreCounted) {
  TempDir dir;
  dir.mkdir("root/Locked");
  dir.mkdir("denied-root");
  platform::fs::Hooks hooks;
  // Returning nullopt lets an operation go ahead, so only listing these two folders fails and the
  // rest of the tree is walked as usual.
  hooks.fail = [&](platform::fs::Op op, const std::filesystem::path& p) -> std::optional<std::error_code> {
    if (op == platform::fs::Op::ListDir && (p == dir / "root/Locked" || p == dir / "denied-root"))
      return platform::fs::errno_code(EACCES);
    return std::nullopt;
  };
  platform::fs::set_hooks_for_tests(hooks);
  const auto walk = installed_bundles_facts_in(
      {{dir / "root", BundleFormat::Vst3}, {dir / "denied-root", BundleFormat::Vst3}}, dir / "Volumes");
  // The hook holds a reference to dir, so it must be removed before this test ends.
  platform::fs::set_hooks_for_tests({});
  // One is a folder met during the walk, the other a root itself; both add to the same counter.
  EXPECT_EQ(walk.unreadable, 2u);
}

}  // namespace
}  // namespace plugin_db::bundles

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "als_core/resolve.hpp"
#include "platform/fs.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

using namespace als_core;
using namespace als_core::resolve;
using model::Absence;
using model::AbsenceKind;
using model::FileRefInfo;
using model::PresetResolution;
using model::Resolution;
using model::ResolveMethod;
namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

struct HookScope {
  explicit HookScope(platform::fs::Hooks h) { platform::fs::set_hooks_for_tests(std::move(h)); }
  ~HookScope() { platform::fs::set_hooks_for_tests({}); }
};

// A drive name that no test machine has mounted.
const std::string kAway = "QuorvelleAwayDrive" + std::to_string(::getpid());
const std::string kAwayRoot = "/Volumes/" + kAway;

struct Ref {
  std::optional<std::string> path, relative_path, name, pack;
  std::optional<std::int32_t> type;
  std::optional<std::string> legacy_path;
  std::vector<std::string> legacy_names;

  Ref(std::optional<std::string> path_ = {}, std::optional<std::string> relative_path_ = {},
      std::optional<std::string> name_ = {}, std::optional<std::string> pack_ = {},
      std::optional<std::int32_t> type_ = {}, std::optional<std::string> legacy_path_ = {},
      std::vector<std::string> legacy_names_ = {})
      : path(std::move(path_)),
        relative_path(std::move(relative_path_)),
        name(std::move(name_)),
        pack(std::move(pack_)),
        type(type_),
        legacy_path(std::move(legacy_path_)),
        legacy_names(std::move(legacy_names_)) {}

  FileRefInfo info() const {
    FileRefInfo f;
    f.path = path;
    f.relative_path = relative_path;
    f.relative_path_type = type;
    f.name = name;
    f.live_pack_name = pack;
    if (legacy_path || !legacy_names.empty()) {
      f.data.emplace();
      f.data->path = legacy_path;
      f.data->names = legacy_names;
    }
    return f;
  }
};

Resolution found(const fs::path& p, ResolveMethod m) {
  Resolution r;
  r.path = p.string();
  r.exists = true;
  r.method = m;
  return r;
}

Resolution unresolved(std::optional<std::string> display, Absence why = {}) {
  Resolution r;
  r.path = std::move(display);
  r.method = ResolveMethod::unresolved;
  r.absence = std::move(why);
  return r;
}

// A moved project beside a User Library, a Live application and a shared folder.
struct SampleTree {
  TempDir tmp;
  fs::path project = tmp.mkdir("Now/Song Project");
  fs::path user = tmp.mkdir("User Library");
  fs::path core = tmp.mkdir("Live.app/Contents/App-Resources/Core Library");
  fs::path builtin = tmp.mkdir("Live.app/Contents/App-Resources/Builtin");
  fs::path kick = tmp.write("Now/Song Project/Samples/Imported/Kick.wav", "k");
  fs::path snare = tmp.write("Now/Song Project/Samples/Recorded/Snare.wav", "s");
  fs::path nfd = tmp.write("Now/Song Project/Samples/Recorded/Cafe\xCC\x81.wav", "c");  // "Café" decomposed
  fs::path shared = tmp.write("Now/Shared/Kick.wav", "k");
  fs::path in_user = tmp.write("User Library/Samples/U.wav", "u");
  fs::path in_core = tmp.write("Live.app/Contents/App-Resources/Core Library/Samples/C.wav", "c");
  fs::path in_builtin = tmp.write("Live.app/Contents/App-Resources/Builtin/B.wav", "b");
  ResolveRoots roots = make_roots();
  NameIndex names = NameIndex::build(project);

  ResolveRoots make_roots() const {
    ResolveRoots r;
    r.project_dir = project;
    r.user_library = user;
    r.core_library = core;
    r.builtin = builtin;
    r.live = LiveRoots::build(core, builtin, user, {});
    return r;
  }
};

}  // namespace

TEST(Resolve, Normalize) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"/p/Song", "Samples/Kick.wav", "/p/Song/Samples/Kick.wav"},
      {"/p/Song", "../Shared/Kick.wav", "/p/Shared/Kick.wav"},
      {"/p/Song", "..\\Shared\\Kick.wav", "/p/Shared/Kick.wav"},
      {"/p/Song/", ".//a//./b", "/p/Song/a/b"},
      {"/p", "../../../x", "/x"},
      {"/p/Song", "/abs/Kick.wav", "/abs/Kick.wav"},
      {"/p/Song", "\\abs\\Kick.wav", "/abs/Kick.wav"},
      {"rel/base", "../../../x", "x"},
      {"/p/Song", "", "/p/Song"},
  };
  for (const auto& [base, rel, want] : cases) EXPECT_EQ(normalize(base, rel), fs::path(want)) << base << " + " << rel;
}

TEST(Resolve, CheckFollowsLinksToRegularFiles) {
  TempDir tmp;
  const auto file = tmp.write("a.wav", "x");
  fs::create_symlink(file, tmp / "link.wav");
  fs::create_symlink(tmp / "gone.wav", tmp / "dangling.wav");
  tmp.mkdir("folder.wav");

  EXPECT_EQ(check(file, ResolveMethod::relative), found(file, ResolveMethod::relative));
  EXPECT_EQ(check(tmp / "link.wav", ResolveMethod::absolute), found(tmp / "link.wav", ResolveMethod::absolute));
  EXPECT_FALSE(check(tmp / "dangling.wav", ResolveMethod::absolute));
  EXPECT_FALSE(check(tmp / "folder.wav", ResolveMethod::absolute));
  EXPECT_FALSE(check(tmp / "none.wav", ResolveMethod::absolute));
}

TEST(Resolve, ResolveOneTriesEachWayInTurn) {
  SampleTree t;
  const std::string old_path = "/Users/old/Music/Song Project/Samples/Imported/Kick.wav";
  struct Case {
    const char* what;
    Ref ref;
    Resolution want;
  };
  const Case cases[] = {
      {"path first", {t.kick.string(), "Samples/Recorded/Snare.wav"}, found(t.kick, ResolveMethod::absolute)},
      {"moved project", {old_path, "Samples/Imported/Kick.wav"}, found(t.project / "Samples/Imported/Kick.wav", ResolveMethod::relative)},
      {"parent", {std::nullopt, "../Shared/Kick.wav"}, found(t.shared, ResolveMethod::relative)},
      {"backslashes", {std::nullopt, "Samples\\Imported\\Kick.wav"}, found(t.kick, ResolveMethod::relative)},
      {"type 3 is the project", {std::nullopt, "Samples/Imported/Kick.wav", {}, {}, 3}, found(t.kick, ResolveMethod::relative)},
      {"type 5 Core Library", {std::nullopt, "Samples/C.wav", {}, {}, 5}, found(t.in_core, ResolveMethod::relative)},
      {"type 6 User Library", {std::nullopt, "Samples/U.wav", {}, {}, 6}, found(t.in_user, ResolveMethod::relative)},
      {"type 7 Builtin", {std::nullopt, "B.wav", {}, {}, 7}, found(t.in_builtin, ResolveMethod::relative)},
      {"type 0 never", {std::nullopt, "Samples/Imported/Kick.wav", "nothing.wav", {}, 0}, unresolved(std::nullopt)},
      {"legacy", {old_path, "Samples/x.wav", "nothing.wav", {}, {}, t.snare.string()}, found(t.snare, ResolveMethod::legacy_path)},
      {"name", {old_path, "Samples/x.wav", "Snare.wav"}, found(t.snare, ResolveMethod::name_search)},
      {"name from path", {"/gone/Snare.wav"}, found(t.snare, ResolveMethod::name_search)},
      {"name from relative path", {std::nullopt, "Elsewhere/Snare.wav", {}, {}, 6}, found(t.snare, ResolveMethod::name_search)},
      {"name from alias names", {{}, {}, {}, {}, {}, {}, {"Macintosh HD", "Snare.wav", "Recorded"}}, found(t.snare, ResolveMethod::name_search)},
      {"names are case-sensitive", {std::nullopt, std::nullopt, "snare.wav"}, unresolved(std::nullopt)},
      {"an empty name is searched", {"/gone/Snare.wav", std::nullopt, ""}, unresolved("/gone/Snare.wav")},
      {"composed vs decomposed", {std::nullopt, std::nullopt, "Caf\xC3\xA9.wav"}, unresolved(std::nullopt)},
      {"same bytes", {std::nullopt, std::nullopt, "Cafe\xCC\x81.wav"}, found(t.nfd, ResolveMethod::name_search)},
      {"display is the path", {old_path, "Samples/x.wav", "nothing.wav"}, unresolved(old_path)},
      {"display is the candidate", {std::nullopt, "Samples\\x.wav", "nothing.wav"}, unresolved((t.project / "Samples/x.wav").string())},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_one(c.ref.info(), t.roots, &t.names), c.want) << c.what;

  // A relative path whose base folder is not among the roots is shown as recorded.
  ResolveRoots no_user = t.roots;
  no_user.user_library.reset();
  EXPECT_EQ(resolve_one(Ref{std::nullopt, "Samples\\U.wav", "x.wav", {}, 6}.info(), no_user, &t.names),
            unresolved("Samples\\U.wav"));
  // Without a name index, or with an empty one, there is no name search.
  EXPECT_EQ(resolve_one(Ref{std::nullopt, std::nullopt, "Snare.wav"}.info(), t.roots, nullptr), unresolved(std::nullopt));
  const NameIndex empty;
  EXPECT_EQ(resolve_one(Ref{std::nullopt, std::nullopt, "Snare.wav"}.info(), t.roots, &empty), unresolved(std::nullopt));
  // A path naming a folder is not a sample.
  EXPECT_EQ(resolve_one(Ref{t.project.string()}.info(), t.roots, nullptr), unresolved(t.project.string()));
}

// A project folder named in Latin-1 (as a zip made on Windows gives it): its
// samples are found at their real bytes, by their path and by a name search
// of a file whose own name is not UTF-8, and opened again from them.
TEST(Resolve, PathsThatAreNotTextKeepTheirBytes) {
  TempDir tmp;
  const fs::path project = tmp.mkdir("Caf\xe9 Project");
  const fs::path kick = tmp.write("Caf\xe9 Project/Samples/Kick.wav", "k");
  const fs::path nino = tmp.write("Caf\xe9 Project/Samples/Ni\xf1o.wav", "n");
  ResolveRoots roots;
  roots.project_dir = project;
  const NameIndex names = NameIndex::build(project);
  const std::string old_path = "/Users/old/Music/Caf\xc3\xa9 Project/Samples/Kick.wav";
  EXPECT_EQ(resolve_one(Ref{old_path, "Samples/Kick.wav"}.info(), roots, &names), found(kick, ResolveMethod::relative));
  EXPECT_EQ(resolve_one(Ref{kick.string()}.info(), roots, &names), found(kick, ResolveMethod::absolute));
  EXPECT_EQ(resolve_one(Ref{"/gone/Ni\uFFFDo.wav"}.info(), roots, &names), found(nino, ResolveMethod::name_search));
  EXPECT_TRUE(platform::fs::stat(fs::path(*resolve_one(Ref{old_path, "Samples/Kick.wav"}.info(), roots, &names).path)));
}

// A set saved where the disk ignores case may spell a file in any case; the
// one file whose path differs from it only in case is found, named as the
// disk spells it, by the recorded path or the relative one, with the
// reference's own spelling beside it (a library that knew a file of that
// spelling can tell the reference meant it). Where two entries fit (names
// that differ only in case on a disk that keeps both), none is guessed.
TEST(Resolve, APathThatDiffersOnlyInCaseFindsTheOneFileThere) {
  TempDir tmp;
  const fs::path project = tmp.mkdir("Now/Kick Project");
  const std::string kick_name = "Kick [2021-06-12 162636].aif";
  const fs::path kick = tmp.write("Now/Kick Project/Samples/Recorded/" + kick_name, "FORM");
  const fs::path cafe = tmp.write("Now/Kick Project/Samples/Imported/Caf\xc3\xa9 Hit.wav", "RIFF");
  tmp.write("Now/Kick Project/Samples/Twins/Kick.wav", "k");
  const fs::path twin = tmp.write("Now/Kick Project/Samples/Twins/kick.wav", "s");
  tmp.write("Now/Kick Project/Samples/Pads/Pad.wav", "p");
  tmp.write("Now/Kick Project/Samples/pads/Pad.wav", "q");
  ResolveRoots roots;
  roots.project_dir = project;
  const std::string mac = "/Users/alice/Music/Kick Project/";
  const auto in_project = [&](const std::string& relative) { return (project / relative).string(); };
  const auto folded = [&](const fs::path& file, ResolveMethod method, const std::string& spelt) {
    Resolution r = found(file, method);
    r.spelt = spelt;
    return r;
  };
  const struct {
    const char* what;
    Ref ref;
    Resolution want;
  } cases[] = {
      {"spelt as on disk", {std::nullopt, "Samples/Recorded/" + kick_name}, found(kick, ResolveMethod::relative)},
      {"file name", {std::nullopt, "Samples/Recorded/kick [2021-06-12 162636].aif"},
       folded(kick, ResolveMethod::relative, in_project("Samples/Recorded/kick [2021-06-12 162636].aif"))},
      {"extension", {std::nullopt, "Samples/Recorded/Kick [2021-06-12 162636].AIF"},
       folded(kick, ResolveMethod::relative, in_project("Samples/Recorded/Kick [2021-06-12 162636].AIF"))},
      {"folders", {std::nullopt, "samples/recorded/" + kick_name},
       folded(kick, ResolveMethod::relative, in_project("samples/recorded/" + kick_name))},
      {"folders and name", {std::nullopt, "SAMPLES/Recorded/KICK [2021-06-12 162636].Aif"},
       folded(kick, ResolveMethod::relative, in_project("SAMPLES/Recorded/KICK [2021-06-12 162636].Aif"))},
      {"backslashes", {std::nullopt, "samples\\recorded\\kick [2021-06-12 162636].aif"},
       folded(kick, ResolveMethod::relative, in_project("samples/recorded/kick [2021-06-12 162636].aif"))},
      {"beyond ASCII", {std::nullopt, "Samples/Imported/CAF\xc3\x89 HIT.wav"},
       folded(cafe, ResolveMethod::relative, in_project("Samples/Imported/CAF\xc3\x89 HIT.wav"))},
      {"absolute, folder", {in_project("samples/Recorded/" + kick_name)},
       folded(kick, ResolveMethod::absolute, in_project("samples/Recorded/" + kick_name))},
      {"absolute, name", {in_project("Samples/Recorded/KICK [2021-06-12 162636].aif")},
       folded(kick, ResolveMethod::absolute, in_project("Samples/Recorded/KICK [2021-06-12 162636].aif"))},
      {"another Mac's path, relative in another case",
       {mac + "Samples/Recorded/" + kick_name, "samples/recorded/kick [2021-06-12 162636].aif"},
       folded(kick, ResolveMethod::relative, in_project("samples/recorded/kick [2021-06-12 162636].aif"))},
      {"case twins", {std::nullopt, "Samples/Twins/KICK.wav"}, unresolved(in_project("Samples/Twins/KICK.wav"))},
      {"a twin spelt as on disk", {std::nullopt, "Samples/Twins/kick.wav"}, found(twin, ResolveMethod::relative)},
      {"twin folders", {std::nullopt, "Samples/PADS/Pad.wav"}, unresolved(in_project("Samples/PADS/Pad.wav"))},
      {"no name there in any case", {std::nullopt, "Samples/Recorded/Snare.aif"}, unresolved(in_project("Samples/Recorded/Snare.aif"))},
      {"a folder is no file", {std::nullopt, "samples/recorded"}, unresolved(in_project("samples/recorded"))},
      {"a missing folder", {std::nullopt, "Samples/Gone/" + kick_name}, unresolved(in_project("Samples/Gone/" + kick_name))},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_one(c.ref.info(), roots, nullptr), c.want) << c.what;
  // The bytes named are the file's own: it is opened from them.
  EXPECT_EQ(*resolve_one(cases[3].ref.info(), roots, nullptr).path, kick.string());

  // One pass over a set sharing its folders reaches the same answers.
  model::ProjectModel m;
  for (const auto& c : cases) {
    model::SampleUse use;
    use.file = c.ref.info();
    m.sample_uses.push_back(use);
  }
  resolve_samples(m, roots);
  const NameIndex names = NameIndex::build(project);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(m.sample_uses[i].resolution, resolve_one(cases[i].ref.info(), roots, &names)) << cases[i].what;
}

// A fold leads nowhere the path as spelt could not: the place it finds passes
// the same real-path test, and a private folder is never listed.
TEST(Resolve, AFoldIsJudgedByWhereItLeads) {
  SampleTree t;
  const fs::path home = t.tmp.mkdir("home");
  t.roots.home = home;
  const auto key = fs::canonical(t.tmp.write("home/.ssh/id_ed25519", "key"));
  const fs::path imported = t.project / "Samples/Imported";
  fs::create_symlink(key, imported / "Key.wav");
  fs::create_directory_symlink(home / ".ssh", imported / "Keys");
  std::vector<std::string> listed;
  HookScope hooks({.fail = [&](platform::fs::Op op, const fs::path& p) -> std::optional<std::error_code> {
                     if (op == platform::fs::Op::ListDir) listed.push_back(p.string());
                     return std::nullopt;
                   },
                   .adjust = {},
                   .xattr = {}});
  EXPECT_EQ(resolve_one(Ref{(imported / "KEY.wav").string()}.info(), t.roots, nullptr).absence,
            (Absence{AbsenceKind::private_place, std::nullopt, key.string()}));
  EXPECT_FALSE(resolve_one(Ref{(imported / "keys/ID_ED25519").string()}.info(), t.roots, nullptr).exists);
  for (const auto& p : listed) EXPECT_EQ(p.find(".ssh"), std::string::npos) << p;
}

// A fold costs only a miss: references found as spelt list no folder, and a
// set missing many in one folder lists each folder on the way once.
TEST(Resolve, FoldersAreListedOnceAndOnlyForAMiss) {
  TempDir tmp;
  const fs::path project = tmp.mkdir("Take Project");
  ResolveRoots roots;
  roots.project_dir = project;
  std::map<std::string, int> listed;
  HookScope hooks({.fail = [&](platform::fs::Op op, const fs::path& p) -> std::optional<std::error_code> {
                     if (op == platform::fs::Op::ListDir) ++listed[p.string()];
                     return std::nullopt;
                   },
                   .adjust = {},
                   .xattr = {}});
  model::ProjectModel exact, folded;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "Take " + std::to_string(i) + ".wav";
    tmp.write("Take Project/Samples/Recorded/" + name, "RIFF");
    model::SampleUse use;
    use.file = Ref{std::nullopt, "Samples/Recorded/" + name}.info();
    exact.sample_uses.push_back(use);
    use.file = Ref{(project / "samples/recorded/take ").string() + std::to_string(i) + ".WAV"}.info();
    folded.sample_uses.push_back(use);
  }
  resolve_samples(exact, roots);
  for (const auto& use : exact.sample_uses) EXPECT_TRUE(use.resolution->exists);
  EXPECT_TRUE(listed.empty());
  resolve_samples(folded, roots);
  for (const auto& use : folded.sample_uses) EXPECT_EQ(use.resolution->method, ResolveMethod::absolute);
  EXPECT_EQ(listed, (std::map<std::string, int>{
                        {project.string(), 1}, {(project / "Samples").string(), 1}, {(project / "Samples/Recorded").string(), 1}}));

  // Another machine's paths, missing from their first folder on: the root,
  // the system's own, is not listed for them.
  model::ProjectModel foreign;
  for (const std::string& path : {"/USERS/someone/Music/Take Project/Samples/Recorded/Gone.wav", "/GONE.wav"}) {
    model::SampleUse use;
    use.file = Ref{path}.info();
    foreign.sample_uses.push_back(use);
  }
  listed.clear();
  resolve_samples(foreign, roots);
  for (const auto& use : foreign.sample_uses) EXPECT_FALSE(use.resolution->exists);
  EXPECT_FALSE(listed.contains("/"));
}

TEST(Resolve, FailedLookupsAreClassifiedBeforeTheyCountAsMissing) {
  SampleTree t;
  const std::string away = kAwayRoot + "/Projects/Song Project/Samples/Kick2.wav";
  const fs::path locked = t.project / "Samples/Locked/Kick2.wav";
  HookScope hooks({.fail = [&](platform::fs::Op op, const fs::path& p) -> std::optional<std::error_code> {
                     if (op == platform::fs::Op::Stat && p == locked) return platform::fs::errno_code(EACCES);
                     return std::nullopt;
                   },
                   .adjust = {},
                   .xattr = {}});
  const Absence drive{AbsenceKind::volume_not_connected, kAway};
  const Absence refused{AbsenceKind::unreadable, std::nullopt};

  EXPECT_EQ(resolve_one(Ref{away}.info(), t.roots, &t.names), unresolved(away, drive));
  EXPECT_EQ(resolve_one(Ref{locked.string()}.info(), t.roots, &t.names), unresolved(locked.string(), refused));
  EXPECT_EQ(resolve_one(Ref{"/gone/Kick2.wav"}.info(), t.roots, &t.names), unresolved("/gone/Kick2.wav"));
  // Nothing to look for at all still counts as missing.
  EXPECT_EQ(resolve_one(Ref{}.info(), t.roots, &t.names), unresolved(std::nullopt));
  // The most hopeful reason over every place looked at wins.
  EXPECT_EQ(resolve_one(Ref{"/gone/Kick2.wav", "Samples/Locked/Kick2.wav"}.info(), t.roots, &t.names),
            unresolved("/gone/Kick2.wav", refused));
  EXPECT_EQ(resolve_one(Ref{"/gone/Kick2.wav", "Samples/Locked/Kick2.wav", {}, {}, {}, away}.info(), t.roots, &t.names),
            unresolved("/gone/Kick2.wav", drive));

  // A folder of the home folder linked into a drive that is away.
  fs::create_directory_symlink(kAwayRoot + "/Samples", t.tmp / "Linked Samples");
  const auto through_link = (t.tmp / "Linked Samples/Drums/Kick.wav").string();
  EXPECT_EQ(resolve_one(Ref{through_link}.info(), t.roots, nullptr), unresolved(through_link, drive));

  EXPECT_EQ(classify_absence(t.kick), std::nullopt);
  EXPECT_EQ(classify_absence(t.project), Absence{});
  EXPECT_EQ(classify_absence(away), drive);
}

// A shared set may name any path: the system's own trees and the hidden
// folders of the home are never looked at, wherever the reference points.
TEST(Resolve, PrivatePlacesAreNeverLookedAt) {
  SampleTree t;
  const fs::path home = t.tmp.mkdir("home");
  t.roots.home = home;
  const auto key = t.tmp.write("home/.ssh/id_ed25519", "key").string();
  t.tmp.write("home/.gnupg/secring.gpg", "key");
  const auto mine = t.tmp.write("home/Music/Kick.wav", "k").string();
  std::vector<std::string> looked_at;
  HookScope hooks({.fail = [&](platform::fs::Op, const fs::path& p) -> std::optional<std::error_code> {
                     looked_at.push_back(p.string());
                     return std::nullopt;
                   },
                   .adjust = {},
                   .xattr = {}});
  const auto private_place = [](const fs::path& p) {
    return Absence{AbsenceKind::private_place, std::nullopt, p.lexically_normal().string()};
  };
  const std::string climbing = (home / "Music/../.gnupg/secring.gpg").string();
  for (const std::string& p : {key, climbing, std::string("/etc/passwd"), std::string("/etc/shadow"),
                               std::string("/proc/self/environ"), std::string("/dev/zero"), std::string("/dev/urandom"),
                               std::string("/sys/kernel/notes"), std::string("/usr/share/sounds/x.wav"),
                               std::string("/var/lib/x.wav"), std::string("/run/user/1000/x.wav"),
                               std::string("/lib64/x.wav"), std::string("/boot/x.wav"), std::string("/bin/sh")}) {
    EXPECT_EQ(resolve_one(Ref{p}.info(), t.roots, nullptr), unresolved(p, private_place(p))) << p;
  }
  // A relative path that climbs out of the project into the home's hidden folders.
  const auto up = fs::relative(home / ".ssh/id_ed25519", t.project).string();
  EXPECT_EQ(resolve_one(Ref{{}, up}.info(), t.roots, nullptr).absence, private_place(key));
  // The same climb written after the project's own folder is not inside it.
  const auto after_project = (t.project / ".." / ".." / "home/.ssh/id_ed25519").string();
  EXPECT_EQ(resolve_one(Ref{after_project}.info(), t.roots, nullptr).absence, private_place(key));
  for (const auto& p : looked_at) {
    EXPECT_FALSE(p.find("/.ssh") != std::string::npos || p.find("/.gnupg") != std::string::npos ||
                 p.starts_with("/etc") || p.starts_with("/proc") || p.starts_with("/dev"))
        << p;
  }

  // The producer's own places: the home, drives, and a project kept in a
  // hidden folder of its own.
  EXPECT_EQ(resolve_one(Ref{mine}.info(), t.roots, nullptr), found(mine, ResolveMethod::absolute));
  EXPECT_EQ(resolve_one(Ref{"/run/media/me/Drive/x.wav"}.info(), t.roots, nullptr).absence, Absence{});
  auto hidden = t.roots;
  hidden.project_dir = t.tmp.mkdir("home/.projects/Song Project");
  const auto own = t.tmp.write("home/.projects/Song Project/Samples/Own.wav", "o").string();
  EXPECT_EQ(resolve_one(Ref{own}.info(), hidden, nullptr), found(own, ResolveMethod::absolute));
}

// Links shipped inside a project (git, tar and zip keep them) and a home
// reached through a link lead to private places by their real path: each is
// refused, named by where it leads, and nothing there is looked at, not even
// through the link. Links that stay in the producer's places still count.
TEST(Resolve, PrivatePlacesAreJudgedByTheirRealPath) {
  SampleTree t;
  const fs::path real_home = t.tmp.mkdir("real home");
  const fs::path home = t.tmp / "home";
  fs::create_directory_symlink(real_home, home);
  t.roots.home = home;
  const auto key = fs::canonical(t.tmp.write("real home/.ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----"));
  const auto hidden_wav = fs::canonical(t.tmp.write("real home/.private/Secret.wav", "RIFF"));
  const fs::path imported = t.project / "Samples/Imported";
  fs::create_symlink(fs::relative(key, imported), imported / "key.wav");
  fs::create_symlink("/etc/shadow", imported / "shadow.wav");
  fs::create_directory_symlink("/etc", t.project / "Samples/etc");
  fs::create_symlink("Kick.wav", imported / "Alias.wav");

  std::vector<std::pair<platform::fs::Op, std::string>> looked_at;
  HookScope hooks({.fail = [&](platform::fs::Op op, const fs::path& p) -> std::optional<std::error_code> {
                     looked_at.emplace_back(op, p.string());
                     return std::nullopt;
                   },
                   .adjust = {},
                   .xattr = {}});
  const struct {
    Ref ref;
    std::string place;
  } refused[] = {
      {Ref{(imported / "key.wav").string()}, key.string()},
      {Ref{{}, "Samples/Imported/shadow.wav"}, "/etc/shadow"},
      {Ref{(t.project / "Samples/etc/passwd").string()}, "/etc/passwd"},
      {Ref{{}, "Samples/etc/shadow"}, "/etc/shadow"},
      {Ref{(t.project / "../../real home/.ssh/id_ed25519").string()}, key.string()},
      {Ref{hidden_wav.string()}, hidden_wav.string()},  // the home by its real path
      {Ref{(home / ".private/Secret.wav").string()}, (home / ".private/Secret.wav").string()},
  };
  for (const auto& c : refused) {
    const auto r = resolve_one(c.ref.info(), t.roots, nullptr);
    EXPECT_FALSE(r.exists) << c.place;
    EXPECT_EQ(r.absence, (Absence{AbsenceKind::private_place, std::nullopt, c.place})) << c.place;
  }
  for (const auto& [op, p] : looked_at) {
    EXPECT_NE(op, platform::fs::Op::Stat) << p;  // no lookup went through a link
    EXPECT_TRUE(p.find("/.ssh") == std::string::npos && p.find("/.private") == std::string::npos &&
                p.find("Samples/etc/") == std::string::npos)
        << p;
  }

  // A link that stays in the project is found; so is one inside a project kept
  // in a hidden folder, while a link out of it into the home's keys is not.
  const auto alias = (imported / "Alias.wav").string();
  EXPECT_EQ(resolve_one(Ref{alias}.info(), t.roots, nullptr), found(alias, ResolveMethod::absolute));
  auto hidden = t.roots;
  hidden.project_dir = t.tmp.mkdir("real home/.projects/Song Project");
  const auto own = t.tmp.write("real home/.projects/Song Project/Samples/Own.wav", "o");
  fs::create_symlink("Own.wav", own.parent_path() / "Linked.wav");
  fs::create_symlink(key, own.parent_path() / "Key.wav");
  const auto linked = (own.parent_path() / "Linked.wav").string();
  EXPECT_EQ(resolve_one(Ref{linked}.info(), hidden, nullptr), found(linked, ResolveMethod::absolute));
  EXPECT_EQ(resolve_one(Ref{(own.parent_path() / "Key.wav").string()}.info(), hidden, nullptr).absence,
            (Absence{AbsenceKind::private_place, std::nullopt, key.string()}));

  // The whole pass over a set reaches the same answers.
  model::ProjectModel m;
  const auto use = [&](const Ref& ref) {
    model::SampleUse u;
    u.file = ref.info();
    m.sample_uses.push_back(std::move(u));
  };
  for (const auto& c : refused) use(c.ref);
  use(Ref{alias});
  resolve_samples(m, t.roots);
  for (std::size_t i = 0; i < std::size(refused); ++i)
    EXPECT_EQ(m.sample_uses[i].resolution->absence->place, refused[i].place) << refused[i].place;
  EXPECT_TRUE(m.sample_uses.back().resolution->exists);
}

// Most references are found by their path: the project's samples folder is
// walked for its name index only once a reference needs a name search.
TEST(Resolve, TheSamplesFolderIsWalkedOnlyForANameSearch) {
  SampleTree t;
  int walks = 0;
  const fs::path samples = t.project / "Samples";
  HookScope hooks({.fail = [&](platform::fs::Op op, const fs::path& p) -> std::optional<std::error_code> {
                     if (op == platform::fs::Op::ListDir && p == samples) ++walks;
                     return std::nullopt;
                   },
                   .adjust = {},
                   .xattr = {}});
  const struct {
    std::vector<Ref> refs;
    int walks;
    ResolveMethod last;
  } cases[] = {
      {{Ref{t.kick.string()}, Ref{t.snare.string()}}, 0, ResolveMethod::absolute},
      {{Ref{t.kick.string()}, Ref{std::nullopt, std::nullopt, "Kick.wav"}, Ref{std::nullopt, std::nullopt, "Kick.wav"}},
       1,
       ResolveMethod::name_search},
  };
  for (const auto& c : cases) {
    walks = 0;
    model::ProjectModel m;
    for (const Ref& r : c.refs) {
      model::SampleUse use;
      use.file = r.info();
      m.sample_uses.push_back(use);
    }
    resolve_samples(m, t.roots);
    EXPECT_EQ(walks, c.walks);
    ASSERT_TRUE(m.sample_uses.back().resolution);
    EXPECT_TRUE(m.sample_uses.back().resolution->exists);
    EXPECT_EQ(m.sample_uses.back().resolution->method, c.last);
  }
}

TEST(Resolve, CloudPlaceholdersAreFoundButMarked) {
  SampleTree t;
  HookScope hooks({.fail = {},
                   .adjust = [&](const fs::path& p, platform::fs::Metadata& m) {
                     if (p == t.snare) m.flags |= platform::fs::kFlagDataless;
                   },
                   .xattr = {}});
  auto r = resolve_one(Ref{t.snare.string()}.info(), t.roots, nullptr);
  EXPECT_TRUE(r.exists);
  EXPECT_TRUE(r.cloud_placeholder);
  EXPECT_EQ(r.method, ResolveMethod::absolute);
  r = resolve_one(Ref{t.kick.string()}.info(), t.roots, nullptr);
  EXPECT_TRUE(r.exists);
  EXPECT_FALSE(r.cloud_placeholder);
}

TEST(Resolve, SamplesOfAProject) {
  SampleTree t;
  model::ProjectModel m;
  for (const Ref& r : {Ref{std::nullopt, std::nullopt, "Kick.wav"}, Ref{std::nullopt, std::nullopt, "Kick.wav"},
                       Ref{"/gone/None.wav"}}) {
    model::SampleUse use;
    use.file = r.info();
    use.resolution = unresolved("stale");
    m.sample_uses.push_back(use);
  }
  resolve_samples(m, t.roots);
  EXPECT_EQ(m.sample_uses[0].resolution, found(t.kick, ResolveMethod::name_search));
  EXPECT_EQ(m.sample_uses[1].resolution, found(t.kick, ResolveMethod::name_search));
  EXPECT_EQ(m.sample_uses[2].resolution, unresolved("/gone/None.wav"));

  // A project without a "Samples" folder gets no name search.
  ResolveRoots bare = t.roots;
  bare.project_dir = t.tmp.mkdir("Bare Project");
  resolve_samples(m, bare);
  EXPECT_EQ(m.sample_uses[0].resolution, unresolved(std::nullopt));
}

namespace {

device_params::ParamPrint print_of(const char* gain) {
  device_params::ParamPrint p;
  p.observe("Gain/Manual", gain);
  p.finish();
  return p;
}

// Live's content, a User Library holding pack content, packs and loose folders.
struct PresetTree {
  TempDir tmp;
  fs::path core = tmp.mkdir("Live.app/Contents/App-Resources/Core Library");
  fs::path builtin = tmp.mkdir("Live.app/Contents/App-Resources/Builtin");
  fs::path user = tmp.mkdir("User Library");
  fs::path drum_booth = tmp.mkdir("Packs/Drum Booth");
  fs::path dup1 = tmp.mkdir("Packs/Dup One");
  fs::path dup2 = tmp.mkdir("Packs/Dup Two");

  fs::path mine = tmp.write("User Library/Presets/Mine.adg", "");
  fs::path from_pack = tmp.write("User Library/Imported/Stuff/Presets/FromPack.adg", "");
  fs::path bass = tmp.write("Packs/Drum Booth/Presets/bass.adg", "");
  fs::path dup = tmp.write("Packs/Dup Two/Presets/d.adg", "");
  fs::path factory = tmp.write("Live.app/Contents/App-Resources/Core Library/Presets/F.adv", "");
  fs::path builtin_preset = tmp.write("Live.app/Contents/App-Resources/Builtin/Presets/B.adv", "");
  fs::path loose = tmp.write("Elsewhere/Loose.adg", "");
  fs::path loose_pack = tmp.write("Downloads/Some Pack/Presets/LP.adg", "");
  fs::path other_live = tmp.write("Other Live.app/Contents/App-Resources/Core Library/X.adv", "");

  ResolveRoots roots;
  PresetIndex index;

  PresetTree() {
    tmp.mkdir("Live.app/Contents/App-Resources/Core Library/Devices/Instruments/Operator");
    tmp.mkdir("Live.app/Contents/App-Resources/Core Library/Devices/Audio Effects/Eq Eight");
    testing_support::XmlWriter w;
    w.open("Ableton").open("Operator").manual("Gain", "1").close_all();
    testing_support::write_gzip(core / "Defaults/Instruments/Operator.adv", w.str());
    tmp.write("User Library/Imported/Stuff/Ableton Folder Info/Properties.cfg", "String PackUniqueID = \"a.b/stuff\";\n");
    tmp.write("Downloads/Some Pack/Ableton Folder Info/Properties.cfg", "String PackUniqueID = \"a.b/some\";\n");

    roots.project_dir = tmp.mkdir("Song Project");
    roots.user_library = user;
    roots.core_library = core;
    roots.builtin = builtin;
    roots.live = LiveRoots::build(core, builtin, user,
                                  {{drum_booth, "Drum Booth"}, {dup1, "Dup"}, {dup2, "Dup"}, {tmp / "Packs/Unnamed", std::nullopt}});
    index = PresetIndex::build(roots);
  }
};

model::Device device(const char* cls, std::optional<Ref> ref, bool default_ref = false,
                     std::optional<device_params::ParamPrint> print = std::nullopt) {
  model::Device d;
  d.class_name = cls;
  d.param_print = std::move(print);
  if (ref) {
    d.preset_ref.emplace();
    d.preset_ref->file = ref->info();
    d.preset_ref->is_default_ref = default_ref;
    if (default_ref) d.preset_ref->device_id = "device:ableton:instr:Operator";
  }
  return d;
}

PresetResolution resolved(const fs::path& p) { return {PresetResolution::Resolved{p.string()}}; }

}  // namespace

TEST(Resolve, PresetsResolutionSourceAndVerdict) {
  PresetTree t;
  const std::string away = kAwayRoot + "/Presets/Lost.adg";
  struct Case {
    const char* what;
    model::Device device;
    std::optional<PresetResolution> resolution;
    std::optional<std::string> source;
    std::uint8_t modified;
  };
  const PresetResolution default_with_id{PresetResolution::Default{"device:ableton:instr:Operator"}};
  const PresetResolution default_no_id{PresetResolution::Default{std::nullopt}};
  const Case cases[] = {
      {"default ref, unchanged", device("Operator", Ref{"/whatever.adv"}, true, print_of("1.0")), default_with_id, std::nullopt, 0},
      {"default ref, changed", device("Operator", Ref{}, true, print_of("0.5")), default_with_id, std::nullopt, 1},
      {"default ref, no print", device("Operator", Ref{}, true), default_with_id, std::nullopt, 2},
      {"default ref, no factory default", device("Eq8", Ref{}, true, print_of("1")), default_with_id, std::nullopt, 2},
      {"device default by name", device("Operator", Ref{"/x/Operator Default.adv"}, false, print_of("1")), default_no_id, std::nullopt, 0},
      {"no such device folder", device("Operator", Ref{std::nullopt, std::nullopt, "My Pad Default.adg"}),
       PresetResolution{PresetResolution::Unresolved{std::nullopt, Absence{}}}, "unknown", 2},
      {"index, case folded", device("Simpler", Ref{"/old/Bass.ADG", std::nullopt, "Bass.ADG"}), resolved(t.bass), "pack", 2},
      {"user", device("Simpler", Ref{t.mine.string()}), resolved(t.mine), "user", 2},
      {"pack content in the user library", device("Simpler", Ref{t.from_pack.string()}), resolved(t.from_pack), "pack", 2},
      {"core library", device("Simpler", Ref{t.factory.string()}), resolved(t.factory), "factory", 2},
      {"builtin", device("Simpler", Ref{std::nullopt, "Presets/B.adv", {}, {}, 7}), resolved(t.builtin_preset), "factory", 2},
      {"elsewhere", device("Simpler", Ref{t.loose.string()}), resolved(t.loose), "other", 2},
      {"another Live", device("Simpler", Ref{t.other_live.string()}), resolved(t.other_live), "other", 2},
      {"loose pack", device("Simpler", Ref{t.loose_pack.string()}), resolved(t.loose_pack), "pack", 2},
      {"named packs in order", device("Simpler", Ref{std::nullopt, "Presets/d.adg", "zz.adg", "Dup", 0}), resolved(t.dup), "pack", 2},
      {"drive away", device("Simpler", Ref{away, std::nullopt, "Lost.adg"}),
       PresetResolution{PresetResolution::Unresolved{away, Absence{AbsenceKind::volume_not_connected, kAway}}}, "unknown", 2},
      {"no preset", device("Operator", std::nullopt, false, print_of("0")), std::nullopt, std::nullopt, 2},
  };
  model::ProjectModel m;
  for (const auto& c : cases) m.devices.push_back(c.device);
  resolve_presets(m, t.roots, &t.index);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const auto& d = m.devices[i];
    if (!c.resolution) {
      EXPECT_EQ(d, c.device) << c.what;
      continue;
    }
    ASSERT_TRUE(d.preset_ref) << c.what;
    EXPECT_EQ(d.preset_ref->resolution, c.resolution) << c.what;
    EXPECT_EQ(d.preset_ref->source, c.source) << c.what;
    EXPECT_EQ(d.preset_ref->modified, c.modified) << c.what;
  }
}

TEST(Resolve, PresetsWithoutAnIndexAndAfterChanges) {
  PresetTree t;
  model::ProjectModel m;
  m.devices.push_back(device("Operator", Ref{}, true, print_of("1")));
  m.devices.push_back(device("Operator", Ref{std::nullopt, std::nullopt, "Operator Default.adv"}, false, print_of("1")));
  m.devices.push_back(device("Simpler", Ref{"/old/Bass.ADG", std::nullopt, "Bass.ADG"}));
  m.devices.push_back(device("Simpler", Ref{t.mine.string()}));

  resolve_presets(m, t.roots, nullptr);
  EXPECT_EQ(m.devices[0].preset_ref->modified, 2);  // no verdict without an index
  EXPECT_EQ(m.devices[1].preset_ref->resolution, (PresetResolution{PresetResolution::Default{}}));
  EXPECT_EQ(m.devices[1].preset_ref->modified, 2);
  EXPECT_EQ(m.devices[2].preset_ref->resolution, (PresetResolution{PresetResolution::Unresolved{"/old/Bass.ADG", Absence{}}}));
  EXPECT_EQ(m.devices[3].preset_ref->source, "user");

  // A file removed after the index was built is still found through it.
  fs::remove(t.bass);
  resolve_presets(m, t.roots, &t.index);
  EXPECT_EQ(m.devices[2].preset_ref->resolution, resolved(t.bass));
  EXPECT_EQ(m.devices[2].preset_ref->source, "pack");
}

TEST(Resolve, SourceLabels) {
  PresetTree t;
  OriginMemo memo;
  EXPECT_EQ(source_for_memo(std::nullopt, t.roots, memo), "unknown");
  EXPECT_EQ(source_for_memo(t.bass, t.roots, memo), "pack");  // a pack root needs no pack file
  EXPECT_TRUE(memo.empty());
  EXPECT_EQ(source_for_memo(t.mine, t.roots, memo), "user");
  EXPECT_EQ(source_for_memo(t.tmp / "User Library/./Imported/Stuff/../Stuff/Presets/FromPack.adg", t.roots, memo), "pack");
  EXPECT_EQ(source_for_memo(t.tmp / "nowhere/x.adg", t.roots, memo), "other");
  // A link into the Core Library is labelled by where it leads.
  fs::create_symlink(t.factory, t.tmp / "Elsewhere/link.adv");
  EXPECT_EQ(source_for_memo(t.tmp / "Elsewhere/link.adv", t.roots, memo), "factory");
}

TEST(Resolve, SharedIndexAcrossThreads) {
  PresetTree t;
  model::ProjectModel m;
  m.devices.push_back(device("Operator", Ref{}, true, print_of("1")));
  m.devices.push_back(device("Simpler", Ref{"/old/Bass.ADG", std::nullopt, "Bass.ADG"}));
  m.devices.push_back(device("Simpler", Ref{t.loose_pack.string()}));
  model::SampleUse use;
  use.file = Ref{t.mine.string()}.info();
  m.sample_uses.push_back(use);

  model::ProjectModel want = m;
  resolve_samples(want, t.roots);
  resolve_presets(want, t.roots, &t.index);

  const PresetIndex& shared = t.index;
  std::vector<model::ProjectModel> got(8, m);
  std::vector<std::thread> workers;
  for (auto& model : got)
    workers.emplace_back([&, roots = t.roots] {
      for (int i = 0; i < 5; ++i) {
        resolve_samples(model, roots);
        resolve_presets(model, roots, &shared);
      }
    });
  for (auto& w : workers) w.join();
  for (const auto& model : got) EXPECT_EQ(model, want);
}

TEST(Resolve, ClassificationIsTheSameWhenFoldersAreShared) {
  SampleTree t;
  fs::create_directory_symlink(kAwayRoot + "/Samples", t.tmp / "Linked Samples");
  fs::create_symlink(kAwayRoot + "/Samples/x.wav", t.project / "Samples/Dangling.wav");
  const std::vector<std::string> paths = {
      kAwayRoot + "/Song/a.wav",
      kAwayRoot + "/Song/b.wav",
      (t.tmp / "Linked Samples/Drums/a.wav").string(),
      (t.tmp / "Linked Samples/Drums/b.wav").string(),
      (t.project / "Samples/Dangling.wav").string(),
      (t.project / "Samples/gone-a.wav").string(),
      (t.project / "Samples/gone-b.wav").string(),
      (t.project / "Samples/Gone Folder/a.wav").string(),
      (t.project / "Samples/Gone Folder/b.wav").string(),
      (t.project / "Samples/Dangling.wav/a.wav").string(),
      "/Volumes",
      kAwayRoot,
      kAwayRoot + "/..",
      // Texts a folder and a name are cut from as a path object cuts them.
      kAwayRoot + "//Song//c.wav",
      kAwayRoot + "/Song/",
      "/gone-at-the-root.wav",
      "Song/relative.wav",
  };
  model::ProjectModel m;
  for (const auto& p : paths) {
    model::SampleUse use;
    use.file = Ref{p, std::nullopt, "none.wav"}.info();
    m.sample_uses.push_back(use);
  }
  resolve_samples(m, t.roots);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    ASSERT_TRUE(m.sample_uses[i].resolution);
    EXPECT_EQ(m.sample_uses[i].resolution->absence, resolve_one(m.sample_uses[i].file, t.roots, nullptr).absence) << paths[i];
  }
  EXPECT_EQ(m.sample_uses[1].resolution->absence, (Absence{AbsenceKind::volume_not_connected, kAway}));
  EXPECT_EQ(m.sample_uses[3].resolution->absence, (Absence{AbsenceKind::volume_not_connected, kAway}));
  EXPECT_EQ(m.sample_uses[4].resolution->absence, (Absence{AbsenceKind::volume_not_connected, kAway}));
  EXPECT_EQ(m.sample_uses[6].resolution->absence, Absence{});
}

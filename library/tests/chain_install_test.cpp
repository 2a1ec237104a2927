// Rack installation: the install target and its folders, file stems, the
// ordered refusals, namesakes, racing installs, replacing only unchanged
// files, and system failures injected where a root-run CI cannot cause them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <latch>
#include <set>
#include <thread>

#include "library/installs/chain_install.hpp"
#include "library/installs/chains.hpp"
#include "platform/fs_write.hpp"
#include "testing/fs_hooks.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/preset_file_builder.hpp"
#include "testing/temp_dir.hpp"

namespace library::chain_install {
// Readable failure messages.
void PrintTo(const InstallError& e, std::ostream* os) { *os << static_cast<int>(e.kind) << " " << e.message(); }
}  // namespace library::chain_install

namespace {

namespace ci = library::chain_install;
namespace fs = std::filesystem;
using als_core::preset_file::RackKind;
using Kind = ci::InstallError::Kind;
using platform::fs::Op;
using testing_support::fail_where;
using testing_support::FsHookScope;
using testing_support::read_file;
using testing_support::TempDir;

// The label goes into an XML comment inside the gzipped preset, so racks with different labels
// differ in their bytes and a test can tell whose content ended up in a file. Calling again with
// the same label rebuilds the expected bytes.
std::string rack_bytes(std::string_view label) {
  return testing_support::gzip(testing_support::presets::live_preset("AudioEffectGroupDevice",
                                                                      "\t\t<!-- " + std::string(label) + " -->\n"));
}

// Lists one folder without its subfolders. A set is used because directory iteration has no fixed
// order. The folder must exist, or the iterator throws.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// Searches all levels below the folder, so a temporary file left in a destination deep under the
// root is found from the root. A missing folder throws, so callers check for it where it may be
// gone.
bool any_temporary_in(const fs::path& folder) {
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().filename().string().starts_with(".tmp")) return true;
  return false;
}

// Members are built in the order they are declared, so `dir` has to come first: root and source
// are created inside it. `dest` is just a path; its folders do not exist until an install makes
// them.
struct Install : ::testing::Test {
  TempDir dir;
  fs::path root = dir.mkdir("User Library");
  fs::path dest = root / "Presets/Audio Effects/Audio Effect Rack/Quorvelle";
  fs::path source = dir.write("in/Glue.adg", rack_bytes("glue"));

  // Keeps root and destination fixed, and an empty `from` means the shared Glue rack.
  ci::InstallResult<ci::InstalledChain> install(const std::string& name, const fs::path& from = {}) {
    return ci::install_into_folder(from.empty() ? source : from, root, dest, name);
  }
  // Puts both outcomes into one string, so a table row can expect either a refusal or a success.
  // The "installed " prefix keeps a file name from passing for an error text.
  static std::string error_of(const ci::InstallResult<ci::InstalledChain>& r) {
    return r ? "installed " + r->file_name : r.error().message();
  }
};

// The last path part is taken, with either slash as separator, then spaces are trimmed and one
// ".adg" is removed. "Glue .adg " shows why trimming happens again afterwards: it becomes "Glue
// .adg", then "Glue ", then "Glue". A name with nothing left is refused and no substitute is made
// up.
TEST(ChainInstallNames, SafeStem) {
  struct Case {
    std::string name;
    std::string stem;  // empty: NeedsName
  };
  // The no-break and em spaces are trimmed like ordinary ones. The name with a zero byte is built
  // with its length of 8, since a plain literal would end at that byte.
  const std::vector<Case> cases = {
      {"Glue", "Glue"},
      {"  Glue Comp  ", "Glue Comp"},
      {"Glue.adg", "Glue"},
      {"Glue.adg.adg", "Glue.adg"},
      {"Glue.ADG", "Glue.ADG"},  // only the lower-case ending is the extension
      {"Glue .adg ", "Glue"},
      {"/Users/me/Racks/Lead.adg", "Lead"},
      {"C:\\Racks\\Pad.adg", "Pad"},
      {"../../etc/passwd", "passwd"},
      {"..Hidden", "Hidden"},
      {". .x", ".x"},  // dots go only while they lead
      {"\u00a0Wide\u2003", "Wide"},
      {std::string("Nul\0Byte", 8), "NulByte"},
      {"", ""},
      {"   ", ""},
      {"...", ""},
      {".adg", ""},
      {" .. .adg", ""},
      {"Racks/", ""},
      {"..", ""},
  };
  for (const auto& c : cases) {
    const auto r = ci::safe_stem(c.name);
    if (c.stem.empty()) {
      ASSERT_FALSE(r) << c.name << " gave " << *r;
      EXPECT_EQ(r.error().kind, Kind::NeedsName) << c.name;
      EXPECT_EQ(r.error().message(), "A rack needs a name.");
    } else {
      // On an unexpected refusal the comparison prints "NeedsName" beside the wanted stem, where
      // reading the value directly would be invalid.
      EXPECT_EQ(r.value_or("NeedsName"), c.stem) << c.name;
    }
  }
}

TEST(ChainInstallTarget, DefaultTargetAndDestinations) {
  TempDir home;
  // The default target is looked up below HOME, so pointing that at a temporary folder keeps the
  // machine's own library out of the result.
  testing_support::ScopedEnv env("HOME", home.path().string());
  // Asked before the folder is made: without an existing library there is no default, and none is
  // created.
  EXPECT_EQ(ci::default_install_target(), std::nullopt);
  const auto user_library = home.mkdir("Music/Ableton/User Library");
  const auto target = ci::default_install_target();
  ASSERT_EQ(target, (ci::InstallTarget{user_library, "Quorvelle"}));
  EXPECT_EQ(ci::install_destination(*target, RackKind::AudioEffect),
            user_library / "Presets" / "Audio Effects" / "Audio Effect Rack" / "Quorvelle");

  const fs::path r = "/lib";
  struct Case {
    std::optional<std::string> subfolder;
    RackKind kind;
    fs::path want;
  };
  // Instrument and drum racks share one parent folder but not the last one. A subfolder of nothing
  // but whitespace, the ideographic space included, counts as none, while "  Mine  " keeps its
  // spaces because it is used as given.
  const std::vector<Case> cases = {
      {"Mine", RackKind::Instrument, r / "Presets" / "Instruments" / "Instrument Rack" / "Mine"},
      {"Mine", RackKind::Drum, r / "Presets" / "Instruments" / "Drum Rack" / "Mine"},
      {"Mine", RackKind::MidiEffect, r / "Presets" / "MIDI Effects" / "MIDI Effect Rack" / "Mine"},
      {std::nullopt, RackKind::AudioEffect, r / "Presets" / "Audio Effects" / "Audio Effect Rack"},
      {"", RackKind::AudioEffect, r / "Presets" / "Audio Effects" / "Audio Effect Rack"},
      {"   ", RackKind::AudioEffect, r / "Presets" / "Audio Effects" / "Audio Effect Rack"},
      {"\t\u3000", RackKind::Drum, r / "Presets" / "Instruments" / "Drum Rack"},
      {"  Mine  ", RackKind::AudioEffect, r / "Presets" / "Audio Effects" / "Audio Effect Rack" / "  Mine  "},
  };
  for (const auto& c : cases) {
    const auto got = ci::install_destination({r, c.subfolder}, c.kind);
    EXPECT_EQ(got, c.want) << c.subfolder.value_or("(none)");
    // One path segment per part, never a single segment holding a "/".
    EXPECT_EQ(std::distance(got.begin(), got.end()), std::distance(c.want.begin(), c.want.end()));
  }
}

// Many rows break several rules at once, and the expected text shows which check comes first: the
// root, then the destination's place below it, then application and Pack folders, then the source,
// and the name last. Changing that order changes the message a user gets.
TEST_F(Install, ChecksInOrder) {
  const auto plain = dir.write("in/Plain.adg", "<Ableton/>");
  // A gzip file starts with the two bytes 1f 8b. This one ends after the first, so the check has
  // to cope with a file shorter than the signature.
  const auto short_file = dir.write("in/Short.adg", "\x1f");
  // The content is a valid rack, so only the file's extension can be the reason for the refusal.
  const auto wrong_ext = dir.write("in/Glue.adg.txt", rack_bytes("txt"));
  const auto upper = dir.write("in/UPPER.ADG", rack_bytes("upper"));
  const auto folder_rack = dir.mkdir("in/Folder.adg");
  const auto placeholder = dir.write("in/Cloud.adg", rack_bytes("cloud"));
  fs::create_symlink(source, dir / "in/Link.adg");
  // The PackUniqueID entry in this file is what makes the folder a Pack. The destination tried
  // below lies several levels deeper and does not exist yet, so the check has to look upwards
  // through the parents.
  dir.write("User Library/Packs/Synth Pack/Ableton Folder Info/Properties.cfg",
            "Ableton#04I\n\nFolderConfigData\n{\n  String PackUniqueID = \"www.example.com:synthpack\";\n"
            "  String PackDisplayName = \"Synth Pack\";\n}\n");
  dir.mkdir("User Library/Packs/Synth Pack/Presets");
  const auto not_a_folder = dir.write("file-root", "x");

  platform::fs::Hooks h;
  // Adds the flag of a cloud file whose content is not on the disk, a state a test cannot easily
  // create. The bytes are a valid rack, so the refusal comes from the flag alone.
  h.adjust = [&](const fs::path& p, platform::fs::Metadata& m) {
    if (p == placeholder) m.flags |= platform::fs::kFlagDataless;
  };
  FsHookScope hooks(std::move(h));

  struct Case {
    std::string what;
    fs::path root, dest, source;
    std::string name;
    std::string expect;  // the error's text, or "installed" and the file name
  };
  const fs::path missing_root = dir / "No Library";
  // Dots are judged by path part and not by where they lead: "Presets/.." stays inside the root
  // and is refused all the same. "User Library Other" begins with the root's text, so a plain
  // prefix comparison would wrongly let it in.
  const std::vector<Case> cases = {
      {"no root before anything else", "", dir / "x/../..", plain, "",
       "No install folder is set yet. Choose one first."},
      {"missing root", missing_root, missing_root / "..", plain, "", "“No Library” isn't a folder."},
      {"root is a file", not_a_folder, not_a_folder / "x", source, "Glue", "“file-root” isn't a folder."},
      {"climbs out with ..", root, root / "Presets/../../Elsewhere.app", plain, "",
       "That folder isn't inside the folder installs go to."},
      {"ends in ..", root, root / "Presets/..", source, "Glue", "That folder isn't inside the folder installs go to."},
      {"a . component", root, root / "./Presets", source, "Glue", "That folder isn't inside the folder installs go to."},
      {"beside the root", root, dir / "User Library Other", source, "Glue",
       "That folder isn't inside the folder installs go to."},
      {"an .app component", root, root / "Live 12.app/Packs/Synth Pack/Presets", plain, "",
       "That folder is inside a Live application. Quorvelle never writes there."},
      {"a Pack folder", root, root / "Packs/Synth Pack/Presets/New/Deeper", plain, "",
       "That folder belongs to a Pack. Quorvelle only writes to your own library."},
      {"a plain file named .adg", root, dest, plain, "", "“Plain.adg” isn't a readable .adg rack."},
      {"one byte", root, dest, short_file, "Glue", "“Short.adg” isn't a readable .adg rack."},
      {"another extension", root, dest, wrong_ext, "Glue", "“Glue.adg.txt” isn't a readable .adg rack."},
      {"a folder", root, dest, folder_rack, "Glue", "“Folder.adg” isn't a readable .adg rack."},
      {"a cloud placeholder", root, dest, placeholder, "Glue", "“Cloud.adg” isn't a readable .adg rack."},
      {"missing source", root, dest, dir / "in/Gone.adg", "Glue", "“Gone.adg” isn't a readable .adg rack."},
      {"no name", root, dest, source, " .adg", "A rack needs a name."},
      {"capital extension", root, dest, upper, "Upper.ADG", "installed Upper.ADG.adg"},
      {"through a link", root, dest, dir / "in/Link.adg", "Linked", "installed Linked.adg"},
      {"the root itself", root, root, source, "At Root", "installed At Root.adg"},
  };
  for (const auto& c : cases) {
    const auto r = ci::install_into_folder(c.source, c.root, c.dest, c.name);
    EXPECT_EQ(error_of(r), c.expect) << c.what;
  }
  // Refusals create nothing.
  EXPECT_FALSE(fs::exists(missing_root));
  EXPECT_FALSE(fs::exists(root / "Packs/Synth Pack/Presets/New"));
  EXPECT_FALSE(fs::exists(root / "Live 12.app"));
  // A capital ".ADG" is accepted as the source's extension but is not stripped from the requested
  // name, so ".adg" is added behind it.
  EXPECT_EQ(read_file(dest / "Upper.ADG.adg"), rack_bytes("upper"));
  // A linked source is followed and its content copied; what gets installed is a regular file.
  EXPECT_FALSE(fs::is_symlink(dest / "Linked.adg"));
  EXPECT_EQ(read_file(dest / "Linked.adg"), rack_bytes("glue"));
  // The path-carrying kinds keep the whole path text for the caller.
  const auto r = ci::install_into_folder(plain, root, dest, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (ci::InstallError{Kind::NotARack, plain.string(), {}}));
}

// Each round puts a link at one level of the destination, the root included. The install must stop
// there, name the link in its message and leave the folder behind it empty.
TEST_F(Install, NeverWritesThroughALinkBelowTheRoot) {
  struct Case {
    std::string what;
    fs::path link;  // made a link to an outside folder before the install
    std::string expect;
  };
  const fs::path outside = dir / "Outside";
  const std::vector<Case> cases = {
      {"a category folder", root / "Presets/Audio Effects", (root / "Presets/Audio Effects").string()},
      {"the rack kind's folder", root / "Presets/Audio Effects/Audio Effect Rack",
       (root / "Presets/Audio Effects/Audio Effect Rack").string()},
      {"the subfolder itself", dest, dest.string()},
      // The chosen folder itself, swapped for a link after it was chosen.
      {"the install folder", root, root.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing a symlink this way deletes the link and not its target, which matters because the
    // last case turns the root itself into one. Both sides are cleared so that no round sees what
    // an earlier one left.
    fs::remove_all(root);
    fs::remove_all(outside);
    fs::create_directories(outside);
    // Makes only the parents, so the link takes the very place where the install would otherwise
    // create or enter a folder.
    fs::create_directories(c.link.parent_path());
    fs::create_symlink(outside, c.link);
    EXPECT_EQ(error_of(install("Tape Crush")), c.expect + " is a link — Quorvelle does not write through it.");
    // An empty folder also rules out a temporary file or subfolder made through the link before
    // the refusal.
    EXPECT_TRUE(fs::is_empty(outside));
  }
  // Links above the chosen folder are the producer's own layout: followed.
  fs::remove_all(root);
  fs::remove_all(outside);
  fs::create_directories(outside / "User Library");
  const fs::path above = dir / "Above";
  // Here the link is the parent and "User Library" behind it is a real folder, so the rule for
  // links at or below the root does not apply.
  fs::create_symlink(outside, above);
  auto through_parent = ci::install_into_folder(source, above / "User Library",
                                                above / "User Library/Presets/Audio Effects/Audio Effect Rack",
                                                "Tape Crush");
  ASSERT_TRUE(through_parent) << through_parent.error().message();
  EXPECT_TRUE(fs::exists(outside / "User Library/Presets/Audio Effects/Audio Effect Rack/Tape Crush.adg"));
}

// The three names all reduce to the stem "Glue", so later installs get a number, starting at 2,
// and earlier files stay as they are.
TEST_F(Install, NamesakesAndPrivateFiles) {
  std::vector<std::string> names;
  for (const char* n : {"Glue", "Glue.adg", "/elsewhere/Glue.adg"}) {
    // The sources are called 0.adg, 1.adg and 2.adg, which shows that the installed name comes
    // from the request and not from the source file.
    auto r = install(n, dir.write(std::string("in/") + std::to_string(names.size()) + ".adg", rack_bytes(n)));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->path, dest / r->file_name);
    EXPECT_EQ(read_file(r->path), rack_bytes(n));
    // Only the owner may read and write the file, whatever the source's permissions were.
    EXPECT_EQ(fs::status(r->path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    names.push_back(r->file_name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Glue.adg", "Glue 2.adg", "Glue 3.adg"}));
  EXPECT_TRUE(fs::is_directory(dest));  // made with its parents

  // Fills the numbers 4 to 99 beside the three racks already there: "Glue" plus 2 to 99 makes 99
  // files, so the next install finds no free name and has to fail without writing.
  for (int n = 4; n <= platform::fs::kNamesakeLimit; ++n) dir.write(dest / ("Glue " + std::to_string(n) + ".adg"), "");
  const auto full = install("Glue");
  EXPECT_EQ(error_of(full), "Quorvelle couldn't find an unused name for this rack. 99 files already use it.");
  EXPECT_EQ(names_in(dest).size(), 99u);
  EXPECT_FALSE(any_temporary_in(root));
  EXPECT_EQ(read_file(dest / "Glue.adg"), rack_bytes("Glue"));
}

// Eight threads ask for one name at the same moment. Claiming a name must be a single step: if an
// install first looked for a free name and then wrote it, two threads could pick the same one and
// lose a rack.
TEST_F(Install, RacingInstallsNeverReplaceEachOther) {
  constexpr int kRacers = 8;
  std::vector<fs::path> sources;
  for (int i = 0; i < kRacers; ++i) sources.push_back(dir.write("in/r" + std::to_string(i) + ".adg", rack_bytes(std::to_string(i))));
  // Makes the folder beforehand, so the threads compete for the name alone.
  fs::create_directories(dest);
  // Each thread writes only its own slot, so no lock is needed. The slots start as errors, so one
  // that was not filled would fail the checks.
  std::vector<ci::InstallResult<ci::InstalledChain>> results(kRacers, std::unexpected(ci::InstallError{}));
  std::latch start(kRacers);
  {
    // The threads join when this vector goes out of scope, so the results are complete before they
    // are read below.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kRacers; ++i)
      threads.emplace_back([&, i] {
        // Holds each thread until all eight have arrived, which makes the installs overlap instead
        // of running one after another.
        start.arrive_and_wait();
        results[i] = install("Same", sources[i]);
      });
  }
  std::set<std::string> names;
  for (int i = 0; i < kRacers; ++i) {
    ASSERT_TRUE(results[i]) << results[i].error().message();
    names.insert(results[i]->file_name);
    // Reading the file after all threads have ended shows that no later install wrote over an
    // earlier one.
    EXPECT_EQ(read_file(results[i]->path), rack_bytes(std::to_string(i)));
  }
  std::set<std::string> want = {"Same.adg"};
  for (int n = 2; n <= kRacers; ++n) want.insert("Same " + std::to_string(n) + ".adg");
  EXPECT_EQ(names, want);
  // Eight racers give "Same" and 2 to 8 with no gap, and the exact match also rules out leftover
  // temporary files.
  EXPECT_EQ(names_in(dest), want);
}

TEST_F(Install, ReplaceOnlyWhatIsUnchanged) {
  const auto next = dir.write("in/Glue v2.adg", rack_bytes("glue v2"));
  // Brings back the first state for each case. The folder is removed first, since otherwise the
  // new install would be named "Glue 2.adg".
  auto fresh = [&] {
    fs::remove_all(dest);
    auto r = install("Glue");
    EXPECT_TRUE(r);
    return r ? r->path : fs::path();
  };
  // Installing copies the bytes as they are, so the source's digest is also that of the installed
  // file and stands for what was written.
  const auto sha = *library::chains::sha256_of_file(source);

  // Unchanged: replaced whole, still private, no temporary left.
  auto installed = fresh();
  ::chmod(installed.c_str(), 0644);  // the bits are not part of "unchanged"
  ASSERT_TRUE(ci::replace_unchanged(next, installed, sha));
  EXPECT_EQ(read_file(installed), rack_bytes("glue v2"));
  // The mode was 0644 before, so the replacement sets its own permissions and does not take over
  // the old ones.
  EXPECT_EQ(fs::status(installed).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(names_in(dest), std::set<std::string>{"Glue.adg"});

  struct Case {
    std::string what;
    std::function<void(const fs::path&)> change;
    fs::path source;
    std::string expect;
    std::string left;  // what the installed path holds afterwards; empty: nothing there
  };
  const auto other = dir.write("elsewhere/Glue.adg", rack_bytes("glue"));
  const auto plain = dir.write("in/Plain.adg", "plain");
  // A link to the same bytes would pass a digest check, so the link itself has to be noticed. In
  // all the refused cases, what is at the path stays as the change left it.
  const std::vector<Case> cases = {
      {"edited", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "!"; }, next,
       "“Glue.adg” has changed since Quorvelle wrote it, so Quorvelle leaves it alone.", rack_bytes("glue") + "!"},
      {"replaced by a link to the same bytes",
       [&](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink(other, p);
       },
       next, "“Glue.adg” has changed since Quorvelle wrote it, so Quorvelle leaves it alone.", rack_bytes("glue")},
      {"removed", [](const fs::path& p) { fs::remove(p); }, next, "“Glue.adg” isn't there anymore.", ""},
      {"folder removed", [&](const fs::path&) { fs::remove_all(dest); }, next, "“Glue.adg” isn't there anymore.", ""},
      {"source not a rack", [](const fs::path&) {}, plain, "“Plain.adg” isn't a readable .adg rack.",
       rack_bytes("glue")},
  };
  for (const auto& c : cases) {
    installed = fresh();
    c.change(installed);
    const auto r = ci::replace_unchanged(c.source, installed, sha);
    EXPECT_EQ(r ? "replaced" : r.error().message(), c.expect) << c.what;
    if (c.left.empty()) {
      // Looks at the entry itself, because a plain exists() follows links and would report a
      // dangling one as nothing there.
      EXPECT_FALSE(fs::exists(fs::symlink_status(installed))) << c.what;
    } else {
      EXPECT_EQ(read_file(installed), c.left) << c.what;
    }
    if (c.what.starts_with("replaced by a link")) {
      EXPECT_TRUE(fs::is_symlink(installed));
    }
    if (fs::exists(dest)) {
      EXPECT_FALSE(any_temporary_in(dest)) << c.what;
    }
  }
  installed = fresh();
  // The file is untouched this time but the digest is not its own. The caller's digest decides, so
  // a mismatch counts as changed and nothing is written.
  const auto wrong_digest = ci::replace_unchanged(next, installed, std::string(64, '0'));
  ASSERT_FALSE(wrong_digest);
  EXPECT_EQ(wrong_digest.error().kind, Kind::Changed);
  EXPECT_EQ(read_file(installed), rack_bytes("glue"));
}

// A hook makes one file operation fail in each round. The error must have the right kind and path,
// the rack installed at the start must keep its bytes, and no temporary file may stay behind.
TEST_F(Install, SystemFailures) {
  const auto installed = *install("Glue");
  const auto sha = *library::chains::sha256_of_file(installed.path);
  const auto next = dir.write("in/Next.adg", rack_bytes("next"));
  const fs::path fresh_dest = root / "Presets/Instruments/Drum Rack/Quorvelle";
  // Matches by parent folder, because the name of the temporary file is not known in advance.
  const auto in_folder = [](const fs::path& folder) {
    return [folder](const fs::path& p) { return p.parent_path() == folder; };
  };
  const auto is = [](const fs::path& target) { return [target](const fs::path& p) { return p == target; }; };

  struct Case {
    std::string what;
    Op op;
    int err;
    std::function<bool(const fs::path&)> where;
    bool replace;  // replace_unchanged on the installed rack, or a new install into fresh_dest
    ci::InstallError expect;
  };
  const auto eio = platform::fs::errno_code(EIO);
  // A refused permission or a read-only disk becomes NotWritable, without a system code; EIO
  // becomes Io and carries it. Failed writes name the folder, failed renames the final file. A
  // folder that cannot be made names the root, and a source that cannot be examined is reported as
  // not a rack.
  const std::vector<Case> cases = {
      {"folder not made", Op::MakeDir, EACCES, is(root / "Presets/Instruments"), false,
       {Kind::NotWritable, root.string(), {}}},
      {"temporary refused", Op::OpenWrite, EACCES, in_folder(fresh_dest), false,
       {Kind::NotWritable, fresh_dest.string(), {}}},
      {"write fails", Op::Write, EIO, in_folder(fresh_dest), false, {Kind::Io, fresh_dest.string(), eio}},
      {"name fails", Op::Rename, EIO, is(fresh_dest / "Glue.adg"), false,
       {Kind::Io, (fresh_dest / "Glue.adg").string(), eio}},
      {"replacement temporary refused", Op::OpenWrite, EROFS, in_folder(dest), true,
       {Kind::NotWritable, dest.string(), {}}},
      {"replacement write fails", Op::Write, EIO, in_folder(dest), true, {Kind::Io, dest.string(), eio}},
      {"replacement rename fails", Op::Rename, EIO, is(installed.path), true,
       {Kind::Io, installed.path.string(), eio}},
      {"installed file unreadable", Op::Lstat, EIO, is(installed.path), true,
       {Kind::Io, installed.path.string(), eio}},
      {"source unreadable", Op::Stat, EIO, is(next), true, {Kind::NotARack, next.string(), {}}},
  };
  for (const auto& c : cases) {
    // The hook lasts for one round, so a failure set up for one case does not reach the next.
    FsHookScope hooks(fail_where(c.op, c.err, c.where));
    if (c.replace) {
      const auto r = ci::replace_unchanged(next, installed.path, sha);
      // A success is turned into an empty error, which differs from each expected one because
      // those carry a path. A replacement that wrongly succeeds thus fails the comparison.
      EXPECT_EQ(r ? ci::InstallError{} : r.error(), c.expect) << c.what;
    } else {
      const auto r = ci::install_into_folder(next, root, fresh_dest, "Glue");
      EXPECT_EQ(r ? ci::InstallError{} : r.error(), c.expect) << c.what;
    }
    EXPECT_EQ(read_file(installed.path), rack_bytes("glue")) << c.what;
    EXPECT_FALSE(any_temporary_in(root)) << c.what;
  }
  EXPECT_FALSE(fs::exists(fresh_dest / "Glue.adg"));
  // An Io error prints the whole path and the system's text. NotWritable shows just the last
  // folder name, and the trailing slash does not make that name empty.
  EXPECT_EQ(ci::InstallError({Kind::Io, "/a/b/Glue.adg", eio}).message(), "io error at /a/b/Glue.adg: " + eio.message());
  EXPECT_EQ(ci::InstallError({Kind::NotWritable, "/a/b/", {}}).message(), "Quorvelle can't write to “b”.");
}

}  // namespace

// Putting an update in place on Linux: what the package's archive may hold
// and how much of it, the install folder's refusals, what a kill at each
// moment of the swap leaves, a full disk, leftovers however deep, and the
// whole install over a loopback server, ending in the new program started
// from the swapped folder.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "common/json.hpp"
#include "quorvelle_app_lib/commands/updates.hpp"
#include "quorvelle_app_lib/install_folder.hpp"
#include "quorvelle_app_lib/package_archive.hpp"
#include "quorvelle_app_lib/update_bounds.hpp"
#include "quorvelle_app_lib/zuvir_core/env.hpp"
#include "testing/fs_hooks.hpp"
#include "testing/temp_dir.hpp"
#include "update_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvelle_app_lib;
using namespace quorvelle_app_lib::commands;
using testing_support::TempDir;

// One archive entry: a file, a folder, a symbolic or hard link, a device or a pipe.
struct Item {
  std::string path;
  char type = 'f';   // f, d, l (symbolic link), h (hard link), c (character device), p (pipe)
  std::string data;  // a file's bytes, or a link's target
  int perm = 0644;
};

// The write callback libarchive calls with each finished block. `out` is the string handed to
// archive_write_open, and the return value must be the number of bytes taken, or libarchive treats
// the write as short or failed.
la_ssize_t append_to(archive*, void* out, const void* bytes, std::size_t n) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), n);
  return static_cast<la_ssize_t>(n);
}

// Builds a package in memory and writes the entries in the order given, without judging them. The
// order matters to the tests: a hard link has to follow its target, and of two entries with one
// name the second is the one refused.
std::string tar_gz(const std::vector<Item>& items) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_set_bytes_in_last_block(a, 1);  // no padding after the compressed stream
  archive_write_open(a, &out, nullptr, append_to, nullptr);
  for (const auto& it : items) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, it.path.c_str());
    archive_entry_set_perm(e, static_cast<mode_t>(it.perm));
    // A hard link has no file type of its own in libarchive. It goes in as a regular file with a
    // link target, so 'h' falls through to AE_IFREG and is told apart by the call that sets the
    // hard link below.
    archive_entry_set_filetype(e, it.type == 'd'   ? AE_IFDIR
                                  : it.type == 'l' ? AE_IFLNK
                                  : it.type == 'c' ? AE_IFCHR
                                  : it.type == 'p' ? AE_IFIFO
                                                   : AE_IFREG);
    // The size is part of the header, so it has to be set before archive_write_header; data beyond
    // the stated size would not be stored. The other kinds carry no data.
    if (it.type == 'f') archive_entry_set_size(e, static_cast<la_int64_t>(it.data.size()));
    if (it.type == 'l') archive_entry_set_symlink(e, it.data.c_str());
    if (it.type == 'h') archive_entry_set_hardlink(e, it.data.c_str());
    if (it.type == 'c') archive_entry_set_rdev(e, makedev(1, 3));
    archive_write_header(a, e);
    if (it.type == 'f') archive_write_data(a, it.data.data(), it.data.size());
    archive_entry_free(e);
  }
  // Closing flushes the tar end marker and the gzip trailer through append_to, so `out` is a whole
  // archive only after this call.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// The main program's stand-in records each start beside its folder: the path
// it was started as, the version of its folder, and its arguments; and
// whether it was handed the descriptor named by QV_HELD_FD.
const std::string kProgram =
    "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s|%s|%s\\n' \"$0\" \"$(cat \"$d/version\")\" \"$*\" >> \"$d/../starts\"\n"
    "if [ -n \"$QV_HELD_FD\" ] && [ -e \"/proc/$$/fd/$QV_HELD_FD\" ]; then echo \"fd $QV_HELD_FD left open\" >> \"$d/../starts\"; fi\n";

// The fixed seed makes every call with the same length give the same bytes, so a test can compare
// a file on disk with a fresh noise(4096). Such bytes hardly compress, which keeps a package about
// as large as its filler; the download and full-disk tests depend on that.
std::string noise(std::size_t n) {
  std::mt19937 random(7);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(random());
  return out;
}

// An install folder of `version`, as a package carries it.
std::vector<Item> install_items(const std::string& version, std::size_t filler = 4096) {
  // The version file has no newline at its end, so tests compare it directly with "1.0.1". The
  // empty quorvelle-install file is the marker that makes a folder an install folder. The last
  // entry is a hard link to the filler and must stay behind it.
  return {{"./", 'd', "", 0755},
          {"./quorvelle_app", 'f', kProgram, 0755},
          {"./version", 'f', version},
          {"./quorvelle-install", 'f', ""},
          {"./zuvir/bin/QuorvelleZuvir", 'f', "#!/bin/sh\necho 'QuorvelleZuvir " + version + "'\n", 0755},
          {"./zuvir/share/quorvelle-zuvir", 'l', "../bin"},
          {"./resources/filler", 'f', noise(filler)},
          {"./resources/same-filler", 'h', "./resources/filler"}};
}

// A file that is missing or can't be opened reads as an empty string, so a comparison with the
// expected text fails instead of throwing.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every path under `root`, with what it is.
std::set<std::string> listing(const fs::path& root) {
  // A link gets "@", a folder "/" and anything else no mark, so "zuvir/share/quorvelle-zuvir@" is
  // the link itself. The iterator doesn't follow links to folders, so nothing behind one is
  // listed. Names and kinds are compared, never contents.
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const auto s = e.symlink_status();
    out.insert(e.path().lexically_relative(root).string() + (fs::is_symlink(s) ? "@" : fs::is_directory(s) ? "/" : ""));
  }
  return out;
}

// Unpacks the items into a new folder "Quorvelle" in `dir`.
fs::path make_install(const TempDir& dir, const std::string& version) {
  // The folder is filled by the same unpack the updater uses, so an install made here has the
  // modes and links a real update would give it. The result is checked with EXPECT because ASSERT
  // can't be used in a function that returns a value.
  const fs::path folder = dir.mkdir("Quorvelle");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  const auto r = package_archive::unpack(tar_gz(install_items(version)), fd);
  ::close(fd);
  EXPECT_TRUE(r) << r.error();
  return folder;
}

// Starts the program in the folder and answers its recorded start.
std::string start_of(const fs::path& folder) {
  // The old record is removed first because the program appends to it. std::system waits for the
  // script to end, so the file is complete when read. It lies in the parent folder, so beside()
  // lists "starts" after a call.
  const fs::path starts = folder.parent_path() / "starts";
  fs::remove(starts);
  if (std::system(("'" + (folder / "quorvelle_app").string() + "' ran").c_str()) != 0) return "did not start";
  return read_file(starts);
}

// Hidden names are included, which is how the ".Quorvelle.update-" folders show up in the counts.
std::set<std::string> beside(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder.parent_path())) out.insert(e.path().filename().string());
  return out;
}

// Runs `body` in a child process; answers how it ended.
int in_child(const std::function<void()>& body) {
  // The child leaves through _exit, so the fixtures it copied from the parent aren't destroyed
  // there and the parent's temp folders stay. An expectation that fails in the child is not
  // counted in the parent; what it finds has to come back through a pipe, the disk or the exit
  // status. A child that hangs is ended by its alarm.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(60);
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // This is the raw wait status, to be read with WIFEXITED or WIFSIGNALED, not an exit code.
  return status;
}

// One huge entry whose bytes are all a hole but for its last 4 KiB: its
// header states the whole size, yet the package stays a few kilobytes.
std::string huge_sparse_entry(const std::string& path, la_int64_t size) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open(a, &out, nullptr, append_to, nullptr);
  archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, path.c_str());
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  archive_entry_set_size(e, size);
  // The sparse map declares data only in the last 4096 bytes. The writer leaves the rest out of
  // the archive, while the header still states the full size.
  archive_entry_sparse_add_entry(e, size - 4096, 4096);
  archive_write_header(a, e);
  const std::string zeros(1 << 20, '\0');
  // The writer still has to be fed the whole logical size, hole included, and drops the bytes that
  // fall in the hole. For 2 GiB that is 2048 rounds of 1 MiB, all from one buffer. The break stops
  // the loop if the writer takes nothing or fails.
  for (la_int64_t done = 0; done < size;) {
    const auto n = archive_write_data(a, zeros.data(), static_cast<std::size_t>(std::min<la_int64_t>(size - done, zeros.size())));
    if (n <= 0) break;
    done += n;
  }
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// A path `depth` folders "d" deep, ending in `name`.
std::string deep_path(int depth, const std::string& name) {
  // deep_path(2, "x") gives "d/d/x", a path of three parts; the depth bound counts the last name
  // as well.
  std::string out;
  for (int i = 0; i < depth; ++i) out += "d/";
  return out + name;
}

// Runs `body` in a child process, answering what it returned; `prepare`
// runs first in the child and may refuse by answering false (the child then
// answers nothing).
std::optional<std::string> answer_of_child(const std::function<bool()>& prepare, const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  // in_child waits for the child to end before anything is read here. The text therefore has to
  // fit in the pipe's buffer, or the child would block in write until its alarm ends it.
  const int status = in_child([&] {
    ::close(fds[0]);
    // The non-zero exit code makes the parent answer nullopt, which keeps a failed preparation
    // apart from a body that returned an empty text.
    if (!prepare()) ::_exit(77);
    const std::string text = body();
    (void)!::write(fds[1], text.data(), text.size());
  });
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  // The read ends at end of file, which comes only when every write end is closed. That is why the
  // parent closes its own copy before this loop.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// Mounts a disk of `bytes` at `at` in a mount namespace of the calling child
// process alone (in a user namespace of its own, so no privilege is needed).
bool small_disk_at(const fs::path& at, std::size_t bytes) {
  // The ids are read before unshare: in a new user namespace without a mapping, the process would
  // see the overflow id instead of its own.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  const auto put = [](const char* file, const std::string& text) {
    std::ofstream out(file);
    out << text;
    // The stream is flushed here so that a refusal by the kernel shows in the result; without it
    // the write would happen in the destructor and its failure would be lost.
    return static_cast<bool>(out.flush());
  };
  // Without privilege, the kernel accepts a gid_map only after setgroups has been denied, so the
  // order of these writes matters. For user 1000 the line is "0 1000 1": root inside the namespace
  // stands for that one user outside.
  if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", fmt::format("0 {} 1", uid)) ||
      !put("/proc/self/gid_map", fmt::format("0 {} 1", gid)))
    return false;
  // Makes every mount private first, so that the tmpfs mounted next is not passed on to another
  // mount namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return ::mount("tmpfs", at.c_str(), "tmpfs", 0, fmt::format("size={}", bytes).c_str()) == 0;
}

TEST(PackageArchive, EntriesThatStayInsideAreWritten) {
  TempDir dir;
  const fs::path root = make_install(dir, "1.0.1");
  // The items name no entry for zuvir/, zuvir/bin/, zuvir/share/ or resources/. They appear
  // because unpack makes the missing parent folders itself.
  EXPECT_EQ(listing(root), (std::set<std::string>{"quorvelle_app", "version", "quorvelle-install", "zuvir/", "zuvir/bin/",
                                                  "zuvir/bin/QuorvelleZuvir", "zuvir/share/", "zuvir/share/quorvelle-zuvir@",
                                                  "resources/", "resources/filler", "resources/same-filler"}));
  EXPECT_EQ(fs::status(root / "quorvelle_app").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_EQ(fs::status(root / "version").permissions() & fs::perms::all, static_cast<fs::perms>(0644));
  EXPECT_EQ(fs::read_symlink(root / "zuvir/share/quorvelle-zuvir"), "../bin");
  EXPECT_EQ(read_file(root / "resources/same-filler"), noise(4096));
  // Equal bytes would also be true of a copy; fs::equivalent shows that both names are one file.
  EXPECT_TRUE(fs::equivalent(root / "resources/filler", root / "resources/same-filler"));
  EXPECT_EQ(start_of(root), (root / "quorvelle_app").string() + "|1.0.1|ran\n");

  // A hard link to a link is that link again, judged where it now stands.
  {
    // The target "../x" climbs one folder. From a/b/l it points to a/x, and from a/b/c/again to
    // a/b/x, so it stays inside at both places and is written unchanged.
    TempDir links;
    const int fd = ::open(links.path().c_str(), O_RDONLY | O_DIRECTORY);
    const auto r = package_archive::unpack(tar_gz({{"a/b/l", 'l', "../x"}, {"a/b/c/again", 'h', "a/b/l"}}), fd);
    ::close(fd);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(fs::read_symlink(links / "a/b/c/again"), "../x");
  }

  // `depth` is the number of folders between the root and the link, which is how many leading ".."
  // parts its target may spend.
  struct Case {
    std::string target;
    std::size_t depth;
    bool inside;
  };
  // "./../../a" at depth 2 climbs exactly to the root and passes, while "../a" at depth 0 is one
  // step too many. A ".." after a name is refused at any depth, even "a/../b" at 4, because the
  // name may itself be a link and counting parts would then give the wrong place. Empty and
  // absolute targets are refused too.
  for (const auto& c : std::vector<Case>{{"a/b", 0, true},    {".", 0, true},        {"../a", 1, true},  {"./../../a", 2, true},
                                         {"../a", 0, false},  {"/etc", 3, false},    {"", 1, false},     {"a/../b", 4, false},
                                         {"../../a", 1, false}, {"a/../../..", 9, false}})
    EXPECT_EQ(package_archive::link_stays_inside(c.target, c.depth), c.inside) << c.target << " at " << c.depth;
}

TEST(PackageArchive, AnEntryThatWouldLeaveTheFolderIsRefused) {
  struct Case {
    std::string name;
    std::vector<Item> items;
    std::string why;
  };
  // In "a link climbing after a name", a/up is a link to a itself. Counting parts,
  // up/../../outside would end inside the root, but followed on disk it leaves it. In "a hard link
  // to a link, nearer the top", ../../outside stays inside when read from a/b, but the same link
  // placed at the root would climb out, so a hard link's target is judged again at its new place.
  const std::vector<Case> cases = {
      {"a parent part", {{"../outside/x", 'f', "x"}}, "a path that climbs out"},
      {"a parent part further in", {{"a/b/../../../outside/x", 'f', "x"}}, "a path that climbs out"},
      {"an absolute path", {{"/tmp/x", 'f', "x"}}, "an absolute path"},
      {"an absolute link", {{"l", 'l', "/etc/passwd"}}, "a link that points outside, to /etc/passwd"},
      {"a link climbing out", {{"a/l", 'l', "../../outside"}}, "a link that points outside"},
      {"a link climbing after a name", {{"a/up", 'l', "."}, {"a/l", 'l', "up/../../outside"}}, "a link that points outside"},
      {"writing through a link", {{"sub", 'd', ""}, {"l", 'l', "sub"}, {"l/x", 'f', "x"}}, "passes through a link"},
      {"a hard link out", {{"h", 'h', "../outside/x"}}, "a hard link with a path that climbs out"},
      {"a hard link to nothing", {{"h", 'h', "missing"}}, "which is no earlier entry"},
      {"a hard link to a link, nearer the top",
       {{"a/b/l", 'l', "../../outside"}, {"esc", 'h', "a/b/l"}},
       "a hard link to the link a/b/l, which points outside from here, to ../../outside"},
      {"a hard link to a folder", {{"a", 'd', ""}, {"h", 'h', "a"}}, "a hard link to the folder a"},
      {"a device file", {{"null", 'c', ""}}, "a device file, pipe or socket"},
      {"a pipe", {{"fifo", 'p', ""}}, "a device file, pipe or socket"},
      {"a file written twice", {{"x", 'f', "a"}, {"x", 'f', "b"}}, "a second entry of the same name"},
      {"a file over a link", {{"l", 'l', "x"}, {"l", 'f', "b"}}, "a second entry of the same name"},
      {"a folder over a link", {{"l", 'l', "."}, {"l", 'd', ""}}, "a second entry of the same name"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // "outside" lies beside the root, just where "../outside/x" would lead. The file exists
    // beforehand, so both a new file there and a changed one would be noticed after the refusal.
    dir.write("outside/x", "keep");
    const fs::path root = dir.mkdir("root");
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    const auto r = package_archive::unpack(tar_gz(c.items), fd);
    ::close(fd);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().find(c.why), std::string::npos) << c.name << ": " << r.error();
    EXPECT_EQ(listing(dir / "outside"), std::set<std::string>{"x"}) << c.name;
    EXPECT_EQ(read_file(dir / "outside/x"), "keep") << c.name;
  }

  // Not an archive, or one cut short.
  TempDir dir;
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  const std::string whole = tar_gz(install_items("1.0.2"));
  // Cutting four bytes leaves all the file data but half of gzip's eight-byte trailer, so an
  // unpack that stopped at the last entry would miss it. The case needs tar_gz to write no
  // padding; otherwise the cut would remove only padding.
  for (const std::string& bytes : {std::string("not an archive at all"), whole.substr(0, whole.size() / 2), whole.substr(0, whole.size() - 4)}) {
    const auto r = package_archive::unpack(bytes, fd);
    ASSERT_FALSE(r) << bytes.size() << " of " << whole.size();
    EXPECT_NE(r.error().find("gzip-compressed tar archive"), std::string::npos) << r.error();
  }
  ::close(fd);
}

TEST(PackageArchive, BoundsAreCheckedAsTheArchiveStreams) {
  // unpack doesn't apply package_bytes: with it at zero, the first case still unpacks.
  const update_bounds::Bounds small{.package_bytes = 0, .unpacked_bytes = 1000, .entries = 5, .depth = 3};
  struct Case {
    std::string name;
    std::vector<Item> items;
    std::string why;  // empty: unpacked
  };
  // The two files of the first case add up to exactly 1000 bytes, and its hard link adds none.
  // Folders and links count as entries like files, so the link "6" is the one too many. Depth
  // counts the parts of the path with the last name: a/b/c is 3 and allowed, a/b/c/d is 4 and
  // refused.
  const std::vector<Case> cases = {
      {"every bound reached, none crossed",
       {{"./", 'd', ""}, {"a/b/c", 'f', std::string(600, 'x')}, {"a/b/e", 'f', std::string(400, 'x')}, {"h", 'h', "a/b/c"}},
       ""},
      {"one entry too many",
       {{"1", 'f', ""}, {"2", 'f', ""}, {"3", 'f', ""}, {"4", 'f', ""}, {"5", 'd', ""}, {"6", 'l', "1"}},
       "the update package is refused: it holds more than 5 entries, the most an update may hold"},
      {"one byte too many",
       {{"a", 'f', std::string(600, 'x')}, {"b", 'f', std::string(401, 'x')}},
       "the update package is refused: it unpacks to more than 1000 bytes, the most an update may take"},
      {"one folder too deep",
       {{"a/b/c/d", 'f', "x"}},
       "the update package's entry \"a/b/c/d\" is refused: it lies more than 3 folders deep, the deepest an update may go"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    const auto r = package_archive::unpack(tar_gz(c.items), fd, {}, small);
    ::close(fd);
    // The whole message is compared, and a successful unpack stands as the empty string.
    EXPECT_EQ(r ? "" : r.error(), c.why) << c.name;
  }

  // With the program's own bounds: a 2 GiB entry in a package of a few
  // kilobytes is refused from its header, before a byte of it is written;
  // a path deeper than any install goes is refused as it arrives.
  const auto huge = huge_sparse_entry("resources/zeros", la_int64_t{2} << 30);
  // Checks the test's own premise: if the hole were stored, the package would no longer be small
  // and the case would show nothing about the header.
  ASSERT_LT(huge.size(), 64'000u);
  // With a depth bound of 64 this is 63 folders and the name, 64 parts, which still unpacks. One
  // more "d/" in front makes 65 and is refused.
  const std::string deepest = deep_path(static_cast<int>(update_bounds::kBounds.depth) - 1, "x");
  for (const auto& [package, why] : std::vector<std::pair<std::string, std::string>>{
           {huge, fmt::format("the update package is refused: it unpacks to more than {} bytes", update_bounds::kBounds.unpacked_bytes)},
           {tar_gz({{"d/" + deepest, 'f', "x"}}), "folders deep, the deepest an update may go"},
           {tar_gz({{deepest, 'f', "x"}}), ""}}) {
    TempDir dir;
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    const auto r = package_archive::unpack(package, fd);
    ::close(fd);
    if (why.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().find(why), std::string::npos) << r.error();
      EXPECT_FALSE(fs::exists(dir / "resources/zeros"));
    }
  }
}

TEST(InstallFolder, RefusesBeforeTouchingAnything) {
  TempDir dir;
  const std::string package = tar_gz(install_items("1.0.2"));
  // A build folder: the program without the marker.
  dir.write("build/app/quorvelle_app", kProgram);
  auto r = install_folder::put_in_place(package, dir / "build/app");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "This copy of Quorvelle is not an installed copy (" + (dir / "build/app").string() +
                           " holds no quorvelle-install file), so an update cannot be put in place.");
  EXPECT_EQ(listing(dir / "build"), (std::set<std::string>{"app/", "app/quorvelle_app"}));

  // An install folder reached through a link: the link is what it is, not a
  // folder without the marker.
  make_install(dir, "1.0.1");
  fs::create_directory_symlink("Quorvelle", dir / "link");
  // The listing covers the whole temp folder and not just the install, so an unpack folder left
  // beside it would show as a difference.
  const auto install_before = listing(dir.path());
  r = install_folder::put_in_place(package, dir / "link");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Quorvelle is reached through a link (" + (dir / "link").string() +
                           " is a link, not the install folder itself), so an update cannot be put in place.");
  EXPECT_EQ(listing(dir.path()), install_before);
  fs::remove(dir / "link");
  fs::remove_all(dir / "Quorvelle");

  // A system install this user cannot change.
  const fs::path folder = make_install(dir, "1.0.1");
  const auto before = listing(dir.path());
  const auto refusal = answer_of_child(
      [&] {
        // Root isn't held back by folder modes, so a root child becomes another user instead. The
        // group goes first, because after setuid the process may no longer change it. Any other
        // user takes the write right off the parent folder, where the update would have to create
        // its own folder.
        if (::geteuid() == 0) return ::setgid(65534) == 0 && ::setuid(65534) == 0;
        fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
        return true;
      },
      [&] {
        const auto why = install_folder::put_in_place(package, folder);
        std::error_code ec;
        // Gives the rights back so that the parent process can list and remove the folder. A child
        // that gave up root doesn't own it and can't do this, and the error code keeps that from
        // throwing.
        fs::permissions(dir.path(), fs::perms::owner_all, ec);
        return why ? "installed" : why.error();
      });
  ASSERT_TRUE(refusal);
  EXPECT_EQ(*refusal, "Quorvelle is installed in " + folder.string() +
                         ", which this user cannot change, so the update was not put in place.");
  EXPECT_EQ(listing(dir.path()), before);

  // A package that holds no install folder changes nothing either.
  r = install_folder::put_in_place(tar_gz({{"quorvelle_app", 'f', "x", 0755}}), folder);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("holds no install folder"), std::string::npos) << r.error();
  EXPECT_EQ(listing(dir.path()), before);
}

TEST(InstallFolder, AKillAtAnyMomentLeavesOneWholeProgram) {
  const std::string package = tar_gz(install_items("1.0.2"));
  // The names in an install don't depend on its version, so one listing serves for both the old
  // and the new program. Which of them is in place is told by start_of.
  const auto whole = [] {
    TempDir dir;
    return listing(make_install(dir, "x"));
  }();
  struct Case {
    std::string at;
    int nth;
    std::string running;
  };
  // Kills at the first and fifth entry fall inside unpacking, and "unpacked" falls before the
  // exchange, so the old program must still start. Only after "swapped" is it the new one.
  for (const auto& c : std::vector<Case>{{"entry", 1, "1.0.1"},
                                         {"entry", 5, "1.0.1"},
                                         {"unpacked", 1, "1.0.1"},
                                         {"swapped", 1, "1.0.2"}}) {
    TempDir dir;
    const fs::path folder = make_install(dir, "1.0.1");
    // SIGKILL can't be caught, so no destructor or cleanup runs and the disk keeps just what the
    // steps so far have done.
    const int status = in_child([&] {
      int seen = 0;
      (void)install_folder::put_in_place(package, folder, [&](std::string_view step) {
        if (step == c.at && ++seen == c.nth) ::raise(SIGKILL);
      });
    });
    // Also shows that the step was reached: if put_in_place never reported it, the child would
    // exit normally and this would fail.
    ASSERT_TRUE(WIFSIGNALED(status)) << c.at << c.nth;
    EXPECT_EQ(listing(folder), whole) << c.at << c.nth;
    EXPECT_EQ(start_of(folder), (folder / "quorvelle_app").string() + "|" + c.running + "|ran\n") << c.at << c.nth;
    EXPECT_EQ(beside(folder).size(), 3u) << c.at << c.nth;  // the folder, "starts" and the leftover

    // The next install clears what the killed one left.
    const auto replaced = install_folder::put_in_place(package, folder);
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(start_of(folder), (folder / "quorvelle_app").string() + "|1.0.2|ran\n");
    EXPECT_EQ(beside(folder), (std::set<std::string>{"Quorvelle", "starts", replaced->filename().string()})) << c.at;
    EXPECT_EQ(read_file(*replaced / "version"), c.running);
  }
}

TEST(InstallFolder, AFullDiskIsSaidToBeTheDisk) {
  TempDir dir;
  const fs::path disk = dir.mkdir("disk");
  // The disk has 1 MiB. The first install with its 4 KiB filler fits, while the second package's 2
  // MiB filler cannot. Everything is reported as text because the mount is visible in the child
  // alone.
  const auto answer = answer_of_child([&] { return small_disk_at(disk, 1 << 20); }, [&] {
    const fs::path folder = disk / "Quorvelle";
    fs::create_directory(folder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    (void)package_archive::unpack(tar_gz(install_items("1.0.1")), fd);
    ::close(fd);
    const auto r = install_folder::put_in_place(tar_gz(install_items("1.0.2", 2 << 20)), folder);
    std::string text = r ? "installed" : r.error();
    // The names on the disk go into the answer. "Quorvelle" alone is expected, so the half-written
    // unpack folder has to be gone, and the version read last must still be the old one.
    for (const auto& name : beside(folder)) text += "\n" + name;
    return text + "\n" + read_file(folder / "version");
  });
  if (!answer) GTEST_SKIP() << "no mount namespace here to make a small disk in";
  EXPECT_EQ(*answer,
            "the disk is full: the update package's entry \"./resources/filler\" could not be unpacked (the file could not "
            "be written: No space left on device)\nQuorvelle\n1.0.1");
}

TEST(InstallFolder, LeftoversGoHoweverDeepAndWhatStaysIsSaid) {
  TempDir dir;
  const fs::path folder = make_install(dir, "1.0.1");
  const std::string package = tar_gz(install_items("1.0.2"));
  // What an interrupted install of a 3,000-deep package left, and such a
  // package again, with the usual limit of open files.
  testing_support::make_deep_chain(dir / ".Quorvelle.update-0123456789abcdef", 3000);
  const auto answer = answer_of_child(
      [] {
        // A removal or unpack that kept one descriptor open per level would run out long before
        // level 3000. The limit is set in the child because an ordinary process can't raise its
        // hard limit again.
        const rlimit usual{1024, 1024};
        return ::setrlimit(RLIMIT_NOFILE, &usual) == 0;
      },
      [&] {
        const auto deep = install_folder::put_in_place(tar_gz({{deep_path(3000, "x"), 'f', "x"}}), folder);
        std::string text = deep ? "installed" : deep.error();
        // The message quotes the entry's path of some 6,000 characters. It is cut away so that the
        // expected text stays readable.
        if (const auto at = text.find("\" is refused"); at != std::string::npos) text.erase(0, at);
        const auto replaced = install_folder::put_in_place(package, folder);
        text += replaced ? "\ninstalled" : "\n" + replaced.error();
        std::set<std::string> names;
        // The replaced version's folder has a name the test can't know beforehand, so it is
        // reported as "replaced". Any other leftover would keep its own name and break the exact
        // comparison.
        for (const auto& name : beside(folder)) names.insert(replaced && name == replaced->filename() ? "replaced" : name);
        for (const auto& name : names) text += "\n" + name;
        return text;
      });
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "\" is refused: it lies more than 64 folders deep, the deepest an update may go\ninstalled\nQuorvelle\nreplaced");
  EXPECT_EQ(read_file(folder / "version"), "1.0.2");

  // What cannot be removed is said: in the answer for the install's own
  // folder, in the app log for an earlier one's.
  const auto unpacked = [](const fs::path& p) { return p.filename() == "filler" && p.parent_path().parent_path().filename().string().starts_with(".Quorvelle.update-"); };
  {
    // For the life of this scope, unlinking a file named filler two levels below a
    // ".Quorvelle.update-" folder fails with EACCES. The filler in the install folder itself
    // doesn't match.
    testing_support::FsHookScope hooks(testing_support::fail_where(platform::fs::Op::Unlink, EACCES, unpacked));
    auto items = install_items("1.0.3");
    // Without the marker the package is refused only after it has been unpacked, so there is a
    // full folder to remove, and the hook makes that removal fail.
    std::erase_if(items, [](const Item& i) { return i.path == "./quorvelle-install"; });
    const auto r = install_folder::put_in_place(tar_gz(items), folder);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("holds no install folder"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("; the unpacked folder " + dir.path().string() + "/.Quorvelle.update-"), std::string::npos) << r.error();
    EXPECT_TRUE(r.error().ends_with("/resources/filler: Permission denied)")) << r.error();
  }
  ASSERT_EQ(beside(folder).size(), 3u);  // the folder, the replaced version and the leftover
  {
    testing_support::FsHookScope hooks(testing_support::fail_where(platform::fs::Op::Unlink, EACCES, unpacked));
    ::testing::internal::CaptureStderr();
    // A leftover that can't be removed doesn't stop the next install. It succeeds, and the failure
    // is only logged, which is why stderr is captured around the call.
    const auto r = install_folder::put_in_place(package, folder);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r) << r.error();
    EXPECT_NE(said.find("what an earlier update left beside the install folder: " + dir.path().string() + "/.Quorvelle.update-"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("could not be removed"), std::string::npos) << said;
  }
}

// The whole install in a child process, as the program runs it, against a
// loopback server: what the channel carried, the order of the wheel steps
// against the swap, and how the child ended.
struct EndToEnd : ::testing::Test {
  // Members are initialised in the order they stand here. `folder` needs `dir`, and `signature`
  // needs `keys` and `package`, so they can't be moved ahead of these.
  update_fixtures::Keys keys;
  update_fixtures::LocalServer local;
  TempDir dir;
  fs::path folder = make_install(dir, "1.0.1");
  std::string package = tar_gz(install_items("1.0.2", 1 << 20));
  // The manifest handler runs on a server thread and reads route and signature under this lock; a
  // test changes them under the same lock between installs.
  std::mutex m;
  std::string route = "/pkg";
  std::string signature = keys.sign(package, "1.0.2");

  void SetUp() override {
    local.server.Get("/latest.json", [this](const httplib::Request&, httplib::Response& r) {
      std::lock_guard lock(m);
      r.set_content(R"({"version":"1.0.2","platforms":{"linux-x86_64-app":{"url":")" + local.url(route) +
                        R"(","signature":")" + signature + R"("}}})",
                    "application/json");
    });
    local.server.Get("/pkg", [this](const httplib::Request&, httplib::Response& r) {
      r.set_content(package, "application/gzip");
    });
    local.server.Get("/pkg-chunked", [this](const httplib::Request&, httplib::Response& r) {
      // A chunked answer states no length, so the updater can't know the total and its progress
      // events carry null there. Pieces are at most 64 KiB, and done() ends the body.
      r.set_chunked_content_provider("application/gzip", [this](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= package.size()) {
          sink.done();
          return true;
        }
        return sink.write(package.data() + offset, std::min<std::size_t>(65536, package.size() - offset));
      });
    });
    // Announces the whole length, sends half and closes.
    local.server.Get("/pkg-short", [this](const httplib::Request&, httplib::Response& r) {
      // The first call sends the first half. At the next one the offset has reached that mark, and
      // answering false ends the response short of its announced length.
      r.set_content_provider(package.size(), "application/gzip", [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset >= package.size() / 2) return false;
        return sink.write(package.data() + offset, package.size() / 2 - offset);
      });
    });
  }

  struct Run {
    std::vector<dto::Json> lines;
    int status = 0;
    // An event is named by its "type", a wheel step by its "step" text. A failure line has neither
    // and gives an empty string, so the list keeps the same indexes as `lines`.
    std::vector<std::string> types() const {
      std::vector<std::string> out;
      for (const auto& l : lines) out.push_back(l.value("type", l.value("step", std::string())));
      return out;
    }
  };

  Run install() {
    // On success the child turns into the new program by exec. Close-on-exec keeps that program
    // from inheriting the pipe.
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const auto tell = [fd = fds[1]](const dto::Json& j) {
      const std::string line = j.dump() + "\n";
      (void)!::write(fd, line.data(), line.size());
    };
    // Each wheel step records the install folder's version at that moment;
    // the retire also what it takes as the wheel program that belongs here.
    const auto step = [&](const char* name, bool wheel) {
      return [=, this] {
        // The version is read when the step is called, not when it is made. "quit 1.0.1" thus
        // shows that the swap had not happened yet, and "retire 1.0.2" that it had.
        std::string text = std::string(name) + " " + read_file(folder / "version");
        if (wheel) text += " " + zuvir_core::env::ZuvirEnv::this_mac("1.0.2").zuvir_build.value_or("none");
        tell({{"step", text}});
      };
    };
    updates::InstallEnv env;
    env.updater.settings = {{local.url("/latest.json")}, keys.pubkey};
    env.updater.current = *app_context::SemVer::read("1.0.1");
    env.updater.endpoint = [this] { return std::expected<std::string, updates::Failure>(local.url("/latest.json")); };
    // The local server speaks plain HTTP, which has to be admitted explicitly, and the installer
    // is pointed at the test's folder instead of the place the test program runs from.
    env.updater.customise = [this](updater::Builder& b) { b.admit_loopback_http().installer(updater::installer_at(folder)); };
    env.send = [&](const dto::UpdateEventDto& e) { tell(dto::Json(e)); };
    env.quit_helper = step("quit", false);
    env.retire_helper = step("retire", true);
    env.restart = [] { updater::restart(nullptr); };
    Run run;
    run.status = in_child([&] {
      ::close(fds[0]);
      // A descriptor the old program holds open, as a listening socket would be.
      const int held = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 200);
      ::setenv("QV_HELD_FD", std::to_string(held).c_str(), 1);
      // A successful install ends in the restart and doesn't come back here, so a returned value
      // is a failure and becomes the last line.
      if (auto failed = updates::install_with(env)) tell(dto::Json(*failed));
    });
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    // The child has already ended by now, so all its lines together must fit in the pipe's buffer,
    // as in answer_of_child.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) run.lines.push_back(dto::Json::parse(line));
    return run;
  }
};

std::string own_arguments() {
  const std::string all = read_file("/proc/self/cmdline");
  std::string out;
  for (std::size_t pos = all.find('\0'); pos != std::string::npos && pos + 1 < all.size();) {
    const auto end = all.find('\0', pos + 1);
    out += (out.empty() ? "" : " ") + all.substr(pos + 1, end - pos - 1);
    pos = end;
  }
  return out;
}

TEST_F(EndToEnd, TheNewProgramStartsFromTheSwappedFolder) {
  for (const std::string r : {"/pkg", "/pkg-chunked"}) {
    SCOPED_TRACE(r);
    {
      std::lock_guard lock(m);
      route = r;
    }
    const auto run = install();
    const auto types = run.types();
    // One "started", at least one "downloading" and the four closing events. The slices below rely
    // on this minimum.
    ASSERT_GE(types.size(), 6u);
    EXPECT_EQ(types.front(), "started");
    EXPECT_EQ(run.lines.front()["version"], "1.0.2");
    // The helper is asked to quit while the old version is still in place, and retired once the
    // new one is, with the new build already found as the wheel program.
    const std::vector<std::string> tail(types.end() - 4, types.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"installing", "quit 1.0.1", "retire 1.0.2 1.0.2", "relaunching"}));
    std::vector<dto::Json> progress(run.lines.begin() + 1, run.lines.end() - 4);
    ASSERT_FALSE(progress.empty());
    for (std::size_t i = 0; i < progress.size(); ++i) {
      EXPECT_EQ(progress[i]["type"], "downloading");
      if (r == "/pkg") {
        EXPECT_EQ(progress[i]["total"], package.size());
      } else {
        EXPECT_TRUE(progress[i]["total"].is_null());
        if (i > 0)
          EXPECT_GE(progress[i]["done"].get<std::uint64_t>() - progress[i - 1]["done"].get<std::uint64_t>(), 262'144u);
      }
    }
    if (r == "/pkg") {
      EXPECT_LE(progress.size(), 101u);
      EXPECT_EQ(progress.back()["done"], package.size());
    } else {
      // Reports come at least 262,144 bytes apart and, with the overshoot, at most 278,528. For a
      // package just over 1 MiB these bounds allow 3 to 5 events.
      EXPECT_GE(progress.size(), package.size() / (262'144 + 16'384));  // a piece can overshoot the mark
      EXPECT_LE(progress.size(), package.size() / 262'144 + 1);
    }
    // The child became the new program, started as the old one was.
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    // Compares the whole record, so a second start, a wrong version, changed arguments or an
    // inherited descriptor would each fail here.
    EXPECT_EQ(read_file(dir / "starts"), (folder / "quorvelle_app").string() + "|1.0.2|" + own_arguments() + "\n");
    EXPECT_EQ(beside(folder), (std::set<std::string>{"Quorvelle", "starts"}));  // the old version is gone

    // Back to the old version for the next round.
    fs::remove(dir / "starts");
    fs::remove_all(folder);
    make_install(dir, "1.0.1");
  }
}

TEST_F(EndToEnd, AFailedInstallLeavesTheOldProgramWhole) {
  const auto whole = listing(folder);
  // An empty `package` keeps the current one. `last` is the event just before the failure and
  // tells how far the install got.
  struct Case {
    std::string name;
    std::string route;
    std::string package;
    std::string failure;
    std::string last;
  };
  // Unpacked beside the install folder, "../Quorvelle/version" would lead to the version file of
  // the running copy. It stands last, after the entries of an otherwise complete install.
  const std::string escaping = [] {
    auto items = install_items("1.0.2");
    items.push_back({"../Quorvelle/version", 'f', "6.6.6"});
    return tar_gz(items);
  }();
  for (const auto& c : std::vector<Case>{{"a signature that fails", "/pkg", "", "signature", "downloading"},
                                         {"a download cut short", "/pkg-short", "", "download", "downloading"},
                                         {"an entry escaping the folder", "/pkg", escaping, "install", "quit 1.0.1"}}) {
    {
      std::lock_guard lock(m);
      route = c.route;
      // The replaced package stays for any case that follows, so the case that sets one comes
      // last.
      if (!c.package.empty()) package = c.package;
      // The first case signs other bytes than those served, so the signature is well formed but
      // doesn't match the download. The escaping package is signed correctly, so it gets past that
      // check and is refused while unpacking.
      signature = keys.sign(c.name == "a signature that fails" ? package + "x" : package, "1.0.2");
    }
    const auto run = install();
    ASSERT_GE(run.lines.size(), 2u) << c.name;
    EXPECT_EQ(run.lines.back(), dto::Json({{"failure", c.failure}})) << c.name;
    // The first two cases fail before the helper is asked to quit. The escaping entry fails after
    // that, and no "retire" follows because the swap never happened.
    EXPECT_EQ(run.types()[run.lines.size() - 2], c.last) << c.name;
    EXPECT_EQ(listing(folder), whole) << c.name;
    EXPECT_EQ(read_file(folder / "version"), "1.0.1") << c.name;
    // Has to come before start_of, which creates "starts" in the same parent folder. The record is
    // removed at the end for the next case.
    EXPECT_EQ(beside(folder), (std::set<std::string>{"Quorvelle"})) << c.name;
    EXPECT_EQ(start_of(folder), (folder / "quorvelle_app").string() + "|1.0.1|ran\n") << c.name;
    fs::remove(dir / "starts");
  }
}

}  // namespace

#pragma once
// A small ext4 volume with 1 KiB blocks, loop-mounted for one test, that
// another process fills. Such a volume leaves holes in a file grown by a few
// bytes per 4 KiB page, which a full disk turns into faults for whoever maps
// the file; a disk of 4 KiB blocks never shows them.
//
// Mounting needs root (CI runs as root). When the volume cannot be made,
// `unavailable()` says why, so a test can fail under CI and skip elsewhere
// (`skip_or_fail_when_unavailable`).
//
// The volume is unmounted and its image removed by a guard process that waits
// for this one to let go of a pipe: at the end of the test, or when the test
// program dies (of the very fault a test looks for), so no mount outlives it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"

extern char** environ;

namespace testing_support {

namespace small_disk_detail {

// Runs a program (no shell) with its output thrown away; its exit status, or
// -1 when it could not be started or did not exit.
inline pid_t spawn_quiet(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

inline int wait_exit(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int run_quiet(const std::vector<std::string>& args) { return wait_exit(spawn_quiet(args)); }

}  // namespace small_disk_detail

class SmallDisk {
 public:
  explicit SmallDisk(int mebibytes = 12) {
    using small_disk_detail::run_quiet;
    const auto image = dir_ / "volume.img";
    const auto mount = dir_ / "mnt";
    std::filesystem::create_directories(mount);
    if (::geteuid() != 0) {
      reason_ = "mounting a test volume needs root";
      return;
    }
    if (run_quiet({"truncate", "-s", std::to_string(mebibytes) + "M", image.native()}) != 0) {
      reason_ = "truncate could not make the volume's image";
      return;
    }
    // No blocks kept for root: the test runs as root and must meet a full disk.
    if (run_quiet({"mkfs.ext4", "-q", "-F", "-b", "1024", "-m", "0", image.native()}) != 0) {
      reason_ = "mkfs.ext4 could not make a volume of 1 KiB blocks";
      return;
    }
    if (run_quiet({"mount", "-o", "loop", image.native(), mount.native()}) != 0) {
      reason_ = "mount -o loop refused the volume (no loop devices, or not permitted here)";
      return;
    }
    root_ = mount;
    start_guard();
  }
  ~SmallDisk() {
    stop_filling();
    if (guard_ < 0) return;
    ::close(guard_pipe_);  // the guard unmounts and removes the image
    small_disk_detail::wait_exit(guard_);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::optional<std::string>& unavailable() const { return reason_; }
  const std::filesystem::path& root() const { return root_; }

  // Starts another process that writes one file until the volume is full:
  // in large writes, then in single blocks for the last few kilobytes, which
  // the file system refuses to a large write once it runs low.
  void start_filling() {
    stop_filling();
    filler_ = small_disk_detail::spawn_quiet(
        {"sh", "-c", "dd if=/dev/zero of=\"$1\" bs=64K; dd if=/dev/zero of=\"$1\" bs=1K oflag=append conv=notrunc",
         "sh", (root_ / ".filler").native()});
  }
  // True once the filler has stopped (the volume is full); never waits.
  bool filled() {
    if (filler_ < 0) return true;
    int status = 0;
    const pid_t r = ::waitpid(filler_, &status, WNOHANG);
    if (r == 0) return false;
    filler_ = -1;
    return true;
  }
  // Waits for the filler to stop.
  void wait_filled() {
    small_disk_detail::wait_exit(filler_);
    filler_ = -1;
  }
  // Gives the volume its room back: the filler's file goes.
  void make_room() {
    wait_filled();
    std::error_code ec;
    std::filesystem::remove(root_ / ".filler", ec);
    sync_volume();
  }
  // Gives back only a little room: the filler's file loses its last `kib` KiB.
  void give_back(int kib) {
    wait_filled();
    const auto file = root_ / ".filler";
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return;
    const auto cut = static_cast<std::uintmax_t>(kib) * 1024;
    std::filesystem::resize_file(file, size > cut ? size - cut : 0, ec);
    sync_volume();
  }

 private:
  // Blocks a file gives up are free for others only once the volume's
  // journal has committed: commit it now.
  void sync_volume() {
    const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
  }

  void stop_filling() {
    if (filler_ < 0) return;
    ::kill(filler_, SIGKILL);
    small_disk_detail::wait_exit(filler_);
    filler_ = -1;
  }

  void start_guard() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Only calls that are safe after a fork: wait for the end of the pipe,
      // then hand over to a shell that unmounts and cleans up.
      ::close(fds[1]);
      char c;
      while (::read(fds[0], &c, 1) != 0) {
      }
      const std::string dir = dir_.path().native();
      const std::string mnt = root_.native();
      ::execlp("sh", "sh", "-c", "umount \"$1\" || umount -l \"$1\"; rm -rf \"$2\"", "sh", mnt.c_str(), dir.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[0]);
    if (pid < 0) {
      ::close(fds[1]);
      small_disk_detail::run_quiet({"umount", root_.native()});
      return;
    }
    guard_ = pid;
    guard_pipe_ = fds[1];
  }

  TempDir dir_;
  std::filesystem::path root_;
  std::optional<std::string> reason_;
  pid_t guard_ = -1;
  int guard_pipe_ = -1;
  pid_t filler_ = -1;
};

// A child process of the test that works on the volume: killed and reaped
// when the test ends before reaping it (a failed assertion), so that it
// neither waits for the test forever nor keeps the volume from going.
struct ChildOnDisk {
  pid_t pid;
  bool reaped = false;
  ~ChildOnDisk() {
    if (reaped || pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  // The child's wait status; -1 when it cannot be waited for.
  int wait() {
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    reaped = true;
    return r == pid ? status : -1;
  }
};

// For GoogleTest: a volume that cannot be made fails the test under CI=true
// and skips it elsewhere, saying why.
#define QUORVELLE_NEED_SMALL_DISK(disk)                                                         \
  do {                                                                                          \
    if (const auto& why = (disk).unavailable()) {                                               \
      const char* ci = std::getenv("CI");                                                       \
      if (ci && std::string(ci) == "true") FAIL() << "no test volume under CI=true: " << *why; \
      GTEST_SKIP() << "no test volume: " << *why;                                               \
    }                                                                                           \
  } while (false)

}  // namespace testing_support

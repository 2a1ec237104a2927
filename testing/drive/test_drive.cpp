// quorvelle_test_drive BACKING MOUNT_POINT
//
// A read-only FUSE pass-through of BACKING at MOUNT_POINT whose answers a test
// controls, so that a drive that stops answering is shown on a real drive:
// a request the daemon has taken and never answers keeps the asking thread
// inside the kernel, where no signal (SIGKILL included) ends it, as on a dead
// network share. Interrupts are not asked for (no "intr"), so the kernel
// waits on.
//
// Commands on standard input, one a line; each is answered "ok" on standard
// output once it is in force:
//   all          hold every request from now on, unanswered
//   reads N      hold a read at or past byte N of any file (a read across N
//                is cut there); lookups, attributes and opens answer
//   slow MS      every lookup and attribute request waits MS ms, then answers
//   answer       answer everything held, and every request from now on
//   status       answers "held H requests R": held right now, asked in all
// "ready" is printed once the drive is mounted. When standard input closes
// (the test is done, or died), or the test's main thread has ended (a test
// killed while one of its threads waits here ends only once the drive
// answers), everything held is answered and the drive is unmounted, so
// nothing stays hung after its test.

#define FUSE_USE_VERSION 312

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

enum class Mode { Answer, All, ReadsAfter, Slow };

struct Control {
  std::mutex m;
  std::condition_variable cv;
  Mode mode = Mode::Answer;
  std::uint64_t reads_after = 0;
  std::chrono::milliseconds delay{0};
  std::uint64_t generation = 0;  // moves with each command, so a slow wait ends early on "answer"
  std::size_t held = 0;
  std::atomic<std::size_t> requests{0};
};

Control control;
std::string backing;
pthread_t main_thread;

std::string real(const char* path) { return backing + path; }

// Holds the request while `holds` says so for the mode in force.
template <class Holds>
void hold_while(Holds holds) {
  std::unique_lock l(control.m);
  if (!holds()) return;
  ++control.held;
  control.cv.wait(l, [&] { return !holds(); });
  --control.held;
}

// A lookup or an attribute request: held in "all", delayed in "slow".
void meet_lookup() {
  ++control.requests;
  hold_while([] { return control.mode == Mode::All; });
  std::unique_lock l(control.m);
  if (control.mode != Mode::Slow) return;
  const auto generation = control.generation;
  control.cv.wait_for(l, control.delay, [&] { return control.generation != generation; });
}

// Any other request: held in "all" only.
void meet_other() {
  ++control.requests;
  hold_while([] { return control.mode == Mode::All; });
}

int err() { return -errno; }

int op_getattr(const char* path, struct stat* st, fuse_file_info* fi) {
  meet_lookup();
  if (fi) return ::fstat(static_cast<int>(fi->fh), st) == 0 ? 0 : err();
  return ::lstat(real(path).c_str(), st) == 0 ? 0 : err();
}

int op_access(const char* path, int mask) {
  meet_lookup();
  if (mask & W_OK) return -EROFS;
  return ::access(real(path).c_str(), mask) == 0 ? 0 : err();
}

int op_readlink(const char* path, char* buf, size_t size) {
  meet_lookup();
  const ssize_t n = ::readlink(real(path).c_str(), buf, size - 1);
  if (n < 0) return err();
  buf[n] = '\0';
  return 0;
}

int op_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  meet_other();
  DIR* d = ::opendir(real(path).c_str());
  if (!d) return err();
  while (dirent* e = ::readdir(d)) {
    struct stat st {};
    st.st_ino = e->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
    if (fill(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0))) break;
  }
  ::closedir(d);
  return 0;
}

int op_open(const char* path, fuse_file_info* fi) {
  meet_other();
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  const int fd = ::open(real(path).c_str(), O_RDONLY);
  if (fd < 0) return err();
  fi->fh = static_cast<std::uint64_t>(fd);
  // Every read reaches the daemon: nothing is answered from the page cache.
  fi->direct_io = 1;
  return 0;
}

int op_read(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  ++control.requests;
  const auto at = static_cast<std::uint64_t>(offset);
  hold_while([&] {
    return control.mode == Mode::All || (control.mode == Mode::ReadsAfter && at >= control.reads_after);
  });
  {
    std::lock_guard l(control.m);
    if (control.mode == Mode::ReadsAfter && at + size > control.reads_after) size = control.reads_after - at;
  }
  const ssize_t n = ::pread(static_cast<int>(fi->fh), buf, size, offset);
  return n < 0 ? err() : static_cast<int>(n);
}

int op_release(const char*, fuse_file_info* fi) {
  ::close(static_cast<int>(fi->fh));
  return 0;
}

int op_statfs(const char* path, struct statvfs* st) {
  meet_other();
  return ::statvfs(real(path).c_str(), st) == 0 ? 0 : err();
}

int op_rofs_path(const char*, mode_t) { return -EROFS; }
int op_rofs_unlink(const char*) { return -EROFS; }
int op_rofs_rename(const char*, const char*, unsigned int) { return -EROFS; }
int op_rofs_create(const char*, mode_t, fuse_file_info*) { return -EROFS; }

void* op_init(fuse_conn_info*, fuse_config* cfg) {
  // No cache of names, attributes or misses: every lookup asks the daemon.
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->direct_io = 1;
  cfg->use_ino = 1;
  cfg->kernel_cache = 0;
  return nullptr;
}

void say(const std::string& line) {
  std::cout << line << std::endl;
}

void set_mode(Mode mode, std::uint64_t reads_after = 0, std::chrono::milliseconds delay = {}) {
  {
    std::lock_guard l(control.m);
    control.mode = mode;
    control.reads_after = reads_after;
    control.delay = delay;
    ++control.generation;
  }
  control.cv.notify_all();
}

void on_wake(int) {}

pid_t parent = 0;

// Whether the test that started the drive is ending: gone (this drive handed
// to another parent) or its main thread ended. A test killed while one of its
// threads waits on this drive cannot end until the drive answers, and never
// closes the pipe it holds, so the drive answers once its main thread is gone.
bool parent_ending() {
  if (::getppid() != parent) return true;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(parent));
  FILE* f = std::fopen(path, "r");
  if (!f) return true;
  char buf[512] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  const char* close = std::strrchr(buf, ')');
  return close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X');
}

// The next line of the test's commands; false at the end of its input or
// once the test is ending.
bool next_command(std::string& line) {
  line.clear();
  for (;;) {
    pollfd p{0, POLLIN, 0};
    const int r = ::poll(&p, 1, 200);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) {
      if (parent_ending()) return false;
      continue;
    }
    char c;
    const ssize_t n = ::read(0, &c, 1);
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
}

// Reads the test's commands; at the end of its input, lets everything go and
// ends the daemon's loop.
void serve_commands(fuse* f) {
  std::string line;
  while (next_command(line)) {
    if (line == "all") set_mode(Mode::All);
    else if (line.rfind("reads ", 0) == 0) set_mode(Mode::ReadsAfter, std::strtoull(line.c_str() + 6, nullptr, 10));
    else if (line.rfind("slow ", 0) == 0)
      set_mode(Mode::Slow, 0, std::chrono::milliseconds(std::strtoll(line.c_str() + 5, nullptr, 10)));
    else if (line == "answer") set_mode(Mode::Answer);
    else if (line == "status") {
      std::size_t held = 0;
      {
        std::lock_guard l(control.m);
        held = control.held;
      }
      say("held " + std::to_string(held) + " requests " + std::to_string(control.requests.load()));
      continue;
    } else {
      say("error: unknown command " + line);
      continue;
    }
    say("ok");
  }
  set_mode(Mode::Answer);
  fuse_exit(f);
  // The loop's own thread waits on a semaphore that a signal interrupts.
  pthread_kill(main_thread, SIGUSR1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s BACKING MOUNT_POINT\n", argv[0]);
    return 2;
  }
  char resolved[PATH_MAX];
  if (!::realpath(argv[1], resolved)) {
    std::fprintf(stderr, "quorvelle_test_drive: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  backing = resolved;
  main_thread = pthread_self();
  parent = ::getppid();
  struct sigaction wake {};
  wake.sa_handler = on_wake;
  sigaction(SIGUSR1, &wake, nullptr);

  fuse_operations ops{};
  ops.init = op_init;
  ops.getattr = op_getattr;
  ops.access = op_access;
  ops.readlink = op_readlink;
  ops.readdir = op_readdir;
  ops.open = op_open;
  ops.read = op_read;
  ops.release = op_release;
  ops.statfs = op_statfs;
  ops.mkdir = op_rofs_path;
  ops.unlink = op_rofs_unlink;
  ops.rmdir = op_rofs_unlink;
  ops.rename = op_rofs_rename;
  ops.create = op_rofs_create;

  // Root's mounts are seen by every user, as a shared drive's are.
  const char* fuse_argv[] = {argv[0], "-o", "fsname=quorvelle-test-drive,subtype=quorvelle", nullptr, nullptr};
  if (::geteuid() == 0) fuse_argv[3] = "-oallow_other";
  int fuse_argc = fuse_argv[3] ? 4 : 3;
  fuse_args args = FUSE_ARGS_INIT(fuse_argc, const_cast<char**>(fuse_argv));
  fuse* f = fuse_new(&args, &ops, sizeof(ops), nullptr);
  if (!f) {
    std::fprintf(stderr, "quorvelle_test_drive: the drive could not be made\n");
    return 1;
  }
  if (fuse_mount(f, argv[2]) != 0) {
    std::fprintf(stderr, "quorvelle_test_drive: %s could not be mounted\n", argv[2]);
    fuse_destroy(f);
    return 1;
  }
  // A stop signal (a test's time limit sends one to its whole group) ends
  // the loop as the end of the commands does, so the drive is unmounted;
  // a killed daemon would leave its mount behind.
  fuse_set_signal_handlers(fuse_get_session(f));
  say("ready");
  // Left to itself: it ends with the process, which may end by an unmount
  // from outside while it still waits for a command.
  std::thread(serve_commands, f).detach();
  fuse_loop_config* config = fuse_loop_cfg_create();
  // Each request held keeps one of the daemon's threads.
  fuse_loop_cfg_set_max_threads(config, 4096);
  fuse_loop_cfg_set_idle_threads(config, 4);
  const int rc = fuse_loop_mt(f, config);
  fuse_loop_cfg_destroy(config);
  set_mode(Mode::Answer);
  fuse_remove_signal_handlers(fuse_get_session(f));
  fuse_unmount(f);
  fuse_destroy(f);
  std::cout.flush();
  ::_exit(rc == 0 ? 0 : 1);
}

#include "quorvelle_app_lib/let_go.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace quorvelle_app_lib::let_go {
namespace {

// Everything past the first halted thread runs on raw system calls and the
// stack: a halted thread may hold any lock of the process.

// Reads a small /proc file into `buf`; answers its length, -1 when unread.
ssize_t read_small(const char* path, char* buf, std::size_t size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t n = 0;
  while (static_cast<std::size_t>(n) + 1 < size) {
    const ssize_t got = ::read(fd, buf + n, size - 1 - static_cast<std::size_t>(n));
    if (got <= 0) break;
    n += got;
  }
  ::close(fd);
  buf[n] = '\0';
  return n;
}

// "/proc/self/task/TID/NAME" into `out`.
void task_path(char* out, std::size_t size, long tid, const char* name) {
  char digits[24];
  int d = 0;
  do {
    digits[d++] = static_cast<char>('0' + tid % 10);
    tid /= 10;
  } while (tid > 0 && d < 23);
  std::size_t at = 0;
  const auto put = [&](const char* s) {
    while (*s && at + 1 < size) out[at++] = *s++;
  };
  put("/proc/self/task/");
  while (d > 0 && at + 1 < size) out[at++] = digits[--d];
  put("/");
  put(name);
  out[at] = '\0';
}

// The state letter of a thread ('R', 'S', 'D', 'Z', ...); 'X' when it is gone.
char state_of(long tid) {
  char path[64], buf[512];
  task_path(path, sizeof path, tid, "stat");
  if (read_small(path, buf, sizeof buf) <= 0) return 'X';
  // The name in parentheses may hold any character, a ')' too.
  const char* close = std::strrchr(buf, ')');
  return close && close[1] == ' ' && close[2] ? close[2] : 'X';
}

// A hexadecimal signal mask of the thread's status file ("SigBlk:", ...).
std::uint64_t mask_of(const char* status, const char* name) {
  const char* line = std::strstr(status, name);
  if (!line) return 0;
  line += std::strlen(name);
  while (*line == ' ' || *line == '\t') ++line;
  std::uint64_t mask = 0;
  for (; *line; ++line) {
    const char c = *line;
    const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) break;
    mask = mask << 4 | static_cast<std::uint64_t>(v);
  }
  return mask;
}

// Whether `sig` waits for the thread, held back by its mask. One that has
// taken it is inside the halt, where every signal is held back too.
bool held_back(long tid, int sig) {
  char path[64], buf[2048];
  task_path(path, sizeof path, tid, "status");
  if (read_small(path, buf, sizeof buf) <= 0) return false;
  const std::uint64_t bit = std::uint64_t{1} << (sig - 1);
  return (mask_of(buf, "\nSigBlk:") & bit) && (mask_of(buf, "\nSigPnd:") & bit);
}

constexpr std::size_t kMaxThreads = 4096;
std::atomic<long> g_halted[kMaxThreads];
std::atomic<std::size_t> g_halted_count{0};

// A halted thread waits here for the end of the process, every signal held
// back, so that nothing of it runs again.
extern "C" void on_halt(int) {
  const std::size_t at = g_halted_count.fetch_add(1);
  if (at < kMaxThreads) g_halted[at].store(::syscall(SYS_gettid));
  sigset_t all;
  sigfillset(&all);
  for (;;) sigsuspend(&all);
}

bool halted(long tid) {
  const std::size_t n = std::min(g_halted_count.load(), kMaxThreads);
  for (std::size_t i = 0; i < n; ++i)
    if (g_halted[i].load() == tid) return true;
  return false;
}

// Calls `f(tid)` for each thread of the process but the caller.
template <typename F>
void each_other_thread(int dir, F&& f) {
  const long self = ::syscall(SYS_gettid);
  ::lseek(dir, 0, SEEK_SET);
  alignas(8) char buf[4096];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
    if (n <= 0) return;
    for (long at = 0; at < n;) {
      struct Entry {
        std::uint64_t ino;
        std::int64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
      };
      const auto* e = reinterpret_cast<const Entry*>(buf + at);
      at += e->reclen;
      long tid = 0;
      const char* c = e->name;
      if (*c < '0' || *c > '9') continue;
      for (; *c >= '0' && *c <= '9'; ++c) tid = tid * 10 + (*c - '0');
      if (tid != self) f(tid);
    }
  }
}

}  // namespace

Halt halt_other_threads(std::chrono::milliseconds wait) {
  // A real-time signal that nothing else in the process uses.
  const int sig = SIGRTMAX - 1;
  struct sigaction sa {};
  sa.sa_handler = on_halt;
  sigfillset(&sa.sa_mask);
  sa.sa_flags = 0;
  Halt out;
  if (::sigaction(sig, &sa, nullptr) != 0) return out;
  const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return out;
  const pid_t pid = ::getpid();
  long told[kMaxThreads];
  std::size_t told_count = 0;
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const auto past = [&] {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1'000'000;
    return ms >= wait.count();
  };
  for (;;) {
    Halt round;
    bool waiting = false;
    // Listed again each round: a thread may have started another meanwhile.
    each_other_thread(dir, [&](long tid) {
      bool known = false;
      for (std::size_t i = 0; i < told_count && !known; ++i) known = told[i] == tid;
      if (!known && told_count < kMaxThreads) {
        told[told_count++] = tid;
        ::syscall(SYS_tgkill, pid, tid, sig);
      }
      if (halted(tid)) {
        ++round.halted;
        return;
      }
      const char state = state_of(tid);
      if (state == 'Z' || state == 'X') return;
      if (held_back(tid, sig)) {
        ++round.deaf;
        return;
      }
      if (state == 'D') {
        if (round.inside < Halt::kNamed) {
          char path[64];
          task_path(path, sizeof path, tid, "comm");
          char* name = round.inside_names[round.inside];
          const ssize_t n = read_small(path, name, sizeof round.inside_names[0]);
          if (n > 0 && name[n - 1] == '\n') name[n - 1] = '\0';
        }
        ++round.inside;
      }
      waiting = true;
    });
    out = round;
    if (!waiting || past()) break;
    const timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
  ::close(dir);
  return out;
}

void say_who_is_inside(const Halt& halt, const char* log_file, const char* stamp) {
  if (halt.inside == 0) return;
  char text[512];
  std::size_t at = 0;
  const auto put = [&](const char* s) {
    while (*s && at + 1 < sizeof text) text[at++] = *s++;
  };
  put("At the end, ");
  const std::size_t named = std::min(halt.inside, Halt::kNamed);
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0) put(", ");
    put(halt.inside_names[i][0] ? halt.inside_names[i] : "a thread");
  }
  if (halt.inside > named) put(" and more");
  put(halt.inside == 1 ? " was" : " were");
  put(" still waiting on a drive that does not answer; the process holds nothing and ends once it answers\n");
  const std::size_t said = at;
  [[maybe_unused]] ssize_t n = ::write(2, "quorvelle: ", 11);
  n = ::write(2, text, said);
  if (!log_file || !*log_file) return;
  const int fd = ::open(log_file, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  char line[600];
  at = 0;
  for (const char* s = stamp; s && *s && at + 1 < sizeof line;) line[at++] = *s++;
  if (at + 1 < sizeof line) line[at++] = ' ';
  for (std::size_t i = 0; i < said && at < sizeof line; ++i) line[at++] = text[i];
  n = ::write(fd, line, at);
  ::close(fd);
}

void close_every_descriptor() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0)
    for (int fd = 0; fd <= 2; ++fd)
      if (fd != null) ::dup2(null, fd);
  // With the standard three taken and the limit at three, no thread can
  // make another descriptor: a number closed below is never handed out
  // again, so a thread that still writes to one it had reaches nothing.
  rlimit limit{};
  const bool known = ::getrlimit(RLIMIT_NOFILE, &limit) == 0;
  const rlim_t had = known ? limit.rlim_cur : 0;
  if (known) {
    limit.rlim_cur = 3;
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return;
  // A kernel without close_range: one at a time, up to the limit there was.
  const rlim_t last = known && had != RLIM_INFINITY && had < (1U << 20) ? had : (1U << 20);
  for (rlim_t fd = 3; fd < last; ++fd) ::close(static_cast<int>(fd));
}

}  // namespace quorvelle_app_lib::let_go

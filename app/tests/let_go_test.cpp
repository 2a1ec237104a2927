// The end of a process that lets go of everything before it ends, in a child
// process that stays on afterwards as one with a thread stuck in a drive
// would: what it held is let go at once, and it can make nothing new.

#include "quorvelle_app_lib/let_go.hpp"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using testing_support::TempDir;

// Reads until the other end is closed by everyone who held it; false when
// `limit_ms` (which only a fault reaches) passed first.
bool closed_within(int fd, int limit_ms) {
  char buf[256];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, limit_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

std::atomic<bool> g_go{false};
extern "C" void on_go(int) { g_go.store(true); }

// A child that holds a locked file, a listening socket, a pipe's writing end
// and its standard streams, lets go, and stays: the file's lock is free, the
// socket refuses, the pipe and the standard streams read their end, while
// the child lives on. Told to go on, it finds that it can open nothing.
TEST(LetGo, EveryDescriptorIsLetGoOfAndNoneCanBeMadeAfter) {
  TempDir dir;
  const auto locked = dir / "library.db";
  dir.write("library.db", "x");
  int report[2], held[2], streams[2];
  ASSERT_EQ(::pipe(report), 0);
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(streams), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(report[0]);
    ::close(held[0]);
    ::close(streams[0]);
    ::dup2(streams[1], 1);
    ::dup2(streams[1], 2);
    ::close(streams[1]);
    struct sigaction sa {};
    sa.sa_handler = on_go;
    ::sigaction(SIGUSR1, &sa, nullptr);
    const int file = ::open(locked.c_str(), O_RDWR);
    flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (file < 0 || ::fcntl(file, F_SETLK, &lock) != 0) ::_exit(10);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len) != 0)
      ::_exit(11);
    const std::uint16_t port = ntohs(at.sin_port);
    if (::write(report[1], &port, sizeof port) != sizeof port) ::_exit(12);
    let_go::close_every_descriptor();
    while (!g_go.load()) ::pause();
    const int made = ::open("/dev/null", O_RDONLY);
    ::_exit(made < 0 && errno == EMFILE ? 0 : 13);
  }
  ::close(report[1]);
  ::close(held[1]);
  ::close(streams[1]);
  std::uint16_t port = 0;
  ASSERT_EQ(::read(report[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  EXPECT_TRUE(closed_within(report[0], 20'000));
  EXPECT_TRUE(closed_within(held[0], 20'000));
  EXPECT_TRUE(closed_within(streams[0], 20'000));
  // Still there, as a process with a stuck thread is.
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0);
  const int file = ::open(locked.c_str(), O_RDWR);
  ASSERT_GE(file, 0);
  flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(file, F_GETLK, &lock), 0);
  EXPECT_EQ(lock.l_type, F_UNLCK) << "the lock is still held by " << lock.l_pid;
  ::close(file);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  at.sin_port = htons(port);
  EXPECT_NE(::connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  EXPECT_EQ(errno, ECONNREFUSED);
  ::close(client);
  ::kill(pid, SIGUSR1);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::close(report[0]);
  ::close(held[0]);
  ::close(streams[0]);
}

// A child with a thread that spins, one that waits on a condition, one
// holding a lock the others would want, and one that blocks every signal:
// all but the last are halted where they stand, and the spinning one moves
// no more once the halt has returned.
TEST(LetGo, OtherThreadsAreHaltedWhereTheyStand) {
  struct Seen {
    std::atomic<std::uint64_t> spins;
    std::atomic<int> started;
    let_go::Halt halt;
    bool still;
  };
  void* shared = ::mmap(nullptr, sizeof(Seen), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* seen = new (shared) Seen{};
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::mutex m;
    std::condition_variable cv;
    std::thread spinner([&] {
      seen->started.fetch_add(1);
      for (;;) seen->spins.fetch_add(1);
    });
    std::thread waiter([&] {
      std::unique_lock l(m);
      seen->started.fetch_add(1);
      cv.wait(l, [] { return false; });
    });
    std::mutex taken;
    std::thread holder([&] {
      std::lock_guard l(taken);
      seen->started.fetch_add(1);
      for (;;) ::pause();
    });
    std::thread deaf([&] {
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      seen->started.fetch_add(1);
      for (;;) ::pause();
    });
    while (seen->started.load() < 4) std::this_thread::yield();
    seen->halt = let_go::halt_other_threads(std::chrono::seconds(20));
    const std::uint64_t then = seen->spins.load();
    bool still = true;
    for (int i = 0; i < 1'000'000 && still; ++i) {
      std::this_thread::yield();
      still = seen->spins.load() == then;
    }
    seen->still = still;
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(seen->halt.halted, 3u);
  EXPECT_EQ(seen->halt.deaf, 1u);
  EXPECT_EQ(seen->halt.inside, 0u);
  EXPECT_TRUE(seen->still);
  ::munmap(shared, sizeof(Seen));
}

// Who was still inside a drive's request is said on the log's last line,
// after the stamp, and the names past the first few are not listed.
TEST(LetGo, TheThreadsStillInsideAreSaidInTheLog) {
  TempDir dir;
  dir.write("quorvelle.log", "earlier\n");
  struct Case {
    std::size_t inside;
    const char* said;
  };
  for (const Case c : {Case{1, "STAMP At the end, reader-0 was still waiting"},
                       Case{2, "STAMP At the end, reader-0, reader-1 were still waiting"},
                       Case{9, "STAMP At the end, reader-0, reader-1, reader-2, reader-3, reader-4, reader-5, reader-6, "
                               "reader-7 and more were still waiting"}}) {
    SCOPED_TRACE(c.inside);
    dir.write("quorvelle.log", "earlier\n");
    let_go::Halt halt;
    halt.inside = c.inside;
    for (std::size_t i = 0; i < let_go::Halt::kNamed; ++i)
      std::snprintf(halt.inside_names[i], sizeof halt.inside_names[i], "reader-%zu", i);
    let_go::say_who_is_inside(halt, (dir / "quorvelle.log").c_str(), "STAMP");
    const auto log = testing_support::read_file(dir / "quorvelle.log");
    EXPECT_EQ(log, std::string("earlier\n") + c.said +
                       " on a drive that does not answer; the process holds nothing and ends once it answers\n");
  }
  // Nobody inside: nothing is said.
  dir.write("quorvelle.log", "earlier\n");
  let_go::say_who_is_inside(let_go::Halt{}, (dir / "quorvelle.log").c_str(), "STAMP");
  EXPECT_EQ(testing_support::read_file(dir / "quorvelle.log"), "earlier\n");
}

}  // namespace

#include "quorvelle_app_lib/stop_signals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace quorvelle_app_lib::stop_signals {
namespace {

int pipe_fds[2] = {-1, -1};
std::atomic<bool> seen{false};

// Only async-signal-safe calls: a flag and one byte into the pipe. The pipe
// never blocks the handler; a full pipe already says what the byte would.
extern "C" void on_stop_signal(int) {
  const int saved = errno;
  seen.store(true);
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(pipe_fds[1], &byte, 1);
  errno = saved;
}

}  // namespace

void install() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) pipe_fds[0] = pipe_fds[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // A closed terminal (hang-up) ends the program as a terminate does.
    // SIGQUIT keeps its own meaning: end at once, with a core dump.
    sigset_t stop;
    sigemptyset(&stop);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      ::sigaction(signal, &sa, nullptr);
      sigaddset(&stop, signal);
    }
    // A mask inherited from whoever started us must not hold them back.
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  });
}

int fd() { return pipe_fds[0]; }

bool arrived() { return seen.load(); }

void wait() {
  // Without the pipe the flag is looked at now and then.
  while (!seen.load()) {
    pollfd p{pipe_fds[0], POLLIN, 0};
    if (pipe_fds[0] >= 0) ::poll(&p, 1, -1);
    else ::poll(nullptr, 0, 100);
  }
}

}  // namespace quorvelle_app_lib::stop_signals

/*
 * Talks to the wheel program over a Unix socket, one message per line, and makes sure that the
 * copy answering is the right one. connect dials and trades hellos, and the resulting Link writes
 * on one descriptor while a detached reader takes lines from a duplicate of it. On top of that,
 * connect_or_launch starts a copy when nobody listens, and replaces one that differs in protocol,
 * place or build. Retiring asks a copy to quit first and sends a signal only if it stays. Launches
 * for the same socket path are kept to one at a time through LAUNCHING.
 */
#include "quorvelle_app_lib/zuvir_core/link.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "common/text.hpp"
#include "quorvelle_app_lib/app_log.hpp"

namespace quorvelle_app_lib::zuvir_core::link {

namespace fs = std::filesystem;
using env::Clock;
using env::Duration;

namespace {

// A descriptor closed when the scope ends.
struct FdGuard {
  int fd = -1;
  FdGuard() = default;
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

constexpr std::size_t kChunk = 4096;
constexpr auto kWriteTimeout = std::chrono::milliseconds(500);

IoError last_error() { return IoError{std::error_code(errno, std::generic_category()), {}}; }

IoError over_long() {
  return IoError{std::make_error_code(std::errc::illegal_byte_sequence),
                 "a line from the Quorvelle Zuvir is over " + std::to_string(protocol::kMaxLine) + " bytes"};
}

// Splits the time into the two fields the system wants: 1,500,000 microseconds become 1 second and
// 500,000 microseconds. A zero time means waiting without limit.
bool set_timeout(int fd, int option, std::chrono::microseconds t) {
  ::timeval tv{};
  tv.tv_sec = static_cast<time_t>(t.count() / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(t.count() % 1'000'000);
  return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

std::expected<void, IoError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns
    // a closed peer into an error; without it SIGPIPE could end the program. A send timeout also
    // comes back as an error, possibly with part of the line already sent.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) return std::unexpected(IoError{std::make_error_code(std::errc::broken_pipe), {}});
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Time left until `deadline`, never rounded down to zero (a zero socket
// timeout would mean no limit).
std::optional<std::chrono::microseconds> left_until(Clock::time_point deadline) {
  const auto now = Clock::now();
  if (now >= deadline) return std::nullopt;
  return std::max(std::chrono::duration_cast<std::chrono::microseconds>(deadline - now),
                  std::chrono::microseconds(1));
}

}  // namespace

// Lines

Lines::~Lines() {
  if (fd_ >= 0) ::close(fd_);
}

// Returns one line with its line feed, an empty optional when the peer has closed, or an error,
// which includes a receive timeout. Bytes after the first line feed stay in the buffer for the
// next call, so one read may serve several lines. An unfinished line at the end of the stream is
// dropped.
std::expected<std::optional<std::string>, IoError> Lines::next_line() {
  for (;;) {
    if (const auto lf = buffer_.find('\n'); lf != std::string::npos) {
      std::string line = buffer_.substr(0, lf + 1);
      buffer_.erase(0, lf + 1);
      // The line feed is not counted in the limit, hence the one extra byte.
      if (line.size() > protocol::kMaxLine + 1) return std::unexpected(over_long());
      return line;
    }
    // Without this check a peer that never sends a line feed would make the buffer grow without
    // bound.
    if (buffer_.size() > protocol::kMaxLine) return std::unexpected(over_long());
    char block[kChunk] = {};
    const ssize_t n = ::recv(fd_, block, sizeof block, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) return std::optional<std::string>{};
    buffer_.append(block, static_cast<std::size_t>(n));
  }
}

// Link

struct Link::State {
  HelperHello hello;
  int stream = -1;
  std::mutex lines_m;
  std::optional<Lines> lines;
  std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
};

Link::Link(HelperHello hello, int stream, Lines lines) : state_(std::make_unique<State>()) {
  state_->hello = std::move(hello);
  state_->stream = stream;
  state_->lines.emplace(std::move(lines));
}

Link::Link(Link&&) noexcept = default;

Link& Link::operator=(Link&& other) noexcept {
  if (this != &other) {
    // The old connection is shut down before the new one is taken over; otherwise its descriptor
    // would leak and its reader would keep running.
    drop();
    state_ = std::move(other.state_);
  }
  return *this;
}

Link::~Link() { drop(); }

const HelperHello& Link::hello_reply() const { return state_->hello; }

// Ends the connection, and does nothing on a Link that was moved from. The reader is not joined,
// so a callback already under way may still be running when this returns.
void Link::drop() noexcept {
  if (!state_) return;
  // Set before the shutdown: the reader wakes from its read because of that shutdown, and must
  // already see the flag so as not to report a lost connection. Closing alone would not wake it,
  // since its duplicate keeps the socket open.
  state_->stopped->exchange(true, std::memory_order_seq_cst);
  ::shutdown(state_->stream, SHUT_RDWR);
  ::close(state_->stream);
  {
    std::lock_guard lock(state_->lines_m);
    state_->lines.reset();
  }
  state_.reset();
}

std::expected<void, IoError> Link::send(const protocol::ToHelper& message) {
  return write_all(state_->stream, protocol::encode_line(message));
}

// Moves the lines to a detached thread, so this works once per Link. The callback runs on that
// thread, gets each decoded message, and gets an empty value once if the connection ends by
// itself.
std::expected<void, IoError> Link::spawn_reader(ReaderCallback callback) {
  std::optional<Lines> lines;
  {
    std::lock_guard lock(state_->lines_m);
    if (!state_->lines)
      return std::unexpected(
          IoError{std::make_error_code(std::errc::operation_not_permitted), "the Zuvir's reader is already running"});
    lines.emplace(std::move(*state_->lines));
    state_->lines.reset();
  }
  // connect left a short receive timeout on the socket. Zero removes it; otherwise a quiet spell
  // would look like a lost connection.
  set_timeout(lines->fd(), SO_RCVTIMEO, std::chrono::microseconds(0));
  try {
    // The thread's name has 15 characters, the most that Linux accepts.
    std::thread reader([lines = std::move(*lines), stopped = state_->stopped, callback = std::move(callback)]() mutable {
      ::pthread_setname_np(::pthread_self(), "quorvelle-wheel");
      for (;;) {
        auto next = lines.next_line();
        if (!next || !*next) {
          if (!stopped->load()) callback(std::nullopt);
          return;
        }
        if (stopped->load()) return;
        auto message = protocol::decode_line(**next);
        // A line that does not decode is skipped, so one unknown message does not end the
        // connection.
        if (!message) continue;
        // Read before the message is moved into the callback. After a Bye the reader ends without
        // the empty value, as the end was announced.
        const bool bye = std::holds_alternative<protocol::from_helper::Bye>(*message);
        callback(std::move(*message));
        if (bye) return;
      }
    });
    reader.detach();
  } catch (const std::system_error& e) {
    return std::unexpected(IoError{e.code(), {}});
  }
  return {};
}

// Sends Quit and reads until the peer closes or the time is up, throwing away what arrives. If a
// reader was already started, the lines are gone and there is no wait here. The Link is taken by
// value, so the connection is closed on return in every case.
void Link::quit_and_wait(Link link, Duration timeout) {
  if (write_all(link.state_->stream, protocol::encode_line(protocol::to_helper::Quit{}))) {
    std::optional<Lines> lines;
    {
      std::lock_guard lock(link.state_->lines_m);
      if (link.state_->lines) {
        lines.emplace(std::move(*link.state_->lines));
        link.state_->lines.reset();
      }
    }
    if (lines) {
      const auto deadline = Clock::now() + timeout;
      for (;;) {
        const auto left = left_until(deadline);
        if (!left || !set_timeout(lines->fd(), SO_RCVTIMEO, *left)) break;
        auto next = lines->next_line();
        if (!next || !*next) break;
      }
    }
  }
}

// Connecting

namespace {

// A stream connected to the socket at `socket`, or why not.
std::expected<int, LinkError> dial(const fs::path& socket) {
  std::string path = socket.native();
  // A path past what the address holds (a long home folder) is reached
  // through its folder, named by a descriptor under /proc/self/fd: the
  // Quorvelle Zuvir binds its socket the same way, where the path says.
  FdGuard folder;
  // The folder's descriptor has to stay open until connect has returned, because the shortened
  // path leads through it; the guard closes it at the end of the function. A file name that is
  // itself too long still fails.
  if (path.size() > kMaxSocketPath) {
    folder.fd = ::open(socket.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0) return std::unexpected(LinkError{LinkError::Kind::Io, last_error()});
    path = "/proc/self/fd/" + std::to_string(folder.fd) + "/" + socket.filename().native();
    if (path.size() > kMaxSocketPath) return std::unexpected(LinkError{LinkError::Kind::PathTooLong, {}});
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(LinkError{LinkError::Kind::Io, last_error()});
  ::sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const ::sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // The error is taken before close, which may overwrite errno.
    const IoError e = last_error();
    ::close(fd);
    return std::unexpected(LinkError{LinkError::Kind::Io, e});
  }
  return fd;
}

}  // namespace

// Dials, sends our hello and waits for the other side's. The kind of error steers the callers:
// NoAnswer means that something accepted the connection but did not complete the greeting, which
// they treat differently from nobody listening.
std::expected<Link, LinkError> connect(const ZuvirEnv& env) {
  const auto dialled = dial(env.socket_path);
  if (!dialled) return std::unexpected(dialled.error());
  const int fd = *dialled;
  if (!set_timeout(fd, SO_SNDTIMEO, kWriteTimeout)) {
    const IoError e = last_error();
    ::close(fd);
    return std::unexpected(LinkError{LinkError::Kind::Io, e});
  }
  const protocol::to_helper::Hello hello{
      env.own_version, protocol::kProtocol, env.own_pid,
      env.zuvir_bundle ? common::text::lossy_utf8(env.zuvir_bundle->native()) : std::string()};
  if (!write_all(fd, protocol::encode_line(hello))) {
    ::close(fd);
    return std::unexpected(LinkError::no_answer());
  }
  // Reader and writer each close a descriptor of their own, but both name one socket, so a timeout
  // or shutdown set through either acts on both.
  const int read_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (read_fd < 0) {
    const IoError e = last_error();
    ::close(fd);
    return std::unexpected(LinkError{LinkError::Kind::Io, e});
  }
  // From here on lines owns read_fd, so the error paths below close only fd.
  Lines lines(read_fd);
  const auto deadline = Clock::now() + env.hello_timeout;
  for (;;) {
    // The time left is worked out anew for each line, so other messages arriving before the hello
    // do not restart the full wait.
    const auto left = left_until(deadline);
    if (!left) {
      ::close(fd);
      return std::unexpected(LinkError::no_answer());
    }
    if (!set_timeout(read_fd, SO_RCVTIMEO, *left)) {
      const IoError e = last_error();
      ::close(fd);
      return std::unexpected(LinkError{LinkError::Kind::Io, e});
    }
    auto next = lines.next_line();
    if (!next || !*next) {
      ::close(fd);
      return std::unexpected(LinkError::no_answer());
    }
    auto message = protocol::decode_line(**next);
    if (!message) continue;
    if (auto* h = std::get_if<protocol::from_helper::Hello>(&*message)) return Link(std::move(*h), fd, std::move(lines));
  }
}

// Finding, starting and retiring

Launching LAUNCHING;

// Clears the path however the launch ended; if it stayed in the set, later callers would only wait
// and never launch.
InFlight::~InFlight() {
  std::lock_guard lock(LAUNCHING.m);
  LAUNCHING.paths.erase(path_);
}

std::vector<RunningCopy> nested_helpers(Launcher& launcher) {
  auto all = launcher.running_wheels();
  std::erase_if(all, [](const RunningCopy& c) { return !ships_with_main(c.second); });
  return all;
}

// Both sides are resolved first, so a copy started through a linked folder is still found.
std::vector<std::uint32_t> wheels_at(Launcher& launcher, const fs::path& bundle) {
  const fs::path want = canonical_or_written(bundle);
  std::vector<std::uint32_t> out;
  for (const auto& [pid, path] : launcher.running_wheels())
    if (canonical_or_written(path) == want) out.push_back(pid);
  return out;
}

// True means that the running copy should be replaced: it speaks another protocol, sits elsewhere
// or has another build. With our build "120", a copy reporting "119" or an .app reporting none
// differs. If our own build is unknown, builds are not compared.
bool verdict(const HelperHello& hello, const std::optional<fs::path>& bundle, const std::optional<std::string>& build) {
  // A copy outside a bundle has no bundle build: its version stands for it.
  std::optional<std::string> theirs = hello.build;
  if (!theirs && !hello.bundle_path.ends_with(".app")) theirs = hello.version;
  const bool build_differs = build && (!theirs || *theirs != *build);
  if (hello.protocol != protocol::kProtocol) return true;
  const fs::path mine = bundle ? canonical_or_written(*bundle) : fs::path();
  if (canonical_or_written(fs::path(hello.bundle_path)) != mine) return true;
  return build_differs;
}

// Polls until none of the processes runs, and returns false when the time is up. The last sleep is
// cut to what remains: with 30 ms left and an interval of 100 ms it sleeps 30.
bool wait_gone(Launcher& launcher, const std::vector<std::uint32_t>& pids, const ZuvirEnv& env) {
  if (pids.empty()) return true;
  const auto deadline = Clock::now() + env.quit_timeout;
  for (;;) {
    if (std::none_of(pids.begin(), pids.end(), [&](std::uint32_t p) { return launcher.is_running(p); })) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, env.poll_interval));
  }
}

// Signals only those processes that are still running and ship with a main program. Others are
// logged and left alone, yet still waited for, so the result is false if one of them stays.
bool end_now(Launcher& launcher, const std::vector<std::uint32_t>& pids, const ZuvirEnv& env) {
  std::set<std::uint32_t> nested;
  for (const auto& c : nested_helpers(launcher)) nested.insert(c.first);
  for (const auto pid : pids) {
    if (!launcher.is_running(pid)) continue;
    if (nested.contains(pid))
      launcher.terminate(pid);
    else
      app_log::log("not ending process " + std::to_string(pid) + ", it is not a Zuvir helper nested in an app");
  }
  return wait_gone(launcher, pids, env);
}

bool retire(Link link, const ZuvirEnv& env, Launcher& launcher) {
  const auto& hello = link.hello_reply();
  // Collected before the Link is moved away, since hello refers into its state and is gone after
  // that. A copy that gave no process id is looked up by its bundle path.
  const std::vector<std::uint32_t> pids =
      hello.pid ? std::vector<std::uint32_t>{*hello.pid} : wheels_at(launcher, fs::path(hello.bundle_path));
  Link::quit_and_wait(std::move(link), env.quit_timeout);
  if (wait_gone(launcher, pids, env)) return true;
  return end_now(launcher, pids, env);
}

// Connects just to ask the kernel who serves the socket, without sending a hello. A server run by
// another user gives no answer.
std::optional<std::uint32_t> socket_server_pid(const fs::path& socket) {
  const auto dialled = dial(socket);
  if (!dialled) return std::nullopt;
  ::ucred peer{};
  ::socklen_t size = sizeof peer;
  const bool known = ::getsockopt(*dialled, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer;
  ::close(*dialled);
  if (!known || peer.pid <= 0 || peer.uid != ::geteuid()) return std::nullopt;
  return static_cast<std::uint32_t>(peer.pid);
}

bool end_silent_helpers(const ZuvirEnv& env, Launcher& launcher, bool include_own) {
  if (!env.zuvir_bundle) return false;
  // Only the copy that holds this home's socket: copies of other homes and
  // desktop sessions answer their own main programs.
  const auto holder = socket_server_pid(env.socket_path);
  if (!holder) return false;
  auto copies = nested_helpers(launcher);
  // May leave nothing: the holder of the socket counts only if it is also a copy shipped with a
  // main program.
  std::erase_if(copies, [&](const RunningCopy& c) { return c.first != *holder; });
  // Without include_own, a silent copy from our own bundle is spared and only copies from other
  // places are ended.
  if (!include_own) {
    const fs::path own = canonical_or_written(*env.zuvir_bundle);
    std::erase_if(copies, [&](const RunningCopy& c) { return canonical_or_written(c.second) == own; });
  }
  if (copies.empty()) return false;
  std::vector<std::uint32_t> pids;
  for (const auto& c : copies) pids.push_back(c.first);
  return end_now(launcher, pids, env);
}

// Only the caller that puts the path into the set starts a program. Others arriving meanwhile go
// straight to polling, and connect to the copy the first one started.
std::expected<Link, LinkError> launch_and_connect(const ZuvirEnv& env, Launcher& launcher) {
  if (!env.zuvir_bundle) return std::unexpected(LinkError::no_answer());
  bool inserted;
  {
    std::lock_guard lock(LAUNCHING.m);
    inserted = LAUNCHING.paths.insert(env.socket_path).second;
  }
  std::optional<InFlight> guard;
  if (inserted) {
    // Made only by the caller that inserted the path; in a waiting caller it would erase the entry
    // of a launch still under way.
    guard.emplace(env.socket_path);
    // Tried once more before launching, since another caller may have finished a launch between
    // our failed attempt and taking the path.
    auto first = connect(env);
    if (first || !first.error().is_absent_listener()) return first;
    if (auto launched = launcher.launch(*env.zuvir_bundle); !launched)
      return std::unexpected(LinkError{LinkError::Kind::Io, launched.error()});
  }
  const auto deadline = Clock::now() + env.launch_timeout;
  for (;;) {
    auto attempt = connect(env);
    // Only an absent listener is worth another try, as the program may still be starting; any
    // other error goes to the caller.
    if (attempt || !attempt.error().is_absent_listener()) return attempt;
    const auto now = Clock::now();
    if (now >= deadline) return std::unexpected(LinkError::no_answer());
    std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, env.poll_interval));
  }
}

std::expected<Link, LinkError> connect_or_launch(const ZuvirEnv& env, Launcher& launcher) {
  auto first = connect(env);
  if (!first) {
    const LinkError& e = first.error();
    if (e.is_absent_listener()) return launch_and_connect(env, launcher);
    if (e.kind == LinkError::Kind::NoAnswer) {
      // A new copy is started only once the silent one is really gone; otherwise the caller gets
      // NoAnswer.
      if (end_silent_helpers(env, launcher, false)) return launch_and_connect(env, launcher);
      return std::unexpected(LinkError::no_answer());
    }
    return first;
  }
  // Without a bundle of our own there is nothing to replace the running copy with, so it is
  // accepted as it is.
  if (!env.zuvir_bundle || !verdict(first->hello_reply(), env.zuvir_bundle, env.zuvir_build)) return first;
  retire(std::move(*first), env, launcher);
  auto second = launch_and_connect(env, launcher);
  if (!second) return second;
  // The replacement is checked once more. If it differs too, it is told to quit and the call
  // fails, so that two copies do not keep replacing each other in a loop.
  if (verdict(second->hello_reply(), env.zuvir_bundle, env.zuvir_build)) {
    Link::quit_and_wait(std::move(*second), env.quit_timeout);
    return std::unexpected(LinkError::no_answer());
  }
  return second;
}

// Ends an outdated or silent copy without starting a new one. A copy that matches is left running;
// only our connection to it closes.
void retire_stale(const ZuvirEnv& env, Launcher& launcher) {
  if (!env.zuvir_bundle) return;
  auto link = connect(env);
  if (!link) {
    // Our own copy is included here, unlike in connect_or_launch: one that does not answer is of
    // no use to a later start.
    if (link.error().kind == LinkError::Kind::NoAnswer) end_silent_helpers(env, launcher, true);
    return;
  }
  if (verdict(link->hello_reply(), env.zuvir_bundle, env.zuvir_build)) retire(std::move(*link), env, launcher);
}

// Ends the running copy whether or not it matches ours. One that does not answer cannot be asked
// to quit, so the copies at our own bundle path are signalled instead.
void quit_running(const ZuvirEnv& env, Launcher& launcher) {
  auto link = connect(env);
  if (link) {
    retire(std::move(*link), env, launcher);
    return;
  }
  if (link.error().kind == LinkError::Kind::NoAnswer && env.zuvir_bundle)
    end_now(launcher, wheels_at(launcher, *env.zuvir_bundle), env);
}

}  // namespace quorvelle_app_lib::zuvir_core::link

#pragma once
// The client end of the dock socket: connecting with a hello exchange, one
// open connection with its reader thread, and finding, starting and retiring
// the wheel program behind it. The main program never creates the socket.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quorvelle_app_lib/zuvir_core/env.hpp"
#include "quorvelle_app_lib/zuvir_core/launcher.hpp"
#include "quorvelle_app_lib/zuvir_core/protocol.hpp"

namespace quorvelle_app_lib::zuvir_core::link {

using env::ZuvirEnv;
using HelperHello = protocol::from_helper::Hello;

// The socket address holds at most this many bytes before its terminating zero.
inline constexpr std::size_t kMaxSocketPath = 103;

struct LinkError {
  enum class Kind { NoAnswer, PathTooLong, Io };
  Kind kind = Kind::NoAnswer;
  IoError io;  // with Io

  static LinkError no_answer() { return {}; }
  bool is_absent_listener() const {
    return kind == Kind::Io && (io.is(std::errc::no_such_file_or_directory) || io.is(std::errc::connection_refused));
  }
};

// Whole lines from one read descriptor, which it owns.
class Lines {
 public:
  explicit Lines(int fd) : fd_(fd) {}
  Lines(Lines&& o) noexcept : fd_(o.fd_), buffer_(std::move(o.buffer_)) { o.fd_ = -1; }
  Lines& operator=(Lines&&) = delete;
  Lines(const Lines&) = delete;
  ~Lines();

  // The next line with its line feed; none at end of stream (an unfinished
  // last line is dropped).
  std::expected<std::optional<std::string>, IoError> next_line();
  int fd() const { return fd_; }

 private:
  int fd_;
  std::string buffer_;
};

using ReaderCallback = std::function<void(std::optional<protocol::FromHelper>)>;

class Link {
 public:
  Link(HelperHello hello, int stream, Lines lines);
  Link(Link&&) noexcept;
  Link& operator=(Link&&) noexcept;
  // Marks the link stopped, shuts the socket down (waking a blocked reader,
  // which then ends without reporting), closes it and drops the lines.
  ~Link();

  const HelperHello& hello_reply() const;
  std::expected<void, IoError> send(const protocol::ToHelper& message);
  // Starts the reader thread "quorvelle-wheel"; the callback gets every
  // message and, once, nothing when the link is lost without being dropped.
  std::expected<void, IoError> spawn_reader(ReaderCallback callback);
  // Asks the wheel program to quit; without a reader thread, waits at most
  // `timeout` for it to close the connection.
  static void quit_and_wait(Link link, env::Duration timeout);

 private:
  struct State;
  void drop() noexcept;
  std::unique_ptr<State> state_;
};

std::expected<Link, LinkError> connect(const ZuvirEnv& env);

// Launches in flight per socket path, so that one process starts the wheel
// program once however many operations want it.
struct Launching {
  std::mutex m;
  std::set<std::filesystem::path> paths;
};
extern Launching LAUNCHING;

class InFlight {
 public:
  explicit InFlight(std::filesystem::path path) : path_(std::move(path)) {}
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  ~InFlight();

 private:
  std::filesystem::path path_;
};

std::vector<RunningCopy> nested_helpers(Launcher& launcher);
std::vector<std::uint32_t> wheels_at(Launcher& launcher, const std::filesystem::path& bundle);
// True when the connected copy is not the one this main program should dock with.
bool verdict(const HelperHello& hello, const std::optional<std::filesystem::path>& bundle,
             const std::optional<std::string>& build);
bool wait_gone(Launcher& launcher, const std::vector<std::uint32_t>& pids, const ZuvirEnv& env);
bool end_now(Launcher& launcher, const std::vector<std::uint32_t>& pids, const ZuvirEnv& env);
bool retire(Link link, const ZuvirEnv& env, Launcher& launcher);
// The process that serves the socket at `socket` (its listener's, as the
// kernel reports the peer), when it is one of this user's.
std::optional<std::uint32_t> socket_server_pid(const std::filesystem::path& socket);
bool end_silent_helpers(const ZuvirEnv& env, Launcher& launcher, bool include_own);
std::expected<Link, LinkError> launch_and_connect(const ZuvirEnv& env, Launcher& launcher);
std::expected<Link, LinkError> connect_or_launch(const ZuvirEnv& env, Launcher& launcher);
void retire_stale(const ZuvirEnv& env, Launcher& launcher);
void quit_running(const ZuvirEnv& env, Launcher& launcher);

}  // namespace quorvelle_app_lib::zuvir_core::link

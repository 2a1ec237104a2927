#pragma once
// One running copy per installed program. Nothing on Linux hands a later
// launch's files, or a plain relaunch, to the copy already running, so the
// first copy listens on a Unix socket in the support folder and a later
// launch of the same executable passes its arguments there and ends. The
// socket's name comes from a digest of the executable's path, so a copy
// nested in the main program and a separately installed one never meet.
// Both ends check that the other runs as our own user; the support folder
// is owner-only as well. The socket works whatever the length of the
// support folder's path, and the lock beside it keeps a second copy of one
// executable from running on the folder even when the socket cannot be made.
//
// Wire form: the arguments, each ended by a zero byte, then the sender
// shuts its writing side; the listener answers "ok\n" once it has taken them.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ZuvirCore {

class LaunchSocket {
 public:
  using Arguments = std::vector<std::string>;

  // What a launch became.
  enum class Role {
    handedOver,  // a running copy took the arguments: end this one
    listening,   // this is the running copy, listening for later launches
  };

  struct Error {
    std::string call;  // "socket", "connect", "bind", "listen", "lock", "folder" or "answer"
    int code = 0;
    std::string message() const;
    bool operator==(const Error&) const = default;
  };

  // The most a launch may send.
  static constexpr std::size_t maxBytes = 64 * 1024;

  // "launch-" and 16 hex digits of the SHA-256 of the executable's path, ".sock".
  static std::string fileName(const std::filesystem::path& executable);

  // `owner`: the user a peer must run as (ours unless a test says otherwise).
  explicit LaunchSocket(std::filesystem::path socketPath, uid_t owner);
  explicit LaunchSocket(std::filesystem::path socketPath);
  LaunchSocket(const LaunchSocket&) = delete;
  LaunchSocket& operator=(const LaunchSocket&) = delete;
  // Stops listening and removes the socket.
  ~LaunchSocket();

  // Hands the arguments to the running copy, or, when none listens, becomes
  // it (making the socket's folder, owner-only, when it is missing): each later launch's arguments then reach `onLaunch` on the socket's
  // own thread ("Launch socket"), one launch at a time. A copy that is just
  // starting (it holds the lock but does not listen yet) is waited for a
  // few seconds.
  std::expected<Role, Error> claim(const Arguments& arguments, std::function<void(Arguments)> onLaunch);

  // Sends the arguments to the copy listening on `socketPath` and waits for
  // its answer. Unexpected with "connect" when nothing listens there.
  static std::expected<void, Error> send(const std::filesystem::path& socketPath, const Arguments& arguments,
                                         uid_t owner);

  // The wire form of a launch, and back (none for a malformed one).
  static std::string encode(const Arguments& arguments);
  static std::optional<Arguments> decode(std::string_view bytes);

  void stop();

 private:
  void run(int listening, int wake);
  void serve(int fd);

  std::filesystem::path path_;
  uid_t owner_;
  std::function<void(Arguments)> onLaunch_;
  int lockFD_ = -1;
  std::mutex mutex_;
  int listenFD_ = -1;
  int wake_[2] = {-1, -1};
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace ZuvirCore

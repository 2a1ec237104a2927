#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>

#include "ZuvirCore/DockServer.hpp"
#include "testing/temp_dir.hpp"

using namespace ZuvirCore;
namespace fs = std::filesystem;

namespace {

// What the server's hooks saw, in order: each message as its line without
// the line feed, and "disconnect".
class Events {
 public:
  void add(std::string e) {
    std::lock_guard lock(m_);
    log_.push_back(std::move(e));
    cv_.notify_all();
  }
  // The log once it holds `n` entries (waiting for at most 10 s).
  std::vector<std::string> atLeast(std::size_t n) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return log_.size() >= n; });
    return log_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> log_;
};

struct Server {
  testing_support::TempDir dir;
  std::string path = (dir / "quorvelle.sock").string();
  Events events;
  DockServer server{path,
                    [this](ToHelper m) {
                      std::string line = m.encodedLine();
                      line.pop_back();
                      events.add(line);
                    },
                    [this] { events.add("disconnect"); }};
};

class Client {
 public:
  explicit Client(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { close(); }
  bool connected() const { return connected_; }
  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Everything that arrives within `wait`; `ended` tells whether the server
  // closed the connection.
  std::string received(std::chrono::milliseconds wait, bool* ended = nullptr) {
    std::string out;
    char buffer[65536];
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) {
        if (ended) *ended = true;
        break;
      }
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  // One line (with its line feed) or whatever came before the end.
  std::string line() {
    std::string out;
    char c;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0 || ::read(fd_, &c, 1) != 1) return out;
      out.push_back(c);
      if (c == '\n') return out;
    }
  }
  bool closedByServer() {
    bool ended = false;
    received(std::chrono::seconds(10), &ended);
    return ended;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

const std::string statusLine = R"({"type":"status"})";
const std::string quitLine = R"({"type":"quit"})";

ino_t inodeOf(const std::string& path) {
  struct stat st{};
  ::lstat(path.c_str(), &st);
  return st.st_ino;
}

}  // namespace

TEST(DockSocket, PathsAtAnyLength) {
  const std::string name = "/quorvelle.sock";
  const std::string long200(200, 'd');
  EXPECT_EQ(DockSocket::path(long200), long200 + name);
  EXPECT_EQ(DockSocket::path("/a/b//"), "/a/b/quorvelle.sock");
  EXPECT_EQ(DockSocket::path("/"), "//quorvelle.sock");
  EXPECT_EQ(DockServer::SocketError("bind", EADDRINUSE).message(),
            std::string("The dock socket's bind failed (") + std::strerror(EADDRINUSE) + ").");

  testing_support::TempDir dir;
  EXPECT_EQ(DockSocket::prepare(dir / "a/b").value_or(""), (dir / "a/b/quorvelle.sock").string());
  fs::permissions(dir / "a/b", fs::perms(0755));
  ASSERT_TRUE(DockSocket::prepare(dir / "a/b"));
  EXPECT_EQ(fs::status(dir / "a/b").permissions(), fs::perms(0700));
  const auto deep = dir / std::string(120, 'x');
  EXPECT_EQ(DockSocket::prepare(deep).value_or(""), (deep / "quorvelle.sock").string());
  EXPECT_EQ(fs::status(deep).permissions(), fs::perms(0700));
}

TEST(DockServer, StartReplacesWhatIsInTheWayButNotALiveServer) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> setup;
  };
  const Case cases[] = {
      {"nothing there", [](const std::string&) {}},
      {"a stale socket",
       [](const std::string& path) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
         ::close(fd);
       }},
      {"a plain file", [](const std::string& path) { std::ofstream(path) << "x"; }},
  };
  for (const auto& c : cases) {
    Server s;
    c.setup(s.path);
    ASSERT_EQ(s.server.start().value_or(DockServer::Start::anotherHelperAnswered), DockServer::Start::listening)
        << c.what;
    Client client(s.path);
    EXPECT_TRUE(client.connected()) << c.what;
  }

  Server first;
  ASSERT_TRUE(first.server.start());
  const ino_t inode = inodeOf(first.path);
  DockServer second(first.path, [](ToHelper) {}, [] {});
  EXPECT_EQ(second.start().value_or(DockServer::Start::listening), DockServer::Start::anotherHelperAnswered);
  EXPECT_EQ(inodeOf(first.path), inode);
  second.stop();
  EXPECT_TRUE(fs::exists(first.path)) << "the other server's file stays";

  // A path past what a socket address holds: the file is where the path
  // says, and a client reaching it through its folder is served.
  testing_support::TempDir home;
  const auto folder = home / std::string(120, 'h');
  ASSERT_TRUE(DockSocket::prepare(folder));
  const std::string farPath = DockSocket::path(folder.string());
  DockServer far(farPath, [](ToHelper) {}, [] {});
  ASSERT_EQ(far.start().value_or(DockServer::Start::anotherHelperAnswered), DockServer::Start::listening);
  struct stat st {};
  ASSERT_EQ(::stat(farPath.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  const int folderFD = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  Client reached("/proc/self/fd/" + std::to_string(folderFD) + "/quorvelle.sock");
  EXPECT_TRUE(reached.connected());
  ::close(folderFD);
  DockServer again(farPath, [](ToHelper) {}, [] {});
  EXPECT_EQ(again.start().value_or(DockServer::Start::listening), DockServer::Start::anotherHelperAnswered);
}

TEST(DockServer, StopRemovesTheFileOnce) {
  Server s;
  s.server.stop();  // before start: nothing
  ASSERT_TRUE(s.server.start());
  ASSERT_TRUE(fs::exists(s.path));
  Client client(s.path);
  client.write(statusLine + "\n");
  s.events.atLeast(1);
  s.server.stop();
  EXPECT_FALSE(fs::exists(s.path));
  EXPECT_TRUE(client.closedByServer());
  std::ofstream(s.path) << "someone else's";
  s.server.stop();
  EXPECT_TRUE(fs::exists(s.path)) << "a second stop does nothing";
  EXPECT_EQ(s.events.atLeast(1), std::vector<std::string>{statusLine}) << "no disconnect on stop";
}

TEST(DockServer, LinesAcrossReadsAndLimits) {
  Server s;
  ASSERT_TRUE(s.server.start());
  Client client(s.path);
  client.write(R"({"type":)");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  client.write("\"status\"}\n" + quitLine + "\n" + "not json\n" + R"({"type":"open","window":"about"})" + "\n" +
               R"({"type":"undock"})" + "\n");
  const std::string head = R"({"type":"status","x":")", tail = "\"}";
  const std::string longest = head + std::string(DockProtocol::maxLine - head.size() - tail.size(), 'a') + tail;
  client.write(longest + "\n");
  EXPECT_EQ(s.events.atLeast(4), (std::vector<std::string>{statusLine, quitLine, R"({"type":"undock"})", statusLine}));

  client.write(std::string(DockProtocol::maxLine + 1, ' ') + "\n");
  EXPECT_TRUE(client.closedByServer());
  EXPECT_EQ(s.events.atLeast(5).back(), "disconnect");
}

TEST(DockServer, DisconnectOnlyAfterData) {
  Server s;
  ASSERT_TRUE(s.server.start());
  {
    Client oneByte(s.path);
    oneByte.write("{");
  }
  EXPECT_EQ(s.events.atLeast(1), std::vector<std::string>{"disconnect"});
  {
    Client silent(s.path);
  }
  Client last(s.path);
  last.write(statusLine + "\n");
  EXPECT_EQ(s.events.atLeast(2), (std::vector<std::string>{"disconnect", statusLine}));
}

TEST(DockServer, AWaitingClientTakesOverWithItsFirstLine) {
  Server s;
  ASSERT_TRUE(s.server.start());
  Client a(s.path);
  a.write(R"({"type":"hello","version":"2","protocol":1,"pid":7,"bundlePath":"/Q.app"})" "\n");
  s.events.atLeast(1);
  Client b(s.path), c(s.path);
  EXPECT_TRUE(b.closedByServer()) << "the older waiting client is closed";
  s.server.send(FromHelper(FromHelper::Bye{}));
  EXPECT_EQ(a.line(), "{\"type\":\"bye\"}\n");
  EXPECT_EQ(c.received(std::chrono::milliseconds(100)), "") << "a waiting client hears nothing";

  c.write(statusLine + "\n");
  const auto log = s.events.atLeast(3);
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()), (std::vector<std::string>{"disconnect", statusLine}));
  EXPECT_TRUE(a.closedByServer());
  s.server.send(FromHelper(FromHelper::Undocked{"esc"}));
  EXPECT_EQ(c.line(), "{\"reason\":\"esc\",\"type\":\"undocked\"}\n");
}

TEST(DockServer, PeersOfAnotherUserAreNotServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to start a process as another user";
  Server s;
  ASSERT_TRUE(s.server.start());
  fs::permissions(s.dir.path(), fs::perms(0755));
  fs::permissions(s.path, fs::perms(0777));
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    Client other(s.path);
    if (!other.connected()) ::_exit(3);
    other.write(quitLine + "\n");
    ::_exit(other.closedByServer() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  Client own(s.path);
  own.write(statusLine + "\n");
  EXPECT_EQ(s.events.atLeast(1), std::vector<std::string>{statusLine});
}

// The real program in serve mode under a desktop session's descriptor
// limit, while callers without the token keep sending bodies it refuses or
// flood it with connections that never finish a request.

#include <gtest/gtest.h>
#include <httplib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program.hpp"
#include "flood.hpp"
#include "raw_connection.hpp"
#include "testing/temp_dir.hpp"

namespace {

using serial_test::program;
using testing_support::Flood;
using testing_support::own_descriptors;
using testing_support::RawConnection;
using testing_support::read_file;
using testing_support::TempDir;

constexpr rlim_t kLimit = 1024;

// The program started with its descriptors limited to `kLimit`, its
// standard output and error in the home folder.
struct Started {
  pid_t pid = -1;
  Started(const TempDir& home, const std::filesystem::path& exe) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      const auto eq = kv.find('=');
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    env["HOME"] = home.path().string();
    env["XDG_DATA_HOME"] = (home / "data").string();
    env["XDG_CACHE_HOME"] = (home / "cache").string();
    env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:";
    env["DISPLAY"] = "";
    env["WAYLAND_DISPLAY"] = "";
    env["ASAN_OPTIONS"] = "detect_leaks=0";
    std::vector<std::string> kept;
    for (const auto& [k, v] : env) kept.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& kv : kept) envp.push_back(kv.data());
    envp.push_back(nullptr);
    std::string path = exe.string(), serve = "--serve";
    char* argv[] = {path.data(), serve.data(), nullptr};
    const std::string out = (home / "out").string(), err = (home / "err").string();
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min(kLimit, limit.rlim_max);
    pid = ::fork();
    if (pid == 0) {
      ::setrlimit(RLIMIT_NOFILE, &limit);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int in = ::open("/dev/null", O_RDONLY);
      if (o < 0 || e < 0 || in < 0) ::_exit(127);
      ::dup2(in, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
  }
  ~Started() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 1200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
  // The port and the token of the address the program prints, once it has.
  std::optional<std::pair<int, std::string>> address(const TempDir& home) const {
    for (int i = 0; i < 1200; ++i) {
      const auto out = read_file(home / "out");
      if (const auto at = out.find("http://"); at != std::string::npos && out.find('\n', at) != std::string::npos) {
        const std::string url = out.substr(at, out.find('\n', at) - at);
        return std::pair{std::stoi(url.substr(std::string("http://127.0.0.1:").size())), url.substr(url.find("token=") + 6)};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }
  std::size_t descriptors() const {
    std::error_code ec;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec))
      ++n;
    return n;
  }
};

// More callers than the server keeps connections, none with the token,
// each stating a body of megabytes and sending a kibibyte of it at a time,
// coming back as soon as it is shut out (the refusal of a stated body is
// followed by a moment of reading it away). The program keeps most of its
// descriptors throughout, its library and its folder watchers lack none,
// and a call with the token is answered and carried out.
TEST(ServeDescriptors, RefusedCallersThatKeepSendingLeaveTheProgramItsDescriptors) {
  ASSERT_TRUE(std::filesystem::exists(program()));
  constexpr int kCallers = 1'100;
  if (!own_descriptors(std::max<rlim_t>(kLimit, kCallers + 200))) GTEST_SKIP() << "this process may not open enough descriptors";
  TempDir home;
  Started p(home, program());
  ASSERT_GT(p.pid, 0);
  const auto address = p.address(home);
  ASSERT_TRUE(address) << read_file(home / "err");
  const int port = address->first;
  const std::string token = address->second;
  const std::size_t before = p.descriptors();

  const std::string head = "POST /ipc/note_set HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nContent-Type: application/json\r\nContent-Length: 8000000\r\n\r\n";
  const std::string kib(1024, ' ');
  std::vector<std::unique_ptr<RawConnection>> callers(kCallers);
  std::size_t most = 0;
  int answered = 0;
  const auto call_with_token = [&](int n) {
    // A connection past those the server keeps is closed unanswered, and
    // tried again; every answer is a success.
    for (int tries = 0; tries < 50; ++tries) {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(30, 0);
      const std::string body = R"({"kind":"project","key":"/p/Kept","body":"call )" + std::to_string(n) + R"("})";
      const auto res = c.Post("/ipc/note_set", {{"Authorization", "Bearer " + token}}, body, "application/json");
      if (res) {
        EXPECT_EQ(res->status, 200) << res->body;
        EXPECT_NE(res->body.find("call " + std::to_string(n)), std::string::npos) << res->body;
        ++answered;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };
  for (int round = 0; round < 16; ++round) {
    for (std::size_t i = 0; i < callers.size(); ++i) {
      auto& c = callers[i];
      if (!c) {
        c = std::make_unique<RawConnection>(port);
        if (!c->send(head)) c.reset();
      } else if (::send(c->fd, kib.data(), kib.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN &&
                 errno != EWOULDBLOCK) {
        c.reset();
      }
      if (i % 50 == 0) most = std::max(most, p.descriptors());
    }
    if (round % 4 == 3) call_with_token(round);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  callers.clear();
  call_with_token(-1);

  EXPECT_LT(most, kLimit * 3 / 4) << "the program held " << most << " descriptors, " << before << " before the callers";
  EXPECT_EQ(answered, 5);
  const auto log = read_file(home / "Library/Logs/com.quorvelle.app/quorvelle.log") + read_file(home / "err");
  for (const char* want_none : {"Too many open files", "unable to open database file"})
    EXPECT_EQ(log.find(want_none), std::string::npos) << log;
}

// A producer's calls while another local process without the token floods
// the port: more connections than the server keeps, each trickling a head
// that never ends and replaced the moment it is dropped, beside callers
// that keep stating bodies it refuses. Calls with the token on connections
// of their own are answered, each answered write is kept, the page loads,
// and the program's descriptors stay well within its limit.
TEST(ServeDescriptors, CallsWithTheTokenAreAnsweredWhileConnectionsWithoutItFloodIn) {
  ASSERT_TRUE(std::filesystem::exists(program()));
  constexpr int kTrickling = 600, kRefused = 50, kCalls = 100;
  if (!own_descriptors(std::max<rlim_t>(kLimit, kTrickling + kRefused + 200)))
    GTEST_SKIP() << "this process may not open enough descriptors";
  TempDir home;
  Started p(home, program());
  ASSERT_GT(p.pid, 0);
  const auto address = p.address(home);
  ASSERT_TRUE(address) << read_file(home / "err");
  const int port = address->first;
  const std::string token = address->second;
  const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  const auto client = [&] {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_connection_timeout(5, 0);
    c->set_read_timeout(10, 0);
    c->set_write_timeout(5, 0);
    return c;
  };
  const auto body = [](int n) { return "flood call " + std::to_string(n); };
  const auto note = [](int n) { return R"({"kind":"project","key":"/p/Flood )" + std::to_string(n) + R"("})"; };

  std::vector<int> answered;
  std::string unanswered;  // how each call that got no answer failed
  std::optional<int> page_status;
  std::size_t most = 0;
  std::uint64_t dropped_while_calling = 0;
  {
    Flood flood(port, kTrickling, kRefused);
    // The flood is under way once the server has dropped more connections
    // than it keeps.
    for (int i = 0; i < 600 && flood.dropped() < 2 * kTrickling; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(flood.dropped(), 2u * kTrickling) << "the flood never filled the server";
    const auto dropped_before = flood.dropped();
    for (int n = 0; n < kCalls; ++n) {
      if (n == kCalls / 2) {
        const auto page = client()->Get("/?token=" + token);
        if (page && page->body.find("<div id=\"root\"></div>") != std::string::npos) page_status = page->status;
        else if (page) page_status = -page->status;
      }
      const std::string args = note(n).substr(0, note(n).size() - 1) + R"(,"body":")" + body(n) + R"("})";
      const auto res = client()->Post("/ipc/note_set", auth, args, "application/json");
      if (res && res->status == 200 && res->body.find('"' + body(n) + '"') != std::string::npos) answered.push_back(n);
      else if (res) ADD_FAILURE() << "call " << n << " answered " << res->status << ": " << res->body;
      else unanswered += " " + std::to_string(n) + ": " + httplib::to_string(res.error()) + ";";
      most = std::max(most, p.descriptors());
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    dropped_while_calling = flood.dropped() - dropped_before;
  }
  EXPECT_GE(answered.size(), kCalls * 95 / 100) << answered.size() << " of " << kCalls << " calls answered; unanswered:" << unanswered;
  EXPECT_EQ(page_status, 200) << "the page, asked for during the flood";
  EXPECT_GT(dropped_while_calling, static_cast<std::uint64_t>(kTrickling)) << "the flood had ended before the calls";
  EXPECT_LT(most, kLimit * 3 / 4) << "the program held " << most << " descriptors";
  // Every answered write was carried out.
  for (const int n : answered) {
    const auto got = client()->Post("/ipc/note_get", auth, note(n), "application/json");
    ASSERT_TRUE(got) << "call " << n;
    EXPECT_NE(got->body.find('"' + body(n) + '"'), std::string::npos) << "call " << n << ": " << got->body;
  }
  const auto log = read_file(home / "Library/Logs/com.quorvelle.app/quorvelle.log") + read_file(home / "err");
  for (const char* want_none : {"Too many open files", "unable to open database file"})
    EXPECT_EQ(log.find(want_none), std::string::npos) << log;
}

// The program in serve mode answers none of the window's own player's
// commands: a caller with the token cannot make this machine sound.
TEST(ServeProgram, TheWindowsPlayerIsNoCommandHere) {
  ASSERT_TRUE(std::filesystem::exists(program()));
  TempDir home;
  Started p(home, program());
  ASSERT_GT(p.pid, 0);
  const auto address = p.address(home);
  ASSERT_TRUE(address) << read_file(home / "err");
  httplib::Client c("127.0.0.1", address->first);
  c.set_read_timeout(30, 0);
  for (const auto* name : {"preview_play", "preview_pause", "preview_resume", "preview_seek", "preview_stop"}) {
    const auto res = c.Post(std::string("/ipc/") + name, {{"Authorization", "Bearer " + address->second}},
                            R"({"play":1,"scheme":"quorvelle-audio","key":"1","position":0})", "application/json");
    ASSERT_TRUE(res) << name;
    EXPECT_EQ(res->status, 400) << name;
    EXPECT_EQ(res->body, "\"Command " + std::string(name) + " not found\"");
  }
  // The page's own commands are answered as ever.
  const auto info = c.Post("/ipc/app_info", {{"Authorization", "Bearer " + address->second}}, "{}", "application/json");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, 200);
}

}  // namespace

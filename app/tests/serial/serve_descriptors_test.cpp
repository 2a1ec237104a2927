// The real program in serve mode under a desktop session's descriptor
// limit, while callers without the token keep sending bodies it refuses.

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
#include <string>
#include <thread>
#include <vector>

#include "program.hpp"
#include "raw_connection.hpp"
#include "testing/temp_dir.hpp"

namespace {

using serial_test::program;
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
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max < kLimit || own.rlim_max < kCallers + 200)
    GTEST_SKIP() << "descriptors are limited to " << own.rlim_max << " here";
  if (own.rlim_cur < kCallers + 200) {
    own.rlim_cur = std::min<rlim_t>(own.rlim_max, kCallers + 200);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
  }
  TempDir home;
  Started p(home, program());
  ASSERT_GT(p.pid, 0);
  std::string url;
  for (int i = 0; i < 1200 && url.empty(); ++i) {
    const auto out = read_file(home / "out");
    if (const auto at = out.find("http://"); at != std::string::npos && out.find('\n', at) != std::string::npos)
      url = out.substr(at, out.find('\n', at) - at);
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(url.empty()) << read_file(home / "err");
  const int port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));
  const std::string token = url.substr(url.find("token=") + 6);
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

}  // namespace

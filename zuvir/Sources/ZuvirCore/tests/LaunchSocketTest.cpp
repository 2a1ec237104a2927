#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>

#include "ZuvirCore/LaunchSocket.hpp"
#include "testing/temp_dir.hpp"

using namespace ZuvirCore;
using Arguments = LaunchSocket::Arguments;

namespace {

// The launches a running copy took, as they arrive on its socket's thread.
class Launches {
 public:
  std::function<void(Arguments)> hook() {
    return [this](Arguments a) {
      std::lock_guard lock(m_);
      got_.push_back(std::move(a));
      cv_.notify_all();
    };
  }
  std::vector<Arguments> atLeast(std::size_t n) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return got_.size() >= n; });
    return got_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Arguments> got_;
};

}  // namespace

TEST(LaunchSocket, NamesTheSocketAfterTheExecutable) {
  const auto a = LaunchSocket::fileName("/opt/Quorvelle.app/Contents/Library/LoginItems/QuorvelleZuvir");
  const auto b = LaunchSocket::fileName("/usr/local/bin/QuorvelleZuvir");
  EXPECT_TRUE(std::regex_match(a, std::regex("launch-[0-9a-f]{16}\\.sock"))) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(a, LaunchSocket::fileName("/opt/Quorvelle.app/Contents/Library/LoginItems/QuorvelleZuvir"));
}

TEST(LaunchSocket, WireFormRoundTripsAndRefusesTheMalformed) {
  for (const Arguments& args : {Arguments{}, Arguments{""}, Arguments{"--docked", "/tmp/My Set.qvwheel"},
                                Arguments{"Ünïcode ✓", "a\nb"}})
    EXPECT_EQ(LaunchSocket::decode(LaunchSocket::encode(args)), args);
  EXPECT_EQ(LaunchSocket::decode(std::string_view("no end", 6)), std::nullopt);
  EXPECT_EQ(LaunchSocket::decode(std::string(LaunchSocket::maxBytes + 1, '\0')), std::nullopt);
}

TEST(LaunchSocket, ALaterLaunchHandsItsArgumentsToTheRunningCopy) {
  testing_support::TempDir dir;
  // A short folder, and one whose socket path is past what a socket address
  // holds (a long home folder).
  for (const auto& folder : {dir / "short", dir / std::string(120, 'h') / "Quorvelle Zuvir"}) {
    SCOPED_TRACE(folder.string());
    std::filesystem::create_directories(folder);
    const auto path = folder / "launch-0123456789abcdef.sock";
    // A socket file left by a copy that ended without removing it.
    std::ofstream(path) << "stale";

    Launches launches;
    auto first = std::make_unique<LaunchSocket>(path);
    ASSERT_EQ(first->claim({"--docked"}, launches.hook()), LaunchSocket::Role::listening);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    for (const Arguments& later : {Arguments{"/tmp/Set.qvwheel"}, Arguments{}}) {
      LaunchSocket second(path);
      EXPECT_EQ(second.claim(later, nullptr), LaunchSocket::Role::handedOver);
    }
    EXPECT_EQ(launches.atLeast(2), (std::vector<Arguments>{{"/tmp/Set.qvwheel"}, {}}));

    // Once the running copy has gone, the next launch takes its place.
    first.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
    LaunchSocket next(path);
    EXPECT_EQ(next.claim({}, nullptr), LaunchSocket::Role::listening);
  }
}

TEST(LaunchSocket, BothEndsRefuseAnotherUser) {
  testing_support::TempDir dir;
  const auto path = dir / "launch.sock";
  Launches launches;
  // A listener that expects some other user hears nobody.
  LaunchSocket strict(path, ::geteuid() + 1);
  ASSERT_EQ(strict.claim({}, launches.hook()), LaunchSocket::Role::listening);
  const auto refused = LaunchSocket::send(path, {"x"}, ::geteuid());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().call, "answer");

  // A sender that expects some other user sends nothing.
  const auto unsent = LaunchSocket::send(path, {"x"}, ::geteuid() + 1);
  ASSERT_FALSE(unsent);
  EXPECT_EQ(unsent.error(), (LaunchSocket::Error{"connect", EPERM}));
}

TEST(LaunchSocket, ACopyHoldingTheLockKeepsALaterLaunchOutWhenItCannotListen) {
  testing_support::TempDir dir;
  const auto path = dir / "launch.sock";
  // A running copy whose socket could not be made still holds the lock.
  const int held = ::open((path.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  LaunchSocket later(path);
  const auto claimed = later.claim({"/tmp/Set.qvwheel"}, nullptr);
  ::close(held);
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error(), (LaunchSocket::Error{"lock", EWOULDBLOCK}));
  EXPECT_EQ(claimed.error().message(), "Another copy of this program runs on the same support folder.");
}

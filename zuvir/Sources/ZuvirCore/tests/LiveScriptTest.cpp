// The Live script's engine, run under python3 against a stand-in for Live,
// driven through the wheel program's own client.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "ZuvirCore/IndexFile.hpp"
#include "ZuvirCore/LiveClient.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"
#include "testing/temp_dir.hpp"

using namespace ZuvirCore;

namespace {

// Written to live-token for the engine and handed to the client, so both ends sign with the same
// key.
const std::string key = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Runs the engine as a child process for the lifetime of the object. The child prints its port on
// standard output, and a port of 0 means that it didn't start.
class ScriptProcess {
 public:
  explicit ScriptProcess(const std::filesystem::path& support) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end of the pipe becomes the child's standard output, and the child gives up the
    // read end, which belongs to this process.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = std::string(QUORVELLE_ZUVIR_SCRIPT_TESTS) + "/serve.py";
    const std::string folder = support.string();
    // The strings are named variables because argv holds bare pointers into them, which must stay
    // valid until the spawn returns.
    char* argv[] = {const_cast<char*>(QUORVELLE_PYTHON3), const_cast<char*>(script.c_str()),
                    const_cast<char*>(folder.c_str()), nullptr};
    if (posix_spawn(&pid_, QUORVELLE_PYTHON3, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The write end had to be closed here first. Otherwise a child that died without printing
    // would never cause an end of file, and the read below would block for ever.
    FILE* in = ::fdopen(out[0], "r");
    unsigned port = 0;
    if (in && std::fscanf(in, "%u", &port) == 1) port_ = static_cast<std::uint16_t>(port);
    if (in) std::fclose(in);
  }
  // The check matters: kill with a pid of -1 would signal every process this user may signal.
  // Waiting afterwards reaps the child, so no zombie is left.
  ~ScriptProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace

TEST(LiveScript, AnswersTheClient) {
  testing_support::TempDir support;
  // The key and the settings are in the folder before the engine starts. Core presets are on
  // because the test later looks for one below instruments/Operator.
  support.write("live-token", key + "\n");
  ZuvirConfig config;
  config.settings.includeCorePresets = true;
  ASSERT_TRUE(config.writeScriptSettings(support / "script-settings.json"));
  ScriptProcess script(support.path());
  ASSERT_NE(script.port(), 0) << "the engine did not start";
  const LiveClient client(script.port(), [] { return key; });

  const auto status = client.ping(10);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->protocolVersion, LiveProtocol::version);
  EXPECT_EQ(status->track, TrackType(TrackType::midi));
  EXPECT_TRUE(status->hasSelectedDevice);

  ASSERT_TRUE(client.rescan());
  // The index is written by the script's next ticks; wait for the count.
  std::optional<LiveStatus> after;
  // Stops once a ping reports that no scan is running and the count is above zero. The sleeps add
  // up to at most 500 × 10 ms, or five seconds, and a failed ping is replaced by a default status
  // instead of ending the wait.
  for (int i = 0; i < 500 && !(after && !after->scanning && after->count > 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    after = client.ping(10).value_or(LiveStatus{});
  }
  const auto index = IndexFile::load(support / "index.json");
  ASSERT_TRUE(index) << index.error();
  EXPECT_EQ(static_cast<std::int64_t>(index->items.size()), after->count);
  EXPECT_EQ(index->complete, std::optional<bool>(true));
  bool hasPreset = false;
  for (const auto& item : index->items) hasPreset |= item.id == "instruments/Operator/Pads/Warm.adv";
  EXPECT_TRUE(hasPreset);

  EXPECT_EQ(client.load("instruments/Operator/Pads/Warm.adv", Placement::after, std::nullopt).value_or("?"), "Warm");
  // An id that the browser can't find comes back as the script's own sentence, carried in a failed
  // error.
  const auto missing = client.load("instruments/Nothing", Placement::end, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), LiveError::failed("Live's browser doesn't have that item any more."));

  // A client with another key can't verify a signed reply. It still learns the reason, since the
  // bare "denied" needs no MAC.
  const LiveClient stranger(script.port(), [] { return std::string(64, 'f'); });
  const auto denied = stranger.ping(10);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), LiveError(LiveError::Kind::denied));

  // Sends the same bytes twice through the raw call, which hands back the reply as text. The MAC
  // is right both times, so the second refusal shows that the engine accepts a given request once.
  const std::string datagram = LiveAuth::request(key, LiveAuth::nonce(), std::time(nullptr), "ping");
  const auto first = LiveClient::request(datagram, script.port(), 10);
  ASSERT_TRUE(first);
  EXPECT_NE(*first, "denied");
  EXPECT_EQ(LiveClient::request(datagram, script.port(), 10).value_or(""), "denied");
}

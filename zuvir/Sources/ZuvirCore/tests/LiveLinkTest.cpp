/*
 * Checks the client end of the signed datagram exchange with Live. Each fake script takes a
 * handler that receives the parsed request and returns the raw reply, or nullopt to stay silent,
 * and clientFor aims a LiveClient at its port. Both ends hold the same key, and a reply is
 * accepted when its MAC covers the nonce of the request it answers. From that base the tests move
 * on to load and ping, which interpret the verified body, and to the limits that stop a request
 * before it is sent.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ZuvirCore/FakeLiveScript.hpp"
#include "ZuvirCore/LiveClient.hpp"

using namespace ZuvirCore;
using Kind = LiveError::Kind;

namespace {

// Shared by both ends. The cases that must fail verification change the nonce, the key or the
// letter case of the digits and leave the rest as it was.
const std::string key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

using Request = FakeLiveScript::Request;
using FakeScript = FakeLiveScript;

// The nonce has to be the one from the request being answered, which is why handlers pass r.nonce.
// The key is fixed here, so the case signed with another key builds its reply by hand.
std::string signedReply(const std::string& nonce, const std::string& body) {
  return FakeLiveScript::signedReply(key, nonce, body);
}

// The client takes a function that yields the key, not the key itself. The port belongs to a
// running fake, so the script must still be alive when the client sends.
LiveClient clientFor(const FakeScript& script) {
  return LiveClient(script.port(), [] { return key; });
}

}  // namespace

TEST(LiveLink, RequestsAreSignedAndRepliesVerified) {
  struct Case {
    const char* what;
    std::function<std::string(const Request&)> reply;
    std::optional<Kind> error;  // none: the body "pong\t1" comes back
  };
  // A bare "denied" is accepted without a MAC, as a side that doesn't share the key couldn't sign
  // for it. The exemption covers that exact text: "denied\tpong\t1" is treated like any other
  // reply that fails verification.
  const Case cases[] = {
      {"signed", [](const Request& r) { return signedReply(r.nonce, "pong\t1"); }, std::nullopt},
      {"denied", [](const Request&) { return std::string("denied"); }, Kind::denied},
      {"denied and more", [](const Request&) { return std::string("denied\tpong\t1"); }, Kind::untrusted},
      {"no tab", [](const Request&) { return std::string("pong"); }, Kind::untrusted},
      {"upper-case MAC",
       [](const Request& r) {
         // The first 64 characters are the MAC. The body after the TAB stays as signed, so letter
         // case alone causes the rejection: the comparison is on the exact text, not on the value
         // of the hex digits.
         std::string s = signedReply(r.nonce, "pong\t1");
         for (std::size_t i = 0; i < 64; ++i) s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
         return s;
       },
       Kind::untrusted},
      {"MAC over another nonce", [](const Request&) { return signedReply(std::string(32, '0'), "pong\t1"); },
       Kind::untrusted},
      {"signed with another key",
       [](const Request& r) { return LiveAuth::replyMAC(std::string(64, 'f'), r.nonce, "pong\t1") + "\tpong\t1"; },
       Kind::untrusted},
  };
  for (const auto& c : cases) {
    FakeScript script([&](const Request& r) -> std::optional<std::string> { return c.reply(r); });
    const auto got = clientFor(script).send("ping", 5);
    if (c.error) {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error().kind(), *c.error) << c.what;
    } else {
      EXPECT_EQ(got.value_or("?"), "pong\t1") << c.what;
    }
    // One request per send, also after a reply that was refused: the client doesn't try again on
    // its own.
    const auto seen = script.received();
    ASSERT_EQ(seen.size(), 1u) << c.what;
    const Request& r = seen[0];
    EXPECT_THAT(r.nonce, ::testing::MatchesRegex("[0-9a-f]{32}"));
    EXPECT_THAT(r.timestamp, ::testing::MatchesRegex("[1-9][0-9]*"));
    // Recomputed from the nonce and timestamp as they arrived, so this shows that the MAC covers
    // the same text that went over the wire.
    EXPECT_EQ(r.mac, LiveAuth::requestMAC(key, r.nonce, r.timestamp, "ping"));
    EXPECT_EQ(r.command, "ping");
  }
}

TEST(LiveLink, ErrorsCarryTheirSentences) {
  EXPECT_EQ(LiveError(Kind::noScript).message(), "Live isn't answering. Is QuorvelleZuvir picked as a Control Surface?");
  EXPECT_EQ(LiveError(Kind::denied).message(),
            "Live's script doesn't recognize this app yet. Restart Live and try again.");
  EXPECT_EQ(LiveError(Kind::untrusted).message(),
            "Something other than the Live script is answering. Restart Live and try again.");
  EXPECT_EQ(LiveError(Kind::timeout).message(), "Live took too long to answer.");
  EXPECT_EQ(LiveError::failed("x").message(), "x");
  EXPECT_EQ(LiveError::failed("x"), LiveError::failed("x"));
  // Equality includes the sentence as well as the kind. The load test relies on this when it
  // compares whole expected values.
  EXPECT_NE(LiveError::failed("x"), LiveError::failed("y"));
}

// The client ends the command with a request number and the script may echo it as the last field
// of its reply. These cases fix when that field is dropped and what is left as the loaded item's
// name.
TEST(LiveLink, LoadRepliesAndTheRequestNumber) {
  struct Case {
    const char* what;
    // Receives the number taken from the client's own command, so a case can echo it or leave it
    // out.
    std::function<std::string(const std::string& number)> body;
    std::expected<std::string, LiveError> want;
  };
  // The echo is removed only if it equals the number sent. Numbers don't start with a zero, so the
  // 0 in "ok\tOperator\t0" can't be an echo and stays in the name. A reply of "ok" without a name
  // is still a success, with an empty string.
  const Case cases[] = {
      {"ok, name, number", [](const std::string& n) { return "ok\tOperator\t" + n; }, std::string("Operator")},
      {"ok alone", [](const std::string&) { return std::string("ok"); }, std::string()},
      {"ok and number", [](const std::string& n) { return "ok\t" + n; }, std::string()},
      {"another number kept", [](const std::string&) { return std::string("ok\tOperator\t0"); },
       std::string("Operator\t0")},
      {"err, message, number", [](const std::string& n) { return "err\tNo device selected\t" + n; },
       std::unexpected(LiveError::failed("No device selected"))},
      {"neither", [](const std::string&) { return std::string("maybe"); },
       std::unexpected(LiveError::failed("Live's script sent a reply this app doesn't understand."))},
      {"empty", [](const std::string&) { return std::string(); },
       std::unexpected(LiveError::failed("Live's script sent a reply this app doesn't understand."))},
  };
  for (const auto& c : cases) {
    std::string command;
    FakeScript script([&](const Request& r) -> std::optional<std::string> {
      command = r.command;
      // For this placement the number is the last field: "load\tinstruments/Operator\tend\t7"
      // yields "7". With a new track a type may follow the number, and this search would then find
      // the wrong field.
      const auto tab = r.command.rfind('\t');
      return signedReply(r.nonce, c.body(r.command.substr(tab + 1)));
    });
    EXPECT_EQ(clientFor(script).load("instruments/Operator", Placement::end, TrackType::midi), c.want) << c.what;
    // The midi hint passed to load must leave no trace, because the placement isn't a new track.
    EXPECT_THAT(command, ::testing::MatchesRegex("load\tinstruments/Operator\tend\t[1-9][0-9]*")) << c.what;
  }
}

TEST(LiveLink, LoadCommandsAndWhatMaySend) {
  struct Cmd {
    Placement placement;
    std::optional<TrackType> hint;
    const char* want;
  };
  // The track type is written after the number, and only for a new track of type midi or audio. A
  // return track gives the same command as no hint at all, and other placements drop the hint.
  const Cmd cmds[] = {
      {Placement::newTrack, TrackType::midi, "load\ta/b\tnewtrack\t7\tmidi"},
      {Placement::newTrack, TrackType::audio, "load\ta/b\tnewtrack\t7\taudio"},
      {Placement::newTrack, TrackType::returnTrack, "load\ta/b\tnewtrack\t7"},
      {Placement::newTrack, std::nullopt, "load\ta/b\tnewtrack\t7"},
      {Placement::replace, TrackType::midi, "load\ta/b\treplace\t7"},
      {Placement::before, TrackType::audio, "load\ta/b\tbefore\t7"},
  };
  for (const auto& c : cmds) EXPECT_EQ(LiveClient::loadCommand("a/b", c.placement, 7, c.hint), c.want);

  struct Id {
    std::string id;
    bool sendable;
  };
  // TAB separates the fields of a command, so an id that held one would shift those after it.
  // Control characters are refused even when encoded as two bytes, as in "\xc2\x85", while "ü" is
  // also two bytes and passes. A lone "\xff" isn't valid UTF-8. 2048 letters pass and 2049 don't.
  const Id ids[] = {
      {"plugins/VST3/Serum", true},  {"max_for_live/ü Echo", true}, {std::string(2048, 'x'), true},
      {std::string(2049, 'x'), false}, {"", false},                    {"a\nb", false},
      {"a\tb", false},               {"a\rb", false},               {"a\x7f", false},
      {"a\xc2\x85", false},          {"a\xff", false},
  };
  for (const auto& c : ids) EXPECT_EQ(LiveClient::isSendable(c.id), c.sendable) << c.id.substr(0, 20);

  // Refused ids never reach the wire.
  FakeScript script([](const Request&) -> std::optional<std::string> { return std::nullopt; });
  for (const std::string& id : {std::string("a\nb"), std::string(2049, 'x')}) {
    const auto got = clientFor(script).load(id, Placement::end, std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "That item's name can't be sent to Live.");
  }
  EXPECT_TRUE(script.received().empty());
}

TEST(LiveLink, DatagramSizeLimit) {
  FakeScript script([](const Request& r) -> std::optional<std::string> { return signedReply(r.nonce, "ok"); });
  // nonce, timestamp and MAC with their three TABs come before the command.
  const std::size_t head = 32 + 1 + std::to_string(std::time(nullptr)).size() + 1 + 64 + 1;
  const auto client = clientFor(script);
  // Fills the datagram to exactly maxRequestBytes, which must still go through. The next send is
  // one byte longer.
  EXPECT_EQ(client.send(std::string(LiveProtocol::maxRequestBytes - head, 'x'), 5).value_or("?"), "ok");
  const auto tooLong = client.send(std::string(LiveProtocol::maxRequestBytes - head + 1, 'x'), 5);
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().message(), "That name is too long to send to Live.");
  // Still one: the long command was refused before anything was sent.
  EXPECT_EQ(script.received().size(), 1u);
}

TEST(LiveLink, NothingListeningOrNoAnswer) {
  // A port that was just free: the refusal ends the exchange, long before
  // this generous time-out.
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  // The port stays zero, which asks the system to pick a free one.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // In: the room in the address. Out: the size written. The call replaces the zero port with the
  // one chosen, which must be read before the socket is closed.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  const LiveClient closed(ntohs(a.sin_port), [] { return key; });
  // No socket holds the port any more, so the outcome must be noScript and not a time-out.
  const auto refused = closed.ping(60);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Kind::noScript);

  // Here a socket does receive the request but never replies, which is a time-out. The two kinds
  // lead to different advice for the user.
  FakeScript silent([](const Request&) -> std::optional<std::string> { return std::nullopt; });
  const auto quiet = clientFor(silent).rescan();
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error().kind(), Kind::timeout);
}

TEST(LiveLink, PingParsesTheStatusLine) {
  // Correctly signed but without the number that must follow "pong". It passes verification and
  // fails in parsing, so ping reports its own sentence instead of untrusted.
  FakeScript script([](const Request& r) -> std::optional<std::string> { return signedReply(r.nonce, "pong"); });
  const auto bad = clientFor(script).ping(5);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "Live's script sent a reply this app doesn't understand. Update the script in Settings.");

  struct Case {
    const char* line;
    std::optional<LiveStatus> want;
  };
  // The word "pong" and a whole number after it are required; 99999999999999999999 doesn't fit in
  // 64 bits and fails. Later fields fall back one by one: "five" becomes 1, a missing version
  // becomes "?" while an empty one stays empty, "scanning:" without a number counts as no
  // progress, and "group" gives no track type. Fields past the last known one are ignored.
  const Case cases[] = {
      {"pong", std::nullopt},
      {"pang\t1", std::nullopt},
      {"pong\t", std::nullopt},
      {"pong\t+-1", std::nullopt},
      {"pong\t99999999999999999999", std::nullopt},
      {"pong\t12", LiveStatus{12, std::nullopt, 1, "?", std::nullopt, false}},
      {"pong\t-4", LiveStatus{-4, std::nullopt, 1, "?", std::nullopt, false}},
      {"pong\t3\tidle\t5\t1.2\treturn\t1", LiveStatus{3, std::nullopt, 5, "1.2", TrackType::returnTrack, true}},
      {"pong\t3\tscanning:40\tfive\t\tmidi\t0\textra",
       LiveStatus{3, 40, 1, "", TrackType::midi, false}},
      {"pong\t3\tscanning:\t5\tv\tgroup", LiveStatus{3, std::nullopt, 5, "v", std::nullopt, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(LiveStatus::parse(c.line), c.want) << c.line;
}

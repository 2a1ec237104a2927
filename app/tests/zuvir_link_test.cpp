/*
 * Checks the main program's side of the dock socket, from the text of single lines up to finding,
 * starting and ending copies of the wheel program. The codec tests need no socket; the link tests
 * connect to a fake server in a temporary folder, whose script plays the wheel program on a thread
 * of its own. Tests that launch or end copies mostly use a recording launcher, whose callbacks
 * start or stop that server as a real process would. The discovery tests use made-up bundles,
 * process tables and shell scripts instead of an installed program. Server scripts often finish
 * with a timed read, which keeps the connection open while the client is checked.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cmath>
#include <condition_variable>
#include <fstream>
#include <future>
#include <limits>
#include <nlohmann/json.hpp>

#include "testing/temp_dir.hpp"
#include "zuvir_fake.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvelle_app_lib::zuvir_core;
using namespace zuvir_fake;
using link::LinkError;
namespace to = protocol::to_helper;
namespace from = protocol::from_helper;

// The path of a wheel program nested in an app. Nothing here creates it: the tests use it as text,
// or as the target of a dangling link, so only its shape matters.
const std::string kNested = "/Applications/Quorvelle.app/Contents/Library/LoginItems/Quorvelle Zuvir.app";

// Compares the exact text, so the order of keys and the form of numbers count as well as the
// values.
TEST(ZuvirCodec, EncodesLinesAsTheWheelProgramReadsThem) {
  // JSON has no NaN or infinity, so those two insets must come out as null. Whole numbers in a
  // dock message keep a decimal part (8 becomes 8.0), and quotes inside a path are escaped.
  const std::pair<protocol::ToHelper, std::string> cases[] = {
      {to::Hello{"1.0.1", 1, 4242, "/A b/\"q\".app"},
       R"({"type":"hello","version":"1.0.1","protocol":1,"pid":4242,"bundlePath":"/A b/\"q\".app"})"},
      {to::Dock{8.5, 8, 12, 52},
       R"({"type":"dock","inset":{"left":8.5,"right":8.0,"bottom":12.0},"topOffset":52.0})"},
      {to::Dock{std::nan(""), 1, std::numeric_limits<double>::infinity(), 2},
       R"({"type":"dock","inset":{"left":null,"right":1.0,"bottom":null},"topOffset":2.0})"},
      {to::Undock{}, R"({"type":"undock"})"},
      {to::Open{protocol::Window::Settings}, R"({"type":"open","window":"settings"})"},
      {to::Status{}, R"({"type":"status"})"},
      {to::Quit{}, R"({"type":"quit"})"},
  };
  for (const auto& [message, line] : cases) EXPECT_EQ(protocol::encode_line(message), line + "\n");
}

// The wheel program's tests read the same file: both sides must agree on
// every message, whatever order each writes its keys in.
TEST(ZuvirCodec, AgreesWithTheSharedDockLines) {
  std::ifstream in(std::string(QUORVELLE_TEST_DATA) + "/../../../zuvir/Sources/ZuvirCore/tests/data/dock_lines.txt");
  ASSERT_TRUE(in);
  // One message for each type in the file, except "open", which is built from the row itself. The
  // values must equal the file's, so a change there needs the same change here.
  const std::map<std::string, protocol::ToHelper> ours = {
      {"hello", to::Hello{"2.3.0", 1, 4242, "/Applications/Quorvelle.app"}},
      {"dock", to::Dock{8.5, 8, 12, 52}},
      {"undock", to::Undock{}},
      {"status", to::Status{}},
      {"quit", to::Quit{}},
  };
  // Counted so that a file with no rows for one direction fails instead of passing with nothing
  // checked.
  int from_lines = 0, to_lines = 0;
  for (std::string row; std::getline(in, row);) {
    if (row.empty() || row[0] == '#') continue;
    // A row is a direction, a tab, and then the JSON line.
    const auto tab = row.find('\t');
    const std::string dir = row.substr(0, tab), line = row.substr(tab + 1);
    // Lines coming from the wheel program only have to decode here; their fields are not compared.
    if (dir == "from-helper") {
      EXPECT_TRUE(protocol::decode_line(line + "\n").has_value()) << line;
      ++from_lines;
      continue;
    }
    const auto golden = nlohmann::json::parse(line);
    const std::string type = golden["type"];
    // The window comes from the row, so the file can hold an "open" line for more than one window.
    if (type == "open") {
      const auto w = quorvelle_app_lib::dto::parse_zuvir_window(golden["window"].get<std::string>());
      ASSERT_TRUE(w);
      EXPECT_EQ(nlohmann::json::parse(protocol::encode_line(to::Open{*w})), golden);
    } else {
      ASSERT_TRUE(ours.contains(type)) << line;
      // Both sides are parsed before comparing, which is what makes the order of keys irrelevant.
      EXPECT_EQ(nlohmann::json::parse(protocol::encode_line(ours.at(type))), golden) << line;
    }
    ++to_lines;
  }
  EXPECT_GT(from_lines, 0);
  EXPECT_GT(to_lines, 0);
}

TEST(ZuvirCodec, DecodesOrRefusesLines) {
  const std::string pad_to = [] {
    // A docked line of exactly 65,536 bytes: an unknown key carries the filler.
    const std::string head = R"({"type":"docked","window":"setup","x":")", tail = "\"}";
    // The head is 39 bytes and the tail 2, so the filler is 65,536 - 39 - 2 = 65,495 bytes. The
    // line feed is added later and does not count towards the limit.
    return head + std::string(protocol::kMaxLine - head.size() - tail.size(), 'a') + tail;
  }();
  struct Case {
    std::string line;
    bool ok;
    // Left empty, only the opening words common to the refusals are checked.
    std::string refusal = {};
  };
  // Unknown keys, a trailing carriage return and free text as a reason are accepted. A hello
  // without a status, a negative protocol, an unknown window, a repeated key, a wrongly typed
  // status field and a second object on the line are refused, and so is "open", which only the
  // main program sends. The last two cases sit on the size limit and one byte past it.
  const Case cases[] = {
      {R"({"bundlePath":"/b","pid":7,"protocol":1,"status":{"live":"x"},"type":"hello","version":"1"})", true},
      {R"({"type":"hello","version":"1","protocol":1,"bundlePath":"/b","status":{}})", true},
      {R"({"type":"hello","version":"1","protocol":1,"bundlePath":"/b"})", false, "a dock socket line was refused, "},
      {R"({"type":"hello","version":"1","protocol":-1,"bundlePath":"/b","status":{}})", false},
      {R"({"type":"docked","window":"setup"})" "\r", true},
      {R"({"type":"docked","window":"elsewhere"})", false},
      {R"({"type":"undocked","reason":"anything at all"})", true},
      {R"({"type":"undocked","reason":"a","reason":"b"})", false},
      {R"({"type":"status","status":{"standDown":null,"setupDone":true}})", true},
      {R"({"type":"status","status":{"setupDone":"yes"}})", false},
      {R"({"type":"bye"}{"type":"bye"})", false},
      {R"({"type":"open","window":"settings"})", false},
      {pad_to, true},
      {pad_to + " ", false, "a dock socket line of 65537 bytes is over the 65536 byte limit"},
  };
  for (const auto& c : cases) {
    const auto r = protocol::decode_line(c.line + "\n");
    EXPECT_EQ(r.has_value(), c.ok) << c.line.substr(0, 80);
    if (!r) {
      EXPECT_EQ(r.error().kind(), "other");
      EXPECT_THAT(r.error().message(), ::testing::StartsWith(c.refusal.empty() ? "a dock socket line" : c.refusal));
    }
  }
  // Decoded without a line feed this time, so the ending is optional. The indexes here and below
  // rely on the first two cases staying in place.
  const auto h = protocol::decode_line(cases[0].line);
  ASSERT_TRUE(h);
  EXPECT_EQ(std::get<from::Hello>(*h).pid, 7u);
  EXPECT_EQ(std::get<from::Hello>(*h).status.live, "x");
  EXPECT_FALSE(std::get<from::Hello>(*protocol::decode_line(cases[1].line)).build);
}

// `sock` is only a path: no socket exists there until a test starts a server on it.
struct LinkTest : ::testing::Test {
  testing_support::TempDir dir;
  fs::path sock = dir / "s";
};

TEST_F(LinkTest, ConnectFailsByKind) {
  const fs::path base = dir.path();
  // Makes a path of exactly n bytes: the folder, one slash and the filler. With a 20-byte folder,
  // n = 103 gives 82 letters. The folder must be shorter than n - 1 bytes, or the unsigned
  // subtraction wraps round.
  auto sized = [&](std::size_t n) { return base / std::string(n - base.native().size() - 1, 'p'); };
  std::ofstream(dir / "plain").put('x');
  {
    // A socket file nobody listens on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, (dir / "dead").c_str());
    // bind creates the socket file and closing the descriptor does not remove it. As listen was
    // never called, connecting gives "connection refused" instead of "no such file".
    ASSERT_EQ(::bind(fd, reinterpret_cast<::sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
  }
  struct Case {
    fs::path path;
    LinkError::Kind kind;
    std::optional<std::errc> io;
  };
  const Case cases[] = {
      {sized(103), LinkError::Kind::Io, std::errc::no_such_file_or_directory},
      // Past what a socket address holds: looked for all the same.
      {sized(104), LinkError::Kind::Io, std::errc::no_such_file_or_directory},
      {sized(104).parent_path() / "missing" / "quorvelle.sock", LinkError::Kind::Io, std::errc::no_such_file_or_directory},
      {dir / "dead", LinkError::Kind::Io, std::errc::connection_refused},
  };
  for (const auto& c : cases) {
    const auto r = link::connect(test_env(c.path));
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().kind, c.kind) << c.path;
    if (c.io) {
      EXPECT_TRUE(r.error().io.is(*c.io)) << r.error().io.message();
      // A path that is not there and a socket nobody serves both count as an absent listener.
      EXPECT_TRUE(r.error().is_absent_listener());
    }
  }
}

TEST_F(LinkTest, ASocketPastTheAddressLimitIsReachedThroughItsFolder) {
  // A home folder long enough that the socket's path is past 108 bytes.
  const fs::path folder = dir / std::string(120, 'h') / "Library/Application Support/Quorvelle Zuvir";
  fs::create_directories(folder);
  const fs::path at = folder / "quorvelle.sock";
  Server server(at, [](int fd) {
    read_line(fd);
    write_text(fd, hello_line(kNested));
    read_line(fd, 1000);
  });
  const auto l = link::connect(test_env(at, fs::path(kNested)));
  ASSERT_TRUE(l) << (l ? "" : l.error().io.message());
  // Exactly one connection, so reaching the socket through its folder did not take a second
  // attempt.
  EXPECT_EQ(server.accepted, 1);
}

TEST_F(LinkTest, ServersThatDoNotAnswerGiveNoAnswer) {
  // Ten bytes over the limit and followed by a valid hello, so the case passes only if the
  // over-long line ends the attempt instead of being skipped.
  const std::string long_line = std::string(protocol::kMaxLine + 10, 'x') + "\n";
  const std::pair<const char*, Server::Script> cases[] = {
      {"silent", [](int fd) { read_line(fd, 1000); }},
      {"closing", [](int) {}},
      {"over-long line", [&](int fd) { write_text(fd, long_line + hello_line("/b")); read_line(fd, 1000); }},
  };
  for (const auto& [name, script] : cases) {
    // Destroyed at the end of each pass, which removes the socket file so that the next server can
    // bind the same path.
    Server server(sock, script);
    const auto r = link::connect(test_env(sock));
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().kind, LinkError::Kind::NoAnswer) << name;
  }
}

TEST_F(LinkTest, WaitsTheRealHelloTimeForALateAnswer) {
  Server server(sock, [](int fd) {
    read_line(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    write_text(fd, hello_line("/b"));
    read_line(fd, 1000);
  });
  auto env = test_env(sock);
  // The answer comes after 600 ms: too late for the 300 ms that test_env sets, but well inside
  // this limit. The test fails if the limit in the environment is not the one used.
  env.hello_timeout = std::chrono::milliseconds(2000);
  EXPECT_TRUE(link::connect(env).has_value());
}

TEST_F(LinkTest, HelloIsTakenAfterJunkAndWhatFollowsReachesTheReader) {
  // Written on the server's thread before it answers, so the value is complete once connect has
  // returned a link.
  std::string hello_seen;
  Server server(sock, [&](int fd) {
    hello_seen = read_line(fd).value_or("");
    // All of this goes out in one send: a valid message that is not the hello, a line that is not
    // JSON, the hello, and a docked message. The client may already have read the docked line
    // along with the hello, and must keep it for the reader.
    write_text(fd, "{\"type\":\"status\",\"status\":{}}\nnot json\n" + hello_line(kNested, "7", 99) +
                       R"({"type":"docked","window":"library"})" "\n");
    read_line(fd, 3000);
  });
  auto env = test_env(sock, fs::path(kNested));
  auto l = link::connect(env);
  ASSERT_TRUE(l);
  EXPECT_EQ(hello_seen, R"({"type":"hello","version":"1.0.1","protocol":1,"pid":)" + std::to_string(env.own_pid) +
                            R"(,"bundlePath":")" + kNested + "\"}");
  EXPECT_EQ(l->hello_reply().build, "7");
  EXPECT_EQ(l->hello_reply().pid, 99u);
  std::promise<std::optional<protocol::FromHelper>> got;
  // A promise takes one value, so this handler suits exactly one message. The server sends nothing
  // after the docked line and keeps the connection open, so no loss is reported either.
  ASSERT_TRUE(l->spawn_reader([&](std::optional<protocol::FromHelper> m) { got.set_value(std::move(m)); }));
  auto m = got.get_future().get();
  ASSERT_TRUE(m);
  EXPECT_EQ(std::get<from::Docked>(*m).window, protocol::Window::Library);
  // A link has at most one reader, and a second request is refused with an error while the first
  // goes on.
  const auto again = l->spawn_reader([](auto) {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "the Zuvir's reader is already running");
}

// What the reader thread reports for each way a link ends.
TEST_F(LinkTest, ReaderReportsLossOnlyWhenTheLinkWasNotDropped) {
  struct Case {
    const char* name;
    std::string after_hello;  // what the server sends, then it waits or closes
    bool server_closes;
    bool drop_link;
    std::vector<std::string> expect;  // "status", "bye", "lost"
  };
  // After "bye" the server stays connected, so "lost" must not follow. A close without a bye is
  // reported as "lost" after the messages that came before it. Dropping the link from this side
  // reports nothing at all.
  const Case cases[] = {
      {"bye keeps the connection open", "{\"type\":\"bye\"}\n", false, false, {"bye"}},
      {"closed by the wheel program", "{\"type\":\"status\",\"status\":{}}\n", true, false, {"status", "lost"}},
      {"dropped by us", "", false, true, {}},
  };
  for (const auto& c : cases) {
    std::promise<void> release;
    auto released = release.get_future().share();
    Server server(sock, answering(hello_line("/b"), [&](int fd) {
                    write_text(fd, c.after_hello);
                    if (!c.server_closes) read_line(fd, 2000);
                  }));
    auto l = link::connect(test_env(sock));
    ASSERT_TRUE(l) << c.name;
    // The handler runs on the reader's thread, so `seen` and `ended` are touched only under this
    // mutex.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> seen;
    bool ended = false;
    ASSERT_TRUE(l->spawn_reader([&](std::optional<protocol::FromHelper> msg) {
      std::lock_guard lock(m);
      // An empty message is how the reader says that the connection was lost.
      if (!msg) seen.push_back("lost");
      else if (std::holds_alternative<from::Bye>(*msg)) seen.push_back("bye");
      else if (std::holds_alternative<from::Status>(*msg)) seen.push_back("status");
      ended = !msg || std::holds_alternative<from::Bye>(*msg);
      cv.notify_all();
    }));
    if (c.drop_link) {
      // Gives the reader time to be waiting on the socket before the link is moved into the inner
      // scope and destroyed there.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      { auto gone = std::move(*l); }
      // Time for a wrongly reported "lost" to arrive; without the pause the list could be compared
      // too early and look empty.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } else {
      std::unique_lock lock(m);
      // The wait has a limit, so a reader that never reports an end shows up as a difference in
      // the list below instead of a hang.
      cv.wait_for(lock, std::chrono::seconds(3), [&] { return ended; });
    }
    std::lock_guard lock(m);
    EXPECT_EQ(seen, c.expect) << c.name;
  }
}

TEST_F(LinkTest, QuitWaitsForTheCloseOnlyWithoutAReader) {
  Recorder rec;
  Server server(sock, answering(hello_line("/b"), [&](int fd) { rec.until_closed(fd); }));
  auto l = link::connect(test_env(sock));
  ASSERT_TRUE(l);
  // No reader was started on this link, so the call itself waits for the connection to close. The
  // recorder returns on seeing "quit", which closes it, so the 3000 ms is only an upper limit. The
  // line is recorded before the close and can therefore be checked at once.
  link::Link::quit_and_wait(std::move(*l), std::chrono::milliseconds(3000));
  EXPECT_EQ(rec.snapshot(), std::vector<std::string>{R"({"type":"quit"})"});
}

TEST(ZuvirVerdict, StaleByProtocolBundleOrBuild) {
  testing_support::TempDir dir;
  const fs::path bundle = dir / "Q.app/Contents/Library/LoginItems/Quorvelle Zuvir.app";
  fs::create_directories(bundle);
  // A second name for the same folder. The case using it must not be stale, so paths are compared
  // by where they lead and not by their text.
  fs::create_directory_symlink(bundle, dir / "alias.app");
  auto hello = [](std::string path, std::uint32_t protocol, std::optional<std::string> build) {
    link::HelperHello h;
    h.bundle_path = std::move(path);
    h.protocol = protocol;
    h.build = std::move(build);
    return h;
  };
  struct Case {
    link::HelperHello h;
    std::optional<std::string> ours;
    bool stale;
  };
  // A different protocol or another bundle makes a copy stale whatever its build. When our build
  // is known, a different or absent build is stale too; when ours is unknown, the build is not
  // compared.
  const Case cases[] = {
      {hello(bundle, 1, "5"), "5", false},
      {hello(bundle, 2, "5"), "5", true},
      {hello((dir / "alias.app").native(), 1, "5"), "5", false},
      {hello("/Applications/Quorvelle Zuvir.app", 1, "5"), "5", true},
      {hello(bundle, 1, "4"), "5", true},
      {hello(bundle, 1, std::nullopt), "5", true},
      {hello(bundle, 1, std::nullopt), std::nullopt, false},
      {hello(bundle, 1, "4"), std::nullopt, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(link::verdict(c.h, bundle, c.ours), c.stale) << c.h.bundle_path << " " << c.h.protocol;

  // A copy outside a bundle (its folder stands for the bundle) has no bundle
  // build: its version is compared instead.
  const fs::path folder = dir.mkdir("build/zuvir/bin");
  auto linux_hello = hello(folder.native(), 1, std::nullopt);
  linux_hello.version = "1.0.0";
  EXPECT_FALSE(link::verdict(linux_hello, folder, "1.0.0"));
  // The reply says 1.0.0 and ours is 1.0.1, so the copy is stale. With no version of our own the
  // folder decides alone, and another folder is stale even at an equal version.
  EXPECT_TRUE(link::verdict(linux_hello, folder, "1.0.1"));
  EXPECT_FALSE(link::verdict(linux_hello, folder, std::nullopt));
  EXPECT_TRUE(link::verdict(linux_hello, dir / "elsewhere", "1.0.0"));
}

TEST(ZuvirEnding, OnlyNestedCopiesAreSignalled) {
  FakeLauncher launcher;
  launcher.copies = {{11, kNested}, {12, "/Applications/Quorvelle Zuvir.app"}};
  launcher.alive = {11, 12};
  ::testing::internal::CaptureStderr();
  // False because 12 is left running, although 11 was ended. Process 13 is neither listed nor
  // alive, so it gets no signal and no message.
  EXPECT_FALSE(link::end_now(launcher, {11, 12, 13}, test_env("/nowhere")));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(launcher.terminated, std::vector<std::uint32_t>{11});
  EXPECT_THAT(err, ::testing::HasSubstr("not ending process 12, it is not a Zuvir helper nested in an app"));
  EXPECT_THAT(err, ::testing::Not(::testing::HasSubstr("process 13")));
}

TEST_F(LinkTest, TwoCallersLaunchOnce) {
  FakeLauncher launcher;
  std::optional<Server> server;
  // The pause keeps the first launch under way while the second caller arrives. The server appears
  // only afterwards, so both callers have to wait for the same one.
  launcher.on_launch = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.emplace(sock, answering(hello_line(kNested), [](int fd) { read_line(fd, 2000); }));
  };
  const auto env = test_env(sock, fs::path(kNested));
  auto a = std::async(std::launch::async, [&] { return link::connect_or_launch(env, launcher).has_value(); });
  auto b = std::async(std::launch::async, [&] { return link::connect_or_launch(env, launcher).has_value(); });
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
  EXPECT_EQ(launcher.launched, std::vector<fs::path>{kNested});
  // This record is shared by the whole process, so it must hold no path once both callers have
  // returned.
  std::lock_guard lock(link::LAUNCHING.m);
  EXPECT_TRUE(link::LAUNCHING.paths.empty());
}

TEST_F(LinkTest, StaleCopyIsQuitEndedAndRelaunched) {
  for (const bool relaunch_stale : {false, true}) {
    FakeLauncher launcher;
    launcher.copies = {{21, kNested}};
    launcher.alive = {21};
    // The first copy is an older build that ignores quit and goes only when
    // ended; the relaunched one answers with the current build, or still the
    // old one.
    const auto copy = [&](std::string build, unsigned pid) {
      return answering(hello_line(kNested, build, pid), [](int fd) { read_line(fd, 2000); });
    };
    std::optional<Server> server(std::in_place, sock, copy("old", 21));
    // Ending the copy takes its server down and removes the socket file, so the relaunched copy
    // can bind the same path. Until then the old server keeps accepting connections, whatever it
    // was told.
    launcher.on_terminate = [&](std::uint32_t) { server.reset(); };
    launcher.on_launch = [&] { server.emplace(sock, copy(relaunch_stale ? "old" : "new", 22)); };
    const auto env = test_env(sock, fs::path(kNested), "new");
    auto l = link::connect_or_launch(env, launcher);
    EXPECT_EQ(launcher.terminated, std::vector<std::uint32_t>{21});
    // One launch in both passes: a relaunched copy that is still of the old build gives an error
    // and not another round of ending and launching.
    EXPECT_EQ(launcher.launched.size(), 1u);
    if (relaunch_stale) {
      ASSERT_FALSE(l);
      EXPECT_EQ(l.error().kind, LinkError::Kind::NoAnswer);
    } else {
      ASSERT_TRUE(l);
      EXPECT_EQ(l->hello_reply().build, "new");
    }
  }
}

TEST_F(LinkTest, SilentCopiesEndedOnlyWhenNotOurOwnAndOnlyTheOneHoldingThisHomesSocket) {
  const std::string other = "/Applications/Other.app/Contents/Library/LoginItems/Quorvelle Zuvir.app";
  // The silent server runs in this process, so this process is the copy the
  // socket's peer names; 32 is a copy of the same user serving another home
  // or desktop session, which is never ended.
  const auto holder = static_cast<std::uint32_t>(::getpid());
  // A silent copy from another app is ended by connect_or_launch itself. A silent copy from our
  // own bundle is left alone there, and only retire_stale ends it.
  for (const bool own : {false, true}) {
    FakeLauncher launcher;
    launcher.copies = {{holder, own ? kNested : other}, {32, other}};
    launcher.alive = {holder, 32};
    // Serving from this process makes its pid the one found through the socket. The launcher only
    // records the request to end it, so the test goes on running.
    Server server(sock, [](int fd) { read_line(fd, 1000); });
    auto env = test_env(sock, fs::path(kNested));
    EXPECT_EQ(link::socket_server_pid(sock), holder);
    auto l = link::connect_or_launch(env, launcher);
    ASSERT_FALSE(l);
    EXPECT_EQ(launcher.terminated, own ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{holder});
    if (own) {
      link::retire_stale(env, launcher);
      // The list was empty before retire_stale, so this one entry is its work, and 32 is spared
      // here too.
      EXPECT_EQ(launcher.terminated, std::vector<std::uint32_t>{holder});
    }
  }
  EXPECT_EQ(link::socket_server_pid(sock), std::nullopt);  // nobody serves it now
}

TEST(ZuvirDiscovery, BundleEnvAndProcessList) {
  testing_support::TempDir dir;
  const fs::path app = dir / "Quorvelle.app";
  const fs::path exe = app / "Contents/MacOS/quorvelle_app";
  // The value goes in with its XML element, so one bundle can hold the version as a string and
  // another as an integer.
  const auto plist = [](std::string value) {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleVersion</key>" + value +
           "</dict></plist>";
  };
  dir.write("Quorvelle.app/Contents/Library/LoginItems/Quorvelle Zuvir.app/Contents/Info.plist",
            plist("<string>140</string>"));
  dir.write("Numbered.app/Contents/Library/LoginItems/Quorvelle Zuvir.app/Contents/Info.plist",
            plist("<integer>140</integer>"));
  const auto home = std::optional<fs::path>(dir / "home");
  auto env = env::ZuvirEnv::from_facts("1.0.1", exe, home);
  EXPECT_EQ(env.zuvir_bundle, app / "Contents/Library/LoginItems/Quorvelle Zuvir.app");
  EXPECT_EQ(env.zuvir_build, "140");
  EXPECT_EQ(env.socket_path, dir / "home/Library/Application Support/Quorvelle Zuvir/quorvelle.sock");
  // from_facts leaves this off even for a Mac bundle's layout; the paths alone do not turn it on.
  EXPECT_FALSE(env.on_mac);
  // A version written as an integer is not taken, so no build is known for this bundle.
  EXPECT_FALSE(env::ZuvirEnv::from_facts("1", dir / "Numbered.app/Contents/MacOS/x", home).zuvir_build);
  EXPECT_FALSE(env::ZuvirEnv::from_facts("1", dir / "Empty.app/Contents/MacOS/x", home).zuvir_bundle);
  EXPECT_FALSE(env::ZuvirEnv::from_facts("1", dir / "bin/x", home).zuvir_bundle);
  // Without a home folder there is no place for the socket, and its path stays empty.
  EXPECT_TRUE(env::ZuvirEnv::from_facts("1", dir / "bin/x", std::nullopt).socket_path.empty());
  EXPECT_FALSE(env::ZuvirEnv::this_mac("1.0.1").on_mac);

  // A made-up process table: only executables of a wheel bundle count.
  const fs::path proc = dir / "proc";
  // Only 100 counts. 101 is outside a bundle, 102 is in a folder that does not end in .app, 103 is
  // another program, "self" is not a process number, and 104 is set below as the launcher's own
  // process.
  const std::pair<const char*, std::string> procs[] = {
      {"100", kNested + "/Contents/MacOS/QuorvelleZuvir"},
      {"101", "/opt/QuorvelleZuvir"},
      {"102", "/X/Zuvir.bundle/Contents/MacOS/QuorvelleZuvir"},
      {"103", "/X/Y.app/Contents/MacOS/Other"},
      {"self", "/X/Y.app/Contents/MacOS/QuorvelleZuvir"},
      {"104", "/Applications/Quorvelle Zuvir.app/Contents/MacOS/QuorvelleZuvir"},
  };
  for (const auto& [pid, target] : procs) {
    fs::create_directories(proc / pid);
    // The targets do not exist. A dangling link is enough, because only the path it names is
    // needed.
    fs::create_symlink(target, proc / pid / "exe");
  }
  OpenLauncher launcher;
  launcher.proc_root = proc;
  launcher.own_pid = 104;
  EXPECT_THAT(launcher.running_wheels(), ::testing::ElementsAre(RunningCopy{100, fs::path(kNested)}));
  // Five of the six entries: "self" is left out, while the launcher's own process is still listed
  // at this level.
  EXPECT_EQ(running_executables(proc).size(), 5u);
  EXPECT_FALSE(launcher.is_running(0));
  // Process 1 runs on any Linux system, yet it is reported as not running, just as 0 is.
  EXPECT_FALSE(launcher.is_running(1));
  EXPECT_TRUE(launcher.is_running(static_cast<std::uint32_t>(::getpid())));
}

TEST(ZuvirDiscovery, OpenLauncherRunsTheOpenerWithItsArguments) {
  testing_support::TempDir dir;
  const fs::path log = dir / "args";
  const auto script = [&](const std::string& body) {
    // The file is named after the length of its body, so scripts used in one test need bodies of
    // different lengths or the second overwrites the first.
    const fs::path p = dir.write("open-" + std::to_string(body.size()), "#!/bin/sh\n" + body + "\n");
    fs::permissions(p, fs::perms::owner_all);
    return p;
  };
  OpenLauncher launcher;
  // Writes each argument on its own line, so a path with a space would show up as two lines if it
  // were split.
  launcher.opener = script("for a in \"$@\"; do echo \"$a\" >> '" + log.native() + "'; done");
  ASSERT_TRUE(launcher.launch("/A/Quorvelle Zuvir.app"));
  // Read straight after launch returns, which works because launch waits for the opener to end.
  // The failing script below depends on the same wait for its exit status.
  std::ifstream in(log);
  std::vector<std::string> args;
  for (std::string a; std::getline(in, a);) args.push_back(a);
  EXPECT_EQ(args, (std::vector<std::string>{"-g", "-j", "/A/Quorvelle Zuvir.app", "--args", "--docked"}));
  launcher.opener = script("echo '  no such app  ' >&2; exit 3");
  // The message joins the exit status, the path and the opener's error output with the spaces
  // around it trimmed.
  const auto r = launcher.launch("/B.app");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "open ended with exit status: 3 for /B.app, no such app");
}

// A stand-in wheel program: answers "--version" with `version_line` (or
// fails), and otherwise writes its arguments to "args" beside itself.
fs::path stand_in(const testing_support::TempDir& dir, const std::string& at, const std::string& version_line) {
  const fs::path p = dir / at;
  // Both forms exit before the line that writes "args", so asking for the version never leaves
  // that file behind. An empty version line makes the request fail with status 1.
  const std::string version = version_line.empty() ? "exit 1" : "echo '" + version_line + "'; exit 0";
  dir.write(at, "#!/bin/sh\nif [ \"$1\" = --version ]; then " + version + "; fi\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n");
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

TEST(ZuvirBeside, FoundBesideTheMainProgramWithItsVersion) {
  testing_support::TempDir dir;
  const auto home = std::optional<fs::path>(dir / "home");
  // The build folder: app/quorvelle_app and zuvir/bin/QuorvelleZuvir.
  const fs::path built = stand_in(dir, "build/zuvir/bin/QuorvelleZuvir", "QuorvelleZuvir 1.0.0");
  // No main program is written at this path; where it would be is enough to find the wheel
  // program. The name in front of the version is dropped, so "QuorvelleZuvir 1.0.0" gives the
  // build 1.0.0.
  auto env = env::ZuvirEnv::from_facts("1.0.1", dir / "build/app/quorvelle_app", home);
  EXPECT_EQ(env.zuvir_program, built);
  EXPECT_EQ(env.zuvir_bundle, dir / "build/zuvir/bin");
  EXPECT_EQ(env.zuvir_build, "1.0.0");
  EXPECT_FALSE(env.on_mac);
  EXPECT_FALSE(env.on_linux);

  // An installed layout: both programs in one folder; a version without the
  // name is taken as it is.
  const fs::path installed = stand_in(dir, "prefix/bin/QuorvelleZuvir", "2.1");
  env = env::ZuvirEnv::from_facts("1.0.1", dir / "prefix/bin/quorvelle_app", home);
  EXPECT_EQ(env.zuvir_program, installed);
  EXPECT_EQ(env.zuvir_build, "2.1");
  // The install folder an update replaces: zuvir/bin beside quorvelle_app.
  const fs::path in_install = stand_in(dir, "Quorvelle/zuvir/bin/QuorvelleZuvir", "QuorvelleZuvir 1.0.2");
  env = env::ZuvirEnv::from_facts("1.0.1", dir / "Quorvelle/quorvelle_app", home);
  EXPECT_EQ(env.zuvir_program, in_install);
  EXPECT_EQ(env.zuvir_bundle, dir / "Quorvelle/zuvir/bin");
  EXPECT_EQ(env.zuvir_build, "1.0.2");

  // A named program is the only one looked at; a file that is not
  // executable, or a main program inside a bundle, finds none.
  const fs::path named = stand_in(dir, "elsewhere/wheel", "");
  env = env::ZuvirEnv::from_facts("1.0.1", dir / "build/app/quorvelle_app", home, named);
  EXPECT_EQ(env.zuvir_program, named);
  EXPECT_EQ(env.zuvir_bundle, dir / "elsewhere");
  EXPECT_EQ(env.zuvir_build, std::nullopt);  // its "--version" failed
  // The build folder still holds a working copy, but a named program that does not exist is not
  // replaced by it.
  EXPECT_FALSE(env::ZuvirEnv::from_facts("1", dir / "build/app/quorvelle_app", home, dir / "none").zuvir_bundle);
  dir.write("plain/QuorvelleZuvir", "not a program");
  // This file has the right name and place and lacks only the permission to run.
  EXPECT_FALSE(env::ZuvirEnv::from_facts("1", dir / "plain/quorvelle_app", home).zuvir_bundle);
  EXPECT_FALSE(env::ZuvirEnv::from_facts("1", dir / "Q.app/Contents/MacOS/quorvelle_app", home).zuvir_bundle);

  // The version is read again once the program changed.
  stand_in(dir, "build/zuvir/bin/QuorvelleZuvir", "QuorvelleZuvir 1.0.10");
  // The same path answered 1.0.0 earlier in this test, so a remembered answer must not be used for
  // the changed file.
  EXPECT_EQ(env::program_version(built), "1.0.10");

  // This build carries the wheel program, so on Linux it is offered.
  EXPECT_TRUE(env::ZuvirEnv::this_mac("1.0.1").on_linux);
  EXPECT_FALSE(env::ZuvirEnv::this_mac("1.0.1").on_mac);
}

TEST(ZuvirBeside, ChildLauncherStartsDockedAndFindsCopiesByName) {
  testing_support::TempDir dir;
  const fs::path folder = stand_in(dir, "bin/QuorvelleZuvir", "QuorvelleZuvir 1.0.0").parent_path();
  ChildLauncher launcher;
  // The launcher is given the folder and adds the program's name itself, as the error message for
  // the absent folder below also shows.
  ASSERT_TRUE(launcher.launch(folder));
  // launch does not wait for the program it starts, so the file is polled for up to 500 times 10
  // ms, or five seconds.
  for (int i = 0; i < 500 && testing_support::read_file(folder / "args").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testing_support::read_file(folder / "args"), "--docked\n");
  const auto missing = launcher.launch(dir / "nothing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "the Quorvelle Zuvir at " + (dir / "nothing/QuorvelleZuvir").string() +
                                           " could not start: No such file or directory");

  // A made-up process table: copies by the program's name, or the named
  // program, each with its folder; bundles as before.
  const fs::path proc = dir / "proc";
  // 200 is found by the program's name, 201 only because it is the program named to the launcher,
  // and 202 as a bundle, reported by the bundle's path and not by the folder of its executable.
  // 203 is unrelated and 204 is the launcher's own process.
  const std::pair<const char*, std::string> procs[] = {
      {"200", "/opt/zuvir/QuorvelleZuvir"}, {"201", "/opt/other/wheel"}, {"202", kNested + "/Contents/MacOS/QuorvelleZuvir"},
      {"203", "/usr/bin/bash"},             {"204", "/opt/own/QuorvelleZuvir"},
  };
  for (const auto& [pid, target] : procs) {
    fs::create_directories(proc / pid);
    fs::create_symlink(target, proc / pid / "exe");
  }
  ChildLauncher named(fs::path("/opt/other/wheel"));
  named.proc_root = proc;
  named.own_pid = 204;
  EXPECT_THAT(named.running_wheels(),
              ::testing::UnorderedElementsAre(RunningCopy{200, "/opt/zuvir"}, RunningCopy{201, "/opt/other"},
                                              RunningCopy{202, fs::path(kNested)}));
}

TEST(ZuvirBeside, OnlyCopiesShippedWithAMainProgramAreEnded) {
  testing_support::TempDir dir;
  // Empty files without permission to run: it is enough that a main program's file exists in the
  // expected place.
  dir.write("installed/bin/quorvelle_app", "");
  dir.write("build/app/quorvelle_app", "");
  dir.mkdir("build/zuvir/bin");
  dir.mkdir("alone/bin");
  dir.write("Quorvelle/quorvelle_app", "");
  dir.mkdir("Quorvelle/zuvir/bin");
  EXPECT_TRUE(ships_with_main(dir / "Quorvelle/zuvir/bin"));
  EXPECT_TRUE(ships_with_main(dir / "installed/bin"));
  EXPECT_TRUE(ships_with_main(dir / "build/zuvir/bin"));
  // Counts by the shape of its path alone, since no such app is on disk here. The standalone app
  // below has no app around it and does not count.
  EXPECT_TRUE(ships_with_main(fs::path(kNested)));
  EXPECT_FALSE(ships_with_main(dir / "alone/bin"));
  EXPECT_FALSE(ships_with_main("/Applications/Quorvelle Zuvir.app"));

  FakeLauncher launcher;
  // Both folders have the same kind of name. Only the first has a main program beside it, so only
  // process 21 may be ended.
  launcher.copies = {{21, dir / "installed/bin"}, {22, dir / "alone/bin"}};
  launcher.alive = {21, 22};
  ::testing::internal::CaptureStderr();
  // False again, because 22 is refused and goes on running.
  EXPECT_FALSE(link::end_now(launcher, {21, 22}, test_env("/nowhere")));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("not ending process 22"));
  EXPECT_EQ(launcher.terminated, std::vector<std::uint32_t>{21});
}

}  // namespace

/*
 * Runs the wheel commands for opening, settings and status against a scripted server on a socket
 * in a temp directory, plus a fake launcher and faked environments. An open goes through the
 * environment checks, connects, reads the server's hello and sends a dock; from then on messages
 * from the server come back as events on the sink and update the status the session caches. The
 * tests compare both ends: the lines the server received, and the events and cached status seen on
 * this side. Because events arrive while the test thread goes on, promises and timed waits put the
 * steps in order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "common/json.hpp"
#include "quorvelle_app_lib/commands/wheel.hpp"
#include "testing/temp_dir.hpp"
#include "zuvir_fake.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvelle_app_lib;
using namespace zuvir_fake;
namespace env = zuvir_core::env;
using commands::wheel::ZuvirSession;
using dto::ZuvirOpenDto;

// The environment is built with this path and most hellos report it, so the two sides agree and an
// open docks.
const std::string kNested = "/Applications/Quorvelle.app/Contents/Library/LoginItems/Quorvelle Zuvir.app";

// Events as their JSON text, in the order they came.
struct Sink {
  // Guards events, which the callback fills while the test thread reads it.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> events;
  // The callback keeps a bare pointer to this Sink, so the Sink must neither move nor go away
  // while a link may still report through it.
  commands::wheel::EventSink fn() {
    return [this](const dto::ZuvirEventDto& e) {
      std::lock_guard lock(m);
      events.push_back(common::json::write_lossy(dto::Json(e)));
      cv.notify_all();
    };
  }
  // Returns a copy of the events once there are n of them, or after three seconds with however
  // many came. A missing event therefore shows up as a failed comparison and not as a hang, and a
  // surplus one is returned too.
  std::vector<std::string> wait_for(std::size_t n) {
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(3), [&] { return events.size() >= n; });
    return events;
  }
};

// Googletest builds a new fixture for each test, so no session or launcher state carries over. The
// order of the members matters: sock is made from dir, and env from sock.
struct WheelTest : ::testing::Test {
  testing_support::TempDir dir;
  fs::path sock = dir / "s";
  env::ZuvirEnv env = test_env(sock, fs::path(kNested));
  FakeLauncher launcher;
  ZuvirSession session;
  Sink sink;
  // Distinct values show a swapped field on the wire: they must arrive as left 1.0, right 2.0,
  // bottom 3.0 and topOffset 4.0.
  dto::ZuvirDockDto dock{1, 2, 3, 4};
};

TEST_F(WheelTest, AvailabilityIsCheckedInOrderBeforeAnythingIsTouched) {
  using app_place::AppPlace;
  struct Case {
    bool on_mac;
    std::pair<std::uint32_t, std::uint32_t> macos;
    AppPlace place;
    bool bundle;
    const char* kind;
  };
  // Rows that fail several checks fix the order. The second has an old release, a disk image and
  // no bundle, yet must answer needs_macos14; the third drops only the old release and gets
  // move_first; missing is left for when the place raises no objection.
  const Case cases[] = {
      {false, {14, 0}, AppPlace::Applications, true, "not_mac"},
      {true, {13, 6}, AppPlace::DiskImage, false, "needs_macos14"},
      {true, {14, 0}, AppPlace::DiskImage, false, "move_first"},
      {true, {15, 1}, AppPlace::Translocated, true, "move_first"},
      {true, {14, 0}, AppPlace::Elsewhere, false, "missing"},
  };
  for (const auto& c : cases) {
    auto e = env;
    e.on_mac = c.on_mac;
    e.macos_release = c.macos;
    e.run_place = c.place;
    if (!c.bundle) e.zuvir_bundle.reset();
    const auto opened = commands::wheel::zuvir_open_core(e, launcher, session, dock, sink.fn());
    ASSERT_TRUE(opened);
    EXPECT_EQ(dto::Json(*opened)["kind"], c.kind);
    EXPECT_EQ(dto::Json(*commands::wheel::zuvir_open_settings_core(e, launcher))["kind"], c.kind);
    // Status takes no launcher or session. When the wheel is unavailable it still gives a full
    // answer, with running false and the other fields null.
    const auto status = commands::wheel::zuvir_status_core(e);
    EXPECT_EQ(common::json::write_lossy(dto::Json(status)),
              std::string(R"({"availability":")") + c.kind +
                  R"(","running":false,"version":null,"accessibility":null,"setup_done":null,"stand_down":null})");
  }
  EXPECT_TRUE(launcher.launched.empty());
}

// Opens twice on one session. The second open must replace the first link, tell it to undock and
// keep its end from being reported as a loss.
TEST_F(WheelTest, DockingReopeningAndTheReaderEvents) {
  Recorder first, second;
  std::atomic<int> conn{0};
  std::promise<int> second_fd;
  Server server(sock, [&](int fd) {
    read_line(fd);
    const int n = ++conn;
    write_text(fd, hello_line(kNested, std::nullopt, 40 + n));
    // The first connection only records what it is sent and stays up until the session closes it;
    // the second one also sends events.
    if (n == 1) return first.until_closed(fd);
    write_text(fd, R"({"type":"docked","window":"library"})" "\n"
                   R"({"type":"status","status":{"accessibility":false,"setupDone":true}})" "\n");
    second.until_closed(fd);
  });
  ASSERT_EQ(commands::wheel::zuvir_open_core(env, launcher, session, dock, sink.fn())->kind, ZuvirOpenDto::Kind::Docking);
  // The version comes from the hello, so it is there as soon as the open returns, before any
  // status message.
  EXPECT_EQ(session.status_while_open()->version, "1.4.0");
  ASSERT_EQ(commands::wheel::zuvir_open_core(env, launcher, session, dock, sink.fn())->kind, ZuvirOpenDto::Kind::Docking);
  const auto events = sink.wait_for(2);
  // The status message carried only accessibility and setupDone. The event is the merged status,
  // with the version from the hello filled in and the wire's setupDone written as setup_done.
  EXPECT_EQ(events, (std::vector<std::string>{
                        R"({"kind":"docked","window":"library"})",
                        R"({"kind":"status","status":{"availability":"available","running":true,"version":"1.4.0","accessibility":false,"setup_done":true,"stand_down":null}})"}));
  // Read with no further wait, so the session has to store a status before it emits the event for
  // it.
  EXPECT_EQ(session.status_while_open()->setup_done, true);
  // The first link got its dock, then the undock of the reopening, and its
  // reader reported no loss.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(first.snapshot(), (std::vector<std::string>{
                                  R"({"type":"dock","inset":{"left":1.0,"right":2.0,"bottom":3.0},"topOffset":4.0})",
                                  R"({"type":"undock"})"}));
  // Two events are already in, so this returns at once; a loss reported by the first link during
  // the pause would make it three.
  EXPECT_EQ(sink.wait_for(2).size(), 2u);
  session.close();
  EXPECT_FALSE(session.status_while_open());
}

TEST_F(WheelTest, TheWheelProgramEndingTheDockClosesTheSession) {
  struct Case {
    std::string sent;  // after the hello; then the server waits or closes
    bool closes;
    const char* event;
  };
  // An undocked message passes its reason on, while a bye and a plain close without a message both
  // count as lost.
  const Case cases[] = {
      {R"({"type":"undocked","reason":"esc"})" "\n", false, R"({"kind":"undocked","reason":"esc"})"},
      {R"({"type":"bye"})" "\n", false, R"({"kind":"lost"})"},
      {"", true, R"({"kind":"lost"})"},
  };
  for (const auto& c : cases) {
    // A sink for each row, so that an event from the row before cannot satisfy the wait.
    Sink events;
    std::promise<void> go;
    // Holds the server back until the test has seen the session open; otherwise the link could end
    // before that check.
    auto ready = go.get_future().share();
    Server server(sock, answering(hello_line(kNested), [&](int fd) {
                    read_line(fd);  // the dock
                    ready.wait();
                    write_text(fd, c.sent);
                    // Keeps the socket open after the message, so the event must come from the
                    // message itself and not from a closed connection. For bye this is the only
                    // way to tell, as both give lost.
                    if (!c.closes) read_line(fd, 1000);
                  }));
    ASSERT_EQ(commands::wheel::zuvir_open_core(env, launcher, session, dock, events.fn())->kind,
              ZuvirOpenDto::Kind::Docking);
    ASSERT_TRUE(session.status_while_open());
    go.set_value();
    EXPECT_EQ(events.wait_for(1), std::vector<std::string>{c.event});
    // Checked right after the event, so the link must be dropped from the session before its end
    // is reported.
    EXPECT_FALSE(session.status_while_open());
  }
}

// The last argument of the hello names another copy. The open then answers StoodDown with that
// path, and the link stays up to carry later statuses.
TEST_F(WheelTest, StandDownKeepsTheLinkWithoutDocking) {
  Recorder rec;
  std::promise<void> go;
  auto ready = go.get_future().share();
  Server server(sock, answering(hello_line(kNested, std::nullopt, std::nullopt, 1, "/Applications/Quorvelle Zuvir.app"),
                                [&](int fd) {
                                  ready.wait();
                                  write_text(fd, R"({"type":"status","status":{"standDown":"/Applications/Quorvelle Zuvir.app"}})" "\n");
                                  rec.until_closed(fd);
                                }));
  const auto opened = commands::wheel::zuvir_open_core(env, launcher, session, dock, sink.fn());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->kind, ZuvirOpenDto::Kind::StoodDown);
  EXPECT_EQ(opened->path, "/Applications/Quorvelle Zuvir.app");
  go.set_value();
  EXPECT_EQ(sink.wait_for(1).size(), 1u);
  EXPECT_EQ(session.status_while_open()->stand_down, "/Applications/Quorvelle Zuvir.app");
  session.close();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // No dock line was sent at any point. Closing the session still sends undock, even though
  // nothing was docked.
  EXPECT_EQ(rec.snapshot(), std::vector<std::string>{R"({"type":"undock"})"});
}

TEST_F(WheelTest, StatusComesFromTheCacheOrAShortProbe) {
  // The server holds each link open until the other end closes it: a link
  // it dropped would clear the cached status under the test.
  Recorder rec;
  Server server(sock, answering(hello_line(kNested), [&](int fd) { rec.until_closed(fd); }));
  // No session is passed here, so the status comes from a short connection of its own, the first
  // one the server accepts.
  const auto probed = commands::wheel::zuvir_status_core(env);
  EXPECT_TRUE(probed.running);
  EXPECT_EQ(probed.version, "1.4.0");
  EXPECT_EQ(server.accepted, 1);
  ASSERT_EQ(commands::wheel::zuvir_open_core(env, launcher, session, dock, sink.fn())->kind, ZuvirOpenDto::Kind::Docking);
  EXPECT_EQ(server.accepted, 2);
  EXPECT_TRUE(session.status_while_open()->running);
  // The count stays at two: while a link is open its status is read from the cache, without a new
  // connection.
  EXPECT_EQ(server.accepted, 2);
  session.close();
}

TEST_F(WheelTest, SettingsOpenOnAConnectionOfItsOwn) {
  Recorder rec;
  Server server(sock, answering(hello_line(kNested), [&](int fd) { rec.until_closed(fd); }));
  const auto opened = commands::wheel::zuvir_open_settings_core(env, launcher);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->kind, ZuvirOpenDto::Kind::Docking);
  // The open for settings is not given the session, so it must leave no link there, and its
  // connection carries a single open line and no dock.
  EXPECT_FALSE(session.status_while_open());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(rec.snapshot(), std::vector<std::string>{R"({"type":"open","window":"settings"})"});
}

TEST_F(WheelTest, FailuresToReachTheWheelProgram) {
  // Nobody answers and the launched copy never comes: no answer.
  env.launch_timeout = std::chrono::milliseconds(100);
  // No server is listening in this test and the fake launcher starts none, so the open runs into
  // the shortened launch timeout.
  EXPECT_EQ(commands::wheel::zuvir_open_core(env, launcher, session, dock, sink.fn())->kind, ZuvirOpenDto::Kind::NoAnswer);
  EXPECT_FALSE(session.status_while_open());
  // A socket path the platform cannot hold.
  auto e = env;
  // "/tmp" is 4 bytes, the separator 1 and the name 99, which makes 104: one byte over the limit
  // of 103 and so the shortest path that must fail.
  e.socket_path = fs::path("/tmp") / std::string(99, 'x');
  ASSERT_EQ(e.socket_path.native().size(), 104u);
  for (const auto& r : {commands::wheel::zuvir_open_core(e, launcher, session, dock, sink.fn()),
                        commands::wheel::zuvir_open_settings_core(e, launcher)}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), "other");
    EXPECT_EQ(r.error().message(), "the Quorvelle Zuvir's socket path is over 103 bytes");
  }
  // Status does not turn the bad path into an error: the wheel still counts as available, only not
  // running.
  const auto status = commands::wheel::zuvir_status_core(e);
  EXPECT_EQ(status.availability, dto::ZuvirAvailabilityDto::Available);
  EXPECT_FALSE(status.running);
}

TEST_F(WheelTest, AnEarlierOpensStatusIsEmittedButNotCached) {
  std::promise<int> first_fd;
  std::promise<void> go;
  auto ready = go.get_future().share();
  std::atomic<int> conn{0};
  Server server(sock, [&](int fd) {
    read_line(fd);
    // Counted before the hello is answered: the second open connects only
    // once the first has its answer, so the first link is the first counted.
    const bool first = ++conn == 1;
    write_text(fd, hello_line(kNested));
    read_line(fd);  // the dock
    if (first) {
      ready.wait();
      // Already replaced: this late status must not overwrite the cache.
      write_text(fd, R"({"type":"status","status":{"setupDone":true}})" "\n");
    }
    read_line(fd, 1000);
  });
  ASSERT_EQ(commands::wheel::zuvir_open_core(env, launcher, session, dock, sink.fn())->kind, ZuvirOpenDto::Kind::Docking);
  // Take the first link out as a parallel open would, keeping it alive.
  std::optional<zuvir_core::link::Link> kept;
  {
    // The slot is shared with the reader of the link, so it is changed only under the session's
    // mutex.
    std::lock_guard lock(session.shared()->m);
    kept = std::move(session.shared()->slot.current_link);
    // An optional that was moved from still holds a value. Without the reset the next open would
    // find an emptied link in the slot and treat it as the current one.
    session.shared()->slot.current_link.reset();
  }
  ASSERT_EQ(commands::wheel::zuvir_open_core(env, launcher, session, dock, sink.fn())->kind, ZuvirOpenDto::Kind::Docking);
  go.set_value();
  // One event proves that the late status was read and emitted, so the next check cannot pass
  // merely because it came too early.
  EXPECT_EQ(sink.wait_for(1).size(), 1u);
  // The cache still holds the value from the second link's hello; true here would mean that the
  // replaced link had written to it.
  EXPECT_EQ(session.status_while_open()->setup_done, false);
  session.close();
}

TEST_F(WheelTest, TwoOpensAtOnceLeaveOneLink) {
  std::atomic<int> open_links{0};
  Server server(sock, answering(hello_line(kNested), [&](int fd) {
                  ++open_links;
                  // Reads past the dock and undock lines until the link closes, so open_links
                  // counts the links still held.
                  while (read_line(fd, 2000)) {
                  }
                  --open_links;
                }));
  // The async policy forces a thread for each open. With the default policy both could be deferred
  // and run one after the other in get().
  auto a = std::async(std::launch::async, [&] { return commands::wheel::zuvir_open_core(env, launcher, session, dock, sink.fn())->kind; });
  auto b = std::async(std::launch::async, [&] { return commands::wheel::zuvir_open_core(env, launcher, session, dock, sink.fn())->kind; });
  EXPECT_EQ(a.get(), ZuvirOpenDto::Kind::Docking);
  EXPECT_EQ(b.get(), ZuvirOpenDto::Kind::Docking);
  // Both opens report Docking, but one of the links must go. Its handler gets about a second, 100
  // turns of 10 ms, to notice the close and count itself out.
  for (int i = 0; i < 100 && open_links != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(open_links, 1);
  session.close();
}

// On Linux the macOS release and the place the app runs from do not count;
// without the wheel program beside it the answer is "missing", and a build
// for neither system answers "not_mac".
TEST_F(WheelTest, OnLinuxOnlyTheProgramBesideCounts) {
  struct Case {
    bool on_linux;
    bool program;
    const char* kind;
  };
  const Case cases[] = {{true, false, "missing"}, {false, true, "not_mac"}};
  for (const auto& c : cases) {
    auto e = env;
    e.on_mac = false;
    e.on_linux = c.on_linux;
    e.macos_release.reset();
    // On a Mac this place would answer move_first, so getting another answer shows that it is not
    // looked at.
    e.run_place = app_place::AppPlace::DiskImage;
    if (!c.program) e.zuvir_bundle.reset();
    EXPECT_EQ(dto::Json(*commands::wheel::zuvir_open_core(e, launcher, session, dock, sink.fn()))["kind"], c.kind);
    EXPECT_EQ(dto::Json(commands::wheel::zuvir_status_core(e))["availability"], c.kind);
  }
  auto e = env;
  e.on_mac = false;
  e.on_linux = true;
  e.macos_release.reset();
  EXPECT_EQ(commands::wheel::zuvir_status_core(e).availability, dto::ZuvirAvailabilityDto::Available);
  EXPECT_TRUE(launcher.launched.empty());

  // This computer: the program named by QUORVELLE_ZUVIR_APP, else none.
  testing_support::ScopedEnv home("HOME", dir.path().string());
  {
    // Names a program that does not exist: the status must be missing, and there is no environment
    // for a quit either.
    testing_support::ScopedEnv named(zuvir_core::env::kProgramVariable, (dir / "no-such-wheel").string());
    EXPECT_EQ(commands::wheel::zuvir_status_core(zuvir_core::env::ZuvirEnv::this_mac("1.0.1")).availability,
              dto::ZuvirAvailabilityDto::Missing);
    EXPECT_FALSE(commands::wheel::env_for_a_quit());
  }
  // A stand-alone script that prints a name and a version. The 1.0.0 it prints must end up in
  // zuvir_build, which differs from the 1.0.1 handed to this_mac so that the two cannot be
  // confused.
  const auto wheel = dir.write("wheel", "#!/bin/sh\necho 'QuorvelleZuvir 1.0.0'\n");
  // A newly written file normally has no execute permission, and the script has to be run to give
  // its version.
  fs::permissions(wheel, fs::perms::owner_all);
  testing_support::ScopedEnv named(zuvir_core::env::kProgramVariable, wheel.string());
  const auto status = commands::wheel::zuvir_status_core(zuvir_core::env::ZuvirEnv::this_mac("1.0.1"));
  EXPECT_EQ(status.availability, dto::ZuvirAvailabilityDto::Available);
  EXPECT_FALSE(status.running);
  ASSERT_TRUE(commands::wheel::env_for_a_quit());
  EXPECT_EQ(commands::wheel::env_for_a_quit()->zuvir_build, "1.0.0");
}

}  // namespace

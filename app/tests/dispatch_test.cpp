/*
 * Drives the dispatcher with small hand-made command tables and with the real one, and compares
 * the exact JSON that callers receive. A call goes by name and argument text to invoke, which
 * checks the arguments, then runs a sync handler or puts an async body on the blocking pool, and
 * answers through a callback. call() turns that into a blocking function, and Fixture gives a test
 * its state and pool. Where order matters, latches hold a pool thread until the test lets it go.
 * The closing rules of the pool and the JSON form of errors are tested without a dispatcher.
 */
#include "quorvelle_app_lib/dispatch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <iostream>
#include <latch>
#include <set>
#include <stdexcept>
#include <thread>

#include "command_table_expected.hpp"
#include "library/store/interrupt.hpp"
#include "quorvelle_app_lib/commands/state_commands.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/crash_log.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using namespace quorvelle_app_lib::dispatch;
using testing_support::read_file;
using testing_support::TempDir;

// Keeps each message as text, in the order sent. There is no lock, so read it after the call that
// sends has returned.
struct Recorder : Channel {
  std::vector<std::string> sent;
  void send(const Json& m) override { sent.push_back(common::json::write_lossy(m)); }
};

// Calls and waits for the one answer.
Answer call(Dispatcher& d, std::string_view name, std::string_view args, const ChannelResolver& ch = {}) {
  std::promise<Answer> p;
  auto f = p.get_future();
  // Shared with the callback, so the counter stays valid however long the dispatcher keeps that
  // callback. It is raised before the promise is set, so the check after get() sees it.
  auto done = std::make_shared<std::atomic<int>>(0);
  const bool known = d.invoke(name, args, ch, [&p, done](Answer a) {
    done->fetch_add(1);
    p.set_value(std::move(a));
  });
  // An unknown name gets no callback, so waiting on the future here would never end.
  if (!known) return {false, "unknown"};
  auto a = f.get();
  EXPECT_EQ(done->load(), 1);
  return a;
}

// Builds a sync command that answers its own arguments as read, in declared order, so a test can
// see what the reader made of them. An optional argument left out shows as null.
Command echo(std::string name, std::vector<ArgSpec> args) {
  Command c;
  c.name = std::move(name);
  c.args = std::move(args);
  c.mode = Mode::Sync;
  // The handler keeps its own copy of the argument list, because c is gone once this function has
  // returned. Channels are skipped, as they are not plain JSON values.
  c.sync = [keys = c.args](Context&, const Args& a) -> Reply {
    Json out = Json::object();
    for (const auto& k : keys)
      if (k.type.kind != ArgType::Kind::Channel) out[k.key] = a.get(k.key);
    return out;
  };
  return c;
}

// The directory comes first because the state's path is built from it, and members are destroyed
// in reverse order, so it goes last. The library file itself is not created here.
struct Fixture : ::testing::Test {
  TempDir dir;
  std::shared_ptr<state::AppState> app = state::AppState::make({dir / "library.db", {}});
  std::shared_ptr<BlockingPool> pool = std::make_shared<BlockingPool>(64, std::chrono::milliseconds(200));
};

// The check runs one way: a registered command must be in the expected table and agree with it,
// while an expected command that is not registered is just printed at the end and fails nothing.
TEST(CommandTable, MatchesTheInterfaceTable) {
  const auto& expected = expected_table::entries();
  std::set<std::string> registered;
  for (const auto& c : commands::table()) {
    registered.insert(c.name);
    const auto it = std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return e.name == c.name; });
    // Has to end the test, since the iterator is dereferenced right below.
    ASSERT_NE(it, expected.end()) << c.name << " is not an interface command";
    EXPECT_EQ(c.mode == Mode::Sync, it->sync) << c.name;
    // Equal counts are required before the loop uses one index for both lists. Arguments are
    // compared by position, so their order is part of the interface.
    ASSERT_EQ(c.args.size(), it->args.size()) << c.name;
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      EXPECT_EQ(c.args[i].key, it->args[i].key) << c.name;
      EXPECT_EQ(c.args[i].type.describe(), it->args[i].type) << c.name;
      EXPECT_EQ(c.args[i].optional, it->args[i].optional) << c.name;
    }
  }
  std::string to_come;
  for (const auto& e : expected)
    if (!registered.contains(e.name)) to_come += " " + e.name;
  std::cout << registered.size() << " of " << expected.size() << " commands registered; still to come:" << to_come << "\n";
}

TEST_F(Fixture, ArgumentReadingRules) {
  // Two required arguments and three optional ones of different types, so that one command can
  // show most of the reading rules.
  std::vector<Command> t;
  t.push_back(echo("page", {{"limit", ArgType::unsigned_integer()},
                            {"tagMode", ArgType::string()},
                            {"playlistId", ArgType::integer(), true},
                            {"shuffleSeed", ArgType::unsigned32(), true},
                            {"ids", ArgType::array_of(ArgType::integer()), true}}));
  t.push_back(echo("pick", {{"reason", ArgType::dto("Reason", enumeration({"a", "b"}))}}));
  t.push_back(echo("rec", {{"filter", ArgType::dto("Filter", record({{"text", ArgType::string()},
                                                                      {"limit", ArgType::unsigned_integer(), true}}))}}));
  Dispatcher d(std::move(t), {app, nullptr}, pool);

  // A refused argument is answered as a bare JSON string, unlike a command's own error, which is
  // an object with a kind and a message.
  const auto rejected = [&](std::string_view name, std::string_view args) {
    const auto a = call(d, name, args);
    EXPECT_FALSE(a.ok) << args;
    return common::json::read_strict(a.json).value().get<std::string>();
  };
  EXPECT_EQ(rejected("page", R"({"limit":5})"),
            "invalid args `tagMode` for command `page`: command page missing required key tagMode");
  // For a required argument null is not the same as missing: the key is found and its type is then
  // refused.
  EXPECT_EQ(rejected("page", R"({"limit":5,"tagMode":null})"),
            "invalid args `tagMode` for command `page`: invalid type: null, expected a string");
  // Both values are wrong, and the one declared first is reported.
  EXPECT_EQ(rejected("page", R"({"limit":-1,"tagMode":3})"),
            "invalid args `limit` for command `page`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(rejected("page", R"({"limit":2.5,"tagMode":"all"})"),
            "invalid args `limit` for command `page`: invalid type: floating point `2.5`, expected u64");
  // 4294967296 is 2 to the power of 32, one more than a u32 can hold; the accepted call below uses
  // 4294967295.
  EXPECT_EQ(rejected("page", R"({"limit":1,"tagMode":"all","shuffleSeed":4294967296})"),
            "invalid args `shuffleSeed` for command `page`: invalid value: integer `4294967296`, expected u32");
  // A bad element is reported under the name of the whole argument, with the type expected of the
  // element.
  EXPECT_EQ(rejected("page", R"({"limit":1,"tagMode":"all","ids":[1,"x"]})"),
            "invalid args `ids` for command `page`: invalid type: string \"x\", expected i64");
  EXPECT_EQ(rejected("page", R"({"limit":1,"limit":2,"tagMode":"all"})"),
            "invalid args `limit` for command `page`: duplicate field `limit`");

  // The largest u64 has to come back digit for digit, which a detour through a double would not
  // allow. An undeclared key is ignored, and the answer follows the declared order, not the order
  // of the body.
  auto ok = call(d, "page", R"({"extra":{"x":1},"tagMode":"any","limit":18446744073709551615,"playlistId":null,"shuffleSeed":4294967295})");
  ASSERT_TRUE(ok.ok) << ok.json;
  EXPECT_EQ(ok.json, R"({"limit":18446744073709551615,"tagMode":"any","playlistId":null,"shuffleSeed":4294967295,"ids":null})");

  // A variant may also be written as an object with one null member; the handler sees the plain
  // name either way.
  EXPECT_EQ(call(d, "pick", R"({"reason":{"b":null}})").json, R"({"reason":"b"})");
  EXPECT_EQ(rejected("pick", R"({"reason":"c"})"),
            "invalid args `reason` for command `pick`: unknown variant `c`, expected one of `a`, `b`");
  // A record may also be given as an array, filled by position: "x" becomes text and the limit,
  // which has no element, becomes null.
  EXPECT_EQ(call(d, "rec", R"({"filter":["x"]})").json, R"({"filter":{"text":"x","limit":null}})");
  EXPECT_EQ(call(d, "rec", R"({"filter":{"limit":3,"text":"y","zzz":1}})").json, R"({"filter":{"text":"y","limit":3}})");
  EXPECT_EQ(rejected("rec", R"({"filter":{"limit":3}})"), "invalid args `filter` for command `rec`: missing field `text`");
  EXPECT_EQ(rejected("rec", R"({"filter":{"text":"a","text":"b"}})"),
            "invalid args `filter` for command `rec`: duplicate field `text`");

  // Names are matched exactly.
  EXPECT_FALSE(d.invoke("Page", "{}", {}, [](Answer) {}));
  EXPECT_FALSE(d.invoke("page ", "{}", {}, [](Answer) {}));
  // invoke reports an unknown name by returning false and leaves the answer to its caller, who can
  // take the text from here.
  EXPECT_EQ(not_found_text("Page"), "Command Page not found");
}

// Every command reads its body, those that take no arguments too: a body
// that is not one JSON object is refused before the command runs, however
// deep its nesting; an empty body and any object are a command's no arguments.
TEST_F(Fixture, MalformedBodiesAreRefusedByEveryCommand) {
  const auto table = commands::table();
  Dispatcher d(table, {app, nullptr}, pool);
  // The nesting is deep enough that a reader which calls itself for each level could run out of
  // stack.
  const std::string deep(200'000, '[');
  const std::string bodies[] = {"garbage", R"({"a":1,"a":2})", "{} x", "{}{}", deep, "[]", "5", "\"x\"", "{"};
  // Goes through the real table, which is possible without side effects because the refusal comes
  // before the handler.
  for (const auto& c : table)
    for (const auto& body : bodies) {
      const auto a = call(d, c.name, body);
      EXPECT_FALSE(a.ok) << c.name << " answered " << body.substr(0, 20);
      EXPECT_NE(a.json.find("invalid args"), std::string::npos) << c.name << ": " << a.json.substr(0, 200);
    }
  std::vector<Command> t;
  t.push_back(echo("bare", {}));
  Dispatcher bare(std::move(t), {app, nullptr}, pool);
  for (const char* body : {"", "{}", R"({"extra":[1]})"}) EXPECT_TRUE(call(bare, "bare", body).ok) << body;
  // Undeclared keys are ignored, but a repeated key is refused even when the command declares no
  // arguments.
  EXPECT_EQ(common::json::read_strict(call(bare, "bare", R"({"a":1,"a":2})").json).value().get<std::string>(),
            "invalid args `a` for command `bare`: duplicate field `a`");
}

// A body learns that its caller has gone through the flag the transport
// passes: its long reads then stop (library::interrupt), the others' not.
TEST_F(Fixture, ABodyKnowsWhenItsCallerHasGone) {
  std::vector<Command> t;
  Command probe;
  probe.name = "probe";
  // An async command has two steps: this handler may refuse at once or return a body, and the body
  // is what runs on the pool.
  probe.async = [](Context&, const Args&) -> std::expected<Body, AppError> {
    // Answers true while the work may go on and false once its caller has gone.
    return Body([]() -> Reply { return Json(library::interrupt::check_running().has_value()); });
  };
  t.push_back(probe);
  Dispatcher d(std::move(t), {app, nullptr}, pool);
  // The flag has its value before the call starts, so the result does not depend on timing.
  for (const bool gone : {false, true}) {
    std::promise<Answer> p;
    auto flag = std::make_shared<std::atomic<bool>>(gone);
    ASSERT_TRUE(d.invoke("probe", "{}", {}, [&p](Answer a) { p.set_value(std::move(a)); }, flag));
    EXPECT_EQ(p.get_future().get().json, gone ? "false" : "true");
  }
  // Without a flag the body counts as wanted. Coming after the call whose caller had gone, this
  // also shows that the earlier flag did not stay in force.
  EXPECT_EQ(call(d, "probe", "{}").json, "true");
}

TEST_F(Fixture, ChannelsAreResolvedByTheTransport) {
  std::vector<Command> t;
  auto rec = std::make_shared<Recorder>();
  // echo supplies the name and the argument list; its handler is replaced on the next line.
  Command c = echo("watch", {{"onEvent", ArgType::channel_of("ScanEvent")}});
  c.sync = [](Context&, const Args& a) -> Reply {
    a.channel("onEvent")->send(Json{{"type", "started"}});
    return Json(nullptr);
  };
  t.push_back(c);
  Dispatcher d(std::move(t), {app, nullptr}, pool);
  // The transport decides which JSON value names a channel. The text of its error ends up behind
  // the usual "invalid args" opening.
  const ChannelResolver resolver = [&](const Json& v) -> std::expected<ChannelPtr, std::string> {
    if (v == Json("ch-1")) return rec;
    return std::unexpected("expected a channel, found " + common::json::write_lossy(v));
  };
  EXPECT_TRUE(call(d, "watch", R"({"onEvent":"ch-1"})", resolver).ok);
  // The handler sends before it replies, so the message is already recorded when call() returns.
  EXPECT_EQ(rec->sent, std::vector<std::string>{R"({"type":"started"})"});
  const auto bad = call(d, "watch", R"({"onEvent":5})", resolver);
  EXPECT_EQ(bad.json, "\"invalid args `onEvent` for command `watch`: expected a channel, found 5\"");
}

TEST_F(Fixture, AsyncBodiesPanicAndAreCancelledWithoutHarm) {
  TempDir logs;
  // A body that throws must also leave a report, so the log is pointed at a directory the test can
  // read.
  crash_log::install(logs.path(), "Quorvelle", "1.0.1");
  std::vector<Command> t;
  Command boom;
  boom.name = "boom";
  boom.async = [](Context&, const Args&) -> std::expected<Body, AppError> {
    // The quotes inside the message are there to be escaped: the answer shows them with
    // backslashes, the crash log as they were thrown.
    return Body([]() -> Reply { throw std::runtime_error("exploded \"here\""); });
  };
  t.push_back(boom);
  Command fine = boom;
  fine.name = "fine";
  fine.async = [](Context&, const Args&) -> std::expected<Body, AppError> {
    return Body([]() -> Reply { return Json::array({1.0, 2}); });
  };
  t.push_back(fine);
  Command list = boom;
  list.name = "list";
  // With a fallback set, a body that throws is answered by this value and not by an error.
  list.reply_when_body_fails = Json::array();
  t.push_back(list);
  Command refused = boom;
  refused.name = "refused";
  // The refusal comes from the handler, before there is a body, and its error is answered
  // unchanged.
  refused.async = [](Context&, const Args&) -> std::expected<Body, AppError> { return std::unexpected(AppError::scan_running()); };
  t.push_back(refused);
  Dispatcher d(std::move(t), {app, nullptr}, pool);

  const auto a = call(d, "boom", "{}");
  EXPECT_FALSE(a.ok);
  const auto err = common::json::read_strict(a.json).value();
  EXPECT_EQ(err["kind"], "other");
  const std::string msg = err["message"].get<std::string>();
  // The text between "task " and " panicked" is left unchecked.
  EXPECT_TRUE(msg.starts_with("task ")) << msg;
  EXPECT_TRUE(msg.ends_with(" panicked with message \"exploded \\\"here\\\"\"")) << msg;
  EXPECT_NE(read_file(logs / "crash.log").find("message: exploded \"here\""), std::string::npos);
  // 1.0 keeps its decimal point and does not turn into the integer 1.
  EXPECT_EQ(call(d, "fine", "{}").json, "[1.0,2]");
  EXPECT_EQ(call(d, "list", "{}").json, "[]");
  EXPECT_EQ(call(d, "refused", "{}").json, R"({"kind":"scan_running","message":"A scan is already running."})");

  // Bodies that never ran because the pool shut down.
  auto small = std::make_shared<BlockingPool>(1, std::chrono::milliseconds(200));
  std::vector<Command> t2;
  std::latch started(1), release(1);
  Command hold = boom;
  hold.name = "hold";
  hold.async = [&](Context&, const Args&) -> std::expected<Body, AppError> {
    return Body([&]() -> Reply {
      started.count_down();
      release.wait();
      return Json(nullptr);
    });
  };
  t2.push_back(hold);
  auto d2 = std::make_unique<Dispatcher>(std::move(t2), Context{app, nullptr}, small);
  std::promise<Answer> second;
  d2->invoke("hold", "{}", {}, [](Answer) {});
  // The first body must have taken the only thread before the second is submitted, or the test
  // could not tell which one is queued.
  started.wait();
  d2->invoke("hold", "{}", {}, [&](Answer x) { second.set_value(x); });
  // The dispatcher shares the pool, so it has to let go first; otherwise the reset below would not
  // drop the last reference.
  d2.reset();
  std::thread closer([&] { small.reset(); });  // shuts the pool down while the first body still runs
  // The first body is released only after this answer arrives, so the cancellation cannot be
  // waiting for the running body to finish.
  const Answer cancelled = second.get_future().get();
  release.count_down();
  closer.join();
  EXPECT_FALSE(cancelled.ok);
  EXPECT_NE(cancelled.json.find("was cancelled"), std::string::npos) << cancelled.json;
  EXPECT_NE(cancelled.json.find("\"kind\":\"other\""), std::string::npos);
}

// The quit closes the pool before it folds the library's log: nothing still
// queued when its limit has passed, or submitted afterwards, runs, and the
// close waits for what runs, up to its limit.
TEST(BlockingPoolClose, CancelsWhatWaitsAndWaitsForWhatRuns) {
  BlockingPool pool(1, std::chrono::milliseconds(200));
  std::latch started(1), release(1);
  std::atomic<int> ran{0}, cancelled{0};
  // A task is a pair of functions, one to run and one to call if it is cancelled. Counting both
  // shows what became of each task.
  const auto task = [&](std::function<void()> body) {
    return BlockingPool::Task{[&ran, body](std::uint64_t) {
                                if (body) body();
                                ++ran;
                              },
                              [&cancelled](std::uint64_t) { ++cancelled; }};
  };
  pool.submit(task([&] {
    started.count_down();
    release.wait();
  }));
  started.wait();
  pool.submit(task({}));  // queued behind the running one: the only thread is busy
  // The running task outlasts the 100 ms, so the close answers false, and the queued task is
  // cancelled at that limit.
  EXPECT_FALSE(pool.close(std::chrono::milliseconds(100)));
  EXPECT_EQ(cancelled.load(), 1);
  pool.submit(task({}));  // after the close
  // Read right after submit, so a closed pool must cancel a new task within the call itself.
  EXPECT_EQ(cancelled.load(), 2);
  release.count_down();
  // Closing again is allowed and waits once more. With the running task released it answers true,
  // and the counts show that one task ran and two were cancelled.
  EXPECT_TRUE(pool.close(std::chrono::seconds(10)));
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(pool.threads(), 0u);
}

// A task handed over just before the close (the page's save, then its word
// that it is ready to quit) still runs once a thread is free, within the
// close's limit; it is not cancelled because it had not found a thread yet.
TEST(BlockingPoolClose, CarriesOutWhatWasQueuedBeforeIt) {
  BlockingPool pool(1, std::chrono::milliseconds(200));
  std::latch started(1), release(1);
  std::atomic<int> ran{0}, cancelled{0}, probes_cancelled{0};
  pool.submit({[&](std::uint64_t) {
                 started.count_down();
                 release.wait();
                 ++ran;
               },
               [&](std::uint64_t) { ++cancelled; }});
  started.wait();
  pool.submit({[&](std::uint64_t) { ++ran; }, [&](std::uint64_t) { ++cancelled; }});  // queued: the only thread is busy
  bool all = false;
  // The close needs a thread of its own because it waits for a task that this thread has yet to
  // release.
  std::thread closer([&] { all = pool.close(std::chrono::seconds(60)); });
  // The close has begun once the pool refuses a new task.
  while (probes_cancelled.load() == 0) {
    // A probe accepted before the close does nothing when it runs, and its cancellation has a
    // separate counter, so probing does not disturb the totals checked below.
    pool.submit({[](std::uint64_t) {}, [&](std::uint64_t) { ++probes_cancelled; }});
    std::this_thread::yield();
  }
  // Released only once the close has begun, so both tasks finish during it. The count of 2 shows
  // that the queued one was run and not dropped.
  release.count_down();
  closer.join();
  EXPECT_TRUE(all);
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(cancelled.load(), 0);
  EXPECT_EQ(pool.threads(), 0u);
}

TEST_F(Fixture, QuickCommandsAreNotStarvedByLongBodies) {
  // The pool allows 64 threads, so 20 blocked bodies leave room for one more, provided the pool
  // starts another thread and does not queue behind them.
  std::vector<Command> t;
  std::latch release(1);
  std::atomic<int> holding{0};
  Command slow;
  slow.name = "slow";
  slow.async = [&](Context&, const Args&) -> std::expected<Body, AppError> {
    return Body([&]() -> Reply {
      holding++;
      release.wait();
      return Json(nullptr);
    });
  };
  t.push_back(slow);
  Command quick = slow;
  quick.name = "quick";
  quick.async = [](Context&, const Args&) -> std::expected<Body, AppError> { return Body([]() -> Reply { return Json(7); }); };
  t.push_back(quick);
  Dispatcher d(std::move(t), {app, nullptr}, pool);
  std::atomic<int> slow_answers{0};
  for (int i = 0; i < 20; ++i) d.invoke("slow", "{}", {}, [&](Answer) { slow_answers++; });
  // The latch is still closed here, so an answer proves that the quick body did not wait for a
  // slow one.
  EXPECT_EQ(call(d, "quick", "{}").json, "7");
  // The slow answers are awaited next because the bodies and callbacks refer to this test's local
  // variables.
  release.count_down();
  while (slow_answers.load() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(pool->threads(), 1u);
}

TEST_F(Fixture, StateCommandsAnswerAtOnce) {
  Dispatcher d(commands::table(), {app, nullptr}, pool);
  EXPECT_EQ(call(d, "scan_status", "{}").json, R"({"running":false,"started_ms_ago":null})");
  // Cancelling with nothing to cancel is an error for scans, while several of the cancel commands
  // below simply answer null or false.
  EXPECT_EQ(call(d, "cancel_scan", "{}").json, R"({"kind":"no_scan","message":"No scan is running."})");

  // A background pass holds the slot, no user scan waits: it is cancelled, and it does not count as running.
  auto bg = state::claim_scan(app->scan_slot, true, std::chrono::seconds(0));
  EXPECT_EQ(call(d, "scan_status", "{}").json, R"({"running":false,"started_ms_ago":null})");
  EXPECT_EQ(call(d, "cancel_scan", "{}").json, "null");
  EXPECT_TRUE(bg->cancelled());
  // Overwriting the claim destroys it and frees the slot for the next claim. The error value is no
  // more than a way to empty the variable.
  bg = std::unexpected(state::ClaimError::Busy);

  // A user scan waits behind a fresh background pass: only the user scan is cancelled.
  auto bg2 = state::claim_scan(app->scan_slot, true, std::chrono::seconds(0));
  // The returned object has to be kept: it stands for the user scan that is waiting.
  auto pending = state::PendingUserScans::begin(app->pending_user_scans);
  EXPECT_EQ(call(d, "cancel_scan", "{}").json, "null");
  // Cancelling the background pass would miss the scan the user means, so the request goes to the
  // waiting one and the pass keeps its slot.
  EXPECT_FALSE(bg2->cancelled());
  EXPECT_TRUE(app->pending_user_scans->cancel_requested);
  bg2 = std::unexpected(state::ClaimError::Busy);

  // A user's scan is reported as running, which the background claims above were not, and its age
  // is an unsigned number instead of null.
  auto user = state::claim_scan(app->scan_slot, false, std::chrono::seconds(0));
  const auto status = common::json::read_strict(call(d, "scan_status", "{}").json).value();
  EXPECT_EQ(status["running"], true);
  EXPECT_TRUE(status["started_ms_ago"].is_number_unsigned());

  // The answer says whether there is a download to cancel. The run stays current after being
  // cancelled, so the second request answers true as well.
  EXPECT_EQ(call(d, "project_download_cancel", "{}").json, "false");
  auto run = std::make_shared<project_download::Run>();
  app->downloads->set_current(run);
  EXPECT_EQ(call(d, "project_download_cancel", "{}").json, "true");
  EXPECT_EQ(call(d, "project_download_cancel", "{}").json, "true");
  EXPECT_TRUE(run->cancel);
  EXPECT_EQ(call(d, "sample_fetch_cancel", "{}").json, "null");
  EXPECT_EQ(call(d, "bounce_match_stop", "{}").json, "null");
  EXPECT_EQ(call(d, "launch_place", "{}").json, "null");
  EXPECT_EQ(call(d, "collections_live", "{}").json, "false");  // no catalogue host in this build

  // The test holds the receiving end in place of the worker, so it can see the wake that
  // analyse_now sends.
  auto [tx, rx] = channel::make<analysis_bg::Wake>();
  app->analysis_wake->set(tx);
  EXPECT_EQ(call(d, "analysis_stop", "{}").json, "null");
  EXPECT_TRUE(app->analysis_status->snapshot().stopped);
  EXPECT_EQ(call(d, "analyse_now", "{}").json, "null");
  // Asking for analysis lifts the earlier stop, and the wake is marked as requested.
  EXPECT_FALSE(app->analysis_status->snapshot().stopped);
  EXPECT_TRUE(rx.try_recv()->requested);

  TempDir logs;
  // Points the log at an empty directory, so what is found there was written by the calls below.
  crash_log::set_dir(logs.path());
  EXPECT_EQ(call(d, "crate_dig_cinematic_fallback", R"({"reason":"context_lost"})").json, "null");
  EXPECT_NE(read_file(logs / "quorvelle.log").find(" Crate Dig cinematic lost its WebGL context. Showing the basic reel\n"),
            std::string::npos);
  const auto bad = call(d, "crate_dig_cinematic_fallback", R"({"reason":"webgl"})");
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.json.find("unknown variant `webgl`"), std::string::npos);
  // The refused reason must not reach the log. The search text is lower case and ends in a quote,
  // so the "WebGL context" line written above does not match it.
  EXPECT_EQ(read_file(logs / "quorvelle.log").find("webgl\""), std::string::npos);
}

TEST(AppErrorJson, KindsMessagesAndExtraMembers) {
  using dto::SkippedRootDto;
  using R = dto::SkippedRootReasonDto;
  // The message has one line per folder and names the drive only where one is known: "X" for the
  // first, none for the second.
  const auto roots = AppError::roots_unreachable(
      {SkippedRootDto{"/Volumes/X/p", R::NotConnected, "X"}, SkippedRootDto{"/a", R::NotFound, std::nullopt}});
  // The raw string needs its own delimiter because the text contains a closing parenthesis
  // followed by a quote, which would end a plain one early.
  EXPECT_EQ(roots.to_json_text(),
            R"j({"kind":"roots_unreachable","message":"/Volumes/X/p (drive not connected: X)\n/a (not found)","skipped_roots":[{"path":"/Volumes/X/p","reason":"not_connected","volume":"X"},{"path":"/a","reason":"not_found","volume":null}]})j");
  // Without any folders the message is empty, but the skipped_roots member is still written.
  EXPECT_EQ(AppError::roots_unreachable({}).to_json_text(), R"({"kind":"roots_unreachable","message":"","skipped_roots":[]})");
  EXPECT_EQ(AppError::serum_io("m", "").to_json_text(), R"({"kind":"serum_io","message":"m"})");
  EXPECT_EQ(AppError::serum_io("m", "d").to_json_text(), R"({"kind":"serum_io","message":"m","detail":"d"})");
  // The kind depends on which library error is wrapped: a plain message counts as invalid input,
  // while a database error is reported as library.
  EXPECT_EQ(AppError(library::LibraryError(library::LibraryError::TooNew{40, 31})).kind(), "schema_too_new");
  EXPECT_EQ(AppError(library::LibraryError::message("plain")).kind(), "invalid");
  EXPECT_EQ(AppError(library::LibraryError(library::LibraryError::PlaylistExists{"Mix"})).kind(), "name_taken");
  EXPECT_EQ(AppError(library::LibraryError::db("x")).kind(), "library");
  EXPECT_EQ(AppError::set_missing("/a b.als").message(), "/a b.als does not exist");
  EXPECT_EQ(AppError::move(error::MoveFailure::DiskFull, "full").kind(), "move_disk_full");
  // A system error code converts as well and gets the kind io.
  EXPECT_EQ(AppError(std::make_error_code(std::errc::permission_denied)).kind(), "io");
  EXPECT_EQ(AppError::background_finishing().message(), "Quorvelle is finishing a background update \u2014 try again in a moment.");
}

}  // namespace

/*
 * Drives the bridge between the page and the app with JSON messages and compares the JavaScript it
 * hands back, using a fake view in place of a web view. A message passes the window and origin
 * check, then goes to a dispatcher with two small commands, to the picker or to the window
 * control, and its answer returns as a __settle script carrying the call's id. Command answers may
 * come from pool threads, so those tests wait on the view, while events, drags, pickers and window
 * operations are checked as soon as the call returns. The last test looks at the text of the page
 * script without running it.
 */
#include "quorvelle_app_lib/bridge.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "common/json.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using namespace quorvelle_app_lib::dispatch;
using testing_support::TempDir;

// Records the scripts the bridge hands the view, from any thread.
struct FakeView : bridge::View {
  // Guards `scripts`, as eval can be called from a pool thread while a test waits.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> scripts;
  void eval(std::string s) override {
    {
      std::lock_guard l(m);
      scripts.push_back(std::move(s));
    }
    cv.notify_all();
  }
  // Waits until at least n scripts have arrived since the list was last cleared, not n new ones.
  // After ten seconds it returns whatever is there, so a lost answer shows as a failed check and
  // not as a hang. The result is a copy made under the lock.
  std::vector<std::string> wait_for(std::size_t n) {
    std::unique_lock l(m);
    cv.wait_for(l, std::chrono::seconds(10), [&] { return scripts.size() >= n; });
    return scripts;
  }
};

// The bridge is given the dispatcher and the view by reference. It is declared last and so
// destroyed first, before either of them.
struct BridgeTest : ::testing::Test {
  TempDir dir;
  std::shared_ptr<state::AppState> app = state::AppState::make({dir / "library.db", {}});
  std::shared_ptr<BlockingPool> pool = std::make_shared<BlockingPool>(16, std::chrono::milliseconds(200));
  std::atomic<int> calls{0};
  std::unique_ptr<Dispatcher> dispatcher;
  FakeView view;
  std::unique_ptr<bridge::Bridge> b;

  void SetUp() override {
    Command wait;  // answers its argument after that many milliseconds
    wait.name = "wait";
    wait.args = {{"ms", ArgType::unsigned_integer()}};
    // The call is counted here, before the body sleeps, so `calls` shows that a command was
    // started even when its answer is dropped. `ms` is copied into the body because the arguments
    // are only a reference here.
    wait.async = [this](Context&, const Args& a) -> std::expected<Body, AppError> {
      ++calls;
      const auto ms = a.get("ms").get<std::uint64_t>();
      return Body([ms]() -> Reply {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return Json(ms);
      });
    };
    Command progress;  // three messages on its channel, then the reply
    progress.name = "progress";
    progress.mode = Mode::Sync;
    progress.args = {{"on_event", ArgType::channel_of("Step")}};
    progress.sync = [this](Context&, const Args& a) -> Reply {
      ++calls;
      // All three messages are sent before the function returns its reply, which fixes the order
      // the page must see.
      for (int i = 1; i <= 3; ++i) a.channel("on_event")->send(Json(i));
      return Json("done");
    };
    dispatcher = std::make_unique<Dispatcher>(std::vector<Command>{wait, progress}, Context{app, nullptr}, pool);
    b = std::make_unique<bridge::Bridge>(*dispatcher, view, "main");
  }

  // The defaults are those of the main window's own page, so a test names a url or label only when
  // it wants another sender. The result says whether the message was accepted, not whether the
  // command succeeded.
  bool post(std::string_view json, std::string_view url = "quorvelle://localhost/", std::string_view label = "main") {
    return b->receive(label, url, json);
  }
};

// Calls go in as 1, 3, 2 and are settled as 3, 2, 1, so the page has to pair answers with calls by
// id and not by position.
TEST_F(BridgeTest, ManyCallsInFlightSettleEachInTheOrderTheyFinish) {
  // The unknown command is posted before the quick call, which could otherwise finish before it is refused.
  ASSERT_TRUE(post(R"({"kind":"invoke","id":1,"cmd":"wait","args":{"ms":300}})"));
  ASSERT_TRUE(post(R"({"kind":"invoke","id":3,"cmd":"nope","args":{}})"));
  ASSERT_TRUE(post(R"({"kind":"invoke","id":2,"cmd":"wait","args":{"ms":0}})"));
  const auto s = view.wait_for(3);
  ASSERT_EQ(s.size(), 3u);
  // The unknown command is refused at once, the quick call overtakes the slow one.
  EXPECT_EQ(s[0], R"(window.__QUORVELLE_BRIDGE__.__settle(3,false,"Command nope not found"))");
  EXPECT_EQ(s[1], "window.__QUORVELLE_BRIDGE__.__settle(2,true,0)");
  EXPECT_EQ(s[2], "window.__QUORVELLE_BRIDGE__.__settle(1,true,300)");
}

TEST_F(BridgeTest, AnswersAfterTheBridgeIsGoneAreDropped) {
  ASSERT_TRUE(post(R"({"kind":"invoke","id":1,"cmd":"wait","args":{"ms":200}})"));
  b.reset();  // the window closes while the call runs
  // Three times the call's 200 ms, so its answer has come due before the view is found empty.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(view.scripts.empty());
}

TEST_F(BridgeTest, ChannelMessagesArriveInOrderBeforeTheReply) {
  // Two numbers travel here: 4 names the page's channel and returns in each __channel script,
  // while 7 is the call's id and returns in __settle.
  ASSERT_TRUE(post(R"({"kind":"invoke","id":7,"cmd":"progress","args":{"on_event":{"__channel":4}}})"));
  const auto s = view.wait_for(4);
  EXPECT_EQ(s, (std::vector<std::string>{"window.__QUORVELLE_BRIDGE__.__channel(4,1)", "window.__QUORVELLE_BRIDGE__.__channel(4,2)",
                                          "window.__QUORVELLE_BRIDGE__.__channel(4,3)",
                                          R"(window.__QUORVELLE_BRIDGE__.__settle(7,true,"done"))"}));
  // A channel argument that is not a channel is the dispatcher's rejection.
  ASSERT_TRUE(post(R"({"kind":"invoke","id":8,"cmd":"progress","args":{"on_event":5}})"));
  // The four earlier scripts still count, so the answer to call 8 is the fifth, at index 4. Only
  // its start is compared, leaving the wording of the rejection free.
  const auto t = view.wait_for(5);
  EXPECT_TRUE(t[4].starts_with("window.__QUORVELLE_BRIDGE__.__settle(8,false,")) << t[4];
}

TEST_F(BridgeTest, OnlyTheMainWindowsOwnPageMayCall) {
  // Valid in itself, as the last post of this test shows, so in the first table only the label or
  // the url can be the reason for refusal.
  const std::string msg = R"({"kind":"invoke","id":1,"cmd":"wait","args":{"ms":0}})";
  struct Case {
    std::string label, url;
  };
  // Several urls resemble the right one: a longer host beginning with localhost, a longer scheme
  // beginning with quorvelle, the right host over http. Comparing prefixes would let some of them
  // in, so the whole origin has to match.
  for (const auto& c : std::vector<Case>{{"other", "quorvelle://localhost/"},
                                         {"main", "https://example.com/"},
                                         {"main", "quorvelle://localhost.example.com/"},
                                         {"main", "quorvelle-audio://localhost/x"},
                                         {"main", "http://localhost/"},
                                         {"main", "about:blank"},
                                         {"main", ""}})
    EXPECT_FALSE(post(msg, c.url, c.label)) << c.label << " " << c.url;
  // In order: broken JSON, an array where an object belongs, a missing id, a negative id, an
  // unknown kind and a repeated key. Each is dropped without an answer, so the view stays empty.
  for (const char* bad : {"{", "[]", R"({"kind":"invoke","cmd":"wait"})", R"({"kind":"invoke","id":-1,"cmd":"wait"})",
                          R"({"kind":"other","id":1})", R"({"kind":"invoke","id":1,"id":2,"cmd":"wait"})"})
    EXPECT_FALSE(post(bad)) << bad;
  EXPECT_EQ(calls.load(), 0);
  EXPECT_TRUE(view.scripts.empty());
  // Path, query and fragment are not part of the origin, so any address within the page's own
  // origin may call.
  EXPECT_TRUE(post(msg, "quorvelle://localhost/index.html?x#y"));
  view.wait_for(1);
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(BridgeTest, EventsDropsAndPickersGoToThePage) {
  // The payload is already JSON text, hence the quotes inside it, and goes into the script as it
  // is. Passing a bare word would put an undefined name into the script.
  b->emit("quorvelle:menu", R"("search")");
  b->drag_enter({"/a/b c.wav"}, {1, 2.5});
  b->drag_over({3, 4});
  b->drag_leave();
  // The quote in the second path has to arrive escaped, or it would end the JavaScript string
  // early.
  b->drop({"/x", "/y\"z"}, {5, 6});
  EXPECT_EQ(view.scripts, (std::vector<std::string>{
                              R"(window.__QUORVELLE_BRIDGE__.__event("quorvelle:menu","search"))",
                              R"(window.__QUORVELLE_BRIDGE__.__drag({"type":"enter","paths":["/a/b c.wav"],"position":{"x":1.0,"y":2.5}}))",
                              R"(window.__QUORVELLE_BRIDGE__.__drag({"type":"over","position":{"x":3.0,"y":4.0}}))",
                              R"(window.__QUORVELLE_BRIDGE__.__drag({"type":"leave"}))",
                              R"(window.__QUORVELLE_BRIDGE__.__drag({"type":"drop","paths":["/x","/y\"z"],"position":{"x":5.0,"y":6.0}}))"}));
  view.scripts.clear();

  std::vector<bridge::DialogRequest> asked;
  // Answers within the call itself, so the scripts can be compared right after the posts. nullopt
  // stands for a picker that was closed without a choice, which settles as a success with null and
  // not as an error.
  b->set_picker([&](const bridge::DialogRequest& r, auto done) {
    asked.push_back(r);
    if (r.directory) done(std::vector<std::string>{"/music"});
    else done(std::nullopt);
  });
  ASSERT_TRUE(post(R"({"kind":"dialog","id":1,"options":{"directory":true,"multiple":true,"title":"Add folders"}})"));
  ASSERT_TRUE(post(R"({"kind":"dialog","id":2,"options":{"multiple":true,"extensions":["WAV","mp3","exe"]}})"));
  ASSERT_TRUE(post(R"({"kind":"dialog","id":3,"options":{"extensions":["exe"]}})"));
  EXPECT_EQ(view.scripts, (std::vector<std::string>{R"(window.__QUORVELLE_BRIDGE__.__settle(1,true,["/music"]))",
                                                     "window.__QUORVELLE_BRIDGE__.__settle(2,true,null)",
                                                     R"(window.__QUORVELLE_BRIDGE__.__settle(3,false,"This picker is not offered."))"}));
  // Three requests but two pickers: in the third, no extension is left once exe is dropped, so it
  // is refused before anyone is asked. In the second, WAV is lowered to wav and exe is dropped
  // while the rest goes through.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].title, "Add folders");
  EXPECT_TRUE(asked[0].multiple);
  EXPECT_EQ(asked[1].extensions, (std::vector<std::string>{"wav", "mp3"}));
}

TEST_F(BridgeTest, ThePageMayMoveItsWindowAndReadItsStateButNothingElse) {
  struct FakeWindow : bridge::WindowControl {
    // Notes only the two operations that act on the window. The three queries answer with fixed
    // values that the scripts below must repeat.
    std::vector<std::string> done;
    void start_dragging() override { done.push_back("drag"); }
    void toggle_maximize() override { done.push_back("maximize"); }
    double scale_factor() override { return 2; }
    bool is_maximized() override { return true; }
    bool is_fullscreen() override { return false; }
  } window;
  // Without a window, nothing is offered.
  ASSERT_TRUE(post(R"({"kind":"window","id":1,"op":"scaleFactor"})"));
  b->set_window_control(&window);
  // Id 1 went to the request made before a window was set, so the nine operations take 2 to 10: 2
  // to 6 are offered and 7 to 10 refused. A refused operation still counts as received and gets an
  // answer, unlike a message from a foreign origin.
  int id = 2;
  for (const char* op : {"startDragging", "toggleMaximize", "scaleFactor", "isMaximized", "isFullscreen", "setSize",
                         "setTitle", "close", ""})
    ASSERT_TRUE(post(R"({"kind":"window","id":)" + std::to_string(id++) + R"(,"op":")" + op + R"("})"));
  const std::string refused = R"(false,"This window operation is not offered."))";
  const std::string p = "window.__QUORVELLE_BRIDGE__.__settle(";
  EXPECT_EQ(view.scripts, (std::vector<std::string>{p + "1," + refused, p + "2,true,null)", p + "3,true,null)", p + "4,true,2.0)",
                                                     p + "5,true,true)", p + "6,true,false)", p + "7," + refused,
                                                     p + "8," + refused, p + "9," + refused, p + "10," + refused}));
  EXPECT_EQ(window.done, (std::vector<std::string>{"drag", "maximize"}));
  // A page of another origin moves nothing.
  EXPECT_FALSE(post(R"({"kind":"window","id":11,"op":"startDragging"})", "https://example.com/"));
  // Still the two entries from before, so the foreign page's startDragging never reached the
  // window.
  EXPECT_EQ(window.done.size(), 2u);
}

TEST(BridgeScript, DefinesTheBridgeOverTheNamedHandler) {
  const auto s = bridge::page_script("quorvelle");
  EXPECT_NE(s.find(R"(window.webkit.messageHandlers["quorvelle"])"), std::string::npos);
  for (const char* m : {"invoke(", "channel(", "listen(", "fileSrc(", "openDialog(", "onDragDrop(", "window(", "data-drag-region", "__settle(", "__QUORVELLE_BRIDGE__"})
    EXPECT_NE(s.find(m), std::string::npos) << m;
  // Without an audio route the player's sounds come from the scheme; with
  // one, from its address, which only the interface's own page is given.
  EXPECT_NE(s.find("? null : null"), std::string::npos);
  // With a route, the first arm of the origin check holds the address and its query as JSON, and
  // the other arm stays null. A page of another origin that runs this script therefore finds no
  // token in the value it gets.
  const auto routed = bridge::page_script("quorvelle", bridge::AudioAddress{"http://127.0.0.1:9/quorvelle-audio/", "?token=t1"});
  EXPECT_NE(routed.find(R"(location.protocol === "quorvelle:" && location.host === "localhost" ? )"
                        R"({"prefix":"http://127.0.0.1:9/quorvelle-audio/","query":"?token=t1"} : null)"),
            std::string::npos);
  // The origin keeps the scheme, the host and a port if there is one, and drops the path and
  // query. An address without a host, such as about:blank, gives an empty string, which equals no
  // page's origin.
  EXPECT_EQ(bridge::origin_of("quorvelle://localhost/a?b"), "quorvelle://localhost");
  EXPECT_EQ(bridge::origin_of("http://127.0.0.1:8/"), "http://127.0.0.1:8");
  EXPECT_EQ(bridge::origin_of("about:blank"), "");
}

}  // namespace

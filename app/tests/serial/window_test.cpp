// The real program in a real window under a virtual X display: the page loads
// from the program's own origin, calls "app_info" through the window bridge,
// and what it keeps in localStorage is still there after a restart.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/json.hpp"
#include "program.hpp"
#include "testing/audio.hpp"
#include "testing/window_previews.hpp"
#include "window_runs.hpp"
#include "quorvelle_app_lib/process.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using testing_support::read_file;
using testing_support::TempDir;

using serial_test::on_path;
using serial_test::program;
namespace window_runs = serial_test::window_runs;

// Starts the program once in a fresh virtual display; answers what the page saw.
common::json::Value run_once(const TempDir& home) {
  const auto out = home.path() / "check.json";
  std::filesystem::remove(out);
  const auto r = process::run(
      {"timeout",
       {"120", "xvfb-run", "-a", "env", "HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_CACHE_HOME=" + (home / "cache").string(), "DBUS_SESSION_BUS_ADDRESS=disabled:", "WAYLAND_DISPLAY=",
        "ASAN_OPTIONS=detect_leaks=0", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "LANGUAGE=", "QUORVELLE_WINDOW_CHECK=" + out.string(), program().string()}});
  EXPECT_TRUE(r.has_value());
  if (r) {
    EXPECT_TRUE(r->success) << r->stderr_text;
  }
  const auto text = read_file(out);
  auto v = common::json::read_strict(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : common::json::Value();
}

TEST(Window, BridgeAnswersAndLocalStorageSurvivesARestart) {
  if (!on_path("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  ASSERT_TRUE(std::filesystem::exists(program()));
  TempDir home;
  const auto first = run_once(home);
  ASSERT_TRUE(first.is_object());
  EXPECT_EQ(first["info"]["name"], "Quorvelle");
  EXPECT_TRUE(first["info"]["shell_version"].get<std::string>().starts_with("WebKitGTK "));
  EXPECT_TRUE(first["before"].is_null());
  EXPECT_EQ(first["scale"], 1.0);
  EXPECT_EQ(first["refused"], "This window operation is not offered.");
  // A session started with LANG=C.UTF-8 still groups the thousands, as the browser does.
  EXPECT_EQ(first["grouped"], "4,307");

  const auto second = run_once(home);
  ASSERT_TRUE(second.is_object());
  EXPECT_EQ(second["before"], "kept");
  // The exit event ran: the clean-exit marker and "quit" in the app log.
  EXPECT_NE(read_file(home / "Library/Logs/com.quorvelle.app/quorvelle.log").find("quit"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(home / "Library/Logs/com.quorvelle.app/clean-exit"));
}

// Closed to hidden with a sound playing, or left behind another window, the
// window comes back when the program is started again: the second copy
// waits until the running one has answered, leaves the session bus as it
// should and ends with status 0, and the window is mapped, active and on top
// of the window manager's stack, start after start. Each wait is bounded
// and reads the X server's own properties.
TEST(Window, StartingAgainBringsTheWindowBackInFront) {
  if (!window_runs::tools_there() || !on_path("sqlite3") || !on_path("dbus-run-session") || !on_path("xprop") ||
      !on_path("xwininfo") || !on_path("xmessage"))
    GTEST_SKIP() << "Xvfb, openbox, xdotool, sqlite3, dbus-run-session, xprop, xwininfo or xmessage is not installed";
  ASSERT_TRUE(std::filesystem::exists(program()));
  TempDir home;
  namespace fx = testing_support::audio;
  home.write("Sounds/long.wav", fx::wav16(fx::sine(330, 120, 44100), 44100, 1));
  ASSERT_TRUE(testing_support::window_previews::library_of(home, {"long.wav"}));
  const std::string page = std::string(testing_support::window_previews::kSoundWatch) + R"JS(
const bridge = window.__QUORVELLE_BRIDGE__;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (fn, ms) => {
  const end = Date.now() + ms;
  for (;;) {
    const v = fn();
    if (v || Date.now() > end) return v;
    await sleep(50);
  }
};
const button = (label) => [...document.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === label || b.textContent.trim() === label);
const sections = await until(() => document.querySelector('[aria-label="Sections"]'), 60000);
[...sections.querySelectorAll("button")].find((b) => /^Samples/.test(b.textContent.trim())).click();
(await until(() => button("All"), 60000)).click();
await until(() => button("Play long.wav"), 60000);
(async () => {
  await new Promise((r) => document.addEventListener("pointerdown", (e) => e.isTrusted && r(), { capture: true }));
  button("Play long.wav").click();
  const playing = await until(() => sounds.time(0.3) > 0, 30000);
  await bridge.invoke("note_set", { kind: "project", key: "/m/Playing", body: String(playing) });
})();
return "ready";
)JS";
  // Rounds: the window hidden by its close button (the first close asks,
  // and Return keeps the program running with the window hidden), or left
  // up; either way another window is then in front of it.
  const std::string body = R"SH(
db="$HOME/Library/Application Support/Quorvelle/library.db"
upto() { i=0; while [ $i -lt 400 ]; do eval "$1" && return 0; sleep 0.05; i=$((i+1)); done; return 1; }
mapped() { xwininfo -id $1 2>/dev/null | grep -q 'Map State: IsViewable'; }
unmapped() { xwininfo -id $1 2>/dev/null | grep -q 'Map State: IsUnMapped'; }
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
on_top() { [ "$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*[#,] //')" = "$(printf '0x%x' $1)" ]; }
w=$(xdotool search --sync --onlyvisible --class quorvelle_app | head -n1)
xdotool windowactivate --sync $w; xdotool mousemove --window $w 700 160 click 1
playing() { [ -n "$(sqlite3 "$db" "SELECT body FROM notes WHERE entity_key = '/m/Playing'" 2>/dev/null)" ]; }
upto playing
for round in 1 2 3 4 5 6; do
  if [ $round != 4 ]; then
    xdotool windowactivate --sync $w; xdotool key alt+F4
    if [ $round = 1 ]; then
      upto '[ $(xdotool search --onlyvisible --class quorvelle_app | wc -l) = 2 ]'; xdotool key Return
    fi
    upto "unmapped $w" || echo "round $round: still mapped after its close" >>"$HOME/rounds"
  fi
  xmessage -name other "another window" & other=$!
  o=$(xdotool search --sync --onlyvisible --classname other | head -n1)
  upto "active $o" || echo "round $round: the other window never became active" >>"$HOME/rounds"
  timeout 60 "$1" >"$HOME/out2" 2>"$HOME/err2"; s=$?
  upto "mapped $w && active $w && on_top $w"
  m=no; mapped $w && m=yes; a=no; active $w && a=yes; t=no; on_top $w && t=yes
  echo "round $round: status $s, mapped $m, active $a, on top $t" >>"$HOME/rounds"
  grep -i 'unregister' "$HOME/err2" | sed "s/^/round $round: /" >>"$HOME/rounds"
  kill $other; wait $other 2>/dev/null
done
kill -TERM $pid
)SH";
  EXPECT_EQ(window_runs::run(home, page, body, {}, true), "0\n") << read_file(home / "err");
  EXPECT_EQ(window_runs::note(home, "/m/Playing"), "true") << read_file(home / "err");
  std::string expected;
  for (int round = 1; round <= 6; ++round)
    expected += "round " + std::to_string(round) + ": status 0, mapped yes, active yes, on top yes\n";
  EXPECT_EQ(read_file(home / "rounds"), expected) << read_file(home / "err2");
  EXPECT_TRUE(window_runs::clean_quit(home)) << read_file(home / "err");
}

// A running copy that answers nothing (stopped, as a hung one is) is waited
// on for a bounded time only: the second start says so and ends with
// status 1, rather than ending as if the window were on its way.
TEST(Window, StartingAgainBesideACopyThatDoesNotAnswerEnds) {
  if (!window_runs::tools_there() || !on_path("dbus-run-session"))
    GTEST_SKIP() << "Xvfb, openbox, xdotool or dbus-run-session is not installed";
  ASSERT_TRUE(std::filesystem::exists(program()));
  TempDir home;
  const std::string body =
      "kill -STOP $pid; timeout 60 \"$1\" >\"$HOME/out2\" 2>\"$HOME/err2\"; echo $? >\"$HOME/second\"; "
      "kill -CONT $pid; kill -TERM $pid";
  EXPECT_EQ(window_runs::run(home, "return 'ready';", body, {}, true), "0\n") << read_file(home / "err");
  EXPECT_EQ(read_file(home / "second"), "1\n") << read_file(home / "err2");
  EXPECT_NE(read_file(home / "err2").find("Quorvelle heard nothing back from the session bus or the copy already running within 10 s"),
            std::string::npos)
      << read_file(home / "err2");
}

// On a display whose GL renderer draws on the processor (Mesa's llvmpipe
// under Xvfb), the page is drawn without GL: its process runs no
// compositor thread and no GPU painting worker, the threads that faulted
// inside the renderer. A choice made through WebKit's own variables stands,
// and then both are there, as WebKit would draw.
TEST(Window, ASoftwareRendererDrawsThePageWithoutGl) {
  if (!window_runs::tools_there()) GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed";
  ASSERT_TRUE(std::filesystem::exists(program()));
  // Ready once the page has drawn two frames: its painting threads run by then.
  const std::string page = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 'ready';";
  const std::string body =
      "for k in $(pgrep -P $pid); do [ \"$(cat /proc/$k/comm)\" = WebKitWebProces ] && cat /proc/$k/task/*/comm; done "
      ">\"$HOME/threads\" 2>/dev/null; kill -TERM $pid";
  struct Case {
    const char* what;
    std::vector<std::string> env;
    bool gl;
    const char* logged;
  };
  const Case cases[] = {
      {"as the program chooses", {}, false, ", which draws on the processor: the page is drawn without GL"},
      {"WebKit's own variable", {"WEBKIT_SKIA_ENABLE_CPU_RENDERING=0"}, true, "The page draws as WEBKIT_SKIA_ENABLE_CPU_RENDERING asks"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    EXPECT_EQ(window_runs::run(home, page, body, c.env), "0\n") << read_file(home / "err");
    const auto threads = read_file(home / "threads");
    ASSERT_NE(threads.find("WebKitWebProces"), std::string::npos) << threads;
    EXPECT_EQ(threads.find("Compositor") != std::string::npos, c.gl) << threads;
    EXPECT_EQ(threads.find("SkiaGPUWorker") != std::string::npos, c.gl) << threads;
    const auto log = read_file(home / "Library/Logs/com.quorvelle.app/quorvelle.log");
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }
}

}  // namespace

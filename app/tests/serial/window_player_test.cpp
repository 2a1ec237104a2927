// The window's player where the world outside the program stops answering,
// in the real window as a producer clicks through it: a sound server stopped
// with SIGSTOP (as a hung or starved one stands), and a drive that stops
// answering. The page must go on taking every click (a row, a star, the
// sidebar) meanwhile, and the program, not the page, must play once the
// server answers again.
//
// The session's shell drives the window with real clicks: it asks the page
// where a thing is (through a note the page reads), clicks it there, and
// waits for the click's effect (a star in the library, or what the page then
// shows, which the page notes). Each wait has a bound only a page that takes
// no click reaches: the server stays stopped longer than that.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "testing/audio.hpp"
#include "testing/temp_dir.hpp"
#include "testing/test_drive.hpp"
#include "testing/window_previews.hpp"
#include "window_runs.hpp"

namespace {

using testing_support::read_file;
using testing_support::TempDir;
namespace fx = testing_support::audio;
namespace window_runs = serial_test::window_runs;

// The sounds of the session's library, by id from 1.
const std::vector<std::string> kNames = {"long.wav", "one.wav", "two.wav", "three.wav", "four.wav"};

// The page's side: the Samples page's All scope, then, once the first real
// press has shown where the page stands in the window, it answers the
// shell's "where is" (note /w/ask, "n|what") with window coordinates (note
// /w/at, "n|x y"), and notes what it shows (/w/seen), whether it says the
// output's or the drive's sentence (/w/said: output, stopped, waiting or
// none) and how many plays the program was heard playing (/w/heard: a time
// past 0.2 s told by the program's player); asked (/w/flood, "n|key|key…")
// it asks the program's player for n plays of those keys straight through
// the bridge, each until it is told its drive keeps it waiting, and notes
// how many were (/w/flooded).
const std::string kPage = std::string(testing_support::window_previews::kPageHelpers) + R"JS(
const NAMES = NAMES_;
const note = (key, body) => bridge.invoke("note_set", { kind: "project", key, body: String(body) });
const button = (label, within = document) => [...within.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === label);
const sections = await until("sections", () => document.querySelector('[aria-label="Sections"]'), 60000);
const section = (name) => [...sections.querySelectorAll("button")].find((b) => b.textContent.trim().startsWith(name));
section("Samples").click();
(await until("the All scope", () => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "All"), 60000)).click();
await until("the rows", () => NAMES.every((n) => button("Play " + n)), 60000);
const heard = new Set(), stalled = new Set();
await bridge.listen("quorvelle:preview", (e) => {
  if (e.kind === "time" && e.time > 0.2) heard.add(e.play);
  if (e.kind === "stalled") stalled.add(e.play);
});
const inspector = () => document.querySelector('aside[aria-label="Inspector"]');
const row = (name) => [...document.querySelectorAll('[role="row"][data-row-id]')].find((r) => r.textContent.includes(name));
const target = (what) => {
  const [kind, name] = what.split(":");
  if (kind === "play") return button("Play " + name) ?? button("Pause " + name);
  if (kind === "star") return inspector() && button("Star " + name, inspector());
  if (kind === "unstar") return inspector() && button("Unstar " + name, inspector());
  if (kind === "section") return section(name);
  if (kind === "row") {
    const r = row(name);
    return r && [...r.querySelectorAll("[role=gridcell]")].find((c) => c.textContent.includes(name) && !c.querySelector("button"));
  }
  return null;
};
(async () => {
  const first = await new Promise((r) => document.addEventListener("pointerdown", (e) => e.isTrusted && r(e), { capture: true }));
  const dx = 700 - first.clientX, dy = 160 - first.clientY;
  const where = (el) => {
    const b = el.getBoundingClientRect();
    return Math.round(b.left + Math.min(b.width / 2, 40) + dx) + " " + Math.round(b.top + b.height / 2 + dy);
  };
  let asked = 0, seen = "", said = "", told = 0, flooded = "";
  for (;;) {
    const ask = (await bridge.invoke("note_get", { kind: "project", key: "/w/ask" }))?.body ?? "";
    const [n, what] = ask.split("|");
    if (Number(n) > asked) {
      asked = Number(n);
      const el = target(what);
      await note("/w/at", n + "|" + (el ? where(el) : "none"));
    }
    const title = inspector()?.querySelector("h1,h2,h3")?.textContent?.trim() ?? "";
    const now = "section=" + (section("Projects")?.getAttribute("aria-current") === "page" ? "Projects" : section("Samples")?.getAttribute("aria-current") === "page" ? "Samples" : "-") +
      ";inspector=" + title + ";rows=" + (NAMES.every((n) => row(n)) ? "yes" : "no") + ";";
    if (now !== seen) await note("/w/seen", (seen = now));
    const text = document.body.innerText;
    const saying = text.includes("The sound output isn't answering") ? "output"
      : text.includes("The folder stopped answering") ? "stopped"
      : text.includes("Waiting for the folder to answer") ? "waiting" : "none";
    if (saying !== said) await note("/w/said", (said = saying));
    // Plays of the program's player asked straight of it, each waited for
    // until it is told that its drive keeps it waiting.
    const flood = (await bridge.invoke("note_get", { kind: "project", key: "/w/flood" }))?.body ?? "";
    if (flood && flood !== flooded) {
      flooded = flood;
      // Beside the answers to the shell, which go on meanwhile.
      void (async () => {
        const [count, ...keys] = flood.split("|");
        let waited = 0;
        for (let i = 0; i < Number(count); i++) {
          const play = 1000 + i;
          // Asked again once when not told: a stop of the page's own (as it
          // leaves the Samples page) may have come between.
          for (let tries = 0; tries < 2 && !stalled.has(play); tries++) {
            await bridge.invoke("preview_play", { play, scheme: "quorvelle-audio", key: keys[i % keys.length], position: 0 });
            const end = Date.now() + 10000;
            while (!stalled.has(play) && Date.now() < end) await sleep(1);
          }
          if (stalled.has(play)) waited++;
        }
        await note("/w/flooded", waited);
      })();
    }
    if (heard.size !== told) await note("/w/heard", (told = heard.size));
    await sleep(50);
  }
})();
return "ready";
)JS";

// The shell's side: where a thing is, a click on it, and its effect waited
// for with a bound (10 s, which only a page that takes no click reaches: the
// server stays stopped for 16 s and more). Each step is written to
// $HOME/steps: "ok <step> <ms>", or "late <step>".
const std::string kShell = R"SH(
db="$HOME/Library/Application Support/Quorvelle/library.db"
q() { sqlite3 -cmd '.timeout 5000' "$db" "$1" 2>/dev/null; }
note() { q "SELECT body FROM notes WHERE entity_key = '$1'"; }
ms() { echo $(( $(date +%s%N) / 1000000 )); }
within() { until_ms=$(( $(ms) + $2 )); while ! eval "$1"; do [ $(ms) -gt $until_ms ] && return 1; sleep 0.05; done; }
seen() { note /w/seen | grep -qF -- "$1"; }
starred() { [ "$(q "SELECT starred FROM user_marks WHERE entity_type = 'sample' AND entity_id = $1")" = 1 ]; }
heard() { [ "$(note /w/heard)" -ge "$1" ] 2>/dev/null; }
said() { [ "$(note /w/said)" = "${1:-output}" ]; }
n=0
# Asks the page where $1 is until it is drawn there, and clicks it.
click() {
  asked_until=$(( $(ms) + 10000 ))
  while :; do
    n=$((n+1))
    q "INSERT OR REPLACE INTO notes(entity_kind, entity_key, body, created_at, updated_at) VALUES ('project', '/w/ask', '$n|$1', 0, 0)"
    within "note /w/at | grep -q '^$n|'" 10000 || return 1
    at=$(note /w/at | cut -d'|' -f2)
    [ "$at" != none ] && break
    [ $(ms) -gt $asked_until ] && return 1
    sleep 0.1
  done
  xdotool mousemove --window $w $at click 1
}
step() {
  t=$(ms)
  if click "$1" && within "$2" 10000; then echo "ok $3 $(( $(ms) - t ))" >>"$HOME/steps"; else echo "late $3" >>"$HOME/steps"; fi
}
echo $pid >"$HOME/pid"
w=$(xdotool search --sync --onlyvisible --class quorvelle_app | head -n1); xdotool windowactivate --sync $w
xdotool mousemove --window $w 700 160 click 1
within "note /w/seen | grep -q 'rows=yes'" 30000 || echo "late the page" >>"$HOME/steps"
)SH";

// Rows, stars and the sidebar in turn, for at least 16 s since $t0.
std::string clicks_while_stopped() {
  std::string s;
  for (std::size_t i = 1; i < kNames.size(); ++i) {
    const auto& name = kNames[i];
    s += "step 'row:" + name + "' \"seen 'inspector=" + name + ";'\" 'row " + name + "'\n";
    s += "step 'star:" + name + "' 'starred " + std::to_string(i + 1) + "' 'star " + name + "'\n";
    s += "step 'section:Projects' \"seen 'section=Projects;'\" 'sidebar Projects'\n";
    s += "step 'section:Samples' \"seen 'section=Samples;' && seen 'rows=yes'\" 'sidebar Samples'\n";
  }
  s += "while [ $(( $(ms) - t0 )) -lt 16000 ]; do\n"
       "  step 'section:Projects' \"seen 'section=Projects;'\" 'sidebar Projects'\n"
       "  step 'section:Samples' \"seen 'section=Samples;' && seen 'rows=yes'\" 'sidebar Samples'\n"
       "done\n";
  return s;
}

TEST(WindowPlayer, AStoppedSoundServerLeavesEveryClickTakenAndTheProgramPlaysOnceItAnswers) {
  namespace wp = testing_support::window_previews;
  if (!window_runs::tools_there()) GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed";
  if (!serial_test::on_path("pulseaudio") || !serial_test::on_path("pactl")) GTEST_SKIP() << "PulseAudio is not installed";
  if (!serial_test::on_path("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
  ASSERT_TRUE(std::filesystem::exists(serial_test::program()));
  std::string page = kPage;
  page.replace(page.find("NAMES_"), 6, [] {
    std::string a = "[";
    for (const auto& n : kNames) a += (a.size() > 1 ? ",\"" : "\"") + n + "\"";
    return a + "]";
  }());
  struct Case {
    const char* what;
    std::string until_stopped;  // shell text, up to the server's stop
  };
  const std::string stop = "kill -STOP $spid; t0=$(ms)\n";
  const Case cases[] = {
      {"mid-sound",
       "step 'row:long.wav' 'heard 1' 'long.wav heard'\n" + stop +
           "within said 10000 && echo 'ok said' >>\"$HOME/steps\" || echo 'late said' >>\"$HOME/steps\"\n"},
      {"before the first sound", stop + "step 'row:long.wav' said 'said'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    home.write("Sounds/long.wav", fx::wav16(fx::sine(220, 30.0, 48000), 48000, 1));
    for (std::size_t i = 1; i < kNames.size(); ++i) home.write("Sounds/" + kNames[i], fx::wav16(fx::sine(330, 2.0, 48000), 48000, 1));
    ASSERT_TRUE(wp::library_of(home, kNames));
    // Then the server goes on: each next play is the program's, heard, and
    // its stream is the program's own at the server.
    const std::string after =
        "echo \"stopped $(( $(ms) - t0 ))\" >>\"$HOME/steps\"\n"
        "kill -CONT $spid\n"
        "h=$(note /w/heard)\n"
        "step 'play:one.wav' \"heard $((h + 1))\" 'one.wav heard'\n"
        "step 'play:two.wav' \"heard $((h + 2))\" 'two.wav heard'\n"
        "step 'play:long.wav' \"heard $((h + 3))\" 'long.wav heard again'\n"
        "pactl list sink-inputs >\"$HOME/sinks\" 2>&1\n"
        "kill -TERM $pid\n";
    EXPECT_EQ(window_runs::run(home, page, kShell + c.until_stopped + clicks_while_stopped() + after), "0\n")
        << read_file(home / "err");
    const auto steps = read_file(home / "steps");
    std::cout << c.what << ":\n" << steps;
    EXPECT_EQ(steps.find("late"), std::string::npos) << steps << read_file(home / "err");
    for (const char* needed : {"ok said", "ok star four.wav", "ok one.wav heard", "ok long.wav heard again", "stopped "})
      EXPECT_NE(steps.find(needed), std::string::npos) << needed << "\n" << steps;
    // The sound after the stop is the program's own at the server, not the page's.
    const auto sinks = read_file(home / "sinks");
    auto pid = read_file(home / "pid");
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    EXPECT_NE(sinks.find("application.process.id = \"" + pid + "\""), std::string::npos) << sinks;
    EXPECT_EQ(sinks.find("WebKit"), std::string::npos) << sinks;
  }
}

// A drive that stops answering under a sample folder (a real FUSE drive
// that ignores interrupts, as a dead network share): its reads past the
// first 64 KiB held mid-sound, or every lookup held before the first play.
// The sound under way ends with the drive's sentence, or a play of it says at
// once that it waits; 2,000 plays of its sounds leave the program's
// descriptors and threads where they were while the window takes every
// click; a sound from another drive plays at once; and a play waiting on the
// drive plays once it answers. The session asks this test to hang the drive
// ($HOME/want) and waits until it has ($HOME/done-<n>).
TEST(WindowPlayer, AHungDriveHoldsOneReaderAndTheWindowTakesEveryClick) {
  namespace wp = testing_support::window_previews;
  if (!window_runs::tools_there()) GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed";
  if (!serial_test::on_path("pulseaudio")) GTEST_SKIP() << "PulseAudio is not installed";
  if (!serial_test::on_path("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
  ASSERT_TRUE(std::filesystem::exists(serial_test::program()));
  std::vector<std::string> names = {"here.wav"};
  for (int i = 0; i < 10; ++i) names.push_back("Share/s" + std::to_string(i) + ".wav");
  std::string page = kPage;
  page.replace(page.find("NAMES_"), 6, [&] {
    std::string a = "[";
    for (const auto& n : names) a += (a.size() > 1 ? ",\"" : "\"") + n + "\"";
    return a + "]";
  }());
  std::string keys;
  for (int id = 2; id <= 11; ++id) keys += "|" + std::to_string(id);
  struct Case {
    const char* what;
    std::string until_hung;  // shell text: the drive hung, and what the page says of it
  };
  const std::string ask = "ask() { echo \"$1\" >\"$HOME/want-$2\"; within \"[ -e \\\"$HOME/done-$2\\\" ]\" 20000; }\n";
  const Case cases[] = {
      {"reads past 64 KiB held mid-sound",
       "step 'row:Share/s0.wav' 'heard 2' 's0 heard'\n"
       "ask reads 1\n"
       "within 'said stopped' 20000 && echo 'ok stopped said' >>\"$HOME/steps\" || echo 'late stopped said' >>\"$HOME/steps\"\n"},
      {"lookups held before the first play", "ask all 1\nstep 'row:Share/s0.wav' 'said waiting' 'waiting said'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    home.write("Sounds/here.wav", fx::wav16(fx::sine(330, 2.0, 48000), 48000, 1));
    for (int i = 0; i < 10; ++i) home.write("share/s" + std::to_string(i) + ".wav", fx::wav16(fx::sine(220, 30.0, 48000), 48000, 1));
    std::string why;
    auto drive = testing_support::TestDrive::mount(home / "share", home / "Sounds/Share", &why);
    if (!drive) GTEST_SKIP() << why;
    ASSERT_TRUE(wp::library_of(home, names));
    const std::string body = kShell + ask +
                             "step 'row:here.wav' 'heard 1' 'here.wav heard'\n"
                             // The library's own handles come and go with the page's calls (the test's
                             // notes among them): counted apart.
                             "fds() { ls -l /proc/$pid/fd | grep -vc 'library\\.db'; }\n"
                             "fd0=$(fds); th0=$(ls /proc/$pid/task | wc -l)\n" +
                             c.until_hung +
                             // The inspector on a sound of the other drive, so that the
                             // plays are all that asks anything of the hung one.
                             "h=$(note /w/heard)\n"
                             "step 'row:here.wav' \"heard $((h + 1))\" 'here.wav heard after the hang'\n"
                             "q \"INSERT OR REPLACE INTO notes(entity_kind, entity_key, body, created_at, updated_at) VALUES "
                             "('project', '/w/flood', '2000" + keys + "', 0, 0)\"\n"
                             "t0=$(ms)\n"
                             "while [ -z \"$(note /w/flooded)\" ] && [ $(( $(ms) - t0 )) -lt 200000 ]; do\n"
                             "  step 'section:Projects' \"seen 'section=Projects;'\" 'sidebar Projects'\n"
                             "  step 'section:Samples' \"seen 'section=Samples;' && seen 'rows=yes'\" 'sidebar Samples'\n"
                             "  step 'star:here.wav' 'starred 1' 'star here.wav'\n"
                             "  step 'unstar:here.wav' '! starred 1' 'unstar here.wav'\n"
                             "done\n"
                             "ls -l /proc/$pid/fd >\"$HOME/fds\" 2>&1; cat /proc/$pid/task/*/comm | sort | uniq -c >\"$HOME/threads\"\n"
                             "echo \"flooded $(note /w/flooded) in $(( $(ms) - t0 ))\" >>\"$HOME/steps\"\n"
                             "echo \"fds $fd0 $(fds) threads $th0 $(ls /proc/$pid/task | wc -l) "
                             "player $(grep -c '^quorvelle-previ' /proc/$pid/task/*/comm | awk -F: '{s+=$2} END {print s}') "
                             "on the drive $(ls -l /proc/$pid/fd | grep -c 'Sounds/Share')\" >>\"$HOME/steps\"\n"
                             "h=$(note /w/heard)\n"
                             "step 'play:here.wav' \"heard $((h + 1))\" 'here.wav heard beside the hung drive'\n"
                             "step 'row:Share/s3.wav' 'said waiting' 's3 waits'\n"
                             "ask answer 2\n"
                             "within \"heard $((h + 2))\" 20000 && echo 'ok s3 heard once the drive answered' >>\"$HOME/steps\" || "
                             "echo 'late s3 heard once the drive answered' >>\"$HOME/steps\"\n"
                             "kill -TERM $pid\n";
    // The drive's side, on this thread, while the session runs on another.
    std::atomic<bool> over{false};
    std::thread session([&] {
      EXPECT_EQ(window_runs::run(home, page, body), "0\n") << read_file(home / "err");
      over = true;
    });
    for (int n = 1; n <= 2 && !over;) {
      const auto want = home / ("want-" + std::to_string(n));
      if (!std::filesystem::exists(want)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      const auto what = read_file(want);
      if (what.starts_with("reads")) drive->hang_reads_after(65536);
      else if (what.starts_with("all")) drive->hang_all();
      else drive->answer();
      home.write("done-" + std::to_string(n), "");
      ++n;
    }
    session.join();
    drive->answer();
    const auto steps = read_file(home / "steps");
    std::cout << c.what << ":\n" << steps;
    EXPECT_EQ(steps.find("late"), std::string::npos) << steps << read_file(home / "err");
    for (const char* needed : {"flooded 2000 ", "ok here.wav heard beside the hung drive", "ok s3 heard once the drive answered"})
      EXPECT_NE(steps.find(needed), std::string::npos) << needed << "\n" << steps;
    // Descriptors and threads where they were, give or take a few.
    const auto at = steps.find("fds ");
    ASSERT_NE(at, std::string::npos) << steps;
    int fd0 = 0, fd1 = 0, th0 = 0, th1 = 0, player = 0, on_drive = 0;
    ASSERT_EQ(std::sscanf(steps.c_str() + at, "fds %d %d threads %d %d player %d on the drive %d", &fd0, &fd1, &th0, &th1,
                          &player, &on_drive),
              6)
        << steps;
    // Within a few: the web view opens a handful of its own as a session goes
    // on (its watch on the machine's memory), whatever the player does.
    EXPECT_LE(fd1, fd0 + 8) << steps << read_file(home / "fds");
    EXPECT_LE(on_drive, 1) << steps << read_file(home / "fds");
    // The player's own: its thread and a lane for each of the two drives.
    // (The command pool grows and shrinks with the page's calls, up to its cap.)
    EXPECT_LE(player, 3) << steps << read_file(home / "threads");
    EXPECT_LE(th1, th0 + 20) << steps << read_file(home / "threads");
  }
}

}  // namespace

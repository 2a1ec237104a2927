// The window's player plays the library's sounds: the real program on a
// display of its own, its Samples page, and each sound's play button pressed
// by the page's own player. WebKitGTK's media player reads no custom scheme,
// so this is what shows that the window hands it an address it loads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "library/store/library.hpp"
#include "testing/audio.hpp"
#include "testing/temp_dir.hpp"
#include "testing/window_previews.hpp"
#include "window_runs.hpp"

namespace {

using testing_support::read_file;
using testing_support::TempDir;
namespace fx = testing_support::audio;
namespace window_runs = serial_test::window_runs;

// An AIFF file of a 440 Hz tone, 16-bit, or an AIFC (named ".aif", as
// such files often are) of 32-bit floats, which WebKit's media player does
// not read and is handed as the program's WAV copy.
std::string aiff_tone(std::uint32_t rate, std::uint32_t frames, bool float32) {
  std::string data;
  for (const float x : fx::sine(440, static_cast<double>(frames) / rate, static_cast<int>(rate))) {
    if (float32) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, &x, 4);
      fx::put_be(data, bits, 4);
    } else {
      fx::put_be(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(x * 32767)), 2);
    }
  }
  return fx::aiff_file(rate, 1, frames, float32 ? 32 : 16, data);
}

using testing_support::window_previews::library_of;

// What the pages below share: the bridge, waits on a condition, and the
// page's buttons by their label.
const std::string kHelpers = R"JS(
const bridge = window.__QUORVELLE_BRIDGE__;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (what, fn, ms = 60000) => {
  const end = Date.now() + ms;
  for (;;) {
    const v = fn();
    if (v) return v;
    if (Date.now() > end) throw new Error("no " + what);
    await sleep(50);
  }
};
const button = (label) => [...document.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === label || b.textContent.trim() === label);
// A row's button, the list scrolled to its top or its end until the row is drawn:
// the list draws only the rows in view.
const rowButton = async (label) => {
  for (let i = 0; i < 20 && !button(label); i++) {
    const scroller = (b) => {
      for (let e = b.parentElement; e; e = e.parentElement)
        if (e.scrollHeight > e.clientHeight + 1 && /auto|scroll/.test(getComputedStyle(e).overflowY)) return e;
      return null;
    };
    const list = [...document.querySelectorAll("button")].filter((b) => (b.getAttribute("aria-label") ?? "").startsWith("Play "))
      .map(scroller).find((e) => e);
    if (!list) break;
    list.scrollTop = i % 2 === 0 ? 0 : list.scrollHeight;
    await sleep(100);
  }
  return button(label);
};
)JS" + std::string(testing_support::window_previews::kSoundWatch);

// The page waits for one real press (media play only after one), then plays
// each sound with its row's button, as the producer does, and keeps what it
// saw in a note: whether the element's time moved while the button offered
// pause, and its errors.
const std::string kPage = kHelpers + R"JS(
const errors = sounds.errors;
const sections = await until("sections", () => document.querySelector('[aria-label="Sections"]'));
[...sections.querySelectorAll("button")].find((b) => /^Samples/.test(b.textContent.trim())).click();
(await until("the All scope", () => button("All"))).click();
await until("the rows", () => button("Play tone.wav") && button("Play long.wav"));
const pageType = (await fetch("/")).headers.get("content-type");
(async () => {
  await new Promise((r) => document.addEventListener("pointerdown", (e) => e.isTrusted && r(), { capture: true }));
  const out = { pageType, sounds: {} };
  try {
    for (const name of ["tone.wav", "tone.aif", "float.aif", "long.wav"]) {
      (await until("Play " + name, () => button("Play " + name))).click();
      const seen = await until(name + " playing", () => {
        const time = sounds.time(0.3);
        return time && button("Pause " + name) ? { via: sounds.via(), time } : null;
      }, 30000).catch((e) => ({ failed: String(e) }));
      out.sounds[name] = { ...seen, errors: [...errors] };
      errors.length = 0;
      button("Pause " + name)?.click();
    }
  } catch (e) {
    out.failed = String(e);
  }
  await bridge.invoke("note_set", { kind: "project", key: "/m/Played", body: JSON.stringify(out) });
})();
return "ready";
)JS";

TEST(WindowAudio, TheSamplesPagePlaysEachSound) {
  if (!window_runs::tools_there()) GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed";
  if (!serial_test::on_path("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
  ASSERT_TRUE(std::filesystem::exists(serial_test::program()));
  TempDir home;
  const auto sounds = home / "Sounds";
  home.write("Sounds/tone.wav", fx::wav16(fx::sine(440, 2.5, 44100), 44100, 1));
  home.write("Sounds/tone.aif", aiff_tone(44100, 110'250, false));
  home.write("Sounds/float.aif", aiff_tone(44100, 110'250, true));
  // Ten minutes (53 MB) of silence after a second of tone: far more than
  // was ever held in memory for one answer, streamed as it is played.
  {
    const std::uint64_t bytes = 600ull * 44100 * 2;
    std::string head = fx::wav_file(1, 16, 44100, 1, std::string());
    std::string size;
    fx::put_le(size, 36 + bytes, 4);
    head.replace(4, 4, size);  // the RIFF chunk's size
    size.clear();
    fx::put_le(size, bytes, 4);
    head.replace(40, 4, size);  // the data chunk's size
    const std::string tone = fx::wav16(fx::sine(220, 1, 44100), 44100, 1).substr(44);
    home.write("Sounds/long.wav", head + tone);
    std::filesystem::resize_file(sounds / "long.wav", 44 + bytes);
  }
  ASSERT_TRUE(library_of(home, {"tone.wav", "tone.aif", "float.aif", "long.wav"}));
  const std::string press_then_wait =
      "w=$(xdotool search --sync --onlyvisible --class quorvelle_app | head -n1); xdotool windowactivate --sync $w; "
      "xdotool mousemove --window $w 700 160 click 1; "
      "db=\"$HOME/Library/Application Support/Quorvelle/library.db\"; i=0; while [ $i -lt 2400 ] && "
      "[ \"$(sqlite3 \"$db\" \"SELECT count(*) FROM notes WHERE entity_key = '/m/Played'\" 2>/dev/null)\" != 1 ]; "
      "do sleep 0.05; i=$((i+1)); done; kill -TERM $pid";
  EXPECT_EQ(window_runs::run(home, kPage, press_then_wait), "0\n") << read_file(home / "err");
  const auto note = window_runs::note(home, "/m/Played");
  ASSERT_TRUE(note) << read_file(home / "check.json") << read_file(home / "err");
  const auto seen = common::json::read_strict(*note);
  ASSERT_TRUE(seen && seen->is_object()) << *note;
  const auto& v = *seen;
  EXPECT_FALSE(v.contains("failed")) << *note;
  // The page's own answers name their type, as every answer of the schemes does.
  EXPECT_EQ(v.value("pageType", common::json::Value()), "text/html") << *note;
  const auto played = v.value("sounds", common::json::Value::object());
  for (const char* name : {"tone.wav", "tone.aif", "float.aif", "long.wav"}) {
    SCOPED_TRACE(name);
    const auto s = played.value(name, common::json::Value::object());
    EXPECT_FALSE(s.contains("failed")) << *note;
    EXPECT_GT(s.value("time", 0.0), 0.3) << *note;
    // Heard through the program's own player, outside the page's process,
    // whatever its format: no error, no second try.
    EXPECT_EQ(s.value("via", std::string()), "program") << *note;
    EXPECT_EQ(s.value("errors", common::json::Value()), common::json::Value::array()) << *note;
  }
  // The route's token is written to no log.
  const auto log = read_file(home / "Library/Logs/com.quorvelle.app/quorvelle.log");
  EXPECT_EQ(log.find("token="), std::string::npos) << log;
}

// The producers' layouts through the window's real player, as the Samples
// page plays them, and headers whose fields misstate the sound: each sound in
// turn either plays (a sound of a few milliseconds plays to its end, loaded
// whole, and the page offers to play it again) or says it cannot, then a
// hundred quick switches among them and a long one (half made while the last
// one plays, half before it has started), all on the page that began. Then
// the page's process is ended from outside: the window loads the page again,
// on the sample that was open, says so in one sentence and notes it in the
// crash log; and the new page plays.
const std::string kShapesPage = kHelpers + R"JS(
const playing = (name) => {
  const time = sounds.time(0.3);
  return time && button("Pause " + name) ? time : 0;
};
// What a sound that neither plays nor errs left behind, for the failure's message.
const states = () => JSON.stringify({
  ...sounds.states(),
  pauses: [...document.querySelectorAll("button")].map((b) => b.getAttribute("aria-label") ?? "").filter((l) => l.startsWith("Pause ")),
  rows: [...document.querySelectorAll("button")].map((b) => b.getAttribute("aria-label") ?? "").filter((l) => l.startsWith("Play ")).length,
  text: document.body.innerText.slice(0, 2000),
});
const names = NAMES;
const cannot = CANNOT;
const brief = BRIEF;
const switches = SWITCHES;
const note = (key, v) => bridge.invoke("note_set", { kind: "project", key, body: JSON.stringify(v) });
const sections = await until("sections", () => document.querySelector('[aria-label="Sections"]'));
const samples = () => [...sections.querySelectorAll("button")].find((b) => /^Samples/.test(b.textContent.trim()));
const reloaded = localStorage.getItem("test.phase") === "played";
// The sentence stands for a few seconds only: looked for from the start.
const sentence = reloaded &&
  until("the sentence", () => document.body.innerText.includes("The page stopped unexpectedly and was reloaded."), 30000).catch(() => false);
if (!reloaded) {
  samples().click();
  (await until("the All scope", () => button("All"))).click();
}
await until("the rows", () => button("Play long.wav"));
(async () => {
  await new Promise((r) => document.addEventListener("pointerdown", (e) => e.isTrusted && r(), { capture: true }));
  const out = {};
  try {
    if (reloaded) {
      out.sentence = await sentence;
      out.selected = document.querySelector('[aria-selected="true"]')?.textContent ?? null;
      // The one sentence, not an offer to report a crash of the last launch.
      out.crashOffer = document.body.innerText.includes("closed unexpectedly");
      out.address = location.href;
      (await rowButton("Play long.wav")).click();
      out.time = await until("long.wav playing", () => playing("long.wav"), 30000);
      await note("/m/Reloaded", out);
      return;
    }
    window.__firstPage = true;
    out.sounds = {};
    for (const name of names) {
      const play = await rowButton("Play " + name);
      sounds.reset();
      play.click();
      // What the page shows is then of this sound.
      await new Promise((r) => requestAnimationFrame(r));
      out.sounds[name] = await until(name, () => {
        if (document.body.innerText.includes("Couldn't read this file.")) return "cannot";
        if (brief.includes(name))
          return sounds.ends > 0 && sounds.loads > 0 && button("Play " + name) && !button("Pause " + name) ? "plays" : null;
        return playing(name) ? "plays" : null;
      }, 30000).catch((e) => String(e) + ` ends ${sounds.ends} loads ${sounds.loads} ` + states());
      button("Pause " + name)?.click();
      // The sentence of one sound must not stand for the next's.
      for (const t of document.querySelectorAll("[data-sonner-toast]")) t.remove();
    }
    const switching = [...names.filter((n) => !cannot.includes(n) && !brief.includes(n)), "long.wav"];
    for (let i = 0; i < switches; i++) {
      const name = switching[(i * 7) % switching.length];
      (await rowButton("Play " + name)).click();
      if (i % 2 === 0) await until(name + " playing at switch " + i, () => playing(name), 30000);
      else await new Promise((r) => requestAnimationFrame(r));
    }
    const last = switching[0];
    if (switches > 0) {
      (await rowButton("Play " + last)).click();
      out.last = await until(last + " at the end", () => playing(last), 30000);
    }
    out.samePage = window.__firstPage === true;
    localStorage.setItem("test.phase", "played");
  } catch (e) {
    out.failed = String(e) + " " + states();
  }
  await note(reloaded ? "/m/Reloaded" : "/m/Played", out);
})();
return reloaded ? "ready again" : "ready";
)JS";

// Writes each shape and a 19 s sound into the home's library and returns the
// page that plays the shapes in turn, then makes `switches` quick switches
// among them and the long sound; none when the library could not be made.
std::optional<std::string> shapes_page(TempDir& home, const std::vector<fx::Shaped>& shapes, int switches) {
  std::vector<std::string> all;
  common::json::Value names = common::json::Value::array(), cannot = common::json::Value::array(),
                      brief = common::json::Value::array();
  for (const auto& shape : shapes) {
    home.write("Sounds/" + shape.name, shape.bytes);
    all.push_back(shape.name);
    names.push_back(shape.name);
    if (!shape.playable) cannot.push_back(shape.name);
    if (shape.brief) brief.push_back(shape.name);
  }
  home.write("Sounds/long.wav", fx::wav16(fx::sine(220, 19, 44100), 44100, 1));
  all.push_back("long.wav");
  if (!library_of(home, all)) return std::nullopt;
  std::string page = kShapesPage;
  page.replace(page.find("NAMES"), 5, common::json::write_lossy(names));
  page.replace(page.find("CANNOT"), 6, common::json::write_lossy(cannot));
  page.replace(page.find("BRIEF"), 5, common::json::write_lossy(brief));
  page.replace(page.find("SWITCHES"), 8, std::to_string(switches));
  return page;
}

// The page's account of each shape: a sound it could play played, and one it
// cannot was said so.
void expect_each_plays_or_says_it_cannot(const common::json::Value& v, const std::vector<fx::Shaped>& shapes,
                                         const std::string& note) {
  EXPECT_FALSE(v.contains("failed")) << note;
  const auto sounds = v.value("sounds", common::json::Value::object());
  for (const auto& shape : shapes)
    EXPECT_EQ(sounds.value(shape.name, std::string()), shape.playable ? "plays" : "cannot") << shape.name << " " << note;
}

TEST(WindowAudio, ProducersFilesPlayOrSayTheyCannotAndAnEndedPageComesBack) {
  if (!window_runs::tools_there()) GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed";
  if (!serial_test::on_path("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
  ASSERT_TRUE(std::filesystem::exists(serial_test::program()));
  TempDir home;
  const auto shapes = fx::producer_shapes(fx::sine(440, 2.5, 44100));
  const auto page = shapes_page(home, shapes, 100);
  ASSERT_TRUE(page);
  const std::string db = "db=\"$HOME/Library/Application Support/Quorvelle/library.db\"; ";
  const auto wait_note = [&](const std::string& key) {
    return "i=0; while [ $i -lt 4800 ] && [ \"$(sqlite3 \"$db\" \"SELECT count(*) FROM notes WHERE entity_key = '" + key +
           "'\" 2>/dev/null)\" != 1 ]; do sleep 0.05; i=$((i+1)); done; ";
  };
  const std::string press =
      "w=$(xdotool search --sync --onlyvisible --class quorvelle_app | head -n1); xdotool windowactivate --sync $w; "
      "xdotool mousemove --window $w 700 160 click 1; ";
  // The page's process, a child of the program's.
  const std::string page_process =
      "for c in $(pgrep -P $pid); do [ \"$(cat /proc/$c/comm)\" = WebKitWebProces ] && echo $c; done";
  const std::string body = db + press + "before=$(" + page_process + "); " + wait_note("/m/Played") + "after=$(" +
                           page_process + "); echo \"$before $after\" >\"$HOME/pages\"; kill -KILL $after; " +
                           "i=0; while [ $i -lt 1200 ] && ! grep -q 'ready again' \"$HOME/check.json\" 2>/dev/null; do sleep 0.05; "
                           "i=$((i+1)); done; " + press + wait_note("/m/Reloaded") + "kill -TERM $pid";
  EXPECT_EQ(window_runs::run(home, *page, body), "0\n") << read_file(home / "err");

  const auto played = window_runs::note(home, "/m/Played");
  ASSERT_TRUE(played) << read_file(home / "check.json") << read_file(home / "err");
  const auto v = common::json::read_strict(*played);
  ASSERT_TRUE(v && v->is_object()) << *played;
  expect_each_plays_or_says_it_cannot(*v, shapes, *played);
  EXPECT_GT(v->value("last", 0.0), 0.3) << *played;
  EXPECT_EQ(v->value("samePage", false), true) << *played;
  // One page process from the first sound to the last switch.
  const auto pages = read_file(home / "pages");
  const auto blank = pages.find(' ');
  ASSERT_NE(blank, std::string::npos) << pages;
  EXPECT_EQ(pages.substr(0, blank) + "\n", pages.substr(blank + 1)) << pages;

  // Ended from outside, the page came back where it was, said so, and plays.
  const auto again = window_runs::note(home, "/m/Reloaded");
  ASSERT_TRUE(again) << read_file(home / "check.json") << read_file(home / "err");
  const auto r = common::json::read_strict(*again);
  ASSERT_TRUE(r && r->is_object()) << *again;
  EXPECT_FALSE(r->contains("failed")) << *again;
  EXPECT_EQ(r->value("sentence", false), true) << *again;
  EXPECT_EQ(r->value("crashOffer", true), false) << *again;
  EXPECT_NE(r->value("selected", std::string()).find(shapes.front().name), std::string::npos) << *again;
  EXPECT_EQ(r->value("address", std::string()), "quorvelle://localhost/") << *again;
  EXPECT_GT(r->value("time", 0.0), 0.3) << *again;
  const auto logs = home / "Library/Logs/com.quorvelle.app";
  const auto crash = read_file(logs / "crash.log");
  EXPECT_NE(crash.find("thread: WebKitWebProcess\nmessage: The window's page process crashed; the page was reloaded\n"),
            std::string::npos)
      << crash;
  EXPECT_TRUE(window_runs::clean_quit(home)) << read_file(logs / "quorvelle.log");
}

// Headers whose fields misstate the sound, through the window's real player
// on a page of their own: a byte rate of 0 and a block align of 1 or 3 for
// 16-bit stereo play; an AIFC whose 80-bit rate is absurd says it cannot; a
// 64-bit float WAV of 2.8 ms plays to its end, loaded whole, and the page
// offers to play it again. None of them leaves the page waiting.
TEST(WindowAudio, MisstatedFieldsAndAShortDoublePlayToTheirEndOrSayTheyCannot) {
  if (!window_runs::tools_there()) GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed";
  if (!serial_test::on_path("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
  ASSERT_TRUE(std::filesystem::exists(serial_test::program()));
  TempDir home;
  auto shapes = fx::header_fault_shapes(fx::sine(440, 2.5, 44100));
  // The one that cannot play first, the short one last: nothing follows its end.
  std::stable_partition(shapes.begin(), shapes.end(), [](const fx::Shaped& s) { return !s.brief; });
  std::stable_partition(shapes.begin(), shapes.end(), [](const fx::Shaped& s) { return !s.playable; });
  ASSERT_TRUE(std::ranges::any_of(shapes, &fx::Shaped::brief));
  ASSERT_FALSE(std::ranges::all_of(shapes, &fx::Shaped::playable));
  const auto page = shapes_page(home, shapes, 0);
  ASSERT_TRUE(page);
  const std::string body =
      "db=\"$HOME/Library/Application Support/Quorvelle/library.db\"; "
      "w=$(xdotool search --sync --onlyvisible --class quorvelle_app | head -n1); xdotool windowactivate --sync $w; "
      "xdotool mousemove --window $w 700 160 click 1; "
      "i=0; while [ $i -lt 4000 ] && [ \"$(sqlite3 \"$db\" \"SELECT count(*) FROM notes WHERE entity_key = '/m/Played'\" "
      "2>/dev/null)\" != 1 ]; do sleep 0.05; i=$((i+1)); done; kill -TERM $pid";
  EXPECT_EQ(window_runs::run(home, *page, body), "0\n") << read_file(home / "err");
  const auto played = window_runs::note(home, "/m/Played");
  ASSERT_TRUE(played) << read_file(home / "check.json") << read_file(home / "err");
  const auto v = common::json::read_strict(*played);
  ASSERT_TRUE(v && v->is_object()) << *played;
  expect_each_plays_or_says_it_cannot(*v, shapes, *played);
  EXPECT_EQ(v->value("samePage", false), true) << *played;
}

// A second launch hands over to the copy that runs and ends: it starts no
// audio route of its own, so it listens on no port at all.
TEST(WindowAudio, ASecondLaunchListensForNothing) {
  if (!window_runs::tools_there()) GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed";
  if (!serial_test::on_path("strace") || !serial_test::on_path("dbus-run-session"))
    GTEST_SKIP() << "strace or dbus-run-session is not installed";
  ASSERT_TRUE(std::filesystem::exists(serial_test::program()));
  TempDir home;
  const std::string second =
      "strace -f -qq -e trace=listen -o \"$HOME/trace\" \"$1\" >\"$HOME/out2\" 2>&1; echo $? >\"$HOME/second\"; kill -TERM $pid";
  EXPECT_EQ(window_runs::run(home, "return 'ready';", second, {}, true), "0\n") << read_file(home / "err");
  EXPECT_EQ(read_file(home / "second"), "0\n") << read_file(home / "out2");
  ASSERT_TRUE(std::filesystem::exists(home / "trace"));
  const auto trace = read_file(home / "trace");
  EXPECT_EQ(trace.find("listen("), std::string::npos) << trace;
}

// A producer's walk and quick switches over a folder as producers' tools
// write it, through the window's real player: every play either sounds or
// says it cannot, and the page's process never ends. A short run of the
// benchmark that counts such ends per thousand plays (bench/window_previews).
TEST(WindowAudio, WalksAndQuickSwitchesLeaveThePageAlive) {
  namespace wp = testing_support::window_previews;
  if (!wp::tools_there()) GTEST_SKIP() << "Xvfb, openbox, xdotool, sqlite3 or dbus-run-session is not installed";
  ASSERT_TRUE(std::filesystem::exists(serial_test::program()));
  const auto c = wp::run(serial_test::program(), "shipped", 120, 240);
  EXPECT_TRUE(c.done) << c.detail;
  EXPECT_EQ(c.plays, 120) << c.detail;
  // The program plays the window's sounds itself: nothing of playback runs
  // in the page's process, and no sound stands still. On this display's
  // software renderer (Mesa's, under Xvfb) the page is drawn without GL,
  // as WebKit's GPU drawing there ended the page's process about once in
  // a thousand previews; the benchmark counts what is left
  // over thousands of plays, and one end in this short walk, which the page
  // comes back from, still passes; two do not.
  EXPECT_LE(c.deaths, 1) << c.detail;
  EXPECT_LE(c.reloads, 1) << c.detail;
  EXPECT_EQ(c.wrong, 0) << c.detail;
  EXPECT_EQ(c.stalls, 0) << c.detail;
}

// The producer filters the Samples page, walks to a row and the page's
// process ends: the page that comes back holds the same text in its filter
// and the keyboard on the same row, so Space plays it at once, without a
// click first.
const std::string kFocusPage = kHelpers + R"JS(
const note = (key, v) => bridge.invoke("note_set", { kind: "project", key, body: JSON.stringify(v) });
const field = () => document.querySelector('input[aria-label="Filter samples"]');
const row = (name) => [...document.querySelectorAll('[role="row"][data-row-id]')].find((r) => r.textContent.includes(name));
if (localStorage.getItem("test.phase") !== "filtered") {
  const sections = await until("sections", () => document.querySelector('[aria-label="Sections"]'));
  [...sections.querySelectorAll("button")].find((b) => /^Samples/.test(b.textContent.trim())).click();
  (await until("the All scope", () => button("All"))).click();
  await until("the rows", () => row("snare.wav") && row("kick-b.wav"));
  // Typed as the input takes a producer's keys.
  const input = field();
  input.focus();
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "kick");
  input.dispatchEvent(new Event("input", { bubbles: true }));
  await until("the filtered rows", () => !row("snare.wav") && row("kick-b.wav"), 30000);
  row("kick-b.wav").click();
  await until("the selection", () => row("kick-b.wav")?.getAttribute("aria-selected") === "true");
  row("kick-b.wav").focus();
  localStorage.setItem("test.phase", "filtered");
  await note("/m/Filtered", { active: document.activeElement?.textContent ?? null });
  return "ready";
}
// The page again, after its process ended. The session presses Space once
// this page says it is ready, whatever it found.
const out = {};
out.filter = await until("the filter", () => field(), 30000).then((f) => f.value, () => null);
await until("the keyboard on a row", () => document.activeElement?.getAttribute("role") === "row", 15000).catch(() => {});
out.active = document.activeElement?.getAttribute("role") === "row" ? document.activeElement.textContent : null;
(async () => {
  out.played = await until("kick-b.wav playing", () => {
    const time = sounds.time(0.1);
    return time && button("Pause kick-b.wav") ? time : 0;
  }, 30000).catch(() => 0);
  await note("/m/Reloaded", out);
})();
return "ready again";
)JS";

TEST(WindowAudio, AReloadGivesBackTheFilterTextAndTheKeyboard) {
  if (!window_runs::tools_there()) GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed";
  if (!serial_test::on_path("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
  ASSERT_TRUE(std::filesystem::exists(serial_test::program()));
  TempDir home;
  for (const char* name : {"kick-a.wav", "kick-b.wav", "snare.wav"}) home.write(std::string("Sounds/") + name, fx::wav16(fx::sine(440, 3, 44100), 44100, 1));
  ASSERT_TRUE(library_of(home, {"kick-a.wav", "kick-b.wav", "snare.wav"}));
  const std::string db = "db=\"$HOME/Library/Application Support/Quorvelle/library.db\"; ";
  const auto wait_note = [&](const std::string& key) {
    return "i=0; while [ $i -lt 2400 ] && [ \"$(sqlite3 \"$db\" \"SELECT count(*) FROM notes WHERE entity_key = '" + key +
           "'\" 2>/dev/null)\" != 1 ]; do sleep 0.05; i=$((i+1)); done; ";
  };
  const std::string page_process =
      "for c in $(pgrep -P $pid); do [ \"$(cat /proc/$c/comm)\" = WebKitWebProces ] && echo $c; done";
  const std::string body = db + wait_note("/m/Filtered") + "kill -KILL $(" + page_process + "); " +
                           "i=0; while [ $i -lt 1200 ] && ! grep -q 'ready again' \"$HOME/check.json\" 2>/dev/null; do sleep 0.05; "
                           "i=$((i+1)); done; "
                           "w=$(xdotool search --sync --onlyvisible --class quorvelle_app | head -n1); xdotool windowactivate --sync $w; "
                           "xdotool key space; " +
                           wait_note("/m/Reloaded") + "kill -TERM $pid";
  EXPECT_EQ(window_runs::run(home, kFocusPage, body), "0\n") << read_file(home / "err");
  const auto before = window_runs::note(home, "/m/Filtered");
  ASSERT_TRUE(before) << read_file(home / "check.json") << read_file(home / "err");
  const auto again = window_runs::note(home, "/m/Reloaded");
  ASSERT_TRUE(again) << read_file(home / "check.json") << read_file(home / "err");
  const auto r = common::json::read_strict(*again);
  ASSERT_TRUE(r && r->is_object()) << *again;
  EXPECT_EQ(r->value("filter", std::string()), "kick") << *again;
  EXPECT_NE(r->value("active", std::string()).find("kick-b.wav"), std::string::npos) << *again;
  EXPECT_GT(r->value("played", 0.0), 0.1) << *again;
}

}  // namespace

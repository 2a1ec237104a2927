#pragma once
// Sample previews through the real window's player, counted: the program's
// window on a display of its own (Xvfb, openbox, a session bus and, when
// PulseAudio is installed, a null sink), its Samples page walked and switched
// through by a page script, and every end of the page's process counted.
// The window loads its page again after such an end and runs the script
// again; the script carries on from where the last page stopped, so one
// session counts many deaths. Shared by the window's serial test and the
// benchmark that counts deaths per thousand plays.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "library/store/library.hpp"
#include "quorvelle_app_lib/process.hpp"
#include "testing/audio.hpp"
#include "testing/temp_dir.hpp"

namespace testing_support::window_previews {

inline bool on_path(const char* name) {
  const auto r = quorvelle_app_lib::process::run({"sh", {"-c", std::string("command -v ") + name + " >/dev/null"}});
  return r && r->success;
}

inline bool tools_there() {
  return on_path("Xvfb") && on_path("openbox") && on_path("xdotool") && on_path("sqlite3") && on_path("dbus-run-session");
}

// The library as a scan of a sample folder leaves it: the folder, and each
// sound of HOME/Sounds, by name, as one of its files.
inline bool library_of(const TempDir& home, const std::vector<std::string>& names) {
  const auto sounds = home / "Sounds";
  const auto db = home / "Library/Application Support/Quorvelle/library.db";
  std::filesystem::create_directories(db.parent_path());
  auto lib = library::Library::open(db);
  if (!lib) return false;
  std::filesystem::create_directories(home / "Projects");
  SQLite::Statement root(lib->conn(), "INSERT INTO scan_roots(path, kind) VALUES (?1, ?2)");
  for (const auto& [path, kind] : {std::pair{(home / "Projects").string(), "projects"}, std::pair{sounds.string(), "samples"}}) {
    root.bind(1, path);
    root.bind(2, kind);
    root.exec();
    root.reset();
  }
  SQLite::Statement sample(lib->conn(),
                           "INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (?1, ?2, ?3, ?4, 1)");
  SQLite::Statement file(lib->conn(),
                         "INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) VALUES (?1, ?2, ?3, ?4, 1, 1)");
  int id = 1;
  for (const auto& name : names) {
    const auto path = (sounds / name).string();
    sample.bind(1, id);
    sample.bind(2, "s" + std::to_string(id));
    sample.bind(3, name);
    sample.bind(4, path);
    sample.exec();
    sample.reset();
    file.bind(1, id);
    file.bind(2, sounds.string());
    file.bind(3, path);
    file.bind(4, static_cast<std::int64_t>(std::filesystem::file_size(path)));
    file.exec();
    file.reset();
    ++id;
  }
  return true;
}

struct Folder {
  std::vector<std::string> names;   // every row, in the folder's order
  std::vector<std::string> cannot;  // the rows the page must say it cannot play
};

// A folder as producers' tools leave one: every WAV and AIFF layout of the
// packs, an mp3 (ID3 tag, Xing frame) and a FLAC, short hits heard to their
// end, and a longer loop that the quick switches cut.
inline Folder producers_folder(const TempDir& home) {
  namespace fx = testing_support::audio;
  Folder f;
  for (const auto& shape : fx::producer_shapes(fx::sine(440, 1.2, 44100))) {
    home.write("Sounds/" + shape.name, shape.bytes);
    f.names.push_back(shape.name);
    if (!shape.playable) f.cannot.push_back(shape.name);
  }
  home.write("Sounds/hit.wav", fx::wav16(fx::sine(880, 0.25, 44100, 2), 44100, 2));
  {
    // 24-bit stereo at 48 kHz, as most packs now ship, with its broadcast
    // and INFO chunks around the sound.
    std::string pcm24;
    for (const float x : fx::sine(110, 0.8, 48000, 2)) fx::put_le(pcm24, static_cast<std::uint32_t>(static_cast<std::int32_t>(x * 8388607.0f)) & 0xFFFFFF, 3);
    std::string fmt;
    fx::put_le(fmt, 1, 2);
    fx::put_le(fmt, 2, 2);
    fx::put_le(fmt, 48000, 4);
    fx::put_le(fmt, 48000 * 6, 4);
    fx::put_le(fmt, 6, 2);
    fx::put_le(fmt, 24, 2);
    home.write("Sounds/kick-24.wav", fx::container("RIFF", "WAVE",
                                                   {{"bext", std::string(602, '\0')}, {"fmt ", fmt}, {"data", pcm24},
                                                    {"LIST", "INFO" + std::string("ISFT") + std::string("\x06\0\0\0Tool2\0", 10)}},
                                                   false));
    f.names.push_back("kick-24.wav");
  }
  f.names.push_back("hit.wav");
  home.write("Sounds/loop.wav", fx::wav16(fx::sine(220, 6, 48000, 2), 48000, 2));
  f.names.push_back("loop.wav");
  if (fx::encode(home / "Sounds/riser.mp3", "mp3", "libmp3lame", 44100, 2, fx::sine(330, 2, 44100, 2), 192000))
    f.names.push_back("riser.mp3");
  if (fx::encode(home / "Sounds/pad.flac", "flac", "flac", 48000, 2, fx::sine(550, 1.5, 48000, 2)))
    f.names.push_back("pad.flac");
  return f;
}

// A page script's view of what sounds, whichever side plays it: the page's
// own media elements (the serve mode's, or the window's with
// "?player=element"), or the program's own player, heard through its events.
// `sounds.time(after)` is the time of the sound playing now once past `after`
// seconds, else 0; `ends` and `loads` count the ends and the loads of what
// was asked for since `reset()`; `errors` lists each failure.
inline const char* kSoundWatch = R"JS(
const sounds = (() => {
  const elements = new Set();
  const errors = [];
  let native = null;
  const w = { elements, errors, ends: 0, loads: 0 };
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    if (!elements.has(this)) {
      elements.add(this);
      this.addEventListener("error", () => errors.push(this.src.replace(/token=[^&]*/, "token=") + " " + this.error?.code));
      this.addEventListener("ended", () => w.ends++);
      this.addEventListener("canplaythrough", () => w.loads++);
    }
    return play.call(this);
  };
  // A press on a row's play button starts a new play: the events of the
  // plays before it, still on their way, are not of the sound asked for.
  let stale = 0;
  document.addEventListener("click", (e) => {
    const label = e.target?.closest?.("button")?.getAttribute("aria-label") ?? "";
    if (label.startsWith("Play ")) stale = Math.max(stale, native?.play ?? 0);
  }, { capture: true });
  window.__QUORVELLE_BRIDGE__.listen("quorvelle:preview", (e) => {
    if (e.play <= stale || (native && e.play < native.play)) return;
    native = e;
    if (e.kind === "ended") w.ends++;
    if (e.kind === "loaded") w.loads++;
    if (e.kind === "error") errors.push("the program's player " + e.error);
  });
  w.reset = () => { w.ends = 0; w.loads = 0; };
  w.native = () => native;
  w.time = (after) => {
    const el = [...elements].find((e) => !e.paused && e.currentTime > after);
    if (el) return el.currentTime;
    return native && native.play > stale && native.kind === "time" && native.time > after ? native.time : 0;
  };
  // Which side played the sound playing now: the element's address, or "program".
  w.via = () => {
    const el = [...elements].find((e) => !e.paused && e.currentTime > 0);
    return el ? el.src.replace(/token=[^&]*/, "token=") : native && native.play > stale && native.kind === "time" ? "program" : null;
  };
  w.states = () => ({
    elements: [...elements].map((e) => ({ src: e.src.replace(/.*\//, "").replace(/token=[^&]*/, ""), paused: e.paused,
      time: e.currentTime, ready: e.readyState, network: e.networkState, error: e.error?.code ?? null })),
    program: native,
  });
  return w;
})();
)JS";

// What the page scripts below share: the bridge, a timer, the next frame
// (its time), and a bounded wait on a condition.
inline const char* kPageHelpers = R"JS(
const bridge = window.__QUORVELLE_BRIDGE__;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const frame = () => new Promise((r) => requestAnimationFrame((t) => r(t)));
const until = async (what, fn, ms) => {
  const end = Date.now() + ms;
  for (;;) {
    const v = fn();
    if (v) return v;
    if (Date.now() > end) throw new Error("no " + what);
    await sleep(25);
  }
};
)JS";

// The page's side. It waits for one real press (the audio wakes only on
// one; the session presses again after each reload), then plays the rows in
// a fixed stride: two plays as a producer walks (a hit heard to its end, a
// longer sound cut after 1.5 s, an unreadable one until the page says so),
// then two quick switches (the next row before the last has started or
// while it plays). Where it stands is kept in localStorage, which outlives
// the page's process. PATH sets the player's path up before the first play:
// "shipped" leaves the page as it is (in the window, the program's own player
// plays), "element" keeps the page's media elements (every other path does
// too), "tap" forces the element through the
// Web Audio graph, "none" removes Web Audio, "context" keeps the context but
// refuses every element to the graph, "suspend" taps and suspends the
// context after every sound heard to its end. MODE "presses" presses the
// first row's button every 1.3 s instead of walking.
inline const char* kPage = R"JS(
const PATH = PATH_, MODE = MODE_, TARGET = TARGET_, NAMES = NAMES_, CANNOT = CANNOT_, REST_EVERY = REST_EVERY_, REST_MS = REST_MS_;
HELPERS_
const button = (label) => [...document.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === label);
const KEY = "previews.run";
const run = JSON.parse(localStorage.getItem(KEY) ?? "null") ?? { plays: 0, loads: [], stalls: [], wrong: [], deaths: [] };
if (run.loads.length > 0 && run.last) run.deaths.push(run.last);
run.loads.push(run.plays);
run.last = null;
const save = () => localStorage.setItem(KEY, JSON.stringify(run));
const report = (done) => bridge.invoke("note_set", { kind: "project", key: "/previews/run", body: JSON.stringify({ ...run, done, ua: navigator.userAgent }) });
save();
if (PATH === "none") {
  delete window.AudioContext;
  delete window.webkitAudioContext;
}
if (PATH === "context" && window.AudioContext)
  window.AudioContext.prototype.createMediaElementSource = () => { throw new Error("refused to the graph"); };
const contexts = [];
if (window.AudioContext) {
  const Made = window.AudioContext;
  window.AudioContext = class extends Made { constructor(...a) { super(...a); contexts.push(this); } };
}
// The player reads these from the page's address when it first plays.
const wanted = PATH === "tap" || PATH === "suspend" ? ["tap", "force"] : PATH !== "shipped" ? ["player", "element"] : null;
if (wanted && new URLSearchParams(location.search).get(wanted[0]) !== wanted[1]) {
  const url = new URL(location.href);
  url.searchParams.set(wanted[0], wanted[1]);
  history.replaceState(history.state, "", url.pathname + url.search);
}
SOUND_WATCH_
const sounding = () => sounds.time(0.05) > 0;
const states = () => sounds.states();
const cannotShown = () => document.body.innerText.includes("Couldn't read this file.");
const sections = await until("sections", () => document.querySelector('[aria-label="Sections"]'), 60000);
if (!button("Play " + NAMES[0])) {
  [...sections.querySelectorAll("button")].find((b) => /^Samples/.test(b.textContent.trim())).click();
  (await until("the All scope", () => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "All"), 60000)).click();
}
await until("the rows", () => NAMES.every((n) => button("Play " + n) || button("Pause " + n)), 60000);
(async () => {
  await new Promise((r) => document.addEventListener("pointerdown", (e) => e.isTrusted && r(), { capture: true }));
  await sleep(200);
  let reported = Date.now();
  // One row's button pressed over and over, the page drawing anew at each
  // press; whether its sound is heard is not checked.
  while (MODE === "presses" && run.plays < TARGET) {
    const name = NAMES[0];
    for (const t of document.querySelectorAll("[data-sonner-toast]")) t.remove();
    run.last = { i: run.plays, name, step: "pressed" };
    const b = await until(name, () => button("Play " + name) ?? button("Pause " + name), 10000).catch(() => null);
    if (!b) run.wrong.push({ i: run.plays, name, what: "no play button" });
    else b.click();
    run.plays++;
    save();
    await sleep(1300);
    if (Date.now() - reported > 5000) { reported = Date.now(); await report(false); }
  }
  while (run.plays < TARGET) {
    const i = run.plays;
    // A producer's pause, long enough for the audio to go idle.
    if (REST_EVERY > 0 && i > 0 && i % REST_EVERY === 0 && run.rested !== i) {
      run.rested = i;
      save();
      await sleep(REST_MS);
    }
    const name = NAMES[(i * 5) % NAMES.length];
    const quick = i % 4 >= 2;
    for (const t of document.querySelectorAll("[data-sonner-toast]")) t.remove();
    run.last = { i, name, quick, step: "pressed" };
    save();
    const b = await until("Play " + name, () => button("Play " + name) ?? (button("Pause " + name)?.click(), null), 10000).catch(() => null);
    if (!b) { run.wrong.push({ i, name, what: "no play button" }); run.plays++; continue; }
    sounds.reset();
    b.click();
    await frame();
    if (quick) {
      await sleep((i * 37) % 200);
    } else {
      const cannot = CANNOT.includes(name);
      let started = 0;
      const r = await until(name, () => {
        if (cannotShown()) return "cannot";
        // A short sound can be heard whole while the page's thread is busy
        // elsewhere: its end counts as well as its time seen moving.
        if (!started && ((sounding() && button("Pause " + name)) || sounds.ends > 0)) started = Date.now();
        if (started && (button("Play " + name) || Date.now() - started > 1500)) return "played";
        return null;
      }, 20000).catch(() => "stalled");
      if (r === "stalled") {
        run.stalls.push({ i, name, states: states() });
        // The session notes what the route's connections hold now.
        await bridge.invoke("note_set", { kind: "project", key: "/previews/stalled", body: String(i) });
        await sleep(3000);
      }
      else if ((r === "cannot") !== cannot) run.wrong.push({ i, name, what: r });
      run.last.step = r;
      if (PATH === "suspend" && r === "played") {
        button("Play " + name) || button("Pause " + name)?.click();
        for (const c of contexts) await c.suspend().catch(() => {});
      }
    }
    run.plays++;
    save();
    if (Date.now() - reported > 5000) { reported = Date.now(); await report(false); }
  }
  run.last = null;
  save();
  await report(true);
})();
return "ready " + run.loads.length;
)JS";

// The page's drawing, timed on a long list: the Samples list scrolled a
// frame at a time down and up (each frame's time from the one before), then
// rows clicked one after another (the time from the click to the frame that
// shows the row in the inspector). Like kPage it waits for one real press,
// and reports in the same note.
inline const char* kPaint = R"JS(
const NAMES = NAMES_, ROUNDS = ROUNDS_, CLICKS = CLICKS_;
HELPERS_
const KEY = "paint.run";
const run = JSON.parse(localStorage.getItem(KEY) ?? "null") ?? { plays: 0, loads: [], stalls: [], wrong: [], deaths: [] };
if (run.loads.length > 0 && run.last) run.deaths.push(run.last);
run.loads.push(run.plays);
run.last = { step: "loaded" };
run.frames = [];
run.switches = [];
localStorage.setItem(KEY, JSON.stringify(run));
const report = (done) => bridge.invoke("note_set", { kind: "project", key: "/previews/run", body: JSON.stringify({ ...run, done, ua: navigator.userAgent }) });
const sections = await until("sections", () => document.querySelector('[aria-label="Sections"]'), 60000);
[...sections.querySelectorAll("button")].find((b) => /^Samples/.test(b.textContent.trim())).click();
(await until("the All scope", () => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "All"), 60000)).click();
const rows = () => [...document.querySelectorAll('[role="row"][data-row-id]')];
await until("the rows", () => rows().length > 10, 60000);
const grid = document.querySelector('[role="grid"]');
const inspector = () => document.querySelector('aside[aria-label="Inspector"]')?.innerText ?? "";
(async () => {
  await new Promise((r) => document.addEventListener("pointerdown", (e) => e.isTrusted && r(), { capture: true }));
  await sleep(500);
  for (let r = 0; r < ROUNDS; r++) {
    for (const step of [48, -48]) {
      let last = await frame();
      for (let f = 0; f < 120; f++) {
        grid.scrollTop += step;
        const t = await frame();
        run.frames.push(t - last);
        last = t;
      }
    }
  }
  const box = grid.getBoundingClientRect();
  for (let i = 0; i < CLICKS; i++) {
    const shown = rows().filter((r) => {
      const b = r.getBoundingClientRect();
      return b.top > box.top + 40 && b.bottom < box.bottom && r.getAttribute("aria-selected") !== "true";
    });
    const row = shown[(i * 7) % shown.length];
    const name = NAMES.find((n) => row.textContent.includes(n));
    const t0 = performance.now();
    row.click();
    let seen = false;
    while (!seen && performance.now() - t0 < 5000) {
      await frame();
      seen = inspector().includes(name);
    }
    if (seen) run.switches.push(performance.now() - t0);
    else run.stalls.push({ i, name });
    run.plays++;
    await sleep(300);
  }
  run.last = null;
  localStorage.setItem(KEY, JSON.stringify(run));
  await report(true);
})();
return "ready " + run.loads.length;
)JS";

// Shell text that starts a sound server of the session's own, as a desktop
// has one: PulseAudio with a null sink, its socket under $HOME/run, its
// process in $spid (empty when PulseAudio is not installed).
inline const char* kSoundServer =
    "spid=\n"
    "if command -v pulseaudio >/dev/null; then\n"
    "  export XDG_RUNTIME_DIR=\"$HOME/run\"; mkdir -p -m 700 \"$XDG_RUNTIME_DIR\"\n"
    "  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit -L module-null-sink "
    "-L module-native-protocol-unix >/dev/null 2>&1 & spid=$!\n"
    "  i=0; while [ $i -lt 200 ] && [ ! -S \"$XDG_RUNTIME_DIR/pulse/native\" ]; do sleep 0.05; i=$((i+1)); done\n"
    "fi\n";

struct Counts {
  std::string path;
  int plays = 0;
  int deaths = 0;          // ends of the page's process the crash log holds, hangs not counted
  int hangs = 0;           // pages whose script stood still for a minute, ended from outside
  int reloads = 0;         // pages the script started again on
  bool done = false;       // the script reached its target
  int stalls = 0;          // sounds that neither played, nor ended, nor erred in 20 s
  int wrong = 0;           // a playable sound said it cannot, or the reverse
  std::string detail;      // the page's own record, for a failure's message
  std::string route;       // the route's connections at each stall
  std::string threads;     // the page process's threads at the end, "count name" a line
  double seconds = 0;
};

inline std::string json_list(const std::vector<std::string>& v) {
  common::json::Value a = common::json::Value::array();
  for (const auto& s : v) a.push_back(s);
  return common::json::write_lossy(a);
}

inline std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// How the page's process draws, set through WebKit's own variables in the
// program's environment (which the program leaves as they are): "" as the
// program chooses; "gpu" Skia on the GL renderer with its painting threads
// (WebKit's default); "gpu-main" the same with no painting threads (the
// tiles drawn on the page's main thread); "cpu" Skia on the processor, the
// compositor still on GL; "none" no compositing at all (what the
// hardware-acceleration policy "never" does).
inline std::vector<std::string> drawing_env(const std::string& drawing) {
  if (drawing == "gpu") return {"WEBKIT_SKIA_ENABLE_CPU_RENDERING=0"};
  if (drawing == "gpu-main") return {"WEBKIT_SKIA_ENABLE_CPU_RENDERING=0", "WEBKIT_SKIA_GPU_PAINTING_THREADS=0"};
  if (drawing == "cpu") return {"WEBKIT_SKIA_ENABLE_CPU_RENDERING=1"};
  if (drawing == "none") return {"WEBKIT_DISABLE_COMPOSITING_MODE=1"};
  return {};
}

inline bool known_drawing(const std::string& drawing) {
  return drawing.empty() || drawing == "gpu" || drawing == "gpu-main" || drawing == "cpu" || drawing == "none";
}

struct Options {
  std::string path = "shipped";  // the page's player (see kPage)
  std::string mode = "walk";     // "walk", "presses" (see kPage) or "paint" (see kPaint)
  std::string drawing;           // see drawing_env
  int plays = 2000;              // plays or presses; the clicks of "paint"
  int limit_s = 3600;            // the session is stopped then, whatever it reached
  int rest_every = 0;            // a walk rests rest_ms after every rest_every plays (none when 0)
  int rest_ms = 65'000;
  int rounds = 4;                // "paint": scrolls down and up
  int rows = 2000;               // "paint": rows of the list
};

// One session of the page's script in the real window.
inline Counts run(const std::filesystem::path& program, const Options& o) {
  TempDir home;
  Counts c;
  c.path = o.path;
  std::string page;
  if (o.mode == "paint") {
    // One short sound under many names, linked rather than copied.
    namespace fx = testing_support::audio;
    home.write("Sounds/paint-0000.wav", fx::wav16(fx::sine(660, 0.3, 44100, 2), 44100, 2));
    std::vector<std::string> names{"paint-0000.wav"};
    char name[32];
    for (int i = 1; i < o.rows; ++i) {
      std::snprintf(name, sizeof name, "paint-%04d.wav", i);
      std::filesystem::create_hard_link(home / "Sounds/paint-0000.wav", home / "Sounds" / name);
      names.emplace_back(name);
    }
    if (!library_of(home, names)) return c;
    page = kPaint;
    const auto put = [&](const std::string& key, const std::string& value) { page.replace(page.find(key), key.size(), value); };
    put("NAMES_", json_list(names));
    put("HELPERS_", kPageHelpers);
    put("ROUNDS_", std::to_string(o.rounds));
    put("CLICKS_", std::to_string(o.plays));
  } else {
    const auto folder = producers_folder(home);
    if (!library_of(home, folder.names)) return c;
    page = kPage;
    const auto put = [&](const std::string& key, const std::string& value) { page.replace(page.find(key), key.size(), value); };
    put("HELPERS_", kPageHelpers);
    put("PATH_", common::json::write_lossy(common::json::Value(o.path)));
    put("MODE_", common::json::write_lossy(common::json::Value(o.mode)));
    put("TARGET_", std::to_string(o.plays));
    put("NAMES_", json_list(folder.names));
    put("CANNOT_", json_list(folder.cannot));
    put("REST_EVERY_", std::to_string(o.rest_every));
    put("REST_MS_", std::to_string(o.rest_ms));
    put("SOUND_WATCH_", kSoundWatch);
  }
  home.write("page.js", page);
  // Each new "ready" in the check file is a page that waits for its press.
  const std::string script =
      "Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>\"$HOME/display\" >/dev/null 2>&1 & xpid=$!\n"
      "i=0; while [ $i -lt 600 ] && [ ! -s \"$HOME/display\" ]; do sleep 0.05; i=$((i+1)); done\n"
      "export DISPLAY=:$(cat \"$HOME/display\")\n"
      "openbox >/dev/null 2>&1 & wm=$!\n"
      + std::string(kSoundServer) +
      "\"$1\" >\"$HOME/out\" 2>\"$HOME/err\" & pid=$!\n"
      "db=\"$HOME/Library/Application Support/Quorvelle/library.db\"\n"
      "end=$(( $(date +%s) + $2 )); seen=; n=0; last=; stalled=; still=$(date +%s)\n"
      "while kill -0 $pid 2>/dev/null && [ $(date +%s) -lt $end ]; do\n"
      "  c=$(cat \"$HOME/check.json\" 2>/dev/null)\n"
      "  case \"$c\" in ready*) if [ \"$c\" != \"$seen\" ]; then seen=$c\n"
      "    w=$(xdotool search --sync --onlyvisible --class quorvelle_app | head -n1); xdotool windowactivate --sync $w\n"
      "    xdotool mousemove --window $w 700 160 click 1; fi;; esac\n"
      "  n=$((n+1)); if [ $((n % 5)) = 0 ]; then\n"
      "    body=$(sqlite3 \"$db\" \"SELECT body FROM notes WHERE entity_key = '/previews/run'\" 2>/dev/null)\n"
      "    case \"$body\" in *'\"done\":true'*) break;; esac\n"
      // For a sound that stands still: what the route sent and the page took,
      // connection by connection (bytes acknowledged, bytes still unsent).
      "    st=$(sqlite3 \"$db\" \"SELECT body FROM notes WHERE entity_key = '/previews/stalled'\" 2>/dev/null)\n"
      "    if [ -n \"$st\" ] && [ \"$st\" != \"$stalled\" ]; then stalled=$st\n"
      "      { echo \"stall $st\"; ss -tinpH state established 2>/dev/null | grep -A1 \"pid=$pid,\"; } >>\"$HOME/route.txt\"; fi\n"
      // A page whose script stands still for a minute past its rests (every
      // play is given 20 s at most) has hung: counted, and ended so that the
      // window loads it again.
      "    if [ \"$body\" != \"$last\" ]; then last=$body; still=$(date +%s)\n"
      "    elif [ -n \"$seen\" ] && [ $(( $(date +%s) - still )) -gt $3 ]; then\n"
      "      echo hung >>\"$HOME/hangs\"; still=$(date +%s)\n"
      "      for k in $(pgrep -P $pid); do [ \"$(cat /proc/$k/comm)\" = WebKitWebProces ] && kill -KILL $k; done\n"
      "    fi\n"
      "  fi\n"
      // A page that ended again while it was loaded again is left as it
      // was by the window: nothing more to count in this session.
      "  grep -q 'left as it was' \"$HOME/Library/Logs/com.quorvelle.app/crash.log\" 2>/dev/null && break\n"
      "  sleep 0.2\n"
      "done\n"
      "sqlite3 \"$db\" \"SELECT body FROM notes WHERE entity_key = '/previews/run'\" >\"$HOME/run.json\" 2>/dev/null\n"
      // The page process's threads by name: which way it drew, seen from
      // outside (a compositor thread, GPU or CPU painting workers).
      "for k in $(pgrep -P $pid); do [ \"$(cat /proc/$k/comm)\" = WebKitWebProces ] && cat /proc/$k/task/*/comm; done 2>/dev/null "
      "| sort | uniq -c >\"$HOME/threads\"\n"
      "kill -TERM $pid 2>/dev/null; ( sleep 30; kill -KILL $pid ) 2>/dev/null & guard=$!\n"
      "wait $pid; kill $guard $wm $xpid $spid 2>/dev/null; wait 2>/dev/null\n";
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> args{
       // The session bus's own daemons write to standard output: kept off the caller's.
       std::to_string(o.limit_s + 120), "sh", "-c", "exec \"$@\" >/dev/null", "sh", "dbus-run-session", "--", "env", "HOME=" + home.path().string(),
        "XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string(), "WAYLAND_DISPLAY=",
        "ASAN_OPTIONS=detect_leaks=0", "QUORVELLE_WINDOW_CHECK=" + (home / "check.json").string(),
        "QUORVELLE_WINDOW_SCRIPT=" + (home / "page.js").string()};
  for (auto& e : drawing_env(o.drawing)) args.push_back(std::move(e));
  args.insert(args.end(), {"sh", "-c", script, "sh", program.string(), std::to_string(o.limit_s), std::to_string(60 + o.rest_ms / 1000)});
  const auto r = quorvelle_app_lib::process::run({"timeout", args});
  (void)r;
  c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto crash = read_file(home / "Library/Logs/com.quorvelle.app/crash.log");
  c.hangs = static_cast<int>(count_of(read_file(home / "hangs"), "hung\n"));
  c.deaths = static_cast<int>(count_of(crash, "thread: WebKitWebProcess\n")) - c.hangs;
  c.detail = read_file(home / "run.json");
  c.route = read_file(home / "route.txt");
  c.threads = read_file(home / "threads");
  const auto v = common::json::read_strict(c.detail);
  if (v && v->is_object()) {
    c.plays = v->value("plays", 0);
    c.done = v->value("done", false);
    const auto size = [&](const char* key) {
      const auto a = v->value(key, common::json::Value::array());
      return a.is_array() ? static_cast<int>(a.size()) : 0;
    };
    c.reloads = std::max(0, size("loads") - 1);
    c.stalls = size("stalls");
    c.wrong = size("wrong");
  }
  return c;
}

// One walk of `plays` plays on `path` (see kPage), resting `rest_ms` after
// every `rest_every` plays (none when 0), stopped after `limit_s` seconds
// whatever it reached.
inline Counts run(const std::filesystem::path& program, const std::string& path, int plays, int limit_s, int rest_every = 0,
                  int rest_ms = 65'000) {
  Options o;
  o.path = path;
  o.plays = plays;
  o.limit_s = limit_s;
  o.rest_every = rest_every;
  o.rest_ms = rest_ms;
  return run(program, o);
}

}  // namespace testing_support::window_previews

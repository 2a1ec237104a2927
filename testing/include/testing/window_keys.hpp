#pragma once
// A producer's keys in the real window, timed to the sound at the sink: the
// program's window on a display of its own (Xvfb, openbox, a session bus, a
// PulseAudio null sink), its Samples page holding a library of 5,000 sounds
// laid out as sample packs are, keys pressed through the X server's XTest
// extension, and the null sink's monitor read as it fills. Every sound is one
// of two tones, alternating along the page's order, so the monitor tells the
// sound of the row a key landed on from the one before it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "library/store/library.hpp"
#include "testing/audio.hpp"
#include "testing/temp_dir.hpp"
#include "testing/window_previews.hpp"

#include <SQLiteCpp/Transaction.h>
// Last: Xlib's macros (None, Bool, Status) would reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace testing_support::window_keys {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline bool tools_there() { return window_previews::tools_there() && window_previews::on_path("parec") && window_previews::on_path("pacat"); }

// The two tones: every sound is one, the rows alternate between them in the
// page's order (by file name, as the page breaks ties of unused samples).
inline constexpr double kLowHz = 400, kHighHz = 2400, kSoundSeconds = 0.6;

struct Sound {
  std::filesystem::path path;
  std::string file_name;
};

// 5,000 sounds as a producer's sample folders hold them: packs of vendors
// with their category folders, numbered and keyed names, a few loose
// recordings and bounces; each file one of the layouts pack and production
// tools write (WAV of 16-bit and float samples with their chunks, RF64,
// AIFF with markers, AIFC). Answers them in the page's order.
inline std::vector<Sound> producers_library(const TempDir& home, int count = 5000) {
  namespace fx = testing_support::audio;
  static const char* kVendors[] = {"Loopmasters", "Splice Originals", "Black Octopus", "Cymatics", "Ghosthack", "Sample Magic", "Zenhiser", "Function Loops"};
  static const char* kPacks[] = {"Deep House Essentials", "Lo-Fi Dusty Drums", "Techno Warehouse", "Future Bass Vol 2", "Organic Percussion", "Modular Textures"};
  static const char* kCategories[] = {"Drums/Kicks", "Drums/Snares", "Drums/Hats", "Drums/Percussion", "Loops/Top Loops", "Bass/One Shots", "Synths/Chords", "FX/Risers", "Vocals/Chops"};
  static const char* kKinds[] = {"Kick", "Snare", "Closed Hat", "Perc", "Top Loop", "Bass", "Chord", "Riser", "Vox Chop"};
  static const char* kKeys[] = {"Am", "C", "F#m", "Em", "D", "Gm", "Bb"};
  std::vector<std::string> rel, names;
  for (int i = 0; static_cast<int>(rel.size()) < count; ++i) {
    const int v = i % 8, p = (i / 8) % 6, c = (i / 48) % 9;
    const std::string code = std::string(1, static_cast<char>('A' + v)) + std::string(1, static_cast<char>('A' + p)) + "X";
    std::string name;
    if (i % 50 == 49) {
      name = "Bounce " + std::to_string(i / 50) + (i % 100 == 49 ? " (Freeze).aif" : ".wav");
      rel.push_back("Recordings/Bounces/" + name);
    } else {
      const bool tonal = c >= 5;
      name = code + " " + kKinds[c] + " " + std::to_string(100 + i / 432) + "-" + std::to_string(i % 432) + (tonal ? std::string(" ") + kKeys[i % 7] : "") +
             (c == 4 ? " 124bpm" : "") + (i % 3 == 0 ? ".aif" : ".wav");
      rel.push_back(std::string("Packs/") + kVendors[v] + " - " + kPacks[p] + "/" + kCategories[c] + "/" + name);
    }
    names.push_back(name);
  }
  std::vector<std::size_t> order(rel.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
  const auto low = fx::producer_shapes(fx::sine(kLowHz, kSoundSeconds, 44100));
  const auto high = fx::producer_shapes(fx::sine(kHighHz, kSoundSeconds, 44100));
  std::vector<Sound> out;
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    const auto i = order[rank];
    const bool aiff = names[i].ends_with(".aif");
    // The layouts by extension: every one a decoder here reads.
    std::vector<std::size_t> fits;
    for (std::size_t s = 0; s < low.size(); ++s)
      if (low[s].playable && low[s].name.ends_with(".aif") == aiff) fits.push_back(s);
    const auto& shape = (rank % 2 == 0 ? low : high)[fits[i % fits.size()]];
    out.push_back({home.write("Sounds/" + rel[i], shape.bytes), names[i]});
  }
  return out;
}

// The library as a scan of the sample folder leaves it, every sound a file
// of that folder.
inline bool library_of(const TempDir& home, const std::vector<Sound>& sounds) {
  const auto db = home / "Library/Application Support/Quorvelle/library.db";
  std::filesystem::create_directories(db.parent_path());
  auto lib = library::Library::open(db);
  if (!lib) return false;
  std::filesystem::create_directories(home / "Projects");
  const auto root = (home / "Sounds").string();
  SQLite::Transaction tx(lib->conn());
  SQLite::Statement roots(lib->conn(), "INSERT INTO scan_roots(path, kind) VALUES (?1, ?2)");
  for (const auto& [path, kind] : {std::pair{(home / "Projects").string(), "projects"}, std::pair{root, "samples"}}) {
    roots.bind(1, path);
    roots.bind(2, kind);
    roots.exec();
    roots.reset();
  }
  SQLite::Statement sample(lib->conn(), "INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (?1, ?2, ?3, ?4, 1)");
  SQLite::Statement file(lib->conn(),
                         "INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) VALUES (?1, ?2, ?3, ?4, 1, 1)");
  int id = 1;
  for (const auto& s : sounds) {
    sample.bind(1, id);
    sample.bind(2, "s" + std::to_string(id));
    sample.bind(3, s.file_name);
    sample.bind(4, s.path.string());
    sample.exec();
    sample.reset();
    file.bind(1, id);
    file.bind(2, root);
    file.bind(3, s.path.string());
    file.bind(4, static_cast<std::int64_t>(std::filesystem::file_size(s.path)));
    file.exec();
    file.reset();
    ++id;
  }
  tx.commit();
  return true;
}

// ---- the sink's monitor ----

// A helper program started through `sh -c "exec …"` with one end of a pipe
// as its standard output (`reading`) or input: ended by its own id.
struct Child {
  pid_t pid = -1;
  int fd = -1;
  Child(const std::string& command, bool reading) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, reading ? p[1] : p[0], reading ? 1 : 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const std::string sh = "exec " + command;
    const char* argv[] = {"sh", "-c", sh.c_str(), nullptr};
    if (posix_spawnp(&pid, "sh", &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(reading ? p[1] : p[0]);
    fd = reading ? p[0] : p[1];
  }
  ~Child() { end(); }
  void end() {
    if (fd >= 0) close(fd);
    fd = -1;
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
  bool ok() const { return pid > 0 && fd >= 0; }
};

enum class Heard { silence, low, high };

// The null sink's monitor as parec hands it over, cut into windows of 5 ms,
// each stamped with the time it arrived and told apart by its zero crossings.
class Monitor {
 public:
  static constexpr int kRate = 48000, kWindow = 240;

  explicit Monitor(const std::string& pulse_server)
      : parec_("env PULSE_SERVER=" + pulse_server +
                   " parec -d null.monitor --raw --format=s16le --rate=48000 --channels=1 --latency-msec=2 --process-time-msec=1",
               true) {
    if (parec_.ok()) reader_ = std::thread([this] { read(); });
  }
  ~Monitor() {
    // The read returns once parec has ended.
    if (parec_.pid > 0) kill(parec_.pid, SIGTERM);
    if (reader_.joinable()) reader_.join();
    parec_.end();
  }
  bool ok() const { return parec_.ok(); }

  // The arrival of the last window after `after` that is `what`.
  std::optional<Clock::time_point> last(Heard what, Clock::time_point after) {
    std::lock_guard lock(mutex_);
    for (auto it = windows_.rbegin(); it != windows_.rend() && it->at > after; ++it)
      if (it->heard == what) return it->at;
    return std::nullopt;
  }

  // The arrival of the first sound `what` after `after`, waiting at most `limit`.
  std::optional<Clock::time_point> first(Heard what, Clock::time_point after, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const auto end = Clock::now() + limit;
    std::size_t from = 0;
    for (;;) {
      // Two windows in a row: the edge of the other tone's sound can pass for one of the low tone.
      for (std::size_t i = from; i + 1 < windows_.size(); ++i)
        if (windows_[i].at > after && windows_[i].heard == what && windows_[i + 1].heard == what) return windows_[i].at;
      from = windows_.empty() ? 0 : windows_.size() - 1;
      if (cv_.wait_until(lock, end) == std::cv_status::timeout && Clock::now() >= end) return std::nullopt;
    }
  }
  // What the monitor heard from `after` on, a letter a window (". l h"), for a failure's message.
  std::string trace(Clock::time_point after, std::size_t n = 120) {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& w : windows_)
      if (w.at > after && out.size() < n) out += w.heard == Heard::silence ? '.' : w.heard == Heard::low ? 'l' : 'h';
    return out;
  }
  // The sounds heard from `after` on, as the times they began: a run of at
  // least two windows of one tone after silence or after the other tone.
  std::vector<Clock::time_point> starts(Clock::time_point after) {
    std::lock_guard lock(mutex_);
    std::vector<Clock::time_point> out;
    Heard was = Heard::silence;
    for (std::size_t i = 0; i + 1 < windows_.size(); ++i) {
      const auto h = windows_[i].heard;
      if (h == Heard::silence || h == was || windows_[i + 1].heard != h) continue;
      was = h;
      if (windows_[i].at > after) out.push_back(windows_[i].at);
    }
    return out;
  }
  // Whether any window from `after` to now was `what`.
  bool any(Heard what, Clock::time_point after) {
    std::lock_guard lock(mutex_);
    return std::any_of(windows_.begin(), windows_.end(), [&](const Window& w) { return w.at > after && w.heard == what; });
  }
  // Waits, at most `limit`, for `quiet` of silence; answers whether it came.
  bool silence_for(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        bool loud = false;
        for (auto it = windows_.rbegin(); it != windows_.rend() && it->at > now - quiet; ++it) loud = loud || it->heard != Heard::silence;
        if (!loud && !windows_.empty() && windows_.back().at > now - 20ms) return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  struct Window {
    Clock::time_point at;
    Heard heard;
  };

  void read() {
    std::vector<std::int16_t> buf(kWindow);
    std::size_t have = 0;
    for (;;) {
      const auto n = ::read(parec_.fd, reinterpret_cast<char*>(buf.data()) + have * 2, (kWindow - have) * 2);
      if (n <= 0) break;
      have += static_cast<std::size_t>(n) / 2;  // parec writes whole frames
      if (have < kWindow) continue;
      have = 0;
      int peak = 0, crossings = 0;
      for (int i = 0; i < kWindow; ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(buf[i])));
        if (i > 0 && (buf[i - 1] < 0) != (buf[i] < 0)) ++crossings;
      }
      const Heard h = peak < 600 ? Heard::silence : crossings >= 10 ? Heard::high : Heard::low;
      std::lock_guard lock(mutex_);
      windows_.push_back({Clock::now(), h});
      cv_.notify_all();
    }
  }

  Child parec_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Window> windows_;
};

// The sink's own path, the floor under every figure: a tone written straight
// into the sink by pacat, paced as a player paces its writes, from the write
// to the monitor.
inline std::vector<double> sink_floor(Monitor& m, const std::string& pulse_server, int trials) {
  Child pacat("env PULSE_SERVER=" + pulse_server + " pacat -d null --raw --format=s16le --rate=48000 --channels=1 --latency-msec=10", false);
  std::vector<double> ms;
  if (!pacat.ok()) return ms;
  std::atomic<int> tone{-1};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::vector<std::int16_t> chunk(96);  // 2 ms
    auto next = Clock::now();
    long t = 0;
    while (!done) {
      for (auto& s : chunk) {
        const int hz = tone.load();
        s = hz < 0 ? 0 : static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(t) / 48000));
        ++t;
      }
      if (::write(pacat.fd, chunk.data(), chunk.size() * 2) != static_cast<ssize_t>(chunk.size() * 2)) break;
      next += 2ms;
      std::this_thread::sleep_until(next);
    }
  });
  for (int i = 0; i < trials; ++i) {
    tone = -1;
    if (!m.silence_for(150ms, 3s)) continue;
    const auto t0 = Clock::now();
    tone = i % 2 ? static_cast<int>(kHighHz) : static_cast<int>(kLowHz);
    if (const auto at = m.first(i % 2 ? Heard::high : Heard::low, t0, 2s)) ms.push_back(std::chrono::duration<double, std::milli>(*at - t0).count());
    std::this_thread::sleep_for(300ms);
  }
  done = true;
  writer.join();
  pacat.end();
  return ms;
}

// ---- the session ----

// The page's side: the Samples page, all of it, auto-play set as asked, and
// the first row's place in the window and the names of the first rows in the
// page's order handed back for the keys.
inline const char* kPage = R"JS(
HELPERS_
const AUTOPLAY = AUTOPLAY_;
const navTo = async (name) => {
  const sections = await until("sections", () => document.querySelector('[aria-label="Sections"]'), 60000);
  const b = await until(name, () => [...document.querySelectorAll("nav button, nav a, [aria-label='Sections'] button")].find((b) => b.textContent.trim().startsWith(name)), 20000);
  b.click();
  void sections;
};
if (!AUTOPLAY) {
  await navTo("Settings");
  const label = await until("the auto-play switch", () => [...document.querySelectorAll("label")].find((l) => l.textContent.trim() === "Auto-play samples when browsing with the arrow keys"), 20000);
  const sw = document.getElementById(label.htmlFor);
  if (sw.getAttribute("aria-checked") === "true") sw.click();
  await until("auto-play off", () => sw.getAttribute("aria-checked") === "false", 5000);
}
await navTo("Samples");
(await until("the All scope", () => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "All"), 60000)).click();
const grid = await until("the grid", () => document.querySelector('[role=grid][aria-label="Samples"]'), 60000);
const rows = () => [...grid.querySelectorAll("[data-row-id]")].sort((a, b) => Number(a.getAttribute("aria-rowindex")) - Number(b.getAttribute("aria-rowindex")));
await until("the rows", () => rows().length > 20 && grid.getAttribute("aria-rowcount") === String(COUNT_ + 1), 60000);
// What each key met, and when (the wall clock, in ms) the page began and
// ended its handling: the capture before the page's own handlers, the
// window's bubble after them and the drawing they asked for. Kept as notes.
const seen = [];
const times = [];
const now = () => performance.timeOrigin + performance.now();
document.addEventListener("keydown", (e) => {
  const sel = grid.querySelector("[aria-selected=true]");
  seen.push(e.key + "@" + (document.activeElement?.dataset?.rowId ?? document.activeElement?.tagName) + "/" + (sel?.dataset.rowId ?? "-"));
  times.push([e.key, now(), 0]);
}, { capture: true });
window.addEventListener("keydown", () => {
  const t = times.at(-1);
  if (t) t[2] = now();
});
// A press on a row, likewise: the row it met, and when the page began and
// ended its handling of the press.
const clicks = [];
document.addEventListener("mousedown", (e) => {
  clicks.push([e.target.closest?.("[data-row-id]")?.dataset.rowId ?? "-", now(), 0, e.clientY]);
}, { capture: true });
window.addEventListener("click", () => {
  const t = clicks.at(-1);
  if (t) t[2] = now();
});
let kept = 0;
setInterval(() => {
  if (times.length + clicks.length === kept) return;
  kept = times.length + clicks.length;
  // A note holds a few kilobytes: the first press (where it met the page)
  // and the last hundred.
  window.__QUORVELLE_BRIDGE__.invoke("note_set", { kind: "project", key: "/keys/clicks", body: JSON.stringify(clicks.length > 101 ? [clicks[0], ...clicks.slice(-100)] : clicks) });
  window.__QUORVELLE_BRIDGE__.invoke("note_set", { kind: "project", key: "/keys/seen", body: seen.join(" ") });
  window.__QUORVELLE_BRIDGE__.invoke("note_set", { kind: "project", key: "/keys/times", body: JSON.stringify(times) });
}, 500);
await sleep(500);
const first = rows()[0];
const r = first.querySelector("[role=gridcell]").getBoundingClientRect();
const second = rows()[1].querySelector("[role=gridcell]").getBoundingClientRect();
return JSON.stringify({ x: Math.round(r.left + 20), y: Math.round(r.top + r.height / 2), pitch: second.top - r.top, names: rows().slice(0, 20).map((e) => e.querySelector("[role=gridcell]").textContent.trim()), ua: navigator.userAgent });
)JS";

// The session's shell: the display, the window manager, the sound server and
// the program, until $HOME/stop appears or the limit passes.
inline const char* kSession =
    "Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>\"$HOME/display\" >/dev/null 2>&1 & xpid=$!\n"
    "i=0; while [ $i -lt 600 ] && [ ! -s \"$HOME/display\" ]; do sleep 0.05; i=$((i+1)); done\n"
    "export DISPLAY=:$(cat \"$HOME/display\")\n"
    "openbox >/dev/null 2>&1 & wm=$!\n"
    "SOUND_SERVER_"
    "\"$1\" >\"$HOME/out\" 2>\"$HOME/err\" & pid=$!\n"
    "echo \"$DISPLAY unix:$XDG_RUNTIME_DIR/pulse/native\" >\"$HOME/session\"\n"
    "end=$(( $(date +%s) + $2 ))\n"
    "while kill -0 $pid 2>/dev/null && [ ! -e \"$HOME/stop\" ] && [ $(date +%s) -lt $end ]; do sleep 0.1; done\n"
    "kill -TERM $pid 2>/dev/null; ( sleep 20; kill -KILL $pid ) 2>/dev/null & guard=$!\n"
    "wait $pid; kill $guard $wm $xpid $spid 2>/dev/null; wait 2>/dev/null\n";

struct Figures {
  std::vector<double> floor_ms;      // the sink's own path
  double first_click_ms = -1;        // the session's first sound, from a click on the first row
  std::vector<double> down_ms;       // Down from silence (auto-play), the session's first key first
  std::vector<double> switch_ms;     // Down while the row before sounds (auto-play), the session's first switch first
  double flood_behind_ms = -1;       // from the last of the quick keys to its row's sound
  double flood_page_ms = -1;         // from the last of the quick keys to the page's handling of it
  std::vector<double> handling_ms;   // each key's handling by the page, from its start to its end
  int flood_keys = 0;
  double clicks_behind_ms = -1;      // from the last of the quick clicks to its row's sound
  double clicks_page_ms = -1;        // from the last of the quick clicks to the page's handling of it
  std::vector<double> click_handling_ms;  // each click's handling by the page
  int clicks = 0;
  int clicks_stale = -1;             // rows heard after the last click before its own row's sound
  int clicks_sounded = 0;            // rows heard from the first click to the last one's sound
  std::string clicks_last_met;       // the rows the page's last five presses met, by id ("-": none)
  std::vector<double> space_ms;      // auto-play off: Down, then Space, from the Space
  int missed = 0;                    // keys whose sound never came within 3 s
  std::string error;
  std::string ua;
};

// Presses and lets go of one key through XTest; answers when it was pressed.
inline Clock::time_point press(Display* d, KeySym sym) {
  const KeyCode code = XKeysymToKeycode(d, sym);
  const auto at = Clock::now();
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XFlush(d);
  return at;
}

inline double since(Clock::time_point t0, Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - t0).count(); }

inline bool wait_for_file(const std::filesystem::path& p, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (std::filesystem::exists(p) && std::filesystem::file_size(p) > 0) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// One session of `program` over `count` sounds: with auto-play on, the first
// click, the first key, `trials` switches, `trials` Downs from silence and
// one flood of `flood` keys; with it off, `trials` Down-then-Space.
inline Figures run(const std::filesystem::path& program, bool autoplay, int trials, int flood, int clicks = 0, int count = 5000, int limit_s = 900) {
  namespace fs = std::filesystem;
  Figures f;
  TempDir home;
  const auto sounds = producers_library(home, count);
  if (!library_of(home, sounds)) {
    f.error = "no library";
    return f;
  }
  std::string page = kPage;
  const auto put = [](std::string& text, const std::string& key, const std::string& value) { text.replace(text.find(key), key.size(), value); };
  put(page, "HELPERS_", window_previews::kPageHelpers);
  put(page, "AUTOPLAY_", autoplay ? "true" : "false");
  put(page, "COUNT_", std::to_string(count));
  home.write("page.js", page);
  std::string session = kSession;
  put(session, "SOUND_SERVER_", window_previews::kSoundServer);
  const std::vector<std::string> args = {"timeout", std::to_string(limit_s + 60), "dbus-run-session", "--", "env", "HOME=" + home.path().string(),
                                         "XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string(), "WAYLAND_DISPLAY=",
                                         "ASAN_OPTIONS=detect_leaks=0", "QUORVELLE_WINDOW_CHECK=" + (home / "check.json").string(),
                                         "QUORVELLE_WINDOW_SCRIPT=" + (home / "page.js").string(), "sh", "-c", session, "sh", program.string(),
                                         std::to_string(limit_s)};
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "timeout", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (spawned != 0) {
    f.error = "cannot start the session";
    return f;
  }
  const auto finish = [&] {
    home.write("stop", "stop");
    int status = 0;
    // The session ends within its guard's 20 s; the timeout above bounds it whatever happens.
    for (int i = 0; i < 600 && waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  };
  if (!wait_for_file(home / "session", 60s) || !wait_for_file(home / "check.json", 180s)) {
    f.error = "the window did not come up: " + read_file(home / "err").substr(0, 2000);
    finish();
    return f;
  }
  const auto check = read_file(home / "check.json");
  const auto v = common::json::read_strict(check);
  const auto env = read_file(home / "session");
  const auto display = env.substr(0, env.find(' '));
  auto pulse = env.substr(env.find(' ') + 1);
  while (!pulse.empty() && (pulse.back() == '\n' || pulse.back() == ' ')) pulse.pop_back();
  if (!v || !v->is_object()) {
    f.error = "the page said: " + check.substr(0, 500);
    finish();
    return f;
  }
  f.ua = v->value("ua", std::string());
  // The page's order must be the one the tones follow.
  const auto names = v->value("names", common::json::Value::array());
  for (std::size_t i = 0; i < names.size() && i < sounds.size(); ++i)
    if (names[i].get<std::string>().find(sounds[i].file_name.substr(0, sounds[i].file_name.rfind('.'))) == std::string::npos) {
      f.error = "the page's order is not the tones' order at row " + std::to_string(i) + ": " + names[i].get<std::string>() + " / " + sounds[i].file_name;
      finish();
      return f;
    }
  Display* d = XOpenDisplay(display.c_str());
  Monitor m(pulse);
  if (!d || !m.ok()) {
    f.error = "no display or no monitor";
    if (d) XCloseDisplay(d);
    finish();
    return f;
  }
  const auto tone = [](int row) { return row % 2 == 0 ? Heard::low : Heard::high; };
  const auto db = home / "Library/Application Support/Quorvelle/library.db";
  const auto note = [&](const std::string& key) {
    const auto r = quorvelle_app_lib::process::run_reading({"sqlite3", {db.string(), "SELECT body FROM notes WHERE entity_key = '" + key + "'"}});
    return r && r->success ? r->stdout_text : std::string();
  };
  const auto x = std::to_string(v->value("x", 100)), y = std::to_string(v->value("y", 100));
  std::system(("DISPLAY=" + display + " timeout 30 sh -c 'w=$(xdotool search --sync --onlyvisible --class quorvelle_app | head -n1); xdotool windowactivate --sync $w; "
               "xdotool mousemove --window $w " + x + " " + y + "' >/dev/null 2>&1").c_str());
  std::this_thread::sleep_for(300ms);
  f.floor_ms = sink_floor(m, pulse, trials);
  m.silence_for(200ms, 3s);
  // A real press on a row selects it (and plays it with auto-play on); Home
  // then makes the first row the one the keys start from.
  const auto click_at = Clock::now();
  std::system(("DISPLAY=" + display + " timeout 10 xdotool click 1 >/dev/null 2>&1").c_str());
  int row = 0;
  const auto wait_row = [&](Clock::time_point t0) -> std::optional<double> {
    const auto at = m.first(tone(row), t0, 3s);
    if (!at) {
      ++f.missed;
      return std::nullopt;
    }
    return since(t0, *at);
  };
  if (autoplay) {
    const auto low = m.first(Heard::low, click_at, 3s), high = m.first(Heard::high, click_at, 3s);
    if (low || high) f.first_click_ms = since(click_at, std::min(low.value_or(Clock::time_point::max()), high.value_or(Clock::time_point::max())));
  }
  m.silence_for(250ms, 3s);
  const auto home_at = press(d, XK_Home);
  if (autoplay) {
    // The session's first key from silence, then its first switches: the
    // next row 50 to 200 ms after the row before was heard.
    auto heard = m.first(tone(row), home_at, 3s);
    if (heard) f.down_ms.push_back(since(home_at, *heard));
    else ++f.missed;
    for (int i = 0; i < trials && heard; ++i) {
      std::this_thread::sleep_until(*heard + std::chrono::milliseconds(50 + (i * 37) % 151));
      ++row;
      const auto t0 = press(d, XK_Down);
      heard = m.first(tone(row), t0, 3s);
      if (heard) f.switch_ms.push_back(since(t0, *heard));
      else ++f.missed;
    }
    // Downs from silence.
    for (int i = 0; i < trials; ++i) {
      m.silence_for(250ms, 3s);
      ++row;
      const auto t0 = press(d, XK_Down);
      if (const auto ms = wait_row(t0)) f.down_ms.push_back(*ms);
      if (std::getenv("QUORVELLE_KEYS_TRACE")) std::fprintf(stderr, "down %d: %s\n", row, m.trace(t0 - 100ms).c_str());
    }
    // A flood of keys 30 ms apart, then the time to the last one's sound.
    m.silence_for(250ms, 3s);
    Clock::time_point last{};
    double last_wall = 0;
    for (int i = 0; i < flood; ++i) {
      last_wall = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
      last = press(d, XK_Down);
      ++row;
      std::this_thread::sleep_for(30ms);
    }
    f.flood_keys = flood;
    // While the page is behind, the rows' tones keep alternating at the
    // sink: the last row's sound begins at its tone's first window after the
    // other tone's last one.
    if (m.silence_for(300ms, 60s)) {
      const auto other = m.last(tone(row + 1), last).value_or(last);
      if (const auto at = m.first(tone(row), other, 0ms)) f.flood_behind_ms = since(last, *at);
      else ++f.missed;
    } else {
      ++f.missed;
    }
    // The page's side of the last key, from its notes.
    std::this_thread::sleep_for(1500ms);
    const auto times = common::json::read_strict(note("/keys/times"));
    if (times && times->is_array() && !times->empty() && times->back().is_array()) f.flood_page_ms = times->back()[1].get<double>() - last_wall;
    if (clicks > 0) {
      // A flood of presses 50 ms apart on the first rows, from the top of
      // the page: each one a row after the one before, so each one the other
      // tone, ten rows round, the pointer moved by XTest.
      m.silence_for(250ms, 3s);
      const auto top = press(d, XK_Home);
      if (!m.first(Heard::low, top, 3s)) ++f.missed;
      m.silence_for(250ms, 3s);
      ::Window root_w = 0, child_w = 0;
      int rx = 0, ry = 0, wx = 0, wy = 0;
      unsigned mask = 0;
      XQueryPointer(d, DefaultRootWindow(d), &root_w, &child_w, &rx, &ry, &wx, &wy, &mask);
      const double pitch = v->value("pitch", 28.0);
      // Where the session's first press met the page, against where the
      // pointer was sent: the window's own offset, taken off every press.
      double dy = 0;
      if (const auto first = common::json::read_strict(note("/keys/clicks")); first && first->is_array() && !first->empty() && (*first)[0].is_array() && (*first)[0].size() == 4)
        dy = v->value("y", 100) - (*first)[0][3].get<double>();
      const auto first_click = Clock::now();
      int clicked = 0;
      for (int i = 0; i < clicks; ++i) {
        clicked = 1 + i % 10;
        XTestFakeMotionEvent(d, -1, rx, ry + static_cast<int>(std::lround(dy + clicked * pitch)), CurrentTime);
        last_wall = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
        last = Clock::now();
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XFlush(d);
        std::this_thread::sleep_for(50ms);
      }
      f.clicks = clicks;
      const bool quiet = m.silence_for(300ms, 60s);
      // The page's record of the presses: the row each one met, in order.
      std::this_thread::sleep_for(1500ms);
      const auto pressed = common::json::read_strict(note("/keys/clicks"));
      if (pressed && pressed->is_array() && !pressed->empty()) {
        for (std::size_t i = pressed->size() > 5 ? pressed->size() - 5 : 0; i < pressed->size(); ++i)
          if ((*pressed)[i].is_array() && (*pressed)[i].size() == 4) f.clicks_last_met += (f.clicks_last_met.empty() ? "" : " ") + (*pressed)[i][0].get<std::string>();
        const auto& l = pressed->back();
        // Only a last press that met a row tells the page's side of it, and
        // which row's tone to listen for.
        if (l.is_array() && l.size() == 4 && l[0].get<std::string>() != "-") {
          clicked = std::atoi(l[0].get<std::string>().c_str()) - 1;
          f.clicks_page_ms = l[1].get<double>() - last_wall;
        }
        for (const auto& t : *pressed)
          if (t.is_array() && t.size() == 4 && t[2].get<double>() > 0) f.click_handling_ms.push_back(t[2].get<double>() - t[1].get<double>());
      }
      if (quiet) {
        const auto other = m.last(tone(clicked + 1), last).value_or(last);
        if (const auto at = m.first(tone(clicked), other, 0ms)) {
          f.clicks_behind_ms = since(last, *at);
          const auto heard = m.starts(first_click);
          f.clicks_sounded = static_cast<int>(heard.size());
          f.clicks_stale = static_cast<int>(std::count_if(heard.begin(), heard.end(), [&](Clock::time_point t) { return t > last && t < *at; }));
        } else {
          ++f.missed;
        }
      } else {
        ++f.missed;
      }
    }
  } else {
    for (int i = 0; i < trials; ++i) {
      m.silence_for(250ms, 3s);
      ++row;
      press(d, XK_Down);
      std::this_thread::sleep_for(40ms);
      const auto t0 = press(d, XK_space);
      if (const auto ms = wait_row(t0)) f.space_ms.push_back(*ms);
      if (std::getenv("QUORVELLE_KEYS_TRACE")) std::fprintf(stderr, "space %d: %s\n", row, m.trace(t0 - 100ms).c_str());
      // Space again stops it, so the next Down starts from silence.
      std::this_thread::sleep_for(150ms);
      press(d, XK_space);
    }
  }
  // Each key's handling by the page, from its notes.
  std::this_thread::sleep_for(1000ms);
  if (const auto times = common::json::read_strict(note("/keys/times")); times && times->is_array())
    for (const auto& t : *times)
      if (t.is_array() && t.size() == 3 && t[2].get<double>() > 0) f.handling_ms.push_back(t[2].get<double>() - t[1].get<double>());
  XCloseDisplay(d);
  if (std::getenv("QUORVELLE_KEYS_TRACE")) {
    std::this_thread::sleep_for(1000ms);
    std::fprintf(stderr, "%s\n", note("/keys/seen").c_str());
  }
  finish();
  return f;
}

inline double quantile(std::vector<double> v, double q) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(std::min<double>(static_cast<double>(v.size() - 1), std::floor(q * static_cast<double>(v.size()))))];
}

}  // namespace testing_support::window_keys

// The window's player plays the library's sounds: the real program on a
// display of its own, its Samples page, and each sound's play button pressed
// by the page's own player. WebKitGTK's media player reads no custom scheme,
// so this is what shows that the window hands it an address it loads.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "library/store/library.hpp"
#include "testing/audio.hpp"
#include "testing/temp_dir.hpp"
#include "window_runs.hpp"

namespace {

using testing_support::read_file;
using testing_support::TempDir;
namespace fx = testing_support::audio;
namespace window_runs = serial_test::window_runs;

// An AIFF file of a 440 Hz tone, 16-bit, or an AIFC (named ".aif", as
// such files often are) of 32-bit floats, which WebKit's media player does
// not read and the page asks for as a WAV copy.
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

// The page waits for one real press (media play only after one), then plays
// each sound with its row's button, as the producer does, and keeps what it
// saw in a note: whether the element's time moved while the button offered
// pause, and its errors.
const char* kPage = R"JS(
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
const elements = new Set();
const errors = [];
const play = HTMLMediaElement.prototype.play;
HTMLMediaElement.prototype.play = function () {
  if (!elements.has(this)) {
    elements.add(this);
    this.addEventListener("error", () => errors.push(this.src.replace(/token=[^&]*/, "token=") + " " + this.error?.code));
  }
  return play.call(this);
};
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
        const el = [...elements].find((e) => !e.paused && e.currentTime > 0.3);
        return el && button("Pause " + name) ? { src: el.src.replace(/token=[^&]*/, "token="), time: el.currentTime } : null;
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
  {
    // The library as a scan of a sample folder leaves it: the folder, and
    // each sound as one of its files.
    const auto db = home / "Library/Application Support/Quorvelle/library.db";
    std::filesystem::create_directories(db.parent_path());
    auto lib = library::Library::open(db);
    ASSERT_TRUE(lib);
    std::filesystem::create_directories(home / "Projects");
    lib->conn().exec("INSERT INTO scan_roots(path, kind) VALUES ('" + (home / "Projects").string() + "', 'projects'), ('" +
                     sounds.string() + "', 'samples')");
    int id = 1;
    for (const char* name : {"tone.wav", "tone.aif", "float.aif", "long.wav"}) {
      const auto path = (sounds / name).string();
      lib->conn().exec("INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (" +
                       std::to_string(id) + ", 's" + std::to_string(id) + "', '" + name + "', '" + path + "', 1)");
      lib->conn().exec("INSERT INTO sample_folder_files(sample_id, root_path, path, size, mtime, last_seen) VALUES (" +
                       std::to_string(id) + ", '" + sounds.string() + "', '" + path + "', " +
                       std::to_string(std::filesystem::file_size(path)) + ", 1, 1)");
      ++id;
    }
  }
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
    // Loaded from the loopback route, never the scheme the media player cannot read.
    EXPECT_TRUE(s.value("src", std::string()).starts_with("http://127.0.0.1:")) << *note;
    if (std::string(name) == "float.aif") {
      // Its own format refused, the page plays the program's WAV copy.
      EXPECT_TRUE(s.value("src", std::string()).ends_with("&as=wav")) << *note;
    } else {
      EXPECT_EQ(s.value("errors", common::json::Value()), common::json::Value::array()) << *note;
    }
  }
  // The route's token is written to no log.
  const auto log = read_file(home / "Library/Logs/com.quorvelle.app/quorvelle.log");
  EXPECT_EQ(log.find("token="), std::string::npos) << log;
}

}  // namespace

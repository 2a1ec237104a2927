// Interrupt and terminate end the real program through its orderly quit, in
// the serve mode and in the window: "quit" in the app log, the clean-exit
// marker, and the library's log folded into the library file.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "library/playlists/playlists.hpp"
#include "library/store/library.hpp"
#include "program.hpp"
#include "window_runs.hpp"
#include "quorvelle_app_lib/process.hpp"
#include "testing/audio.hpp"
#include "testing/temp_dir.hpp"
#include "testing/test_drive.hpp"
#include "testing/window_previews.hpp"

namespace {

using namespace quorvelle_app_lib;
using testing_support::read_file;
using testing_support::TempDir;

using serial_test::on_path;
using serial_test::program;
namespace window_runs = serial_test::window_runs;

// When the signal is sent: once the program answers (its address printed)
// or its window is up, or as early as it can be told from a kill: as soon as
// the process catches the signal at all, long before it is ready.
enum class When { Ready, Early };

// Starts the program, waits for `when`, runs `before` (shell text, with the
// program's id in $pid), sends `signal` and reports how the program ended
// ("caught nothing" when it never caught the signal).
std::string run_and_signal(const TempDir& home, const std::string& signal, bool window, When when = When::Ready,
                           const std::string& before = "", const std::vector<std::string>& env = {},
                           const std::filesystem::path& exe = program()) {
  const auto log = home / "Library/Logs/com.quorvelle.app/quorvelle.log";
  const auto status = home / "status";
  // The program is started by the script, so the signal reaches it and not
  // a wrapper; its end is read with `wait`. The window says nothing when it
  // is up, so a second after its log begins stands for that. Early, the mask
  // of caught signals in /proc tells when INT (bit 2) and TERM (bit 15) are.
  // Only once the program runs: the shell's own child catches them too
  // until it becomes the program.
  const std::string caught_fn =
      "prog=$(readlink -f \"$1\")\n"
      "caught() {\n"
      "  [ \"$(readlink /proc/$pid/exe)\" = \"$prog\" ] || return 1\n"
      "  c=$(sed -n 's/^SigCgt:[[:space:]]*//p' /proc/$pid/status 2>/dev/null); c=${c#????????}\n"
      "  [ -n \"$c\" ] && [ $(( 0x$c & 0x4002 )) -eq $(( 0x4002 )) ]\n"
      "}\n";
  const std::string caught = "caught";
  const std::string ready = when == When::Early ? caught
                            : window            ? "grep -q 'library:' \"$2\""
                                                : "grep -q 'token=' \"$HOME/out\"";
  const std::string script =
      caught_fn +
      "\"$1\" " + std::string(window ? "" : "--serve") + " >\"$HOME/out\" 2>\"$HOME/err\" & pid=$!\n"
      "i=0; while [ $i -lt 1200 ] && ! " + ready + " 2>/dev/null; do sleep 0.05; i=$((i+1)); done\n" +
      (when == When::Early ? "if ! " + caught + "; then echo 'caught nothing' >\"$3\"; kill -KILL $pid; exit; fi\n"
       : window            ? "sleep 1\n"
                           : "") +
      before + "\n"
      "date +%s%N >\"$HOME/signalled\"\n"
      "kill -" + signal + " $pid\n"
      "wait $pid; echo $? >\"$3\"\n"
      "date +%s%N >\"$HOME/ended\"\n";
  std::vector<std::string> args = {"env",
                                   "HOME=" + home.path().string(),
                                   "XDG_DATA_HOME=" + (home / "data").string(),
                                   "XDG_CACHE_HOME=" + (home / "cache").string(),
                                   "DBUS_SESSION_BUS_ADDRESS=disabled:",
                                   "WAYLAND_DISPLAY=",
                                   "ASAN_OPTIONS=detect_leaks=0"};
  args.insert(args.end(), env.begin(), env.end());
  args.insert(args.end(), {"sh", "-c", script, "sh", exe.string(), log.string(), status.string()});
  if (window) args.insert(args.begin(), {"xvfb-run", "-a"});
  else args.insert(args.begin(), {"env", "DISPLAY="});
  const auto r = process::run({"timeout", [&] {
                                 std::vector<std::string> all = {"120"};
                                 all.insert(all.end(), args.begin(), args.end());
                                 return all;
                               }()});
  EXPECT_TRUE(r.has_value());
  return read_file(status);
}

TEST(Quit, StopSignalsEndTheProgramThroughItsQuit) {
  ASSERT_TRUE(std::filesystem::exists(program()));
  struct Case {
    const char* signal;
    bool window;
    When when = When::Ready;
  };
  // A hang-up (the terminal closed) is a quit as well.
  for (const Case& c : {Case{"TERM", false}, Case{"INT", false}, Case{"HUP", false}, Case{"TERM", true},
                        Case{"HUP", true}, Case{"TERM", false, When::Early}, Case{"INT", false, When::Early},
                        Case{"TERM", true, When::Early}}) {
    SCOPED_TRACE(std::string(c.signal) + (c.window ? " in the window" : " in the serve mode") +
                 (c.when == When::Early ? " at start" : ""));
    if (c.window && !on_path("xvfb-run")) continue;
    TempDir home;
    EXPECT_EQ(run_and_signal(home, c.signal, c.window, c.when), "0\n") << read_file(home / "err");
    const auto logs = home / "Library/Logs/com.quorvelle.app";
    EXPECT_NE(read_file(logs / "quorvelle.log").find(" quit\n"), std::string::npos) << read_file(logs / "quorvelle.log");
    EXPECT_TRUE(std::filesystem::exists(logs / "clean-exit"));
    // Whatever the library wrote is in its file; its log is gone or holds no
    // page (at most its 32-byte header), also in the window, whose page may
    // still have calls under way when the quit begins.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
      if (entry.path().string().ends_with(".db-wal")) {
        EXPECT_LE(entry.file_size(), 32u) << entry.path();
      }
    }
  }
}

// The workers are never joined: one may still be at work when the quit has
// done its own. Held inside its first library open (the held program lets it
// go on only once the process runs its exit handlers, where the destructors
// of static objects run), the bounce watcher is left as a kill would leave
// it: the program ends in order, and nothing it could still reach is freed
// under it.
TEST(Quit, AWorkerStillInItsLibraryOpenMeetsNothingFreedAtTheEnd) {
  const auto held = program().parent_path() / "quorvelle_app_held";
  ASSERT_TRUE(std::filesystem::exists(held));
  const std::string parked =
      "i=0; while [ $i -lt 1200 ] && ! grep -q '^held:' \"$HOME/err\" 2>/dev/null; do sleep 0.05; i=$((i+1)); done";
  for (const bool window : {false, true}) {
    SCOPED_TRACE(window ? "in the window" : "in the serve mode");
    if (window && !on_path("xvfb-run")) continue;
    TempDir home;
    EXPECT_EQ(run_and_signal(home, "TERM", window, When::Ready, parked, {}, held), "0\n") << read_file(home / "err");
    const auto err = read_file(home / "err");
    EXPECT_NE(err.find("held: the bounce watcher is parked in its first library open"), std::string::npos) << err;
    EXPECT_EQ(err.find("AddressSanitizer"), std::string::npos) << err;
    const auto logs = home / "Library/Logs/com.quorvelle.app";
    EXPECT_NE(read_file(logs / "quorvelle.log").find(" quit\n"), std::string::npos) << read_file(logs / "quorvelle.log");
    EXPECT_TRUE(std::filesystem::exists(logs / "clean-exit"));
  }
}

// A stop signal while searches of a pasted megabyte of text are under way
// still ends the program through its quit, at once: a search reads no more
// than its limits and stops at the quit.
TEST(Quit, AStopSignalDuringLongSearchesEndsTheProgram) {
  ASSERT_TRUE(std::filesystem::exists(program()));
  if (!on_path("curl")) GTEST_SKIP() << "curl is not installed";
  TempDir home;
  std::string text = "kick";
  while (text.size() < 1'000'000) text += " ab";
  home.write("search.json", R"({"text":")" + text + R"(","perGroup":50})");
  const std::string searches =
      "url=$(grep -o 'http://[^ ]*' \"$HOME/out\" | head -n1); origin=${url%%/?token=*}; token=${url##*token=}\n"
      "for n in 1 2 3 4 5 6; do curl -s -o /dev/null -X POST -H \"Authorization: Bearer $token\" -H "
      "'Content-Type: application/json' --data-binary @\"$HOME/search.json\" \"$origin/ipc/search_cmd\" & done\n"
      "sleep 1";
  EXPECT_EQ(run_and_signal(home, "TERM", false, When::Ready, searches), "0\n") << read_file(home / "err");
  const auto logs = home / "Library/Logs/com.quorvelle.app";
  EXPECT_NE(read_file(logs / "quorvelle.log").find(" quit\n"), std::string::npos) << read_file(logs / "quorvelle.log");
}

// A drive that stops answering for good, under the rows of a sample playlist
// that no set uses or under the playlist's folder of copies: the playlist's
// page still answers, with the presences and copies the library knew, while
// the program looks at those files; and a stop signal then ends the program
// through its quit, the drive hung all the while.
TEST(Quit, AHungDriveUnderAListedPlaylistHoldsNeitherThePageNorTheQuit) {
  const auto held = program().parent_path() / "quorvelle_app_held";
  ASSERT_TRUE(std::filesystem::exists(held));
  if (!on_path("curl")) GTEST_SKIP() << "curl is not installed";
  struct Case {
    const char* hangs;
    bool copies;  // the folder of copies hangs; the rows' files are there and copied
  };
  for (const Case c : {Case{"the rows' drive", false}, Case{"the folder of copies", true}}) {
    SCOPED_TRACE(c.hangs);
    TempDir home;
    const auto drive = home / "Drive";
    const auto root = home / "Music/Quorvelle/Playlists";
    std::int64_t playlist = 0;
    {
      const auto db = home / "Library/Application Support/Quorvelle/library.db";
      std::filesystem::create_directories(db.parent_path());
      auto lib = library::Library::open(db);
      ASSERT_TRUE(lib) << lib.error().to_string();
      std::vector<std::int64_t> ids;
      for (int n = 1; n <= 4; ++n) {
        const auto file = drive / ("Pack " + std::to_string(n)) / "hit.wav";
        if (c.copies) home.write(std::filesystem::relative(file, home.path()).string(),
                                 std::string("RIFF\0\0\0\0WAVE", 12) + std::to_string(n));
        SQLite::Statement ins(lib->conn(), "INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) "
                                           "VALUES (?1, ?2, 'hit.wav', ?3, 1)");
        ins.bind(1, n);
        ins.bind(2, "h" + std::to_string(n));
        ins.bind(3, file.string());
        ins.exec();
        ids.push_back(n);
      }
      const auto created = library::playlists::create_playlist(*lib, library::playlists::PlaylistKind::sample, "Away");
      ASSERT_TRUE(created);
      playlist = created->id;
      ASSERT_TRUE(library::playlists::add_items(*lib, playlist, ids));
      if (c.copies) {
        const std::atomic<bool> never{false};
        const auto copied = library::playlists::sync_playlist(*lib, playlist, root, never);
        ASSERT_TRUE(copied) << copied.error().message();
        ASSERT_EQ(copied->copied, 4u);
      }
    }
    const auto hung = c.copies ? root / "Away" : drive;
    home.write("page.json", "{\"id\":" + std::to_string(playlist) + ",\"limit\":50,\"offset\":0}");
    const std::string list =
        "url=$(grep -o 'http://[^ ]*' \"$HOME/out\" | head -n1); origin=${url%%/?token=*}; token=${url##*token=}\n"
        "curl -s -m 60 -o \"$HOME/page\" -w '%{http_code}' -X POST -H \"Authorization: Bearer $token\" -H "
        "'Content-Type: application/json' --data-binary @\"$HOME/page.json\" \"$origin/ipc/playlist_items\" "
        ">\"$HOME/code\"\n"
        "i=0; while [ $i -lt 1200 ] && ! grep -q '^hung:' \"$HOME/err\" 2>/dev/null; do sleep 0.05; i=$((i+1)); done";
    EXPECT_EQ(run_and_signal(home, "TERM", false, When::Ready, list, {"QUORVELLE_HELD_HANG=" + hung.string()}, held),
              "0\n")
        << read_file(home / "err");
    EXPECT_EQ(read_file(home / "code"), "200");
    const auto page = read_file(home / "page");
    EXPECT_NE(page.find("\"source_exists\":true"), std::string::npos) << page;
    EXPECT_EQ(page.find("\"source_exists\":false"), std::string::npos) << page;
    if (c.copies) {
      EXPECT_NE(page.find("\"copy_status\":\"copied\""), std::string::npos) << page;
      EXPECT_EQ(page.find("\"copy_status\":\"pending\""), std::string::npos) << page;
    }
    EXPECT_NE(read_file(home / "err").find("hung: a lookup of " + hung.string()), std::string::npos)
        << read_file(home / "err");
    const auto logs = home / "Library/Logs/com.quorvelle.app";
    EXPECT_NE(read_file(logs / "quorvelle.log").find(" quit\n"), std::string::npos)
        << read_file(logs / "quorvelle.log");
  }
}

// Milliseconds from the stop signal to the program's end, as the script saw them.
long long stop_ms(const TempDir& home) {
  const auto at = [&](const char* name) { return std::stoll("0" + read_file(home / name)) / 1'000'000; };
  return at("ended") - at("signalled");
}

// A browser tab keeps its connection open between requests; the quit does not
// wait for that connection's keep-alive to run out.
TEST(Quit, AKeptAliveConnectionDoesNotHoldTheQuit) {
  ASSERT_TRUE(std::filesystem::exists(program()));
  if (!on_path("bash")) GTEST_SKIP() << "bash is not installed";
  TempDir home;
  const std::string hold =
      "url=$(grep -o 'http://[^ ]*' \"$HOME/out\" | head -n1); hostport=${url#http://}; hostport=${hostport%%/*}\n"
      "token=${url##*token=}; port=${hostport##*:}\n"
      "bash -c 'exec 3<>/dev/tcp/127.0.0.1/'$port'; printf \"GET / HTTP/1.1\\r\\nHost: '$hostport'\\r\\n"
      "Authorization: Bearer '$token'\\r\\nConnection: keep-alive\\r\\n\\r\\n\" >&3; head -c 1 <&3 >\"$HOME/answered\"; "
      "exec cat <&3 >/dev/null' <&- >/dev/null 2>&1 &\n"
      "i=0; while [ $i -lt 200 ] && [ ! -s \"$HOME/answered\" ]; do sleep 0.05; i=$((i+1)); done; sleep 0.3";
  EXPECT_EQ(run_and_signal(home, "TERM", false, When::Ready, hold), "0\n") << read_file(home / "err");
  EXPECT_EQ(read_file(home / "answered"), "H");
  // That the kept connection does not hold the quit is shown without a
  // clock by ServeMode.AKeptConnectionDoesNotHoldTheQuit, with a keep-alive
  // no quit could wait out; a bound here would race a busy machine's quit.
}

// The quit's waits on the page, raised far above what a page on a busy
// machine needs, so that a test of the hand-shake shows that the quit waits
// for the page's answer and never races the machine's speed. The defaults
// are held by Quit.APageThatNeverAnswersIsQuitAfterItsWait.
const std::string kPatientQuit = "QUORVELLE_WINDOW_QUIT_WAIT_MS=60000";

// In the window, the quit first asks the page to save what it has pending and
// waits for it: a page that saves a note only when asked still has it stored.
TEST(Quit, TheWindowsPageSavesItsPendingWritesBeforeTheQuit) {
  if (!on_path("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  ASSERT_TRUE(std::filesystem::exists(program()));
  TempDir home;
  home.write("page.js", R"(
const bridge = window.__QUORVELLE_BRIDGE__;
await bridge.listen("quorvelle:before-quit", () => {
  bridge.invoke("note_set", { kind: "project", key: "/m/Window Song", body: "typed at the quit" })
    .then(() => bridge.window("readyToQuit"));
});
return "listening";
)");
  const std::string wait_for_page =
      "i=0; while [ $i -lt 1200 ] && ! grep -q listening \"$HOME/check.json\" 2>/dev/null; do sleep 0.05; i=$((i+1)); done";
  EXPECT_EQ(run_and_signal(home, "TERM", true, When::Ready, wait_for_page,
                           {"QUORVELLE_WINDOW_CHECK=" + (home / "check.json").string(),
                            "QUORVELLE_WINDOW_SCRIPT=" + (home / "page.js").string(), kPatientQuit}),
            "0\n")
      << read_file(home / "err");
  EXPECT_NE(read_file(home / "check.json").find("listening"), std::string::npos);
  std::optional<std::filesystem::path> db;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
    if (entry.path().filename() == "library.db") db = entry.path();
  ASSERT_TRUE(db);
  auto lib = library::Library::open(*db);
  ASSERT_TRUE(lib);
  SQLite::Statement s(lib->conn(), "SELECT body FROM notes WHERE entity_key = '/m/Window Song'");
  ASSERT_TRUE(s.executeStep()) << "the note asked for at the quit was not stored";
  EXPECT_EQ(s.getColumn(0).getString(), "typed at the quit");
}



// Ctrl+Q pressed the moment the last key is typed: the page saves at the quit
// the keys it was handed, and every key typed before the quit is among them.
TEST(Quit, KeysTypedJustBeforeTheQuitKeyAreKept) {
  if (!window_runs::tools_there()) GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed";
  if (!on_path("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
  ASSERT_TRUE(std::filesystem::exists(program()));
  // The page keeps every key it is handed, in order, whichever of its
  // elements has the focus: the interface moves the focus itself while it
  // starts, so what lands in one field would depend on when the keys came.
  const std::string page = R"(
const bridge = window.__QUORVELLE_BRIDGE__;
let typed = "";
window.addEventListener("keydown", (e) => { if (!e.ctrlKey && e.key.length === 1) typed += e.key; }, true);
// The view tells the page that it has the focus apart from the keys, so the
// keys are typed only once the page says it has it.
let told = false;
const tell = () => {
  if (told || !document.hasFocus()) return;
  told = true;
  bridge.invoke("note_set", { kind: "project", key: "/m/Focused", body: "yes" });
};
window.addEventListener("focus", tell);
setInterval(tell, 50);
await bridge.listen("quorvelle:before-quit", () => {
  bridge.invoke("note_set", { kind: "project", key: "/m/Typed", body: typed })
    .then(() => bridge.window("readyToQuit"));
});
return "ready";
)";
  const std::string focused =
      "db=\"$HOME/Library/Application Support/Quorvelle/library.db\"; i=0; while [ $i -lt 1200 ] && "
      "[ \"$(sqlite3 \"$db\" \"SELECT count(*) FROM notes WHERE entity_key = '/m/Focused'\" 2>/dev/null)\" != 1 ]; "
      "do sleep 0.05; i=$((i+1)); done; ";
  const std::string typed = "the last words typed before quitting";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TempDir home;
    EXPECT_EQ(window_runs::run(home, page,
                               "sleep 1; w=$(xdotool search --sync --onlyvisible --class quorvelle_app | head -n1); "
                               "xdotool windowactivate --sync $w; " + focused + "xdotool type --delay 1 '" + typed + "'; xdotool key ctrl+q",
                               {kPatientQuit}),
              "0\n")
        << read_file(home / "err");
    EXPECT_EQ(window_runs::note(home, "/m/Typed"), typed) << read_file(home / "err");
    EXPECT_TRUE(window_runs::clean_quit(home));
  }
}

// The quit's own limits, with the program's defaults: a page that is asked
// to save at the quit and never answers is given up on once the page's wait
// has passed, and a page that also keeps the quit's key once the key's wait
// has passed as well. The program then quits in order. Only the lower bound
// is measured, as a busy machine makes the wait longer, never shorter; the
// waits' values are held by QuitWaits.RaisedOnlyForATestScript.
TEST(Quit, APageThatNeverAnswersIsQuitAfterItsWait) {
  if (!window_runs::tools_there()) GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed";
  ASSERT_TRUE(std::filesystem::exists(program()));
  const std::string page = R"(
const bridge = window.__QUORVELLE_BRIDGE__;
window.addEventListener("keydown", (e) => { if (e.ctrlKey && e.key === "q") e.preventDefault(); }, true);
// Called after the interface's own answer has begun, this listener hangs the
// page, so that the answer never gets sent.
bridge.listen("quorvelle:before-quit", () => { for (;;) {} });
return "ready";
)";
  const long long page_wait = 1500, key_wait = 1000;
  struct Case {
    const char* what;
    std::string quit;
    long long at_least_ms;
  };
  const Case cases[] = {
      {"a stop signal", "date +%s%N >\"$HOME/signalled\"; kill -TERM $pid", page_wait},
      {"the quit's key, which the page keeps",
       "sleep 1; w=$(xdotool search --sync --onlyvisible --class quorvelle_app | head -n1); "
       "xdotool windowactivate --sync $w; date +%s%N >\"$HOME/signalled\"; xdotool key ctrl+q",
       key_wait + page_wait},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    EXPECT_EQ(window_runs::run(home, page, c.quit), "0\n") << read_file(home / "err");
    EXPECT_TRUE(window_runs::clean_quit(home)) << read_file(home / "err");
    EXPECT_GE(stop_ms(home), c.at_least_ms);
  }
}

// The window's own player on a sound server that stops answering, as a hung
// or starved one does (stopped with SIGSTOP): mid-sound, or before the first
// sound and while the player is reaching it. A stop signal or the quit's key
// still ends the program in order while the server stays stopped; the test
// gives it ten seconds before it lets the server go on, so a quit held by the
// server shows as "held" rather than as a hang.
TEST(Quit, ASoundServerThatStopsAnsweringHoldsNoQuit) {
  if (!window_runs::tools_there()) GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed";
  if (!on_path("pulseaudio")) GTEST_SKIP() << "PulseAudio is not installed";
  ASSERT_TRUE(std::filesystem::exists(program()));
  // The page plays the library's one sound through the program's player, at
  // once (and answers once its time has moved on) or three seconds on.
  const auto page = [](bool at_once) {
    return std::string(R"(
const bridge = window.__QUORVELLE_BRIDGE__;
const play = () => bridge.invoke("preview_play", { play: 1, scheme: "quorvelle-audio", key: "1", position: 0 });
)") + (at_once ? R"(
const heard = new Promise((r) => bridge.listen("quorvelle:preview", (e) => e.kind === "time" && e.time > 0.2 && r()));
await play();
const got = await Promise.race([heard.then(() => "heard"), new Promise((r) => setTimeout(() => r("silent"), 20000))]);
await bridge.invoke("note_set", { kind: "project", key: "/q/Heard", body: got });
)"
                   : R"(
setTimeout(play, 3000);
)") + R"(return "ready";
)";
  };
  const std::string stop_server = "kill -STOP $spid\n";
  const std::string then_wait =
      "\ni=0; while [ $i -lt 200 ] && kill -0 $pid 2>/dev/null; do sleep 0.05; i=$((i+1)); done\n"
      "kill -0 $pid 2>/dev/null && echo held >\"$HOME/held\"\n"
      "kill -CONT $spid\n";
  const std::string term = "date +%s%N >\"$HOME/signalled\"; kill -TERM $pid";
  const std::string key =
      "w=$(xdotool search --sync --onlyvisible --class quorvelle_app | head -n1); "
      "xdotool windowactivate --sync $w; date +%s%N >\"$HOME/signalled\"; xdotool key ctrl+q";
  struct Case {
    const char* what;
    bool at_once;
    std::string body;
  };
  const Case cases[] = {
      {"mid-sound, a stop signal", true, stop_server + term + then_wait},
      {"mid-sound, the quit's key", true, stop_server + key + then_wait},
      {"before the first sound, a stop signal while the player reaches the server", false,
       stop_server + "sleep 3.5\n" + term + then_wait},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    home.write("Sounds/long.wav", testing_support::audio::wav16(testing_support::audio::sine(220, 30.0, 48000), 48000, 1));
    ASSERT_TRUE(testing_support::window_previews::library_of(home, {"long.wav"}));
    EXPECT_EQ(window_runs::run(home, page(c.at_once), c.body), "0\n") << read_file(home / "err");
    EXPECT_FALSE(std::filesystem::exists(home / "held")) << read_file(home / "err");
    EXPECT_TRUE(window_runs::clean_quit(home)) << read_file(home / "err");
    if (c.at_once) EXPECT_EQ(window_runs::note(home, "/q/Heard"), "heard");
  }
}

// The drive of the sound being previewed stops answering, for good: in the
// middle of the sound (its first reads came back, a later one never does), or
// at once (the first lookup of the sound's file never comes back). Once the
// player's own reading of that sound is stuck, a sound from another drive
// (the library's) still plays, a stop still answers, and a stop signal or the quit's key ends
// the program in order, the drive hung all the while. The test gives the quit
// ten seconds before it ends the program itself, so a held quit shows as
// "held" rather than as a hang.
TEST(Quit, APreviewedSoundsHungDriveHoldsNoSoundNoStopAndNoQuit) {
  if (!window_runs::tools_there()) GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed";
  if (!on_path("pulseaudio")) GTEST_SKIP() << "PulseAudio is not installed";
  if (!on_path("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
  const auto held = program().parent_path() / "quorvelle_app_held";
  ASSERT_TRUE(std::filesystem::exists(held));
  // The page plays the hung folder's sound, waits to be told that the
  // player's reading of it is stuck, then plays the healthy one and stops it.
  const auto page = [](bool reads) {
    return std::string(R"(
const bridge = window.__QUORVELLE_BRIDGE__;
const seen = new Set();
await bridge.listen("quorvelle:preview", (e) => seen.add(e.play + ":" + e.kind));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (done, ms) => {
  for (let t = 0; t < ms; t += 50) {
    if (await done()) return true;
    await sleep(50);
  }
  return false;
};
const note = (key, body) => bridge.invoke("note_set", { kind: "project", key, body });
const play = (play, key) => bridge.invoke("preview_play", { play, scheme: "quorvelle-audio", key, position: 0 });
(async () => {
  await play(1, "1");
  await note("/q/First", )") + (reads ? R"((await until(() => seen.has("1:playing"), 20000)) ? "playing" : "silent");)"
                                      : R"("asked");)") + R"(
  const go = await until(async () => (await bridge.invoke("note_get", { kind: "project", key: "/q/Go" })) != null, 60000);
  if (!go) return;
  await play(2, "2");
  await note("/q/Second", (await until(() => seen.has("2:playing"), 20000)) ? "playing" : "silent");
  const stop = bridge.invoke("preview_stop", {}).then(() => "answered");
  await note("/q/Stop", await Promise.race([stop, sleep(20000).then(() => "held")]));
})();
return "ready";
)";
  };
  const std::string db = "db=\"$HOME/Library/Application Support/Quorvelle/library.db\"\n";
  const auto noted = [](const std::string& key) {
    return "i=0; while [ $i -lt 1200 ] && [ \"$(sqlite3 -cmd '.timeout 5000' \"$db\" \"SELECT count(*) FROM notes "
           "WHERE entity_key = '" + key + "'\" 2>/dev/null)\" != 1 ]; do sleep 0.05; i=$((i+1)); done\n";
  };
  // Told only once the player's own reader of the sound is stuck on the drive.
  const std::string stuck =
      "i=0; while [ $i -lt 1200 ] && ! grep -q '^hung:.*(quorvelle-preview-read)$' \"$HOME/err\" 2>/dev/null; "
      "do sleep 0.05; i=$((i+1)); done\n"
      "sqlite3 -cmd '.timeout 5000' \"$db\" \"INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at) "
      "VALUES ('project', '/q/Go', 'go', 0, 0)\"\n";
  const std::string term = "date +%s%N >\"$HOME/signalled\"; kill -TERM $pid";
  const std::string key =
      "w=$(xdotool search --sync --onlyvisible --class quorvelle_app | head -n1); "
      "xdotool windowactivate --sync $w; date +%s%N >\"$HOME/signalled\"; xdotool key ctrl+q";
  const std::string then_wait =
      "\ni=0; while [ $i -lt 200 ] && kill -0 $pid 2>/dev/null; do sleep 0.05; i=$((i+1)); done\n"
      "kill -0 $pid 2>/dev/null && echo held >\"$HOME/held\" && kill -KILL $pid\n";
  struct Case {
    const char* what;
    bool reads;  // the reads hang after the first ones; else the first lookup hangs
    const std::string& quit;
  };
  const Case cases[] = {
      {"reads that hang mid-sound, a stop signal", true, term},
      {"reads that hang mid-sound, the quit's key", true, key},
      {"a lookup that hangs at the first preview, a stop signal", false, term},
      {"a lookup that hangs at the first preview, the quit's key", false, key},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    // Long enough to play on through the whole test; the reads give out
    // about two and a half seconds into the hung one.
    const auto sound = testing_support::audio::wav16(testing_support::audio::sine(220, 30.0, 48000), 48000, 1);
    home.write("Away/long.wav", sound);
    home.write("Sounds/Here/long.wav", sound);
    // The folder that hangs is a drive of its own (a test drive passing a
    // folder through, which the held program's hooks then hang), as a
    // drive that stops answering holds the sounds of that drive alone.
    std::string why;
    auto away_drive = testing_support::TestDrive::mount(home / "Away", home / "Sounds/Away", &why);
    if (!away_drive) GTEST_SKIP() << why;
    ASSERT_TRUE(testing_support::window_previews::library_of(home, {"Away/long.wav", "Here/long.wav"}));
    const auto away = (home / "Sounds/Away").string();
    const std::vector<std::string> env =
        c.reads ? std::vector<std::string>{"QUORVELLE_HELD_READS=" + away, "QUORVELLE_HELD_READS_AFTER=262144"}
                : std::vector<std::string>{"QUORVELLE_HELD_HANG=" + away};
    EXPECT_EQ(window_runs::run(home, page(c.reads), db + noted("/q/First") + stuck + noted("/q/Stop") + c.quit + then_wait,
                               env, false, held),
              "0\n")
        << read_file(home / "err");
    EXPECT_FALSE(std::filesystem::exists(home / "held")) << read_file(home / "err");
    EXPECT_NE(read_file(home / "err").find("(quorvelle-preview-read)"), std::string::npos) << read_file(home / "err");
    if (c.reads) EXPECT_EQ(window_runs::note(home, "/q/First"), "playing");
    EXPECT_EQ(window_runs::note(home, "/q/Second"), "playing") << read_file(home / "err");
    EXPECT_EQ(window_runs::note(home, "/q/Stop"), "answered") << read_file(home / "err");
    EXPECT_TRUE(window_runs::clean_quit(home)) << read_file(home / "err");
    std::cout << c.what << ": the quit took " << stop_ms(home) << " ms\n";
  }
}

// Closing the window the first time says, over the window, that the program
// keeps running and how to bring it back; keeping it hides the window and the
// program runs on. Once said, a close only hides the window. Each look waits
// for what it needs (the notice up and given the keyboard, every window
// gone) for up to 20 s, which only a fault reaches, and then counts.
TEST(Quit, ClosingTheWindowSaysOnceThatTheProgramKeepsRunning) {
  if (!window_runs::tools_there()) GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed";
  ASSERT_TRUE(std::filesystem::exists(program()));
  TempDir home;
  const std::string close =
      "upto() { i=0; while [ $i -lt 400 ] && ! eval \"$1\"; do sleep 0.05; i=$((i+1)); done; }\n"
      "count() { xdotool search --onlyvisible --class quorvelle_app 2>/dev/null | wc -l | tr -d ' '; }\n"
      "w=$(xdotool search --sync --onlyvisible --class quorvelle_app | head -n1)\n"
      "xdotool windowactivate --sync $w; xdotool key alt+F4\n";
  const std::string visible = "count >>\"$HOME/visible\"\n";
  const std::string notice = "upto '[ $(count) = 2 ] && [ \"$(xdotool getactivewindow)\" != $w ]'\n";
  const std::string gone = "upto '[ $(count) = 0 ]'\n";
  // First run: the notice comes up; Return keeps the program running.
  EXPECT_EQ(window_runs::run(home, "return 'ready';",
                             close + notice + visible + "xdotool key Return\n" + gone + visible +
                                 "kill -0 $pid && echo running >\"$HOME/running\"\n"
                                 "kill -TERM $pid"),
            "0\n")
      << read_file(home / "err");
  // The window and the notice over it, then nothing.
  EXPECT_EQ(read_file(home / "visible"), "2\n0\n");
  EXPECT_EQ(read_file(home / "running"), "running\n");
  EXPECT_TRUE(window_runs::clean_quit(home));
  // Second run: the window hides at once, with no notice (one would stay up,
  // waiting for its answer, and keep the count from reaching none).
  std::filesystem::remove(home / "visible");
  std::filesystem::remove(home / "running");
  EXPECT_EQ(window_runs::run(home, "return 'ready';",
                             close + gone + visible + "kill -0 $pid && echo running >\"$HOME/running\"\nkill -TERM $pid"),
            "0\n")
      << read_file(home / "err");
  EXPECT_EQ(read_file(home / "visible"), "0\n");
  EXPECT_EQ(read_file(home / "running"), "running\n");
}

// The display going away (the X server ends) ends the window through the
// quit's steps: "quit" in the app log and the clean-exit marker.
TEST(Quit, LosingTheDisplayEndsTheWindowInOrder) {
  if (!window_runs::tools_there()) GTEST_SKIP() << "Xvfb, openbox or xdotool is not installed";
  ASSERT_TRUE(std::filesystem::exists(program()));
  TempDir home;
  EXPECT_EQ(window_runs::run(home, "return 'ready';", "sleep 1; kill -TERM $xpid"), "0\n") << read_file(home / "err");
  EXPECT_TRUE(window_runs::clean_quit(home)) << read_file(home / "err");
}

// Waits until `file` is there, for up to `limit` (which only a fault reaches).
bool appears(const std::filesystem::path& file, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Tells the script once the drive holds one of the program's requests, and
// lets the drive answer once the script has seen all it looks for; false when
// it never did.
bool held_until_checked(testing_support::TestDrive& drive, const TempDir& home) {
  if (drive.wait_held(1)) home.write("held", "");
  const bool checked = appears(home / "checked", std::chrono::seconds(200));
  drive.answer();
  home.write("answered", "");
  return checked;
}

// A thread of the program held inside a real drive that stops answering
// (its request taken and never answered, so nothing ends the thread, a kill
// included) while the producer quits, in each of the ways there are. The
// quit lets go of everything else at once, the drive hung all the while:
// the window is gone, the session bus's name is free, the program's
// listening socket refuses, and another program can write to the library.
// A new start then opens one window on the whole library: the note the page
// had answered before the quit, and the one written while the old process
// lingered. Once the drive answers, the old process ends with status 0.
// Each wait is bounded only against a fault (20 s); how long the letting
// go took is printed.
TEST(Quit, AThreadHeldByAHungDriveKeepsNothingANewStartNeeds) {
  if (!window_runs::tools_there() || !on_path("dbus-run-session") || !on_path("dbus-send") || !on_path("sqlite3") ||
      !on_path("xwininfo") || !on_path("curl") || !on_path("pulseaudio"))
    GTEST_SKIP() << "Xvfb, openbox, xdotool, dbus-run-session, dbus-send, sqlite3, xwininfo, curl or PulseAudio is "
                    "not installed";
  ASSERT_TRUE(std::filesystem::exists(program()));
  // The page keeps a note and has it answered, then plays the sound of the
  // hung drive, or scans its folder. Started again on a library that has
  // that note, it says what the library holds instead.
  const auto page = [](bool scan) {
    return std::string("const scan = ") + (scan ? "true" : "false") + ";\n" + R"(
const bridge = window.__QUORVELLE_BRIDGE__;
const get = async (key) => (await bridge.invoke("note_get", { kind: "project", key }))?.body ?? "none";
const before = await get("/q/Before");
if (before !== "none") return "again: " + before + ", " + (await get("/q/After"));
await bridge.invoke("note_set", { kind: "project", key: "/q/Before", body: "answered" });
if (scan) bridge.invoke("start_scan", { roots: null, force: true, onEvent: bridge.channel(() => {}) });
else bridge.invoke("preview_play", { play: 1, scheme: "quorvelle-audio", key: "1", position: 0 });
return "ready";
)";
  };
  const std::string key_quit = "xdotool windowactivate --sync $w; xdotool key ctrl+q\n";
  // The window's close, and in the notice it brings the first time, Quit.
  const std::string close_quit =
      "xdotool windowactivate --sync $w; xdotool key alt+F4\n"
      "upto '[ $(xdotool search --onlyvisible --class quorvelle_app | wc -l) = 2 ] && "
      "[ \"$(xdotool getactivewindow)\" != $w ]'\n"
      "xdotool key shift+Tab Return\n";
  struct Case {
    const char* how;
    std::string quit;
    bool scan = false;  // a scan of the drive's folder is held, not a preview's read
  };
  const Case cases[] = {{"TERM", "kill -TERM $pid\n"},
                        {"INT", "kill -INT $pid\n"},
                        {"HUP", "kill -HUP $pid\n"},
                        {"the quit's key", key_quit},
                        {"Close, then Quit", close_quit},
                        {"TERM, with a scan held", "kill -TERM $pid\n", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    TempDir home;
    home.write("Backing/long.wav", testing_support::audio::wav16(testing_support::audio::sine(220, 30.0, 48000), 48000, 1));
    std::string why;
    auto drive = testing_support::TestDrive::mount(home / "Backing", home / "Sounds", &why);
    if (!drive) GTEST_SKIP() << why;
    ASSERT_TRUE(testing_support::window_previews::library_of(home, {"long.wav"}));
    // Its reads past the first 64 KiB never come back, and the player's
    // reader of the sound is held there; or nothing of it comes back, and
    // the scan's walk is.
    if (c.scan) drive->hang_all();
    else drive->hang_reads_after(64 * 1024);
    const std::string body = R"SH(
db="$HOME/Library/Application Support/Quorvelle/library.db"
upto() { i=0; while [ $i -lt 400 ]; do eval "$1" && return 0; sleep 0.05; i=$((i+1)); done; return 1; }
said() { if eval "$1"; then echo yes; else echo no; fi; }
named() { dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:com.quorvelle.app 2>/dev/null | grep -q true; }
gone() { ! xwininfo -id $w >/dev/null 2>&1; }
refused() { for p in $ports; do curl -s -o /dev/null -m 5 "http://127.0.0.1:$p/"; [ $? = 7 ] || return 1; done; }
written() { [ "$(sqlite3 -cmd '.timeout 2000' "$db" "SELECT count(*) FROM notes WHERE entity_key = '/q/After'" 2>/dev/null)" = 1 ] ||
  sqlite3 -cmd '.timeout 2000' "$db" "INSERT INTO notes(entity_kind, entity_key, body, created_at, updated_at) VALUES ('project', '/q/After', 'written', 0, 0)" 2>/dev/null; }
stuck() { grep -qs '^State:.*D' /proc/$pid/task/*/status; }
# What the process still holds open, as the threads that remain see it.
held_open() { for t in /proc/$pid/task/*; do ls -l $t/fd 2>/dev/null; done | sed -n 's/.* -> //p' | grep -v '^/dev/null$' | sort -u; }
w=$(xdotool search --sync --onlyvisible --class quorvelle_app | head -n1)
i=0; while [ $i -lt 1200 ] && [ ! -e "$HOME/held" ]; do sleep 0.05; i=$((i+1)); done
# The ports the program listens on: its sockets that /proc/net/tcp lists as listening.
ports=$(for n in $(ls -l /proc/$pid/fd 2>/dev/null | sed -n 's/.*socket:\[\([0-9]*\)\].*/\1/p'); do
  awk -v n=$n '$10 == n && $4 == "0A" { split($2, a, ":"); print a[2] }' /proc/net/tcp; done | while read h; do echo $((0x$h)); done)
echo "before: named $(said named), listening $(said '[ -n "$ports" ]')" >>"$HOME/seen"
start=$(date +%s%N)
)SH" + c.quit + R"SH(
upto 'gone && ! named && refused && written && [ -z "$(held_open)" ]'
echo "let go in $(( ($(date +%s%N) - start) / 1000000 )) ms" >"$HOME/took"
echo "window gone $(said gone), name free $(said '! named'), sockets refuse $(said refused), library written $(said written), still held $(said stuck)" >>"$HOME/seen"
echo "still open: $(held_open | sed 's/:\[[0-9]*\]$//' | sort -u | tr '\n' ' ')" >>"$HOME/seen"
"$1" >"$HOME/out2" 2>"$HOME/err2" & pid2=$!
upto 'grep -q again "$HOME/check.json"'
upto '[ $(xdotool search --onlyvisible --class quorvelle_app | wc -l) -ge 1 ]'
echo "started again: $(sed -n 's/.*\(again[^"]*\).*/\1/p' "$HOME/check.json"), windows $(xdotool search --onlyvisible --class quorvelle_app | wc -l)" >>"$HOME/seen"
touch "$HOME/checked"
i=0; while [ $i -lt 1200 ] && [ ! -e "$HOME/answered" ]; do sleep 0.05; i=$((i+1)); done
# The new start may have met the hung drive too: it is ended once the drive answers.
kill -TERM $pid2; wait $pid2; echo "status $?" >>"$HOME/seen"
)SH";
    std::string status;
    std::thread runner([&] { status = window_runs::run(home, page(c.scan), body, {}, true); });
    const bool checked = held_until_checked(*drive, home);
    runner.join();
    EXPECT_TRUE(checked);
    EXPECT_EQ(read_file(home / "seen"),
              "before: named yes, listening yes\n"
              "window gone yes, name free yes, sockets refuse yes, library written yes, still held yes\n"
              "still open: \n"
              "started again: again: answered, written, windows 1\n"
              "status 0\n")
        << read_file(home / "err");
    EXPECT_EQ(status, "0\n") << read_file(home / "err");
    EXPECT_TRUE(window_runs::clean_quit(home)) << read_file(home / "err");
    EXPECT_NE(read_file(home / "err").find("still waiting on a drive that does not answer"), std::string::npos)
        << read_file(home / "err");
    std::cout << c.how << ": " << read_file(home / "took");
  }
}

// In the serve mode, a sound being sent to a browser from a drive that stops
// answering: the connection's thread is held in the drive's read, for good.
// A stop signal still ends the quit's steps and lets go of everything else:
// the browser's connection ends, the process holds nothing open, and a new
// start listens on the same port. Once the drive answers, the old process
// ends with status 0.
TEST(Quit, AnAnswerHeldByAHungDriveHoldsNeitherTheQuitNorItsPort) {
  if (!on_path("curl") || !on_path("sqlite3")) GTEST_SKIP() << "curl or sqlite3 is not installed";
  ASSERT_TRUE(std::filesystem::exists(program()));
  TempDir home;
  home.write("Backing/long.wav", testing_support::audio::wav16(testing_support::audio::sine(220, 30.0, 48000), 48000, 1));
  std::string why;
  auto drive = testing_support::TestDrive::mount(home / "Backing", home / "Sounds", &why);
  if (!drive) GTEST_SKIP() << why;
  ASSERT_TRUE(testing_support::window_previews::library_of(home, {"long.wav"}));
  drive->hang_reads_after(64 * 1024);
  const std::string script = R"SH(
upto() { i=0; while [ $i -lt 400 ]; do eval "$1" && return 0; sleep 0.05; i=$((i+1)); done; return 1; }
said() { if eval "$1"; then echo yes; else echo no; fi; }
held_open() { for t in /proc/$pid/task/*; do ls -l $t/fd 2>/dev/null; done | sed -n 's/.* -> //p' | grep -v '^/dev/null$' | sort -u; }
quit() { grep -q ' quit$' "$HOME/Library/Logs/com.quorvelle.app/quorvelle.log" 2>/dev/null; }
"$1" --serve >"$HOME/out" 2>"$HOME/err" & pid=$!
upto 'grep -q token= "$HOME/out"'
url=$(grep -o 'http://[^ ]*' "$HOME/out" | head -n1); origin=${url%%/?token=*}; token=${url##*token=}; port=${origin##*:}
curl -s -o "$HOME/sound" -H "Authorization: Bearer $token" "$origin/quorvelle-audio/1" & cpid=$!
i=0; while [ $i -lt 1200 ] && [ ! -e "$HOME/held" ]; do sleep 0.05; i=$((i+1)); done
kill -TERM $pid
upto 'quit && [ -z "$(held_open)" ] && ! kill -0 $cpid 2>/dev/null'
echo "quit $(said quit), client let go $(said '! kill -0 $cpid 2>/dev/null'), still open: $(held_open | sed 's/:\[[0-9]*\]$//' | sort -u | tr '\n' ' ')" >>"$HOME/seen"
"$1" --serve --port $port >"$HOME/out2" 2>"$HOME/err2" & pid2=$!
upto 'grep -q token= "$HOME/out2"'
echo "started again on its port: $(said 'grep -q "127.0.0.1:$port/" "$HOME/out2"')" >>"$HOME/seen"
kill -TERM $pid2; wait $pid2; echo "status $?" >>"$HOME/seen"
touch "$HOME/checked"
i=0; while [ $i -lt 1200 ] && [ ! -e "$HOME/answered" ]; do sleep 0.05; i=$((i+1)); done
wait $pid; echo $? >"$HOME/status"
)SH";
  std::thread runner([&] {
    (void)process::run({"timeout",
                        {"240", "env", "DISPLAY=", "WAYLAND_DISPLAY=", "HOME=" + home.path().string(),
                         "XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
                         "DBUS_SESSION_BUS_ADDRESS=disabled:", "ASAN_OPTIONS=detect_leaks=0", "sh", "-c", script, "sh",
                         program().string()}});
  });
  const bool checked = held_until_checked(*drive, home);
  runner.join();
  EXPECT_TRUE(checked);
  EXPECT_EQ(read_file(home / "seen"),
            "quit yes, client let go yes, still open: \n"
            "started again on its port: yes\n"
            "status 0\n")
      << read_file(home / "err");
  EXPECT_EQ(read_file(home / "status"), "0\n") << read_file(home / "err");
}

}  // namespace

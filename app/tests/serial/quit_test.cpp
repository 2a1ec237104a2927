// Interrupt and terminate end the real program through its orderly quit, in
// the serve mode and in the window: "quit" in the app log, the clean-exit
// marker, and the library's log folded into the library file.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/store/library.hpp"
#include "program.hpp"
#include "quorvelle_app_lib/process.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using testing_support::read_file;
using testing_support::TempDir;

using serial_test::on_path;
using serial_test::program;

// When the signal is sent: once the program answers (its address printed)
// or its window is up, or as early as it can be told from a kill: as soon as
// the process catches the signal at all, long before it is ready.
enum class When { Ready, Early };

// Starts the program, waits for `when`, runs `before` (shell text, with the
// program's id in $pid), sends `signal` and reports how the program ended
// ("caught nothing" when it never caught the signal).
std::string run_and_signal(const TempDir& home, const std::string& signal, bool window, When when = When::Ready,
                           const std::string& before = "", const std::vector<std::string>& env = {}) {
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
      "kill -" + signal + " $pid\n"
      "wait $pid; echo $? >\"$3\"\n";
  std::vector<std::string> args = {"env",
                                   "HOME=" + home.path().string(),
                                   "XDG_DATA_HOME=" + (home / "data").string(),
                                   "XDG_CACHE_HOME=" + (home / "cache").string(),
                                   "DBUS_SESSION_BUS_ADDRESS=disabled:",
                                   "WAYLAND_DISPLAY=",
                                   "ASAN_OPTIONS=detect_leaks=0"};
  args.insert(args.end(), env.begin(), env.end());
  args.insert(args.end(), {"sh", "-c", script, "sh", program().string(), log.string(), status.string()});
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
  for (const Case& c : {Case{"TERM", false}, Case{"INT", false}, Case{"TERM", true}, Case{"TERM", false, When::Early},
                        Case{"INT", false, When::Early}, Case{"TERM", true, When::Early}}) {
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
                            "QUORVELLE_WINDOW_SCRIPT=" + (home / "page.js").string()}),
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

}  // namespace

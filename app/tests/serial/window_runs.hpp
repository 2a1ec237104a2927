#pragma once
// The real program's window on a display of its own with a window manager,
// driven by a page script and by shell text from outside.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/store/library.hpp"
#include "program.hpp"
#include "quorvelle_app_lib/process.hpp"
#include "testing/temp_dir.hpp"
#include "testing/window_previews.hpp"

namespace serial_test {

namespace window_runs {

// Runs the program's window on a display of its own with a window manager,
// once the page has run `page_js` (QUORVELLE_WINDOW_SCRIPT) and answered;
// then `body` (shell text: the program's id in $pid, the display's server in
// $xpid, the program's path in $1), with `env` added to the program's
// environment; on a session bus of its own when `bus`, else on none. Answers
// the program's exit status, or what ended the wait; the file "ended" holds
// when the program ended (date +%s%N). `exe` runs in the program's place.
inline std::string run(const testing_support::TempDir& home, const std::string& page_js, const std::string& body,
                       const std::vector<std::string>& env = {}, bool bus = false,
                       const std::filesystem::path& exe = program()) {
  home.write("page.js", page_js);
  const std::string script =
      "rm -f \"$HOME/display\" \"$HOME/check.json\"\n"
      "Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>\"$HOME/display\" >/dev/null 2>&1 & xpid=$!\n"
      "i=0; while [ $i -lt 600 ] && [ ! -s \"$HOME/display\" ]; do sleep 0.05; i=$((i+1)); done\n"
      "export DISPLAY=:$(cat \"$HOME/display\")\n"
      "openbox >/dev/null 2>&1 & wm=$!\n" +
      std::string(testing_support::window_previews::kSoundServer) +
      "\"$1\" >\"$HOME/out\" 2>\"$HOME/err\" & pid=$!\n"
      "i=0; while [ $i -lt 1200 ] && ! grep -q ready \"$HOME/check.json\" 2>/dev/null; do sleep 0.05; i=$((i+1)); done\n" +
      body +
      "\n( sleep 90; kill -KILL $pid ) 2>/dev/null & guard=$!\n"
      "wait $pid; echo $? >\"$HOME/status\"\n"
      "date +%s%N >\"$HOME/ended\"\n"
      "kill $guard $wm $xpid $spid 2>/dev/null; wait 2>/dev/null\n";
  std::vector<std::string> args = {"240"};
  if (bus) args.insert(args.end(), {"dbus-run-session", "--"});
  args.insert(args.end(), {"env", "HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home / "data").string(),
                           "XDG_CACHE_HOME=" + (home / "cache").string(), "WAYLAND_DISPLAY=", "ASAN_OPTIONS=detect_leaks=0",
                           "QUORVELLE_WINDOW_CHECK=" + (home / "check.json").string(),
                           "QUORVELLE_WINDOW_SCRIPT=" + (home / "page.js").string()});
  if (!bus) args.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
  args.insert(args.end(), env.begin(), env.end());
  args.insert(args.end(), {"sh", "-c", script, "sh", exe.string()});
  const auto r = quorvelle_app_lib::process::run({"timeout", args});
  EXPECT_TRUE(r.has_value());
  return testing_support::read_file(home / "status");
}

inline bool tools_there() { return on_path("Xvfb") && on_path("openbox") && on_path("xdotool"); }

inline std::optional<std::string> note(const testing_support::TempDir& home, const std::string& key) {
  std::optional<std::filesystem::path> db;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
    if (entry.path().filename() == "library.db") db = entry.path();
  if (!db) return std::nullopt;
  auto lib = library::Library::open(*db);
  if (!lib) return std::nullopt;
  SQLite::Statement s(lib->conn(), "SELECT body FROM notes WHERE entity_key = ?1");
  s.bind(1, key);
  if (!s.executeStep()) return std::nullopt;
  return s.getColumn(0).getString();
}

inline bool clean_quit(const testing_support::TempDir& home) {
  const auto logs = home / "Library/Logs/com.quorvelle.app";
  return testing_support::read_file(logs / "quorvelle.log").find(" quit\n") != std::string::npos &&
         std::filesystem::exists(logs / "clean-exit");
}

}  // namespace window_runs

}  // namespace serial_test

#pragma once
// The program with its main window: GTK 3 and a WebKitGTK view showing the
// interface from the asset table, the command bridge, the menu bar, file
// drops and pickers. The GTK and WebKit headers stay in window.cpp.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvelle_app_lib/app_context.hpp"
#include "quorvelle_app_lib/commands/wheel.hpp"
#include "quorvelle_app_lib/http.hpp"
#include "quorvelle_app_lib/state.hpp"

struct _GInputStream;

namespace quorvelle_app_lib {
class BlockingPool;
}

namespace quorvelle_app_lib::window {

// The languages the page is told it is read in, from the desktop's own
// (g_get_language_names: "de_DE.UTF-8", "de_DE", "de", "C"), written as the
// web names them ("de-DE"), without the codeset and without "C" and "POSIX",
// which name no language. None left (a session started with LANG=C or
// C.UTF-8, where WebKit would write 4307 for 4,307) is
// "en-US", the interface's own, so that numbers still group their thousands.
std::vector<std::string> page_languages(const std::vector<std::string>& desktop);

// The stream a local scheme's answer hands WebKit its body in (a new
// reference), and the body's length; none when its file cannot be read.
_GInputStream* body_stream(const http::Response& r, std::int64_t& length);

// The path and query (no fragment) of a local scheme's address, as the
// schemes read them: "quorvelle-audio://localhost/7?as=wav" gives "/7?as=wav",
// the path kept percent-encoded, "/" when there is none.
std::string scheme_target(std::string_view uri);

// How long the quit waits on the page, in milliseconds: for the quit's key
// to come back behind the keys typed before it, and for the page to save
// what it has pending. A test that drives the window (`script`, the value
// of QUORVELLE_WINDOW_SCRIPT) may raise both to `raised` (the value of
// QUORVELLE_WINDOW_QUIT_WAIT_MS), so that a page slowed by a busy machine
// still shows that its save at the quit is waited for; it can never lower
// them, and without a test script the program always waits the defaults.
struct QuitWaits {
  unsigned key = 1000;
  unsigned page = 1500;
  bool operator==(const QuitWaits&) const = default;
};
QuitWaits quit_waits(const char* script, const char* raised);

// Runs the event loop until the program ends, then ends the process through
// end_process; answers the exit status only when it ends before its loop
// runs (the window could not be built, or another copy took the launch).
int run(const app_context::AppContext& context, std::shared_ptr<state::AppState> state,
        commands::wheel::ZuvirSession& wheel, std::shared_ptr<BlockingPool> pool, int argc, char** argv);

}  // namespace quorvelle_app_lib::window

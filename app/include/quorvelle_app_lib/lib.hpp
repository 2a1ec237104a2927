#pragma once
// The program's spine: start-up in a fixed order, the handlers of menu,
// window and run events, and the shut-down sequence. The handlers are free
// functions over the Shell interface so they can be tested with a fake.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "library/store/location.hpp"
#include "quorvelle_app_lib/app_context.hpp"
#include "quorvelle_app_lib/blocking_pool.hpp"
#include "quorvelle_app_lib/commands/wheel.hpp"
#include "quorvelle_app_lib/shell.hpp"
#include "quorvelle_app_lib/state.hpp"

namespace quorvelle_app_lib {

namespace paths {
// The library file of this launch; an adoption outcome goes to the app log.
library::location::Startup startup();
// The note kept when adoption failed and the legacy file is opened in place.
std::optional<AdoptionFallback> adoption_fallback_of(const library::location::Startup& s);
}  // namespace paths

struct WindowSize {
  double width = 0;
  double height = 0;
};
// The main window's size on a monitor of this logical size.
WindowSize main_window_size(double logical_width, double logical_height);

// Sizes and centres the main window on its monitor; skipped without one.
void size_main_window(shell::Shell& shell);
void bring_main_back(shell::Shell& shell);
void on_menu_event(shell::Shell& shell, std::string_view id);
// A close request of a window: answers whether the close may proceed.
bool on_close_requested(shell::Shell& shell, std::string_view label);
void on_reopen(shell::Shell& shell);
// The set-up hook: the log folder and start lines, the window size, the workers.
void setup_hook(shell::Shell& shell, const state::AppState& state, const app_context::AppContext& context);
// The time that the quit's waits for work still under way share, from the
// moment its own steps begin: a drive that stopped answering may hold any of
// that work, and for good, so each wait takes at most its own bound and
// never past the budget's end, and together they stay within it. A wait
// that ran out is noted: the library's log is then folded only within what
// is left, as the work left behind may keep it from ever being folded.
class QuitBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kTotal{1500};
  explicit QuitBudget(std::chrono::milliseconds total = kTotal) : end_(Clock::now() + total) {}
  // `most`, or what is left of the budget when that is less (never below zero).
  std::chrono::milliseconds left(std::chrono::milliseconds most) const;
  Clock::time_point end() const { return end_; }
  void ran_out() { ran_out_ = true; }
  bool something_left_behind() const { return ran_out_; }

 private:
  Clock::time_point end_;
  bool ran_out_ = false;
};

// The quit's first step, once the window or the server takes no more calls:
// a scan under way is asked to stop, the command pool takes no more work, and
// the commands under way get a few seconds to end (within the budget), so
// that none writes to the library after on_exit has folded its log.
void end_calls(const state::AppState& state, BlockingPool& pool, QuitBudget& budget);
// The exit event: bounce watcher, match pass, wheel link, "quit", clean-exit
// marker; its waits share the budget.
void on_exit(const state::AppState& state, commands::wheel::ZuvirSession& wheel, QuitBudget& budget);
void on_exit(const state::AppState& state, commands::wheel::ZuvirSession& wheel);
// The quit's last step, once on_exit has done its work: what the standard
// streams hold goes out, and the process ends without running the
// destructors of static objects. The workers are never joined, and one still
// at work uses the file layer, the log, the caches and the pools until the
// process is gone; a worker in the middle of a write loses only its
// unfinished transaction, as with a kill. Before it ends, the process halts
// its other threads and closes every descriptor (`let_go`), so that a thread
// stuck inside a drive's request keeps neither the window, the session
// bus's name, the listening sockets nor the library's files and locks: it
// lingers alone until the drive answers, and only then is the exit status
// told.
[[noreturn]] void end_process(int status);

// The program. Once it has started its workers it ends the process itself
// (end_process); before that it answers the exit status (--help, an
// argument it does not know, a shell it cannot build).
int run(int argc, char** argv);

}  // namespace quorvelle_app_lib

#include "quorvelle_app_lib/lib.hpp"

#include <chrono>
#include <filesystem>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <expected>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/json.hpp"
#include "quorvelle_app_lib/analysis_bg/worker.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/blocking_pool.hpp"
#include "quorvelle_app_lib/background/worker.hpp"
#include "quorvelle_app_lib/bounce_match_job.hpp"
#include "quorvelle_app_lib/bounce_watch.hpp"
#include "quorvelle_app_lib/commands/support.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/crash_log.hpp"
#include "quorvelle_app_lib/crash_notice.hpp"
#include "quorvelle_app_lib/let_go.hpp"
#include "quorvelle_app_lib/menu.hpp"
#include "quorvelle_app_lib/serve.hpp"
#include "quorvelle_app_lib/stop_signals.hpp"
#include "quorvelle_app_lib/window.hpp"
#include "library/store/diagnostics.hpp"
#include "library/store/interrupt.hpp"
#include "library/store/library.hpp"
#include "platform/words.hpp"

namespace quorvelle_app_lib {

library::location::Startup paths::startup() {
  const auto locations = library::location::paths_from_env();
  auto s = library::location::startup(locations);
  if (const auto line = s.log_line(locations)) app_log::log(*line);
  return s;
}

std::optional<paths::AdoptionFallback> paths::adoption_fallback_of(const library::location::Startup& s) {
  if (s.outcome.kind != library::location::Outcome::Kind::Failed) return std::nullopt;
  return AdoptionFallback{s.outcome.cause};
}

WindowSize main_window_size(double w, double h) {
  constexpr double kShare = 0.92, kWidth = 1457, kHeight = 834, kMinH = 600, kCapW = 1048.2014388489208, kMinW = 960;
  if (!(w > 0) || !(h > 0)) return {kWidth, kHeight};
  const double s = std::min({kShare * w / kWidth, kShare * h / kHeight, 1.0});
  if (kHeight * s >= kMinH) return {kWidth * s, kHeight * s};
  return {std::max(std::min(kShare * w, kCapW), kMinW), kMinH};
}

void size_main_window(shell::Shell& shell) {
  if (!shell.has_main_window()) return;
  const auto monitor = shell.current_monitor();
  if (!monitor || !(monitor->scale > 0)) return;
  const auto size = main_window_size(monitor->width / monitor->scale, monitor->height / monitor->scale);
  (void)shell.set_main_inner_size(size.width, size.height);
  (void)shell.center_main();
}

void bring_main_back(shell::Shell& shell) {
  if (!shell.has_main_window()) return;
  (void)shell.unminimize_main();
  (void)shell.show_main();
  (void)shell.focus_main();
}

void on_menu_event(shell::Shell& shell, std::string_view id) {
  if (shell.has_main_window() && shell.main_visible() == false) bring_main_back(shell);
  (void)shell.emit("quorvelle:menu", common::json::write_lossy(common::json::Value(menu::event_id(id))));
}

bool on_close_requested(shell::Shell& shell, std::string_view label) {
  if (label != "main") return true;
  if (shell.main_fullscreen().value_or(false)) (void)shell.leave_fullscreen_main();
  else (void)shell.hide_main();
  return false;
}

void on_reopen(shell::Shell& shell) {
  if (shell.main_visible().value_or(true)) return;
  bring_main_back(shell);
}

void setup_hook(shell::Shell& shell, const state::AppState& state, const app_context::AppContext& context) {
  if (const auto folder = shell.app_log_dir()) {
    crash_log::set_dir(*folder);
    app_log::Startup facts{context.identity.product_name, context.identity.version.text(), "release",
                           std::string(platform::words::build_arch()),
                           commands::support::macos_version(), state.db_path};
    if (auto r = app_log::begin(*folder, app_log::now_seconds(), facts, app_log::home_from_env()); !r)
      std::fprintf(stderr, "quorvelle: could not start the log in %s: %s\n", folder->c_str(), r.error().message().c_str());
  }
  library::diagnostics::set_sink(&app_log::log);
  size_main_window(shell);
  // The long-lived workers start in this order: analysis, background
  // rescans, bounce watching, bounce matching. The rescan worker wakes the
  // analysis worker only when that one is already running.
  (void)analysis_bg::start(state.db_path, state.scan_slot, state.analysis_status, *state.analysis_wake);
  background::start(state, state.analysis_wake->get());
  auto env = bounce_watch::Env::this_mac();
  env.launch_pass = state.launch_pass;
  (void)bounce_watch::start(state.db_path, env, state.bounce_watch_status, *state.bounce_watch_sender);
  (void)bounce_match_job::start(state.db_path, state.scan_slot, state.bounce_match, env);
}

std::chrono::milliseconds QuitBudget::left(std::chrono::milliseconds most) const {
  const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now());
  return std::clamp(rest, std::chrono::milliseconds(0), most);
}

void end_calls(const state::AppState& state, BlockingPool& pool, QuitBudget& budget) {
  // No sound and no event of it outlives the window.
  state.player->shut_down();
  {
    std::lock_guard lock(state.scan_slot->m);
    if (state.scan_slot->handle) state.scan_slot->handle->cancel->store(true);
  }
  (void)state::PendingUserScans::request_cancel(state.pending_user_scans);
  // A search under way ends at its next step rather than hold the quit; the
  // writes still under way are waited for.
  library::interrupt::stop_queries();
  if (!pool.close(budget.left(std::chrono::seconds(3)))) {
    budget.ran_out();
    app_log::log("Commands still under way at quit were left to end with the program");
  }
}

void on_exit(const state::AppState& state, commands::wheel::ZuvirSession& wheel) {
  QuitBudget budget;
  on_exit(state, wheel, budget);
}

void on_exit(const state::AppState& state, commands::wheel::ZuvirSession& wheel, QuitBudget& budget) {
  state.stop_bounce_watch();
  (void)state.bounce_match->stop();
  state.bounce_match->sender().send(bounce_match_job::JobMessage{bounce_match_job::JobMessage::Quit{}});
  // The rescan worker is told to stop too: a sweep still reading when the
  // log is folded would keep the log from being emptied.
  if (const auto rescan = state.watch_sender->get())
    (void)rescan->send(library::watch::WatchMessage{library::watch::WatchMessage::Stop{}});
  (void)state.analysis_status->stop();
  // A look at a listed playlist's files is cut short (its drive may hang);
  // only a write of what it found is waited for, a moment.
  if (!state.presence_checks->stop(budget.left(std::chrono::seconds(1)))) {
    budget.ran_out();
    app_log::log("A sample playlist's presences were still being written at quit");
  }
  wheel.close();
  commands::wheel::quit_own_child_best_effort();
  // The library closed: its log folded into the file rather than left
  // behind at the size a scan grew it to. The workers were told to stop; one
  // in the middle of a pass or an analysis cycle holds the scan slot and is
  // waited for a moment first. A worker still finishing its last read makes
  // the fold give way, and one finishing its last write (a cancelled analysis
  // cycle refreshes the Curations after it; a quit during start-up meets the
  // workers still creating a new library, which takes seconds on a loaded
  // machine) fills the log again; so the fold is tried until the log stays
  // empty for a quarter of a second, for up to ten seconds. A log left behind
  // is still read back whole at the next start. The slot's holder gets only
  // a second: one stuck in a read of a drive that hangs (an analysis of a
  // sound there) never lets go, and what it has not committed is rolled back
  // whole at the next start anyway. When a wait has run out, work was left
  // behind that may never end (a drive that hangs), and may hold a read of
  // the library that keeps its log from being folded: the fold is then
  // tried only within what is left of the budget, once at least.
  const auto slot_deadline = std::chrono::steady_clock::now() + budget.left(std::chrono::seconds(1));
  for (;;) {
    {
      std::lock_guard lock(state.scan_slot->m);
      if (!state.scan_slot->handle) break;
      state.scan_slot->handle->cancel->store(true);
    }
    if (std::chrono::steady_clock::now() >= slot_deadline) {
      budget.ran_out();
      break;
    }
    std::this_thread::sleep_for(state::kPollInterval);
  }
  if (!state.reader->close(budget.left(std::chrono::seconds(1)))) {
    budget.ran_out();
    app_log::log("A read of the library was still under way at quit");
  }
  std::filesystem::path log_file = state.db_path;
  log_file += "-wal";
  const auto give_up = budget.something_left_behind() ? budget.end()
                                                      : std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (true) {
    auto folded = library::Library::fold_log(state.db_path);
    if (!folded) {
      app_log::log("The library's log could not be folded in at quit: " + folded.error().message());
      break;
    }
    const auto empty = [&log_file] {
      std::error_code ec;
      const auto left = std::filesystem::file_size(log_file, ec);
      return ec || left == 0;
    };
    if (std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // Folded, and still empty a moment later: no worker is writing.
    if (*folded && empty()) break;
  }
  app_log::log("quit");
  crash_notice::record_clean_exit();
}

void end_process(int status) {
  // A thread inside a drive's request that is never answered (a network
  // share or a user-space file system that hangs) cannot be ended, not even
  // by a kill, and the process it belongs to stays until it is: with its
  // window, its name on the session bus, its listening sockets and the
  // library's files and locks, which all its threads share. So the process
  // lets go of all of them itself, last of all: the other threads are halted
  // where they stand, so that none of them runs again, and every descriptor
  // is closed, so that the display, the bus and the sockets see it gone at
  // once and a new start finds the library as a crash would leave it, with
  // every committed write there. What lingers is the stuck thread alone.
  // Said after the halt, of the threads then still inside a drive's
  // request (one waiting there is woken by the halt's signal and stays).
  const auto folder = crash_log::current_dir();
  const std::string log_file = folder ? (*folder / "quorvelle.log").string() : std::string();
  const std::string stamp = crash_log::utc_timestamp(app_log::now_seconds());
  // The app log and the crash log write each line straight to their files.
  std::fflush(nullptr);
  // From here on nothing may allocate or lock: a halted thread may hold it.
  const auto halt = let_go::halt_other_threads(std::chrono::milliseconds(200));
  let_go::say_who_is_inside(halt, log_file.c_str(), stamp.c_str());
  let_go::close_every_descriptor();
  ::_exit(status);
}

namespace {

// Builds the context on a thread with an 8 MiB stack and waits for it.
std::optional<app_context::AppContext> build_context_on_big_stack() {
  struct Job {
    std::optional<app_context::AppContext> context;
    bool panicked = false;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t t;
  const int rc = pthread_create(
      &t, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        pthread_setname_np(pthread_self(), "generated-ctx");
        try {
          j->context = app_context::build();
        } catch (...) {
          j->panicked = true;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "thread 'main' panicked: unable to create thread with 8MiB stack\n");
    std::exit(101);
  }
  pthread_join(t, nullptr);
  if (job.panicked || !job.context) {
    std::fprintf(stderr, "quorvelle: the generated application context panicked during creation\n");
    std::exit(101);
  }
  return std::move(job.context);
}

struct Options {
  bool serve = false;
  int port = 0;
};

// Follows "Usage: NAME".
constexpr const char* kUsage =
    " [--serve] [--port N]\n"
    "\n"
    "Opens Quorvelle's window, or, with --serve or without a display, serves its\n"
    "interface on 127.0.0.1 and prints the address to open in a browser.\n"
    "\n"
    "  --serve      serve the interface to a browser instead of opening a window\n"
    "  --port N     the port to serve on (by default a free one)\n"
    "  -h, --help   print this and end\n";

std::string program_name(const char* argv0) {
  return argv0 && *argv0 ? std::filesystem::path(argv0).filename().string() : "quorvelle_app";
}

void print_usage(std::FILE* to, const char* argv0) {
  std::fprintf(to, "Usage: %s%s", program_name(argv0).c_str(), kUsage);
}

std::optional<int> port_number(std::string_view text) {
  int port = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) return std::nullopt;
  return port;
}

// The options of the command line; else the status to end with at once:
// 0 after printing the usage for --help, 2 for an argument it does not know.
std::expected<Options, int> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    std::optional<std::string_view> port_text;
    if (a == "--help" || a == "-h") {
      print_usage(stdout, argv[0]);
      return std::unexpected(0);
    }
    if (a == "--serve") {
      o.serve = true;
      continue;
    }
    if (a == "--port") port_text = i + 1 < argc ? std::string_view(argv[++i]) : std::string_view();
    else if (a.starts_with("--port=")) port_text = a.substr(7);
    const auto port = port_text ? port_number(*port_text) : std::nullopt;
    if (!port) {
      const std::string why = port_text ? "--port needs a number from 0 to 65535, not '" + std::string(*port_text) + "'"
                                        : "unknown argument '" + std::string(a) + "'";
      std::fprintf(stderr, "%s: %s\n\n", program_name(argv[0]).c_str(), why.c_str());
      print_usage(stderr, argv[0]);
      return std::unexpected(2);
    }
    o.port = *port;
  }
  return o;
}

bool has_display() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// The menu bar has nowhere to go without a window; the serve mode keeps it.
struct KeptMenu : menu::MenuShell {
  std::expected<void, std::string> set_menu_bar(const menu::MenuBar&) override { return {}; }
};

}  // namespace

int run(int argc, char** argv) {
  // Interrupt and terminate end the program like a quit, however early they
  // come: before anything else, so that no thread is ever killed by them.
  stop_signals::install();
  const auto parsed = parse_options(argc, argv);
  if (!parsed) return parsed.error();
  const Options options = *parsed;
  const bool windowed = !options.serve && has_display();

  // 1. The application context.
  const auto context = build_context_on_big_stack();
  const auto& id = context->identity;

  // 2. The crash hook, with the log folder from HOME.
  crash_log::install(crash_log::log_dir_from_env(id.identifier), id.product_name, id.version.text());

  // 3. The library location.
  const auto location = paths::startup();

  // 4. The shell: menus, handlers, managed state, set-up hook, schemes, commands.
  if (windowed) {
    auto state = state::AppState::make(location);
    state->with_adoption_fallback(paths::adoption_fallback_of(location));
    commands::wheel::ZuvirSession wheel;
    return window::run(*context, state, wheel, std::make_shared<BlockingPool>(), argc, argv);
  }
  shell::PackageInfo info{id.product_name, id.version.text(), id.identifier,
                          std::string("cpp-httplib ") + CPPHTTPLIB_VERSION, std::nullopt};
  KeptMenu menu_shell;
  if (auto m = menu::build(menu_shell, id.product_name); !m) {
    std::fprintf(stderr, "thread 'main' panicked: error while building Quorvelle: %s\n", m.error().c_str());
    return 101;
  }
  auto state = state::AppState::make(location);
  state->with_adoption_fallback(paths::adoption_fallback_of(location));
  commands::wheel::ZuvirSession wheel;
  auto pool = std::make_shared<BlockingPool>();
  serve::Server real(*context, state, serve::random_token());
  serve::HeadlessShell real_shell(info, real);
  dispatch::Dispatcher dispatcher(commands::serve_table(), {state, &real_shell, nullptr, &wheel}, pool);
  real.attach(&dispatcher, &real_shell);

  // 5. Bind, then the set-up hook.
  const auto port = real.bind(options.port);
  if (!port) {
    std::fprintf(stderr, "thread 'main' panicked: error while building Quorvelle: cannot listen on 127.0.0.1:%d\n", options.port);
    return 101;
  }
  setup_hook(real_shell, *state, *context);

  // A stop signal that came while starting quits now; the server does not
  // begin to listen once it has been stopped.
  std::thread([&real_shell] {
    crash_log::set_thread_name("quorvelle-signals");
    stop_signals::wait();
    real_shell.exit(0);
  }).detach();

  std::printf("%s\n", real.url().c_str());
  std::fflush(stdout);

  // 6. The event loop; the exit event runs the shut-down.
  real.wait_for_answers_at_stop(serve::kAnswersAtStop);
  real.run();
  QuitBudget budget;
  end_calls(*state, *pool, budget);
  on_exit(*state, wheel, budget);
  end_process(real_shell.exit_status());
}

}  // namespace quorvelle_app_lib

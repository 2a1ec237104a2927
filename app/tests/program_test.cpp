// Start-up handlers, the asset table and the local schemes, over a recording shell.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <future>
#include <thread>

#include "library/bounces/bounces.hpp"
#include "library/store/library.hpp"
#include "library/query/roots.hpp"
#include "zuvir_fake.hpp"
#include "quorvelle_app_lib/app_context.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/audio.hpp"
#include "quorvelle_app_lib/catalogue_scheme.hpp"
#include "quorvelle_app_lib/crash_log.hpp"
#include "quorvelle_app_lib/lib.hpp"
#include "quorvelle_app_lib/serve_assets.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "quorvelle_app_lib/window.hpp"
#include "platform/fs.hpp"
#include "platform/regular_file.hpp"
#include "platform/words.hpp"
#include "testing/audio.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Calls that act on the window, emit an event or exit add one string to `calls`, so a test can
// compare a whole sequence and its order at once. The queries answer from the public fields a test
// sets. Acting changes no field: after hide_main, `visible` still holds what the test gave it.
struct FakeShell : shell::Shell {
  std::vector<std::string> calls;
  bool window = true;
  std::optional<bool> visible = true;
  std::optional<bool> fullscreen = false;
  std::optional<shell::Monitor> monitor;
  std::optional<std::string> url;
  std::optional<std::filesystem::path> log_dir, cache_dir;

  shell::PackageInfo package_info() const override { return {"Quorvelle", "1.0.1", "com.example.q", "test", {}}; }
  bool has_main_window() const override { return window; }
  std::optional<bool> main_visible() const override { return visible; }
  std::optional<bool> main_fullscreen() const override { return fullscreen; }
  std::optional<shell::Monitor> current_monitor() const override { return monitor; }
  bool set_main_inner_size(double w, double h) override {
    // Sizes are recorded in hundredths, rounded to whole numbers, so that a computed double
    // compares exactly: a width of 1324.8 becomes "132480".
    calls.push_back("size " + std::to_string(std::lround(w * 100)) + "x" + std::to_string(std::lround(h * 100)));
    return true;
  }
  bool center_main() override { return rec("center"); }
  bool unminimize_main() override { return rec("unminimize"); }
  bool show_main() override { return rec("show"); }
  bool focus_main() override { return rec("focus"); }
  bool hide_main() override { return rec("hide"); }
  bool leave_fullscreen_main() override { return rec("leave_fullscreen"); }
  std::optional<std::string> main_url() const override { return url; }
  bool emit(std::string_view e, std::string_view p) override { return rec(std::string(e) + " " + std::string(p)); }
  std::optional<std::filesystem::path> app_log_dir() const override { return log_dir; }
  std::optional<std::filesystem::path> app_cache_dir() const override { return cache_dir; }
  std::expected<std::filesystem::path, std::string> resource_path(std::string_view name) const override {
    // With `resources` left empty the lookup fails with an error text, as a shell without a
    // resources folder would.
    if (!resources) return std::unexpected(std::string("no resources folder"));
    return *resources / std::string(name);
  }
  std::optional<std::filesystem::path> resources;
  void exit(int status) override { rec("exit " + std::to_string(status)); }
  // Returns true whatever was recorded, so the code under test sees each of these calls succeed.
  bool rec(std::string s) {
    calls.push_back(std::move(s));
    return true;
  }
};

// Tells a worker to stop and waits until its thread has let go of its
// channel, so nothing of it outlives the test: a worker thread still running
// while the process ends reads what the exit has already freed.
template <class T>
void stop_worker(const channel::OnceSender<T>& slot, const T& stop, const char* what) {
  const auto sender = slot.get();
  // A failed ASSERT leaves this helper and not the calling test, which goes on with its next
  // statement.
  ASSERT_TRUE(sender) << what;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The message is sent again every 10 ms because a refused send is the sign waited for: it means
  // the receiving end is gone. Sending once would only show that the message was queued. Each
  // round sends a fresh copy of `stop`.
  while (sender->send(T(stop))) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << what << " did not stop";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Stops the workers that the set-up hook started and that can end: the
// rescan worker and, unless a test kept their slots for itself, the bounce
// watcher and the bounce-match worker. (The analysis worker ends only with
// its channel, and sleeps meanwhile.)
void stop_background(const state::AppState& s, bool bounce_workers = true) {
  stop_worker(*s.watch_sender, library::watch::WatchMessage{library::watch::WatchMessage::Stop{}}, "the rescan worker");
  // A test that filled the bounce slots itself holds the receiving ends. Sends to them would go on
  // succeeding, and stop_worker would run into its 60 second limit.
  if (!bounce_workers) return;
  stop_worker(*s.bounce_watch_sender, bounce_watch::BounceWatchMessage{bounce_watch::BounceWatchMessage::Stop{}},
              "the bounce watcher");
  stop_worker(s.bounce_match->sender(), bounce_match_job::JobMessage{bounce_match_job::JobMessage::Quit{}},
              "the bounce-match worker");
}

// Checks the size computed from a screen's logical size first, then the same rule applied through
// the shell, where the monitor's scale comes in.
TEST(Startup, WindowSizes) {
  struct Case {
    double w, h, ew, eh;
  };
  // The width is 92 % of the screen's, at most 1457 and at least 960; the height follows at
  // 834/1457 of it, at least 600. For 1440: 1440 * 0.92 = 1324.8. For 1024: 942.08 is raised to
  // 960. For 1100: 1012 wide would give 579.3 high, raised to 600. On 3440x600 the height decides:
  // 600 * 1457 / 834 = 1048.2. A zero or negative side gives the full 1457x834.
  const Case cases[] = {{1440, 900, 1324.8, 834 * 1324.8 / 1457}, {1280, 800, 1177.6, 834 * 1177.6 / 1457},
                        {1920, 1080, 1457, 834}, {3000, 2000, 1457, 834}, {1024, 600, 960, 600},
                        {1100, 700, 1012, 600}, {3440, 600, 1048.2014388489208, 600}, {0, 900, 1457, 834},
                        {1440, -1, 1457, 834}};
  for (const auto& c : cases) {
    const auto s = main_window_size(c.w, c.h);
    EXPECT_NEAR(s.width, c.ew, 1e-9) << c.w << "x" << c.h;
    EXPECT_NEAR(s.height, c.eh, 1e-9) << c.w << "x" << c.h;
  }
  FakeShell shell;
  size_main_window(shell);  // no monitor: untouched
  EXPECT_TRUE(shell.calls.empty());
  // Physical pixels at scale 2 make a logical screen of 1440x900, so this is the table's first
  // case: 1324.8 wide and 758.33 high, recorded in hundredths. The window is centred after it is
  // sized, since centring first would place it by its old size.
  shell.monitor = shell::Monitor{2880, 1800, 2};
  size_main_window(shell);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"size 132480x75833", "center"}));
}

// The event's payload is a JSON string, hence the quotes in the expected calls. The menu id "find"
// goes out as "search", while "view_plugins" and "settings" keep their own names.
TEST(Startup, MenuEventsAndWindowClosing) {
  FakeShell shell;
  on_menu_event(shell, "find");
  on_menu_event(shell, "view_plugins");
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"quorvelle:menu \"search\"", "quorvelle:menu \"view_plugins\""}));
  shell.calls.clear();
  // With the window hidden it is brought back first and the event sent last; with the window
  // visible, as above, only the event goes out.
  shell.visible = false;
  on_menu_event(shell, "settings");
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"unminimize", "show", "focus", "quorvelle:menu \"settings\""}));

  shell.calls.clear();
  // For the main window the answer is false both times: in full screen it leaves full screen,
  // otherwise it is hidden. The window "about" gets true and adds no call, which is why the
  // recorded list holds just two entries.
  shell.fullscreen = true;
  EXPECT_FALSE(on_close_requested(shell, "main"));
  shell.fullscreen = std::nullopt;  // unreadable counts as not in full screen
  EXPECT_FALSE(on_close_requested(shell, "main"));
  EXPECT_TRUE(on_close_requested(shell, "about"));
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"leave_fullscreen", "hide"}));

  shell.calls.clear();
  // Reopening with the window already visible must leave it alone; a hidden one is brought back by
  // the same three calls as for a menu event, without the event.
  shell.visible = true;
  on_reopen(shell);
  EXPECT_TRUE(shell.calls.empty());
  shell.visible = false;
  on_reopen(shell);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
}

// Runs the set-up hook, opens a wheel session against a fake server, then calls on_exit and checks
// what it left behind: the undock message, a stop to each bounce channel, the raised cancel flag,
// the final log line and the marker file.
TEST(Startup, SetupAndShutdownOrder) {
  TempDir dir;
  // The home folder is the folder that holds the library, so the log is expected to shorten its
  // path to "~/library.db".
  ScopedEnv home("HOME", dir.path().string());
  FakeShell shell;
  shell.log_dir = dir / "logs";
  auto state = state::AppState::make({dir / "library.db", {}});
  const auto context = app_context::build();
  // Slots filled first keep their senders: the workers' own are dropped.
  auto [tx, rx] = channel::make<bounce_match_job::JobMessage>();
  state->bounce_match->sender().set(tx);
  auto [btx, brx] = channel::make<bounce_watch::BounceWatchMessage>();
  state->bounce_watch_sender->set(btx);
  setup_hook(shell, *state, context);
  // Read as soon as the hook has returned, with no waiting: the start lines must be in the file by
  // then.
  const std::string start = read_file(dir / "logs/quorvelle.log");
  // The system is named as its own release names itself.
  const auto release = platform::words::os_release_name().value_or("Linux");
  EXPECT_NE(start.find(" Quorvelle 1.0.1 started (release build, x86_64, " + release + ")\n"), std::string::npos) << start;
  EXPECT_NE(start.find(" library: ~/library.db\n"), std::string::npos);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // Registers a pass as running, so that on_exit has a flag to raise; the flag is checked further
  // down.
  state->bounce_match->pass_started(cancel);
  commands::wheel::ZuvirSession wheel;
  // The wheel program is told to undock before "quit" is logged.
  std::atomic<bool> quit_logged_before_undock = true;
  // Both flags are declared outside the block because the server's handler writes them by
  // reference and they are read after the server has gone.
  std::atomic<bool> undocked = false;
  {
    // The handler passes over other lines until the undock arrives and reads the log at that very
    // moment. This is how the order of the two events is observed, since afterwards both would
    // simply have happened.
    zuvir_fake::Server server(dir / "z.sock", zuvir_fake::answering(zuvir_fake::hello_line("/b"), [&](int fd) {
                                while (auto line = zuvir_fake::read_line(fd, 5000)) {
                                  if (*line != R"({"type":"undock"})") continue;
                                  quit_logged_before_undock = read_file(dir / "logs/quorvelle.log").find(" quit\n") != std::string::npos;
                                  undocked = true;
                                  return;
                                }
                              }));
    zuvir_fake::FakeLauncher launcher;
    const auto opened = commands::wheel::zuvir_open_core(zuvir_fake::test_env(dir / "z.sock", std::filesystem::path("/b")), launcher, wheel,
                                                         {}, [](const auto&) {});
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->kind, dto::ZuvirOpenDto::Kind::Docking);
    // Called while the server still lives, because the undock needs a listener at the other end of
    // the socket.
    on_exit(*state, wheel);
  }
  EXPECT_TRUE(undocked);
  // try_recv does not wait, so the stop must already be in the channel when on_exit returns. The
  // same holds for the quit message checked below.
  EXPECT_TRUE(std::holds_alternative<bounce_watch::BounceWatchMessage::Stop>(brx.try_recv()->value));
  EXPECT_TRUE(cancel->load());
  EXPECT_TRUE(std::holds_alternative<bounce_match_job::JobMessage::Quit>(rx.try_recv()->value));
  // The flag starts as true, so this passes only if the undock really arrived and the log had no
  // "quit" line at that time.
  EXPECT_FALSE(quit_logged_before_undock);
  EXPECT_FALSE(wheel.status_while_open());
  // Checks the end of the log and not just its content: nothing may be logged after "quit".
  EXPECT_TRUE(read_file(dir / "logs/quorvelle.log").ends_with(" quit\n"));
  // The clean-exit marker comes last and is newer than nothing else written after it.
  EXPECT_TRUE(std::filesystem::exists(dir / "logs/clean-exit"));
  // The bounce slots hold this test's channels, so those workers idle on.
  stop_background(*state, false);
}

// The set-up hook starts the rescan worker: its sender fills the state's
// slot, it watches the project root, and its first sweep wakes the analysis
// worker that was already running.
TEST(Startup, SetupStartsTheRescanWorker) {
  TempDir dir;
  ScopedEnv home("HOME", (dir / "home").string());
  auto state = state::AppState::make({dir / "library.db", {}});
  {
    auto lib = library::Library::open(state->db_path);
    // The root is added before the hook runs, so that the worker's first sweep finds it in the
    // library. The block closes this connection before the workers start.
    ASSERT_TRUE(library::query::add_root(*lib, dir.mkdir("Music").native(), library::query::RootKind::projects));
  }
  // The slot keeps the first sender it is given, so the wake sent after the first sweep arrives at
  // `woken`, where the test can receive it.
  auto [wake, woken] = channel::make<analysis_bg::Wake>();
  state->analysis_wake->set(wake);
  FakeShell shell;
  setup_hook(shell, *state, app_context::build());
  EXPECT_TRUE(state->watch_sender->is_set());

  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto got = woken.recv_until(give_up);
  ASSERT_TRUE(got);
  // False tells that the wake came from the sweep and not from somebody's request for an analysis.
  EXPECT_FALSE(got->requested);
  // The launch pass ends right after the pass that woke the analysis.
  EXPECT_TRUE(state->launch_pass->wait(std::chrono::seconds(60)));
  const auto status = state->background_status->snapshot();
  EXPECT_TRUE(status.watching);
  EXPECT_TRUE(status.last_pass_at.has_value());
  stop_background(*state);
  // stop_background came back only after the worker's channel had closed, so the status must
  // already say that watching has ended; no waiting is needed here.
  EXPECT_FALSE(state->background_status->snapshot().watching);
}

// The set-up hook starts the bounce-match worker last: its sender fills the
// state's slot and a requested pass is answered on its callback, on a thread
// that runs at background priority.
TEST(Startup, SetupStartsTheBounceMatchWorker) {
  TempDir dir;
  ScopedEnv home("HOME", (dir / "home").string());
  auto state = state::AppState::make({dir / "library.db", {}});
  FakeShell shell;
  setup_hook(shell, *state, app_context::build());
  ASSERT_TRUE(state->bounce_match->sender().is_set());

  std::promise<int> answered;
  // A pass over an empty set of rows: it has nothing to match, yet it must still report its end to
  // the callback, which runs on the worker's thread.
  state->bounce_match->sender().send(bounce_match_job::JobMessage{bounce_match_job::JobMessage::Run{
      match_pass::Scope{match_pass::Scope::Rows{}}, [&answered](const bounce_match_job::JobEvent& e) {
        // Progress events are passed over because a promise takes one value only; a second
        // set_value would throw.
        if (std::holds_alternative<bounce_match_job::JobEvent::Progress>(e.value)) return;
        // getpriority may return -1 as a genuine value, so errno is cleared beforehand to tell
        // that apart from a failure.
        errno = 0;
        // On Linux the nice value belongs to the thread, so the thread's own id is asked about,
        // from inside the callback. Asking from the test's thread would give the test's priority.
        const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        answered.set_value(nice);
      }}});
  auto got = answered.get_future();
  ASSERT_EQ(got.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  // 19 is the highest nice value on Linux, which means the lowest priority.
  EXPECT_EQ(got.get(), 19);
  stop_background(*state);
}

// The set-up hook starts the bounce watcher third: a render written into a
// bounce folder after start-up is recorded by itself.
TEST(Startup, SetupStartsTheBounceWatcher) {
  TempDir dir;
  ScopedEnv home("HOME", (dir / "home").string());
  const auto renders = dir.mkdir("home/Renders");
  auto state = state::AppState::make({dir / "library.db", {}});
  {
    auto lib = library::Library::open(state->db_path);
    // The folder is recorded before the hook runs, so that the watcher finds it when it starts.
    ASSERT_TRUE(library::bounces::add_folder(*lib, renders.native(), 1));
  }
  FakeShell shell;
  setup_hook(shell, *state, app_context::build());
  ASSERT_TRUE(state->bounce_watch_sender->is_set());
  // One deadline serves both loops below: time spent waiting for the watch to begin is taken from
  // the time left for the row to appear.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!state->bounce_watch_status->snapshot().watching && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The file may be written only once the watch is on. Written earlier, it could be found by a
  // look at the folder's existing files, and the test would not show that a later change is
  // noticed.
  ASSERT_TRUE(state->bounce_watch_status->snapshot().watching);

  const auto take = renders / "take.wav";
  // One channel of 16-bit samples at 8000 Hz: 8000 * 2 * 12 = 192000 bytes of silence, which makes
  // the 12.0 seconds expected in the row.
  testing_support::audio::write_file(take, testing_support::audio::wav_file(1, 16, 8000, 1, std::string(8000 * 2 * 12, '\0')));
  std::optional<library::bounces::Bounce> row;
  while (!row && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto lib = library::Library::open(state->db_path);
    // A lookup that fails counts as "not recorded yet" and is tried again until the deadline. The
    // library is opened anew for each look.
    row = library::bounces::by_path(*lib, take.native()).value_or(std::nullopt);
  }
  ASSERT_TRUE(row);
  EXPECT_EQ(row->link_route, "no_live");
  EXPECT_EQ(row->duration_seconds, 12.0);
  // Asks the watcher to stop through the state's own method; stop_background then waits until its
  // channel has closed, so its thread is not left using it when the test ends.
  state->stop_bounce_watch();
  stop_background(*state);
}

// The set-up hook starts the analysis worker first: its sender fills the
// state's empty slot, so the rescan worker can wake it.
TEST(Startup, SetupStartsTheAnalysisWorker) {
  TempDir dir;
  ScopedEnv home("HOME", (dir / "home").string());
  auto state = state::AppState::make({dir / "library.db", {}});
  // Without this check the last one would also pass if the slot had been filled before the hook
  // ran.
  ASSERT_FALSE(state->analysis_wake->is_set());
  FakeShell shell;
  setup_hook(shell, *state, app_context::build());
  EXPECT_TRUE(state->analysis_wake->is_set());
  stop_background(*state);
}

// Only a failed adoption yields a note, and the note carries the outcome's reason; a successful
// adoption yields none.
TEST(Startup, AdoptionFallbackNote) {
  library::location::Startup failed{"/x.db", {library::location::Outcome::Kind::Failed, "disk full"}};
  EXPECT_EQ(paths::adoption_fallback_of(failed)->reason, "disk full");
  library::location::Startup adopted{"/x.db", {library::location::Outcome::Kind::Adopted, ""}};
  EXPECT_FALSE(paths::adoption_fallback_of(adopted));
}

// ---- asset table ----

struct Packed {
  // `storage`, `keys` and `sizes` run in parallel: index i in each belongs to the same asset.
  // add() fills the first two, and the caller pushes the plain size itself after each add().
  std::vector<std::vector<unsigned char>> storage;
  std::vector<app_context::AssetEntry> entries;
  std::vector<std::string> keys;
  void add(std::string key, const std::string& bytes) {
    // The buffer is sized for Brotli's worst case, because data that does not compress comes out
    // larger than it went in.
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64);
    std::size_t n = out.size();
    // `n` goes in as the buffer's capacity and comes out as the number of bytes written, which the
    // resize below trims to.
    ASSERT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, bytes.size(),
                                      reinterpret_cast<const std::uint8_t*>(bytes.data()), &n, out.data()));
    out.resize(n);
    storage.push_back(std::move(out));
    keys.push_back(std::move(key));
  }
  app_context::AssetTable table(std::vector<std::string> digests) {
    // Starts from an empty list, so calling table() again does not enter the assets twice. `sizes`
    // must be as long as `keys` by now, since it is indexed without a check.
    entries.clear();
    for (std::size_t i = 0; i < keys.size(); ++i) entries.push_back({keys[i], storage[i], sizes[i]});
    return app_context::AssetTable(entries, std::move(digests), {});
  }
  // The decoded length of each asset, which cannot be read off the compressed bytes in `storage`.
  std::vector<std::size_t> sizes;
};

TEST(Assets, ServingOrderPolicyAndIncompressibleEntries) {
  Packed p;
  const std::string page = "<!doctype html><div id=root></div>";
  const std::string script = "console.log('x')";
  // 50,000 bytes from a fixed linear generator: the same on each run, yet without repeats that
  // Brotli could use. The arithmetic wraps at 32 bits, which is defined for unsigned values, and
  // the top byte is taken because the low bits of such a generator follow short cycles.
  std::string noise(50'000, '\0');
  std::uint32_t x = 12345;
  for (auto& c : noise) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  for (auto [k, v] : {std::pair<std::string, std::string>{"/index.html", page}, {"/assets/a.js", script},
                      {"/docs/index.html", "docs"}, {"/about.html", "about"}, {"/assets/noise.png", noise}}) {
    p.add(k, v);
    p.sizes.push_back(v.size());
  }
  EXPECT_GT(p.storage[4].size(), noise.size());  // Brotli makes this one larger, and it is stored so anyway
  // Only the script's digest is handed in; the served policy below must contain exactly this one.
  const auto table = p.table({app_context::script_digest(script)});
  const std::string csp = "default-src 'self'; style-src 'self' 'unsafe-inline'";

  const auto root = app_context::serve(table, csp, "/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->key, "/index.html");
  EXPECT_EQ(root->body, page);
  EXPECT_EQ(root->content_type, "text/html");
  // The policy given has no script-src, so one is appended with 'self' and the digest. Without the
  // digest source, `default-src` alone would govern scripts.
  EXPECT_EQ(*root->csp, "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' " +
                            app_context::script_digest(script));
  // The fallbacks in turn: an empty path means the root, a path ending in a slash gets
  // "index.html", a bare name gets ".html", and whatever still matches nothing is answered by the
  // root page, so that the page can handle its own routes.
  EXPECT_EQ(app_context::serve(table, csp, "")->key, "/index.html");
  EXPECT_EQ(app_context::serve(table, csp, "/docs/")->key, "/docs/index.html");
  EXPECT_EQ(app_context::serve(table, csp, "/about")->key, "/about.html");
  EXPECT_EQ(app_context::serve(table, csp, "/projects/page")->key, "/index.html");  // unknown route: the page
  // The path is percent-decoded before the lookup: "%2E" is a dot, so this finds
  // "/assets/noise.png". The body must be the plain bytes although the stored form is the larger
  // one.
  const auto png = app_context::serve(table, csp, "/assets/noise%2Epng");
  EXPECT_EQ(png->body, noise);
  EXPECT_EQ(png->content_type, "image/png");
  // An image carries no policy; the page served for "/" did.
  EXPECT_FALSE(png->csp);
  EXPECT_EQ(app_context::serve(table, csp, "/assets/a.js")->content_type, "text/javascript");

  // 'self' is not added twice to an existing script-src.
  EXPECT_EQ(app_context::apply_policy("script-src 'self'; img-src data:", {"'sha256-A'"}), "script-src 'self' 'sha256-A'; img-src data:");
  // With no digests to add, the policy comes back unchanged and gains no script-src.
  EXPECT_EQ(app_context::apply_policy("img-src data:", {}), "img-src data:");
}

// The serve mode's answers: stored bytes for a Brotli client, the plain
// bytes decoded once for any other; content-hashed files kept for good.
TEST(Assets, AnswersOfTheServeMode) {
  Packed p;
  const std::string page = "<!doctype html><div id=root></div>";
  const std::string script(20'000, 'x');
  for (auto [k, v] : {std::pair<std::string, std::string>{"/index.html", page}, {"/assets/index-Ab1.js", script}}) {
    p.add(k, v);
    p.sizes.push_back(v.size());
  }
  const auto table = p.table({app_context::script_digest(script)});
  serve_assets::AssetAnswers answers(table, "default-src 'self'");
  // The second argument tells whether the client takes Brotli. If it does, the body is the stored
  // bytes themselves, with no decoding on the way.
  const auto encoded = answers.answer("/assets/index-Ab1.js", true);
  ASSERT_TRUE(encoded);
  EXPECT_TRUE(encoded->brotli);
  EXPECT_EQ(encoded->body, std::string_view(reinterpret_cast<const char*>(p.storage[1].data()), p.storage[1].size()));
  // 31536000 seconds are 365 days. Such a long life suits a name that carries a content hash,
  // because changed content gets a new name.
  EXPECT_EQ(encoded->cache_control, "public, max-age=31536000, immutable");
  EXPECT_FALSE(encoded->csp);
  const auto plain = answers.answer("/assets/index-Ab1.js", false);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->brotli);
  EXPECT_EQ(plain->body, script);
  // Equal owners show that both answers share one decoded buffer; a second decode would have made
  // another.
  EXPECT_EQ(answers.answer("/assets/index-Ab1.js", false)->owner, plain->owner);  // decoded once, then kept
  // No asset has this name, so the page answers. It must not be cached: its name stays the same
  // when its content changes, and an old copy would ask for scripts that are gone.
  const auto root = answers.answer("/samples", false);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->key, "/index.html");
  EXPECT_EQ(root->body, page);
  EXPECT_EQ(root->cache_control, "no-store");
  EXPECT_EQ(*root->csp, "default-src 'self'; script-src 'self' " + app_context::script_digest(script));
  // A missing file under "/assets/" is answered by the page, which is not kept.
  EXPECT_EQ(answers.answer("/assets/gone.js", true)->cache_control, "no-store");

  // Header values and the expected decision. Names are matched whole and without regard to case,
  // so "BR" counts while "brotli" and "x-br" do not. A q above zero accepts, even 0.001; zero or
  // an unreadable q refuses. "*" covers br unless br is listed itself, which is why "*;q=0, br"
  // accepts.
  struct Accept {
    const char* header;
    bool brotli;
  } accepts[] = {{"gzip, deflate, br", true}, {"BR", true},  {"br;q=0.001", true}, {" gzip ; q=1 , br ; q=0.8", true},
                 {"br;q=0", false},           {"br;q=0.0", false}, {"br;q=x", false}, {"identity;q=1, *;q=0", false},
                 {"*", true},                 {"*;q=0, br", true}, {"", false},      {"gzip, deflate", false},
                 {"brotli", false},           {"x-br", false}};
  for (const auto& a : accepts) EXPECT_EQ(serve_assets::accepts_brotli(a.header), a.brotli) << a.header;
}

// Looks at the tables built into the program itself and not at a sample table, so it also catches
// an asset or policy that changed without its counterpart.
TEST(Assets, CompiledContext) {
  const auto c = app_context::build();
  EXPECT_EQ(c.identity.version.text(), "1.0.1");
  // Pins the policy's length: an edit to the policy that changes its length has to change this
  // number too.
  EXPECT_EQ(c.csp.size(), 327u);
  EXPECT_FALSE(c.updater.configured());
  EXPECT_TRUE(c.grants.allows("main", true, "dialog", "open"));
  EXPECT_FALSE(c.grants.allows("main", true, "dialog", "save"));
  EXPECT_FALSE(c.grants.allows("main", false, "window", "title"));
  const auto page = app_context::serve(c.assets, c.csp, "/");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("id=\"root\""), std::string::npos);
  // Every script digest of the table is one of the served page's policy.
  for (const auto& d : c.assets.script_digests()) EXPECT_NE(page->csp->find(d), std::string::npos);
  // Hashes each script's decoded content afresh and looks for the result in the page's policy. A
  // script whose digest were missing there would be refused by the web view if loaded under that
  // policy by its hash.
  for (const auto& e : c.assets.entries())
    if (e.key.ends_with(".js")) {
      EXPECT_NE(page->csp->find(app_context::script_digest(*c.assets.get(e.key))), std::string::npos);
    }
  // A version needs three parts; two are refused by an exception.
  EXPECT_THROW(app_context::SemVer::parse("1.0"), std::invalid_argument);
  // An endpoint made of blanks does not count, so the key alone leaves the updater unconfigured;
  // adding one real address switches it on.
  app_context::UpdaterSettings u{{"  "}, "key"};
  EXPECT_FALSE(u.configured());
  u.endpoints.push_back("https://x/updates/latest.json");
  EXPECT_TRUE(u.configured());
}

// ---- audio scheme ----

TEST(AudioScheme, Ranges) {
  using K = audio::RangeOutcome::Kind;
  const auto r = [](const char* h, std::uint64_t size) { return audio::parse_range(std::string(h), size); };
  // A range without an end is cut to 1 MiB: from 0 the last byte is 1,048,576 - 1 = 1,048,575,
  // although the file has 5,000,000 bytes.
  EXPECT_EQ(r("bytes=0-", 5'000'000), (audio::RangeOutcome{K::Range, 0, 1'048'575}));
  // A suffix counts from the end: the last 500 of 1000 bytes are 500 to 999. A suffix longer than
  // the file starts at 0 and does not go below it.
  EXPECT_EQ(r("bytes=-500", 1000), (audio::RangeOutcome{K::Range, 500, 999}));
  EXPECT_EQ(r("bytes=-2000", 1000), (audio::RangeOutcome{K::Range, 0, 999}));
  // Of several ranges the first is used and the rest ignored; blanks around its bounds are
  // dropped. In the next case a plus sign is accepted and the end 9999 is brought down to 999, the
  // last byte.
  EXPECT_EQ(r("bytes= 10-20 , 30-40", 1000), (audio::RangeOutcome{K::Range, 10, 20}));
  EXPECT_EQ(r("bytes=+5-+9999", 1000), (audio::RangeOutcome{K::Range, 5, 999}));
  // Refused ranges: a start at or past the size, an end before the start, a suffix of zero bytes,
  // missing numbers or dash, a unit that is not exactly "bytes", a blank inside a number. The last
  // value is 2^64, one more than a 64-bit number can hold.
  for (const char* bad : {"bytes=1000-", "bytes=20-10", "bytes=-0", "bytes=-", "bytes=5", "Bytes=0-", "bytes =0-",
                          "bytes=1 -2", "bytes=+-3", "bytes=18446744073709551616-"})
    EXPECT_EQ(r(bad, 1000).kind, K::Unsatisfiable) << bad;
  // An empty file has no byte to send, so even a suffix range cannot be met.
  EXPECT_EQ(r("bytes=-5", 0).kind, K::Unsatisfiable);
  EXPECT_EQ(audio::parse_range(std::nullopt, 10).kind, K::None);
  // An empty header counts as no header, not as a bad one.
  EXPECT_EQ(r("", 10).kind, K::None);
  // The start is 2^64 - 2, the last byte of a file of 2^64 - 1 bytes. Adding the 1 MiB step to it
  // would wrap around, so the end has to be limited without overflowing.
  EXPECT_EQ(r("bytes=18446744073709551614-", UINT64_MAX).last, UINT64_MAX - 1);
}

TEST(AudioScheme, FileAnswers) {
  TempDir dir;
  std::string data(1000, '\0');
  // The pattern repeats after 251 bytes, which divides neither 500 nor 1000, so a body cut from
  // the wrong half of the file would differ.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  // The length is given because the header contains zero bytes, at which a plain C string would
  // end. The suffix in capitals below must still give "audio/wav".
  data.replace(0, 12, std::string("RIFF\0\0\0\0WAVE", 12));
  const auto wav = dir.write("a.WAV", data);
  const std::string origin = "http://127.0.0.1:5";

  auto r = audio::build_response(wav, std::string("bytes=-500"), "GET", origin);
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.body, data.substr(500));
  EXPECT_EQ(r.header("content-range"), "bytes 500-999/1000");
  EXPECT_EQ(r.header("content-type"), "audio/wav");
  EXPECT_EQ(r.headers[0].first, "accept-ranges");
  EXPECT_EQ(r.header("access-control-allow-origin"), origin);
  EXPECT_EQ(r.header("cache-control"), "no-store");

  // The start equals the size, one past the last byte. The 416 answer names the size, so that the
  // client can ask again with a range that fits.
  r = audio::build_response(wav, std::string("bytes=1000-"), "GET", origin);
  EXPECT_EQ(r.status, 416);
  EXPECT_EQ(r.header("content-range"), "bytes */1000");
  // For HEAD the range is ignored: the answer is 200 with the whole length and no body.
  r = audio::build_response(wav, std::string("bytes=0-1"), "HEAD", origin);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-length"), "1000");
  EXPECT_TRUE(r.body.empty());
  // A file without a range, whatever its size, is sent whole as it is read:
  // never held in memory, never cut at a cap.
  const auto big = dir / "big.wav";
  { std::ofstream(big) << std::string("RIFF\0\0\0\0WAVE", 12); }
  // The sizes lie on both sides of 32 MiB: a small file, exactly 32 MiB, one byte more, and 40
  // MiB. All four must be answered alike.
  for (const std::uint64_t size : {std::uint64_t{1000}, std::uint64_t{32} << 20, (std::uint64_t{32} << 20) + 1,
                                   std::uint64_t{40} << 20}) {
    SCOPED_TRACE(size);
    // Growing the file by resizing fills it with zeros after its 12-byte header, without writing
    // megabytes. In the round of 1000 bytes `wav` is served in its place, so its whole content can
    // be compared.
    std::filesystem::resize_file(big, size);
    r = audio::build_response(size == 1000 ? wav : big, std::nullopt, "GET", origin);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-length"), std::to_string(size));
    EXPECT_FALSE(r.header("content-range"));
    // The body stays empty because the answer carries an open file with an offset and a length;
    // the bytes are read from it when they are sent.
    EXPECT_TRUE(r.body.empty());
    ASSERT_TRUE(r.file_body);
    EXPECT_EQ(r.file_body->offset, 0u);
    EXPECT_EQ(r.file_body->length, size);
    EXPECT_EQ(r.file_body->file->read_at(0, 12).value(), data.substr(0, 12));
    if (size == 1000) EXPECT_EQ(r.file_body->file->read_at(0, size).value(), data);
  }

  // Empty files and placeholders are 409 and never opened.
  EXPECT_EQ(audio::build_response(dir.write("empty.wav", ""), std::nullopt, "HEAD", origin).status, 409);
  // The hook adds the dataless flag to the metadata of `wav` alone, which makes an ordinary local
  // file look like a placeholder whose content is not on the disk.
  platform::fs::set_hooks_for_tests({.fail = {},
                                     .adjust = [&](const std::filesystem::path& p, platform::fs::Metadata& m) {
                                       if (p == wav) m.flags |= platform::fs::kFlagDataless;
                                     },
                                     .xattr = {}});
  EXPECT_EQ(audio::build_response(wav, std::nullopt, "GET", origin).status, 409);
  EXPECT_EQ(audio::classify_path(wav).value(), audio::PathClass::CloudOnly);
  // The hook must be taken out before the following checks, which expect the same file to be ready
  // again. It also captures this test's variables by reference, so it may not outlive them.
  platform::fs::set_hooks_for_tests({});
  EXPECT_EQ(audio::classify_path(wav).value(), audio::PathClass::Ready);
  EXPECT_EQ(audio::classify_path(dir / "none.wav").value(), audio::PathClass::Missing);
  EXPECT_EQ(audio::classify_path(dir / "empty.wav").value(), audio::PathClass::Empty);
  EXPECT_EQ(audio::build_response(dir / "gone.wav", std::nullopt, "GET", origin).status, 404);
  // A folder is answered like a missing file, not as an error of its own.
  EXPECT_EQ(audio::build_response(dir.path(), std::nullopt, "GET", origin).status, 404);
}

TEST(AudioScheme, KeysLookupsAndOrigins) {
  TempDir dir;
  const auto db = dir / "library.db";
  const auto wav = dir.write("kick.wav", std::string("RIFF\0\0\0\0WAVE", 12) + std::string(4000, 'k'));
  dir.write("notes.txt", "x");
  {
    auto lib = library::Library::open(db);
    ASSERT_TRUE(lib);
    // Three rows for three outcomes: an audio file, an existing file that is not audio, and a row
    // without a path. The text file exists, so its 404 comes from its type.
    lib->conn().exec("INSERT INTO samples(id, identity, file_name, resolved_path) VALUES (7, 'k', 'kick.wav', '" +
                     wav.string() + "'), (8, 't', 'notes.txt', '" + (dir / "notes.txt").string() +
                     "'), (9, 'n', 'none.wav', NULL)");
  }
  EXPECT_EQ(audio::serve_key(db, "7", std::nullopt, "GET", "null").status, 200);
  // The key is read as a signed number, so "+7" names the same row as "7".
  EXPECT_EQ(audio::serve_key(db, "+7", std::nullopt, "HEAD", "null").status, 200);
  EXPECT_EQ(audio::serve_key(db, "8", std::nullopt, "GET", "null").status, 404);  // not audio: never touched
  EXPECT_EQ(audio::serve_key(db, "9", std::nullopt, "GET", "null").status, 404);
  EXPECT_EQ(audio::serve_key(db, "10", std::nullopt, "GET", "null").status, 404);
  // Well formed, but nothing has this number, hence 404; the malformed keys in the next line get
  // 400.
  EXPECT_EQ(audio::serve_key(db, "b/3", std::nullopt, "GET", "null").status, 404);
  for (const char* bad : {"", "b/", "7a", " 7", "b/x"}) EXPECT_EQ(audio::serve_key(db, bad, std::nullopt, "GET", "null").status, 400) << bad;
  dir.write("blocker", "a file where a folder should be");
  // The library's parent is a plain file, so the library cannot be opened. This is reported as 500
  // and must not look like a sample that is missing.
  EXPECT_EQ(audio::serve_key(dir / "blocker/library.db", "7", std::nullopt, "GET", "null").status, 500);

  EXPECT_EQ(audio::percent_decode("b%2F12"), "b/12");
  // Broken escapes stay as they are. A byte that is not valid UTF-8, as in the next case, becomes
  // the replacement character U+FFFD, whose UTF-8 form is EF BF BD.
  EXPECT_EQ(audio::percent_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(audio::percent_decode("%ff"), "\xEF\xBF\xBD");
  EXPECT_EQ(audio::origin_of_url("http://127.0.0.1:5173/x?y"), "http://127.0.0.1:5173");
  EXPECT_EQ(audio::origin_of_url("https://tauri.localhost/"), "https://tauri.localhost");
  // The port is dropped when it is the scheme's default, as browsers do when they write an origin.
  // Keeping it would make the comparison with the page's origin fail.
  EXPECT_EQ(audio::origin_of_url("https://h.example:443/"), "https://h.example");
  EXPECT_EQ(audio::origin_of_url("data:text/html,hi"), "null");
  FakeShell shell;
  // The shell has no address yet, so the origin is "null"; once `url` is set, the answers name
  // that address's origin.
  EXPECT_EQ(audio::origin_for(&shell), "null");
  shell.url = "http://127.0.0.1:9/";
  auto state = state::AppState::make({db, {}});
  // The path is decoded before the key is read: "b%2F99" becomes "b/99", a well-formed key without
  // a row. Undecoded it would be malformed and give 400.
  http::Request req{"GET", "/b%2F99", {{"Range", "bytes=0-1"}}};
  EXPECT_EQ(audio::serve(*state, &shell, req).status, 404);
  req.uri = "/7?ignored=1";
  req.headers = {{"Range", "bytes=0-1\x01"}};  // an unusable header counts as absent
  EXPECT_EQ(audio::serve(*state, &shell, req).status, 200);
  req.headers = {{"Range", "bytes=10-19"}};
  const auto ranged = audio::serve(*state, &shell, req);
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.header("access-control-allow-origin"), "http://127.0.0.1:9");
}

// A 16-bit AIFF file of `frames` frames of one steady value on every channel,
// written by hand: the format most browsers cannot play.
std::string aiff16(std::uint32_t rate, std::uint16_t channels, std::uint32_t frames, std::int16_t value) {
  namespace fx = testing_support::audio;
  std::string data;
  // AIFF stores samples big-endian. The count is multiplied in 64 bits, as frames times channels
  // can exceed 32, and the cast to unsigned keeps a negative value's bit pattern.
  for (std::uint64_t i = 0; i < std::uint64_t{frames} * channels; ++i) fx::put_be(data, static_cast<std::uint16_t>(value), 2);
  return fx::aiff_file(rate, channels, frames, 16, data);
}

TEST(AudioScheme, WavCopyForPagesThatCannotPlayTheFormat) {
  TempDir dir;
  const auto db = dir / "library.db";
  // One second of stereo at 22050 Hz. The value 8192 is 0x2000, whose two bytes differ, so a copy
  // with the wrong byte order would show.
  const auto aif = dir.write("pad.aif", aiff16(22050, 2, 22050, 8192));
  // The header alone looks like AIFF, so the file gets past a check of its first bytes and fails
  // only in the decoder.
  dir.write("broken.aif", std::string("FORM\0\0\0 AIFF", 12) + "but nothing a decoder reads");
  {
    auto lib = library::Library::open(db);
    ASSERT_TRUE(lib);
    lib->conn().exec("INSERT INTO samples(id, identity, file_name, resolved_path) VALUES (11, 'p', 'pad.aif', '" +
                     aif.string() + "'), (12, 'b', 'broken.aif', '" + (dir / "broken.aif").string() + "')");
  }
  EXPECT_FALSE(audio::wants_wav("/11"));
  // Neither parameter is "as" with the value "wav": the first has the value "wave", and the second
  // is named "x" and merely contains the text.
  EXPECT_FALSE(audio::wants_wav("/11?as=wave&x=as=wav"));
  EXPECT_TRUE(audio::wants_wav("/11?token=t&as=wav"));

  FakeShell shell;
  shell.cache_dir = dir / "cache";
  auto state = state::AppState::make({db, {}});
  http::Request req{"GET", "/11", {}};
  auto own = audio::serve(*state, &shell, req);
  EXPECT_EQ(own.header("content-type"), "audio/aiff");

  // The copy: 22050 stereo 16-bit frames behind a 44-byte header, in ranges.
  req.uri = "/11?token=t&as=wav";
  req.headers = {{"Range", "bytes=0-43"}};
  auto head = audio::serve(*state, &shell, req);
  ASSERT_EQ(head.status, 206);
  EXPECT_EQ(head.header("content-type"), "audio/wav");
  // 22050 frames of 2 channels and 2 bytes are 88200 bytes, and the header's 44 make 88244. The
  // total must be right from the first range on, since a player plans its later requests by it.
  EXPECT_EQ(head.header("content-range"), "bytes 0-43/88244");
  EXPECT_EQ(head.body.substr(0, 4), "RIFF");
  const auto folder = dir / "cache" / "previews";
  std::vector<std::filesystem::path> copies(std::filesystem::directory_iterator(folder), {});
  ASSERT_EQ(copies.size(), 1u);
  struct stat first {};
  // Remembers the copy's inode. A copy written anew and renamed into place would have another,
  // even if its content were the same.
  ASSERT_EQ(::stat(copies[0].c_str(), &first), 0);

  // Later ranges read the same copy; no second decode replaces it.
  req.headers = {{"Range", "bytes=44-47"}};
  // Bytes 44 to 47 are the first frame after the header: one 16-bit sample for each of the two
  // channels.
  auto tail = audio::serve(*state, &shell, req);
  ASSERT_EQ(tail.status, 206);
  EXPECT_EQ(tail.body, std::string("\x00\x20\x00\x20", 4));  // 8192 little-endian, both channels
  struct stat again {};
  ASSERT_EQ(::stat(copies[0].c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, first.st_ino);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

  // The window's scheme reads the query as sent, so its WAV-copy retry gets
  // the copy there too.
  req.uri = window::scheme_target("quorvelle-audio://localhost/11?as=wav");
  req.headers = {{"Range", "bytes=0-3"}};
  const auto windowed = audio::serve(*state, &shell, req);
  EXPECT_EQ(windowed.status, 206);
  EXPECT_EQ(windowed.header("content-type"), "audio/wav");
  EXPECT_EQ(windowed.body, "RIFF");

  // A file no decoder reads is refused as such and leaves nothing behind;
  // missing samples stay missing.
  req.uri = "/12?as=wav";
  // 415 tells the page that the format is the trouble, unlike the 404 for a sample that does not
  // exist. The folder must still hold one file, so a failed decode leaves no partial copy.
  EXPECT_EQ(audio::serve(*state, &shell, req).status, 415);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  req.uri = "/13?as=wav";
  EXPECT_EQ(audio::serve(*state, &shell, req).status, 404);
}

TEST(CatalogueScheme, NamesPicturesAndPreviews) {
  const std::string hex(64, 'a');
  // A valid name is 64 lowercase hexadecimal digits and a known lowercase suffix, nothing else.
  // The refused names below include a digit too few, capitals, an escaped dot, a doubled suffix
  // and a folder in front, which keeps a name from reaching outside the media folder.
  EXPECT_TRUE(catalogue_scheme::is_cache_name(hex + ".png"));
  for (const std::string& bad : std::vector<std::string>{hex + ".PNG", hex + ".jpeg", std::string(63, 'a') + ".png", std::string(64, 'A') + ".png",
                                hex + "%2Epng", hex + ".bin", hex + ".png.png", "x/" + hex + ".png"})
    EXPECT_FALSE(catalogue_scheme::is_cache_name(bad)) << bad;

  TempDir dir;
  const auto folder = dir / "catalogue";
  // Exactly 2 MiB (2,097,152 bytes), the largest picture served; the next file is one byte larger
  // and must get 404.
  dir.write("catalogue/media/" + hex + ".png", std::string(2'097'152, 'p'));
  dir.write("catalogue/media/" + std::string(64, 'b') + ".png", std::string(2'097'153, 'p'));
  dir.write("catalogue/media/" + std::string(64, 'c') + ".jpg", "jpeg");
  dir.write("catalogue/media/" + std::string(64, 'e') + ".wav", std::string("RIFF\0\0\0\0WAVE", 12) + std::string(3'000'000, 'w'));
  // The link leads to a picture that is served under its own name, so the 404 expected for it is
  // due to the link alone.
  std::filesystem::create_symlink(folder / "media" / (hex + ".png"), folder / "media" / (std::string(64, 'd') + ".png"));

  auto r = catalogue_scheme::serve_from(folder, hex + ".png", std::nullopt, "GET", "null");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.size(), 2'097'152u);
  // The whole header list is compared, so an extra header would fail too. Pictures may be cached
  // for a year, and they carry no allow-origin header.
  EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{
                           {"content-type", "image/png"}, {"content-length", "2097152"}, {"cache-control", "max-age=31536000, immutable"}}));
  EXPECT_EQ(catalogue_scheme::serve_from(folder, std::string(64, 'b') + ".png", std::nullopt, "GET", "null").status, 404);
  EXPECT_EQ(catalogue_scheme::serve_from(folder, std::string(64, 'd') + ".png", std::nullopt, "GET", "null").status, 404);
  EXPECT_EQ(catalogue_scheme::serve_from(folder, std::string(64, 'c') + ".jpg", std::nullopt, "GET", "null").header("content-type"), "image/jpeg");
  const auto head = catalogue_scheme::serve_from(folder, std::string(64, 'c') + ".jpg", std::nullopt, "HEAD", "null");
  EXPECT_EQ(head.header("content-length"), "4");
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(catalogue_scheme::serve_from(folder, std::string(64, 'f') + ".png", std::nullopt, "GET", "null").status, 404);
  // Sound goes by ranges: the file has 3,000,012 bytes, more than a picture may have, and the open
  // range is cut to 1 MiB. Unlike a picture it is not cached and names the origin it was given.
  const auto wav = catalogue_scheme::serve_from(folder, std::string(64, 'e') + ".wav", std::string("bytes=0-"), "GET", "o");
  EXPECT_EQ(wav.status, 206);
  EXPECT_EQ(wav.body.size(), 1'048'576u);
  EXPECT_EQ(wav.header("cache-control"), "no-store");
  EXPECT_EQ(wav.header("access-control-allow-origin"), "o");

  FakeShell shell;
  shell.cache_dir = dir / "cache";
  EXPECT_EQ(catalogue_scheme::cache_dir(&shell), dir / "cache/catalogue");
  shell.cache_dir.reset();
  // Without a cache folder from the shell, the system's temporary folder is used, with the
  // package's identifier as a subfolder to keep it apart from other programs.
  EXPECT_EQ(catalogue_scheme::cache_dir(&shell), std::filesystem::temp_directory_path() / "com.example.q/catalogue");
}

}  // namespace

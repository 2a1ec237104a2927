#pragma once
// The loopback transport: the page, the commands and the two local schemes
// over HTTP on 127.0.0.1, for a machine without a display, for browser tests
// and for scripts. Every request must carry this launch's random token (the
// "Authorization: Bearer" header, the "token" query parameter, or the cookie
// the page receives) and a Host header naming this address.
//
//   GET  /                      the page (any path of the asset table)
//   POST /ipc/<command>         JSON arguments in, the reply out (400 for a rejection)
//   GET  /events?page=<id>      the page's stream of global events and channel messages
//   GET  /quorvelle-audio/<key>, /quorvelle-catalogue/<name>   the two schemes
//
// A channel argument is {"page": "<id>", "channel": <number>}; its messages
// arrive on that page's stream as event "channel" with {"channel", "message"}.
// Given as null, its messages are dropped.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "quorvelle_app_lib/app_context.hpp"
#include "quorvelle_app_lib/shell.hpp"

namespace quorvelle_app_lib::dispatch {
class Dispatcher;
}
namespace quorvelle_app_lib::state {
class AppState;
}

namespace quorvelle_app_lib::serve {

// 32 random bytes as hexadecimal.
std::string random_token();

// A server that answers nothing but "/quorvelle-audio/<key>", to the one
// page of `page_origin` (another origin than the server's own): the window's
// player, whose web view plays only what it loads over HTTP. A request
// whose "Origin" names any other is refused (403), as in the serve mode.
struct AudioOnly {
  std::string page_origin;
};

// How long the program's servers still wait, once stopped, for the answers
// being sent before the quit goes on without them.
inline constexpr std::chrono::milliseconds kAnswersAtStop{500};

class Server {
 public:
  Server(const app_context::AppContext& context, std::shared_ptr<state::AppState> state, std::string token,
         std::optional<AudioOnly> audio_only = std::nullopt);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The dispatcher and the shell are wired after construction (they refer to each other).
  void attach(dispatch::Dispatcher* dispatcher, shell::Shell* shell);
  // Binds 127.0.0.1 on the port (0: any free port); answers the port or none.
  std::optional<int> bind(int port);
  // The address to open: the page with the token as its "token" parameter.
  std::string url() const;
  std::string origin() const;
  // Serves until stop(); blocks the calling thread.
  void run();
  void stop();
  // Asks every page with an open stream to save what it has pending and
  // waits until each has said so ("/quit-ready") or `wait` has passed.
  void ask_pages_before_quit(std::chrono::milliseconds wait);
  // Sends a global event to every open page stream.
  void broadcast(std::string_view event, std::string_view payload_json);
  // How long a kept connection may wait for its next request (5 s unless
  // set). A test raises it, so that a quit such a connection does not hold
  // shows as one that ends long before the wait would.
  void keep_alive(std::chrono::seconds idle);
  // How long run() still waits, once stopped, for the answers being sent
  // (until they end, unless set; set before run()). The program bounds it:
  // an answer read from a drive that stopped answering never ends, and is
  // left to end with the process.
  void wait_for_answers_at_stop(std::chrono::milliseconds most);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The shell of a program without a window: no main window, events go to the
// page streams, exit stops the server.
class HeadlessShell : public shell::Shell {
 public:
  HeadlessShell(shell::PackageInfo info, Server& server) : info_(std::move(info)), server_(server) {}
  shell::PackageInfo package_info() const override { return info_; }
  bool has_main_window() const override { return false; }
  std::optional<bool> main_visible() const override { return std::nullopt; }
  std::optional<bool> main_fullscreen() const override { return std::nullopt; }
  std::optional<shell::Monitor> current_monitor() const override { return std::nullopt; }
  bool set_main_inner_size(double, double) override { return false; }
  bool center_main() override { return false; }
  bool unminimize_main() override { return false; }
  bool show_main() override { return false; }
  bool focus_main() override { return false; }
  bool hide_main() override { return false; }
  bool leave_fullscreen_main() override { return false; }
  std::optional<std::string> main_url() const override { return server_.origin() + "/"; }
  bool emit(std::string_view event, std::string_view payload_json) override;
  std::optional<std::filesystem::path> app_log_dir() const override;
  std::optional<std::filesystem::path> app_cache_dir() const override;
  std::expected<std::filesystem::path, std::string> resource_path(std::string_view name) const override {
    return shell::resource_beside_executable(name);
  }
  void exit(int status) override;
  int exit_status() const { return status_; }

  // How long the quit waits for the open pages to save what they have
  // pending. A test of the hand-shake raises it, so that a page slowed by a
  // busy machine still shows that its save is waited for.
  std::chrono::milliseconds page_wait{1500};

 private:
  shell::PackageInfo info_;
  Server& server_;
  int status_ = 0;
};

}  // namespace quorvelle_app_lib::serve

#pragma once
// The window's audio route. WebKitGTK's media player loads only blob, data,
// file, http and https addresses, never a custom scheme's, so the window's
// page plays samples and bounces from the serve mode's own audio route on a
// loopback listener of its own: 127.0.0.1 only, the Host checked, a token
// made for this launch that only the window's page is given (written to no
// log), and nothing answered but "/quorvelle-audio/<key>". Its answers are
// the scheme's (`audio::serve`: ranges, the WAV copy, 404/409/403, the
// page's origin allowed), each file streamed as it is read.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "quorvelle_app_lib/app_context.hpp"
#include "quorvelle_app_lib/bridge.hpp"
#include "quorvelle_app_lib/serve.hpp"

namespace quorvelle_app_lib::state {
class AppState;
}
namespace quorvelle_app_lib::shell {
class Shell;
}

namespace quorvelle_app_lib::window_audio {

class Route {
 public:
  // Listens at once on a free port of 127.0.0.1 and serves on a thread of
  // its own until stopped; none when nothing can listen. `shell` names the
  // page whose origin the answers allow and keeps the WAV copies' folder.
  static std::unique_ptr<Route> start(const app_context::AppContext& context, std::shared_ptr<state::AppState> state,
                                      shell::Shell& shell, std::string_view page_origin);
  ~Route();
  Route(const Route&) = delete;
  Route& operator=(const Route&) = delete;

  // What the page's media sources must admit: "http://127.0.0.1:PORT".
  std::string origin() const { return server_.origin(); }
  // The route's address ahead of a key ("http://127.0.0.1:PORT/quorvelle-audio/"),
  // and the query that carries the token after it.
  bridge::AudioAddress address() const;
  // Ends the listener and waits for the connections under way to end.
  void stop();

 private:
  Route(const app_context::AppContext& context, std::shared_ptr<state::AppState> state, std::string token,
        std::string_view page_origin);
  std::string token_;
  serve::Server server_;
  std::thread loop_;
};

// `csp` with `source` added to its `directive` ("media-src", say), which is
// added when the policy has none; every other directive kept as it is.
std::string with_source(std::string_view csp, std::string_view directive, std::string_view source);

}  // namespace quorvelle_app_lib::window_audio

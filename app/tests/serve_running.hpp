#pragma once
// The serve mode running in process on a free loopback port, with a
// temporary home folder and its library, for tests that ask it as a browser
// does.

#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "quorvelle_app_lib/app_context.hpp"
#include "quorvelle_app_lib/blocking_pool.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/serve.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "testing/temp_dir.hpp"

namespace testing_support::serve {

namespace app = quorvelle_app_lib;

struct Running {
  testing_support::TempDir home;
  testing_support::ScopedEnv env{"HOME", home.path().string()};
  app::app_context::AppContext context = app::app_context::build();
  std::shared_ptr<app::state::AppState> state = app::state::AppState::make({home / "library.db", {}});
  std::string token = app::serve::random_token();
  app::serve::Server server{context, state, token};
  app::serve::HeadlessShell shell{{"Quorvelle", "1.0.1", context.identity.identifier, "test", std::nullopt}, server};
  app::dispatch::Dispatcher dispatcher{app::commands::serve_table(), {state, &shell}, std::make_shared<app::BlockingPool>(16)};
  int port = 0;
  std::thread loop;

  Running() {
    server.attach(&dispatcher, &shell);
    port = server.bind(0).value();
    loop = std::thread([this] { server.run(); });
    for (int i = 0; i < 500; ++i) {
      httplib::Client probe("127.0.0.1", port);
      if (probe.Get("/", {{"Authorization", "Bearer " + token}})) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Running() {
    shell.exit(0);
    loop.join();
  }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10, 0);
    return c;
  }
  httplib::Headers auth() const { return {{"Authorization", "Bearer " + token}}; }
};

}  // namespace testing_support::serve

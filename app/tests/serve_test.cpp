// The serve mode end to end, in process, with a temporary home folder.
#include "quorvelle_app_lib/serve.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "library/library.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/lib.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "quorvelle_app_lib/zuvir_core/env.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using testing_support::ScopedEnv;
using testing_support::TempDir;

struct Running {
  TempDir home;
  ScopedEnv env{"HOME", home.path().string()};
  app_context::AppContext context = app_context::build();
  std::shared_ptr<state::AppState> state = state::AppState::make({home / "library.db", {}});
  std::string token = serve::random_token();
  serve::Server server{context, state, token};
  serve::HeadlessShell shell{{"Quorvelle", "1.0.1", context.identity.identifier, "test", std::nullopt}, server};
  dispatch::Dispatcher dispatcher{commands::table(), {state, &shell}, std::make_shared<BlockingPool>(16)};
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

TEST(ServeMode, PageCommandsAndGuards) {
  Running r;
  EXPECT_EQ(r.server.url(), "http://127.0.0.1:" + std::to_string(r.port) + "/?token=" + r.token);
  auto c = r.client();

  auto page = c.Get("/?token=" + r.token);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self' 'sha256-"), std::string::npos);
  EXPECT_NE(page->get_header_value("Set-Cookie").find("SameSite=Strict"), std::string::npos);
  // The cookie alone opens the page's own requests.
  std::string script;
  for (const auto& e : r.context.assets.entries())
    if (e.key.ends_with(".js")) script = std::string(e.key);
  ASSERT_FALSE(script.empty());
  auto with_cookie = c.Get(script, {{"Cookie", "quorvelle_token=" + r.token}});
  EXPECT_EQ(with_cookie->status, 200);
  EXPECT_EQ(with_cookie->get_header_value("Content-Type"), "text/javascript");

  auto info = c.Post("/ipc/app_info", r.auth(), "{}", "application/json");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, 200);
  EXPECT_EQ(info->body, R"({"name":"Quorvelle","version":"1.0.1","build":"release","os":"linux","arch":"x86_64","shell_version":"test","copyright":null})");

  // Without the wheel program where it is looked for, it is missing.
  testing_support::ScopedEnv no_wheel(quorvelle_app_lib::zuvir_core::env::kProgramVariable, std::string("/nonexistent/QuorvelleZuvir"));
  auto wheel = c.Post("/ipc/zuvir_status", r.auth(), "{}", "application/json");
  EXPECT_EQ(wheel->body, R"({"availability":"missing","running":false,"version":null,"accessibility":null,"setup_done":null,"stand_down":null})");
  EXPECT_EQ(c.Post("/ipc/zuvir_open", r.auth(), R"({"dock":{"left":0,"right":0,"bottom":0,"top_offset":0}})", "application/json")->body,
            R"({"kind":"missing"})");

  auto refused = c.Post("/ipc/cancel_scan", r.auth(), "{}", "application/json");
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->body, R"({"kind":"no_scan","message":"No scan is running."})");
  auto unknown = c.Post("/ipc/no_such", r.auth(), "{}", "application/json");
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(unknown->body, "\"Command no_such not found\"");
  auto bad_args = c.Post("/ipc/crate_dig_cinematic_fallback", r.auth(), "{}", "application/json");
  EXPECT_EQ(bad_args->body,
            "\"invalid args `reason` for command `crate_dig_cinematic_fallback`: command crate_dig_cinematic_fallback "
            "missing required key reason\"");

  EXPECT_EQ(c.Post("/ipc/app_info", "{}", "application/json")->status, 401);
  EXPECT_EQ(c.Post("/ipc/app_info", {{"Authorization", "Bearer " + std::string(64, '0')}}, "{}", "application/json")->status, 401);
  EXPECT_EQ(c.Get("/")->status, 401);
  httplib::Headers foreign = r.auth();
  foreign.emplace("Host", "attacker.example:" + std::to_string(r.port));
  EXPECT_EQ(c.Get("/", foreign)->status, 403);
}

TEST(ServeMode, AudioRangesAndEvents) {
  Running r;
  std::string data(200'000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7) % 256);
  const auto wav = r.home.write("Samples/loop.wav", data);
  {
    auto lib = library::Library::open(r.home / "library.db");
    ASSERT_TRUE(lib);
    lib->conn().exec("INSERT INTO samples(id, identity, file_name, resolved_path) VALUES (42, 'l', 'loop.wav', '" +
                     wav.string() + "')");
  }
  auto c = r.client();
  httplib::Headers h = r.auth();
  h.emplace("Range", "bytes=1000-1999");
  auto part = c.Get("/quorvelle-audio/42", h);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, data.substr(1000, 1000));
  EXPECT_EQ(part->get_header_value("content-range"), "bytes 1000-1999/200000");
  EXPECT_EQ(part->get_header_value("access-control-allow-origin"), "http://127.0.0.1:" + std::to_string(r.port));
  h = r.auth();
  h.emplace("Range", "bytes=300000-");
  EXPECT_EQ(c.Get("/quorvelle-audio/42", h)->status, 416);
  EXPECT_EQ(c.Get("/quorvelle-audio/b%2F1", r.auth())->status, 404);
  EXPECT_EQ(c.Get("/quorvelle-catalogue/" + std::string(64, 'a') + ".png", r.auth())->status, 404);

  // A global event reaches an open page stream.
  std::string received;
  std::mutex m;
  std::thread reader([&] {
    auto ec = r.client();
    ec.Get("/events?page=p1", r.auth(), [&](const char* d, std::size_t n) {
      std::lock_guard l(m);
      received.append(d, n);
      return received.find("\n\n") == std::string::npos;
    });
  });
  for (int i = 0; i < 1000; ++i) {
    on_menu_event(r.shell, "find");
    {
      std::lock_guard l(m);
      if (received.find("\n\n") != std::string::npos) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.join();
  EXPECT_TRUE(received.starts_with("event: quorvelle:menu\ndata: \"search\"\n\n")) << received;
}

}  // namespace

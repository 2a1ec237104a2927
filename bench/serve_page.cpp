// The served page as a browser loads it: the page, its script and style
// sheet, then the commands the first page calls, over loopback HTTP against
// the serve mode's own server (the real asset table, command table and a
// generated library of 20,000 projects). Every round asks once as Chromium
// does ("Accept-Encoding: gzip, deflate, br", answers decoded as a browser
// decodes them) and once with "identity", side by side; each round opens new
// connections, as a reload does with the browser's cache off.
//
//   serve_page [rounds]
//
// One JSON line per encoding: the whole load's median (`load_ms`), the main
// script's (`script_ms`) and the slowest command's (`slowest_command_ms`),
// the bytes received; then the ratio line (`ratio`: the browser's load over
// the identity load; the goal is at most 1.5, and the script under 100 ms).
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "generated_library.hpp"
#include "quorvelle_app_lib/app_context.hpp"
#include "quorvelle_app_lib/blocking_pool.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/serve.hpp"
#include "quorvelle_app_lib/state.hpp"

namespace {

using namespace quorvelle_app_lib;
using Clock = std::chrono::steady_clock;

struct Call {
  std::string command;
  std::string body;
};

// The calls the projects page makes as it first draws (read from Chromium's
// requests against the serve mode), in the order it makes them; left out are
// those that reach beyond this computer (the update and catalogue checks),
// ask the wheel program, or hand a notice out once.
const std::vector<Call> kFirstPage = {
    {"crash_notice", "{}"},
    {"launch_place", "{}"},
    {"background_status", "{}"},
    {"analysis_status", "{}"},
    {"bounce_watch_status", "{}"},
    {"list_roots_cmd", R"({"kind":"projects"})"},
    {"library_stats", "{}"},
    {"help_links", "{}"},
    {"bounce_match_status", "{}"},
    {"playlists_list", R"({"kind":"projects"})"},
    {"app_info", "{}"},
    {"facets_cmd", R"({"playlistId":null})"},
    {"get_settings", "{}"},
    {"projects_page",
     R"({"filter":{"text":null,"keys":[],"live_versions":[],"statuses":[],"roots":[],"bpm_min":null,"bpm_max":null,)"
     R"("finished":null,"missing_only":false,"playlist_id":null,"bounces":"any"},"sort":"modified","dir":"desc",)"
     R"("limit":200,"offset":0})"},
};

struct Load {
  double total_ms = 0;
  double script_ms = 0;
  double slowest_command_ms = 0;
  std::size_t bytes = 0;
};

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "serve_page: %s\n", why.c_str());
  std::exit(1);
}

// One page load with the given "Accept-Encoding".
Load load_page(int port, const std::string& token, const std::vector<std::string>& files, const char* accept) {
  Load l;
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(60, 0);
  c.set_decompress(true);
  const httplib::Headers h{{"Authorization", "Bearer " + token}, {"Accept-Encoding", accept}};
  const auto start = Clock::now();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto t = Clock::now();
    auto r = c.Get(files[i], h);
    if (!r || r->status != 200) fail("no page answer for " + files[i]);
    if (files[i].ends_with(".js")) l.script_ms = ms_since(t);
    l.bytes += r->body.size();
  }
  for (const auto& call : kFirstPage) {
    const auto t = Clock::now();
    auto r = c.Post("/ipc/" + call.command, h, call.body, "application/json");
    if (!r || r->status != 200) fail("the call " + call.command + " failed: " + (r ? r->body : std::string("no answer")));
    l.slowest_command_ms = std::max(l.slowest_command_ms, ms_since(t));
    l.bytes += r->body.size();
  }
  l.total_ms = ms_since(start);
  return l;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  testing_support::TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  const auto db = home / "library.db";
  { auto lib = bench_library::open_generated(home, "serve_page"); }

  const auto context = app_context::build();
  auto state = state::AppState::make({db, {}});
  const std::string token = serve::random_token();
  serve::Server server(context, state, token);
  serve::HeadlessShell shell({"Quorvelle", "1.0.1", context.identity.identifier, "bench", std::nullopt}, server);
  dispatch::Dispatcher dispatcher(commands::table(), {state, &shell}, std::make_shared<BlockingPool>());
  server.attach(&dispatcher, &shell);
  const auto port = server.bind(0);
  if (!port) fail("cannot listen on 127.0.0.1");
  std::thread loop([&] { server.run(); });

  // The page, then the script and style sheet it names.
  std::vector<std::string> files{"/"};
  for (const auto& e : context.assets.entries())
    if (e.key.starts_with("/assets/index-") && (e.key.ends_with(".js") || e.key.ends_with(".css"))) files.emplace_back(e.key);

  const char* kinds[] = {"gzip, deflate, br", "identity"};
  std::vector<double> total[2], script[2], slowest[2];
  std::size_t bytes[2] = {};
  load_page(*port, token, files, kinds[1]);  // the first reads of the library, outside the figures
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      const int which = (r % 2 == 0) ? k : 1 - k;  // alternate which goes first
      const auto l = load_page(*port, token, files, kinds[which]);
      total[which].push_back(l.total_ms);
      script[which].push_back(l.script_ms);
      slowest[which].push_back(l.slowest_command_ms);
      bytes[which] = l.bytes;
    }
  }
  for (int k = 0; k < 2; ++k)
    std::printf("{\"case\":\"serve_page\",\"accept\":\"%s\",\"rounds\":%d,\"load_ms\":%.1f,\"script_ms\":%.1f,"
                "\"slowest_command_ms\":%.1f,\"bytes\":%zu}\n",
                kinds[k], rounds, median(total[k]), median(script[k]), median(slowest[k]), bytes[k]);
  std::printf("{\"case\":\"serve_page_ratio\",\"ratio\":%.2f,\"script_ms\":%.1f}\n", median(total[0]) / median(total[1]),
              median(script[0]));
  std::fflush(stdout);
  shell.exit(0);
  loop.join();
  return 0;
}

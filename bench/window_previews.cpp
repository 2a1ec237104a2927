// Ends of the window's page process per thousand sample previews, path by
// path of the page's player: the real program's window walked and switched
// through a folder as producers' tools write it (see
// testing/window_previews.hpp). One JSON line per path:
//
//   window_previews [--plays N] [--limit S] [--rest-every N] [--rest-ms MS] [--program FILE] [path ...]
//
// The walk rests --rest-ms (65,000) after every --rest-every (100) plays, as
// a producer pauses, long enough for the page's audio to go idle.
//
// paths: "shipped" (the page as it is: in the window the program's own
// player plays), "element" (the page's own media elements), "tap" (every element through the
// Web Audio graph), "none" (no Web Audio at all), "context" (a context, but
// no element in the graph), "suspend" (tapped, the context suspended after
// every sound heard to its end). The default is "shipped" alone.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "testing/window_previews.hpp"

int main(int argc, char** argv) {
  namespace wp = testing_support::window_previews;
  int plays = 2000;
  int limit = 3600;
  int rest_every = 100;
  int rest_ms = 65'000;
  std::string program = QUORVELLE_APP_PROGRAM;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--plays" && i + 1 < argc) plays = std::atoi(argv[++i]);
    else if (a == "--limit" && i + 1 < argc) limit = std::atoi(argv[++i]);
    else if (a == "--program" && i + 1 < argc) program = argv[++i];
    else if (a == "--rest-every" && i + 1 < argc) rest_every = std::atoi(argv[++i]);
    else if (a == "--rest-ms" && i + 1 < argc) rest_ms = std::atoi(argv[++i]);
    else paths.push_back(a);
  }
  if (paths.empty()) paths.push_back("shipped");
  if (!wp::tools_there()) {
    std::fprintf(stderr, "window_previews: Xvfb, openbox, xdotool, sqlite3 or dbus-run-session is missing\n");
    return 1;
  }
  for (const auto& path : paths) {
    const auto c = wp::run(program, path, plays, limit, rest_every, rest_ms);
    common::json::Value line = {
        {"case", "window_previews/" + path},
        {"plays", c.plays},
        {"deaths", c.deaths},
        {"deaths_per_1000", c.plays > 0 ? 1000.0 * c.deaths / c.plays : 0.0},
        {"plays_before_each_death", common::json::Value::array()},
        {"hangs", c.hangs},
        {"stalls", c.stalls},
        {"wrong", c.wrong},
        {"done", c.done},
        {"seconds", c.seconds},
    };
    const auto v = common::json::read_strict(c.detail);
    if (v && v->is_object()) {
      line["plays_before_each_death"] = v->value("loads", common::json::Value::array());
      line["at"] = v->value("deaths", common::json::Value::array());
      line["stalled"] = v->value("stalls", common::json::Value::array());
      line["ua"] = v->value("ua", std::string());
      line["route_at_stalls"] = c.route;
    }
    std::printf("%s\n", common::json::write_lossy(line).c_str());
    std::fflush(stdout);
  }
  return 0;
}

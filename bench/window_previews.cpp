// Ends of the window's page process per thousand sample previews, path by
// path of the page's player and way by way of the page's drawing, and how
// fast the page draws: the real program's window walked and switched
// through a folder as producers' tools write it (see
// testing/window_previews.hpp). One JSON line per case:
//
//   window_previews [--mode walk|presses|paint] [--drawing D[,D...]] [--side-by-side]
//                   [--plays N] [--limit S] [--rest-every N] [--rest-ms MS]
//                   [--rounds N] [--rows N] [--program FILE] [path ...]
//
// --mode walk (the default) walks and switches, resting --rest-ms (65,000)
// after every --rest-every (100) plays, as a producer pauses, long enough
// for the page's audio to go idle; "presses" presses one row's button every
// 1.3 s, --plays times; "paint" scrolls a list of --rows (2,000) rows a
// frame at a time, --rounds (4) times down and up, then clicks --plays rows
// one after another, and reports the frames' times and the time from a
// click to the frame that shows the row in the inspector.
//
// paths: "shipped" (the page as it is: in the window the program's own
// player plays), "element" (the page's own media elements), "tap" (every element through the
// Web Audio graph), "none" (no Web Audio at all), "context" (a context, but
// no element in the graph), "suspend" (tapped, the context suspended after
// every sound heard to its end). The default is "shipped" alone.
//
// drawings (WebKit's own variables, set for the program): "program" (as
// the program chooses, the default), "gpu", "gpu-main", "cpu", "none" (see
// drawing_env). --side-by-side runs every drawing's session at once, each
// on its own display, so that they share the machine's load.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "testing/window_previews.hpp"

namespace {

namespace wp = testing_support::window_previews;

std::vector<double> numbers(const common::json::Value& v, const char* key) {
  std::vector<double> out;
  const auto a = v.value(key, common::json::Value::array());
  if (a.is_array())
    for (const auto& x : a)
      if (x.is_number()) out.push_back(x.get<double>());
  std::sort(out.begin(), out.end());
  return out;
}

double quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  const auto i = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

common::json::Value line_of(const wp::Options& o, const wp::Counts& c) {
  std::string name = o.mode == "paint" ? "window_paint" : "window_previews/" + o.path + (o.mode == "presses" ? "/presses" : "");
  name += "/" + (o.drawing.empty() ? std::string("program") : o.drawing);
  common::json::Value line = {
      {"case", name},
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
  // The page process's threads that tell how it drew.
  common::json::Value threads = common::json::Value::object();
  for (std::size_t at = 0; at < c.threads.size();) {
    const auto end = std::min(c.threads.find('\n', at), c.threads.size());
    const std::string row = c.threads.substr(at, end - at);
    at = end + 1;
    const auto digits = row.find_first_of("0123456789");
    const auto space = row.find(' ', digits == std::string::npos ? row.size() : digits);
    if (space == std::string::npos) continue;
    const std::string name = row.substr(space + 1);
    if (name.find("Compositor") != std::string::npos || name.find("GPU") != std::string::npos ||
        name.find("Paint") != std::string::npos || name.find("Worker") != std::string::npos)
      threads[name] = std::atoi(row.c_str() + digits);
  }
  line["page_threads"] = threads;
  const auto v = common::json::read_strict(c.detail);
  if (v && v->is_object()) {
    line["plays_before_each_death"] = v->value("loads", common::json::Value::array());
    line["at"] = v->value("deaths", common::json::Value::array());
    line["ua"] = v->value("ua", std::string());
    if (o.mode == "paint") {
      const auto frames = numbers(*v, "frames");
      const auto switches = numbers(*v, "switches");
      const auto long_frames = std::count_if(frames.begin(), frames.end(), [](double f) { return f > 34; });
      line["frames"] = static_cast<int>(frames.size());
      line["frame_ms_median"] = quantile(frames, 0.5);
      line["frame_ms_p90"] = quantile(frames, 0.9);
      line["frame_ms_p99"] = quantile(frames, 0.99);
      line["frames_over_34ms"] = frames.empty() ? 0.0 : static_cast<double>(long_frames) / static_cast<double>(frames.size());
      line["switch_ms_median"] = quantile(switches, 0.5);
      line["switch_ms_p90"] = quantile(switches, 0.9);
      line["switch_ms_max"] = switches.empty() ? 0.0 : switches.back();
    } else {
      line["stalled"] = v->value("stalls", common::json::Value::array());
      line["route_at_stalls"] = c.route;
    }
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  wp::Options base;
  base.rest_every = 100;
  bool side_by_side = false;
  bool plays_given = false;
  std::string program = QUORVELLE_APP_PROGRAM;
  std::vector<std::string> paths;
  std::vector<std::string> drawings;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--plays") base.plays = std::atoi(next().c_str()), plays_given = true;
    else if (a == "--limit") base.limit_s = std::atoi(next().c_str());
    else if (a == "--program") program = next();
    else if (a == "--rest-every") base.rest_every = std::atoi(next().c_str());
    else if (a == "--rest-ms") base.rest_ms = std::atoi(next().c_str());
    else if (a == "--mode") base.mode = next();
    else if (a == "--rounds") base.rounds = std::atoi(next().c_str());
    else if (a == "--rows") base.rows = std::atoi(next().c_str());
    else if (a == "--side-by-side") side_by_side = true;
    else if (a == "--drawing") {
      const std::string list = next();
      for (std::size_t at = 0; at <= list.size();) {
        const auto comma = std::min(list.find(',', at), list.size());
        const std::string d = list.substr(at, comma - at);
        drawings.push_back(d == "program" ? std::string() : d);
        at = comma + 1;
      }
    } else paths.push_back(a);
  }
  if (base.mode != "walk" && base.mode != "presses" && base.mode != "paint") {
    std::fprintf(stderr, "window_previews: --mode is walk, presses or paint\n");
    return 2;
  }
  for (const auto& d : drawings)
    if (!wp::known_drawing(d)) {
      std::fprintf(stderr, "window_previews: no drawing named \"%s\"\n", d.c_str());
      return 2;
    }
  if (base.mode == "paint" && !plays_given) base.plays = 60;
  if (paths.empty()) paths.push_back("shipped");
  if (drawings.empty()) drawings.emplace_back();
  if (!wp::tools_there()) {
    std::fprintf(stderr, "window_previews: Xvfb, openbox, xdotool, sqlite3 or dbus-run-session is missing\n");
    return 1;
  }
  std::vector<wp::Options> cases;
  for (const auto& path : paths)
    for (const auto& d : drawings) {
      auto o = base;
      o.path = path;
      o.drawing = d;
      cases.push_back(o);
    }
  const auto print = [](const wp::Options& o, const wp::Counts& c) {
    std::printf("%s\n", common::json::write_lossy(line_of(o, c)).c_str());
    std::fflush(stdout);
  };
  if (!side_by_side) {
    for (const auto& o : cases) print(o, wp::run(program, o));
    return 0;
  }
  std::vector<std::future<wp::Counts>> running;
  for (const auto& o : cases) running.push_back(std::async(std::launch::async, [&program, o] { return wp::run(program, o); }));
  for (std::size_t i = 0; i < cases.size(); ++i) print(cases[i], running[i].get());
  return 0;
}

// A producer's key, heard: the real program's window over a library of 5,000
// sounds laid out as sample packs are, keys pressed through the X server, the
// time from each key to its row's sound at the sink's monitor (see
// testing/window_keys.hpp). One JSON line per case, the sink's own path
// first, as the floor under the others:
//
//   window_keys [--trials N] [--flood N] [--clicks N] [--count N] [--program FILE]
//   window_keys --library-only [--count N]   (the library alone, for a profiler)
//
// cases: "sink_floor" (a tone written straight into the sink), "first_click"
// (the session's first sound, a click on the first row), "down" (Down from
// silence with auto-play on, the session's first key included), "switch"
// (Down 50 to 200 ms after the row before was heard, the session's first
// switch included), "flood" (N keys 30 ms apart: from the last to its row's
// sound, and to the page's handling of it), "clicks" (N presses 50 ms apart
// on the first rows: from the last to its row's sound and to the page's
// handling of it, the rows heard after the last press before its own, and
// each press's handling by the page), "page_handling" (each key's
// handling by the page, its own handlers and the drawing they ask for),
// "down_space" (auto-play off: Down, then Space, from the Space),
// "page_handling_off" (each key's handling by the page with auto-play off).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "testing/window_keys.hpp"

namespace {

common::json::Value line(const std::string& name, const std::vector<double>& ms, double floor_median) {
  namespace wk = testing_support::window_keys;
  const double median = wk::quantile(ms, 0.5);
  common::json::Value v = {{"case", "window_keys/" + name}, {"n", ms.size()}, {"median_ms", median}, {"p90_ms", wk::quantile(ms, 0.9)},
                           {"max_ms", wk::quantile(ms, 1.0)}, {"first_ms", ms.empty() ? -1.0 : ms.front()}};
  if (floor_median > 0 && median > 0) v["over_floor"] = median / floor_median;
  return v;
}

void print(const common::json::Value& v) {
  std::printf("%s\n", common::json::write_lossy(v).c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  namespace wk = testing_support::window_keys;
  int trials = 40, flood = 100, clicks = 300, count = 5000;
  std::string program = QUORVELLE_APP_PROGRAM;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--trials" && i + 1 < argc) trials = std::atoi(argv[++i]);
    else if (a == "--flood" && i + 1 < argc) flood = std::atoi(argv[++i]);
    else if (a == "--clicks" && i + 1 < argc) clicks = std::atoi(argv[++i]);
    else if (a == "--count" && i + 1 < argc) count = std::atoi(argv[++i]);
    else if (a == "--program" && i + 1 < argc) program = argv[++i];
    else if (a == "--library-only") {
      // The library alone, in a home of its own, for a profiler's session:
      // its folder on standard output, kept until standard input closes.
      testing_support::TempDir home;
      if (!wk::library_of(home, wk::producers_library(home, count))) return 1;
      std::printf("%s\n", home.path().c_str());
      std::fflush(stdout);
      while (std::getchar() != EOF) {
      }
      return 0;
    } else {
      std::fprintf(stderr, "usage: window_keys [--trials N] [--flood N] [--clicks N] [--count N] [--program FILE]\n");
      return 2;
    }
  }
  if (!wk::tools_there()) {
    std::fprintf(stderr, "window_keys: Xvfb, openbox, xdotool, sqlite3, dbus-run-session, parec or pacat is missing\n");
    return 1;
  }
  const auto on = wk::run(program, true, trials, flood, clicks, count);
  if (!on.error.empty()) std::fprintf(stderr, "window_keys: %s\n", on.error.c_str());
  const double floor = wk::quantile(on.floor_ms, 0.5);
  print(line("sink_floor", on.floor_ms, 0));
  print(line("first_click", on.first_click_ms < 0 ? std::vector<double>{} : std::vector<double>{on.first_click_ms}, floor));
  print(line("down", on.down_ms, floor));
  print(line("switch", on.switch_ms, floor));
  print({{"case", "window_keys/flood"}, {"keys", on.flood_keys}, {"behind_ms", on.flood_behind_ms}, {"page_behind_ms", on.flood_page_ms}, {"missed", on.missed}});
  print({{"case", "window_keys/clicks"},
         {"clicks", on.clicks},
         {"behind_ms", on.clicks_behind_ms},
         {"page_behind_ms", on.clicks_page_ms},
         {"last_press_met", on.clicks_last_met},
         {"rows_heard", on.clicks_sounded},
         {"stale_rows", on.clicks_stale},
         {"handling_median_ms", wk::quantile(on.click_handling_ms, 0.5)},
         {"handling_p90_ms", wk::quantile(on.click_handling_ms, 0.9)}});
  auto handling = line("page_handling", on.handling_ms, 0);
  handling["ua"] = on.ua;
  print(handling);
  const auto off = wk::run(program, false, trials, 0, 0, count);
  if (!off.error.empty()) std::fprintf(stderr, "window_keys: %s\n", off.error.c_str());
  auto v = line("down_space", off.space_ms, wk::quantile(off.floor_ms, 0.5));
  v["missed"] = off.missed;
  print(v);
  print(line("page_handling_off", off.handling_ms, 0));
  return on.error.empty() && off.error.empty() ? 0 : 1;
}

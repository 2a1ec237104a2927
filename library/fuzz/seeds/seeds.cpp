// Writes starting inputs for the library's fuzz targets: the matching
// engine's stored records as the engine writes them (reasons with every kind
// of explanation, feature maps, the last pass), and the names, stamps and
// folder paths its name evidence reads. Usage: seeds <folder>; each target
// gets <folder>/fuzz_<target>/.
#include <cstdio>
#include <string>
#include <vector>

#include "library/bounce_match/records.hpp"
#include "testing/fuzz_seeds.hpp"

namespace bm = library::bounce_match;

namespace {

testing_support::FuzzSeeds seeds;

void seed(const std::string& name, std::string text) {
  seeds["fuzz_bounce_match_records"].emplace_back(name, std::move(text));
}

std::vector<bm::Reason> reasons() {
  using K = bm::SignalKind;
  std::vector<bm::Reason> out;
  const auto add = [&](K kind, double f, double points, bm::ReasonArgs args) {
    out.push_back({.signal = kind, .f = f, .points = points, .args = std::move(args)});
  };
  add(K::log_open, 1.0, 2.5, {.minutes = 12, .before = true});
  add(K::save_near, 0.75, 1.25, {.hours = 3});
  add(K::name, 0.5, 1.0, {.words = std::vector<std::string>{"night", "drive", "é"}});
  add(K::tracks, 0.25, 0.5, {.count = 24});
  add(K::bpm_token, 1.0, 0.75, {.bpm = 128.5});
  add(K::duration, 0.9, 0.4, {.length_seconds = 215.25});
  add(K::place, 1.0, 0.3, {.place = "Bounces", .same = false});
  add(K::live_closed, -1.0, -0.5, {});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seeds <folder>\n");
    return 2;
  }
  const auto rs = reasons();
  seed("reasons.json", bm::write_reasons(rs));
  bm::Features features;
  for (const auto& r : rs) features[r.signal] += r.f;
  seed("features.json", bm::write_features(features));
  seed("last_run.json", bm::pass::write_last_run({.at = 1767225600, .linked = 12, .suggested = 3, .no_match = 40,
                                                  .online_only = 1, .skipped_folders = 2, .stopped = true}));
  // The target reads the first half and the second half as two names or paths.
  seed("names.txt", "Night Drive v3 (master) 128bpm.wavNight_Drive_v2 Project");
  seed("paths.txt", "/Users/ana/Music/Exports/Night Drive/Bounces/mix 01.wav/Users/ana/Music/Exports");
  seed("stamp.txt", "2024-03-05 141530");
  seed("export_folder.txt", "My Mixes");
  return testing_support::write_fuzz_seeds(argv[1], seeds);
}

// The match index and the scoring half of a match pass over a generated
// library (by default 5,000 projects with set files, tracks, sample uses and
// linked bounces, and a log of 256 opened sets). Two JSON lines:
//
//   index_build: building the index (build_ms, the median of the repetitions)
//     against a bare sweep of the same five queries that only reads the
//     columns (sweep_ms); ratio = build / sweep.
//   match_pass: a pass over generated renders: one index build, then for each
//     render the capped candidates, their signals, scores and the decision
//     (pass_ms, score_ms, per_bounce_us); against scoring each render against
//     every project of the library (all_projects_per_bounce_us, over a sample
//     of the renders); ratio = per_bounce_us / all_projects_per_bounce_us.
//     Also the outcome counts and how many candidate lists were capped.
//   full_pass: a whole pass (`pass::run` over every place, on the real disk)
//     that finds as many short generated WAV renders, in folders of a few
//     dozen, named and timed near some of the projects, against probing the
//     same files' headers alone; both after one warm-up read of every file.
//     bounces, pass_s, probe_s, ratio = pass / probe.
//
// Usage: bounce_match [projects] [renders] [reps]   (defaults 5000, 2000, 5)

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>

#include "library/bounce_match/index.hpp"
#include "library/bounce_match/pass.hpp"
#include "library/bounces/bounces.hpp"
#include "library/store/library.hpp"
#include "library/query/meta.hpp"
#include "sample_analysis/probe.hpp"
#include "testing/audio.hpp"
#include "testing/match_library.hpp"
#include "testing/temp_dir.hpp"

namespace bm = library::bounce_match;

namespace {

constexpr std::int64_t kOffset = 3600;
constexpr std::int64_t kStart = 1'600'000'000;

std::int64_t offset(std::int64_t) { return kOffset; }

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::string> vocabulary(std::mt19937& rng, std::size_t n) {
  const char* syllables[] = {"ka", "lo", "mi", "ra", "ven", "tor", "shi", "du", "bel", "nox", "qua", "ris",
                             "sol", "tan", "zu",  "mar", "fen", "gal", "hex", "ion", "jul", "kor", "lum", "nev"};
  std::vector<std::string> out;
  std::uniform_int_distribution<int> syl(0, std::size(syllables) - 1);
  while (out.size() < n) {
    std::string w = std::string(syllables[syl(rng)]) + syllables[syl(rng)] + syllables[syl(rng)];
    if (std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
  }
  return out;
}

std::string title(std::string w) {
  w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

struct Generated {
  std::vector<std::string> roots;
  std::vector<std::string> names;  // "Word Word", the song's title
  std::vector<std::int64_t> saved;  // the main set's save moment
  std::vector<double> lengths;
};

Generated fill(library::Library& lib, int projects, std::mt19937& rng) {
  const auto words = vocabulary(rng, 400);
  const char* track_names[] = {"Kick", "Snare", "Hats", "Bass", "Sub Bass", "Lead", "Pad", "Vox", "Chords",
                               "Perc", "FX", "Riser", "Arp", "Keys", "Strings", "Brass", "Guitar", "Pluck",
                               "Drums", "Clap"};
  std::uniform_int_distribution<std::size_t> word(0, words.size() - 1);
  std::uniform_int_distribution<int> tempo(80, 175);
  std::uniform_int_distribution<int> length(60, 400);
  std::uniform_int_distribution<int> sample(0, 19'999);
  testing_support::MatchLibrary m(lib);
  Generated g;
  lib.conn().exec("BEGIN");
  for (int i = 0; i < projects; ++i) {
    const std::string name = title(words[word(rng)]) + " " + title(words[word(rng)]);
    // Every tenth project sits alone in its folder, beside a folder of exports.
    const std::string root = i % 10 == 0 ? "/solo/" + std::to_string(i) + "/" + name + " Project"
                                         : "/lib/Artist " + std::to_string(i / 25) + "/" + name + " " +
                                               std::to_string(i) + " Project";
    const std::int64_t created = kStart + static_cast<std::int64_t>(i) * 4 * 3600;
    const auto id = m.project({.root = root,
                               .name = name,
                               .main_set = root + "/" + name + ".als",
                               .tempo = static_cast<double>(tempo(rng)),
                               .time_signature = "4/4",
                               .length_seconds = static_cast<double>(length(rng)),
                               .creation_date = created});
    const std::int64_t saved = created + 86'400;
    m.set_file(id, root + "/" + name + ".als", saved);
    m.set_file(id, root + "/" + name + " alt.als", created + 7200);
    m.set_file(id, root + "/Backup/" + name + " [2020-09-14 101500].als", std::nullopt, "2020-09-14 101500");
    for (int t = 0; t < 8; ++t) m.track(id, track_names[(i + t * 3) % std::size(track_names)]);
    for (int s = 0; s < 6; ++s) m.sample_use(id, "/samples/pack " + std::to_string(sample(rng) / 100) + "/" +
                                                     words[word(rng)] + ".wav");
    if (i % 3 == 0)
      m.bounce({.path = "/bounces/old/" + std::to_string(i) + ".wav",
                .size = 1000 + i,
                .head_hash = "h" + std::to_string(i),
                .mtime = saved,
                .project_root = root});
    g.roots.push_back(root);
    g.names.push_back(name);
    g.saved.push_back(saved);
  }
  lib.conn().exec("COMMIT");
  return g;
}

std::vector<als_core::live_log::Timeline> logs(const Generated& g, std::mt19937& rng) {
  als_core::live_log::Timeline t;
  std::uniform_int_distribution<std::size_t> project(0, g.roots.size() - 1);
  for (int i = 0; i < 256; ++i) {
    const auto p = project(rng);
    const std::string name = g.names[p];
    als_core::live_log::Interval interval;
    interval.opened_at = static_cast<double>(g.saved[p] + kOffset) - 3600;
    interval.closed_at = interval.opened_at + 3000;
    interval.doc = als_core::live_log::Doc{als_core::live_log::Doc::Set{g.roots[p] + "/" + name + ".als"}};
    t.intervals.push_back(interval);
  }
  std::sort(t.intervals.begin(), t.intervals.end(),
            [](const auto& a, const auto& b) { return a.opened_at < b.opened_at; });
  return {t};
}

struct Render {
  bm::BounceFacts facts;
  std::vector<bm::index::FileRef> files;
};

std::vector<Render> renders(const Generated& g, int n, std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> project(0, g.roots.size() - 1);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> drift(-3000, 3000);
  const char* tails[] = {"master", "v2", "final mix", "124bpm", "stems", "extended"};
  std::vector<Render> out;
  for (int i = 0; i < n; ++i) {
    const auto p = project(rng);
    const std::string& name = g.names[p];
    std::string stem = name + " " + tails[i % std::size(tails)];
    std::string folder = "/bounces/2024";
    switch (kind(rng)) {
      case 0:
      case 1:
        folder = g.roots[p] + "/Bounces";
        break;
      case 2:
        if (p % 10 == 0) folder = g.roots[p].substr(0, g.roots[p].rfind('/')) + "/Exports";
        break;
      case 3:
        stem = "untitled " + std::to_string(i);  // nothing in the name
        break;
      default:
        break;
    }
    Render r;
    const std::string path = folder + "/" + stem + ".wav";
    r.facts.at = g.saved[p] + drift(rng);
    r.facts.duration = 180.0;
    r.facts.name_sets = {bm::names::normalise(stem + ".wav")};
    r.facts.folder_sets = bm::index::folders_between(path, "/bounces");
    r.files = {{path, "new" + std::to_string(i), 5'000'000 + i, r.facts.at}};
    out.push_back(std::move(r));
  }
  return out;
}

// The same five queries as the build, reading every column and nothing more.
double sweep(library::Library& lib) {
  const auto start = std::chrono::steady_clock::now();
  std::size_t bytes = 0;
  const char* queries[] = {
      "SELECT id, root_path, name, main_set_path, tempo, tempo_automated, time_signature, length_seconds, "
      "creation_date FROM projects ORDER BY id",
      "SELECT project_id, path, mtime, backup_stamp FROM set_files ORDER BY id",
      "SELECT project_id, name FROM tracks",
      "SELECT DISTINCT s.resolved_path, u.project_id FROM sample_uses u JOIN samples s ON s.id = u.sample_id "
      "WHERE s.resolved_path IS NOT NULL",
      "SELECT size, head_hash, project_root, mtime FROM bounces WHERE project_root IS NOT NULL AND state <> "
      "'dismissed' ORDER BY id",
  };
  for (const char* sql : queries) {
    SQLite::Statement q(lib.conn(), sql);
    while (q.executeStep())
      for (int c = 0; c < q.getColumnCount(); ++c) bytes += static_cast<std::size_t>(q.getColumn(c).size()) + 1;
  }
  const double ms = ms_since(start);
  if (bytes == 0) std::fprintf(stderr, "empty sweep\n");
  return ms;
}

// Short renders on disk, 40 to a folder, each named after a project and
// written near its save; their modification times say so.
std::vector<std::filesystem::path> write_renders(const std::filesystem::path& folder, const Generated& g, int n,
                                                 std::mt19937& rng) {
  namespace audio = testing_support::audio;
  const auto wav = audio::wav16(audio::sine(220, 2.0, 4000), 4000, 1);
  std::uniform_int_distribution<std::size_t> project(0, g.roots.size() - 1);
  std::uniform_int_distribution<int> drift(-600, 600);
  std::vector<std::filesystem::path> out;
  for (int i = 0; i < n; ++i) {
    const auto p = project(rng);
    const auto dir = folder / ("Session " + std::to_string(i / 40));
    std::filesystem::create_directories(dir);
    const auto path = dir / (g.names[p] + " mix " + std::to_string(i) + ".wav");
    audio::write_file(path, wav);
    const std::int64_t at = g.saved[p] + drift(rng);
    const struct timespec times[2] = {{at, 0}, {at, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    out.push_back(path);
  }
  return out;
}

double probe_all(const std::vector<std::filesystem::path>& files) {
  const auto start = std::chrono::steady_clock::now();
  std::size_t read = 0;
  for (const auto& f : files) read += sample_analysis::probe::probe(f).has_value() ? 1 : 0;
  if (read != files.size()) std::fprintf(stderr, "%zu of %zu probed\n", read, files.size());
  return ms_since(start) / 1000.0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// What the three cases share: the generated library, its logs and renders.
struct Bench {
  library::Library& lib;
  const Generated& g;
  const std::vector<als_core::live_log::Timeline>& timelines;
  const std::vector<Render>& work;
  int projects = 0;
  int count = 0;
};

// The index build against the bare sweep; false when the index fails.
bool index_build(const Bench& b, int reps) {
  std::vector<double> builds, sweeps;
  for (int r = 0; r < reps; ++r) {
    sweeps.push_back(sweep(b.lib));
    const auto start = std::chrono::steady_clock::now();
    auto index = bm::index::Index::build(b.lib, b.timelines, offset);
    builds.push_back(ms_since(start));
    if (!index) {
      std::fprintf(stderr, "%s\n", index.error().to_string().c_str());
      return false;
    }
  }
  const double build_ms = median(builds);
  const double sweep_ms = median(sweeps);
  std::printf(
      "{\"case\":\"index_build\",\"projects\":%d,\"build_ms\":%.2f,\"sweep_ms\":%.2f,\"ratio\":%.2f}\n", b.projects,
      build_ms, sweep_ms, build_ms / sweep_ms);
  return true;
}

// Every project scored for a sample of the renders: microseconds per render,
// and how many candidates each kept.
std::pair<double, double> score_all_projects(const Bench& b, const bm::index::Index& index,
                                             const bm::score::Model& model) {
  const int sample = std::min(b.count, 100);
  const auto all_start = std::chrono::steady_clock::now();
  std::size_t kept = 0;
  for (int i = 0; i < sample; ++i) {
    const auto& r = b.work[static_cast<std::size_t>(i)];
    const bool closed = index.live_closed(r.facts.at);
    std::vector<bm::score::Candidate> all;
    for (bm::index::ProjectNumber p = 0; p < index.projects.size(); ++p) {
      const auto signals =
          bm::signals::compute(r.facts, index.projects[p], index.pair(p, r.facts.at, r.files), closed, index.idf);
      if (!signals.empty()) all.push_back({index.projects[p].root, bm::score::score(signals, model)});
    }
    kept += all.size();
    (void)bm::score::decide(all, {}, true);
  }
  return {ms_since(all_start) * 1000.0 / sample, static_cast<double>(kept) / sample};
}

// One pass's capped scoring against scoring every project; false when the
// index fails.
bool match_pass(const Bench& b) {
  const auto model = bm::score::Model::default_model();
  const auto pass_start = std::chrono::steady_clock::now();
  auto built = bm::index::Index::build(b.lib, b.timelines, offset);
  if (!built) return false;
  const bm::index::Index& index = *built;
  const double pass_build_ms = ms_since(pass_start);
  int linked = 0, suggested = 0, no_match = 0, capped = 0;
  const auto score_start = std::chrono::steady_clock::now();
  for (const auto& r : b.work) {
    const auto scored = index.score_capped(r.facts, r.files, model, {});
    if (scored.capped) ++capped;
    const auto outcome = bm::score::decide(scored.scored, {}, !scored.capped);
    if (std::holds_alternative<bm::score::Link>(outcome)) ++linked;
    else if (std::holds_alternative<bm::score::Suggest>(outcome)) ++suggested;
    else ++no_match;
  }
  const double score_ms = ms_since(score_start);
  const double pass_ms = ms_since(pass_start);

  const auto [all_per_bounce_us, kept_per_bounce] = score_all_projects(b, index, model);
  const double per_bounce_us = score_ms * 1000.0 / b.count;
  std::printf(
      "{\"case\":\"match_pass\",\"projects\":%d,\"bounces\":%d,\"pass_ms\":%.2f,\"build_ms\":%.2f,\"score_ms\":%.2f,"
      "\"per_bounce_us\":%.1f,\"all_projects_per_bounce_us\":%.1f,\"ratio\":%.4f,\"linked\":%d,\"suggested\":%d,"
      "\"no_match\":%d,\"capped\":%d,\"all_projects_scored_per_bounce\":%.1f}\n",
      b.projects, b.count, pass_ms, pass_build_ms, score_ms, per_bounce_us, all_per_bounce_us,
      per_bounce_us / all_per_bounce_us, linked, suggested, no_match, capped, kept_per_bounce);
  return true;
}

// A whole pass over renders on disk against probing them; false when the
// folder cannot be added or the pass fails.
bool full_pass(const Bench& b, const std::filesystem::path& top, std::mt19937& rng) {
  const auto bounce_folder = top / "Bounces";
  const auto files = write_renders(bounce_folder, b.g, b.count, rng);
  if (!library::bounces::add_folder(b.lib, bounce_folder.string(), kStart) ||
      !library::query::set_meta(b.lib, library::query::keys::bounce_min_seconds, "1")) {
    std::fprintf(stderr, "could not add the bounce folder\n");
    return false;
  }
  (void)probe_all(files);  // warm the page cache for both timings
  std::atomic<bool> stop{false};
  bm::pass::PassContext context;
  context.local_offset = offset;
  const auto run_start = std::chrono::steady_clock::now();
  const auto summary = bm::pass::run(b.lib, {bm::pass::Scope::All{}}, bm::pass::RealFs{}, b.timelines, context, stop,
                                     kStart, {});
  const double pass_s = ms_since(run_start) / 1000.0;
  if (!summary) {
    std::fprintf(stderr, "%s\n", summary.error().to_string().c_str());
    return false;
  }
  const double probe_s = probe_all(files);
  std::printf(
      "{\"case\":\"full_pass\",\"projects\":%d,\"bounces\":%d,\"pass_s\":%.3f,\"probe_s\":%.3f,\"ratio\":%.2f,"
      "\"linked\":%u,\"suggested\":%u,\"no_match\":%u,\"skipped_folders\":%u}\n",
      b.projects, b.count, pass_s, probe_s, pass_s / probe_s, summary->linked, summary->suggested, summary->no_match,
      summary->skipped_folders);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int projects = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
  const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  const int reps = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

  testing_support::TempDir tmp;
  auto opened = library::Library::open(tmp / "library.db");
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().to_string().c_str());
    return 1;
  }
  library::Library& lib = *opened;
  std::mt19937 rng(7);
  const Generated g = fill(lib, projects, rng);
  const auto timelines = logs(g, rng);
  const auto work = renders(g, count, rng);
  const Bench b{lib, g, timelines, work, projects, count};

  if (!index_build(b, reps)) return 1;
  if (!match_pass(b)) return 1;
  if (!full_pass(b, tmp.path(), rng)) return 1;
  return 0;
}

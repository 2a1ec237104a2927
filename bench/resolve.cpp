// Resolving a set's samples should cost far less than reading the set. Over a
// generated project whose "Samples" folder holds tens of thousands of files
// and a set with thousands of sample references, this measures in one run,
// with a warm cache:
//   - reading the set (the full reader, as the scanner runs it),
//   - a bare gunzip of the same file (the floor of any read),
//   - resolve_samples on the read model (building the name index included),
//   - building the name index alone (of the names not found at their path,
//     as the resolution builds it), and so the lookups alone, and an index
//     of every name,
//   - one bare stat per reference, and one bare metadata read per attempt
//     the resolution made (the floor of the lookups: resolution makes one
//     metadata read per attempt), and what each kind of reference costs,
// and prints the medians and the ratios of resolution to reading.
//
// The name index walks the whole Samples folder, so a bare listing of that
// folder (every folder listed once, nothing kept) is printed too: the floor
// of the name search, beside the one-stat floor of the lookups.
//
// Usage: resolve [sample-files] [references] [repetitions]   (defaults 30000 3000 9)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "als_core/container.hpp"
#include "als_core/reader.hpp"
#include "als_core/resolve.hpp"
#include "platform/fs.hpp"
#include "testing/live_set_builder.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;
using testing_support::FileRefSpec;

namespace {

double median_ms(int reps, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < reps; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::string sample_name(int i) { return "Sample " + std::to_string(i) + ".wav"; }
std::string sample_rel(int i) { return "Samples/Pack " + std::to_string(i / 100) + "/" + sample_name(i); }

// A generated project: a Samples folder of `files` files and a set of `refs`
// references to them.
struct Project {
  fs::path dir;
  fs::path set_path;
};

Project write_project(testing_support::TempDir& tmp, int files, int refs) {
  const fs::path project = tmp.mkdir("Bench Project");
  for (int i = 0; i < files; ++i) tmp.write(fs::path("Bench Project") / sample_rel(i), "RIFF");

  // Every track holds audio clips; a quarter of the references each name an
  // existing path, a moved project's old path with a relative path, only an
  // old path (found by name), or a file that is gone.
  const std::string old_root = "/Users/someone/Music/Bench Project/";
  testing_support::LiveSetBuilder set;
  set.open("Tracks");
  const int per_track = 50;
  for (int i = 0; i < refs; ++i) {
    if (i % per_track == 0) {
      if (i > 0) set.close().close().close().close().close();
      set.open_track("AudioTrack", i / per_track, "Audio " + std::to_string(i / per_track));
      set.mixer(0.8, 0.0);
      set.open("DeviceChain").open("MainSequencer").open("Sample").open("ArrangerAutomation").open("Events");
    }
    const int n = (i * 7919) % files;
    FileRefSpec ref;
    switch (i % 4) {
      case 0: ref.with_path((project / sample_rel(n)).string()).with_relative(sample_rel(n)); break;
      case 1: ref.with_path(old_root + sample_rel(n)).with_relative(sample_rel(n)); break;
      case 2: ref.with_path(old_root + "Elsewhere/" + sample_name(n)); break;
      default: ref.with_path(old_root + "Gone/Missing " + std::to_string(i) + ".wav").with_name("Missing " + std::to_string(i) + ".wav"); break;
    }
    set.audio_clip(i, i * 4.0, i * 4.0 + 4.0, "Clip " + std::to_string(i), ref.with_size(1000 + i));
  }
  return {project, set.write(project / "Bench.als")};
}

// One run's measurements over the read model, step by step, in the order
// they are taken (each resolution step leaves its results on the model).
struct Run {
  const Project& project;
  als_core::model::ProjectModel& model;
  const als_core::resolve::ResolveRoots& roots;
  int files = 0;
  int reps = 0;

  double read_ms = 0, gunzip_ms = 0, resolve_ms = 0, at_path_ms = 0, index_ms = 0, full_index_ms = 0;
  double listing_ms = 0, stat_ms = 0, attempt_ms = 0;
  double per_kind[4] = {};
  std::uint64_t inflated = 0;
  std::size_t at_path_refs = 0, listed = 0, index_names = 0;
  als_core::resolve::NameSet wanted{};
  std::vector<fs::path> attempted{}, classified{};

  void reading() {
    read_ms = median_ms(reps, [&] {
      auto m = als_core::reader::parse_file(project.set_path, als_core::reader::ParseOptions::scanner());
      if (!m) std::abort();
    });
    gunzip_ms = median_ms(reps, [&] {
      auto gz = als_core::container::open_gzip(project.set_path);
      if (!gz) std::abort();
      std::vector<char> buf(als_core::container::GzipReader::kBuffer);
      inflated = 0;
      for (;;) {
        auto n = gz->read(buf);
        if (!n) std::abort();
        if (*n == 0) break;
        inflated += *n;
      }
    });
  }

  void resolution() {
    resolve_ms = median_ms(reps, [&] { als_core::resolve::resolve_samples(model, roots); });
    // The same set with only the references found at their path, as most
    // references of a project that has not moved are: no name is searched.
    auto at_path = model;
    at_path.sample_uses.clear();
    for (std::size_t i = 0; i < model.sample_uses.size(); i += 4) at_path.sample_uses.push_back(model.sample_uses[i]);
    at_path_ms = median_ms(reps, [&] { als_core::resolve::resolve_samples(at_path, roots); });
    at_path_refs = at_path.sample_uses.size();
  }

  void name_index() {
    // The index as the resolution builds it: only the names of the references
    // not found where they say they are.
    for (const auto& use : model.sample_uses)
      if (use.resolution && (use.resolution->method == als_core::model::ResolveMethod::name_search ||
                             use.resolution->method == als_core::model::ResolveMethod::unresolved))
        wanted.insert(use.file.name ? *use.file.name : fs::path(*use.file.path).filename().string());
    index_ms = median_ms(reps, [&] { (void)als_core::resolve::NameIndex::build(project.dir, wanted); });
    full_index_ms = median_ms(reps, [&] { (void)als_core::resolve::NameIndex::build(project.dir); });
    // The floor of any name index: listing every folder under Samples once,
    // keeping nothing.
    listing_ms = median_ms(reps, [&] {
      listed = 0;
      std::vector<fs::path> todo{project.dir / "Samples"};
      while (!todo.empty()) {
        const fs::path dir = std::move(todo.back());
        todo.pop_back();
        const auto listing = platform::fs::list_dir(dir, false);
        if (!listing) continue;
        for (const auto& e : listing->entries) {
          ++listed;
          if (e.type == fs::file_type::directory) todo.push_back(dir / e.name);
        }
      }
    });
  }

  void floors() {
    // The floor of any resolution: one metadata read per reference.
    std::vector<fs::path> existing;
    for (int i = 0; i < static_cast<int>(model.sample_uses.size()); ++i)
      existing.push_back(project.dir / sample_rel((i * 7919) % files));
    stat_ms = median_ms(reps, [&] {
      for (const auto& p : existing) (void)platform::fs::stat(p);
    });

    // The floor the lookups are held to: one bare metadata read per attempt
    // the resolution made, on the same paths, in the same order. A reference
    // tries its recorded path, then its relative path, then the path the name
    // search found; one left unresolved has its failed path's own entry read
    // once more to tell a drive that is away from a missing file.
    for (const auto& use : model.sample_uses) {
      const auto& f = use.file;
      const auto method = use.resolution->method;
      if (f.path) attempted.emplace_back(*f.path);
      if (method == als_core::model::ResolveMethod::absolute) continue;
      if (f.relative_path && f.relative_path_type.value_or(1) != 0)
        attempted.push_back(als_core::resolve::normalize(project.dir, *f.relative_path));
      if (method == als_core::model::ResolveMethod::relative) continue;
      if (method == als_core::model::ResolveMethod::name_search) attempted.emplace_back(*use.resolution->path);
      if (method == als_core::model::ResolveMethod::unresolved && f.path) classified.emplace_back(*f.path);
    }
    attempt_ms = median_ms(reps, [&] {
      for (const auto& p : attempted) (void)platform::fs::stat(p);
      for (const auto& p : classified) (void)platform::fs::lstat(p);
    });
  }

  // Per kind of reference: what one costs.
  void kinds(const als_core::resolve::NameIndex& names) {
    for (int k = 0; k < 4; ++k) {
      per_kind[k] = median_ms(reps, [&] {
        for (std::size_t i = static_cast<std::size_t>(k); i < model.sample_uses.size(); i += 4)
          model.sample_uses[i].resolution = als_core::resolve::resolve_one(model.sample_uses[i].file, roots, &names);
      });
    }
  }

  void print() const {
    const char* kind_names[] = {"found at its path", "moved project, relative path", "found by name", "missing (classified)"};
    std::printf("read set (full reader):            %9.2f ms  (%.1f MiB of XML)\n", read_ms,
                static_cast<double>(inflated) / 1048576.0);
    std::printf("bare gunzip of the set:            %9.2f ms\n", gunzip_ms);
    std::printf("resolve_samples (index built):     %9.2f ms  ratio to reading %.3f\n", resolve_ms, resolve_ms / read_ms);
    std::printf("  of which the name index:          %9.2f ms  (%zu names looked for)\n", index_ms, wanted.size());
    std::printf("  an index of every name:           %9.2f ms  (%zu names)\n", full_index_ms, index_names);
    std::printf("  a bare listing of Samples:         %9.2f ms  (%zu entries: the floor of the name index; ratio to reading %.3f)\n",
                listing_ms, listed, listing_ms / read_ms);
    std::printf("  the lookups alone:                %9.2f ms  ratio to reading %.3f\n", resolve_ms - index_ms,
                (resolve_ms - index_ms) / read_ms);
    std::printf("one bare stat per reference:       %9.2f ms\n", stat_ms);
    std::printf("one bare read per attempt:         %9.2f ms  (%zu attempts and %zu entry reads: the floor of the lookups; "
                "lookups / floor %.2f)\n",
                attempt_ms, attempted.size(), classified.size(), (resolve_ms - index_ms) / attempt_ms);
    std::printf("resolve_samples, found at their path: %7.2f ms  (%zu references; their stats alone %.2f ms)\n", at_path_ms,
                at_path_refs, stat_ms / 4);
    for (int k = 0; k < 4; ++k)
      std::printf("  %-32s %9.2f us per reference\n", kind_names[k],
                  per_kind[k] * 1000.0 / (static_cast<double>(model.sample_uses.size()) / 4));
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 30000;
  const int refs = argc > 2 ? std::atoi(argv[2]) : 3000;
  const int reps = argc > 3 ? std::atoi(argv[3]) : 9;

  testing_support::TempDir tmp;
  const Project project = write_project(tmp, files, refs);

  als_core::resolve::ResolveRoots roots;
  roots.project_dir = project.dir;

  auto model = als_core::reader::parse_file(project.set_path, als_core::reader::ParseOptions::scanner());
  if (!model) {
    std::fprintf(stderr, "reading the set failed: %s\n", model.error().message().c_str());
    return 1;
  }
  // Check the work is what it claims to be before timing it.
  als_core::resolve::resolve_samples(*model, roots);
  int found = 0;
  for (const auto& use : model->sample_uses) found += use.resolution && use.resolution->exists;
  std::printf("set: %zu sample references, %d found; Samples folder: %d files; set file %.1f MiB compressed\n",
              model->sample_uses.size(), found, files, static_cast<double>(fs::file_size(project.set_path)) / 1048576.0);

  Run run{project, *model, roots, files, reps};
  run.reading();
  run.resolution();
  run.name_index();
  const auto names = als_core::resolve::NameIndex::build(project.dir);
  run.index_names = names.by_name.size();
  run.floors();
  run.kinds(names);
  run.print();
  return 0;
}

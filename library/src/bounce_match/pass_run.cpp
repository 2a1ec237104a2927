// The match pass end to end: the re-check of open bounces, the places to
// walk (bounce folders, project folders and the export folders beside and
// inside them), the bounded walks, and the probing of new files from the
// cheapest test to the dearest, written in batches.

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "store/sql_util.hpp"
#include "common/paths.hpp"
#include "library/bounce_match/pass.hpp"
#include "library/bounce_match/store.hpp"
#include "library/bounces/bounces.hpp"
#include "library/store/paths.hpp"
#include "library/query/meta.hpp"

namespace library::bounce_match::pass {
namespace {

namespace fs = std::filesystem;
using bounce_watch::RootKind;

// One folder to walk. depth counts levels including the folder itself: 1 reads just its own files,
// 2 adds its direct subfolders.
struct Place {
  fs::path folder;
  RootKind kind = RootKind::BounceRoot;
  std::size_t depth = 0;
};

// Folders no walk enters, whatever their place.
bool skipped_name(std::string_view name) {
  return name == "Backup" || name == "Ableton Project Info" || name == "Samples";
}

std::string name_of(const fs::path& p) { return p.filename().string(); }

// The state of a single run. It keeps references to the library, file system, context, stop flag
// and callback, so these must outlive it. The re-check, the walks and the probing share one
// summary and one throttle.
class Pass {
 public:
  Pass(Library& lib, const FileSystem& fs, const PassContext& ctx, const std::atomic<bool>& stop, std::int64_t now,
       const ProgressFn& progress)
      : lib_(lib), fs_(fs), ctx_(ctx), stop_(stop), now_(now), progress_(progress) {}

  Result<PassSummary> run(const Scope& scope, std::span<const als_core::live_log::Timeline> logs) {
    // A steady clock, so a change of the system time during the pass cannot spoil the measured
    // duration.
    const auto started = std::chrono::steady_clock::now();
    auto watching = bounces::watch_enabled(lib_);
    if (!watching) return detail::fail(watching);
    if (!*watching) return std::unexpected(LibraryError::message("Turn on Watch for bounces to match bounces."));
    // Model, index and roots are loaded once, and both the re-check and the new files are judged
    // against them. Projects changed while the pass runs are not picked up by this index.
    auto model = store::model(lib_);
    if (!model) return detail::fail(model);
    auto index = index::Index::build(lib_, logs, ctx_.local_offset);
    if (!index) return detail::fail(index);
    auto roots = walk_roots(lib_);
    if (!roots) return detail::fail(roots);

    if (auto r = body(scope, *model, *index, *roots); !r) return detail::fail(r);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    summary_.ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    return summary_;
  }

 private:
  // Once the flag has been seen, summary_.stopped stays set, so later calls keep answering yes
  // even if the flag is cleared.
  bool stopping() {
    if (stop_.load()) summary_.stopped = true;
    return summary_.stopped;
  }

  void report(Progress p) {
    if (progress_) progress_(p);
  }
  // Linked and suggested are copied from the running summary, so while new files are probed they
  // include what the re-check found earlier in the same run.
  void report_checking(bool force) {
    if (!throttle_.due(force)) return;
    checking_.linked = summary_.linked;
    checking_.suggested = summary_.suggested;
    report(Progress{checking_});
  }

  // The scope picks the stages: Rows does just the re-check, Folder just the walk and probing, and
  // any other scope does both, re-check first.
  Result<void> body(const Scope& scope, const score::Model& model, const index::Index& index,
                    const std::vector<fs::path>& roots) {
    const auto* rows = std::get_if<Scope::Rows>(&scope.value);
    if (!std::holds_alternative<Scope::Folder>(scope.value)) {
      const std::optional<std::vector<std::int64_t>> ids = rows ? rows->ids : std::nullopt;
      if (auto r = match_rows_with(lib_, index, model, ids, roots, ctx_.allow_link, stop_, now_, summary_, throttle_,
                                   progress_);
          !r)
        return r;
    }
    if (rows || summary_.stopped) return {};

    auto places = make_places(scope);
    if (!places) return detail::fail(places);
    // make_places returns an empty list when stopped, so the flag is what tells that apart from
    // having nothing to walk.
    if (summary_.stopped) return {};

    // Kept for walk, which must recognise a project folder lying inside a bounce folder.
    auto projects = bounces::project_roots(lib_);
    if (!projects) return detail::fail(projects);
    project_roots_.clear();
    for (const auto& r : *projects) project_roots_.insert(fs::path(r));

    std::vector<Found> found;
    // Places can overlap, as an export folder is listed besides the project that holds it. The
    // first place to reach a file claims it, even when candidate then turns it down, so the order
    // of places decides its kind and root.
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < places->size(); ++i) {
      if (stopping()) return {};
      const Place& place = (*places)[i];
      const auto files = walk(place);
      // A stopped walk returns a partial list, which is thrown away here.
      if (stopping()) return {};
      for (const auto& file : files) {
        if (!seen.insert(file.native()).second) continue;
        // A file in a bounce folder is measured from that folder. Other places may be export
        // folders, which need not be roots themselves, so the root is looked up among the known
        // ones.
        const fs::path root = place.kind == RootKind::BounceRoot ? place.folder : walk_root_of(file, roots);
        if (bounce_watch::candidate(file, place.folder, place.kind)) found.push_back({file, root, place.kind});
      }
      const auto done = static_cast<std::uint32_t>(i + 1);
      if (throttle_.due(i + 1 == places->size()))
        report(Progress{Progress::Walking{done, static_cast<std::uint32_t>(places->size())}});
    }

    auto min = bounces::min_seconds(lib_);
    if (!min) return detail::fail(min);
    return probe_all(found, model, index, *min);
  }

  // Whether the folder may be walked; a refusal counts as a skipped folder.
  bool usable(const fs::path& folder) {
    const std::optional<fs::path> home = ctx_.home ? std::optional<fs::path>(*ctx_.home) : std::nullopt;
    // The order counts: the tests stop at the first refusal, so a folder on a volume found
    // unreachable is not asked whether it is a directory.
    if (!paths::refuse_system_folder(folder, home) || fs_.unreachable(folder) || !fs_.is_dir(folder)) {
      ++summary_.skipped_folders;
      return false;
    }
    return true;
  }

  // Export folders among the folder's entries.
  template <class Keep>
  void add_export_folders(const fs::path& folder, std::vector<Place>& places, Keep keep) {
    // A folder that cannot be listed adds no places, and it is not counted as skipped.
    auto listing = fs_.read_dir(folder);
    if (!listing) return;
    for (const auto& e : *listing) {
      const auto name = name_of(e.path);
      // keep runs last because it may have a side effect: the caller's version for parent folders
      // records the path, which should happen just for real export folders. Those found are
      // treated as project places, even when they lie beside the project.
      if (e.is_dir && !e.is_symlink && index::is_export_folder(name) && keep(e.path, name))
        places.push_back({e.path, RootKind::ProjectRoot, export_folder_depth});
    }
  }

  Result<std::vector<Place>> make_places(const Scope& scope) {
    std::vector<Place> places;
    auto folders = bounces::folders(lib_);
    if (!folders) return detail::fail(folders);
    // A folder must match an enabled bounce folder, or the call fails. One that matches but is not
    // usable gives an empty list and a skipped count instead.
    if (const auto* one = std::get_if<Scope::Folder>(&scope.value)) {
      const bool known = std::any_of(folders->begin(), folders->end(), [&](const bounces::BounceFolder& f) {
        return f.enabled && common::paths::equal(fs::path(f.path), one->path);
      });
      if (!known) return std::unexpected(LibraryError::message("That folder isn't one of your Bounce folders."));
      if (usable(one->path)) places.push_back({one->path, RootKind::BounceRoot, bounce_folder_depth});
      return places;
    }
    for (const auto& f : *folders)
      if (f.enabled && usable(f.path)) places.push_back({f.path, RootKind::BounceRoot, bounce_folder_depth});

    auto roots = bounces::project_roots(lib_);
    if (!roots) return detail::fail(roots);
    // Projects often share a parent. With /m/a and /m/b as roots, /m is listed for the first and
    // passed over for the second, so its export folders are added once.
    std::set<fs::path> parents_listed;
    std::set<fs::path> from_parents;
    for (std::size_t i = 0; i < roots->size(); ++i) {
      if (stopping()) return std::vector<Place>{};
      // The first report is forced, so progress shows before the first root is touched; i is the
      // number of roots already handled.
      if (throttle_.due(i == 0))
        report(Progress{Progress::Walking{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(roots->size())}});
      const fs::path root((*roots)[i]);
      if (!usable(root)) continue;
      // The project goes in ahead of its export folders, so files that both reach are claimed by
      // the project's own walk.
      places.push_back({root, RootKind::ProjectRoot, project_folder_depth});
      add_export_folders(root, places, [](const fs::path&, const std::string& name) { return !skipped_name(name); });
      if (stopping()) return std::vector<Place>{};
      const auto parent = root.parent_path();
      // At the top of a file system parent_path returns the path itself, which the comparison with
      // root catches. The insert marks the parent as listed even if reading it then fails.
      if (parent.empty() || parent == root || !parents_listed.insert(parent).second) continue;
      add_export_folders(parent, places,
                         [&](const fs::path& path, const std::string&) { return from_parents.insert(path).second; });
    }
    return places;
  }

  // The files of one place, depth first in listing order, within its limits.
  std::vector<fs::path> walk(const Place& place) {
    std::vector<fs::path> files;
    std::vector<std::pair<fs::path, std::size_t>> stack{{place.folder, 0}};
    std::size_t entries = 0;
    while (!stack.empty()) {
      // The pair is moved out before pop_back destroys the element, so dir stays valid for the
      // rest of the round.
      const auto [dir, depth] = std::move(stack.back());
      stack.pop_back();
      if (stop_.load()) return files;
      auto listing = fs_.read_dir(dir);
      if (!listing) continue;
      std::vector<fs::path> enter;
      for (const auto& e : *listing) {
        // Links, hidden names and folders count too, and the count runs over the whole place
        // rather than one folder. Past the limit the files gathered so far are still returned and
        // used.
        if (stop_.load() || ++entries > place_entry_limit) return files;
        // Tested before the kind of entry, so a link to a folder cannot lead the walk out of the
        // place or round in a circle.
        if (e.is_symlink) continue;
        const auto name = name_of(e.path);
        if (name.starts_with('.')) continue;
        if (e.is_dir) {
          // With a place depth of 2, entries at depth 0 pass (1 < 2) and those at depth 1 do not
          // (2 < 2). A project folder inside a bounce folder is passed over, so its audio is not
          // taken for the bounce folder's own.
          if (depth + 1 < place.depth && !bounce_watch::is_package(name) && !skipped_name(name) &&
              !(place.kind == RootKind::BounceRoot && project_roots_.contains(e.path)))
            enter.push_back(e.path);
        } else if (e.is_file) {
          files.push_back(e.path);
        }
      }
      // The stack hands back the last item pushed, so pushing in reverse keeps listing order: A,
      // B, C go on as C, B, A and A is entered first.
      for (auto it = enter.rbegin(); it != enter.rend(); ++it) stack.emplace_back(*it, depth + 1);
    }
    return files;
  }

  // Groups are formed within one batch, so where a batch is cut decides which files can be judged
  // together.
  Result<void> probe_all(const std::vector<Found>& found, const score::Model& model, const index::Index& index,
                         double min_seconds) {
    checking_ = {0, static_cast<std::uint32_t>(found.size()), 0, 0};
    std::vector<Probed> batch;
    for (const auto& f : found) {
      // Leaves the loop without writing the pending batch. Those files have no row yet, so a later
      // pass can find them again.
      if (stopping()) break;
      auto probed = examine(f);
      if (!probed) return detail::fail(probed);
      if (!*probed) continue;
      const bool other_folder = !batch.empty() && !common::paths::equal(batch.back().path.parent_path(),
                                                                        (*probed)->path.parent_path());
      // Below batch_folder_cut files the batch grows across folders. From there on it is cut at
      // the next change of folder, which keeps a folder's files together, and at batch_max it is
      // cut regardless.
      if (!batch.empty() && ((other_folder && batch.size() >= batch_folder_cut) || batch.size() >= batch_max)) {
        // The exchange leaves batch empty and ready for the new file, which belongs to the next
        // batch and not to the one being written.
        if (auto r = write_batch(lib_, index, model, std::exchange(batch, {}), now_, min_seconds, summary_); !r)
          return r;
        batch.push_back(std::move(**probed));
        report_checking(true);
      } else {
        batch.push_back(std::move(**probed));
        report_checking(false);
      }
    }
    if (!summary_.stopped && !batch.empty())
      if (auto r = write_batch(lib_, index, model, std::move(batch), now_, min_seconds, summary_); !r) return r;
    report_checking(true);
    return {};
  }

  // One found file, from the cheapest test to the dearest; none when it is
  // known already, moved, or cannot be read.
  Result<std::optional<Probed>> examine(const Found& f) {
    // Failed reads of the library are returned as errors and end the pass; a file that cannot be
    // read merely gives an empty result, and the next one is tried.
    const auto text = common::paths::to_text(f.path);
    auto row = bounces::by_path(lib_, text);
    if (!row) return detail::fail(row);
    // Counted before any test can drop the file, so the progress also covers files that turn out
    // to be known, online-only or unreadable.
    ++checking_.files_done;
    if (*row) return std::optional<Probed>{};
    // A placeholder is never opened: reading it would make the cloud service download it.
    if (fs_.is_placeholder(f.path)) {
      ++summary_.online_only;
      return std::optional<Probed>{};
    }
    const auto meta = fs_.meta(f.path);
    // Covers anything that is not a regular file, as well as empty files, before the costlier
    // probe opens them.
    if (!meta || meta->size == 0) return std::optional<Probed>{};
    const auto facts = fs_.probe(f.path);
    if (!facts) return std::optional<Probed>{};
    const auto hash = fs_.head_hash(f.path);
    if (!hash) return std::optional<Probed>{};
    // Counts files that gave both facts and a hash, including those that turn out to be moved
    // ones.
    ++summary_.files_checked;
    // Looks for an existing row by size, head hash and modification time, which is why the hash
    // has to be read first.
    auto moved = bounces::find_moved(lib_, static_cast<std::int64_t>(meta->size), *hash, meta->mtime);
    if (!moved) return detail::fail(moved);
    if (*moved) {
      // A moved render keeps its row, its link and its session.
      if (auto r = bounces::move_to(lib_, (*moved)->id, text, meta->mtime, now_); !r) return detail::fail(r);
      return std::optional<Probed>{};
    }
    Probed p;
    p.duration = facts->duration_seconds;
    p.sample_rate = facts->sample_rate;
    p.channels = facts->channels;
    p.format = facts->format;
    p.path = f.path;
    p.root = f.root;
    p.kind = f.kind;
    p.head_hash = *hash;
    p.size = meta->size;
    p.mtime = meta->mtime;
    p.created = meta->created;
    // Read last, so known and moved files are spared the extra work.
    p.live_signature = fs_.live_signature(f.path);
    return std::optional<Probed>{std::move(p)};
  }

  Library& lib_;
  const FileSystem& fs_;
  const PassContext& ctx_;
  const std::atomic<bool>& stop_;
  std::int64_t now_;
  const ProgressFn& progress_;
  PassSummary summary_;
  // Shared by all stages, so a report in one also delays the next unforced report in another.
  Throttle throttle_;
  Progress::Checking checking_;
  std::set<fs::path> project_roots_;
};

}  // namespace

Result<PassSummary> run(Library& lib, const Scope& scope, const FileSystem& fs,
                        std::span<const als_core::live_log::Timeline> logs, const PassContext& context,
                        const std::atomic<bool>& stop, std::int64_t now, const ProgressFn& progress) {
  return Pass(lib, fs, context, stop, now, progress).run(scope, logs);
}

// run does not call this; the caller stores the summary. The running time and the number of files
// checked are not kept.
Result<void> record_last_run(Library& lib, const PassSummary& summary, std::int64_t at) {
  const LastRun run{at,          summary.linked,          summary.suggested, summary.no_match,
                    summary.online_only, summary.skipped_folders, summary.stopped};
  return query::set_meta(lib, query::keys::bounce_match_last_run, write_last_run(run));
}

// A quick look at the folder's own entries, at most the first 200, without entering subfolders: of
// 500 entries 200 are tested, of 50 all 50. A folder that cannot be listed answers no, the same as
// one without audio.
bool folder_holds_audio(const FileSystem& fs, const fs::path& folder) {
  auto listing = fs.read_dir(folder);
  if (!listing) return false;
  const auto n = std::min<std::size_t>(listing->size(), 200);
  return std::any_of(listing->begin(), listing->begin() + static_cast<std::ptrdiff_t>(n), [](const Entry& e) {
    return e.is_file && sample_analysis::probe::AudioFormat::of_path(e.path).has_value();
  });
}

}  // namespace library::bounce_match::pass

// Project discovery: walk the roots, describe every Live Set found, group the
// sets by project folder and pick each project's main set.

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "als_core/cloud.hpp"
#include "als_core/container.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "platform/host.hpp"
#include "internal.hpp"

namespace als_core::project {
namespace fs = std::filesystem;

std::string_view stored_text(SetStatus status) {
  switch (status) {
    case SetStatus::Ok: return "ok";
    case SetStatus::ZeroBytes: return "zero_bytes";
    case SetStatus::CloudOnly: return "cloud_only";
    case SetStatus::NotGzip: return "not_gzip";
    case SetStatus::Unreadable: return "unreadable";
  }
  return "unreadable";
}

std::string_view stored_text(ScanIssueKind kind) {
  switch (kind) {
    case ScanIssueKind::PermissionDenied: return "permission_denied";
    case ScanIssueKind::Unreadable: return "unreadable";
    case ScanIssueKind::CloudOnly: return "cloud_only";
    case ScanIssueKind::NotGzip: return "not_gzip";
    case ScanIssueKind::ZeroBytes: return "zero_bytes";
    case ScanIssueKind::Other: return "other";
  }
  return "other";
}

namespace {

// An outcome outside the enumerators counts as Unreadable, so it can never pass for a usable set.
SetStatus status_of(const container::ContainerStatus& s) {
  using O = container::ContainerStatus::Outcome;
  switch (s.outcome) {
    case O::Gzip: return SetStatus::Ok;
    case O::Empty: return SetStatus::ZeroBytes;
    case O::CloudPlaceholder: return SetStatus::CloudOnly;
    case O::NotGzip: return SetStatus::NotGzip;
    case O::Unreadable: return SetStatus::Unreadable;
  }
  return SetStatus::Unreadable;
}

// Gives an empty string when the path has no last component. The result is for names and matching;
// the path itself is kept separately for opening the file.
std::string lossy_last_component(const fs::path& p) {
  const auto name = last_component(p.native());
  return name ? common::text::lossy_utf8(*name) : std::string();
}

// A set as found, with the path it was found at.
struct Found {
  // Kept beside SetFile::path because order_key and the second status lookup in push_set_issue
  // take a filesystem path.
  fs::path path;
  SetFile set;
};

// Sorts by path text and keeps one entry per file: the same file reached from
// two overlapping roots is listed once, even when the roots were written
// differently ("/r/./Album" and "/r/Album").
std::vector<Found> sorted_unique(std::vector<Found> sets) {
  // Sorting first makes the survivor predictable: of "/r/./Album/a.als" and "/r/Album/a.als" the
  // first is kept, since '.' sorts before 'A'.
  std::sort(sets.begin(), sets.end(), [](const Found& a, const Found& b) { return a.set.path < b.set.path; });
  std::vector<Found> out;
  out.reserve(sets.size());
  std::unordered_set<std::string> seen;
  for (auto& f : sets) {
    if (seen.insert(order_key(f.path)).second) out.push_back(std::move(f));
  }
  return out;
}

// True when `a` is the better choice by the latest modification time, then the
// smaller file name; on a full tie the later candidate wins.
bool newer_or_tied(const SetFile& a, const SetFile& best) {
  // A set without a modification time counts as 0 and so loses to one with any later time.
  const std::int64_t ta = a.mtime.value_or(0), tb = best.mtime.value_or(0);
  if (ta != tb) return ta > tb;
  return a.file_name <= best.file_name;
}

// Picks in three steps: the first readable set whose stem equals the project name, then the newest
// readable set, then the newest of all. For the name "Song", a readable "song.als" wins over a
// newer "Song v2.als". The list must not be empty, because the last step dereferences its result
// unconditionally.
std::size_t pick_main(const std::vector<Found>& current, std::string_view name) {
  for (std::size_t i = 0; i < current.size(); ++i) {
    const SetFile& s = current[i].set;
    if (s.status == SetStatus::Ok && equal_ignore_ascii_case(file_stem(s.file_name), name)) return i;
  }
  auto newest = [&](bool only_ok) -> std::optional<std::size_t> {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < current.size(); ++i) {
      if (only_ok && current[i].set.status != SetStatus::Ok) continue;
      if (!best || newer_or_tied(current[i].set, current[*best].set)) best = i;
    }
    return best;
  };
  if (auto i = newest(true)) return *i;
  return *newest(false);
}

// The reported set is shared by all calls for one folder, so a backup that also serves as the main
// set yields one issue, not two.
void push_set_issue(std::vector<ScanIssue>& issues, std::set<std::string>& reported, const Found& found) {
  const SetFile& s = found.set;
  if (s.status == SetStatus::Ok) return;
  if (!reported.insert(s.path).second) return;
  switch (s.status) {
    case SetStatus::ZeroBytes:
      issues.push_back({s.path, ScanIssueKind::ZeroBytes, "set is zero bytes"});
      break;
    case SetStatus::CloudOnly:
      issues.push_back({s.path, ScanIssueKind::CloudOnly, "set is cloud-only (not downloaded)"});
      break;
    case SetStatus::NotGzip:
      issues.push_back({s.path, ScanIssueKind::NotGzip, "set is not a gzip file"});
      break;
    case SetStatus::Unreadable: {
      // The set's description keeps no error text; look once more for the message.
      const auto again = container::file_status_with(found.path, cloud::is_cloud_placeholder);
      // The second look may end differently if the file has changed in between; the issue is still
      // recorded, with a generic reason.
      const std::string why =
          again.outcome == container::ContainerStatus::Outcome::Unreadable ? again.message : "unknown error";
      issues.push_back({s.path, ScanIssueKind::Unreadable, "set is unreadable: " + why});
      break;
    }
    case SetStatus::Ok:
      break;
  }
}

// Turns one folder's sets into a ProjectFolder and appends their problems to issues. The vectors
// are taken by value because they are sorted, thinned out and moved from here.
ProjectFolder build(const fs::path& folder, std::vector<Found> current, std::vector<Found> backups,
                    std::optional<std::int64_t> creation_date, std::vector<ScanIssue>& issues) {
  current = sorted_unique(std::move(current));
  backups = sorted_unique(std::move(backups));

  ProjectFolder out;
  const std::string folder_name = lossy_last_component(folder);
  out.name = project_name(folder_name);
  // Oldest first, with a missing time as 0 and the name as tie-break, so that back() below is the
  // newest backup: times 9, none, 5 end up as none, 5, 9.
  std::stable_sort(backups.begin(), backups.end(), [](const Found& a, const Found& b) {
    const std::int64_t ta = a.set.mtime.value_or(0), tb = b.set.mtime.value_or(0);
    if (ta != tb) return ta < tb;
    return a.set.file_name < b.set.file_name;
  });

  std::optional<Found> main;
  if (!current.empty()) {
    const std::size_t i = pick_main(current, out.name);
    // The chosen set is moved out and its emptied slot erased at once, so out.sets never lists the
    // main set.
    main = std::move(current[i]);
    current.erase(current.begin() + static_cast<std::ptrdiff_t>(i));
  } else if (!backups.empty()) {
    // Copied, not moved: the backup stays in the list and appears both as main_set and in
    // out.backups.
    main = backups.back();
    out.main_is_backup = true;
  }
  std::stable_sort(current.begin(), current.end(),
                   [](const Found& a, const Found& b) { return a.set.file_name < b.set.file_name; });

  // Issues have to be collected before the moves below, which leave the SetFile values without
  // their paths. The main set is reported first, then the other sets, then the backups.
  std::set<std::string> reported;
  if (main) push_set_issue(issues, reported, *main);
  for (const auto& f : current) push_set_issue(issues, reported, f);
  for (const auto& f : backups) push_set_issue(issues, reported, f);

  out.root_path = folder.native();
  if (main) out.main_set = std::move(main->set);
  out.sets.reserve(current.size());
  for (auto& f : current) out.sets.push_back(std::move(f.set));
  out.backups.reserve(backups.size());
  for (auto& f : backups) out.backups.push_back(std::move(f.set));
  out.creation_date = creation_date;
  // Tested against the raw folder name, not against out.name, which project_name has already
  // processed.
  out.is_temp_recording = RE2::PartialMatch(folder_name, temp_project_regex());
  return out;
}

}  // namespace

// Decides from the path text alone, without touching the disk. "/m/Song/a.als" belongs to
// "/m/Song"; "/m/Song/Backup/a.als" belongs to the same folder, with the backup flag set.
std::optional<ProjectRoot> project_root_of(const fs::path& file) {
  const std::string& native = file.native();
  const auto name = last_component(native);
  if (!name) return std::nullopt;
  const auto dot = name->rfind('.');
  // The last dot counts and must not be the first character: "a.ALS" passes, while ".als" and
  // "a.als.bak" do not.
  if (dot == std::string_view::npos || dot == 0 || !equal_ignore_ascii_case(name->substr(dot + 1), "als")) {
    return std::nullopt;
  }
  const auto parent = parent_text(native);
  if (!parent || parent->empty()) return std::nullopt;
  const auto parent_name = last_component(*parent);
  if (parent_name && equal_ignore_ascii_case(*parent_name, "backup")) {
    const auto grand = parent_text(*parent);
    // With nothing left above the backup folder, that folder itself becomes the project root,
    // still flagged as a backup.
    return ProjectRoot{(grand && !grand->empty()) ? fs::path(*grand) : fs::path(*parent), true};
  }
  return ProjectRoot{fs::path(*parent), false};
}

// Never fails outright: if the lookup gives nothing, size and time keep their defaults and the
// status tells what went wrong.
SetFile set_file_with(const fs::path& set_path, bool in_backup, const PlaceholderTest& is_placeholder) {
  SetFile s;
  const auto meta = platform::fs::stat(set_path);
  if (meta) {
    s.size = meta->size;
    // A negative time is left unset, which later comparisons treat as 0.
    if (meta->mtime_s >= 0) s.mtime = meta->mtime_s;
  }
  s.file_name = lossy_last_component(set_path);
  s.path = set_path.native();
  // A rescan describes every set of every root: one lookup of the file, not two.
  s.status = status_of(meta ? container::file_status_of(set_path, *meta, is_placeholder)
                            : container::file_status_with(set_path, is_placeholder));
  if (in_backup) {
    std::string date, time;
    // The null pointer tells RE2 to discard the first capture group; the second and third become
    // the date and time. A name that does not match leaves the stamp unset.
    if (RE2::PartialMatch(s.file_name, backup_regex(), static_cast<void*>(nullptr), &date, &time)) {
      s.backup_stamp = date + " " + time;
    }
  }
  return s;
}

Discovery discover_skipping(const std::vector<fs::path>& roots, const PlaceholderTest& is_placeholder,
                            const std::atomic<bool>& cancel, const std::vector<fs::path>& skip) {
  // At least one thread is used even if the host reports 0 cores, and at most kDiscoveryThreads.
  return discover_skipping_on(roots, is_placeholder, cancel, skip,
                              std::clamp<std::size_t>(platform::host::usable_cores(), 1, kDiscoveryThreads));
}

// Works root by root: walk it, describe its sets on the pool, then merge them into the groups on
// the calling thread. Folders are built after the last root, since several roots may add to the
// same group. A cancelled run still returns what was gathered up to then.
Discovery discover_skipping_on(const std::vector<fs::path>& roots, const PlaceholderTest& is_placeholder,
                               const std::atomic<bool>& cancel, const std::vector<fs::path>& skip,
                               std::size_t threads) {
  // Nothing below may make the system download a cloud placeholder.
  const cloud::NoDownloadGuard guard;

  struct Group {
    fs::path folder;
    std::vector<Found> current, backups;
    std::optional<std::int64_t> created;
  };
  // Keyed by the folder's component order, so grouping needs no second pass and
  // the result does not depend on the order of directory listings.
  std::map<std::string, Group> groups;
  Discovery out;

  // A Live Set the walk yielded, described once the walk of its root is done.
  struct Seen {
    fs::path path;
    ProjectRoot root;
  };

  class Collect final : public WalkVisitor {
   public:
    Collect(const std::atomic<bool>& cancel, std::vector<Seen>& seen, std::vector<ScanIssue>& issues)
        : cancel_(cancel), seen_(seen), issues_(issues) {}
    // Once set it stays set, so every later callback also asks the walk to end.
    bool stopped = false;

    bool entry(const fs::path& path, fs::file_type type) override {
      if (cancelled()) return false;
      if (type != fs::file_type::regular) return true;
      if (auto root = project_root_of(path)) seen_.push_back({path, std::move(*root)});
      return true;
    }
    // A walk error becomes an issue and the walk goes on; only cancellation returns false.
    bool error(const WalkError& e) override {
      if (cancelled()) return false;
      issues_.push_back({e.path, e.kind, e.message});
      return true;
    }
    bool cancelled() {
      if (cancel_.load()) stopped = true;
      return stopped;
    }

   private:
    const std::atomic<bool>& cancel_;
    std::vector<Seen>& seen_;
    std::vector<ScanIssue>& issues_;
  };

  const SkipList skip_list(skip);
  std::vector<Seen> seen;
  Collect collect(cancel, seen, out.issues);
  // The walk keeps only what the visitor looks at: the sets.
  const std::function<bool(const fs::path&, fs::file_type)> wanted = [](const fs::path& path, fs::file_type type) {
    // This has to accept every file that Collect::entry would keep, because a file turned down
    // here never reaches the visitor.
    return type == fs::file_type::regular && project_root_of(path).has_value();
  };
  // Reads the atomic flag itself, as Collect::stopped is a plain bool that must not be shared
  // between threads.
  const std::function<bool()> stop = [&] { return cancel.load(); };
  WalkPool pool(threads);
  for (const auto& root : roots) {
    seen.clear();
    walk_root(root, skip_list, collect, pool, wanted, stop);
    // The first set of each folder also reads the folder's creation date, in
    // the same pass: a folder's group is made by its first described set.
    std::vector<std::string> keys(seen.size());
    std::vector<char> first(seen.size(), 0);
    {
      // Holds views into keys, so keys is sized beforehand and this block closes before the
      // strings are moved into the map. Sets from folders A, A, B give the flags 1, 0, 1.
      std::unordered_set<std::string_view> folders;
      for (std::size_t i = 0; i < seen.size(); ++i) {
        keys[i] = order_key(seen[i].root.folder);
        first[i] = folders.insert(keys[i]).second;
      }
    }
    // Each task writes only to its own index in these presized vectors, so the results need no
    // lock.
    std::vector<SetFile> sets(seen.size());
    std::vector<std::optional<std::int64_t>> created(seen.size());
    const std::size_t described = pool.run_indexed(seen.size(), stop, [&](std::size_t i) {
          sets[i] = set_file_with(seen[i].path, seen[i].root.in_backup, is_placeholder);
          if (first[i]) created[i] = read_creation_date_with(seen[i].root.folder, is_placeholder);
        });
    // Cancellation can leave the tail undescribed, so just the first described entries are merged;
    // the code relies on those being complete.
    for (std::size_t i = 0; i < described; ++i) {
      auto [it, fresh] = groups.try_emplace(std::move(keys[i]));
      // A fresh group is always met at its folder's first entry of this root, the one whose
      // creation date was read. If an earlier root already made the group, its date stays.
      if (fresh) {
        it->second.folder = std::move(seen[i].root.folder);
        it->second.created = created[i];
      }
      auto& list = seen[i].root.in_backup ? it->second.backups : it->second.current;
      list.push_back({std::move(seen[i].path), std::move(sets[i])});
    }
    if (collect.cancelled()) break;
  }

  out.folders.reserve(groups.size());
  // The map iterates in key order, which fixes the order of the folders and of the issues that
  // build appends.
  for (auto& [key, g] : groups)
    out.folders.push_back(build(g.folder, std::move(g.current), std::move(g.backups), g.created, out.issues));
  return out;
}

// Counts distinct project folders by the same key as discovery but describes no set: "/r/A/x.als"
// and "/r/A/Backup/y.als" count as one. One visitor serves all roots, so overlapping roots do not
// count a folder twice.
std::uint64_t count_projects_skipping(const std::vector<fs::path>& roots, const std::vector<fs::path>& skip) {
  class Count final : public WalkVisitor {
   public:
    std::unordered_set<std::string> folders;
    bool entry(const fs::path& path, fs::file_type type) override {
      if (type != fs::file_type::regular) return true;
      if (auto root = project_root_of(path)) folders.insert(order_key(root->folder));
      return true;
    }
    // Errors are passed over without a trace, so folders the walk cannot enter are missing from
    // the count.
    bool error(const WalkError&) override { return true; }
  };
  const SkipList skip_list(skip);
  Count count;
  for (const auto& root : roots) walk_root(root, skip_list, count);
  return count.folders.size();
}

}  // namespace als_core::project

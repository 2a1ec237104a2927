#include "quorvelle_app_lib/project_download.hpp"

#include <algorithm>
#include <future>
#include <limits>
#include <map>
#include <string>

#include "als_core/volumes.hpp"
#include "common/text.hpp"
#include "platform/fs.hpp"
#include "quorvelle_app_lib/commands/scan.hpp"
#include "quorvelle_app_lib/crash_log.hpp"
#include "quorvelle_app_lib/state.hpp"

namespace quorvelle_app_lib::project_download {

namespace fs = std::filesystem;
namespace lpd = library::project_download;
using als_core::cloud::PlaceholderKind;
using dto::DownloadItemStateDto;
using dto::DownloadReasonDto;
using dto::ProjectDownloadEvent;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kLegacyRootsShown = 50;

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }
std::uint64_t sub_floor(std::uint64_t a, std::uint64_t b) { return b > a ? 0 : a - b; }

ProjectDownloadEvent item(const Run& run, std::int64_t id, DownloadItemStateDto state,
                          std::optional<DownloadReasonDto> reason = std::nullopt,
                          std::optional<double> fraction = std::nullopt) {
  return {ProjectDownloadEvent::Item{run.id, id, state, reason, fraction}};
}

Fetches to_dto(lpd::DownloadFetches f) {
  return f == lpd::DownloadFetches::Folders ? Fetches::Folders : Fetches::Sets;
}

// A probe that could not be made: a path that is not there, or any error
// but a refusal, counts as missing.
DownloadReasonDto probe_reason(const std::error_code& e) {
  if (!als_core::volumes::is_not_there(e) && e == std::errc::permission_denied) return DownloadReasonDto::Refused;
  return DownloadReasonDto::Missing;
}

void walk_placeholders(const fs::path& folder, bool at_root, const std::optional<fs::path>& main_set,
                       fetch::Materialiser& materialiser, std::vector<DownloadFile>& out) {
  auto listing = platform::fs::list_dir(folder, at_root);
  if (!listing) return;
  auto entries = std::move(listing->entries);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& entry : entries) {
    if (common::text::lossy_utf8(entry.name).starts_with('.')) continue;
    const fs::path path = folder / entry.name;
    auto meta = platform::fs::lstat(path);
    if (!meta) continue;
    if (meta->is_dir()) {
      walk_placeholders(path, false, main_set, materialiser, out);
      continue;
    }
    if (!meta->is_file() || (main_set && path == *main_set)) continue;
    auto probe = materialiser.probe(path);
    if (probe && probe->kind == PlaceholderKind::Dataless) out.push_back({path, probe->size, false});
  }
}

}  // namespace

// ---- the run's queue ----

std::optional<std::vector<std::int64_t>> Run::append(std::vector<QueuedProject> projects) {
  std::vector<std::int64_t> added;
  {
    std::lock_guard l(state_mutex);
    if (state.closed) return std::nullopt;
    for (auto& p : projects) {
      if (!state.ever_queued.insert(p.id).second) continue;
      added.push_back(p.id);
      ++state.projects_total;
      state.files_total += p.files.size();
      for (const auto& f : p.files) state.bytes_total = add_sat(state.bytes_total, f.size);
      state.queue.push_back(std::move(p));
    }
  }
  if (!added.empty()) {
    emit({ProjectDownloadEvent::Queued{id, added, fetches}});
    for (const auto i : added) emit(item(*this, i, DownloadItemStateDto::Queued));
  }
  return added;
}

void Run::emit(const ProjectDownloadEvent& event) {
  std::lock_guard l(sink_mutex_);
  if (sink_) sink_(event);
}

std::vector<std::int64_t> Run::queued_ids() const {
  std::lock_guard l(state_mutex);
  std::vector<std::int64_t> ids;
  for (const auto& p : state.queue) ids.push_back(p.id);
  return ids;
}

std::optional<Enqueued> ProjectDownloads::enqueue(std::vector<QueuedProject> projects, Fetches fetches, EventSink sink) {
  std::lock_guard l(m_);
  if (current_) {
    if (auto ids = current_->append(projects)) return Enqueued{current_, false, std::move(*ids)};
  }
  if (projects.empty()) return std::nullopt;
  auto run = std::make_shared<Run>(++counter_, fetches, std::move(sink));
  auto ids = run->append(std::move(projects));
  current_ = run;
  return Enqueued{std::move(run), true, ids.value_or(std::vector<std::int64_t>{})};
}

// ---- choosing, surveying, planning, queueing ----

library::Result<std::vector<lpd::OnlineOnlyProject>> projects_in(library::Library& lib,
                                                                 const dto::DownloadScopeDto& scope) {
  using Kind = dto::DownloadScopeDto::Kind;
  auto all = lpd::online_only_projects(lib, scope.kind == Kind::One ? std::optional(scope.id) : std::nullopt);
  if (!all || scope.kind != Kind::Ids) return all;
  const std::set<std::int64_t> wanted(scope.ids.begin(), scope.ids.end());
  std::erase_if(*all, [&](const auto& p) { return !wanted.contains(p.id); });
  return all;
}

std::vector<DownloadFile> folder_placeholders(const fs::path& root, const std::optional<fs::path>& main_set,
                                              fetch::Materialiser& materialiser) {
  std::vector<DownloadFile> out;
  walk_placeholders(root, true, main_set, materialiser, out);
  return out;
}

Surveyed survey(const lpd::OnlineOnlyProject& project, fetch::Materialiser& materialiser, bool walk_folder) {
  Surveyed s{project, {}, {}};
  if (!project.main_set_path) return s;
  const fs::path set_path(*project.main_set_path);
  auto probe = materialiser.probe(set_path);
  if (!probe) return s;
  switch (probe->kind) {
    case PlaceholderKind::DropboxLegacy: s.set.kind = SetState::Kind::Legacy; return s;
    case PlaceholderKind::Dataless: s.set = {SetState::Kind::Placeholder, set_path, probe->size}; break;
    case PlaceholderKind::NotPlaceholder: s.set.kind = SetState::Kind::Local; break;
  }
  if (walk_folder) s.folder_files = folder_placeholders(project.root_path, set_path, materialiser);
  return s;
}

std::expected<dto::DownloadPlanDto, AppError> plan_core(const fs::path& db, const dto::DownloadScopeDto& scope,
                                                        const fetch::MaterialiserPtr& materialiser, bool running) {
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  auto fetches = lpd::fetches(*lib);
  if (!fetches) return std::unexpected(AppError(fetches.error()));
  auto ask = lpd::ask_before_big(*lib);
  if (!ask) return std::unexpected(AppError(ask.error()));
  auto projects = projects_in(*lib, scope);
  if (!projects) return std::unexpected(AppError(projects.error()));

  dto::DownloadPlanDto plan;
  std::vector<Surveyed> surveyed;
  for (const auto& p : *projects) surveyed.push_back(survey(p, *materialiser, true));
  if (!projects->empty()) {
    auto free = materialiser->free_bytes(projects->front().root_path);
    if (free) plan.free_bytes = *free;
  }
  if (scope.kind == dto::DownloadScopeDto::Kind::One && !surveyed.empty()) {
    const auto& first = surveyed.front();
    const auto kind = first.set.kind == SetState::Kind::Placeholder ? dto::CloudStatusKindDto::Dataless
                      : first.set.kind == SetState::Kind::Legacy    ? dto::CloudStatusKindDto::DropboxLegacy
                                                                    : dto::CloudStatusKindDto::None;
    plan.provider = dto::cloud_provider(first.project.root_path, kind);
  }
  const auto add_folder = [&](const Surveyed& s) {
    plan.folders_files += s.folder_files.size();
    for (const auto& f : s.folder_files) plan.folders_bytes = add_sat(plan.folders_bytes, f.size);
  };
  for (const auto& s : surveyed) {
    switch (s.set.kind) {
      case SetState::Kind::Placeholder:
        ++plan.projects;
        ++plan.sets_files;
        plan.sets_bytes = add_sat(plan.sets_bytes, s.set.size);
        add_folder(s);
        break;
      case SetState::Kind::Local:
        ++plan.projects;
        ++plan.already_here;
        add_folder(s);
        break;
      case SetState::Kind::Legacy:
        ++plan.legacy;
        if (plan.legacy_roots.size() < kLegacyRootsShown)
          plan.legacy_roots.push_back(common::text::lossy_utf8(s.project.root_path));
        break;
      case SetState::Kind::Missing: ++plan.missing; break;
    }
  }
  plan.folders_files += plan.sets_files;  // the folder mode brings the sets down too
  plan.folders_bytes = add_sat(plan.folders_bytes, plan.sets_bytes);
  plan.sets_fit = dto::download_fits(plan.free_bytes, plan.sets_bytes);
  plan.folders_fit = dto::download_fits(plan.free_bytes, plan.folders_bytes);
  plan.fetches = to_dto(*fetches);
  plan.ask_before_big = *ask;
  plan.running = running;
  return plan;
}

std::pair<std::vector<QueuedProject>, std::uint64_t> queue_from(std::vector<Surveyed> surveyed, Fetches fetches) {
  std::vector<QueuedProject> queued;
  std::uint64_t legacy = 0;
  const bool folders = fetches == Fetches::Folders;
  for (auto& s : surveyed) {
    QueuedProject q{s.project.root_path, {}, s.project.id};
    switch (s.set.kind) {
      case SetState::Kind::Placeholder: q.files.push_back({s.set.path, s.set.size, true}); break;
      // A local set is still queued so that its rescan brings the library up to date.
      case SetState::Kind::Local: break;
      case SetState::Kind::Legacy: ++legacy; continue;
      case SetState::Kind::Missing: continue;
    }
    if (folders)
      for (auto& f : s.folder_files) q.files.push_back(std::move(f));
    queued.push_back(std::move(q));
  }
  return {std::move(queued), legacy};
}

std::expected<Started, AppError> start_core(const fs::path& db, const dto::DownloadScopeDto& scope,
                                            std::optional<Fetches> fetches, const fetch::MaterialiserPtr& materialiser,
                                            ProjectDownloads& downloads, EventSink sink) {
  std::vector<Surveyed> surveyed;
  {
    auto lib = library::Library::open(db);
    if (!lib) return std::unexpected(AppError(lib.error()));
    if (!fetches) {
      auto stored = lpd::fetches(*lib);
      if (!stored) return std::unexpected(AppError(stored.error()));
      fetches = to_dto(*stored);
    }
    auto projects = projects_in(*lib, scope);
    if (!projects) return std::unexpected(AppError(projects.error()));
    for (const auto& p : *projects) surveyed.push_back(survey(p, *materialiser, *fetches == Fetches::Folders));
  }
  auto [queued, legacy] = queue_from(std::move(surveyed), *fetches);
  Started out;
  out.reply.legacy = legacy;
  if (auto e = downloads.enqueue(std::move(queued), *fetches, std::move(sink))) {
    out.reply.run = e->run->id;
    out.reply.appended = !e->created;
    out.reply.queued = std::move(e->ids);
    if (e->created) out.new_run = std::move(e->run);
  }
  return out;
}

// ---- the reader of landed projects ----

std::expected<library::scan::ScanReport, AppError> read_landed_core(const fs::path& db,
                                                                    const plugin_db::catalog::PluginCatalog& catalog,
                                                                    const std::vector<fs::path>& roots,
                                                                    const std::atomic<bool>& cancel,
                                                                    const Scanner& scanner) {
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  auto options = library::scan::ScanOptions::targeted(roots);
  // One parse worker at the user's level: downloads and rescans overlap
  // without loading the machine.
  options.jobs = 1;
  options.priority = 1;
  auto r = scanner ? scanner(*lib, catalog, options, cancel)
                   : library::scan::scan(*lib, catalog, options, cancel, [](const library::scan::ScanProgress&) {});
  if (!r) return std::unexpected(AppError(r.error()));
  return std::move(*r);
}

// C++ locks do not poison, so a claim fails only as busy or timed out; both retry.
std::expected<void, AppError> SlotReader::read(const std::vector<fs::path>& roots) {
  const auto deadline = clock.now() + max_wait;
  for (;;) {
    if (auto claim = state::claim_scan_over_background(slot, claim_wait)) {
      auto published = catalog->published();
      if (!published)
        published = catalog->load_and_publish([&] { return load ? load(db) : commands::scan::load_catalog(db); });
      auto report = read_landed_core(db, *published, roots, *claim->cancel(), scanner);
      claim = std::unexpected(state::ClaimError::Busy);  // releases the slot
      if (!report) return std::unexpected(report.error());
      if (!report->cancelled) {
        if (wake) (void)wake->send(analysis_bg::Wake{});
        return {};
      }
    }
    if (clock.now() >= deadline) return std::unexpected(AppError::other("the scanner stayed busy"));
    clock.sleep(retry);
  }
}

// ---- the run ----

void progress(Run& run, Clock::time_point run_start, Clock::time_point now, std::string current) {
  ProjectDownloadEvent::Progress p;
  p.run = run.id;
  {
    std::lock_guard l(run.state_mutex);
    p.projects_done = run.state.projects_done;
    p.projects_total = run.state.projects_total;
    p.files_done = run.state.files_done;
    p.files_total = run.state.files_total;
    p.bytes_done = run.state.bytes_done;
    p.bytes_total = run.state.bytes_total;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - run_start).count();
  p.eta_ms = dto::download_eta_ms(static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0)), p.bytes_done, p.bytes_total);
  p.current = std::move(current);
  run.emit({std::move(p)});
}

FileOutcome fetch_one(Run& run, const DownloadFile& file, const fetch::MaterialiserPtr& materialiser,
                      fetch::Inflight& reads, const RunTiming& timing, Clock::time_point run_start) {
  using K = FileOutcome::Kind;
  const auto failed = [](DownloadReasonDto r) { return FileOutcome{K::Failed, r}; };
  auto probe = materialiser->probe(file.path);
  if (!probe) return failed(probe_reason(probe.error()));
  if (probe->kind == PlaceholderKind::DropboxLegacy) return failed(DownloadReasonDto::Missing);
  if (probe->kind == PlaceholderKind::NotPlaceholder) return {K::Landed, DownloadReasonDto::Missing};
  if (auto free = materialiser->free_bytes(file.path); free && *free < add_sat(probe->size, dto::kDownloadFloorBytes))
    return failed(DownloadReasonDto::NoSpace);

  const auto& clock = timing.landing.clock;
  const std::string name = common::text::lossy_utf8(file.path.filename().native());
  progress(run, run_start, clock.now(), name);
  Clock::duration last{0};
  const auto landing = fetch::wait_for_landing(file.path, probe->size, materialiser, reads, run.cancel, timing.landing,
                                               [&](Clock::duration elapsed) {
                                                 if (elapsed - last < timing.progress_every) return;
                                                 last = elapsed;
                                                 progress(run, run_start, clock.now(), name);
                                               });
  switch (landing.kind) {
    case fetch::Landing::Kind::Landed: return {K::Landed, DownloadReasonDto::Missing};
    case fetch::Landing::Kind::Cancelled: return {K::Cancelled, DownloadReasonDto::Missing};
    case fetch::Landing::Kind::TimedOut: return failed(DownloadReasonDto::TimedOut);
    case fetch::Landing::Kind::Ended: return failed(landing.refused ? DownloadReasonDto::Refused : DownloadReasonDto::Offline);
    case fetch::Landing::Kind::ProbeFailed: return failed(probe_reason(landing.error));
  }
  return failed(DownloadReasonDto::Offline);
}

namespace {

struct Landed {
  std::mutex m;
  std::vector<std::pair<std::int64_t, fs::path>> entries;
};
struct ReadCounts {
  std::mutex m;
  std::uint64_t read = 0;
  std::uint64_t unreadable = 0;
};

// The "quorvelle-read" thread: rescans landed projects in batches of every id
// waiting at that moment, until the run closes the channel.
void run_core(channel::Receiver<std::int64_t>& ids, Landed& landed, ReadCounts& counts, Run& run,
              LandedReader& reader, const fs::path& db) {
  while (auto first = ids.recv()) {
    std::set<std::int64_t> batch{*first};
    while (auto more = ids.try_recv()) batch.insert(*more);
    std::vector<std::pair<std::int64_t, fs::path>> taken;
    {
      std::lock_guard l(landed.m);
      auto split = std::stable_partition(landed.entries.begin(), landed.entries.end(),
                                         [&](const auto& e) { return !batch.contains(e.first); });
      taken.assign(std::make_move_iterator(split), std::make_move_iterator(landed.entries.end()));
      landed.entries.erase(split, landed.entries.end());
    }
    std::vector<fs::path> roots;
    std::vector<std::int64_t> taken_ids;
    for (const auto& [id, root] : taken) roots.push_back(root), taken_ids.push_back(id);
    const auto rescanned = reader.read(roots);
    std::map<std::int64_t, std::string> status;
    if (auto lib = library::Library::open(db)) {
      if (auto st = lpd::statuses(*lib, taken_ids))
        for (auto& [id, s] : *st) status[id] = std::move(s);
    }
    for (const auto id : taken_ids) {
      const bool ok = rescanned && status.contains(id) && status[id] == "ok";
      std::lock_guard l(counts.m);
      ++(ok ? counts.read : counts.unreadable);
      run.emit(ok ? item(run, id, DownloadItemStateDto::Read)
                  : item(run, id, DownloadItemStateDto::Failed, DownloadReasonDto::Unreadable));
    }
  }
}

// The reader thread and what the run shares with it.
struct ReaderLink {
  std::optional<channel::Sender<std::int64_t>> sender;
  std::shared_ptr<Landed> landed;
  std::shared_ptr<ReadCounts> counts;
  std::future<void> done;
};

ReaderLink start_reader(const std::shared_ptr<Run>& run, const RunInput& input) {
  ReaderLink link;
  std::shared_ptr<channel::Receiver<std::int64_t>> receiver;
  {
    auto ends = channel::make<std::int64_t>();
    link.sender.emplace(ends.first);
    receiver = std::make_shared<channel::Receiver<std::int64_t>>(std::move(ends.second));
  }
  link.landed = std::make_shared<Landed>();
  link.counts = std::make_shared<ReadCounts>();
  auto done = std::make_shared<std::promise<void>>();
  link.done = done->get_future();
  // A reader that cannot start drops its task unrun: the channel then has no
  // receiver, and the landed projects are not read.
  (void)input.start_thread([receiver, landed = link.landed, counts = link.counts, run, reader = input.reader,
                            db = input.db, done] {
    crash_log::set_thread_name("quorvelle-read");
    run_core(*receiver, *landed, *counts, *run, *reader, db);
    done->set_value();
  });
  receiver.reset();
  done.reset();
  return link;
}

// One run's walk through its queue: each step takes the next project, fetches
// its files, or hands it to the reader; the end state says how the run ended.
struct DownloadLoop {
  enum class Fetched { All, ProjectFailed, Stop };

  const std::shared_ptr<Run>& run;
  const RunInput& input;
  ReaderLink& reader;
  Clock::time_point start;
  dto::DownloadOutcomeDto outcome = dto::DownloadOutcomeDto::Cancelled;
  std::optional<DownloadReasonDto> reason;
  // The project a file stopped, first of the projects left (a list of at
  // most one, as g++ 12 misreads an optional member here as unset).
  std::vector<std::int64_t> stopped;
  std::uint64_t failed = 0;

  DownloadLoop(const std::shared_ptr<Run>& run, const RunInput& input, ReaderLink& reader, Clock::time_point start)
      : run(run), input(input), reader(reader), start(start) {}

  std::optional<QueuedProject> next_project() {
    std::lock_guard l(run->state_mutex);
    if (run->state.queue.empty()) {
      // Closed in the same step, so a later start makes a new run.
      run->state.closed = true;
      outcome = dto::DownloadOutcomeDto::Done;
      return std::nullopt;
    }
    auto project = std::move(run->state.queue.front());
    run->state.queue.pop_front();
    return project;
  }

  Fetched fetch_files(QueuedProject& project) {
    using K = FileOutcome::Kind;
    const bool several = project.files.size() >= 2;
    run->emit(item(*run, project.id, DownloadItemStateDto::Downloading, std::nullopt,
                   several ? std::optional(0.0) : std::nullopt));
    std::uint64_t total = 0, landed_bytes = 0;
    for (const auto& f : project.files) total = add_sat(total, f.size);
    for (const auto& file : project.files) {
      const auto r = fetch_one(*run, file, input.materialiser, *input.reads, input.timing, start);
      if (r.kind == K::Landed) {
        {
          std::lock_guard l(run->state_mutex);
          ++run->state.files_done;
          run->state.bytes_done = add_sat(run->state.bytes_done, file.size);
        }
        landed_bytes = add_sat(landed_bytes, file.size);
        if (several && total > 0)
          run->emit(item(*run, project.id, DownloadItemStateDto::Downloading, std::nullopt,
                         static_cast<double>(landed_bytes) / static_cast<double>(total)));
        continue;
      }
      if (r.kind == K::Cancelled) {
        const auto id = project.id;
        {
          std::lock_guard l(run->state_mutex);
          run->state.queue.push_front(std::move(project));
        }
        run->emit(item(*run, id, DownloadItemStateDto::Queued));
        outcome = dto::DownloadOutcomeDto::Cancelled;
        return Fetched::Stop;
      }
      if (r.reason == DownloadReasonDto::Missing && !file.is_set) {
        // A folder file that went away is skipped; the project goes on.
        std::lock_guard l(run->state_mutex);
        run->state.files_total = sub_floor(run->state.files_total, 1);
        run->state.bytes_total = sub_floor(run->state.bytes_total, file.size);
        total = sub_floor(total, file.size);
        continue;
      }
      run->emit(item(*run, project.id, DownloadItemStateDto::Failed, r.reason));
      ++failed;
      if (r.reason == DownloadReasonDto::Missing) return Fetched::ProjectFailed;
      outcome = dto::DownloadOutcomeDto::Stopped;
      reason = r.reason;
      stopped.push_back(project.id);
      return Fetched::Stop;
    }
    return Fetched::All;
  }

  void hand_to_reader(const QueuedProject& project) {
    {
      std::lock_guard l(run->state_mutex);
      ++run->state.projects_done;
    }
    progress(*run, start, input.timing.landing.clock.now(), "");
    run->emit(item(*run, project.id, DownloadItemStateDto::Reading));
    {
      std::lock_guard l(reader.landed->m);
      reader.landed->entries.emplace_back(project.id, project.root);
    }
    (void)reader.sender->send(project.id);
  }

  void finish() {
    {
      std::lock_guard l(run->state_mutex);
      run->state.closed = true;
    }
    reader.sender.reset();  // closes the channel: the reader ends after its last batch
    reader.done.wait();
    ProjectDownloadEvent::Finished f;
    f.run = run->id;
    f.outcome = outcome;
    f.reason = reason;
    {
      std::lock_guard l(reader.counts->m);
      f.read = reader.counts->read;
      f.unreadable = reader.counts->unreadable;
    }
    f.failed = failed;
    f.remaining = std::move(stopped);
    for (const auto id : run->queued_ids()) f.remaining.push_back(id);
    input.downloads->finished(run);
    run->emit({std::move(f)});
  }
};

}  // namespace

void run_guarded(const std::shared_ptr<Run>& run, const RunInput& input) {
  ReaderLink reader = start_reader(run, input);
  DownloadLoop loop{run, input, reader, input.timing.landing.clock.now()};
  for (;;) {
    if (run->cancel.load()) break;
    auto project = loop.next_project();
    if (!project) break;
    const auto fetched = loop.fetch_files(*project);
    if (fetched == DownloadLoop::Fetched::Stop) break;
    if (fetched == DownloadLoop::Fetched::ProjectFailed) continue;
    loop.hand_to_reader(*project);
    if (run->cancel.load()) break;
  }
  loop.finish();
}

}  // namespace quorvelle_app_lib::project_download

// The parse workers' side of a scan: the step each runs on a set, the cache
// of the folders' audio files for the finished hint, the gate of big sets,
// and the pool itself.
#include "scan/scan_pool.hpp"

#include <chrono>
#include <string>
#include <system_error>

#include "als_core/cloud.hpp"
#include "als_core/reader.hpp"
#include "als_core/resolve.hpp"
#include "common/text.hpp"
#include "platform/fs.hpp"
#include "platform/host.hpp"

namespace library::scan {

using als_core::project::ProjectFolder;

// The reference is used after the lock is released, so a stored listing must stay in place and
// unchanged while workers run. A folder that cannot be listed is stored as empty and not tried
// again.
const std::vector<std::pair<std::string, std::string>>& DirCache::audio_in(const std::filesystem::path& folder) {
  const std::string key = folder.native();
  {
    std::lock_guard lock(m_);
    if (const auto it = folders_.find(key); it != folders_.end()) return it->second;
  }
  // Listed outside the lock: two workers may list one folder at once, and
  // the first listing stored is the one kept.
  std::vector<std::pair<std::string, std::string>> audio;
  if (const auto listing = platform::fs::list_dir(folder, true)) {
    for (const auto& e : listing->entries) {
      const std::filesystem::path name(e.name);
      std::string ext = name.extension().string();
      // The extension still carries its dot here, so a size below 2 means none, or a bare dot.
      if (ext.size() < 2 || !common::text::is_valid_utf8(ext)) continue;
      ext = ext.substr(1);
      for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (ext != "wav" && ext != "aif" && ext != "aiff" && ext != "flac" && ext != "mp3" && ext != "m4a") continue;
      audio.emplace_back(common::text::to_lower(common::text::lossy_utf8(name.stem().string())), ext);
    }
  }
  std::lock_guard lock(m_);
  return folders_.emplace(key, std::move(audio)).first->second;
}

// True when an audio file in the project folder or its parent has a stem starting with the
// project's name, ignoring case: "Song" matches "song final.wav". An empty name would match every
// file, so it gives false.
bool finished_hint_cached(DirCache& cache, const ProjectFolder& folder) {
  const std::string name = common::text::to_lower(folder.name);
  if (name.empty()) return false;
  const std::filesystem::path root(folder.root_path);
  std::vector<std::filesystem::path> places = {root};
  // The file system root is its own parent and must not be looked at twice.
  if (root.has_parent_path() && root.parent_path() != root) places.push_back(root.parent_path());
  for (const auto& place : places)
    for (const auto& [stem, ext] : cache.audio_in(place))
      if (stem.starts_with(name)) return true;
  return false;
}

// Blocks until a permit is free. The count is checked again after each wake-up, under the same
// mutex that guards its changes.
Gate::Permit Gate::acquire() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return available_ > 0; });
  --available_;
  return Permit(*this);
}

// Gives the permit back, unless it holds no gate. The waiter is notified after the mutex is
// released, so it does not wake only to block on it.
Gate::Permit::~Permit() {
  if (!gate_) return;
  {
    std::lock_guard lock(gate_->mutex_);
    ++gate_->available_;
  }
  gate_->freed_.notify_one();
}

// Gives the model, or the error text when parsing fails. The folder must have a main set, as it is
// dereferenced unchecked; parse_jobs picks only such folders.
std::variant<als_core::model::ProjectModel, std::string> read_project(const ProjectFolder& folder,
                                                                      const als_core::resolve::ResolveRoots& shared_roots,
                                                                      const als_core::resolve::PresetIndex& presets) {
  auto options = als_core::reader::ParseOptions::scanner();
  options.total_cap = kSetInflateCap;
  options.max_ratio = kSetInflateRatio;
  options.ratio_from = kSetInflateRatioFrom;
  auto model = als_core::reader::parse_file(folder.main_set->path, options);
  if (!model) return model.error().message();
  // Copied because all workers share the original while the project folder differs for each set.
  auto roots = shared_roots;
  roots.project_dir = folder.root_path;
  als_core::resolve::resolve_samples(*model, roots);
  als_core::resolve::resolve_presets(*model, roots, &presets);
  return std::move(*model);
}

namespace pipeline {

// The order matters: the halt flag goes up first, then the channel is drained so that a worker
// held up in sending can go on, and only then are the threads joined.
ParsePool::~ParsePool() {
  halted_ = true;
  while (channel_.receive()) {
  }
  for (auto& t : threads_) t.join();
}

// On failure the missing workers are signed off in the channel: with 2 of 4 started, two ends are
// reported here and two by the running threads. Without that, the destructor's drain would wait
// for senders that never existed.
Result<void> ParsePool::start(const Seams& seams) {
  try {
    for (std::size_t w = 0; w < workers_; ++w) {
      // Throws what a refused thread would throw, so both take the same path below.
      if (seams.workers_started && w >= *seams.workers_started)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      threads_.emplace_back([this, w] { work(w); });
    }
  } catch (const std::system_error& e) {
    // Threads already started stop at their next set (see the destructor).
    for (std::size_t w = threads_.size(); w < workers_; ++w) channel_.sender_done();
    return std::unexpected(LibraryError::io("scan thread pool", e.code()));
  }
  return {};
}

void ParsePool::work(std::size_t w) {
  platform::host::set_thread_name("quorvelle-parse-" + std::to_string(w));
  apply_priority(run_.options.priority);
  // Applies to the calling thread only, so each worker sets it before it touches a set.
  als_core::cloud::NoDownloadGuard::forbid_for_this_thread();
  // Only the first worker gets this role, and only when another one runs beside it.
  const bool feeds_writer = w == 0 && workers_ >= 2;
  for (;;) {
    if (stopping()) break;
    const auto pick = queue_.next(feeds_writer);
    if (!pick) break;
    const std::size_t j = *pick;
    const auto& f = run_.folders[jobs_[j]];
    // Only sets of at least big_set_bytes take a permit; smaller ones pass without waiting.
    std::optional<Gate::Permit> permit;
    if (gate_ && f.main_set->size >= run_.options.big_set_bytes) {
      permit.emplace(gate_->acquire());
      // The scan may have been stopped during the wait; leaving here gives the permit back through
      // its destructor.
      if (stopping()) break;
    }
    // Started after the gate, so time spent waiting for a permit is not counted as parsing.
    const auto t0 = Clock::now();
    Parsed p{.outcome = parse_(f), .index = jobs_[j], .parse_ms = 0};
    // Released before the hint and the send, so a slow writer does not keep other big sets
    // waiting.
    permit.reset();
    p.parse_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    // Listing the folder costs a directory read: here it runs beside the
    // other parses instead of on the writer's thread.
    p.finished_hint = finished_hint_cached(dir_cache_, f);
    // A failed parse holds an error text instead of a model and has no samples to identify.
    if (const auto* model = std::get_if<als_core::model::ProjectModel>(&p.outcome))
      p.sample_identities = write::sample_identities(model->sample_uses);
    channel_.send(std::move(p));
  }
  // Every way out of the loop ends here, so each worker signs off exactly once.
  channel_.sender_done();
}

}  // namespace pipeline

}  // namespace library::scan

/*
 * Brings a cloud-only sample onto the disk by reading it on a background thread, and reports how
 * that went. fetch_sample_core finds the path, settles the cases that need no download, and leaves
 * the rest to wait_for_landing. That starts a read through Inflight, or joins the one already
 * running for the path, and polls the file until it lands, the read ends, time runs out or the
 * caller cancels. Cancelling or timing out ends only the waiting: the read goes on, and a later
 * call can join it.
 */
#include "quorvelle_app_lib/fetch.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <system_error>
#include <thread>

#include "als_core/volumes.hpp"
#include "platform/fs.hpp"
#include "platform/io_policy.hpp"
#include "platform/regular_file.hpp"
#include "quorvelle_app_lib/audio.hpp"
#include "quorvelle_app_lib/commands/preview.hpp"
#include "quorvelle_app_lib/crash_log.hpp"

namespace quorvelle_app_lib::fetch {

namespace fs = std::filesystem;
using als_core::cloud::PlaceholderKind;
using dto::FetchOutcomeDto;
using dto::SamplePreviewStatusDto;

namespace {

std::error_code last_os_error() {
  // An error code of 0 would count as success, so a failure that left errno at 0 is reported as
  // EPERM.
  return std::error_code(errno != 0 ? errno : EPERM, std::generic_category());
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // The test subtracts instead of adding, so it cannot overflow itself. With a at 5 below the
  // maximum and b at 10, 10 > 5 holds and the maximum is returned.
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

// The policy of this thread only; a failure leaves it as it was.
std::expected<policy::ThreadPolicyGuard, std::error_code> policy::ThreadPolicyGuard::materialise_on() {
  namespace io = platform::io_policy;
  // Cleared so that last_os_error cannot pick up a value left by an earlier call.
  errno = 0;
  const int previous = io::get(io::kTypeMaterializeDatalessFiles, io::kScopeThread);
  if (previous < 0) return std::unexpected(last_os_error());
  errno = 0;
  if (io::set(io::kTypeMaterializeDatalessFiles, io::kScopeThread, io::kMaterializeOn) != 0)
    return std::unexpected(last_os_error());
  // The guard exists only once the policy has been changed, and it carries the old value for the
  // destructor to put back.
  return ThreadPolicyGuard(previous);
}

policy::ThreadPolicyGuard::~ThreadPolicyGuard() {
  namespace io = platform::io_policy;
  // This sets the policy of whichever thread runs the destructor, so a guard must end on the
  // thread that made it.
  if (armed_) (void)io::set(io::kTypeMaterializeDatalessFiles, io::kScopeThread, previous_);
}

std::expected<void, std::error_code> ReadMaterialiser::materialise(const fs::path& path) {
  // Declared before the file so that it is destroyed after it: the policy stays on while the file
  // is opened, read and closed.
  auto guard = policy::ThreadPolicyGuard::materialise_on();
  if (!guard) return std::unexpected(guard.error());
  auto file = platform::fs::open_content(path);
  if (!file) return std::unexpected(file.error());
  const std::uint64_t length = file->metadata().size;
  // Every byte is read so the provider brings the whole file down; none is kept.
  std::array<char, 64 * 1024> buffer;
  std::uint64_t offset = 0;
  while (offset < length) {
    // The last piece is cut to what is left. A file of 100,000 bytes is read as 65,536 and then
    // 34,464.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - offset));
    auto got = file->read_some_at(offset, buffer.data(), want);
    if (!got) return std::unexpected(got.error());
    // The file turned out shorter than its metadata said. Without this the loop would never end.
    // It still counts as success here, since wait_for_landing judges the file itself by probing
    // it.
    if (*got == 0) break;
    offset += *got;
  }
  return {};
}

std::expected<Probe, std::error_code> ReadMaterialiser::probe(const fs::path& path) {
  auto meta = platform::fs::stat(path);
  if (!meta) return std::unexpected(meta.error());
  return Probe{als_core::cloud::placeholder_kind(path, *meta), meta->size};
}

std::expected<std::uint64_t, std::error_code> ReadMaterialiser::free_bytes(const fs::path& path) {
  return free_space(path);
}

std::expected<std::uint64_t, std::error_code> free_space(const fs::path& path) {
  fs::path where = path.parent_path();
  // A bare name such as "kick.wav" has an empty parent, so the path itself is asked about instead.
  if (where.empty()) where = path;
  return platform::fs::free_bytes(where);
}

ThreadStart real_thread_start() {
  return [](std::function<void()> task) -> std::error_code {
    try {
      // Nobody joins the thread, so the task must own or share all that it uses.
      std::thread(std::move(task)).detach();
      return {};
    } catch (const std::system_error& e) {
      return e.code();
    }
  };
}

std::shared_ptr<ReadState> Inflight::read(const fs::path& path, const MaterialiserPtr& materialiser) {
  std::shared_ptr<ReadState> state;
  {
    // Lookup and insertion happen under one lock, so two callers asking for the same path cannot
    // both start a read; the second gets the first one's state.
    std::lock_guard l(m_);
    if (auto it = reads_.find(path); it != reads_.end()) return it->second;
    state = std::make_shared<ReadState>();
    reads_.emplace(path, state);
  }
  // Made and started outside the lock, because a failed start destroys the job right here and its
  // destructor locks m_ itself. The job also holds a shared pointer to this table, which keeps it
  // alive as long as the read runs.
  auto job = std::make_shared<ReadJob>(path, shared_from_this(), state);
  const auto err = start_thread([job = std::move(job), materialiser]() mutable {
    crash_log::set_thread_name("quorvelle-fetch");
    job->run(*materialiser);
    // Clears the table entry as soon as the read is over, not whenever the closure happens to be
    // destroyed.
    job.reset();
  });
  // A thread that could not start dropped its job, which ended the read.
  (void)err;
  return state;
}

bool Inflight::in_flight(const fs::path& path) const {
  std::lock_guard l(m_);
  return reads_.contains(path);
}

void ReadJob::run(Materialiser& materialiser) {
  const auto r = materialiser.materialise(path_);
  if (r) state_->finish(ReadEnd::Done);
  else state_->finish(r.error() == std::errc::permission_denied ? ReadEnd::Refused : ReadEnd::Failed);
}

ReadJob::~ReadJob() {
  // This also runs after run() has recorded its own end, so a Done survives only if finish keeps
  // the first end it was given. For a thread that never started, this is the only end recorded,
  // and without it a waiter would poll until its deadline.
  state_->finish(ReadEnd::Failed);
  std::lock_guard l(table_->m_);
  // A later read may have taken the path's place; only our own entry goes.
  if (auto it = table_->reads_.find(path_); it != table_->reads_.end() && it->second == state_) table_->reads_.erase(it);
}

Clock Clock::real() {
  return {[] { return std::chrono::steady_clock::now(); },
          [](std::chrono::steady_clock::duration d) { std::this_thread::sleep_for(d); }};
}

// Allows 60 seconds plus 2,000 ns for each byte, and at most 600 seconds. A file of 50,000,000
// bytes gets 60 + 100 = 160 seconds; from 270,000,000 bytes on the cap applies.
std::chrono::milliseconds size_deadline(std::uint64_t size) {
  constexpr std::uint64_t kCapNs = 600'000'000'000;
  // A size too large to multiply becomes the maximum, which saturating_add keeps and the cap then
  // brings down to 600 seconds.
  const std::uint64_t extra = size > std::numeric_limits<std::uint64_t>::max() / 2000 ? std::numeric_limits<std::uint64_t>::max()
                                                                                       : size * 2000;
  const std::uint64_t total = std::min(saturating_add(60'000'000'000, extra), kCapNs);
  return std::chrono::milliseconds(total / 1'000'000);
}

Landing wait_for_landing(const fs::path& path, std::uint64_t size, const MaterialiserPtr& materialiser,
                         Inflight& reads, const std::atomic<bool>& cancel, const LandingTiming& timing,
                         const Progress& progress) {
  const auto state = reads.read(path, materialiser);
  const auto deadline = timing.deadline ? *timing.deadline : std::chrono::steady_clock::duration(size_deadline(size));
  const auto start = timing.clock.now();
  for (;;) {
    // Looked at once a round, so a cancel takes up to one poll interval to be noticed. It comes
    // before the probe, so it wins even if the file has just landed.
    if (cancel.load()) return {Landing::Kind::Cancelled, false, {}};
    auto probe = materialiser->probe(path);
    if (!probe) return {Landing::Kind::ProbeFailed, false, probe.error()};
    // The file's own state decides success, not the read's. A read that ended as Done while the
    // file is still a placeholder is reported as Ended.
    if (probe->kind == PlaceholderKind::NotPlaceholder) return {Landing::Kind::Landed, false, {}};
    if (const auto end = state->end()) {
      // The file may have landed just as the read ended.
      auto again = materialiser->probe(path);
      if (again && again->kind == PlaceholderKind::NotPlaceholder) return {Landing::Kind::Landed, false, {}};
      return {Landing::Kind::Ended, *end == ReadEnd::Refused, {}};
    }
    const auto elapsed = timing.clock.now() - start;
    if (elapsed >= deadline) return {Landing::Kind::TimedOut, false, {}};
    if (progress) progress(elapsed);
    // Never sleeps past the deadline: with 100 ms left and a poll of 250 ms it sleeps 100 ms,
    // probes once more and then times out.
    timing.clock.sleep(std::min(deadline - elapsed, timing.poll));
  }
}

SamplePreviewStatusDto probe_failure(const std::error_code& error) {
  if (als_core::volumes::is_not_there(error)) return SamplePreviewStatusDto::Missing;
  if (error == std::errc::permission_denied) return SamplePreviewStatusDto::NoAccess;
  // Errors of other kinds are shown as Missing too.
  return SamplePreviewStatusDto::Missing;
}

std::tuple<std::optional<dto::FetchReasonDto>, FetchOutcomeDto, SamplePreviewStatusDto> settled(const fs::path& path) {
  const auto status = commands::preview::classified(audio::classify_path(path));
  // Being on the disk is not enough for Done: a file that is not classified as Ready gives Failed,
  // along with the status that says why.
  return {std::nullopt, status == SamplePreviewStatusDto::Ready ? FetchOutcomeDto::Done : FetchOutcomeDto::Failed,
          status};
}

SamplePreviewStatusDto status_now(Materialiser& materialiser, const fs::path& path) {
  auto probe = materialiser.probe(path);
  if (!probe) return probe_failure(probe.error());
  switch (probe->kind) {
    case PlaceholderKind::Dataless: return SamplePreviewStatusDto::CloudOnly;
    case PlaceholderKind::DropboxLegacy: return SamplePreviewStatusDto::CloudLegacy;
    case PlaceholderKind::NotPlaceholder: break;
  }
  // Checked before classification, so a file of no bytes is reported as Empty.
  if (probe->size == 0) return SamplePreviewStatusDto::Empty;
  return std::get<2>(settled(path));
}

std::expected<dto::FetchResultDto, AppError> fetch_sample_core(
    const fs::path& db, std::int64_t sample_id, const MaterialiserPtr& materialiser, Inflight& reads,
    const std::atomic<bool>& cancel, const LandingTiming& timing,
    const std::function<void(const dto::FetchProgressDto&)>& progress) {
  using dto::FetchResultDto;
  auto found = commands::preview::sample_path_core(db, sample_id);
  if (!found) return std::unexpected(found.error());
  // The lookup worked but the sample has no path, which is a result for the caller and not an
  // error.
  if (!*found) return FetchResultDto{FetchOutcomeDto::Failed, SamplePreviewStatusDto::Unresolved, std::nullopt};
  const fs::path path = **found;
  const auto from_settled = [&] {
    const auto [reason, outcome, status] = settled(path);
    return FetchResultDto{outcome, status, reason};
  };

  const auto ext = commands::preview::extension_of(path);
  // Decided from the extension alone, before the file is touched, so nothing is downloaded that
  // has no known audio type.
  if (std::string_view(audio::mime_for_extension(ext.value_or(""))) == "application/octet-stream")
    return FetchResultDto{FetchOutcomeDto::Failed, SamplePreviewStatusDto::CloudOnly, dto::FetchReasonDto::NotAudio};

  auto probe = materialiser->probe(path);
  if (!probe) return FetchResultDto{FetchOutcomeDto::Failed, probe_failure(probe.error()), std::nullopt};
  // Only Dataless goes on to a download. A legacy placeholder is turned away, and a file already
  // on the disk is classified without a read.
  switch (probe->kind) {
    case PlaceholderKind::DropboxLegacy:
      return FetchResultDto{FetchOutcomeDto::Failed, SamplePreviewStatusDto::CloudLegacy, std::nullopt};
    case PlaceholderKind::NotPlaceholder:
      if (probe->size == 0) return FetchResultDto{FetchOutcomeDto::Failed, SamplePreviewStatusDto::Empty, std::nullopt};
      return from_settled();
    case PlaceholderKind::Dataless: break;
  }
  // If the free space cannot be found out, the fetch goes ahead. Otherwise the volume must hold
  // the file and still keep kDownloadFloorBytes free; exactly that much is enough.
  if (auto free = materialiser->free_bytes(path); free && *free < saturating_add(probe->size, dto::kDownloadFloorBytes))
    return FetchResultDto{FetchOutcomeDto::Failed, SamplePreviewStatusDto::CloudOnly, dto::FetchReasonDto::NoSpace};

  const std::uint64_t size = probe->size;
  const auto landing = wait_for_landing(path, size, materialiser, reads, cancel, timing, [&](auto elapsed) {
    if (!progress) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
    // Progress reports time waited against the file's size, not bytes received. A negative time is
    // raised to 0, since the unsigned cast would make it huge.
    progress(dto::FetchProgressDto{static_cast<std::uint64_t>(std::max<std::int64_t>(ms.count(), 0)), size});
  });
  switch (landing.kind) {
    case Landing::Kind::Landed: return from_settled();
    case Landing::Kind::Cancelled:
      // Probed afresh because the read may have finished meanwhile, so a Cancelled outcome can
      // come with a Ready status.
      return FetchResultDto{FetchOutcomeDto::Cancelled, status_now(*materialiser, path), std::nullopt};
    case Landing::Kind::TimedOut:
      return FetchResultDto{FetchOutcomeDto::TimedOut, status_now(*materialiser, path), std::nullopt};
    case Landing::Kind::Ended:
      return FetchResultDto{FetchOutcomeDto::Failed,
                            landing.refused ? SamplePreviewStatusDto::NoAccess : status_now(*materialiser, path),
                            std::nullopt};
    case Landing::Kind::ProbeFailed:
      return FetchResultDto{FetchOutcomeDto::Failed, probe_failure(landing.error), std::nullopt};
  }
  return FetchResultDto{FetchOutcomeDto::Failed, status_now(*materialiser, path), std::nullopt};
}

}  // namespace quorvelle_app_lib::fetch

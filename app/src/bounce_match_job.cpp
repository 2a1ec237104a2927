/*
 * Runs matching passes over bounces on one worker thread, fed by a channel of messages. A
 * requested pass runs at once and reports its progress and final event to the caller, while an
 * after-pass message only sets a deadline for a quiet re-check. Both go through the same routine,
 * which claims the shared scan slot, opens the library, runs the engine with the timelines read
 * from Live's logs, and gives the slot back. Clock, sleep, receive, log and engine can each be
 * replaced through the worker's settings.
 */
#include "quorvelle_app_lib/bounce_match_job.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <thread>

#include "common/text.hpp"
#include "library/bounce_match/records.hpp"
#include "library/bounces/bounces.hpp"
#include "library/scan/scan.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/bounce_watch.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "quorvelle_app_lib/worker.hpp"

namespace quorvelle_app_lib::bounce_match_job {

namespace fs = std::filesystem;

Clock::time_point Worker::now() const { return loop.now ? loop.now() : Clock::now(); }

namespace {

std::int64_t unix_of(const Worker& w) { return w.unix_now ? w.unix_now() : background::unix_now(); }

void say(const Worker& w, std::string_view line) {
  if (w.log) w.log(line);
  else app_log::log(line);
}

void pause(const Worker& w, std::chrono::milliseconds d) {
  if (w.loop.sleep) w.loop.sleep(d);
  else std::this_thread::sleep_for(d);
}

// An empty result has two meanings: with closed set the channel is gone, otherwise the deadline
// passed. Without a deadline the call blocks until a message comes or the channel closes. An
// injected receive has to set closed itself.
std::optional<JobMessage> next(const Worker& w, channel::Receiver<JobMessage>& rx, std::optional<Clock::time_point> until,
                               bool& closed) {
  if (w.loop.receive) return w.loop.receive(rx, until, closed);
  auto got = until ? rx.recv_until(*until) : rx.recv();
  if (!got) closed = rx.closed();
  return got;
}

// The automatic re-check: only with watching on and a pass recorded before,
// and without waiting for the scan slot.
void recheck(const Worker& w) {
  {
    // This handle lives only inside the block, so it is released before the pass opens its own.
    auto lib = library::Library::open(w.db);
    if (!lib) return;
    // A setting that cannot be read counts as off here.
    if (!library::bounces::watch_enabled(*lib).value_or(false)) return;
    auto last = library::bounce_match::pass::last_run(*lib);
    if (!last || !*last) return;
  }
  (void)run_claimed(w, match_pass::Scope{match_pass::Scope::Rows{}}, false, std::chrono::milliseconds(0),
                    [](const JobEvent&) {});
}

std::string summary_line(const match_pass::Scope& scope, const match_pass::Summary& s) {
  return fmt::format(
      "bounce-match: {} {}, files={}, linked={}, suggested={}, no_match={}, online_only={}, skipped_folders={}, ms={}",
      scope.recorded_only() ? "re-check" : "pass", s.stopped ? "stopped" : "done", s.files, s.linked, s.suggested,
      s.no_match, s.online_only, s.skipped_folders, s.ms);
}

}  // namespace

bool start(const fs::path& db, std::shared_ptr<state::ScanSlotData> scan_slot, std::shared_ptr<JobState> job,
           const bounce_watch::Env& env) {
  // The last member stays empty, so the loop uses the real clock, sleep and channel.
  Worker w{db, std::move(scan_slot), job, env.prefs_folder, env.match_pass, env.unix_now, env.log, {}};
  return worker::start<JobMessage>(job->sender(), "quorvelle-bounce-match",
                                   [w = std::move(w)](channel::Receiver<JobMessage>& rx,
                                                      const channel::Sender<JobMessage>&) { run(w, rx); });
}

// Handles one message at a time, so a requested pass delays whatever is queued behind it. Quit and
// a closed channel both end the loop and drop a re-check that is still due.
void run(const Worker& w, channel::Receiver<JobMessage>& rx) {
  library::scan::apply_priority(2);
  std::optional<Clock::time_point> due;
  for (;;) {
    bool closed = false;
    auto message = next(w, rx, due, closed);
    if (message) {
      if (std::holds_alternative<JobMessage::Quit>(message->value)) return;
      if (auto* request = std::get_if<JobMessage::Run>(&message->value)) {
        EventFn on_event = std::move(request->on_event);
        if (!on_event) on_event = [](const JobEvent&) {};
        const JobEvent final = run_claimed(w, request->scope, true, kRequestedWait, on_event);
        // The final event is sent after run_claimed has returned, when the scan slot is already
        // free again.
        on_event(final);
      } else {
        // A later after-pass message moves the re-check again.
        due = w.now() + kRecheckDelay;
      }
    } else if (closed) {
      return;
    }
    // Checked after every wake-up, not only after a timeout, so a re-check that fell due during a
    // long pass runs straight after it.
    if (due && w.now() >= *due) {
      // Cleared first, so the next receive waits without a deadline instead of waking at once for
      // the same re-check.
      due.reset();
      recheck(w);
    }
  }
}

// Polls for the scan slot until longest_wait is over, then runs one pass and turns its outcome
// into a final event. The slot is tried before the deadline is looked at, so even a wait of zero
// makes one attempt.
JobEvent run_claimed(const Worker& w, const match_pass::Scope& scope, bool requested,
                     std::chrono::milliseconds longest_wait, const EventFn& on_event) {
  const auto deadline = w.now() + longest_wait;
  std::optional<state::ScanClaim> claim;
  for (;;) {
    auto got = state::claim_scan(w.scan_slot, true, Clock::duration::zero());
    if (got) {
      claim.emplace(std::move(*got));
      break;
    }
    if (w.now() >= deadline) return JobEvent{JobEvent::Failed{kSlotTaken}};
    pause(w, kRetry);
  }

  // The job gets the claim's own cancel handle, the same one the pass receives as its stop signal.
  w.job->pass_started(claim->cancel());
  std::expected<match_pass::Summary, std::string> result;
  bool by_user = false;
  {
    auto lib = library::Library::open(w.db);
    if (!lib) {
      result = std::unexpected(lib.error().message());
    } else {
      match_pass::Request request;
      request.scope = scope;
      request.timelines = read_logs(w.prefs_folder);
      request.home = app_log::home_from_env();
      request.local_offset = bounce_watch::utc_offset_at;
      request.allow_link = requested;
      request.stop = claim->cancel();
      request.now = unix_of(w);
      request.progress = [&](const match_pass::Progress& p) {
        w.job->set_progress(p);
        on_event(JobEvent{JobEvent::Progress{p}});
      };
      const match_pass::Runner& pass = w.match ? w.match : match_pass::engine();
      result = pass(*lib, request);
      // A re-check of recorded bounces never counts as the last run.
      if (result && !scope.recorded_only()) {
        // A stopped pass is recorded too. If the record cannot be written the whole result becomes
        // a failure, although the pass itself has run.
        if (auto recorded = match_pass::record_last_run(*lib, *result, request.now); !recorded)
          result = std::unexpected(recorded.error());
      }
    }
    // Read before pass_ended, while the job still describes this pass.
    by_user = w.job->stop_requested();
  }
  // The job is marked as ended before the slot is released, so another claimant cannot get the
  // slot while this pass still shows as running.
  w.job->pass_ended();
  claim.reset();

  if (!result) return JobEvent{JobEvent::Failed{result.error()}};
  say(w, summary_line(scope, *result));
  // The second value is true when the pass stopped without a stop request on the job.
  if (result->stopped) return JobEvent{JobEvent::Stopped{*result, !by_user}};
  return JobEvent{JobEvent::Done{*result}};
}

// Builds one timeline per Live folder from the end of its log. A missing preferences folder or an
// unreadable log only makes the result shorter; it is not an error.
std::vector<als_core::live_log::Timeline> read_logs(const std::optional<fs::path>& prefs_folder) {
  std::vector<als_core::live_log::Timeline> out;
  if (!prefs_folder) return out;
  std::error_code ec;
  fs::directory_iterator it(*prefs_folder, ec);
  if (ec) return out;
  for (const auto& entry : it) {
    // One folder per Live version: "Live " and its version number.
    const std::string name = common::text::lossy_utf8(entry.path().filename().native());
    if (!name.starts_with("Live ")) continue;
    auto text = read_tail(entry.path() / "Log.txt", kLogTail);
    if (!text) continue;
    als_core::live_log::Timeline timeline;
    timeline.feed_text(common::text::lossy_utf8(*text));
    out.push_back(std::move(timeline));
  }
  return out;
}

// Returns at most the last limit bytes, cut to whole lines at the front. A file that fits is
// returned entire.
std::expected<std::string, std::error_code> read_tail(const fs::path& path, std::uint64_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close_on_return{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // One extra byte is read in front of the window to see whether the window starts on a line. With
  // size 100 and limit 10, reading starts at 89: a newline there keeps all ten bytes, otherwise
  // the text up to the next newline is dropped.
  const std::uint64_t start = size > limit ? size - (limit + 1) : 0;
  std::string out(size - start, '\0');
  std::uint64_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(start + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    // The file can shrink after fstat; what was read until then is kept, and the resize below
    // drops the unused zero bytes.
    if (n == 0) break;
    got += static_cast<std::uint64_t>(n);
  }
  out.resize(got);
  if (size > limit) {
    // Begin at a line start inside the last `limit` bytes.
    const auto nl = out.find('\n');
    // Without any newline the window holds only part of one line, so nothing is returned.
    out.erase(0, nl == std::string::npos ? out.size() : nl + 1);
  }
  return out;
}

}  // namespace quorvelle_app_lib::bounce_match_job

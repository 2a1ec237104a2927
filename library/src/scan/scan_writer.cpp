#include "scan/scan_writer.hpp"

#include <sqlite3.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unordered_set>

#include "platform/fs.hpp"
#include "store/write_turns.hpp"

namespace library::scan {
namespace pipeline {
namespace {

// The writer commits parsed projects in batches: a commit writes every page
// its transaction touched to the log, and a small project shares most of
// those pages with the next one, so one commit per project made the writer
// the scan's slowest stage. A batch ends once it is this old (also while the
// writer waits for the next parsed project) or this many projects long, and
// as soon as a producer's own write is waiting for the lock.
constexpr auto kWriteBatchTime = std::chrono::milliseconds(8);
constexpr std::size_t kWriteBatchProjects = 64;
// A project of this many rows may take half a batch's time to write by
// itself (a sample new to the library costs its full-text entry on top of
// its use): the batch before it is committed first and it is written in a
// transaction of its own, so that a producer's write waits for at most one
// such project, never for a batch of them. It is never cut: readers see a
// project whole, before or after its write.
constexpr std::size_t kOwnTransactionRows = 256;

// One issue per place a set's samples name that the resolution never looks
// at (a system tree, a hidden folder of the home): the producer learns why
// those samples show as missing.
void note_private_samples(Library& lib, std::int64_t scan_id, std::string_view set_path,
                          const als_core::model::ProjectModel& model) {
  std::unordered_set<std::string> noted;
  for (const auto& use : model.sample_uses) {
    const auto& r = use.resolution;
    if (!r || r->exists || !r->absence || r->absence->kind != als_core::model::AbsenceKind::private_place) continue;
    const std::string place = r->absence->place.value_or(r->path.value_or(""));
    if (!noted.insert(place).second) continue;
    add_issue(lib, scan_id, set_path, "private_sample",
              fmt::format("A sample of this set points into a system or hidden folder ({}). Quorvelle does not look "
                          "there, so the sample counts as missing.",
                          place));
  }
}

// The free room a scan leaves on the library's disk: it stops before a batch
// once less is left, so that the producer's own writes (a note, a playlist)
// still succeed and the log can be folded into the database at quit. A
// twentieth of the disk, at most 64 MiB (what any large disk keeps) and at
// least the log's own cap (what a fold may need beside the log), so that a
// small disk with ample room is not refused.
constexpr std::uint64_t kDiskReserveMost = 67108864;   // 64 MiB
constexpr std::uint64_t kDiskReserveLeast = 16777216;  // 16 MiB: kScanLogCap pages at the usual page size

}  // namespace
}  // namespace pipeline

std::uint64_t disk_reserve(std::optional<std::uint64_t> disk_bytes) {
  if (!disk_bytes) return pipeline::kDiskReserveMost;
  return std::clamp<std::uint64_t>(*disk_bytes / 20, pipeline::kDiskReserveLeast, pipeline::kDiskReserveMost);
}

namespace pipeline {
namespace {

// The scan's one word about a disk it stopped short of filling: a full disk
// to its callers, told as what is left and what is kept.
LibraryError reserve_reached(std::uint64_t left, std::uint64_t reserve) {
  return LibraryError::Db{.code = SQLITE_FULL,
                          .extended_code = SQLITE_FULL,
                          .text = fmt::format("The scan stopped: the disk that holds the library has {} MB free, and "
                                              "Quorvelle keeps {} MB of it for your own changes. Make room on that "
                                              "disk, then scan again.",
                                              left >> 20, reserve >> 20),
                          .plain = true};
}

}  // namespace

std::optional<LibraryError> short_of_room(Library& lib) {
  const char* file = sqlite3_db_filename(lib.conn().getHandle(), "main");
  if (!file || !*file) return std::nullopt;
  const auto folder = std::filesystem::path(file).parent_path();
  const auto left = platform::fs::free_bytes(folder);
  if (!left) return std::nullopt;
  const auto size = platform::fs::disk_bytes(folder);
  const std::uint64_t reserve = disk_reserve(size ? std::optional(*size) : std::nullopt);
  if (*left >= reserve) return std::nullopt;
  return reserve_reached(*left, reserve);
}

namespace {

// The writer, on the calling thread: takes the parsed projects from the
// workers and writes them in batches (see kWriteBatchTime).
class ParsedWriter {
 public:
  ParsedWriter(ScanRun& run, write::ProjectWriter& writer, ParsePool& pool, std::size_t jobs, bool live_found)
      : run_(run), writer_(writer), channel_(pool.channel()), halted_(pool.halted()), jobs_(jobs),
        live_found_(live_found) {}

  // Writes until every worker is done; the first write that found the disk
  // full, where the writes stopped with every project committed before it
  // kept.
  std::optional<LibraryError> run() {
    for (;;) {
      std::optional<Parsed> message;
      if (writer_.in_batch()) {
        auto got = channel_.receive_until(batch_start_ + kWriteBatchTime);
        if (!got) {
          commit_batch();
          continue;
        }
        message = std::move(*got);
      } else {
        message = channel_.receive();
      }
      if (!message) break;
      // Sets still on their way are taken, so no worker waits for room.
      if (full_) continue;
      const std::size_t rows = rows_of(*message);
      if (rows >= kOwnTransactionRows) {
        // Written on its own: the batch before it goes first.
        commit_batch();
        if (auto low = short_of_room(run_.lib)) {
          stop(std::move(*low));
          continue;
        }
        write_one(*message);
        continue;
      }
      // A project of hundreds of rows in a batch already half its time old
      // would draw the batch out to twice its time: it starts the next.
      if (writer_.in_batch() && rows >= kOwnTransactionRows / 4 && Clock::now() - batch_start_ >= kWriteBatchTime / 2)
        commit_batch();
      if (!writer_.in_batch() && !open_batch()) continue;
      write_one(*message);
      if (writer_.in_batch() && (batch_.size() >= kWriteBatchProjects ||
                                 Clock::now() - batch_start_ >= kWriteBatchTime || detail::other_waiting()))
        commit_batch();
    }
    commit_batch();
    return std::move(full_);
  }

 private:
  // Projects written in the open batch: counted, and reported, once it is
  // committed.
  enum class Outcome { Parsed, Unreadable, NotWritten };
  struct Written {
    std::size_t index;
    Outcome outcome;
  };

  void stop(LibraryError e) {
    full_ = std::move(e);
    halted_ = true;
  }

  // Starts a batch, unless the disk is short of room; false when the writes
  // stop.
  bool open_batch() {
    if (auto low = short_of_room(run_.lib)) {
      stop(std::move(*low));
      return false;
    }
    if (auto b = writer_.begin_batch(); !b) {
      if (b.error().is_disk_full()) {
        stop(b.error());
        return false;
      }
      // Without a batch each project is its own transaction, as before.
    }
    batch_start_ = Clock::now();
    return true;
  }

  static std::size_t rows_of(const Parsed& message) {
    const auto* model = std::get_if<als_core::model::ProjectModel>(&message.outcome);
    return model ? write::model_rows(*model) : 0;
  }

  void write_one(const Parsed& message) {
    const auto& f = run_.folders[message.index];
    write::ProjectWrite request;
    const auto* model = std::get_if<als_core::model::ProjectModel>(&message.outcome);
    const auto* error = std::get_if<std::string>(&message.outcome);
    if (error) request.error = *error;
    request.status = model ? "ok" : "error";
    request.project_model = model;
    request.parse_ms = message.parse_ms;
    request.project_folder = &f;
    request.plugin_catalogue = &run_.catalog;
    request.finished_hint = message.finished_hint;
    request.live_found = live_found_;
    request.sample_identities = &message.sample_identities;
    Outcome outcome = model ? Outcome::Parsed : Outcome::Unreadable;
    if (const auto w = writer_.upsert(request, scanned_at_); !w) {
      if (w.error().is_disk_full()) {
        // What the batch wrote before this project is kept if it still can be.
        stop(w.error());
        commit_batch();
        return;
      }
      outcome = Outcome::NotWritten;
      add_issue(run_.lib, run_.scan_id, f.root_path, "db_error", w.error().message());
    }
    if (error) add_issue(run_.lib, run_.scan_id, f.root_path, "parse", *error);
    if (model) note_private_samples(run_.lib, run_.scan_id, f.root_path, *model);
    if (writer_.in_batch() || writer_.batch_lost()) {
      batch_.push_back({message.index, outcome});
      // A batch SQLite rolled back is reported at once, this project with it.
      if (writer_.batch_lost()) commit_batch();
    } else {
      tally(message.index, outcome);
      detail::give_way(run_.lib.conn().getHandle());
    }
  }

  // A written (or failed) project counted and reported.
  void tally(std::size_t index, Outcome outcome) {
    if (outcome == Outcome::Parsed) ++run_.report.parsed;
    else ++run_.report.failed;
    run_.report_progress("parse", run_.folders[index].name, ++committed_, jobs_, run_.report.failed);
  }

  void commit_batch() {
    if (!writer_.in_batch() && !writer_.batch_lost()) return;
    if (auto c = writer_.commit_batch(); !c) {
      if (full_) return;
      if (c.error().is_disk_full()) {
        stop(c.error());
        return;
      }
      // The issues written in the batch went with it.
      for (auto& w : batch_) {
        add_issue(run_.lib, run_.scan_id, run_.folders[w.index].root_path, "db_error", c.error().message());
        w.outcome = Outcome::NotWritten;
      }
    }
    for (const auto& w : batch_) tally(w.index, w.outcome);
    batch_.clear();
    // A producer's write waiting for the lock goes first.
    detail::give_way(run_.lib.conn().getHandle());
  }

  ScanRun& run_;
  write::ProjectWriter& writer_;
  Channel& channel_;
  std::atomic<bool>& halted_;
  const std::size_t jobs_;
  const bool live_found_;
  const std::int64_t scanned_at_ = now_seconds();
  std::optional<LibraryError> full_;
  std::vector<Written> batch_;
  std::size_t committed_ = 0;
  Clock::time_point batch_start_ = Clock::now();
};

}  // namespace

std::optional<LibraryError> write_parsed(ScanRun& run, write::ProjectWriter& writer, ParsePool& pool, std::size_t jobs,
                                         bool live_found) {
  return ParsedWriter(run, writer, pool, jobs, live_found).run();
}

}  // namespace pipeline
}  // namespace library::scan

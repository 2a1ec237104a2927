/*
 * Serves the app's requests about sample analysis, the sound sorter and the crate dig. The core
 * functions take the library's path, open the library for that one call and turn its result into a
 * DTO, or its error into an AppError. add_analysis_commands gives them their command names: a
 * handler first copies the path, arguments and shared handles it needs, then returns a body that
 * calls the core later. The sorter reset also signals the analysis worker, and the status command
 * reads that worker's shared state.
 */
#include "quorvelle_app_lib/commands/analysis.hpp"

#include "library/analysis/analysis.hpp"
#include "library/playlists/auto_playlists.hpp"
#include "library/query/crate_dig.hpp"
#include "library/analysis/sorter.hpp"
#include "quorvelle_app_lib/commands/library.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/sorter.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "table_util.hpp"

namespace quorvelle_app_lib::commands {

namespace fs = std::filesystem;

namespace {

// Failures are already an AppError here, while errors of the library calls that follow still have
// to be wrapped by the caller.
CommandResult<::library::Library> opened(const fs::path& db) { return entry::open_library(db); }

// Opens the library and answers `read` of it, a library error as the refusal.
template <class F>
auto on_library(const fs::path& db, F read) -> CommandResult<typename std::invoke_result_t<F, ::library::Library&>::value_type> {
  // The library lives only as long as this call, so `read` has to return something that owns its
  // data. Its return type must be an expected, because the value type of the whole function is
  // taken from it.
  auto lib = opened(db);
  if (!lib) return std::unexpected(lib.error());
  auto r = read(*lib);
  if (!r) return std::unexpected(AppError(r.error()));
  return std::move(*r);
}

}  // namespace

// ---- Analysis state, coverage and the renders switch ----

namespace analysis {

// The flags, the sorter state and `now` are handed in rather than looked up, so the answer depends
// only on the arguments, the status object and whether the library opens.
CommandResult<dto::AnalysisStatusDto> analysis_status_core_at(const fs::path& db,
                                                              const analysis_bg::AnalysisStatus& status,
                                                              bool slot_held, bool worker_ready,
                                                              dto::SorterStatusDto sorter,
                                                              std::chrono::steady_clock::time_point now) {
  const auto copy = status.snapshot();
  // Nothing is read from the library, but an unusable one is reported here.
  if (auto lib = opened(db); !lib) return std::unexpected(lib.error());
  return dto::AnalysisStatusDto::from(copy, status.last_error(), slot_held, worker_ready, std::move(sorter), now);
}

CommandResult<dto::CoverageDto> coverage_core(const fs::path& db) {
  auto c = on_library(db, [](::library::Library& lib) { return ::library::analysis::coverage(lib.conn()); });
  if (!c) return std::unexpected(c.error());
  return dto::CoverageDto::from(*c);
}

CommandResult<dto::UnanalysableListDto> unanalysable_samples_core(const fs::path& db) {
  auto list = on_library(db, [](::library::Library& lib) {
    return ::library::analysis::unanalysable(lib.conn(), kMaxUnanalysableRows);
  });
  if (!list) return std::unexpected(list.error());
  dto::UnanalysableListDto out;
  // The total comes from the library and not from the number of rows, which kMaxUnanalysableRows
  // limits.
  out.total = list->total;
  out.rows.reserve(list->rows.size());
  for (auto& u : list->rows) out.rows.push_back(dto::UnanalysableSampleDto::from(std::move(u)));
  return out;
}

CommandResult<bool> include_renders_core(const fs::path& db) {
  return on_library(db, [](::library::Library& lib) { return ::library::auto_playlists::include_renders(lib.conn()); });
}

CommandResult<bool> set_include_renders_core(const fs::path& db, bool on) {
  // The return type is spelled out because the two returns have different types, an unexpected and
  // a Result, and a lambda can't deduce one from both.
  return on_library(db, [on](::library::Library& lib) -> ::library::Result<bool> {
    if (auto r = ::library::auto_playlists::set_include_renders(lib.conn(), on); !r) return std::unexpected(r.error());
    // The setting is read back, so the reply is what the library now holds and not an echo of
    // `on`.
    return ::library::auto_playlists::include_renders(lib.conn());
  });
}

}  // namespace analysis

// ---- The sound sorter ----

namespace sorter {

CommandResult<dto::SorterSummaryDto> sorter_summary_core(const fs::path& db) {
  auto s = on_library(db, [](::library::Library& lib) { return ::library::sorter::summary(lib.conn()); });
  if (!s) return std::unexpected(s.error());
  return dto::summary_of(*s);
}

CommandResult<std::vector<dto::ReviewItemDto>> sorter_review_queue_core(const fs::path& db) {
  auto items = on_library(db, [](::library::Library& lib) { return ::library::sorter::review_queue(lib); });
  if (!items) return std::unexpected(items.error());
  std::vector<dto::ReviewItemDto> out;
  out.reserve(items->size());
  for (auto& item : *items) out.push_back(dto::ReviewItemDto::from(std::move(item)));
  return out;
}

CommandResult<dto::SorterSummaryDto> sorter_reset_examples_core(const fs::path& db) {
  // Reset and summary run on the same open library, in this order, so the counts returned are
  // those after the reset. A failed reset ends the call before the summary is read.
  auto s = on_library(db, [](::library::Library& lib) -> ::library::Result<::library::sorter::SorterSummary> {
    if (auto r = ::library::sorter::reset_examples(lib); !r) return std::unexpected(r.error());
    return ::library::sorter::summary(lib.conn());
  });
  if (!s) return std::unexpected(s.error());
  return dto::summary_of(*s);
}

}  // namespace sorter

// ---- The crate dig ----

namespace crate_dig {

// Splits one instant into whole seconds for the dig's clock and total nanoseconds for its seed. An
// instant 5 s and 250 ns after the epoch gives {5, 5000000250}. One before the epoch gives {0, 0},
// which keeps a negative count out of the unsigned casts.
std::pair<std::int64_t, std::uint64_t> now_and_seed(std::chrono::system_clock::time_point t) {
  const auto since = t.time_since_epoch();
  if (since.count() < 0) return {0, 0};
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
  return {secs.count(), static_cast<std::uint64_t>(secs.count()) * 1'000'000'000u + static_cast<std::uint64_t>(nanos)};
}

// Digs for a strip of projects, then loads their rows through `load`. Errors from either step end
// the call at once; only a row count that falls short of the strip leads to a second try.
CommandResult<dto::CrateDigDto> crate_dig_core(const fs::path& db, const dto::ProjectFilterDto& filter,
                                               const std::vector<std::int64_t>& recent, std::int64_t now,
                                               std::uint64_t seed, const RowLoader& load) {
  auto lib = opened(db);
  if (!lib) return std::unexpected(lib.error());
  const auto project_filter = filter.to_filter();
  // A project of the reel may vanish between the dig and the read of its row:
  // dig once more with the next seed, then give up.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The first try uses `seed` itself and the second `seed + 1`, so the same arguments over an
    // unchanged library repeat the same seeds.
    auto outcome = ::library::crate_dig::dig(*lib, project_filter, recent, now, seed + static_cast<std::uint64_t>(attempt));
    if (!outcome) return std::unexpected(AppError(outcome.error()));
    dto::CrateDigDto out;
    out.pool = outcome->pool;
    out.win_index = static_cast<std::uint32_t>(::library::crate_dig::kPickIndex);
    // An empty strip is a valid answer, not an error: the reply carries the pool and the win index
    // with an empty reel.
    if (outcome->strip.empty()) return out;
    auto rows = load(*lib, outcome->strip);
    if (!rows) return std::unexpected(AppError(rows.error()));
    // Fewer rows than the strip asked for would shift the reel against win_index, so a short reel
    // is dropped whole and never returned.
    if (rows->size() < outcome->strip.size()) continue;
    out.reel.reserve(rows->size());
    for (auto& row : *rows) {
      out.reel.push_back(dto::ProjectRowDto::from(std::move(row)));
      library::cap_row_tempo_events(out.reel.back());
    }
    return out;
  }
  return std::unexpected(AppError::invalid("Your library just changed. Spin again."));
}

}  // namespace crate_dig

// ---- The command table ----

void add_analysis_commands(std::vector<dispatch::Command>& t) {
  using dispatch::ArgType;
  using dispatch::Args;
  using dispatch::Body;
  using dispatch::Context;
  using dispatch::Reply;
  using entry::async;
  using entry::to_reply;
  using Quick = std::expected<Body, AppError>;
  // The body alone on the pool, over a copy of the library path.
  auto plain = [](auto core) {
    // Fits the cores that need nothing but the path. A command with arguments or shared state
    // writes out its own handler.
    return [core](Context& c, const Args&) -> Quick {
      return Body([core, db = c.state->db_path]() -> Reply { return to_reply(core(db)); });
    };
  };

  t.push_back(async("sorter_summary", "SorterSummaryDto", plain(sorter::sorter_summary_core)));
  t.push_back(async("sorter_review_queue", "array of ReviewItemDto", plain(sorter::sorter_review_queue_core)));
  t.push_back(async("sorter_reset_examples", "SorterSummaryDto", [](Context& c, const Args&) -> Quick {
    // The wake handle is captured along with the path because the signal may go out only after the
    // reset has succeeded, which is known inside the body.
    return Body([db = c.state->db_path, wake = c.state->analysis_wake]() -> Reply {
      auto r = sorter::sorter_reset_examples_core(db);
      // The next cycle sorts again without the forgotten examples.
      if (r) wake->send(analysis_bg::Wake{});
      return to_reply(std::move(r));
    });
  }));
  t.push_back(async("analysis_status", "AnalysisStatusDto", [](Context& c, const Args&) -> Quick {
    // Both flags are read in the handler, so they describe the moment of the request, while the
    // sorter state and the clock are read when the body runs.
    const bool held = c.state->scan_running();
    const bool ready = c.state->analysis_wake->is_set();
    return Body([db = c.state->db_path, status = c.state->analysis_status, held, ready]() -> Reply {
      auto gate = quorvelle_app_lib::sorter::status(db).dto();
      const auto now = std::chrono::steady_clock::now();
      return to_reply(analysis::analysis_status_core_at(db, *status, held, ready, std::move(gate), now));
    });
  }));
  t.push_back(async("coverage", "CoverageDto", plain(analysis::coverage_core)));
  t.push_back(async("unanalysable_samples", "UnanalysableListDto", plain(analysis::unanalysable_samples_core)));
  t.push_back(async("curations_include_renders_get", "boolean", plain(analysis::include_renders_core)));
  t.push_back(async(
      "curations_include_renders_set", "boolean",
      [](Context& c, const Args& a) -> Quick {
        // `on` is taken out of the arguments now, and the body carries just the bool.
        return Body([db = c.state->db_path, on = a.get("on").get<bool>()]() -> Reply {
          return to_reply(analysis::set_include_renders_core(db, on));
        });
      },
      {{"on", ArgType::boolean()}}));
  t.push_back(async(
      "crate_dig", "CrateDigDto",
      [](Context& c, const Args& a) -> Quick {
        // The dig's only randomness is the moment of the request.
        const auto [now, seed] = crate_dig::now_and_seed(std::chrono::system_clock::now());
        return Body([db = c.state->db_path, filter = dto::ProjectFilterDto::from_arg(a.get("filter")),
                     recent = a.get("recent").get<std::vector<std::int64_t>>(), now, seed]() -> Reply {
          return to_reply(crate_dig::crate_dig_core(db, filter, recent, now, seed));
        });
      },
      {{"filter", ArgType::dto("ProjectFilterDto", dto::ProjectFilterDto::read_arg)},
       {"recent", ArgType::array_of(ArgType::integer())}}));
}

}  // namespace quorvelle_app_lib::commands

#pragma once
// The analysis, coverage and renders-switch commands, the sound sorter's
// commands and the crate dig. Each body opens its own library on `db`.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "library/store/library.hpp"
#include "library/query/projects.hpp"
#include "quorvelle_app_lib/analysis_bg.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/dto/analysis.hpp"
#include "quorvelle_app_lib/dto/projects.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::commands {

template <class T>
using CommandResult = std::expected<T, AppError>;

namespace analysis {

// The analysis worker's state at `now` (the instant read right after the
// sorter's state): a copy of its status, whether another job holds the scan
// slot and whether the worker runs. Fails only when the library cannot be opened.
CommandResult<dto::AnalysisStatusDto> analysis_status_core_at(const std::filesystem::path& db,
                                                              const analysis_bg::AnalysisStatus& status,
                                                              bool slot_held, bool worker_ready,
                                                              dto::SorterStatusDto sorter,
                                                              std::chrono::steady_clock::time_point now);
CommandResult<dto::CoverageDto> coverage_core(const std::filesystem::path& db);
// The samples behind the coverage's undecodable and missing counts, at most
// kMaxUnanalysableRows of them, with their total.
inline constexpr std::int64_t kMaxUnanalysableRows = 500;
CommandResult<dto::UnanalysableListDto> unanalysable_samples_core(const std::filesystem::path& db);
CommandResult<bool> include_renders_core(const std::filesystem::path& db);
// Stores the switch and refreshes every Curation; the switch stays stored
// when the refresh fails, whose error is then the answer.
CommandResult<bool> set_include_renders_core(const std::filesystem::path& db, bool on);

}  // namespace analysis

namespace sorter {

CommandResult<dto::SorterSummaryDto> sorter_summary_core(const std::filesystem::path& db);
CommandResult<std::vector<dto::ReviewItemDto>> sorter_review_queue_core(const std::filesystem::path& db);
// Forgets everything the user taught the sorter; answers the summary after.
CommandResult<dto::SorterSummaryDto> sorter_reset_examples_core(const std::filesystem::path& db);

}  // namespace sorter

namespace crate_dig {

// The project rows of the reel's ids, in the order given.
using RowLoader = std::function<::library::Result<std::vector<::library::query::ProjectRow>>(
    ::library::Library&, std::span<const std::int64_t>)>;

// A request time as the dig's clock and seed: whole seconds since 1970 and
// those seconds in nanoseconds plus the nanoseconds; both 0 before 1970.
std::pair<std::int64_t, std::uint64_t> now_and_seed(std::chrono::system_clock::time_point t);

// One dig: the pool, win index 37 and the 44 rows of the reel (none for a
// pool under two). When a project of the reel vanished before its row was
// read the dig runs once more with seed + 1.
CommandResult<dto::CrateDigDto> crate_dig_core(const std::filesystem::path& db, const dto::ProjectFilterDto& filter,
                                               const std::vector<std::int64_t>& recent, std::int64_t now,
                                               std::uint64_t seed,
                                               const RowLoader& load = ::library::query::projects_by_ids);

}  // namespace crate_dig

// The eight commands in the command table.
void add_analysis_commands(std::vector<dispatch::Command>& t);

}  // namespace quorvelle_app_lib::commands

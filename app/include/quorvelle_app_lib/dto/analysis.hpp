#pragma once
// Sample analysis status and coverage, the sound sorter, sample families and
// types, and the crate dig.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvelle_app_lib/analysis_bg.hpp"
#include "quorvelle_app_lib/dto.hpp"
#include "quorvelle_app_lib/dto/projects.hpp"

namespace library::sorter {
struct SorterSummary;
struct ReviewItem;
}  // namespace library::sorter

namespace quorvelle_app_lib::dto {

enum class AnalysisPhaseDto { Preparing, Analysing };
std::string_view to_string(AnalysisPhaseDto v);
void to_json(Json& j, AnalysisPhaseDto v);

enum class SorterStateDto { On, NotThisMac, Unavailable };
std::string_view to_string(SorterStateDto v);
void to_json(Json& j, SorterStateDto v);

struct SorterStatusDto {
  SorterStateDto state = SorterStateDto::On;
  std::optional<std::string> reason;
};
void to_json(Json& j, const SorterStatusDto& v);

// How long a cycle may stay in "preparing" before the page says it waits for the system.
inline constexpr std::chrono::seconds kWaitingForSystemAfter{20};

struct AnalysisStatusDto {
  bool running = false;
  AnalysisPhaseDto phase = AnalysisPhaseDto::Preparing;
  std::int64_t done = 0;
  std::int64_t total = 0;
  std::optional<std::int64_t> last_pass_at;
  bool scan_running = false;
  bool pending = false;
  bool stopped = false;
  bool ready = false;
  std::optional<std::string> last_error;
  SorterStatusDto sorter;
  bool waiting_for_macos = false;

  // From a copy of the worker's status: `slot_taken` says another job holds
  // the scan slot, `started` that the worker runs, `now` the current instant.
  static AnalysisStatusDto from(const analysis_bg::AnalysisStatus::State& s, std::optional<std::string> last_error,
                                bool slot_taken, bool started, SorterStatusDto sorter,
                                std::chrono::steady_clock::time_point now);
};
void to_json(Json& j, const AnalysisStatusDto& v);

struct CoverageDto {
  std::int64_t samples = 0;
  std::int64_t filed = 0;
  std::int64_t not_sure = 0;
  std::int64_t analysed_ok = 0;
  std::int64_t cloud_skipped = 0;
  std::int64_t no_access = 0;
  std::int64_t undecodable = 0;
  std::int64_t missing = 0;
  std::int64_t silent = 0;
  std::int64_t not_analysed = 0;
  std::int64_t renders_excluded = 0;

  static CoverageDto from(const library::analysis::Coverage& c);
};
void to_json(Json& j, const CoverageDto& v);

// One sample whose sound could not be analysed; `reason` is "undecodable"
// (no decoder here reads it) or "missing" (the file was gone).
struct UnanalysableSampleDto {
  std::int64_t sample_id = 0;
  std::string file_name;
  std::optional<std::string> resolved_path;
  std::string reason;

  static UnanalysableSampleDto from(library::analysis::Unanalysable u);
};
void to_json(Json& j, const UnanalysableSampleDto& v);

struct UnanalysableListDto {
  std::int64_t total = 0;
  std::vector<UnanalysableSampleDto> rows;
};
void to_json(Json& j, const UnanalysableListDto& v);

struct SorterSummaryDto {
  std::int64_t heard = 0;
  std::int64_t can_hear = 0;
  std::int64_t taught = 0;
  std::int64_t to_review = 0;
  std::vector<std::string> families;
};
void to_json(Json& j, const SorterSummaryDto& v);
// The families become their slugs.
SorterSummaryDto summary_of(const library::sorter::SorterSummary& s);

struct ReviewItemDto {
  std::int64_t sample_id = 0;
  std::string file_name;
  std::optional<std::string> resolved_path;
  std::int64_t project_count = 0;
  std::optional<std::string> guess;
  std::optional<std::string> guess_label;
  std::optional<std::int64_t> guess_votes;
  bool heard = false;

  // The guess's label comes from the family table; votes only with a guess.
  static ReviewItemDto from(library::sorter::ReviewItem item);
};
void to_json(Json& j, const ReviewItemDto& v);

struct SampleTypeDto {
  std::string slug;
  std::string label;
};
void to_json(Json& j, const SampleTypeDto& v);

struct SampleFamilyDto {
  std::string slug;
  std::string label;
  std::vector<SampleTypeDto> types;
};
void to_json(Json& j, const SampleFamilyDto& v);

struct CrateDigDto {
  std::int64_t pool = 0;
  std::uint32_t win_index = 37;
  std::vector<ProjectRowDto> reel;
};
void to_json(Json& j, const CrateDigDto& v);

enum class CrateDigStyleDto { Basic, Cinematic };
std::string_view to_string(CrateDigStyleDto v);
std::optional<CrateDigStyleDto> parse_crate_dig_style(std::string_view word);
void to_json(Json& j, CrateDigStyleDto v);
enum class CrateDigQualityDto { Auto, High, Low };
std::string_view to_string(CrateDigQualityDto v);
std::optional<CrateDigQualityDto> parse_crate_dig_quality(std::string_view word);
void to_json(Json& j, CrateDigQualityDto v);

}  // namespace quorvelle_app_lib::dto

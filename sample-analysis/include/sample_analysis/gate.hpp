#pragma once
// The form gate: decides a sample's form from, in this order, Live's own tag
// keywords, silence, its length, a tempo-grid fit and the loop and one-shot
// words of its name. Pure functions.

#include <optional>
#include <string_view>
#include <vector>

#include "sample_analysis/grid.hpp"
#include "sample_analysis/livetags.hpp"
#include "sample_analysis/taxonomy.hpp"
#include "sample_analysis/tokens.hpp"

namespace sample_analysis::gate {

// What a caller hands to the form gate and the name rules for one sample.
struct RulesInput {
  std::vector<double> project_tempos;  // BPM of the projects that use the sample; may be empty
  tokens::Tokenised tokens;            // of the file name and its folder names
  double duration_seconds = 0.0;
  std::optional<livetags::ItemTags> live_tags;
  bool silent = false;  // the caller judged the audio silent or unusable
};

struct FormReading {
  taxonomy::Verdict<taxonomy::Form> form;
  std::optional<grid::GridFit> grid;  // the fit the verdict used, when there is one
};

// The reason texts of the gate's verdicts.
inline constexpr std::string_view kLiveFormReason = "live_ckey: Type|One Shot or Type|Loop";
inline constexpr std::string_view kDeadReason = "dead_file: below the silence/length floor";
inline constexpr std::string_view kShortNoFitReason = "short duration, no grid fit";
inline constexpr std::string_view kShortWeakFitReason = "short duration; grid fit at <=2 beats is too weak to override it";
inline constexpr std::string_view kLongFitReason = "grid fit >= 4 beats at a real tempo";
inline constexpr std::string_view kShortFitReason = "grid fit at 1-2 beats: weaker evidence";
inline constexpr std::string_view kLoopWordBpmReason = "filename loop word beside an explicit bpm token, no grid fit";
inline constexpr std::string_view kLoopWordReason = "filename loop word, no grid fit";
inline constexpr std::string_view kOneShotWordReason = "filename one-shot word, no grid fit";
inline constexpr std::string_view kLongNoFitReason = "long duration, no grid fit";
inline constexpr std::string_view kNoRuleReason = "no rule matched confidently";
inline constexpr std::string_view kBpmAloneReason = "explicit bpm token present but insufficient alone";

FormReading form_with_grid(const RulesInput& input, float tolerance);

}  // namespace sample_analysis::gate

/*
 * Settles a sample's form by working through its evidence in a fixed order: Live's own tag,
 * near-silence or tiny length, length against a tempo grid, then words from the file name. The
 * entry point first works out whether the sample is dead and which grid fit it has, then hands
 * both to a chain of rules. The first rule that matches returns, so the order of the rules is
 * their precedence, and the confidence falls as the evidence gets weaker.
 */
#include "sample_analysis/gate.hpp"

namespace sample_analysis::gate {
namespace {

using taxonomy::Form;
using taxonomy::LabelSource;

constexpr double kDeadBelowSeconds = 0.05;
constexpr double kShortBelowSeconds = 1.5;
constexpr double kWordsUpToSeconds = 20.0;

taxonomy::Verdict<Form> verdict(Form form, float confidence, LabelSource source, std::string_view reason) {
  return {form, confidence, {std::string(reason)}, source};
}

// Live's own "Type|Loop" or "Type|One Shot", the first that says either.
std::optional<Form> live_form(const std::optional<livetags::ItemTags>& tags) {
  if (!tags) return std::nullopt;
  for (const auto& keyword : tags->keywords) {
    const std::string_view text = keyword.text;
    // Text without a bar compares as a whole, so a bare "Type" passes here, but its tag is empty
    // and matches neither form.
    if (text.substr(0, text.find('|')) != "Type") continue;
    const auto tag = keyword.tag();
    if (tag == "Loop") return Form::loop;
    if (tag == "One Shot") return Form::one_shot;
  }
  return std::nullopt;
}

std::optional<grid::GridFit> grid_fit(const RulesInput& input, float tolerance) {
  if (!input.project_tempos.empty()) {
    // The projects' tempos are what the sample is used at: when none of them
    // fits, a swept tempo is no better evidence.
    const auto fit = grid::fit_over_projects(input.project_tempos, input.duration_seconds, tolerance);
    if (fit && fit->fits) return fit->best;
    return std::nullopt;
  }
  const auto swept = grid::sweep(input.duration_seconds, tolerance);
  if (swept.kind == grid::SweepOutcome::Kind::unique) return swept.fit;
  return std::nullopt;
}

taxonomy::Verdict<Form> decide(const RulesInput& input, const std::optional<grid::GridFit>& fit, bool dead) {
  if (const auto form = live_form(input.live_tags)) return verdict(*form, 0.95f, LabelSource::live_ckey, kLiveFormReason);
  if (dead) return verdict(Form::unknown, 0.9f, LabelSource::duration, kDeadReason);

  const double seconds = input.duration_seconds;
  if (seconds < kShortBelowSeconds) {
    if (!fit) return verdict(Form::one_shot, 0.9f, LabelSource::duration, kShortNoFitReason);
    // A 1 s sample that fits 2 beats at 120 BPM ends here as a one-shot; a short sample on a
    // longer grid falls through to the loop rules.
    if (fit->grid_beats <= 2.0f) return verdict(Form::one_shot, 0.75f, LabelSource::duration, kShortWeakFitReason);
  }
  if (fit) {
    if (fit->grid_beats >= 4.0f) return verdict(Form::loop, 0.9f, LabelSource::tempo_fit, kLongFitReason);
    return verdict(Form::loop, 0.7f, LabelSource::tempo_fit, kShortFitReason);
  }

  const bool confirmed_bpm = input.tokens.bpm && input.tokens.bpm->confirmed;
  // At exactly 20 s the words still count; beyond that they are not consulted.
  if (seconds <= kWordsUpToSeconds) {
    if (input.tokens.loop_word) {
      if (confirmed_bpm) return verdict(Form::loop, 0.7f, LabelSource::filename, kLoopWordBpmReason);
      return verdict(Form::loop, 0.6f, LabelSource::filename, kLoopWordReason);
    }
    if (input.tokens.one_shot_word) return verdict(Form::one_shot, 0.6f, LabelSource::filename, kOneShotWordReason);
  }
  if (seconds > kWordsUpToSeconds) return verdict(Form::phrase, 0.75f, LabelSource::duration, kLongNoFitReason);

  auto unsure = verdict(Form::unknown, 0.3f, LabelSource::duration, kNoRuleReason);
  if (confirmed_bpm) unsure.reasons.emplace_back(kBpmAloneReason);
  return unsure;
}

}  // namespace

FormReading form_with_grid(const RulesInput& input, float tolerance) {
  const bool dead = input.silent || input.duration_seconds < kDeadBelowSeconds;
  // A dead sample skips the fit, so the returned fit is empty even when a Live tag still decides
  // its form.
  const auto fit = dead ? std::nullopt : grid_fit(input, tolerance);
  return {decide(input, fit, dead), fit};
}

}  // namespace sample_analysis::gate

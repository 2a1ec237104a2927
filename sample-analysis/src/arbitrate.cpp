/*
 * Settles form, family, type, tempo and key for one sample by weighing what its name and tags say
 * against what its audio says. fill_with_band takes the rules' verdict first and lets the audio
 * fill a gap or, under strict conditions, overturn the family. Whenever the family comes from the
 * audio or is missing, the pair goes through baseline::reconcile, so the type is matched to the
 * family again. The tempo and key resolvers take the form as an argument, so it has to be settled
 * before them. Nothing here keeps state between calls.
 */
#include "sample_analysis/arbitrate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace sample_analysis::arbitrate {

using taxonomy::Family;
using taxonomy::Form;

std::string_view text(TempoSource source) {
  switch (source) {
    case TempoSource::project_grid: return "project_grid";
    case TempoSource::filename: return "filename";
    case TempoSource::sweep: return "sweep";
  }
  return "filename";
}

std::string_view text(KeySource source) { return source == KeySource::chroma ? "chroma" : "filename"; }

Resolved fill(RulesVerdict rules, DspVerdict dsp) {
  // Confidences end at 1, so a minimum of 1.01 rules out any overruling: here the audio only fills
  // what the rules left open.
  return fill_with_band(std::move(rules), std::move(dsp), std::numeric_limits<float>::infinity(), 1.01f);
}

Resolved fill_with_band(RulesVerdict rules, DspVerdict dsp, float band, float min_audio_confidence) {
  Resolved out;
  if (rules.form.value == Form::unknown && dsp.form) {
    out.form = std::move(*dsp.form);
    out.form_from_audio = true;
  } else {
    out.form = std::move(rules.form);
  }

  std::optional<FamilyVerdict> family;
  std::optional<TypeVerdict> type = std::move(rules.sample_type);
  if (rules.family) {
    // The audio wins only when it names another family, no Live keyword backs the rules' choice,
    // the rules' lead lies within the band and the audio is confident enough. With a band of 0.5
    // and a minimum of 0.75, a lead of 0.3 yields to an audio family at 0.8.
    const bool overrule = dsp.family && dsp.family->value != rules.family->value &&
                          rules.family->source != taxonomy::LabelSource::live_ckey && rules.family_lead <= band &&
                          dsp.family->confidence >= min_audio_confidence;
    if (overrule) {
      // The reason goes in before the verdict is moved away; reconcile then drops the rules' type
      // unless it belongs to the new family.
      dsp.family->reasons.emplace_back(kOverruledReason);
      std::tie(family, type) = baseline::reconcile(std::move(dsp.family), std::move(type));
      out.family_overruled = true;
    } else {
      family = std::move(rules.family);
    }
  } else if (dsp.family) {
    std::tie(family, type) = baseline::reconcile(std::move(dsp.family), std::move(type));
    out.family_from_audio = true;
  }
  // A type left without any family brings its own, or is dropped when its slug is not in the type
  // table.
  if (!family && type) std::tie(family, type) = baseline::reconcile(std::nullopt, std::move(type));

  out.family = std::move(family);
  out.sample_type = std::move(type);
  return out;
}

DspVerdict carry_forward(FeatureState state, DspVerdict fresh, DspVerdict previous) {
  return state == FeatureState::stale ? std::move(previous) : std::move(fresh);
}

std::optional<ResolvedKey> carry_forward_key(FeatureState state, std::optional<ResolvedKey> fresh,
                                             std::optional<ResolvedKey> previous) {
  // Only a key measured from audio outlives stale features; one read from the name is taken from
  // the fresh reading.
  if (state == FeatureState::stale && previous && previous->source == KeySource::chroma) return previous;
  return fresh;
}

std::optional<ResolvedTempo> resolve_tempo(Form form, const std::optional<grid::GridFit>& grid,
                                           const std::optional<tokens::BpmToken>& bpm) {
  if (form == Form::one_shot) return std::nullopt;
  const std::optional<double> token =
      bpm && bpm->confirmed ? std::optional<double>(bpm->value) : std::nullopt;
  if (!grid) {
    if (token) return ResolvedTempo{*token, 0.65f, TempoSource::filename};
    return std::nullopt;
  }
  if (grid->origin == grid::GridOrigin::projects && grid->grid_beats >= 4.0f)
    return ResolvedTempo{grid->bpm, 0.9f, TempoSource::project_grid};
  if (!token) {
    if (grid->origin == grid::GridOrigin::sweep && grid->grid_beats >= 8.0f)
      return ResolvedTempo{grid->bpm, 0.6f, TempoSource::sweep};
    return std::nullopt;
  }
  if (grid->bpm > 0.0) {
    // The grid's tempo confirms the written one within 2 percent: 120 against 122 is off by 0.016
    // and earns 0.85, against 125 it is off by 0.04 and earns 0.65. The written number is returned
    // either way.
    const auto off = static_cast<float>(std::abs(*token / grid->bpm - 1.0));
    if (off <= 0.02f) return ResolvedTempo{*token, 0.85f, TempoSource::filename};
  }
  return ResolvedTempo{*token, 0.65f, TempoSource::filename};
}

std::optional<ResolvedKey> resolve_key_with(Form form, std::optional<Family> family,
                                            const std::optional<tokens::KeyToken>& token,
                                            const std::optional<KeyEvidence>& evidence) {
  // Weak evidence also silences a key written in the name, so this test stands before the token is
  // read. Absent evidence does not.
  if (evidence && (evidence->measured.strength < 0.4f || evidence->pitched_fraction < 0.25f ||
                   evidence->pitch_clarity_db < 0.0f))
    return std::nullopt;
  if (token) {
    std::optional<key::Mode> mode;
    if (form != Form::one_shot && token->mode != tokens::KeyMode::unstated)
      mode = token->mode == tokens::KeyMode::major ? key::Mode::major : key::Mode::minor;
    return ResolvedKey{token->root, mode, 0.85f, KeySource::filename};
  }
  if (!evidence) return std::nullopt;
  if (family == Family::drums || family == Family::texture) return std::nullopt;
  const key::Chroma& chroma = evidence->measured.chroma;
  if (form == Form::one_shot) {
    const auto d = key::dominant(chroma);
    if (!d || d->ratio < 8.0) return std::nullopt;
    return ResolvedKey{d->pitch_class, std::nullopt, chroma_confidence(d->ratio, 8.0), KeySource::chroma};
  }
  const auto detection = key::detect_with(chroma, key::kBgate);
  if (!detection || detection->margin < 0.08) return std::nullopt;
  return ResolvedKey{detection->root, detection->mode, chroma_confidence(detection->margin, 0.08),
                     KeySource::chroma};
}

// Maps a value at the threshold to 0.55 and one at three times the threshold or more to 0.8,
// linearly between. A ratio of 16 against 8 gives 0.675. NaN and infinities are answered first,
// because the clamp would let NaN through.
float chroma_confidence(double value, double threshold) {
  if (std::isnan(value) || !(threshold > 0.0)) return 0.55f;
  if (value == std::numeric_limits<double>::infinity()) return 0.8f;
  if (value == -std::numeric_limits<double>::infinity()) return 0.55f;
  const auto x = static_cast<float>(std::clamp((value / threshold - 1.0) * 0.5, 0.0, 1.0));
  return static_cast<float>(0.55 + 0.25 * static_cast<double>(x));
}

}  // namespace sample_analysis::arbitrate

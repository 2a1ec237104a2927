#pragma once
// Verdict arbitration: merges the name rules' reading of a sample with the
// audio classifier's, and settles its tempo and key from the grid fit, the
// file name's tokens and the measured chroma. The rules come first; audio
// evidence fills what they left open. Pure functions; nothing fails.

#include <cstdint>
#include <optional>
#include <string_view>

#include "sample_analysis/baseline.hpp"
#include "sample_analysis/grid.hpp"
#include "sample_analysis/key.hpp"
#include "sample_analysis/taxonomy.hpp"
#include "sample_analysis/tokens.hpp"

namespace sample_analysis::arbitrate {

using FormVerdict = taxonomy::Verdict<taxonomy::Form>;
using FamilyVerdict = taxonomy::Verdict<taxonomy::Family>;
using TypeVerdict = taxonomy::Verdict<std::string>;

struct RulesVerdict {
  FormVerdict form;
  std::optional<FamilyVerdict> family;
  std::optional<TypeVerdict> sample_type;
  float family_lead = 0.0f;  // the winning family's tally lead over the next
};

// The audio classifier's answers; a side is empty when its classifier did
// not run or was not sure.
struct DspVerdict {
  std::optional<FormVerdict> form;
  std::optional<FamilyVerdict> family;

  friend bool operator==(const DspVerdict&, const DspVerdict&) = default;
};

struct Resolved {
  FormVerdict form;
  std::optional<FamilyVerdict> family;
  std::optional<TypeVerdict> sample_type;
  bool family_from_audio = false;  // the rules had no family
  bool form_from_audio = false;    // the rule form was unknown
  bool family_overruled = false;   // audio replaced the rule family
};

inline constexpr std::string_view kOverruledReason =
    "audio evidence overruled a rule whose own margin was inside the committed band";

enum class TempoSource : std::uint8_t { project_grid, filename, sweep };
// "project_grid", "filename", "sweep" (stored).
std::string_view text(TempoSource source);

struct ResolvedTempo {
  double bpm = 0.0;
  float confidence = 0.0f;
  TempoSource source = TempoSource::filename;

  friend bool operator==(const ResolvedTempo&, const ResolvedTempo&) = default;
};

enum class KeySource : std::uint8_t { chroma, filename };
// "chroma", "filename" (stored).
std::string_view text(KeySource source);

struct ResolvedKey {
  std::uint8_t root = 0;          // pitch class, C = 0
  std::optional<key::Mode> mode;  // none for a key known by its root only
  float confidence = 0.0f;
  KeySource source = KeySource::chroma;

  friend bool operator==(const ResolvedKey&, const ResolvedKey&) = default;
};

// What the audio offers for the key.
struct KeyEvidence {
  key::Measured measured;
  float pitched_fraction = 0.0f;  // descriptor 24
  float pitch_clarity_db = 0.0f;  // descriptor 25
};

// The state of a sample's stored features at a label refresh: no analysis,
// current features, or an analysis whose features are out of date.
enum class FeatureState : std::uint8_t { none, current, stale };

// Audio fills gaps only: `fill_with_band` with an infinite band and a
// minimum audio confidence no probability reaches.
Resolved fill(RulesVerdict rules, DspVerdict dsp);
// Audio with at least `min_audio_confidence` also overrules a rule family
// (not one from Live's tags) whose lead is at most `band`.
Resolved fill_with_band(RulesVerdict rules, DspVerdict dsp, float band, float min_audio_confidence);

// The previous audio answers while the stored features are stale, else the fresh ones.
DspVerdict carry_forward(FeatureState state, DspVerdict fresh, DspVerdict previous);
// The previous key when stale and it came from the chroma, else the fresh one.
std::optional<ResolvedKey> carry_forward_key(FeatureState state, std::optional<ResolvedKey> fresh,
                                             std::optional<ResolvedKey> previous);

// `form` is the sample's final form ("unknown" when it has none).
std::optional<ResolvedTempo> resolve_tempo(taxonomy::Form form, const std::optional<grid::GridFit>& grid,
                                           const std::optional<tokens::BpmToken>& bpm);
std::optional<ResolvedKey> resolve_key_with(taxonomy::Form form, std::optional<taxonomy::Family> family,
                                            const std::optional<tokens::KeyToken>& token,
                                            const std::optional<KeyEvidence>& evidence);

// 0.55 at the threshold, rising linearly to 0.8 at three times it.
float chroma_confidence(double value, double threshold);

}  // namespace sample_analysis::arbitrate

/*
 * Checks how verdicts from a sample's name are merged with verdicts from its audio, how one tempo
 * and one key are chosen, and when earlier results are carried forward. Several tests walk a table
 * of inputs and expected results and print the row index, so a failure points at its row. The last
 * test takes the longer path: it synthesises a sound, analyses and quantises it, then labels it
 * twice from the stored form. The tests share no changing state and can run in any order.
 */
#include "sample_analysis/arbitrate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <limits>
#include <numbers>

#include "sample_analysis/classify.hpp"
#include "sample_analysis/dsp.hpp"

namespace {

namespace arb = sample_analysis::arbitrate;
namespace key = sample_analysis::key;
namespace dsp = sample_analysis::dsp;
namespace classify = sample_analysis::classify;
namespace baseline = sample_analysis::baseline;
using sample_analysis::grid::GridFit;
using sample_analysis::grid::GridOrigin;
using sample_analysis::taxonomy::Family;
using sample_analysis::taxonomy::Form;
using sample_analysis::taxonomy::LabelSource;
using sample_analysis::tokens::BpmToken;
using sample_analysis::tokens::KeyMode;
using sample_analysis::tokens::KeyToken;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

arb::FormVerdict form_v(Form f, float c, std::string reason, LabelSource s) { return {f, c, {std::move(reason)}, s}; }
// Leaves the reasons empty, unlike audio_family, so a reason found after a merge came from the
// audio side or from the merge itself.
arb::FamilyVerdict family_v(Family f, float c, LabelSource s) { return {f, c, {}, s}; }
// Confidence and source are fixed, so a test can build the same verdict again and compare it
// whole.
arb::TypeVerdict type_v(std::string slug) { return {std::move(slug), 0.7f, {}, LabelSource::filename}; }
arb::FamilyVerdict audio_family(Family f, float c) { return {f, c, {"dsp descriptors"}, LabelSource::dsp}; }

TEST(ArbitrateFill, Form) {
  arb::RulesVerdict unknown{form_v(Form::unknown, 0.0f, "no rule matched confidently", LabelSource::filename), {}, {}, 0};
  arb::DspVerdict dsp{form_v(Form::one_shot, 0.8f, "dsp descriptors", LabelSource::dsp), {}};
  const auto a = arb::fill(unknown, dsp);
  EXPECT_EQ(a.form, *dsp.form);
  EXPECT_TRUE(a.form_from_audio);

  // The rule form is held at 0.6 against audio at 0.95 to show that confidence is not weighed:
  // audio fills an unknown form and never replaces a known one.
  arb::RulesVerdict loop{form_v(Form::loop, 0.6f, "grid fit >= 4 beats at a real tempo", LabelSource::tempo_fit), {}, {}, 0};
  const auto b = arb::fill(loop, arb::DspVerdict{form_v(Form::one_shot, 0.95f, "dsp descriptors", LabelSource::dsp), {}});
  EXPECT_EQ(b.form, loop.form);
  EXPECT_FALSE(b.form_from_audio);

  // Unknown stays unknown without an audio form.
  EXPECT_EQ(arb::fill(unknown, {}).form.value, Form::unknown);
}

TEST(ArbitrateFill, Family) {
  const auto form = form_v(Form::one_shot, 0.9f, "short duration, no grid fit", LabelSource::duration);
  // The lead of 0.05 lies inside the 0.1 band used further down, so the same input is kept by fill
  // and overruled by fill_with_band.
  const arb::RulesVerdict bass{form, family_v(Family::bass, 0.6f, LabelSource::filename), type_v("sub_bass"), 0.05f};
  const arb::DspVerdict drums{{}, audio_family(Family::drums, 0.99f)};

  // Gaps only: the rule family stands.
  const auto kept = arb::fill(bass, drums);
  EXPECT_EQ(kept.family, bass.family);
  EXPECT_EQ(kept.sample_type, bass.sample_type);
  EXPECT_FALSE(kept.family_overruled);

  // A small lead and confident audio: overruled, the type dropped.
  const auto over = arb::fill_with_band(bass, drums, 0.1f, 0.9f);
  // An ASSERT, because the lines after it dereference the optional.
  ASSERT_TRUE(over.family);
  EXPECT_EQ(over.family->value, Family::drums);
  // The whole list is compared, so the order counts: the audio's own reason, then the overruling,
  // then the dropped type.
  EXPECT_EQ(over.family->reasons,
            (std::vector<std::string>{"dsp descriptors", std::string(arb::kOverruledReason),
                                      std::string(baseline::kTypeDroppedReason)}));
  EXPECT_FALSE(over.sample_type);
  EXPECT_TRUE(over.family_overruled);
  // The two flags exclude each other here: family_from_audio marks a filled gap, family_overruled
  // a replaced rule family.
  EXPECT_FALSE(over.family_from_audio);

  // No overrule: Live's own tags, a lead outside the band, a NaN lead, weak audio, the same family.
  struct Case {
    LabelSource rule_source;
    float lead;
    arb::FamilyVerdict audio;
  };
  // Each row breaks one condition for overruling and leaves the others met. A lead of 0.2 exceeds
  // the 0.1 band, and 0.89 falls just short of the 0.9 the audio needs. The NaN row matters
  // because every ordered comparison with NaN is false, so a check written the other way round
  // would let it through.
  const std::vector<Case> kept_cases = {
      {LabelSource::live_ckey, 0.0f, audio_family(Family::drums, 1.0f)},
      {LabelSource::filename, 0.2f, audio_family(Family::drums, 0.99f)},
      {LabelSource::filename, std::nanf(""), audio_family(Family::drums, 0.99f)},
      {LabelSource::filename, 0.05f, audio_family(Family::drums, 0.89f)},
      {LabelSource::filename, 0.05f, audio_family(Family::bass, 0.99f)},
  };
  for (std::size_t n = 0; n < kept_cases.size(); ++n) {
    // A fresh copy for each row, so changes to source and lead do not leak into the next one.
    arb::RulesVerdict rules = bass;
    rules.family->source = kept_cases[n].rule_source;
    rules.family_lead = kept_cases[n].lead;
    const auto r = arb::fill_with_band(rules, arb::DspVerdict{{}, kept_cases[n].audio}, 0.1f, 0.9f);
    EXPECT_EQ(r.family, rules.family) << n;
    EXPECT_EQ(r.sample_type, rules.sample_type) << n;
    EXPECT_FALSE(r.family_overruled) << n;
  }

  // No rule family: the audio family fills it and the type must agree.
  const auto filled = arb::fill(arb::RulesVerdict{form, {}, type_v("kick"), 0.0f},
                                arb::DspVerdict{{}, audio_family(Family::melodic, 0.8f)});
  ASSERT_TRUE(filled.family);
  EXPECT_EQ(filled.family->value, Family::melodic);
  // The kick type does not fit the melodic family taken from the audio, so it goes and the reason
  // is appended last.
  EXPECT_EQ(filled.family->reasons.back(), baseline::kTypeDroppedReason);
  EXPECT_FALSE(filled.sample_type);
  EXPECT_TRUE(filled.family_from_audio);

  // Neither side has a family: the type brings its own, or goes when unknown.
  const auto pad = arb::fill(arb::RulesVerdict{form, {}, type_v("pad"), 0.0f}, {});
  ASSERT_TRUE(pad.family);
  // With no family on either side, the slug pad supplies melodic, and the type itself comes
  // through unchanged.
  EXPECT_EQ(pad.family->value, Family::melodic);
  EXPECT_EQ(pad.family->reasons.back(), baseline::kAdoptedReason);
  EXPECT_EQ(pad.sample_type, type_v("pad"));
  EXPECT_FALSE(pad.family_from_audio);
  const auto stray = arb::fill(arb::RulesVerdict{form, {}, type_v("no_such_type"), 0.0f}, {});
  // A slug that maps to no family cannot stay on its own, so both fields end up empty.
  EXPECT_FALSE(stray.family);
  EXPECT_FALSE(stray.sample_type);
}

TEST(ArbitrateTempo, Cases) {
  // The digit in each name is the value of the second and third fields. By the rows below, a
  // project fit stands alone at 4 but not at 2, and a sweep fit at 8 but not at 4.
  const GridFit project2{120.0, 2.0f, 2.0f, 0.0f, GridOrigin::projects};
  const GridFit project4{120.0, 4.0f, 4.0f, 0.0f, GridOrigin::projects};
  const GridFit sweep4{96.0, 4.0f, 4.0f, 0.0f, GridOrigin::sweep};
  const GridFit sweep8{96.0, 8.0f, 8.0f, 0.0f, GridOrigin::sweep};
  const GridFit zero{0.0, 4.0f, 4.0f, 0.0f, GridOrigin::sweep};
  // Against a grid of 120, a name saying 122 counts as agreement and raises the confidence to
  // 0.85, while 125 does not and stays at 0.65.
  const BpmToken t122{122.0f, true};
  const BpmToken t125{125.0f, true};
  // The false flag makes the token count for nothing: its rows resolve to no tempo.
  const BpmToken unconfirmed{122.0f, false};
  using T = std::optional<arb::ResolvedTempo>;
  struct Case {
    Form form;
    std::optional<GridFit> grid;
    std::optional<BpmToken> token;
    T expected;
  };
  // A one-shot gets no tempo even with a good grid and a name. For the rest, a project grid of 4
  // beats a differing name (120 over 125), but a sweep of 8 gives way to one (122 over 96). A grid
  // with tempo 0 is ignored, which leaves the name at its plain 0.65.
  const std::vector<Case> cases = {
      {Form::one_shot, project4, t122, std::nullopt},
      {Form::loop, std::nullopt, t122, arb::ResolvedTempo{122.0, 0.65f, arb::TempoSource::filename}},
      {Form::loop, std::nullopt, unconfirmed, std::nullopt},
      {Form::loop, project4, t125, arb::ResolvedTempo{120.0, 0.9f, arb::TempoSource::project_grid}},
      {Form::loop, project2, std::nullopt, std::nullopt},
      {Form::loop, project2, unconfirmed, std::nullopt},
      {Form::loop, sweep4, std::nullopt, std::nullopt},
      {Form::unknown, sweep8, std::nullopt, arb::ResolvedTempo{96.0, 0.6f, arb::TempoSource::sweep}},
      {Form::loop, project2, t122, arb::ResolvedTempo{122.0, 0.85f, arb::TempoSource::filename}},
      {Form::loop, project2, t125, arb::ResolvedTempo{125.0, 0.65f, arb::TempoSource::filename}},
      {Form::loop, sweep8, t122, arb::ResolvedTempo{122.0, 0.65f, arb::TempoSource::filename}},
      {Form::loop, zero, t122, arb::ResolvedTempo{122.0, 0.65f, arb::TempoSource::filename}},
  };
  for (std::size_t n = 0; n < cases.size(); ++n)
    EXPECT_EQ(arb::resolve_tempo(cases[n].form, cases[n].grid, cases[n].token), cases[n].expected) << n;
  EXPECT_EQ(arb::text(arb::TempoSource::project_grid), "project_grid");
  EXPECT_EQ(arb::text(arb::TempoSource::sweep), "sweep");
}

// Moves a key profile to the given root and scales it to sum to 1. With root 2, profile[0] lands
// in bin 2 and profile[11] wraps round to bin 1. The profile's sum must not be zero.
key::Chroma rotated(const std::array<double, 12>& profile, std::size_t root) {
  key::Chroma c{};
  double s = 0;
  for (std::size_t i = 0; i < 12; ++i) s += profile[i];
  for (std::size_t i = 0; i < 12; ++i) c[(i + root) % 12] = profile[i] / s;
  return c;
}

// The defaults pass all the evidence checks, so a row that lowers one argument tests that check
// alone.
arb::KeyEvidence evidence(key::Chroma chroma, float strength = 0.6f, float pitched = 0.5f, float clarity = 6.0f) {
  return arb::KeyEvidence{key::Measured{chroma, strength}, pitched, clarity};
}

TEST(ArbitrateKey, Cases) {
  // The names give the ratio of the strongest bin to the second. 16 is enough to name a one-shot's
  // root, and 4 is not.
  key::Chroma ratio16{};
  ratio16[2] = 16.0 / 17.0;
  ratio16[9] = 1.0 / 17.0;
  key::Chroma ratio4{};
  ratio4[2] = 0.8;
  ratio4[9] = 0.2;
  // Twelve equal bins favour no root, so a loop with this chroma gets no key.
  key::Chroma flat;
  flat.fill(1.0 / 12);
  const auto d_minor = evidence(rotated(key::kBgate.minor, 2));
  // Pitch classes count up from C = 0, so 9 is A and 5 is F. An unstated mode resolves to a root
  // with no mode.
  const KeyToken a_minor{9, KeyMode::minor};
  const KeyToken f_bare{5, KeyMode::unstated};
  using K = std::optional<arb::ResolvedKey>;
  struct Case {
    Form form;
    std::optional<Family> family;
    std::optional<KeyToken> token;
    std::optional<arb::KeyEvidence> evidence;
    K expected;
  };
  // Weak evidence blocks a named key, but missing evidence does not: the rows that pair a token
  // with nullopt still resolve. In the row with d_minor the chroma says D and the name says A, and
  // A wins.
  const std::vector<Case> cases = {
      // weak evidence vetoes even a named key
      {Form::loop, Family::melodic, a_minor, evidence(ratio16, 0.3f), std::nullopt},
      {Form::loop, Family::melodic, a_minor, evidence(ratio16, 0.6f, 0.2f), std::nullopt},
      {Form::loop, Family::melodic, a_minor, evidence(ratio16, 0.6f, 0.5f, -1.0f), std::nullopt},
      // the name wins over passing evidence; a one-shot keeps the root only
      {Form::loop, Family::melodic, a_minor, d_minor, arb::ResolvedKey{9, key::Mode::minor, 0.85f, arb::KeySource::filename}},
      {Form::loop, std::nullopt, f_bare, std::nullopt, arb::ResolvedKey{5, std::nullopt, 0.85f, arb::KeySource::filename}},
      {Form::one_shot, Family::drums, a_minor, std::nullopt, arb::ResolvedKey{9, std::nullopt, 0.85f, arb::KeySource::filename}},
      {Form::loop, Family::melodic, std::nullopt, std::nullopt, std::nullopt},
      // chroma: never for drums and textures
      {Form::loop, Family::drums, std::nullopt, d_minor, std::nullopt},
      {Form::loop, Family::texture, std::nullopt, d_minor, std::nullopt},
      {Form::one_shot, Family::melodic, std::nullopt, evidence(ratio16), arb::ResolvedKey{2, std::nullopt, 0.675f, arb::KeySource::chroma}},
      {Form::one_shot, Family::bass, std::nullopt, evidence(ratio4), std::nullopt},
      {Form::one_shot, std::nullopt, std::nullopt, evidence(key::Chroma{}), std::nullopt},
      {Form::loop, Family::melodic, std::nullopt, evidence(flat), std::nullopt},
      {Form::loop, std::nullopt, std::nullopt, evidence(key::Chroma{}), std::nullopt},
  };
  for (std::size_t n = 0; n < cases.size(); ++n)
    EXPECT_EQ(arb::resolve_key_with(cases[n].form, cases[n].family, cases[n].token, cases[n].evidence),
              cases[n].expected)
        << n;

  // A full key from the profile correlation, its confidence from the margin.
  const auto d = arb::resolve_key_with(Form::unknown, Family::melodic, std::nullopt, d_minor);
  // An unknown form is treated like a loop here, with a mode as well as a root; only a one-shot is
  // cut down to the root.
  ASSERT_TRUE(d);
  EXPECT_EQ(d->root, 2);
  EXPECT_EQ(d->mode, key::Mode::minor);
  EXPECT_EQ(d->source, arb::KeySource::chroma);
  // The margin is computed again instead of written as a number, so the check follows the profile
  // if its values change.
  const auto margin = key::detect_with(d_minor.measured.chroma, key::kBgate)->margin;
  EXPECT_EQ(d->confidence, arb::chroma_confidence(margin, 0.08));
  EXPECT_EQ(arb::text(arb::KeySource::filename), "filename");
  EXPECT_EQ(key::text(key::Mode::minor), "minor");
}

TEST(ArbitrateKey, ChromaConfidence) {
  // Confidence grows with value / threshold and is held between 0.55 and 0.8: 0.16 / 0.08 = 2
  // gives 0.675, a ratio of 3 gives 0.8, and larger ratios stay there. A NaN, or a threshold of
  // zero or less, gives the floor of 0.55, even when the value is infinite.
  const std::vector<std::tuple<double, double, float>> cases = {
      {0.16, 0.08, 0.675f}, {0.08, 0.08, 0.55f}, {0.24, 0.08, 0.8f}, {5.0, 0.08, 0.8f}, {0.01, 0.08, 0.55f},
      {16.0, 8.0, 0.675f},  {1.0, 0.0, 0.55f},   {1.0, -1.0, 0.55f}, {kNaN, 1.0, 0.55f}, {1.0, kNaN, 0.55f},
      {kInf, 8.0, 0.8f},    {-kInf, 8.0, 0.55f}, {kInf, 0.0, 0.55f},
  };
  for (const auto& [value, threshold, expected] : cases)
    EXPECT_FLOAT_EQ(arb::chroma_confidence(value, threshold), expected) << value << " " << threshold;
}

TEST(ArbitrateCarryForward, Cases) {
  // fresh holds only a form and previous only a family, so a result that mixed the two would equal
  // neither.
  const arb::DspVerdict fresh{form_v(Form::loop, 0.8f, "dsp descriptors", LabelSource::dsp), {}};
  const arb::DspVerdict previous{{}, audio_family(Family::bass, 0.9f)};
  EXPECT_EQ(arb::carry_forward(arb::FeatureState::stale, fresh, previous), previous);
  EXPECT_EQ(arb::carry_forward(arb::FeatureState::current, fresh, previous), fresh);
  EXPECT_EQ(arb::carry_forward(arb::FeatureState::none, fresh, previous), fresh);

  const arb::ResolvedKey from_chroma{2, key::Mode::minor, 0.6f, arb::KeySource::chroma};
  const arb::ResolvedKey from_name{9, std::nullopt, 0.85f, arb::KeySource::filename};
  // With stale features an earlier chroma key is kept, even over a fresh key from the name. An
  // earlier key from the name is not kept, so the next line expects none. With nothing earlier,
  // the fresh key stands.
  EXPECT_EQ(arb::carry_forward_key(arb::FeatureState::stale, from_name, from_chroma), from_chroma);
  EXPECT_EQ(arb::carry_forward_key(arb::FeatureState::stale, std::nullopt, from_name), std::nullopt);
  EXPECT_EQ(arb::carry_forward_key(arb::FeatureState::stale, from_chroma, std::nullopt), from_chroma);
  EXPECT_EQ(arb::carry_forward_key(arb::FeatureState::current, std::nullopt, from_chroma), std::nullopt);
  EXPECT_EQ(arb::carry_forward_key(arb::FeatureState::none, from_name, from_chroma), from_name);
}

// The verdicts of one sample as the analysis worker computes them, from the
// bytes it stores.
struct Stored {
  dsp::StoredDescriptors descriptors;
  std::array<std::uint8_t, 13> key;
};
struct Labels {
  std::optional<classify::FormVerdict> form;
  std::optional<classify::FamilyVerdict> family;
  std::optional<arb::ResolvedKey> key;
};
// The name rules called the sample melodic; form and family come from the audio.
Labels labels_from(const Stored& stored) {
  const auto raw = classify::raw_from_storage(dsp::dequantise(stored.descriptors));
  const auto form = classify::form(raw);
  const auto family = classify::family(raw);
  // Positions 24 and 25 of the raw features fill the pitched and clarity fields, so this line
  // depends on the feature order.
  const arb::KeyEvidence ev{key::Measured::from_bytes(stored.key), raw[24], raw[25]};
  // With no name token the key can come only from the chroma. The family is fixed as melodic,
  // whatever the classifier found, because drums and textures get no key from chroma.
  const auto key = arb::resolve_key_with(form ? form->value : Form::unknown, Family::melodic, std::nullopt, ev);
  return {form, family, key};
}

TEST(ArbitrateStored, FreshAndRefreshAgree) {
  // A plucked A (220 Hz with octave overtones, decaying): analysed, stored, then
  // labelled right away and again from a copy of the stored bytes alone.
  constexpr std::uint32_t rate = 44100;
  // 22050 samples, half a second.
  std::vector<float> pluck(rate / 2);
  for (std::size_t i = 0; i < pluck.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    double v = 0;
    // Partials at 220, 440 and 880 Hz with weights 1, 1/2 and 1/4. All are octaves of A, so the
    // energy gathers in one pitch class.
    for (int h : {1, 2, 4}) v += std::sin(2 * std::numbers::pi * 220.0 * h * t) / h;
    // The weights add up to 1.75 at most, so the peak stays below 0.4 * 1.75 = 0.7. The decay
    // reaches exp(-3), about 0.05, by the end.
    pluck[i] = static_cast<float>(0.4 * v * std::exp(-6.0 * t));
  }
  const auto analysis = dsp::analyse(pluck, rate);
  // Quantised before the first labelling, so both passes see the same rounding; labels taken from
  // the unrounded analysis could differ near a threshold.
  const Stored stored{dsp::quantise(classify::features_for_storage(analysis.descriptors)), analysis.key.to_bytes()};
  const Labels fresh = labels_from(stored);

  std::vector<std::uint8_t> library(sizeof(Stored));
  std::memcpy(library.data(), &stored, sizeof(Stored));
  Stored restored{};
  std::memcpy(&restored, library.data(), sizeof(Stored));
  const Labels refreshed = labels_from(restored);

  // Two empty optionals also compare equal, so the ASSERTs below are needed to show that a form
  // and a key were found at all.
  EXPECT_EQ(fresh.form, refreshed.form);
  EXPECT_EQ(fresh.family, refreshed.family);
  EXPECT_EQ(fresh.key, refreshed.key);
  ASSERT_TRUE(fresh.form);
  EXPECT_EQ(fresh.form->value, Form::one_shot);
  // The stored chroma of a one-shot A names its root.
  ASSERT_TRUE(fresh.key);
  EXPECT_EQ(fresh.key->root, 9);
  EXPECT_FALSE(fresh.key->mode);
}

}  // namespace

// The tempo grid, the form gate and the name rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <string>
#include <vector>

#include "sample_analysis/baseline.hpp"
#include "sample_analysis/gate.hpp"
#include "sample_analysis/grid.hpp"
#include "sample_analysis/tokens.hpp"

namespace {

namespace baseline = sample_analysis::baseline;
namespace gate = sample_analysis::gate;
namespace grid = sample_analysis::grid;
namespace tokens = sample_analysis::tokens;
using sample_analysis::livetags::ItemTags;
using sample_analysis::livetags::Keyword;
using sample_analysis::taxonomy::Family;
using sample_analysis::taxonomy::Form;
using sample_analysis::taxonomy::LabelSource;

gate::RulesInput input(const char* name, double seconds, std::vector<double> tempos = {},
                       std::vector<std::string> keywords = {}, bool silent = false,
                       std::vector<std::string> folders = {}) {
  gate::RulesInput in;
  in.project_tempos = std::move(tempos);
  in.tokens = tokens::tokenise(name, folders);
  in.duration_seconds = seconds;
  if (!keywords.empty()) {
    std::vector<Keyword> ks;
    for (auto& k : keywords) ks.push_back(Keyword{std::move(k)});
    in.live_tags = ItemTags::from_keywords(std::move(ks));
  }
  in.silent = silent;
  return in;
}

// The sweep reads only the tempos near a grid length; what it finds is what
// reading every tempo from 60 to 200 finds, for lengths from a few
// milliseconds to minutes, at the edges of the tolerance too.
TEST(Grid, SweepFindsWhatReadingEveryTempoFinds) {
  const auto every_tempo = [](double seconds, float tolerance) {
    std::vector<grid::GridFit> fitting;
    for (int k = 0; k <= 280; ++k) {
      const auto fit = grid::candidate_at(seconds, 60.0 + 0.5 * k, grid::GridOrigin::sweep);
      if (tolerance >= fit.error) fitting.push_back(fit);
    }
    return fitting;
  };
  const float tolerances[] = {0.0f, 0.005f, 0.015f, 0.05f, 0.2f, 0.9f, 1.0f, 3.0f, -1.0f, std::nanf("")};
  std::size_t unique = 0;
  for (double seconds = 0.004; seconds < 400.0; seconds *= 1.0173) {
    for (const float tolerance : tolerances) {
      const auto fitting = every_tempo(seconds, tolerance);
      const auto swept = grid::sweep(seconds, tolerance);
      if (fitting.empty()) {
        EXPECT_EQ(swept.kind, grid::SweepOutcome::Kind::no_fit) << seconds << " " << tolerance;
        continue;
      }
      // The best, at equal error the longer grid length, then the lower tempo.
      const grid::GridFit* best = &fitting.front();
      for (const auto& f : fitting)
        if (f.error < best->error || (f.error == best->error && f.grid_beats > best->grid_beats)) best = &f;
      const bool agree = std::all_of(fitting.begin(), fitting.end(), [&](const grid::GridFit& f) {
        return f.grid_beats == best->grid_beats && std::fabs(f.bpm / best->bpm - 1.0) <= 0.05;
      });
      ASSERT_EQ(swept.kind, agree ? grid::SweepOutcome::Kind::unique : grid::SweepOutcome::Kind::ambiguous)
          << seconds << " " << tolerance;
      if (agree) {
        ++unique;
        EXPECT_EQ(*swept.fit, *best) << seconds << " " << tolerance;
      }
    }
  }
  EXPECT_GT(unique, 100u);
  // A length so short that every tempo range lies far past the sweep.
  EXPECT_EQ(grid::sweep(1e-300, 0.015f).kind, grid::SweepOutcome::Kind::no_fit);
}

TEST(Grid, Readings) {
  // 2.0 s is 4 beats at 120 and 2 beats at 60: two readings.
  EXPECT_EQ(grid::sweep(2.0, 0.015f).kind, grid::SweepOutcome::Kind::ambiguous);
  EXPECT_FALSE(grid::sweep(2.0, 0.015f).fit);

  // 2.2 s fits 107.5 to 110.5 BPM, all at 4 beats: unique, best at 109.
  const auto unique = grid::sweep(2.2, 0.015f);
  ASSERT_EQ(unique.kind, grid::SweepOutcome::Kind::unique);
  EXPECT_EQ(unique.fit->bpm, 109.0);
  EXPECT_EQ(unique.fit->beats, static_cast<float>(2.2 * 109.0 / 60.0));
  EXPECT_EQ(unique.fit->grid_beats, 4.0f);
  EXPECT_NEAR(unique.fit->error, 0.000833f, 0.000001f);
  EXPECT_EQ(unique.fit->origin, grid::GridOrigin::sweep);
  // A tighter tolerance than any reading: no fit at all.
  EXPECT_EQ(grid::sweep(2.2, 0.0f).kind, grid::SweepOutcome::Kind::no_fit);

  // Projects: the smallest error wins, then the longer grid length.
  const std::vector<double> tempos{0.0, 120.0, -5.0, 240.0};
  const auto best = grid::fit_over_projects(tempos, 1.0, 0.015f);
  ASSERT_TRUE(best);
  EXPECT_TRUE(best->fits);
  EXPECT_EQ(best->best.bpm, 240.0);
  EXPECT_EQ(best->best.grid_beats, 4.0f);
  EXPECT_EQ(best->best.origin, grid::GridOrigin::projects);
  const std::vector<double> off{100.0, 130.0};  // 1.667 and 2.167 beats
  const auto loose = grid::fit_over_projects(off, 1.0, 0.015f);
  ASSERT_TRUE(loose);
  EXPECT_FALSE(loose->fits);
  EXPECT_EQ(loose->best.bpm, 130.0);
  const std::vector<double> none{0.0, -120.0};
  EXPECT_FALSE(grid::fit_over_projects(none, 2.2, 0.015f));
  EXPECT_FALSE(grid::fit_over_projects({}, 2.2, 0.015f));

  // At equal distance to two lengths the smaller one is taken.
  EXPECT_EQ(grid::candidate_at(3.0, 60.0, grid::GridOrigin::sweep).grid_beats, 2.0f);
  EXPECT_EQ(grid::candidate_at(0.0, 60.0, grid::GridOrigin::sweep).grid_beats, 0.5f);
}

TEST(FormGate, Edges) {
  struct Case {
    const char* what;
    gate::RulesInput in;
    Form form;
    float confidence;
    LabelSource source;
    std::vector<std::string> reasons;
    double grid_bpm;  // 0: no grid fit
  };
  const Case cases[] = {
      {"2.0 s: ambiguous sweep", input("Sample", 2.0), Form::unknown, 0.3f, LabelSource::duration,
       {"no rule matched confidently"}, 0},
      {"2.0 s with a loop word", input("Drum Loop", 2.0), Form::loop, 0.6f, LabelSource::filename,
       {"filename loop word, no grid fit"}, 0},
      {"2.0 s with a loop word and bpm", input("Drum Loop 120bpm", 2.0), Form::loop, 0.7f, LabelSource::filename,
       {"filename loop word beside an explicit bpm token, no grid fit"}, 0},
      {"2.0 s with a one-shot word", input("Vox One Shot", 2.0), Form::one_shot, 0.6f, LabelSource::filename,
       {"filename one-shot word, no grid fit"}, 0},
      {"2.0 s with a bpm token only", input("Thing 120 bpm", 2.0), Form::unknown, 0.3f, LabelSource::duration,
       {"no rule matched confidently", "explicit bpm token present but insufficient alone"}, 0},
      {"2.2 s: unique sweep", input("Sample", 2.2), Form::loop, 0.9f, LabelSource::tempo_fit,
       {"grid fit >= 4 beats at a real tempo"}, 109.0},
      {"1.0 s at 120", input("Sample", 1.0, {120.0}), Form::one_shot, 0.75f, LabelSource::duration,
       {"short duration; grid fit at <=2 beats is too weak to override it"}, 120.0},
      {"1.0 s at 240: 4 beats", input("Sample", 1.0, {240.0}), Form::loop, 0.9f, LabelSource::tempo_fit,
       {"grid fit >= 4 beats at a real tempo"}, 240.0},
      {"1.0 s at 100: no fit", input("Sample", 1.0, {100.0}), Form::one_shot, 0.9f, LabelSource::duration,
       {"short duration, no grid fit"}, 0},
      {"8.0 s at 120", input("Sample", 8.0, {120.0}), Form::loop, 0.9f, LabelSource::tempo_fit,
       {"grid fit >= 4 beats at a real tempo"}, 120.0},
      {"3.0 s at 40: 2 beats", input("Sample", 3.0, {40.0}), Form::loop, 0.7f, LabelSource::tempo_fit,
       {"grid fit at 1-2 beats: weaker evidence"}, 40.0},
      {"tempos all <= 0: no sweep", input("Sample", 2.2, {0.0, -120.0}), Form::unknown, 0.3f, LabelSource::duration,
       {"no rule matched confidently"}, 0},
      {"silent with Type|One Shot", input("Sample", 2.2, {}, {"Drums|Kick", "Type|One Shot"}, true), Form::one_shot,
       0.95f, LabelSource::live_ckey, {"live_ckey: Type|One Shot or Type|Loop"}, 0},
      {"Type|Loop over a grid fit", input("Sample", 1.0, {120.0}, {"Type|Loop|Extra"}), Form::loop, 0.95f,
       LabelSource::live_ckey, {"live_ckey: Type|One Shot or Type|Loop"}, 120.0},
      {"keywords that decide nothing", input("Sample", 0.5, {}, {"Type", "Types|Loop", "type|Loop", "Type|loop"}),
       Form::one_shot, 0.9f, LabelSource::duration, {"short duration, no grid fit"}, 0},
      {"silent", input("Sample", 2.2, {}, {}, true), Form::unknown, 0.9f, LabelSource::duration,
       {"dead_file: below the silence/length floor"}, 0},
      {"25 s with a loop word", input("Loop", 25.0), Form::phrase, 0.75f, LabelSource::duration,
       {"long duration, no grid fit"}, 0},
      {"20 s with a loop word", input("Loop", 20.0, {121.0}), Form::loop, 0.6f, LabelSource::filename,
       {"filename loop word, no grid fit"}, 0},
      {"30 ms", input("Loop", 0.03), Form::unknown, 0.9f, LabelSource::duration,
       {"dead_file: below the silence/length floor"}, 0},
      {"1.5 s, nothing", input("Sample", 1.5), Form::unknown, 0.3f, LabelSource::duration,
       {"no rule matched confidently"}, 0},
  };
  for (const auto& c : cases) {
    const auto r = gate::form_with_grid(c.in, 0.015f);
    EXPECT_EQ(r.form.value, c.form) << c.what;
    EXPECT_EQ(r.form.confidence, c.confidence) << c.what;
    EXPECT_EQ(r.form.source, c.source) << c.what;
    EXPECT_EQ(r.form.reasons, c.reasons) << c.what;
    EXPECT_EQ(r.grid ? r.grid->bpm : 0.0, c.grid_bpm) << c.what;
  }
}

TEST(NameRules, TopTwo) {
  EXPECT_FALSE(baseline::top_two({}));
  const auto one = baseline::top_two({{"drums", {0.5f, false, false}}});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->best, "drums");
  EXPECT_FALSE(one->runner_up);
  // Equal scores keep slug byte order.
  const auto tie = baseline::top_two({{"fx", {0.6f}}, {"bass", {0.6f}}, {"drums", {0.2f}}, {"Zed", {0.6f}}});
  ASSERT_TRUE(tie);
  EXPECT_EQ(tie->best, "Zed");
  EXPECT_EQ(tie->runner_up->first, "bass");
  EXPECT_EQ(tie->runner_up->second, 0.6f);
}

tokens::Hit hit(std::string_view word, std::string_view target, float weight) {
  for (const auto& e : tokens::kVocabulary)
    if (e.word == word && e.target == target) return {e, weight};
  ADD_FAILURE() << "no entry " << word;
  return {};
}

TEST(NameRules, Votes) {
  // Empty: nothing but the gate's form.
  {
    const auto r = baseline::classify(input("", 0.0));
    EXPECT_FALSE(r.family);
    EXPECT_FALSE(r.sample_type);
    EXPECT_TRUE(r.tags.empty());
    EXPECT_EQ(r.family_lead, 0.0f);
    EXPECT_EQ(r.form.value, Form::unknown);
    EXPECT_EQ(r.form.reasons, std::vector<std::string>{"dead_file: below the silence/length floor"});
  }
  // A type named only by a folder still decides type and family; they agree.
  {
    const auto r = baseline::classify(input("Foo", 2.2, {}, {}, false, {"Kicks"}));
    ASSERT_TRUE(r.family && r.sample_type);
    EXPECT_EQ(r.family->value, Family::drums);
    EXPECT_EQ(r.family->confidence, 0.95f * 0.8f);
    EXPECT_TRUE(r.family->reasons.empty());
    EXPECT_EQ(r.sample_type->value, "kick");
    EXPECT_EQ(r.sample_type->source, LabelSource::filename);
    EXPECT_EQ(r.family_lead, 0.95f * 0.8f);
    EXPECT_EQ(r.form.value, Form::loop);
    EXPECT_EQ(r.grid->bpm, 109.0);
  }
  // A folder-only family yields to a type of another family named in the file name.
  {
    const auto r = baseline::classify(input("Pad", 3.0, {}, {}, false, {"Drum", "Drums Perc"}));
    ASSERT_TRUE(r.family && r.sample_type);
    EXPECT_EQ(r.sample_type->value, "pad");
    EXPECT_EQ(r.sample_type->reasons,
              std::vector<std::string>{"the folder's family vote yielded to a type named in the file name"});
    EXPECT_EQ(r.family->value, Family::melodic);
    EXPECT_EQ(r.family->confidence, 0.7f);
    EXPECT_EQ(r.family->reasons, (std::vector<std::string>{
                                     "the folder's family vote yielded to a type named in the file name",
                                     "family adopted from the answered type's taxonomy leaf"}));
    EXPECT_FLOAT_EQ(r.family_lead, (0.65f + 0.7f) - (0.9f * 0.8f * 2 + 0.85f * 0.8f));
  }
  // Drums 0.95 against bass 0.9: too close for the vote; the type brings drums
  // and the note names the runner-up.
  {
    auto in = input("", 2.0);
    in.tokens.hits = {hit("kick", "kick", 0.95f), hit("bass", "bass", 0.9f)};
    const auto r = baseline::classify(in);
    ASSERT_TRUE(r.family && r.sample_type);
    EXPECT_EQ(r.sample_type->value, "kick");
    EXPECT_EQ(r.family->value, Family::drums);
    EXPECT_EQ(r.family->reasons, (std::vector<std::string>{
                                     "family adopted from the answered type's taxonomy leaf",
                                     "the family vote was too close to call, with Bass the other contender"}));
    EXPECT_FLOAT_EQ(r.family_lead, 0.05f);
  }
  // Too close, the best family not the adopted one: the note names the best.
  {
    auto in = input("", 2.0);
    in.tokens.hits = {hit("drum", "drums", 1.0f), hit("fx", "fx", 0.95f), hit("pad", "pad", 0.7f)};
    const auto r = baseline::classify(in);
    ASSERT_TRUE(r.family);
    EXPECT_EQ(r.family->value, Family::melodic);
    EXPECT_EQ(r.family->reasons.back(), "the family vote was too close to call, with Drums the other contender");
    EXPECT_FLOAT_EQ(r.family_lead, 0.7f - 1.0f);
  }
  // A Live type keyword: 3.0 to the type and its family.
  {
    const auto r = baseline::classify(input("Snare", 0.5, {}, {"Drums|Kick|Acoustic"}));
    ASSERT_TRUE(r.family && r.sample_type);
    EXPECT_EQ(r.sample_type->value, "kick");
    EXPECT_EQ(r.sample_type->confidence, 1.0f);
    EXPECT_EQ(r.sample_type->source, LabelSource::live_ckey);
    EXPECT_EQ(r.family->value, Family::drums);
    EXPECT_EQ(r.family->confidence, 1.0f);
    EXPECT_EQ(r.family->source, LabelSource::live_ckey);
    EXPECT_FLOAT_EQ(r.family_lead, 3.0f + 0.95f);
  }
  // A named family of another family than the type: the type is dropped.
  {
    const auto r = baseline::classify(input("Kick", 0.5, {}, {"Vocals"}));
    ASSERT_TRUE(r.family);
    EXPECT_FALSE(r.sample_type);
    EXPECT_EQ(r.family->value, Family::vocal);
    EXPECT_EQ(r.family->reasons,
              std::vector<std::string>{"type dropped: its taxonomy family is not the winning family"});
  }
  // Tied families: the tie goes to "bass" but decides nothing.
  {
    auto in = input("", 2.0);
    in.tokens.hits = {hit("drum", "drums", 0.6f), hit("bass", "bass", 0.6f)};
    EXPECT_FALSE(baseline::classify(in).family);
  }
  // A type slug outside the table, with no family: both none.
  {
    auto in = input("", 2.0);
    in.tokens.hits = {{tokens::VocabEntry{"thing", "no_such_type", 0.9f, tokens::HintKind::type}, 0.9f}};
    const auto r = baseline::classify(in);
    EXPECT_FALSE(r.family);
    EXPECT_FALSE(r.sample_type);
  }
  // Tags: the larger weight, no margin test, below the minimum dropped.
  {
    const auto r = baseline::classify(input("808 Bass", 2.0));
    ASSERT_EQ(r.tags.size(), 1u);
    EXPECT_EQ(r.tags[0].value, "808");
    EXPECT_EQ(r.tags[0].confidence, 0.95f);
    EXPECT_EQ(r.tags[0].source, LabelSource::filename);
    ASSERT_TRUE(r.sample_type);
    EXPECT_EQ(r.sample_type->value, "eight_oh_eight");
    EXPECT_EQ(r.sample_type->confidence, 1.0f);  // 0.9 + 0.9, clamped
    const auto low = baseline::classify_with_thresholds(input("808", 2.0), 0.96f, 0.1f);
    EXPECT_TRUE(low.tags.empty());
  }
}

// Open hats as producers write them, beside the closed and plain ones that
// must stay closed and the words that must not make a hat at all.
TEST(NameRules, AHatTheNameSaysIsOpenIsAnOpenHat) {
  struct Case {
    const char* name;
    std::vector<std::string> folders;
    const char* type;  // "-": no type
  };
  const Case cases[] = {
      {"Hihat Open Trad.wav", {}, "hi_hat_open"},
      {"Hihat Acoustic Sizzle Open.wav", {}, "hi_hat_open"},
      {"HiHat-808-Open.wav", {}, "hi_hat_open"},
      {"pcp_openhihat03.wav", {}, "hi_hat_open"},
      {"Open Hi Hat 2.wav", {}, "hi_hat_open"},
      {"Open HH.wav", {}, "hi_hat_open"},
      {"HH Open 04.wav", {}, "hi_hat_open"},
      {"HH_open.wav", {}, "hi_hat_open"},
      {"Hat (Open).wav", {}, "hi_hat_open"},
      {"open-hat.wav", {}, "hi_hat_open"},
      {"OpenHat.wav", {}, "hi_hat_open"},
      {"OpenHiHat_05.wav", {}, "hi_hat_open"},
      {"Hi-Hat Open.wav", {}, "hi_hat_open"},
      {"HATS OPEN 2.wav", {}, "hi_hat_open"},
      {"hhopen.wav", {}, "hi_hat_open"},
      {"hatsopen_01.wav", {}, "hi_hat_open"},
      {"openhihats", {}, "hi_hat_open"},
      {"OHat.wav", {}, "hi_hat_open"},
      // A half-open hat rings: of the two hats it is the open one.
      {"Half Open Hat.wav", {}, "hi_hat_open"},
      // The name decides over its folders; without a word of its own, the
      // nearest folder that names an open hat does.
      {"Open Hat 3.wav", {"Drums", "Closed Hats"}, "hi_hat_open"},
      {"Open 01.wav", {"Hats"}, "hi_hat_open"},
      {"Hat 01.wav", {"Drums", "Open Hats"}, "hi_hat_open"},
      {"Hat 01.wav", {"Open Hats", "Closed Hats"}, "hi_hat_closed"},
      {"Closed Hat 01.wav", {"Open Hats"}, "hi_hat_closed"},
      {"Hat 01.wav", {"Wide Open Drums", "Hats"}, "hi_hat_closed"},
      {"Closed Hat.wav", {}, "hi_hat_closed"},
      {"Hihat Closed.wav", {}, "hi_hat_closed"},
      {"HatClosed Open.wav", {}, "hi_hat_closed"},
      {"Closed Hat Open Room.wav", {}, "hi_hat_closed"},
      {"Hi Hat.wav", {}, "hi_hat_closed"},
      {"HiHat 808.wav", {}, "hi_hat_closed"},
      {"hh_03.wav", {}, "hi_hat_closed"},
      {"Hats Opener.wav", {}, "hi_hat_closed"},
      {"Hat Opened.wav", {}, "hi_hat_closed"},
      // "open" names no hat by itself.
      {"Door Open.wav", {}, "-"},
      {"Open.wav", {"Foley"}, "field_recording"},
      {"Bottle Opener.wav", {}, "-"},
  };
  for (const auto& c : cases) {
    const auto r = baseline::classify(input(c.name, 0.4, {}, {}, false, c.folders));
    EXPECT_EQ(r.sample_type ? r.sample_type->value : "-", c.type) << c.name;
    if (std::string_view(c.type).starts_with("hi_hat")) {
      ASSERT_TRUE(r.family) << c.name;
      EXPECT_EQ(r.family->value, Family::drums) << c.name;
    }
  }
  // An open hat is as sure as the closed hat the same words would name.
  const auto open = baseline::classify(input("Hihat Open", 0.4));
  const auto closed = baseline::classify(input("Hihat", 0.4));
  ASSERT_TRUE(open.sample_type && closed.sample_type);
  EXPECT_EQ(open.sample_type->confidence, closed.sample_type->confidence);
  EXPECT_EQ(open.sample_type->source, LabelSource::filename);
}

// Hats filed as producers file them, "Hats/Open/…" and "Hats/Closed/…": a
// folder that says only how the hat is played speaks for the hat folder it
// sits in, or the hat folder it holds. Read through the folders a sample's
// path gives.
TEST(NameRules, AHatFiledInAnOpenFolderIsAnOpenHat) {
  struct Case {
    const char* path;
    const char* type;  // "-": no type
  };
  const Case cases[] = {
      {"/s/Drums/Hats/Open/Hat 03.wav", "hi_hat_open"},
      {"/s/Drums/Hi Hats/Open/01.wav", "hi_hat_open"},
      {"/s/Kit/HiHat/Open/Tight Sizzle.wav", "hi_hat_open"},
      {"/s/Hats/Open Hats/Hat 1.wav", "hi_hat_open"},
      {"/s/Hats/OpenHH/Hat 1.wav", "hi_hat_open"},
      {"/s/Hats/OPEN/Hat 1.wav", "hi_hat_open"},
      {"/s/Hats/open_hats/Hat 1.wav", "hi_hat_open"},
      {"/s/Hats/Open-Hats/Hat 1.wav", "hi_hat_open"},
      {"/s/Hats/Open 2/Hat 1.wav", "hi_hat_open"},
      {"/s/Hats/Half Open/Hat 1.wav", "hi_hat_open"},
      {"/s/Open/Hats/Hat 01.wav", "hi_hat_open"},
      {"/s/OPEN/HiHats/01.wav", "hi_hat_open"},
      // The folder beside the hat folder speaks for what it holds.
      {"/s/Hats/Open/Extra/Hat 1.wav", "hi_hat_open"},
      {"/s/Open/Hats/Extra/Hat 1.wav", "hi_hat_open"},
      // Only a folder directly beside the hat folder.
      {"/s/Hats/Extra/Open/Hat 1.wav", "hi_hat_closed"},
      {"/s/Open/Drums/Hats/Hat 1.wav", "hi_hat_closed"},
      {"/s/Drums/Open/Hat 1.wav", "hi_hat_closed"},
      // A pack's name that says "open" among other words says nothing of its hats.
      {"/s/Wide Open Drums/Hats/Hat 02.wav", "hi_hat_closed"},
      {"/s/Hats/Open Air/Hat 1.wav", "hi_hat_closed"},
      // The name's own words come first, then the nearest folder.
      {"/s/Hats/Open/Hat Closed 2.wav", "hi_hat_closed"},
      {"/s/Hats/Open/Closed 2.wav", "hi_hat_closed"},
      {"/s/Hats/Closed/Open Hat 2.wav", "hi_hat_open"},
      {"/s/Hats/Closed/Hat Open.wav", "hi_hat_open"},
      {"/s/Hats/Closed/Hat 1.wav", "hi_hat_closed"},
      {"/s/Open/Hats/Closed/Hat 1.wav", "hi_hat_closed"},
      {"/s/Closed/Hats/Open/Hat 1.wav", "hi_hat_open"},
      {"/s/Open Hats/Closed/Hat 1.wav", "hi_hat_closed"},
      // What is no plain hat stays what it is.
      {"/s/Hats/Open/Crash 01.wav", "cymbal_crash"},
      {"/s/Hats/Open/Ride Bell.wav", "ride"},
      {"/s/Hats/Open/Shaker 3.wav", "shaker_tambourine"},
      {"/s/Drums/Open/Kick 1.wav", "kick"},
  };
  for (const auto& c : cases) {
    const std::filesystem::path path(c.path);
    const auto in = input(path.filename().c_str(), 0.4, {}, {}, false, tokens::folder_segments(path));
    const auto r = baseline::classify(in);
    EXPECT_EQ(r.sample_type ? r.sample_type->value : "-", c.type) << c.path;
  }
  // The hat filed open is as sure as the one filed plainly.
  const auto filed_open = baseline::classify(input("Hat 03.wav", 0.4, {}, {}, false, {"Drums", "Hats", "Open"}));
  const auto filed = baseline::classify(input("Hat 03.wav", 0.4, {}, {}, false, {"Drums", "Hats"}));
  ASSERT_TRUE(filed_open.sample_type && filed.sample_type);
  EXPECT_EQ(filed_open.sample_type->confidence, filed.sample_type->confidence);
}

TEST(NameRules, Reconcile) {
  using baseline::FamilyVerdict;
  using baseline::SlugVerdict;
  const SlugVerdict kick{"kick", 0.8f, {"r"}, LabelSource::live_ckey};
  const FamilyVerdict drums{Family::drums, 0.6f, {}, LabelSource::filename};
  const FamilyVerdict bass{Family::bass, 0.6f, {}, LabelSource::dsp};

  auto [f1, t1] = baseline::reconcile(std::nullopt, std::nullopt);
  EXPECT_FALSE(f1 || t1);
  auto [f2, t2] = baseline::reconcile(std::nullopt, kick);
  EXPECT_EQ(f2, (FamilyVerdict{Family::drums, 0.8f, {"r", std::string(baseline::kAdoptedReason)}, LabelSource::live_ckey}));
  EXPECT_EQ(t2, kick);
  auto [f3, t3] = baseline::reconcile(drums, std::nullopt);
  EXPECT_EQ(f3, drums);
  EXPECT_FALSE(t3);
  auto [f4, t4] = baseline::reconcile(drums, kick);
  EXPECT_EQ(f4, drums);
  EXPECT_EQ(t4, kick);
  auto [f5, t5] = baseline::reconcile(bass, kick);
  EXPECT_EQ(f5->reasons, std::vector<std::string>{std::string(baseline::kTypeDroppedReason)});
  EXPECT_FALSE(t5);
  auto [f6, t6] = baseline::reconcile(drums, SlugVerdict{"Kick", 0.8f, {}, LabelSource::filename});
  EXPECT_EQ(f6->reasons, std::vector<std::string>{std::string(baseline::kTypeDroppedReason)});
  EXPECT_FALSE(t6);
  EXPECT_EQ(baseline::too_close_reason(Family::fx), "the family vote was too close to call, with FX the other contender");
}

}  // namespace

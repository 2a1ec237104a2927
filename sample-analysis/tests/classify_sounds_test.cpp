#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "sample_analysis/classify.hpp"
#include "sample_analysis/classify/reading.hpp"

namespace {

namespace classify = sample_analysis::classify;
namespace dsp = sample_analysis::dsp;
using sample_analysis::taxonomy::Family;
using sample_analysis::taxonomy::Form;

const std::filesystem::path kSounds = std::filesystem::path(QUORVELLE_TEST_DATA) / "sounds";

// Short renders of the soundfont the table was trained on, made by the
// training script's fixtures step with a seed of their own: one for every
// class the classifier can accept. Each must get its verdict through the
// whole path, decode to verdict; a table without fitted values fails them.
TEST(ClassifySounds, EveryAcceptedClassFromDecodeToVerdict) {
  // No verdict is part of the answer: the models stay silent where unsure.
  struct Case {
    const char *file;
    std::optional<Form> form;
    std::optional<Family> family;
  };
  const Case cases[] = {
      {"hat_one_shot.wav", Form::one_shot, Family::drums},
      {"piano_one_shot.wav", Form::one_shot, Family::melodic},
      {"drum_loop.wav", Form::loop, Family::drums},
      {"bass_loop.wav", std::nullopt, Family::bass},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const auto reading = classify::read_file(kSounds / c.file);
    ASSERT_TRUE(reading) << reading.error().message();
    EXPECT_EQ(reading->form ? std::optional(reading->form->value) : std::nullopt, c.form);
    EXPECT_EQ(reading->family ? std::optional(reading->family->value) : std::nullopt, c.family);
    if (reading->form) EXPECT_GE(reading->form->confidence, 0.7f);
    if (reading->family) EXPECT_GE(reading->family->confidence, 0.7f);
  }
}

// The program's reading is the label refresh's: the same verdicts and
// probabilities from the same stored bytes.
TEST(ClassifySounds, ReadingIsTheStoredBytesVerdict) {
  const auto reading = classify::read_file(kSounds / "bass_loop.wav");
  ASSERT_TRUE(reading) << reading.error().message();
  const auto raw = classify::restored(reading->stored);
  EXPECT_EQ(reading->form, classify::form(raw));
  EXPECT_EQ(reading->family, classify::family(raw));
  const auto &family = classify::family_model();
  EXPECT_EQ(reading->family_probabilities,
            classify::probabilities_at(raw, dsp::kMeans, dsp::kScales, family.rows, 7, family.temperature));
  ASSERT_EQ(reading->form_probabilities.size(), 4u);

  // The bytes are what a later refresh reads back: a second reading of
  // them alone gives the same answer.
  const auto again = classify::reading_of(reading->stored);
  EXPECT_EQ(again.form, reading->form);
  EXPECT_EQ(again.family, reading->family);
}

TEST(ClassifySounds, FileThatDoesNotDecode) {
  const auto reading = classify::read_file(kSounds / "no_such_file.wav");
  ASSERT_FALSE(reading);
  EXPECT_EQ(reading.error().kind, sample_analysis::decode::DecodeError::Kind::Open);
}

}  // namespace

/*
 * Checks what a bounce and a project say about each other before any weighing: the strength and
 * sign of each signal and the details kept for its reason. Many tests fill in only the facts one
 * signal reads, run the whole computation and pick that kind out of the result. Name, folder,
 * track and place signals are also called directly, since these functions return a signal even at
 * strength 0, which the full run leaves out. The last two tests cover backup stamps and the list
 * of save moments that feeds the save and session signals.
 */
#include "library/bounce_match/signals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "library/bounce_match/index.hpp"

namespace {

using namespace library::bounce_match;
using index::FilePlace;
using index::PairFacts;
using names::NameTokens;
using Strings = std::vector<std::string>;

NameTokens tokens(Strings words, std::optional<float> bpm = std::nullopt) { return {std::move(words), bpm}; }

// An empty result means the signal was left out, which is how a strength of 0 shows in the
// computed list.
std::optional<Signal> find(const std::vector<Signal>& signals, SignalKind kind) {
  for (const auto& s : signals)
    if (s.kind == kind) return s;
  return std::nullopt;
}

// The defaults stand for a pair about which nothing is known, so a test states only the facts it
// is about.
std::vector<Signal> run(const BounceFacts& b, const ProjectFacts& p, const PairFacts& pair = {},
                        bool live_closed = false, const names::Idf& idf = {}) {
  return signals::compute(b, p, pair, live_closed, idf);
}

TEST(BounceMatchSignals, SaveNearAndSession) {
  struct Case {
    std::vector<std::int64_t> saves;
    std::int64_t at;
    std::optional<double> near;  // save_near's f
    std::int64_t minutes = 0;
    bool before = false;
    bool session = false;
  };
  // The distance between -big and big is twice what a signed 64-bit number holds, so the gap
  // between two saves cannot simply be subtracted.
  constexpr auto big = std::numeric_limits<std::int64_t>::max();
  // A save counts 1.0 up to 300 s away, 0.7 up to 1,800 s and 0.35 up to 10,800 s. Two or more
  // saves with gaps of at most 10,800 s form a run, and a bounce inside it gives a session of 0.6.
  // The stronger signal stands alone: with saves at 0 and 4,000 a bounce at 2,000 would get 0.35,
  // so the session replaces it, whereas at 50 between 0 and 100 the save keeps its 1.0. Minutes
  // are rounded to the nearest, so 1,900 s reads 32.
  const Case cases[] = {
      {{}, 0, std::nullopt},                        // no saves: neither
      {{0, 100}, 50, 1.0, 1, true},                 // halfway: the earlier save
      {{1000}, 1000, 1.0, 0, false},                // a save at the moment is not before
      {{0}, -500, 0.7, 8, false},                   // saved after the bounce
      {{0}, 300, 1.0, 5, true},
      {{0}, 301, 0.7, 5, true},
      {{0}, 1800, 0.7, 30, true},
      {{0}, 1801, 0.35, 30, true},
      {{0}, 10800, 0.35, 180, true},
      {{0}, 10801, std::nullopt},                   // one save far away never makes a session
      {{0, 4000}, 2000, std::nullopt, 0, false, true},
      {{0, 10801}, 5400, 0.35, 90, true},           // the gap splits the run
      {{0, 10800, 12000}, 5400, std::nullopt, 0, false, true},
      {{0, 2000}, 3900, 0.35, 32, true, false},     // past the run's end and its slack
      {{-big, big}, 0, std::nullopt},               // no overflow at the ends
  };
  for (const auto& c : cases) {
    BounceFacts b;
    b.at = c.at;
    ProjectFacts p;
    p.save_moments.moments = c.saves;
    const auto out = run(b, p);
    const auto near = find(out, SignalKind::save_near);
    const auto session = find(out, SignalKind::session);
    SCOPED_TRACE(c.at);
    // No row expects both signals, as they rest on the same saves and would count them twice.
    ASSERT_EQ(near != std::nullopt, c.near.has_value());
    if (near) {
      EXPECT_EQ(near->f, *c.near);
      EXPECT_EQ(near->args.minutes, c.minutes);
      EXPECT_EQ(near->args.before, c.before);
    }
    ASSERT_EQ(session != std::nullopt, c.session);
    if (session) {
      EXPECT_EQ(session->f, 0.6);
      // A session carries no details, not even the minutes to the nearest save.
      EXPECT_EQ(session->args, ReasonArgs{});
    }
  }
}

TEST(BounceMatchSignals, CreationAfterTheBounce) {
  struct Case {
    std::optional<std::int64_t> created;
    std::optional<double> soon;
    std::int64_t hours = 0;
    bool after = false;
  };
  // The bounce keeps its default moment, which the rows take as 0, so each creation date reads as
  // seconds after it. Up to a day gives 1.0 and up to a week 0.5; one second past the week turns
  // into counter-evidence.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {-1, std::nullopt},
      {0, 1.0, 0},
      {86'400, 1.0, 24},
      {86'401, 0.5, 24},
      {604'800, 0.5, 168},
      {604'801, std::nullopt, 0, true},
      {std::numeric_limits<std::int64_t>::max(), std::nullopt, 0, true},
  };
  for (const auto& c : cases) {
    BounceFacts b;
    ProjectFacts p;
    p.creation_date = c.created;
    const auto out = run(b, p);
    const auto soon = find(out, SignalKind::created_soon_after);
    const auto after = find(out, SignalKind::created_after);
    SCOPED_TRACE(c.created.value_or(-999));
    ASSERT_EQ(soon != std::nullopt, c.soon.has_value());
    if (soon) {
      EXPECT_EQ(soon->f, *c.soon);
      EXPECT_EQ(soon->args.hours, c.hours);
    }
    ASSERT_EQ(after != std::nullopt, c.after);
    if (after) {
      EXPECT_EQ(after->f, -1.0);
      EXPECT_EQ(after->args, ReasonArgs{});
    }
  }
  // The bounce's own moment counts: a project made before it says nothing.
  BounceFacts b;
  // The span between these two does not fit in a signed 64-bit number. It must still read as more
  // than a week, where a wrapped difference would look like a project made before the bounce.
  b.at = std::numeric_limits<std::int64_t>::min();
  ProjectFacts p;
  p.creation_date = std::numeric_limits<std::int64_t>::max();
  EXPECT_NE(find(run(b, p), SignalKind::created_after), std::nullopt);
}

TEST(BounceMatchSignals, DurationAgainstProjectLength) {
  struct Case {
    std::optional<double> bounce;
    std::optional<double> length;
    double f;  // 0: absent
  };
  // Close means within 2 % of the length but at least 4 s, and near means within 10 %. A bounce of
  // 65 s against 60 s is 5 s off: outside the floor of 4 s, inside the 6 s that are 10 %, so 0.4.
  // Only a bounce more than 30 s longer speaks against the project; a shorter one may just be a
  // part of it. A length of 0 counts as unknown.
  const Case cases[] = {
      {91, 60, -1.0},   // 31 s longer
      {90, 60, 0.0},    // 30 s longer: not yet counter-evidence
      {40, 60, 0.0},    // 20 s shorter
      {64, 60, 1.0},    // within the 4 s floor
      {65, 60, 0.4},    // within 10 %
      {200, 190, 0.4},  // 2 % of 190 is below the floor; 10 % is 19 s
      {1000, 990, 1.0}, // 2 % of 990 s
      {60, 0, 0.0},
      {60, std::nullopt, 0.0},
      {std::nullopt, 60, 0.0},
  };
  for (const auto& c : cases) {
    BounceFacts b;
    b.duration = c.bounce;
    ProjectFacts p;
    p.length_seconds = c.length;
    const auto s = find(run(b, p), SignalKind::duration);
    SCOPED_TRACE(c.bounce.value_or(-1));
    // In this table 0 means that the signal must be missing, so there is nothing more to compare.
    if (c.f == 0.0) {
      EXPECT_EQ(s, std::nullopt);
      continue;
    }
    ASSERT_NE(s, std::nullopt);
    EXPECT_EQ(s->f, c.f);
    // The project length is kept only when it supports the match. Counter-evidence names no
    // length.
    EXPECT_EQ(s->args.length_seconds, c.f > 0 ? c.length : std::nullopt);
  }
}

TEST(BounceMatchSignals, WholeBarsAtTheProjectTempo) {
  struct Case {
    double duration;
    double tempo;
    std::optional<double> beats_per_bar;
    bool automated;
    std::optional<std::uint32_t> bars;
  };
  // Bars are duration times tempo over 60, divided by the beats in a bar: 8 s at 120 is 16 beats,
  // or 4 bars. A small miss is allowed, so 4.005 bars pass and 4.015 do not. Without a steady
  // tempo above 0 there is nothing to count, and a huge duration stops at the largest count
  // instead of overflowing.
  const Case cases[] = {
      {8.0, 120, std::nullopt, false, 4},    // four bars of 4/4
      {6.0, 120, std::nullopt, false, std::nullopt},  // three bars never count
      {6.0, 120, 3.0, false, 4},             // four bars of 3/4
      {6.0, 120, 0.0, false, std::nullopt},  // a zero time signature falls back to four beats
      {8.01, 120, std::nullopt, false, 4},   // 4.005 bars
      {8.03, 120, std::nullopt, false, std::nullopt},
      {8.0, 120, std::nullopt, true, std::nullopt},  // tempo automation
      {8.0, 0, std::nullopt, false, std::nullopt},
      {1e300, 120, std::nullopt, false, std::numeric_limits<std::uint32_t>::max()},
  };
  for (const auto& c : cases) {
    BounceFacts b;
    b.duration = c.duration;
    ProjectFacts p;
    p.tempo = c.tempo;
    p.beats_per_bar = c.beats_per_bar;
    p.tempo_automated = c.automated;
    const auto s = find(run(b, p), SignalKind::bars);
    SCOPED_TRACE(c.duration);
    ASSERT_EQ(s != std::nullopt, c.bars.has_value());
    if (s) {
      EXPECT_EQ(s->f, 1.0);
      EXPECT_EQ(s->args.count, c.bars);
      // The tempo quoted is the project's, the one the bars were counted with.
      EXPECT_EQ(s->args.bpm, c.tempo);
    }
  }
}

TEST(BounceMatchSignals, TempoInTheFileName) {
  struct Case {
    std::vector<NameTokens> sets;
    std::optional<double> tempo;
    double f;
  };
  // Half a beat per minute off still agrees, and 1.5 off contradicts. In the row of three sets the
  // first has no tempo, so 90 decides, and the fitting 120 after it is not looked at.
  const Case cases[] = {
      {{tokens({"a"}, 120.f)}, 120, 1.0},
      {{tokens({"a"}, 120.5f)}, 120, 1.0},
      {{tokens({"a"}, 121.5f)}, 120, -1.0},
      {{tokens({"a"}, 60.f)}, 120, 0.0},   // half tempo says nothing
      {{tokens({"a"}, 240.f)}, 120, 0.0},  // nor double
      {{tokens({"a"}), tokens({"b"}, 90.f), tokens({"c"}, 120.f)}, 120, -1.0},  // the first set with a tempo
      {{tokens({"a"}, 120.f)}, std::nullopt, 0.0},
      {{tokens({"a"})}, 120, 0.0},
  };
  for (const auto& c : cases) {
    BounceFacts b;
    b.name_sets = c.sets;
    ProjectFacts p;
    p.tempo = c.tempo;
    const auto s = find(run(b, p), SignalKind::bpm_token);
    if (c.f == 0.0) {
      EXPECT_EQ(s, std::nullopt);
      continue;
    }
    ASSERT_NE(s, std::nullopt);
    EXPECT_EQ(s->f, c.f);
    // Finds the set that should have spoken, the first with a tempo. The signal must quote that
    // number from the file name even when it contradicts the project.
    for (const auto& set : c.sets)
      if (set.bpm) {
        EXPECT_EQ(s->args.bpm, static_cast<double>(*set.bpm));
        break;
      }
  }
}

TEST(BounceMatchSignals, NameAndFolderNameCoverage) {
  const names::Idf idf;
  ProjectFacts p;
  p.tokens = tokens({"drive", "sunset"});

  BounceFacts b;
  b.name_sets = {tokens({"sunset"}), tokens({"drive"})};  // equal coverage: the later set speaks
  auto s = signals::name(b, p, idf);
  EXPECT_EQ(s.kind, SignalKind::name);
  EXPECT_GT(s.f, 0.0);
  EXPECT_LT(s.f, 1.0);
  EXPECT_EQ(s.args.words, Strings{"drive"});
  // Only part of the project name was found, so the names are not marked as the same.
  EXPECT_EQ(s.args.same, false);

  // Here the earlier set wins because it covers more; position decides only between equals.
  b.name_sets = {tokens({"drive", "sunset"}), tokens({"other"})};
  s = signals::name(b, p, idf);
  EXPECT_EQ(s.f, 1.0);
  EXPECT_EQ(s.args.words, (Strings{"drive", "sunset"}));
  EXPECT_EQ(s.args.same, true);

  b.name_sets = {tokens({"sunsets", "unrelated"})};  // one edit apart still counts
  s = signals::name(b, p, idf);
  EXPECT_GT(s.f, 0.0);
  // The word reported is the project's own spelling, not "sunsets" from the file. The unrelated
  // word beside it does not undo the match.
  EXPECT_EQ(s.args.words, Strings{"sunset"});

  b.name_sets = {tokens({"other"})};
  // Without any shared word the details stay empty too, including `same`.
  EXPECT_EQ(signals::name(b, p, idf), (Signal{SignalKind::name, 0.0, {}}));

  b.folder_sets = {tokens({"drive", "sunset"})};
  // The name sets still hold only "other", so a full score here shows that the folder sets are
  // read on their own.
  s = signals::folder_name(b, p, idf);
  EXPECT_EQ(s.kind, SignalKind::folder_name);
  EXPECT_EQ(s.f, 1.0);
  EXPECT_EQ(s.args.words, (Strings{"drive", "sunset"}));
  // Only the file name signal says whether the names are the same; here it stays unset even at
  // full coverage.
  EXPECT_EQ(s.args.same, std::nullopt);
  b.folder_sets.clear();
  EXPECT_EQ(signals::folder_name(b, p, idf).f, 0.0);
}

TEST(BounceMatchSignals, TracksNamedInOneFileName) {
  ProjectFacts p;
  // Each entry pairs the words of a track with a flag that marks a common name. The last has no
  // words at all and must not count as found, although nothing of it is missing.
  p.track_names = {
      {tokens({"bass"}), false},
      {tokens({"bass", "synth"}), false},  // its words sit in two different sets: no
      {tokens({"drums"}), true},           // common names say nothing
      {tokens({"lead", "synth"}), false},
      {tokens({}), false},
  };
  BounceFacts b;
  b.name_sets = {tokens({"bass", "drums", "lead"}), tokens({}), tokens({"lead", "synth"})};
  auto s = signals::tracks(b, p);
  EXPECT_EQ(s.kind, SignalKind::tracks);
  // "bass" is found in the first set and "lead synth" in the third. Three tracks would give full
  // strength, so two give 2/3.
  EXPECT_DOUBLE_EQ(s.f, 2.0 / 3.0);
  EXPECT_EQ(s.args.count, 2u);

  p.track_names.push_back({tokens({"pad"}), false});
  p.track_names.push_back({tokens({"vox"}), false});
  b.name_sets.push_back(tokens({"pad", "vox"}));
  s = signals::tracks(b, p);
  EXPECT_EQ(s.f, 1.0);  // held at 1 from three tracks on
  // The strength is capped but the count is not: all four tracks are reported.
  EXPECT_EQ(s.args.count, 4u);

  b.name_sets.clear();
  EXPECT_EQ(signals::tracks(b, p), (Signal{SignalKind::tracks, 0.0, {}}));
}

TEST(BounceMatchSignals, PlaceOfTheFiles) {
  struct Case {
    FilePlace place;
    double f;
    std::optional<std::string> arg;
  };
  // Inside and beside support the match and leave a word for the reason. Lying in another
  // project's folder counts against it, without a word. The last two places say nothing either
  // way.
  const Case cases[] = {
      {FilePlace::Inside, 1.0, "inside"},
      {FilePlace::Beside, 0.3, "beside"},
      {FilePlace::OtherProject, -1.0, std::nullopt},
      {FilePlace::ProjectSubfolder, 0.0, std::nullopt},
      {FilePlace::Elsewhere, 0.0, std::nullopt},
  };
  for (const auto& c : cases) {
    PairFacts pair;
    pair.file_place = c.place;
    const auto s = signals::place(pair);
    EXPECT_EQ(s.kind, SignalKind::place);
    EXPECT_EQ(s.f, c.f);
    EXPECT_EQ(s.args.place, c.arg);
    EXPECT_EQ(s.args.minutes, std::nullopt);
  }
}

TEST(BounceMatchSignals, ComputeGivesEveryApplyingKindInOrder) {
  // The facts are chosen so that twelve kinds apply at once: 8 s at 120 are 4 bars and also the
  // full project length, the save falls on the bounce itself, and the project is created 1,000 s
  // later. A single save gives no session, and without folder sets or track names those two
  // signals stay out.
  BounceFacts b;
  b.at = 1000;
  b.duration = 8.0;
  b.name_sets = {tokens({"night"}, 120.f)};
  b.live_layout = true;
  ProjectFacts p;
  p.tokens = tokens({"night"});
  p.tempo = 120;
  p.length_seconds = 8.0;
  p.creation_date = 2000;
  p.save_moments.moments = {1000};
  PairFacts pair;
  pair.same_audio = true;
  pair.open_in_log = true;
  pair.log_minutes = 0;  // open: no log_day
  pair.sample_use = true;
  pair.file_place = FilePlace::Inside;

  const auto out = run(b, p, pair, true);
  std::vector<SignalKind> kinds;
  for (const auto& s : out) {
    kinds.push_back(s.kind);
    // Signals of strength 0 are dropped from the list, so whoever reads it can take each entry as
    // evidence for or against.
    EXPECT_NE(s.f, 0.0);
  }
  const std::vector<SignalKind> expected = {
      SignalKind::identity, SignalKind::log_open, SignalKind::save_near,  SignalKind::created_soon_after,
      SignalKind::name,     SignalKind::place,    SignalKind::duration,   SignalKind::bars,
      SignalKind::bpm_token, SignalKind::used_as_sample, SignalKind::live_layout, SignalKind::live_closed};
  // Compared as a list, so the order is checked as well as the kinds.
  EXPECT_EQ(kinds, expected);
  EXPECT_EQ(find(out, SignalKind::used_as_sample)->f, -1.0);
  EXPECT_EQ(find(out, SignalKind::live_closed)->f, -1.0);

  // Clears all earlier facts of the pair. With only minutes left and the project not open in the
  // log, the weaker `log_day` appears, carrying those minutes.
  pair = {};
  pair.log_minutes = 42;
  const auto day = run(BounceFacts{}, ProjectFacts{}, pair);
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0].kind, SignalKind::log_day);
  EXPECT_EQ(day[0].args.minutes, 42);

  // Two empty sets of facts must not agree on what both lack, such as a missing name or duration.
  EXPECT_TRUE(run(BounceFacts{}, ProjectFacts{}).empty());
}

TEST(BounceMatchSignals, BackupStamps) {
  struct Case {
    const char* text;
    // Seconds since 1970 with the stamp read as if it were UTC; the shift from local time comes
    // later. Moments before 1970 are valid negatives, as the -1 below shows, so failure needs an
    // empty optional.
    std::optional<std::int64_t> moment;
  };
  // The date is split at its dashes into numbers that may carry a plus sign, while the time must
  // be exactly six digits. Ranges are checked piece by piece, not against the calendar: 31
  // February 2024 passes and runs on to 2 March.
  const Case cases[] = {
      {"2024-03-05 141530", 1'709'648'130},
      {"2024-3-5 141530", 1'709'648'130},
      {"+2024-+3-05 141530", 1'709'648'130},
      {"2024-03-05-extra 141530", 1'709'648'130},  // text after a third dash is ignored
      {"2024-03-05 141560", 1'709'648'160},        // a 60th second is accepted
      {"1970-01-01 000000", 0},
      {"1969-12-31 235959", -1},
      {"2024-02-31 000000", 1'709'337'600},        // no check against the month's length
      {"2024-03-05 14153", std::nullopt},          // five time digits
      {"2024-03-05 1415301", std::nullopt},
      {"2024-00-05 141530", std::nullopt},         // month 0
      {"2024-13-05 141530", std::nullopt},
      {"2024-03-00 141530", std::nullopt},
      {"2024-03-32 141530", std::nullopt},
      {"2024-03-05 241530", std::nullopt},
      {"2024-03-05 146030", std::nullopt},
      {"2024-03-05 141561", std::nullopt},
      {"2024-03-05 14 530", std::nullopt},
      {"2024-03-05 +41530", std::nullopt},
      {"2024-03-05 1415é", std::nullopt},          // six bytes, not six digits
      {"2024-03-05", std::nullopt},
      {"2024-03 141530", std::nullopt},            // a missing piece
      {"2024-03- 141530", std::nullopt},           // an empty piece
      {"2024-+-05 141530", std::nullopt},          // a lone sign
      {"-2024-03-05 141530", std::nullopt},        // the leading dash splits off an empty year
      {"2024-03-05x 141530", std::nullopt},
      {"+-2024-03-05 141530", std::nullopt},
      {"99999999999999999999-01-01 000000", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(signals::parse_stamp(c.text), c.moment) << c.text;
}

TEST(BounceMatchSignals, SaveMomentsFromSetFiles) {
  // An hour east of UTC until 1,709,600,000 (UTC), two hours after.
  const signals::LocalOffset offset = [](std::int64_t t) -> std::int64_t { return t < 1'709'600'000 ? 3600 : 7200; };
  // A file gives its moment either as a time in UTC or as a stamp in local time. The first stamp,
  // 1,709,648,130 local less 7,200 s, lands on the same moment as the last entry.
  const std::vector<signals::SetFileTimes> files = {
      {500, std::nullopt},
      {0, std::nullopt},                          // no time
      {-5, std::nullopt},
      {std::nullopt, "2024-03-05 141530"},        // local 1,709,648,130
      {500, "not a stamp"},                       // repeated moment
      {std::nullopt, "1970-01-01 010000"},
      {1'709'640'930, std::nullopt},              // the same moment as the stamp
  };
  const auto saves = signals::SaveMoments::from_set_files(files, offset);
  // Sorted and without repeats. A file time of 0 means none and is dropped, but the 0 here is
  // real: the stamp 01:00 local on 1 January 1970, less one hour.
  EXPECT_EQ(saves.moments, (std::vector<std::int64_t>{0, 500, 1'709'640'930}));

  // Around a change of offset the second look decides.
  const signals::LocalOffset edge = [](std::int64_t t) -> std::int64_t { return t < 1000 ? 0 : 3600; };
  // Taking local 1,800 as UTC gives an offset of 3,600 and a first guess of -1,800. The offset at
  // that guess is 0, so the second look settles on 1,800.
  const std::vector<signals::SetFileTimes> stamp = {{std::nullopt, "1970-01-01 003000"}};  // local 1,800
  EXPECT_EQ(signals::SaveMoments::from_set_files(stamp, edge).moments, std::vector<std::int64_t>{1800});
  EXPECT_TRUE(signals::SaveMoments::from_set_files({}, offset).empty());
}

}  // namespace

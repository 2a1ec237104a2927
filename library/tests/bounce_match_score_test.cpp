/*
 * Checks how signals turn into a score, how scored candidates turn into a link, a list of
 * suggestions or nothing, and how the members of an export session merge into one group. The model
 * multiplies each signal's strength by a weight; these points plus the bias give the logit, and
 * the logistic function turns that into the confidence `decide` compares with its limits.
 * Candidates are built either from real signals or with a confidence set by hand, and outcomes are
 * flattened to strings so that tables can compare them.
 */
#include "library/bounce_match/score.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace library::bounce_match;
using namespace library::bounce_match::score;
using names::NameTokens;

// Shared by the tests, which copy it before they change a weight.
const Model kDefault = Model::default_model();

Signal sig(SignalKind kind, double f) { return {kind, f, {}}; }

// Scores real signals, so confidence and reasons agree with each other, unlike in `at` below.
Candidate cand(std::string root, std::vector<Signal> signals) {
  return {std::move(root), score::score(signals, kDefault)};
}

// A candidate of a given confidence with one Names reason of 1.5 points, so it
// has one strong family.
Candidate at(std::string root, double confidence) {
  // The confidence is set, not worked out from the reason, and the logit keeps its default. Use
  // this only where the code under test reads confidence and reasons.
  Candidate c{std::move(root), {}};
  c.scored.confidence = confidence;
  c.scored.reasons = {{SignalKind::name, 0.5, 1.5, {}}};
  return c;
}

// A link becomes one entry with a "link:" prefix and suggestions become bare roots in their order.
// An outcome that is neither gives an empty list.
std::vector<std::string> roots(const Outcome& o) {
  std::vector<std::string> out;
  if (const auto* link = std::get_if<Link>(&o)) out.push_back("link:" + link->candidate.root);
  if (const auto* s = std::get_if<Suggest>(&o))
    for (const auto& c : s->candidates) out.push_back(c.root);
  return out;
}

TEST(BounceMatchScore, DefaultModelAndVersion) {
  // Pinned as a literal, so that a change to the default weights or to the hashing shows up here.
  EXPECT_EQ(kDefault.version_hash(), 5352351346785990124);
  EXPECT_EQ(kDefault.bias, -2.5);
  EXPECT_EQ(kDefault.weight(SignalKind::session), kDefault.weight(SignalKind::save_near));
  EXPECT_EQ(kDefault.weight(SignalKind::live_closed), 1.0);
  EXPECT_EQ(slot_of(SignalKind::created_soon_after), 4u);
  EXPECT_EQ(slot_of(SignalKind::live_closed), 15u);
  Model changed = kDefault;
  // The smallest step a double can take above 1.0 must already change the hash, so weights may not
  // be rounded before hashing. Slot 15 belongs to `live_closed`.
  changed.weights[15] = std::nextafter(1.0, 2.0);
  EXPECT_NE(changed.version_hash(), kDefault.version_hash());
  EXPECT_GE(changed.version_hash(), 0);
}

TEST(BounceMatchScore, ScoreWeighsSortsAndSums) {
  std::vector<Signal> signals = {
      sig(SignalKind::save_near, 0.35), sig(SignalKind::session, 0.6),   sig(SignalKind::name, 0.0),
      sig(SignalKind::place, -1.0),     sig(SignalKind::duration, 1.0), sig(SignalKind::live_layout, 1.0),
      sig(SignalKind::tracks, 1.25 / 2.0),
  };
  // Sets a count on the tracks signal, the last in the list, to see that it follows its signal
  // through the sorting.
  signals.back().args.count = 7u;
  const auto s = score::score(signals, kDefault);
  std::vector<SignalKind> order;
  for (const auto& r : s.reasons) order.push_back(r.signal);
  // |points|: place 2.5, session 1.8, tracks 1.25, save_near 1.05, duration 0.8, live_layout 0.3.
  EXPECT_EQ(order, (std::vector<SignalKind>{SignalKind::place, SignalKind::session, SignalKind::tracks,
                                            SignalKind::save_near, SignalKind::duration, SignalKind::live_layout}));
  // Reasons are sorted by size without regard to sign, so the negative place comes first. The name
  // signal of strength 0 leaves no reason at all.
  EXPECT_EQ(s.reasons[0].points, -2.5);
  EXPECT_EQ(s.reasons[1].points, 3.0 * 0.6);
  EXPECT_EQ(s.reasons[2].args.count, 7u);
  // The points add up to 2.7, which with the bias of -2.5 gives a logit of 0.2 and a confidence of
  // about 0.55.
  const double sum = 3.0 * 0.35 + 3.0 * 0.6 - 2.5 + 0.8 + 0.3 + 2.0 * 0.625;
  EXPECT_DOUBLE_EQ(s.logit, -2.5 + sum);
  EXPECT_DOUBLE_EQ(s.confidence, 1.0 / (1.0 + std::exp(-s.logit)));

  // Equal magnitudes: kind order.
  const auto tie = score::score(std::vector<Signal>{sig(SignalKind::tracks, 1.0), sig(SignalKind::used_as_sample, -1.0),
                                                    sig(SignalKind::folder_name, 1.0)},
                                kDefault);
  // Each of the three is worth 2 points. The negative one comes last because of its kind, not its
  // sign.
  EXPECT_EQ(tie.reasons[0].signal, SignalKind::folder_name);
  EXPECT_EQ(tie.reasons[1].signal, SignalKind::tracks);
  EXPECT_EQ(tie.reasons[2].signal, SignalKind::used_as_sample);

  const auto none = score::score({}, kDefault);
  EXPECT_TRUE(none.reasons.empty());
  // Without signals only the bias is left.
  EXPECT_EQ(none.logit, -2.5);

  // Session and save_near share a weight but stay apart as features.
  const auto f = s.features();
  EXPECT_EQ(f.at(SignalKind::session), 0.6);
  EXPECT_EQ(f.at(SignalKind::save_near), 0.35);
  EXPECT_FALSE(f.contains(SignalKind::name));
  const auto fam = s.family_points();
  // The strengths 0.35 and 0.6 add up under the shared weight of 3, giving 2.85 points for the
  // family.
  EXPECT_DOUBLE_EQ(fam.at(Family::Activity), 3.0 * 0.95);
  EXPECT_EQ(fam.at(Family::Place), -2.5);
  // A family without reasons is absent, not present with 0.
  EXPECT_FALSE(fam.contains(Family::Identity));
  EXPECT_EQ(s.strong_families(), 2);  // Activity and Names; Place is negative
}

TEST(BounceMatchScore, RescoreGivesBackTheSameScore) {
  const std::vector<Signal> signals = {sig(SignalKind::identity, 1), sig(SignalKind::log_day, 1),
                                       sig(SignalKind::name, 0.7312), sig(SignalKind::bpm_token, -1),
                                       sig(SignalKind::live_closed, -1)};
  const auto first = score::score(signals, kDefault);
  // Compared exactly, so the reasons must keep the unrounded strengths and the sum must be formed
  // the same way again.
  EXPECT_EQ(rescore(first.reasons, kDefault), first);
  Model other = kDefault;
  // Slot 0 is the weight of `identity`. Going from 6 to 9 at strength 1 raises the logit by 3.
  other.weights[0] = 9.0;
  const auto again = rescore(first.reasons, other);
  EXPECT_EQ(again.reasons[0].points, 9.0);
  EXPECT_DOUBLE_EQ(again.logit, first.logit + 3.0);
}

TEST(BounceMatchScore, DecisionCases) {
  const auto identity = cand("/p/a", {sig(SignalKind::identity, 1)});
  EXPECT_DOUBLE_EQ(identity.scored.logit, 3.5);
  EXPECT_NEAR(identity.scored.confidence, 0.9707, 5e-5);
  // 3 + 2 - 2.5 gives 2.5, a confidence above the 0.92 needed to link. All points come from one
  // family, though, which is what the table below relies on.
  const auto names_only = cand("/p/b", {sig(SignalKind::name, 1), sig(SignalKind::folder_name, 1)});
  EXPECT_DOUBLE_EQ(names_only.scored.logit, 2.5);
  EXPECT_NEAR(names_only.scored.confidence, 0.9241, 5e-5);
  EXPECT_EQ(names_only.scored.strong_families(), 1);
  const auto names_saved = cand("/p/b", {sig(SignalKind::name, 1), sig(SignalKind::folder_name, 1),
                                         sig(SignalKind::save_near, 1)});
  EXPECT_DOUBLE_EQ(names_saved.scored.logit, 5.5);
  // 6 + 3 + 3 - 2 - 2.5 leaves a logit of 7.5, far above the limit. Only the counter-evidence
  // itself can keep this one from linking.
  const auto used = cand("/p/c", {sig(SignalKind::identity, 1), sig(SignalKind::name, 1),
                                  sig(SignalKind::save_near, 1), sig(SignalKind::used_as_sample, -1)});
  const auto created_later = cand("/p/c", {sig(SignalKind::identity, 1), sig(SignalKind::log_open, 1),
                                           sig(SignalKind::created_after, -1)});
  // Weight and bias cancel out to a logit of 0, hence exactly 0.5, which is too low to lead a list
  // but enough to follow in one.
  const auto place_only = cand("/p/d", {sig(SignalKind::place, 1)});
  EXPECT_EQ(place_only.scored.confidence, 0.5);

  // High confidence on a reason of only 0.3 points: no strong family backs it, so it may be listed
  // but not lead.
  Candidate weak_top{"/p/top", {}};
  weak_top.scored.confidence = 0.8;
  weak_top.scored.reasons = {{SignalKind::live_layout, 1.0, 0.3, {}}};

  struct Case {
    const char* what;
    std::vector<Candidate> candidates;
    Roots rejected;
    bool allow_link;
    std::vector<std::string> expected;  // "link:root", the suggested roots, or nothing
  };
  // The limits on both sides: a link needs more than 0.92 and no runner-up at 0.6 or above, a lead
  // needs 0.55, and followers need 0.4. Identity links with a single strong family, while names
  // need a second one. Rejected roots drop out first, so the next candidate can lead. In the row
  // of five, 0.45 would qualify but comes fourth.
  const Case cases[] = {
      {"identity alone links", {identity}, {}, true, {"link:/p/a"}},
      {"not allowed to link", {identity}, {}, false, {"/p/a"}},
      {"runner-up at 0.6 suggests", {identity, at("/p/z", 0.6)}, {}, true, {"/p/a", "/p/z"}},
      {"runner-up below 0.6 links", {identity, at("/p/z", 0.5999)}, {}, true, {"link:/p/a"}},
      {"two above 0.92 never link", {identity, at("/p/z", 0.95)}, {}, true, {"/p/a", "/p/z"}},
      {"one strong family suggests", {names_only}, {}, true, {"/p/b"}},
      {"two strong families link", {names_saved}, {}, true, {"link:/p/b"}},
      {"used as a sample never links", {used}, {}, true, {"/p/c"}},
      {"created a week later never links", {created_later}, {}, true, {"/p/c"}},
      {"place alone is no match", {place_only}, {}, true, {}},
      {"rejected top", {identity, at("/p/z", 0.7)}, {"/p/a"}, true, {"/p/z"}},
      {"all rejected", {identity}, {"/p/a"}, true, {}},
      {"nothing", {}, {}, true, {}},
      {"at most three, none below 0.4",
       {at("/p/1", 0.8), at("/p/2", 0.7), at("/p/3", 0.39), at("/p/4", 0.5), at("/p/5", 0.45)},
       {},
       true,
       {"/p/1", "/p/2", "/p/4"}},
      {"below 0.4 never follows", {at("/p/1", 0.6), at("/p/2", 0.3999)}, {}, true, {"/p/1"}},
      {"no lead below 0.55", {at("/p/1", 0.5499), at("/p/2", 0.5)}, {}, true, {}},
      // The top has no standing; the lead is the next, and the top may follow it.
      {"weak top follows the lead", {place_only, at("/p/x", 0.6), weak_top}, {}, true, {"/p/x", "/p/top", "/p/d"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(roots(decide(c.candidates, c.rejected, c.allow_link)), c.expected) << c.what;
  }
}

TEST(BounceMatchScore, DecisionDoesNotDependOnInputOrder) {
  std::vector<Candidate> list = {at("/p/b", 0.7), at("/p/a", 0.7), at("/p/ab", 0.7), at("/p/c", 0.9)};
  // next_permutation reaches all 24 orders only when it starts from the sorted one, and it must
  // compare in the same way as this sort.
  std::sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) { return a.root < b.root; });
  // The three tied at 0.7 are ordered by root, where "/p/a" comes before its extension "/p/ab".
  // "/p/b" is then fourth and falls off the list.
  const std::vector<std::string> expected = {"/p/c", "/p/a", "/p/ab"};
  do {
    EXPECT_EQ(roots(decide(list, {}, true)), expected);
  } while (std::next_permutation(list.begin(), list.end(),
                                 [](const Candidate& a, const Candidate& b) { return a.root < b.root; }));
  // Equal confidences at the top: the root first by its bytes leads.
  const std::vector<Candidate> tied = {at("/p/b", 0.95), at("/p/a", 0.95)};
  // Neither links, since each is a runner-up far above 0.6 to the other.
  EXPECT_EQ(roots(decide(tied, {}, true)), (std::vector<std::string>{"/p/a", "/p/b"}));
}

TEST(BounceMatchScore, GroupOfAnExportSession) {
  auto member = [](std::int64_t at, std::optional<double> duration, std::vector<std::string> name,
                   std::vector<NameTokens> folders, bool live) {
    BounceFacts f;
    f.at = at;
    f.duration = duration;
    f.name_sets = {{std::move(name), std::nullopt}};
    f.folder_sets = std::move(folders);
    f.live_layout = live;
    return f;
  };
  const NameTokens song{{"song"}, std::nullopt};
  const NameTokens song_bpm{{"song"}, 120.f};
  // Deliberately not in order of time, so the earliest moment cannot be found by taking the first
  // member.
  const std::vector<BounceFacts> members = {
      member(500, std::nullopt, {"bass"}, {song}, false),
      member(300, 12.5, {"drums"}, {song, song_bpm}, false),
      member(400, 9.0, {"lead"}, {song}, true),
  };
  const auto g = Group::from_members(members);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->at, 300);
  // The longest known duration counts, and a member without one is skipped.
  EXPECT_EQ(g->duration, 12.5);
  EXPECT_EQ(g->members, 3u);
  // One live member is enough to mark the group.
  EXPECT_TRUE(g->live_layout);
  ASSERT_EQ(g->name_sets.size(), 3u);
  EXPECT_EQ(g->name_sets[1].words, std::vector<std::string>{"drums"});
  // Repeated folder sets are kept once, in the order first seen. The two that differ only in tempo
  // both stay.
  EXPECT_EQ(g->folder_sets, (std::vector<NameTokens>{song, song_bpm}));

  // When no member has a duration the group has none either, rather than 0.
  const auto none_timed = Group::from_members(std::vector<BounceFacts>{members[0], members[0]});
  ASSERT_TRUE(none_timed);
  EXPECT_EQ(none_timed->duration, std::nullopt);
  EXPECT_FALSE(none_timed->live_layout);

  // Sixty-four is the largest group. Equal name sets are all kept, one for each member, while the
  // folder sets shrink to the two distinct ones.
  const std::vector<BounceFacts> full(64, members[1]);
  const auto at64 = Group::from_members(full);
  ASSERT_TRUE(at64);
  EXPECT_EQ(at64->members, 64u);
  EXPECT_EQ(at64->name_sets.size(), 64u);
  EXPECT_EQ(at64->folder_sets.size(), 2u);
  // One member more gives no group, and neither does an empty list, so callers need a path for
  // matching without one.
  EXPECT_FALSE(Group::from_members(std::vector<BounceFacts>(65, members[1])));
  EXPECT_FALSE(Group::from_members({}));
}

}  // namespace

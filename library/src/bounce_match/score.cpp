/*
 * Weighs signals into a confidence and decides whether a bounce is linked to a project, gets
 * suggestions or has no match. score makes each signal a Reason worth weight times strength and
 * passes their sum plus the bias through the logistic function. Scored adds the points up by
 * family, and decide looks at those sums as well as the confidence, so a high number without
 * enough kinds of evidence does not link.
 */
#include "library/bounce_match/score.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace library::bounce_match {

// The switch has no default, so compilers can warn when a new kind lacks a case.
Family family_of(SignalKind kind) {
  switch (kind) {
    case SignalKind::identity:
      return Family::Identity;
    case SignalKind::log_open:
    case SignalKind::log_day:
    case SignalKind::save_near:
    case SignalKind::session:
    case SignalKind::created_soon_after:
      return Family::Activity;
    case SignalKind::created_after:
    case SignalKind::used_as_sample:
      return Family::Contrary;
    case SignalKind::name:
    case SignalKind::folder_name:
    case SignalKind::tracks:
      return Family::Names;
    case SignalKind::place:
      return Family::Place;
    case SignalKind::duration:
    case SignalKind::bars:
    case SignalKind::bpm_token:
      return Family::Musical;
    case SignalKind::live_layout:
    case SignalKind::live_closed:
      return Family::Render;
  }
  return Family::Render;
}

}  // namespace library::bounce_match

namespace library::bounce_match::score {
namespace {

bool strong(Family f) { return f == Family::Activity || f == Family::Names || f == Family::Place; }

double identity_points(const Scored& s) {
  const auto points = s.family_points();
  const auto it = points.find(Family::Identity);
  return it == points.end() ? 0.0 : it->second;
}

// Tests the raw strength, not the points, so a small or zero weight cannot hide contrary evidence
// from decide.
bool has_contrary(const Scored& s) {
  return std::any_of(s.reasons.begin(), s.reasons.end(), [](const Reason& r) {
    return (r.signal == SignalKind::created_after || r.signal == SignalKind::used_as_sample) && r.f < 0.0;
  });
}


}  // namespace

bool has_standing(const Scored& s) { return s.strong_families() >= 1 || identity_points(s) >= 1.0; }

// Kinds after save_near move down by one, so session (4) shares weight slot 3 with save_near (3).
// signals::compute emits at most one of the two.
std::size_t slot_of(SignalKind kind) {
  const auto n = static_cast<std::size_t>(kind);
  return n <= static_cast<std::size_t>(SignalKind::save_near) ? n : n - 1;
}

// FNV-1a over the bias and then the weights, low byte first, so byte order in memory does not
// matter. The last shift keeps the signed result non-negative.
std::int64_t Model::version_hash() const {
  std::uint64_t h = 14695981039346656037ull;
  auto add = [&h](double v) {
    auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) {
      h ^= bits & 0xffu;
      h *= 1099511628211ull;
      bits >>= 8;
    }
  };
  add(bias);
  for (double w : weights) add(w);
  return static_cast<std::int64_t>(h >> 1);
}

std::map<Family, double> Scored::family_points() const {
  std::map<Family, double> out;
  for (const auto& r : reasons) out[family_of(r.signal)] += r.points;
  return out;
}

// Points are summed within a family before the test: two name reasons of 0.6 make 1.2 and count as
// one strong family.
int Scored::strong_families() const {
  int n = 0;
  for (const auto& [family, points] : family_points())
    if (strong(family) && points >= 1.0) ++n;
  return n;
}

Features Scored::features() const {
  Features out;
  for (const auto& r : reasons) out[r.signal] += r.f;
  return out;
}

// A logit of 0 gives a confidence of 0.5, and 2 gives about 0.88. Zero strengths leave no reason
// behind.
Scored score(std::span<const Signal> signals, const Model& model) {
  Scored out;
  double sum = 0.0;
  for (const auto& s : signals) {
    if (s.f == 0.0) continue;
    Reason r{s.kind, s.f, model.weight(s.kind) * s.f, s.args};
    sum += r.points;
    out.reasons.push_back(std::move(r));
  }
  out.logit = model.bias + sum;
  out.confidence = 1.0 / (1.0 + std::exp(-out.logit));
  sort_reasons(out.reasons);
  return out;
}

// Stored points are ignored; strengths are weighed afresh with the given model.
Scored rescore(std::span<const Reason> reasons, const Model& model) {
  std::vector<Signal> signals;
  signals.reserve(reasons.size());
  for (const auto& r : reasons) signals.push_back({r.signal, r.f, r.args});
  return score(signals, model);
}

// The group takes its longest duration and earliest time. Name sets keep member order, which
// decides the BPM token that signals::compute finds first.
std::optional<BounceFacts> Group::from_members(std::span<const BounceFacts> members) {
  if (members.empty() || members.size() > pass::session_max) return std::nullopt;
  BounceFacts out;
  out.members = 0;
  out.at = members.front().at;
  for (const auto& m : members) {
    if (m.duration && (!out.duration || *m.duration > *out.duration)) out.duration = m.duration;
    out.name_sets.insert(out.name_sets.end(), m.name_sets.begin(), m.name_sets.end());
    for (const auto& f : m.folder_sets)
      if (std::find(out.folder_sets.begin(), out.folder_sets.end(), f) == out.folder_sets.end())
        out.folder_sets.push_back(f);
    out.at = std::min(out.at, m.at);
    out.members += m.members;
    out.live_layout = out.live_layout || m.live_layout;
  }
  return out;
}

Outcome decide(std::span<const Candidate> candidates, const Roots& rejected, bool allow_link) {
  std::vector<const Candidate*> ranked;
  for (const auto& c : candidates)
    if (!rejected.contains(c.root)) ranked.push_back(&c);
  if (ranked.empty()) return NoMatch{};
  sort_candidates(
      ranked, [](const Candidate* c) -> std::string_view { return c->root; },
      [](const Candidate* c) { return c->scored.confidence; });

  const Candidate& top = *ranked.front();
  const auto above_link = std::count_if(ranked.begin(), ranked.end(), [](const Candidate* c) {
    return c->scored.confidence >= link_confidence;
  });
  // The size test must come first, as a lone candidate has no ranked[1].
  const bool quiet_runner_up = ranked.size() < 2 || ranked[1]->scored.confidence < runner_up_limit;
  if (allow_link && top.scored.confidence >= link_confidence && above_link == 1 && quiet_runner_up &&
      (top.scored.strong_families() >= 2 || identity_points(top.scored) >= 1.0) && !has_contrary(top.scored))
    return Link{top};

  // The lead need not be the top candidate. One ranked higher but without standing is skipped
  // here, yet may still follow the lead in the list below.
  const auto lead = std::find_if(ranked.begin(), ranked.end(), [](const Candidate* c) {
    return c->scored.confidence >= lead_confidence && has_standing(c->scored);
  });
  if (lead == ranked.end()) return NoMatch{};
  Suggest out;
  out.candidates.push_back(**lead);
  for (const Candidate* c : ranked) {
    if (out.candidates.size() >= max_suggestions) break;
    if (c->root != (*lead)->root && c->scored.confidence >= follow_confidence) out.candidates.push_back(*c);
  }
  return out;
}

}  // namespace library::bounce_match::score

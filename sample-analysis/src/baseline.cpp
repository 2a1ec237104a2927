/*
 * Turns vocabulary hits and Live keywords into votes per slug, then reads a family, a type and
 * tags from the tallies. count_votes fills three maps, decided picks a winner from the family and
 * type maps, and reconcile makes the two winners agree. The order in classify_with_thresholds
 * matters: a family backed by folders alone must step aside before reconcile runs, since reconcile
 * otherwise favours the family. The family's lead is measured last, on the family finally chosen,
 * and arbitrate uses it to judge whether audio may overrule. The form comes from the gate and
 * takes no part in the vote.
 */
#include "sample_analysis/baseline.hpp"

#include <algorithm>

#include "sample_analysis/livetags/map.hpp"
#include "sample_analysis/tokens/vocabulary.hpp"

namespace sample_analysis::baseline {
namespace {

using taxonomy::Family;
using taxonomy::LabelSource;
using tokens::HintKind;

// A single Live keyword outweighs three name words at the top weight of 0.95, which add up to
// 2.85.
constexpr float kLiveVote = 3.0f;
constexpr float kGridTolerance = 0.015f;

struct Tallies {
  TallyMap family, type, tag;
};

// Votes for one slug add up, and `named` stays set once any vote came from the file name itself.
void add_vote(TallyMap& map, std::string_view slug, float weight, bool named) {
  auto it = map.find(slug);
  if (it == map.end()) it = map.emplace(std::string(slug), Tally{}).first;
  it->second.score += weight;
  it->second.named = it->second.named || named;
}

// Tags keep their strongest vote instead of a sum, so words worth 0.6 and 0.5 leave 0.6, not 1.1.
void add_tag_vote(TallyMap& map, std::string_view slug, float weight, bool named) {
  auto it = map.find(slug);
  if (it == map.end()) it = map.emplace(std::string(slug), Tally{}).first;
  it->second.score = std::max(it->second.score, weight);
  it->second.named = it->second.named || named;
}

// The slug must already have a tally, since the result of the search is used unchecked; call it
// after the vote is added.
void mark_live(TallyMap& map, std::string_view slug) { map.find(slug)->second.from_live = true; }

Tallies count_votes(const gate::RulesInput& input) {
  Tallies t;
  for (const auto& hit : input.tokens.hits) {
    const float w = hit.weight;
    // A folder word earns less than its entry's weight; the file name earns it whole.
    const bool named = w >= hit.entry.weight;
    const auto target = hit.entry.target;
    switch (hit.entry.kind) {
      case HintKind::family: add_vote(t.family, target, w, named); break;
      case HintKind::type:
        add_vote(t.type, target, w, named);
        // A type also votes for the family it belongs to, so several types of one family
        // strengthen that family even when no single type wins.
        if (const auto row = taxonomy::type_by_slug(target)) add_vote(t.family, taxonomy::slug(row->family), w, named);
        break;
      case HintKind::tag: add_tag_vote(t.tag, target, w, named); break;
      case HintKind::form: break;  // the form gate's business
    }
  }
  if (!input.live_tags) return t;
  for (const auto& keyword : input.live_tags->keywords) {
    const auto* mapping = livetags::map::map_keyword(keyword);
    if (!mapping) continue;
    const auto target = mapping->target;
    switch (mapping->kind) {
      case HintKind::family:
        // Live votes do not count as `named`. A type known only from Live therefore cannot
        // displace a folder family in the yield rule below.
        add_vote(t.family, target, kLiveVote, false);
        mark_live(t.family, target);
        break;
      case HintKind::type:
        add_vote(t.type, target, kLiveVote, false);
        mark_live(t.type, target);
        if (const auto row = taxonomy::type_by_slug(target)) {
          const auto family = taxonomy::slug(row->family);
          add_vote(t.family, family, kLiveVote, false);
          mark_live(t.family, family);
        }
        break;
      case HintKind::tag:
        add_tag_vote(t.tag, target, kLiveVote, false);
        mark_live(t.tag, target);
        break;
      case HintKind::form: break;  // the form gate reads these keywords itself
    }
  }
  return t;
}

// One Live vote is enough to credit Live, even if name words voted for the same slug.
LabelSource source_of(const Tally& tally) { return tally.from_live ? LabelSource::live_ckey : LabelSource::filename; }

// The winner of a vote when it is strong enough and clear enough.
std::optional<TopTwo> decided(const TallyMap& tallies, float min_score, float min_margin) {
  auto top = top_two(tallies);
  if (!top || !(top->best_tally.score >= min_score)) return std::nullopt;
  // A sole candidate needs no margin. With a margin of 0.1, scores of 0.9 and 0.85 decide nothing,
  // while 0.9 and 0.7 do.
  if (top->runner_up && !(top->best_tally.score - top->runner_up->second >= min_margin)) return std::nullopt;
  return top;
}

bool has_reason(const FamilyVerdict& verdict, std::string_view reason) {
  return std::find(verdict.reasons.begin(), verdict.reasons.end(), reason) != verdict.reasons.end();
}

}  // namespace

std::optional<Family> family_from_str(std::string_view text) {
  for (auto family : taxonomy::kFamilies)
    if (taxonomy::slug(family) == text) return family;
  return std::nullopt;
}

std::optional<TopTwo> top_two(const TallyMap& tallies) {
  std::vector<std::pair<std::string_view, Tally>> pairs;
  pairs.reserve(tallies.size());
  // The pairs view the map's own keys; the slugs are copied into strings only for the result.
  for (const auto& [slug, tally] : tallies) pairs.emplace_back(slug, tally);
  // The stable sort leaves equal scores in the map's order, so a tie gives the same answer on each
  // run.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second.score > b.second.score; });
  if (pairs.empty()) return std::nullopt;
  TopTwo top{std::string(pairs[0].first), pairs[0].second, std::nullopt};
  if (pairs.size() >= 2) top.runner_up.emplace(std::string(pairs[1].first), pairs[1].second.score);
  return top;
}

std::string too_close_reason(Family contender) {
  return "the family vote was too close to call, with " + std::string(taxonomy::display(contender)) +
         " the other contender";
}

// Makes the pair agree. A lone type supplies its family, a matching pair passes unchanged, and in
// a conflict the family stays and the type goes. A type slug missing from the table cannot stand
// in any of these cases.
std::pair<std::optional<FamilyVerdict>, std::optional<SlugVerdict>> reconcile(std::optional<FamilyVerdict> family,
                                                                              std::optional<SlugVerdict> type) {
  if (!type) return {std::move(family), std::nullopt};
  const auto row = taxonomy::type_by_slug(type->value);
  if (!family) {
    if (!row) return {std::nullopt, std::nullopt};
    // The adopted family has no evidence of its own, so it takes over the type's confidence,
    // reasons and source.
    FamilyVerdict adopted{row->family, type->confidence, type->reasons, type->source};
    adopted.reasons.emplace_back(kAdoptedReason);
    return {std::move(adopted), std::move(type)};
  }
  if (row && row->family == family->value) return {std::move(family), std::move(type)};
  family->reasons.emplace_back(kTypeDroppedReason);
  return {std::move(family), std::nullopt};
}

RulesReading classify(const gate::RulesInput& input) { return classify_with_thresholds(input, 0.45f, 0.1f); }

RulesReading classify_with_thresholds(const gate::RulesInput& input, float min_score, float min_margin) {
  RulesReading out;
  const Tallies t = count_votes(input);

  std::optional<FamilyVerdict> family;
  if (const auto top = decided(t.family, min_score, min_margin))
    if (const auto value = family_from_str(top->best))
      family = FamilyVerdict{*value, std::min(top->best_tally.score, 1.0f), {}, source_of(top->best_tally)};

  std::optional<SlugVerdict> type;
  if (const auto top = decided(t.type, min_score, min_margin))
    type = SlugVerdict{top->best, std::min(top->best_tally.score, 1.0f), {}, source_of(top->best_tally)};

  // Tags do not compete: each one that reaches the minimum score is kept, with no margin asked.
  for (const auto& [slug, tally] : t.tag)
    if (tally.score >= min_score) out.tags.push_back({slug, std::min(tally.score, 1.0f), {}, source_of(tally)});

  // A family voted for only by folder names gives way to a type of another
  // family that the file name itself names.
  if (family && type) {
    const auto row = taxonomy::type_by_slug(type->value);
    const bool contradicts = !row || row->family != family->value;
    // Neither search can fail, because both winners were drawn from these same maps.
    const Tally& family_tally = t.family.find(taxonomy::slug(family->value))->second;
    const bool folder_only = !family_tally.named && !family_tally.from_live;
    const bool type_named = t.type.find(type->value)->second.named;
    if (contradicts && folder_only && type_named) {
      // Clearing the family makes reconcile adopt the type's family; left in place, it would cause
      // the type to be dropped.
      family.reset();
      type->reasons.emplace_back(kFolderYieldReason);
    }
  }

  std::tie(family, type) = reconcile(std::move(family), std::move(type));

  // An adopted family means the vote itself settled none or had to yield. If the top two scores
  // were too close, the reason names the rival: with drums at 0.9, bass at 0.85 and drums adopted,
  // that is bass.
  if (family && has_reason(*family, kAdoptedReason)) {
    const auto top = top_two(t.family);
    if (top && top->runner_up && top->best_tally.score - top->runner_up->second < min_margin) {
      const std::string& contender =
          top->best == taxonomy::slug(family->value) ? top->runner_up->first : top->best;
      if (const auto contender_family = family_from_str(contender))
        family->reasons.push_back(too_close_reason(*contender_family));
    }
  }

  if (family) {
    const auto own = taxonomy::slug(family->value);
    float s = 0.0f;
    std::optional<float> m;
    // The lead is the chosen family's score less its strongest rival's, or the whole score without
    // a rival. It can be negative for an adopted family: 0.8 against 0.9 gives -0.1.
    for (const auto& [slug, tally] : t.family) {
      if (slug == own)
        s = tally.score;
      else
        m = m ? std::max(*m, tally.score) : tally.score;
    }
    out.family_lead = m ? s - *m : s;
  }

  out.family = std::move(family);
  out.sample_type = std::move(type);
  auto form = gate::form_with_grid(input, kGridTolerance);
  out.form = std::move(form.form);
  out.grid = form.grid;
  return out;
}

}  // namespace sample_analysis::baseline

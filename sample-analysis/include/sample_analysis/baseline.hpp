#pragma once
// The name rules: a first reading of a sample's family, type and tags from the
// vocabulary hits of its file name and folder names and from Live's keywords,
// plus the form gate's verdict. Pure functions; no input makes them fail.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sample_analysis/gate.hpp"
#include "sample_analysis/grid.hpp"
#include "sample_analysis/taxonomy.hpp"

namespace sample_analysis::baseline {

// The family whose slug is exactly `text`; another case, blanks or a type slug give none.
std::optional<taxonomy::Family> family_from_str(std::string_view text);

// The vote for one slug.
struct Tally {
  float score = 0.0f;
  bool from_live = false;  // some vote came from a Live keyword
  bool named = false;      // some vote came from a word of the file name itself

  friend bool operator==(const Tally&, const Tally&) = default;
};

// Tallies by slug, in slug byte order.
using TallyMap = std::map<std::string, Tally, std::less<>>;

struct TopTwo {
  std::string best;
  Tally best_tally;
  std::optional<std::pair<std::string, float>> runner_up;  // slug and score
};

// The best and runner-up by score; equal scores keep slug byte order.
std::optional<TopTwo> top_two(const TallyMap& tallies);

using FamilyVerdict = taxonomy::Verdict<taxonomy::Family>;
using SlugVerdict = taxonomy::Verdict<std::string>;  // a type or tag slug

// What the name rules say about one sample.
struct RulesReading {
  taxonomy::Verdict<taxonomy::Form> form;
  std::optional<grid::GridFit> grid;
  std::vector<SlugVerdict> tags;  // in slug byte order
  std::optional<FamilyVerdict> family;
  std::optional<SlugVerdict> sample_type;
  float family_lead = 0.0f;  // the family's score minus the best other family's
};

inline constexpr std::string_view kFolderYieldReason = "the folder's family vote yielded to a type named in the file name";
inline constexpr std::string_view kAdoptedReason = "family adopted from the answered type's taxonomy leaf";
inline constexpr std::string_view kTypeDroppedReason = "type dropped: its taxonomy family is not the winning family";

// "the family vote was too close to call, with <Family> the other contender"
std::string too_close_reason(taxonomy::Family contender);

// Makes a family and a type verdict agree through the type table: a type
// alone brings its family; a type of another family (or of no row) is dropped.
std::pair<std::optional<FamilyVerdict>, std::optional<SlugVerdict>> reconcile(std::optional<FamilyVerdict> family,
                                                                              std::optional<SlugVerdict> type);

// With a minimum score of 0.45 and a minimum margin of 0.1.
RulesReading classify(const gate::RulesInput& input);
RulesReading classify_with_thresholds(const gate::RulesInput& input, float min_score, float min_margin);

}  // namespace sample_analysis::baseline

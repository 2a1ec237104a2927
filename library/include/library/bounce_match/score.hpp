#pragma once
// Scoring turns the signals of one bounce against one project into weighted
// reasons and a confidence with a logistic model; deciding looks at all scored
// candidates of a bounce and chooses between an automatic link, up to three
// suggestions and no match. Pure functions.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "library/bounce_match/records.hpp"

namespace library::bounce_match {

// Families of evidence. Activity, Names and Place count as strong; Identity
// has a rule of its own in the decision.
enum class Family : std::uint8_t { Identity, Activity, Names, Place, Musical, Contrary, Render };

Family family_of(SignalKind kind);

}  // namespace library::bounce_match

namespace library::bounce_match::score {

inline constexpr std::size_t slot_count = 16;

// The weight slot of a kind; `session` shares the slot of `save_near`.
std::size_t slot_of(SignalKind kind);

struct Model {
  std::array<double, slot_count> weights{};
  double bias = 0.0;

  // The constant model that serves until enough answers exist.
  static constexpr Model default_model() {
    return Model{{6.0, 5.0, 1.5, 3.0, 1.5, 3.0, 3.0, 2.0, 2.0, 2.5, 0.8, 0.6, 1.2, 2.0, 0.3, 1.0}, -2.5};
  }
  // FNV-1a over the bit patterns of the bias and the weights, shifted right by
  // one bit so that it fits a non-negative signed 64-bit integer.
  std::int64_t version_hash() const;

  double weight(SignalKind kind) const { return weights[slot_of(kind)]; }
  friend bool operator==(const Model&, const Model&) = default;
};

struct Scored {
  std::vector<Reason> reasons;  // in reason order
  double confidence = 0.0;
  double logit = 0.0;

  // Per family the sum of its reasons' points; families without reasons are absent.
  std::map<Family, double> family_points() const;
  // How many of Activity, Names and Place have at least 1.0 point (0 to 3).
  int strong_families() const;
  // Per kind the sum of its reasons' f values.
  Features features() const;

  friend bool operator==(const Scored&, const Scored&) = default;
};

// Some strong family or identity points of at least 1.0: enough for a
// candidate to lead a suggestion list at all.
bool has_standing(const Scored& s);

// A scored candidate project: its root text as the library stores it.
struct Candidate {
  std::string root;
  Scored scored;

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Root texts, compared exactly.
using Roots = std::set<std::string, std::less<>>;

Scored score(std::span<const Signal> signals, const Model& model);
// The stored reasons scored again with another model (the old points dropped).
Scored rescore(std::span<const Reason> reasons, const Model& model);

struct Group {
  // One set of facts for the bounces of an export session; none for fewer
  // than 1 or more than 64 members.
  static std::optional<BounceFacts> from_members(std::span<const BounceFacts> members);
};

struct Link {
  Candidate candidate;
  friend bool operator==(const Link&, const Link&) = default;
};
struct Suggest {
  std::vector<Candidate> candidates;  // 1 to 3, the lead first
  friend bool operator==(const Suggest&, const Suggest&) = default;
};
struct NoMatch {
  friend bool operator==(const NoMatch&, const NoMatch&) = default;
};
using Outcome = std::variant<Link, Suggest, NoMatch>;

inline constexpr double link_confidence = 0.92;
inline constexpr double runner_up_limit = 0.6;
inline constexpr double lead_confidence = 0.55;
inline constexpr double follow_confidence = 0.4;
inline constexpr std::size_t max_suggestions = 3;

// The decision for one bounce over its scored candidates, whatever their order.
Outcome decide(std::span<const Candidate> candidates, const Roots& rejected, bool allow_link);

}  // namespace library::bounce_match::score

/*
 * Draws one project at random from those a filter lets through and builds a strip of ids around
 * it. dig reads the two settings and the candidates, stopping at the first error, then hands plain
 * data to dig_from, which calls pick and then strip. From there on no database is touched, and the
 * seed passed by reference is the shared state: equal inputs and seed give an equal outcome, and
 * reordering the draws can change it.
 */
#include "library/query/crate_dig.hpp"

#include <algorithm>
#include <string>

#include "library/query/meta.hpp"
#include "library/query/projects.hpp"

namespace library::crate_dig {

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kDaysPerStep = 180.0;
constexpr double kMaxAgeBonus = 3.0;

// The `index`-th id of `ids` that differs from `skip`, counting from 0.
std::int64_t nth_other(std::span<const std::int64_t> ids, std::int64_t skip, std::size_t index) {
  for (auto id : ids) {
    if (id == skip) continue;
    if (index == 0) return id;
    --index;
  }
  return skip;
}

// One slot next to a filled one: a uniform choice among the ids that differ
// from the neighbour, or the neighbour itself when every id is the same.
std::int64_t beside(std::span<const std::int64_t> ids, std::int64_t neighbour, std::uint64_t& seed) {
  const auto others = static_cast<std::size_t>(ids.size() - std::count(ids.begin(), ids.end(), neighbour));
  if (others == 0) return neighbour;
  // With three others, a draw of 0.5 gives 1.5, cut to index 1. The clamp keeps the index in range
  // however the product rounds.
  const auto index = std::min(static_cast<std::size_t>(draw(seed) * static_cast<double>(others)), others - 1);
  return nth_other(ids, neighbour, index);
}

}  // namespace

std::uint64_t splitmix64(std::uint64_t& state) {
  state += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// The shift keeps the top 53 bits, as many as a double holds exactly, so the result is at least 0
// and stays below 1.
double draw(std::uint64_t& state) { return static_cast<double>(splitmix64(state) >> 11) * 0x1.0p-53; }

Result<DigOutcome> dig(Library& lib, const query::ProjectFilter& filter, std::span<const std::int64_t> recent,
                       std::int64_t now, std::uint64_t seed) {
  auto finished = include_finished(lib);
  if (!finished) return std::unexpected(finished.error());
  auto pool = candidates(lib, filter, *finished);
  if (!pool) return std::unexpected(pool.error());
  auto favour = favor_forgotten(lib);
  if (!favour) return std::unexpected(favour.error());
  return dig_from(*pool, recent, *favour, now, seed);
}

Result<std::vector<Candidate>> candidates(Library& lib, const query::ProjectFilter& filter, bool include_finished) {
  std::vector<std::string> extra = {"p.status = 'ok'", "p.main_set_path IS NOT NULL"};
  // An unset filter.finished also differs from true, so finished projects stay out unless the
  // setting is on or the filter asks for them outright.
  if (!include_finished && filter.finished != true) extra.emplace_back("(p.finished = 0 AND p.finished_hint = 0)");
  auto rows = query::filtered_project_ids(lib, filter, extra);
  if (!rows) return std::unexpected(rows.error());
  std::vector<Candidate> out;
  out.reserve(rows->size());
  for (const auto& [id, mtime] : *rows) out.push_back({id, mtime});
  return out;
}

DigOutcome dig_from(std::span<const Candidate> pool, std::span<const std::int64_t> recent, bool favour_forgotten,
                    std::int64_t now, std::uint64_t& seed) {
  DigOutcome out;
  out.pool = static_cast<std::int64_t>(pool.size());
  if (pool.size() < 2) return out;
  const auto picked = pick(pool, recent, favour_forgotten, now, seed);
  std::vector<std::int64_t> ids;
  ids.reserve(pool.size());
  for (const auto& c : pool) ids.push_back(c.id);
  out.strip = strip(ids, picked.value_or(ids.back()), seed);
  return out;
}

std::size_t recent_window(std::size_t pool, std::size_t recent) {
  if (pool <= 1) return 0;
  return std::min({std::max<std::size_t>(pool / 4, 1), recent, kMaxRecentWindow});
}

// Grows evenly with age from 1.0 to 4.0: 90 days give 1.5, 180 days 2.0, and from 540 days on the
// cap holds. A candidate without a time gets 1.0, like one touched just now.
double weight(const Candidate& candidate, bool favour_forgotten, std::int64_t now) {
  if (!favour_forgotten || !candidate.mtime) return 1.0;
  // A time in the future counts as touched just now; the difference is taken
  // in doubles so that no stored time can overflow it.
  const double age = std::max(0.0, static_cast<double>(now) - static_cast<double>(*candidate.mtime));
  return 1.0 + std::min(kMaxAgeBonus, age / kSecondsPerDay / kDaysPerStep);
}

std::optional<std::int64_t> pick(std::span<const Candidate> pool, std::span<const std::int64_t> recent,
                                 bool favour_forgotten, std::int64_t now, std::uint64_t& seed) {
  if (pool.empty()) return std::nullopt;
  // The window is always smaller than a pool of two or more, so something
  // stays eligible.
  const auto avoided = recent.last(recent_window(pool.size(), recent.size()));
  std::vector<const Candidate*> eligible;
  std::vector<double> weights;
  double total = 0.0;
  for (const auto& c : pool) {
    if (std::find(avoided.begin(), avoided.end(), c.id) != avoided.end()) continue;
    eligible.push_back(&c);
    weights.push_back(weight(c, favour_forgotten, now));
    total += weights.back();
  }
  if (eligible.empty()) return std::nullopt;
  // Treats the weights as lengths laid end to end: for 1, 4 and 1 the total is 6, a draw of 0.5
  // lands at 3, and taking off the first 1 leaves 2, which falls inside the second.
  double x = draw(seed) * total;
  for (std::size_t i = 0; i < eligible.size(); ++i) {
    if (x < weights[i]) return eligible[i]->id;
    x -= weights[i];
  }
  return eligible.back()->id;  // rounding left a sliver past the last weight
}

std::vector<std::int64_t> strip(std::span<const std::int64_t> ids, std::int64_t picked, std::uint64_t& seed) {
  std::vector<std::int64_t> out(kStripLength, picked);
  // Fills outwards from the pick, since a slot is chosen against the neighbour already settled on
  // its inner side. Neighbours therefore differ whenever ids holds two different values.
  for (std::size_t i = kPickIndex; i-- > 0;) out[i] = beside(ids, out[i + 1], seed);
  for (std::size_t i = kPickIndex + 1; i < kStripLength; ++i) out[i] = beside(ids, out[i - 1], seed);
  return out;
}

Result<bool> favor_forgotten(Library& lib) {
  return query::switch_on(lib, query::keys::crate_dig_favor_forgotten, false);
}

Result<bool> include_finished(Library& lib) {
  return query::switch_on(lib, query::keys::crate_dig_include_finished, false);
}

Result<bool> sounds_on(Library& lib) { return query::switch_on(lib, query::keys::crate_dig_sounds, true); }

}  // namespace library::crate_dig

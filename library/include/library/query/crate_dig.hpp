#pragma once
// Crate dig: picks one of the producer's projects at random for a second
// listening, optionally favouring the long-forgotten ones, and lays out the
// reel of projects the interface spins past before it lands on the pick.
// Reads only; deterministic for a seed, so a dig can be replayed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "library/store/library.hpp"
#include "library/query/filter.hpp"

namespace library::crate_dig {

inline constexpr std::size_t kStripLength = 44;
inline constexpr std::size_t kPickIndex = 37;
// At most this many of the latest recent picks are kept from being picked again.
inline constexpr std::size_t kMaxRecentWindow = 20;

// One project of the pool, which is in ascending id order.
struct Candidate {
  std::int64_t id = 0;
  std::optional<std::int64_t> mtime;  // seconds since the Unix epoch

  bool operator==(const Candidate&) const = default;
};

struct DigOutcome {
  std::vector<std::int64_t> strip;  // empty, or kStripLength ids with the pick at kPickIndex
  std::int64_t pool = 0;            // the number of candidates

  bool operator==(const DigOutcome&) const = default;
};

// SplitMix64: advances the state and returns the next 64-bit value.
std::uint64_t splitmix64(std::uint64_t& state);
// One draw in [0, 1): the top 53 bits of the next value.
double draw(std::uint64_t& state);

// Picks from the projects that pass the filter (the switches
// `crate_dig_include_finished` and `crate_dig_favor_forgotten` apply). `recent`
// holds the ids dug before, most recent last.
Result<DigOutcome> dig(Library& lib, const query::ProjectFilter& filter, std::span<const std::int64_t> recent,
                       std::int64_t now, std::uint64_t seed);
// The pool: present projects with a main set that pass the filter; finished
// ones only when `include_finished` or the filter asks for finished projects.
Result<std::vector<Candidate>> candidates(Library& lib, const query::ProjectFilter& filter, bool include_finished);
// A pool of fewer than two gives no strip and takes no draw.
DigOutcome dig_from(std::span<const Candidate> pool, std::span<const std::int64_t> recent, bool favour_forgotten,
                    std::int64_t now, std::uint64_t& seed);
// How many of the latest recent picks a pool of `pool` keeps out.
std::size_t recent_window(std::size_t pool, std::size_t recent);
// A candidate's weight in the draw: 1, or with favour forgotten on, up to 4
// for a project untouched for 540 days or more.
double weight(const Candidate& candidate, bool favour_forgotten, std::int64_t now);
std::optional<std::int64_t> pick(std::span<const Candidate> pool, std::span<const std::int64_t> recent,
                                 bool favour_forgotten, std::int64_t now, std::uint64_t& seed);
// kStripLength ids with `picked` at kPickIndex and, given two distinct ids, no
// id next to itself.
std::vector<std::int64_t> strip(std::span<const std::int64_t> ids, std::int64_t picked, std::uint64_t& seed);

Result<bool> favor_forgotten(Library& lib);
Result<bool> include_finished(Library& lib);
// Whether the reveal plays its sounds: on unless stored exactly "off".
Result<bool> sounds_on(Library& lib);

}  // namespace library::crate_dig

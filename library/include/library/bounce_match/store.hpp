#pragma once
// The match engine's store: the outcome of a pass for the bounces of one
// export session, the ranked suggestion rows of each bounce, the learning
// examples and the projects the user refused for a bounce.
//
// Nothing here opens a transaction or reads the clock: the writers take part
// in their caller's transaction and the caller passes `now`.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/bounce_match.hpp"
#include "library/bounce_match/learn.hpp"
#include "library/bounce_match/score.hpp"
#include "library/library.hpp"

namespace library::bounce_match::store {

// The condition, in parentheses, that a `bounces` row named `alias` is open:
// unlinked, present, not waiting for an unsaved document, not linked or
// confirmed by hand. Only open bounces get outcomes, are listed or answered.
// The alias is a constant of the calling statement; anything but a plain SQL
// identifier is a programming error (std::invalid_argument).
std::string open_condition(std::string_view alias);

// One stored suggestion row.
struct Suggestion {
  std::int64_t bounce_id = 0;
  std::string project_root;
  std::int64_t rank = 0;
  double confidence = 0.0;
  std::vector<Reason> reasons;
  std::int64_t model_version = 0;

  friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

// What writing one session's outcome did.
struct OutcomeCounts {
  std::uint32_t linked = 0;
  std::uint32_t suggested = 0;
  bool changed = false;

  friend bool operator==(const OutcomeCounts&, const OutcomeCounts&) = default;
};

// Applies the outcome to each of the session's bounces in the given order;
// bounces that are no longer open are skipped and not counted.
Result<OutcomeCounts> write_outcome(Library& lib, std::span<const std::int64_t> bounce_ids,
                                    const score::Outcome& outcome, std::int64_t model_version, std::int64_t now);

// Replaces the bounce's rows by the list (best first) unless the stored ranking
// is the same; answers whether the rows changed.
Result<bool> write_suggestions(Library& lib, std::int64_t bounce_id, std::span<const score::Candidate> list,
                               std::int64_t model_version, std::int64_t now);

// The bounce's rows by rank, then confidence descending, then root.
Result<std::vector<Suggestion>> suggestion_rows(Library& lib, std::int64_t bounce_id);
inline Result<std::vector<Suggestion>> suggestions_for(Library& lib, std::int64_t bounce_id) {
  return suggestion_rows(lib, bounce_id);
}

// The example sources the library accepts.
namespace sources {
inline constexpr std::string_view confirm = "confirm";
inline constexpr std::string_view reject = "reject";
inline constexpr std::string_view manual = "manual";
inline constexpr std::string_view moved = "moved";
inline constexpr std::string_view implicit = "implicit";
}  // namespace sources

// The new example's id.
Result<std::int64_t> add_example(Library& lib, std::int64_t bounce_id, std::string_view project_root, bool label,
                                 std::string_view source, const Features& features, std::int64_t created_at);
// Every example, oldest first; "implicit" ones weigh half.
Result<std::vector<learn::Example>> examples(Library& lib);

// Whether a row was added; a repeated rejection keeps the first time.
Result<bool> add_rejection(Library& lib, std::int64_t bounce_id, std::string_view project_root, std::int64_t now);
Result<score::Roots> rejected_roots(Library& lib, std::int64_t bounce_id);

// What an answer or an unlink hands back: the bounces it changed (the asked
// one first), the suggestion to show next, and the token that undoes it.
struct AnswerReceipt {
  std::vector<std::int64_t> bounce_ids;
  std::optional<Suggestion> next;
  std::int64_t undo_token = 0;

  friend bool operator==(const AnswerReceipt&, const AnswerReceipt&) = default;
};

}  // namespace library::bounce_match::store

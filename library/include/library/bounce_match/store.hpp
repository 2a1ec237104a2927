#pragma once
// The match engine's store: the outcome of a pass for the bounces of one
// export session, the ranked suggestion rows of each bounce, the learning
// examples and the projects the user refused for a bounce.
//
// Nothing here reads the clock: the caller passes `now`. The row writers take
// part in their caller's transaction; the user's actions (answers, undo,
// unlinking) and the rescoring of stored suggestions open one "BEGIN
// IMMEDIATE" transaction of their own, after asking for the model, so they
// are called only outside a transaction.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/bounce_match.hpp"
#include "library/bounce_match/learn.hpp"
#include "library/bounce_match/score.hpp"
#include "library/bounces.hpp"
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

// ---- The learned model

// A fingerprint of the learning examples: their number and the sum of
// id * 31 + label (0 when there are none).
struct ExamplesKey {
  std::int64_t count = 0;
  std::int64_t hash = 0;
  friend bool operator==(const ExamplesKey&, const ExamplesKey&) = default;
};
Result<ExamplesKey> examples_key(SQLite::Database& conn);

// The last fit with the key of the examples it was fitted on, kept in the
// library as compact JSON: "version", "bias", "weights", "examples", "hash".
struct CachedModel {
  std::int64_t version = 0;  // written for reference, never compared
  score::Model model;
  ExamplesKey key;
  friend bool operator==(const CachedModel&, const CachedModel&) = default;
};
std::string write_cached_model(const CachedModel& cached);
// None unless the text is an object with all five keys and 16 weights.
std::optional<CachedModel> read_cached_model(std::string_view text);

// The current model: the cached fit while the examples are those it was
// fitted on, else a fresh fit, which is cached.
Result<score::Model> model(Library& lib);
// The same model without ever writing: a stale cache is refitted and not stored.
Result<score::Model> model_peek(Library& lib);
// Forgets every learning example, records the time of the reset and rescores
// the open suggestions; each step commits by itself.
Result<void> reset_learning(Library& lib, std::int64_t now);

// ---- Re-ranking of stored suggestions

// Ranks the bounce's stored rows again with the model from their reasons,
// inside the caller's transaction; the bounce's first suggestion afterwards,
// or none when no row could lead (its rows are then deleted).
Result<std::optional<Suggestion>> rerank(Library& lib, std::int64_t bounce_id, const score::Model& model,
                                         std::int64_t now);
// Re-ranks the rows of every bounce that has some, with the current model, in
// a transaction of its own; the number of bounces whose rows changed.
Result<std::int64_t> rescore_open(Library& lib, std::int64_t now);
// rescore_open when the current model's version differs from `before`'s;
// failures leave the rows as they were and are not reported.
void rescore_if_moved(Library& lib, const score::Model& before, std::int64_t now);

// ---- Listings

// One export session's open bounces whose first suggestion names one project,
// shown once through the bounce with the smallest id.
struct SuggestionEntry {
  bounces::Bounce bounce;
  std::string project_root;
  std::int64_t project_id = 0;
  std::string project_name;
  double confidence = 0.0;
  std::vector<Reason> reasons;
  std::int64_t group_size = 1;
  friend bool operator==(const SuggestionEntry&, const SuggestionEntry&) = default;
};
struct SuggestionPage {
  std::vector<SuggestionEntry> entries;
  std::int64_t total = 0;  // entries over all pages
};
// Listed projects only, optionally one project's; best first, then the later
// export, then the smaller id. Offset and limit go to SQL as given.
Result<SuggestionPage> suggestions(Library& lib, const std::optional<std::string>& project_root,
                                   std::int64_t offset, std::int64_t limit);

struct NoMatchPage {
  std::vector<bounces::Bounce> bounces;
  std::int64_t total = 0;
};
// Present bounces without a link and without a suggestion of a listed
// project, newest export first; a negative offset counts as 0, a limit of 0
// or less gives the total alone.
Result<NoMatchPage> no_match(Library& lib, std::int64_t offset, std::int64_t limit);

struct MatchCounts {
  std::int64_t suggested = 0;   // suggestion groups
  std::int64_t no_match = 0;    // bounces
  std::int64_t rejections = 0;
  std::int64_t examples = 0;    // not inferred ones
  friend bool operator==(const MatchCounts&, const MatchCounts&) = default;
};
Result<MatchCounts> counts(Library& lib);

}  // namespace library::bounce_match::store

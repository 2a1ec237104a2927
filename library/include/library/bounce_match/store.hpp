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
#include <utility>
#include <vector>

#include "library/bounce_match/records.hpp"
#include "library/bounce_match/learn.hpp"
#include "library/bounce_match/score.hpp"
#include "library/bounces/bounces.hpp"
#include "library/store/library.hpp"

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

// ---- Undo journal

// The link columns of one bounce before an action.
struct RowBefore {
  std::int64_t id = 0;
  std::optional<std::string> project_root;
  std::optional<std::string> link_kind;
  std::optional<std::string> link_route;
  double confidence = 0.0;
  std::optional<std::string> link_reasons;  // the stored JSON, as text
  std::optional<std::int64_t> confirmed_at;
  std::int64_t updated_at = 0;
  friend bool operator==(const RowBefore&, const RowBefore&) = default;
};

// One suggestion row before an action, its JSON columns as stored.
struct SuggestionBefore {
  std::int64_t bounce_id = 0;
  std::string project_root;
  std::int64_t rank = 0;
  double confidence = 0.0;
  std::string features;
  std::string reasons;
  std::int64_t model_version = 0;
  std::int64_t computed_at = 0;
  friend bool operator==(const SuggestionBefore&, const SuggestionBefore&) = default;
};

// One undoable action: what its bounces were, what it added, and each
// bounce's `updated_at` as the action left it.
struct JournalEntry {
  std::int64_t token = 0;
  std::vector<RowBefore> rows;
  std::vector<SuggestionBefore> suggestions;
  std::vector<std::int64_t> examples;
  std::vector<std::pair<std::int64_t, std::string>> rejections;
  std::vector<std::pair<std::int64_t, std::int64_t>> after;
  friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

inline constexpr std::size_t journal_limit = 20;

// The undoable actions, oldest first, kept in `meta` as compact JSON.
struct Journal {
  std::int64_t next = 0;  // the last token handed out
  std::vector<JournalEntry> entries;
  friend bool operator==(const Journal&, const Journal&) = default;
};
// "[]" when the text cannot be produced.
std::string write_journal(const Journal& journal);
// The empty journal for text that is not a whole journal.
Journal read_journal(std::string_view text);

Result<Journal> journal(SQLite::Database& conn);
Result<void> save_journal(SQLite::Database& conn, const Journal& journal);
// Inside the action's transaction, once its bounces are final: stamps the
// entry with their `updated_at`, keeps the newest entries and answers the token.
Result<std::int64_t> journal_push(SQLite::Database& conn, JournalEntry entry, std::span<const std::int64_t> bounce_ids);
// A missing bounce is an error.
Result<RowBefore> row_before(Library& lib, std::int64_t bounce_id);
Result<std::vector<SuggestionBefore>> suggestions_before(Library& lib, std::span<const std::int64_t> bounce_ids);

// Puts the bounces of the action back as they were, unless anything touched
// them since; refused with a sentence for the user otherwise.
Result<void> undo(Library& lib, std::int64_t token, std::int64_t now);
// Takes back the engine's own link of the bounce and of its session's renders
// linked the same way, rejecting that project for each.
Result<AnswerReceipt> unlink_match(Library& lib, std::int64_t bounce_id, std::int64_t now);

// ---- Answers and the user's links

enum class Answer { yes, no };

// The user's answer to one suggestion of the bounce, applied to every open
// bounce of its export session.
Result<AnswerReceipt> answer(Library& lib, std::int64_t bounce_id, std::string_view project_root, Answer answer,
                             std::int64_t now);

// Confirms a weak link (not manual, below 0.8) with the session's renders
// that carry the same one; the bounce as stored afterwards.
inline constexpr double confirm_below = 0.8;
Result<bounces::Bounce> confirm_link(Library& lib, std::int64_t bounce_id, std::int64_t now);

// The bookkeeping of a link made by hand, inside the caller's transaction
// after it wrote the link: an example for the new project, and when the link
// replaced one the engine made by itself, a rejection and an example against
// that project; the bounce keeps no suggestions and no link reasons.
Result<void> record_manual_link(Library& lib, const bounces::Bounce& before,
                                const std::optional<std::string>& new_root, const std::optional<Features>& features,
                                std::int64_t now);

// Writes a link made by hand (to `new_root`, or to no project) and its
// bookkeeping in one immediate transaction, or neither. The bounce as stored
// afterwards; none when no bounce has the id.
Result<std::optional<bounces::Bounce>> link_by_hand(Library& lib, const bounces::Bounce& before,
                                                    const std::optional<std::string>& new_root, std::string_view route,
                                                    const std::optional<Features>& features, std::int64_t now);

}  // namespace library::bounce_match::store

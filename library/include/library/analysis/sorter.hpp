#pragma once
// The sound sorter's stored results: the family each filed sample was given by
// its nearest example sounds, and how that filing is laid over a sample's
// family label where no stronger source decided it.

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "library/store/library.hpp"
#include "sample_analysis/embed.hpp"
#include "sample_analysis/taxonomy.hpp"

namespace library::sorter {

// One sample's stored filing: the family and how many of its ten nearest
// neighbours agreed.
struct Fill {
  sample_analysis::taxonomy::Family family = sample_analysis::taxonomy::Family::other;
  std::uint8_t neighbours = 0;

  friend bool operator==(const Fill&, const Fill&) = default;
};

using FamilyVerdict = sample_analysis::taxonomy::Verdict<sample_analysis::taxonomy::Family>;
using TypeVerdict = sample_analysis::taxonomy::Verdict<std::string>;

inline constexpr std::string_view kLaidOverReason = "sounds like the sounds you named in this family";

using Family = sample_analysis::taxonomy::Family;
using Embedding = sample_analysis::embed::Embedding;

inline constexpr std::size_t kNeighbours = 10;    // examples a sample is compared with
inline constexpr std::size_t kFillVotes = 8;      // agreeing neighbours a fill needs
inline constexpr std::size_t kGuessVotes = 5;     // agreeing neighbours a guess needs
inline constexpr int kSorterEmbeddingVersion = 1;  // the only embeddings read

// One example sound: a sample whose family a trusted source or the user
// settled, or one the user refused a family for (then it votes for none).
struct Example {
  std::string entity_key;
  Embedding embedding;
  std::optional<Family> family;
};

// One sample to file.
struct Query {
  std::int64_t sample_id = 0;
  std::string identity;
  Embedding embedding;
};

struct SortReport {
  std::uint64_t examples = 0;
  std::uint64_t queries = 0;
  std::uint64_t fills = 0;
  std::uint64_t changed = 0;
  bool skipped = false;  // the inputs had not changed since the last sort

  friend bool operator==(const SortReport&, const SortReport&) = default;
};

// One sample of the review list, with the sorter's guess when it has one.
struct ReviewItem {
  std::string identity;
  std::string file_name;
  std::optional<std::string> resolved_path;
  std::int64_t sample_id = 0;
  std::int64_t project_count = 0;  // distinct projects using it other than as a freeze
  std::optional<Family> guess;
  std::uint8_t guess_votes = 0;    // meaningful only with a guess
  bool heard = false;              // the sample had a readable embedding

  friend bool operator==(const ReviewItem&, const ReviewItem&) = default;
};

// The sorter page's counts.
struct SorterSummary {
  std::vector<Family> families;  // the families the sorter may fill
  std::int64_t heard = 0;        // present samples analysed with an embedding it can read
  std::int64_t can_hear = 0;     // present samples not analysed yet or analysed without a failure
  std::int64_t taught = 0;       // the user's examples, filings and refusals together
  std::int64_t to_review = 0;    // items of the "not sure" Curation

  friend bool operator==(const SorterSummary&, const SorterSummary&) = default;
};

// Refiles every sample to file, replaces the stored fills, refreshes the
// labels when a filing changed and stores the inputs stamp.
Result<SortReport> sort(Library& lib);
// `sort` when the inputs stamp differs from the one stored by the last sort;
// otherwise a report with `skipped` and nothing done.
Result<SortReport> sort_if_inputs_changed(Library& lib);
// A digest of everything a sort reads, as 64 lower-case hexadecimal digits.
Result<std::string> inputs_stamp(SQLite::Database& conn);

// The example sounds, sorted by entity key.
Result<std::vector<Example>> examples(SQLite::Database& conn);
// The families each sample was refused through a family Curation, by identity.
Result<std::unordered_map<std::string, std::vector<Family>>> refused(SQLite::Database& conn);
// The families the sorter may fill, in slug order.
Result<std::vector<Family>> allowed_families(SQLite::Database& conn);
// The samples to file, by ascending id.
Result<std::vector<Query>> queries(SQLite::Database& conn);

// A neighbour: its cosine similarity and the example.
using Neighbour = std::pair<float, const Example*>;
// The ten examples most like `query`, most similar first (equal similarities
// by smaller key); none when fewer than ten usable examples exist. A sample
// is never its own neighbour.
std::optional<std::vector<Neighbour>> nearest(const Embedding& query, std::string_view identity,
                                              std::span<const Example> examples);
// Votes per family in order of first appearance; neighbours without a family
// or with a similarity of 0 or below do not vote.
std::vector<std::pair<Family, std::size_t>> family_votes(std::span<const Neighbour> neighbours);
// The family at least eight of the ten neighbours name, when it is allowed and
// not refused for this sample.
std::optional<std::pair<Family, std::uint8_t>> vote(const Embedding& query, std::string_view identity,
                                                    std::span<const Example> examples,
                                                    std::span<const Family> allowed, std::span<const Family> refused);

// The family most of the ten neighbours name (the closest voter's on a tie),
// leaving out the families the user excluded the sample from; none below five
// votes.
std::optional<std::pair<Family, std::uint8_t>> guess(const Embedding& query, std::string_view identity,
                                                     std::span<const Example> examples,
                                                     std::span<const Family> excluded);

// Records the user's filing of a sample: its earlier filings go, and with a
// family the sample becomes an example of it (a refusal of that family turns
// into the filing). Runs inside the caller's transaction.
Result<void> learn_filing(SQLite::Database& conn, std::string_view entity_key, const std::optional<std::string>& family,
                          std::int64_t at);
// Restores the sample's refusals from its exclusions out of family Curations
// made since the last reset of the examples; existing examples stay. Returns
// the rows added. Runs inside the caller's transaction.
Result<std::uint64_t> relearn_refusals(SQLite::Database& conn, std::string_view entity_key);
// Forgets every example and moves the reset time to now, in one transaction.
// Returns the examples deleted. The fills stay until the next sort.
Result<std::uint64_t> reset_examples(Library& lib);
Result<SorterSummary> summary(SQLite::Database& conn);
// The "not sure" Curation's samples in its order, each with the sorter's
// guess; guessed samples first by votes, the Curation's order kept otherwise.
Result<std::vector<ReviewItem>> review_queue(Library& lib);

// Every stored fill by sample id. Rows whose family names no family, or whose
// neighbour count lies outside 0 to 255, are skipped.
Result<std::unordered_map<std::int64_t, Fill>> stored_fills(SQLite::Database& conn);

// The sample's family verdict once its fill is laid over: the fill's family
// (confidence neighbours / 10, source "sorter") when there is a fill, the
// verdict is missing or came from the audio or the sorter itself, and the
// type verdict names no type of another family. Otherwise `current` as given.
std::optional<FamilyVerdict> lay_over(std::optional<FamilyVerdict> current, const std::optional<TypeVerdict>& type,
                                      const std::optional<Fill>& fill);

}  // namespace library::sorter

#pragma once
// Tag slugs: the normalised form every tag is stored and compared in.

#include <expected>
#include <string>
#include <string_view>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "library/store/error.hpp"
#include "library/store/library.hpp"
#include "library/marks/sample_labels.hpp"

namespace library::sample_tags {

inline constexpr std::size_t kMaxSlugChars = 48;

// Trims, lower-cases (full Unicode), turns white space and "-", ".", "/", "_"
// into single "-" separators, keeps letters and numbers of any script and
// drops everything else. Refuses a slug without letters or numbers, and one
// longer than 48 characters.
std::expected<std::string, LibraryError> normalise_slug(std::string_view text);

// Own (source "user") tags one sample may carry, and tags one replace may name.
inline constexpr std::size_t kMaxOwnTags = 32;

// `normalise_slug`, refusing the engine's own tag slugs, which only the
// engine writes.
std::expected<std::string, LibraryError> writable_slug(std::string_view text);
// The slugs the labelling engine can write as tags, sorted by bytes.
const std::vector<std::string>& engine_slugs();

// One line of the tag vocabulary.
struct TagVocabEntry {
  std::string slug;
  std::string tier;  // "gear" when the engine uses the slug, else "user"
  bool renameable = true;
  std::int64_t samples = 0;   // rows whose identity belongs to a sample
  std::int64_t detached = 0;  // rows whose identity has no sample
  std::int64_t user_count = 0;
  std::int64_t engine_count = 0;

  friend bool operator==(const TagVocabEntry&, const TagVocabEntry&) = default;
};

// Every slug in use, by slug, with its counts.
std::expected<std::vector<TagVocabEntry>, LibraryError> vocabulary(Library& lib);
// Adds one of the user's own tags to a sample (at most 32 of them; adding one
// it already has is fine) and answers the row stored under that slug.
std::expected<sample_labels::SampleTag, LibraryError> add_user_tag(Library& lib, std::string_view entity_key,
                                                                   std::string_view tag);
// Removes the sample's own tag of that slug; engine rows stay. True when one went.
std::expected<bool, LibraryError> remove_user_tag(Library& lib, std::string_view entity_key, std::string_view tag);
// Replaces the sample's own tags with `tags` (at most 32, repeats dropped) in
// one transaction; answers all its tags afterwards.
std::expected<std::vector<sample_labels::SampleTag>, LibraryError> set_user_tags(Library& lib,
                                                                                 std::string_view entity_key,
                                                                                 const std::vector<std::string>& tags);
// Renames the user's tag everywhere; on a sample that already has the new
// slug the old own row goes. Answers (rows renamed, rows dropped).
std::expected<std::pair<std::uint64_t, std::uint64_t>, LibraryError> rename_user_tag(Library& lib,
                                                                                     std::string_view from,
                                                                                     std::string_view to);
// Deletes the user's rows of the tag everywhere; answers how many went.
std::expected<std::uint64_t, LibraryError> delete_user_tag(Library& lib, std::string_view tag);
// The sample's row of that slug, whoever wrote it.
std::expected<std::optional<sample_labels::SampleTag>, LibraryError> row_at(Library& lib, std::string_view entity_key,
                                                                            std::string_view slug);

inline constexpr std::size_t kMaxFilterTags = 32;

// Checks a tag filter: at most 32 entries, none blank; drops exact duplicates
// (the first stays). Entries are returned exactly as given.
std::expected<std::vector<std::string>, LibraryError> filter_slugs(const std::vector<std::string>& tags);
// The condition that a sample (its identity in `key_expr`) carries any or all
// of `n` slugs bound from ?first on; empty for n = 0. `key_expr` is fixed SQL.
std::string tag_filter_sql(std::string_view key_expr, bool any, std::size_t n, std::size_t first);
// The same condition for statements that visit every sample: the identities
// carrying the slugs are found once, as a set, instead of once per sample.
std::string tag_filter_set_sql(std::string_view key_expr, bool any, std::size_t n, std::size_t first);

}  // namespace library::sample_tags

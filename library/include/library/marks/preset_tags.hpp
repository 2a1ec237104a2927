#pragma once
// Instrument-role tags of presets: a fixed vocabulary of fourteen, computed by
// the tagger from a preset's category and vendor tags, or else its name and
// folders, and kept in `preset_tags` with origin "engine".

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/store/error.hpp"

namespace library {
class Library;
}

namespace library::preset_tags {

// The version of the tagging rules; a library whose stored version is lower is
// retagged when opened.
inline constexpr std::int64_t kTaggerVersion = 1;

enum class TagTier { user, serum, code, folder, word };
std::string_view tier_name(TagTier tier);

struct TagDef {
  std::string_view slug;
  std::string_view label;
  std::span<const std::string_view> codes;
  std::span<const std::string_view> words;
  std::span<const std::string_view> serum_words;
};

// The fourteen entries, in display order.
std::span<const TagDef> vocabulary();

struct EngineTag {
  std::string slug;
  TagTier tier = TagTier::word;
  bool operator==(const EngineTag&) const = default;
};

const TagDef* def_of(std::string_view slug);
std::string label_for(std::string_view slug);
const TagDef* by_word(std::string_view lower_word);
const TagDef* by_code(std::string_view lower_word);
const TagDef* by_serum(std::string_view lower_text);

// Tags from a preset's name and the folders of its file (tiers code, folder, word).
std::vector<EngineTag> name_tags(std::string_view name, const std::optional<std::string>& path);
// Tags from the category and the vendor tags (tier serum).
std::vector<EngineTag> serum_tags(const std::optional<std::string>& category,
                                  const std::optional<std::string>& vendor_tags);
// The strings of a JSON array of strings, trimmed, blanks dropped; anything
// else gives an empty list.
std::vector<std::string> vendor_tag_words(const std::optional<std::string>& vendor_tags);
// Serum tags when there are any, otherwise name tags.
std::vector<EngineTag> engine_tags(std::string_view name, const std::optional<std::string>& category,
                                   const std::optional<std::string>& vendor_tags,
                                   const std::optional<std::string>& path);

// Rewrites the engine rows of every preset whose computed tags changed, and
// drops engine rows of identities that are no longer presets. Runs inside the
// caller's transaction. Returns the number of presets rewritten.
std::expected<std::int64_t, LibraryError> retag_all(SQLite::Database& conn);
std::expected<std::optional<std::int64_t>, LibraryError> stored_version(SQLite::Database& conn);
std::expected<void, LibraryError> write_version(SQLite::Database& conn);
// Retags every preset once when the stored tagger version is missing or old.
std::expected<void, LibraryError> ensure_current(Library& lib);

// ---- Shown tags: a preset's user tags when it has any, else its engine tags.

struct ShownTag {
  std::string slug;
  std::string label;
  TagTier tier = TagTier::word;
  bool operator==(const ShownTag&) const = default;
};
struct PresetTags {
  std::vector<ShownTag> tags;  // in order
  std::string tags_from;       // "user", "serum", "name" or "none"
  bool operator==(const PresetTags&) const = default;
};

// Each SQL builder takes a key expression: fixed SQL naming a preset identity
// in the caller's statement ("p.identity", "?1").
// "ord:slug:tier" items joined by ",", NULL when the preset shows no tag.
std::string shown_tags_sql(std::string_view key_expr);
// Reads that text; malformed items are skipped.
PresetTags parse_shown(const std::optional<std::string>& text);
// The tags the preset with this identity shows; "none" for an identity
// without rows.
std::expected<PresetTags, LibraryError> tags_of(Library& lib, std::string_view identity);

// ---- The user's own tags.

inline constexpr std::size_t kMaxUserTags = 32;

// Replaces the preset's user tags with the slugs of `texts` (first occurrence
// kept) in one transaction; the engine rows stay. An empty list stores the
// empty slug alone, which hides the engine tags without showing any. Refuses
// a blank identity, more than 32 texts and any text the slug rule refuses,
// before writing. Returns the preset's shown tags afterwards.
std::expected<PresetTags, LibraryError> set_user_tags(Library& lib, std::string_view identity,
                                                      const std::vector<std::string>& texts);
// The preset shows any or all of `n` slugs bound from ?first on; empty for n = 0.
std::string tag_filter_sql(std::string_view key_expr, bool any, std::size_t n, std::size_t first);

// One choice of the presets page's tag filter: how many presets used by
// listed projects show the tag.
struct TagCount {
  std::string slug;
  std::string label;
  std::int64_t count = 0;
  bool vocabulary = false;  // one of the fourteen built-in tags
  bool operator==(const TagCount&) const = default;
};
// Every tag shown by a preset used in a project of status "ok" or
// "cloud_only": the built-in tags first in vocabulary order, then the others
// in byte order of the slug.
std::expected<std::vector<TagCount>, LibraryError> tag_counts(Library& lib);

// Seconds since the Unix epoch, 0 when the clock reads earlier.
std::int64_t now();

}  // namespace library::preset_tags

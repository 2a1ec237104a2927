/*
 * Turns free text into tag slugs and keeps them as rows of sample_tags, keyed by a sample's
 * entity_key plus the slug. Rows written here have the source "user", and the deletes and updates
 * match only that source, so rows from other sources stay in place. Text goes through
 * normalise_slug, and a slug about to be created also goes through writable_slug, which refuses
 * the ones in engine_slugs. Changes that need several statements run in one immediate transaction
 * and count only once it commits. For searches, filter_slugs prepares the list, and the two SQL
 * builders produce a clause whose numbered placeholders the caller binds.
 */
#include "library/marks/sample_tags.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include <algorithm>

#include "common/text.hpp"
#include "sample_analysis/livetags/map.hpp"
#include "sample_analysis/tokens/vocabulary.hpp"
#include "store/sql_util.hpp"

namespace library::sample_tags {

// Builds the slug one code point at a time: runs of separators become one hyphen, letters and
// digits are kept, and anything else vanishes without leaving a gap. "  Lo-Fi / Drum's " becomes
// "lo-fi-drums", and "a&b" becomes "ab".
std::expected<std::string, LibraryError> normalise_slug(std::string_view text) {
  const std::string lowered = common::text::to_lower(common::text::trim(text));
  std::string slug;
  std::size_t pos = 0;
  while (pos < lowered.size()) {
    const char32_t c = common::text::next_code_point(lowered, pos);
    const bool separator = common::text::is_white_space(c) || c == U'-' || c == U'.' || c == U'/' || c == U'_';
    if (separator) {
      // Skipping the hyphen while the slug is empty prevents a leading one, and checking the last
      // character prevents doubles. That leaves at most one trailing hyphen, which a single
      // pop_back after the loop removes.
      if (!slug.empty() && slug.back() != '-') slug.push_back('-');
    } else if (common::text::is_alphanumeric(c)) {
      common::text::append_utf8(slug, c);
    }
  }
  if (!slug.empty() && slug.back() == '-') slug.pop_back();
  if (slug.empty()) return std::unexpected(LibraryError::message("a tag needs at least one letter or number in it"));
  // The limit applies to the finished slug, so dropped characters and collapsed separators do not
  // count towards it.
  const std::size_t chars = common::text::char_count(slug);
  if (chars > kMaxSlugChars) {
    return std::unexpected(LibraryError::message(
        fmt::format("A tag can be at most {} characters. This one is {}.", kMaxSlugChars, chars)));
  }
  return slug;
}

// Removes exact duplicates and keeps first-seen order. Tags are compared as given, with no
// normalisation here. The SQL builders should get the size of the returned list as n, not that of
// the input.
std::expected<std::vector<std::string>, LibraryError> filter_slugs(const std::vector<std::string>& tags) {
  // Checked on the raw list, so duplicates count towards this limit even though they are dropped
  // below.
  if (tags.size() > kMaxFilterTags)
    return std::unexpected(LibraryError::message(
        fmt::format("A filter can name at most {} tags. This one names {}.", kMaxFilterTags, tags.size())));
  std::vector<std::string> out;
  for (const auto& t : tags) {
    if (common::text::trim_view(t).empty())
      return std::unexpected(LibraryError::message("a tag filter cannot contain an empty tag"));
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  }
  return out;
}

// Builds a clause that is tested per outer row, through key_expr. It starts with AND, so it has to
// follow an existing condition. key_expr goes into the SQL text unchanged and must be a column or
// expression, while the slugs travel only as bound values.
std::string tag_filter_sql(std::string_view key_expr, bool any, std::size_t n, std::size_t first) {
  // No tags means no restriction: the empty text leaves the surrounding query as it was.
  if (n == 0) return {};
  std::string list;
  // Numbering starts at first so the clause can follow parameters already in use. With n = 3 and
  // first = 4 the list is "?4, ?5, ?6", and the caller binds the slugs in those positions.
  for (std::size_t i = 0; i < n; ++i) list += fmt::format("{}?{}", i ? ", " : "", first + i);
  if (any) return fmt::format("AND EXISTS (SELECT 1 FROM sample_tags t_ WHERE t_.entity_key = {} AND t_.slug IN ({}))", key_expr, list);
  // Requires all tags by comparing the number of distinct matching slugs with n. This works only
  // if the bound slugs are distinct: "kick" bound twice gives a count of at most 1 against n = 2,
  // so nothing would match.
  return fmt::format(
      "AND (SELECT count(DISTINCT t_.slug) FROM sample_tags t_ WHERE t_.entity_key = {} AND t_.slug IN ({})) = {}",
      key_expr, list, n);
}

// Selects the same samples as tag_filter_sql, but the subquery does not refer to the outer row: it
// yields the set of matching keys, and key_expr is looked up in it. Placeholders, the empty case
// and the need for distinct slugs are the same.
std::string tag_filter_set_sql(std::string_view key_expr, bool any, std::size_t n, std::size_t first) {
  if (n == 0) return {};
  std::string list;
  for (std::size_t i = 0; i < n; ++i) list += fmt::format("{}?{}", i ? ", " : "", first + i);
  if (any)
    return fmt::format("AND {} IN (SELECT t_.entity_key FROM sample_tags t_ WHERE t_.slug IN ({}))", key_expr, list);
  return fmt::format(
      "AND {} IN (SELECT t_.entity_key FROM sample_tags t_ WHERE t_.slug IN ({}) GROUP BY t_.entity_key HAVING "
      "count(DISTINCT t_.slug) = {})",
      key_expr, list, n);
}

// ---- The user's own tags ----

namespace {

// Marks the user's own rows. It is stored in source and tier, and the queries below use source to
// tell these rows from the rest.
constexpr std::string_view kUser = "user";

// The binary search relies on engine_slugs being sorted. The match is exact, so callers pass text
// that has already been normalised.
bool is_engine_slug(std::string_view slug) {
  const auto& all = engine_slugs();
  return std::binary_search(all.begin(), all.end(), slug);
}

std::expected<void, LibraryError> need_identity(std::string_view entity_key) {
  // Only the check trims. The key is later bound exactly as it was passed in.
  if (common::text::trim_view(entity_key).empty())
    return std::unexpected(LibraryError::message("a tag needs the sample's identity"));
  return {};
}

// Inserts one own tag; a row the sample already has under that slug stays as it is.
void insert_own(SQLite::Database& conn, std::string_view entity_key, const std::string& slug, std::int64_t at) {
  // ?3 is bound once but used twice, giving tier and source the same value. The conflict clause
  // relies on entity_key and slug being unique together.
  SQLite::Statement s(conn,
                      "INSERT INTO sample_tags(entity_key, slug, tier, confidence, source, engine_version, computed_at) "
                      "VALUES (?1, ?2, ?3, NULL, ?3, ?4, ?5) ON CONFLICT(entity_key, slug) DO NOTHING");
  s.bind(1, std::string(entity_key));
  s.bind(2, slug);
  s.bind(3, std::string(kUser));
  s.bind(4, std::string(sample_labels::kEngineVersion));
  s.bind(5, static_cast<int64_t>(at));
  s.exec();
}

}  // namespace

// Checks the normalised form, so different spellings of a reserved slug are refused alike. An
// error from normalise_slug is passed on unchanged.
std::expected<std::string, LibraryError> writable_slug(std::string_view text) {
  auto slug = normalise_slug(text);
  if (slug && is_engine_slug(*slug))
    return std::unexpected(LibraryError::message(
        fmt::format("\"{}\" is one of Quorvelle's own tags, so it cannot be written by hand. To disagree with what "
                    "Quorvelle called a sound, use File this under… instead.",
                    *slug)));
  return slug;
}

// Collects the tag targets of both tables once, on first use, and returns a reference that stays
// valid for the rest of the program.
const std::vector<std::string>& engine_slugs() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (const auto& e : sample_analysis::tokens::kVocabulary)
      if (e.kind == sample_analysis::tokens::HintKind::tag) out.emplace_back(e.target);
    for (const auto& m : sample_analysis::livetags::map::kMappings)
      if (m.kind == sample_analysis::tokens::HintKind::tag) out.emplace_back(m.target);
    // Sorting comes first because unique removes only adjacent duplicates, and is_engine_slug
    // needs the order too.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }();
  return all;
}

std::expected<std::vector<TagVocabEntry>, LibraryError> vocabulary(Library& lib) {
  return detail::guarded([&] {
    std::vector<TagVocabEntry> out;
    // For tier, the CASE gives NULL on the user's rows and min skips NULL, so a tier from another
    // source wins; coalesce falls back to the user's tier when there is no other. The LEFT JOIN
    // keeps tags whose sample is not in samples, and those are counted as detached.
    SQLite::Statement s(
        lib.conn(),
        "SELECT t.slug, coalesce(min(CASE WHEN t.source <> ?1 THEN t.tier END), min(t.tier)), sum(s.id IS NOT NULL), "
        "sum(s.id IS NULL), sum(t.source = ?1), sum(t.source <> ?1) FROM sample_tags t LEFT JOIN samples s ON "
        "s.identity = t.entity_key GROUP BY t.slug ORDER BY t.slug");
    s.bind(1, std::string(kUser));
    while (s.executeStep()) {
      TagVocabEntry e;
      e.slug = s.getColumn(0).getString();
      e.tier = s.getColumn(1).getString();
      // Depends on the slug alone, matching the check in rename_user_tag, so it can be true for a
      // slug that has no user rows.
      e.renameable = !is_engine_slug(e.slug);
      e.samples = s.getColumn(2).getInt64();
      e.detached = s.getColumn(3).getInt64();
      e.user_count = s.getColumn(4).getInt64();
      e.engine_count = s.getColumn(5).getInt64();
      out.push_back(std::move(e));
    }
    return out;
  });
}

// A missing row is a successful result holding nullopt, which callers must tell apart from an
// error.
std::expected<std::optional<sample_labels::SampleTag>, LibraryError> row_at(Library& lib, std::string_view entity_key,
                                                                            std::string_view slug) {
  return detail::guarded([&]() -> std::optional<sample_labels::SampleTag> {
    auto s = lib.cached(
        "SELECT slug, tier, confidence, source, engine_version, computed_at FROM sample_tags WHERE entity_key = ?1 AND "
        "slug = ?2");
    s->bind(1, std::string(entity_key));
    s->bind(2, std::string(slug));
    if (!s->executeStep()) return std::nullopt;
    return sample_labels::SampleTag{detail::col_text(s->getColumn(0)), detail::col_text(s->getColumn(1)),
                                    detail::col_opt_f64(s->getColumn(2)), detail::col_text(s->getColumn(3)),
                                    detail::col_text(s->getColumn(4)), detail::col_i64(s->getColumn(5))};
  });
}

std::expected<sample_labels::SampleTag, LibraryError> add_user_tag(Library& lib, std::string_view entity_key,
                                                                   std::string_view tag) {
  if (auto r = need_identity(entity_key); !r) return std::unexpected(r.error());
  auto slug = writable_slug(tag);
  if (!slug) return std::unexpected(slug.error());
  auto stored = detail::guarded([&]() -> std::expected<void, LibraryError> {
    // The count and the insert are one write transaction taken before the
    // read: a read that later turns into a write cannot wait for another
    // writer, so it would fail at once whenever anything else writes.
    SQLite::Transaction tx(lib.conn(), SQLite::TransactionBehavior::IMMEDIATE);
    std::int64_t own = 0;
    bool has = false;
    {
      // An aggregate without GROUP BY yields one row even when nothing matches, so the step result
      // needs no check. sum over no rows is NULL, hence the coalesce. The enclosing block
      // finalises this statement before the insert and commit.
      SQLite::Statement count(lib.conn(),
                              "SELECT count(*), coalesce(sum(slug = ?2), 0) FROM sample_tags WHERE entity_key = ?1 AND "
                              "source = ?3");
      count.bind(1, std::string(entity_key));
      count.bind(2, *slug);
      count.bind(3, std::string(kUser));
      count.executeStep();
      own = count.getColumn(0).getInt64();
      has = count.getColumn(1).getInt64() > 0;
    }
    // A sample at the limit may still be given a tag it already has, since that adds no row.
    // Returning here skips the commit, and the transaction rolls back when it is destroyed.
    if (own >= static_cast<std::int64_t>(kMaxOwnTags) && !has)
      return std::unexpected(LibraryError::message(fmt::format(
          "A sample can carry at most {} of your own tags. This one already has {}.", kMaxOwnTags, own)));
    insert_own(lib.conn(), entity_key, *slug, sample_labels::now());
    tx.commit();
    return {};
  });
  if (!stored) return std::unexpected(stored.error());
  // Reads the row back because the insert may have done nothing: an existing row is returned with
  // its original time, and possibly another source.
  auto row = row_at(lib, entity_key, *slug);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(LibraryError::message(fmt::format("the tag \"{}\" was not stored", *slug)));
  return std::move(**row);
}

std::expected<bool, LibraryError> remove_user_tag(Library& lib, std::string_view entity_key, std::string_view tag) {
  if (auto r = need_identity(entity_key); !r) return std::unexpected(r.error());
  // Uses normalise_slug rather than writable_slug, so a user row can still be removed when its
  // slug is also an engine slug.
  auto slug = normalise_slug(tag);
  if (!slug) return std::unexpected(slug.error());
  return detail::guarded([&] {
    SQLite::Statement s(lib.conn(), "DELETE FROM sample_tags WHERE entity_key = ?1 AND slug = ?2 AND source = ?3");
    s.bind(1, std::string(entity_key));
    s.bind(2, *slug);
    s.bind(3, std::string(kUser));
    // False means the sample had no user row under that slug, which is not an error.
    return s.exec() > 0;
  });
}

// Makes the given list the sample's own tags. All entries are checked before the database is
// touched, so one bad tag leaves everything unchanged. An empty list clears the own tags, except
// those under engine slugs.
std::expected<std::vector<sample_labels::SampleTag>, LibraryError> set_user_tags(Library& lib,
                                                                                 std::string_view entity_key,
                                                                                 const std::vector<std::string>& tags) {
  if (auto r = need_identity(entity_key); !r) return std::unexpected(r.error());
  if (tags.size() > kMaxOwnTags)
    return std::unexpected(LibraryError::message(
        fmt::format("A sample can carry at most {} of your own tags. This is {}.", kMaxOwnTags, tags.size())));
  std::vector<std::string> slugs;
  for (const auto& t : tags) {
    auto slug = writable_slug(t);
    if (!slug) return std::unexpected(slug.error());
    // Different spellings can normalise to the same slug, so duplicates are dropped after
    // normalising.
    if (std::find(slugs.begin(), slugs.end(), *slug) == slugs.end()) slugs.push_back(std::move(*slug));
  }
  const std::int64_t at = sample_labels::now();
  auto written = detail::guarded([&] {
    SQLite::Transaction tx(lib.conn(), SQLite::TransactionBehavior::IMMEDIATE);
    // Only placeholders go into the text; every value is bound, numbered in the order bound.
    std::string sql = "DELETE FROM sample_tags WHERE entity_key = ?1 AND source = ?2";
    // ?1 and ?2 are taken by the key and source. With two slugs and three engine slugs, the lists
    // become ?3 to ?4 and ?5 to ?7.
    int next = 3;
    auto not_in = [&](std::size_t n) {
      std::string list;
      for (std::size_t i = 0; i < n; ++i) list += fmt::format("{}?{}", i ? ", " : "", next++);
      sql += fmt::format(" AND slug NOT IN ({})", list);
    };
    const auto& engine = engine_slugs();
    if (!slugs.empty()) not_in(slugs.size());
    // Spares user rows whose slug is an engine slug: writable_slug would refuse to put them in the
    // list, so replacing the list would otherwise delete them.
    if (!engine.empty()) not_in(engine.size());
    SQLite::Statement del(lib.conn(), sql);
    // The binding order has to mirror how the text was built: key, source, wanted slugs, then
    // engine slugs.
    int i = 1;
    del.bind(i++, std::string(entity_key));
    del.bind(i++, std::string(kUser));
    for (const auto& s : slugs) del.bind(i++, s);
    for (const auto& s : engine) del.bind(i++, s);
    del.exec();
    // Wanted tags survived the delete, so the insert skips them and they keep their earlier time.
    // Only new ones get the shared timestamp.
    for (const auto& s : slugs) insert_own(lib.conn(), entity_key, s, at);
    tx.commit();
  });
  if (!written) return std::unexpected(written.error());
  return sample_labels::tags_for(lib, entity_key);
}

std::expected<std::pair<std::uint64_t, std::uint64_t>, LibraryError> rename_user_tag(Library& lib,
                                                                                     std::string_view from,
                                                                                     std::string_view to) {
  auto old_slug = normalise_slug(from);
  if (!old_slug) return std::unexpected(old_slug.error());
  if (is_engine_slug(*old_slug))
    return std::unexpected(LibraryError::message(
        fmt::format("\"{}\" is one of Quorvelle's own tags, so it cannot be renamed. To disagree with what Quorvelle "
                    "called a sound, use File this under… instead.",
                    *old_slug)));
  auto new_slug = writable_slug(to);
  if (!new_slug) return std::unexpected(new_slug.error());
  // This early return is essential: with equal slugs the merge below would find each user row's
  // own key in the subquery and delete them all.
  if (*old_slug == *new_slug) return std::pair<std::uint64_t, std::uint64_t>{0, 0};
  return detail::guarded([&] {
    SQLite::Transaction tx(lib.conn(), SQLite::TransactionBehavior::IMMEDIATE);
    // Runs before the rename because a sample holding both slugs would break the uniqueness of key
    // and slug on update. The row under the new slug is kept, whatever its source.
    SQLite::Statement merge(lib.conn(),
                            "DELETE FROM sample_tags WHERE slug = ?1 AND source = ?3 AND entity_key IN (SELECT "
                            "entity_key FROM sample_tags WHERE slug = ?2)");
    SQLite::Statement rename(lib.conn(), "UPDATE sample_tags SET slug = ?2 WHERE slug = ?1 AND source = ?3");
    for (auto* s : {&merge, &rename}) {
      s->bind(1, *old_slug);
      s->bind(2, *new_slug);
      s->bind(3, std::string(kUser));
    }
    const auto dropped = static_cast<std::uint64_t>(merge.exec());
    const auto moved = static_cast<std::uint64_t>(rename.exec());
    tx.commit();
    // Moved comes first, then dropped. If samples A, B and C have the old tag and C already has
    // the new one, the result is {2, 1}.
    return std::pair{moved, dropped};
  });
}

// Removes the user's rows for this slug from every sample and returns how many went. Zero is a
// normal result, and engine slugs are accepted here as in remove_user_tag.
std::expected<std::uint64_t, LibraryError> delete_user_tag(Library& lib, std::string_view tag) {
  auto slug = normalise_slug(tag);
  if (!slug) return std::unexpected(slug.error());
  return detail::guarded([&] {
    SQLite::Statement s(lib.conn(), "DELETE FROM sample_tags WHERE slug = ?1 AND source = ?2");
    s.bind(1, *slug);
    s.bind(2, std::string(kUser));
    return static_cast<std::uint64_t>(s.exec());
  });
}

}  // namespace library::sample_tags

/*
 * Keeps the automatic playlists, called Curations, in step with the samples, their labels and
 * their use in projects. A catalogue step inserts missing Curations and retires type ones; a
 * refresh then chooses each Curation's members by its key and rule and writes only the differences
 * into playlist_items. Both read a ranking of samples by use, either inline as a common table
 * expression or from one temporary table shared by a whole refresh. RankingAhead lets reader
 * threads prepare that ranking, the catalogue and the members early; the caller takes a result
 * only while the database and the moment still match, and otherwise computes it itself.
 */
#include "library/playlists/auto_playlists.hpp"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <functional>
#include <system_error>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "common/json.hpp"
#include "library/playlists/playlists.hpp"
#include "library/query/meta.hpp"
#include "library/marks/sample_labels.hpp"
#include "sample_analysis/taxonomy.hpp"
#include "store/sql_util.hpp"

namespace library::auto_playlists {

namespace {

// The key is stored in playlists.auto_key and selects the rule in members_from, so a key changed
// here needs its counterpart there. The name is only used when the row is first inserted.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kBuiltIns{{
    {"most_used", "Most used samples"},
    {"recently_used", "Recently used"},
    {"family:drums", "Drums"},
    {"family:bass", "Bass"},
    {"family:melodic", "Melodic"},
    {"family:vocal", "Vocals"},
    {"family:fx", "FX"},
    {"family:texture", "Textures"},
    {"not_sure", "Not sure yet"},
}};

constexpr std::string_view kFamilyPrefix = "family:";
constexpr std::string_view kNotSure = "not_sure";
constexpr std::string_view kTypePrefix = "type:";
constexpr std::int64_t kDay = 86400;

// Samples ranked by their use in projects at the moment ?1: each using
// project counts once, weighted by how recently it changed and whether it is
// finished.
// The moment enters only through a project's age against these two bounds.
#define QV_RECENT_AGE "31536000"
#define QV_OLDER_AGE "94608000"
// A project aged exactly 31536000 still weighs 1.0, or 1.5 when finished; one aged 40000000 weighs
// 0.7, and one without an mtime 0.4. A sample used by the first, finished, and the second,
// unfinished, scores 1.5 + 0.7 = 2.2, however many times each project uses it. The repeated uses
// only show in use_count.
constexpr std::string_view kRankingWith =
    "WITH per_project AS (SELECT u.sample_id AS sample_id, u.project_id AS project_id, count(*) AS uses, "
    "(CASE WHEN p.mtime IS NOT NULL AND ?1 - p.mtime <= " QV_RECENT_AGE " THEN 1.0 "
    "WHEN p.mtime IS NOT NULL AND ?1 - p.mtime <= " QV_OLDER_AGE " THEN 0.7 ELSE 0.4 END) * "
    "(CASE WHEN coalesce(p.finished, 0) OR coalesce(p.finished_hint, 0) THEN 1.5 ELSE 1.0 END) AS weight, "
    "p.mtime AS mtime FROM sample_uses u JOIN projects p ON p.id = u.project_id "
    "WHERE p.status IN ('ok', 'cloud_only') GROUP BY u.sample_id, u.project_id), "
    "ranked AS (SELECT sample_id, count(*) AS project_count, sum(uses) AS use_count, sum(weight) AS score, "
    "max(mtime) AS last_used FROM per_project GROUP BY sample_id) ";

// Whether some project's age falls on the other side of a bound at ?2 than
// at ?1, in the ranking's own arithmetic: otherwise every weight, and so
// every row, is the same at both moments.
constexpr const char* kAgeCrossed =
    "SELECT EXISTS (SELECT 1 FROM projects p WHERE p.mtime IS NOT NULL AND "
    "((?1 - p.mtime <= " QV_RECENT_AGE ") IS NOT (?2 - p.mtime <= " QV_RECENT_AGE ") OR "
    "(?1 - p.mtime <= " QV_OLDER_AGE ") IS NOT (?2 - p.mtime <= " QV_OLDER_AGE ")))";
#undef QV_RECENT_AGE
#undef QV_OLDER_AGE

// A left join, because a sample without a row in user_marks must stay in; kShared then reads its
// missing hidden flag as 0.
constexpr std::string_view kMarksJoin = "LEFT JOIN user_marks m ON m.entity_type = 'sample' AND m.entity_id = s.id ";
// Only sounds that can be played: on disk at a known path.
constexpr std::string_view kShared =
    "COALESCE(m.hidden, 0) = 0 AND COALESCE(s.exists_on_disk, 0) = 1 AND +s.resolved_path IS NOT NULL ";
// A label Curation takes samples that a ranked project uses in a role other than 'freeze', and
// also samples found in a sample folder, which may have no use at all. It needs the aliases r and
// s in the surrounding statement.
constexpr std::string_view kLabelPool =
    "AND ((r.sample_id IS NOT NULL AND EXISTS (SELECT 1 FROM sample_uses u WHERE u.sample_id = s.id AND u.role <> "
    "'freeze')) OR EXISTS (SELECT 1 FROM sample_folder_files f WHERE f.sample_id = s.id)) ";
// The Curations by use start from the ranking itself, so here only samples whose every use is a
// 'freeze' are left to drop.
constexpr std::string_view kUsagePool =
    "AND EXISTS (SELECT 1 FROM sample_uses u WHERE u.sample_id = s.id AND u.role <> 'freeze') ";

// The condition for generated sounds: with 1 bound at `index` all pass, with 0 only samples
// without a generated_kind or with a label override of their own. The caller must have the aliases
// l and s in its statement and bind the value at that same index.
std::string renders_condition(int index) {
  return fmt::format(
      "AND (?{} = 1 OR l.generated_kind IS NULL OR EXISTS (SELECT 1 FROM sample_label_overrides o WHERE o.entity_key "
      "= s.identity))",
      index);
}

// A table name is placed into the statement text, so only plain identifiers pass.
Result<std::string> ranking_source(std::optional<std::string_view> table) {
  // Without a table name the statement reads the expression called ranked, so its text must then
  // begin with kRankingWith. With a name it reads a temporary table that must already exist on the
  // same connection.
  if (!table) return std::string("ranked");
  // Emptiness is tested separately because all_of is true for an empty range.
  const bool plain = !table->empty() && std::all_of(table->begin(), table->end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
  if (!plain) return std::unexpected(LibraryError::message(fmt::format("no ranking table called \"{}\"", *table)));
  return std::string("temp.") + std::string(*table);
}

bool ascii_letters(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// "Kick" → "Kicks"; labels of other characters, or already ending in "s", stay.
std::string type_curation_name(std::string_view label) {
  // "Bass" keeps its form because of the final "s", and a label with a space or a hyphen because
  // of that character. The empty test comes first since back() on an empty view is undefined.
  if (!label.empty() && ascii_letters(label) && label.back() != 's') return fmt::format("{}s", label);
  return std::string(label);
}

// What ensure_catalogue_of needs to know of a stored Curation before it decides to delete it: a
// folder or an exclusion is enough to keep it.
struct Existing {
  std::int64_t id = 0;
  std::string auto_key;
  bool has_folder = false;
  bool has_exclusions = false;
};

}  // namespace

// Starts from the defaults of the key and lets stored values replace them one by one. Missing,
// unreadable or non-object text gives the plain defaults, so a damaged rule never stops a refresh.
// The values are not checked against the offered sizes here; set_rule does that before it stores
// them.
AutoRule AutoRule::read(std::string_view auto_key, const std::optional<std::string>& stored) {
  AutoRule rule;
  if (auto_key == "recently_used") rule = {200, 90};
  else if (auto_key == "most_used") rule = {100, std::nullopt};
  else rule = {500, std::nullopt};
  if (!stored) return rule;
  const auto value = common::json::read_strict(*stored);
  if (!value || !value->is_object()) return rule;
  // The stored values go into a copy so that a bad one can discard them all: for most_used,
  // {"limit":200,"days":"x"} gives the default limit 100, not 200.
  AutoRule read = rule;
  for (const auto& [name, field] : {std::pair{"limit", &AutoRule::limit}, std::pair{"days", &AutoRule::days}}) {
    const auto it = value->find(name);
    // A null counts as missing and leaves the default: for recently_used, {"limit":50,"days":null}
    // reads as 50 samples and 90 days.
    if (it == value->end() || it->is_null()) continue;
    // Integers above INT64_MAX do not fit the field and count as a wrong type.
    if (it->is_number_integer() && !(it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX))
      read.*field = it->get<std::int64_t>();
    else
      return rule;  // a value of the wrong type spoils the whole text
  }
  return read;
}

std::string AutoRule::to_json() const {
  common::json::Value v = common::json::Value::object();
  v["limit"] = limit;
  v["days"] = days;
  // The fallback "{}" is still readable: AutoRule::read finds no fields in it and returns the
  // defaults of the key.
  return common::json::write(v).value_or("{}");
}

Result<bool> include_renders(SQLite::Database& conn) {
  auto value = query::get_meta_conn(conn, query::keys::curations_include_renders);
  if (!value) return std::unexpected(value.error());
  // Only the exact text "on" includes generated sounds; a setting never stored counts as off.
  return *value && **value == "on";
}

// Counts the generated sounds that the setting keeps out of Curations that exist now. It is the
// opposite of renders_condition: a generated_kind, and no label override. A sample counts once
// even when both its family and its type have a Curation, because the playlists are only tested
// with EXISTS.
Result<std::int64_t> excluded_render_count_conn(SQLite::Database& conn) {
  auto renders = include_renders(conn);
  if (!renders) return std::unexpected(renders.error());
  // With generated sounds included, nothing is left out, so the query is spared.
  if (*renders) return 0;
  return detail::guarded([&] {
    SQLite::Statement s(
        conn, fmt::format("{}SELECT count(*) FROM samples s LEFT JOIN ranked r ON r.sample_id = s.id {}JOIN sample_labels "
                          "l ON l.sample_id = s.id WHERE {}{}AND l.generated_kind IS NOT NULL AND NOT EXISTS (SELECT 1 "
                          "FROM sample_label_overrides o WHERE o.entity_key = s.identity) AND EXISTS (SELECT 1 FROM "
                          "playlists c WHERE c.auto_key = CASE WHEN l.family IS NULL THEN '{}' ELSE '{}' || l.family END "
                          "OR c.auto_key = '{}' || l.type_slug)",
                          kRankingWith, kMarksJoin, kShared, kLabelPool, kNotSure, kFamilyPrefix, kTypePrefix));
    s.bind(1, static_cast<int64_t>(sample_labels::now()));
    return s.executeStep() ? detail::col_i64(s.getColumn(0)) : std::int64_t{0};
  });
}

// Counts the stored items, not a fresh choice of members, so it follows the last refresh of the
// Curation. The join and kCanBeHeard are evaluated now, which drops items whose sample has since
// gone or fails that condition.
Result<std::int64_t> not_sure_count(SQLite::Database& conn) {
  return detail::guarded([&] {
    SQLite::Statement s(conn, fmt::format("SELECT count(*) FROM playlist_items i JOIN playlists p ON p.id = "
                                          "i.playlist_id JOIN samples s ON s.id = i.entity_id WHERE p.auto_key = '{}' "
                                          "AND {}",
                                          kNotSure, kCanBeHeard));
    return s.executeStep() ? detail::col_i64(s.getColumn(0)) : std::int64_t{0};
  });
}

Result<std::vector<AutoSpec>> catalogue(SQLite::Database& conn) { return catalogue_from(conn, std::nullopt); }

// Lists the Curations that ought to exist: the built-in ones always, then one for each type slug
// with at least kTypeThreshold eligible samples, in slug order. It only reads; ensure_catalogue_of
// compares the list with the stored rows. The samples are filtered as members_from filters them
// for a label Curation, but without the exclusions.
Result<std::vector<AutoSpec>> catalogue_from(SQLite::Database& conn, std::optional<std::string_view> ranking) {
  auto source = ranking_source(ranking);
  if (!source) return std::unexpected(source.error());
  std::vector<AutoSpec> out;
  for (const auto& [key, name] : kBuiltIns) out.push_back({std::string(key), std::string(name)});
  auto renders = include_renders(conn);
  if (!renders) return std::unexpected(renders.error());
  auto slugs = detail::guarded([&] {
    std::vector<std::string> found;
    // Only whether a sample is ranked at all counts here, which the moment
    // of the ranking does not change.
    SQLite::Statement s(conn, fmt::format("{}SELECT l.type_slug FROM samples s LEFT JOIN {} r ON r.sample_id = s.id "
                                          "{}JOIN sample_labels l ON l.sample_id = s.id WHERE {}{}AND l.type_slug IS "
                                          "NOT NULL {} GROUP BY l.type_slug HAVING count(*) >= ?2 ORDER BY l.type_slug",
                                          ranking ? std::string_view() : kRankingWith, *source, kMarksJoin, kShared,
                                          kLabelPool, renders_condition(3)));
    // Without the inline ranking the text has no ?1; binding it is harmless.
    s.bind(1, static_cast<int64_t>(sample_labels::now()));
    s.bind(2, static_cast<int64_t>(kTypeThreshold));
    // The setting counts towards the threshold too: with generated sounds left out, a type that is
    // mostly generated may fall below it and lose its Curation.
    s.bind(3, *renders ? 1 : 0);
    while (s.executeStep()) found.push_back(s.getColumn(0).getString());
    return found;
  });
  if (!slugs) return std::unexpected(slugs.error());
  // A slug unknown to the taxonomy has no label to build a name from and gets no Curation, even
  // when enough samples carry it.
  for (const auto& slug : *slugs)
    if (const auto def = sample_analysis::taxonomy::type_by_slug(slug))
      out.push_back({fmt::format("{}{}", kTypePrefix, slug), type_curation_name(def->label)});
  return out;
}

namespace {

// The Curations of `wanted` not in `have`, each with its default rule.
std::uint64_t insert_missing(SQLite::Database& conn, const std::vector<AutoSpec>& wanted,
                             const std::set<std::string, std::less<>>& have) {
  const auto now = sample_labels::now();
  std::uint64_t created = 0;
  // `have` may have been read before the write transaction began, so another connection can have
  // added a Curation in between. The conflict clause lets that row stand instead of failing the
  // whole batch.
  SQLite::Statement insert(conn,
                           "INSERT INTO playlists(kind, name, auto_key, auto_rule, created_at, updated_at) VALUES "
                           "('sample', ?1, ?2, ?3, ?4, ?4) ON CONFLICT(auto_key) WHERE auto_key IS NOT NULL DO "
                           "NOTHING");
  for (const auto& w : wanted) {
    if (have.contains(w.auto_key)) continue;
    insert.reset();
    insert.bind(1, w.name);
    insert.bind(2, w.auto_key);
    insert.bind(3, AutoRule::read(w.auto_key, std::nullopt).to_json());
    insert.bind(4, static_cast<int64_t>(now));
    // exec returns the rows changed, so an insert that met a conflict adds 0 and the total counts
    // rows really created.
    created += static_cast<std::uint64_t>(insert.exec());
  }
  return created;
}

// Every Curation, (id, key) in id order.
std::vector<std::pair<std::int64_t, std::string>> listed_curations(SQLite::Database& conn) {
  // The id order fixes the order of a whole refresh, and RankingAhead::read_members is given the
  // same list.
  std::vector<std::pair<std::int64_t, std::string>> out;
  SQLite::Statement s(conn, "SELECT id, auto_key FROM playlists WHERE auto_key IS NOT NULL ORDER BY id");
  while (s.executeStep()) out.emplace_back(s.getColumn(0).getInt64(), s.getColumn(1).getString());
  return out;
}

bool ranks_by_use(std::string_view key) { return key == "most_used" || key == "recently_used"; }

}  // namespace

// Makes sure the built-in Curations exist and returns them in two groups, those ranked by use and
// those chosen by label. No ranking is needed for this, and type Curations are left out of the
// result.
Result<BuiltIns> ensure_built_ins(SQLite::Database& conn) {
  return detail::guarded([&] {
    auto listed = listed_curations(conn);
    std::set<std::string, std::less<>> have;
    for (const auto& [id, key] : listed) have.insert(key);
    std::vector<AutoSpec> built_ins;
    for (const auto& [key, name] : kBuiltIns) built_ins.push_back({std::string(key), std::string(name)});
    // The write transaction is opened only when a built-in is missing, so the usual call takes no
    // write lock. After an insert the list is read again, as the new ids are known only then.
    if (std::any_of(built_ins.begin(), built_ins.end(), [&](const AutoSpec& b) { return !have.contains(b.auto_key); })) {
      SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
      insert_missing(conn, built_ins, have);
      tx.commit();
      listed = listed_curations(conn);
    }
    BuiltIns out;
    for (auto& c : listed) {
      const bool built_in = std::any_of(kBuiltIns.begin(), kBuiltIns.end(), [&](const auto& b) { return b.first == c.second; });
      if (!built_in) continue;
      if (ranks_by_use(c.second)) out.by_use.push_back(std::move(c));
      else if (c.second == kNotSure) out.by_label.insert(out.by_label.begin(), std::move(c));
      else out.by_label.push_back(std::move(c));
    }
    return out;
  });
}

Result<std::pair<std::uint64_t, std::uint64_t>> ensure_catalogue(SQLite::Database& conn) {
  return ensure_catalogue_from(conn, std::nullopt);
}

Result<std::pair<std::uint64_t, std::uint64_t>> ensure_catalogue_from(SQLite::Database& conn,
                                                                      std::optional<std::string_view> ranking) {
  auto wanted = catalogue_from(conn, ranking);
  if (!wanted) return std::unexpected(wanted.error());
  return ensure_catalogue_of(conn, *wanted);
}

// Brings the stored Curations in line with `wanted` and returns the numbers created and deleted.
// Inserts and deletes share one transaction, so a failure leaves the catalogue as it was. New rows
// have no items yet; a refresh fills them.
Result<std::pair<std::uint64_t, std::uint64_t>> ensure_catalogue_of(SQLite::Database& conn,
                                                                    const std::vector<AutoSpec>& wanted) {
  return detail::guarded([&] {
    std::vector<Existing> existing;
    {
      SQLite::Statement s(conn,
                          "SELECT p.id, p.auto_key, p.folder_path IS NOT NULL, EXISTS (SELECT 1 FROM "
                          "auto_playlist_exclusions e WHERE e.playlist_id = p.id) FROM playlists p WHERE p.auto_key "
                          "IS NOT NULL ORDER BY p.id");
      while (s.executeStep())
        existing.push_back({s.getColumn(0).getInt64(), s.getColumn(1).getString(), s.getColumn(2).getInt() != 0,
                            s.getColumn(3).getInt() != 0});
    }
    // The two sets answer opposite questions: `have` stops a second insert of what is stored,
    // `keep` stops the deletion of what is still wanted.
    std::set<std::string, std::less<>> have, keep;
    for (const auto& e : existing) have.insert(e.auto_key);
    for (const auto& w : wanted) keep.insert(w.auto_key);

    std::uint64_t deleted = 0;
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
    const std::uint64_t created = insert_missing(conn, wanted, have);
    // Only type Curations retire, and only while nothing of the user's hangs
    // on them: a copied folder or an exclusion keeps one alive.
    SQLite::Statement remove(conn, "DELETE FROM playlists WHERE id = ?1");
    // A type that fell below the threshold is absent from `wanted` and goes here. A built-in is
    // kept even if a caller's list lacks it, because its key does not begin with "type:".
    for (const auto& e : existing) {
      if (keep.contains(e.auto_key) || !e.auto_key.starts_with(kTypePrefix) || e.has_folder || e.has_exclusions)
        continue;
      remove.reset();
      remove.bind(1, static_cast<int64_t>(e.id));
      deleted += static_cast<std::uint64_t>(remove.exec());
    }
    tx.commit();
    return std::pair{created, deleted};
  });
}

// Chooses the members of one Curation in order, best first, without writing anything. The
// statement is put together from the key: where it starts, which pool and filter apply, and how
// many parameters it has. With `ranking` it reads that temporary table, otherwise it ranks inline
// at the present moment.
Result<std::vector<Member>> members_from(SQLite::Database& conn, std::int64_t playlist_id, std::string_view auto_key,
                                         std::optional<std::string_view> ranking) {
  auto source = ranking_source(ranking);
  if (!source) return std::unexpected(source.error());
  // A playlist row that does not exist gives no stored rule, and the defaults of the key apply.
  auto stored = detail::guarded([&] {
    SQLite::Statement s(conn, "SELECT auto_rule FROM playlists WHERE id = ?1");
    s.bind(1, static_cast<int64_t>(playlist_id));
    return s.executeStep() ? detail::opt_text(s.getColumn(0)) : std::nullopt;
  });
  if (!stored) return std::unexpected(stored.error());
  const auto rule = AutoRule::read(auto_key, *stored);

  // The key decides the kind of Curation, its filter and what it binds after ?2.
  bool label = true;
  std::string filter, order_prefix;
  std::optional<std::int64_t> since;
  std::optional<std::string> word;
  // ?1 is the moment of the ranking and ?2 the playlist id, so the parameters of the filter begin
  // at ?3. For a family the word is ?3, the generated-sounds switch ?4 and the limit ?5; for
  // most_used the limit is already ?3.
  int next = 3;
  if (auto_key == "most_used") {
    label = false;
  } else if (auto_key == "recently_used") {
    label = false;
    filter = fmt::format("AND r.last_used >= ?{} ", next++);
    // The default window of 90 days reaches back 90 × 86400 = 7776000 seconds. Samples whose
    // projects all lack an mtime have a null last_used and never pass this comparison.
    since = sample_labels::now() - rule.days.value_or(90) * kDay;
  } else if (auto_key == kNotSure) {
    filter = fmt::format("AND l.family IS NULL {} ", renders_condition(next++));
  } else if (auto_key.starts_with(kFamilyPrefix)) {
    word = std::string(auto_key.substr(kFamilyPrefix.size()));
    // Both indices are written from the same `next`, which moves on only afterwards. Calling
    // next++ twice among the arguments would leave their order to the compiler.
    filter = fmt::format("AND l.family = ?{} {} ", next, renders_condition(next + 1));
    next += 2;
    // The comparison gives 0 or 1, so samples whose family came from the sorter stand behind all
    // the others, whatever their score.
    order_prefix = "(l.family_source IS 'sorter'), ";
  } else if (auto_key.starts_with(kTypePrefix)) {
    word = std::string(auto_key.substr(kTypePrefix.size()));
    filter = fmt::format("AND l.type_slug = ?{} {} ", next, renders_condition(next + 1));
    next += 2;
  } else {
    return std::unexpected(LibraryError::message(fmt::format("no Curation rule called \"{}\"", auto_key)));
  }
  // Taken only after the filter has claimed its parameters; the LIMIT in the text and its bind
  // below both use it.
  const int limit_index = next;

  const std::string with = ranking ? "" : std::string(kRankingWith);
  // Label Curations start from the samples, so a sample in a folder that no project uses still
  // appears, with a null score that sorts last. Curations by use start from the ranking and hold
  // ranked samples only.
  const std::string from =
      label ? fmt::format("samples s LEFT JOIN {} r ON r.sample_id = s.id {}JOIN sample_labels l ON l.sample_id = s.id ",
                          *source, kMarksJoin)
            : fmt::format("{} r JOIN samples s ON s.id = r.sample_id {}", *source, kMarksJoin);
  // File name and id settle equal scores, which keeps the order the same from one refresh to the
  // next; write_members would otherwise rewrite positions for nothing.
  const std::string sql = fmt::format(
      "{}SELECT s.id, s.identity, s.file_name FROM {}WHERE {}{}{}AND s.identity NOT IN (SELECT entity_key FROM "
      "auto_playlist_exclusions WHERE playlist_id = ?2) ORDER BY {}r.score DESC, r.last_used DESC NULLS LAST, "
      "s.file_name ASC, s.id ASC LIMIT ?{}",
      with, from, kShared, label ? kLabelPool : kUsagePool, filter, order_prefix, limit_index);

  // The Curations by use have no condition for generated sounds, so the setting is not read for
  // them and has no parameter.
  auto renders = label ? include_renders(conn) : Result<bool>(false);
  if (!renders) return std::unexpected(renders.error());
  return detail::guarded([&] {
    SQLite::Statement s(conn, sql);
    // Without the inline ranking the text has no ?1; binding it is harmless.
    s.bind(1, static_cast<int64_t>(sample_labels::now()));
    s.bind(2, static_cast<int64_t>(playlist_id));
    // The binds must follow the numbering chosen above: the date or the word first, then the
    // switch. A filter holds either a date or a word, never both.
    int i = 3;
    if (since) s.bind(i++, static_cast<int64_t>(*since));
    if (word) s.bind(i++, *word);
    if (label) s.bind(i++, *renders ? 1 : 0);
    s.bind(limit_index, static_cast<int64_t>(rule.limit.value_or(500)));
    std::vector<Member> out;
    while (s.executeStep())
      out.push_back({s.getColumn(0).getInt64(), s.getColumn(1).getString(), s.getColumn(2).getString()});
    return out;
  });
}

namespace {

// A Curation's new items, up to kItemRows to a statement.
constexpr std::size_t kItemRows = 16;
// Each row binds six values and gets 'pending' and 'project' as constants. The texts are static
// because they depend only on the row count and are the same for every Curation.
const detail::MultiRowTexts<kItemRows>& item_inserts() {
  static const auto texts = detail::multi_row_inserts<kItemRows>(
      "INSERT INTO playlist_items(playlist_id, entity_id, entity_key, label, position, added_at, copy_status, "
      "origin) ",
      6, ", 'pending', 'project'", " ON CONFLICT(playlist_id, entity_key) DO NOTHING");
  return texts;
}

// A Curation's items made its chosen members, in their order. The statements
// come from `statements`, which a refresh of every Curation shares: each
// Curation's own would be prepared again for every one.
Result<RefreshReport> write_members(StatementSet& statements, std::int64_t playlist_id,
                                    const std::vector<Member>& members) {
  // Stored items that are neither chosen nor pinned are deleted, new members inserted, and the
  // positions that differ updated, all in one transaction: readers see the old list or the new
  // one. `members` must already be in the wanted order.
  auto& conn = statements.conn();
  return detail::guarded([&] {
    // The items are read inside the write transaction: what they say of the
    // stored positions decides which rows are written.
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
    struct Item {
      std::string key;
      bool pinned = false;
      std::int64_t position = 0;
    };
    std::vector<Item> items;
    {
      // Read in the stored order, because the pinned items keep that order when they are put first
      // below.
      auto s = statements.get(
          "SELECT entity_key, pinned, position FROM playlist_items WHERE playlist_id = ?1 ORDER BY position, added_at");
      s->bind(1, static_cast<int64_t>(playlist_id));
      while (s->executeStep())
        items.push_back({s->getColumn(0).getString(), s->getColumn(1).getInt64() != 0, s->getColumn(2).getInt64()});
    }
    std::unordered_set<std::string> member_keys;
    for (const auto& m : members) member_keys.insert(m.identity);

    const auto now = sample_labels::now();
    RefreshReport report{1, 0, 0};
    for (const auto& item : items) {
      // A pinned item stays even when the rule no longer chooses it, so a Curation can hold more
      // items than its limit.
      if (item.pinned || member_keys.contains(item.key)) continue;
      auto remove = statements.get("DELETE FROM playlist_items WHERE playlist_id = ?1 AND entity_key = ?2");
      remove->bind(1, static_cast<int64_t>(playlist_id));
      remove->bind(2, item.key);
      report.removed += static_cast<std::uint64_t>(remove->exec());
    }
    // Where each item stands now, so that only the items that move are
    // written again: a Curation refreshed unchanged writes nothing.
    std::unordered_map<std::string_view, std::int64_t> position_of;
    // The map holds views into the strings of `items` and `members`, so neither may change while
    // it is in use.
    for (const auto& item : items) position_of.emplace(item.key, item.position);
    std::vector<std::size_t> added;
    for (std::size_t i = 0; i < members.size(); ++i) {
      const auto& m = members[i];
      // The emplace succeeds only for an identity not stored yet, and notes the position the
      // insert below gives it. A member already present keeps its old position in the map and is
      // not inserted again.
      if (position_of.emplace(m.identity, static_cast<std::int64_t>(i)).second) added.push_back(i);
    }
    // The new items, several to a statement, in the members' order.
    const auto get = [&](const char* sql) { return statements.get(sql); };
    report.added += static_cast<std::uint64_t>(detail::insert_rows(
        get, item_inserts(), 6, added.size(), [&](SQLite::Statement& insert, int o, std::size_t k) {
          const std::size_t i = added[k];
          const auto& m = members[i];
          insert.bind(o + 1, static_cast<int64_t>(playlist_id));
          insert.bind(o + 2, static_cast<int64_t>(m.id));
          insert.bind(o + 3, m.identity);
          insert.bind(o + 4, m.file_name);
          // This is the index among the members; pinned items are not allowed for yet, and the
          // update loop below corrects that.
          insert.bind(o + 5, static_cast<int64_t>(i));
          insert.bind(o + 6, static_cast<int64_t>(now));
        }));
    // Pinned items lead, in their old order; the members follow.
    std::vector<std::string_view> order;
    std::unordered_set<std::string_view> pinned;
    for (const auto& item : items)
      if (item.pinned) {
        order.push_back(item.key);
        pinned.insert(item.key);
      }
    // A pinned item that is also chosen already stands in the leading group and is left out here,
    // so it gets one position only.
    for (const auto& m : members)
      if (!pinned.contains(m.identity)) order.push_back(m.identity);
    // With P pinned at 0 and the new members A and B inserted at 0 and 1, the order is P, A, B: P
    // is skipped, A is moved to 1 and B to 2.
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (const auto it = position_of.find(order[i]); it != position_of.end() && it->second == static_cast<std::int64_t>(i))
        continue;
      auto position = statements.get("UPDATE playlist_items SET position = ?3 WHERE playlist_id = ?1 AND entity_key = ?2");
      position->bind(1, static_cast<int64_t>(playlist_id));
      position->bind(2, std::string(order[i]));
      position->bind(3, static_cast<int64_t>(i));
      position->exec();
    }
    // The stamp is written even when no item moved, so auto_refreshed_at tells when the members
    // were last chosen, not when they last changed.
    auto stamp = statements.get("UPDATE playlists SET auto_refreshed_at = ?2, updated_at = ?2 WHERE id = ?1");
    stamp->bind(1, static_cast<int64_t>(playlist_id));
    stamp->bind(2, static_cast<int64_t>(now));
    stamp->exec();
    tx.commit();
    return report;
  });
}

// The members are chosen before write_members opens its transaction, so the longer query does not
// hold the write lock.
Result<RefreshReport> refresh_one_with(StatementSet& statements, std::int64_t playlist_id, std::string_view auto_key,
                                       std::optional<std::string_view> ranking) {
  auto members = members_from(statements.conn(), playlist_id, auto_key, ranking);
  if (!members) return std::unexpected(members.error());
  return write_members(statements, playlist_id, *members);
}

}  // namespace

Result<RefreshReport> refresh_one_from(SQLite::Database& conn, std::int64_t playlist_id, std::string_view auto_key,
                                       std::optional<std::string_view> ranking) {
  // A refresh of a single Curation has no statements to share with others, so the set lives just
  // for this call.
  StatementSet statements(conn);
  return refresh_one_with(statements, playlist_id, auto_key, ranking);
}

Result<RefreshReport> refresh_one(SQLite::Database& conn, std::int64_t playlist_id, std::string_view auto_key) {
  return refresh_one_from(conn, playlist_id, auto_key, std::nullopt);
}

// The table belongs to the connection and would outlive a refresh that failed, so the builders
// call this first. IF EXISTS makes it harmless when there is none.
Result<void> drop_ranked(SQLite::Database& conn) {
  return detail::guarded([&] { conn.exec(fmt::format("DROP TABLE IF EXISTS temp.{}", kRankedTable)); });
}

namespace {

using detail::data_version;

// The one text for ranking, whether it is read row by row or through CREATE TABLE AS, so both give
// the same columns. Its single parameter is the moment.
std::string ranking_select() { return fmt::format("{}SELECT * FROM ranked", kRankingWith); }

}  // namespace

namespace {

// The ranking's rows into the ranking table, several to a statement.
constexpr std::size_t kRankedRows = 64;
const detail::MultiRowTexts<kRankedRows>& ranked_inserts() {
  static const auto texts = detail::multi_row_inserts<kRankedRows>(
      fmt::format("INSERT INTO temp.{} ", kRankedTable), RankingAhead::kColumns, "", "");
  return texts;
}

// Throws on failure, also when the table already exists; the callers turn that into a Result or
// into false.
void fill_ranked(SQLite::Database& conn, const std::vector<RankingAhead::Row>& rows) {
  // The columns CREATE TABLE AS gives the ranking: the sample id takes the
  // uses' column type, the aggregates none.
  conn.exec(fmt::format("CREATE TEMP TABLE {}(sample_id INT, project_count, use_count, score, last_used)", kRankedTable));
  StatementSet statements(conn);
  const auto get = [&](const char* sql) { return statements.get(sql); };
  detail::insert_rows(get, ranked_inserts(), RankingAhead::kColumns, rows.size(),
                      [&](SQLite::Statement& s, int base, std::size_t i) {
                        for (std::size_t c = 0; c < RankingAhead::kColumns; ++c) {
                          const auto& v = rows[i][c];
                          // Parameters count from 1 while `base` and `c` count from 0: the first
                          // column of a row with base 5 is bound at 6.
                          const int at = base + static_cast<int>(c) + 1;
                          // The storage type read from the ranking is kept, so sums and scores
                          // compare here as they would in a table built by the ranking itself; any
                          // other type is bound as null.
                          if (v.type == SQLITE_INTEGER) s.bind(at, static_cast<int64_t>(v.i));
                          else if (v.type == SQLITE_FLOAT) s.bind(at, v.f);
                          else s.bind(at);
                        }
                      });
}

// The label Curations look every candidate sample up in the ranking;
// without an index each lookup reads the whole table, which grows with the
// library as the candidates do.
void index_ranked(SQLite::Database& conn) {
  // Created after the rows are in, so that SQLite builds the index once instead of updating it
  // with each insert. It goes when the table is dropped.
  conn.exec(fmt::format("CREATE INDEX temp.{0}_sample ON {0}(sample_id)", kRankedTable));
}

// A reader's own ranking table, as the caller's is built from the same rows.
bool fill_and_index_ranked(SQLite::Database& conn, const std::vector<RankingAhead::Row>& rows) {
  // It runs on a reader thread, where an escaping exception would end the program. False only
  // makes this reader leave; the other one and the caller carry on.
  try {
    fill_ranked(conn, rows);
    index_ranked(conn);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Readers beside the caller: the first reads the ranking, then both read the
// members of the Curations in turn while the caller writes those read before.
// A third measured no faster: each reader reads the scan's writes afresh,
// and the caller's own statements slow down while they do.
constexpr std::size_t kReaders = 2;

}  // namespace

// Notes the database version and the moment that later decide whether the readings may be taken,
// then starts the readers. Without a version unchanged() is always false, and the caller does all
// the work itself.
RankingAhead::RankingAhead(SQLite::Database& conn, const std::filesystem::path& file)
    : file_(file), now_(sample_labels::now()) {
  auto version = detail::guarded([&] { return data_version(conn); });
  if (version) version_ = *version;
  // Read after the version is noted: a commit of another connection between
  // the two shows in the caller's version when the rows are taken. The other
  // readers open their connections now too: started only once the members
  // are asked for, they made the Curations slower by more than they saved
  // the labels meanwhile.
  for (std::size_t r = 0; r < kReaders; ++r) start_reader(r);
}

void RankingAhead::start_reader(std::size_t reader) {
  {
    // Counted before the thread exists: waiters take serving_ == 0 to mean that no reader is left,
    // which must not look true while one is just starting.
    std::lock_guard lock(m_);
    ++serving_;
  }
  try {
    readers_.emplace_back([this, reader] { serve(reader); });
  } catch (const std::system_error&) {
    std::lock_guard lock(m_);
    --serving_;
    // Without this, take() would wait forever for a ranking that no thread is going to read.
    if (reader == 0) ranked_ = true;  // nothing was read: the caller ranks on its own
  }
}

RankingAhead::~RankingAhead() {
  {
    // The flag is set under the lock so that a reader between its test and its sleep cannot miss
    // it. A reader busy with a query finishes that first, and join waits for it.
    std::lock_guard lock(m_);
    stop_ = true;
  }
  cv_.notify_all();
  for (auto& t : readers_) t.join();
}

namespace {

// A reader's own connection, left empty when it cannot be opened.
void open_ranking_reader(std::optional<SQLite::Database>& db, const std::filesystem::path& file, std::size_t reader) {
  try {
    // Each connection is used by its own thread alone, which is what SQLite asks for without its
    // mutex. A locked database is retried for up to 1000 milliseconds.
    db.emplace(file, SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX, 1000);
    detail::reader_settings(*db);
    // The schema is read now, not when the first statement is asked for.
    if (reader > 0) db->exec("SELECT count(*) FROM sqlite_schema");
  } catch (const std::exception&) {
    // A connection that opened but failed in its settings is closed as well, so a reader either
    // has a working one or none.
    db.reset();
  }
}

// The ranking's rows as of `now`; false when any could not be read.
bool read_ranking_rows(SQLite::Database& db, std::int64_t now, std::vector<RankingAhead::Row>& rows) {
  try {
    SQLite::Statement s(db, ranking_select());
    // Row has a fixed number of columns and only the moment is bound, so a changed ranking text is
    // refused here instead of being read into the wrong places.
    if (s.getBindParameterCount() != 1 || s.getColumnCount() != static_cast<int>(RankingAhead::kColumns)) return false;
    s.bind(1, static_cast<int64_t>(now));
    while (s.executeStep()) {
      // A failure further on leaves the rows read so far, so the caller must go by the returned
      // flag. An empty list with true is a valid ranking of a library without uses.
      auto& row = rows.emplace_back();
      for (std::size_t c = 0; c < RankingAhead::kColumns; ++c) {
        const auto col = s.getColumn(static_cast<int>(c));
        auto& v = row[c];
        v.type = col.getType();
        if (v.type == SQLITE_INTEGER) v.i = col.getInt64();
        else if (v.type == SQLITE_FLOAT) v.f = col.getDouble();
        else v.type = SQLITE_NULL;  // the ranking holds no text
      }
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// The life of a reader thread. The first reads the ranking and publishes it; then every reader
// builds its own temporary table from those rows, because temporary tables are not shared between
// connections, and serves requests. Each way out goes through `leave`.
void RankingAhead::serve(std::size_t reader) {
  std::optional<SQLite::Database> db;
  open_ranking_reader(db, file_, reader);
  if (reader == 0) {
    std::vector<Row> rows;
    const bool ok = db && version_ && read_ranking_rows(*db, now_, rows);
    {
      // Published even when the reading failed: ranked_ ends the wait of take() and of the other
      // reader, and ok_ tells them whether the rows count.
      std::lock_guard lock(m_);
      rows_ = std::move(rows);
      ok_ = ok;
      ranked_ = true;
    }
    cv_.notify_all();
  }
  // The count goes down under the lock and everyone is woken, so a caller waiting for a result
  // sees that none will come once the last reader has left.
  const auto leave = [&] {
    {
      std::lock_guard lock(m_);
      --serving_;
    }
    cv_.notify_all();
  };
  {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return stop_ || ranked_; });
    if (stop_ || !ok_ || !db) {
      // `leave` takes the same mutex, which is not recursive, so it has to be released first.
      lock.unlock();
      return leave();
    }
  }
  // The rows no longer change once ranked; every reader only reads them.
  if (!fill_and_index_ranked(*db, rows_)) return leave();
  serve_curations(*db);
  leave();
}

// Hands out work until everything is done or the owner stops. A request for the catalogue goes
// before the Curations; each Curation is claimed under the lock and read outside it, so two
// readers never take the same one.
void RankingAhead::serve_curations(SQLite::Database& db) {
  for (;;) {
    std::size_t i = 0;
    std::pair<std::int64_t, std::string> curation;
    {
      std::unique_lock lock(m_);
      // Those read ahead of the labels may be all there is for now.
      cv_.wait(lock, [&] {
        return stop_ || catalogue_asked_ || (asked_ && (listed_ || next_ < curations_.size()));
      });
      if (stop_) return;
      // read_catalogue clears the request before it lets go of the lock, so one reader alone
      // answers it. It comes back holding the lock, and `continue` releases it.
      if (catalogue_asked_) {
        read_catalogue(lock, db);
        continue;
      }
      while (next_ < curations_.size() && reads_[next_].done) ++next_;  // the caller's own
      // Nothing is left to claim. If the final list has not come yet the reader waits for more;
      // otherwise the first reader to get here runs the afterwards step and the others finish.
      if (next_ >= curations_.size()) {
        if (!listed_) continue;
        if (!afterwards_ || afterwards_claimed_) return;
        run_afterwards(lock, db);
        return;
      }
      i = next_++;
      // Copied while the lock is held, since read_members may add to curations_ and move its
      // elements during the reading.
      curation = curations_[i];
    }
    read_curation(db, i, curation);
  }
}

// Called with the lock held and returns with it held, but releases it for the query so that the
// caller and the other reader can go on.
void RankingAhead::read_catalogue(std::unique_lock<std::mutex>& lock, SQLite::Database& db) {
  catalogue_asked_ = false;
  lock.unlock();
  CatalogueRead c;
  c.at = sample_labels::now();
  auto wanted = catalogue_from(db, kRankedTable);
  // The reading counts only when the clock gave the same value before and after it, so that it
  // belongs to a single moment, which may_take later compares.
  c.ok = wanted.has_value() && sample_labels::now() == c.at;
  if (wanted) c.specs = std::move(*wanted);
  lock.lock();
  catalogue_read_ = std::move(c);
  catalogue_done_ = true;
  cv_.notify_all();
}

void RankingAhead::run_afterwards(std::unique_lock<std::mutex>& lock, SQLite::Database& db) {
  // Claimed before the lock is released, or the other reader could start the same step.
  afterwards_claimed_ = true;
  lock.unlock();
  bool ran = false;
  try {
    afterwards_(db);
    ran = true;
  } catch (const std::exception&) {
    // What it read is not taken; the caller reads it itself.
  }
  // Done is set after a failure too, and afterwards_ran_ tells the two apart. A waiting caller is
  // woken when this reader leaves, right after this returns.
  lock.lock();
  afterwards_done_ = true;
  afterwards_ran_ = ran;
}

// Stores one Curation's reading in its slot, also when it failed: `done` ends the caller's wait,
// and `ok` says whether the members can be used.
void RankingAhead::read_curation(SQLite::Database& db, std::size_t i,
                                 const std::pair<std::int64_t, std::string>& curation) {
  Read read;
  read.at = sample_labels::now();
  auto chosen = members_from(db, curation.first, curation.second, kRankedTable);
  read.ok = chosen.has_value() && sample_labels::now() == read.at;
  if (chosen) read.members = std::move(*chosen);
  read.done = true;
  {
    // The slot is looked up by index under the lock because reads_ may grow while the query runs.
    std::lock_guard lock(m_);
    reads_[i] = std::move(read);
  }
  cv_.notify_all();
}

// Tells whether a ranking made at ranked_at is still right at `at`, with the same rows in the
// database. A project aged exactly 31536000 at ranked_at weighs 1.0; one second later it is past
// the bound and weighs 0.7, so the answer is false. A query that fails counts as false too.
bool ranking_holds(SQLite::Database& conn, std::int64_t ranked_at, std::int64_t at) {
  if (at == ranked_at) return true;
  if (at < ranked_at) return false;  // the clock went back: nothing is known of that moment
  const auto crossed = detail::guarded([&] {
    SQLite::Statement s(conn, kAgeCrossed);
    s.bind(1, static_cast<int64_t>(ranked_at));
    s.bind(2, static_cast<int64_t>(at));
    return s.executeStep() && s.getColumn(0).getInt64() == 0;
  });
  return crossed && *crossed;
}

// The connection must be the one given to the constructor, as version_ was read there and is
// compared with that connection's own value.
bool RankingAhead::unchanged(SQLite::Database& conn) {
  if (!version_) return false;
  const auto version = detail::guarded([&] { return data_version(conn); });
  return version && *version == *version_;
}

// Stricter than ranking_holds: the catalogue and the members are taken only at the very moment
// they were read, since their age is not tested against the bounds.
bool RankingAhead::may_take(SQLite::Database& conn, std::int64_t at) {
  return sample_labels::now() == at && unchanged(conn);
}

// Waits for the first reader, then gives the rows if they still hold, or null so that the caller
// ranks itself. The rows stay owned by this object, so the pointer must not outlive it. Success
// also sets taken_, without which catalogue() and read_members() do nothing.
const std::vector<RankingAhead::Row>* RankingAhead::take(SQLite::Database& conn) {
  {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return ranked_; });
  }
  // ok_ and rows_ are read without the lock: the reader wrote them before it set ranked_ under the
  // mutex, and does not touch them again.
  if (!ok_ || !unchanged(conn) || !ranking_holds(conn, now_, sample_labels::now())) return nullptr;
  taken_ = true;
  return &rows_;
}

void RankingAhead::read_catalogue_early() {
  {
    std::lock_guard lock(m_);
    // catalogue_claimed_ stays set while a reader clears catalogue_asked_, so a repeated call does
    // not start a second reading.
    if (catalogue_claimed_) return;
    catalogue_claimed_ = catalogue_asked_ = true;
  }
  cv_.notify_all();
}

std::optional<std::vector<AutoSpec>> RankingAhead::catalogue(SQLite::Database& conn) {
  CatalogueRead read;
  {
    std::unique_lock lock(m_);
    if (!taken_ || !catalogue_claimed_) return std::nullopt;
    // The second condition ends the wait when the readers have left without an answer, for example
    // because their table could not be built.
    cv_.wait(lock, [&] { return catalogue_done_ || serving_ == 0; });
    if (!catalogue_done_) return std::nullopt;
    // Moved out under the lock, so the reading serves one call.
    read = std::move(catalogue_read_);
  }
  if (!read.ok || !may_take(conn, read.at)) return std::nullopt;
  return std::move(read.specs);
}

void RankingAhead::read_members_early(std::vector<std::pair<std::int64_t, std::string>> curations) {
  {
    std::lock_guard lock(m_);
    // Once the final list is in, additions would have no place in slot_of_, so a late call is
    // ignored.
    if (listed_) return;
    for (auto& c : curations) {
      curations_.push_back(std::move(c));
      // curations_ and reads_ grow together: the same index names a Curation and its reading.
      reads_.emplace_back();
    }
    asked_ = true;
  }
  cv_.notify_all();
}

// Gives the readers the final list. If B and A were asked for early and the list is C, A, B, then
// C is added as slot 2 and slot_of_ becomes 2, 1, 0. As the first of the list and not read early,
// C is marked done, so the readers pass over it and members(0) leaves it to the caller.
void RankingAhead::read_members(std::vector<std::pair<std::int64_t, std::string>> curations,
                                std::function<void(SQLite::Database&)> afterwards) {
  if (!taken_) return;
  {
    std::lock_guard lock(m_);
    afterwards_ = std::move(afterwards);
    // Those already asked for keep their reading; the rest follow them.
    const std::size_t early = asked_ ? curations_.size() : 0;
    if (!asked_) {
      curations_.clear();
      reads_.clear();
      next_ = 0;
    }
    slot_of_.assign(curations.size(), 0);
    for (std::size_t i = 0; i < curations.size(); ++i) {
      // Only the part asked for early is searched, and both id and key must match. A Curation read
      // early but no longer in the list keeps its slot, and no index leads to it.
      const auto it = std::find(curations_.begin(), curations_.begin() + static_cast<std::ptrdiff_t>(early), curations[i]);
      if (it != curations_.begin() + static_cast<std::ptrdiff_t>(early)) {
        slot_of_[i] = static_cast<std::size_t>(it - curations_.begin());
        continue;
      }
      slot_of_[i] = curations_.size();
      curations_.push_back(curations[i]);
      reads_.emplace_back();
      // The first is the caller's own unless it was read ahead: the caller
      // chooses it on its connection that holds the pages warm while the
      // readers start on the next.
      if (i == 0) reads_.back().done = true;
    }
    asked_ = true;
    // From here on an exhausted list means the end of the work, not a pause.
    listed_ = true;
  }
  cv_.notify_all();
}

// Waits for the afterwards step and says whether its work may be used: it ran without throwing,
// and no other connection has committed since the version was noted. False tells the caller to do
// the work itself.
bool RankingAhead::afterwards_taken(SQLite::Database& conn) {
  {
    std::unique_lock lock(m_);
    if (!asked_ || !afterwards_) return false;
    cv_.wait(lock, [&] { return afterwards_done_ || serving_ == 0; });
    if (!afterwards_ran_) return false;
  }
  return unchanged(conn);
}

// `i` counts in the list given to read_members, not in the slots. The reading is moved out, so
// each index is asked for once; nullopt means the caller has to choose the members itself.
std::optional<std::vector<Member>> RankingAhead::members(SQLite::Database& conn, std::size_t i) {
  Read read;
  {
    std::unique_lock lock(m_);
    if (!listed_ || i >= slot_of_.size()) return std::nullopt;
    const std::size_t slot = slot_of_[i];
    cv_.wait(lock, [&] { return reads_[slot].done || serving_ == 0; });
    if (!reads_[slot].done) return std::nullopt;
    read = std::move(reads_[slot]);
  }
  if (!read.ok || !may_take(conn, read.at)) return std::nullopt;
  ++members_taken_;
  return std::move(read.members);
}


namespace {

// The ranking table from the rows read ahead, or ranked on this connection.
Result<void> fill_or_rank(SQLite::Database& conn, const std::vector<RankingAhead::Row>* rows) {
  return detail::guarded([&] {
    if (rows) {
      fill_ranked(conn, *rows);
    } else {
      SQLite::Statement s(conn, fmt::format("CREATE TEMP TABLE {} AS {}", kRankedTable, ranking_select()));
      // CREATE TABLE AS runs as one statement, and an unbound parameter would count as null
      // without an error, so the number is checked before the bind.
      if (s.getBindParameterCount() != 1) throw std::runtime_error("the ranking must take exactly one parameter");
      s.bind(1, static_cast<int64_t>(sample_labels::now()));
      s.exec();
    }
    index_ranked(conn);
  });
}

}  // namespace

// A null `ahead` and rows that can no longer be taken end the same way: the ranking is computed on
// this connection. The caller is left with the table and drops it with drop_ranked.
Result<void> build_ranked(SQLite::Database& conn, RankingAhead* ahead) {
  if (auto r = drop_ranked(conn); !r) return std::unexpected(r.error());
  return fill_or_rank(conn, ahead ? ahead->take(conn) : nullptr);
}

namespace {

// Builds the ranking table the first time it is asked for.
using TableFn = std::function<Result<void>()>;

// Every Curation refreshed in id order over one ranking table; `before` runs
// first, given the table. With the ranking taken from `ahead` the table is
// built only once this connection reads through it: with the catalogue and
// every Curation's members read ahead, it never does. The table goes
// whatever happens.
Result<RefreshReport> over_one_ranking(SQLite::Database& conn, const std::function<Result<void>(const TableFn&)>& before,
                                       RankingAhead* ahead = nullptr,
                                       std::function<void(SQLite::Database&)> afterwards = {}) {
  // A table left on this connection by an earlier call would make the CREATE fail.
  if (auto r = drop_ranked(conn); !r) return std::unexpected(r.error());
  const auto* taken_rows = ahead ? ahead->take(conn) : nullptr;
  std::optional<Result<void>> built;
  const TableFn table = [&]() -> Result<void> {
    // The result is kept, failure included, so the table is built at most once and a later request
    // gets the same answer.
    if (!built) built = fill_or_rank(conn, taken_rows);
    return *built;
  };
  // Without rows read ahead the table is needed in any case, so it is built before anything is
  // changed; a failure here leaves the Curations untouched.
  if (!taken_rows)
    if (auto r = table(); !r) {
      (void)drop_ranked(conn);
      return std::unexpected(r.error());
    }

  // The steps run in a lambda called on the spot, so that each early return still reaches the drop
  // below.
  auto refreshed = [&]() -> Result<RefreshReport> {
    if (before)
      if (auto r = before(table); !r) return std::unexpected(r.error());
    // Listed after `before`, so Curations it created are refreshed and those it deleted are not.
    auto rows = detail::guarded([&] { return listed_curations(conn); });
    if (!rows) return std::unexpected(rows.error());
    // With the ranking taken from `ahead`, its readers choose the members of
    // the next Curations while this connection writes the one before.
    const bool members_ahead = ahead && ahead->taken();
    // The index in this list is what members() is asked with below, so the loop must go through
    // the same rows in the same order. Without members read ahead, `afterwards` does not run.
    if (members_ahead) ahead->read_members(*rows, std::move(afterwards));
    RefreshReport total;
    StatementSet statements(conn);
    for (std::size_t i = 0; i < rows->size(); ++i) {
      const auto& [id, key] = (*rows)[i];
      // A reading that cannot be taken costs only this Curation its head start: the table is built
      // if it is not there yet, and the members are chosen here.
      auto read = members_ahead ? ahead->members(conn, i) : std::nullopt;
      if (!read)
        if (auto r = table(); !r) return std::unexpected(r.error());
      // Each Curation is written in its own transaction, so those done before a failure stay
      // refreshed.
      auto one = read ? write_members(statements, id, *read) : refresh_one_with(statements, id, key, kRankedTable);
      if (!one) return std::unexpected(one.error());
      total.curations += one->curations;
      total.added += one->added;
      total.removed += one->removed;
    }
    return total;
  }();
  // The ranking goes whatever happened; the first failure is the one reported.
  auto dropped = drop_ranked(conn);
  // A failed refresh is reported before a failed drop, as the drop may only have failed as a
  // consequence.
  if (!refreshed) return refreshed;
  if (!dropped) return std::unexpected(dropped.error());
  return refreshed;
}

}  // namespace

// Leaves the catalogue alone: no Curation is created or retired, only the stored ones are
// refreshed.
Result<RefreshReport> refresh_all(SQLite::Database& conn) { return over_one_ranking(conn, {}); }

Result<RefreshReport> ensure_and_refresh_all(SQLite::Database& conn, RankingAhead* ahead,
                                             std::function<void(SQLite::Database&)> afterwards) {
  return over_one_ranking(
      conn,
      [&](const TableFn& table) -> Result<void> {
        // A catalogue read ahead already has the ranking worked into it, so it is applied without
        // building the table on this connection.
        if (auto wanted = ahead ? ahead->catalogue(conn) : std::nullopt) {
          if (auto r = ensure_catalogue_of(conn, *wanted); !r) return std::unexpected(r.error());
          return {};
        }
        // catalogue_from reads the table by name, so it has to exist before the call.
        if (auto r = table(); !r) return r;
        if (auto r = ensure_catalogue_from(conn, kRankedTable); !r) return std::unexpected(r.error());
        return {};
      },
      ahead, std::move(afterwards));
}

namespace {

// The Curation key of a playlist: none for a missing row or a user playlist.
Result<std::optional<std::string>> curation_key(SQLite::Database& conn, std::int64_t playlist_id) {
  return detail::guarded([&] {
    SQLite::Statement s(conn, "SELECT auto_key FROM playlists WHERE id = ?1");
    s.bind(1, static_cast<int64_t>(playlist_id));
    if (!s.executeStep() || s.getColumn(0).isNull()) return std::optional<std::string>{};
    return std::optional<std::string>{s.getColumn(0).getString()};
  });
}

// For the calls that make sense on a Curation only: what curation_key reports as no key becomes an
// error here.
Result<std::string> require_curation(SQLite::Database& conn, std::int64_t playlist_id) {
  auto key = curation_key(conn, playlist_id);
  if (!key) return std::unexpected(key.error());
  if (!*key) return std::unexpected(LibraryError::message(fmt::format("playlist {} is not a Curation", playlist_id)));
  return std::move(**key);
}

// The family word of a family Curation's key.
std::optional<std::string> family_of(const std::optional<std::string>& key) {
  // "family:bass" gives "bass"; every other kind of key gives none, and exclude and unexclude then
  // leave the sorter's examples alone.
  if (!key || !key->starts_with(kFamilyPrefix)) return std::nullopt;
  return key->substr(kFamilyPrefix.size());
}

template <std::size_t N>
bool offered(std::int64_t v, const std::int64_t (&values)[N]) {
  return std::find(std::begin(values), std::end(values), v) != std::end(values);
}

// Runs `body` in one transaction, rolled back explicitly when it throws.
template <class F>
auto in_transaction(SQLite::Database& conn, F body) {
  return detail::guarded([&] {
    // IMMEDIATE takes the write lock at the start, so a busy database shows before `body` has done
    // any work.
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
    try {
      auto out = body();
      tx.commit();
      return out;
    } catch (...) {
      try {
        conn.exec("ROLLBACK");
      } catch (...) {
        // The destructor tries again; the first failure is the one reported.
      }
      throw;
    }
  });
}

}  // namespace

// Checks the rule, stores it and refreshes the Curation. A value that is not offered is refused
// before anything is written.
Result<void> set_rule(SQLite::Database& conn, std::int64_t playlist_id, const AutoRule& rule) {
  auto key = require_curation(conn, playlist_id);
  if (!key) return std::unexpected(key.error());
  // Days are dropped here and set again only for recently_used, the one key whose filter uses
  // them. A rule without a limit is stored with 500.
  AutoRule stored{rule.limit.value_or(500), std::nullopt};
  if (!offered(*stored.limit, kSizes))
    return std::unexpected(
        LibraryError::message(fmt::format("a playlist size of {} is not one Quorvelle offers", *stored.limit)));
  if (*key == "recently_used") {
    stored.days = rule.days.value_or(90);
    if (!offered(*stored.days, kWindows))
      return std::unexpected(
          LibraryError::message(fmt::format("a window of {} days is not one Quorvelle offers", *stored.days)));
  }
  auto written = detail::guarded([&] {
    SQLite::Statement s(conn, "UPDATE playlists SET auto_rule = ?2, updated_at = ?3 WHERE id = ?1");
    s.bind(1, static_cast<int64_t>(playlist_id));
    s.bind(2, stored.to_json());
    s.bind(3, static_cast<int64_t>(sample_labels::now()));
    s.exec();
  });
  if (!written) return written;
  // The refresh reads the rule back from the playlist row, so the update must come first. If the
  // refresh fails, the new rule stays stored.
  if (auto r = refresh_one_from(conn, playlist_id, *key, std::nullopt); !r) return std::unexpected(r.error());
  return {};
}

// Keeps the given samples out of a Curation and, for a family, records each as a 'not' example.
// Both inserts share one transaction; the refresh follows after the commit. The result counts only
// the samples not excluded before.
Result<std::uint64_t> exclude(SQLite::Database& conn, std::int64_t playlist_id, std::span<const std::string> identities) {
  auto key = require_curation(conn, playlist_id);
  if (!key) return std::unexpected(key.error());
  const auto family = family_of(*key);
  const auto now = static_cast<int64_t>(sample_labels::now());
  auto inserted = in_transaction(conn, [&] {
    std::uint64_t n = 0;
    SQLite::Statement add(conn,
                          "INSERT INTO auto_playlist_exclusions(playlist_id, entity_key, created_at) VALUES (?1, ?2, "
                          "?3) ON CONFLICT(playlist_id, entity_key) DO NOTHING");
    // An example that already exists for the same sample and family is left as it is, whatever its
    // verdict.
    SQLite::Statement refuse(conn,
                             "INSERT INTO sorter_examples(entity_key, family, verdict, created_at) VALUES (?1, ?2, "
                             "'not', ?3) ON CONFLICT(entity_key, family) DO NOTHING");
    for (const auto& identity : identities) {
      add.reset();
      add.bind(1, static_cast<int64_t>(playlist_id));
      add.bind(2, identity);
      add.bind(3, now);
      n += static_cast<std::uint64_t>(add.exec());
      // Every listed sample is a refusal for the sorter, also one excluded before.
      if (!family) continue;
      refuse.reset();
      refuse.bind(1, identity);
      refuse.bind(2, *family);
      refuse.bind(3, now);
      refuse.exec();
    }
    return n;
  });
  if (!inserted) return inserted;
  // members_from reads the exclusions from the database, so they have to be in place before this
  // refresh. A failure here is reported, but the exclusions remain.
  if (auto r = refresh_one_from(conn, playlist_id, *key, std::nullopt); !r) return std::unexpected(r.error());
  return inserted;
}

// Takes back what exclude stored and returns how many exclusions were removed. A user playlist or
// a missing one is no error here, unlike in exclude. No refresh is made, so the samples can return
// only when the Curation is refreshed next.
Result<std::uint64_t> unexclude(SQLite::Database& conn, std::int64_t playlist_id,
                                std::span<const std::string> identities) {
  auto key = curation_key(conn, playlist_id);
  if (!key) return std::unexpected(key.error());
  const auto family = family_of(*key);
  return in_transaction(conn, [&] {
    std::uint64_t n = 0;
    SQLite::Statement remove(conn, "DELETE FROM auto_playlist_exclusions WHERE playlist_id = ?1 AND entity_key = ?2");
    // Only 'not' verdicts are deleted; an example with another verdict for the same family stays.
    SQLite::Statement unrefuse(conn, "DELETE FROM sorter_examples WHERE entity_key = ?1 AND family = ?2 AND verdict = 'not'");
    for (const auto& identity : identities) {
      remove.reset();
      remove.bind(1, static_cast<int64_t>(playlist_id));
      remove.bind(2, identity);
      n += static_cast<std::uint64_t>(remove.exec());
      if (!family) continue;
      unrefuse.reset();
      unrefuse.bind(1, identity);
      unrefuse.bind(2, *family);
      unrefuse.exec();
    }
    return n;
  });
}

// Pairs of identity and display name, the newest exclusion first. An excluded sample that no
// longer has a row shows its identity as the name, so it can still be listed and taken back.
Result<std::vector<std::pair<std::string, std::string>>> exclusions(SQLite::Database& conn, std::int64_t playlist_id) {
  return detail::guarded([&] {
    std::vector<std::pair<std::string, std::string>> out;
    SQLite::Statement s(conn,
                        "SELECT x.entity_key, coalesce((SELECT s.file_name FROM samples s WHERE s.identity = "
                        "x.entity_key LIMIT 1), x.entity_key) FROM auto_playlist_exclusions x WHERE x.playlist_id = ?1 "
                        "ORDER BY x.created_at DESC, x.entity_key");
    s.bind(1, static_cast<int64_t>(playlist_id));
    while (s.executeStep()) out.emplace_back(s.getColumn(0).getString(), s.getColumn(1).getString());
    return out;
  });
}

Result<std::vector<std::string>> stale_copies(Library& lib, std::int64_t playlist_id) {
  auto items = playlists::stale_copies(lib, playlist_id);
  if (!items) return std::unexpected(items.error());
  std::vector<std::string> out;
  // An item without a recorded copy path is reported by its label.
  for (auto& i : *items) out.push_back(i.copy_path.value_or(i.label));
  return out;
}

// The setting is stored first, because the catalogue and the members both read it from the
// database. All Curations are then refreshed, since a type may now cross the threshold either way.
// If that fails, the setting keeps its new value.
Result<RefreshReport> set_include_renders(SQLite::Database& conn, bool on) {
  if (auto r = query::set_meta_conn(conn, query::keys::curations_include_renders, on ? "on" : "off"); !r)
    return std::unexpected(r.error());
  // One ranking serves the catalogue and every refresh.
  return ensure_and_refresh_all(conn);
}

}  // namespace library::auto_playlists

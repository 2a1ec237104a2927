#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "als_core/resolve/resolution.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "platform/fs.hpp"
#include "library/scan/project_download.hpp"
#include "library/query/meta.hpp"
#include "library/scan/write.hpp"
#include "store/sql_util.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <iterator>
#include <map>
#include <string_view>
#include <unordered_map>

namespace library::write {
namespace {

using als_core::model::SampleUse;

// The path a sample is known by when its reference records no signature: the
// file the resolution found, else what the reference saved.
const std::string* identity_path(const SampleUse& use) {
  if (use.resolution && use.resolution->exists && use.resolution->path) return &*use.resolution->path;
  if (use.file.path) return &*use.file.path;
  if (use.file.relative_path) return &*use.file.relative_path;
  if (use.file.name) return &*use.file.name;
  return nullptr;
}

bool found(const SampleUse& use) { return use.resolution && use.resolution->exists; }

// The last component of a path text, or the whole text when it has none.
std::string file_name_of(std::string_view path) {
  const std::string text(path);
  const auto parts = common::paths::components(text);
  if (!parts.empty()) {
    const std::string_view last = parts.back();
    if (last != "/" && last != "." && last != "..") return common::text::lossy_utf8(last);
  }
  return common::text::lossy_utf8(path);
}

void bind_set_file(SQLite::Statement& s, std::int64_t project_id, const als_core::project::SetFile& f, bool is_backup,
                   bool is_main) {
  s.bind(1, static_cast<int64_t>(project_id));
  s.bind(2, f.path);
  s.bind(3, f.file_name);
  s.bind(4, is_backup ? 1 : 0);
  s.bind(5, is_main ? 1 : 0);
  s.bind(6, static_cast<int64_t>(f.size));
  detail::bind_opt(s, 7, f.mtime);
  s.bind(8, std::string(als_core::project::stored_text(f.status)));
  detail::bind_opt(s, 9, f.backup_stamp);
}

}  // namespace

std::string sample_identity(const SampleUse& use) {
  const auto& f = use.file;
  if (f.original_file_size && *f.original_file_size > 0 && f.original_crc)
    return "sig:" + std::to_string(*f.original_file_size) + ":" + std::to_string(*f.original_crc);
  const std::string* path = identity_path(use);
  return path_identity(path ? std::string_view(*path) : std::string_view());
}

std::string path_identity(std::string_view path) {
  // Every use of a scan asks for its identity: a plain ASCII path is lowered
  // straight into the key, without a string of its own first.
  constexpr std::string_view kPrefix = "path:";
  std::string out;
  out.reserve(kPrefix.size() + path.size());
  out.append(kPrefix).append(path);
  unsigned char seen = 0;
  for (std::size_t i = kPrefix.size(); i < out.size(); ++i) {
    const auto ch = static_cast<unsigned char>(out[i]);
    seen |= ch;
    if (static_cast<unsigned>(ch - 'A') < 26u) out[i] = static_cast<char>(ch + ('a' - 'A'));
  }
  if (seen < 0x80) return out;
  if (common::text::is_valid_utf8(path)) return std::string(kPrefix) + common::text::to_lower(path);
  // A name that is not UTF-8 keeps its bytes (lowering would replace them,
  // and two files whose names differ only there would become one sample);
  // the components that are text are lowered as ever.
  out.assign(kPrefix);
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t slash = path.find('/', from);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(from, slash - from);
    out += common::text::fold_name(part);
    if (slash < path.size()) out += '/';
    from = slash + 1;
  }
  return out;
}

bool case_twins(const std::string& a, const std::string& b) {
  if (a == b || path_identity(a) != path_identity(b)) return false;
  const auto ma = platform::fs::stat_native(a);
  if (!ma || !ma->is_file()) return false;
  const auto mb = platform::fs::stat_native(b);
  return mb && mb->is_file() && (ma->dev != mb->dev || ma->ino != mb->ino);
}

std::string case_kept_identity(std::string_view path) {
  std::string out("path:");
  out.append(path);
  return out;
}

CaseKey case_key(const std::string& identity, const std::string& mine, bool mine_on_disk, const std::string& holder,
                 const HeldKey& held) {
  std::string own = case_kept_identity(mine);
  // Its marks stay where the producer gave them, also once its file is gone:
  // the other twin's key is not its own.
  if (own != identity && held(own)) return {std::move(own), std::nullopt};
  // One file under two spellings, or a file renamed in case alone.
  if (!mine_on_disk || !case_twins(mine, holder)) return {identity, std::nullopt};
  if (own != identity) return {std::move(own), std::nullopt};
  // The lower-case spelling keeps the path identity; the file that held it
  // moves to its own spelling, with what the producer gave it.
  return {identity, case_kept_identity(holder)};
}

bool means_held_twin(const std::string& spelt, const std::string& found, const std::optional<std::string>& holder,
                     const HeldKey& held) {
  const std::string identity = path_identity(spelt);
  if (const std::string own = case_kept_identity(spelt); own != identity && held(own)) return true;
  if (holder != spelt) return false;
  const std::string theirs = case_kept_identity(found);
  return theirs != identity && held(theirs);
}

void move_sample_keys(SQLite::Database& conn, const std::string& from, const std::string& to, std::int64_t to_id) {
  // Identifiers put into statement text come only from this list.
  static constexpr std::array<std::string_view, 4> kKeyedTables{"sample_tags", "sample_label_overrides",
                                                                "sorter_examples", "auto_playlist_exclusions"};
  auto by_key = [&](const std::string& sql) {
    SQLite::Statement s(conn, sql);
    s.bind(1, from);
    s.bind(2, to);
    s.exec();
  };
  by_key("UPDATE OR IGNORE notes SET entity_key = ?2 WHERE entity_kind = 'sample' AND entity_key = ?1");
  for (auto table : kKeyedTables)
    by_key("UPDATE OR IGNORE " + std::string(table) + " SET entity_key = ?2 WHERE entity_key = ?1");
  SQLite::Statement s(conn,
                      "UPDATE OR IGNORE playlist_items SET entity_key = ?2, entity_id = ?3 WHERE entity_key = ?1 AND "
                      "playlist_id IN (SELECT id FROM playlists WHERE kind = 'sample')");
  s.bind(1, from);
  s.bind(2, to);
  s.bind(3, static_cast<int64_t>(to_id));
  s.exec();
}

bool rekey_case_twin(SQLite::Database& conn, const std::string& from, const std::string& to,
                     const std::string& holder) {
  SQLite::Statement find(conn, "SELECT id FROM samples WHERE identity = ?1 AND resolved_path = ?2");
  find.bind(1, from);
  find.bind(2, holder);
  if (!find.executeStep()) return false;
  const std::int64_t id = find.getColumn(0).getInt64();
  find.reset();
  SQLite::Statement rename(conn,
                           "UPDATE samples SET identity = ?2 WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM samples "
                           "WHERE identity = ?2)");
  rename.bind(1, static_cast<int64_t>(id));
  rename.bind(2, to);
  if (rename.exec() == 0) return false;
  move_sample_keys(conn, from, to, id);
  return true;
}

namespace {

// A used sample's presence only rises during a scan; refresh_sample_presence
// settles it from all uses afterwards (one left with no use is settled by
// settle_unused_samples as its last use goes). The merge is only run when
// something would change: an update that changes nothing still costs the
// full-text index a delete and an insert.
#define QV_SAMPLE_INSERT \
  "INSERT INTO samples(identity, file_name, size, crc, duration_seconds, sample_rate, resolved_path, exists_on_disk) "
#define QV_SAMPLE_MERGE                                                                         \
  " ON CONFLICT(identity) DO UPDATE SET "                                                        \
  "duration_seconds = COALESCE(samples.duration_seconds, excluded.duration_seconds), "          \
  "sample_rate = COALESCE(samples.sample_rate, excluded.sample_rate), "                         \
  "resolved_path = CASE WHEN excluded.exists_on_disk = 1 THEN excluded.resolved_path "          \
  "ELSE COALESCE(samples.resolved_path, excluded.resolved_path) END, "                          \
  "exists_on_disk = max(COALESCE(samples.exists_on_disk, 0), excluded.exists_on_disk) "         \
  "WHERE (samples.duration_seconds IS NULL AND excluded.duration_seconds IS NOT NULL) "         \
  "OR (samples.sample_rate IS NULL AND excluded.sample_rate IS NOT NULL) "                      \
  "OR (excluded.exists_on_disk = 1 AND samples.resolved_path IS NOT excluded.resolved_path) "   \
  "OR (samples.resolved_path IS NULL AND excluded.resolved_path IS NOT NULL) "                  \
  "OR samples.exists_on_disk IS NULL OR samples.exists_on_disk < excluded.exists_on_disk"
constexpr const char* kSampleUpsert = QV_SAMPLE_INSERT "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)" QV_SAMPLE_MERGE;

// The same for up to kSampleRows rows at once. Rows with distinct identities
// go in use order, so they get the ids and the merges single-row statements
// would give them; but the full-text index stores its pending entries once
// per statement instead of once per sample.
constexpr std::size_t kSampleRows = 64;
const detail::MultiRowTexts<kSampleRows>& multi_row_upserts() {
  static const auto texts = detail::multi_row_inserts<kSampleRows>(QV_SAMPLE_INSERT, 8, "", QV_SAMPLE_MERGE);
  return texts;
}
#undef QV_SAMPLE_INSERT
#undef QV_SAMPLE_MERGE

// The stored row and whether the upsert above would change it: its WHERE
// clause with the excluded values bound (?2 duration, ?3 rate, ?4 resolved
// path, ?5 presence), then the stored values it reads. Most uses name a sample
// already stored as they would store it, and then this one statement is all
// they cost.
constexpr const char* kSampleState =
    "SELECT id, (duration_seconds IS NULL AND ?2 IS NOT NULL) OR (sample_rate IS NULL AND ?3 IS NOT NULL) "
    "OR (?5 = 1 AND resolved_path IS NOT ?4) OR (resolved_path IS NULL AND ?4 IS NOT NULL) "
    "OR exists_on_disk IS NULL OR exists_on_disk < ?5, duration_seconds, sample_rate, resolved_path, exists_on_disk "
    "FROM samples WHERE identity = ?1";

// A row just written, with the same columns.
constexpr const char* kSampleRow =
    "SELECT id, 0, duration_seconds, sample_rate, resolved_path, exists_on_disk FROM samples WHERE identity = ?1";

// The stored row from a statement above, when its values are of the types
// the writer stores; anything else is left to SQL's own comparisons.
std::optional<SampleStates::Row> row_of(SQLite::Statement& s) {
  const auto d = s.getColumn(2), r = s.getColumn(3), p = s.getColumn(4), e = s.getColumn(5);
  if (!(d.isNull() || d.isFloat() || d.isInteger()) || !(r.isNull() || r.isInteger()) ||
      !(p.isNull() || p.isText()) || !(e.isNull() || e.isInteger()))
    return std::nullopt;
  SampleStates::Row row;
  row.id = s.getColumn(0).getInt64();
  if (!d.isNull()) row.duration_seconds = d.getDouble();
  if (!r.isNull()) row.sample_rate = r.getInt64();
  if (!p.isNull()) row.resolved_path = p.getString();
  if (!e.isNull()) row.exists_on_disk = e.getInt64();
  return row;
}

// What kSampleState answers, for a row held in SampleStates.
bool would_change(const SampleStates::Row& stored, const SampleUse& use) {
  const bool found = use.resolution && use.resolution->exists;
  const std::string* path = found && use.resolution->path ? &*use.resolution->path : nullptr;
  const bool same_path = stored.resolved_path ? path && *path == *stored.resolved_path : !path;
  return (!stored.duration_seconds && use.duration_seconds) || (!stored.sample_rate && use.sample_rate) ||
         (found && !same_path) || (!stored.resolved_path && path) || !stored.exists_on_disk ||
         *stored.exists_on_disk < (found ? 1 : 0);
}

// Binds the values of one row of the sample upsert, its parameters starting after `base`.
void bind_sample_row(SQLite::Statement& s, int base, const std::string& identity, const SampleUse& use) {
  const bool found = use.resolution && use.resolution->exists;
  const std::string* path = identity_path(use);
  detail::bind_kept(s, base + 1, identity);
  s.bind(base + 2, path ? file_name_of(*path) : std::string());
  detail::bind_opt(s, base + 3, use.file.original_file_size);
  detail::bind_opt(s, base + 4, use.file.original_crc);
  if (use.duration_seconds) s.bind(base + 5, *use.duration_seconds);
  else s.bind(base + 5);
  if (use.sample_rate) s.bind(base + 6, static_cast<int64_t>(*use.sample_rate));
  else s.bind(base + 6);
  if (found && use.resolution->path) detail::bind_kept(s, base + 7, *use.resolution->path);
  else s.bind(base + 7);
  s.bind(base + 8, found ? 1 : 0);
}

// `get` hands out prepared statements by text (the connection's cache or a
// writer's statement set). The stored id when the row exists and the upsert
// would leave it as it is: answered from `states` when it holds the sample,
// else looked up, keeping what the lookup read there.
template <class Get>
std::optional<std::int64_t> unchanged_sample(Get&& get, SampleStates& states, const std::string& identity,
                                             const SampleUse& use) {
  if (const auto* kept = states.find(identity))
    return would_change(*kept, use) ? std::nullopt : std::optional<std::int64_t>(kept->id);
  const bool found = use.resolution && use.resolution->exists;
  auto state = get(kSampleState);
  state->bind(1, identity);
  if (use.duration_seconds) state->bind(2, *use.duration_seconds);
  if (use.sample_rate) state->bind(3, static_cast<int64_t>(*use.sample_rate));
  if (found && use.resolution->path) state->bind(4, *use.resolution->path);
  state->bind(5, found ? 1 : 0);
  if (!state->executeStep()) return std::nullopt;
  if (auto row = row_of(*state)) states.keep(identity, std::move(*row));
  if (state->getColumn(1).getInt64() != 0) return std::nullopt;
  return state->getColumn(0).getInt64();
}

// Whether a samples row holds the key.
template <class Get>
bool key_held(Get&& get, const std::string& key) {
  auto s = get("SELECT 1 FROM samples WHERE identity = ?1");
  s->bind(1, key);
  return s->executeStep();
}

// The id of a row just written, keeping its values in `states`.
template <class Get>
std::int64_t sample_id_of(Get&& get, SampleStates& states, const std::string& identity) {
  auto read = get(kSampleRow);
  read->bind(1, identity);
  if (!read->executeStep()) throw SQLite::Exception("the samples row just written was not found");
  if (auto row = row_of(*read)) states.keep(identity, std::move(*row));
  else states.forget(identity);
  return read->getColumn(0).getInt64();
}

}  // namespace

std::expected<std::int64_t, LibraryError> upsert_sample(Library& lib, SampleCache& cache, const SampleUse& use) {
  return detail::guarded([&]() -> std::int64_t {
    auto get = [&](const char* sql) { return lib.cached(sql); };
    std::string identity = sample_identity(use);
    SampleStates states;  // one sample: nothing to keep for later
    auto write = [&] {
      auto upsert = get(kSampleUpsert);
      bind_sample_row(*upsert, 0, identity, use);
      upsert->exec();
    };
    if (const auto hit = cache.find(identity); hit != cache.end()) {
      // A later use of the project that finds a sample its earlier uses
      // missed still gives the row its path.
      if (found(use) && !unchanged_sample(get, states, identity, use)) {
        const auto* stored = states.find(identity);
        if (stored && !stored->resolved_path) write();
      }
      return hit->second;
    }
    std::optional<std::int64_t> stored = unchanged_sample(get, states, identity, use);
    if (!stored) {
      write();
      stored = sample_id_of(get, states, identity);
    }
    cache.emplace(std::move(identity), *stored);
    return *stored;
  });
}

std::expected<std::optional<std::deque<SampleUse>>, LibraryError> settle_folded_uses(
    StatementSet& statements, const std::deque<SampleUse>& uses) {
  return detail::guarded([&]() -> std::optional<std::deque<SampleUse>> {
    std::optional<std::deque<SampleUse>> settled;
    auto get = [&](const char* sql) { return statements.get(sql); };
    const HeldKey held = [&](const std::string& key) { return key_held(get, key); };
    for (std::size_t u = 0; u < uses.size(); ++u) {
      const auto& r = uses[u].resolution;
      if (!r || !r->exists || !r->spelt || !r->path) continue;
      const std::string identity = sample_identity(uses[u]);
      if (!identity.starts_with("path:")) continue;  // a signature names the sound, whatever its spelling
      std::optional<std::string> holder;
      {
        auto s = statements.get("SELECT resolved_path FROM samples WHERE identity = ?1");
        s->bind(1, path_identity(*r->spelt));
        if (s->executeStep() && s->getColumn(0).isText()) holder = s->getColumn(0).getString();
      }
      if (!means_held_twin(*r->spelt, *r->path, holder, held)) continue;
      if (!settled) settled.emplace(uses);
      auto& missed = *(*settled)[u].resolution;
      missed.path = missed.spelt;
      missed.exists = false;
      missed.method = als_core::model::ResolveMethod::unresolved;
      missed.absence = als_core::model::Absence{};
      missed.cloud_placeholder = false;
    }
    return settled;
  });
}

const std::optional<std::string>& raw_path(const SampleUse& use) {
  return use.file.path ? use.file.path : use.file.relative_path;
}

std::expected<std::optional<std::vector<std::string>>, LibraryError> kept_identities(
    StatementSet& statements, std::int64_t project_id, const std::deque<SampleUse>& uses,
    const std::vector<std::string>* identities) {
  if (identities && identities->size() != uses.size()) identities = nullptr;
  return detail::guarded([&]() -> std::optional<std::vector<std::string>> {
    const auto identity_of = [&](std::size_t u) { return identities ? (*identities)[u] : sample_identity(uses[u]); };
    // A signature names the sound whatever its path: only path keys move.
    const auto keyed_by_path = [&](std::size_t u) {
      return !found(uses[u]) && raw_path(uses[u]) && identity_of(u).starts_with("path:");
    };
    std::size_t u = 0;
    while (u < uses.size() && !keyed_by_path(u)) ++u;
    if (u == uses.size()) return std::nullopt;

    // Each stored raw path's sample; none where one path held two samples.
    std::unordered_map<std::string, std::optional<std::string>> before;
    auto s = statements.get(
        "SELECT u.raw_path, s.identity FROM sample_uses u JOIN samples s ON s.id = u.sample_id WHERE u.project_id = ?1 "
        "AND u.raw_path IS NOT NULL");
    s->bind(1, static_cast<int64_t>(project_id));
    while (s->executeStep()) {
      if (!s->getColumn(0).isText() || !s->getColumn(1).isText()) continue;
      std::string key = s->getColumn(1).getString();
      const auto [it, added] = before.try_emplace(s->getColumn(0).getString(), key);
      if (!added && it->second != key) it->second.reset();
    }
    std::optional<std::vector<std::string>> out;
    for (; u < uses.size(); ++u) {
      if (!keyed_by_path(u)) continue;
      const auto it = before.find(*raw_path(uses[u]));
      if (it == before.end() || !it->second || !it->second->starts_with("path:")) continue;
      std::string identity = identity_of(u);
      if (*it->second == identity) continue;
      if (!out) {
        out.emplace();
        out->reserve(uses.size());
        for (std::size_t i = 0; i < uses.size(); ++i) out->push_back(identity_of(i));
      }
      (*out)[u] = *it->second;
    }
    return out;
  });
}

std::vector<std::string> sample_identities(const std::deque<SampleUse>& uses) {
  std::vector<std::string> out;
  out.reserve(uses.size());
  for (const auto& use : uses) out.push_back(sample_identity(use));
  return out;
}

namespace {

// Whether a stored path names a file now, as resolution would find a use
// naming it: a cloud placeholder is there, a missing file or a drive that is
// away is not.
bool present_at(const SQLite::Column& path) { return path.isText() && present_on_disk(path.getString()); }

// Gives each listed sample that no use holds the presence its stored path
// has on disk, as resolution would find a use naming that path; returns the
// rows changed. A row still used is left to its uses.
std::int64_t settle_presence_of_unused(StatementSet& statements, const std::vector<std::int64_t>& ids, SampleStates* states) {
  std::int64_t changed = 0;
  auto unused = statements.get(
      "SELECT identity, resolved_path, exists_on_disk FROM samples s WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM "
      "sample_uses u WHERE u.sample_id = s.id)");
  for (const std::int64_t id : ids) {
    unused->reset();
    unused->bind(1, static_cast<int64_t>(id));
    if (!unused->executeStep()) continue;
    const bool present = present_at(unused->getColumn(1));
    const auto stored = unused->getColumn(2);
    if (stored.isInteger() && stored.getInt64() == (present ? 1 : 0)) continue;
    const std::string identity = unused->getColumn(0).getString();
    unused->reset();
    auto set = statements.get("UPDATE samples SET exists_on_disk = ?2 WHERE id = ?1");
    set->bind(1, static_cast<int64_t>(id));
    set->bind(2, present ? 1 : 0);
    changed += set->exec();
    if (states) states->forget(identity);
  }
  return changed;
}

}  // namespace

std::expected<void, LibraryError> settle_unused_samples(StatementSet& statements, std::vector<std::int64_t> dropped,
                                                        const std::vector<std::int64_t>& kept, SampleStates* states) {
  std::sort(dropped.begin(), dropped.end());
  dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
  std::vector<std::int64_t> still(kept);
  std::sort(still.begin(), still.end());
  std::vector<std::int64_t> left;
  std::set_difference(dropped.begin(), dropped.end(), still.begin(), still.end(), std::back_inserter(left));
  if (left.empty()) return {};
  return detail::guarded([&] { settle_presence_of_unused(statements, left, states); });
}

std::expected<std::int64_t, LibraryError> settle_stranded_samples_once(SQLite::Database& conn) {
  auto done = query::get_meta_conn(conn, kStrandedSamplesSettled);
  if (!done) return std::unexpected(done.error());
  if (*done) return 0;
  return detail::guarded([&]() -> std::expected<std::int64_t, LibraryError> {
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
    std::vector<std::int64_t> ids;
    {
      // The folder index keeps its own rows' presence.
      SQLite::Statement s(conn,
                          "SELECT id FROM samples s WHERE exists_on_disk IS NOT 0 AND NOT EXISTS (SELECT 1 FROM "
                          "sample_uses u WHERE u.sample_id = s.id) AND NOT EXISTS (SELECT 1 FROM sample_folder_files "
                          "f WHERE f.sample_id = s.id)");
      while (s.executeStep()) ids.push_back(s.getColumn(0).getInt64());
    }
    StatementSet statements(conn);
    const std::int64_t changed = settle_presence_of_unused(statements, ids, nullptr);
    if (auto r = query::set_meta_conn(conn, kStrandedSamplesSettled, "on"); !r) return std::unexpected(r.error());
    tx.commit();
    return changed;
  });
}

namespace {

// The samples no use and no sample folder holds that a sample playlist or one
// of the producer's own marks (a star or hide, a note, an own tag, a label
// set by hand, a sorter example) holds: their stored path, and presence. A
// Curation's own picks hold used samples only, and leave it once unused at
// its next refresh; what the producer pinned in one stays. Each mark costs a
// look in the uses' index (about a microsecond), and only the few rows left
// are read.
constexpr const char* kHeldUnused =
    "WITH held(id) AS (SELECT id FROM samples WHERE identity IN (SELECT i.entity_key FROM playlists p JOIN "
    "playlist_items i ON i.playlist_id = p.id WHERE p.kind = 'sample' AND (p.auto_key IS NULL OR i.pinned <> 0) "
    "UNION ALL SELECT entity_key FROM notes WHERE entity_kind = 'sample' UNION ALL SELECT entity_key FROM "
    "sample_tags WHERE source = 'user' UNION ALL SELECT entity_key FROM sample_label_overrides UNION ALL SELECT "
    "entity_key FROM sorter_examples) UNION ALL SELECT entity_id FROM user_marks WHERE entity_type = 'sample'), "
    "unused(id) AS MATERIALIZED (SELECT DISTINCT id FROM held WHERE NOT EXISTS (SELECT 1 FROM sample_uses u WHERE "
    "u.sample_id = held.id) AND NOT EXISTS (SELECT 1 FROM sample_folder_files f WHERE f.sample_id = held.id)) "
    "SELECT s.id, s.resolved_path, s.exists_on_disk FROM unused JOIN samples s ON s.id = unused.id";

// The same for the items of one playlist (?1).
constexpr const char* kUnusedInPlaylist =
    "SELECT s.id, s.resolved_path, s.exists_on_disk FROM playlist_items i JOIN samples s ON s.identity = "
    "i.entity_key WHERE i.playlist_id = ?1 AND NOT EXISTS (SELECT 1 FROM sample_uses u WHERE u.sample_id = s.id) AND "
    "NOT EXISTS (SELECT 1 FROM sample_folder_files f WHERE f.sample_id = s.id)";

// The rows `find` gives, read whole and the statement reset, so that no
// read snapshot is held while a drive is slow to answer (a checkpoint could
// not get past it).
std::expected<std::vector<UnusedRow>, LibraryError> read_unused(SQLite::Statement& find) {
  return detail::guarded([&] {
    std::vector<UnusedRow> out;
    while (find.executeStep()) {
      const auto path = find.getColumn(1);
      const auto stored = find.getColumn(2);
      out.push_back({find.getColumn(0).getInt64(),
                     path.isText() ? std::optional<std::string>(path.getString()) : std::nullopt,
                     stored.isInteger() ? std::optional<std::int64_t>(stored.getInt64()) : std::nullopt});
    }
    find.reset();
    return out;
  });
}

}  // namespace

bool present_on_disk(const std::string& path) {
  return als_core::resolve::check(std::filesystem::path(path), als_core::model::ResolveMethod::absolute).has_value();
}

std::expected<std::int64_t, LibraryError> record_presences(SQLite::Database& conn, std::span<const UnusedRow> rows,
                                                           std::span<const PresenceAnswer> answers) {
  const bool changes = std::any_of(answers.begin(), answers.end(), [&](const PresenceAnswer& a) {
    return a.index < rows.size() && rows[a.index].stored != (a.present ? 1 : 0);
  });
  if (!changes) return 0;
  // The write lock is taken only now, after the lookups these answers came from.
  return detail::guarded([&]() -> std::int64_t {
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement set(conn,
                          "UPDATE samples SET exists_on_disk = ?2 WHERE id = ?1 AND resolved_path IS ?3 AND "
                          "exists_on_disk IS NOT ?2 AND NOT EXISTS (SELECT 1 FROM sample_uses u WHERE u.sample_id = "
                          "samples.id)");
    std::int64_t n = 0;
    for (const auto& a : answers) {
      if (a.index >= rows.size()) continue;
      const UnusedRow& row = rows[a.index];
      if (row.stored == (a.present ? 1 : 0)) continue;
      set.reset();
      set.bind(1, static_cast<int64_t>(row.id));
      set.bind(2, a.present ? 1 : 0);
      detail::bind_opt(set, 3, row.path);
      n += set.exec();
    }
    tx.commit();
    return n;
  });
}

std::expected<std::int64_t, LibraryError> settle_held_unused_samples(SQLite::Database& conn,
                                                                     const PresenceLookup& lookup) {
  auto find = detail::guarded([&] { return std::make_unique<SQLite::Statement>(conn, kHeldUnused); });
  if (!find) return std::unexpected(find.error());
  auto rows = read_unused(**find);
  if (!rows) return std::unexpected(rows.error());
  // Only rows with a path are looked up; one without reads as gone.
  std::vector<std::string> paths;
  std::vector<std::size_t> row_of;
  std::vector<PresenceAnswer> pathless;
  for (std::size_t i = 0; i < rows->size(); ++i) {
    if (const auto& path = (*rows)[i].path) {
      paths.push_back(*path);
      row_of.push_back(i);
    } else {
      pathless.push_back({i, false});
    }
  }
  std::int64_t changed = 0;
  std::optional<LibraryError> failed;
  const auto write = [&](std::span<const PresenceAnswer> answers) {
    auto n = record_presences(conn, *rows, answers);
    if (n) changed += *n;
    else if (!failed) failed = n.error();
  };
  write(pathless);
  const PresenceRound round = [&](std::span<const PresenceAnswer> answered) {
    std::vector<PresenceAnswer> of_rows;
    of_rows.reserve(answered.size());
    for (const auto& a : answered)
      if (a.index < row_of.size()) of_rows.push_back({row_of[a.index], a.present});
    write(of_rows);
  };
  if (!paths.empty() && lookup) {
    lookup(paths, round);
  } else if (!paths.empty()) {
    std::vector<PresenceAnswer> all;
    all.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) all.push_back({i, present_on_disk(paths[i])});
    round(all);
  }
  if (failed) return std::unexpected(*failed);
  return changed;
}

std::expected<std::vector<UnusedRow>, LibraryError> unused_rows_of_playlist(SQLite::Database& conn,
                                                                            std::int64_t playlist_id) {
  auto find = detail::guarded([&] {
    auto s = std::make_unique<SQLite::Statement>(conn, kUnusedInPlaylist);
    s->bind(1, static_cast<int64_t>(playlist_id));
    return s;
  });
  if (!find) return std::unexpected(find.error());
  return read_unused(**find);
}

void SampleStates::settle(std::optional<std::int64_t> data_version) {
  if (!data_version || data_version != data_version_) rows_.clear();
  data_version_ = data_version;
}

const SampleStates::Row* SampleStates::find(const std::string& identity) const {
  const auto it = rows_.find(identity);
  return it == rows_.end() ? nullptr : &it->second;
}

std::expected<std::vector<std::int64_t>, LibraryError> upsert_samples(StatementSet& statements,
                                                                     const std::deque<SampleUse>& uses,
                                                                     SampleStates* kept,
                                                                     const std::vector<std::string>* identities) {
  if (identities && identities->size() != uses.size()) identities = nullptr;
  // Without a writer's states, one for this call alone.
  SampleStates own;
  SampleStates& states = kept ? *kept : own;
  return detail::guarded([&]() -> std::vector<std::int64_t> {
    auto get = [&](const char* sql) { return statements.get(sql); };
    // Each distinct sample once, in the order of its first use.
    struct Distinct {
      std::string identity;
      const SampleUse* use;
      std::optional<std::int64_t> id;
    };
    std::vector<Distinct> distinct;
    std::unordered_map<std::string_view, std::size_t> first;
    std::vector<std::size_t> of_use;
    of_use.reserve(uses.size());
    distinct.reserve(uses.size());
    // A sample known by its path whose path identity another spelling holds
    // already, within this project or in the library: see case_key. The key
    // stays the path identity wherever the spelling is the holder's, so only
    // a clash costs a look at the disk. Gives the stored row's answer for the
    // identity when it had to look for it.
    using Looked = std::optional<std::optional<std::int64_t>>;
    const HeldKey held = [&](const std::string& key) { return first.contains(key) || key_held(get, key); };
    const auto settle_case = [&](std::string& identity, const SampleUse& use) -> Looked {
      const std::string* spelling = identity_path(use);
      if (spelling == nullptr || !identity.starts_with("path:")) return std::nullopt;
      const std::string& mine = *spelling;
      std::optional<std::size_t> in_project;
      const std::string* holder = nullptr;
      Looked looked;
      if (const auto hit = first.find(identity); hit != first.end()) {
        in_project = hit->second;
        holder = identity_path(*distinct[hit->second].use);
      } else {
        looked = unchanged_sample(get, states, identity, use);
        if (const auto* stored = states.find(identity); stored && stored->resolved_path)
          holder = &*stored->resolved_path;
      }
      if (holder == nullptr || *holder == mine) return looked;
      CaseKey key = case_key(identity, mine, found(use), *holder, held);
      if (!key.holder_key) {
        if (key.identity == identity) return looked;
        identity = std::move(key.identity);
        return std::nullopt;
      }
      const std::string holder_path = *holder;
      if (in_project) {
        first.erase(identity);
        distinct[*in_project].identity = *key.holder_key;
        first.emplace(distinct[*in_project].identity, *in_project);
      }
      if (rekey_case_twin(statements.conn(), identity, *key.holder_key, holder_path)) {
        states.forget(identity);
        states.forget(*key.holder_key);
      }
      return std::nullopt;
    };
    for (std::size_t u = 0; u < uses.size(); ++u) {
      const SampleUse& use = uses[u];
      std::string identity = identities ? (*identities)[u] : sample_identity(use);
      const Looked looked = settle_case(identity, use);
      if (const auto hit = first.find(identity); hit != first.end()) {
        // One sound used under two paths, missing at the first and found at
        // this one: a row without a path is written from the use that found
        // it (a new row takes its name too; a stored one keeps its name).
        auto& d = distinct[hit->second];
        if (!found(*d.use) && found(use)) {
          const auto* stored = states.find(d.identity);
          if (!stored || !stored->resolved_path) {
            d.use = &use;
            d.id = unchanged_sample(get, states, d.identity, use);
          }
        }
        of_use.push_back(hit->second);
        continue;
      }
      const auto id = looked ? *looked : unchanged_sample(get, states, identity, use);
      distinct.push_back({std::move(identity), &use, id});
      first.emplace(distinct.back().identity, distinct.size() - 1);
      of_use.push_back(distinct.size() - 1);
    }
    std::vector<std::size_t> pending;
    for (std::size_t d = 0; d < distinct.size(); ++d)
      if (!distinct[d].id) pending.push_back(d);
    detail::insert_rows(get, multi_row_upserts(), 8, pending.size(), [&](SQLite::Statement& s, int base, std::size_t i) {
      const auto& d = distinct[pending[i]];
      bind_sample_row(s, base, d.identity, *d.use);
    });
    for (const auto d : pending) distinct[d].id = sample_id_of(get, states, distinct[d].identity);
    std::vector<std::int64_t> ids;
    ids.reserve(uses.size());
    for (const auto d : of_use) ids.push_back(*distinct[d].id);
    return ids;
  });
}

namespace {

// The rows the refresh would leave for the folder, by path; a path met twice
// keeps its last form, as the upsert would.
std::map<std::string, SetFileRow> set_file_rows(const als_core::project::ProjectFolder& folder) {
  std::map<std::string, SetFileRow> rows;
  auto add = [&](const als_core::project::SetFile& f, bool is_backup, bool is_main) {
    rows.insert_or_assign(f.path, SetFileRow{f.file_name, is_backup ? 1 : 0, is_main ? 1 : 0, static_cast<std::int64_t>(f.size),
                                             f.mtime, std::string(als_core::project::stored_text(f.status)), f.backup_stamp});
  };
  if (folder.main_set) add(*folder.main_set, folder.main_is_backup, true);
  for (const auto& s : folder.sets) add(s, false, false);
  for (const auto& b : folder.backups) {
    if (folder.main_set && b.path == folder.main_set->path) continue;
    add(b, true, false);
  }
  return rows;
}

// A stored row from its path column on (path, file_name, is_backup, is_main,
// size, mtime, status, backup_stamp), or nothing when a value is of a type
// the refresh never writes.
std::optional<std::pair<std::string, SetFileRow>> stored_row(SQLite::Statement& s, int first) {
  auto c = [&](int i) { return s.getColumn(first + i); };
  if (!c(0).isText() || !c(1).isText() || !c(2).isInteger() || !c(3).isInteger() || !c(4).isInteger() ||
      !(c(5).isInteger() || c(5).isNull()) || !c(6).isText() || !(c(7).isText() || c(7).isNull()))
    return std::nullopt;
  return std::pair{c(0).getString(),
                   SetFileRow{c(1).getString(), c(2).getInt64(), c(3).getInt64(), c(4).getInt64(), detail::opt_int(c(5)),
                              c(6).getString(), detail::opt_text(c(7))}};
}

// Whether one stored row is among `want` as it is (stored paths are unique).
bool wanted(const std::pair<std::string, SetFileRow>& row, const std::map<std::string, SetFileRow>& want) {
  const auto it = want.find(row.first);
  return it != want.end() && it->second == row.second;
}

// Whether the project's stored rows are exactly `want`, value types included:
// then the refresh would write what is there already.
template <class Get>
bool set_files_current(Get&& get, std::int64_t project_id, const std::map<std::string, SetFileRow>& want) {
  auto s = get("SELECT path, file_name, is_backup, is_main, size, mtime, status, backup_stamp FROM set_files "
               "WHERE project_id = ?1");
  s->bind(1, static_cast<int64_t>(project_id));
  std::size_t seen = 0;
  bool same = true;
  while (same && s->executeStep()) {
    ++seen;
    const auto row = stored_row(*s, 0);
    same = row && wanted(*row, want);
  }
  s->reset();
  return same && seen == want.size();
}

template <class Get>
void refresh_set_files_with(Get&& get, std::int64_t project_id, const als_core::project::ProjectFolder& folder) {
  // A rescan finds most projects' set files as they were: reading them is
  // far cheaper than rewriting them, and writes nothing to the log.
  if (set_files_current(get, project_id, set_file_rows(folder))) return;
  {
    auto del = get("DELETE FROM set_files WHERE project_id = ?1");
    del->bind(1, static_cast<int64_t>(project_id));
    del->exec();
  }
  auto upsert = get(
      "INSERT INTO set_files(project_id, path, file_name, is_backup, is_main, size, mtime, status, backup_stamp) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT(path) DO UPDATE SET project_id = excluded.project_id, "
      "is_backup = excluded.is_backup, is_main = excluded.is_main, size = excluded.size, mtime = excluded.mtime, "
      "status = excluded.status, backup_stamp = excluded.backup_stamp");
  auto write = [&](const als_core::project::SetFile& f, bool is_backup, bool is_main) {
    bind_set_file(*upsert, project_id, f, is_backup, is_main);
    upsert->exec();
    upsert->reset();
  };
  if (folder.main_set) write(*folder.main_set, folder.main_is_backup, true);
  for (const auto& s : folder.sets) write(s, false, false);
  for (const auto& b : folder.backups) {
    if (folder.main_set && b.path == folder.main_set->path) continue;
    write(b, true, false);
  }
}

}  // namespace

std::expected<StoredSetFiles, LibraryError> StoredSetFiles::read(SQLite::Database& conn) {
  return detail::guarded([&] {
    StoredSetFiles out;
    SQLite::Statement s(conn, "SELECT project_id, path, file_name, is_backup, is_main, size, mtime, status, backup_stamp "
                              "FROM set_files");
    while (s.executeStep()) {
      if (!s.getColumn(0).isInteger()) continue;  // no project's row: no refresh reads it
      auto& rows = out.projects_.try_emplace(s.getColumn(0).getInt64(), std::in_place).first->second;
      if (!rows) continue;
      if (auto row = stored_row(s, 1)) rows->push_back(std::move(*row));
      else rows.reset();
    }
    return out;
  });
}

bool StoredSetFiles::current(std::int64_t project_id, const als_core::project::ProjectFolder& folder) const {
  const auto want = set_file_rows(folder);
  const auto it = projects_.find(project_id);
  if (it == projects_.end()) return want.empty();
  const auto& rows = it->second;
  return rows && rows->size() == want.size() &&
         std::all_of(rows->begin(), rows->end(), [&](const auto& row) { return wanted(row, want); });
}

std::expected<void, LibraryError> refresh_set_files(Library& lib, std::int64_t project_id,
                                                    const als_core::project::ProjectFolder& folder) {
  return detail::guarded(
      [&] { refresh_set_files_with([&](const char* sql) { return lib.cached(sql); }, project_id, folder); });
}

std::expected<void, LibraryError> refresh_set_files(StatementSet& statements, std::int64_t project_id,
                                                    const als_core::project::ProjectFolder& folder) {
  return detail::guarded(
      [&] { refresh_set_files_with([&](const char* sql) { return statements.get(sql); }, project_id, folder); });
}

std::expected<void, LibraryError> record_cloud_kind(SQLite::Database& conn, std::int64_t project_id,
                                                    const ProjectWrite& request) {
  StatementSet statements(conn);
  return record_cloud_kind(statements, project_id, request);
}

std::expected<void, LibraryError> record_cloud_kind(StatementSet& statements, std::int64_t project_id,
                                                    const ProjectWrite& request) {
  const auto kind = cloud_kind_text(request);
  return detail::guarded([&] {
    auto s = statements.get("UPDATE projects SET cloud_kind = ?2 WHERE id = ?1");
    s->bind(1, static_cast<int64_t>(project_id));
    detail::bind_opt(*s, 2, kind);
    s->exec();
  });
}

std::optional<std::string> cloud_kind_text(const ProjectWrite& request) {
  std::optional<std::filesystem::path> main;
  if (request.project_folder && request.project_folder->main_set) main = request.project_folder->main_set->path;
  const auto kind = project_download::cloud_kind_on_disk(request.status, main);
  if (!kind) return std::nullopt;
  return std::string(kind->word());
}

std::expected<std::int64_t, LibraryError> refresh_sample_presence(SQLite::Database& conn) {
  return detail::guarded([&]() -> std::int64_t {
    // A used sample is present when one of its uses found it. Each sample
    // asks its uses' index for one present use, which is nearly always the
    // first it reads: a pass over every use read each one's row.
    const int raised = conn.exec(
        "UPDATE samples SET exists_on_disk = 1 WHERE exists_on_disk IS NOT 1 AND EXISTS (SELECT 1 FROM sample_uses "
        "u WHERE u.sample_id = samples.id AND u.exists_on_disk = 1)");
    const int lowered = conn.exec(
        "UPDATE samples SET exists_on_disk = 0 WHERE exists_on_disk IS NOT 0 AND EXISTS (SELECT 1 FROM sample_uses "
        "u WHERE u.sample_id = samples.id) AND NOT EXISTS (SELECT 1 FROM sample_uses u WHERE u.sample_id = "
        "samples.id AND u.exists_on_disk = 1)");
    return static_cast<std::int64_t>(raised) + lowered;
  });
}

std::expected<std::int64_t, LibraryError> reread_projects_of_pathless_samples(SQLite::Database& conn) {
  return detail::guarded([&]() -> std::int64_t {
    // A changed engine version makes the next scan read the project again,
    // and its write then gives the row the path of the use that found it.
    return conn.exec(
        "UPDATE projects SET engine_version = engine_version || '+reread' WHERE engine_version NOT LIKE '%+reread%' "
        "AND id IN (SELECT u.project_id FROM samples s JOIN sample_uses u ON u.sample_id = s.id "
        "WHERE s.resolved_path IS NULL AND s.exists_on_disk = 1 AND u.exists_on_disk = 1)");
  });
}

std::expected<std::int64_t, LibraryError> reread_live8_projects_once(SQLite::Database& conn) {
  auto done = query::get_meta_conn(conn, kLive8TrackNamesRead);
  if (!done) return std::unexpected(done.error());
  if (*done) return 0;
  auto marked = detail::guarded([&]() -> std::int64_t {
    return conn.exec(
        "UPDATE projects SET engine_version = engine_version || '+reread' WHERE engine_version NOT LIKE '%+reread%' "
        "AND live_version LIKE 'Ableton Live 8.%' AND EXISTS (SELECT 1 FROM tracks t WHERE t.project_id = projects.id "
        "AND t.name = '')");
  });
  if (!marked) return std::unexpected(marked.error());
  if (auto r = query::set_meta_conn(conn, kLive8TrackNamesRead, "on"); !r) return std::unexpected(r.error());
  return *marked;
}

}  // namespace library::write

/*
 * Turns the sample uses and project folders handed to it into rows of the samples, set_files and
 * projects tables. A use is first reduced to a text identity, which is both the key of the
 * SampleCache and the conflict target in samples, so repeated uses settle on one row id. The work
 * sits in templates that take prepared statements from a getter, and the public overloads only
 * choose between the Library's cached statements and a StatementSet. Presence in samples can only
 * rise while uses are stored, so refresh_sample_presence has to run after the sample_uses rows are
 * in place.
 */
#include <SQLiteCpp/Statement.h>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "library/project_download.hpp"
#include "library/write.hpp"
#include "sql_util.hpp"

namespace library::write {
namespace {

using als_core::model::SampleUse;

// The path a sample is known by when its reference records no signature: the
// file the resolution found, else what the reference saved.
const std::string* identity_path(const SampleUse& use) {
  // Only the presence of each optional is tested, so a path that is set but empty still ends the
  // search. A resolution counts only when its file exists; otherwise the saved reference decides,
  // from the most to the least specific field.
  if (use.resolution && use.resolution->exists && use.resolution->path) return &*use.resolution->path;
  if (use.file.path) return &*use.file.path;
  if (use.file.relative_path) return &*use.file.relative_path;
  if (use.file.name) return &*use.file.name;
  return nullptr;
}

// The last component of a path text, or the whole text when it has none.
std::string file_name_of(std::string_view path) {
  const std::string text(path);
  const auto parts = common::paths::components(text);
  if (!parts.empty()) {
    const std::string_view last = parts.back();
    // A last component of "/", "." or ".." names no file, so the whole text is kept as the name
    // instead.
    if (last != "/" && last != "." && last != "..") return common::text::lossy_utf8(last);
  }
  return common::text::lossy_utf8(path);
}

// The positions 1 to 9 must stay in step with the column list of the INSERT in
// refresh_set_files_with.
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

// A signature needs a size above 0 and a recorded crc, and a crc of 0 still counts as recorded.
// Size 1000 with crc 77 gives "sig:1000:77" wherever the file lies, so copies in several folders
// share one row. Size 0 falls back to the path, and a use with no path at all gives the bare
// "path:", which all such uses share.
std::string sample_identity(const SampleUse& use) {
  const auto& f = use.file;
  if (f.original_file_size && *f.original_file_size > 0 && f.original_crc)
    return "sig:" + std::to_string(*f.original_file_size) + ":" + std::to_string(*f.original_crc);
  const std::string* path = identity_path(use);
  return path_identity(path ? std::string_view(*path) : std::string_view());
}

// Lower-casing makes spellings that differ only in case one sample: "/S/Kick.WAV" and
// "/s/kick.wav" both give "path:/s/kick.wav".
std::string path_identity(std::string_view path) { return "path:" + common::text::to_lower(path); }

namespace {

// Presence only rises during a scan; refresh_sample_presence settles it from
// all uses afterwards.
constexpr const char* kSampleUpsert =
    "INSERT INTO samples(identity, file_name, size, crc, duration_seconds, sample_rate, resolved_path, "
    "exists_on_disk) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(identity) DO UPDATE SET "
    "duration_seconds = COALESCE(samples.duration_seconds, excluded.duration_seconds), "
    "sample_rate = COALESCE(samples.sample_rate, excluded.sample_rate), "
    "resolved_path = CASE WHEN excluded.exists_on_disk = 1 THEN excluded.resolved_path "
    "ELSE COALESCE(samples.resolved_path, excluded.resolved_path) END, "
    "exists_on_disk = max(COALESCE(samples.exists_on_disk, 0), excluded.exists_on_disk) "
    // Only when something would change: an update that changes nothing
    // still costs the full-text index a delete and an insert.
    "WHERE (samples.duration_seconds IS NULL AND excluded.duration_seconds IS NOT NULL) "
    "OR (samples.sample_rate IS NULL AND excluded.sample_rate IS NOT NULL) "
    "OR (excluded.exists_on_disk = 1 AND samples.resolved_path IS NOT excluded.resolved_path) "
    "OR (samples.resolved_path IS NULL AND excluded.resolved_path IS NOT NULL) "
    "OR samples.exists_on_disk IS NULL OR samples.exists_on_disk < excluded.exists_on_disk";

// The stored row and whether the upsert above would change it: its WHERE
// clause with the excluded values bound (?2 duration, ?3 rate, ?4 resolved
// path, ?5 presence). Most uses name a sample already stored as they would
// store it, and then this one statement is all they cost.
constexpr const char* kSampleState =
    "SELECT id, (duration_seconds IS NULL AND ?2 IS NOT NULL) OR (sample_rate IS NULL AND ?3 IS NOT NULL) "
    "OR (?5 = 1 AND resolved_path IS NOT ?4) OR (resolved_path IS NULL AND ?4 IS NOT NULL) "
    "OR exists_on_disk IS NULL OR exists_on_disk < ?5 FROM samples WHERE identity = ?1";

constexpr const char* kSampleId = "SELECT id FROM samples WHERE identity = ?1";

// `get` hands out prepared statements by text (the connection's cache or a
// writer's statement set).
template <class Get>
std::int64_t upsert_sample_with(Get&& get, SampleCache& cache, const SampleUse& use) {
  std::string identity = sample_identity(use);
  // A hit returns before anything else in the use is looked at, so per cache only the first use of
  // an identity is merged into the row.
  if (const auto hit = cache.find(identity); hit != cache.end()) return hit->second;
  const bool found = use.resolution && use.resolution->exists;
  // A path is passed on only for a file that was found. For a missing one it stays null, and the
  // upsert then keeps the path stored earlier.
  const std::string* resolved = found && use.resolution->path ? &*use.resolution->path : nullptr;
  std::optional<std::int64_t> stored;
  {
    auto state = get(kSampleState);
    state->bind(1, identity);
    if (use.duration_seconds) state->bind(2, *use.duration_seconds);
    if (use.sample_rate) state->bind(3, static_cast<int64_t>(*use.sample_rate));
    if (resolved) state->bind(4, *resolved);
    state->bind(5, found ? 1 : 0);
    // Column 1 is 0 when the upsert would change nothing. A row stored with exists_on_disk 0 and a
    // use whose file was found give 0 < 1, so column 1 is 1 and the upsert runs. With no row at
    // all, stored stays empty and the upsert inserts.
    if (state->executeStep() && state->getColumn(1).getInt64() == 0) stored = state->getColumn(0).getInt64();
  }
  if (!stored) {
    const std::string* path = identity_path(use);
    auto upsert = get(kSampleUpsert);
    upsert->bind(1, identity);
    // Name, size and crc are written on insert only; the conflict branch leaves them as the first
    // use stored them.
    upsert->bind(2, path ? file_name_of(*path) : std::string());
    detail::bind_opt(*upsert, 3, use.file.original_file_size);
    detail::bind_opt(*upsert, 4, use.file.original_crc);
    if (use.duration_seconds) upsert->bind(5, *use.duration_seconds);
    else upsert->bind(5);
    if (use.sample_rate) upsert->bind(6, static_cast<int64_t>(*use.sample_rate));
    else upsert->bind(6);
    if (resolved) upsert->bind(7, *resolved);
    else upsert->bind(7);
    upsert->bind(8, found ? 1 : 0);
    upsert->exec();
    // The id is read back by identity because SQLite's last insert rowid does not move when the
    // upsert takes its update branch.
    auto read = get(kSampleId);
    read->bind(1, identity);
    if (!read->executeStep()) throw SQLite::Exception("the samples row just written was not found");
    stored = read->getColumn(0).getInt64();
  }
  // Reached only once the id is known, so a failed write leaves no entry behind. The identity is
  // moved from here and must not be read afterwards. The cache outlives a rollback, so a caller
  // that rolls back has to drop it too.
  cache.emplace(std::move(identity), *stored);
  return *stored;
}

}  // namespace

std::expected<std::int64_t, LibraryError> upsert_sample(Library& lib, SampleCache& cache, const SampleUse& use) {
  return detail::guarded([&] { return upsert_sample_with([&](const char* sql) { return lib.cached(sql); }, cache, use); });
}

std::expected<std::int64_t, LibraryError> upsert_sample(StatementSet& statements, SampleCache& cache,
                                                        const SampleUse& use) {
  return detail::guarded(
      [&] { return upsert_sample_with([&](const char* sql) { return statements.get(sql); }, cache, use); });
}

namespace {

// Replaces the project's rows as a whole: files no longer in the folder vanish through the delete,
// the rest are written again. Delete and inserts are separate statements, so they belong in one
// transaction if a failing insert is not to lose the old rows.
template <class Get>
void refresh_set_files_with(Get&& get, std::int64_t project_id, const als_core::project::ProjectFolder& folder) {
  {
    auto del = get("DELETE FROM set_files WHERE project_id = ?1");
    del->bind(1, static_cast<int64_t>(project_id));
    del->exec();
  }
  // A path is unique across projects. If another project still holds a row for it, the conflict
  // branch moves that row to this project instead of failing.
  auto upsert = get(
      "INSERT INTO set_files(project_id, path, file_name, is_backup, is_main, size, mtime, status, backup_stamp) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT(path) DO UPDATE SET project_id = excluded.project_id, "
      "is_backup = excluded.is_backup, is_main = excluded.is_main, size = excluded.size, mtime = excluded.mtime, "
      "status = excluded.status, backup_stamp = excluded.backup_stamp");
  auto write = [&](const als_core::project::SetFile& f, bool is_backup, bool is_main) {
    bind_set_file(*upsert, project_id, f, is_backup, is_main);
    upsert->exec();
    // The one statement serves every file, and SQLite must have it reset before it can be bound
    // and run again.
    upsert->reset();
  };
  // The main set can itself be a backup, so its flag comes from the folder and not from the list
  // it is in.
  if (folder.main_set) write(*folder.main_set, folder.main_is_backup, true);
  for (const auto& s : folder.sets) write(s, false, false);
  for (const auto& b : folder.backups) {
    // The main set may also be listed among the backups. Writing it a second time would meet its
    // own row and turn is_main from 1 to 0.
    if (folder.main_set && b.path == folder.main_set->path) continue;
    write(b, true, false);
  }
}

}  // namespace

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

// An id without a projects row updates nothing and still counts as success.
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

// The main set's path is optional input: without a folder or a main set, the kind is judged with
// no path. The result is empty when no kind applies.
std::optional<std::string> cloud_kind_text(const ProjectWrite& request) {
  std::optional<std::filesystem::path> main;
  if (request.project_folder && request.project_folder->main_set) main = request.project_folder->main_set->path;
  const auto kind = project_download::cloud_kind_on_disk(request.status, main);
  if (!kind) return std::nullopt;
  return std::string(kind->word());
}

// Sets each used sample to the highest presence among its uses: uses of 0 and 1 give 1, and a
// stored 1 whose uses are all 0 drops to 0. Samples without uses are left out, since max over no
// rows is NULL and would wipe their value. IS NOT compares NULL as a value and skips rows that are
// already right, so the returned count covers only rows that changed.
std::expected<std::int64_t, LibraryError> refresh_sample_presence(SQLite::Database& conn) {
  return detail::guarded([&]() -> std::int64_t {
    return conn.exec(
        "UPDATE samples SET exists_on_disk = (SELECT max(u.exists_on_disk) FROM sample_uses u "
        "WHERE u.sample_id = samples.id) WHERE id IN (SELECT sample_id FROM sample_uses) AND exists_on_disk IS NOT "
        "(SELECT max(u.exists_on_disk) FROM sample_uses u WHERE u.sample_id = samples.id)");
  });
}

}  // namespace library::write

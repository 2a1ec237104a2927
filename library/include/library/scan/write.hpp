#pragma once
// Writing what a scan learns: one project with every row derived from its
// parsed set, the shared sample rows, set files, and the plugins rows kept in
// line with the installed-plug-in catalog.

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "als_core/model.hpp"
#include "als_core/project.hpp"
#include "library/store/error.hpp"
#include "library/store/library.hpp"
#include "library/presets/presets.hpp"
#include "library/scan/presence.hpp"
#include "plugin_db/catalog.hpp"

namespace library::write {

// Written with every project row; the scan's unchanged check compares it.
inline constexpr std::string_view kEngineVersion = "0.1.0";

// Device identifier -> plugins row id, owned by the caller for one piece of
// work (one project write, one chain-index run, one schema step).
using IdentifierCache = std::unordered_map<std::string, std::int64_t>;
// Sample identity -> samples row id, for one project write.
using SampleCache = std::unordered_map<std::string, std::int64_t>;

// ---- plug-in rows ----

// The catalog facts of one plugins row.
struct CatalogueFields {
  std::string name;
  std::optional<std::string> vendor;
  std::optional<std::string> version;
  std::optional<std::string> category;
  std::string source;  // "scan_db", "au_plist" or "bundle_scan"
  bool installed = false;
  std::optional<bool> is_instrument;
};

// None when nothing may be written for the entry now: it is not installed and
// the catalog cannot tell whether its location is really gone.
std::optional<CatalogueFields> catalogue_fields(const plugin_db::catalog::CatalogEntry& entry,
                                                const plugin_db::catalog::PluginCatalog& catalog,
                                                std::string_view fallback_name,
                                                const std::optional<std::string>& fallback_vendor,
                                                std::optional<bool> fallback_instrument);

// Stores one plug-in a set uses under the identifier the catalog knows it
// by. None when it has no identity at all.
std::expected<std::optional<std::int64_t>, LibraryError> upsert_plugin(SQLite::Database& conn, IdentifierCache& cache,
                                                                       const als_core::model::PluginInfo& plugin,
                                                                       const plugin_db::catalog::PluginCatalog& catalog);

// Stores one of Live's built-in devices by its element name. None (and nothing
// written) when the class is not a built-in device. `installed` true stores 1,
// false stores NULL.
std::expected<std::optional<std::int64_t>, LibraryError> upsert_native_device_by_class(SQLite::Database& conn,
                                                                                       IdentifierCache& cache,
                                                                                       std::string_view cls,
                                                                                       bool installed);
std::expected<std::optional<std::int64_t>, LibraryError> upsert_native_device(SQLite::Database& conn,
                                                                              IdentifierCache& cache,
                                                                              const als_core::model::Device& device,
                                                                              bool installed);
// The same two with their statements kept in `statements` across calls.
std::expected<std::optional<std::int64_t>, LibraryError> upsert_plugin(StatementSet& statements, IdentifierCache& cache,
                                                                       const als_core::model::PluginInfo& plugin,
                                                                       const plugin_db::catalog::PluginCatalog& catalog);
std::expected<std::optional<std::int64_t>, LibraryError> upsert_native_device_by_class(StatementSet& statements,
                                                                                       IdentifierCache& cache,
                                                                                       std::string_view cls,
                                                                                       bool installed);

struct ReconcileOutcome {
  std::int64_t changed = 0;    // rows whose facts or installed state changed
  std::int64_t held_back = 0;  // scan-database plug-ins not marked missing by the mass-removal guard
  bool operator==(const ReconcileOutcome&) const = default;
};

// Refreshes the catalog facts of every stored VST2, VST3 and Audio Unit row
// and marks plug-ins that are gone as not installed, in one transaction.
std::expected<ReconcileOutcome, LibraryError> reconcile_plugins(SQLite::Database& conn,
                                                                const plugin_db::catalog::PluginCatalog& catalog);

// ---- samples, set files, cloud kind ----

// "sig:{size}:{crc}" when the reference records a size above 0 and a CRC,
// else "path:" and the lower-cased path. A persisted key: tags, overrides,
// notes and sorter examples refer to samples by it.
std::string sample_identity(const als_core::model::SampleUse& use);
// The identity of a sample known only by its path: "path:" and the path,
// lower-cased with full Unicode rules; a component that is not UTF-8 keeps
// its bytes, only its ASCII letters lowered.
std::string path_identity(std::string_view path);

// Whether two paths are two different files on disk whose names differ only
// in letter case (their path identities are one): on a disk that keeps case
// they are two sounds. Looks both up, so callers ask only on a clash.
bool case_twins(const std::string& a, const std::string& b);
// The identity of a file that has such a twin: "path:" and its path as it
// is, case kept. For a path already lower-cased it is its path identity.
std::string case_kept_identity(std::string_view path);
// Whether a samples row holds a key.
using HeldKey = std::function<bool(const std::string&)>;
// The key of a sample known by the path `mine` (found on disk or not) whose
// path identity `identity` is held already by a file of another spelling,
// `holder`. A spelling the library keys as a twin keeps its key, on disk or
// gone; two files on disk (`case_twins`) are two samples, the newcomer keyed
// by its own spelling, or, where that spelling is the path identity itself,
// the holder moving to its own (`holder_key`); otherwise the two spellings
// are one sound and share the path identity. The one rule of the project
// writer and the sample-folder index.
struct CaseKey {
  std::string identity;                   // the key `mine` takes
  std::optional<std::string> holder_key;  // the key the holder moves to, when it moves
};
CaseKey case_key(const std::string& identity, const std::string& mine, bool mine_on_disk, const std::string& holder,
                 const HeldKey& held);
// Whether a reference found only by folding case, spelt `spelt` and reaching
// `found`, means the twin of `found` that the library keys at that spelling:
// the spelling holds its own key, or holds the path identity (its row's path,
// `holder`, is that spelling) while `found` holds its own. Such a reference
// is missing, never the other twin's sound.
bool means_held_twin(const std::string& spelt, const std::string& found, const std::optional<std::string>& holder,
                     const HeldKey& held);
// Moves a sample's key from `from` to `to` where the path has a twin:
// renames the row that holds `from` while it still names `holder` (a no-op
// otherwise, or when `to` is held already), then everything the producer
// attached to that key. Whether the row was renamed.
bool rekey_case_twin(SQLite::Database& conn, const std::string& from, const std::string& to,
                     const std::string& holder);
// Carries what the producer attached to a sample's key (notes, tags, label
// overrides, sorter examples, Curation exclusions, sample-playlist items) to
// another key and row; a row the target has already keeps its old key.
void move_sample_keys(SQLite::Database& conn, const std::string& from, const std::string& to, std::int64_t to_id);

// Inserts or merges the use's samples row; returns its id.
std::expected<std::int64_t, LibraryError> upsert_sample(Library& lib, SampleCache& cache,
                                                        const als_core::model::SampleUse& use);
// The stored samples rows a writer has read or written, by identity, so that
// a sample used again by a later project is checked against what is kept
// here instead of being looked up again. It holds only while every change of
// the samples table on its connection goes through upsert_samples with it:
// whoever undoes such a change (a rollback) clears it, and it clears itself
// once another connection has committed anything.
class SampleStates {
 public:
  struct Row {
    std::int64_t id = 0;
    std::optional<double> duration_seconds;
    std::optional<std::int64_t> sample_rate;
    std::optional<std::string> resolved_path;
    std::optional<std::int64_t> exists_on_disk;
  };
  // Forgets everything when another connection committed since the last
  // look: `data_version` is what "PRAGMA data_version" answers now.
  void settle(std::optional<std::int64_t> data_version);
  void clear() { rows_.clear(); }
  const Row* find(const std::string& identity) const;
  void keep(const std::string& identity, Row row) { rows_.insert_or_assign(identity, std::move(row)); }
  void forget(const std::string& identity) { rows_.erase(identity); }

 private:
  std::unordered_map<std::string, Row> rows_;
  std::optional<std::int64_t> data_version_;
};

// upsert_sample for every use of one project, in use order: the ids, one per
// use. The rows that must be inserted or merged are written a few per
// statement, with the ids and merges one call per use would give. With
// `states`, samples it holds are checked without a lookup. `identities`, when given, holds each use's sample_identity, taken
// beforehand (on a parse worker, off the one writer's thread).
std::expected<std::vector<std::int64_t>, LibraryError> upsert_samples(
    StatementSet& statements, const std::deque<als_core::model::SampleUse>& uses, SampleStates* states = nullptr,
    const std::vector<std::string>* identities = nullptr);

// The uses as the library reads them: a use found only by folding case onto
// the twin of a file the library keys at the reference's own spelling (see
// means_held_twin) is missing, as its own file is gone. None when no use
// changes, which is all but always: only folded uses are looked up.
std::expected<std::optional<std::deque<als_core::model::SampleUse>>, LibraryError> settle_folded_uses(
    StatementSet& statements, const std::deque<als_core::model::SampleUse>& uses);

// What a use's sample_uses row keeps of its reference as raw_path: the
// absolute path, else the relative one.
const std::optional<std::string>& raw_path(const als_core::model::SampleUse& use);
// The identities of a project's uses where a use that misses its file keeps
// the sample its reference (the same raw path) had in the project's last
// write: the key of a missing file is taken from what the reference saved
// (another machine's path, a relative one), which is not the path it was
// found at, so without this its sample, with the producer's marks, would be
// left behind with no use. `identities` as upsert_samples takes them. None
// when no identity changes; the stored uses are read only when a use is
// missed.
std::expected<std::optional<std::vector<std::string>>, LibraryError> kept_identities(
    StatementSet& statements, std::int64_t project_id, const std::deque<als_core::model::SampleUse>& uses,
    const std::vector<std::string>* identities);

// Settles the presence of the samples a project write took a use from
// (`dropped`, by id) and that no use holds any more, `kept` being the ids the
// write gave its uses: with no use to say whether the file is there, the disk
// says it, as resolution would for a use naming the stored path. A moved or
// deleted file thus never leaves its old row reading on disk. Rows it changes
// are forgotten from `states`.
std::expected<void, LibraryError> settle_unused_samples(StatementSet& statements, std::vector<std::int64_t> dropped,
                                                        const std::vector<std::int64_t>& kept,
                                                        SampleStates* states = nullptr);

// Once per library: builds before this one left the row of a sample whose
// last use went elsewhere (its file moved, say) reading on disk, whatever
// became of the file; each such row, held by no use and by no sample folder,
// reads as its stored path is now. The rows changed.
std::expected<std::int64_t, LibraryError> settle_stranded_samples_once(SQLite::Database& conn);
// The meta key of that one-off, "on" once done.
inline constexpr std::string_view kStrandedSamplesSettled = "stranded_sample_presence_settled";

// A sample no use holds keeps the producer's marks and its playlist items,
// and is shown in its playlists, but no project write looks at its file
// again: files that leave, come back, or whose drive returns would leave it
// reading as it was. So each scan pass gives every such row that a sample
// playlist or one of the producer's own marks holds the presence its stored
// path has now, and listing a playlist does the same for its items. Rows
// held by a sample folder keep the presence its index gives them.

// Whether a stored path names a file now, as resolution would find a use
// naming it; the file system's own answer, however long its drive takes.
bool present_on_disk(const std::string& path);

// The rows held that no use and no sample folder holds: each file looked up
// through `lookup`, each round's changes written in one transaction. The
// rows changed.
std::expected<std::int64_t, LibraryError> settle_held_unused_samples(SQLite::Database& conn,
                                                                     const PresenceLookup& lookup = {});

// A row that no use holds, as read for a look at its file: its stored path
// (none: the row reads as gone, with nothing to look up) and its presence.
struct UnusedRow {
  std::int64_t id = 0;
  std::optional<std::string> path;
  std::optional<std::int64_t> stored;
};
// The rows of one playlist's items that no use and no sample folder holds,
// read whole: no read lock is held once it answers, so the lookups that
// follow keep no checkpoint from getting past while a drive is slow.
std::expected<std::vector<UnusedRow>, LibraryError> unused_rows_of_playlist(SQLite::Database& conn,
                                                                            std::int64_t playlist_id);
// Writes what one round of lookups found of `rows` (each answer's index is a
// row's place in them), in one transaction: a row whose presence changed,
// and whose path and want of a use are still as read (a scan may have
// changed either meanwhile). A row without a path is answered absent by the
// caller. The rows changed.
std::expected<std::int64_t, LibraryError> record_presences(SQLite::Database& conn, std::span<const UnusedRow> rows,
                                                           std::span<const PresenceAnswer> answers);

// Each use's sample_identity, in use order.
std::vector<std::string> sample_identities(const std::deque<als_core::model::SampleUse>& uses);

// One set_files row as the refresh below writes it, keyed by its path elsewhere.
struct SetFileRow {
  std::string file_name;
  std::int64_t is_backup = 0, is_main = 0, size = 0;
  std::optional<std::int64_t> mtime;
  std::string status;
  std::optional<std::string> backup_stamp;
  bool operator==(const SetFileRow&) const = default;
};

// Every project's set_files rows, read in one pass: a rescan of many
// projects compares each folder with them instead of looking its rows up.
class StoredSetFiles {
 public:
  static std::expected<StoredSetFiles, LibraryError> read(SQLite::Database& conn);
  // Whether refresh_set_files would leave the project's rows as they are.
  bool current(std::int64_t project_id, const als_core::project::ProjectFolder& folder) const;

 private:
  // By project: each row's path and values, or nothing when a row holds a
  // value of a type the refresh never writes (the refresh then decides).
  std::unordered_map<std::int64_t, std::optional<std::vector<std::pair<std::string, SetFileRow>>>> projects_;
};

// Rewrites the project's set_files rows from its folder.
std::expected<void, LibraryError> refresh_set_files(Library& lib, std::int64_t project_id,
                                                    const als_core::project::ProjectFolder& folder);
std::expected<void, LibraryError> refresh_set_files(StatementSet& statements, std::int64_t project_id,
                                                    const als_core::project::ProjectFolder& folder);

// Sets each used sample's presence to the best of its uses; returns the rows changed.
std::expected<std::int64_t, LibraryError> refresh_sample_presence(SQLite::Database& conn);
// Marks for reading again the projects that found a sample whose row is on
// disk without a path (as earlier builds could leave one used under two
// paths); returns the projects marked.
std::expected<std::int64_t, LibraryError> reread_projects_of_pathless_samples(SQLite::Database& conn);
// Once per library: builds before this one left the tracks of a Live 8 set
// without names (Live 8 names a track only by its "UserName"), so such
// projects are marked to be read again by the next scan. The number marked.
// A library this build makes is marked done when it is made (the first
// schema step), as it reads those names from the start.
std::expected<std::int64_t, LibraryError> reread_live8_projects_once(SQLite::Database& conn);
// The meta key of that one-off, "on" once done.
inline constexpr std::string_view kLive8TrackNamesRead = "live8_track_names_read";

// ---- projects ----

struct ProjectWrite {
  std::optional<std::string> error;  // the parse error, when it failed
  std::string status;                // "ok", "error", "no_set", "zero_bytes", "cloud_only", "not_gzip", "unreadable"
  const als_core::model::ProjectModel* project_model = nullptr;  // the parsed main set, when there is one
  double parse_ms = 0;
  const als_core::project::ProjectFolder* project_folder = nullptr;
  const plugin_db::catalog::PluginCatalog* plugin_catalogue = nullptr;
  bool finished_hint = false;
  bool live_found = false;  // Live's Core Library was found: built-in devices count as installed
  // sample_identities of the model's uses, when taken beforehand.
  const std::vector<std::string>* sample_identities = nullptr;
};

// Records "dataless", "dropbox_legacy" or NULL as the project's cloud kind.
std::expected<void, LibraryError> record_cloud_kind(SQLite::Database& conn, std::int64_t project_id,
                                                    const ProjectWrite& request);
std::expected<void, LibraryError> record_cloud_kind(StatementSet& statements, std::int64_t project_id,
                                                    const ProjectWrite& request);
// The cloud kind record_cloud_kind stores, as text.
std::optional<std::string> cloud_kind_text(const ProjectWrite& request);

// Writes one project in one transaction and returns its id. On error nothing
// of the call remains: the project's previous rows are intact.
std::expected<std::int64_t, LibraryError> upsert_project(Library& lib, const ProjectWrite& request,
                                                         std::int64_t scanned_at);

// The rows a parsed project writes (tracks, devices, their plug-in preset
// parts, sample uses): what decides whether the scan's writer gives it a
// transaction of its own.
std::size_t model_rows(const als_core::model::ProjectModel& model);

// upsert_project for a run of projects on one connection (a scan's writer):
// the statements are prepared once for the writer's life instead of cycling
// through the connection's small cache. Each call is one project in one
// transaction, unless a batch is open: between begin_batch and commit_batch
// the projects share one transaction, each in a savepoint of its own, so a
// project whose write fails is undone alone while the pages the projects
// share (indexes, the full-text tables, shared sample and plug-in rows) go to
// the log once per batch instead of once per project.

class ProjectWriter {
 public:
  explicit ProjectWriter(Library& lib);
  std::expected<std::int64_t, LibraryError> upsert(const ProjectWrite& request, std::int64_t scanned_at);

  std::expected<void, LibraryError> begin_batch();
  // Commits the open batch. On failure nothing of the batch remains.
  std::expected<void, LibraryError> commit_batch();
  bool in_batch() const { return batch_; }
  // SQLite rolled the open batch back itself (on a full disk, say) while a
  // project was written: commit_batch then says so, and nothing of the
  // batch remains.
  bool batch_lost() const { return lost_; }

 private:
  SQLite::Database* conn_;
  StatementSet statements_;
  std::optional<presets::PresetSchema> preset_schema_;  // read at the first parsed project
  SampleStates sample_states_;
  bool batch_ = false;
  bool lost_ = false;
};

// "clip", "simpler", "sampler", "drum_cell", "freeze" or "other:{class}".
std::string role_str(const als_core::model::SampleRole& role);

// The tempo events as stored: {"events":[{"t":…,"bpm":…},…],"total":…}.
std::string tempo_events_json(const std::vector<als_core::model::TempoEvent>& events, std::uint32_t total);

}  // namespace library::write

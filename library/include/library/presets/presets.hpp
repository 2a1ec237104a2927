#pragma once
// The preset index: one `presets` row per distinct preset, keyed by an identity
// text, and one `preset_uses` row per device of a project that uses it. The
// operations run inside the caller's transaction and never open one.

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "library/store/error.hpp"
#include "library/store/library.hpp"

namespace library::serum_folder {
class SerumIndex;
}

namespace library::presets {

// Rewrites the project's preset uses from its device rows (device and rack
// preset files, modified default presets, then plug-in presets). Works on every
// schema from the step that made the preset tables on. Returns the number of
// uses processed.
std::expected<std::int64_t, LibraryError> upsert_from_devices(SQLite::Database& conn, std::int64_t project_id);
// The plug-in preset half of upsert_from_devices.
std::expected<std::int64_t, LibraryError> upsert_plugin_presets(SQLite::Database& conn, std::int64_t project_id);

// Which of the preset columns of `devices` (and the parts table) the schema
// has: a library on an older schema reads the missing ones as NULL.
struct PresetSchema {
  bool form = false, modified = false, family = false, library = false, parts = false;
  static std::expected<PresetSchema, LibraryError> read(SQLite::Database& conn);
};
// The same, with statements kept in `statements` across calls and the schema
// read once by the caller: the form for a run of project writes.
std::expected<std::int64_t, LibraryError> upsert_from_devices(StatementSet& statements, const PresetSchema& schema,
                                                              std::int64_t project_id);
std::expected<std::int64_t, LibraryError> upsert_plugin_presets(StatementSet& statements, const PresetSchema& schema,
                                                                std::int64_t project_id);

// Deletes the presets no project uses any more, and the marks of deleted
// presets. Returns the number of presets deleted.
std::expected<std::int64_t, LibraryError> sweep_orphaned_presets(SQLite::Database& conn);

// The identity of the preset row `preset_id`; none when no row has that id.
std::expected<std::optional<std::string>, LibraryError> identity_of(Library& lib, std::int64_t preset_id);

// ---- Where each plug-in preset's file lies on this computer.

// One path examined on disk: readable, reported not found, or anything else
// (a relative path, a refused or failing lookup).
enum class Seen { Present, Missing, Unsure };
Seen seen(const std::string& path);
using StatMap = std::unordered_map<std::string, Seen>;
// Examines, once each, every recorded and resolved path of every plug-in
// preset. Run before the write transaction opens, so slow volumes never hold
// the database's write lock.
std::expected<StatMap, LibraryError> stat_plugin_files(SQLite::Database& conn);
// Recomputes the file columns of every plug-in preset: a recorded path that
// exists wins; else a Serum preset is looked up by name in the Serum index
// (when one is given), which also fills its empty category and vendor tags
// from the file's header; without an index the state an earlier refresh left
// stands. Paths the map lacks are examined on the spot. Returns the number of
// rows changed.
std::expected<std::int64_t, LibraryError> refresh_plugin_files_with(SQLite::Database& conn,
                                                                    const serum_folder::SerumIndex* index,
                                                                    const StatMap& stats);

std::expected<bool, LibraryError> devices_has_column(SQLite::Database& conn, std::string_view column);
std::expected<bool, LibraryError> has_table(SQLite::Database& conn, std::string_view table);

// "adg:", "adgrel:", "adv:" or "advrel:" followed by the path lower-cased.
std::string preset_identity(std::string_view path, bool relative);
// "default:" followed by the class with ASCII letters lower-cased.
std::string default_identity(std::string_view cls);
// "plugin:{family}:{folded name}\x1F{folded third component}".
std::string plugin_identity(std::string_view family, std::string_view name, const std::optional<std::string>& third);
// The file name without its last extension; none when it has no dot.
std::optional<std::string> preset_name(std::string_view path);
// The built-in device's display name (or the class itself), then " Default".
std::string default_preset_name(std::string_view cls);
// White-space runs collapsed to one blank, trimmed, lower-cased.
std::string fold_name(std::string_view text);
// Starts with "/" or two backslashes, or has ":" as its second character.
bool is_absolute_reference(std::string_view path);

}  // namespace library::presets

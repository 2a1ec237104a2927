/*
 * Lists the default folders with their on or off state, switches them, and adds folders of the
 * user's own. Adding a path that matches a default folder switches that default on instead of
 * storing a second root. Each operation opens the library at the given path itself, and the table
 * of defaults is handed in by the caller, so only the switched-off ids come from the database.
 */
#include "quorvelle_app_lib/commands/folders.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "library/store/library.hpp"
#include "quorvelle_app_lib/commands/scan.hpp"
#include "platform/words.hpp"

namespace quorvelle_app_lib::commands::folders {

namespace df = library::default_folders;

namespace {
// The switch has no default label, so a compiler can warn when a new kind is added. A value
// outside the four cases counts as projects.
df::Kind kind_of(library::query::RootKind k) {
  switch (k) {
    case library::query::RootKind::projects: return df::Kind::Projects;
    case library::query::RootKind::samples: return df::Kind::Samples;
    case library::query::RootKind::presets: return df::Kind::Presets;
    case library::query::RootKind::plugins: return df::Kind::Plugins;
  }
  return df::Kind::Projects;
}
}  // namespace

dto::DefaultFolderDto dto(const df::DefaultFolder& folder, const std::vector<std::string>& switched_off) {
  return dto::DefaultFolderDto::from(folder, switched_off);
}

// Either way the caller gets a list of roots or an error. The match needs both the kind and the
// path to fit one of the defaults.
std::expected<std::vector<dto::RootDto>, AppError> add_root_or_default_core(
    const std::filesystem::path& db, const std::string& path, std::optional<library::query::RootKind> kind,
    const std::vector<df::DefaultFolder>& defaults, const std::optional<std::filesystem::path>& home) {
  // A missing kind counts as projects for the match only. The call at the end passes the original
  // value on, so add_root_core can still tell that none was given.
  const auto want = kind.value_or(library::query::RootKind::projects);
  if (const auto* match = df::default_for(defaults, kind_of(want), path)) {
    auto lib = library::Library::open(db);
    if (!lib) return std::unexpected(AppError(lib.error()));
    if (auto r = df::set_enabled(*lib, match->id, true); !r) return std::unexpected(AppError(r.error()));
    return scan::roots_dto(*lib, std::nullopt);
  }
  return scan::add_root_core(db, path, kind, home);
}

// The answer keeps the order of the defaults and has one entry for each, switched off or not.
std::expected<std::vector<dto::DefaultFolderDto>, AppError> default_folders_core(
    const std::filesystem::path& db, const std::vector<df::DefaultFolder>& defaults) {
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  auto off = df::disabled(lib->conn());
  if (!off) return std::unexpected(AppError(off.error()));
  std::vector<dto::DefaultFolderDto> out;
  for (const auto& f : defaults) out.push_back(dto(f, *off));
  return out;
}

std::expected<std::vector<dto::DefaultFolderDto>, AppError> set_default_folder_enabled_core(
    const std::filesystem::path& db, const std::vector<df::DefaultFolder>& defaults, const std::string& id,
    bool enabled) {
  // The id is checked before the library is opened, so an unknown id ends in an error and writes
  // nothing.
  const bool known = std::any_of(defaults.begin(), defaults.end(), [&](const df::DefaultFolder& f) { return f.id == id; });
  if (!known) return std::unexpected(AppError::invalid(fmt::format("{} is not a default folder on this {}", id, platform::words::computer())));
  {
    // The inner block ends this handle's life before default_folders_core opens its own on the
    // same path.
    auto lib = library::Library::open(db);
    if (!lib) return std::unexpected(AppError(lib.error()));
    if (auto r = df::set_enabled(*lib, id, enabled); !r) return std::unexpected(AppError(r.error()));
  }
  // Reads the state back from the database, so the answer shows what was stored and not what was
  // asked for.
  return default_folders_core(db, defaults);
}

}  // namespace quorvelle_app_lib::commands::folders

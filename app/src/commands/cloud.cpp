/*
 * Counts the files in a project's folder tree that are cloud placeholders and reports which kind
 * was found. The project's root path comes from the library, and the walk then keeps its own stack
 * of folders instead of recursing. It looks only at file metadata and changes nothing on disk.
 */
#include "quorvelle_app_lib/commands/cloud.hpp"

#include <fmt/format.h>

#include <vector>

#include "als_core/cloud.hpp"
#include "library/query/projects.hpp"
#include "platform/fs.hpp"

namespace quorvelle_app_lib::commands::cloud {

namespace fs = std::filesystem;

std::expected<dto::CloudStatusDto, AppError> cloud_status_core(const fs::path& db, std::int64_t project_id) {
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  auto detail = library::query::project_detail(*lib, project_id);
  if (!detail) return std::unexpected(AppError(detail.error()));
  if (!*detail) return std::unexpected(AppError::invalid(fmt::format("no project with id {}", project_id)));
  dto::CloudStatusDto out;
  out.project_id = project_id;
  out.name = (*detail)->project.name;
  out.root_path = (*detail)->project.root_path;

  // Each folder is listed in one go, so no folder handle stays open while the
  // walk goes deeper.
  bool legacy = false;
  std::vector<fs::path> folders{fs::path((*detail)->project.root_path)};
  bool at_root = true;
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    auto listing = platform::fs::list_dir(folder, at_root);  // only the root may be a link
    at_root = false;
    // A folder that can't be listed is skipped, so the count covers only what could be read, and
    // an unreachable root gives zero.
    if (!listing) continue;
    for (const auto& entry : listing->entries) {
      // Matches at every depth, and a plain file with this name is left out too.
      if (entry.name == "Backup") continue;
      const fs::path path = folder / entry.name;
      auto meta = platform::fs::lstat(path);
      if (!meta) continue;
      if (meta->is_dir()) {
        folders.push_back(path);
        continue;
      }
      if (!meta->is_file()) continue;
      switch (als_core::cloud::placeholder_kind(path, *meta)) {
        // Here continue moves on to the next entry, while the breaks below leave only the switch
        // and reach the count. Three Dataless files and one DropboxLegacy file give a count of 4
        // and the kind DropboxLegacy.
        case als_core::cloud::PlaceholderKind::NotPlaceholder: continue;
        case als_core::cloud::PlaceholderKind::DropboxLegacy: legacy = true; break;
        case als_core::cloud::PlaceholderKind::Dataless: break;
      }
      ++out.placeholder_count;
    }
  }
  // A legacy placeholder anywhere decides: those cannot be brought down here.
  if (legacy) out.kind = dto::CloudStatusKindDto::DropboxLegacy;
  else if (out.placeholder_count > 0) out.kind = dto::CloudStatusKindDto::Dataless;
  return out;
}

}  // namespace quorvelle_app_lib::commands::cloud

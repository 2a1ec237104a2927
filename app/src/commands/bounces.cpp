#include <system_error>

#include "common/paths.hpp"
#include "library/bounces.hpp"
#include "quorvelle_app_lib/commands/bounces.hpp"

namespace quorvelle_app_lib::commands::bounces {

namespace {
std::filesystem::path canonical_or(const std::filesystem::path& p) {
  std::error_code ec;
  auto c = std::filesystem::canonical(p, ec);
  return ec ? p : c;
}
}  // namespace

std::expected<void, AppError> check_projects_folder(library::Library& lib, const std::filesystem::path& path) {
  using common::paths::starts_with;
  auto folders = library::bounces::folders(lib);
  if (!folders) return std::unexpected(AppError(folders.error()));
  const auto resolved = canonical_or(path);
  for (const auto& f : *folders) {
    const std::filesystem::path stored(f.path);
    const auto canonical = canonical_or(stored);
    if (starts_with(path, stored) || starts_with(resolved, canonical))
      return std::unexpected(AppError::invalid(
          "That folder is one of your bounce folders, or inside one. Remove that bounce folder first, then add this one."));
    if (starts_with(canonical, resolved) || starts_with(stored, path))
      return std::unexpected(AppError::invalid(
          "That folder holds one of your bounce folders. Project folders are watched for bounces anyway, so remove "
          "that bounce folder first."));
  }
  return {};
}

}  // namespace quorvelle_app_lib::commands::bounces

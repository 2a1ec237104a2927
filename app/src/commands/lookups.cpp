#include "library/bounces.hpp"
#include "library/query/sample_path.hpp"
#include "quorvelle_app_lib/commands/bounces.hpp"
#include "quorvelle_app_lib/commands/preview.hpp"
#include "sample_analysis/probe.hpp"

namespace quorvelle_app_lib::commands {

std::expected<std::optional<std::filesystem::path>, AppError> preview::sample_path_core(const std::filesystem::path& db,
                                                                                       std::int64_t sample_id) {
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  auto r = library::query::sample_resolved_path(*lib, sample_id);
  if (!r) return std::unexpected(AppError(r.error()));
  if (!r->path) return std::nullopt;
  return std::filesystem::path(*r->path);
}

std::expected<std::optional<std::filesystem::path>, AppError> bounces::bounce_path_core(const std::filesystem::path& db,
                                                                                       std::int64_t bounce_id) {
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  auto r = library::bounces::path_of(*lib, bounce_id);
  if (!r) return std::unexpected(AppError(r.error()));
  if (!*r) return std::nullopt;
  std::filesystem::path p(**r);
  if (!sample_analysis::probe::AudioFormat::of_path(p)) return std::nullopt;
  return p;
}

}  // namespace quorvelle_app_lib::commands

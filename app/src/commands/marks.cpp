// The mark bodies: stars and hidden marks on any kind of entity, and a
// project's finished mark. Each opens its own library: these are writes.

#include <fmt/format.h>

#include "library/marks/marks.hpp"
#include "quorvelle_app_lib/commands/library.hpp"

namespace quorvelle_app_lib::commands::library {
namespace {

using Setter = ::library::Result<void> (*)(::library::Library&, ::library::marks::EntityType, std::int64_t, bool);

// Stars and hidden marks differ only in the setter passed in. The kind must parse and the entity
// must exist before the setter runs, so a wrong kind or a stale id is refused with nothing
// written. The library is opened first, so a failure to open it is reported ahead of an unknown
// kind.
Result<void> set_mark(const std::filesystem::path& db, const std::string& kind, std::int64_t id, bool on, Setter set) {
  auto lib = ::library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  const auto type = ::library::marks::parse_entity_type(kind);
  if (!type) return std::unexpected(AppError::invalid(fmt::format("unknown kind {}", kind)));
  auto exists = ::library::marks::entity_exists(*lib, *type, id);
  if (!exists) return std::unexpected(AppError(exists.error()));
  if (!*exists) return std::unexpected(AppError::invalid(fmt::format("no {} with id {}", kind, id)));
  if (auto r = set(*lib, *type, id, on); !r) return std::unexpected(AppError(r.error()));
  return {};
}

}  // namespace

Result<void> set_star_core(const std::filesystem::path& db, const std::string& kind, std::int64_t id, bool on) {
  return set_mark(db, kind, id, on, &::library::marks::set_star);
}

Result<void> set_hidden_core(const std::filesystem::path& db, const std::string& kind, std::int64_t id, bool on) {
  return set_mark(db, kind, id, on, &::library::marks::set_hidden);
}

// There is no separate existence check: a false from set_finished is taken to mean that the id
// matched no project. It must therefore stay true for a project that already has the wanted mark,
// or setting the same mark twice would be reported as an unknown id.
Result<void> set_finished_core(const std::filesystem::path& db, std::int64_t project_id, bool on) {
  auto lib = ::library::Library::open(db);
  if (!lib) return std::unexpected(AppError(lib.error()));
  auto changed = ::library::marks::set_finished(*lib, project_id, on);
  if (!changed) return std::unexpected(AppError(changed.error()));
  if (!*changed) return std::unexpected(AppError::invalid(fmt::format("no project with id {}", project_id)));
  return {};
}

}  // namespace quorvelle_app_lib::commands::library

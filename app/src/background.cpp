#include "quorvelle_app_lib/background.hpp"

#include "library/library.hpp"
#include "library/query.hpp"

namespace quorvelle_app_lib::background {

std::expected<bool, library::LibraryError> background_enabled(const std::filesystem::path& db) {
  auto lib = library::Library::open(db);
  if (!lib) return std::unexpected(lib.error());
  return library::query::switch_on(*lib, library::query::keys::background_scan, true);
}

}  // namespace quorvelle_app_lib::background

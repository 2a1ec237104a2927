#include "als_core/live_library.hpp"
#include "als_core/resolve/roots.hpp"

namespace als_core::resolve {

ResolveRoots ResolveRoots::for_project(const std::filesystem::path& project_dir) {
  // In this order: the User Library, the Live application, then the packs.
  const auto user_library = live_library::user_library();
  const auto resources = live_resources_dir();
  return from_parts(project_dir, user_library, resources, live_library::pack_roots());
}

}  // namespace als_core::resolve

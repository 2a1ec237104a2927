/*
 * Builds two possible User Library folders below the given home, without checking that either
 * exists.
 */
#include "als_core/resolve/user_library_candidates.hpp"

namespace als_core::resolve {

std::array<std::filesystem::path, 2> user_library_candidates(const std::filesystem::path& home) {
  return {home / "Music" / "Ableton" / "User Library", home / "Documents" / "Ableton" / "User Library"};
}

}  // namespace als_core::resolve

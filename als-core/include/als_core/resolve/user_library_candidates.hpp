#pragma once
// Where a User Library lives when Live's configuration does not say.

#include <array>
#include <filesystem>

namespace als_core::resolve {

// home/Music/Ableton/User Library, then home/Documents/Ableton/User Library.
// Neither is looked up here.
std::array<std::filesystem::path, 2> user_library_candidates(const std::filesystem::path& home);

}  // namespace als_core::resolve

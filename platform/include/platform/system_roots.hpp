#pragma once
// Folders that the program finds by convention. Code that uses them takes the
// folder as a parameter (tests pass temporary folders); these are the defaults.

#include <filesystem>
#include <optional>

namespace platform::system_roots {

// HOME; only when HOME is not set at all, USERPROFILE.
std::optional<std::filesystem::path> home_dir();
// The folder under which removable volumes are mounted ("/Volumes").
std::filesystem::path volumes_root();
// The folder of installed applications ("/Applications").
std::filesystem::path applications_root();

}  // namespace platform::system_roots

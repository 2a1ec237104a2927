#include "platform/system_roots.hpp"

#include <cstdlib>

namespace platform::system_roots {

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME")) return std::filesystem::path(home);
  if (const char* profile = std::getenv("USERPROFILE")) return std::filesystem::path(profile);
  return std::nullopt;
}

std::filesystem::path volumes_root() { return "/Volumes"; }

std::filesystem::path applications_root() { return "/Applications"; }

}  // namespace platform::system_roots

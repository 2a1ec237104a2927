#include "platform/words.hpp"
#include "library/store/paths.hpp"

#include <array>

#include "common/paths.hpp"

namespace library::paths {
namespace {

// "/home", "/media" and "/mnt" hold homes and drives, as "/Users" and
// "/Volumes" do on a Mac.
constexpr std::array<const char*, 13> kExactly = {"/",     "/private", "/private/var", "/private/etc", "/private/tmp",
                                                  "/Users", "/Volumes", "/var",        "/etc",         "/tmp",
                                                  "/home",  "/media",   "/mnt"};
// The Linux system's own trees sit beside the macOS ones.
constexpr std::array<const char*, 12> kBelow = {"/System", "/Library", "/Applications", "/usr", "/bin", "/sbin",
                                                "/proc",   "/sys",     "/dev",          "/boot", "/etc", "/var"};

std::string refused_text() {
  return "That folder belongs to " + std::string(platform::words::system()) +
         " or an app, not to you. Pick one of your own folders.";
}

std::filesystem::path resolved(const std::filesystem::path& p) {
  std::error_code ec;
  auto c = std::filesystem::canonical(p, ec);
  return ec ? lexical(p) : c;
}

bool inside_app(const std::filesystem::path& p) {
  for (const auto& part : common::paths::components(p.native())) {
    if (part.size() < 4) continue;
    std::string tail(part.substr(part.size() - 4));
    for (char& c : tail)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (tail == ".app") return true;
  }
  return false;
}

// "/lib", "/lib64", "/libx32" and the like, and "/run" except inside the
// drives mounted under "/run/media/USER".
bool system_run_or_lib(const std::filesystem::path& p) {
  const auto parts = common::paths::components(p.native());
  if (parts.size() < 2 || parts[0] != "/") return false;
  if (parts[1].starts_with("lib")) return true;
  return parts[1] == "run" && !(parts.size() > 4 && parts[2] == "media");
}

}  // namespace

std::filesystem::path lexical(const std::filesystem::path& path) { return common::paths::normalize(path); }

std::expected<std::filesystem::path, LibraryError> refuse_system_folder(const std::filesystem::path& path,
                                                                        const std::optional<std::filesystem::path>& home) {
  if (!path.is_absolute()) return std::unexpected(LibraryError::message("Quorvelle needs the folder's full location."));
  const auto folder = resolved(path);
  for (const char* p : kExactly)
    if (common::paths::equal(folder, p)) return std::unexpected(LibraryError::message(refused_text()));
  for (const char* p : kBelow)
    if (common::paths::starts_with(folder, p)) return std::unexpected(LibraryError::message(refused_text()));
  if (system_run_or_lib(folder)) return std::unexpected(LibraryError::message(refused_text()));
  if (inside_app(folder)) return std::unexpected(LibraryError::message(refused_text()));
  if (home && common::paths::starts_with(folder, resolved(*home) / "Library"))
    return std::unexpected(LibraryError::message(refused_text()));
  return folder;
}

}  // namespace library::paths

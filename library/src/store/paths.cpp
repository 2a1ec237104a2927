/*
 * Vets a folder the user picks and refuses those that belong to the system or to an app.
 * refuse_system_folder first resolves the path, then compares that resolved form with exact names,
 * whole trees and app bundles, and returns it when nothing matches.
 */
#include "library/store/paths.hpp"

#include <array>

#include "common/paths.hpp"
#include "platform/system_roots.hpp"
#include "platform/words.hpp"

namespace library::paths {
namespace {

// "/home", "/media" and "/mnt" hold homes and drives, as "/Users" and
// "/Volumes" do on a Mac.
constexpr std::array<const char*, 13> kExactly = {"/",     "/private", "/private/var", "/private/etc", "/private/tmp",
                                                  "/Users", "/Volumes", "/var",        "/etc",         "/tmp",
                                                  "/home",  "/media",   "/mnt"};
// The Mac's application trees; the system's own trees (platform) besides.
constexpr std::array<const char*, 2> kBelow = {"/Library", "/Applications"};

std::string refused_text() {
  return "That folder belongs to " + std::string(platform::words::system()) +
         " or an app, not to you. Pick one of your own folders.";
}

// Compares the last four characters of each path component without regard to ASCII case, so a
// folder anywhere inside "Tool.APP" is caught.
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

}  // namespace

std::filesystem::path lexical(const std::filesystem::path& path) { return common::paths::normalize(path); }

// canonical needs the path to exist and follows symbolic links; if it fails, the path is tidied as
// text alone.
std::filesystem::path real_or_lexical(const std::filesystem::path& path) {
  std::error_code ec;
  auto c = std::filesystem::canonical(path, ec);
  return ec ? lexical(path) : c;
}

std::expected<std::filesystem::path, LibraryError> refuse_system_folder(const std::filesystem::path& path,
                                                                        const std::optional<std::filesystem::path>& home) {
  if (!path.is_absolute()) return std::unexpected(LibraryError::message("Quorvelle needs the folder's full location."));
  const auto folder = real_or_lexical(path);
  // These match the folder itself, not what lies below: "/Users" is refused, "/Users/me/Music"
  // passes.
  for (const char* p : kExactly)
    if (common::paths::equal(folder, p)) return std::unexpected(LibraryError::message(refused_text()));
  for (const char* p : kBelow)
    if (common::paths::starts_with(folder, p)) return std::unexpected(LibraryError::message(refused_text()));
  if (platform::system_roots::in_system_tree(folder.native())) return std::unexpected(LibraryError::message(refused_text()));
  if (inside_app(folder)) return std::unexpected(LibraryError::message(refused_text()));
  // Home is resolved the same way as the folder, so a home reached through a symbolic link still
  // matches.
  if (home && common::paths::starts_with(folder, real_or_lexical(*home) / "Library"))
    return std::unexpected(LibraryError::message(refused_text()));
  return folder;
}

}  // namespace library::paths

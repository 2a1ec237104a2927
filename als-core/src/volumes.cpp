#include "als_core/volumes.hpp"

#include "common/paths.hpp"
#include "common/text.hpp"
#include "platform/fs.hpp"
#include "platform/system_roots.hpp"

namespace als_core::volumes {
namespace {

// The path without its last component; absent for the root and the empty path.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& p) {
  const auto parts = common::paths::components(p.native());
  if (parts.empty() || (parts.size() == 1 && parts[0] == "/")) return std::nullopt;
  std::filesystem::path out;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) out /= std::string(parts[i]);
  return out;
}

}  // namespace

bool is_not_there(const std::error_code& e) {
  return e == std::errc::no_such_file_or_directory || e == std::errc::not_a_directory;
}

bool lookup_unreadable(const std::filesystem::path& path) {
  const auto m = platform::fs::stat(path);
  return !m && !is_not_there(m.error());
}

PathState folder_state(const std::filesystem::path& path) {
  const auto m = platform::fs::stat(path);
  if (m) return m->is_dir() ? PathState::Present : PathState::Missing;
  return is_not_there(m.error()) ? PathState::Missing : PathState::Unreadable;
}

std::optional<PathState> link_state(const std::filesystem::path& path) {
  const auto l = platform::fs::lstat(path);
  if (!l || !l->is_symlink()) return std::nullopt;
  const auto m = platform::fs::stat(path);
  if (m) return PathState::Present;
  return is_not_there(m.error()) ? PathState::Missing : PathState::Unreadable;
}

namespace {

// The path and the root are walked component by component, side by side,
// and the first component past the root read where the walk stops: a
// resolution classifies every reference it cannot find against every volume
// root, and mostly the two part at their second component.
std::optional<std::optional<std::string>> not_connected_under(std::string_view path,
                                                              const std::filesystem::path& root) {
  common::paths::ComponentCursor in_path(path), in_root(root.native());
  while (const auto r = in_root.next()) {
    const auto p = in_path.next();
    if (!p || *p != *r) return std::nullopt;
  }
  const auto next = in_path.next();
  if (!next) return std::optional<std::string>{};
  const std::string_view name = *next;
  if (name == "/" || name == "." || name == "..") return std::optional<std::string>{};
  const auto m = platform::fs::lstat(root / std::string(name));
  if (m || m.error() != std::errc::no_such_file_or_directory) return std::optional<std::string>{};
  return std::optional<std::string>(common::text::lossy_utf8(name));
}

}  // namespace

std::optional<std::string> volume_not_connected_in(std::string_view path, const VolumeRoots& roots) {
  for (const auto& root : roots.roots)
    if (auto under = not_connected_under(path, root)) return *under;
  return std::nullopt;
}

std::optional<std::string> unreachable_volume_in(const std::filesystem::path& path, const VolumeRoots& roots) {
  if (auto name = volume_not_connected_in(path.native(), roots)) return name;

  // The nearest ancestor that exists as an entry of its own.
  std::optional<std::filesystem::path> candidate = path;
  while (candidate && !platform::fs::lstat(*candidate)) candidate = parent_of(*candidate);
  if (!candidate) return std::nullopt;
  const std::filesystem::path& anchor = *candidate;

  // Only a dangling link can point at a drive that is away.
  if (link_state(anchor) != PathState::Missing) return std::nullopt;
  const auto target = platform::fs::read_link(anchor);
  if (!target) return std::nullopt;
  const auto anchor_parent = parent_of(anchor);
  const std::filesystem::path base =
      (target->is_absolute() || !anchor_parent) ? *target : *anchor_parent / *target;

  const auto rest = common::paths::strip_prefix(path, anchor);
  if (!rest) return std::nullopt;
  const std::filesystem::path full = rest->empty() ? base : base / *rest;
  return volume_not_connected_in(common::paths::normalize(full).native(), roots);
}

std::optional<std::string> unreachable_volume(const std::filesystem::path& path) {
  return unreachable_volume_in(path, platform::system_roots::volumes_root());
}

}  // namespace als_core::volumes

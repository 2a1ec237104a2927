#pragma once
// Tells a file on a disconnected drive from a missing one. These tests keep no
// state, never fail and never open a file, so they can never start a download.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/system_roots.hpp"

namespace als_core::volumes {

enum class PathState { Present, Missing, Unreadable };

// True for the not-there errors: not found, or not a directory.
bool is_not_there(const std::error_code& error);
// True when looking the path up (following links) fails with any other error.
bool lookup_unreadable(const std::filesystem::path& path);
// Present for a folder; Missing when absent or not a folder; Unreadable otherwise.
PathState folder_state(const std::filesystem::path& path);
// Absent unless the path is a symbolic link; then the state of its final target.
std::optional<PathState> link_state(const std::filesystem::path& path);

using platform::system_roots::VolumeRoots;

// The volume name when `path` (its native text) lies under one of the roots
// (the first that holds it decides) and root/name does not exist.
std::optional<std::string> volume_not_connected_in(std::string_view path, const VolumeRoots& roots);
// As above, also following one dangling symbolic link at the nearest existing
// ancestor (a home folder linked into an external drive).
std::optional<std::string> unreachable_volume_in(const std::filesystem::path& path, const VolumeRoots& roots);
std::optional<std::string> unreachable_volume(const std::filesystem::path& path);

}  // namespace als_core::volumes

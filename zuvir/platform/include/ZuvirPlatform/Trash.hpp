#pragma once
// Moving files and folders to the user's Trash, the freedesktop way: the
// item goes into the "files" folder of the home Trash (or, on another file
// system, of that file system's ".Trash-<uid>" folder) beside a ".trashinfo"
// record of where it came from and when, so desktop file managers can put it
// back.

#include <expected>
#include <filesystem>
#include <system_error>

namespace ZuvirPlatform::Trash {

// Moves `path` (not following a final link) to the Trash; returns where it
// now is. Nothing is moved when an error is returned.
std::expected<std::filesystem::path, std::error_code> moveToTrash(const std::filesystem::path& path);

}  // namespace ZuvirPlatform::Trash

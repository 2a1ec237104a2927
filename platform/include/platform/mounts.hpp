#pragma once
// Which mounted file system (a "drive") holds a path, told by the path's
// text alone, so it answers at once for a drive that has stopped answering:
// work that may meet a hung drive is kept apart drive by drive on this. The
// mount table is the kernel's (/proc/self/mountinfo), read on each call, so
// a drive plugged in or unmounted since is seen. A link is not followed: a
// path through a link to another drive counts as the link's own drive.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::mounts {

// The mount points of a mountinfo text, as the kernel escapes them (octal
// "\040" for a space and the like) undone, in the table's order.
std::vector<std::string> mount_points_of(std::string_view mountinfo);

// The longest of `points` that holds `path` component by component, "/" when
// none does; `path` made absolute and lexically normal first.
std::string drive_among(const std::vector<std::string>& points, const std::filesystem::path& path);

// The mount points of the kernel's table now, for telling many paths'
// drives with drive_among after one read of it.
std::vector<std::string> mount_points();

// The mount point of the file system that holds `path`, by its text.
std::string drive_of(const std::filesystem::path& path);

}  // namespace platform::mounts

#pragma once
// Unpacks an update package, a gzip-compressed tar archive held in memory,
// into a folder. Every entry must stay inside that folder: no absolute paths,
// no "..", nothing written through a link, links that point inside only, and
// no device files, pipes or sockets. Regular files, folders, symbolic links
// and hard links to earlier entries are all it makes, and no more than the
// bounds allow (update_bounds.hpp). A refusal names the entry and what is
// wrong with it; a failure of this machine (a full disk) says so instead.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "quorvelle_app_lib/update_bounds.hpp"

namespace quorvelle_app_lib::package_archive {

// Called after each entry is written.
using EntryHook = std::function<void()>;

// Unpacks into the (empty) folder open as `root_fd`, stopping as soon as a
// bound is crossed. On failure the folder may hold what was written so far;
// its owner removes it.
std::expected<void, std::string> unpack(std::string_view archive, int root_fd, const EntryHook& after_entry = {},
                                        const update_bounds::Bounds& bounds = update_bounds::kBounds);

// Whether a symbolic link whose target is `target`, made in a folder `depth`
// levels below the root, points inside the root. Only leading ".." parts are
// taken: one after a name could climb out through another link.
bool link_stays_inside(std::string_view target, std::size_t depth);

}  // namespace quorvelle_app_lib::package_archive

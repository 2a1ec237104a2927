#pragma once
// The install folder, which stands for the application bundle on Linux: the
// folder that holds "quorvelle_app", its "zuvir/" beside it and what ships
// with them, marked by the file "quorvelle-install" that every package
// carries. An update is unpacked into a new folder beside it and swapped in
// by one rename, so a kill at any moment leaves one whole program in place.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quorvelle_app_lib/update_bounds.hpp"

namespace quorvelle_app_lib::install_folder {

inline constexpr std::string_view kMarker = "quorvelle-install";
inline constexpr std::string_view kProgram = "quorvelle_app";

// Why an update cannot go into `folder` (a link, not an install folder, one
// this user cannot change, a mount point); nothing when it can.
std::optional<std::string> refusal(const std::filesystem::path& folder);

// Called at "entry" (after each entry written), "unpacked" and "swapped".
using Step = std::function<void(std::string_view step)>;

// Refuses as above before touching anything; removes what an interrupted
// install left beside the folder; unpacks the package beside it, checks that
// it holds an install folder within `bounds`, and swaps the two. Answers the
// folder that now holds the old version (its owner removes it), or why
// nothing changed. What it cannot remove beside the folder it says: in the
// app log for an earlier install's leftovers, in the answer for its own.
std::expected<std::filesystem::path, std::string> put_in_place(std::string_view package,
                                                               const std::filesystem::path& folder,
                                                               const Step& step = {},
                                                               const update_bounds::Bounds& bounds = update_bounds::kBounds);

// The running program's executable: "/proc/self/exe" (empty when it cannot
// be read), or, once an update swapped this program's folder, the new
// program's path there.
std::filesystem::path own_executable();
// Records that the program's folder `folder` now holds the new version and
// `replaced` the old one.
void record_swap(const std::filesystem::path& folder, const std::filesystem::path& replaced);
// Removes the old version recorded by record_swap, if any; says in the app
// log when it could not.
void discard_replaced();

}  // namespace quorvelle_app_lib::install_folder

#pragma once
// Folders that belong to the system or to an application are refused before
// the library uses them (project, sample and preset folders, bounce folders,
// folders of a bounce link, the rack install folder).

#include <expected>
#include <filesystem>
#include <optional>

#include "library/store/error.hpp"

namespace library::paths {

// The folder's canonical path (or its lexical form when it cannot be
// resolved), or the refusal.
std::expected<std::filesystem::path, LibraryError> refuse_system_folder(const std::filesystem::path& path,
                                                                        const std::optional<std::filesystem::path>& home);

// "." dropped, ".." removing the last name, without touching the disk.
std::filesystem::path lexical(const std::filesystem::path& path);
// The folder's canonical path (links, "." and ".." resolved on disk), or its
// lexical form when it cannot be resolved (it does not exist, say).
std::filesystem::path real_or_lexical(const std::filesystem::path& path);

}  // namespace library::paths

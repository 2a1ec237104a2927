#pragma once
// Installing device chains into Live's User Library: how a folder is named in
// the messages shown to the user.

#include <filesystem>
#include <string>

namespace library::chain_install {

// The last component of the path as text (invalid bytes replaced), or the
// whole path text when it has no last component.
std::string shown_name(const std::filesystem::path& path);

}  // namespace library::chain_install

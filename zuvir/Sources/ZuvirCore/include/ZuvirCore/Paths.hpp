#pragma once
// Where the wheel program keeps its files: one support folder under the
// user's home, where Live's script looks for them too.

#include <filesystem>

namespace ZuvirCore::Paths {

std::filesystem::path supportDir();  // ~/Library/Application Support/Quorvelle Zuvir
std::filesystem::path config();
std::filesystem::path badConfig();
std::filesystem::path prePagesConfig();
std::filesystem::path scriptSettings();
std::filesystem::path index();
std::filesystem::path fileIndex();
std::filesystem::path token();

}  // namespace ZuvirCore::Paths

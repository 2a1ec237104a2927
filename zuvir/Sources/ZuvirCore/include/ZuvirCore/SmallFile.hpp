#pragma once
// Reading a small metadata file of another program whole (Live's library
// configuration, a plug-in's Info.plist): only a regular file of bounded size
// whose content is on the disk, so a huge or strange file is never loaded and
// a cloud placeholder is never downloaded.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace ZuvirCore::SmallFile {

// The file's bytes when it is a regular file (links followed) of at most
// `limit` bytes whose content is on the disk; nothing otherwise, also when
// it grew past the limit while being read.
std::optional<std::string> read(const std::filesystem::path& path, std::size_t limit);

}  // namespace ZuvirCore::SmallFile

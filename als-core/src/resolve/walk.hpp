#pragma once
// Depth-first walks for the resolution indexes: a folder comes before its
// contents, entries in the order the file system lists them, links below the
// starting folder are never followed, and every entry read counts against a
// cap shared by the caller's walks.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/fs.hpp"

namespace als_core::resolve::detail {

// True when the path (links followed) is a folder.
inline bool is_folder(const std::filesystem::path& p) {
  const auto meta = platform::fs::stat(p);
  return meta && meta->is_dir();
}

// The type the listing reports; entries it says nothing about are looked up
// without following a link. None when that lookup fails.
std::optional<std::filesystem::file_type> entry_type(const std::filesystem::path& dir, const platform::fs::DirEntry& entry);

// Calls on_file(folder, name) for every regular file below `dir` while
// `count` stays within `cap`. False when the cap stopped the walk, or when
// on_file, answering a bool, answered false (nothing more is wanted). The
// name is the listing's own string, which on_file may move from.
template <typename OnFile>
bool walk_folder(const std::filesystem::path& dir, bool follow, std::size_t& count, std::size_t cap, OnFile& on_file) {
  // A folder that cannot be listed is passed over; a link swapped in for a
  // subfolder after it was listed is refused rather than followed.
  auto listing = platform::fs::list_dir(dir, follow);
  if (!listing) return true;
  for (auto& entry : listing->entries) {
    const auto type = entry_type(dir, entry);
    if (!type) continue;  // unreadable entries are not counted
    if (++count > cap) return false;
    if (*type == std::filesystem::file_type::regular) {
      if constexpr (std::is_same_v<decltype(on_file(dir, entry.name)), bool>) {
        if (!on_file(dir, entry.name)) return false;
      } else {
        on_file(dir, entry.name);
      }
    } else if (*type == std::filesystem::file_type::directory) {
      if (!walk_folder(dir / entry.name, false, count, cap, on_file)) return false;
    }
  }
  return true;
}

// Walks `root` (itself the first entry counted; a link there is followed).
template <typename OnFile>
bool walk(const std::filesystem::path& root, std::size_t& count, std::size_t cap, OnFile&& on_file) {
  if (++count > cap) return false;
  return walk_folder(root, true, count, cap, on_file);
}

// The last "/"-separated component of a path text as lossy UTF-8, empty and
// "." components ignored; none when it is ".." or there is none.
std::optional<std::string> last_component(std::string_view text);

// Lossy UTF-8 text of a file name, without a copy pass when it is valid.
std::string name_text(std::string_view name);

}  // namespace als_core::resolve::detail

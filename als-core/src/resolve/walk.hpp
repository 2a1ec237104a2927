#pragma once
// Folder listings and depth-first walks for the resolution indexes: a folder
// comes before its contents, entries in the order the file system lists
// them, links below the starting folder are never followed, and every entry
// read counts against a cap shared by the caller's walks.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace als_core::resolve::detail {

enum class EntryType { File, Folder, Other };

struct Entry {
  std::string name;  // as the file system gives it (bytes)
  EntryType type = EntryType::Other;
};

// The last "/"-separated component of a path text as lossy UTF-8, empty and
// "." components ignored; none when it is ".." or there is none.
std::optional<std::string> last_component(std::string_view text);

// Up to `max` entries of `dir` (one level, "." and ".." left out), typed as
// the listing reports them (a link is Other). Entries whose type cannot be
// learnt are skipped; a folder that cannot be listed gives nothing.
std::vector<Entry> list_dir(const std::filesystem::path& dir, std::size_t max);

// Walks `root` (itself counted as the first entry) and calls on_file(path,
// name) for every regular file, while `count` stays within `cap`. False when
// the cap stopped the walk.
template <typename OnFile>
bool walk_folder(const std::filesystem::path& dir, std::size_t& count, std::size_t cap, OnFile& on_file) {
  // Listing one folder at a time, closed before descending, keeps one open
  // descriptor however deep the tree; the listing never reads past the cap.
  for (const Entry& entry : list_dir(dir, cap - count)) {
    if (++count > cap) return false;
    if (entry.type == EntryType::File) {
      on_file(dir / entry.name, entry.name);
    } else if (entry.type == EntryType::Folder) {
      if (!walk_folder(dir / entry.name, count, cap, on_file)) return false;
    }
  }
  return true;
}

template <typename OnFile>
bool walk(const std::filesystem::path& root, std::size_t& count, std::size_t cap, OnFile&& on_file) {
  if (++count > cap) return false;
  return walk_folder(root, count, cap, on_file);
}

}  // namespace als_core::resolve::detail

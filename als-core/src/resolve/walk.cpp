#include "walk.hpp"

#include <dirent.h>

#include "platform/fs.hpp"

namespace als_core::resolve::detail {

namespace fs = std::filesystem;

std::vector<Entry> list_dir(const fs::path& dir, std::size_t max) {
  std::vector<Entry> out;
  if (max == 0) return out;
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return out;
  while (out.size() < max) {
    const dirent* d = ::readdir(handle);
    if (d == nullptr) break;  // the end, or a listing error: what was read stands
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    EntryType type = EntryType::Other;
    switch (d->d_type) {
      case DT_REG: type = EntryType::File; break;
      case DT_DIR: type = EntryType::Folder; break;
      case DT_UNKNOWN: {
        // Some file systems do not say; ask without following a link.
        const auto meta = platform::fs::lstat(dir / name);
        if (!meta) continue;
        type = meta->is_file() ? EntryType::File : meta->is_dir() ? EntryType::Folder : EntryType::Other;
        break;
      }
      default: break;
    }
    out.push_back(Entry{std::string(name), type});
  }
  ::closedir(handle);
  return out;
}

}  // namespace als_core::resolve::detail

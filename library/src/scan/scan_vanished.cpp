// Marking the projects whose folder has gone, after a scan of the whole roots.
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "als_core/volumes.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "library/scan/scan.hpp"
#include "platform/fs.hpp"
#include "store/sql_util.hpp"

namespace library::scan {
namespace {

bool starts_with_any(const std::string& path, const std::vector<std::filesystem::path>& roots) {
  return std::any_of(roots.begin(), roots.end(),
                     [&](const auto& r) { return common::paths::starts_with(std::filesystem::path(path), r); });
}

}  // namespace

Result<std::size_t> mark_vanished_projects_missing(Library& lib, const std::vector<std::string>& seen,
                                                   const ScanOptions& options) {
  return detail::guarded([&]() -> std::size_t {
    auto& conn = lib.conn();
    std::vector<std::pair<std::int64_t, std::string>> rows;
    {
      SQLite::Statement read(conn, "SELECT id, root_path FROM projects WHERE status <> 'missing'");
      while (read.executeStep()) rows.emplace_back(read.getColumn(0).getInt64(), read.getColumn(1).getString());
    }
    std::unordered_set<std::string_view> exact(seen.begin(), seen.end());
    // The seen folders by their lower-case spelling, made only when a stored
    // project is not among them as it is spelt: nearly always none is.
    std::optional<std::unordered_map<std::string, std::vector<const std::string*>>> by_lower;
    std::vector<std::filesystem::path> gone_roots;
    for (const auto& r : options.roots)
      if (als_core::volumes::folder_state(r) != als_core::volumes::PathState::Present) gone_roots.push_back(r);

    std::size_t marked = 0;
    SQLite::Statement mark(conn, "UPDATE projects SET status = 'missing' WHERE id = ?1");
    for (const auto& [id, root] : rows) {
      if (exact.contains(root)) continue;
      bool candidate = false;
      if (!by_lower) {
        by_lower.emplace();
        for (const auto& p : seen) (*by_lower)[common::text::to_lower(p)].push_back(&p);
      }
      if (const auto it = by_lower->find(common::text::to_lower(root)); it != by_lower->end()) {
        // Found again under a spelling that differs in case only, on a
        // volume that ignores case: the same folder, a new row.
        const auto mine = platform::fs::lstat(root);
        for (const std::string* other : it->second) {
          const auto theirs = platform::fs::lstat(*other);
          if (mine && theirs && mine->is_dir() && theirs->is_dir() && mine->dev == theirs->dev && mine->ino == theirs->ino)
            candidate = true;
        }
      }
      if (!candidate) candidate = als_core::volumes::folder_state(root) == als_core::volumes::PathState::Missing;
      if (!candidate) continue;
      if (starts_with_any(root, options.left_out_roots) || starts_with_any(root, gone_roots)) continue;
      mark.bind(1, static_cast<int64_t>(id));
      mark.exec();
      mark.reset();
      ++marked;
    }
    return marked;
  });
}

}  // namespace library::scan

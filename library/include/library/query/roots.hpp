#pragma once
// Scan roots: the folders of projects, samples, presets and plug-ins the user
// gave the program. Paths are compared exactly as stored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/store/library.hpp"

namespace library::query {

enum class RootKind { projects, samples, presets, plugins };
std::string_view root_kind_word(RootKind kind);
// "samples", "presets", "plugins" give their kinds; any other text projects.
RootKind root_kind_of_word(std::string_view word);

struct RootRow {
  std::string path;
  RootKind kind = RootKind::projects;
  bool enabled = true;
  std::optional<std::int64_t> last_scan_at;
  bool operator==(const RootRow&) const = default;
};

// Every root, or those of one kind, by path in byte order.
Result<std::vector<RootRow>> list_roots(Library& lib, std::optional<RootKind> kind);
// A path that is already a root keeps its row unchanged.
Result<void> add_root(Library& lib, std::string_view path, RootKind kind);
// Removes the root with its sample-folder index in one transaction, then
// re-points playlist items.
Result<void> remove_root(Library& lib, std::string_view path);
Result<std::optional<RootKind>> root_kind(Library& lib, std::string_view path);
// Whether any project's set file (backups included) has exactly that path.
Result<bool> is_scanned_set(Library& lib, std::string_view path);

}  // namespace library::query

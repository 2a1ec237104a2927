#pragma once
// Scan roots: the folders of projects, samples, presets and plug-ins the user
// gave the program. A root is kept under its folder's one real path, so the
// stored paths can be compared exactly.

#include <cstdint>
#include <filesystem>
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
// The path a folder is kept under as a root: its real path as bytes (links
// resolved, "." and ".." gone; taken lexically when it cannot be resolved).
// A relative path is refused, and so are the system's and apps' own folders
// (but for plug-in folders, which those trees hold) and the home's Library;
// `home` is HOME when not given.
Result<std::string> root_folder(std::string_view path, RootKind kind);
Result<std::string> root_folder(std::string_view path, RootKind kind, const std::optional<std::filesystem::path>& home);
// Adds `root_folder` of the path, refused as it refuses; a folder that is
// already a root keeps its row unchanged.
Result<void> add_root(Library& lib, std::string_view path, RootKind kind);
// The stored root the path names: the root stored under exactly that text,
// else the one that is the same folder (another spelling of it, a link to it,
// a trailing slash); none when no root is that folder.
Result<std::optional<std::string>> stored_root(Library& lib, std::string_view path);
// Removes the root `stored_root` names with its sample-folder index in one
// transaction, then re-points playlist items.
Result<void> remove_root(Library& lib, std::string_view path);
Result<std::optional<RootKind>> root_kind(Library& lib, std::string_view path);
// Whether any project's set file (backups included) has exactly that path.
Result<bool> is_scanned_set(Library& lib, std::string_view path);
// The stored paths of the set files the page names by `shown`: the one stored
// under exactly that text, else those whose bytes read as `shown` once what
// is not UTF-8 in them is replaced, as the page got them (a name from a
// Windows zip, say). Several only when paths differ in such bytes alone.
Result<std::vector<std::string>> scanned_sets_shown_as(Library& lib, std::string_view shown);

}  // namespace library::query

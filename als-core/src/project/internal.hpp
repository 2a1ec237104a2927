#pragma once
// The building blocks of project discovery, shared by its source files and
// its tests.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "als_core/project.hpp"

namespace als_core::project {

// "Song [2023-11-05 101500].als": groups name, date and time.
const RE2& backup_regex();
// "2024-03-01 101010 Temp Project".
const RE2& temp_project_regex();

// The last component of a path the way the walk names entries: "." and empty
// components do not count, and a path ending in "/", "." or ".." has none.
std::optional<std::string_view> last_component(const std::string& native);
// The path without its last component (with trailing "/" and "." trimmed);
// absent for "/" and for an empty path.
std::optional<std::string> parent_text(const std::string& native);
// A key whose byte order is the component-by-component order of paths and
// whose equality is component-wise equality ("/a/b", "/a//b/" and "/a/./b" agree).
std::string order_key(const std::filesystem::path& path);

// The display name of a project folder: "Night Drive Project" gives "Night Drive".
std::string project_name(std::string_view folder_name);
// The part of a file name before its last "."; the whole name when it has no
// "." after its first character.
std::string_view file_stem(std::string_view file_name);
bool equal_ignore_ascii_case(std::string_view a, std::string_view b);

// Paths the walk leaves out, compared component by component.
class SkipList {
 public:
  explicit SkipList(const std::vector<std::filesystem::path>& paths);
  bool contains(const std::filesystem::path& path) const;
  bool empty() const { return keys_.empty(); }

 private:
  std::vector<std::string> keys_;
};

struct WalkError {
  std::string path;  // lossy; empty when the error names no path
  std::string message;
  ScanIssueKind kind = ScanIssueKind::Other;
};

// Receives what the walk yields, in walk order; returning false ends the walk.
class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // `type` as the listing reports it without following links (for the root,
  // with its link followed).
  virtual bool entry(const std::filesystem::path& path, std::filesystem::file_type type) = 0;
  virtual bool error(const WalkError& error) = 0;
};

// Depth-first walk of one root: every entry is yielded, its folders entered,
// except hidden entries and skipped paths (and whatever lies below them).
// Symbolic links are yielded as links and never followed, except a root that is
// itself a link. Errors are yielded and the walk goes on.
void walk_root(const std::filesystem::path& root, const SkipList& skip, WalkVisitor& visitor);

// Threads that the walks and other work of one discovery share: at most
// `threads` - 1 beside the calling thread, each started only when work is
// handed to it. When the pool ends they end on their own: nothing waits
// for a thread to hand its stack back to the system.
class WalkPool {
 public:
  explicit WalkPool(std::size_t threads);
  ~WalkPool();
  WalkPool(const WalkPool&) = delete;
  WalkPool& operator=(const WalkPool&) = delete;

  // Runs work(i) for every i below n, in index order on the calling thread,
  // or on the pool's threads too when there are enough items to share. No
  // index is started once stop() answers true. Returns how many leading
  // indices were done: the items a one-thread run would have done had the
  // stop come at some moment of it.
  std::size_t run_indexed(std::size_t n, const std::function<bool()>& stop,
                          const std::function<void(std::size_t)>& work);

  struct State;

 private:
  friend void walk_root(const std::filesystem::path&, const SkipList&, WalkVisitor&, WalkPool&,
                        const std::function<bool(const std::filesystem::path&, std::filesystem::file_type)>&,
                        const std::function<bool()>&);
  std::shared_ptr<State> state_;
};

// walk_root with the folders below the root shared among the pool's threads,
// each walking a part whenever one is free. `wanted`, called on whichever
// thread walks an entry's folder, says which entries the visitor receives;
// once the walk is done, the visitor receives those and every error in walk
// order, on the calling thread. `stop`, also called on any of the threads,
// ends the walk early: what is yielded then is what walk_root would have
// yielded had it stopped at some moment.
void walk_root(const std::filesystem::path& root, const SkipList& skip, WalkVisitor& visitor, WalkPool& pool,
               const std::function<bool(const std::filesystem::path&, std::filesystem::file_type)>& wanted,
               const std::function<bool()>& stop);

// discover_skipping with the walk shared and the sets described among up to
// `threads` threads (the placeholder test is then called from several
// threads at once); its result does not depend on the number.
inline constexpr std::size_t kDiscoveryThreads = 8;
Discovery discover_skipping_on(const std::vector<std::filesystem::path>& roots, const PlaceholderTest& is_placeholder,
                               const std::atomic<bool>& cancel, const std::vector<std::filesystem::path>& skip,
                               std::size_t threads);

}  // namespace als_core::project

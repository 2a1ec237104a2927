#pragma once
// The stored state the unchanged check compares a folder with: one project's
// row, or every project's rows and set files read at once. Private to the
// scan's sources.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "als_core/project.hpp"
#include "library/scan/write.hpp"

namespace library::scan::pipeline {

// What the unchanged check compares of a stored project, read from seven
// columns from `first` on: id, status, mtime, size, main_set_path,
// engine_version, error.
struct StoredProject {
  std::int64_t id = 0;
  std::string status;
  std::optional<std::int64_t> mtime, size;
  std::optional<std::string> main_set_path;
  std::string engine_version;
  std::optional<std::string> error;


  static StoredProject read(SQLite::Statement& s, int first);

  // Whether the folder's main set is as this row last read it, and what the
  // row says of it still holds. A set the reader refused by its own limits
  // (a gzip bomb) stays refused while its file and the engine are as they
  // were: reading it again would cost a whole read up to the limits on every
  // scan. Any other failure (a drive that hiccuped, a file locked or half
  // synced, a reader fault mended since) is read again.
  bool unchanged(const als_core::project::SetFile& set) const;
};

// From this many folders on, the unchanged check reads every stored project
// at once.
constexpr std::size_t kReadAllProjectsFrom = 64;

// Every stored project by its folder, and their set files, as the unchanged
// check compares them, with the change counter they were read at. They hold
// while no other connection commits: this one writes neither table before the
// check, and in it only the set files of a project already checked.
struct StoredAll {
  std::unordered_map<std::string, StoredProject> projects;
  std::optional<write::StoredSetFiles> set_files;
  std::int64_t version = 0;

  // Read in one read transaction, or inside the caller's.
  static std::optional<StoredAll> read(SQLite::Database& conn);

  // Inside the check's transaction: whether another connection has committed
  // since they were read.
  bool holds(SQLite::Database& conn) const;
};

}  // namespace library::scan::pipeline

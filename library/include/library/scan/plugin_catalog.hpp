#pragma once
// What the installed-plug-in catalog is loaded from, taken from the
// library's settings and roots, and the load itself.

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/scan/default_folders.hpp"
#include "plugin_db/plugin_db.hpp"

namespace library::plugin_catalog {

struct CatalogInputs {
  std::vector<std::filesystem::path> extra_dirs;  // enabled plug-in roots that are no standard folder
  std::vector<std::string> leave_out;             // standard folders switched off
  bool clap = true;                               // false only when "clap_plugins" is "off"
};

// Never fails: unreadable settings or roots count as empty.
CatalogInputs inputs(SQLite::Database& conn, const std::vector<default_folders::DefaultFolder>& plugin_defaults);

plugin_db::LoadResult load(SQLite::Database& conn);

}  // namespace library::plugin_catalog

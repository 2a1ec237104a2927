/*
 * Turns the stored settings into the arguments of the plug-in database load: folders to add,
 * standard folders to leave out, and whether CLAP is read. Settings that cannot be read fall back
 * to their defaults here, so inputs has no error to return and load goes ahead.
 */
#include "library/scan/plugin_catalog.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>

#include "library/query/meta.hpp"
#include "store/sql_util.hpp"

namespace library::plugin_catalog {

CatalogInputs inputs(SQLite::Database& conn, const std::vector<default_folders::DefaultFolder>& plugin_defaults) {
  using default_folders::Kind;
  CatalogInputs out;
  const auto off = default_folders::disabled(conn);
  const std::vector<std::string> switched_off = off ? *off : std::vector<std::string>{};

  // The enabled scan roots of kind plugins, by path.
  const auto roots = detail::guarded([&] {
    std::vector<std::filesystem::path> paths;
    SQLite::Statement s(conn, "SELECT path FROM scan_roots WHERE kind = 'plugins' AND enabled <> 0 ORDER BY path");
    while (s.executeStep()) paths.emplace_back(s.getColumn(0).getString());
    return paths;
  });
  if (roots) {
    for (const auto& p : *roots) {
      // A scan root that is also a standard folder is not added again, since the loader already
      // covers those. The test goes through same_folder, so a link to a standard folder is
      // recognised too.
      const bool standard = std::any_of(plugin_defaults.begin(), plugin_defaults.end(), [&](const auto& d) {
        return d.kind == Kind::Plugins && default_folders::same_folder(d.path, p);
      });
      if (!standard) out.extra_dirs.push_back(p);
    }
  }
  for (const auto& d : plugin_defaults)
    if (d.kind == Kind::Plugins && std::find(switched_off.begin(), switched_off.end(), d.id) != switched_off.end())
      out.leave_out.push_back(d.id);
  const auto clap = query::get_meta_conn(conn, "clap_plugins");
  // Only the stored word "off" turns CLAP off; a missing value, another word or a failed read
  // leaves it on.
  out.clap = !(clap && *clap && **clap == "off");
  return out;
}

plugin_db::LoadResult load(SQLite::Database& conn) {
  const auto in = inputs(conn, default_folders::plugin_defaults_on_this_machine());
  return plugin_db::load_default_leaving_out(in.extra_dirs, in.clap, in.leave_out);
}

}  // namespace library::plugin_catalog

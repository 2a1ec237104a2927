/*
 * Gathers the scan database, the Audio Unit components and the walked bundles into one
 * PluginCatalog, with a list of readable report lines beside it. load_leaving_out_in does the work
 * on places passed in by the caller, and the other loaders end in it with places taken from the
 * environment. A missing or unreadable scan database adds a report line and does not stop the
 * load. The completeness flags set on the catalog tell which sources were read in full.
 */
#include "plugin_db/plugin_db.hpp"

#include <fmt/format.h>

#include "common/time.hpp"
#include "platform/fs.hpp"
#include "platform/system_roots.hpp"
#include "plugin_db/au.hpp"
#include "plugin_db/bundles.hpp"
#include "plugin_db/scan_db.hpp"

namespace plugin_db {

// Without HOME the home place stays unset, and places not assigned here keep their defaults.
LoadPlaces LoadPlaces::from_environment() {
  LoadPlaces places;
  if (const char* home = std::getenv("HOME")) places.home = std::filesystem::path(home);
  places.volumes = platform::system_roots::volumes_root();
  return places;
}

LoadResult load_leaving_out_in(const LoadPlaces& places, const std::vector<std::filesystem::path>& added_folders,
                               bool take_clap, const std::vector<std::string>& switched_off) {
  using bundles::BundleFormat;
  std::vector<std::string> report;

  const auto roots = bundles::effective_standard_roots(
      bundles::standard_roots_for(places.platform, places.system_root, places.home), take_clap, switched_off);

  // Live's scan database lives under the home folder.
  std::optional<scan_db::ScanDb> db;
  // An explicit preferences folder wins over the one derived from home. With neither, no search is
  // made and a default LoadResult is used.
  std::optional<std::filesystem::path> prefs = places.live_preferences;
  if (!prefs && places.home) prefs = *places.home / "Library" / "Preferences" / "Ableton";
  scan_db::LoadResult loaded = prefs ? scan_db::load_scan_db_in(*prefs) : scan_db::LoadResult{};
  if (std::holds_alternative<std::monostate>(loaded)) {
    report.emplace_back("PluginScanDb.txt not found (no Ableton preferences folder?)");
  } else if (const auto* error = std::get_if<PluginDbError>(&loaded)) {
    report.push_back(fmt::format("PluginScanDb.txt unreadable: {}", error->message()));
  } else {
    db = std::move(std::get<scan_db::ScanDb>(loaded));
    const auto m = platform::fs::stat(std::filesystem::path(db->path));
    // The modification time is printed only when it lies after the epoch; a failed stat, a zero
    // time or a negative one gives the shorter line.
    if (m && (m->mtime_s > 0 || (m->mtime_s == 0 && m->mtime_ns > 0)))
      report.push_back(fmt::format("PluginScanDb.txt from {} (modified {}; {} plugins, {} modules)", db->live_folder,
                                   m->mtime_s, db->plugins.size(), db->modules.size()));
    else
      report.push_back(fmt::format("PluginScanDb.txt from {} ({} plugins, {} modules)", db->live_folder,
                                   db->plugins.size(), db->modules.size()));
  }

  std::vector<std::filesystem::path> au_folders;
  for (const auto& r : roots)
    if (r.format == BundleFormat::Au) au_folders.push_back(r.path);
  const auto components = au::enumerate_components_in(au_folders, places.volumes);
  // Audio Units are a Mac's alone: elsewhere the line would only say "0".
  if (places.platform == bundles::Platform::MacOs)
    report.push_back(fmt::format("{} Audio Unit components", components.components.size()));

  std::vector<bundles::BundleRoot> standard;
  // Audio Unit roots go into this walk as well as into the component pass above, so their folders
  // also count in the report line below.
  for (const auto& r : roots) standard.push_back({r.path, r.format});
  auto walk = bundles::installed_bundles_facts_in(standard, places.volumes);
  report.push_back(fmt::format("{} plugin bundles in {} standard folders", walk.bundles.size(), standard.size()));

  if (!added_folders.empty()) {
    // An added folder does not say what it holds, so it is walked once for each format: two
    // folders with CLAP taken make eight roots.
    std::vector<BundleFormat> formats = {BundleFormat::Vst3, BundleFormat::Vst2, BundleFormat::Au};
    if (take_clap) formats.push_back(BundleFormat::Clap);
    std::vector<bundles::BundleRoot> added;
    for (const auto& folder : added_folders)
      for (const auto f : formats) added.push_back({folder, f});
    auto more = bundles::installed_bundles_facts_in(added, places.volumes);
    report.push_back(fmt::format("{} plugin bundles in folders you added", more.bundles.size()));
    // Added bundles go behind the standard ones. from_parts lets a later bundle of the same file
    // name win, so the added one then supplies a missing version.
    for (auto& b : more.bundles) walk.bundles.push_back(std::move(b));
    walk.unreadable += more.unreadable;
    walk.unreachable += more.unreachable;
  }

  // A null pointer tells from_parts that there is no scan database, and the catalog is then built
  // from the other two sources.
  auto cat = catalog::PluginCatalog::from_parts(db ? &*db : nullptr, components.components, walk.bundles, take_clap);
  // A single skipped row is enough to make the scan database incomplete. With no standard folder
  // left, for instance when all are switched off, bundles_complete is false although nothing
  // failed to read. Unreachable links do not clear these flags; they are passed to
  // probe_locations_in instead.
  cat.scan_db_complete = db && db->malformed_rows == 0;
  cat.au_complete = components.unreadable == 0;
  cat.bundles_complete = !standard.empty() && walk.unreadable == 0;
  const std::uint64_t away =
      cat.probe_locations_in(components.unreachable, walk.unreachable, added_folders, places.volumes);

  // The lines from here on appear only when their count is above zero, so a load without trouble
  // reports just the totals.
  if (const auto links = walk.unreachable + components.unreachable; links > 0)
    report.push_back(fmt::format("{} plugin links point at a drive that is not connected", links));
  if (away > 0) report.push_back(fmt::format("{} plugin folders you added are on a drive that is not connected", away));
  if (const auto unreadable = walk.unreadable + components.unreadable; unreadable > 0)
    report.push_back(fmt::format("{} plugin folders could not be read", unreadable));
  if (components.unreadable_plists > 0)
    report.push_back(fmt::format("{} Audio Unit bundles had an unreadable Info.plist", components.unreadable_plists));
  if (db && db->malformed_rows > 0)
    report.push_back(fmt::format("PluginScanDb.txt: {} malformed rows skipped", db->malformed_rows));
  return {std::move(cat), std::move(report)};
}

LoadResult load_default_leaving_out(const std::vector<std::filesystem::path>& added_folders, bool take_clap,
                                    const std::vector<std::string>& switched_off) {
  return load_leaving_out_in(LoadPlaces::from_environment(), added_folders, take_clap, switched_off);
}

LoadResult load_default_with_extra_dirs(const std::vector<std::filesystem::path>& added_folders, bool take_clap) {
  // The empty list means that no standard folder is switched off.
  return load_default_leaving_out(added_folders, take_clap, {});
}

}  // namespace plugin_db

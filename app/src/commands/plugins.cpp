/*
 * Finds where a plug-in's update can be had, opens that place, and tells where a plug-in is
 * installed. The vendor text stored for the plug-in is matched to a known vendor, and
 * update_target_of turns that vendor into a target: an installer app found on disk, else a
 * download page, else only a label. Opening works the target out again and acts on its kind. The
 * install location takes another path, from the stored identifier to the plug-in catalog. The
 * library is opened afresh for each lookup and nothing is kept between calls.
 */
#include "quorvelle_app_lib/commands/plugins.hpp"

#include <fmt/format.h>

#include <vector>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "library/store/library.hpp"
#include "library/query/lookups.hpp"
#include "plugin_db/vendors.hpp"
#include "platform/fs.hpp"
#include "quorvelle_app_lib/desktop.hpp"

namespace quorvelle_app_lib::commands::plugins {
namespace {

namespace fs = std::filesystem;


// A failed stat counts as no directory, so a path that is missing or can't be read is simply
// passed over.
bool is_dir(const fs::path& p) {
  const auto m = platform::fs::stat(p);
  return m && m->is_dir();
}

const char* const kNoSource = "No vendor page for this plugin";

}  // namespace

std::expected<void, AppError> open_url(const std::string& address) { return desktop::open_or_error(address); }

std::expected<dto::PluginUpdateTargetDto, AppError> plugin_update_target_core(const fs::path& db_path,
                                                                              std::int64_t plugin_id,
                                                                              const fs::path& applications) {
  auto lib = ::library::Library::open(db_path);
  if (!lib) return std::unexpected(AppError(lib.error()));
  const auto vendor_text = ::library::query::plugin_vendor(*lib, plugin_id);
  if (!vendor_text) return std::unexpected(AppError(vendor_text.error()));
  // Missing vendor text and a vendor nobody knows both end as a null vendor, which is answered as
  // a target without a source, not as an error.
  return update_target_of(*vendor_text ? plugin_db::vendors::match_vendor(**vendor_text) : nullptr, applications);
}

dto::PluginUpdateTargetDto update_target_of(const plugin_db::vendors::Vendor* vendor, const fs::path& applications) {
  dto::PluginUpdateTargetDto out;
  out.label = kNoSource;
  if (!vendor) return out;
  // The first app found wins, in the order of the vendor's installers and then of their paths.
  // With installers A and B and only B on disk, the target is "Open B" and the download page isn't
  // considered. An id without a portal entry is skipped.
  for (const auto id : vendor->installers) {
    const auto* installer = plugin_db::vendors::portal(id);
    if (!installer) continue;
    for (const auto rel : installer->app_paths) {
      const auto app = applications / fs::path(std::string(rel));
      if (!is_dir(app)) continue;
      out.kind = "portal";
      out.label = fmt::format("Open {}", installer->name);
      out.portal_app_path = common::paths::to_text(app);
      return out;
    }
  }
  if (!vendor->download_page.empty()) {
    out.kind = "url";
    out.label = fmt::format("{} downloads", vendor->name);
    out.url = std::string(vendor->download_page);
  }
  return out;
}

std::expected<void, AppError> open_update_target_core(const fs::path& db_path, std::int64_t plugin_id,
                                                      const fs::path& applications) {
  const auto target = plugin_update_target_core(db_path, plugin_id, applications);
  if (!target) return std::unexpected(target.error());
  // The dereference relies on update_target_of filling `url` whenever it sets this kind; the
  // portal path below follows the same rule.
  if (target->kind == "url") return open_url(*target->url);
  if (target->kind == "portal") {
    const fs::path portal(*target->portal_app_path);
    // One that cannot start here says so in a sentence of its own.
    if (auto started = desktop::start(portal, {}); !started)
      return std::unexpected(started.error().none ? AppError::other(started.error().words)
                                                  : desktop::failed(started.error(),
                                                                    "Starting " + common::text::lossy_utf8(portal.native()) + " failed",
                                                                    &AppError::other));
    return {};
  }
  // Here a target without a source does become an error, since there is nothing to open.
  return std::unexpected(AppError::invalid(fmt::format("no known update source for plugin {}", plugin_id)));
}

std::expected<std::string, AppError> plugin_bundle_core(const fs::path& db_path,
                                                        const plugin_db::catalog::PluginCatalog& catalog,
                                                        std::int64_t plugin_id) {
  auto lib = ::library::Library::open(db_path);
  if (!lib) return std::unexpected(AppError(lib.error()));
  const auto unknown = [] {
    return std::unexpected(AppError::invalid("Quorvelle doesn't know where this plugin is installed."));
  };
  // A failed read leaves the plug-in unplaced, like one without a row.
  const auto stored = ::library::query::plugin_dev_identifier(*lib, plugin_id);
  if (!stored || !*stored) return unknown();
  const auto& identifier = *stored;
  const auto* entry = catalog.lookup_id(*identifier);
  // A blank location counts as none: "  " trims to nothing and is refused. The trimming is only
  // for this test, and the text is returned as stored.
  if (!entry || !entry->location || common::text::trim(*entry->location).empty()) return unknown();
  return *entry->location;
}

}  // namespace quorvelle_app_lib::commands::plugins

#pragma once
// Where an installed plug-in's updates come from (its maker's installer
// application or downloads page), opening that source, showing the plug-in's
// bundle, and the one routine that hands an address to the system.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "plugin_db/catalog.hpp"
#include "plugin_db/vendors.hpp"
#include "quorvelle_app_lib/dto/chains.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::commands::plugins {

using error::AppError;

// Hands `address` unchanged to "open" (found on PATH) and waits for it.
std::expected<void, AppError> open_url(const std::string& address);
using Opener = std::function<std::expected<void, AppError>(const std::string&)>;

// The maker's installers in table order (each one's application paths in
// order, under `applications`), then the maker's downloads page, then none.
std::expected<dto::PluginUpdateTargetDto, AppError> plugin_update_target_core(const std::filesystem::path& db_path,
                                                                              std::int64_t plugin_id,
                                                                              const std::filesystem::path& applications);
// The same order for a maker already matched (none: no maker).
dto::PluginUpdateTargetDto update_target_of(const plugin_db::vendors::Vendor* vendor,
                                            const std::filesystem::path& applications);
std::expected<void, AppError> open_update_target_core(const std::filesystem::path& db_path, std::int64_t plugin_id,
                                                      const std::filesystem::path& applications);
// The bundle path the catalog knows for the plug-in, as text.
std::expected<std::string, AppError> plugin_bundle_core(const std::filesystem::path& db_path,
                                                        const plugin_db::catalog::PluginCatalog& catalog,
                                                        std::int64_t plugin_id);

}  // namespace quorvelle_app_lib::commands::plugins

#pragma once
// The help destinations outside the program: documentation pages under the
// product website, and the configured support, website and Discord links.

#include <expected>
#include <string>

#include "quorvelle_app_lib/commands/plugins.hpp"
#include "quorvelle_app_lib/dto/settings.hpp"
#include "quorvelle_app_lib/menu.hpp"

namespace quorvelle_app_lib::commands::shop {

using Config = std::expected<menu::LinksConfig, std::string>;

// "{website}/docs/{page}" with every trailing "/" of the website removed. An
// unreadable configuration is written to the app log and refused.
std::expected<std::string, AppError> docs_url(const Config& config, dto::DocsPageDto page);
// Hands the chosen link, unchanged, to `open`.
std::expected<void, AppError> shop_open_core(const Config& config, dto::HelpLinkDto link,
                                             const plugins::Opener& open);
// Which links this build sets; none when the configuration is unreadable.
dto::HelpLinksDto help_links(const Config& config);

}  // namespace quorvelle_app_lib::commands::shop

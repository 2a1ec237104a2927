#include "quorvelle_app_lib/commands/shop.hpp"

#include <fmt/format.h>

#include "build_settings.hpp"
#include "quorvelle_app_lib/app_log.hpp"

namespace quorvelle_app_lib::commands::shop {
namespace {

std::string_view segment(dto::DocsPageDto page) {
  return page == dto::DocsPageDto::KeyboardShortcuts ? "keyboard-shortcuts" : "collections";
}

// The refusals name the website's domain when the build has one.
AppError no_website() {
  if (generated::kWebsiteDomain.empty()) return AppError::invalid("This copy of Quorvelle has no website to open.");
  return AppError::invalid(
      fmt::format("Quorvelle couldn't open its website. Go to {} in your browser.", generated::kWebsiteDomain));
}

AppError no_page() {
  if (generated::kWebsiteDomain.empty()) return AppError::invalid("This copy of Quorvelle has no such page to open.");
  return AppError::invalid(
      fmt::format("Quorvelle couldn't open that page. Go to {} in your browser.", generated::kWebsiteDomain));
}

}  // namespace

std::expected<std::string, AppError> docs_url(const Config& config, dto::DocsPageDto page) {
  if (!config) {
    app_log::log("The help links configuration is unreadable: " + config.error());
    return std::unexpected(no_website());
  }
  std::string_view website = config->links.website;
  if (website.empty()) return std::unexpected(no_website());
  while (website.ends_with('/')) website.remove_suffix(1);
  return fmt::format("{}/docs/{}", website, segment(page));
}

std::expected<void, AppError> shop_open_core(const Config& config, dto::HelpLinkDto link, const plugins::Opener& open) {
  if (!config) return std::unexpected(AppError::other("The help links are not set up in this build: " + config.error()));
  const auto& links = config->links;
  const std::string& address = link == dto::HelpLinkDto::Support   ? links.support
                               : link == dto::HelpLinkDto::Website ? links.website
                                                                   : links.discord_invite;
  if (address.empty()) return std::unexpected(no_page());
  return open(address);
}

dto::HelpLinksDto help_links(const Config& config) {
  if (!config) return {};
  const auto& l = config->links;
  return {!l.support.empty(), !l.website.empty(), !l.discord_invite.empty()};
}

}  // namespace quorvelle_app_lib::commands::shop

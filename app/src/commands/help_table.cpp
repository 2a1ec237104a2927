// The plug-in update pages and the help destinations in the command table.
// Every body runs on the pool: opening an address waits for "open".

#include "platform/system_roots.hpp"
#include "quorvelle_app_lib/commands/plugins.hpp"
#include "quorvelle_app_lib/commands/scan.hpp"
#include "quorvelle_app_lib/commands/shop.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/live_apps.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "table_util.hpp"

namespace quorvelle_app_lib::commands {
namespace {

using dispatch::ArgType;
using dispatch::Args;
using dispatch::Body;
using dispatch::Context;
using dispatch::Json;
using dispatch::Reply;
using entry::async;
using entry::done;
using entry::sync;

}  // namespace

// Appends the commands to the caller's table. Each async entry works in two steps: the outer
// function reads the arguments, and the Body it returns does the slow part later. The list at the
// end of an entry names its arguments and their types.
void add_help_commands(std::vector<dispatch::Command>& t) {
  const ArgType plugin_id = ArgType::integer();
  t.push_back(async(
      "plugin_update_target", "PluginUpdateTargetDto",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        // The path and the id are copied into the body, because the context and the arguments
        // arrive as references and the body runs after this function has returned.
        return Body([db = c.state->db_path, id = a.get("pluginId").get<std::int64_t>()]() -> Reply {
          auto r = plugins::plugin_update_target_core(db, id, platform::system_roots::applications_root());
          if (!r) return std::unexpected(r.error());
          return Json(std::move(*r));
        });
      },
      {{"pluginId", plugin_id}}));
  // Takes the same inputs as plugin_update_target but opens the target instead of describing it,
  // so the reply carries no data.
  t.push_back(async(
      "open_update_target", "null",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        return Body([db = c.state->db_path, id = a.get("pluginId").get<std::int64_t>()]() -> Reply {
          return done(plugins::open_update_target_core(db, id, platform::system_roots::applications_root()));
        });
      },
      {{"pluginId", plugin_id}}));
  t.push_back(async(
      "reveal_plugin", "null",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        return Body([db = c.state->db_path, shared = c.state->plugin_catalog,
                     id = a.get("pluginId").get<std::int64_t>()]() -> Reply {
          // A catalog that is already published is used as it stands. Only when there is none does
          // this body load one from the database, which makes the first call the slow one.
          auto catalog = shared->published();
          if (!catalog) catalog = shared->load_and_publish([&db] { return scan::load_catalog(db); });
          // The id has to lead to a bundle before anything is revealed; otherwise the error goes
          // back and live_apps::reveal is not called.
          const auto bundle = plugins::plugin_bundle_core(db, *catalog, id);
          if (!bundle) return std::unexpected(bundle.error());
          return done(live_apps::reveal(*bundle));
        });
      },
      {{"pluginId", plugin_id}}));
  t.push_back(async(
      "docs_open", "null",
      [](Context&, const Args& a) -> std::expected<Body, AppError> {
        // The result is dereferenced without a check, which relies on the argument type below
        // admitting only the words of docs_page_words. Each word in that list must therefore be
        // one that parse_docs_page knows.
        return Body([page = *dto::parse_docs_page(a.get("page").get<std::string>())]() -> Reply {
          const auto url = shop::docs_url(menu::LinksConfig::committed(), page);
          if (!url) return std::unexpected(url.error());
          return done(plugins::open_url(*url));
        });
      },
      {{"page", ArgType::dto("DocsPageDto", dispatch::enumeration(dto::docs_page_words()))}}));
  t.push_back(async(
      "shop_open", "null",
      [](Context&, const Args& a) -> std::expected<Body, AppError> {
        // The same rule holds here between help_link_words and parse_help_link. The opener is
        // passed in as a function, so shop_open_core works out the address and makes the call
        // itself.
        return Body([link = *dto::parse_help_link(a.get("link").get<std::string>())]() -> Reply {
          return done(shop::shop_open_core(menu::LinksConfig::committed(), link, plugins::open_url));
        });
      },
      {{"link", ArgType::dto("HelpLinkDto", dispatch::enumeration(dto::help_link_words()))}}));
  // A sync entry has no Body and replies directly. It only turns the links configuration into a
  // record and opens nothing.
  t.push_back(sync("help_links", "HelpLinksDto", [](Context&, const Args&) -> Reply {
    return Json(shop::help_links(menu::LinksConfig::committed()));
  }));
}

}  // namespace quorvelle_app_lib::commands

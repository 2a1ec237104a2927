// The bounce commands in the command table. The quick work reads the
// arguments and copies what the body needs from the shared state; every body
// opens its own library on the blocking pool.

#include <filesystem>
#include <memory>

#include "quorvelle_app_lib/commands/bounces.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "table_util.hpp"

namespace quorvelle_app_lib::commands {
namespace {

using dispatch::ArgSpec;
using dispatch::ArgType;
using dispatch::Args;
using dispatch::Body;
using dispatch::Context;
using dispatch::Json;
using dispatch::Reply;
using entry::async;
namespace bc = commands::bounces;

// Hands `core` (database path → result) to the pool.
template <class Core>
std::expected<Body, AppError> with_db(Context& c, Core core) {
  return Body([db = c.state->db_path, core = std::move(core)]() -> Reply { return entry::to_reply(core(db)); });
}

std::optional<std::int64_t> opt_i64(const Json& v) { return dispatch::optional_value<std::int64_t>(v); }

}  // namespace

void add_bounce_commands(std::vector<dispatch::Command>& t) {
  t.push_back(async(
      "bounces_for_project", "ProjectBouncesDto",
      [](Context& c, const Args& a) {
        return with_db(c, [id = a.get("projectId").get<std::int64_t>()](const std::filesystem::path& db) {
          return bc::bounces_for_project_core(db, id);
        });
      },
      {{"projectId", ArgType::integer()}}));
  t.push_back(async(
      "bounces_unlinked", "BounceUnlinkedPageDto",
      [](Context& c, const Args& a) {
        return with_db(c, [offset = opt_i64(a.get("offset")).value_or(0),
                           limit = opt_i64(a.get("limit")).value_or(50)](const std::filesystem::path& db) {
          return bc::bounces_unlinked_page_core(db, offset, limit);
        });
      },
      {{"offset", ArgType::integer(), true}, {"limit", ArgType::integer(), true}}));
  t.push_back(async(
      "bounce_suggestions", "BounceSuggestionPageDto",
      [](Context& c, const Args& a) {
        return with_db(c, [project = opt_i64(a.get("projectId")), offset = opt_i64(a.get("offset")).value_or(0),
                           limit = opt_i64(a.get("limit")).value_or(50)](const std::filesystem::path& db) {
          return bc::bounce_suggestions_core(db, project, offset, limit);
        });
      },
      {{"projectId", ArgType::integer(), true},
       {"offset", ArgType::integer(), true},
       {"limit", ArgType::integer(), true}}));
}

}  // namespace quorvelle_app_lib::commands

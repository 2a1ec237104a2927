// The Serum copy commands in the command table. Each body finds Serum's
// folders on the pool and opens its own library on the database path.

#include "quorvelle_app_lib/commands/serum.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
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
namespace sf = ::library::serum_folder;

// Hands `core` (db path, Serum folders → Result<T>) to the pool.
template <class Core>
std::expected<Body, AppError> with_folders(Context& c, Core core) {
  return Body([db = c.state->db_path, core = std::move(core)]() -> Reply {
    auto v = core(db, sf::SerumFolders::on_this_mac());
    if (!v) return std::unexpected(v.error());
    return Json(std::move(*v));
  });
}

}  // namespace

void add_serum_commands(std::vector<dispatch::Command>& t) {
  t.push_back(async("serum_folders_status", "SerumFoldersDto", [](Context& c, const Args&) {
    return with_folders(c, serum::serum_folders_status_core);
  }));
  t.push_back(async(
      "serum_copy_plan", "SerumCopyPlanDto",
      [](Context& c, const Args& a) {
        return with_folders(c, [count = dispatch::optional_value<std::string>(a.get("count"))](
                                   const std::filesystem::path& db, const sf::SerumFolders& folders) {
          return serum::serum_copy_plan_core(db, folders, count);
        });
      },
      {{"count", ArgType::string(), true}}));
  t.push_back(async(
      "serum_copy", "SerumCopyReportDto",
      [](Context& c, const Args& a) {
        return with_folders(c, [options = dto::SerumCopyOptionsDto::from_arg(a.get("options"))](
                                   const std::filesystem::path& db, const sf::SerumFolders& folders) {
          return serum::serum_copy_core(db, folders, options);
        });
      },
      {{"options", ArgType::dto("SerumCopyOptionsDto", dto::SerumCopyOptionsDto::read_arg)}}));
}

}  // namespace quorvelle_app_lib::commands

/*
 * Builds the table of scan and folder commands that the dispatcher offers. Each handler works in
 * two steps: it reads its arguments and copies what it needs out of the context, then returns a
 * Body that does the slow part later. The bodies capture by value, so they don't refer back to the
 * arguments or the context. start_scan adds a third step: its body only secures the scan slot and
 * replies, and a further pool task runs the scan and reports through the event channel.
 */
#include "quorvelle_app_lib/commands/scan_commands.hpp"

#include <cstdlib>

#include "library/scan/default_folders.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/commands/folders.hpp"
#include "quorvelle_app_lib/commands/scan.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "table_util.hpp"

namespace quorvelle_app_lib::commands::scan_commands {

namespace {

using dispatch::ArgSpec;
using dispatch::ArgType;
using dispatch::Args;
using dispatch::Body;
using dispatch::Command;
using dispatch::Context;
using dispatch::Json;
using dispatch::Reply;
using Quick = std::expected<Body, AppError>;

using entry::async;
using entry::to_reply;


// Shared by the two commands that take a kind, so both accept the same set of words.
ArgType root_kind() { return ArgType::dto("RootKindDto", dispatch::enumeration(dto::root_kind_words())); }

// A kind that was left out stays empty, and what that means is up to the command: all folders when
// listing, projects when adding through add_root_core. The parsed word is used without a check,
// which relies on the argument being declared with root_kind() in the table.
std::optional<library::query::RootKind> kind_arg(const Args& a) {
  if (!a.given("kind")) return std::nullopt;
  return dto::to_library(*dto::parse_root_kind(a.get("kind").get<std::string>()));
}

// Empty when HOME isn't set; the preview then shows full paths instead of the ~ form.
std::optional<std::filesystem::path> home() {
  const char* h = std::getenv("HOME");
  return h ? std::optional<std::filesystem::path>(h) : std::nullopt;
}

// The user scan: counted as pending at once, prepared on the pool (up to the
// claim deadline), answered, then run on a further pool task.
Quick start_scan(Context& ctx, const Args& a) {
  // Left empty when no roots are given, which makes the scan use the enabled project folders.
  std::vector<std::string> roots;
  if (a.given("roots"))
    for (const auto& r : a.get("roots")) roots.push_back(r.get<std::string>());
  const bool force = a.get("force").get<bool>();
  const auto channel = a.channel("onEvent");
  const auto st = ctx.state;
  const auto pool = ctx.pool;
  // Begun here and not in the body, so the press already counts while the body waits for a pool
  // thread. It sits behind a shared pointer because captures of a non-mutable lambda are const,
  // and the pointer still lets the body move the value out. That can happen once only.
  auto pending = std::make_shared<std::optional<state::PendingUserScan>>(
      state::PendingUserScans::begin(st->pending_user_scans));
  return Body([st, pool, channel, roots, force, pending]() -> Reply {
    auto press = scan::prepare_user_scan(st->db_path, st->scan_slot, std::move(**pending), roots, scan::kClaimDeadline);
    // Moving from the optional leaves it engaged with an emptied value; the reset clears that too.
    pending->reset();
    // A press that can't start is answered here as the command's error, and no event goes to the
    // channel.
    if (!press) return std::unexpected(press.error());
    scan::ScanContext context;
    context.roots = roots;
    context.force = force;
    context.catalog_slot = st->plugin_catalog;
    context.home = home();
    // When there is no wake sender yet, the field stays empty and run_pressed_scan skips that
    // step.
    if (auto wake = st->analysis_wake->get()) context.analysis_wake.emplace(*wake);
    // Called after a finished or cancelled scan, once the claim is released; not after a failed
    // one or a press given up in the queue.
    context.after_pass = [st] { st->bounce_match->sender().send(bounce_match_job::JobMessage{bounce_match_job::JobMessage::AfterPass{}}); };
    // Shared between the two callbacks of the task below: one runs the press, the other drops it.
    // As with pending, the pointer allows the move out of a const capture.
    auto held = std::make_shared<scan::ScanPress>(std::move(*press));
    const auto db = st->db_path;
    pool->submit(BlockingPool::Task{
        [db, held, channel, context](std::uint64_t) {
          const scan::EventSink events = [&](const dto::ScanEvent& e) {
            // The channel may be absent. The scan then runs just the same and its events are
            // dropped.
            if (channel) channel->send(Json(e));
          };
          scan::run_pressed_scan(db, std::move(*held), events, context);
        },
        // The pool is going away: the press (and its claim) goes with the task.
        [held](std::uint64_t) {
          // Cleared explicitly because the callbacks may outlive this call, and the slot must not
          // stay taken while they do.
          held->queued.reset();
          held->claim.reset();
        }});
    // The null reply means only that the scan was accepted, either with the slot in hand or queued
    // for it. How it goes is told by the events.
    return Json(nullptr);
  });
}

}  // namespace

std::vector<Command> commands() {
  std::vector<Command> t;
  // The trailing true marks an argument that may be left out, which is why start_scan tests
  // given() for roots but reads force directly.
  t.push_back(async("start_scan", "null", start_scan,
                    {{"roots", ArgType::array_of(ArgType::string()), true},
                     {"force", ArgType::boolean()},
                     {"onEvent", ArgType::channel_of("ScanEvent")}}));
  t.push_back(async("background_status", "BackgroundStatusDto", [](Context& ctx, const Args&) -> Quick {
    const auto db = ctx.state->db_path;
    const auto status = ctx.state->background_status;
    return Body([db, status]() -> Reply { return to_reply(scan::background_status_core(db, *status)); });
  }));
  t.push_back(async(
      "folder_preview", "FolderPreviewDto",
      [](Context&, const Args& a) -> Quick {
        const auto path = a.get("path").get<std::string>();
        const auto h = home();
        // HOME is read before the body is made, so the body works from a fixed copy.
        return Body([path, h]() -> Reply { return to_reply(scan::folder_preview_core(path, h)); });
      },
      {{"path", ArgType::string()}}));
  t.push_back(async(
      "list_roots_cmd", "array of RootDto",
      [](Context& ctx, const Args& a) -> Quick {
        const auto db = ctx.state->db_path;
        const auto kind = kind_arg(a);
        return Body([db, kind]() -> Reply {
          // The library is opened inside the body, which keeps database work out of the handler
          // itself.
          auto lib = library::Library::open(db);
          if (!lib) return std::unexpected(AppError(lib.error()));
          return to_reply(scan::roots_dto(*lib, kind));
        });
      },
      {{"kind", root_kind(), true}}));
  t.push_back(async(
      "add_root_cmd", "array of RootDto",
      [](Context& ctx, const Args& a) -> Quick {
        const auto st = ctx.state;
        const auto path = a.get("path").get<std::string>();
        const auto kind = kind_arg(a);
        return Body([st, path, kind]() -> Reply {
          const auto home = app_log::home_from_env();
          auto r = folders::add_root_or_default_core(st->db_path, path, kind, library::default_folders::on_this_machine(),
                                                     home ? std::optional<std::filesystem::path>(*home) : std::nullopt);
          // Announced only after the folder has been stored. A failed add changes nothing in the
          // list, so it isn't announced.
          if (r) st->roots_changed();
          return to_reply(r);
        });
      },
      {{"path", ArgType::string()}, {"kind", root_kind(), true}}));
  t.push_back(async(
      "remove_root_cmd", "array of RootDto",
      [](Context& ctx, const Args& a) -> Quick {
        const auto st = ctx.state;
        const auto path = a.get("path").get<std::string>();
        return Body([st, path]() -> Reply {
          auto r = scan::remove_root_core(st->db_path, path);
          // As with adding, the change is announced only once the removal has succeeded.
          if (r) st->roots_changed();
          return to_reply(r);
        });
      },
      {{"path", ArgType::string()}}));
  // The machine's default folders are looked up inside the body on each call, so the answer
  // follows the disk as it is now.
  t.push_back(async("default_folders", "array of DefaultFolderDto", [](Context& ctx, const Args&) -> Quick {
    const auto db = ctx.state->db_path;
    return Body([db]() -> Reply {
      return to_reply(folders::default_folders_core(db, library::default_folders::on_this_machine()));
    });
  }));
  t.push_back(async(
      "set_default_folder_enabled", "array of DefaultFolderDto",
      [](Context& ctx, const Args& a) -> Quick {
        const auto db = ctx.state->db_path;
        const auto id = a.get("id").get<std::string>();
        const bool enabled = a.get("enabled").get<bool>();
        return Body([db, id, enabled]() -> Reply {
          return to_reply(
              folders::set_default_folder_enabled_core(db, library::default_folders::on_this_machine(), id, enabled));
        });
      },
      {{"id", ArgType::string()}, {"enabled", ArgType::boolean()}}));
  return t;
}

}  // namespace quorvelle_app_lib::commands::scan_commands

/*
 * Offers the commands that plan and start a project download, and puts a new download on its own
 * thread. Each command reads its arguments first and returns a body that does the work later.
 * Starting registers a run with the shared `downloads`, and only a new run gets a thread; the
 * reply comes from that registration either way. Progress reaches the caller through the event
 * channel, not through the reply.
 */
#include "quorvelle_app_lib/commands/project_download.hpp"

#include <fmt/format.h>

#include "quorvelle_app_lib/crash_log.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "table_util.hpp"

namespace quorvelle_app_lib::commands::project_download {

namespace {

using dispatch::ArgType;
using dispatch::Args;
using dispatch::Body;
using dispatch::Context;
using dispatch::Json;
using dispatch::Reply;
using entry::async;
using entry::to_reply;
using Quick = std::expected<Body, AppError>;


ArgType scope_arg() { return ArgType::dto("DownloadScopeDto", dto::DownloadScopeDto::read_arg); }

}  // namespace

// The way to start a thread is passed in, so this function handles a refused thread without
// knowing how threads are made. `input.downloads` must be set, as it is dereferenced at once.
std::expected<dto::DownloadStartDto, AppError> start(const dto::DownloadScopeDto& scope,
                                                     std::optional<pd::Fetches> fetches, pd::EventSink sink,
                                                     pd::RunInput input, const fetch::ThreadStart& start_thread) {
  auto started = pd::start_core(input.db, scope, fetches, input.materialiser, *input.downloads, std::move(sink));
  if (!started) return std::unexpected(started.error());
  if (auto run = started->new_run) {
    // Copied before `input` is moved into the lambda, because the failure branch below still needs
    // it.
    const auto downloads = input.downloads;
    const auto err = start_thread([run, input = std::move(input)] {
      // Longer than the system keeps; our records keep the whole name.
      crash_log::set_thread_name("quorvelle-download");
      pd::run_guarded(run, input);
    });
    if (err) {
      // The run was registered before its thread was tried, and run_guarded will never execute for
      // it, so it has to be ended here.
      downloads->finished(run);
      return std::unexpected(AppError::other(fmt::format("could not start the download: {}", err.message())));
    }
  }
  return std::move(started->reply);
}

std::vector<dispatch::Command> commands() {
  std::vector<dispatch::Command> t;
  t.push_back(async(
      "project_download_plan", "DownloadPlanDto",
      [](Context& ctx, const Args& a) -> Quick {
        const auto db = ctx.state->db_path;
        // Read when the command arrives, not when the body runs, so the plan reflects that moment
        // even if the body waits in the queue.
        const bool running = ctx.state->downloads->running();
        const auto scope = dto::DownloadScopeDto::from_arg(a.get("scope"));
        return Body([db, scope, running]() -> Reply {
          return to_reply(pd::plan_core(db, scope, std::make_shared<fetch::ReadMaterialiser>(), running));
        });
      },
      {{"scope", scope_arg()}}));
  t.push_back(async(
      "project_download_start", "DownloadStartDto",
      [](Context& ctx, const Args& a) -> Quick {
        const auto st = ctx.state;
        const auto scope = dto::DownloadScopeDto::from_arg(a.get("scope"));
        std::optional<pd::Fetches> fetches;
        // An argument left out stays an empty optional, so start_core can tell "not given" from a
        // choice.
        if (a.given("fetches")) fetches = dto::parse_download_fetches(a.get("fetches").get<std::string>());
        const auto channel = a.channel("onEvent");
        return Body([st, scope, fetches, channel]() -> Reply {
          auto reader = std::make_shared<pd::SlotReader>();
          // The reader gets a wake only if one is set at this moment; otherwise its own stays
          // empty and the download starts all the same.
          if (auto wake = st->analysis_wake->get()) reader->wake.emplace(*wake);
          reader->db = st->db_path;
          reader->slot = st->scan_slot;
          reader->catalog = st->plugin_catalog;
          pd::RunInput input;
          input.downloads = st->downloads;
          input.db = st->db_path;
          input.materialiser = std::make_shared<fetch::ReadMaterialiser>();
          input.reads = st->fetch_reads;
          input.reader = std::move(reader);
          const pd::EventSink sink = [channel](const dto::ProjectDownloadEvent& e) {
            // Without a channel the events are dropped and the run carries on.
            if (channel) channel->send(Json(e));
          };
          return to_reply(start(scope, fetches, sink, std::move(input), fetch::real_thread_start()));
        });
      },
      {{"scope", scope_arg()},
       {"fetches", ArgType::dto("DownloadFetchesDto", dispatch::enumeration({"sets", "folders"})), true},
       {"onEvent", ArgType::channel_of("ProjectDownloadEvent")}}));
  return t;
}

}  // namespace quorvelle_app_lib::commands::project_download

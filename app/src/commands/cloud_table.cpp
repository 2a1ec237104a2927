// The cloud commands in the command table: the sample preview and fetch and
// the project placeholder count. Their quick work copies what the body needs
// from the shared state; the fetch takes the fetch slot before its body runs.

#include <memory>

#include "quorvelle_app_lib/commands/cloud.hpp"
#include "quorvelle_app_lib/commands/preview.hpp"
#include "quorvelle_app_lib/fetch.hpp"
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
using entry::to_reply;
using Quick = std::expected<Body, AppError>;


}  // namespace

namespace fetch {

// Claims the fetch slot at once (cancelling the fetch that waits), then waits
// for the file on the pool; the claim goes when the body ends.
Quick sample_fetch(Context& ctx, const Args& a) {
  const auto id = a.get("sampleId").get<std::int64_t>();
  const auto channel = a.channel("onProgress");
  const auto db = ctx.state->db_path;
  const auto reads = ctx.state->fetch_reads;
  auto claim = std::make_shared<quorvelle_app_lib::fetch::FetchClaim>(ctx.state->fetch_slot->claim());
  return Body([db, id, channel, reads, claim]() mutable -> Reply {
    namespace qf = quorvelle_app_lib::fetch;
    const qf::LandingTiming timing;  // no deadline of its own, a poll every 250 ms
    auto r = qf::fetch_sample_core(db, id, std::make_shared<qf::ReadMaterialiser>(), *reads, *claim->cancel(), timing,
                                   [&](const dto::FetchProgressDto& p) {
                                     if (channel) channel->send(Json(p));
                                   });
    claim.reset();  // the slot is free (unless a newer fetch took it) before the reply goes
    return to_reply(std::move(r));
  });
}

}  // namespace fetch

std::vector<dispatch::Command> cloud::commands() {
  std::vector<dispatch::Command> t;
  t.push_back(async(
      "sample_preview", "SamplePreviewDto",
      [](Context& ctx, const Args& a) -> Quick {
        const auto db = ctx.state->db_path;
        const auto wake = ctx.state->analysis_wake;
        const auto id = a.get("sampleId").get<std::int64_t>();
        return Body([db, wake, id]() -> Reply { return to_reply(preview::sample_preview(db, id, *wake)); });
      },
      {{"sampleId", ArgType::integer()}}));
  t.push_back(async("sample_fetch", "FetchResultDto", fetch::sample_fetch,
                    {{"sampleId", ArgType::integer()}, {"onProgress", ArgType::channel_of("FetchProgressDto")}}));
  t.push_back(async(
      "cloud_status", "CloudStatusDto",
      [](Context& ctx, const Args& a) -> Quick {
        const auto db = ctx.state->db_path;
        const auto id = a.get("projectId").get<std::int64_t>();
        return Body([db, id]() -> Reply { return to_reply(cloud_status_core(db, id)); });
      },
      {{"projectId", ArgType::integer()}}));
  return t;
}

}  // namespace quorvelle_app_lib::commands

// The player's commands only hand their word to the player: each answers at
// once, in the order the page sent them, and the player's thread does the
// rest (finding the file included), so no command waits on a disk or the
// sound output.

#include "quorvelle_app_lib/commands/playback.hpp"

#include "common/json.hpp"
#include "quorvelle_app_lib/audio.hpp"
#include "quorvelle_app_lib/catalogue_scheme.hpp"
#include "quorvelle_app_lib/playback.hpp"
#include "quorvelle_app_lib/shell.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "table_util.hpp"

namespace quorvelle_app_lib::commands::playback {
namespace {

using dispatch::ArgSpec;
using dispatch::ArgType;
using dispatch::Args;
using dispatch::Context;
using dispatch::Json;
using dispatch::Reply;
using entry::sync;
namespace pb = quorvelle_app_lib::playback;

Reply done() { return Json(nullptr); }

std::uint64_t play_of(const Args& a) { return a.get("play").get<std::uint64_t>(); }

// Where the page's two schemes find their files: the library's samples and
// bounces, and the catalogue's cached previews.
pb::Resolve resolver(const Context& ctx) {
  return [db = ctx.state->db_path, cache = catalogue_scheme::cache_dir(ctx.shell)](const pb::Source& s) -> std::optional<std::filesystem::path> {
    if (s.scheme == "quorvelle-audio") return audio::playable_file(db, s.key);
    if (s.scheme == "quorvelle-catalogue") return catalogue_scheme::preview_file(cache, s.key);
    return std::nullopt;
  };
}

pb::Emit emitter(shell::Shell* sh) {
  return [sh](const dto::PreviewEventDto& e) {
    if (sh) (void)sh->emit(kEvent, common::json::write_lossy(Json(e)));
  };
}

}  // namespace

std::vector<dispatch::Command> commands() {
  std::vector<dispatch::Command> t;
  const auto play = ArgSpec{"play", ArgType::unsigned_integer()};
  const auto position = ArgSpec{"position", ArgType::dto("f64", dispatch::float64())};
  t.push_back(sync(
      "preview_play", "null",
      [](Context& ctx, const Args& a) -> Reply {
        ctx.state->player->play(play_of(a), {a.get("scheme").get<std::string>(), a.get("key").get<std::string>()},
                                a.get("position").get<double>(), resolver(ctx), emitter(ctx.shell));
        return done();
      },
      {play, {"scheme", ArgType::string()}, {"key", ArgType::string()}, position}));
  t.push_back(sync(
      "preview_pause", "null",
      [](Context& ctx, const Args& a) -> Reply {
        ctx.state->player->pause(play_of(a));
        return done();
      },
      {play}));
  t.push_back(sync(
      "preview_resume", "null",
      [](Context& ctx, const Args& a) -> Reply {
        ctx.state->player->resume(play_of(a));
        return done();
      },
      {play}));
  t.push_back(sync(
      "preview_seek", "null",
      [](Context& ctx, const Args& a) -> Reply {
        ctx.state->player->seek(play_of(a), a.get("position").get<double>());
        return done();
      },
      {play, position}));
  t.push_back(sync("preview_stop", "null", [](Context& ctx, const Args&) -> Reply {
    ctx.state->player->stop();
    return done();
  }));
  return t;
}

}  // namespace quorvelle_app_lib::commands::playback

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
// bounces (listed in its database, never the library's own files), and the
// catalogue's cached previews (by their names in its cache folder).
pb::Finder finder(const Context& ctx, const std::string& scheme) {
  if (scheme == "quorvelle-audio") {
    const auto db = ctx.state->db_path;
    // Through the shared reader's one open handle: a handle opened and
    // closed for each of a producer's quick plays costs descriptors.
    return {db,
            [db, reader = ctx.state->reader](const pb::Source& s) {
              return reader->with(db, [&](library::Library& lib) { return audio::listed_sound(lib, s.key); }).value_or(std::nullopt);
            },
            [own = audio::library_files(db)](const std::filesystem::path& p) { return audio::open_playable(p, own); }};
  }
  if (scheme == "quorvelle-catalogue") {
    const auto cache = catalogue_scheme::cache_dir(ctx.shell);
    return {cache,
            [cache](const pb::Source& s) { return catalogue_scheme::preview_path(cache, s.key); },
            [](const std::filesystem::path& p) { return catalogue_scheme::open_preview(p); }};
  }
  return {};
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
        const auto scheme = a.get("scheme").get<std::string>();
        ctx.state->player->play(play_of(a), {scheme, a.get("key").get<std::string>()}, a.get("position").get<double>(),
                                finder(ctx, scheme), emitter(ctx.shell));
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

// The bounce commands in the command table. The quick work reads the
// arguments and copies what the body needs from the shared state; every body
// opens its own library on the blocking pool.

#include <filesystem>
#include <memory>

#include "library/bounce_match/pass.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/background.hpp"
#include "quorvelle_app_lib/commands/bounces.hpp"
#include "quorvelle_app_lib/live_apps.hpp"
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
  // The path is copied and the core moved into the body, because the body runs later and must not
  // hold a reference to the context. The core's result goes through entry::to_reply; commands that
  // answer null build their Body themselves and use null_of.
  return Body([db = c.state->db_path, core = std::move(core)]() -> Reply { return entry::to_reply(core(db)); });
}

// Leaves the default to the caller, which adds value_or where a missing argument has one and
// passes the empty optional on where its absence matters.
std::optional<std::int64_t> opt_i64(const Json& v) { return dispatch::optional_value<std::int64_t>(v); }

// Turns a success without a value into JSON null, matching the "null" reply type the commands
// declare.
Reply null_of(std::expected<void, AppError> r) {
  if (!r) return std::unexpected(r.error());
  return Json(nullptr);
}

// The inputs gathered on the pool, just before a body runs.
std::optional<std::filesystem::path> home() {
  // Without a home directory in the environment the result is empty and the core is handed that,
  // so the command is not refused here.
  auto h = app_log::home_from_env();
  if (!h) return std::nullopt;
  return std::filesystem::path(*h);
}
// A clock set before 1970 would give a negative time; it is raised to 0.
std::int64_t now() { return std::max<std::int64_t>(background::unix_now(), 0); }

// The watcher takes a changed set of bounce folders into account at once.
void roots_changed(const state::AppState& s) {
  // Does nothing when there is no sender. The folder commands call it after their core has
  // succeeded, so a refused change sends no message.
  if (s.bounce_watch_sender) s.bounce_watch_sender->send(bounce_watch::BounceWatchMessage{bounce_watch::BounceWatchMessage::RootsChanged{}});
}

// The allowed words come from the same dto code that parses them. The command dereferences
// parse_answer without a check, so each word listed here must be one that parse_answer accepts.
ArgType answer_arg() { return ArgType::dto("AnswerDto", dispatch::enumeration(dto::answer_words())); }

// The same rule binds link_via_words and parse_link_via, whose result bounce_link_file
// dereferences unchecked.
ArgType link_via() { return ArgType::dto("BounceLinkViaDto", dispatch::enumeration(dto::link_via_words())); }

// A project's bounces, the unlinked ones and the suggestions.
void add_bounce_lists(std::vector<dispatch::Command>& t) {
  // Each entry gives the command name, the reply type, the quick part and the argument specs. A
  // trailing true in a spec marks an argument that may be left out; those are read with opt_i64,
  // the others with a plain get.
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
        // The defaults apply to missing values only; the core clamps what was sent. No limit
        // therefore means 50, while a limit of -1 becomes 0.
        return with_db(c, [offset = opt_i64(a.get("offset")).value_or(0),
                           limit = opt_i64(a.get("limit")).value_or(50)](const std::filesystem::path& db) {
          return bc::bounces_unlinked_page_core(db, offset, limit);
        });
      },
      {{"offset", ArgType::integer(), true}, {"limit", ArgType::integer(), true}}));
  t.push_back(async(
      "bounce_suggestions", "BounceSuggestionPageDto",
      [](Context& c, const Args& a) {
        // projectId stays optional all the way into the core, where a missing one means no single
        // project is picked out.
        return with_db(c, [project = opt_i64(a.get("projectId")), offset = opt_i64(a.get("offset")).value_or(0),
                           limit = opt_i64(a.get("limit")).value_or(50)](const std::filesystem::path& db) {
          return bc::bounce_suggestions_core(db, project, offset, limit);
        });
      },
      {{"projectId", ArgType::integer(), true},
       {"offset", ArgType::integer(), true},
       {"limit", ArgType::integer(), true}}));
}

// Bounce folders and watching.
void add_bounce_folders(std::vector<dispatch::Command>& t) {
  // bounce_folders_core needs nothing but the database path, so it is passed as it is, without a
  // lambda around it.
  t.push_back(async("bounce_folders", "array of BounceFolderDto",
                    [](Context& c, const Args&) { return with_db(c, bc::bounce_folders_core); }));
  t.push_back(async(
      "bounce_folder_add", "BounceFolderAddedDto",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        // Keeps its own copy of the state handle, since the watcher is told from the pool after
        // the context's call has returned. The order matters: the folder is stored first, then the
        // watcher is notified, and last the folder is searched for audio to fill the second field
        // of the reply.
        return Body([db = c.state->db_path, state = c.state, path = a.get("path").get<std::string>()]() -> Reply {
          auto folders = bc::bounce_folder_add_core(db, path, home(), now());
          if (!folders) return std::unexpected(folders.error());
          roots_changed(*state);
          const library::bounce_match::pass::RealFs fs;
          return Json(dto::BounceFolderAddedDto{std::move(*folders),
                                                library::bounce_match::pass::folder_holds_audio(fs, path)});
        });
      },
      {{"path", ArgType::string()}}));
  t.push_back(async(
      "bounce_folder_remove", "array of BounceFolderDto",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        // Follows the same order as adding: a failed removal returns before the watcher hears of
        // it.
        return Body([db = c.state->db_path, state = c.state, path = a.get("path").get<std::string>()]() -> Reply {
          auto folders = bc::bounce_folder_remove_core(db, path);
          if (!folders) return std::unexpected(folders.error());
          roots_changed(*state);
          return Json(std::move(*folders));
        });
      },
      {{"path", ArgType::string()}}));
  t.push_back(async("bounce_watch_status", "BounceWatchStatusDto", [](Context& c, const Args&) {
    // The status handle is copied now but read in the body, so the reply shows the status when the
    // body runs, not when the command arrived.
    return with_db(c, [status = c.state->bounce_watch_status](const std::filesystem::path& db) {
      return bc::bounce_watch_status_core(db, *status);
    });
  }));
}

// Links made by hand.
void add_bounce_links(std::vector<dispatch::Command>& t) {
  t.push_back(async(
      "bounce_link", "BounceDto",
      [](Context& c, const Args& a) {
        // The ids are read up front, while prefs_dir() and now() are called in the body, so the
        // time handed to the core is when the work starts and not when it was queued.
        return with_db(c, [id = a.get("bounceId").get<std::int64_t>(),
                           project = opt_i64(a.get("projectId"))](const std::filesystem::path& db) {
          return bc::bounce_link_core(db, id, project, bc::prefs_dir(), now());
        });
      },
      {{"bounceId", ArgType::integer()}, {"projectId", ArgType::integer(), true}}));
  t.push_back(async(
      "bounce_link_file", "BounceDto",
      [](Context& c, const Args& a) {
        // The dereference relies on the link_via() spec having refused any other word before this
        // point.
        return with_db(c, [project = a.get("projectId").get<std::int64_t>(), path = a.get("path").get<std::string>(),
                           via = *dto::parse_link_via(a.get("via").get<std::string>())](const std::filesystem::path& db) {
          return bc::bounce_link_file_core(db, project, path, via, home(), bc::prefs_dir(), now());
        });
      },
      {{"projectId", ArgType::integer()}, {"path", ArgType::string()}, {"via", link_via()}}));
  t.push_back(async(
      "bounce_link_candidates", "array of BounceCandidateDto",
      [](Context& c, const Args& a) {
        return with_db(c, [id = a.get("bounceId").get<std::int64_t>()](const std::filesystem::path& db) {
          return bc::bounce_link_candidates_core(db, id, bc::prefs_dir());
        });
      },
      {{"bounceId", ArgType::integer()}}));
  t.push_back(async(
      "bounce_link_confirm", "BounceDto",
      [](Context& c, const Args& a) {
        return with_db(c, [id = a.get("bounceId").get<std::int64_t>()](const std::filesystem::path& db) {
          return bc::bounce_link_confirm_core(db, id, now());
        });
      },
      {{"bounceId", ArgType::integer()}}));
  t.push_back(async(
      "bounce_unlink_match", "BounceAnswerDto",
      [](Context& c, const Args& a) {
        // Answers with the same type as bounce_suggestion_answer, so the interface also gets the
        // next suggestion and an undo token from an unlink.
        return with_db(c, [id = a.get("bounceId").get<std::int64_t>()](const std::filesystem::path& db) {
          return bc::bounce_unlink_match_core(db, id, bc::prefs_dir(), now());
        });
      },
      {{"bounceId", ArgType::integer()}}));
  t.push_back(async(
      "bounce_forget", "null",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        // Built without with_db because the core returns no value to convert; null_of supplies the
        // null.
        return Body([db = c.state->db_path, id = a.get("bounceId").get<std::int64_t>()]() -> Reply {
          return null_of(bc::bounce_forget_core(db, id, now()));
        });
      },
      {{"bounceId", ArgType::integer()}}));
}

// Answers, learning and match passes.
void add_bounce_answers(std::vector<dispatch::Command>& t) {
  t.push_back(async(
      "bounce_suggestion_answer", "BounceAnswerDto",
      [](Context& c, const Args& a) {
        // As with via above, the answer has been limited by its spec to the words parse_answer
        // knows.
        return with_db(c, [id = a.get("bounceId").get<std::int64_t>(), project = a.get("projectId").get<std::int64_t>(),
                           answer = *dto::parse_answer(a.get("answer").get<std::string>())](
                              const std::filesystem::path& db) {
          return bc::bounce_suggestion_answer_core(db, id, project, answer, now());
        });
      },
      {{"bounceId", ArgType::integer()}, {"projectId", ArgType::integer()}, {"answer", answer_arg()}}));
  t.push_back(async(
      "bounce_answer_undo", "null",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        // The token is the undo_token of an earlier BounceAnswerDto.
        return Body([db = c.state->db_path, token = a.get("token").get<std::int64_t>()]() -> Reply {
          return null_of(bc::bounce_answer_undo_core(db, token, now()));
        });
      },
      {{"token", ArgType::integer()}}));
  t.push_back(async(
      "bounce_match_start", "null",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        // The lambda is mutable because the channel is moved out of it further down, which also
        // means the body is good for a single run.
        return Body([db = c.state->db_path, job = c.state->bounce_match,
                     scope = dto::BounceMatchScopeDto::from_arg(a.get("scope")),
                     channel = a.channel("onEvent")]() mutable -> Reply {
          // Comes before the channel is moved, so an error here ends the request with nothing sent
          // on it.
          auto s = bc::bounce_match_start_core(db, *job, scope);
          if (!s) return std::unexpected(s.error());
          // The request owns the channel from here; a refused request drops it unused.
          auto send = [channel = std::move(channel)](const dto::BounceMatchEvent& e) {
            // Catches everything, because both the conversion and the send may throw and the
            // exception would otherwise travel up into the code that reports the event.
            try {
              Json j;
              to_json(j, e);
              channel->send(j);
            } catch (...) {
              // A message the interface cannot take is dropped; the pass goes on.
            }
          };
          // The command itself replies with null or an error; the events reach the interface
          // through the channel.
          return null_of(bc::request_match(*job, std::move(*s), std::move(send)));
        });
      },
      {{"scope", ArgType::dto("BounceMatchScopeDto", dto::BounceMatchScopeDto::read_arg)},
       {"onEvent", ArgType::channel_of("BounceMatchEvent")}}));
  t.push_back(async("bounce_match_status", "BounceMatchStatusDto", [](Context& c, const Args&) {
    // Taken in the quick part, unlike in bounce_watch_status, so the body works with the value
    // from when the command arrived, even if the watcher catches up while it waits.
    const bool caught_up = c.state->bounce_watch_status->snapshot().caught_up;
    return with_db(c, [job = c.state->bounce_match, caught_up](const std::filesystem::path& db) {
      return bc::bounce_match_status_core(db, *job, caught_up, bc::prefs_dir(), home());
    });
  }));
  t.push_back(async("bounce_match_offer_seen", "null", [](Context& c, const Args&) -> std::expected<Body, AppError> {
    return Body([db = c.state->db_path]() -> Reply { return null_of(bc::bounce_match_offer_seen_core(db)); });
  }));
  t.push_back(async("bounce_match_reset_learning", "BounceMatchStatusDto", [](Context& c, const Args&) {
    // Replies with a fresh match status, so the interface need not ask for it separately; the job
    // handle is captured for that core.
    return with_db(c, [job = c.state->bounce_match](const std::filesystem::path& db) {
      return bc::bounce_match_reset_learning_core(db, *job, now());
    });
  }));
  t.push_back(async(
      "bounce_preview", "BouncePreviewDto",
      [](Context& c, const Args& a) {
        return with_db(c, [id = a.get("bounceId").get<std::int64_t>()](const std::filesystem::path& db) {
          return bc::bounce_preview_core(db, id);
        });
      },
      {{"bounceId", ArgType::integer()}}));
  t.push_back(async(
      "bounce_reveal", "null",
      [](Context& c, const Args& a) -> std::expected<Body, AppError> {
        // Two steps that can each fail: the core turns the id into a path, then live_apps::reveal
        // acts on it. An error from the first returns before anything is revealed.
        return Body([db = c.state->db_path, id = a.get("bounceId").get<std::int64_t>()]() -> Reply {
          auto path = bc::bounce_reveal_core(db, id);
          if (!path) return std::unexpected(path.error());
          return null_of(live_apps::reveal(*path));
        });
      },
      {{"bounceId", ArgType::integer()}}));
}

}  // namespace

// Appends to the table it is given and leaves the entries already in it alone. A new command
// belongs in one of these four groups, or in a new one that is called here.
void add_bounce_commands(std::vector<dispatch::Command>& t) {
  add_bounce_lists(t);
  add_bounce_folders(t);
  add_bounce_links(t);
  add_bounce_answers(t);
}

}  // namespace quorvelle_app_lib::commands

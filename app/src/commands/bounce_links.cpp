// Links the user makes by hand: a recorded bounce to a project (or to none),
// a dropped or picked audio file, the candidates offered for a bounce, the
// confirmation of a weak link, taking back the engine's own link, and
// dismissing a bounce.

#include <algorithm>

#include "common/paths.hpp"
#include "library/bounce_match/pass.hpp"
#include "library/bounce_match/store.hpp"
#include "library/bounces/bounces.hpp"
#include "library/store/paths.hpp"
#include "library/query/meta.hpp"
#include "library/query/lookups.hpp"
#include "platform/fs.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/bounce_match_job.hpp"
#include "quorvelle_app_lib/bounce_watch.hpp"
#include "quorvelle_app_lib/commands/bounces.hpp"
#include "sample_analysis/probe.hpp"
#include "bounces_util.hpp"

namespace quorvelle_app_lib::commands::bounces {

namespace {

namespace store = library::bounce_match::store;
namespace probe = sample_analysis::probe;
using detail::lifted;
using detail::no_bounce;
using detail::open;

// Shared by the two audio checks in bounce_link_file_core, so both refusals read the same.
constexpr char kNotAudio[] = "Only audio files can be linked as bounces.";

// The evidence for one bounce against one project, from Live's logs.
std::expected<std::optional<library::bounce_match::Features>, AppError> features(
    library::Library& lib, std::int64_t bounce_id, const std::string& root,
    const std::optional<std::filesystem::path>& prefs) {
  // The logs are read anew for each call. The result has two layers: an error means the lookup
  // failed, while an empty optional means there is no evidence, which doesn't stop a link.
  const auto logs = bounce_match_job::read_logs(prefs);
  return lifted(library::bounce_match::pass::features_for(lib, bounce_id, root, logs, bounce_watch::utc_offset_at));
}

// Writes the manual link and its bookkeeping together, or neither.
std::expected<library::bounces::Bounce, AppError> link_manually(
    library::Library& lib, const library::bounces::Bounce& before, const std::optional<std::string>& root,
    std::string_view route, const std::optional<library::bounce_match::Features>& evidence, std::int64_t now) {
  // `before` is the row as it stood before the link, and no root means that the bounce belongs to
  // no project. An empty result is turned into the no_bounce error.
  auto linked = lifted(store::link_by_hand(lib, before, root, route, evidence, now));
  if (!linked) return std::unexpected(linked.error());
  if (!*linked) return std::unexpected(no_bounce(before.id));
  return std::move(**linked);
}

// Whole seconds of a file time; none before 1970.
std::optional<std::int64_t> seconds(std::optional<std::int64_t> t) {
  // Zero is kept and -5 becomes none, which lets the caller fall back to another time.
  if (!t || *t < 0) return std::nullopt;
  return t;
}

}  // namespace

// Links a recorded bounce to the chosen project, or to none when no project is named. The evidence
// is gathered before the link is written, so a failure there leaves the bounce as it was.
std::expected<dto::BounceDto, AppError> bounce_link_core(const std::filesystem::path& db, std::int64_t bounce_id,
                                                         std::optional<std::int64_t> project_id,
                                                         const std::optional<std::filesystem::path>& prefs,
                                                         std::int64_t now) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto named = detail::root_if_named(*lib, project_id);
  if (!named) return std::unexpected(named.error());
  const auto root = std::move(*named);
  auto bounce = lifted(library::bounces::get(*lib, bounce_id));
  if (!bounce) return std::unexpected(bounce.error());
  // A dismissed bounce is treated like one that doesn't exist; it can't be linked by its id.
  if (!*bounce || (*bounce)->state == "dismissed") return std::unexpected(no_bounce(bounce_id));
  // A bounce that was first dropped in keeps the route "drop" when it is linked again; any other
  // earlier route, or none, becomes "picker".
  const std::string route = (*bounce)->link_route == "drop" ? "drop" : "picker";
  std::optional<library::bounce_match::Features> evidence;
  if (root) {
    auto f = features(*lib, bounce_id, *root, prefs);
    if (!f) return std::unexpected(f.error());
    evidence = std::move(*f);
  }
  auto linked = link_manually(*lib, **bounce, root, route, evidence, now);
  if (!linked) return std::unexpected(linked.error());
  return to_dto(std::move(*linked));
}

// Links an audio file the user dropped or picked. The file is checked completely before the
// library is opened, so a refused file leaves no trace there. A path already recorded is linked
// again on its old row, and any other becomes a new bounce.
std::expected<dto::BounceDto, AppError> bounce_link_file_core(const std::filesystem::path& db, std::int64_t project_id,
                                                              const std::string& path_text, dto::BounceLinkViaDto via,
                                                              const std::optional<std::filesystem::path>& home,
                                                              const std::optional<std::filesystem::path>& prefs,
                                                              std::int64_t now) {
  const std::filesystem::path given(path_text);
  if (!given.is_absolute()) return std::unexpected(AppError::invalid("Quorvelle needs the folder's full location."));
  auto path = lifted(library::paths::refuse_system_folder(given, home));
  if (!path) return std::unexpected(path.error());
  // The format is taken from the path, before the disk is asked; is_audio follows once the file is
  // known to exist and to have content.
  const auto format = probe::AudioFormat::of_path(*path);
  if (!format) return std::unexpected(AppError::invalid(kNotAudio));
  const auto meta = platform::fs::stat(*path);
  if (!meta || !meta->is_file()) return std::unexpected(AppError::invalid("That isn't a file Quorvelle can find."));
  if (meta->size == 0) return std::unexpected(AppError::invalid("That file is empty."));
  if (!probe::is_audio(*path)) return std::unexpected(AppError::invalid(kNotAudio));
  // A failed probe doesn't refuse the file. Its duration, sample rate and channels are then left
  // unset in the new row.
  auto facts = probe::probe(*path);

  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto root = project_root(*lib, project_id);
  if (!root) return std::unexpected(root.error());
  const std::string route(dto::to_string(via));
  const auto text = common::paths::to_text(*path);

  auto existing = lifted(library::bounces::by_path(*lib, text));
  if (!existing) return std::unexpected(existing.error());
  if (*existing) {
    // Unlike bounce_link_core, this path doesn't refuse a dismissed row: the user has just handed
    // in the file again, so the row is restored before it is linked.
    if (auto r = lifted(library::bounces::restore(*lib, (*existing)->id, now)); !r) return std::unexpected(r.error());
    auto f = features(*lib, (*existing)->id, *root, prefs);
    if (!f) return std::unexpected(f.error());
    auto linked = link_manually(*lib, **existing, *root, route, *f, now);
    if (!linked) return std::unexpected(linked.error());
    return to_dto(std::move(*linked));
  }

  // A new file: the export is the later of its creation and its last change.
  const auto modified = seconds(meta->mtime_s);
  // Falls back from the creation time to the modification time and then to `now`, so there is a
  // value on file systems that keep no creation time.
  const auto created = seconds(meta->birth_s).value_or(modified.value_or(now));
  // Without a hash no row is written, since the call ends before the insert.
  const auto hash = probe::head_hash(*path);
  if (!hash) return std::unexpected(AppError::invalid(hash.error().message()));
  library::bounces::NewBounce n;
  n.path = text;
  n.format = std::string(format->name());
  n.size = static_cast<std::int64_t>(meta->size);
  n.mtime = modified.value_or(now);
  n.head_hash = *hash;
  if (facts) {
    n.duration_seconds = facts->duration_seconds;
    n.sample_rate = facts->sample_rate;
    n.channels = facts->channels;
  }
  n.live_signature = probe::live_signature(*path);
  // A file created at 100 and changed at 250 counts as exported at 250. A copy created at 300 that
  // kept its old change time of 250 counts as exported at 300.
  n.exported_at = std::max(created, n.mtime);
  n.project_root = *root;
  // The link goes in with the row itself. Chosen by the user, it gets the full confidence of 1.0
  // and not a score from the matcher.
  n.link_kind = library::bounces::LinkKind::manual;
  n.link_route = route;
  n.confidence = 1.0;
  n.now = now;
  auto row = lifted(library::bounces::insert_or_update(*lib, n));
  if (!row) return std::unexpected(row.error());
  // The evidence is looked up by bounce id, which exists only after the insert.
  auto f = features(*lib, row->id, *root, prefs);
  if (!f) return std::unexpected(f.error());
  if (*f) {
    // The row came back already linked, but record_manual_link is given the state before the link.
    // A copy with the three link fields cleared stands in for it, and the reply still uses the
    // linked row.
    auto before = *row;
    before.project_root.reset();
    before.link_kind.reset();
    before.link_route.reset();
    if (auto r = lifted(store::record_manual_link(*lib, before, *root, *f, now)); !r) return std::unexpected(r.error());
  }
  return to_dto(std::move(*row));
}

// Offers the best matching projects for a bounce, with confidence and reasons, in the order
// best_matches returns them. Nothing is linked here.
std::expected<std::vector<dto::BounceCandidateDto>, AppError> bounce_link_candidates_core(
    const std::filesystem::path& db, std::int64_t bounce_id, const std::optional<std::filesystem::path>& prefs) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto shown = lifted(library::query::hidden_projects_shown(*lib));
  if (!shown) return std::unexpected(shown.error());
  const auto logs = bounce_match_job::read_logs(prefs);
  // The limit applies before unreadable and hidden projects are dropped below, so the reply can
  // hold fewer than max_candidates entries even if more projects would match.
  auto best = lifted(
      library::bounce_match::pass::best_matches(*lib, bounce_id, max_candidates, logs, bounce_watch::utc_offset_at));
  if (!best) return std::unexpected(best.error());
  std::vector<dto::BounceCandidateDto> out;
  for (const auto& c : *best) {
    // One unreadable candidate is left out; the others are still offered.
    const auto project = library::query::project_at_root(*lib, c.root);
    if (!project || !*project) continue;
    // Hidden projects are offered only while the user has them shown.
    if ((*project)->hidden && !*shown) continue;
    out.push_back({(*project)->id, (*project)->name, c.scored.confidence,
                   dto::reasons_for_and_against(c.scored.reasons)});
  }
  return out;
}

std::expected<dto::BounceDto, AppError> bounce_link_confirm_core(const std::filesystem::path& db,
                                                                 std::int64_t bounce_id, std::int64_t now) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  // The store decides whether there is a link to confirm; its refusal reaches the caller as the
  // error.
  auto row = lifted(store::confirm_link(*lib, bounce_id, now));
  if (!row) return std::unexpected(row.error());
  return to_dto(std::move(*row));
}

std::expected<dto::BounceAnswerDto, AppError> bounce_unlink_match_core(const std::filesystem::path& db,
                                                                       std::int64_t bounce_id,
                                                                       const std::optional<std::filesystem::path>& prefs,
                                                                       std::int64_t now) {
  // The everyday form, with the real matching engine. The other overload takes the engine as an
  // argument, so a caller can put another in its place.
  return bounce_unlink_match_core(db, bounce_id, prefs, now, match_pass::engine());
}

std::expected<dto::BounceAnswerDto, AppError> bounce_unlink_match_core(const std::filesystem::path& db,
                                                                       std::int64_t bounce_id,
                                                                       const std::optional<std::filesystem::path>& prefs,
                                                                       std::int64_t now, const match_pass::Runner& match) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  // The unlink is written before the new pass starts, so the pass already sees the bounces without
  // the link that was taken back.
  auto receipt = lifted(store::unlink_match(*lib, bounce_id, now));
  if (!receipt) return std::unexpected(receipt.error());
  const auto home = app_log::home_from_env();
  auto on = lifted(library::bounces::watch_enabled(*lib));
  if (!on) return std::unexpected(on.error());
  // With watching off, the bounces stay unlinked and no new match is sought, in line with
  // bounce_match_start_core, which refuses a pass then.
  if (*on) {
    match_pass::Request request;
    // Only the bounces named in the receipt are matched again, not the whole library.
    request.scope = match_pass::Scope{match_pass::Scope::Rows{receipt->bounce_ids}};
    request.timelines = bounce_match_job::read_logs(prefs);
    request.home = home;
    request.local_offset = bounce_watch::utc_offset_at;
    request.now = now;
    request.progress = [](const match_pass::Progress&) {};
    // The unlink stands whatever the pass comes to.
    (void)match(*lib, request);
  }
  // Built after the pass, so the reply shows the bounce as it stands now, with any new link or
  // suggestion. The token belongs to the unlink.
  return detail::answer_reply(*lib, bounce_id, receipt->undo_token);
}

std::expected<void, AppError> bounce_forget_core(const std::filesystem::path& db, std::int64_t bounce_id,
                                                 std::int64_t now) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto forgotten = lifted(library::bounces::forget(*lib, bounce_id, now));
  if (!forgotten) return std::unexpected(forgotten.error());
  // The library reports a bounce it didn't find as false and not as an error, so that case is
  // turned into no_bounce here.
  if (!*forgotten) return std::unexpected(no_bounce(bounce_id));
  return {};
}

}  // namespace quorvelle_app_lib::commands::bounces

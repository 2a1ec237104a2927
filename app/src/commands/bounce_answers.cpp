// Answers to suggestions and taking them back, starting and following match
// passes, forgetting what was learned, and a bounce's audio for preview and
// reveal.

#include <fmt/format.h>

#include "als_core/volumes.hpp"
#include "library/bounce_match/records.hpp"
#include "library/bounce_match/store.hpp"
#include "library/bounces/bounces.hpp"
#include "library/query/meta.hpp"
#include "platform/fs.hpp"
#include "platform/system_roots.hpp"
#include "quorvelle_app_lib/app_log.hpp"
#include "quorvelle_app_lib/audio.hpp"
#include "quorvelle_app_lib/commands/bounces.hpp"
#include "quorvelle_app_lib/commands/preview.hpp"
#include "bounces_util.hpp"

namespace quorvelle_app_lib::commands::bounces {

namespace {

namespace store = library::bounce_match::store;
using detail::lifted;
using detail::no_bounce;
using detail::no_project;
using detail::open;

// bounce_match_offer_seen_core stores the word "shown" under this key and bounce_match_status_core
// compares with exactly that word, so the two must change together. Any other value counts as an
// offer not yet shown.
constexpr std::string_view kOfferKey = "bounce_match_offer";

// Finds the recorded path of a bounce for preview and reveal. A failed lookup and a bounce without
// a path are separate cases, and the second becomes the no_bounce error. Whether the file still
// exists on disk is left to the callers.
std::expected<std::filesystem::path, AppError> audio_of(const std::filesystem::path& db, std::int64_t bounce_id) {
  auto path = bounce_path_core(db, bounce_id);
  if (!path) return std::unexpected(path.error());
  if (!*path) return std::unexpected(no_bounce(bounce_id));
  return std::move(**path);
}

}  // namespace

std::string refit_line(std::int64_t examples) { return fmt::format("bounce-match: model refit, examples={}", examples); }

// Records a yes or no for one bounce and one project, logs the new number of examples and replies
// with a token for taking the answer back.
std::expected<dto::BounceAnswerDto, AppError> bounce_suggestion_answer_core(const std::filesystem::path& db,
                                                                            std::int64_t bounce_id,
                                                                            std::int64_t project_id,
                                                                            dto::AnswerDto answer, std::int64_t now) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  // The store takes the project's root path and not its id, so the id is resolved first. An
  // unknown project ends the call before anything is written.
  auto facts = lifted(library::bounces::rebounce_facts(*lib, project_id));
  if (!facts) return std::unexpected(facts.error());
  if (!*facts) return std::unexpected(no_project(project_id));
  auto receipt = lifted(store::answer(*lib, bounce_id, (*facts)->root_path,
                                      answer == dto::AnswerDto::Yes ? store::Answer::yes : store::Answer::no, now));
  if (!receipt) return std::unexpected(receipt.error());
  // Counted after the answer is stored, so the logged number is the one that holds with this
  // answer in place.
  auto counts = lifted(store::counts(*lib));
  if (!counts) return std::unexpected(counts.error());
  app_log::log(refit_line(counts->examples));
  return detail::answer_reply(*lib, bounce_id, receipt->undo_token);
}

std::expected<void, AppError> bounce_answer_undo_core(const std::filesystem::path& db, std::int64_t token,
                                                      std::int64_t now) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  return lifted(store::undo(*lib, token, now));
}

// Only checks whether a pass may start and translates the requested scope; request_match is what
// hands the scope to the job. The watch switch is tested before the running job, so with both in
// the way the user is told about the switch.
std::expected<match_pass::Scope, AppError> bounce_match_start_core(const std::filesystem::path& db,
                                                                   const bounce_match_job::JobState& job,
                                                                   const dto::BounceMatchScopeDto& scope) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto on = lifted(library::bounces::watch_enabled(*lib));
  if (!on) return std::unexpected(on.error());
  if (!*on) return std::unexpected(AppError::invalid("Turn on Watch for bounces to match bounces."));
  if (job.running()) return std::unexpected(AppError::invalid("Quorvelle is already matching your bounces."));
  const auto* folder = std::get_if<dto::BounceMatchScopeDto::Folder>(&scope.value);
  // A scope that names no folder means all bounces, and the folder list isn't read for it.
  if (!folder) return match_pass::Scope{match_pass::Scope::All{}};
  // The folder must be one of the stored ones in the same spelling: "/Music/Bounces/" is refused
  // when "/Music/Bounces" is stored.
  auto folders = lifted(library::bounces::folders(*lib));
  if (!folders) return std::unexpected(folders.error());
  // Byte for byte: the folder is named as it was added.
  for (const auto& f : *folders)
    if (f.path == folder->folder) return match_pass::Scope{match_pass::Scope::Folder{folder->folder}};
  return std::unexpected(AppError::invalid("That folder isn't one of your Bounce folders."));
}

// Passes a checked scope to the job's worker and returns without waiting for the match. Having no
// sender and failing to send give the same message, since to the user both mean that matching
// can't run.
std::expected<void, AppError> request_match(bounce_match_job::JobState& job, match_pass::Scope scope,
                                            std::function<void(const dto::BounceMatchEvent&)> send) {
  const auto unavailable = [] { return std::unexpected(AppError::invalid("Matching isn't available right now.")); };
  auto sender = job.sender().get();
  if (!sender) return unavailable();
  // The job reports its own event type, so the callback is wrapped to convert each event to a DTO.
  // `send` moves into the run because it is called after this function has returned.
  bounce_match_job::JobMessage::Run run{std::move(scope), [send = std::move(send)](const bounce_match_job::JobEvent& e) {
                                          send(dto::BounceMatchEvent::from(e));
                                        }};
  if (!sender->send(bounce_match_job::JobMessage{std::move(run)})) return unavailable();
  return {};
}

// All five conditions must hold, so one showing or one finished run is enough to end the offer.
// With watching on, the watcher caught up and something to match, `shown` alone still makes it
// false.
bool offer_due(const OfferFacts& f) { return f.watching && f.caught_up && !f.shown && !f.ran && f.something_to_match; }

// Gathers what the matching panel shows: whether to offer a first pass, the running job's
// progress, the last run and the counts of what was learned.
std::expected<dto::BounceMatchStatusDto, AppError> bounce_match_status_core(
    const std::filesystem::path& db, const bounce_match_job::JobState& job, bool caught_up,
    const std::optional<std::filesystem::path>& prefs, const std::optional<std::filesystem::path>& home) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto last = lifted(library::bounce_match::pass::last_run(*lib));
  if (!last) return std::unexpected(last.error());
  auto matched = lifted(store::counts(*lib));
  if (!matched) return std::unexpected(matched.error());
  dto::BounceMatchStatusDto d;
  // The export folder is looked up only once the watcher has caught up. Skipping it earlier can't
  // hide an offer, because offer_due needs caught_up as well.
  if (caught_up) d.live_export_folder = live_export_folder(db, prefs, home);
  auto offer = lifted(library::query::get_meta(*lib, kOfferKey));
  if (!offer) return std::unexpected(offer.error());
  auto counts = lifted(library::bounces::counts(*lib));
  if (!counts) return std::unexpected(counts.error());
  // An unlinked bounce or a suggested export folder settles the question, and the folder list is
  // read only when neither exists. With no unlinked bounces, no export folder and one stored
  // bounce folder, the result is still true.
  bool something = counts->unlinked > 0 || d.live_export_folder.has_value();
  if (!something) {
    auto folders = lifted(library::bounces::folders(*lib));
    if (!folders) return std::unexpected(folders.error());
    something = !folders->empty();
  }
  auto on = lifted(library::bounces::watch_enabled(*lib));
  if (!on) return std::unexpected(on.error());

  // The values fill OfferFacts by position, so they must stay in the order of its fields; four
  // neighbouring bools swapped would still compile.
  d.offer_due = offer_due({*on, caught_up, *offer == "shown", last->has_value(), something});
  d.running = job.running();
  if (const auto p = job.progress()) d.progress = dto::BounceMatchEvent::from(*p);
  // Before the first recorded run there is nothing to copy, and last_run stays unset.
  if (*last) {
    const auto& r = **last;
    d.last_run = dto::BounceMatchLastRunDto{r.at, r.linked, r.suggested, r.no_match, r.online_only, r.skipped_folders,
                                            r.stopped};
  }
  d.learned_from = matched->examples;
  d.suggested = matched->suggested;
  d.no_match = matched->no_match;
  return d;
}

std::expected<void, AppError> bounce_match_offer_seen_core(const std::filesystem::path& db) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  // From here on offer_due is false in each later status, whatever the other facts say, as long as
  // this value stays stored.
  return lifted(library::query::set_meta(*lib, kOfferKey, "shown"));
}

std::expected<dto::BounceMatchStatusDto, AppError> bounce_match_reset_learning_core(
    const std::filesystem::path& db, const bounce_match_job::JobState& job, std::int64_t now) {
  {
    // The library sits in its own block so that it is closed again before bounce_match_status_core
    // opens it by path.
    auto lib = open(db);
    if (!lib) return std::unexpected(lib.error());
    if (auto r = lifted(store::reset_learning(*lib, now)); !r) return std::unexpected(r.error());
  }
  app_log::log(refit_line(0));
  // With caught_up false and no folders given, this reply never searches for an export folder and
  // never has an offer due.
  return bounce_match_status_core(db, job, false, std::nullopt, std::nullopt);
}

std::expected<dto::BouncePreviewDto, AppError> bounce_preview_core(const std::filesystem::path& db,
                                                                   std::int64_t bounce_id) {
  return bounce_preview_core(db, bounce_id, platform::system_roots::volumes_root());
}

std::expected<dto::BouncePreviewDto, AppError> bounce_preview_core(const std::filesystem::path& db,
                                                                   std::int64_t bounce_id,
                                                                   const platform::system_roots::VolumeRoots& volumes) {
  auto path = audio_of(db, bounce_id);
  if (!path) return std::unexpected(path.error());
  // Tested before the file is classified: a bounce on a volume that can't be reached is reported
  // as Missing with the last field true, which sets it apart from a file missing on a reachable
  // volume.
  if (als_core::volumes::unreachable_volume_in(*path, volumes))
    return dto::BouncePreviewDto{bounce_id, dto::SamplePreviewStatusDto::Missing, true};
  return dto::BouncePreviewDto{bounce_id, preview::classified(audio::classify_path_within(*path)), false};
}

std::expected<std::filesystem::path, AppError> bounce_reveal_core(const std::filesystem::path& db,
                                                                  std::int64_t bounce_id) {
  auto path = audio_of(db, bounce_id);
  if (!path) return std::unexpected(path.error());
  // The recorded path can outlive its file, so the disk is asked at the moment of the request and
  // the user gets a clear message instead of a reveal that finds nothing.
  if (!platform::fs::stat(*path)) return std::unexpected(AppError::invalid("That bounce's file was moved or deleted."));
  return path;
}

}  // namespace quorvelle_app_lib::commands::bounces

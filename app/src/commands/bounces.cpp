/*
 * Answers read requests about bounces: the lists for a project, the ones without a match, the
 * suggestions, and the check that a new project folder does not overlap a bounce folder. Each
 * _core function opens its own library from the database path and returns an AppError at the first
 * step that fails. Rows then pass through to_dto or suggestion_dto, which move the strings out, so
 * counts and dates are taken from the rows before they are converted. The disk is looked at during
 * that conversion, so those flags describe the moment of the call.
 */
#include <algorithm>
#include <system_error>

#include "als_core/volumes.hpp"
#include "common/paths.hpp"
#include "library/bounce_match/records.hpp"
#include "library/bounce_match/score.hpp"
#include "library/bounce_match/store.hpp"
#include "library/bounces/bounces.hpp"
#include "platform/fs.hpp"
#include "platform/system_roots.hpp"
#include "quorvelle_app_lib/audio.hpp"
#include "quorvelle_app_lib/commands/bounces.hpp"
#include "quorvelle_app_lib/commands/preview.hpp"
#include "bounces_util.hpp"

namespace quorvelle_app_lib::commands::bounces {

namespace {
using detail::canonical_or;

namespace store = library::bounce_match::store;

using detail::lifted;
using detail::no_project;
using detail::open;

// Paging as the lists take it: never refused, clamped into range.
std::pair<std::int64_t, std::int64_t> clamped(std::int64_t offset, std::int64_t limit) {
  // Offset -5 with limit -1 becomes 0 and 0, and a limit above max_page is cut down to max_page.
  return {std::max<std::int64_t>(offset, 0), std::clamp<std::int64_t>(limit, 0, max_page)};
}

// True only when the lookup answers that nothing is there; an error of any
// other kind tells nothing.
bool known_gone(const std::filesystem::path& p) {
  auto m = platform::fs::stat(p);
  return !m && als_core::volumes::is_not_there(m.error());
}

std::vector<dto::BounceDto> converted(std::vector<library::bounces::Bounce> rows) {
  std::vector<dto::BounceDto> out;
  out.reserve(rows.size());
  for (auto& b : rows) out.push_back(to_dto(std::move(b)));
  return out;
}

std::vector<dto::BounceSuggestionDto> converted(std::vector<store::SuggestionEntry> entries) {
  std::vector<dto::BounceSuggestionDto> out;
  out.reserve(entries.size());
  for (auto& e : entries) out.push_back(suggestion_dto(std::move(e)));
  return out;
}
}  // namespace

// Holds the new path against each stored bounce folder in both directions and stops at the first
// overlap. With /m/out stored, adding /m/out or /m/out/old meets the first refusal and adding /m
// meets the second. With no bounce folders stored, any path passes.
std::expected<void, AppError> check_projects_folder(library::Library& lib, const std::filesystem::path& path) {
  using common::paths::starts_with;
  auto folders = library::bounces::folders(lib);
  if (!folders) return std::unexpected(AppError(folders.error()));
  const auto resolved = canonical_or(path);
  for (const auto& f : *folders) {
    const std::filesystem::path stored(f.path);
    const auto canonical = canonical_or(stored);
    // Both spellings are tested. The resolved pair catches a symlink that leads into the folder;
    // the plain pair still works when one of the paths cannot be resolved.
    if (starts_with(path, stored) || starts_with(resolved, canonical))
      return std::unexpected(AppError::invalid(
          "That folder is one of your bounce folders, or inside one. Remove that bounce folder first, then add this one."));
    if (starts_with(canonical, resolved) || starts_with(stored, path))
      return std::unexpected(AppError::invalid(
          "That folder holds one of your bounce folders. Project folders are watched for bounces anyway, so remove "
          "that bounce folder first."));
  }
  return {};
}

// The outer result carries a store failure and the inner optional says whether the project exists,
// so both are checked before the root is moved out.
std::expected<std::string, AppError> project_root(library::Library& lib, std::int64_t project_id) {
  auto facts = lifted(library::bounces::rebounce_facts(lib, project_id));
  if (!facts) return std::unexpected(facts.error());
  if (!*facts) return std::unexpected(no_project(project_id));
  return std::move((*facts)->root_path);
}

// Strings are moved out of b one by one, so a field has to be read before its move or through d
// afterwards.
dto::BounceDto to_dto(library::bounces::Bounce b, const platform::system_roots::VolumeRoots& volumes) {
  dto::BounceDto d;
  d.id = b.id;
  d.file_name = std::move(b.file_name);
  d.format = std::move(b.format);
  d.duration_seconds = b.duration_seconds;
  d.exported_at = b.exported_at;
  d.session_id = b.session_id;
  d.project_id = b.project_id;
  d.link_kind = std::move(b.link_kind);
  d.link_route = std::move(b.link_route);
  d.confidence = b.confidence;
  d.pending = b.pending_session.has_value();
  // The disk is asked only for a bounce with a set path and no project root. A lookup that fails
  // for another reason, such as denied access, leaves this false.
  d.set_moved = b.set_path && !b.project_root && known_gone(*b.set_path);
  d.project_gone = b.project_root && !b.project_id;
  const std::filesystem::path file(b.path);
  // Has to come before the status: on an unreachable volume the status is Missing without the file
  // being classified.
  d.drive_away = als_core::volumes::unreachable_volume_in(file, volumes).has_value();
  d.on_disk_status = d.drive_away ? dto::SamplePreviewStatusDto::Missing
                                  : preview::classified(audio::classify_path_within(file));
  d.reasons = dto::reasons_for(store::reasons_of(b.link_reasons.value_or("")));
  d.confirmed = b.confirmed_at.has_value();
  // link_kind is read from d because it has already been moved, while state is still in b and must
  // stay there until this test is done. The comparison is strict, so a confidence equal to
  // confirm_below does not ask.
  d.asks_confirm = b.project_root && b.project_id && !b.confirmed_at && d.link_kind != "manual" &&
                   b.confidence < store::confirm_below && b.state != "dismissed";
  d.state = std::move(b.state);
  d.version = b.version;
  return d;
}

// Fetches the volume roots anew on each call, so converting a list does so once per row.
dto::BounceDto to_dto(library::bounces::Bounce bounce) {
  return to_dto(std::move(bounce), platform::system_roots::volumes_root());
}

dto::BounceSuggestionDto suggestion_dto(store::SuggestionEntry e) {
  dto::BounceSuggestionDto d;
  d.bounce = to_dto(std::move(e.bounce));
  d.group_size = e.group_size;
  d.project_id = e.project_id;
  d.project_name = std::move(e.project_name);
  d.confidence = e.confidence;
  d.reasons = dto::reasons_for(e.reasons);
  return d;
}

// Works in two steps: the rank 1 suggestion of the bounce gives a project root, then the groups of
// that root are searched for the one this bounce belongs to. An empty optional is a normal answer,
// meaning there is nothing to suggest.
std::expected<std::optional<dto::BounceSuggestionDto>, AppError> next_dto(library::Library& lib,
                                                                          std::int64_t bounce_id) {
  auto rows = lifted(store::suggestions_for(lib, bounce_id));
  if (!rows) return std::unexpected(rows.error());
  const auto first = std::find_if(rows->begin(), rows->end(), [](const auto& r) { return r.rank == 1; });
  if (first == rows->end()) return std::nullopt;
  auto groups = lifted(store::suggestions(lib, first->project_root, 0, max_page));
  if (!groups) return std::unexpected(groups.error());
  auto bounce = lifted(library::bounces::get(lib, bounce_id));
  if (!bounce) return std::unexpected(bounce.error());
  if (!*bounce) return std::nullopt;
  // Compared by session and not by bounce id, so a group that is listed under another bounce of
  // the same session still matches.
  for (auto& g : groups->entries)
    if (g.bounce.session_id == (*bounce)->session_id) return suggestion_dto(std::move(g));
  return std::nullopt;
}

std::expected<std::optional<std::string>, AppError> detail::root_if_named(library::Library& lib,
                                                                          std::optional<std::int64_t> project_id) {
  if (!project_id) return std::nullopt;
  return project_root(lib, *project_id);
}

// Reads the bounce again from the library, so it has to be called after the change is stored; the
// token is passed through untouched.
std::expected<dto::BounceAnswerDto, AppError> detail::answer_reply(library::Library& lib, std::int64_t bounce_id,
                                                                   std::int64_t undo_token) {
  auto bounce = lifted(library::bounces::get(lib, bounce_id));
  if (!bounce) return std::unexpected(bounce.error());
  if (!*bounce) return std::unexpected(detail::no_bounce(bounce_id));
  auto next = next_dto(lib, bounce_id);
  if (!next) return std::unexpected(next.error());
  return dto::BounceAnswerDto{to_dto(std::move(**bounce)), std::move(*next), undo_token};
}

std::expected<dto::ProjectBouncesDto, AppError> bounces_for_project_core(const std::filesystem::path& db,
                                                                         std::int64_t project_id) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  auto facts = lifted(library::bounces::rebounce_facts(*lib, project_id));
  if (!facts) return std::unexpected(facts.error());
  if (!*facts) return std::unexpected(no_project(project_id));
  auto rows = lifted(library::bounces::for_project(*lib, (*facts)->root_path));
  if (!rows) return std::unexpected(rows.error());
  auto groups = lifted(store::suggestions(*lib, (*facts)->root_path, 0, 3));
  if (!groups) return std::unexpected(groups.error());

  dto::ProjectBouncesDto d;
  // Rows in a state other than "present" do not count, so newest_at stays empty when there is no
  // present one.
  for (const auto& b : *rows)
    if (b.state == "present" && (!d.newest_at || b.exported_at > *d.newest_at)) d.newest_at = b.exported_at;
  d.needs_rebounce = (*facts)->needs_rebounce;
  d.set_saved_at = (*facts)->newest_set_mtime;
  // With 5 groups in total and 3 fetched this gives 2. The size must be read before the entries
  // are moved below.
  d.suggested_more = std::max<std::int64_t>(groups->total - static_cast<std::int64_t>(groups->entries.size()), 0);
  d.bounces = converted(std::move(*rows));
  d.suggested = converted(std::move(groups->entries));
  return d;
}

std::expected<dto::BounceUnlinkedPageDto, AppError> bounces_unlinked_page_core(const std::filesystem::path& db,
                                                                               std::int64_t offset,
                                                                               std::int64_t limit) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  const auto [from, count] = clamped(offset, limit);
  auto page = lifted(store::no_match(*lib, from, count));
  if (!page) return std::unexpected(page.error());
  // Only the total is used here, hence the limit of zero; no root is given, so the count is not
  // tied to one project.
  auto groups = lifted(store::suggestions(*lib, std::nullopt, 0, 0));
  if (!groups) return std::unexpected(groups.error());
  dto::BounceUnlinkedPageDto d;
  d.no_match_count = page->total;
  d.suggested_count = groups->total;
  d.no_match = converted(std::move(page->bounces));
  return d;
}

std::expected<dto::BounceSuggestionPageDto, AppError> bounce_suggestions_core(const std::filesystem::path& db,
                                                                              std::optional<std::int64_t> project_id,
                                                                              std::int64_t offset, std::int64_t limit) {
  auto lib = open(db);
  if (!lib) return std::unexpected(lib.error());
  // An unknown project id is refused at this point, while a missing id gives an empty root and
  // leaves the suggestions unrestricted.
  auto named = detail::root_if_named(*lib, project_id);
  if (!named) return std::unexpected(named.error());
  const auto root = std::move(*named);
  const auto [from, count] = clamped(offset, limit);
  auto page = lifted(store::suggestions(*lib, root, from, count));
  if (!page) return std::unexpected(page.error());
  dto::BounceSuggestionPageDto d;
  d.total = page->total;
  d.entries = converted(std::move(page->entries));
  return d;
}

}  // namespace quorvelle_app_lib::commands::bounces

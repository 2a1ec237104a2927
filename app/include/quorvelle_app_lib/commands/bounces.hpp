#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "library/bounce_match/store.hpp"
#include "library/bounces/bounces.hpp"
#include "library/store/library.hpp"
#include "quorvelle_app_lib/bounce_match_job.hpp"
#include "quorvelle_app_lib/bounce_watch.hpp"
#include "quorvelle_app_lib/dto/bounce.hpp"
#include "quorvelle_app_lib/dto/bounces.hpp"
#include "quorvelle_app_lib/error.hpp"
#include "quorvelle_app_lib/match_pass.hpp"
#include "platform/system_roots.hpp"

namespace quorvelle_app_lib::commands::bounces {

// The audio file of a bounce: none when there is no such bounce (or it was
// dismissed) or its extension names no known audio format.
std::expected<std::optional<std::filesystem::path>, AppError> bounce_path_core(const std::filesystem::path& db,
                                                                              std::int64_t bounce_id);
std::expected<std::optional<std::filesystem::path>, AppError> bounce_path_core(library::Library& lib, std::int64_t bounce_id);

// Refuses a projects root that is a bounce folder, lies inside one, or holds one.
std::expected<void, AppError> check_projects_folder(::library::Library& lib, const std::filesystem::path& path);

// ---- Bounces as the interface shows them

// The project's root folder, or "no project with id {}".
std::expected<std::string, AppError> project_root(::library::Library& lib, std::int64_t project_id);

// A stored bounce as shown. Looks at the file system (the set's path, the
// file's drive under `volumes`, the file itself) and never fails: a lookup that
// errs counts as "nothing to report".
dto::BounceDto to_dto(::library::bounces::Bounce bounce, const platform::system_roots::VolumeRoots& volumes);
dto::BounceDto to_dto(::library::bounces::Bounce bounce);
dto::BounceSuggestionDto suggestion_dto(::library::bounce_match::store::SuggestionEntry entry);
// The open suggestion of the bounce's export session to offer after the user
// acted on the bounce; none when its session has none left.
std::expected<std::optional<dto::BounceSuggestionDto>, AppError> next_dto(::library::Library& lib,
                                                                          std::int64_t bounce_id);

// Paging of the lists: offset from 0, at most this many rows.
inline constexpr std::int64_t max_page = 200;

std::expected<dto::ProjectBouncesDto, AppError> bounces_for_project_core(const std::filesystem::path& db,
                                                                         std::int64_t project_id);
std::expected<dto::BounceUnlinkedPageDto, AppError> bounces_unlinked_page_core(const std::filesystem::path& db,
                                                                               std::int64_t offset,
                                                                               std::int64_t limit);
std::expected<dto::BounceSuggestionPageDto, AppError> bounce_suggestions_core(const std::filesystem::path& db,
                                                                              std::optional<std::int64_t> project_id,
                                                                              std::int64_t offset, std::int64_t limit);

// ---- Bounce folders and watching

// Live's preferences folder under HOME; none when HOME is unset.
std::optional<std::filesystem::path> prefs_dir();

// Whether a folder may become a bounce folder; its normalised path.
std::expected<std::filesystem::path, AppError> check_bounce_folder(::library::Library& lib,
                                                                   const std::filesystem::path& path,
                                                                   const std::optional<std::filesystem::path>& home);

// The render folder the newest Preferences.cfg names, remembered for the
// process and read again only when that file or its modification time changes.
class RenderDirectoryCache {
 public:
  using Reader = std::function<std::optional<std::string>(const std::filesystem::path&)>;
  std::optional<std::string> get(const std::filesystem::path& file, std::int64_t mtime_s, std::int64_t mtime_ns,
                                 const Reader& read);

 private:
  struct Entry {
    std::filesystem::path file;
    std::int64_t mtime_s = 0;
    std::int64_t mtime_ns = 0;
    std::optional<std::string> directory;
  };
  std::mutex m_;
  std::optional<Entry> entry_;
};
extern RenderDirectoryCache RENDER_DIRECTORY;

// The folder Live last exported to, when it would make a good new bounce
// folder; none on any failure.
std::optional<std::string> live_export_folder(const std::filesystem::path& db,
                                              const std::optional<std::filesystem::path>& prefs,
                                              const std::optional<std::filesystem::path>& home);
std::optional<std::string> live_export_folder(const std::filesystem::path& db,
                                              const std::optional<std::filesystem::path>& prefs,
                                              const std::optional<std::filesystem::path>& home,
                                              const RenderDirectoryCache::Reader& read);

std::expected<std::vector<dto::BounceFolderDto>, AppError> bounce_folders_core(const std::filesystem::path& db);
std::expected<std::vector<dto::BounceFolderDto>, AppError> bounce_folder_add_core(
    const std::filesystem::path& db, const std::string& path, const std::optional<std::filesystem::path>& home,
    std::int64_t now);
std::expected<std::vector<dto::BounceFolderDto>, AppError> bounce_folder_remove_core(const std::filesystem::path& db,
                                                                                     const std::string& path);
std::expected<dto::BounceWatchStatusDto, AppError> bounce_watch_status_core(
    const std::filesystem::path& db, const bounce_watch::BounceWatchStatus& status);
// The bounce facts of the health check, on the caller's connection.
::library::Result<dto::BounceDiagnosticsDto> bounce_diagnostics(::library::Library& lib,
                                                              const bounce_watch::BounceWatchStatus* status);

// ---- Links made by hand

std::expected<dto::BounceDto, AppError> bounce_link_core(const std::filesystem::path& db, std::int64_t bounce_id,
                                                         std::optional<std::int64_t> project_id,
                                                         const std::optional<std::filesystem::path>& prefs,
                                                         std::int64_t now);
std::expected<dto::BounceDto, AppError> bounce_link_file_core(const std::filesystem::path& db, std::int64_t project_id,
                                                              const std::string& path, dto::BounceLinkViaDto via,
                                                              const std::optional<std::filesystem::path>& home,
                                                              const std::optional<std::filesystem::path>& prefs,
                                                              std::int64_t now);
// At most this many candidates, best first.
inline constexpr std::size_t max_candidates = 5;
std::expected<std::vector<dto::BounceCandidateDto>, AppError> bounce_link_candidates_core(
    const std::filesystem::path& db, std::int64_t bounce_id, const std::optional<std::filesystem::path>& prefs);
std::expected<dto::BounceDto, AppError> bounce_link_confirm_core(const std::filesystem::path& db,
                                                                 std::int64_t bounce_id, std::int64_t now);
// Takes the engine's link back and, while watching is on, matches the
// unlinked bounces again at once through `match` (the engine's pass).
std::expected<dto::BounceAnswerDto, AppError> bounce_unlink_match_core(const std::filesystem::path& db,
                                                                       std::int64_t bounce_id,
                                                                       const std::optional<std::filesystem::path>& prefs,
                                                                       std::int64_t now);
std::expected<dto::BounceAnswerDto, AppError> bounce_unlink_match_core(const std::filesystem::path& db,
                                                                       std::int64_t bounce_id,
                                                                       const std::optional<std::filesystem::path>& prefs,
                                                                       std::int64_t now, const match_pass::Runner& match);
std::expected<void, AppError> bounce_forget_core(const std::filesystem::path& db, std::int64_t bounce_id,
                                                 std::int64_t now);

// ---- Answers, learning and match passes

// Every stored answer and every reset says how many examples the model
// learns from now.
std::string refit_line(std::int64_t examples);

std::expected<dto::BounceAnswerDto, AppError> bounce_suggestion_answer_core(const std::filesystem::path& db,
                                                                            std::int64_t bounce_id,
                                                                            std::int64_t project_id,
                                                                            dto::AnswerDto answer, std::int64_t now);
std::expected<void, AppError> bounce_answer_undo_core(const std::filesystem::path& db, std::int64_t token,
                                                      std::int64_t now);

// Whether a pass may start now, and over what.
std::expected<match_pass::Scope, AppError> bounce_match_start_core(const std::filesystem::path& db,
                                                                   const bounce_match_job::JobState& job,
                                                                   const dto::BounceMatchScopeDto& scope);

// Queues a pass with the bounce-match worker; each of its events goes to
// `send`, the last being "done", "stopped" or "failed". Refused, with nothing
// sent, when the worker was never started or has ended.
std::expected<void, AppError> request_match(bounce_match_job::JobState& job, match_pass::Scope scope,
                                            std::function<void(const dto::BounceMatchEvent&)> send);

// Whether the interface should offer a first match pass.
struct OfferFacts {
  bool watching = false;
  bool caught_up = false;
  bool shown = false;
  bool ran = false;
  bool something_to_match = false;
};
bool offer_due(const OfferFacts& f);

std::expected<dto::BounceMatchStatusDto, AppError> bounce_match_status_core(
    const std::filesystem::path& db, const bounce_match_job::JobState& job, bool caught_up,
    const std::optional<std::filesystem::path>& prefs, const std::optional<std::filesystem::path>& home);
std::expected<void, AppError> bounce_match_offer_seen_core(const std::filesystem::path& db);
std::expected<dto::BounceMatchStatusDto, AppError> bounce_match_reset_learning_core(
    const std::filesystem::path& db, const bounce_match_job::JobState& job, std::int64_t now);

// Whether a bounce's file can be played; a drive that is not mounted under
// `volumes` makes it "missing".
std::expected<dto::BouncePreviewDto, AppError> bounce_preview_core(const std::filesystem::path& db,
                                                                   std::int64_t bounce_id);
std::expected<dto::BouncePreviewDto, AppError> bounce_preview_core(const std::filesystem::path& db,
                                                                   std::int64_t bounce_id,
                                                                   const platform::system_roots::VolumeRoots& volumes);
// The bounce's file, to show in the file manager.
std::expected<std::filesystem::path, AppError> bounce_reveal_core(const std::filesystem::path& db,
                                                                  std::int64_t bounce_id);

}  // namespace quorvelle_app_lib::commands::bounces

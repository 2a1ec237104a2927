#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "library/bounce_match/store.hpp"
#include "library/bounces.hpp"
#include "library/library.hpp"
#include "quorvelle_app_lib/dto/bounces.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::commands::bounces {

// The audio file of a bounce: none when there is no such bounce (or it was
// dismissed) or its extension names no known audio format.
std::expected<std::optional<std::filesystem::path>, AppError> bounce_path_core(const std::filesystem::path& db,
                                                                              std::int64_t bounce_id);

// Refuses a projects root that is a bounce folder, lies inside one, or holds one.
std::expected<void, AppError> check_projects_folder(library::Library& lib, const std::filesystem::path& path);

// ---- Bounces as the interface shows them

// The project's root folder, or "no project with id {}".
std::expected<std::string, AppError> project_root(library::Library& lib, std::int64_t project_id);

// A stored bounce as shown. Looks at the file system (the set's path, the
// file's drive under `volumes`, the file itself) and never fails: a lookup that
// errs counts as "nothing to report".
dto::BounceDto to_dto(library::bounces::Bounce bounce, const std::filesystem::path& volumes);
dto::BounceDto to_dto(library::bounces::Bounce bounce);
dto::BounceSuggestionDto suggestion_dto(library::bounce_match::store::SuggestionEntry entry);
// The open suggestion of the bounce's export session to offer after the user
// acted on the bounce; none when its session has none left.
std::expected<std::optional<dto::BounceSuggestionDto>, AppError> next_dto(library::Library& lib,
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

}  // namespace quorvelle_app_lib::commands::bounces

#pragma once
// What the bounce command files share: library results as command results,
// opening the library, and the two "no such" refusals.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>

#include "library/store/library.hpp"
#include "quorvelle_app_lib/dto/bounces.hpp"
#include "quorvelle_app_lib/error.hpp"
#include "table_util.hpp"

namespace quorvelle_app_lib::commands::bounces::detail {

using entry::lifted;

inline std::expected<library::Library, AppError> open(const std::filesystem::path& db) {
  return entry::open_library(db);
}

// The canonical path, or the path itself when it cannot be resolved.
inline std::filesystem::path canonical_or(const std::filesystem::path& p) {
  std::error_code ec;
  auto c = std::filesystem::canonical(p, ec);
  return ec ? p : c;
}

inline AppError no_project(std::int64_t id) { return AppError::invalid("no project with id " + std::to_string(id)); }
inline AppError no_bounce(std::int64_t id) { return AppError::invalid("no bounce with id " + std::to_string(id)); }

// The root of the project, when one is named.
std::expected<std::optional<std::string>, AppError> root_if_named(library::Library& lib,
                                                                  std::optional<std::int64_t> project_id);
// The reply to an answer or an unlink: the bounce as it is now, the
// suggestion to show next and the token that takes the action back.
std::expected<dto::BounceAnswerDto, AppError> answer_reply(library::Library& lib, std::int64_t bounce_id,
                                                           std::int64_t undo_token);

}  // namespace quorvelle_app_lib::commands::bounces::detail

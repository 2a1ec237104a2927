#pragma once
// The user's notes by kind and key, and a sample's note by its row id. Each
// body opens its own library on `db`; the kind is checked before that.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/dto/samples.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::commands::notes {

template <class T>
using Result = std::expected<T, AppError>;

Result<std::optional<dto::NoteDto>> note_get_core(const std::filesystem::path& db, const std::string& kind,
                                                  const std::string& key);
// Stores the body (a blank one deletes the note and answers none).
Result<std::optional<dto::NoteDto>> note_set_core(const std::filesystem::path& db, const std::string& kind,
                                                  const std::string& key, const std::string& body);
// The note keyed by the sample's identity.
Result<std::optional<dto::NoteDto>> sample_note_get_core(const std::filesystem::path& db, std::int64_t sample_id);
Result<std::optional<dto::NoteDto>> sample_note_set_core(const std::filesystem::path& db, std::int64_t sample_id,
                                                         const std::string& body);

std::vector<dispatch::Command> commands();

}  // namespace quorvelle_app_lib::commands::notes

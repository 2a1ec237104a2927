#pragma once
// The tag commands: the vocabulary of every tag with its counts, renaming and
// deleting the user's tags everywhere, and editing one sample's own tags. Each
// body opens its own library on `db`; the vocabulary edits answer the whole
// vocabulary, the per-sample edits the sample's tags.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/dto/samples.hpp"
#include "quorvelle_app_lib/error.hpp"

namespace quorvelle_app_lib::commands::tags {

template <class T>
using Result = std::expected<T, AppError>;
using Path = std::filesystem::path;

Result<std::vector<dto::TagVocabEntryDto>> tag_vocabulary_core(const Path& db);
Result<std::vector<dto::TagVocabEntryDto>> tag_rename_core(const Path& db, const std::string& from,
                                                           const std::string& to);
Result<std::vector<dto::TagVocabEntryDto>> tag_delete_core(const Path& db, const std::string& slug);
Result<std::vector<dto::SampleTagDto>> sample_tag_add_core(const Path& db, std::int64_t sample_id,
                                                           const std::string& tag);
Result<std::vector<dto::SampleTagDto>> sample_tag_remove_core(const Path& db, std::int64_t sample_id,
                                                              const std::string& tag);
Result<std::vector<dto::SampleTagDto>> sample_tag_set_core(const Path& db, std::int64_t sample_id,
                                                           const std::vector<std::string>& tags);

std::vector<dispatch::Command> commands();

}  // namespace quorvelle_app_lib::commands::tags

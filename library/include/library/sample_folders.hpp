#pragma once
// The index of audio files found in sample folders: what a removed samples
// root hands on or drops, and the samples only the folders know.

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "library/library.hpp"

namespace library::sample_folders {

// Inside the caller's transaction: hands the removed root's indexed files to
// the longest other samples root that holds them, drops the rest and deletes
// the samples nothing holds any more. Returns the number of samples deleted.
Result<std::int64_t> forget_folder(SQLite::Database& conn, std::string_view root);
// Deletes each listed sample that no sample use and no folder file refers to,
// then the marks of deleted samples. Returns the number of samples deleted.
Result<std::int64_t> delete_if_unheld(SQLite::Database& conn, std::span<const std::int64_t> sample_ids);
Result<std::int64_t> sweep_orphaned_sample_marks(SQLite::Database& conn);
// Distinct samples held by sample folders that no present project uses.
Result<std::int64_t> folder_only_count(SQLite::Database& conn);

}  // namespace library::sample_folders

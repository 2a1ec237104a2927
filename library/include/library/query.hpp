#pragma once
// Reading the library back: settings in `meta` and the shared project
// visibility condition.

#include <SQLiteCpp/Database.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "library/error.hpp"

namespace library {
class Library;
}

namespace library::query {

// The stored value of a `meta` key, as stored (untrimmed); none when absent.
std::expected<std::optional<std::string>, LibraryError> get_meta_conn(SQLite::Database& conn, std::string_view key);
std::expected<std::optional<std::string>, LibraryError> get_meta(Library& lib, std::string_view key);
// Inserts the key or replaces its value (an empty value is stored, not removed).
std::expected<void, LibraryError> set_meta(Library& lib, std::string_view key, std::string_view value);

// The switch `show_hidden_projects`: on only when stored exactly "on".
std::expected<bool, LibraryError> hidden_projects_shown(Library& lib);

// The condition that keeps projects the user hid out of lists, for the given
// alias of the projects table. `alias` must be a fixed SQL alias of the caller's
// own query, never outside input.
std::string hidden_project_exclusion(std::string_view alias);
// "1" when hidden projects are shown, otherwise hidden_project_exclusion(alias).
std::expected<std::string, LibraryError> project_listed(Library& lib, std::string_view alias);

}  // namespace library::query

#pragma once
// Reading the library back: settings in `meta` and the shared project
// visibility condition.

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/store/error.hpp"

namespace library {
class Library;
}

namespace library::query {

// Every key of `meta` that the main program uses. A missing row means the
// key's default; values are always text.
namespace keys {
inline constexpr std::string_view ableton_app = "ableton_app";
inline constexpr std::string_view scan_jobs = "scan_jobs";
inline constexpr std::string_view background_scan = "background_scan";
inline constexpr std::string_view scan_intensity = "scan_intensity";
inline constexpr std::string_view app_updates = "app_updates";
inline constexpr std::string_view bounce_watch = "bounce_watch";
inline constexpr std::string_view download_fetches = "download_fetches";
inline constexpr std::string_view download_ask_before_big = "download_ask_before_big";
inline constexpr std::string_view show_hidden_projects = "show_hidden_projects";
inline constexpr std::string_view folder_access_card = "folder_access_card";
inline constexpr std::string_view crate_dig_style = "crate_dig_style";
inline constexpr std::string_view crate_dig_quality = "crate_dig_quality";
inline constexpr std::string_view crate_dig_sounds = "crate_dig_sounds";
inline constexpr std::string_view crate_dig_favor_forgotten = "crate_dig_favor_forgotten";
inline constexpr std::string_view crate_dig_include_finished = "crate_dig_include_finished";
inline constexpr std::string_view curations_include_renders = "curations_include_renders";
inline constexpr std::string_view default_folders_off = "default_folders_off";
inline constexpr std::string_view clap_plugins = "clap_plugins";
inline constexpr std::string_view bounce_min_seconds = "bounce_min_seconds";
inline constexpr std::string_view bounce_match_offer = "bounce_match_offer";
inline constexpr std::string_view chain_install_root = "chain_install_root";
inline constexpr std::string_view chain_install_subfolder = "chain_install_subfolder";
inline constexpr std::string_view serum_copy_count = "serum_copy_count";
inline constexpr std::string_view serum_copy_by_tag = "serum_copy_by_tag";
inline constexpr std::string_view serum_copy_keep = "serum_copy_keep";
inline constexpr std::string_view collections_connect = "collections_connect";
inline constexpr std::string_view collections_install_to = "collections_install_to";
inline constexpr std::string_view collections_install_folder = "collections_install_folder";
inline constexpr std::string_view collections_on_install = "collections_on_install";
inline constexpr std::string_view collections_auto_update = "collections_auto_update";
inline constexpr std::string_view collections_downloads_folder = "collections_downloads_folder";
inline constexpr std::string_view collections_sort_by_category = "collections_sort_by_category";
inline constexpr std::string_view collections_reveal_after_download = "collections_reveal_after_download";
inline constexpr std::string_view collections_guide = "collections_guide";
inline constexpr std::string_view collections_folder_made = "collections_folder_made";
// Followed by the channel name ("production", "staging").
inline constexpr std::string_view catalogue_high_water_prefix = "catalogue_high_water_";
inline constexpr std::string_view app_updates_last_check = "app_updates_last_check";
inline constexpr std::string_view app_updates_found = "app_updates_found";
inline constexpr std::string_view app_updates_needs_macos = "app_updates_needs_macos";
inline constexpr std::string_view created_by_engine = "created_by_engine";
inline constexpr std::string_view adopted_from = "adopted_from";
inline constexpr std::string_view adoption_notice = "adoption_notice";
inline constexpr std::string_view playlists_root = "playlists_root";
inline constexpr std::string_view roots_refused = "roots_refused";
inline constexpr std::string_view scan_tail_inputs = "scan_tail_inputs";
inline constexpr std::string_view analysis_legacy_undecodable_reread = "analysis.legacy_undecodable_reread";
inline constexpr std::string_view preset_tagger_version = "preset_tagger_version";
// The audio classifier's table the stored labels were last all made with.
inline constexpr std::string_view classifier_table = "sample_labels.classifier_table";
// The reading of file names the stored labels were last all made with.
inline constexpr std::string_view name_reading = "sample_labels.name_reading";
inline constexpr std::string_view sorter_inputs = "sorter.inputs";
inline constexpr std::string_view sorter_reset_at = "sorter.reset_at";
inline constexpr std::string_view bounce_watch_seen_until = "bounce_watch_seen_until";
inline constexpr std::string_view bounce_match_last_run = "bounce_match_last_run";
inline constexpr std::string_view bounce_match_model = "bounce_match_model";
inline constexpr std::string_view bounce_match_undo = "bounce_match_undo";
inline constexpr std::string_view bounce_match_reset_at = "bounce_match_reset_at";
}  // namespace keys

// The stored value of a `meta` key, as stored (untrimmed); none when absent.
std::expected<std::optional<std::string>, LibraryError> get_meta_conn(SQLite::Database& conn, std::string_view key);
std::expected<std::optional<std::string>, LibraryError> get_meta(Library& lib, std::string_view key);
// Inserts the key or replaces its value (an empty value is stored, not removed).
std::expected<void, LibraryError> set_meta(Library& lib, std::string_view key, std::string_view value);
// The same on a bare connection (the Curations work on one).
std::expected<void, LibraryError> set_meta_conn(SQLite::Database& conn, std::string_view key, std::string_view value);

// ---- Value forms. Readers never fail on a stored value of the wrong form:
// they give the key's default instead.

// Whole numbers: ASCII digits with an optional leading "+" ("-" too for the
// signed form); no blanks; none on overflow.
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);
std::optional<std::int64_t> parse_i64(std::string_view text);
// A switch's value: default on reads off only for exactly "off"; default off
// reads on only for exactly "on". Absent gives the default.
bool switch_value(const std::optional<std::string>& stored, bool default_on);
// A word from `words` compared exactly, else `fallback`.
std::string_view word_value(const std::optional<std::string>& stored, std::initializer_list<std::string_view> words,
                            std::string_view fallback);
// A path or folder name: none when absent, empty or only white space.
std::optional<std::string> path_value(const std::optional<std::string>& stored);
// A JSON array of strings; anything else (or absence) gives an empty list.
std::vector<std::string> string_list_value(const std::optional<std::string>& stored);

std::expected<bool, LibraryError> switch_on(Library& lib, std::string_view key, bool default_on);
std::expected<std::string, LibraryError> word(Library& lib, std::string_view key,
                                              std::initializer_list<std::string_view> words, std::string_view fallback);
std::expected<std::optional<std::uint32_t>, LibraryError> whole_u32(Library& lib, std::string_view key);
std::expected<std::optional<std::int64_t>, LibraryError> whole_i64(Library& lib, std::string_view key);
// A Unix time: signed decimal seconds, white space around it ignored.
std::expected<std::optional<std::int64_t>, LibraryError> unix_time(Library& lib, std::string_view key);
std::expected<std::optional<std::string>, LibraryError> path(Library& lib, std::string_view key);
std::expected<std::vector<std::string>, LibraryError> string_list(Library& lib, std::string_view key);

// The switch `show_hidden_projects`: on only when stored exactly "on".
std::expected<bool, LibraryError> hidden_projects_shown(Library& lib);

// The condition that keeps projects the user hid out of lists, for the given
// alias of the projects table. `alias` must be a fixed SQL alias of the caller's
// own query, never outside input.
std::string hidden_project_exclusion(std::string_view alias);
// "1" when hidden projects are shown, otherwise hidden_project_exclusion(alias).
std::expected<std::string, LibraryError> project_listed(Library& lib, std::string_view alias);

}  // namespace library::query

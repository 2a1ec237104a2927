#pragma once
// The "quorvelle-catalogue" scheme: cached catalogue pictures and audio
// previews, by the content-hash name the catalogue client gave them. Nothing
// is ever downloaded here: a file not in the cache is a 404.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/regular_file.hpp"
#include "quorvelle_app_lib/http.hpp"

namespace quorvelle_app_lib::shell {
class Shell;
}

namespace quorvelle_app_lib::catalogue_scheme {

inline constexpr std::uint64_t kMaxPicture = 2'097'152;

http::Response serve(const shell::Shell* shell, const http::Request& request);
// The application's cache folder (or the temporary folder and the identifier), then "catalogue".
std::filesystem::path cache_dir(const shell::Shell* shell);
http::Response serve_from(const std::filesystem::path& folder, std::string_view name, const std::optional<std::string>& range,
                          std::string_view method, const std::string& origin);
bool is_cache_name(std::string_view name);
// Where the cached preview sound of that name (".m4a" or ".wav") lies, by
// the name alone; then that file opened, when it is there (a file of its
// own, not a link).
std::optional<std::filesystem::path> preview_path(const std::filesystem::path& folder, std::string_view name);
std::optional<platform::fs::RegularFile> open_preview(const std::filesystem::path& file);
http::Response status(int code);

}  // namespace quorvelle_app_lib::catalogue_scheme

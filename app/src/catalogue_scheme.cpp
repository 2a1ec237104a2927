/*
 * Serves cached pictures and sounds by file name. serve takes the name from the request and
 * serve_from checks its form before building a path, then leaves sounds to the audio responder and
 * reads pictures itself. preview_path and open_preview reach the sounds among the same files
 * without a request.
 */
#include "quorvelle_app_lib/catalogue_scheme.hpp"

#include "platform/fs.hpp"
#include "platform/regular_file.hpp"
#include "quorvelle_app_lib/audio.hpp"
#include "quorvelle_app_lib/shell.hpp"

namespace quorvelle_app_lib::catalogue_scheme {
namespace fs = std::filesystem;

http::Response status(int code) { return {code, {}, {}, {}}; }

// Accepts 64 lower-case hex digits, a dot and a three-letter extension, 64 + 1 + 3 = 68
// characters. No slash or second dot can pass, so a checked name cannot lead out of the folder it
// is joined to.
bool is_cache_name(std::string_view name) {
  const auto dot = name.find('.');
  if (dot != 64 || name.size() != 68) return false;
  for (std::size_t i = 0; i < 64; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  const std::string_view ext = name.substr(65);
  return ext == "png" || ext == "jpg" || ext == "m4a" || ext == "wav";
}

fs::path cache_dir(const shell::Shell* shell) { return shell::cache_folder(shell, "catalogue"); }

// Only builds the path; whether the file exists is not looked at.
std::optional<fs::path> preview_path(const fs::path& folder, std::string_view name) {
  if (!is_cache_name(name)) return std::nullopt;
  const std::string_view ext = name.substr(65);
  if (ext != "m4a" && ext != "wav") return std::nullopt;
  return folder / "media" / std::string(name);
}

std::optional<platform::fs::RegularFile> open_preview(const fs::path& file) {
  // lstat does not follow links, so a link is refused even if it points to a regular file.
  const auto m = platform::fs::lstat(file);
  if (!m || !m->is_file()) return std::nullopt;
  auto f = platform::fs::RegularFile::open(file);
  if (!f) return std::nullopt;
  return std::move(*f);
}

http::Response serve_from(const fs::path& folder, std::string_view name, const std::optional<std::string>& range,
                          std::string_view method, const std::string& origin) {
  if (!is_cache_name(name)) return status(400);
  const fs::path file = folder / "media" / std::string(name);
  const std::string_view ext = name.substr(65);
  // Sounds take the range and origin along, while pictures are sent whole.
  if (ext == "m4a" || ext == "wav") return audio::build_response(file, range, method, origin);
  const auto m = platform::fs::lstat(file);
  if (!m || !m->is_file() || m->size > kMaxPicture) return status(404);
  http::Response r;
  r.headers = {{"content-type", ext == "png" ? "image/png" : "image/jpeg"},
               {"content-length", std::to_string(m->size)},
               {"cache-control", "max-age=31536000, immutable"}};
  // HEAD gets the same headers, length included, without the file being read.
  if (method == "HEAD") return r;
  // The limit is given again because the file may have changed since lstat.
  auto bytes = platform::fs::read_regular_whole(file, kMaxPicture);
  if (!bytes) return status(404);
  r.body = std::move(*bytes);
  return r;
}

http::Response serve(const shell::Shell* shell, const http::Request& request) {
  std::string name = http::path_of(request.uri);
  // Takes off one slash only; with a second one the name fails the check and gets 400.
  if (!name.empty() && name.front() == '/') name.erase(0, 1);
  return serve_from(cache_dir(shell), name, http::usable_header(request, "range"), request.method, audio::origin_for(shell));
}

}  // namespace quorvelle_app_lib::catalogue_scheme

#pragma once
// The "quorvelle-audio" scheme: a sample id, or "b/" and a bounce id, answered
// with the file's bytes (whole, one range, or headers only) or a bare status.
// Cloud placeholders are recognised before anything is opened, so playing a
// sample never starts a download. Only audio is served: a file whose header
// is not audio, and a private place (a system tree, a hidden folder of the
// home, reached by its text or through links), get 404.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/fs.hpp"
#include "platform/regular_file.hpp"
#include "quorvelle_app_lib/http.hpp"

namespace library {
class Library;
}
namespace quorvelle_app_lib::state {
class AppState;
}
namespace quorvelle_app_lib::shell {
class Shell;
}

namespace quorvelle_app_lib::audio {

inline constexpr std::uint64_t kMaxRange = 1'048'576;
// The WAV copies made for pages that cannot play a file's own format: at most
// this long, and the folder that keeps them at most this large.
inline constexpr double kWavCapSeconds = 1800;
inline constexpr std::uint64_t kWavFolderBudget = 1ull << 30;

enum class PathClass { Ready, Missing, CloudOnly, CloudLegacy, Empty, NoAccess };

struct RangeOutcome {
  enum class Kind { None, Range, Unsatisfiable };
  Kind kind = Kind::None;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool operator==(const RangeOutcome&) const = default;
};

// Files never opened for an answer, by their device and inode.
using Refused = std::function<bool(const platform::fs::Metadata&)>;

// The library's own database and its companion files ("-wal", "-shm",
// "-journal"), as they stand when asked: a listed path may reach one through
// a link, and a descriptor of a SQLite file opened and closed again drops
// every POSIX lock the process holds on it.
Refused library_files(const std::filesystem::path& db);

// How an answer hands a file over.
struct Delivery {
  enum class Form {
    Stored,     // the file's own bytes
    WavCopy,    // the program's WAV copy, for a page that could not play the file's own format
    ForPlayer,  // what WebKitGTK's media player reads safely (`serve_for_player`)
  };
  Form form = Form::Stored;
  std::filesystem::path copies;  // the WAV copies' folder, for WavCopy and ForPlayer
};

// `for_player`: the request comes from the window's own media player, which
// is handed each file in the form it reads safely (the query's "as=wav"
// still asks for the WAV copy).
http::Response serve(const state::AppState& state, const shell::Shell* shell, const http::Request& request,
                     bool for_player = false);
// The page's origin, allowed to read the answers: "scheme://host[:port]", or "null".
std::string origin_for(const shell::Shell* shell);
std::string origin_of_url(std::string_view url);
std::string percent_decode(std::string_view text);
http::Response serve_key(const std::filesystem::path& db, std::string_view key, const std::optional<std::string>& range,
                         std::string_view method, const std::string& origin, const Delivery& delivery = {});
http::Response serve_bounce(const std::filesystem::path& db, std::int64_t id, const std::optional<std::string>& range,
                            std::string_view method, const std::string& origin, const Delivery& delivery = {});
http::Response serve_sample(const std::filesystem::path& db, std::int64_t id, const std::optional<std::string>& range,
                            std::string_view method, const std::string& origin, const Delivery& delivery = {});
// The file's answer; 404 for a file that is not audio by its header, which
// is read from the same open file as the bytes served. A whole file is
// answered as it is read (`http::Response::file_body`), whatever its size; a
// range (at most `kMaxRange` bytes) is read into the answer.
http::Response build_response(const std::filesystem::path& file, const std::optional<std::string>& range,
                              std::string_view method, const std::string& origin, const Refused& refused = {});
// A page that cannot play a file's own format asks for its WAV copy with the
// query parameter "as=wav".
bool wants_wav(std::string_view uri);
// The WAV copy of `file`, decoded once into `folder` under a name made from the
// file's path, size and change time, then answered (ranges and all) like any
// file; 415 when the file cannot be decoded. The folder is kept within
// `kWavFolderBudget`, the least recently used copies going first.
http::Response serve_wav_copy(const std::filesystem::path& file, const std::filesystem::path& folder,
                              const std::optional<std::string>& range, std::string_view method, const std::string& origin,
                              const Refused& refused = {});
// A file as WebKitGTK's media player reads it safely. A WAV or AIFF of
// integer samples (a WAV of floats too) goes in its plain form: only the
// chunks a player needs, then the file's own sound bytes, streamed from where
// they lie (WebKitGTK's page process dies on some of the chunks sample-pack
// tools write; an AIFC of little-endian samples, on which it hangs, goes as
// the WAV it amounts to). Any other WAV or AIFF goes as its WAV copy, and one that the
// program cannot decode either is a sound no player here reads: 415, which
// the player takes for an error, where it would otherwise wait without end.
// Every other format goes as it is stored.
http::Response serve_for_player(const std::filesystem::path& file, const std::filesystem::path& copies,
                                const std::optional<std::string>& range, std::string_view method, const std::string& origin,
                                const Refused& refused = {});
// The program's own player finds a key's sound in two steps, checked as its
// answer would be. Where the library lists it, from the database alone (a
// key the library lists, under an audio name, not in a private place by its
// text): nothing on the sound's drive is touched, so the drive is known
// first. Then the file itself, opened (a private place not reached through
// links either, a file that is there, not a placeholder nor empty, not one
// of `refused`, and audio by its header); none otherwise.
std::optional<std::filesystem::path> listed_sound(library::Library& lib, std::string_view key);
std::optional<platform::fs::RegularFile> open_playable(const std::filesystem::path& path, const Refused& refused);
RangeOutcome parse_range(const std::optional<std::string>& header, std::uint64_t size);
const char* mime_for_extension(std::string_view extension);
std::expected<PathClass, std::error_code> classify_path(const std::filesystem::path& path);
// The same for a command that answers the page: looked at on the lane of the
// file's drive (one thread a drive) and waited for at most `bound`, so a
// drive that does not answer holds one thread, however often the page asks,
// and the answer is std::errc::timed_out, at once once that drive is known
// not to answer.
inline constexpr std::chrono::milliseconds kClassifyBound{2000};
std::expected<PathClass, std::error_code> classify_path_within(const std::filesystem::path& path,
                                                               std::chrono::milliseconds bound = kClassifyBound);
http::Response open_failure(const std::error_code& e);
http::Response empty_status(int status);

}  // namespace quorvelle_app_lib::audio

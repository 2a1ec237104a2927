#include "quorvelle_app_lib/audio.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <mutex>
#include <tuple>
#include <vector>

#include "als_core/cloud.hpp"
#include "als_core/volumes.hpp"
#include "common/text.hpp"
#include "platform/fs.hpp"
#include "platform/mounts.hpp"
#include "platform/regular_file.hpp"
#include "platform/system_roots.hpp"
#include "quorvelle_app_lib/commands/bounces.hpp"
#include "quorvelle_app_lib/commands/preview.hpp"
#include "quorvelle_app_lib/drive_lanes.hpp"
#include "quorvelle_app_lib/shell.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "sample_analysis/decode.hpp"
#include "sample_analysis/plain_form.hpp"
#include "sample_analysis/probe.hpp"

namespace quorvelle_app_lib::audio {
namespace fs = std::filesystem;

http::Response empty_status(int status) { return {status, {}, {}, {}}; }

http::Response open_failure(const std::error_code& e) {
  return empty_status(e == std::errc::permission_denied || e == std::errc::operation_not_permitted ? 403 : 500);
}

const char* mime_for_extension(std::string_view ext) {
  std::string e(ext);
  for (auto& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (e == "wav" || e == "wave" || e == "bwf") return "audio/wav";
  if (e == "aif" || e == "aiff" || e == "aifc") return "audio/aiff";
  if (e == "mp3") return "audio/mpeg";
  if (e == "m4a" || e == "m4b" || e == "mp4") return "audio/mp4";
  if (e == "aac" || e == "adts") return "audio/aac";
  if (e == "flac") return "audio/flac";
  if (e == "ogg" || e == "oga" || e == "opus") return "audio/ogg";
  if (e == "caf") return "audio/x-caf";
  return "application/octet-stream";
}

namespace {

std::string extension_text(const fs::path& p) {
  std::string e = p.extension().native();
  if (!e.empty()) e.erase(0, 1);
  if (!common::text::is_valid_utf8(e)) return {};
  return e;
}

// A decimal of the range header: one leading "+" allowed, nothing else.
std::optional<std::uint64_t> range_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (const char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A 64-bit signed id: one leading sign, digits, nothing else.
std::optional<std::int64_t> parse_id(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string_view digits = s;
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (const char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t v = 0;
  std::string text;
  if (negative) text += '-';
  text.append(digits);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string_view trim_ascii(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

RangeOutcome parse_range(const std::optional<std::string>& header, std::uint64_t size) {
  using K = RangeOutcome::Kind;
  if (!header || header->empty()) return {};
  const RangeOutcome bad{K::Unsatisfiable, 0, 0};
  std::string_view v = *header;
  if (!v.starts_with("bytes=")) return bad;
  v.remove_prefix(6);
  v = trim_ascii(v.substr(0, v.find(',')));
  const auto dash = v.find('-');
  if (dash == std::string_view::npos) return bad;
  const std::string_view start = v.substr(0, dash), end = v.substr(dash + 1);
  std::uint64_t first = 0, limit = 0;
  if (!start.empty()) {
    const auto s = range_number(start);
    if (!s || *s >= size) return bad;
    first = *s;
    limit = size - 1;
    if (!end.empty()) {
      const auto e = range_number(end);
      if (!e || *e < first) return bad;
      limit = std::min(*e, size - 1);
    }
  } else {
    const auto n = range_number(end);
    if (!n || *n == 0 || size == 0) return bad;
    first = *n > size ? 0 : size - *n;
    limit = size - 1;
  }
  const std::uint64_t cap = first > std::numeric_limits<std::uint64_t>::max() - (kMaxRange - 1)
                                ? std::numeric_limits<std::uint64_t>::max()
                                : first + (kMaxRange - 1);
  return {K::Range, first, std::min(limit, cap)};
}

std::expected<PathClass, std::error_code> classify_path(const fs::path& path) {
  const auto m = platform::fs::stat(path);
  if (!m) {
    if (als_core::volumes::is_not_there(m.error())) return PathClass::Missing;
    if (m.error() == std::errc::permission_denied) return PathClass::NoAccess;
    return std::unexpected(m.error());
  }
  if (!m->is_file()) return PathClass::Missing;
  switch (als_core::cloud::placeholder_kind(path, *m)) {
    case als_core::cloud::PlaceholderKind::Dataless: return PathClass::CloudOnly;
    case als_core::cloud::PlaceholderKind::DropboxLegacy: return PathClass::CloudLegacy;
    default: break;
  }
  if (m->size == 0) return PathClass::Empty;
  // Whether it may be read, asked without opening it: a listed path may reach
  // the library's own database through a link, and a descriptor of it opened
  // and closed again would drop the process's locks on it.
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
    const std::error_code e(errno, std::generic_category());
    if (e == std::errc::permission_denied) return PathClass::NoAccess;
    return std::unexpected(e);
  }
  return PathClass::Ready;
}

std::expected<PathClass, std::error_code> classify_path_within(const fs::path& path, std::chrono::milliseconds bound) {
  // Never destroyed: a lane's thread may still be inside a drive's request
  // when the program ends.
  static auto* const lanes = new drive_lanes::Lanes("quorvelle-glance");
  auto answer = std::make_shared<std::expected<PathClass, std::error_code>>(
      std::unexpected(std::make_error_code(std::errc::timed_out)));
  if (!lanes->run_within(platform::mounts::drive_of(path), [answer, path] { *answer = classify_path(path); }, bound))
    return std::unexpected(std::make_error_code(std::errc::timed_out));
  return *answer;
}

Refused library_files(const fs::path& db) {
  return [db](const platform::fs::Metadata& m) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      const auto own = platform::fs::stat(fs::path(db.native() + suffix));
      if (own && own->dev == m.dev && own->ino == m.ino) return true;
    }
    return false;
  };
}

namespace {
// The file's metadata when it can be answered from; otherwise the status that
// says why not. A placeholder is never opened, so nothing starts a download.
std::expected<platform::fs::Metadata, http::Response> answerable(const fs::path& file) {
  const auto m = platform::fs::stat(file);
  if (!m) {
    if (als_core::volumes::is_not_there(m.error())) return std::unexpected(empty_status(404));
    if (m.error() == std::errc::permission_denied) return std::unexpected(empty_status(403));
    return std::unexpected(empty_status(500));
  }
  if (!m->is_file()) return std::unexpected(empty_status(404));
  if (als_core::cloud::placeholder_kind(file, *m) != als_core::cloud::PlaceholderKind::NotPlaceholder || m->size == 0)
    return std::unexpected(empty_status(409));
  return *m;
}
}  // namespace

namespace {

// The answer of `length` bytes of the open file from `offset`, after `lead`
// (the bytes of a header made for the answer): whole, one range, or the
// headers alone.
http::Response answer(platform::fs::RegularFile file, std::string lead, std::uint64_t offset, std::uint64_t length,
                      const std::optional<std::string>& range, std::string_view method, const std::string& origin,
                      std::string_view type) {
  http::Response r;
  r.headers = {{"accept-ranges", "bytes"},
               {"cache-control", "no-store"},
               {"access-control-allow-origin", origin},
               {"content-type", std::string(type)}};
  const std::uint64_t size = lead.size() + length;
  if (method == "HEAD") {
    r.headers.emplace_back("content-length", std::to_string(size));
    return r;
  }
  const auto outcome = parse_range(range, size);
  if (outcome.kind == RangeOutcome::Kind::Unsatisfiable) {
    r.status = 416;
    r.headers.emplace_back("content-range", "bytes */" + std::to_string(size));
    return r;
  }
  if (outcome.kind == RangeOutcome::Kind::None) {
    // A whole file goes out as it is read, whatever its size: held whole,
    // each of many requests would keep its file in memory until it was
    // sent, and cutting a large one at a cap would hand a download or a
    // player a short file labelled whole.
    r.headers.emplace_back("content-length", std::to_string(size));
    r.file_body = http::FilePart{std::make_shared<const platform::fs::RegularFile>(std::move(file)), offset, length,
                                 std::move(lead)};
    return r;
  }
  // A range is at most a mebibyte: it is read here, so a short file is a 500
  // rather than a cut answer.
  const std::uint64_t count = outcome.last - outcome.first + 1;
  std::string bytes;
  if (outcome.first < lead.size()) bytes = lead.substr(outcome.first, count);
  if (bytes.size() < count) {
    const std::uint64_t from = offset + (outcome.first + bytes.size() - lead.size());
    const auto rest = file.read_at(from, static_cast<std::size_t>(count - bytes.size()));
    if (!rest) return empty_status(500);
    bytes += *rest;
  }
  if (bytes.size() != count) return empty_status(500);
  r.status = 206;
  r.headers.emplace_back("content-range", "bytes " + std::to_string(outcome.first) + "-" + std::to_string(outcome.last) +
                                              "/" + std::to_string(size));
  r.headers.emplace_back("content-length", std::to_string(count));
  r.body = std::move(bytes);
  return r;
}

// The open file, when it may be answered from and is audio by the header of
// the very file whose bytes are then served (a name ending in ".wav" says
// nothing of what it holds); otherwise the status that says why not.
std::expected<platform::fs::RegularFile, http::Response> open_audio(const fs::path& file, const Refused& refused) {
  const auto m = answerable(file);
  if (!m) return std::unexpected(m.error());
  auto f = platform::fs::RegularFile::open_unless(file, refused);
  if (!f && f.error() == std::errc::operation_not_permitted) return std::unexpected(empty_status(404));
  if (!f) return std::unexpected(open_failure(f.error()));
  if (!sample_analysis::probe::is_audio(*f, file)) return std::unexpected(empty_status(404));
  return std::move(*f);
}

}  // namespace

http::Response build_response(const fs::path& file, const std::optional<std::string>& range, std::string_view method,
                              const std::string& origin, const Refused& refused) {
  auto f = open_audio(file, refused);
  if (!f) return f.error();
  const std::uint64_t size = f->metadata().size;
  return answer(std::move(*f), {}, 0, size, range, method, origin, mime_for_extension(extension_text(file)));
}

namespace {

// Copies are made one at a time: a page asks for several ranges of one copy
// at once, and each must find it made rather than decode it again.
std::mutex& copy_lock() {
  static std::mutex m;
  return m;
}

std::string copy_name(const fs::path& file, const platform::fs::Metadata& m) {
  const std::string key = fmt::format("{}\n{}\n{}.{}", file.native(), m.size, m.mtime_s, m.mtime_ns);
  unsigned char hash[crypto_generichash_BYTES];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(key.data()), key.size(), nullptr, 0);
  char hex[2 * crypto_generichash_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return std::string(hex) + ".wav";
}

// Removes the least recently used copies (by change time, which a use
// refreshes) until the folder fits its budget; `keep` always stays.
void prune_copies(const fs::path& folder, const fs::path& keep) {
  struct Entry {
    fs::path path;
    std::uint64_t size;
    std::int64_t s, ns;
  };
  std::vector<Entry> entries;
  std::uint64_t total = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto m = platform::fs::lstat(it->path());
    if (!m || !m->is_file() || it->path().extension() != ".wav") continue;
    total += m->size;
    if (it->path() != keep) entries.push_back({it->path(), m->size, m->mtime_s, m->mtime_ns});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return std::tie(a.s, a.ns) < std::tie(b.s, b.ns); });
  for (const auto& e : entries) {
    if (total <= kWavFolderBudget) break;
    if (fs::remove(e.path, ec)) total -= e.size;
  }
}

// The status a listed file is refused with before it is opened: none for an
// audio name outside the private places.
std::optional<int> refused_listing(const std::expected<std::optional<fs::path>, AppError>& path) {
  if (!path) return 500;
  if (!*path) return 404;
  if (std::string_view(mime_for_extension(extension_text(**path))) == "application/octet-stream") return 404;
  // A library scanned before such places were refused may still list one,
  // by its text or through a link; it is never opened.
  if (platform::system_roots::private_place_reached(**path, platform::system_roots::home_dir())) return 404;
  return std::nullopt;
}

http::Response serve_found(const fs::path& db, const std::expected<std::optional<fs::path>, AppError>& path,
                           const std::optional<std::string>& range, std::string_view method, const std::string& origin,
                           const Delivery& delivery) {
  if (const auto refused = refused_listing(path)) return empty_status(*refused);
  const auto own = library_files(db);
  switch (delivery.form) {
    case Delivery::Form::WavCopy: return serve_wav_copy(**path, delivery.copies, range, method, origin, own);
    case Delivery::Form::ForPlayer: return serve_for_player(**path, delivery.copies, range, method, origin, own);
    case Delivery::Form::Stored: break;
  }
  return build_response(**path, range, method, origin, own);
}

}  // namespace

bool wants_wav(std::string_view uri) {
  const auto q = uri.find('?');
  if (q == std::string_view::npos) return false;
  std::string_view query = uri.substr(q + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const auto amp = query.find('&');
    if (query.substr(0, amp) == "as=wav") return true;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return false;
}

http::Response serve_wav_copy(const fs::path& file, const fs::path& folder, const std::optional<std::string>& range,
                              std::string_view method, const std::string& origin, const Refused& refused) {
  const auto m = answerable(file);
  if (!m) return m.error();
  // Nothing that is not audio by its header goes to the decoder, and nothing
  // refused is opened to find out.
  if (auto f = open_audio(file, refused); !f) return f.error();
  // The copy is named by a hash, and in the window nothing else may have set
  // the hashing library up yet.
  if (sodium_init() < 0) return empty_status(500);
  const fs::path copy = folder / copy_name(file, *m);
  std::error_code ec;
  if (!fs::is_regular_file(copy, ec)) {
    std::lock_guard lock(copy_lock());
    if (!fs::is_regular_file(copy, ec)) {
      fs::create_directories(folder, ec);
      const fs::path part = folder / (copy.stem().native() + ".part");
      auto made = sample_analysis::decode::render_wav(file, part, kWavCapSeconds);
      if (!made) {
        fs::remove(part, ec);
        return empty_status(made.error().kind == sample_analysis::decode::DecodeError::Kind::Write ? 500 : 415);
      }
      fs::rename(part, copy, ec);
      if (ec) {
        fs::remove(part, ec);
        return empty_status(500);
      }
      prune_copies(folder, copy);
    }
  }
  // A use marks the copy as recent, so pruning takes the copies not played lately.
  fs::last_write_time(copy, fs::file_time_type::clock::now(), ec);
  return build_response(copy, range, method, origin);
}

http::Response serve_for_player(const fs::path& file, const fs::path& copies, const std::optional<std::string>& range,
                                std::string_view method, const std::string& origin, const Refused& refused) {
  auto f = open_audio(file, refused);
  if (!f) return f.error();
  const std::string_view type = mime_for_extension(extension_text(file));
  if (type != "audio/wav" && type != "audio/aiff") {
    const std::uint64_t size = f->metadata().size;
    return answer(std::move(*f), {}, 0, size, range, method, origin, type);
  }
  namespace plain = sample_analysis::plain;
  auto form = plain::plain_form(*f);
  // WebKitGTK's player reads no AIFF of floats; and a WAV of 64-bit floats
  // it never finishes loading (a short one never has enough data, so its end
  // is left to chance), while it reads the same sound as 16-bit samples whole.
  if (form && (form->coding == plain::Coding::Pcm ||
               (form->coding == plain::Coding::Float && form->container == plain::Container::Wav && form->bits <= 32)))
    return answer(std::move(*f), std::move(form->head), form->sound_offset, form->sound_length, range, method, origin,
                  form->container == plain::Container::Wav ? "audio/wav" : "audio/aiff");
  return serve_wav_copy(file, copies, range, method, origin, refused);
}

http::Response serve_bounce(const fs::path& db, std::int64_t id, const std::optional<std::string>& range,
                            std::string_view method, const std::string& origin, const Delivery& delivery) {
  return serve_found(db, commands::bounces::bounce_path_core(db, id), range, method, origin, delivery);
}

http::Response serve_sample(const fs::path& db, std::int64_t id, const std::optional<std::string>& range,
                            std::string_view method, const std::string& origin, const Delivery& delivery) {
  return serve_found(db, commands::preview::sample_path_core(db, id), range, method, origin, delivery);
}

std::optional<fs::path> listed_sound(library::Library& lib, std::string_view key) {
  std::expected<std::optional<fs::path>, AppError> path = std::optional<fs::path>();
  if (key.size() > 1 && key.starts_with("b/")) {
    if (const auto id = parse_id(key.substr(2))) path = commands::bounces::bounce_path_core(lib, *id);
  } else if (const auto id = parse_id(key)) {
    path = commands::preview::sample_path_core(lib, *id);
  }
  if (!path || !*path) return std::nullopt;
  const auto& p = **path;
  if (std::string_view(mime_for_extension(extension_text(p))) == "application/octet-stream") return std::nullopt;
  if (p.is_absolute() && platform::system_roots::private_place(p.native(), platform::system_roots::home_dir())) return std::nullopt;
  return p;
}

std::optional<platform::fs::RegularFile> open_playable(const fs::path& path, const Refused& refused) {
  if (platform::system_roots::private_place_reached(path, platform::system_roots::home_dir())) return std::nullopt;
  auto f = open_audio(path, refused);
  if (!f) return std::nullopt;
  return std::move(*f);
}

http::Response serve_key(const fs::path& db, std::string_view key, const std::optional<std::string>& range,
                         std::string_view method, const std::string& origin, const Delivery& delivery) {
  if (key.size() > 1 && key.starts_with("b/")) {
    if (const auto id = parse_id(key.substr(2))) return serve_bounce(db, *id, range, method, origin, delivery);
  }
  if (const auto id = parse_id(key)) return serve_sample(db, *id, range, method, origin, delivery);
  return empty_status(400);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return common::text::lossy_utf8(out);
}

std::string origin_of_url(std::string_view url) {
  CURLU* h = curl_url();
  if (!h) return "null";
  std::string out = "null";
  const std::string u(url);
  if (curl_url_set(h, CURLUPART_URL, u.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(h, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(h, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host && std::string_view(scheme) != "data") {
      out = std::string(scheme) + "://" + host;
      // CURLUPART_PORT without a default flag answers only an explicit port;
      // a scheme's own default port is never written.
      if (curl_url_get(h, CURLUPART_PORT, &port, 0) == CURLUE_OK && port) {
        const std::string_view s(scheme), p(port);
        const bool is_default = (s == "http" && p == "80") || (s == "https" && p == "443");
        if (!is_default) {
          out += ':';
          out.append(p);
        }
      }
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(h);
  return out;
}

std::string origin_for(const shell::Shell* shell) {
  if (!shell) return "null";
  const auto url = shell->main_url();
  if (!url) return "null";
  return origin_of_url(*url);
}

http::Response serve(const state::AppState& state, const shell::Shell* shell, const http::Request& request,
                     bool for_player) {
  const std::string origin = origin_for(shell);
  std::string path = http::path_of(request.uri);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  const std::string key = percent_decode(path);
  const fs::path db = state.db_path;
  Delivery delivery;
  if (wants_wav(request.uri)) delivery.form = Delivery::Form::WavCopy;
  else if (for_player) delivery.form = Delivery::Form::ForPlayer;
  if (delivery.form != Delivery::Form::Stored) delivery.copies = shell::cache_folder(shell, "previews");
  return serve_key(db, key, http::usable_header(request, "range"), request.method, origin, delivery);
}

}  // namespace quorvelle_app_lib::audio

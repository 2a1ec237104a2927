#include "quorvelle_app_lib/updater.hpp"

#include <curl/curl.h>
#include <sodium.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "catalogue/config.hpp"
#include "catalogue/minisign.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "quorvelle_app_lib/install_folder.hpp"

namespace quorvelle_app_lib::updater {
namespace {

using Kind = UpdateError::Kind;

UpdateError err(Kind kind, std::string text) { return UpdateError{kind, std::move(text), false}; }

// The manifest is small; anything this big is not one.
constexpr std::size_t kManifestCap = 1 << 20;

// The room a body without an announced length starts with, and how much
// larger each step of it is than the one before.
constexpr std::uint64_t kFirstRoom = 4 << 20;
constexpr std::uint64_t kRoomGrowth = 8;

std::optional<std::string> from_base64(std::string_view text) {
  if (sodium_init() < 0) return std::nullopt;
  const std::string trimmed = common::text::trim(text);
  std::string out(trimmed.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), trimmed.data(), trimmed.size(),
                        "\r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

// The build's key: the base64 text of a minisign public-key file, whose
// second line is the key itself; the bare key line is taken too.
std::expected<catalogue::config::TrustedKey, UpdateError> public_key(std::string_view setting) {
  const auto bad = err(Kind::Signature, "the update public key is not a minisign public key");
  if (const auto file = from_base64(setting)) {
    std::istringstream lines(*file);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.starts_with("untrusted comment:") || common::text::trim(line).empty()) continue;
      if (auto k = catalogue::config::parse_public_key(line)) return *k;
      return std::unexpected(bad);
    }
  }
  if (auto k = catalogue::config::parse_public_key(setting)) return *k;
  return std::unexpected(bad);
}

bool https_or_admitted(const std::string& url, const ClientOptions& o) {
  return url.starts_with("https://") || (o.admit_loopback_http && catalogue::config::is_loopback(url));
}

// Room for `more` bytes after the body's. With a length announced it is
// taken once and whole. Without one it starts at a few MiB, so a small
// package takes no more address space than that, and grows eightfold a step
// up to the bound. A move to more room holds the bytes so far twice while
// they are copied, so a step is only taken while the new room is at most half
// the bound; past that the room goes straight to the bound, and the peak
// stays the bound. Eightfold steps are few: the rooms left behind, which an
// allocator may keep a while, come to a seventh of the last at most. A
// string reserves exactly what it is asked for only while it has no room of
// its own, so the bytes move into a new one.
void make_room(std::string& body, std::size_t more, std::optional<std::uint64_t> length, std::uint64_t cap) {
  const std::size_t need = body.size() + more;
  if (need <= body.capacity()) return;
  std::uint64_t room = cap;
  if (length && need <= *length) {
    room = *length;
  } else {
    const std::uint64_t step = std::max<std::uint64_t>({kFirstRoom, need, kRoomGrowth * std::uint64_t{body.capacity()}});
    if (step <= cap / 2) room = step;
  }
  std::string bigger;
  bigger.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(room, need)));
  bigger.append(body);
  body.swap(bigger);
}

// Reads a whole body through the transport, refusing a non-success status,
// and stopping the transfer once the body would be larger than `cap`.
std::expected<std::string, UpdateError> fetch(Transport& t, const std::string& url, const ClientOptions& o,
                                              std::uint64_t cap, const std::string& too_large,
                                              const std::string& no_memory, const PieceFn& also) {
  std::string body;
  bool over = false, no_room = false;
  auto status = t.get(url, o, [&](std::string_view piece, std::optional<std::uint64_t> length) {
    if ((length && *length > cap) || piece.size() > cap - body.size()) {
      over = true;
      return false;
    }
    // Room the system will not give ends the download like any other
    // failure: nothing may be thrown back through the client's own frames.
    try {
      make_room(body, piece.size(), length, cap);
    } catch (const std::bad_alloc&) {
      no_room = true;
    } catch (const std::length_error&) {
      no_room = true;
    }
    if (no_room) return false;
    body.append(piece);
    return !also || also(piece, length);
  });
  if (over) return std::unexpected(err(Kind::Other, too_large));
  if (no_room) return std::unexpected(err(Kind::Other, no_memory));
  if (!status) return std::unexpected(status.error());
  if (*status < 200 || *status > 299)
    return std::unexpected(err(Kind::Status, fmt::format("Download request failed with status: {}", *status)));
  return body;
}

std::optional<std::string> text_member(const dto::Json& j, std::string_view key) {
  const auto it = j.find(std::string(key));
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The key "version:<v>" among the words of the trusted comment.
std::optional<std::string> signed_version(std::string_view comment) {
  std::istringstream words{std::string(comment)};
  std::string w;
  while (words >> w)
    if (w.starts_with("version:")) return w.substr(8);
  return std::nullopt;
}

struct Curl final : Transport {
  std::expected<long, UpdateError> get(const std::string& url, const ClientOptions& o, const PieceFn& on_piece) override {
    if (!https_or_admitted(url, o)) return std::unexpected(err(Kind::Manifest, "the address is not https: " + url));
    CURL* h = curl_easy_init();
    if (!h) return std::unexpected(err(Kind::Other, "the HTTP client could not be made"));
    struct Sink {
      CURL* h;
      const PieceFn* on_piece;
      std::exception_ptr thrown;  // carried past the client's C frames, thrown again after them
    } sink{h, &on_piece, nullptr};
    char errbuf[CURL_ERROR_SIZE] = {};
    const bool loopback = o.admit_loopback_http && catalogue::config::is_loopback(url);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, loopback ? "http" : "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    if (loopback) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Quorvelle-updater");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
    if (o.request_timeout.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(o.request_timeout.count()));
    // Nothing arriving for the read timeout ends the request.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<std::int64_t>(1, o.read_timeout.count() / 1000)));
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t, std::size_t n, void* user) -> std::size_t {
      auto* s = static_cast<Sink*>(user);
      long status = 0;
      curl_easy_getinfo(s->h, CURLINFO_RESPONSE_CODE, &status);
      if (status < 200 || status > 299) return n;  // an error page is not the body
      curl_off_t length = -1;
      curl_easy_getinfo(s->h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      try {
        if (*s->on_piece &&
            !(*s->on_piece)(std::string_view(data, n),
                            length > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt))
          return 0;  // stops the transfer
      } catch (...) {
        s->thrown = std::current_exception();
        return 0;
      }
      return n;
    });
    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    if (sink.thrown) std::rethrow_exception(sink.thrown);
    if (rc == CURLE_OK) return status;
    const std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY)
      return std::unexpected(err(Kind::Connect, text));
    return std::unexpected(UpdateError{Kind::Client, text, rc == CURLE_OPERATION_TIMEDOUT});
  }
};

}  // namespace

std::shared_ptr<Transport> curl_transport() { return std::make_shared<Curl>(); }

std::vector<std::string> platform_keys(std::string_view target) {
  return {fmt::format("{}-{}-app", target, kArch), fmt::format("{}-{}", target, kArch), std::string(target)};
}

Installer installer_at(std::filesystem::path folder) {
  return [folder = std::move(folder)](std::string_view package) -> std::expected<void, UpdateError> {
    auto replaced = install_folder::put_in_place(package, folder);
    if (!replaced) return std::unexpected(err(Kind::Install, replaced.error()));
    install_folder::record_swap(folder, *replaced);
    return {};
  };
}

std::expected<void, UpdateError> install_here(std::string_view package) {
  return installer_at(install_folder::own_executable().parent_path())(package);
}

// ---- Builder ----

Builder::Builder(const app_context::UpdaterSettings& settings, app_context::SemVer current)
    : settings_(settings), current_(std::move(current)) {}

Builder& Builder::endpoints(std::vector<std::string> endpoints) {
  settings_.endpoints = std::move(endpoints);
  return *this;
}
Builder& Builder::timeout(std::chrono::milliseconds request_timeout) {
  timeout_ = request_timeout;
  return *this;
}
Builder& Builder::adjust_client(std::function<void(ClientOptions&)> adjust) {
  adjust_.push_back(std::move(adjust));
  return *this;
}
Builder& Builder::executable_path(std::filesystem::path path) {
  executable_ = std::move(path);
  return *this;
}
Builder& Builder::transport(std::shared_ptr<Transport> transport) {
  transport_ = std::move(transport);
  return *this;
}
Builder& Builder::installer(Installer installer) {
  installer_ = std::move(installer);
  return *this;
}
Builder& Builder::admit_loopback_http() {
  loopback_ = true;
  return *this;
}
Builder& Builder::bounds(update_bounds::Bounds bounds) {
  bounds_ = bounds;
  return *this;
}

std::expected<Updater, UpdateError> Builder::build() const {
  Updater u;
  for (const auto& e : settings_.endpoints)
    if (!common::text::trim(e).empty()) u.endpoints_.push_back(e);
  if (u.endpoints_.empty()) return std::unexpected(err(Kind::Manifest, "no update endpoint is set"));
  if (auto key = public_key(settings_.pubkey); !key) return std::unexpected(key.error());
  u.pubkey_ = settings_.pubkey;
  u.current_ = current_;
  u.options_.request_timeout = timeout_;
  u.options_.admit_loopback_http = loopback_;
  for (const auto& a : adjust_) a(u.options_);
  u.transport_ = transport_ ? transport_ : curl_transport();
  u.installer_ = installer_ ? installer_ : Installer(install_here);
  u.executable_ = executable_;
  u.bounds_ = bounds_;
  return u;
}

// ---- Updater ----

std::expected<std::optional<Update>, UpdateError> Updater::check() const {
  const std::string& url = endpoints_.front();
  if (!https_or_admitted(url, options_)) return std::unexpected(err(Kind::Manifest, "the update endpoint is not https: " + url));
  const auto body = fetch(*transport_, url, options_, kManifestCap, fmt::format("the answer of {} is too large", url),
                          fmt::format("there was not enough memory for the answer of {}", url), nullptr);
  if (!body) return std::unexpected(body.error());
  auto parsed = common::json::read_strict(*body);
  if (!parsed || !parsed->is_object())
    return std::unexpected(err(Kind::Manifest, "the update manifest is not valid JSON: " + (parsed ? "not an object" : parsed.error())));
  const dto::Json& m = *parsed;
  auto version_text = text_member(m, "version");
  if (!version_text) version_text = text_member(m, "name");
  if (!version_text) return std::unexpected(err(Kind::Manifest, "the update manifest names no version"));
  std::string_view vt = *version_text;
  if (vt.starts_with('v')) vt.remove_prefix(1);
  const auto offered = app_context::SemVer::read(vt);
  if (!offered) return std::unexpected(err(Kind::Manifest, "the update manifest's version is not a version: " + *version_text));
  if (app_context::precedence(*offered, current_) <= 0) return std::optional<Update>();

  Update up;
  up.version = offered->text();
  up.notes = text_member(m, "notes");
  up.target = std::string(kTarget);
  up.manifest = std::make_shared<const dto::Json>(m);
  const dto::Json* entry = &m;
  if (const auto p = m.find("platforms"); p != m.end()) {
    entry = nullptr;
    if (p->is_object())
      for (const auto& key : platform_keys(kTarget))
        if (const auto e = p->find(key); e != p->end() && e->is_object()) {
          entry = &*e;
          break;
        }
    if (!entry) return std::unexpected(err(Kind::Manifest, "the update manifest has no entry for this system"));
  }
  const auto package = text_member(*entry, "url");
  const auto signature = text_member(*entry, "signature");
  if (!package || !signature) return std::unexpected(err(Kind::Manifest, "the update manifest has no package for this system"));
  up.url = *package;
  up.signature = *signature;
  up.transport_ = transport_;
  up.options_ = options_;
  up.options_.request_timeout = std::chrono::milliseconds(0);  // a package may take long; the read timeout still holds
  up.pubkey_ = pubkey_;
  up.installer_ = installer_;
  up.bounds_ = bounds_;
  return up;
}

// ---- Update ----

std::expected<std::string, UpdateError> Update::download(
    const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
    const std::function<void()>& on_finish) const {
  if (!https_or_admitted(url, options_)) return std::unexpected(err(Kind::Manifest, "the package address is not https: " + url));
  const std::string too_large =
      fmt::format("the update package is larger than {} bytes, the most an update may be, so it was not downloaded",
                  bounds_.package_bytes);
  auto bytes = fetch(*transport_, url, options_, bounds_.package_bytes, too_large,
                     "there was not enough memory for the update package, so it was not downloaded",
                     [&](std::string_view piece, std::optional<std::uint64_t> length) {
                       if (on_chunk) on_chunk(piece.size(), length);
                       return true;
                     });
  if (!bytes) return std::unexpected(bytes.error());
  if (on_finish) on_finish();

  const auto key = public_key(pubkey_);
  if (!key) return std::unexpected(key.error());
  const auto text = from_base64(signature);
  if (!text) return std::unexpected(err(Kind::Signature, "the package signature is not valid base64"));
  if (!common::text::is_valid_utf8(*text)) return std::unexpected(err(Kind::Signature, "the package signature is not valid text"));
  const auto file = catalogue::minisign::parse(*text);
  if (!file) return std::unexpected(err(Kind::Signature, "the package signature is not a minisign signature"));
  switch (catalogue::minisign::check(*file, *bytes, *key)) {
    case catalogue::minisign::Check::verified: break;
    case catalogue::minisign::Check::other_key:
      return std::unexpected(err(Kind::Signature, "the package was signed with another key"));
    case catalogue::minisign::Check::bad: return std::unexpected(err(Kind::Signature, "the package signature does not verify"));
  }
  const auto named = signed_version(file->trusted_comment);
  if (!named) return std::unexpected(err(Kind::Signature, "the package signature names no version"));
  if (*named != version)
    return std::unexpected(err(Kind::Signature, fmt::format("the package was signed for version {}, not {}", *named, version)));
  return std::move(*bytes);
}

std::expected<void, UpdateError> Update::install(std::string_view package) const {
  return installer_ ? installer_(package) : install_here(package);
}

// ---- restart ----

namespace {

// Where close_range is missing: every descriptor this process holds.
void mark_close_on_exec() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    int fd = -1;
    const std::string name = it->path().filename().string();
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc() || fd < 3) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

void restart(const std::function<void()>& shut_down) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t pos = 0;
  while (pos < all.size()) {
    const auto end = all.find('\0', pos);
    args.push_back(all.substr(pos, end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  // After an update this is the new program, in the folder the old one ran from.
  const std::filesystem::path exe = install_folder::own_executable();
  if (exe.empty() || args.empty()) return;
  install_folder::discard_replaced();
  if (shut_down) shut_down();
  // The new program starts with nothing of this one open but the standard
  // streams: a listening socket left open would keep its port taken.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) mark_close_on_exec();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(exe.c_str(), argv.data());
}

}  // namespace quorvelle_app_lib::updater

/*
 * Fetches one address with libcurl under a byte limit and gives back a body, "not modified" or an
 * error. NetworkHttp::get sets up the transfer and lends a Transfer record on its stack to the two
 * callbacks. The header callback settles the result as soon as the headers end, and the body
 * callback stops a body that outgrows the limit. Both leave their verdict in `decided`, which get
 * must read before libcurl's own result code. fetch_checked works on top of any Http and adds the
 * exact size and digest.
 */
#include "catalogue/http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cctype>
#include <memory>
#include <span>

#include "catalogue/config.hpp"
#include "library/installs/chains.hpp"

namespace catalogue::http {

std::string FetchError::message() const {
  switch (kind) {
    case Kind::Offline: return fmt::format("no connection: {}", text);
    case Kind::Status: return fmt::format("the server answered {}", status);
    case Kind::TooLarge: return fmt::format("more than {} bytes", limit);
    case Kind::NotHttps: return fmt::format("not an https:// address: {}", text);
  }
  return text;
}

namespace {

// A longer tag is dropped whole, not cut, as a shortened tag would no longer match the server's.
constexpr std::size_t kMaxEtag = 256;

// What the answer's headers and body told so far. `decided` ends the
// transfer early: the status or the declared length settled the result
// before any of the body was taken.
struct Transfer {
  CURL* curl = nullptr;
  std::uint64_t cap = 0;
  // Whether an entity tag was sent; only then is a 304 a meaningful answer.
  bool conditional = false;
  std::string body;
  std::optional<std::string> etag;
  // Empty means undecided; once set, it holds either a result or an error.
  std::optional<std::expected<Fetched, FetchError>> decided;
};

std::string trimmed(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n')) v.remove_suffix(1);
  return std::string(v);
}

// Narrower than header_value, which lets bytes above 127 through. The cast matters where char is
// signed, as such bytes would otherwise be negative.
bool visible_ascii(std::string_view v) {
  for (const char ch : v) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

// Settles on the status (and a declared length above the cap) once the
// headers of the final answer are in, before any body byte is taken.
std::optional<std::expected<Fetched, FetchError>> decide_on_headers(Transfer& t) {
  long code = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
  if (code == 304 && t.conditional) return Fetched{Fetched::NotModified{}};
  // Everything but 200 is an error here, other 2xx answers and redirects included.
  if (code != 200) return std::unexpected(FetchError::status_code(static_cast<std::uint16_t>(code)));
  curl_off_t declared = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  // libcurl gives -1 for an undeclared length, and then on_body alone keeps the limit. A length
  // equal to the cap is accepted.
  if (declared >= 0 && static_cast<std::uint64_t>(declared) > t.cap) return std::unexpected(FetchError::too_large(t.cap));
  return std::nullopt;
}

// libcurl calls this once per header line. Returning fewer bytes than it was given makes libcurl
// abort the transfer, which is how a decision ends it.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {  // a new answer (after a 1xx): forget the earlier headers
    t.etag.reset();
    return line.size();
  }
  // The blank line closes a block of headers. After a 1xx the final answer is still to come, so
  // nothing is decided yet.
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) return line.size();
    t.decided = decide_on_headers(t);
    return t.decided ? 0 : line.size();
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return line.size();
  std::string name(line.substr(0, colon));
  // Header names are case-insensitive, and tolower needs a value in unsigned char range.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "etag") {
    std::string value = trimmed(line.substr(colon + 1));
    // With repeated tags the last one counts, and an unusable last one clears what came before.
    if (value.size() <= kMaxEtag && visible_ascii(value)) t.etag = std::move(value);
    else t.etag.reset();
  }
  return line.size();
}

// Takes body bytes up to the cap; one byte more ends the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // With a cap of 4096 and 4000 bytes held, a piece of 96 is taken and one of 97 ends the
  // transfer.
  if (static_cast<std::uint64_t>(t.body.size()) + n > t.cap) {
    t.decided = std::unexpected(FetchError::too_large(t.cap));
    return 0;
  }
  t.body.append(data, n);
  return n;
}

// A value a header may carry: no control character but the tab, no DEL.
bool header_value(std::string_view v) {
  // A line break in the value would end the header early and start another.
  for (const char ch : v) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 32 && c != '\t') || c == 127) return false;
  }
  return true;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::expected<Fetched, FetchError> NetworkHttp::get(std::string_view url, const std::optional<std::string>& etag,
                                                    std::uint64_t cap) {
  const bool loopback = config::is_loopback(url);
  if (!url.starts_with("https://") && !loopback) return std::unexpected(FetchError::not_https(std::string(url)));

  // A function's static is initialised once even when threads race for it. If that fails, every
  // later call in the process reports Offline.
  static const bool global = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  std::unique_ptr<CURL, CurlDeleter> curl(global ? curl_easy_init() : nullptr);
  if (!curl) return std::unexpected(FetchError::offline("the HTTP client could not be started"));
  CURL* c = curl.get();

  char error_text[CURL_ERROR_SIZE] = {};
  Transfer t;
  t.curl = c;
  t.cap = cap;
  t.conditional = etag.has_value();
  const std::string address(url);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals for its timeouts, which does not go well with threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // A redirect is not followed but comes back as its status, so the address checked above is the
  // only one asked.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // libcurl copies string options, so the temporary may die after this call.
  curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  if (loopback) {
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // no proxy at all, the environment's included
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  } else {
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  }
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  // Unlike strings, a header list is not copied by libcurl, so it is owned out here, where it
  // outlives the transfer.
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  if (etag) {
    // Reported as Offline although no connection was tried.
    if (!header_value(*etag)) return std::unexpected(FetchError::offline("the entity tag is not a valid header value"));
    headers.reset(curl_slist_append(nullptr, ("If-None-Match: " + *etag).c_str()));
    if (!headers) return std::unexpected(FetchError::offline("the request could not be prepared"));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  }

  const CURLcode done = curl_easy_perform(c);
  // Must come first: a callback that stopped the transfer also makes libcurl report a write error,
  // which would otherwise be returned as Offline.
  if (t.decided) return std::move(*t.decided);
  // The buffer holds the more detailed text but can stay empty, hence the general description as a
  // fallback.
  if (done != CURLE_OK) return std::unexpected(FetchError::offline(error_text[0] ? error_text : curl_easy_strerror(done)));
  // An answer without a body never reached the callbacks' decision.
  if (auto d = decide_on_headers(t)) return std::move(*d);
  return Fetched{Fetched::Body{std::move(t.body), std::move(t.etag)}};
}

std::expected<std::string, CheckedError> fetch_checked(Http& http, std::string_view url, std::string_view sha256,
                                                       std::uint64_t size) {
  // The expected size doubles as the cap. For 1000 bytes, NetworkHttp answers a body of 1001 with
  // TooLarge, while one of 999 arrives and fails the size test below.
  auto got = http.get(url, std::nullopt, size);
  if (!got) return std::unexpected(CheckedError{CheckedError::Kind::Fetch, std::move(got.error())});
  auto* body = std::get_if<Fetched::Body>(&got->value);
  // No tag was sent, so "not modified" brings nothing to check and is passed on as a status error.
  if (!body) return std::unexpected(CheckedError{CheckedError::Kind::Fetch, FetchError::status_code(304)});
  if (body->body.size() != size) return std::unexpected(CheckedError{});
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(body->body.data()), body->body.size());
  // Compared as text, so the caller's digest must be spelled exactly as hex_digest writes it.
  if (library::chains::hex_digest(bytes) != sha256) return std::unexpected(CheckedError{});
  return std::move(body->body);
}

}  // namespace catalogue::http

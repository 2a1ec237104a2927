// Fetching: the network client against a server on this machine's loopback
// address (never the outside network), and the checked blob fetch.
#include "catalogue/http.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "fake_http.hpp"
#include "library/installs/chains.hpp"

namespace catalogue::http {
namespace {

// A server on 127.0.0.1 for one test, stopped when the test ends.
class LocalServer {
 public:
  // Binding comes before the thread starts, so the port is known when the constructor returns. The
  // wait ensures that the server is running before a test sends its first request or the
  // destructor stops it.
  LocalServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~LocalServer() {
    // listen_after_bind returns only once the server is stopped, so joining first would hang.
    // Destroying the thread unjoined would end the process.
    server_.stop();
    thread_.join();
  }
  httplib::Server& server() { return server_; }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(NetworkHttp, AnswersAndCaps) {
  LocalServer local;
  auto& s = local.server();
  // The target exists and would answer 200, so the 301 expected below shows that the client does
  // not follow redirects.
  s.Get("/moved", [](const httplib::Request&, httplib::Response& r) {
    r.status = 301;
    r.set_header("Location", "/body");
  });
  s.Get("/tagged", [](const httplib::Request& q, httplib::Response& r) {
    // Answers 304 only when the request carried the current tag, so the v0 request below gets the
    // full body and the new tag.
    if (q.get_header_value("If-None-Match") == "\"v1\"") {
      r.status = 304;
      return;
    }
    r.set_header("ETag", "\"v1\"");
    r.set_content("0123456789", "application/octet-stream");
  });
  // Sends 304 to a request that carried no tag. The client has to report it as a status error,
  // since there is no earlier copy it could refer to.
  s.Get("/304", [](const httplib::Request&, httplib::Response& r) { r.status = 304; });
  s.Get("/body", [](const httplib::Request& q, httplib::Response& r) {
    // Runs on a server thread, once for each request to this path.
    EXPECT_EQ(q.get_header_value("User-Agent"), "Quorvelle/1.0.1");
    r.set_content("0123456789", "application/octet-stream");
  });
  s.Get("/declared", [](const httplib::Request&, httplib::Response& r) {
    // Declares a million bytes and is fetched with a cap one byte lower, so the refusal concerns a
    // length known from the header. The provider is called repeatedly and writes at most 4096
    // bytes each time.
    r.set_content_provider(1000000, "application/octet-stream", [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
      const std::string chunk(std::min<std::size_t>(length, 4096), 'x');
      (void)offset;
      return sink.write(chunk.data(), chunk.size());
    });
  });
  s.Get("/etag-long", [](const httplib::Request&, httplib::Response& r) {
    // One byte beyond the longest tag the client keeps; the next handler sends exactly 256.
    r.set_header("ETag", std::string(257, 'a'));
    r.set_content("x", "text/plain");
  });
  s.Get("/etag-256", [](const httplib::Request&, httplib::Response& r) {
    r.set_header("ETag", std::string(256, 'a'));
    r.set_content("x", "text/plain");
  });
  s.Get("/etag-high", [](const httplib::Request&, httplib::Response& r) {
    // Two bytes outside ASCII within an otherwise ordinary tag.
    r.set_header("ETag", "\"v\xC3\xA9\"");
    r.set_content("x", "text/plain");
  });

  NetworkHttp net;
  // Returns a pointer into the given result, or null for an error or a 304. The results it is used
  // on are therefore kept in named variables.
  const auto body = [](const std::expected<Fetched, FetchError>& r) -> const Fetched::Body* {
    return r ? std::get_if<Fetched::Body>(&r->value) : nullptr;
  };
  EXPECT_EQ(net.get(local.url("/moved"), {}, 100), std::unexpected(FetchError::status_code(301)));
  EXPECT_EQ(net.get(local.url("/304"), {}, 100), std::unexpected(FetchError::status_code(304)));
  EXPECT_EQ(net.get(local.url("/tagged"), std::string("\"v1\""), 100), Fetched{Fetched::NotModified{}});
  EXPECT_EQ(net.get(local.url("/tagged"), std::string("\"v0\""), 100), (Fetched{Fetched::Body{"0123456789", "\"v1\""}}));
  EXPECT_EQ(net.get(local.url("/missing"), {}, 100), std::unexpected(FetchError::status_code(404)));
  // The body is ten bytes: a cap of ten lets it through, and nine on the next line refuses it.
  EXPECT_EQ(net.get(local.url("/body"), {}, 10), (Fetched{Fetched::Body{"0123456789", std::nullopt}}));
  EXPECT_EQ(net.get(local.url("/body"), {}, 9), std::unexpected(FetchError::too_large(9)));
  EXPECT_EQ(net.get(local.url("/declared"), {}, 999999), std::unexpected(FetchError::too_large(999999)));
  const auto long_tag = net.get(local.url("/etag-long"), {}, 10);
  ASSERT_NE(body(long_tag), nullptr);
  // An unusable tag is dropped without failing the fetch; the body still arrives.
  EXPECT_EQ(body(long_tag)->etag, std::nullopt);
  const auto high_tag = net.get(local.url("/etag-high"), {}, 10);
  ASSERT_NE(body(high_tag), nullptr);
  EXPECT_EQ(body(high_tag)->etag, std::nullopt);
  const auto tag_256 = net.get(local.url("/etag-256"), {}, 10);
  ASSERT_NE(body(tag_256), nullptr);
  EXPECT_EQ(body(tag_256)->etag, std::string(256, 'a'));
  // A tag that would break the request line is refused before sending.
  const auto injected = net.get(local.url("/tagged"), std::string("\"v1\"\r\nX: y"), 100);
  ASSERT_FALSE(injected.has_value());
  // Reported as Offline, the same kind as a failed connection, and not as a status.
  EXPECT_EQ(injected.error().kind, FetchError::Kind::Offline);
}

TEST(NetworkHttp, RefusesAddressesBeforeConnecting) {
  NetworkHttp net;
  // A foreign host over http, a user part that hides the real host, another scheme and an
  // upper-case scheme. Each comes back as not_https with the address unchanged.
  for (const std::string url : {"http://example.invalid/x", "http://localhost:1@evil.example/", "ftp://127.0.0.1/",
                                "HTTP://127.0.0.1/"})
    EXPECT_EQ(net.get(url, {}, 10), std::unexpected(FetchError::not_https(url))) << url;
  // Nothing listens on this loopback port: the client's own text comes back.
  const auto closed = net.get("http://127.0.0.1:1/", {}, 10);
  ASSERT_FALSE(closed.has_value());
  // Plain http to loopback passes the address check, so this failure comes from the connection
  // attempt itself.
  EXPECT_EQ(closed.error().kind, FetchError::Kind::Offline);
  EXPECT_TRUE(closed.error().message().starts_with("no connection: ")) << closed.error().message();
}

TEST(FetchChecked, LengthThenDigest) {
  const std::string blob = "rack bytes";
  const std::string digest = library::chains::hex_digest(std::span(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()));
  std::string upper = digest;
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  testing_catalogue::FakeHttp fake;
  fake.answers["https://c.test/blob"] = {blob, {}, {}};
  fake.answers["https://c.test/short"] = {blob.substr(1), {}, {}};
  // The third member is an error, which the fake returns in place of a body.
  fake.answers["https://c.test/gone"] = {{}, {}, FetchError::status_code(404)};

  EXPECT_EQ(fetch_checked(fake, "https://c.test/blob", digest, blob.size()), blob);
  // The bytes are right, but the digest is compared as lower-case hex, so the upper-case form is a
  // mismatch. A default CheckedError stands for that outcome.
  EXPECT_EQ(fetch_checked(fake, "https://c.test/blob", upper, blob.size()), std::unexpected(CheckedError{}));
  // Nine bytes pass the cap of ten, so the fetch succeeds and the check afterwards refuses them.
  EXPECT_EQ(fetch_checked(fake, "https://c.test/short", digest, blob.size()), std::unexpected(CheckedError{}));
  // The expected size doubles as the cap: with nine allowed for a ten-byte blob, the fetch itself
  // refuses, and its error is carried inside the checked one.
  EXPECT_EQ(fetch_checked(fake, "https://c.test/blob", digest, blob.size() - 1),
            std::unexpected(CheckedError{CheckedError::Kind::Fetch, FetchError::too_large(blob.size() - 1)}));
  EXPECT_EQ(fetch_checked(fake, "https://c.test/gone", digest, blob.size()),
            std::unexpected(CheckedError{CheckedError::Kind::Fetch, FetchError::status_code(404)}));
  EXPECT_EQ(FetchError::offline("x").message(), "no connection: x");
  EXPECT_EQ(FetchError::status_code(404).message(), "the server answered 404");
  EXPECT_EQ(FetchError::too_large(5).message(), "more than 5 bytes");
  EXPECT_EQ(FetchError::not_https("http://a/").message(), "not an https:// address: http://a/");
}

}  // namespace
}  // namespace catalogue::http

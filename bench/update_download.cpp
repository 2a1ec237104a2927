// An update package's download at the bound an update may be (512 MiB), over
// loopback HTTP through the updater's own client, sent the three ways a server
// may send it: chunked, with no length (the closed connection ends it), and
// with its length; at the bound and one byte past it (refused).
//
// One JSON line per case: how far the peak of the program's resident memory
// rose over the download (`peak_mib`), the same for a bare baseline, the same
// client reading the same answer into room reserved for the bound beforehand
// (`bare_mib`), and the peak against the bound (`ratio`: 1 when the package's
// own bytes are all it holds; the goal is the bound and one piece);
// `announced` says whether the client saw a length.
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "quorvelle_app_lib/app_context.hpp"
#include "quorvelle_app_lib/update_bounds.hpp"
#include "quorvelle_app_lib/updater.hpp"
#include "testing/minisign_signer.hpp"
#include "testing/peak_memory.hpp"

namespace {

using namespace quorvelle_app_lib;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "update_download: %s\n", why.c_str());
  std::exit(1);
}

std::string b64(std::string_view text) { return testing_support::base64_of({text.begin(), text.end()}); }

// What every answer sends: the package's bytes, all 'p', in pieces of this.
const std::string kPiece(16'384, 'p');

// Writes the bytes from `offset` up to `size`, one piece at a time.
bool send_piece(std::size_t offset, std::size_t size, httplib::DataSink& sink) {
  if (offset >= size) {
    sink.done();
    return true;
  }
  return sink.write(kPiece.data(), std::min(kPiece.size(), size - offset));
}

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

}  // namespace

int main() {
  const std::uint64_t bound = update_bounds::kBounds.package_bytes;

  const testing_support::MinisignSigner signer(1);
  const std::string pubkey = b64("untrusted comment: minisign public key\n" + signer.public_key_text() + "\n");
  const std::string signature = b64(signer.sign(std::string(bound, 'p'), "timestamp:1 version:2.0.0"));

  httplib::Server server;
  const int port = server.bind_to_any_port("127.0.0.1");
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  server.Get("/latest.json", [&](const httplib::Request&, httplib::Response& r) {
    r.set_content(R"({"version":"2.0.0","url":")" + base + R"(/length/0","signature":")" + signature + R"("})",
                  "application/json");
  });
  server.Get(R"(/(chunked|close|length)/(\d+))", [](const httplib::Request& q, httplib::Response& r) {
    const std::string way = q.matches[1];
    const std::size_t n = std::stoull(q.matches[2]);
    const auto from = [n](std::size_t offset, httplib::DataSink& sink) { return send_piece(offset, n, sink); };
    if (way == "chunked")
      r.set_chunked_content_provider("application/gzip", from);
    else if (way == "close")
      r.set_content_provider("application/gzip", from);
    else
      r.set_content_provider(n, "application/gzip",
                             [n](std::size_t offset, std::size_t, httplib::DataSink& sink) { return send_piece(offset, n, sink); });
  });
  std::thread loop([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();

  const app_context::UpdaterSettings settings{{base + "/latest.json"}, pubkey};
  auto built = updater::Builder(settings, *app_context::SemVer::read("1.0.1")).admit_loopback_http().build();
  if (!built) fail(built.error().message());
  const auto offered = built->check();
  if (!offered || !*offered) fail("no update was offered");
  updater::Update up = **offered;
  const auto transport = updater::curl_transport();
  updater::ClientOptions options;
  options.admit_loopback_http = true;
  options.request_timeout = std::chrono::milliseconds(0);

  for (const std::uint64_t n : {bound, bound + 1})
    for (const char* way : {"chunked", "close", "length"}) {
      const std::string url = base + "/" + way + "/" + std::to_string(n);
      std::string result = "ok";
      bool announced = false;
      up.url = url;
      const auto peak = testing_support::peak_growth([&] {
        auto got = up.download(nullptr, nullptr);
        if (!got) result = got.error().message();
        else if (got->size() != n) result = "the package came short";
      });
      if (!peak) fail("this kernel does not let the peak of resident memory be reset");
      if ((n <= bound) != (result == "ok")) fail(std::string(way) + " of " + std::to_string(n) + " bytes: " + result);
      const auto bare = testing_support::peak_growth([&] {
        std::string body;
        body.reserve(bound);
        const auto status = transport->get(url, options, [&](std::string_view piece, std::optional<std::uint64_t> l) {
          announced = l.has_value();
          if (piece.size() > bound - body.size()) return false;
          body.append(piece);
          return true;
        });
        (void)status;
      });
      std::printf("{\"case\":\"update_download\",\"sent\":\"%s\",\"announced\":%s,\"bytes\":%llu,\"bound_mib\":%.0f,"
                  "\"result\":\"%s\",\"peak_mib\":%.1f,\"bare_mib\":%.1f,\"ratio\":%.3f}\n",
                  way, announced ? "true" : "false", static_cast<unsigned long long>(n), mib(bound),
                  n <= bound ? "ok" : "refused", mib(*peak), mib(*bare), mib(*peak) / mib(bound));
      std::fflush(stdout);
    }
  server.stop();
  loop.join();
  return 0;
}

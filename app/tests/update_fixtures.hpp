#pragma once
// What the update tests share: the test signing keys in the form the build
// setting takes, and an HTTP server on 127.0.0.1 for one test.

#include <httplib.h>

#include <string>
#include <string_view>
#include <thread>

#include "testing/minisign_signer.hpp"

namespace update_fixtures {

inline std::string b64(std::string_view text) { return testing_support::base64_of({text.begin(), text.end()}); }

struct Keys {
  testing_support::MinisignSigner signer{1};
  // The whole public-key file, base64.
  std::string pubkey = b64("untrusted comment: minisign public key\n" + signer.public_key_text() + "\n");
  std::string sign(std::string_view bytes, std::string_view version) const {
    return b64(signer.sign(bytes, "timestamp:1 version:" + std::string(version)));
  }
};

// Stopped when the test ends.
struct LocalServer {
  httplib::Server server;
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread{[this] { server.listen_after_bind(); }};
  LocalServer() {
    while (!server.is_running()) std::this_thread::yield();
  }
  ~LocalServer() {
    server.stop();
    thread.join();
  }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port) + std::string(path); }
};

}  // namespace update_fixtures

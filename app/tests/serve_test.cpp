// The serve mode end to end, in process, with a temporary home folder.
#include "quorvelle_app_lib/serve.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "library/store/library.hpp"
#include "quorvelle_app_lib/app_context.hpp"
#include "quorvelle_app_lib/audio.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/lib.hpp"
#include "quorvelle_app_lib/state.hpp"
#include "quorvelle_app_lib/window_audio.hpp"
#include "quorvelle_app_lib/zuvir_core/env.hpp"
#include "flood.hpp"
#include "raw_connection.hpp"
#include "serve_running.hpp"
#include "testing/audio.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quorvelle_app_lib;
using testing_support::RawConnection;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::serve::Running;

TEST(ServeMode, PageCommandsAndGuards) {
  Running r;
  EXPECT_EQ(r.server.url(), "http://127.0.0.1:" + std::to_string(r.port) + "/?token=" + r.token);
  auto c = r.client();

  auto page = c.Get("/?token=" + r.token);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self' 'sha256-"), std::string::npos);
  EXPECT_NE(page->get_header_value("Set-Cookie").find("SameSite=Strict"), std::string::npos);
  // The cookie alone opens the page's own requests.
  std::string script;
  for (const auto& e : r.context.assets.entries())
    if (e.key.ends_with(".js")) script = std::string(e.key);
  ASSERT_FALSE(script.empty());
  const std::string cookie = "quorvelle_token_" + std::to_string(r.port);
  EXPECT_NE(page->get_header_value("Set-Cookie").find(cookie + "=" + r.token), std::string::npos);
  auto with_cookie = c.Get(script, {{"Cookie", cookie + "=" + r.token}});
  EXPECT_EQ(with_cookie->status, 200);
  EXPECT_EQ(with_cookie->get_header_value("Content-Type"), "text/javascript");
  // Another port's cookie (another program on this machine) opens nothing here.
  EXPECT_EQ(c.Get(script, {{"Cookie", "quorvelle_token_1=" + r.token}})->status, 401);

  auto info = c.Post("/ipc/app_info", r.auth(), "{}", "application/json");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, 200);
  EXPECT_EQ(info->body, R"({"name":"Quorvelle","version":"1.0.1","build":"release","os":"linux","arch":"x86_64","shell_version":"test","copyright":null})");

  // Without the wheel program where it is looked for, it is missing.
  testing_support::ScopedEnv no_wheel(quorvelle_app_lib::zuvir_core::env::kProgramVariable, std::string("/nonexistent/QuorvelleZuvir"));
  auto wheel = c.Post("/ipc/zuvir_status", r.auth(), "{}", "application/json");
  EXPECT_EQ(wheel->body, R"({"availability":"missing","running":false,"version":null,"accessibility":null,"setup_done":null,"stand_down":null})");
  EXPECT_EQ(c.Post("/ipc/zuvir_open", r.auth(), R"({"dock":{"left":0,"right":0,"bottom":0,"top_offset":0}})", "application/json")->body,
            R"({"kind":"missing"})");

  auto refused = c.Post("/ipc/cancel_scan", r.auth(), "{}", "application/json");
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->body, R"({"kind":"no_scan","message":"No scan is running."})");
  auto unknown = c.Post("/ipc/no_such", r.auth(), "{}", "application/json");
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(unknown->body, "\"Command no_such not found\"");
  // The window's own player is no command here: a caller with the token
  // cannot make this machine sound.
  for (const auto* name : {"preview_play", "preview_pause", "preview_resume", "preview_seek", "preview_stop"}) {
    const auto preview = c.Post(std::string("/ipc/") + name, r.auth(),
                                R"({"play":1,"scheme":"quorvelle-audio","key":"1","position":0})", "application/json");
    EXPECT_EQ(preview->status, 400) << name;
    EXPECT_EQ(preview->body, "\"Command " + std::string(name) + " not found\"");
  }
  auto bad_args = c.Post("/ipc/crate_dig_cinematic_fallback", r.auth(), "{}", "application/json");
  EXPECT_EQ(bad_args->body,
            "\"invalid args `reason` for command `crate_dig_cinematic_fallback`: command crate_dig_cinematic_fallback "
            "missing required key reason\"");

  EXPECT_EQ(c.Post("/ipc/app_info", "{}", "application/json")->status, 401);
  EXPECT_EQ(c.Post("/ipc/app_info", {{"Authorization", "Bearer " + std::string(64, '0')}}, "{}", "application/json")->status, 401);
  EXPECT_EQ(c.Get("/")->status, 401);
  httplib::Headers foreign = r.auth();
  foreign.emplace("Host", "attacker.example:" + std::to_string(r.port));
  EXPECT_EQ(c.Get("/", foreign)->status, 403);
}

// A browser asks for every answer with "br". The interface's files go out
// as they are stored, without being compressed again per request; a client
// that does not take Brotli gets the plain bytes. Command replies, and the
// refusals of the guard, are never compressed.
TEST(ServeMode, FilesAsStoredAndRepliesUncompressed) {
  Running r;
  const app_context::AssetEntry* script = nullptr;
  for (const auto& e : r.context.assets.entries())
    if (e.key.ends_with(".js") && (!script || e.size > script->size)) script = &e;
  ASSERT_NE(script, nullptr);
  const std::string key(script->key);
  const std::string stored(reinterpret_cast<const char*>(script->data.data()), script->data.size());
  auto c = r.client();
  c.set_decompress(false);
  const auto fetch = [&](const std::string& path, const char* accept) {
    httplib::Headers h = r.auth();
    h.emplace("Accept-Encoding", accept);
    return c.Get(path, h);
  };
  struct Case {
    const char* accept;
    bool brotli;
  } cases[] = {{"gzip, deflate, br", true}, {"br;q=0.5, gzip", true}, {"identity", false},
               {"gzip, deflate", false},    {"br;q=0, *", false},      {"*", true}};
  for (const auto& k : cases) {
    auto got = fetch(key, k.accept);
    ASSERT_TRUE(got) << k.accept;
    EXPECT_EQ(got->status, 200) << k.accept;
    EXPECT_EQ(got->get_header_value("Content-Encoding"), k.brotli ? "br" : "") << k.accept;
    EXPECT_EQ(got->get_header_value_count("Content-Encoding"), k.brotli ? 1u : 0u) << k.accept;
    EXPECT_TRUE(got->body == (k.brotli ? stored : *r.context.assets.get(key))) << k.accept;
    EXPECT_EQ(got->get_header_value("Vary"), "Accept-Encoding") << k.accept;
    EXPECT_EQ(got->get_header_value("Cache-Control"), "public, max-age=31536000, immutable") << k.accept;
    EXPECT_EQ(got->get_header_value("Content-Type"), "text/javascript") << k.accept;
  }
  // The page is sent as stored too, and is never kept by the browser.
  for (const char* accept : {"gzip, deflate, br", "identity"}) {
    auto page = fetch("/projects", accept);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(page->get_header_value("Vary"), "Accept-Encoding");
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self' 'sha256-"), std::string::npos);
    if (std::string_view(accept) == "identity") EXPECT_NE(page->body.find("id=\"root\""), std::string::npos);
  }
  httplib::Headers h = r.auth();
  h.emplace("Accept-Encoding", "gzip, deflate, br");
  for (const char* command : {"app_info", "library_stats", "no_such"}) {
    auto reply = c.Post(std::string("/ipc/") + command, h, "{}", "application/json");
    ASSERT_TRUE(reply) << command;
    EXPECT_FALSE(reply->has_header("Content-Encoding")) << command;
    EXPECT_TRUE(reply->body.starts_with("{") || reply->body.starts_with("\"")) << command << ": " << reply->body;
  }
  httplib::Headers no_token{{"Accept-Encoding", "gzip, deflate, br"}};
  auto refused = c.Get("/", no_token);
  EXPECT_EQ(refused->status, 401);
  EXPECT_FALSE(refused->has_header("Content-Encoding"));
  EXPECT_TRUE(refused->body.starts_with("Open the address printed"));
}

TEST(ServeMode, AudioRangesAndEvents) {
  Running r;
  std::string data(200'000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7) % 256);
  data.replace(0, 12, std::string("RIFF\0\0\0\0WAVE", 12));
  const auto wav = r.home.write("Samples/loop.wav", data);
  {
    auto lib = library::Library::open(r.home / "library.db");
    ASSERT_TRUE(lib);
    lib->conn().exec("INSERT INTO samples(id, identity, file_name, resolved_path) VALUES (42, 'l', 'loop.wav', '" +
                     wav.string() + "')");
  }
  auto c = r.client();
  httplib::Headers h = r.auth();
  h.emplace("Range", "bytes=1000-1999");
  auto part = c.Get("/quorvelle-audio/42", h);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, data.substr(1000, 1000));
  EXPECT_EQ(part->get_header_value("content-range"), "bytes 1000-1999/200000");
  EXPECT_EQ(part->get_header_value("access-control-allow-origin"), "http://127.0.0.1:" + std::to_string(r.port));
  h = r.auth();
  h.emplace("Range", "bytes=300000-");
  EXPECT_EQ(c.Get("/quorvelle-audio/42", h)->status, 416);
  EXPECT_EQ(c.Get("/quorvelle-audio/b%2F1", r.auth())->status, 404);
  EXPECT_EQ(c.Get("/quorvelle-catalogue/" + std::string(64, 'a') + ".png", r.auth())->status, 404);

  // A global event reaches an open page stream.
  std::string received;
  std::mutex m;
  std::thread reader([&] {
    auto ec = r.client();
    ec.Get("/events?page=p1", r.auth(), [&](const char* d, std::size_t n) {
      std::lock_guard l(m);
      received.append(d, n);
      return received.find("\n\n") == std::string::npos;
    });
  });
  for (int i = 0; i < 1000; ++i) {
    on_menu_event(r.shell, "find");
    {
      std::lock_guard l(m);
      if (received.find("\n\n") != std::string::npos) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.join();
  EXPECT_TRUE(received.starts_with("event: quorvelle:menu\ndata: \"search\"\n\n")) << received;
}

// The status line the server answers a raw request with, read within a few seconds.
std::string status_line(const RawConnection& c) {
  std::string got;
  char buf[512];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{c.fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const auto n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got.substr(0, got.find("\r\n"));
}

// Reads the stream until `text` has come, within a few seconds.
bool stream_says(const RawConnection& c, std::string_view text) {
  std::string got;
  char buf[4096];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{c.fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const auto n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got.find(text) != std::string::npos;
}

// A page that closes gives its stream's slot back at once, not at the
// stream's next keep-alive: after pages as many as may stream at once have
// come and gone, twice over, the next page's stream is served.
TEST(ServeMode, ClosedStreamsGiveTheirSlotsBack) {
  Running r;
  const auto open_stream = [&](const std::string& page) {
    auto c = std::make_unique<RawConnection>(r.port);
    c->send("GET /events?page=" + page + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(r.port) +
            "\r\nAuthorization: Bearer " + r.token + "\r\n\r\n");
    return c;
  };
  for (int round = 0; round < 2; ++round) {
    std::vector<std::unique_ptr<RawConnection>> pages;
    for (int i = 0; i < 32; ++i) {
      // Each round waits at most a few seconds for the slots the last one held.
      std::string status;
      for (int tries = 0; tries < 20; ++tries) {
        pages.push_back(open_stream("r" + std::to_string(round) + "p" + std::to_string(i)));
        status = status_line(*pages.back());
        if (status == "HTTP/1.1 200 OK") break;
        pages.pop_back();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      ASSERT_EQ(status, "HTTP/1.1 200 OK") << "round " << round << ", page " << i;
    }
  }
}

// The stored body of the project note keyed `key`; none when there is none.
std::optional<std::string> stored_note(const Running& r, const std::string& key) {
  auto lib = library::Library::open(r.home / "library.db");
  if (!lib) return std::nullopt;
  SQLite::Statement s(lib->conn(), "SELECT body FROM notes WHERE entity_key = ?1");
  s.bind(1, key);
  if (!s.executeStep()) return std::nullopt;
  return s.getColumn(0).getString();
}

// The quit first asks each open page to save what it has pending, serves
// its calls meanwhile, and goes on once the page says it is ready.
TEST(ServeMode, TheQuitWaitsForThePagesPendingWrites) {
  Running r;
  // Far above what a page on a busy machine needs: the test shows that the
  // quit waits for the page's answer, not how fast the machine is.
  r.shell.page_wait = std::chrono::minutes(1);
  const auto stream = std::make_unique<RawConnection>(r.port);
  stream->send("GET /events?page=writer HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(r.port) +
               "\r\nAuthorization: Bearer " + r.token + "\r\n\r\n");
  ASSERT_EQ(status_line(*stream), "HTTP/1.1 200 OK");
  std::atomic<bool> quit_done{false};
  std::thread quitting([&] {
    r.shell.exit(0);
    quit_done = true;
  });
  ASSERT_TRUE(stream_says(*stream, "event: quorvelle:before-quit\ndata: null\n\n"));
  EXPECT_FALSE(quit_done.load());
  auto c = r.client();
  auto saved = c.Post("/ipc/note_set", r.auth(), R"({"kind":"project","key":"/p/Song","body":"typed just now"})",
                      "application/json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200) << saved->body;
  auto ready = c.Post("/quit-ready?page=writer", r.auth(), "", "text/plain");
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->status, 204);
  quitting.join();
  EXPECT_EQ(stored_note(r, "/p/Song"), "typed just now");
}

// A page that never answers is not waited for past the quit's own wait.
// Only the lower bound is held: a busy machine can only make the quit later.
TEST(ServeMode, TheQuitGivesASilentPageItsWaitAndNoMore) {
  Running r;
  EXPECT_EQ(r.shell.page_wait, std::chrono::milliseconds(1500));
  const auto stream = std::make_unique<RawConnection>(r.port);
  stream->send("GET /events?page=silent HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(r.port) +
               "\r\nAuthorization: Bearer " + r.token + "\r\n\r\n");
  ASSERT_EQ(status_line(*stream), "HTTP/1.1 200 OK");
  const auto began = std::chrono::steady_clock::now();
  r.shell.exit(0);
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1500));
  EXPECT_TRUE(stream_says(*stream, "event: quorvelle:before-quit\ndata: null\n\n"));
}

// An open tab keeps its connection for the next request; the quit wakes it
// rather than waiting out the keep-alive, here raised far beyond the test's
// own patience so that only the wake-up can end the connection in time.
TEST(ServeMode, AKeptConnectionDoesNotHoldTheQuit) {
  Running r;
  r.server.keep_alive(std::chrono::seconds(600));
  RawConnection kept(r.port);
  ASSERT_TRUE(kept.send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(r.port) + "\r\nAuthorization: Bearer " +
                        r.token + "\r\nConnection: keep-alive\r\n\r\n"));
  ASSERT_EQ(status_line(kept), "HTTP/1.1 200 OK");
  r.shell.exit(0);
  EXPECT_TRUE(kept.closed_within(120));
}

// What a library may list from a shared set: links to a key and to the
// system's password file, a climb out of a folder, the home's hidden folder
// by its real path, a text posing as a WAV. The page asks for each as a
// browser's audio element does; only the sound is ever answered.
TEST(ServeMode, AudioServesOnlyAudioAndNeverAPrivatePlace) {
  Running r;
  const std::string riff("RIFF\0\0\0\0WAVE", 12);
  const auto key = r.home.write(".ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmU=\n");
  const auto hidden = r.home.write(".private/Secret.wav", riff + std::string(4000, 's'));
  const auto loop = r.home.write("Music/P/Samples/loop.wav", riff + std::string(4000, 'l'));
  const auto imported = r.home.mkdir("Music/P/Samples/Imported");
  std::filesystem::create_symlink("../../../../.ssh/id_ed25519", imported / "key.wav");
  std::filesystem::create_symlink("/etc/shadow", imported / "shadow.wav");
  const auto fake = r.home.write("Music/P/Samples/fake.wav", "just some text, no header at all");
  std::filesystem::create_directory_symlink(r.home.path(), r.home / "linked home");
  const std::vector<std::pair<int, std::string>> rows = {
      {50, (imported / "key.wav").string()},
      {51, (imported / "shadow.wav").string()},
      {52, fake.string()},
      {53, (r.home / "Music/P/../../.private/Secret.wav").string()},
      {54, hidden.string()},
      {55, loop.string()},
  };
  {
    auto lib = library::Library::open(r.home / "library.db");
    ASSERT_TRUE(lib);
    SQLite::Statement s(lib->conn(), "INSERT INTO samples(id, identity, file_name, resolved_path) VALUES (?1, ?1, 'x.wav', ?2)");
    for (const auto& [id, path] : rows) {
      s.bind(1, id);
      s.bind(2, path);
      s.exec();
      s.reset();
    }
  }
  // The home as a link: its hidden folders are private by their real path too.
  testing_support::ScopedEnv linked("HOME", (r.home / "linked home").string());
  auto c = r.client();
  const std::string own = "http://127.0.0.1:" + std::to_string(r.port);
  const auto ask = [&](const std::string& method, int id, std::optional<std::string> range) {
    httplib::Request req;
    req.method = method;
    req.path = "/quorvelle-audio/" + std::to_string(id);
    req.headers = {{"Cookie", "quorvelle_token_" + std::to_string(r.port) + "=" + r.token},
                   {"Accept", "*/*"},
                   {"Accept-Encoding", "identity;q=1, *;q=0"},
                   {"Referer", own + "/"},
                   {"Sec-Fetch-Site", "same-origin"},
                   {"Sec-Fetch-Mode", "no-cors"},
                   {"Sec-Fetch-Dest", "audio"}};
    if (range) req.headers.emplace("Range", *range);
    auto res = c.send(req);
    EXPECT_TRUE(res);
    return res ? *res : httplib::Response{};
  };
  for (const auto& [id, path] : rows) {
    SCOPED_TRACE(path);
    for (const auto& range : {std::optional<std::string>("bytes=0-"), std::optional<std::string>("bytes=-85"),
                              std::optional<std::string>()}) {
      const auto res = ask("GET", id, range);
      if (id == 55) {
        EXPECT_EQ(res.status, range ? 206 : 200);
        EXPECT_EQ(res.get_header_value("content-type"), "audio/wav");
        continue;
      }
      EXPECT_EQ(res.status, 404);
      EXPECT_TRUE(res.body.empty());
      EXPECT_EQ(res.body.find("PRIVATE KEY"), std::string::npos);
    }
    EXPECT_EQ(ask("HEAD", id, std::nullopt).status, id == 55 ? 200 : 404);
  }
}

TEST(ServeMode, CallsFromAnotherSiteAreRefused) {
  Running r;
  const auto wav = r.home.write("Samples/loop.wav", std::string("RIFF\0\0\0\0WAVE", 12) + std::string(1000, 'x'));
  {
    auto lib = library::Library::open(r.home / "library.db");
    ASSERT_TRUE(lib);
    lib->conn().exec("INSERT INTO samples(id, identity, file_name, resolved_path) VALUES (42, 'l', 'loop.wav', '" +
                     wav.string() + "')");
  }
  auto c = r.client();
  const std::string own = "http://127.0.0.1:" + std::to_string(r.port);
  const std::string cookie = "quorvelle_token_" + std::to_string(r.port) + "=" + r.token;
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {{}, true},  // a script: no page, no such headers
      {{{"Origin", own}, {"Sec-Fetch-Site", "same-origin"}}, true},
      {{{"Origin", "http://localhost:" + std::to_string(r.port)}}, true},
      {{{"Sec-Fetch-Site", "none"}}, true},  // an address typed in
      {{{"Origin", "http://127.0.0.1:1"}, {"Sec-Fetch-Site", "same-site"}}, false},  // another port of this machine
      {{{"Origin", "http://127.0.0.1:1"}}, false},
      {{{"Origin", "null"}}, false},
      {{{"Origin", "https://attacker.example"}}, false},
      {{{"Sec-Fetch-Site", "same-site"}}, false},
      {{{"Sec-Fetch-Site", "cross-site"}}, false},
  };
  for (const auto& with : {std::string("cookie"), std::string("token")}) {
    for (const auto& k : cases) {
      httplib::Headers h;
      if (with == "cookie") h.emplace("Cookie", cookie);
      else h = r.auth();
      for (const auto& [name, value] : k.headers) h.emplace(name, value);
      std::string shown = with;
      for (const auto& [name, value] : k.headers) shown += " " + name + ": " + value;
      SCOPED_TRACE(shown);
      const int want = k.allowed ? 200 : 403;
      auto call = c.Post("/ipc/app_info", h, "{}", "application/json");
      ASSERT_TRUE(call);
      EXPECT_EQ(call->status, want);
      auto audio = c.Get("/quorvelle-audio/42", h);
      ASSERT_TRUE(audio);
      EXPECT_EQ(audio->status, want);
      if (!k.allowed) {
        EXPECT_EQ(call->body, "Only Quorvelle's own page may call it.");
        EXPECT_EQ(c.Get("/events?page=x", h)->status, 403);
        EXPECT_EQ(c.Get("/quorvelle-catalogue/" + std::string(64, 'a') + ".png", h)->status, 403);
      }
    }
  }
  // The page itself loads from anywhere with the token, as an address opened from elsewhere does.
  EXPECT_EQ(c.Get("/?token=" + r.token, {{"Sec-Fetch-Site", "cross-site"}})->status, 200);
}

TEST(ServeMode, NestingAndSizeLimits) {
  Running r;
  auto c = r.client();
  std::string deep = R"({"text":)";
  deep += std::string(100'000, '[') + std::string(100'000, ']') + "}";
  auto refused = c.Post("/ipc/search_cmd", r.auth(), deep, "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_NE(refused->body.find("nested deeper than 127 levels"), std::string::npos) << refused->body;

  // A body past the limit is refused before it is kept; one within is read.
  const std::string big(dispatch::kMaxArgsBytes + 1, ' ');
  auto too_big = c.Post("/ipc/app_info", r.auth(), big, "application/json");
  ASSERT_TRUE(too_big);
  EXPECT_EQ(too_big->status, 413);
  auto chunked = c.Post(
      "/ipc/app_info", r.auth(),
      [&](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= big.size() + 1024) {
          sink.done();
          return true;
        }
        return sink.write(big.data(), 64 * 1024);
      },
      "application/json");
  EXPECT_TRUE(!chunked || chunked->status == 413) << chunked->status;
  if (chunked && chunked->status == 413)
    EXPECT_EQ(chunked->body, "The call's arguments are larger than Quorvelle takes (8388608 bytes at most).");
  auto within = c.Post("/ipc/app_info", r.auth(), std::string(dispatch::kMaxArgsBytes - 2, ' ') + "{}", "application/json");
  ASSERT_TRUE(within);
  EXPECT_EQ(within->status, 200);
}

TEST(ServeMode, SlowHeadsAndOpenStreamsLeaveCallsAnswered) {
  Running r;
  // More trickling connections than any fixed pool of threads, none with a token.
  std::vector<std::unique_ptr<RawConnection>> trickling;
  for (int i = 0; i < 150; ++i) {
    trickling.push_back(std::make_unique<RawConnection>(r.port));
    ASSERT_GE(trickling.back()->fd, 0);
    trickling.back()->send("POST /ipc/app_info HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  // Many open event streams with the token, more than may stay open.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(r.port) + "\r\n";
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < 70; ++i) {
    streams.push_back(std::make_unique<RawConnection>(r.port));
    streams.back()->send("GET /events?page=p" + std::to_string(i) + " HTTP/1.1\r\n" + host +
                         "Authorization: Bearer " + r.token + "\r\n\r\n");
  }
  for (int i = 0; i < 3; ++i) {
    auto c = r.client();
    auto info = c.Post("/ipc/app_info", r.auth(), "{}", "application/json");
    ASSERT_TRUE(info) << "no answer while connections trickle and streams are open";
    EXPECT_EQ(info->status, 200);
  }
  // A head that never completes is closed after a few seconds, whatever trickles in.
  for (int i = 0; i < 4; ++i) trickling.front()->send("X");
  EXPECT_TRUE(trickling.front()->closed_within(20));
  // A stream beyond the bound is answered at once, and closed.
  auto c = r.client();
  auto more = c.Get("/events?page=extra", r.auth());
  ASSERT_TRUE(more);
  EXPECT_EQ(more->status, 503);
}

// One request on a connection of its own, and everything the server sends
// until it closes the connection: the status, the headers and every byte
// after the head.
struct RawAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Everything the server sends on the connection until it closes it;
// `reset`, when given, tells whether it ended in a reset.
std::string read_to_close(const RawConnection& c, bool* reset = nullptr) {
  if (reset) *reset = false;
  std::string got;
  char buf[64 * 1024];
  // A safety net only: the server closes the connection after its answer.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{c.fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const auto n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && reset) *reset = errno == ECONNRESET;
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// The answer at the start of `got`, its head's length in `head_size`; none
// when no whole head is there.
std::optional<RawAnswer> parse_head(std::string_view got, std::size_t& head_size) {
  const auto end = got.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  head_size = end + 4;
  RawAnswer a;
  std::string_view head(got.data(), end + 2);
  const auto line_end = head.find("\r\n");
  const auto space = head.find(' ');
  if (space < line_end) a.status = std::atoi(std::string(head.substr(space + 1, 3)).c_str());
  for (auto at = line_end + 2; at < head.size();) {
    const auto next = head.find("\r\n", at);
    const auto line = head.substr(at, next - at);
    at = next + 2;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    // A header sent twice reads as both values, as HTTP joins them.
    auto& kept = a.headers[name];
    kept += (kept.empty() ? "" : ", ") + std::string(value);
  }
  return a;
}

RawAnswer ask_raw(int port, const std::string& request) {
  RawConnection c(port);
  EXPECT_TRUE(c.send(request));
  const std::string got = read_to_close(c);
  std::size_t head_size = 0;
  auto a = parse_head(got, head_size);
  if (!a) return {};
  a->body = got.substr(head_size);
  return *a;
}

// The answers, one after another, in what a connection received (each body
// as long as its "Content-Length" says); whatever does not read as a whole
// answer ends the list, and is left in `rest` when given.
std::vector<RawAnswer> answers_in(std::string_view got, std::string_view* rest = nullptr) {
  std::vector<RawAnswer> out;
  for (std::size_t head_size = 0;;) {
    auto a = parse_head(got, head_size);
    if (!a) break;
    const auto length = static_cast<std::size_t>(std::atoll(a->header("content-length").c_str()));
    if (got.size() - head_size < length) break;
    a->body = std::string(got.substr(head_size, length));
    got.remove_prefix(head_size + length);
    out.push_back(std::move(*a));
  }
  if (rest) *rest = got;
  return out;
}

// Ranges as a browser, a download tool or a script may send them, against
// every kind of body the serve mode answers: each answer holds exactly the
// bytes of the body at the offsets asked for, and nothing else. Ranges are
// answered alike everywhere (one range, the first listed), and a picture
// ignores them and is sent whole.
TEST(ServeMode, RangesAreAnsweredWithinTheBody) {
  Running r;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(r.port) + "\r\n";
  const std::string auth = "Authorization: Bearer " + r.token + "\r\n";

  std::string sound(3'000, '\0');
  for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<char>((i * 13) % 251);
  sound.replace(0, 12, std::string("RIFF\0\0\0\0WAVE", 12));
  const auto wav = r.home.write("Samples/ranges.wav", sound);
  {
    auto lib = library::Library::open(r.home / "library.db");
    ASSERT_TRUE(lib);
    lib->conn().exec("INSERT INTO samples(id, identity, file_name, resolved_path) VALUES (7, 'r', 'ranges.wav', '" +
                     wav.string() + "')");
  }
  ScopedEnv cache("XDG_CACHE_HOME", (r.home / "cache").string());
  const auto media = r.home / "cache" / r.context.identity.identifier / "catalogue/media";
  std::string preview = std::string("RIFF\0\0\0\0WAVE", 12) + std::string(1'500, 'p');
  for (std::size_t i = 12; i < preview.size(); ++i) preview[i] = static_cast<char>(i % 97);
  r.home.write(media / (std::string(64, 'e') + ".wav"), preview);
  const std::string picture = "\x89PNG\r\n\x1a\n" + std::string(700, 'g');
  r.home.write(media / (std::string(64, 'c') + ".png"), picture);

  const auto page_key = app_context::served_key(r.context.assets, "/");
  ASSERT_TRUE(page_key);
  const std::string page = *r.context.assets.get(*page_key);
  const app_context::AssetEntry* script = nullptr;
  for (const auto& e : r.context.assets.entries())
    if (e.key.ends_with(".js")) script = &e;
  ASSERT_NE(script, nullptr);
  const std::string script_path(script->key);
  const std::string script_plain = *r.context.assets.get(script->key);
  const std::string script_stored(reinterpret_cast<const char*>(script->data.data()), script->data.size());

  struct Body {
    const char* name;
    std::string path;
    std::string extra;  // further header lines
    const std::string* bytes;
    bool ranged;
  };
  const std::vector<Body> bodies = {
      {"page", "/", "Accept-Encoding: identity\r\n", &page, true},
      {"script", script_path, "Accept-Encoding: identity\r\n", &script_plain, true},
      {"script as stored", script_path, "Accept-Encoding: gzip, deflate, br\r\n", &script_stored, true},
      {"audio", "/quorvelle-audio/7", "", &sound, true},
      {"catalogue preview", "/quorvelle-catalogue/" + std::string(64, 'e') + ".wav", "", &preview, true},
      {"catalogue picture", "/quorvelle-catalogue/" + std::string(64, 'c') + ".png", "", &picture, false},
  };
  for (const auto& b : bodies) {
    const std::uint64_t n = b.bytes->size();
    ASSERT_GT(n, 100u) << b.name;
    const std::string size = std::to_string(n);
    std::string many = "bytes=5-9";
    for (int i = 0; i < 2'000; ++i) many += ",0-0";
    struct Case {
      std::string range;
      std::uint64_t first;  // the part answered; an empty part is 416
      std::uint64_t count;
    };
    const std::vector<Case> cases = {
        {"bytes=0-9", 0, 10},
        {"bytes=" + std::to_string(n - 34) + "-999999", n - 34, 34},  // straddling the end
        {"bytes=" + std::to_string(n - 1) + "-", n - 1, 1},
        {"bytes=-20", n - 20, 20},
        {"bytes=-999999", 0, n},
        {"bytes= 3-4 ", 3, 2},
        {"bytes=+3-4", 3, 2},
        {many, 5, 5},
        {"bytes=" + size + "-", 0, 0},
        {"bytes=" + size + "-999999", 0, 0},
        {"bytes=999999999-", 0, 0},
        {"bytes=-0", 0, 0},
        {"bytes=0-99999999999999999999999", 0, 0},
        {"bytes=99999999999999999999999-", 0, 0},
        {"bytes=9-3", 0, 0},
        {"items=0-9", 0, 0},
    };
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(b.name) + ", " + k.range.substr(0, 40));
      const auto a = ask_raw(r.port, "GET " + b.path + " HTTP/1.1\r\n" + host + auth + b.extra + "Range: " + k.range +
                                          "\r\nConnection: close\r\n\r\n");
      EXPECT_EQ(a.header("content-length"), std::to_string(a.body.size()));
      EXPECT_TRUE(a.header("content-type").find("multipart") == std::string::npos) << a.header("content-type");
      if (!b.ranged) {
        EXPECT_EQ(a.status, 200);
        EXPECT_TRUE(a.body == *b.bytes);
        EXPECT_EQ(a.header("content-range"), "");
      } else if (k.count == 0) {
        EXPECT_EQ(a.status, 416);
        EXPECT_EQ(a.header("content-range"), "bytes */" + size);
        EXPECT_EQ(a.body, "");
      } else {
        EXPECT_EQ(a.status, 206);
        EXPECT_EQ(a.header("content-range"), fmt::format("bytes {}-{}/{}", k.first, k.first + k.count - 1, n));
        EXPECT_TRUE(a.body == b.bytes->substr(k.first, k.count)) << a.body.size() << " bytes";
      }
    }
    SCOPED_TRACE(b.name);
    // Without a range, and for HEAD whatever the range, the whole body.
    const auto whole = ask_raw(r.port, "GET " + b.path + " HTTP/1.1\r\n" + host + auth + b.extra + "Connection: close\r\n\r\n");
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == *b.bytes);
    EXPECT_EQ(whole.header("content-length"), size);
    const auto head = ask_raw(r.port, "HEAD " + b.path + " HTTP/1.1\r\n" + host + auth + b.extra +
                                           "Range: bytes=0-9\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), size);
    EXPECT_EQ(head.body, "");
  }

  // The header's name in any case is the same header.
  const auto lower = ask_raw(r.port, "GET /quorvelle-audio/7 HTTP/1.1\r\n" + host + auth +
                                         "range: bytes=+3-4\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(lower.status, 206);
  EXPECT_EQ(lower.body, sound.substr(3, 2));

  // No other answer is cut by a range, nor sends more than it holds: a
  // command's reply, the guard's refusals.
  const std::string range = "Range: bytes=3-999999\r\nConnection: close\r\n";
  const auto reply = ask_raw(r.port, "POST /ipc/app_info HTTP/1.1\r\n" + host + auth + range +
                                          "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(reply.body.starts_with("{\"name\":\"Quorvelle\"")) << reply.body.substr(0, 200);
  EXPECT_EQ(reply.header("content-length"), std::to_string(reply.body.size()));
  const auto refused = ask_raw(r.port, "GET / HTTP/1.1\r\n" + host + range + "\r\n");
  EXPECT_EQ(refused.status, 401);
  EXPECT_TRUE(refused.body.starts_with("Open the address printed")) << refused.body.substr(0, 200);
  EXPECT_EQ(refused.header("content-length"), std::to_string(refused.body.size()));
  const auto foreign = ask_raw(r.port, "GET /quorvelle-audio/7 HTTP/1.1\r\n" + host + auth +
                                            "Origin: https://attacker.example\r\n" + range + "\r\n");
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.body, "Only Quorvelle's own page may call it.");
  // The browser's own client agrees.
  auto c = r.client();
  httplib::Headers h = r.auth();
  h.emplace("Range", "bytes=" + std::to_string(page.size() - 34) + "-999999");
  h.emplace("Accept-Encoding", "identity");
  const auto tail = c.Get("/", h);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->status, 206);
  EXPECT_EQ(tail->body, page.substr(page.size() - 34));
}

// What has come on the connection once an answer's whole head has; empty
// when the connection ends first.
std::string answer_begun(const RawConnection& c) {
  std::string got;
  char buf[4096];
  while (got.find("\r\n\r\n") == std::string::npos) {
    const auto n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n <= 0) return {};
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// A sound longer than is ever read whole (sparse but for its header and a
// patterned tail), known to the library as sample 9; gives its tail.
std::string add_long_sound(Running& r, std::uint64_t size) {
  const auto wav = r.home / "Samples/long.wav";
  std::filesystem::create_directories(wav.parent_path());
  std::string tail(4'096, '\0');
  for (std::size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<char>((i * 31) % 253);
  {
    std::ofstream out(wav, std::ios::binary);
    out << std::string("RIFF\0\0\0\0WAVE", 12);
  }
  std::filesystem::resize_file(wav, size - tail.size());
  {
    std::ofstream out(wav, std::ios::binary | std::ios::app);
    out << tail;
  }
  EXPECT_EQ(std::filesystem::file_size(wav), size);
  auto lib = library::Library::open(r.home / "library.db");
  EXPECT_TRUE(lib);
  if (lib)
    lib->conn().exec("INSERT INTO samples(id, identity, file_name, resolved_path) VALUES (9, 'l', 'long.wav', '" +
                     wav.string() + "')");
  return tail;
}

// A plain GET of a sound larger than 32 MiB (what an earlier build held in
// memory at most) gets the whole file, not its first 32 MiB labelled whole;
// a range of it is a range as before.
TEST(ServeMode, LargeSoundsAreSentWhole) {
  Running r;
  const std::uint64_t size = (std::uint64_t{32} << 20) + 4'096 + 44;
  const std::string tail = add_long_sound(r, size);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(r.port) + "\r\n";
  const std::string auth = "Authorization: Bearer " + r.token + "\r\n";
  const auto whole = ask_raw(r.port, "GET /quorvelle-audio/9 HTTP/1.1\r\n" + host + auth + "Connection: close\r\n\r\n");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("content-length"), std::to_string(size));
  EXPECT_EQ(whole.header("content-range"), "");
  ASSERT_EQ(whole.body.size(), size);
  EXPECT_TRUE(whole.body.starts_with(std::string("RIFF\0\0\0\0WAVE", 12)));
  EXPECT_TRUE(whole.body.ends_with(tail));
  const auto end = ask_raw(r.port, "GET /quorvelle-audio/9 HTTP/1.1\r\n" + host + auth +
                                        "Range: bytes=-100\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(end.status, 206);
  EXPECT_EQ(end.header("content-range"), fmt::format("bytes {}-{}/{}", size - 100, size - 1, size));
  EXPECT_EQ(end.body, tail.substr(tail.size() - 100));
}

// A client that ends its sending after its last request (shutdown(SHUT_WR),
// as `nc -N`, socat and small scripts do) still reads: each request it sent
// is answered whole before the connection closes, and a write it asked for
// is both carried out and answered.
TEST(ServeMode, HalfClosedClientsGetTheirAnswers) {
  Running r;
  const std::string head = "Host: 127.0.0.1:" + std::to_string(r.port) + "\r\nAuthorization: Bearer " + r.token + "\r\n";
  const auto post = [&](const std::string& command, const std::string& body) {
    return "POST /ipc/" + command + " HTTP/1.1\r\n" + head + "Content-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string note = R"({"kind":"project","key":"/p/Half","body":"sent, then shut"})";
  struct Case {
    std::string name;
    std::string sent;
    std::vector<int> statuses;
  };
  const std::vector<Case> cases = {
      {"the page", "GET / HTTP/1.1\r\n" + head + "\r\n", {200}},
      {"a call", post("app_info", "{}"), {200}},
      {"a write", post("note_set", note), {200}},
      {"two pipelined calls", post("app_info", "{}") + post("note_set", note), {200, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(r.port);
    ASSERT_TRUE(conn.send(c.sent));
    ASSERT_EQ(::shutdown(conn.fd, SHUT_WR), 0);
    const auto got = answers_in(read_to_close(conn));
    std::vector<int> statuses;
    for (const auto& a : got) statuses.push_back(a.status);
    EXPECT_EQ(statuses, c.statuses);
    for (const auto& a : got) EXPECT_FALSE(a.body.empty());
  }
  EXPECT_EQ(stored_note(r, "/p/Half"), "sent, then shut");
}

// Request bodies are delimited by the rules of HTTP/1.1, not by what httplib
// makes of a head: each connection sends one head with its body, a whole
// request with the token hidden in that body (answered 206 if it were ever
// taken for one), and a last request that asks to close. The answers that
// arrive are exactly those listed; a body is never taken for a request.
TEST(ServeMode, BodiesAreFramedByTheirHeads) {
  Running r;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(r.port) + "\r\n";
  const std::string auth = "Authorization: Bearer " + r.token + "\r\n";
  const std::string hidden = "GET / HTTP/1.1\r\n" + host + auth + "Range: bytes=0-0\r\n\r\n";
  const std::string last = "GET / HTTP/1.1\r\n" + host + auth + "Connection: close\r\n\r\n";
  const auto length = [](const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n"; };
  const std::string call = "POST /ipc/app_info HTTP/1.1\r\n" + host;
  const std::string hidden_chunk = fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", hidden.size(), hidden);
  struct Case {
    std::string name;
    std::string sent;  // the head and what follows it, before `last`
    std::vector<int> statuses;
  };
  const std::vector<Case> cases = {
      // Refused before the body is read: the connection ends after the
      // answer, with or without a body, so a caller without the token keeps
      // no connection open.
      {"no token", call + length(hidden) + "\r\n" + hidden, {401}},
      {"no token and no body", "GET / HTTP/1.1\r\n" + host + "\r\n", {401}},
      {"another host and no body", "GET / HTTP/1.1\r\nHost: evil.example\r\n" + auth + "\r\n", {403}},
      {"another site", call + auth + "Origin: http://127.0.0.1:1\r\n" + length(hidden) + "\r\n" + hidden, {403}},
      {"another host", "POST /ipc/app_info HTTP/1.1\r\nHost: evil.example\r\n" + auth + length(hidden) + "\r\n" + hidden,
       {403}},
      // A GET's body is not read either.
      {"a GET with a body", "GET / HTTP/1.1\r\n" + host + auth + length(hidden) + "\r\n" + hidden, {200}},
      // Neither header: no body, whatever the method.
      {"a POST with neither header", call + auth + "\r\n" + hidden, {200, 206, 200}},
      {"a length of 0", call + auth + "Content-Length: 0\r\n\r\n" + hidden, {200, 206, 200}},
      {"the same length twice", call + auth + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", {200, 200}},
      {"a length listed twice alike", call + auth + "Content-Length: 2, 2\r\n\r\n{}", {200, 200}},
      {"a chunked body", call + auth + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", {200, 200}},
      {"chunks with extensions and trailers",
       call + auth + "Transfer-Encoding: Chunked\r\n\r\n1;a=b\r\n{\r\n01 ; c\r\n}\r\n000\r\nX-Sum: 1\r\n\r\n", {200, 200}},
      // Lengths and codings that cannot be trusted: 400, and the connection ends.
      {"two different lengths", call + auth + "Content-Length: 2\r\nContent-Length: " + std::to_string(hidden.size()) +
                                    "\r\n\r\n" + hidden,
       {400}},
      {"a hexadecimal length", call + auth + "Content-Length: 0x2\r\n\r\n{}" + hidden, {400}},
      {"a signed length", call + auth + "Content-Length: +2\r\n\r\n{}" + hidden, {400}},
      {"two numbers", call + auth + "Content-Length: 2 0\r\n\r\n{}" + hidden, {400}},
      {"a negative length", call + auth + "Content-Length: -1\r\n\r\n" + hidden, {400}},
      {"an empty length", call + auth + "Content-Length: \r\n\r\n" + hidden, {400}},
      {"a blank before the colon", call + auth + "Content-Length : 2\r\n\r\n{}" + hidden, {400}},
      {"another coding", call + auth + "Transfer-Encoding: gzip, chunked\r\n\r\n" + hidden_chunk, {400}},
      {"chunked twice", call + auth + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" + hidden_chunk,
       {400}},
      {"a coding beside a length", call + auth + "Transfer-Encoding: chunked\r\n" + length(hidden_chunk) + "\r\n" +
                                       hidden_chunk,
       {400}},
      {"a coding in HTTP/1.0", "POST /ipc/app_info HTTP/1.0\r\n" + host + auth +
                                   "Transfer-Encoding: chunked\r\n\r\n" + hidden_chunk,
       {400}},
      {"a chunk without its line end", call + auth + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}XX" + hidden, {400}},
      {"a chunk size that is no number", call + auth + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + hidden, {400}},
      // Too long to take: refused unread at once, and the connection ends.
      {"a length past the limit", call + auth + fmt::format("Content-Length: {}\r\n\r\n", dispatch::kMaxArgsBytes + 1) + hidden,
       {413}},
      {"a length of twenty digits", call + auth + "Content-Length: 99999999999999999999\r\n\r\n" + hidden, {413}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(r.port);
    ASSERT_TRUE(conn.send(c.sent + last));
    const auto got = answers_in(read_to_close(conn));
    std::vector<int> statuses;
    for (const auto& a : got) statuses.push_back(a.status);
    EXPECT_EQ(statuses, c.statuses);
    if (got.empty()) continue;
    // The answer that ends the connection says so, and only so.
    EXPECT_EQ(got.back().header("connection"), "close");
    EXPECT_EQ(got.back().header("keep-alive"), "");
    if (c.sent.starts_with("POST") && c.statuses.front() == 200) EXPECT_NE(got.front().body.find("version"), std::string::npos) << got.front().body;
  }
}

// The stop lets an answer being written go out whole: a large sound whose
// client reads slowly is still sent to its end, and the connection closes
// after it.
TEST(ServeMode, TheStopLetsAnswersUnderWayGoOutWhole) {
  Running r;
  const std::uint64_t size = (std::uint64_t{32} << 20) + 4'096 + 44;
  const std::string tail = add_long_sound(r, size);
  RawConnection conn(r.port);
  ASSERT_TRUE(conn.send("GET /quorvelle-audio/9 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(r.port) +
                        "\r\nAuthorization: Bearer " + r.token + "\r\n\r\n"));
  // The answer has begun; what the sockets hold is far less than the sound,
  // so the server is in the middle of sending it when it stops.
  std::string got = answer_begun(conn);
  ASSERT_FALSE(got.empty());
  r.server.stop();
  got += read_to_close(conn);
  const auto answers = answers_in(got);
  ASSERT_EQ(answers.size(), 1u) << got.size() << " bytes came";
  EXPECT_EQ(answers.front().body.size(), size);
  EXPECT_TRUE(answers.front().body.ends_with(tail));
  // Nothing new is taken once stopped.
  RawConnection late(r.port);
  EXPECT_TRUE(late.fd < 0 || late.closed_within(20));
}

// A client may send many requests at once. When the server ends the
// connection with some of them still unread (its last request for one
// connection, or the stop), every answer it sent arrives whole and the
// connection ends without a reset; the requests it left are simply not
// answered. The client reads late, through a small buffer, so that the
// answers still wait in the server's socket when it ends the connection.
TEST(ServeMode, PipelinedRequestsLeftUnreadAtACloseLeaveTheAnswersSentWhole) {
  Running r;
  add_long_sound(r, std::uint64_t{32} << 20);
  const std::size_t piece = 1 << 20;
  std::string first(piece, '\0');
  first.replace(0, 12, std::string("RIFF\0\0\0\0WAVE", 12));
  std::string sent;
  for (int i = 0; i < 10; ++i)
    sent += "GET /quorvelle-audio/9 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(r.port) + "\r\nAuthorization: Bearer " +
            r.token + fmt::format("\r\nRange: bytes=0-{}\r\n\r\n", piece - 1);
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "at the stop" : "after the connection's last request");
    RawConnection conn(r.port, 16 * 1024);
    ASSERT_TRUE(conn.send(sent));
    std::string got;
    if (stop) {
      // Stopped once the first answer has begun.
      got = answer_begun(conn);
      ASSERT_FALSE(got.empty());
      r.server.stop();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    bool reset = false;
    got += read_to_close(conn, &reset);
    std::string_view rest;
    const auto answers = answers_in(got, &rest);
    EXPECT_FALSE(reset);
    EXPECT_EQ(rest.size(), 0u) << "an answer cut after " << rest.size() << " bytes";
    ASSERT_FALSE(answers.empty());
    EXPECT_LT(answers.size(), 10u);
    for (const auto& a : answers) {
      EXPECT_EQ(a.status, 206);
      EXPECT_TRUE(a.body == first);
    }
  }
}

// A stop that comes before the server's loop begins (a stop signal while the
// program starts) ends the loop as soon as it begins: it never listens.
TEST(ServeMode, AServerStoppedBeforeItRunsNeverListens) {
  TempDir home;
  ScopedEnv env{"HOME", home.path().string()};
  const auto context = app_context::build();
  serve::Server server{context, state::AppState::make({home / "library.db", {}}), serve::random_token()};
  const auto port = server.bind(0);
  ASSERT_TRUE(port);
  server.stop();
  std::thread loop([&] { server.run(); });
  loop.join();
  RawConnection late(*port);
  EXPECT_TRUE(late.fd < 0 || late.closed_within(20));
}

}  // namespace

namespace {

// The window's page: another origin than any loopback server's.
struct WindowPageShell : serve::HeadlessShell {
  using serve::HeadlessShell::HeadlessShell;
  std::optional<std::string> main_url() const override { return "quorvelle://localhost/"; }
};

// The window's audio route answers only the window's page, and only with
// sounds: the token it was made with, a Host naming it, the page's own
// origin or none; and with the scheme's answers, types, ranges and statuses.
TEST(WindowAudioRoute, AnswersTheWindowsPageWithSoundsAndNothingElse) {
  Running r;
  // A sample pack's WAV, which the route hands over in its plain form.
  const auto tone = testing_support::audio::sine(440, 0.05, 44100);
  const std::string sound = testing_support::audio::producer_shapes(tone)[1].bytes;
  const std::string plain = testing_support::audio::wav16(tone, 44100, 1);
  const auto wav = r.home.write("Samples/a.wav", sound);
  const auto aif = r.home.write("Samples/a.aif", std::string("FORM\0\0\0\x10" "AIFF", 12) + std::string(16, '\0'));
  const auto text = r.home.write("Samples/not.wav", "words, and no sound in them at all");
  const auto empty = r.home.write("Samples/empty.wav", "");
  {
    auto lib = library::Library::open(r.home / "library.db");
    ASSERT_TRUE(lib);
    lib->conn().exec(fmt::format("INSERT INTO samples(id, identity, file_name, resolved_path) VALUES (7, 'a', 'a.wav', '{}'), "
                                 "(8, 'n', 'not.wav', '{}'), (9, 'e', 'empty.wav', '{}'), (10, 'f', 'a.aif', '{}')",
                                 wav.string(), text.string(), empty.string(), aif.string()));
  }
  WindowPageShell page({"Quorvelle", "1.0.1", r.context.identity.identifier, "test", std::nullopt}, r.server);
  auto route = window_audio::Route::start(r.context, r.state, page, "quorvelle://localhost");
  ASSERT_TRUE(route);
  const auto address = route->address();
  ASSERT_TRUE(address.prefix.starts_with(route->origin() + "/quorvelle-audio/")) << address.prefix;
  ASSERT_TRUE(route->origin().starts_with("http://127.0.0.1:"));
  ASSERT_TRUE(address.query.starts_with("?token="));
  const std::string token = address.query.substr(7);
  EXPECT_EQ(token.size(), 64u);
  EXPECT_NE(token, r.token);  // a secret of its own, not the serve mode's
  const int port = std::stoi(route->origin().substr(std::string("http://127.0.0.1:").size()));
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string page_origin = "Origin: quorvelle://localhost\r\n";
  const auto ask = [&](const std::string& target, const std::string& extra = "", const std::string& method = "GET") {
    return ask_raw(port, method + " " + target + " HTTP/1.1\r\n" + extra + "Connection: close\r\n\r\n");
  };

  // What the window's player asks: the whole sound, typed, its origin allowed.
  const auto whole = ask("/quorvelle-audio/7" + address.query, host + page_origin);
  EXPECT_EQ(whole.status, 200);
  EXPECT_TRUE(whole.body == plain);
  EXPECT_EQ(whole.header("content-type"), "audio/wav");
  EXPECT_EQ(whole.header("accept-ranges"), "bytes");
  EXPECT_EQ(whole.header("access-control-allow-origin"), "quorvelle://localhost");
  EXPECT_EQ(whole.header("content-length"), std::to_string(plain.size()));
  // Ranges of the plain form: in the sound, and across its new header.
  const auto part = ask("/quorvelle-audio/7" + address.query, host + "Range: bytes=4000-\r\n");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.header("content-range"), fmt::format("bytes 4000-{}/{}", plain.size() - 1, plain.size()));
  EXPECT_EQ(part.body, plain.substr(4000));
  const auto across = ask("/quorvelle-audio/7" + address.query, host + "Range: bytes=30-49\r\n");
  EXPECT_EQ(across.status, 206);
  EXPECT_EQ(across.body, plain.substr(30, 20));
  EXPECT_EQ(ask("/quorvelle-audio/7" + address.query, host + "Range: bytes=9999-\r\n").status, 416);
  const auto head = ask("/quorvelle-audio/7" + address.query, host, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), std::to_string(plain.size()));
  // The serve mode's page is handed the file as it is kept.
  const auto stored = ask_raw(r.port, "GET /quorvelle-audio/7 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(r.port) +
                                          "\r\nAuthorization: Bearer " + r.token + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(stored.status, 200);
  EXPECT_TRUE(stored.body == sound);
  // The scheme's statuses: not audio by its header, unknown, empty.
  EXPECT_EQ(ask("/quorvelle-audio/8" + address.query, host).status, 404);
  EXPECT_EQ(ask("/quorvelle-audio/99" + address.query, host).status, 404);
  EXPECT_EQ(ask("/quorvelle-audio/9" + address.query, host).status, 409);
  EXPECT_EQ(ask("/quorvelle-audio/b%2F1" + address.query, host).status, 404);

  struct Refused {
    const char* why;
    std::string target, extra;
    int status;
  };
  for (const auto& c : std::vector<Refused>{
           {"no token", "/quorvelle-audio/7", host, 401},
           {"another token", "/quorvelle-audio/7?token=" + r.token, host, 401},
           {"no host", "/quorvelle-audio/7" + address.query, "", 403},
           {"another host", "/quorvelle-audio/7" + address.query, "Host: example.com:" + std::to_string(port) + "\r\n", 403},
           {"another page", "/quorvelle-audio/7" + address.query, host + "Origin: http://127.0.0.1:" + std::to_string(r.port) + "\r\n", 403},
           {"a page elsewhere", "/quorvelle-audio/7" + address.query, host + "Origin: https://example.com\r\n", 403},
           {"the interface", "/" + address.query, host, 404},
           {"an asset", "/index.html" + address.query, host, 404},
           {"the events", "/events" + address.query, host, 404},
           {"the catalogue", "/quorvelle-catalogue/" + std::string(64, 'a') + ".png" + address.query, host, 404},
       }) {
    SCOPED_TRACE(c.why);
    const auto a = ask(c.target, c.extra);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body.find("RIFF"), std::string::npos);
  }
  // Commands are not answered either.
  const auto call = ask_raw(port, "POST /ipc/app_info" + address.query + " HTTP/1.1\r\n" + host +
                                      "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
  EXPECT_EQ(call.status, 404);
  EXPECT_EQ(call.body.find("Quorvelle"), std::string::npos);

  // Stopped, it listens no more.
  route->stop();
  httplib::Client gone("127.0.0.1", port);
  EXPECT_FALSE(gone.Get("/quorvelle-audio/7" + address.query));
}

// The window's player is answered while another local process without the
// route's token floods it: more connections than the route keeps, each
// trickling a head that never ends and replaced the moment it is dropped,
// beside callers that keep stating bodies it refuses. Each whole GET of a
// sound, on a connection of its own, gets the sound.
TEST(WindowAudioRoute, SoundsAreServedWhileConnectionsWithoutTheTokenFloodIn) {
  constexpr int kTrickling = 600, kRefused = 50, kGets = 40;
  // The route keeps 512 connections when it may open twice as many descriptors.
  if (!testing_support::own_descriptors(2048)) GTEST_SKIP() << "this process may not open enough descriptors";
  Running r;
  const auto tone = testing_support::audio::sine(440, 0.05, 44100);
  const std::string plain = testing_support::audio::wav16(tone, 44100, 1);
  const auto wav = r.home.write("Samples/a.wav", plain);
  {
    auto lib = library::Library::open(r.home / "library.db");
    ASSERT_TRUE(lib);
    lib->conn().exec(fmt::format("INSERT INTO samples(id, identity, file_name, resolved_path) VALUES (7, 'a', 'a.wav', '{}')",
                                 wav.string()));
  }
  WindowPageShell page({"Quorvelle", "1.0.1", r.context.identity.identifier, "test", std::nullopt}, r.server);
  auto route = window_audio::Route::start(r.context, r.state, page, "quorvelle://localhost");
  ASSERT_TRUE(route);
  const int port = std::stoi(route->origin().substr(std::string("http://127.0.0.1:").size()));
  const std::string target = "/quorvelle-audio/7" + route->address().query;

  int served = 0;
  std::string failed;
  {
    testing_support::Flood flood(port, kTrickling, kRefused);
    for (int i = 0; i < 600 && flood.dropped() < 2 * kTrickling; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(flood.dropped(), 2u * kTrickling) << "the flood never filled the route";
    for (int n = 0; n < kGets; ++n) {
      httplib::Client c("127.0.0.1", port);
      c.set_connection_timeout(5, 0);
      c.set_read_timeout(10, 0);
      const auto got = c.Get(target, {{"Origin", "quorvelle://localhost"}});
      if (got && got->status == 200 && got->body == plain) ++served;
      else failed += " " + (got ? std::to_string(got->status) : httplib::to_string(got.error())) + ";";
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  }
  EXPECT_GE(served, kGets * 95 / 100) << served << " of " << kGets << " sounds served; the others:" << failed;
  route->stop();
}

// Each shape as a file of the library's, sample i + 1 for shapes[i].
void store_shapes(Running& r, const std::vector<testing_support::audio::Shaped>& shapes) {
  auto lib = library::Library::open(r.home / "library.db");
  ASSERT_TRUE(lib);
  for (std::size_t i = 0; i < shapes.size(); ++i)
    lib->conn().exec(fmt::format("INSERT INTO samples(id, identity, file_name, resolved_path) VALUES ({}, 's{}', '{}', '{}')", i + 1,
                                 i + 1, shapes[i].name, r.home.write("Samples/" + shapes[i].name, shapes[i].bytes).string()));
}

// Each layout producers' tools write reaches the window's player with only
// the chunks a player needs; a sound no decoder here reads is refused (415),
// which the player takes for an error rather than waiting on it; an AIFF of
// floats, which the player does not read, goes as its WAV copy.
TEST(WindowAudioRoute, TheWindowsPlayerGetsEachSoundInAFormItReadsSafely) {
  namespace fx = testing_support::audio;
  Running r;
  const auto tone = fx::sine(440, 0.1, 44100);
  auto shapes = fx::producer_shapes(tone);
  std::string floats;
  for (const float x : tone) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, 4);
    fx::put_be(floats, bits, 4);
  }
  shapes.push_back({"floats.aif", fx::aiff_file(44100, 1, static_cast<std::uint32_t>(tone.size()), 32, floats)});
  ASSERT_NO_FATAL_FAILURE(store_shapes(r, shapes));
  WindowPageShell page({"Quorvelle", "1.0.1", r.context.identity.identifier, "test", std::nullopt}, r.server);
  auto route = window_audio::Route::start(r.context, r.state, page, "quorvelle://localhost");
  ASSERT_TRUE(route);
  const int port = std::stoi(route->origin().substr(std::string("http://127.0.0.1:").size()));
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const auto& shape = shapes[i];
    SCOPED_TRACE(shape.name);
    const auto a = ask_raw(port, "GET /quorvelle-audio/" + std::to_string(i + 1) + route->address().query +
                                     " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n");
    if (!shape.playable) {
      EXPECT_EQ(a.status, 415);
      EXPECT_EQ(a.body, "");
      continue;
    }
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.header("content-length"), std::to_string(a.body.size()));
    const bool copy = shape.name == "floats.aif";
    const bool aiff = shape.name == "markers.aif";  // an AIFC of little-endian samples goes as a WAV
    EXPECT_EQ(a.body.substr(0, 4), aiff ? "FORM" : "RIFF");
    // Nothing but the format, a frame count and the sound.
    EXPECT_EQ(a.body.find("LIST"), std::string::npos);
    EXPECT_EQ(a.body.find(aiff ? "MARK" : "smpl"), std::string::npos);
    const std::size_t bytes_per_frame = copy || aiff || shape.name != "pack.wav" ? 2 : 4;
    EXPECT_EQ(a.body.size() - (aiff ? 54 : shape.name == "pack.wav" ? 58 : 44), tone.size() * bytes_per_frame);
  }
}

// Fields a tool wrote wrong reach the window's player as the canonical file
// of the sound (a byte rate of 0, a block align of 1 or 3 for 16-bit stereo);
// an AIFC whose rate is absurd is refused, as its decoder refuses it, so the
// player says it cannot; a short WAV of 64-bit floats, which the player never
// finishes loading, goes as its 16-bit WAV copy. Serve mode still hands over
// each file as it is kept.
TEST(WindowAudioRoute, MisstatedFieldsAndDoublesReachThePlayerInAFormItReadsWhole) {
  namespace fx = testing_support::audio;
  Running r;
  const auto tone = fx::sine(440, 0.1, 44100);
  std::vector<float> both;
  for (const float x : tone) both.insert(both.end(), {x, x});
  const auto shapes = fx::header_fault_shapes(tone);
  ASSERT_NO_FATAL_FAILURE(store_shapes(r, shapes));
  WindowPageShell page({"Quorvelle", "1.0.1", r.context.identity.identifier, "test", std::nullopt}, r.server);
  auto route = window_audio::Route::start(r.context, r.state, page, "quorvelle://localhost");
  ASSERT_TRUE(route);
  const int port = std::stoi(route->origin().substr(std::string("http://127.0.0.1:").size()));
  std::size_t seen = 0;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const auto& shape = shapes[i];
    SCOPED_TRACE(shape.name);
    const std::string target = "/quorvelle-audio/" + std::to_string(i + 1);
    const auto a = ask_raw(port, "GET " + target + route->address().query + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                     "\r\nConnection: close\r\n\r\n");
    const auto stored = ask_raw(r.port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(r.port) +
                                            "\r\nAuthorization: Bearer " + r.token + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(stored.status, 200);
    EXPECT_TRUE(stored.body == shape.bytes);
    if (shape.name == "byte-rate-0.wav") {
      ++seen;
      EXPECT_EQ(a.status, 200);
      EXPECT_TRUE(a.body == fx::wav16(tone, 44100, 1)) << a.body.substr(0, 44);
    } else if (shape.name.starts_with("block-align-")) {
      ++seen;
      EXPECT_EQ(a.status, 200);
      EXPECT_TRUE(a.body == fx::wav16(both, 44100, 2)) << a.body.substr(0, 44);
    } else if (shape.name == "absurd-rate.aifc") {
      ++seen;
      EXPECT_EQ(a.status, 415);
      EXPECT_EQ(a.body, "");
    } else if (shape.name == "short-double.wav") {
      ++seen;
      ASSERT_EQ(a.status, 200);
      ASSERT_GE(a.body.size(), 44u);
      // 16-bit integer samples of the same 123 frames, mono, at its rate.
      EXPECT_EQ(a.body.substr(20, 4), std::string("\x01\x00\x01\x00", 4));
      EXPECT_EQ(a.body.substr(24, 4), std::string("\x44\xAC\x00\x00", 4));
      EXPECT_EQ(a.body.substr(34, 2), std::string("\x10\x00", 2));
      EXPECT_EQ(a.body.size() - 44, 123u * 2);
    }
  }
  EXPECT_EQ(seen, shapes.size());
}

TEST(WindowAudioRoute, ThePagePolicyAdmitsTheRouteAmongItsMediaAndConnectSources) {
  struct Case {
    std::string csp, expected;
  };
  const std::string src = "http://127.0.0.1:41234";
  for (const auto& c : std::vector<Case>{
           // The program's own policy: media-src is its last directive.
           {app_context::build().csp,
            "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost; style-src 'self' 'unsafe-inline'; img-src "
            "'self' data: quorvelle-catalogue: http://quorvelle-catalogue.localhost; font-src 'self' data:; media-src 'self' "
            "quorvelle-audio: http://quorvelle-audio.localhost quorvelle-catalogue: http://quorvelle-catalogue.localhost " + src},
           {"default-src 'self'; media-src 'self' ; img-src data:", "default-src 'self'; media-src 'self' " + src + "; img-src data:"},
           {"media-src 'self'; img-src data:", "media-src 'self' " + src + "; img-src data:"},
           {"default-src 'self'; img-src data:", "default-src 'self'; img-src data:; media-src " + src},
           {"default-src 'self'; x-media-src 'self'", "default-src 'self'; x-media-src 'self'; media-src " + src},
           {"", "media-src " + src},
       }) {
    SCOPED_TRACE(c.csp);
    EXPECT_EQ(window_audio::with_source(c.csp, "media-src", src), c.expected);
  }
  // The page may also ask the route itself, and nothing else.
  EXPECT_EQ(window_audio::with_source("default-src 'self'; connect-src 'self' ipc:; connect-srcx a", "connect-src", src),
            "default-src 'self'; connect-src 'self' ipc: " + src + "; connect-srcx a");
  EXPECT_EQ(window_audio::with_source("default-src 'self'", "connect-src", src), "default-src 'self'; connect-src " + src);
}


// The server's own end of a loopback connection, found among this process's
// descriptors by its two addresses; -1 when it has none.
int server_end(const RawConnection& c) {
  sockaddr_in mine{}, theirs{};
  socklen_t len = sizeof mine;
  if (::getsockname(c.fd, reinterpret_cast<sockaddr*>(&mine), &len) != 0) return -1;
  len = sizeof theirs;
  if (::getpeername(c.fd, reinterpret_cast<sockaddr*>(&theirs), &len) != 0) return -1;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in local{}, peer{};
    socklen_t l = sizeof local, p = sizeof peer;
    if (fd == c.fd || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &l) != 0 || local.sin_family != AF_INET ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &p) != 0)
      continue;
    if (local.sin_port == theirs.sin_port && peer.sin_port == mine.sin_port) return fd;
  }
  return -1;
}

// httplib writes an answer's head and its body apart. On a kept connection
// the client acknowledges the head late (by up to 40 ms), and a body held
// back until then made every call after the first that slow: both servers
// send what they write at once, on every connection they answer.
TEST(ServeMode, AnswersOnAKeptConnectionGoOutWithoutWaitingForTheClient) {
  Running r;
  WindowPageShell page({"Quorvelle", "1.0.1", r.context.identity.identifier, "test", std::nullopt}, r.server);
  auto route = window_audio::Route::start(r.context, r.state, page, "quorvelle://localhost");
  ASSERT_TRUE(route);
  const int route_port = std::stoi(route->origin().substr(std::string("http://127.0.0.1:").size()));
  const std::string route_token = route->address().query.substr(7);
  struct Case {
    const char* what;
    int port;
    std::string request;
  };
  for (const auto& c : std::vector<Case>{
           {"serve mode", r.port,
            "POST /ipc/app_info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(r.port) + "\r\nAuthorization: Bearer " +
                r.token + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"},
           {"the window's audio route", route_port,
            "GET /quorvelle-audio/404?token=" + route_token + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                std::to_string(route_port) + "\r\n\r\n"},
       }) {
    SCOPED_TRACE(c.what);
    RawConnection kept(c.port);
    for (int call = 0; call < 2; ++call) {
      ASSERT_TRUE(kept.send(c.request));
      // The whole answer, so the next call's starts the connection anew.
      std::string got;
      char buf[4096];
      for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
           answers_in(got).empty() && std::chrono::steady_clock::now() < until;) {
        pollfd p{kept.fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const auto n = ::recv(kept.fd, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<std::size_t>(n));
      }
      ASSERT_EQ(answers_in(got).size(), 1u) << got;
      const int fd = server_end(kept);
      ASSERT_GE(fd, 0);
      int nodelay = 0;
      socklen_t size = sizeof nodelay;
      ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
      EXPECT_NE(nodelay, 0);
    }
  }
}

}  // namespace

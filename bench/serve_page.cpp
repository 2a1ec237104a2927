// The served page as a browser loads it: the page, its script and style
// sheet, then the commands the first page calls, over loopback HTTP against
// the serve mode's own server (the real asset table, command table and a
// generated library of 20,000 projects). Every round asks once as Chromium
// does ("Accept-Encoding: gzip, deflate, br", answers decoded as a browser
// decodes them) and once with "identity", side by side; each round opens new
// connections, as a reload does with the browser's cache off.
//
//   serve_page [rounds] [clients] [sound MiB]
//
// One JSON line per encoding: the whole load's median (`load_ms`), the main
// script's (`script_ms`) and the slowest command's (`slowest_command_ms`),
// the bytes received; then the ratio line (`ratio`: the browser's load over
// the identity load; the goal is at most 1.5, and the script under 100 ms).
//
// Then the sounds (`serve_audio`): the median of one client's whole GET of a
// generated WAV (`whole_get_ms`), and the memory that `clients` concurrent
// whole GETs of it hold while none reads beyond the answer's first byte: the
// growth of the program's resident memory (`held_mib`) against the bytes
// of the file asked for by all of them (`held_ratio`: 1 when each request
// keeps the file whole; the goal is a small fraction, one piece each).
//
// Between the two, calls one after another on one kept connection (`serve_kept`), a
// command ("ipc") and a 4 KiB range of the sound ("audio"), sent as a
// script's client sends them: the first call (`first_ms`), the median and
// p90 of the calls after it (`kept_ms`, `kept_p90_ms`; the goal is at most
// 5 ms), against the same call on a connection of its own each time
// (`fresh_ms`, `ratio`).
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "generated_library.hpp"
#include "quorvelle_app_lib/app_context.hpp"
#include "quorvelle_app_lib/blocking_pool.hpp"
#include "quorvelle_app_lib/commands/table.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/serve.hpp"
#include "quorvelle_app_lib/state.hpp"

namespace {

using namespace quorvelle_app_lib;
using Clock = std::chrono::steady_clock;

struct Call {
  std::string command;
  std::string body;
};

// The calls the projects page makes as it first draws (read from Chromium's
// requests against the serve mode), in the order it makes them; left out are
// those that reach beyond this computer (the update and catalogue checks),
// ask the wheel program, or hand a notice out once.
const std::vector<Call> kFirstPage = {
    {"crash_notice", "{}"},
    {"launch_place", "{}"},
    {"background_status", "{}"},
    {"analysis_status", "{}"},
    {"bounce_watch_status", "{}"},
    {"list_roots_cmd", R"({"kind":"projects"})"},
    {"library_stats", "{}"},
    {"help_links", "{}"},
    {"bounce_match_status", "{}"},
    {"playlists_list", R"({"kind":"projects"})"},
    {"app_info", "{}"},
    {"facets_cmd", R"({"playlistId":null})"},
    {"get_settings", "{}"},
    {"projects_page",
     R"({"filter":{"text":null,"keys":[],"live_versions":[],"statuses":[],"roots":[],"bpm_min":null,"bpm_max":null,)"
     R"("finished":null,"missing_only":false,"playlist_id":null,"bounces":"any"},"sort":"modified","dir":"desc",)"
     R"("limit":200,"offset":0})"},
};

struct Load {
  double total_ms = 0;
  double script_ms = 0;
  double slowest_command_ms = 0;
  std::size_t bytes = 0;
};

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "serve_page: %s\n", why.c_str());
  std::exit(1);
}

// One page load with the given "Accept-Encoding".
Load load_page(int port, const std::string& token, const std::vector<std::string>& files, const char* accept) {
  Load l;
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(60, 0);
  c.set_decompress(true);
  const httplib::Headers h{{"Authorization", "Bearer " + token}, {"Accept-Encoding", accept}};
  const auto start = Clock::now();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto t = Clock::now();
    auto r = c.Get(files[i], h);
    if (!r || r->status != 200) fail("no page answer for " + files[i]);
    if (files[i].ends_with(".js")) l.script_ms = ms_since(t);
    l.bytes += r->body.size();
  }
  for (const auto& call : kFirstPage) {
    const auto t = Clock::now();
    auto r = c.Post("/ipc/" + call.command, h, call.body, "application/json");
    if (!r || r->status != 200) fail("the call " + call.command + " failed: " + (r ? r->body : std::string("no answer")));
    l.slowest_command_ms = std::max(l.slowest_command_ms, ms_since(t));
    l.bytes += r->body.size();
  }
  l.total_ms = ms_since(start);
  return l;
}

// The program's resident memory in KiB (VmRSS).
long resident_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  return 0;
}

// A connection that has asked for the whole sound and read the first byte
// of the answer, then reads nothing more (its receive buffer kept small).
int ask_and_hold(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("no socket");
  const int small = 64 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail("cannot connect");
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) fail("cannot ask");
  char c;
  if (::recv(fd, &c, 1, 0) != 1) fail("no answer to a whole GET");
  return fd;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double p90(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 9 / 10)];
}

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("no socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail("cannot connect");
  return fd;
}

// Sends one request as a script's client does (one write, default socket
// options) and reads its answer whole by its "Content-Length"; the time
// taken, and whether the server keeps the connection for another.
std::pair<double, bool> call_on(int fd, const std::string& request) {
  const auto t = Clock::now();
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) fail("cannot ask");
  std::string got;
  char buf[64 * 1024];
  for (;;) {
    const auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) fail("the answer broke off");
    got.append(buf, static_cast<std::size_t>(n));
    const auto end = got.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    std::string head = got.substr(0, end);
    for (auto& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const auto at = head.find("content-length:");
    if (at == std::string::npos) fail("an answer without its length");
    if (got.size() - end - 4 >= std::strtoull(head.c_str() + at + 15, nullptr, 10))
      return {ms_since(t), head.find("connection: close") == std::string::npos};
  }
}

// Calls one after another, as a page or a script makes them, each on the
// connection the last one left open (a new one when the server ended it
// after its count of calls), against the same calls each on a connection
// of its own. Only calls on a connection already used count as kept.
void kept_calls(const char* what, int port, const std::string& request, int calls) {
  std::vector<double> kept, fresh;
  double first = 0;
  int fd = -1;
  for (int i = 0; i < calls; ++i) {
    const bool reused = fd >= 0;
    if (!reused) fd = connect_to(port);
    const auto [ms, stays] = call_on(fd, request);
    if (i == 0) first = ms;
    else if (reused) kept.push_back(ms);
    if (!stays) ::close(std::exchange(fd, -1));
    const int own = connect_to(port);
    fresh.push_back(call_on(own, request).first);
    ::close(own);
  }
  if (fd >= 0) ::close(fd);
  std::printf("{\"case\":\"serve_kept\",\"what\":\"%s\",\"calls\":%d,\"kept_calls\":%zu,\"first_ms\":%.2f,"
              "\"kept_ms\":%.2f,\"kept_p90_ms\":%.2f,\"fresh_ms\":%.2f,\"ratio\":%.2f}\n",
              what, calls, kept.size(), first, median(kept), p90(kept), median(fresh), median(kept) / median(fresh));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  testing_support::TempDir home;
  ::setenv("HOME", home.path().c_str(), 1);
  const auto db = home / "library.db";
  { auto lib = bench_library::open_generated(home, "serve_page"); }

  const auto context = app_context::build();
  auto state = state::AppState::make({db, {}});
  const std::string token = serve::random_token();
  serve::Server server(context, state, token);
  serve::HeadlessShell shell({"Quorvelle", "1.0.1", context.identity.identifier, "bench", std::nullopt}, server);
  dispatch::Dispatcher dispatcher(commands::table(), {state, &shell}, std::make_shared<BlockingPool>());
  server.attach(&dispatcher, &shell);
  const auto port = server.bind(0);
  if (!port) fail("cannot listen on 127.0.0.1");
  std::thread loop([&] { server.run(); });

  // The page, then the script and style sheet it names.
  std::vector<std::string> files{"/"};
  for (const auto& e : context.assets.entries())
    if (e.key.starts_with("/assets/index-") && (e.key.ends_with(".js") || e.key.ends_with(".css"))) files.emplace_back(e.key);

  const char* kinds[] = {"gzip, deflate, br", "identity"};
  std::vector<double> total[2], script[2], slowest[2];
  std::size_t bytes[2] = {};
  load_page(*port, token, files, kinds[1]);  // the first reads of the library, outside the figures
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      const int which = (r % 2 == 0) ? k : 1 - k;  // alternate which goes first
      const auto l = load_page(*port, token, files, kinds[which]);
      total[which].push_back(l.total_ms);
      script[which].push_back(l.script_ms);
      slowest[which].push_back(l.slowest_command_ms);
      bytes[which] = l.bytes;
    }
  }
  for (int k = 0; k < 2; ++k)
    std::printf("{\"case\":\"serve_page\",\"accept\":\"%s\",\"rounds\":%d,\"load_ms\":%.1f,\"script_ms\":%.1f,"
                "\"slowest_command_ms\":%.1f,\"bytes\":%zu}\n",
                kinds[k], rounds, median(total[k]), median(script[k]), median(slowest[k]), bytes[k]);
  std::printf("{\"case\":\"serve_page_ratio\",\"ratio\":%.2f,\"script_ms\":%.1f}\n", median(total[0]) / median(total[1]),
              median(script[0]));
  std::fflush(stdout);

  // The sound: a WAV header, then silence.
  const int clients = argc > 2 ? std::max(1, std::atoi(argv[2])) : 64;
  const std::uint64_t sound_mib = argc > 3 ? std::max(1, std::atoi(argv[3])) : 8;
  const auto wav = home / "Samples" / "long.wav";
  std::filesystem::create_directories(wav.parent_path());
  { std::ofstream(wav, std::ios::binary) << std::string("RIFF\0\0\0\0WAVEfmt ", 16); }
  std::filesystem::resize_file(wav, sound_mib << 20);
  {
    auto lib = library::Library::open(db);
    if (!lib) fail("cannot open the library");
    lib->conn().exec("INSERT INTO samples(id, identity, file_name, resolved_path, exists_on_disk) VALUES (900001, "
                     "'bench-sound', 'long.wav', '" + wav.string() + "', 1)");
  }
  std::vector<double> whole;
  {
    httplib::Client c("127.0.0.1", *port);
    c.set_read_timeout(60, 0);
    const httplib::Headers h{{"Authorization", "Bearer " + token}};
    for (int r = 0; r < rounds + 1; ++r) {
      const auto t = Clock::now();
      auto a = c.Get("/quorvelle-audio/900001", h);
      if (!a || a->status != 200 || a->body.size() != (sound_mib << 20)) fail("the sound was not answered whole");
      if (r > 0) whole.push_back(ms_since(t));  // the first opens the library's reader
    }
  }
  // Calls after the first on a kept connection, a command and a piece of a sound.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(*port) + "\r\nAuthorization: Bearer " + token + "\r\n";
  kept_calls("ipc", *port, "POST /ipc/app_info HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}", 40);
  kept_calls("audio", *port, "GET /quorvelle-audio/900001 HTTP/1.1\r\n" + host + "Range: bytes=0-4095\r\n\r\n", 40);

  const std::string ask = "GET /quorvelle-audio/900001 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*port) +
                          "\r\nAuthorization: Bearer " + token + "\r\n\r\n";
  const long before = resident_kib();
  std::vector<int> held;
  for (int i = 0; i < clients; ++i) held.push_back(ask_and_hold(*port, ask));
  const double held_mib = static_cast<double>(resident_kib() - before) / 1024.0;
  for (const int fd : held) ::close(fd);
  std::printf("{\"case\":\"serve_audio\",\"clients\":%d,\"sound_mib\":%llu,\"whole_get_ms\":%.1f,\"held_mib\":%.1f,"
              "\"held_ratio\":%.3f}\n",
              clients, static_cast<unsigned long long>(sound_mib), median(whole), held_mib,
              held_mib / static_cast<double>(clients * sound_mib));
  std::fflush(stdout);
  shell.exit(0);
  loop.join();
  return 0;
}

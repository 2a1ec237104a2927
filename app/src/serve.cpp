#include "quorvelle_app_lib/serve.hpp"

#include <httplib.h>
#include <sodium.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>

#include "common/json.hpp"
#include "quorvelle_app_lib/audio.hpp"
#include "quorvelle_app_lib/catalogue_scheme.hpp"
#include "quorvelle_app_lib/crash_log.hpp"
#include "quorvelle_app_lib/dispatch.hpp"
#include "quorvelle_app_lib/state.hpp"

namespace quorvelle_app_lib::serve {
namespace {

constexpr std::size_t kPageQueueCap = 10'000;
constexpr const char* kCookie = "quorvelle_token";

// One page's stream: messages wait here until the page reads them.
struct Page {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> queue;  // ready-made SSE frames
};

std::string sse(std::string_view event, std::string_view data) {
  std::string out = "event: ";
  out.append(event);
  out += "\ndata: ";
  out.append(data);  // compact JSON holds no line feed
  out += "\n\n";
  return out;
}

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string random_token() {
  if (sodium_init() < 0) std::abort();
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

struct Server::Impl {
  Impl(const app_context::AppContext& c, std::shared_ptr<state::AppState> s, std::string t)
      : context(c), state(std::move(s)), token(std::move(t)) {}
  const app_context::AppContext& context;
  std::shared_ptr<state::AppState> state;
  std::string token;
  dispatch::Dispatcher* dispatcher = nullptr;
  shell::Shell* shell = nullptr;
  httplib::Server http;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::mutex pages_m;
  std::map<std::string, std::shared_ptr<Page>> pages;

  std::shared_ptr<Page> page(const std::string& id) {
    std::lock_guard l(pages_m);
    auto& p = pages[id];
    if (!p) p = std::make_shared<Page>();
    return p;
  }

  void push(const std::shared_ptr<Page>& p, std::string frame) {
    {
      std::lock_guard l(p->m);
      if (p->queue.size() >= kPageQueueCap) p->queue.pop_front();
      p->queue.push_back(std::move(frame));
    }
    p->cv.notify_all();
  }

  bool host_ok(const httplib::Request& req) const {
    const std::string host = req.get_header_value("Host");
    const std::string p = std::to_string(port);
    return host == "127.0.0.1:" + p || host == "localhost:" + p;
  }

  bool token_ok(const httplib::Request& req) const {
    const std::string auth = req.get_header_value("Authorization");
    if (auth.starts_with("Bearer ") && same_secret(std::string_view(auth).substr(7), token)) return true;
    if (req.has_param("token") && same_secret(req.get_param_value("token"), token)) return true;
    const std::string cookies = req.get_header_value("Cookie");
    std::string_view rest = cookies;
    while (!rest.empty()) {
      const auto semi = rest.find(';');
      std::string_view c = rest.substr(0, semi);
      while (!c.empty() && c.front() == ' ') c.remove_prefix(1);
      const std::string prefix = std::string(kCookie) + "=";
      if (c.starts_with(prefix) && same_secret(c.substr(prefix.size()), token)) return true;
      if (semi == std::string_view::npos) break;
      rest = rest.substr(semi + 1);
    }
    return false;
  }

  static http::Request scheme_request(const httplib::Request& req, std::string_view prefix) {
    http::Request r;
    r.method = req.method;
    // The path keeps its percent-encoding, as a scheme request would.
    std::string target = req.target;
    r.uri = target.substr(prefix.size());
    if (r.uri.empty() || r.uri.front() != '/') r.uri.insert(r.uri.begin(), '/');
    for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
    return r;
  }

  static void send(httplib::Response& res, const http::Response& r) {
    res.status = r.status;
    std::string type = "application/octet-stream";
    for (const auto& [k, v] : r.headers) {
      if (k == "content-type") type = v;
      else if (k != "content-length") res.set_header(k, v);
    }
    if (!r.headers.empty() || !r.body.empty()) res.set_content(r.body, type);
    // httplib answers HEAD without a body but with the content's length; keep ours.
    for (const auto& [k, v] : r.headers)
      if (k == "content-length" && r.body.empty()) res.set_header("Content-Length", v);
  }

  dispatch::ChannelResolver resolver() {
    return [this](const dispatch::Json& v) -> std::expected<dispatch::ChannelPtr, std::string> {
      struct Drop : dispatch::Channel {
        void send(const dispatch::Json&) override {}
      };
      struct ToPage : dispatch::Channel {
        Impl* impl;
        std::shared_ptr<Page> page;
        std::uint64_t id;
        void send(const dispatch::Json& m) override {
          dispatch::Json frame = dispatch::Json::object();
          frame["channel"] = id;
          frame["message"] = m;
          impl->push(page, sse("channel", common::json::write_lossy(frame)));
        }
      };
      if (v.is_null()) return std::make_shared<Drop>();
      if (v.is_object() && v.size() == 2 && v.contains("page") && v["page"].is_string() && v.contains("channel") &&
          v["channel"].is_number_unsigned()) {
        auto c = std::make_shared<ToPage>();
        c->impl = this;
        c->page = page(v["page"].get<std::string>());
        c->id = v["channel"].get<std::uint64_t>();
        return c;
      }
      return std::unexpected("expected a channel reference {\"page\", \"channel\"}, found " + common::json::write_lossy(v));
    };
  }

  void routes() {
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (!host_ok(req)) {
        res.status = 403;
        res.set_content("This address is only served to this computer.", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (!token_ok(req)) {
        res.status = 401;
        res.set_content("Open the address printed when Quorvelle started; it carries the access token.", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      }
      // The schemes answer ranges themselves; the server must not cut their answer again.
      if (req.path.starts_with("/quorvelle-audio/") || req.path.starts_with("/quorvelle-catalogue/"))
        const_cast<httplib::Request&>(req).ranges.clear();
      return httplib::Server::HandlerResponse::Unhandled;
    });

    http.Post(R"(/ipc/([A-Za-z0-9_]+))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string name = req.matches[1];
      std::promise<dispatch::Answer> answered;
      auto future = answered.get_future();
      auto once = std::make_shared<std::once_flag>();
      const bool known = dispatcher->invoke(name, req.body, resolver(), [&answered, once](dispatch::Answer a) {
        std::call_once(*once, [&] { answered.set_value(std::move(a)); });
      });
      const dispatch::Answer a = known ? future.get() : dispatch::reject_string(dispatch::not_found_text(name));
      res.status = a.ok ? 200 : 400;
      res.set_content(a.json, "application/json");
    });

    http.Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string id = req.has_param("page") ? req.get_param_value("page") : "default";
      auto p = page(id);
      res.set_header("Cache-Control", "no-store");
      res.set_chunked_content_provider("text/event-stream", [this, p](std::size_t, httplib::DataSink& sink) {
        std::unique_lock l(p->m);
        p->cv.wait_for(l, std::chrono::seconds(15), [&] { return !p->queue.empty() || stopping.load(); });
        if (stopping) {
          sink.done();
          return false;
        }
        if (p->queue.empty()) {
          l.unlock();
          return sink.write(": keep-alive\n\n", 14);
        }
        std::deque<std::string> frames;
        frames.swap(p->queue);
        l.unlock();
        for (const auto& f : frames)
          if (!sink.write(f.data(), f.size())) return false;
        return true;
      });
    });

    const auto audio = [this](const httplib::Request& req, httplib::Response& res) {
      send(res, audio::serve(*state, shell, scheme_request(req, "/quorvelle-audio")));
    };
    const auto catalogue = [this](const httplib::Request& req, httplib::Response& res) {
      send(res, catalogue_scheme::serve(shell, scheme_request(req, "/quorvelle-catalogue")));
    };
    http.Get(R"(/quorvelle-audio/.*)", audio);
    http.Get(R"(/quorvelle-catalogue/.*)", catalogue);

    http.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      const auto served = app_context::serve(context.assets, context.csp, req.path);
      if (!served) {
        res.status = 404;
        res.set_content("asset not found: " + req.path, "text/plain");
        return;
      }
      if (served->csp) res.set_header("Content-Security-Policy", *served->csp);
      if (req.has_param("token"))
        res.set_header("Set-Cookie", std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_header("Cache-Control", "no-store");
      res.set_content(served->body, served->content_type);
    });
  }
};

Server::Server(const app_context::AppContext& context, std::shared_ptr<state::AppState> state, std::string token)
    : impl_(std::make_unique<Impl>(context, std::move(state), std::move(token))) {
  impl_->http.new_task_queue = [] { return new httplib::ThreadPool(64); };
  impl_->routes();
}

Server::~Server() { stop(); }

void Server::attach(dispatch::Dispatcher* dispatcher, shell::Shell* shell) {
  impl_->dispatcher = dispatcher;
  impl_->shell = shell;
}

std::optional<int> Server::bind(int port) {
  const int bound = port == 0 ? impl_->http.bind_to_any_port("127.0.0.1") : (impl_->http.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return std::nullopt;
  impl_->port = bound;
  return bound;
}

std::string Server::origin() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::string Server::url() const { return origin() + "/?token=" + impl_->token; }

void Server::run() {
  crash_log::set_thread_name("main");
  impl_->http.listen_after_bind();
}

void Server::stop() {
  impl_->stopping = true;
  {
    std::lock_guard l(impl_->pages_m);
    for (auto& [id, p] : impl_->pages) p->cv.notify_all();
  }
  impl_->http.stop();
}

void Server::broadcast(std::string_view event, std::string_view payload_json) {
  std::vector<std::shared_ptr<Page>> all;
  {
    std::lock_guard l(impl_->pages_m);
    for (auto& [id, p] : impl_->pages) all.push_back(p);
  }
  for (auto& p : all) impl_->push(p, sse(event, payload_json));
}

bool HeadlessShell::emit(std::string_view event, std::string_view payload_json) {
  server_.broadcast(event, payload_json);
  return true;
}

std::optional<std::filesystem::path> HeadlessShell::app_log_dir() const {
  return crash_log::log_dir_from_env(info_.identifier);
}

std::optional<std::filesystem::path> HeadlessShell::app_cache_dir() const {
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) return std::filesystem::path(x) / info_.identifier;
  if (const char* h = std::getenv("HOME")) return std::filesystem::path(h) / ".cache" / info_.identifier;
  return std::nullopt;
}

void HeadlessShell::exit(int status) {
  status_ = status;
  server_.stop();
}

}  // namespace quorvelle_app_lib::serve

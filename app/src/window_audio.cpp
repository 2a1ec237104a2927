/*
 * Runs an audio-only server on a thread of its own for one page origin, and gives out an address
 * whose query carries a random token. The server is attached and bound before the thread starts,
 * and stopped before the thread is joined. with_source stands apart: it edits the text of a
 * content security policy.
 */
#include "quorvelle_app_lib/window_audio.hpp"

#include <utility>

namespace quorvelle_app_lib::window_audio {

// token_ copies the token that server_ then moves from, so token_ has to be declared first in the
// class: members initialise in declaration order.
Route::Route(const app_context::AppContext& context, std::shared_ptr<state::AppState> state, std::string token,
             std::string_view page_origin)
    : token_(token), server_(context, std::move(state), std::move(token), serve::AudioOnly{std::string(page_origin)}) {}

std::unique_ptr<Route> Route::start(const app_context::AppContext& context, std::shared_ptr<state::AppState> state,
                                    shell::Shell& shell, std::string_view page_origin) {
  std::unique_ptr<Route> route(new Route(context, std::move(state), serve::random_token(), page_origin));
  // No commands reach this server: only the shell, for the page's origin
  // and the folder of the WAV copies.
  route->server_.attach(nullptr, &shell);
  if (!route->server_.bind(0)) return nullptr;
  // A sound read from a drive that stopped answering never ends: the quit
  // leaves it to end with the program.
  route->server_.wait_for_answers_at_stop(serve::kAnswersAtStop);
  // The thread holds a bare pointer to the route, so the destructor has to join it before the
  // members go.
  route->loop_ = std::thread([r = route.get()] { r->server_.run(); });
  return route;
}

Route::~Route() { stop(); }

bridge::AudioAddress Route::address() const { return {server_.origin() + "/quorvelle-audio/", "?token=" + token_}; }

void Route::stop() {
  server_.stop();
  if (loop_.joinable()) loop_.join();
}

// With directive media-src and source blob: the policy "default-src 'self'; media-src 'self'"
// becomes "default-src 'self'; media-src 'self' blob:", while "default-src 'self'" alone becomes
// "default-src 'self'; media-src blob:".
std::string with_source(std::string_view csp, std::string_view directive, std::string_view source) {
  std::string out;
  bool added = false;
  while (!csp.empty()) {
    const auto semi = csp.find(';');
    const std::string_view part = csp.substr(0, semi);
    csp = semi == std::string_view::npos ? std::string_view() : csp.substr(semi + 1);
    std::string_view trimmed = part;
    while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
    if (!out.empty()) out += ';';
    out.append(part);
    // The name must end the part or be followed by a space, so media-src does not match
    // media-src-elem.
    if (!added && (trimmed == directive || (trimmed.starts_with(directive) && trimmed.substr(directive.size()).starts_with(' ')))) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += ' ';
      out.append(source);
      added = true;
    }
  }
  if (!added) {
    if (!out.empty()) out += "; ";
    out.append(directive);
    out += ' ';
    out.append(source);
  }
  return out;
}

}  // namespace quorvelle_app_lib::window_audio

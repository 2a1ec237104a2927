/*
 * Runs the library's match pass for the app and translates between the app's types and the
 * library's. The callable from `engine` converts a request, runs the pass, forwards its progress
 * and converts the result; `record_last_run` takes such a summary back the other way. An error
 * from either library call leaves here as its message text alone.
 */
#include "quorvelle_app_lib/match_pass.hpp"

#include "library/bounce_match/records.hpp"
#include "library/bounce_match/pass.hpp"
#include "library/query/meta.hpp"

namespace quorvelle_app_lib::match_pass {

namespace {

namespace lp = library::bounce_match::pass;

lp::Scope to_library(const Scope& s) {
  if (const auto* f = std::get_if<Scope::Folder>(&s.value)) return {lp::Scope::Folder{f->path}};
  if (const auto* r = std::get_if<Scope::Rows>(&s.value)) return {lp::Scope::Rows{r->ids}};
  // Whatever is neither a folder nor rows ends up here, so a new kind of scope without a branch of
  // its own would run over everything.
  return {lp::Scope::All{}};
}

Progress from_library(const lp::Progress& p) {
  if (const auto* w = std::get_if<lp::Progress::Walking>(&p.value)) return {Progress::Walking{w->folders_done, w->folders}};
  const auto& c = std::get<lp::Progress::Checking>(p.value);
  return {Progress::Checking{c.files_done, c.files_estimate, c.linked, c.suggested}};
}

Summary from_library(const lp::PassSummary& s) {
  // Filled by position: the order must match the fields of `Summary`, or counts change places
  // without a compile error.
  return {s.files_checked, s.linked, s.suggested, s.no_match, s.online_only, s.skipped_folders, s.ms, s.stopped};
}

lp::PassSummary to_library(const Summary& s) {
  lp::PassSummary out;
  out.ms = s.ms;
  out.linked = s.linked;
  out.suggested = s.suggested;
  out.no_match = s.no_match;
  out.online_only = s.online_only;
  out.skipped_folders = s.skipped_folders;
  out.files_checked = s.files;
  out.stopped = s.stopped;
  return out;
}

}  // namespace

Runner engine() {
  return [](library::Library& lib, const Request& request) -> std::expected<Summary, std::string> {
    lp::PassContext context;
    context.home = request.home;
    if (request.local_offset) context.local_offset = request.local_offset;
    context.allow_link = request.allow_link;
    // Borrows `request`, so it must not be called once the runner has returned.
    const lp::ProgressFn progress = [&request](const lp::Progress& p) {
      if (request.progress) request.progress(from_library(p));
    };
    // Stands in when the request brings no stop flag; nothing sets it, so such a pass is never
    // told to stop.
    static const std::atomic<bool> never{false};
    const lp::RealFs fs;
    auto r = lp::run(lib, to_library(request.scope), fs, request.timelines, context, request.stop ? *request.stop : never,
                     request.now, progress);
    if (!r) return std::unexpected(r.error().message());
    return from_library(*r);
  };
}

std::expected<void, std::string> record_last_run(library::Library& lib, const Summary& s, std::int64_t at) {
  auto stored = lp::record_last_run(lib, to_library(s), at);
  if (!stored) return std::unexpected(stored.error().message());
  return {};
}

}  // namespace quorvelle_app_lib::match_pass

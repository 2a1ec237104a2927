#include "quorvelle_app_lib/match_pass.hpp"

#include "library/bounce_match.hpp"
#include "library/query.hpp"

namespace quorvelle_app_lib::match_pass {

Runner engine() {
  // The library's match pass is bound here; a build without it answers every
  // pass with this message rather than pretending to have matched.
  return [](library::Library&, const Request&) -> std::expected<Summary, std::string> {
    return std::unexpected(std::string("Matching isn't available in this build."));
  };
}

std::expected<void, std::string> record_last_run(library::Library& lib, const Summary& s, std::int64_t at) {
  const library::bounce_match::pass::LastRun run{at, s.linked, s.suggested, s.no_match, s.online_only,
                                                 s.skipped_folders, s.stopped};
  auto stored = library::query::set_meta(lib, library::query::keys::bounce_match_last_run,
                                         library::bounce_match::pass::write_last_run(run));
  if (!stored) return std::unexpected(stored.error().message());
  return {};
}

}  // namespace quorvelle_app_lib::match_pass

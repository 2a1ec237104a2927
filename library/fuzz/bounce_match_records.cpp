// Feeds arbitrary text to the readers of the matching engine's stored JSON, to
// the name evidence, backup stamps and folder names: nothing may crash,
// whatever reads back writes and reads back again to the same record, and the
// name functions keep their promises.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "library/bounce_match/records.hpp"
#include "library/bounce_match/index.hpp"
#include "library/bounce_match/names.hpp"
#include "library/bounce_match/signals.hpp"

namespace bm = library::bounce_match;

namespace {

bool all_finite(const std::vector<bm::Reason>& reasons) {
  for (const auto& r : reasons)
    if (!std::isfinite(r.f) || !std::isfinite(r.points)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto reasons = bm::store::reasons_of(text);
  // Large literals read as infinity; those cannot round-trip and are skipped.
  if (all_finite(reasons)) {
    auto again = bm::store::reasons_of(bm::write_reasons(reasons));
    // Repaired text in words or place may differ; the kinds and numbers may not.
    if (again.size() != reasons.size()) __builtin_trap();
    for (std::size_t i = 0; i < again.size(); ++i)
      if (again[i].signal != reasons[i].signal || again[i].f != reasons[i].f || again[i].points != reasons[i].points)
        __builtin_trap();
  }
  const auto features = bm::store::features_of(text);
  bool finite = true;
  for (const auto& [kind, value] : features) finite = finite && std::isfinite(value);
  if (finite && bm::store::features_of(bm::write_features(features)) != features) __builtin_trap();
  if (const auto run = bm::pass::read_last_run(text)) {
    if (bm::pass::read_last_run(bm::pass::write_last_run(*run)) != run) __builtin_trap();
  }

  const auto tokens = bm::names::normalise(text);
  for (std::size_t i = 1; i < tokens.words.size(); ++i)
    if (!(tokens.words[i - 1] < tokens.words[i])) __builtin_trap();
  const auto half = text.size() / 2;
  const auto a = text.substr(0, half), b = text.substr(half);
  if (bm::names::one_edit(a, b) != bm::names::one_edit(b, a)) __builtin_trap();
  const auto project = bm::names::set_side(a, b);
  const auto idf = bm::names::Idf::from_projects(std::span(&project, 1));
  const float c = bm::names::coverage(project, tokens, idf);
  if (!(c >= 0.0f && c <= 1.0f)) __builtin_trap();

  // A stamp needs a blank and six bytes after the first one.
  if (bm::signals::parse_stamp(text)) {
    const auto blank = text.find(' ');
    if (blank == std::string_view::npos || text.size() - blank - 1 != 6) __builtin_trap();
  }
  (void)bm::index::is_export_folder(text);
  if (bm::index::folders_between(std::string(a), std::string(b)).size() > 2) __builtin_trap();
  return 0;
}

/*
 * Decodes by running one full replacement pass per entity over a copy of the value, in table
 * order; a value without "&" skips the passes.
 */
#include "library/Entities.hpp"

#include <array>
#include <utility>

namespace ZuvirCore::Entities {

namespace {

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start).append(to);
    // The search resumes after the match in the source text, so inserted text is never scanned
    // again within a pass.
    start = at + from.size();
  }
  // Still zero only when nothing matched.
  if (start == 0) return text;
  out.append(text, start);
  return out;
}

}  // namespace

std::string decode(std::string_view value) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kEntities{{
      {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}};
  std::string text(value);
  if (text.find('&') == std::string::npos) return text;
  for (const auto& [from, to] : kEntities) text = replaceAll(std::move(text), from, to);
  return text;
}

}  // namespace ZuvirCore::Entities

/*
 * Turns the view's search into an optional; an empty haystack gives none even for an empty needle.
 */
#include "ZuvirCore/ByteScan.hpp"

namespace ZuvirCore::ByteScan {

std::optional<std::size_t> find(std::string_view needle, std::string_view haystack, std::size_t from) {
  if (haystack.empty() || from > haystack.size()) return std::nullopt;
  const std::size_t at = haystack.find(needle, from);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

}  // namespace ZuvirCore::ByteScan

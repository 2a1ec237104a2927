#pragma once
// Plain byte search in file contents that are not parsed as a whole.

#include <cstddef>
#include <optional>
#include <string_view>

namespace ZuvirCore::ByteScan {

// The offset of the first occurrence of `needle` in `haystack` that starts at
// or after `from`; nothing when there is none, when the haystack is empty or
// when `from` lies past its end.
std::optional<std::size_t> find(std::string_view needle, std::string_view haystack, std::size_t from = 0);

}  // namespace ZuvirCore::ByteScan

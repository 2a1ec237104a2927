#pragma once
// Checking and repairing UTF-8 bytes read from other programs' files.

#include <cstddef>
#include <string>
#include <string_view>

namespace ZuvirCore::Utf8 {

// The length of the valid UTF-8 sequence that starts at `i`, or 0 when the
// byte there starts none (overlong forms, surrogates and values past
// U+10FFFF are not valid).
std::size_t sequenceLength(std::string_view s, std::size_t i);
// Whether every byte belongs to a valid sequence.
bool valid(std::string_view s);
// The text with every byte that starts no valid sequence replaced by U+FFFD.
std::string repaired(std::string_view s);

}  // namespace ZuvirCore::Utf8

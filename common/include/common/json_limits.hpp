#pragma once
// The limits every reader of JSON from outside shares, in a header free of
// the JSON library so that record declarations can name them.

#include <cstddef>

namespace common::json {

// Arrays and objects one document may nest, the outermost at 1. Readers stop
// at this depth while they parse, so a hostile document never reaches code
// that walks a value recursively (copies, conversions, the record readers).
inline constexpr std::size_t kMaxDepth = 127;

}  // namespace common::json

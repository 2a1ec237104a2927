#pragma once
// libsodium must be initialised once before its random source is used.

namespace ZuvirCore::detail {

// Initialises libsodium on first use; aborts when it cannot start, since no
// secure random source is left then.
void ensureSodium();

}  // namespace ZuvirCore::detail

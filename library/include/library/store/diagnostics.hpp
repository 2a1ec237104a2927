#pragma once
// What the library has to say outside any call's result: a checkpoint that
// failed on a helper thread, log bytes that could not be written. The
// program hands these lines to its own log; until it does, they go to
// standard error.

#include <string_view>

namespace library::diagnostics {

using Sink = void (*)(std::string_view line);

// From now on, lines go to `sink` (null: standard error again).
void set_sink(Sink sink);

// Says `line`; callable from any thread.
void note(std::string_view line);

}  // namespace library::diagnostics

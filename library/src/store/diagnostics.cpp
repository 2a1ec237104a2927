/*
 * Passes each line to one process-wide sink held in an atomic, or prints it to stderr while no
 * sink is set.
 */
#include "library/store/diagnostics.hpp"

#include <atomic>
#include <cstdio>

namespace library::diagnostics {
namespace {
std::atomic<Sink> g_sink{nullptr};
}

void set_sink(Sink sink) { g_sink.store(sink); }

void note(std::string_view line) {
  if (const Sink sink = g_sink.load()) {
    sink(line);
    return;
  }
  std::fprintf(stderr, "quorvelle: %.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace library::diagnostics

#pragma once
// The commands of the program's own player: play, pause, resume, seek and
// stop a preview; what it plays is told through the "quorvelle:preview" event.

#include <vector>

#include "quorvelle_app_lib/dispatch.hpp"

namespace quorvelle_app_lib::commands::playback {

inline constexpr const char* kEvent = "quorvelle:preview";

// The entries of this group in the command table.
std::vector<dispatch::Command> commands();

}  // namespace quorvelle_app_lib::commands::playback

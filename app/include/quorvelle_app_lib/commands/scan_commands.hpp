#pragma once
// The table entries of the scan, root and default-folder commands.
// Include only in .cpp files (it pulls in the dispatch header).

#include <vector>

#include "quorvelle_app_lib/dispatch.hpp"

namespace quorvelle_app_lib::commands::scan_commands {

std::vector<dispatch::Command> commands();

}  // namespace quorvelle_app_lib::commands::scan_commands

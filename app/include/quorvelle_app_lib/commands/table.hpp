#pragma once
// The command table: every command this build answers, one declarative entry
// each. Include only in .cpp files.

#include <vector>

#include "quorvelle_app_lib/dispatch.hpp"

namespace quorvelle_app_lib::commands {

std::vector<dispatch::Command> table();
// The commands serve mode answers: all but the window's own player's, which
// make this machine sound and which no page in a browser uses; a caller with
// the token is answered that they do not exist.
std::vector<dispatch::Command> serve_table();

// The browse and search commands of projects, plug-ins, samples and presets.
void add_library_commands(std::vector<dispatch::Command>& table);
// The playlist commands.
void add_playlist_commands(std::vector<dispatch::Command>& table);

// The managed copies of Serum presets.
void add_serum_commands(std::vector<dispatch::Command>& table);

// The bounce lists, links, folders and match passes.
void add_bounce_commands(std::vector<dispatch::Command>& table);

// Settings, library facts, legal texts, the adoption notice and privacy shortcuts.
void add_settings_commands(std::vector<dispatch::Command>& table);

// Update checks, status and installation.
void add_update_commands(std::vector<dispatch::Command>& table);

// Plug-in update pages and the help destinations.
void add_help_commands(std::vector<dispatch::Command>& table);

}  // namespace quorvelle_app_lib::commands

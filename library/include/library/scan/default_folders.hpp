#pragma once
// Folders the library uses without the user adding them: the standard plug-in
// folders and Live's User Library. Each can be switched off; the ids switched
// off are the setting "default_folders_off".

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/store/error.hpp"
#include "library/store/library.hpp"
#include "plugin_db/bundles.hpp"

namespace library::default_folders {

enum class Scope : std::uint8_t { System = 0, User = 1 };
enum class Kind : std::uint8_t { Projects = 0, Samples = 1, Presets = 2, Plugins = 3 };
enum class Role : std::uint8_t { Vst3 = 0, Vst2 = 1, Au = 2, Clap = 3, UserLibrary = 4 };

struct DefaultFolder {
  std::string id;  // "plugins.vst3.user", "racks.user-library", …
  std::filesystem::path path;
  std::string place;  // "~/…" below the home folder, else the whole path
  Scope scope = Scope::System;
  bool exists = false;
  Kind kind = Kind::Plugins;
  Role role = Role::Vst3;
};

inline constexpr const char* kUserLibraryId = "racks.user-library";
inline constexpr const char* kSetting = "default_folders_off";

std::vector<DefaultFolder> list_for(plugin_db::bundles::Platform platform, const std::filesystem::path& system_root,
                                    const std::optional<std::filesystem::path>& home,
                                    const std::optional<std::filesystem::path>& user_library);
std::vector<DefaultFolder> on_this_machine();
std::vector<DefaultFolder> plugin_defaults_on_this_machine();

const DefaultFolder* default_for(const std::vector<DefaultFolder>& folders, Kind kind, const std::filesystem::path& path);
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);
std::string place(const std::filesystem::path& path, const std::optional<std::filesystem::path>& home);

std::expected<std::vector<std::string>, LibraryError> disabled(SQLite::Database& conn);
std::expected<void, LibraryError> set_enabled(Library& lib, const std::string& id, bool enabled);

}  // namespace library::default_folders

#pragma once
// Live's own record of where the User Library and the installed packs are:
// the Library.cfg of the newest installed Live's preferences folder. Every
// answer is a fresh look at the file system; nothing fails, each problem ends
// in a documented fall-back.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace als_core::live_library {

// Library.cfg files are a few kilobytes; anything beyond this is not Live's.
inline constexpr std::size_t kCfgReadCap = 4'194'304;

// One Live preferences folder that holds a Library.cfg.
struct CfgCandidate {
  std::string version;  // the folder name after "Live "
  std::filesystem::path cfg_path;
  bool beta = false;  // the name holds a "b" between two digits
  bool operator==(const CfgCandidate&) const = default;
};

// Orders Live version texts: 12.1b5 < 12.1 < 12.1.5 < 12.2b3 < 12.2.
struct VersionKey {
  std::vector<std::uint64_t> numbers;
  std::uint64_t beta_number = UINT64_MAX;  // UINT64_MAX when the text names no beta
  auto operator<=>(const VersionKey&) const = default;
  bool operator==(const VersionKey&) const = default;
};

struct UserLibrary {
  std::filesystem::path path;  // empty when there is no home folder
  std::optional<std::string> live_version;  // absent for a default location
  bool exists = false;
  bool operator==(const UserLibrary&) const = default;
};

// A folder that holds installed packs.
struct PackRoot {
  std::filesystem::path path;
  std::optional<std::string> display_name;
  bool operator==(const PackRoot&) const = default;
};

// What Library.cfg says about pack folders.
struct PackCfg {
  std::optional<std::string> preferred;  // "PreferredFactoryPacksInstallationPath"
  std::vector<std::pair<std::optional<std::string>, std::string>> slices;  // (display name, path)
  bool operator==(const PackCfg&) const = default;
};

std::filesystem::path default_prefs_dir(const std::filesystem::path& home);
// The "Live " folders of the preferences root that hold a Library.cfg file,
// in directory-listing order.
std::vector<CfgCandidate> candidates(const std::filesystem::path& prefs_root);
// The newest release (betas only when there is nothing else); among equal
// versions the later one in the list. Null when the list is empty.
const CfgCandidate* newest(const std::vector<CfgCandidate>& list);
VersionKey version_key(std::string_view text);

// Library.cfg as UTF-8 text: a regular file of at most kCfgReadCap bytes.
std::optional<std::string> read_cfg_text(const std::filesystem::path& cfg_path);

// The User Library's (project path, project name), both trimmed and non-empty.
std::optional<std::pair<std::string, std::string>> parse_library_cfg(std::string_view text);
UserLibrary platform_default(const std::filesystem::path& home);
UserLibrary user_library_in(const std::filesystem::path& prefs_root, const std::filesystem::path& home);
UserLibrary user_library();

// Reads until the end or the first XML error, keeping what came before it.
PackCfg parse_pack_cfg(std::string_view text);
std::vector<PackRoot> pack_roots_in(const std::filesystem::path& prefs_root, const std::filesystem::path& home);
std::vector<PackRoot> pack_roots();

}  // namespace als_core::live_library

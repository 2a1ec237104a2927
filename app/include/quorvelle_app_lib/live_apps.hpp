#pragma once
// Installed copies of Ableton Live, opening a set with one of them (or the
// desktop's default handler), whether Live runs, and showing files in the
// file manager.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quorvelle_app_lib/error.hpp"
#include "quorvelle_app_lib/process.hpp"

namespace quorvelle_app_lib::live_apps {

inline constexpr std::size_t kRevealMax = 50;
inline constexpr std::size_t kInfoPlistCap = 1u << 20;

struct LiveApp {
  std::string name;
  std::filesystem::path path;
  std::optional<std::string> version;
  bool is_beta = false;
  bool operator==(const LiveApp&) const = default;
};

enum class LiveRunning { Running, NotRunning, Unknown };

std::vector<LiveApp> list_in(const std::filesystem::path& folder);
std::optional<std::string> read_bundle_version(const std::filesystem::path& bundle);
const LiveApp* choose_default(const std::vector<LiveApp>& apps);
std::optional<std::filesystem::path> listed_install(const std::filesystem::path& folder, const std::string& choice);
std::vector<std::filesystem::path> candidate_roots();
bool is_live_executable(const std::filesystem::path& path);
LiveRunning live_running();
// The same test over a given /proc folder, for tests.
LiveRunning live_running_in(const std::filesystem::path& proc_root);

// Only absolute paths are accepted: a relative one could be taken for an option.
// Answers the program the set was handed to, or nothing for the desktop's
// default handler.
std::expected<std::optional<std::filesystem::path>, AppError> open_set(const std::filesystem::path& set,
                                                                       const std::optional<std::filesystem::path>& app);
std::expected<void, AppError> revealable(const std::filesystem::path& path);
std::expected<void, AppError> reveal(const std::filesystem::path& path);
std::expected<void, AppError> reveal_many(const std::vector<std::filesystem::path>& paths);

using process::spawn_reaped;

}  // namespace quorvelle_app_lib::live_apps

#pragma once
// Reads three facts out of Live's binary preference files by searching their
// bytes: the recently opened sets, the set a crash-recovery record belongs to,
// and the folder Live last exported audio into. Nothing here reports errors;
// data without the expected strings gives an empty list or nothing.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace als_core::live_prefs {

// What callers read of these files; larger files are read only this far.
inline constexpr std::size_t kReadCap = 4'194'304;

// The first bytes of a regular file, at most `cap` (and never more than
// kReadCap); nothing when it cannot be opened or read, or is not a regular file.
std::optional<std::string> read_capped(const std::filesystem::path& path, std::size_t cap);

// Runs of at least four UTF-16LE code units with a zero high byte and a
// printable Latin-1 low byte, as UTF-8 text, in the order they start.
std::vector<std::string> utf16_strings(std::string_view data);

// The text itself when it is an absolute path ending in ".als" (any case).
std::optional<std::string> absolute_als(std::string_view text);

// The absolute set paths of Preferences.cfg, each once, in order of first appearance.
std::vector<std::filesystem::path> recent_docs(std::string_view data);

// The first set path of CrashRecoveryInfo.cfg that is not Live's own copy.
std::optional<std::filesystem::path> crash_original(std::string_view data);

// The audio export folder recorded in Preferences.cfg.
std::optional<std::string> render_directory(std::string_view data);

}  // namespace als_core::live_prefs

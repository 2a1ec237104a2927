#pragma once
// The words a message uses for the computer it runs on: the system's name, its
// file manager, the one place that knows whether folders sit behind a system
// guard. Every message of the core that names the machine takes them from
// here, so the Linux build never tells a producer about a Mac it does not have.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::words {

// "Mac" or "computer", as in "on this …".
std::string_view computer();
// The operating system as a sentence names it mid-sentence: "macOS" or "the system".
std::string_view system();
// The operating system's own name: "macOS" or "Linux".
std::string_view system_name();
// The file manager, as in "Remove it in …": "Finder" or "the file manager".
std::string_view file_manager();
// How to let Quorvelle read a folder the system refused, as a sentence
// without its full stop.
std::string_view allow_read();
// Whether the system asks the producer before a program reads a private folder
// (a Mac's privacy settings); Linux reads by file permissions alone.
bool guards_folders();
// The system and processor this build is for, as the program's own records
// write them: "macos" or "linux", and "x86_64", "aarch64" and so on. The app
// information, the app log and the crash log's build line all take them from
// here; both are literals, so a fatal-signal handler may write them.
std::string_view build_system();
std::string_view build_arch();
// How a sentence names the processor a machine name such as "x86_64" or
// "aarch64" stands for: "x86-64 (64-bit PC)", "ARM64"; an unknown name as it is.
std::string architecture(std::string_view machine);
// The system's name with its version, as the log and reports write it:
// "macOS 14.5" ("macOS unknown"), or on Linux the release's own name
// ("Debian GNU/Linux 12 (bookworm)"), "Linux" when unknown.
std::string system_with_version(const std::optional<std::string>& version);
// The release a Linux system names in os-release(5) (PRETTY_NAME, else NAME
// and VERSION_ID); absent when the file is missing or names none.
std::optional<std::string> os_release_name(const std::filesystem::path& file = "/etc/os-release");

}  // namespace platform::words

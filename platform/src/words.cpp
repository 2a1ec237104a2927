/*
 * Supplies the wording for the platform the program is built for, and turns raw machine and
 * release names into readable ones. The preprocessor picks the fixed words, so a build holds one
 * set of them, as views of literals that live as long as the program. The system's release name is
 * instead read from a key=value file at run time.
 */
#include "platform/words.hpp"

#include <fstream>

namespace platform::words {

#if defined(__APPLE__)
std::string_view computer() { return "Mac"; }
std::string_view system() { return "macOS"; }
std::string_view system_name() { return "macOS"; }
std::string_view file_manager() { return "Finder"; }
std::string_view allow_read() { return "Allow it in System Settings \u25b8 Privacy & Security \u25b8 Files & Folders"; }
bool guards_folders() { return true; }
#else
std::string_view computer() { return "computer"; }
std::string_view system() { return "the system"; }
std::string_view system_name() { return "Linux"; }
std::string_view file_manager() { return "the file manager"; }
std::string_view allow_read() { return "Give your user read permission on it"; }
bool guards_folders() { return false; }
#endif

std::string_view build_system() {
#if defined(__APPLE__)
  return "macos";
#else
  return "linux";
#endif
}

std::string_view build_arch() {
#if defined(__aarch64__)
  return "aarch64";
#elif defined(__x86_64__)
  return "x86_64";
#else
  return "unknown";
#endif
}

std::string architecture(std::string_view machine) {
  if (machine == "x86_64" || machine == "amd64") return "x86-64";
  if (machine == "aarch64" || machine == "arm64") return "ARM64";
  if (machine == "i386" || machine == "i686") return "x86";
  // A name not listed above is passed on unchanged.
  return std::string(machine);
}

std::string system_with_version(const std::optional<std::string>& version) {
#if defined(__APPLE__)
  return "macOS " + version.value_or("unknown");
#else
  return version.value_or("Linux");
#endif
}

std::optional<std::string> os_release_name(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string line, pretty, name, version;
  const auto value = [](std::string v) {
    // Strips one matching pair of quotes. The length test keeps a lone quote from serving as both
    // the opening and the closing one.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    return v;
  };
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const auto key = line.substr(0, eq);
    if (key == "PRETTY_NAME") pretty = value(line.substr(eq + 1));
    else if (key == "NAME") name = value(line.substr(eq + 1));
    else if (key == "VERSION_ID") version = value(line.substr(eq + 1));
  }
  // PRETTY_NAME wins wherever it stands in the file. Otherwise NAME=Foo with VERSION_ID=3 gives
  // "Foo 3", and a version without a name gives nothing.
  if (!pretty.empty()) return pretty;
  if (name.empty()) return std::nullopt;
  return version.empty() ? name : name + " " + version;
}

}  // namespace platform::words

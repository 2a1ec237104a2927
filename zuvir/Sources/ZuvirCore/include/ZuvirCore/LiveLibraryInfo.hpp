#pragma once
// Where Live keeps the user's library: the folder holding the User Library
// (Live calls it the project path), the installed Packs and the user's Places
// in Live's browser. Read from Live's own "Library.cfg" in the most recently
// used of its per-version preference folders, with Live's default location
// when that says nothing.

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvirCore {

struct LiveLibraryInfo {
  struct Folder {
    std::string name;  // display name, entities decoded
    std::string path;  // entities decoded, trailing "/" removed (a lone "/" stays)
    bool operator==(const Folder&) const = default;
  };

  std::optional<std::string> projectPath;  // the folder that holds "User Library"
  std::vector<Folder> packs;               // in Library.cfg's order
  std::vector<Folder> places;              // in Library.cfg's order

  bool operator==(const LiveLibraryInfo&) const = default;

  // projectPath/"User Library"; nothing without a project path.
  std::optional<std::filesystem::path> userLibrary() const;
  // projectPath/"User Library"/"Remote Scripts"; nothing without a project path.
  std::optional<std::filesystem::path> remoteScripts() const;

  // The library of the most recently used Live under `prefsRoot` (callers pass
  // home + "Library/Preferences/Ableton"). Never fails: without a readable
  // Library.cfg, or one naming no project path, the project path is
  // home + "Music/Ableton".
  static LiveLibraryInfo current(const std::filesystem::path& prefsRoot);
  // Reads the text of a Library.cfg; the project path may stay absent.
  static LiveLibraryInfo parse(std::string_view text);

  // The first `limit` opening tags of element `name` (each from "<" to the
  // next ">"), skipping elements whose name only begins with `name`.
  static std::vector<std::string> tags(std::string_view name, std::string_view text,
                                       std::size_t limit = std::numeric_limits<std::size_t>::max());
  // The raw value of attribute `name` in one tag's text (no entity decoding).
  static std::optional<std::string> attr(std::string_view name, std::string_view tag);
  // A Folder for every element `tag` that has both "Path" and "DisplayName".
  static std::vector<Folder> folders(std::string_view tag, std::string_view text);
};

}  // namespace ZuvirCore

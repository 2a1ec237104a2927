/*
 * Finds where Live keeps its user library, packs and added folders by reading Library.cfg. current
 * picks the most recently used folder under the preferences root and hands its file to parse,
 * which searches the text for a few known tags instead of building an XML tree. The tag and
 * attribute helpers return text with its entities still encoded, so decoding is left to parse and
 * folders. The user library paths are derived from projectPath and are empty without it.
 */
#include "ZuvirCore/LiveLibraryInfo.hpp"

#include <algorithm>
#include <system_error>

#include "library/Entities.hpp"
#include "library/TextScan.hpp"
#include "text/Utf8.hpp"
#include "ZuvirCore/ByteScan.hpp"
#include "ZuvirCore/SmallFile.hpp"
#include "ZuvirPlatform/FileOps.hpp"
#include "ZuvirPlatform/Folders.hpp"

namespace ZuvirCore {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLibraryCfgLimit = 8'000'000;

using TextScan::isNameByte;

// Modification time of a path (links followed), if it exists.
std::optional<struct timespec> modified(const fs::path& path) {
  struct stat st{};
  // Any failed stat counts as absent, for instance when access is denied.
  if (ZuvirPlatform::FileOps::current().stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mtim;
}

bool present(const fs::path& path) { return modified(path).has_value(); }

// Strict, so equal times are not later; current relies on this to keep the earlier name on a tie.
// Seconds decide first: 6 s 0 ns is later than 5 s 900 ns.
bool later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// When a Live folder was last used: the time of its log, else its
// preferences, else its library file; the earliest time when none exists.
struct timespec lastUse(const fs::path& folder) {
  for (const char* name : {"Log.txt", "Preferences.cfg", "Library.cfg"})
    if (const auto time = modified(folder / name)) return *time;
  return {std::numeric_limits<time_t>::min(), 0};
}

}  // namespace

std::optional<fs::path> LiveLibraryInfo::userLibrary() const {
  if (!projectPath) return std::nullopt;
  return fs::path(*projectPath) / "User Library";
}

std::optional<fs::path> LiveLibraryInfo::remoteScripts() const {
  if (!projectPath) return std::nullopt;
  return fs::path(*projectPath) / "User Library" / "Remote Scripts";
}

LiveLibraryInfo LiveLibraryInfo::current(const fs::path& prefsRoot) {
  // One folder per installed Live version. The listing is sorted by name so
  // that the earlier entry of two with equal dates is the same on every run.
  std::vector<fs::path> candidates;
  std::error_code ec;
  // With the error code nothing is thrown: a missing root gives no candidates, and an error midway
  // keeps those found so far.
  for (fs::directory_iterator it(prefsRoot, ec), end; !ec && it != end; it.increment(ec))
    if (present(it->path() / "Library.cfg")) candidates.push_back(it->path());
  std::sort(candidates.begin(), candidates.end());

  LiveLibraryInfo info;
  // Points into candidates, which must not change from here on.
  const fs::path* chosen = nullptr;
  struct timespec chosenTime{};
  for (const auto& candidate : candidates) {
    const auto time = lastUse(candidate);
    if (!chosen || later(time, chosenTime)) chosen = &candidate, chosenTime = time;
  }
  if (chosen) {
    // An unreadable file or one that is not valid UTF-8 leaves info empty; the next most recent
    // folder is not tried instead.
    if (const auto bytes = SmallFile::read(*chosen / "Library.cfg", kLibraryCfgLimit); bytes && Utf8::valid(*bytes))
      info = parse(*bytes);
  }
  // Also covers no candidates and a file without a project path, so current always returns a
  // projectPath.
  if (!info.projectPath) info.projectPath = (ZuvirPlatform::Folders::home() / "Music/Ableton").string();
  return info;
}

LiveLibraryInfo LiveLibraryInfo::parse(std::string_view text) {
  LiveLibraryInfo info;
  constexpr std::string_view open = "<UserLibrary>", close = "</UserLibrary>";
  if (const auto start = ByteScan::find(open, text)) {
    const std::size_t from = *start + open.size();
    // ProjectPath is accepted only inside the first UserLibrary section, and an unclosed section
    // leaves it unset. Packs and places are collected from the whole text.
    if (const auto end = from < text.size() ? ByteScan::find(close, text, from) : std::nullopt) {
      const auto section = text.substr(from, *end - from);
      const auto found = tags("ProjectPath", section, 1);
      if (!found.empty())
        if (const auto value = attr("Value", found.front())) info.projectPath = Entities::decode(*value);
    }
  }
  info.packs = folders("LibrarySliceInfo", text);
  info.places = folders("UserFolderInfo", text);
  return info;
}

// Returns opening tags in text order, each from its '<' to the next '>', and stops at limit or at
// a tag that is never closed.
std::vector<std::string> LiveLibraryInfo::tags(std::string_view name, std::string_view text, std::size_t limit) {
  std::vector<std::string> out;
  // Built by appending: g++ 12 at -O3 warns falsely about "<" + string.
  std::string pattern = "<";
  pattern.append(name);
  std::size_t offset = 0;
  while (out.size() < limit && offset < text.size()) {
    const auto at = ByteScan::find(pattern, text, offset);
    if (!at) break;
    const std::size_t after = *at + pattern.size();
    if (after >= text.size()) break;
    // The hit is only the start of a longer element name, so the search goes on one byte further.
    if (isNameByte(text[after])) {
      offset = *at + 1;
      continue;
    }
    const std::size_t end = text.find('>', after);
    if (end == std::string_view::npos) break;
    out.push_back(Utf8::repaired(text.substr(*at, end - *at + 1)));
    offset = end + 1;
  }
  return out;
}

std::optional<std::string> LiveLibraryInfo::attr(std::string_view name, std::string_view tag) {
  const std::string pattern = std::string(name) + "=\"";
  std::size_t offset = 0;
  while (offset < tag.size()) {
    const auto at = ByteScan::find(pattern, tag, offset);
    if (!at) return std::nullopt;
    // Keeps a search for Path from stopping inside a longer attribute name such as RelativePath.
    if (*at > 0 && isNameByte(tag[*at - 1])) {
      offset = *at + 1;
      continue;
    }
    const std::size_t start = *at + pattern.size();
    if (start >= tag.size()) return std::nullopt;
    const std::size_t end = tag.find('"', start);
    if (end == std::string_view::npos) return std::nullopt;
    return Utf8::repaired(tag.substr(start, end - start));
  }
  return std::nullopt;
}

// Entries lacking either Path or DisplayName are left out.
std::vector<LiveLibraryInfo::Folder> LiveLibraryInfo::folders(std::string_view tag, std::string_view text) {
  std::vector<Folder> out;
  for (const auto& found : tags(tag, text)) {
    const auto path = attr("Path", found);
    const auto name = path ? attr("DisplayName", found) : std::nullopt;
    if (!path || !name) continue;
    std::string trimmed = Entities::decode(*path);
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    // Trailing slashes are gone by now, so /a/b// is stored as /a/b, while a lone / is kept.
    out.push_back({Entities::decode(*name), std::move(trimmed)});
  }
  return out;
}

}  // namespace ZuvirCore

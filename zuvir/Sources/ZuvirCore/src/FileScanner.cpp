#include "ZuvirCore/FileScanner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "IdPath.hpp"
#include "ZuvirPlatform/Dataless.hpp"
#include "ZuvirPlatform/FileOps.hpp"
#include "ZuvirPlatform/Packages.hpp"

namespace ZuvirCore {

namespace fs = std::filesystem;

namespace {

// Folders at this enumeration level (1 = directly in the root) or deeper are
// not entered; files there are still found.
constexpr int kDeepestEnteredLevel = 14;

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The path with "." and ".." resolved and no trailing "/" (a lone "/" stays).
std::string standardized(const fs::path& path) {
  std::string s = path.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string withSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// The name without its last extension ("a.b.adv" → "a.b").
std::string stem(const std::string& name) {
  const auto ext = IdPath::extension(name);
  return ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
}

// One folder being walked: its descriptor's listing, its path below the
// root, and what every file in it shares.
struct Level {
  DIR* listing;
  std::string relative;              // "a/b/" below the root; empty for the root
  std::string folder;                // "a / b"
  std::optional<ItemRole> role;      // of the deepest role folder so far
  int depth;                         // of the entries in it: 0 directly in the root
};

// Walks one root depth first, each folder's entries in the order the
// system lists them, entering a folder where it is met. Names come from the
// listing and sizes from a status query relative to the open folder, so no
// full path is looked up again.
void walk(const FileScanner::Root& root, std::set<std::string, std::less<>>& seen, std::vector<FileScanner::Found>& out) {
  std::error_code ec;
  const fs::path base = fs::canonical(root.url, ec);
  if (ec) return;
  const std::string prefix = withSlash(base.string());
  const int top = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return;
  DIR* topListing = ::fdopendir(top);
  if (!topListing) {
    ::close(top);
    return;
  }

  const auto& kinds = FileScanner::kinds();
  const auto& skip = FileScanner::skipFolders();
  const auto& roles = FileScanner::roleFolders();
  auto& ops = ZuvirPlatform::FileOps::current();
  std::vector<Level> stack;
  stack.push_back({topListing, {}, {}, std::nullopt, 0});
  while (!stack.empty()) {
    Level& level = stack.back();
    errno = 0;
    const dirent* entry = ::readdir(level.listing);
    if (!entry) {
      ::closedir(level.listing);
      stack.pop_back();
      continue;
    }
    const std::string_view name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;  // also "." and ".."
    const int dirfd = ::dirfd(level.listing);

    // The listing's own file type where it gives one.
    bool folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st{};
      folder = ops.fstatat(dirfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (folder) {
      // Packages look like one file to the user; their contents are theirs.
      if (ZuvirPlatform::Packages::isPackageName(name) || skip.contains(IdPath::lower(name)) ||
          level.depth + 1 > kDeepestEnteredLevel)
        continue;
      const int fd = ::openat(dirfd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;  // unreadable (or no longer a folder): passed over
      DIR* listing = ::fdopendir(fd);
      if (!listing) {
        ::close(fd);
        continue;
      }
      Level inner{listing, level.relative, level.folder, level.role, level.depth + 1};
      inner.relative.append(name).push_back('/');
      if (!inner.folder.empty()) inner.folder += " / ";
      inner.folder += name;
      if (const auto role = roles.find(IdPath::lower(name)); role != roles.end()) inner.role = role->second;
      stack.push_back(std::move(inner));  // `level` is not used past this point
      continue;
    }

    const auto kind = kinds.find(IdPath::lower(IdPath::extension(name)));
    if (kind == kinds.end()) continue;
    std::string id;
    id.reserve(root.idPrefix.size() + 1 + level.relative.size() + name.size());
    id.append(root.idPrefix).push_back('/');
    id.append(level.relative).append(name);
    if (!seen.insert(id).second) continue;

    LaunchItem item;
    item.name = stem(std::string(name));
    item.kind = kind->second;
    item.source = root.source;
    item.folder = level.folder;
    item.role = level.role;
    struct stat st{};
    if (ops.fstatat(dirfd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
      item.size = static_cast<std::int64_t>(st.st_size);
    fs::path url = prefix + level.relative;
    url += name;
    item.id = std::move(id);
    out.push_back({std::move(item), std::move(url)});
  }
}

}  // namespace

const std::map<std::string, ItemKind, std::less<>>& FileScanner::kinds() {
  static const std::map<std::string, ItemKind, std::less<>> table = {
      {"adg", ItemKind::rack},         {"adv", ItemKind::preset}, {"amxd", ItemKind::max},
      {"aupreset", ItemKind::preset},  {"vstpreset", ItemKind::preset},
      {"fxp", ItemKind::preset},       {"fxb", ItemKind::preset},
  };
  return table;
}

const std::set<std::string, std::less<>>& FileScanner::skipFolders() {
  static const std::set<std::string, std::less<>> table = {
      "samples", "clips",    "recorded",  "recordings",  "imported", "backup",     "grooves",
      "lessons", "templates", "ableton project info", "ableton folder info", "remote scripts",
      "sets",    "defaults", "audio files", "one shots", "loops",    "stems",      "midi files",
      "midi",    "samples & loops",
  };
  return table;
}

const std::map<std::string, ItemRole, std::less<>>& FileScanner::roleFolders() {
  static const std::map<std::string, ItemRole, std::less<>> table = {
      {"instruments", ItemRole::instrument},     {"instrument rack", ItemRole::instrument},
      {"drums", ItemRole::instrument},           {"drum rack", ItemRole::instrument},
      {"max instrument", ItemRole::instrument},  {"drum hits", ItemRole::instrument},
      {"audio effects", ItemRole::effect},       {"audio effect rack", ItemRole::effect},
      {"max audio effect", ItemRole::effect},    {"midi effects", ItemRole::midi},
      {"midi effect rack", ItemRole::midi},      {"max midi effect", ItemRole::midi},
  };
  return table;
}

const std::vector<std::string>& FileScanner::guardedFolders() {
  static const std::vector<std::string> table = {"Desktop", "Documents", "Downloads"};
  return table;
}

std::optional<ItemRole> FileScanner::role(const std::vector<std::string>& folders) {
  const auto& table = roleFolders();
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    if (const auto found = table.find(IdPath::lower(*it)); found != table.end()) return found->second;
  return std::nullopt;
}

std::vector<FileScanner::Root> FileScanner::roots(const LiveLibraryInfo& info, bool packs, bool places) {
  std::vector<Root> out;
  if (const auto library = info.userLibrary()) out.push_back({"user_library", *library, "User Library"});
  if (packs)
    for (const auto& pack : info.packs) out.push_back({"packs/" + pack.name, pack.path, "Packs"});
  if (places)
    for (const auto& place : info.places) out.push_back({"places/" + place.name, place.path, "Places"});
  return out;
}

FileScanner::Split FileScanner::splitRoots(const std::vector<Root>& roots, std::string_view home) {
  std::vector<std::string> guarded;
  for (const auto& name : guardedFolders()) guarded.push_back(standardized(fs::path(home) / name));
  Split out;
  for (const auto& root : roots) {
    const std::string path = standardized(root.url);
    bool slow = path == "/Volumes" || startsWith(path, "/Volumes/");
    for (const auto& g : guarded)
      slow = slow || path == g || startsWith(path, withSlash(g)) || startsWith(g, withSlash(path));
    (slow ? out.slow : out.open).push_back(root);
  }
  return out;
}

std::vector<LaunchItem> FileScanner::items(const std::vector<LaunchItem>& items, const std::vector<Root>& roots) {
  std::vector<std::string> prefixes;
  for (const auto& root : roots) prefixes.push_back(root.idPrefix + "/");
  std::vector<LaunchItem> out;
  for (const auto& item : items)
    for (const auto& prefix : prefixes)
      if (startsWith(item.id, prefix)) {
        out.push_back(item);
        break;
      }
  return out;
}

std::vector<FileScanner::Found> FileScanner::scanFiles(const std::vector<Root>& roots) {
  // Walking must never make the system fetch a cloud placeholder.
  const ZuvirPlatform::Dataless::NoDownloadGuard guard;
  std::set<std::string, std::less<>> seen;
  std::vector<Found> out;
  for (const auto& root : roots) walk(root, seen, out);
  return out;
}

std::vector<LaunchItem> FileScanner::scan(const std::vector<Root>& roots) {
  std::vector<LaunchItem> out;
  for (auto& found : scanFiles(roots)) out.push_back(std::move(found.item));
  return out;
}

PresetFileReader::Stamps FileScanner::readPresets(const std::vector<Found>& found, const PresetFileReader::Stamps& cache) {
  std::vector<PresetFileReader::FileRef> files;
  files.reserve(found.size());
  for (const auto& f : found)
    if (f.item.kind == ItemKind::preset) files.emplace_back(&f.item.id, &f.url);
  const ZuvirPlatform::Dataless::NoDownloadGuard guard;
  return PresetFileReader::readAll(files, cache);
}

std::optional<std::int64_t> FileScanner::fileSize(const std::string& path) {
  struct stat st{};
  if (ZuvirPlatform::FileOps::current().stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

}  // namespace ZuvirCore

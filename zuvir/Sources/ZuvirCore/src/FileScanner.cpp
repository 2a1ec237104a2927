#include "ZuvirCore/FileScanner.hpp"

#include <sys/stat.h>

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

std::string joined(const std::vector<std::string>& pieces, std::size_t count, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += separator;
    out += pieces[i];
  }
  return out;
}

// The name without its last extension ("a.b.adv" → "a.b").
std::string stem(const std::string& name) {
  const auto ext = IdPath::extension(name);
  return ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
}

void walk(const FileScanner::Root& root, std::set<std::string, std::less<>>& seen, std::vector<FileScanner::Found>& out) {
  std::error_code ec;
  const fs::path base = fs::canonical(root.url, ec);
  if (ec) return;
  // The root is resolved already; its real path is the same text, so one
  // prefix serves.
  const std::string prefix = withSlash(base.string());

  const auto& kinds = FileScanner::kinds();
  const auto& skip = FileScanner::skipFolders();
  fs::recursive_directory_iterator it(base, fs::directory_options::skip_permission_denied, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (name.empty() || name.front() == '.') {
      it.disable_recursion_pending();
      continue;
    }
    // The listing's own file type (no stat of its own): a folder that is
    // not a link.
    std::error_code linkError, folderError;
    const bool link = it->is_symlink(linkError);
    if (!linkError && !link && it->is_directory(folderError) && !folderError) {
      // Packages look like one file to the user; their contents are theirs.
      if (ZuvirPlatform::Packages::isPackageName(name) || skip.contains(IdPath::lower(name)) ||
          it.depth() + 1 > kDeepestEnteredLevel)
        it.disable_recursion_pending();
      continue;
    }
    const auto kind = kinds.find(IdPath::lower(IdPath::extension(name)));
    if (kind == kinds.end()) continue;
    const std::string full = path.string();
    if (!startsWith(full, prefix)) continue;
    const auto pieces = IdPath::pieces(std::string_view(full).substr(prefix.size()));
    if (pieces.empty()) continue;
    std::string id = root.idPrefix + "/" + joined(pieces, pieces.size(), "/");
    if (seen.contains(id)) continue;
    seen.insert(id);

    const std::vector<std::string> folders(pieces.begin(), pieces.end() - 1);
    LaunchItem item;
    item.id = std::move(id);
    item.name = stem(pieces.back());
    item.kind = kind->second;
    item.source = root.source;
    item.folder = joined(folders, folders.size(), " / ");
    item.role = FileScanner::role(folders);
    item.size = FileScanner::fileSize(full);
    out.push_back({std::move(item), path});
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
  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& f : found)
    if (f.item.kind == ItemKind::preset) files.emplace_back(f.item.id, f.url);
  const ZuvirPlatform::Dataless::NoDownloadGuard guard;
  return PresetFileReader::readAll(files, cache);
}

std::optional<std::int64_t> FileScanner::fileSize(const std::string& path) {
  struct stat st{};
  if (ZuvirPlatform::FileOps::current().stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

}  // namespace ZuvirCore

/*
 * Decides from a path's text, and then from its resolved form, whether a place belongs to the
 * system or to a dot folder in the home folder, and finds the roots for drives, applications and
 * downloads. The text tests compare component views borrowed from the caller's string.
 * private_place_reached runs them first and resolves links only when they give no answer. A
 * resolved path is compared with the resolved home as well, since a home reached through a link
 * has two spellings.
 */
#include "platform/system_roots.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <array>
#include <vector>

#include "common/paths.hpp"
#include "platform/fs.hpp"

namespace platform::system_roots {

// A variable that is set but empty still counts and gives an empty path, so callers check for
// that: real_home rejects an empty home and downloads_dir one that is not absolute.
std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME")) return std::filesystem::path(home);
  if (const char* profile = std::getenv("USERPROFILE")) return std::filesystem::path(profile);
  return std::nullopt;
}

namespace {

// The path's components, ".." applied, as views of its text.
std::vector<std::string_view> plain_components(std::string_view native) {
  std::vector<std::string_view> out;
  common::paths::ComponentCursor cursor(native);
  while (auto c = cursor.next()) {
    if (*c == "..") {
      // The first component is never dropped, so "/../etc" still comes out as "/" and "etc", and
      // "/usr/../home" as "/" and "home".
      if (out.size() > 1) out.pop_back();
      continue;
    }
    out.push_back(*c);
  }
  return out;
}

// The first components of a path (".." applied), at most 5, and their count
// up to 5. Without a ".." in the text nothing is copied: every reference of
// every set passes through here.
struct Head {
  std::array<std::string_view, 5> part;
  std::size_t size = 0;
};

Head head_of(std::string_view native) {
  Head h;
  // A name such as "a..b" also takes this slower route, which gives the same components.
  if (native.find("..") != std::string_view::npos) {
    const auto all = plain_components(native);
    // The views point into the caller's text, not into the vector, so they stay valid after it
    // goes, but only as long as that text lives.
    for (; h.size < h.part.size() && h.size < all.size(); ++h.size) h.part[h.size] = all[h.size];
    return h;
  }
  common::paths::ComponentCursor cursor(native);
  while (h.size < h.part.size())
    if (auto c = cursor.next()) h.part[h.size++] = *c;
    else break;
  return h;
}

}  // namespace

bool in_system_tree(std::string_view native) {
  const Head h = head_of(native);
  // A relative path and "/" alone are never in a system tree: a root and one name below it are
  // needed.
  if (h.size < 2 || h.part[0] != "/") return false;
  const std::string_view top = h.part[1];
  static constexpr std::string_view kTrees[] = {"proc", "sys", "dev", "boot", "etc", "usr", "bin", "sbin", "var", "System"};
  for (const auto tree : kTrees)
    if (top == tree) return true;
  // A prefix test, so "lib64" and "lib32" match along with "lib". It is case-sensitive, and
  // "Library" does not match.
  if (top.starts_with("lib")) return true;
  // The drives mounted under "/run/media/USER" are the producer's own.
  if (top == "run") return !(h.size > 4 && h.part[2] == "media");
  return top == "private" && h.size > 2 && (h.part[2] == "etc" || h.part[2] == "var");
}

// Only the first name below home counts: with home "/home/u", "/home/u/.config/x" is hidden,
// "/home/u/a/.b" and the home itself are not.
bool in_hidden_home_folder(std::string_view native, const std::filesystem::path& home) {
  const std::string_view own = home.native();
  if (native.find("..") != std::string_view::npos || own.find("..") != std::string_view::npos) {
    const auto parts = plain_components(native);
    const auto mine = plain_components(own);
    if (mine.empty() || parts.size() <= mine.size()) return false;
    for (std::size_t i = 0; i < mine.size(); ++i)
      if (parts[i] != mine[i]) return false;
    return parts[mine.size()].starts_with('.');
  }
  // Both walked side by side, component by component, without copying.
  common::paths::ComponentCursor path(native), prefix(own);
  // Stays false for an empty home. Without it, a relative path starting with a dot would count as
  // hidden.
  bool any = false;
  while (auto p = prefix.next()) {
    any = true;
    const auto c = path.next();
    if (!c || *c != *p) return false;
  }
  const auto next = path.next();
  return any && next && next->starts_with('.');
}

bool private_place(std::string_view native, const std::optional<std::filesystem::path>& home) {
  return in_system_tree(native) || (home && in_hidden_home_folder(native, *home));
}

// Empty when resolving fails or changes nothing, so private_real_place makes its second comparison
// only for a home that has another spelling.
std::optional<std::filesystem::path> real_home(const std::optional<std::filesystem::path>& home) {
  if (!home || home->empty()) return std::nullopt;
  auto real = fs::real_path(*home);
  if (!real || common::paths::equal(*real, *home)) return std::nullopt;
  return std::move(*real);
}

bool private_real_place(std::string_view real, const std::optional<std::filesystem::path>& home,
                        const std::optional<std::filesystem::path>& real_home) {
  return private_place(real, home) || (real_home && in_hidden_home_folder(real, *real_home));
}

std::optional<std::filesystem::path> private_place_reached(const std::filesystem::path& path,
                                                           const std::optional<std::filesystem::path>& home) {
  // A match here returns the path as given, normalized, with its links unresolved. A relative path
  // has no root to compare and goes straight to resolving.
  if (path.is_absolute() && private_place(path.native(), home)) return common::paths::normalize(path);
  auto real = fs::real_path(path);
  if (!real || !private_real_place(real->native(), home, real_home(home))) return std::nullopt;
  return std::move(*real);
}

VolumeRoots volumes_root() {
  std::vector<std::filesystem::path> roots{"/Volumes"};
  std::string user;
  // An empty USER counts as unset, and the name then comes from the password entry of the
  // effective user.
  if (const char* u = std::getenv("USER"); u && *u) {
    user = u;
  } else if (const ::passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) {
    user = pw->pw_name;
  }
  // A name with a separator or a dot name could not be one folder.
  if (!user.empty() && user.find('/') == std::string::npos && user != "." && user != "..") {
    roots.push_back(std::filesystem::path("/media") / user);
    roots.push_back(std::filesystem::path("/run/media") / user);
  }
  roots.emplace_back("/mnt");
  return VolumeRoots(std::move(roots));
}

std::filesystem::path applications_root() { return "/Applications"; }

namespace {

// The value of XDG_DOWNLOAD_DIR in a user-dirs.dirs file: a double-quoted
// text that is either absolute or starts with "$HOME/".
std::optional<std::filesystem::path> configured_download_dir(const std::filesystem::path& file,
                                                             const std::filesystem::path& home) {
  std::ifstream in(file);
  std::string line;
  std::optional<std::filesystem::path> found;
  while (std::getline(in, line)) {
    // Reading goes on after a match, so the last usable assignment wins. A later malformed line
    // leaves the earlier value in place.
    std::string_view l = line;
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    if (!l.starts_with(key)) continue;
    l.remove_prefix(key.size());
    if (l.size() < 2 || l.front() != '"') continue;
    const auto close = l.find('"', 1);
    if (close == std::string_view::npos) continue;
    std::string_view value = l.substr(1, close - 1);
    if (value.starts_with("$HOME/")) {
      // "$HOME/" is six characters long: "$HOME/Files" with home "/home/u" gives "/home/u/Files".
      found = home / std::string(value.substr(6));
    } else if (value == "$HOME") {
      found = home;
    } else if (value.starts_with("/")) {
      found = std::filesystem::path(std::string(value));
    }
  }
  return found;
}

}  // namespace

std::optional<std::filesystem::path> downloads_dir_in(const std::filesystem::path& home,
                                                      const std::optional<std::filesystem::path>& config_home) {
  // A relative config folder is ignored in favour of ".config" in home.
  const auto config = config_home && config_home->is_absolute() ? *config_home : home / ".config";
  const auto chosen = configured_download_dir(config / "user-dirs.dirs", home).value_or(home / "Downloads");
  std::error_code ec;
  // The error_code overload keeps a failed lookup from throwing. A configured folder that does not
  // exist gives no result, and "Downloads" is not tried in its place.
  if (!chosen.is_absolute() || !std::filesystem::is_directory(chosen, ec)) return std::nullopt;
  return chosen;
}

std::optional<std::filesystem::path> downloads_dir() {
  const auto home = home_dir();
  if (!home || !home->is_absolute()) return std::nullopt;
  std::optional<std::filesystem::path> config;
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c) config = std::filesystem::path(c);
  return downloads_dir_in(*home, config);
}

}  // namespace platform::system_roots

/*
 * Works only on the paths and process entries it is handed: one part looks for another copy's
 * bundle path, the other compares two snapshots of entries by pid to tell what launched and what
 * quit.
 */
#include "ZuvirCore/RunningCopy.hpp"

#include <algorithm>

namespace ZuvirCore {

const std::string_view RunningCopy::bundleID = QUORVELLE_ZUVIR_IDENTIFIER;

namespace {

bool hasPID(const std::vector<RunningCopy::Entry>& entries, std::int32_t pid) {
  return std::any_of(entries.begin(), entries.end(), [pid](const RunningCopy::Entry& e) { return e.pid == pid; });
}

}  // namespace

bool RunningCopy::insideQuorvelle(std::string_view bundlePath) {
  return bundlePath.find(nestedMarker) != std::string_view::npos;
}

std::string RunningCopy::normalized(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

std::optional<std::string> RunningCopy::separate(const std::vector<std::string>& running, std::string_view ownPath) {
  const std::string own = normalized(ownPath);
  // Trailing slashes are ignored when comparing, so "/a/Z.app/" equals "/a/Z.app"; the path
  // returned keeps its original spelling.
  for (const auto& path : running)
    if (normalized(path) != own && !insideQuorvelle(path)) return path;
  return std::nullopt;
}

RunningCopy::Changes RunningCopy::changes(const std::vector<Entry>& old, const std::vector<Entry>& now,
                                          const std::set<std::int32_t>& known, std::string_view id) {
  Changes out;
  for (const auto& e : now)
    if (e.bundleID == id && !hasPID(old, e.pid) && e.path) out.launched.push_back(*e.path);
  // A pid in `known` counts as quit even when its entry carries another bundle ID.
  for (const auto& e : old)
    if (!hasPID(now, e.pid) && (e.bundleID == id || known.contains(e.pid))) out.quit.push_back(e.pid);
  return out;
}

}  // namespace ZuvirCore

/*
 * Finds Ableton Live app bundles in a folder, picks the one to use by default, tells whether Live
 * is running, and opens sets or reveals files through the desktop. The bundles of list_in feed
 * choose_default and listed_install, and a path chosen that way can be handed to open_set. The
 * reveal calls first turn a shown path back into the name on disk, then check it, then pass it to
 * the desktop. Nothing is cached here: each call looks at the disk or the process table anew.
 */
#include "quorvelle_app_lib/live_apps.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "als_core/live_library.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "platform/fs.hpp"
#include "platform/regular_file.hpp"
#include "plist_text.hpp"
#include "quorvelle_app_lib/desktop.hpp"

namespace quorvelle_app_lib::live_apps {
namespace fs = std::filesystem;

std::optional<std::string> read_bundle_version(const fs::path& bundle) {
  return plist_text::top_string(bundle / "Contents" / "Info.plist", "CFBundleShortVersionString", kInfoPlistCap);
}

std::vector<LiveApp> list_in(const fs::path& folder) {
  std::vector<LiveApp> out;
  auto listing = platform::fs::list_dir(folder, true);
  // A folder that cannot be listed gives the same empty list as one without Live.
  if (!listing) return out;
  for (const auto& e : listing->entries) {
    const fs::path name(e.name);
    if (name.extension() != ".app") continue;
    const std::string stem = name.stem().native();
    if (!common::text::is_valid_utf8(stem) || stem.size() < 12 || !stem.starts_with("Ableton Live")) continue;
    LiveApp app;
    app.name = stem;
    app.path = folder / e.name;
    app.is_beta = common::text::to_lower(stem).find("beta") != std::string::npos;
    // A bundle without a readable version stays listed; choose_default then ranks it by an empty
    // key.
    app.version = read_bundle_version(app.path);
    out.push_back(std::move(app));
  }
  // The order is by bytes, so "Ableton Live 10" comes before "Ableton Live 9". It also settles
  // ties in choose_default.
  std::stable_sort(out.begin(), out.end(), [](const LiveApp& a, const LiveApp& b) { return a.name < b.name; });
  return out;
}

// The answer points into `apps`, so it lasts only as long as that vector is unchanged; null when
// the vector is empty.
const LiveApp* choose_default(const std::vector<LiveApp>& apps) {
  const auto key = [](const LiveApp& a) {
    return a.version ? als_core::live_library::version_key(*a.version) : als_core::live_library::VersionKey{{}, 0};
  };
  const bool any_release = std::any_of(apps.begin(), apps.end(), [](const LiveApp& a) { return !a.is_beta; });
  const LiveApp* best = nullptr;
  als_core::live_library::VersionKey best_key;
  for (const auto& a : apps) {
    // Betas count only when no release is installed, however new they are.
    if (any_release && a.is_beta) continue;
    const auto k = key(a);
    // On equal keys the later entry wins: with the same version, "Ableton Live 12 Suite" is taken
    // over "Ableton Live 12 Standard" in a list sorted by name.
    if (!best || k >= best_key) {
      best = &a;
      best_key = k;
    }
  }
  return best;
}

// Accepts a choice only if a fresh listing still holds it, and answers the listed path rather than
// the text given.
std::optional<fs::path> listed_install(const fs::path& folder, const std::string& choice) {
  if (choice.empty()) return std::nullopt;
  for (const auto& app : list_in(folder))
    if (common::paths::equal(app.path, fs::path(choice))) return app.path;
  return std::nullopt;
}

std::vector<fs::path> candidate_roots() {
  const char* home = std::getenv("HOME");
  if (!home) home = std::getenv("USERPROFILE");
  std::vector<fs::path> out;
  if (!home) return out;
  // Music/Ableton lies inside Music, so both may be returned and a deep scan of each would meet
  // the same files twice.
  for (const char* sub : {"Music/Ableton", "Music", "Desktop", "Documents", "Dropbox"}) {
    const fs::path p = fs::path(home) / sub;
    if (const auto m = platform::fs::stat(p); m && m->is_dir()) out.push_back(p);
  }
  return out;
}

// Any component may match, since the program lies deep in its bundle: "/x/Ableton Live
// 12.app/Contents/MacOS/Live" does.
bool is_live_executable(const fs::path& path) {
  for (const auto& part : path) {
    const std::string text = common::text::lossy_utf8(part.native());
    if (text.size() >= 12 && text.starts_with("Ableton Live") && text.ends_with(".app")) return true;
  }
  return false;
}

LiveRunning live_running_in(const fs::path& proc_root) {
  auto listing = platform::fs::list_dir(proc_root, true);
  // Unknown is kept apart from NotRunning: it means that no process could be seen at all, through
  // a failed listing or one without numeric names.
  if (!listing) return LiveRunning::Unknown;
  std::size_t seen = 0;
  bool any = false;
  for (const auto& e : listing->entries) {
    if (e.name.empty() || !std::all_of(e.name.begin(), e.name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    any = true;
    if (++seen > 4096) break;
    std::error_code ec;
    const fs::path exe = fs::read_symlink(proc_root / e.name / "exe", ec);
    // A process whose link cannot be read is passed over, yet still counts as seen.
    if (!ec && !exe.empty() && is_live_executable(exe)) return LiveRunning::Running;
  }
  return any ? LiveRunning::NotRunning : LiveRunning::Unknown;
}

LiveRunning live_running() { return live_running_in("/proc"); }

namespace {
std::string shown(const fs::path& p) { return common::text::lossy_utf8(p.native()); }

std::expected<void, AppError> require_absolute(const fs::path& p) {
  if (p.is_absolute()) return {};
  return std::unexpected(AppError::invalid(shown(p) + " is not a full path"));
}
}  // namespace

// On success the value is the app that took the set, or empty when the desktop's default handler
// did.
std::expected<std::optional<fs::path>, AppError> open_set(const fs::path& set, const std::optional<fs::path>& app) {
  if (auto r = require_absolute(set); !r) return std::unexpected(r.error());
  if (app)
    if (auto r = require_absolute(*app); !r) return std::unexpected(r.error());
  const auto m = platform::fs::stat(set);
  if (!m || !m->is_file()) return std::unexpected(AppError::set_missing(shown(set)));
  // A chosen copy opens the set when it is a program this computer runs; a
  // copy it cannot start leaves the set to the desktop's default handler.
  if (app) {
    auto started = desktop::start(*app, {set.native()});
    if (started) return app;
    // Only an error marked `none` goes on to the default handler; any other failure ends here, so
    // the set is not opened in a second program.
    if (!started.error().none)
      return std::unexpected(desktop::failed(started.error(), shown(*app) + " could not open " + shown(set), &AppError::other));
  }
  auto opened = desktop::open(set.native());
  if (opened) return std::optional<fs::path>{};
  return std::unexpected(desktop::failed(opened.error(), "Opening " + shown(set) + " failed", &AppError::live_not_found));
}

namespace {

// The page names a file by the text it was shown, in which bytes that are
// not UTF-8 became U+FFFD: each such name is the one entry of its folder
// that reads so (none when two do).
fs::path on_disk(const fs::path& shown) {
  constexpr std::string_view kReplaced = "\xEF\xBF\xBD";
  // A path that exists as written is taken as it is, even if U+FFFD is truly part of its name.
  if (shown.native().find(kReplaced) == std::string::npos || platform::fs::stat(shown)) return shown;
  fs::path out;
  for (const auto& part : shown) {
    if (part.native().find(kReplaced) == std::string::npos) {
      out /= part;
      continue;
    }
    // `out` already holds the real bytes of the parents, so a damaged name below another damaged
    // name can still be found.
    auto listing = platform::fs::list_dir(out, true);
    if (!listing) return shown;
    std::optional<std::string> found;
    for (const auto& e : listing->entries) {
      if (common::text::lossy_utf8(e.name) != part.native()) continue;
      // Two entries that read alike, such as "caf\xE8" and "caf\xE9", leave the path as given, so
      // that no wrong file is picked.
      if (found) return shown;
      found = e.name;
    }
    if (!found) return shown;
    out /= *found;
  }
  return out;
}

}  // namespace

std::expected<void, AppError> revealable(const fs::path& path) {
  if (auto r = require_absolute(path); !r) return r;
  const auto m = platform::fs::stat(path);
  // Only a path known to be absent is refused; another stat error, such as a denied permission,
  // lets the desktop try.
  if (!m && (m.error() == std::errc::no_such_file_or_directory || m.error() == std::errc::not_a_directory))
    return std::unexpected(AppError::not_on_disk(shown(path)));
  return {};
}

std::expected<void, AppError> reveal(const fs::path& given) {
  const auto path = on_disk(given);
  if (auto r = revealable(path); !r) return r;
  return desktop::reveal({path});
}

std::expected<void, AppError> reveal_many(const std::vector<fs::path>& paths) {
  std::vector<fs::path> kept;
  for (const auto& given : paths) {
    // The cap counts kept paths, so missing ones use up no place.
    if (kept.size() == kRevealMax) break;
    const auto p = on_disk(given);
    if (!revealable(p)) continue;
    kept.push_back(p);
  }
  if (kept.empty()) return std::unexpected(AppError::invalid("None of those folders is there anymore."));
  return desktop::reveal(kept);
}

}  // namespace quorvelle_app_lib::live_apps

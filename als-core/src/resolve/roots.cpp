/*
 * Finds the newest installed Live application and assembles the folders that later resolution
 * works from. Version parsing feeds an ordering, which picks one app bundle and yields its
 * resources folder. ResolveRoots::from_parts takes such a folder, keeps the parts that exist on
 * disk, and passes them with the packs to LiveRoots::build, which derives the labelled roots and
 * device folder names.
 */
#include "als_core/resolve/roots.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "platform/fs.hpp"
#include "platform/system_roots.hpp"
#include "walk.hpp"

namespace als_core::resolve {

namespace fs = std::filesystem;

namespace {


// A run of ASCII digits at `pos` as an unsigned 32-bit number; 0 when the run
// is empty or overflows. Advances `pos` past the run.
std::uint32_t digits_at(std::string_view text, std::size_t& pos) {
  std::uint64_t value = 0;
  bool overflow = false;
  const std::size_t start = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + static_cast<std::uint64_t>(text[pos] - '0');
    // Resetting to 0 keeps the 64-bit accumulator from wrapping however long the run is, while the
    // loop still moves `pos` past every digit.
    if (value > std::numeric_limits<std::uint32_t>::max()) overflow = true, value = 0;
    ++pos;
  }
  if (pos == start || overflow) return 0;
  return static_cast<std::uint32_t>(value);
}

// fs::canonical fails for a path that does not exist, so such a root keeps its given spelling
// instead of being dropped.
fs::path canonical_or_same(const fs::path& p) {
  std::error_code ec;
  auto c = fs::canonical(p, ec);
  return ec ? p : c;
}

}  // namespace

// Reads major and minor after the first "Live ": "Ableton Live 12.1.5 Suite.app" gives {12, 1},
// and "Ableton Live 11 Suite.app" gives {11, 0}. A name without a number there gives {0, 0} and
// sorts below any numbered release.
std::pair<std::uint32_t, std::uint32_t> version_key(std::string_view name) {
  const std::size_t at = name.find("Live ");
  if (at == std::string_view::npos) return {0, 0};
  std::size_t pos = at + 5;
  const std::size_t start = pos;
  const std::uint32_t major = digits_at(name, pos);
  if (pos == start) return {0, 0};
  std::uint32_t minor = 0;
  if (pos < name.size() && name[pos] == '.') {
    ++pos;
    minor = digits_at(name, pos);
  }
  return {major, minor};
}

// Ascending order, so the newest compares greatest. Keys compare as numbers, putting 12.10 above
// 12.9. Equal keys fall back to the file name, which also separates patch releases and editions:
// "Live 12 Suite" ranks above "Live 12 Standard".
std::strong_ordering newest_by_version(const fs::path& a, const fs::path& b) {
  const std::string na = a.filename().native();
  const std::string nb = b.filename().native();
  if (const auto c = version_key(na) <=> version_key(nb); c != 0) return c;
  // std::string compares bytes as unsigned, a prefix first.
  const int c = na.compare(nb);
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::optional<fs::path> live_resources_dir_in(const fs::path& applications) {
  const auto listing = platform::fs::list_dir(applications, true);
  if (!listing) return std::nullopt;
  std::vector<fs::path> apps;
  for (const auto& entry : listing->entries) {
    const std::string& name = entry.name;
    if (name.starts_with("Ableton Live") && name.ends_with(".app") && name.find("Beta") == std::string::npos)
      apps.push_back(applications / name);
  }
  if (apps.empty()) return std::nullopt;
  // Oldest first, which is why the result is taken from the back.
  std::stable_sort(apps.begin(), apps.end(), [](const fs::path& x, const fs::path& y) { return newest_by_version(x, y) < 0; });
  return apps.back() / "Contents" / "App-Resources";
}

std::optional<fs::path> live_resources_dir() { return live_resources_dir_in(platform::system_roots::applications_root()); }

LiveRoots LiveRoots::build(const std::optional<fs::path>& core_library, const std::optional<fs::path>& builtin,
                           const std::optional<fs::path>& user_library, std::vector<live_library::PackRoot> pack_roots) {
  LiveRoots out;
  // Paths are copied in a separate pass; the next loop moves only the display names out, and packs
  // without one appear in `packs` alone.
  for (const auto& root : pack_roots) out.packs.push_back(root.path);
  for (auto& root : pack_roots)
    if (root.display_name) out.named_packs.emplace_back(std::move(*root.display_name), root.path);

  const auto label = [&](const std::optional<fs::path>& folder, std::string_view what) {
    if (folder) out.labelled.emplace_back(canonical_or_same(*folder), std::string(what));
  };
  label(core_library, kSourceFactory);
  label(builtin, kSourceFactory);
  label(user_library, kSourceUser);
  for (const auto& pack : out.packs) out.labelled.emplace_back(canonical_or_same(pack), std::string(kSourcePack));
  // Longest path first, so a root nested inside another precedes its parent. Stability keeps
  // insertion order for equal lengths: a folder given as both factory and user library lists its
  // factory label first.
  std::stable_sort(out.labelled.begin(), out.labelled.end(),
                   [](const auto& x, const auto& y) { return x.first.native().size() > y.first.native().size(); });

  if (core_library) {
    for (const char* group : {"Audio Effects", "Instruments", "MIDI Effects"}) {
      const fs::path folder = *core_library / "Devices" / group;
      const auto listing = platform::fs::list_dir(folder, true);
      // An unreadable or absent group is skipped, and the other groups still contribute.
      if (!listing) continue;
      for (const auto& entry : listing->entries)
        if (detail::entry_type(folder, entry) == fs::file_type::directory) out.device_folders.insert(detail::name_text(entry.name));
    }
  }
  return out;
}

ResolveRoots ResolveRoots::from_parts(const fs::path& project_dir, const live_library::UserLibrary& user_library,
                                      const std::optional<fs::path>& resources_dir,
                                      std::vector<live_library::PackRoot> pack_roots) {
  ResolveRoots out;
  out.project_dir = project_dir;
  if (user_library.exists) out.user_library = user_library.path;
  if (resources_dir) {
    // A folder that is absent leaves its optional empty, and LiveRoots::build then adds no label
    // for it.
    if (auto core = *resources_dir / "Core Library"; detail::is_folder(core)) out.core_library = std::move(core);
    if (auto builtin = *resources_dir / "Builtin"; detail::is_folder(builtin)) out.builtin = std::move(builtin);
  }
  // Must follow the assignments above, since it reads the filtered members rather than the
  // arguments.
  out.live = LiveRoots::build(out.core_library, out.builtin, out.user_library, std::move(pack_roots));
  out.home = platform::system_roots::home_dir();
  return out;
}

}  // namespace als_core::resolve

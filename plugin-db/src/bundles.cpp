/*
 * Finds plug-in bundles below a set of folders and knows the standard folders of each platform.
 * standard_roots_for names those folders and effective_standard_roots drops the unwanted ones;
 * installed_bundles_facts_in walks the roots it is given, looking in each for that root's format.
 * Walker recurses through plain folders, hands matches to bundle_meta::read_bundle and adds to one
 * shared BundleWalk, which also counts places that could not be read or lie on a volume that is
 * not mounted. A folder that does not exist counts as neither.
 */
#include "plugin_db/bundles.hpp"

#include <algorithm>
#include <array>

#include "als_core/volumes.hpp"
#include "common/text.hpp"
#include "platform/fs.hpp"

namespace plugin_db::bundles {
namespace {

using als_core::volumes::PathState;

constexpr std::array kFormats = {BundleFormat::Vst3, BundleFormat::Vst2, BundleFormat::Au, BundleFormat::Clap};

// The extension of a file name, ASCII lower-cased; empty when there is none
// or it is not valid UTF-8.
std::string lower_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // "Synth.VST3" gives "vst3"; a name whose only dot comes first, such as ".vst3", has no
  // extension.
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  if (!common::text::is_valid_utf8(ext)) return {};
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// A folder with one of these endings is a bundle whatever format is being looked for, so the walk
// does not descend into it.
bool is_bundle_extension(std::string_view ext) {
  return ext == "vst" || ext == "dll" || ext == "component" || ext == "vst3" || ext == "clap";
}

// A dangling link counts when it points into a volume that is not mounted;
// a link whose target cannot be examined is an unreadable entry.
void count_link(const std::filesystem::path& link, PathState state, const platform::system_roots::VolumeRoots& volumes,
                BundleWalk& out) {
  if (state == PathState::Missing) {
    if (als_core::volumes::unreachable_volume_in(link, volumes)) ++out.unreachable;
  } else if (state == PathState::Unreadable) {
    ++out.unreadable;
  }
}

}  // namespace

std::string_view id_word(BundleFormat f) {
  switch (f) {
    case BundleFormat::Vst3: return "vst3";
    case BundleFormat::Vst2: return "vst2";
    case BundleFormat::Au: return "au";
    case BundleFormat::Clap: return "clap";
  }
  return "";
}

std::string_view folder_name(BundleFormat f) {
  switch (f) {
    case BundleFormat::Vst3: return "VST3";
    case BundleFormat::Vst2: return "VST";
    case BundleFormat::Au: return "Components";
    case BundleFormat::Clap: return "CLAP";
  }
  return "";
}

std::string_view extension(BundleFormat f) {
  switch (f) {
    case BundleFormat::Vst3: return "vst3";
    case BundleFormat::Vst2: return "vst";
    case BundleFormat::Au: return "component";
    case BundleFormat::Clap: return "clap";
  }
  return "";
}

Platform this_platform() {
#if defined(__APPLE__)
  return Platform::MacOs;
#elif defined(_WIN32)
  return Platform::Windows;
#elif defined(__linux__)
  return Platform::Linux;
#else
  return Platform::Other;
#endif
}

std::vector<StandardRoot> standard_roots_for(Platform platform, const std::filesystem::path& system_root,
                                             const std::optional<std::filesystem::path>& home) {
  std::vector<StandardRoot> out;
  if (platform == Platform::Linux) {
    for (const BundleFormat f : {BundleFormat::Vst3, BundleFormat::Clap}) {
      // The word serves both path and id: for Vst3 the home folder is .vst3 with the id
      // "plugins.vst3.user". With a home there are six roots, without one four.
      const std::string word(id_word(f));
      if (home) out.push_back({*home / ("." + word), "plugins." + word + ".user", RootScope::User, f});
      out.push_back({system_root / "usr" / "lib" / word, "plugins." + word + ".system", RootScope::System, f});
      out.push_back({system_root / "usr" / "local" / "lib" / word, "plugins." + word + ".local", RootScope::System, f});
    }
    return out;
  }
  if (platform == Platform::Windows) {
    out.push_back({R"(C:\Program Files\Common Files\VST3)", "plugins.vst3.common", RootScope::System, BundleFormat::Vst3});
    out.push_back({R"(C:\Program Files\Common Files\VST2)", "plugins.vst2.common", RootScope::System, BundleFormat::Vst2});
    out.push_back({R"(C:\Program Files\VSTPlugins)", "plugins.vst2.vstplugins", RootScope::System, BundleFormat::Vst2});
    out.push_back({R"(C:\Program Files\Steinberg\VstPlugins)", "plugins.vst2.steinberg", RootScope::System,
                   BundleFormat::Vst2});
    return out;
  }
  if (platform != Platform::MacOs) return out;
  // System and user folders share one layout, with one root per format: Au under system_root is
  // Library/Audio/Plug-Ins/Components with the id "plugins.au.system".
  auto add_base = [&](const std::filesystem::path& base, RootScope scope) {
    for (const BundleFormat f : kFormats) {
      out.push_back({base / "Library" / "Audio" / "Plug-Ins" / std::string(folder_name(f)),
                     "plugins." + std::string(id_word(f)) + (scope == RootScope::System ? ".system" : ".user"), scope,
                     f});
    }
  };
  add_base(system_root, RootScope::System);
  if (home) add_base(*home, RootScope::User);
  return out;
}

std::vector<StandardRoot> effective_standard_roots(const std::vector<StandardRoot>& roots, bool take_clap,
                                                   const std::vector<std::string>& switched_off) {
  std::vector<StandardRoot> out;
  for (const auto& r : roots) {
    if (r.format == BundleFormat::Clap && !take_clap) continue;
    // Ids are compared exactly, letter case included; an id that matches no root has no effect.
    if (std::find(switched_off.begin(), switched_off.end(), r.id) != switched_off.end()) continue;
    out.push_back(r);
  }
  return out;
}

void Walker::walk(const std::filesystem::path& folder, int depth) {
  // Below the root a folder was seen as a real folder; refusing a link in its
  // place keeps a swapped-in link from leading the walk out of the tree.
  const auto listing = platform::fs::list_dir(folder, depth == 0);
  if (!listing) {
    if (!als_core::volumes::is_not_there(listing.error())) ++out_.unreadable;
    return;
  }
  const std::string_view wanted = extension(format_);
  bool marked = false;
  for (const auto& entry : listing->entries) {
    const std::filesystem::path path = folder / entry.name;
    std::filesystem::file_type type = entry.type;
    // A listing may come without the type, so it is asked for here without following links. An
    // entry gone since the listing is passed over without being counted.
    if (type == std::filesystem::file_type::none || type == std::filesystem::file_type::unknown) {
      const auto m = platform::fs::lstat(path);
      if (!m) {
        if (!als_core::volumes::is_not_there(m.error())) marked = true;
        continue;
      }
      type = m->type;
    }
    if (type == std::filesystem::file_type::symlink) {
      // Links below a root are not followed, even to a bundle that is present; only broken ones
      // can show in the counts.
      if (const auto state = als_core::volumes::link_state(path)) count_link(path, *state, volumes_, out_);
      continue;
    }
    const std::string ext = lower_extension(entry.name);
    if (type == std::filesystem::file_type::directory) {
      if (is_bundle_extension(ext)) {
        // A bundle of another format is neither recorded nor entered, and one of the wanted format
        // is not searched for further bundles inside it.
        if (ext == wanted) out_.bundles.push_back(bundle_meta::read_bundle(path, format_));
      } else if (depth != kMaxWalkDepth) {
        // A folder at kMaxWalkDepth still has its own entries examined, but its subfolders are not
        // entered; this bounds the recursion, which starts at depth 0.
        walk(path, depth + 1);
      }
    } else if (type == std::filesystem::file_type::regular && ext == wanted) {
      // A plug-in can also be a single file. With no Contents folder to read, its entry carries
      // just the path and format.
      out_.bundles.push_back(bundle_meta::read_bundle(path, format_));
    }
  }
  if (marked) ++out_.unreadable;
}

BundleWalk installed_bundles_facts_in(const std::vector<BundleRoot>& roots, const platform::system_roots::VolumeRoots& volumes) {
  BundleWalk out;
  for (const auto& root : roots) {
    const auto m = platform::fs::lstat(root.path);
    if (!m) {
      if (!als_core::volumes::is_not_there(m.error())) ++out.unreadable;
      continue;
    }
    if (m->is_symlink()) {
      // A root may itself be a link, unlike the entries below it. When its state cannot be told it
      // is walked all the same, and a failure then shows in the listing.
      const auto state = als_core::volumes::link_state(root.path);
      if (state && *state != PathState::Present) {
        count_link(root.path, *state, volumes, out);
        continue;
      }
    }
    // The roots append to the same result without a check for repeats, so a bundle below two
    // overlapping roots of one format is listed twice.
    Walker(root.format, volumes, out).walk(root.path, 0);
  }
  return out;
}

}  // namespace plugin_db::bundles

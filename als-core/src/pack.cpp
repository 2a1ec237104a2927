/*
 * Decides where a file's content comes from: the application's own library, an installed pack or
 * somewhere else. The library test looks at the path alone and runs first; after that the path and
 * its ancestors are probed on disk, nearest first, for a properties file that carries a pack
 * identifier.
 */
#include "als_core/pack.hpp"

#include <optional>
#include <string>
#include <vector>

#include "common/paths.hpp"
#include "common/text.hpp"
#include "platform/regular_file.hpp"

namespace als_core::pack {
namespace fs = std::filesystem;

namespace {

struct Properties {
  bool has_id = false;
  std::string name, vendor;
};

// Moves by whole code points, so a multi-byte space is removed entirely or not at all. pack_at has
// checked the UTF-8 before text gets here.
std::string_view trim_start(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t p = start;
    if (!common::text::is_white_space(common::text::next_code_point(s, p))) break;
    start = p;
  }
  return s.substr(start);
}

// The semicolon must go before the quotes can be seen as a pair: `"My Pack" ;` becomes `"My Pack"`
// and then `My Pack`. A semicolon inside the quotes stays, and so does a lone quote.
std::string value_of(std::string_view raw) {
  std::string_view v = common::text::trim_view(raw);
  while (!v.empty() && v.back() == ';') v.remove_suffix(1);
  v = common::text::trim_view(v);
  if (v.size() > 1 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return std::string(v);
}

Properties parse_properties(std::string_view text) {
  Properties out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    // For a last line without a newline this lands past the end, which stops the loop.
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_start(line);
    if (!line.starts_with("String ")) continue;
    line.remove_prefix(7);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = common::text::trim_view(line.substr(0, eq));
    // The identifier's presence is what marks a pack; its value is not kept. For the two names
    // below, a repeated key overwrites the earlier value.
    if (key == "PackUniqueID") {
      out.has_id = true;
    } else if (key == "PackDisplayName") {
      out.name = value_of(line.substr(eq + 1));
    } else if (key == "PackVendor") {
      out.vendor = value_of(line.substr(eq + 1));
    }
  }
  return out;
}

std::optional<Pack> pack_at(const fs::path& folder) {
  // Only a regular file of sane size is read, so a pipe or a huge file placed
  // here cannot stall or swamp a scan; such a file counts as absent.
  auto bytes = platform::fs::read_regular_whole(folder / "Ableton Folder Info" / "Properties.cfg", kPropertiesReadCap);
  if (!bytes || !common::text::is_valid_utf8(*bytes)) return std::nullopt;
  Properties p = parse_properties(*bytes);
  if (!p.has_id) return std::nullopt;
  return Pack{std::move(p.name), std::move(p.vendor)};
}

}  // namespace

bool is_core_library(const fs::path& path) {
  const auto parts = common::paths::components(path.native());
  // Writing the bound as `i + 2` avoids the wrap that `size() - 2` would suffer on short paths.
  // The three parts must be neighbours, as in "X.app/Contents/App-Resources", at whatever depth.
  for (std::size_t i = 0; i + 2 < parts.size(); ++i) {
    if (common::text::lossy_utf8(parts[i]).ends_with(".app") && parts[i + 1] == "Contents" &&
        parts[i + 2] == "App-Resources") {
      return true;
    }
  }
  return false;
}

ContentOrigin origin_of(const fs::path& path) {
  if (is_core_library(path)) return CoreLibrary{};
  // Ancestors by components, so "/a/b/" and "/a//b" walk the same folders.
  const auto parts = common::paths::components(path.native());
  std::vector<fs::path> folders;
  fs::path current;
  for (auto part : parts) {
    current /= std::string(part);
    folders.push_back(current);
  }
  // The path itself is examined first and uses up one step of kWalkLimit, which bounds the disk
  // reads. The innermost pack wins when packs are nested.
  for (std::size_t examined = 0; examined < kWalkLimit && !folders.empty(); ++examined) {
    if (auto pack = pack_at(folders.back())) return *pack;
    folders.pop_back();
  }
  return Other{};
}

}  // namespace als_core::pack

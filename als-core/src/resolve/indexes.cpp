#include "als_core/resolve/indexes.hpp"

#include <vector>

#include "common/text.hpp"
#include "platform/fs.hpp"
#include "walk.hpp"

namespace als_core::resolve {

namespace fs = std::filesystem;

namespace {


// folder/name as native bytes, in one allocation: an index holds one such
// path per file of a folder that may hold tens of thousands.
std::string join(const fs::path& folder, const std::string& name) {
  const std::string& base = folder.native();
  std::string out;
  out.reserve(base.size() + 1 + name.size());
  out += base;
  if (!out.empty() && !out.ends_with('/')) out += '/';
  return out += name;
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {

NameIndex build_names(const fs::path& project_dir, std::size_t entry_cap, const NameSet* only) {
  NameIndex out;
  const fs::path samples = project_dir / "Samples";
  if (!detail::is_folder(samples)) return out;
  std::size_t count = 0;
  detail::walk(samples, count, entry_cap, [&](const fs::path& folder, std::string& name) -> bool {
    // The listing's name becomes the key when it is valid text already.
    const bool valid = common::text::is_valid_utf8(name);
    std::string replaced = valid ? std::string() : common::text::lossy_utf8(name);
    if (only && !only->contains(valid ? name : replaced)) return true;
    std::string path = join(folder, name);
    out.by_name.try_emplace(valid ? std::move(name) : std::move(replaced), std::move(path));
    return !only || out.by_name.size() < only->size();
  });
  return out;
}

}  // namespace

NameIndex NameIndex::build(const fs::path& project_dir, std::size_t entry_cap) {
  return build_names(project_dir, entry_cap, nullptr);
}

NameIndex NameIndex::build(const fs::path& project_dir, const NameSet& only, std::size_t entry_cap) {
  if (only.empty()) return {};
  return build_names(project_dir, entry_cap, &only);
}

PresetIndex PresetIndex::build(const ResolveRoots& roots, std::size_t entry_cap) {
  PresetIndex out;
  out.defaults = device_params::FactoryDefaults::build(roots.core_library);

  std::vector<const fs::path*> walk_roots;
  for (const auto* root : {&roots.core_library, &roots.builtin, &roots.user_library})
    if (*root) walk_roots.push_back(&**root);
  for (const auto& pack : roots.live.packs) walk_roots.push_back(&pack);

  // One count over all roots: a machine with a huge pack collection still
  // gets a bounded index, the earlier (factory, user) roots first.
  std::size_t count = 0;
  const auto on_file = [&](const fs::path& folder, const std::string& name) {
    std::string key = ascii_lower(detail::name_text(name));
    if (key.size() >= 4 && (key.ends_with(".adv") || key.ends_with(".adg")))
      out.by_name.try_emplace(std::move(key), join(folder, name));
  };
  for (const fs::path* root : walk_roots) {
    if (!detail::is_folder(*root)) continue;
    if (!detail::walk(*root, count, entry_cap, on_file)) break;
  }
  return out;
}

std::optional<std::string> preset_file_name(std::string_view reference_text) {
  std::string text(reference_text);
  for (char& c : text)
    if (c == '\\') c = '/';
  return detail::last_component(text);
}

}  // namespace als_core::resolve

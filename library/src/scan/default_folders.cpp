/*
 * Builds the list of standard plug-in folders, with the user's preset library after them, and
 * keeps the ids of the folders that are switched off. list_for works from the platform, root and
 * home it is given and asks the disk only whether each folder exists; the two functions for this
 * machine feed it the real values. The switched-off ids are stored together as one JSON array
 * under a single meta key, which disabled reads and set_enabled reads, edits and writes back
 * whole.
 */
#include "library/scan/default_folders.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "als_core/live_library.hpp"
#include "common/paths.hpp"
#include "library/query/meta.hpp"
#include "platform/fs.hpp"
#include "platform/system_roots.hpp"

namespace library::default_folders {
namespace {

bool is_folder(const std::filesystem::path& p) {
  const auto m = platform::fs::stat(p);
  return m && m->is_dir();
}

Role role_of(plugin_db::bundles::BundleFormat f) {
  switch (f) {
    case plugin_db::bundles::BundleFormat::Vst3: return Role::Vst3;
    case plugin_db::bundles::BundleFormat::Vst2: return Role::Vst2;
    case plugin_db::bundles::BundleFormat::Au: return Role::Au;
    case plugin_db::bundles::BundleFormat::Clap: return Role::Clap;
  }
  return Role::Vst3;
}

std::optional<std::filesystem::path> env_home() {
  if (const char* h = std::getenv("HOME")) return std::filesystem::path(h);
  return std::nullopt;
}

}  // namespace

// With home /home/u, the path /home/u/.vst3 becomes ~/.vst3. Home itself leaves an empty rest and
// so keeps its full text, as does a path outside home or one given without a home.
std::string place(const std::filesystem::path& path, const std::optional<std::filesystem::path>& home) {
  if (home) {
    if (const auto rest = common::paths::strip_prefix(path, *home); rest && !rest->empty())
      return "~/" + common::paths::to_text(*rest);
  }
  return common::paths::to_text(path);
}

std::vector<DefaultFolder> list_for(plugin_db::bundles::Platform platform, const std::filesystem::path& system_root,
                                    const std::optional<std::filesystem::path>& home,
                                    const std::optional<std::filesystem::path>& user_library) {
  std::vector<DefaultFolder> out;
  for (const auto& r : plugin_db::bundles::standard_roots_for(platform, system_root, home)) {
    out.push_back({.id = r.id,
                   .path = r.path,
                   .place = place(r.path, home),
                   .scope = r.scope == plugin_db::bundles::RootScope::User ? Scope::User : Scope::System,
                   .exists = is_folder(r.path),
                   .kind = Kind::Plugins,
                   .role = role_of(r.format)});
  }
  // A library path that is set but absent on disk is still listed, with exists false; only a
  // missing or empty path adds no entry.
  if (user_library && !user_library->empty()) {
    out.push_back({.id = kUserLibraryId,
                   .path = *user_library,
                   .place = place(*user_library, home),
                   .scope = Scope::User,
                   .exists = is_folder(*user_library),
                   .kind = Kind::Presets,
                   .role = Role::UserLibrary});
  }
  return out;
}

std::vector<DefaultFolder> on_this_machine() {
  const auto ul = als_core::live_library::user_library();
  return list_for(plugin_db::bundles::this_platform(), "/", env_home(),
                  ul.path.empty() ? std::nullopt : std::optional<std::filesystem::path>(ul.path));
}

std::vector<DefaultFolder> plugin_defaults_on_this_machine() {
  return list_for(plugin_db::bundles::this_platform(), "/", env_home(), std::nullopt);
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Equal paths are settled without touching the disk. Otherwise links are resolved, which fails
  // for a path that does not exist, so two different spellings of a missing folder count as
  // different folders.
  if (common::paths::equal(a, b)) return true;
  std::error_code ea, eb;
  const auto ca = std::filesystem::canonical(a, ea);
  const auto cb = std::filesystem::canonical(b, eb);
  if (ea || eb) return false;
  return common::paths::equal(ca, cb);
}

// The result points into the caller's vector, so it is valid only while that vector lives and is
// not changed.
const DefaultFolder* default_for(const std::vector<DefaultFolder>& folders, Kind kind, const std::filesystem::path& path) {
  for (const auto& f : folders)
    if (f.kind == kind && same_folder(f.path, path)) return &f;
  return nullptr;
}

std::expected<std::vector<std::string>, LibraryError> disabled(SQLite::Database& conn) {
  const auto value = query::get_meta_conn(conn, kSetting);
  if (!value) return std::unexpected(value.error());
  std::vector<std::string> out;
  if (!*value) return out;
  const auto doc = nlohmann::json::parse(**value, nullptr, false);
  // Text that is not a JSON array reads as nothing switched off, not as an error; the parse above
  // is told not to throw and gives a discarded value instead.
  if (doc.is_discarded() || !doc.is_array()) return out;
  for (const auto& item : doc) {
    // One item of another type voids the whole list, including the ids already collected.
    if (!item.is_string()) return std::vector<std::string>{};
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::expected<void, LibraryError> set_enabled(Library& lib, const std::string& id, bool enabled) {
  auto list = disabled(lib.conn());
  if (!list) return std::unexpected(list.error());
  if (enabled) std::erase(*list, id);
  else if (std::find(list->begin(), list->end(), id) == list->end()) list->push_back(id);
  std::string text;
  // dump throws when an id is not valid UTF-8, and this turns that into the error result the
  // callers expect.
  try {
    text = nlohmann::json(*list).dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(LibraryError::message(e.what()));
  }
  return query::set_meta(lib, kSetting, text);
}

}  // namespace library::default_folders

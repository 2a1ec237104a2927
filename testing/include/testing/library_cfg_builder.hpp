#pragma once
// Live's library configuration "Library.cfg" as Live writes it, for tests and
// fuzz seeds: the User Library's project path, the installed packs and the
// user's places (each a display name and a path).

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/live_set_builder.hpp"

namespace testing_support {

using NamedPaths = std::vector<std::pair<std::string, std::string>>;  // display name, path

inline std::string library_cfg(const std::optional<std::string>& project_path, const NamedPaths& packs = {},
                               const NamedPaths& places = {}) {
  XmlWriter w;
  w.open("Ableton", {{"MajorVersion", "5"}, {"MinorVersion", "12.0_12049"}}).open("ContentLibrary");
  w.open("UserLibrary").open("LibraryProject");
  if (project_path) w.value("ProjectPath", *project_path);
  w.value("ProjectName", "User Library").close().close();
  w.open("SliceInfoList");
  for (const auto& [name, path] : packs) w.leaf("LibrarySliceInfo", {{"Path", path}, {"DisplayName", name}});
  w.close().open("UserFolderInfoList");
  for (const auto& [name, path] : places) w.leaf("UserFolderInfo", {{"Path", path}, {"DisplayName", name}});
  w.close();
  w.value("IsAutoUpdateBrowserEnabled", "true");
  w.close_all();
  return w.take();
}

}  // namespace testing_support

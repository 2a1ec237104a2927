#pragma once
// The one place where the wheel looks at the plug-ins installed on the
// machine: the Audio Unit registry, the VST3 and VST folders and the bundle
// record, gathered into a fresh plug-in catalogue. Runs on a background
// task; needs no Qt.

#include <filesystem>
#include <string_view>
#include <vector>

#include "ZuvirCore/PluginCatalog.hpp"

namespace QuorvelleZuvir {

struct PluginRoleScanner {
  // The catalogue of everything installed, for the current user (the
  // platform's home folder and Audio Unit registry).
  static ZuvirCore::PluginCatalog scan();

 private:
  // The bundles with extension `ext` under the folders, as the bundle walk
  // finds them, without their folders.
  static std::vector<std::filesystem::path> bundles(const std::vector<std::string>& dirs, std::string_view ext);
};

}  // namespace QuorvelleZuvir

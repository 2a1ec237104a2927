/*
 * Tells packages by name alone, without touching the disk: the text after the last dot is lowered
 * and looked up by binary search, so the table must stay sorted.
 */
#include "ZuvirPlatform/Packages.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace ZuvirPlatform::Packages {

namespace {

// Sorted, lower case.
constexpr std::array<std::string_view, 27> kPackageExtensions{
    "aaxplugin", "app",        "appex",    "band",         "bundle",    "clap",       "component",
    "dext",      "framework",  "kext",     "logicx",       "mdimporter", "mpkg",      "musiclibrary",
    "photoslibrary", "pkg",    "plugin",   "prefpane",     "qlgenerator", "rtfd",     "saver",
    "vst",       "vst3",       "wdgt",     "xcarchive",    "xcodeproj", "xpc",
};

}  // namespace

bool isPackageExtension(std::string_view extension) {
  // The longest entry has 13 characters, so longer input is turned away before it is copied.
  if (extension.empty() || extension.size() > 16) return false;
  std::string lowered(extension);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::binary_search(kPackageExtensions.begin(), kPackageExtensions.end(), std::string_view(lowered));
}

bool isPackageName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, so ".app" is no package, while "Foo.APP" is.
  if (dot == std::string_view::npos || dot == 0) return false;
  return isPackageExtension(name.substr(dot + 1));
}

}  // namespace ZuvirPlatform::Packages

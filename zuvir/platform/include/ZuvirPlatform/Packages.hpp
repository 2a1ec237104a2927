#pragma once
// Folders that the desktop shows as one document: application and plug-in
// bundles, frameworks, document packages. Walkers treat such a folder as a
// file and never list its contents. Linux has no package bit, so the test is
// the folder's extension, from the list the Mac desktop treats as packages.

#include <filesystem>
#include <string_view>

namespace ZuvirPlatform::Packages {

// Whether a folder with this extension (without the dot, any case) is a
// package.
bool isPackageExtension(std::string_view extension);
// Whether a folder with this name (its last path component) is a package.
bool isPackageName(std::string_view name);

}  // namespace ZuvirPlatform::Packages

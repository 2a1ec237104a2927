/*
 * Works out each folder anew on every call: an override first, then the environment, then a
 * fallback. The overrides are shared by the whole process under one mutex.
 */
#include "ZuvirPlatform/Folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace ZuvirPlatform::Folders {

namespace {

std::mutex overrideMutex;
std::optional<std::filesystem::path> homeOverride;
std::optional<std::filesystem::path> resourcesOverride;

}  // namespace

std::filesystem::path home() {
  {
    std::lock_guard lock(overrideMutex);
    if (homeOverride) return *homeOverride;
  }
  // An empty or relative HOME is passed over, since it would make the result depend on the working
  // directory.
  if (const char* h = std::getenv("HOME"); h && *h == '/') return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::filesystem::path dataHome() {
  {
    // The lock must end with this block: home(), called further down, takes the same mutex, which
    // a thread may not lock twice.
    std::lock_guard lock(overrideMutex);
    if (homeOverride) return *homeOverride / ".local/share";
  }
  if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d == '/') return d;
  return home() / ".local/share";
}

std::filesystem::path configHome() {
  {
    std::lock_guard lock(overrideMutex);
    if (homeOverride) return *homeOverride / ".config";
  }
  if (const char* d = std::getenv("XDG_CONFIG_HOME"); d && *d == '/') return d;
  return home() / ".config";
}

std::filesystem::path resources() {
  {
    std::lock_guard lock(overrideMutex);
    if (resourcesOverride) return *resourcesOverride;
  }
  if (const char* r = std::getenv("QUORVELLE_ZUVIR_RESOURCES"); r && *r) return r;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "share/quorvelle-zuvir";
  // Two steps up from the program file: /opt/x/bin/prog gives /opt/x/share/quorvelle-zuvir.
  return exe.parent_path().parent_path() / "share/quorvelle-zuvir";
}

ScopedFolders::ScopedFolders(std::filesystem::path homeFolder, std::optional<std::filesystem::path> resourceFolder) {
  std::lock_guard lock(overrideMutex);
  oldHome_ = homeOverride;
  oldResources_ = resourcesOverride;
  homeOverride = std::move(homeFolder);
  // Without a resource folder, the one set by an enclosing scope stays in force.
  if (resourceFolder) resourcesOverride = std::move(resourceFolder);
}

ScopedFolders::~ScopedFolders() {
  std::lock_guard lock(overrideMutex);
  homeOverride = oldHome_;
  resourcesOverride = oldResources_;
}

}  // namespace ZuvirPlatform::Folders

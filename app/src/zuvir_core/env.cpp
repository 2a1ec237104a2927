#include "quorvelle_app_lib/zuvir_core/env.hpp"

#include <unistd.h>

#include "../plist_text.hpp"
#include "sample_analysis/embed/platform.hpp"

namespace quorvelle_app_lib::zuvir_core::env {

namespace fs = std::filesystem;

ZuvirEnv ZuvirEnv::from_facts(std::string_view own_version, const fs::path& executable,
                              const std::optional<fs::path>& home) {
  ZuvirEnv env;
  env.own_version = std::string(own_version);
  env.own_pid = static_cast<std::uint32_t>(::getpid());
  if (const auto bundle = app_place::bundle_of(executable))
    env.run_place = app_place::place_of(*bundle, home, app_place::volume_read_only);
  const fs::path folder = executable.parent_path();
  if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents") {
    const fs::path nested = folder.parent_path() / fs::path(std::string(kNestedBundle));
    std::error_code ec;
    if (fs::exists(nested, ec)) env.zuvir_bundle = nested;
  }
  if (home) env.socket_path = *home / fs::path(std::string(kSocketUnderHome));
  if (env.zuvir_bundle) env.zuvir_build = bundle_build(*env.zuvir_bundle);
  env.macos_release = sample_analysis::embed::platform::read_product_version();
  return env;
}

ZuvirEnv ZuvirEnv::this_mac(std::string_view own_version) {
  std::optional<fs::path> home;
  if (const char* h = std::getenv("HOME")) home = fs::path(h);
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe.clear();
  ZuvirEnv env = from_facts(own_version, exe, home);
#if defined(__APPLE__)
  env.on_mac = true;
#endif
  return env;
}

std::optional<std::string> bundle_build(const fs::path& bundle) {
  return plist_text::top_string(bundle / "Contents" / "Info.plist", "CFBundleVersion", 1u << 20);
}

}  // namespace quorvelle_app_lib::zuvir_core::env

/*
 * Works out folders for the app: resources beside the running binary, and a cache place that falls
 * back to the system's temporary directory. Neither function creates or checks the path it
 * returns.
 */
#include "quorvelle_app_lib/shell.hpp"

#include <system_error>

namespace quorvelle_app_lib::shell {

std::expected<std::filesystem::path, std::string> resource_beside_executable(std::string_view name) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("the program's own path could not be read: " + ec.message());
  return exe.parent_path() / "resources" / std::string(name);
}

std::filesystem::path cache_folder(const Shell* shell, std::string_view name) {
  if (shell)
    if (auto d = shell->app_cache_dir()) return *d / std::string(name);
  const std::string id = shell ? shell->package_info().identifier : std::string("quorvelle");
  std::error_code ec;
  // Without a shell and with /tmp as the temporary directory, the name "thumbs" gives
  // /tmp/quorvelle/thumbs.
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / id / std::string(name);
}

}  // namespace quorvelle_app_lib::shell

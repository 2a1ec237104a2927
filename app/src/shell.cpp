#include "quorvelle_app_lib/shell.hpp"

#include <system_error>

namespace quorvelle_app_lib::shell {

std::expected<std::filesystem::path, std::string> resource_beside_executable(std::string_view name) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("the program's own path could not be read: " + ec.message());
  return exe.parent_path() / "resources" / std::string(name);
}

}  // namespace quorvelle_app_lib::shell

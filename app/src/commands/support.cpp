#include "quorvelle_app_lib/commands/support.hpp"

#include "sample_analysis/embed/platform.hpp"

namespace quorvelle_app_lib::commands::support {

std::optional<std::string> macos_version(const std::filesystem::path& file) {
  const auto version = sample_analysis::embed::platform::read_product_version(file);
  if (!version) return std::nullopt;
  return std::to_string(version->first) + "." + std::to_string(version->second);
}

}  // namespace quorvelle_app_lib::commands::support

#include "quorvelle_app_lib/commands/support.hpp"

#include "../plist_text.hpp"

namespace quorvelle_app_lib::commands::support {

std::optional<std::string> macos_version(const std::filesystem::path& file) {
  const auto found = plist_text::top_string(file, "ProductVersion", 1u << 20);
  if (!found) return std::nullopt;
  const std::string& v = *found;
  // "14.5.1" → "14.5"; a lone major reads as "14.0".
  const auto dot = v.find('.');
  const std::string major = v.substr(0, dot);
  std::string minor = "0";
  if (dot != std::string::npos) minor = v.substr(dot + 1, v.find('.', dot + 1) - dot - 1);
  const auto digits = [](const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; };
  if (!digits(major) || !digits(minor)) return std::nullopt;
  return std::to_string(std::stoull(major)) + "." + std::to_string(std::stoull(minor));
}

}  // namespace quorvelle_app_lib::commands::support

#include "quorvelle_app_lib/commands/support.hpp"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

#include "platform/regular_file.hpp"

namespace quorvelle_app_lib::commands::support {

std::optional<std::string> macos_version(const std::filesystem::path& file) {
  const auto bytes = platform::fs::read_regular_whole(file, 1u << 20);
  if (!bytes || bytes->empty()) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &root);
  if (!root) return std::nullopt;
  std::unique_ptr<void, decltype(&plist_free)> guard(root, &plist_free);
  if (plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  plist_t item = plist_dict_get_item(root, "ProductVersion");
  if (!item || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
  char* value = nullptr;
  plist_get_string_val(item, &value);
  if (!value) return std::nullopt;
  const std::string v = value;
  std::free(value);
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

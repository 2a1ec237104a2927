#include "plist_text.hpp"

#include <plist/plist.h>

#include <cstdint>
#include <memory>

#include "platform/regular_file.hpp"

namespace quorvelle_app_lib::plist_text {

std::optional<std::string> top_string(const std::filesystem::path& file, const char* key, std::uint64_t cap) {
  const auto bytes = platform::fs::read_regular_whole(file, cap);
  if (!bytes || bytes->empty()) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &root);
  if (!root) return std::nullopt;
  std::unique_ptr<void, decltype(&plist_free)> guard(root, &plist_free);
  if (plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  plist_t item = plist_dict_get_item(root, key);
  if (!item || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
  // The pointer, not the library's copy: the copy aborts the process when
  // the text holds a NUL, which a binary list may carry.
  std::uint64_t length = 0;
  const char* value = plist_get_string_ptr(item, &length);
  if (!value) return std::nullopt;
  return std::string(value, length);
}

}  // namespace quorvelle_app_lib::plist_text

#include "ZuvirCore/PluginRoleTable.hpp"

namespace ZuvirCore {

std::string PluginRoleTable::capped(std::string_view text) {
  // Scalars start at every byte that is not a UTF-8 continuation byte.
  std::size_t scalars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (scalars == maxNameLength) return std::string(text.substr(0, i));
    ++scalars;
  }
  return std::string(text);
}

}  // namespace ZuvirCore

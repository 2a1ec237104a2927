#pragma once
// Roles of plug-ins by name. So far only the cut of over-long names that the
// readers share.

#include <cstddef>
#include <string>
#include <string_view>

namespace ZuvirCore {

struct PluginRoleTable {
  // The longest name, in Unicode scalars, that `capped` lets through.
  static constexpr std::size_t maxNameLength = 256;
  // The first maxNameLength scalars of a UTF-8 text (a character of several
  // scalars may be split), or the text unchanged when it is not longer.
  static std::string capped(std::string_view text);
};

}  // namespace ZuvirCore

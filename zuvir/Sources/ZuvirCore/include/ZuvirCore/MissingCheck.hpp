#pragma once
// Items placed on the wheel whose ids the library no longer knows.

#include <string>
#include <string_view>

namespace ZuvirCore {

struct MissingCheck {
  // A readable name from an id alone: its last piece, without the extension
  // when that is one of the scan's file types.
  static std::string fallbackName(std::string_view id);
};

}  // namespace ZuvirCore

#pragma once
// A text shown inside a message in double quotes, with quotes, backslashes and
// control characters escaped, so the reader sees exactly what was given.

#include <string>
#include <string_view>

namespace quorvelle_app_lib {

std::string quoted(std::string_view text);

}  // namespace quorvelle_app_lib

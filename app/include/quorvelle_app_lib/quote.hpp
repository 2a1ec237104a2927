#pragma once
// A text shown inside a message in double quotes, with quotes, backslashes and
// control characters escaped, so the reader sees exactly what was given. The
// JSON readers' messages quote the same way, so the helper lives in common.

#include "common/text.hpp"

namespace quorvelle_app_lib {

using common::text::quoted;

}  // namespace quorvelle_app_lib

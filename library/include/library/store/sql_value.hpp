#pragma once
// One value bound to a numbered statement parameter. Statement text is built
// from fixed pieces; everything that comes from a request or the library
// travels as one of these.

#include <cstdint>
#include <string>
#include <variant>

namespace library {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

}  // namespace library

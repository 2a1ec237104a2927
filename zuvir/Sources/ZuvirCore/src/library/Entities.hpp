#pragma once
// Values read from Live's XML: exactly five entities are decoded, in the
// order Live's own writer needs ("&amp;" last, so "&amp;lt;" stays "&lt;").
// No other entity or numeric reference is touched.

#include <string>
#include <string_view>

namespace ZuvirCore::Entities {

std::string decode(std::string_view value);

}  // namespace ZuvirCore::Entities

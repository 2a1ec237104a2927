#pragma once
// Reading texts out of JSON found in plug-in states. Include only where the
// JSON library is needed anyway.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace als_core::plugin_preset {

// A string member of `object`, trimmed and cut to 1,024 characters; none when
// `object` is not an object, the member is absent or not a string, or the text
// is empty after trimming.
std::optional<std::string> text_field(const nlohmann::json& object, std::string_view key);

}  // namespace als_core::plugin_preset

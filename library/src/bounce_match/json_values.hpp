#pragma once
// Typed readers of parsed JSON values for the engine's stored records: each
// gives none when the value does not fit its type, so a reader can refuse a
// record as a whole instead of converting a wrong value silently.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "common/json.hpp"

namespace library::bounce_match::json_values {

using common::json::Value;

inline std::optional<std::int64_t> as_i64(const Value& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

inline std::optional<std::uint32_t> as_u32(const Value& v) {
  const auto i = as_i64(v);
  if (!i || *i < 0 || *i > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*i);
}

inline std::optional<double> as_number(const Value& v) {
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

inline std::optional<bool> as_bool(const Value& v) {
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

inline std::optional<std::string> as_string(const Value& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

}  // namespace library::bounce_match::json_values

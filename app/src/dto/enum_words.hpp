#pragma once
// Enumerations of the transfer objects are written as fixed words; their
// values count up from 0, so one table per enumeration serves both ways.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvelle_app_lib::dto::words {

template <class E, std::size_t N>
std::string_view of(E v, const std::array<std::string_view, N>& table) {
  const auto i = static_cast<std::size_t>(v);
  return i < N ? table[i] : table[0];
}

template <class E, std::size_t N>
std::optional<E> parse(std::string_view w, const std::array<std::string_view, N>& table) {
  for (std::size_t i = 0; i < N; ++i)
    if (table[i] == w) return static_cast<E>(i);
  return std::nullopt;
}

}  // namespace quorvelle_app_lib::dto::words

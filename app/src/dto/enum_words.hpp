#pragma once
// Enumerations of the transfer objects are written as fixed words; their
// values count up from 0, so one table per enumeration serves both ways.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The words of a table, for the argument reader of an enumeration.
template <std::size_t N>
std::vector<std::string> list(const std::array<std::string_view, N>& table) {
  return {table.begin(), table.end()};
}

}  // namespace quorvelle_app_lib::dto::words

// Defines the to_string() and to_json() that QUORVELLE_DTO_WORDS_DECL declares,
// from a table of the enumeration's words in value order.
#define QUORVELLE_DTO_WORDS(Type, table)                                                                  \
  std::string_view to_string(Type v) { return ::quorvelle_app_lib::dto::words::of(v, table); }            \
  void to_json(Json& j, Type v) { j = std::string(to_string(v)); }

// As QUORVELLE_DTO_WORDS, with the parse_NAME() and NAME_words() of an
// enumeration that is also read as an argument.
#define QUORVELLE_DTO_WORDS_READ(Type, name, table)                                                       \
  QUORVELLE_DTO_WORDS(Type, table)                                                                        \
  std::optional<Type> parse_##name(std::string_view w) { return ::quorvelle_app_lib::dto::words::parse<Type>(w, table); } \
  std::vector<std::string> name##_words() { return ::quorvelle_app_lib::dto::words::list(table); }

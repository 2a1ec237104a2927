#pragma once
// The one JSON form of the program, for command replies, transfer objects and
// JSON kept in the library alike: compact, members in the order they were
// added, absent and non-finite values as null, doubles in their shortest
// round-trip form that keeps ".0" on integral values. The reader is strict
// where the writer is: a repeated member name is refused, not silently merged.
//
// This header pulls in nlohmann/json; include it only in .cpp files.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/json_limits.hpp"

namespace common::json {

// Objects keep their members in insertion order, so a transfer object's
// members come out in the order it declares them.
using Value = nlohmann::ordered_json;

// Compact is the form of every reply and stored value. Indented is for text
// people read (a report): each member and element on its own line, two blanks
// per level, ": " after a key, and an empty array or object as [] or {}.
enum class Layout { Compact, Indented };

// The text of a value. Fails only on a string that is not valid UTF-8, with
// the reason.
std::expected<std::string, std::string> write(const Value& value, Layout layout = Layout::Compact);
// As write(), for values known to hold valid text (numbers, fixed words);
// invalid UTF-8 is replaced by U+FFFD instead of failing.
std::string write_lossy(const Value& value, Layout layout = Layout::Compact);

// Parses one JSON document. Refuses trailing content, nesting deeper than
// kMaxDepth and any object that names a member twice; the error is a sentence
// for people.
std::expected<Value, std::string> read_strict(std::string_view text);

struct ReadError {
  std::string message;
  // The member of the top-level object under which the fault lies, when known.
  std::optional<std::string> top_member;
};
std::expected<Value, ReadError> read_strict_detailed(std::string_view text);

// The phrases of the program's JSON reading errors, one wording for every
// reader that turns JSON into records (the command arguments, the catalogue).
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string nested_too_deep();
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::size_t expected);
std::string unknown_variant(std::string_view word, std::span<const std::string_view> expected);

// What a reader found where it wanted something else, as those phrases name it.
std::string found_boolean(bool value);
std::string found_integer(std::int64_t value);
std::string found_unsigned(std::uint64_t value);
std::string found_float(double value);
std::string found_string(std::string_view value);

// The same for a parsed value, of either object flavour.
template <class J>
std::string found(const J& v) {
  switch (v.type()) {
    case J::value_t::null: return "null";
    case J::value_t::boolean: return found_boolean(v.template get<bool>());
    case J::value_t::number_integer: return found_integer(v.template get<std::int64_t>());
    case J::value_t::number_unsigned: return found_unsigned(v.template get<std::uint64_t>());
    case J::value_t::number_float: return found_float(v.template get<double>());
    case J::value_t::string: return found_string(v.template get_ref<const std::string&>());
    case J::value_t::array: return "sequence";
    case J::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace common::json

// Defines `void to_json(common::json::Value&, const Type&)` writing the listed
// members in the listed order (absent optionals as null). Use in a .cpp file
// next to a declaration in the type's header, or in a test.
#define QUORVELLE_JSON_TO(Type, ...)                                                   \
  void to_json(::common::json::Value& nlohmann_json_j, const Type& nlohmann_json_t) { \
    nlohmann_json_j = ::common::json::Value::object();                                 \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(NLOHMANN_JSON_TO, __VA_ARGS__))           \
  }

// std::optional as null-or-value, so a transfer object writes every member,
// absent ones as null.
namespace nlohmann {
template <class T>
struct adl_serializer<std::optional<T>> {
  template <class J>
  static void to_json(J& j, const std::optional<T>& v) {
    if (v) j = *v;
    else j = nullptr;
  }
  template <class J>
  static void from_json(const J& j, std::optional<T>& v) {
    if (j.is_null()) v.reset();
    else v = j.template get<T>();
  }
};
}  // namespace nlohmann

#pragma once
// The wheel program's JSON: values are nlohmann's ordered JSON (reading, and
// building what we write), and the text we write comes from our own small
// writer, because each file needs a form the library's dump cannot give
// (sorted keys, escaped or plain slashes, shortest round-trip doubles).
// Private to the core: only .cpp files include it, to keep the heavy header
// out of everything else.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvirCore::Json {

using Value = nlohmann::ordered_json;

enum class Style {
  prettySorted,          // config.json: indented, keys sorted, "/" written "\/"
  compactSortedPlain,    // dock lines, Zuvir Sets: keys sorted, "/" as is
  compactSorted,         // script settings: keys sorted, "/" written "\/"
  compactUnsorted,       // files-index.json: keys in insertion order, "/" written "\/"
};

// Keys sort by their UTF-8 bytes. Doubles are written in the shortest form
// that reads back to the same value; non-finite ones as null. Invalid UTF-8
// in texts becomes U+FFFD.
std::string write(const Value& value, Style style);

// Parses a whole document; nothing when it is not JSON.
std::optional<Value> parse(std::string_view text) noexcept;

// Lenient field readers: a value of the wrong type gives nothing.
std::optional<std::string> text(const Value& object, const char* key);
std::optional<std::int64_t> int64(const Value& value);
std::optional<double> number(const Value& value);
std::optional<bool> boolean(const Value& value);
// The strings of an array, other elements dropped; nothing when the value
// is missing or not an array.
std::optional<std::vector<std::string>> strings(const Value* value);
// The member `key` of an object, or nullptr.
const Value* member(const Value& object, const char* key);

}  // namespace ZuvirCore::Json

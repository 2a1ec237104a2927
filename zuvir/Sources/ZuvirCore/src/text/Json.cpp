/*
 * Turns JSON values into text and back, and reads single fields out of parsed values. Writing
 * walks the value recursively and appends to one string, with the style deciding key order, slash
 * escaping and indentation. Parsing reports bad input as an empty optional, not as an exception.
 * The readers work the same way, so callers can chain them on documents of unexpected shape;
 * text() goes through member(), whose null pointer stands for a missing key.
 */
#include "text/Json.hpp"

#include "text/Utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace ZuvirCore::Json {

namespace {

bool sorted(Style s) { return s != Style::compactUnsorted; }
bool escapeSlash(Style s) { return s != Style::compactSortedPlain; }

// Appends the UTF-8 sequence at `i` (advancing `i`), or U+FFFD for a byte
// that does not start a valid sequence.
void copyScalar(std::string& out, std::string_view s, std::size_t& i) {
  // A length of zero still consumes one byte, so the loop in writeString moves on past broken
  // input and each such byte gets its own replacement character.
  const std::size_t len = Utf8::sequenceLength(s, i);
  if (len == 0) {
    out += "\xEF\xBF\xBD";
    ++i;
    return;
  }
  out.append(s.substr(i, len));
  i += len;
}

// Each `continue` inside the switch goes on with the loop, so only characters without a short
// escape reach the code below it.
void writeString(std::string& out, std::string_view s, Style style) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '/':
        out += escapeSlash(style) ? "\\/" : "/";
        ++i;
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
      ++i;
      continue;
    }
    copyScalar(out, s, i);
  }
  out += '"';
}

void writeDouble(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // The shortest form of a double takes at most 24 characters, so the buffer suffices. A whole
  // value such as 2.0 is written as "2" and parses back as an integer, which number() accepts as
  // well.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
}

void newline(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// `depth` is the level of this value: its children are indented at depth + 1 and its closing
// bracket at depth. Empty arrays and objects stay on one line even in the pretty style.
void writeValue(std::string& out, const Value& v, Style style, int depth) {
  const bool pretty = style == Style::prettySorted;
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out += "null";
      return;
    case nlohmann::json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_float:
      writeDouble(out, v.get<double>());
      return;
    case nlohmann::json::value_t::string:
      writeString(out, v.get_ref<const std::string&>(), style);
      return;
    case nlohmann::json::value_t::binary:
      out += "null";
      return;
    case nlohmann::json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        if (pretty) newline(out, depth + 1);
        writeValue(out, e, style, depth + 1);
      }
      if (pretty) newline(out, depth);
      out += ']';
      return;
    }
    case nlohmann::json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      // Sorting pointers leaves the value itself in insertion order and copies no members; they
      // stay valid because `v` is not changed during the call.
      std::vector<std::pair<const std::string*, const Value*>> members;
      members.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(&it.key(), &it.value());
      // std::string compares as unsigned bytes: the UTF-8 byte order.
      if (sorted(style))
        std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
      out += '{';
      bool first = true;
      for (const auto& [key, value] : members) {
        if (!first) out += ',';
        first = false;
        if (pretty) newline(out, depth + 1);
        writeString(out, *key, style);
        out += pretty ? " : " : ":";
        writeValue(out, *value, style, depth + 1);
      }
      if (pretty) newline(out, depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string write(const Value& value, Style style) {
  std::string out;
  writeValue(out, value, style, 0);
  return out;
}

// With exceptions switched off, a syntax error comes back as a discarded value. The catch covers
// what can still be thrown, such as a failed allocation, which would otherwise end the program in
// a noexcept function.
std::optional<Value> parse(std::string_view text) noexcept {
  try {
    Value v = Value::parse(text, nullptr, false);
    if (v.is_discarded()) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

// The pointer leads into `object` and must not be used after that object is changed or destroyed;
// adding a member to an ordered object can move the others.
const Value* member(const Value& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Takes a pointer so that the result of member() can be passed straight in, null included. ["a",
// 1, "b"] gives "a" and "b".
std::optional<std::vector<std::string>> strings(const Value* v) {
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *v)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

std::optional<std::string> text(const Value& object, const char* key) {
  const Value* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::int64_t> int64(const Value& v) {
  // is_number_integer() is true for unsigned values too, so those are sent to the range check
  // below, where anything above INT64_MAX gives nothing.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
    return std::nullopt;
  }
  if (v.is_number_float()) {
    // A number written with a fraction part still counts when it is whole.
    const double d = v.get<double>();
    // The upper bound is exclusive because 2^63 is a valid double but does not fit; the cast would
    // be undefined there. So 2.0 gives 2, while 2.5 and 1e19 give nothing.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
      return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// Accepts integers as well; those beyond 2^53 may be rounded to the nearest double.
std::optional<double> number(const Value& v) {
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

std::optional<bool> boolean(const Value& v) {
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

}  // namespace ZuvirCore::Json

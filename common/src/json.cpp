/*
 * Writes JSON values as text, reads text back into values, and words the reading errors. Writing
 * is one recursive walk, write_value, that appends to a single string; its `lossy` flag decides
 * whether bad UTF-8 is repaired or thrown as InvalidText, which write turns into an error result.
 * Reading hands the text to the nlohmann parser with a callback that watches nesting and member
 * names during the parse and stops it by throwing RepeatedKey or TooDeep. read_strict_detailed
 * catches both, so its callers get them as a ReadError.
 */
#include "common/json.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/text.hpp"

namespace common::json {
namespace {

struct InvalidText {
  std::size_t at;
};

// Appends one quoted JSON string, for member names as well as string values. Validity is settled
// first, so the escaping loop can go byte by byte: in valid UTF-8 a byte below 0x80 is never part
// of a longer character.
void write_string(std::string& out, std::string_view s, bool lossy) {
  if (!common::text::is_valid_utf8(s)) {
    if (!lossy) {
      // Find the first bad byte for the reason.
      std::size_t pos = 0;
      while (pos < s.size()) {
        const std::size_t before = pos;
        const char32_t c = common::text::next_code_point(s, pos);
        // A genuine U+FFFD in the text decodes to the same value as a bad byte, so its three bytes
        // are compared to tell the two apart.
        if (c == 0xFFFD) {
          std::string one(s.substr(before, pos - before));
          if (one != "\xEF\xBF\xBD") throw InvalidText{before};
        }
      }
      throw InvalidText{0};
    }
    // The repaired copy is valid, so this call goes straight to the escaping and recurses no
    // further.
    write_string(out, common::text::lossy_utf8(s), lossy);
    return;
  }
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// `indent` is the blanks per level, or negative for the compact form.
void line_break(std::string& out, int indent, int depth) {
  if (indent < 0) return;
  out += '\n';
  // Two blanks per level at depth 3 give six.
  out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(depth), ' ');
}

// `depth` is the level of the value itself: children are written one deeper and the closing
// bracket returns to `depth`. Binary and discarded values come out as null.
void write_value(std::string& out, const Value& v, bool lossy, int indent, int depth) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: out += "null"; break;
    case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Value::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case Value::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case Value::value_t::number_float: out += common::text::json_double(v.get<double>()); break;
    case Value::value_t::string: write_string(out, v.get_ref<const std::string&>(), lossy); break;
    case Value::value_t::binary: out += "null"; break;
    case Value::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        line_break(out, indent, depth + 1);
        write_value(out, e, lossy, indent, depth + 1);
      }
      // `first` is still true for an empty array, which therefore closes at once as [] in both
      // layouts.
      if (!first) line_break(out, indent, depth);
      out += ']';
      break;
    }
    case Value::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.items()) {
        if (!first) out += ',';
        first = false;
        line_break(out, indent, depth + 1);
        write_string(out, k, lossy);
        out += indent < 0 ? ":" : ": ";
        write_value(out, e, lossy, indent, depth + 1);
      }
      if (!first) line_break(out, indent, depth);
      out += '}';
      break;
    }
  }
}

int indent_of(Layout layout) { return layout == Layout::Indented ? 2 : -1; }

// Thrown out of the parser callback to end the parse. `top` is a copy of the top-level member
// being read at that moment.
struct RepeatedKey {
  std::string key;
  std::optional<std::string> top;
};

struct TooDeep {
  std::optional<std::string> top;
};

}  // namespace

std::expected<std::string, std::string> write(const Value& value, Layout layout) {
  std::string out;
  try {
    write_value(out, value, false, indent_of(layout), 0);
  } catch (const InvalidText& e) {
    // The half-written text is dropped. The position counts from the start of the offending string
    // or member name, not of the whole output.
    return std::unexpected("invalid unicode code point at byte " + std::to_string(e.at) + " of a string");
  }
  return out;
}

std::string write_lossy(const Value& value, Layout layout) {
  std::string out;
  write_value(out, value, true, indent_of(layout), 0);
  return out;
}

std::expected<Value, std::string> read_strict(std::string_view text) {
  auto r = read_strict_detailed(text);
  if (!r) return std::unexpected(std::move(r.error().message));
  return std::move(*r);
}

std::expected<Value, ReadError> read_strict_detailed(std::string_view text) {
  // The member names seen so far in each open object, and the member of the
  // top-level object being read.
  std::vector<std::vector<std::string>> open;
  std::optional<std::string> top;
  const Value::parser_callback_t cb = [&open, &top](int depth, Value::parse_event_t event, Value& parsed) {
    // The depth counts the arrays and objects around the one that starts, so
    // the outermost starts at 0. Stopping here, before the parser builds the
    // level, is what keeps a deep document from exhausting the stack later.
    const bool opens = event == Value::parse_event_t::object_start || event == Value::parse_event_t::array_start;
    // With kMaxDepth at 127, a start at depth 126 is the 127th level and passes, while one at
    // depth 127 throws.
    if (opens && static_cast<std::size_t>(depth) + 1 > kMaxDepth) throw TooDeep{top};
    switch (event) {
      case Value::parse_event_t::object_start: open.emplace_back(); break;
      case Value::parse_event_t::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case Value::parse_event_t::key: {
        // A key arrives inside an object, whose start pushed a list, so back() exists. Arrays push
        // nothing, which leaves the innermost object's names on top.
        auto& names = open.back();
        const auto& k = parsed.get_ref<const std::string&>();
        // Keys of the outermost object come at depth 1. `top` is set before the repeat check, so
        // {"a":1,"a":2} reports a under itself and {"a":{"b":1,"b":2}} reports b under a.
        if (depth == 1) top = k;
        for (const auto& n : names)
          if (n == k) throw RepeatedKey{k, top};
        names.push_back(k);
        break;
      }
      default: break;
    }
    // Returning false would make the parser discard the value.
    return true;
  };
  try {
    // The last two arguments make syntax errors throw and leave comments refused as errors.
    return Value::parse(text.begin(), text.end(), cb, true, false);
  } catch (const RepeatedKey& e) {
    return std::unexpected(ReadError{duplicate_field(e.key), e.top});
  } catch (const TooDeep& e) {
    return std::unexpected(ReadError{nested_too_deep(), e.top});
  } catch (const nlohmann::json::exception& e) {
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at ..." reads better without the tag.
    if (const auto p = what.find("] "); what.starts_with("[json.exception.") && p != std::string::npos)
      what.erase(0, p + 2);
    // `top` holds the last top-level key read, so it is still set when the fault comes after that
    // member's value, and absent when no such key was read.
    return std::unexpected(ReadError{what, top});
  }
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }
std::string nested_too_deep() { return fmt::format("nested deeper than {} levels", kMaxDepth); }
std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}
std::string invalid_length(std::size_t length, std::size_t expected) {
  return fmt::format("invalid length {}, expected {} elements", length, expected);
}
std::string unknown_variant(std::string_view word, std::span<const std::string_view> expected) {
  std::string list;
  for (std::size_t i = 0; i < expected.size(); ++i) list += fmt::format("{}`{}`", i ? ", " : "", expected[i]);
  return fmt::format("unknown variant `{}`, expected one of {}", word, list);
}

std::string found_boolean(bool value) { return fmt::format("boolean `{}`", value); }
std::string found_integer(std::int64_t value) { return fmt::format("integer `{}`", value); }
std::string found_unsigned(std::uint64_t value) { return fmt::format("integer `{}`", value); }
// json_double keeps the ".0", so 3.0 is told apart from the integer 3; a non-finite value shows as
// null.
std::string found_float(double value) { return fmt::format("floating point `{}`", common::text::json_double(value)); }
std::string found_string(std::string_view value) { return "string " + common::text::quoted(value); }

}  // namespace common::json

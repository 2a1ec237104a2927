#pragma once
// Attribute readers shared by every reader of Live's XML. A missing or
// unparsable value is none; these never fail.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "als_core/xml.hpp"

namespace als_core::reader::helpers {

// The named attribute's value, normalised as XML attribute values are, with
// references resolved (the raw value as written when a reference is bad).
std::optional<std::string> attr_str(const xml::Element& element, std::string_view name);
// A decimal signed 64-bit number with an optional sign, surrounding white space allowed.
std::optional<std::int64_t> attr_i64(const xml::Element& element, std::string_view name);
// A decimal floating-point number, or inf, infinity, nan in any case.
std::optional<double> attr_f64(const xml::Element& element, std::string_view name);
// Exactly 1, true, True, 0, false or False (after trimming).
std::optional<bool> attr_bool(const xml::Element& element, std::string_view name);

// The same readers on the raw value of an attribute already found (as
// `xml::Attribute::raw_value`): normalised first only when it needs it.
std::optional<std::string> value_str(std::string_view raw);
std::optional<std::int64_t> value_i64(std::string_view raw);
std::optional<double> value_f64(std::string_view raw);
std::optional<bool> value_bool(std::string_view raw);

// The same parsers on a text already read.
std::optional<std::int64_t> parse_i64(std::string_view text);
std::optional<double> parse_f64(std::string_view text);
std::optional<bool> parse_bool(std::string_view text);

// Pairs the hexadecimal digits of `text` into bytes, skipping every other
// byte; a last unpaired digit is dropped.
std::vector<std::uint8_t> hex_to_bytes(std::string_view text);

// How many hexadecimal digits `text` holds.
std::size_t hex_digit_count(std::string_view text);

}  // namespace als_core::reader::helpers

#pragma once
// A property list (XML or binary form) read into plain values, for the
// metadata files inside plug-in bundles.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvirCore {

struct PropertyList {
  enum class Kind { other, text, integer, real, boolean, array, dictionary };

  Kind kind = Kind::other;
  std::string text;
  std::int64_t integer = 0;
  double real = 0;
  bool boolean = false;
  std::vector<PropertyList> array;
  std::map<std::string, PropertyList, std::less<>> dictionary;

  // The member `key` of a dictionary, or nullptr.
  const PropertyList* member(std::string_view key) const;
  // The member `key` when it is a text.
  std::optional<std::string> textMember(std::string_view key) const;

  // Parses either form; nothing when the bytes are no property list. Values
  // nested deeper than 64 levels are kept as `other`.
  static std::optional<PropertyList> parse(std::string_view bytes);

  bool operator==(const PropertyList&) const = default;
};

}  // namespace ZuvirCore

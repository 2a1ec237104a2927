#pragma once
// A property list (XML or binary form) from another program's file, read
// through lookups by key and index: only what is asked for is converted, so
// unusual content elsewhere in the file costs nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZuvirCore {

class PropertyList {
 public:
  enum class Kind { other, text, integer, real, boolean, array, dictionary };

  // Parses either form; nothing when the bytes are no property list.
  static std::optional<PropertyList> parse(std::string_view bytes);

  Kind kind() const;
  std::optional<std::string> text() const;
  // Integers as the file stores them (the low 64 bits).
  std::optional<std::int64_t> integer() const;
  std::optional<double> real() const;
  // The elements of an array; empty for anything else.
  std::vector<PropertyList> items() const;
  // The member `key` of a dictionary.
  std::optional<PropertyList> member(std::string_view key) const;
  std::optional<std::string> textMember(std::string_view key) const;

 private:
  PropertyList(std::shared_ptr<void> root, void* node) : root_(std::move(root)), node_(node) {}
  std::shared_ptr<void> root_;  // keeps the parsed tree alive
  void* node_;
};

}  // namespace ZuvirCore

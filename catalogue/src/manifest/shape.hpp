#pragma once
// The reader's inner parts, shared by the readers of records that need more
// than a table of fields (the diagram's tagged device). Not a public header.

#include <nlohmann/json.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/manifest/reading.hpp"
#include "common/json.hpp"

namespace catalogue::manifest::reading {

using Json = nlohmann::json;
using Problem = std::optional<ReadError>;
using Kind = ReadError::Kind;

inline ReadError fail(Kind kind, std::string text) { return ReadError{kind, std::move(text), std::nullopt, std::nullopt}; }

// The parser keeps every number written without a minus sign as unsigned, so
// a signed zero was written "-0"; both readers say so.
inline constexpr std::string_view kNegativeZero = "integer `-0`";

inline std::string found(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() == 0) return std::string(kNegativeZero);
  return common::json::found(v);
}

// One value the parser reported that is not an array or an object.
struct Scalar {
  enum class Type { Null, Boolean, Unsigned, Integer, Float, String } type;
  explicit Scalar(Type t) : type(t) {}
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t integer_value = 0;
  double float_value = 0;
  std::string* string_value = nullptr;

  std::string found() const {
    switch (type) {
      case Type::Null: return "null";
      case Type::Boolean: return common::json::found_boolean(boolean);
      case Type::Unsigned: return common::json::found_unsigned(unsigned_value);
      case Type::Integer: return integer_value == 0 ? std::string(kNegativeZero) : common::json::found_integer(integer_value);
      case Type::Float: return common::json::found_float(float_value);
      case Type::String: return common::json::found_string(*string_value);
    }
    return "value";
  }
};

// A copy of JSON values taken while the tag of a tagged union is not yet
// known. Unlike a parsed nlohmann object it keeps every entry of an object,
// repeated keys included, in document order, so records read from it later
// still see a repeated key.
struct Held {
  // One member of a held object. Named like a pair, but a type of its own: a
  // pair of an incomplete type inside the type itself is not portable.
  struct Entry;
  enum class Type { Null, Boolean, Unsigned, Integer, Float, String, Array, Object } type = Type::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t integer_value = 0;
  double float_value = 0;
  std::string text;
  std::vector<Held> elements;
  std::vector<Entry> entries;

  bool container() const { return type == Type::Array || type == Type::Object; }
  // The parser's report of a value that is no container; `text` stays owned here.
  Scalar scalar(std::string& text_copy) const;
  // A parsed value, its objects' keys in their (byte) order.
  static Held of(const Json& v);
};

struct Held::Entry {
  std::string first;
  Held second;
};

class Frame;

// Feeds held values to a frame as the direct path feeds parsed ones.
Problem feed(Frame& frame, std::span<const Held> elements);
Problem feed(Frame& frame, std::span<const Held::Entry> entries);

// Where the direct reader puts the next value inside an array or object:
// a shape and its target, or nowhere (the value is skipped).
struct Slot {
  const Shape* shape = nullptr;
  void* out = nullptr;
};

// The direct reader's state inside one open array or object of a record.
class Frame {
 public:
  virtual ~Frame() = default;
  // A key of this object (objects only).
  virtual Problem key(std::string& key) = 0;
  // The next value of this array, or the value of the key just given.
  virtual std::expected<Slot, ReadError> next() = 0;
  // The array or object ends.
  virtual Problem close() = 0;
};

class Shape {
 public:
  virtual ~Shape() = default;
  // What the messages say was expected.
  virtual std::string expected() const = 0;
  // Direct path: a value that is no array or object.
  virtual Problem scalar(Scalar& s, void* /*out*/) const { return wrong(s.found()); }
  // Direct path: an array or object starts here; its frame, or the error.
  virtual std::expected<std::unique_ptr<Frame>, ReadError> open(bool object, void* /*out*/) const {
    return std::unexpected(wrong(object ? "map" : "sequence"));
  }
  // Value path. `depth` is the level an array or object `v` stands at.
  virtual Problem from_value(const Json& v, void* out, std::size_t depth) const = 0;
  // From a held copy (see Held): by default the held values are fed through
  // scalar() and open() exactly as the direct path feeds parsed ones, so a
  // repeated key still fails. Held values were counted against the nesting
  // limit when they were taken, so no depth is checked here.
  virtual Problem from_held(const Held& held, void* out) const;

 protected:
  ReadError wrong(std::string_view found) const { return fail(Kind::InvalidType, common::json::invalid_type(found, expected())); }
};

ReadError too_deep();
const Shape& unit_shape();

}  // namespace catalogue::manifest::reading

#pragma once
// How every record of the catalogue manifest is read from JSON. A record is
// described once, as a table of its fields (key, presence, member), and that
// one table drives both readers and the record's array form:
//
// - the direct reader takes the document's bytes and fills the records as the
//   parser reports them, building no tree; a known key given twice in one
//   record fails, an unknown key is skipped with its value however often it
//   comes, and the records' own fields may nest 127 levels deep;
// - the value reader takes a parsed document (keys in byte order, the last of
//   a repeated key kept), which a caller may edit between parsing and reading.
//
// Reading settles shape and types only; every rule on values is validation's.
// A failed read returns the first problem met and no partial record.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/json_limits.hpp"

namespace catalogue::manifest {

struct ReadError {
  enum class Kind {
    Syntax,          // not one well-formed JSON text (trailing bytes and a byte-order mark included)
    TooDeep,         // arrays and objects nested deeper than the reader allows
    MissingField,    // a required key is not there
    DuplicateField,  // a key of the record given twice in one object
    InvalidType,     // a value of the wrong JSON type
    InvalidValue,    // a value of the right type outside the field's range
    InvalidLength,   // an array form too short or too long
    UnknownVariant,  // a word that names no value of an enumeration
  };
  Kind kind;
  std::string text;
  // Where the direct reader met the problem: 1-based line, and the byte count
  // into that line. The value reader has no positions.
  std::optional<std::size_t> line;
  std::optional<std::size_t> column;

  // The reader's whole error text, with its position when it has one.
  std::string message() const;
};

// Arrays and objects the records' own fields may nest, the top record at 1:
// the limit of every JSON reader of the program.
inline constexpr std::size_t kMaxDepth = common::json::kMaxDepth;

namespace reading {

// How one JSON value becomes one C++ value; defined by the reader.
class Shape;

// Which of these is chosen for a field is part of the record's description.
enum class Presence {
  required,            // missing or null fails the read
  empty_when_missing,  // missing gives the empty value; null fails the read
  optional,            // missing or null gives no value (the member is a std::optional)
};

using ShapeGetter = const Shape& (*)();

struct Field {
  std::string_view key;
  Presence presence;
  // Fetched when first needed, so a record may hold itself (through a list).
  ShapeGetter shape;
  void* (*member)(void* record);
};

// The shape of each C++ type a field may have. A record type specialises this
// with `static const Shape& get();`, defined next to its table with record().
template <class T>
struct ShapeOf;

const Shape& text_shape();
const Shape& bool_shape();
const Shape& u16_shape();
const Shape& u32_shape();
const Shape& u64_shape();
const Shape& i64_shape();
const Shape& text_map_shape();
// The shapes below live as long as the program; each is made once per type.
const Shape& make_list_shape(ShapeGetter element, void* (*append)(void* list));
const Shape& make_optional_shape(ShapeGetter inner, void* (*emplace)(void* opt), void (*reset)(void* opt));
// A record: `name` names it in messages; `fields` in declaration order, which
// is also the order of its array form.
const Shape& make_record_shape(std::string_view name, std::vector<Field> fields);
// An enumeration written as one of `words`, or as an object whose only key is
// one of them holding null. `set` stores the index of the word.
const Shape& make_enum_shape(std::vector<std::string_view> words, void (*set)(void* out, std::size_t index));

template <>
struct ShapeOf<std::string> {
  static const Shape& get() { return text_shape(); }
};
template <>
struct ShapeOf<bool> {
  static const Shape& get() { return bool_shape(); }
};
template <>
struct ShapeOf<std::uint16_t> {
  static const Shape& get() { return u16_shape(); }
};
template <>
struct ShapeOf<std::uint32_t> {
  static const Shape& get() { return u32_shape(); }
};
template <>
struct ShapeOf<std::uint64_t> {
  static const Shape& get() { return u64_shape(); }
};
template <>
struct ShapeOf<std::int64_t> {
  static const Shape& get() { return i64_shape(); }
};
template <>
struct ShapeOf<std::map<std::string, std::string>> {
  static const Shape& get() { return text_map_shape(); }
};
template <class T>
struct ShapeOf<std::vector<T>> {
  static const Shape& get() {
    static const Shape& shape = make_list_shape(&ShapeOf<T>::get, [](void* list) -> void* {
      return &static_cast<std::vector<T>*>(list)->emplace_back();
    });
    return shape;
  }
};
template <class T>
struct ShapeOf<std::optional<T>> {
  static const Shape& get() {
    static const Shape& shape = make_optional_shape(
        &ShapeOf<T>::get, [](void* opt) -> void* { return &static_cast<std::optional<T>*>(opt)->emplace(); },
        [](void* opt) { static_cast<std::optional<T>*>(opt)->reset(); });
    return shape;
  }
};

template <class M>
struct MemberPointer;
template <class C, class T>
struct MemberPointer<T C::*> {
  using Class = C;
  using Type = T;
};

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <auto M>
Field field(std::string_view key, Presence presence) {
  using P = MemberPointer<decltype(M)>;
  return Field{key, presence, &ShapeOf<typename P::Type>::get,
               [](void* record) -> void* { return &(static_cast<typename P::Class*>(record)->*M); }};
}

// The three presence classes, each checked against the member's type.
template <auto M>
Field required(std::string_view key) {
  static_assert(!is_optional<typename MemberPointer<decltype(M)>::Type>, "a required field is no std::optional");
  return field<M>(key, Presence::required);
}
template <auto M>
Field empty_when_missing(std::string_view key) {
  static_assert(!is_optional<typename MemberPointer<decltype(M)>::Type>, "an empty-when-missing field is no std::optional");
  return field<M>(key, Presence::empty_when_missing);
}
template <auto M>
Field optional(std::string_view key) {
  static_assert(is_optional<typename MemberPointer<decltype(M)>::Type>, "an optional field is a std::optional");
  return field<M>(key, Presence::optional);
}

// The shape of the record type R from its table, made on first use. A
// record's ShapeOf<R>::get() returns this.
template <class R>
const Shape& record(std::string_view name, std::initializer_list<Field> fields) {
  static const Shape& shape = make_record_shape(name, std::vector<Field>(fields));
  return shape;
}

// The two readers behind the typed entry points below. `out` holds a
// default-made value of the shape's type; it is filled only on success.
std::expected<void, ReadError> read_bytes(std::string_view document, const Shape& shape, void* out);
std::expected<void, ReadError> read_value(const nlohmann::json& value, const Shape& shape, void* out);

}  // namespace reading

// The direct path: one record (or list of records) from a whole document.
template <class T>
std::expected<T, ReadError> read_document(std::string_view document) {
  T out{};
  if (auto r = reading::read_bytes(document, reading::ShapeOf<T>::get(), &out); !r) return std::unexpected(r.error());
  return out;
}

// The value path's parse: the whole document with the same rules on its text
// (no byte-order mark, only blanks after it) and the nesting limit over every
// value, read or not. Repeated keys keep their last value.
std::expected<nlohmann::json, ReadError> parse_document(std::string_view document);

// The value path: one record (or list of records) from a parsed document.
template <class T>
std::expected<T, ReadError> read_parsed(const nlohmann::json& value) {
  T out{};
  if (auto r = reading::read_value(value, reading::ShapeOf<T>::get(), &out); !r) return std::unexpected(r.error());
  return out;
}

}  // namespace catalogue::manifest

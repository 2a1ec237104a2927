/*
 * Turns JSON into C++ objects through shapes, each of which checks one kind of value and stores it
 * through an untyped pointer. Bytes go from the parser to DirectReader, which keeps a stack of
 * frames, one per open array or object being read; a frame gives the slot for the next value and
 * checks on close that nothing is missing. A parsed value goes through from_value, which recurses
 * without frames, while a Held value is replayed through the scalar and frame calls. In an object,
 * key must come before next. Reading stops at the first problem, when the target may be partly
 * filled.
 */
#include "catalogue/manifest/reading.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>

#include "common/json.hpp"
#include "shape.hpp"

namespace catalogue::manifest {

// The position is added only when both line and column are set. read_value sets neither, since a
// parsed value no longer knows where it stood in the text.
std::string ReadError::message() const {
  if (!line || !column) return text;
  return fmt::format("{} at line {} column {}", text, *line, *column);
}

namespace reading {

namespace {

// ---- Scalars

class TextShape final : public Shape {
 public:
  std::string expected() const override { return "a string"; }
  // The text is moved out of the string the scalar points to, so a caller that still needs it must
  // pass a copy, as Held does.
  Problem scalar(Scalar& s, void* out) const override {
    if (s.type != Scalar::Type::String) return wrong(s.found());
    *static_cast<std::string*>(out) = std::move(*s.string_value);
    return std::nullopt;
  }
  Problem from_value(const Json& v, void* out, std::size_t) const override {
    if (!v.is_string()) return wrong(found(v));
    *static_cast<std::string*>(out) = v.get_ref<const std::string&>();
    return std::nullopt;
  }
};

// Unsigned fields take only numbers written without sign, fraction or
// exponent, which the parser alone tells apart: a negative number (also -0)
// is out of range, a fraction or exponent the wrong type.
template <class U>
class UnsignedShape final : public Shape {
 public:
  std::string expected() const override { return sizeof(U) == 2 ? "u16" : sizeof(U) == 4 ? "u32" : "u64"; }
  Problem scalar(Scalar& s, void* out) const override {
    if (s.type == Scalar::Type::Integer) return range(s.found());
    if (s.type != Scalar::Type::Unsigned) return wrong(s.found());
    return store(s.unsigned_value, s.found(), out);
  }
  Problem from_value(const Json& v, void* out, std::size_t) const override {
    // is_number_integer is also true for unsigned values, so the second test is what singles out
    // the signed ones. Without it every valid number would be refused as out of range.
    if (v.is_number_integer() && !v.is_number_unsigned()) return range(found(v));
    if (!v.is_number_unsigned()) return wrong(found(v));
    return store(v.get<std::uint64_t>(), found(v), out);
  }

 private:
  ReadError range(std::string_view found) const { return fail(Kind::InvalidValue, common::json::invalid_value(found, expected())); }
  Problem store(std::uint64_t value, std::string_view found, void* out) const {
    // The comparison is made in 64 bits before the cast, which would otherwise wrap: 70000 for a
    // u16 is refused here instead of being stored as 4464.
    if (value > std::numeric_limits<U>::max()) return range(found);
    *static_cast<U*>(out) = static_cast<U>(value);
    return std::nullopt;
  }
};

// Takes true and false alone; 0, 1 and the string "true" are the wrong type.
class BoolShape final : public Shape {
 public:
  std::string expected() const override { return "a boolean"; }
  Problem scalar(Scalar& s, void* out) const override {
    if (s.type != Scalar::Type::Boolean) return wrong(s.found());
    *static_cast<bool*>(out) = s.boolean;
    return std::nullopt;
  }
  Problem from_value(const Json& v, void* out, std::size_t) const override {
    if (!v.is_boolean()) return wrong(found(v));
    *static_cast<bool*>(out) = v.get<bool>();
    return std::nullopt;
  }
};

class I64Shape final : public Shape {
 public:
  std::string expected() const override { return "i64"; }
  // The parser reports a number without a minus sign as unsigned, so an i64 field has to accept
  // both integer kinds. A fraction or exponent makes it a float, which is the wrong type.
  Problem scalar(Scalar& s, void* out) const override {
    if (s.type == Scalar::Type::Integer) return store(s.integer_value, out);
    if (s.type == Scalar::Type::Unsigned) return from_unsigned(s.unsigned_value, s.found(), out);
    return wrong(s.found());
  }
  Problem from_value(const Json& v, void* out, std::size_t) const override {
    // Unsigned has to be tested first, because is_number_integer holds for it too and the signed
    // branch would then convert large values without a range check.
    if (v.is_number_unsigned()) return from_unsigned(v.get<std::uint64_t>(), found(v), out);
    if (v.is_number_integer()) return store(v.get<std::int64_t>(), out);
    return wrong(found(v));
  }

 private:
  static Problem store(std::int64_t value, void* out) {
    *static_cast<std::int64_t*>(out) = value;
    return std::nullopt;
  }
  Problem from_unsigned(std::uint64_t value, std::string_view found, void* out) const {
    // 9223372036854775807 is the largest value that passes; 9223372036854775808 is refused, as the
    // cast below would turn it negative.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fail(Kind::InvalidValue, common::json::invalid_value(found, expected()));
    return store(static_cast<std::int64_t>(value), out);
  }
};

// The value of an enumeration's one-key object form: null and nothing else.
class UnitShape final : public Shape {
 public:
  std::string expected() const override { return "null"; }
  // The target is not touched, which lets the enumeration code pass a null pointer for it.
  Problem scalar(Scalar& s, void*) const override {
    if (s.type != Scalar::Type::Null) return wrong(s.found());
    return std::nullopt;
  }
  Problem from_value(const Json& v, void*, std::size_t) const override {
    if (!v.is_null()) return wrong(found(v));
    return std::nullopt;
  }
};

}  // namespace

const Shape& unit_shape() {
  static const UnitShape shape;
  return shape;
}

ReadError too_deep() { return fail(Kind::TooDeep, common::json::nested_too_deep()); }

// The scalar returned points into text_copy, so that string must outlive it. The copy is needed
// because a shape may move the text away, and this held value is const and may be read again.
Scalar Held::scalar(std::string& text_copy) const {
  // The cast relies on the two Type enumerations giving the same number to each scalar kind; a
  // change in the order of one must be made in the other. Arrays and objects do not come this way,
  // as from_held opens a frame for them.
  Scalar s{static_cast<Scalar::Type>(type)};
  s.boolean = boolean;
  s.unsigned_value = unsigned_value;
  s.integer_value = integer_value;
  s.float_value = float_value;
  text_copy = text;
  s.string_value = &text_copy;
  return s;
}

// Makes a deep copy, so the result does not depend on the parsed value afterwards. Array elements
// and object entries keep the order in which the parsed value yields them.
Held Held::of(const Json& v) {
  Held h;
  switch (v.type()) {
    case Json::value_t::boolean: h.type = Type::Boolean; h.boolean = v.get<bool>(); break;
    case Json::value_t::number_unsigned: h.type = Type::Unsigned; h.unsigned_value = v.get<std::uint64_t>(); break;
    case Json::value_t::number_integer: h.type = Type::Integer; h.integer_value = v.get<std::int64_t>(); break;
    case Json::value_t::number_float: h.type = Type::Float; h.float_value = v.get<double>(); break;
    case Json::value_t::string: h.type = Type::String; h.text = v.get_ref<const std::string&>(); break;
    case Json::value_t::array:
      h.type = Type::Array;
      h.elements.reserve(v.size());
      for (const auto& e : v) h.elements.push_back(of(e));
      break;
    case Json::value_t::object:
      h.type = Type::Object;
      h.entries.reserve(v.size());
      for (const auto& [k, e] : v.items()) h.entries.emplace_back(k, of(e));
      break;
    // Null ends up here and keeps the type that a new Held starts with.
    default: break;
  }
  return h;
}

namespace {

// Takes the frame's answer as it came, so an error from next, such as one value too many in an
// array, is passed on before the value is looked at.
Problem feed_value(std::expected<Slot, ReadError> slot, const Held& value) {
  if (!slot) return std::move(slot.error());
  if (slot->shape == nullptr) return std::nullopt;  // a key the record does not have
  return slot->shape->from_held(value, slot->out);
}

}  // namespace

// Plays the part the parser has on the direct path: one next for each element, then close once.
// Leaving out close would let a record with missing fields pass.
Problem feed(Frame& frame, std::span<const Held> elements) {
  for (const Held& e : elements)
    if (auto p = feed_value(frame.next(), e)) return p;
  return frame.close();
}

Problem feed(Frame& frame, std::span<const Held::Entry> entries) {
  for (const auto& [k, v] : entries) {
    // A frame may move the key away, as the text map does, so it gets a copy and the held entry
    // stays whole.
    std::string key = k;
    if (auto p = frame.key(key)) return p;
    if (auto p = feed_value(frame.next(), v)) return p;
  }
  return frame.close();
}

// Works for every shape through scalar and open alone, so a new shape that has these two needs no
// code of its own for held values.
Problem Shape::from_held(const Held& held, void* out) const {
  if (!held.container()) {
    std::string text;
    Scalar s = held.scalar(text);
    return scalar(s, out);
  }
  auto frame = open(held.type == Held::Type::Object, out);
  if (!frame) return std::move(frame.error());
  if (held.type == Held::Type::Object) return feed(**frame, held.entries);
  return feed(**frame, held.elements);
}

namespace {

// ---- Text maps: later keys replace earlier ones

class TextMapFrame final : public Frame {
 public:
  explicit TextMapFrame(std::map<std::string, std::string>& map) : map_(map) {}
  Problem key(std::string& key) override {
    // A std::map does not move its entries, so the address stays good until the value arrives. A
    // repeated key finds the entry already there, and its text is overwritten. The entry exists
    // from this point on, even if the value then turns out not to be a string.
    slot_ = Slot{&text_shape(), &map_[std::move(key)]};
    return std::nullopt;
  }
  std::expected<Slot, ReadError> next() override { return slot_; }
  Problem close() override { return std::nullopt; }

 private:
  std::map<std::string, std::string>& map_;
  Slot slot_;
};

class TextMapShape final : public Shape {
 public:
  std::string expected() const override { return "a map"; }
  std::expected<std::unique_ptr<Frame>, ReadError> open(bool object, void* out) const override {
    if (!object) return std::unexpected(wrong("sequence"));
    return std::make_unique<TextMapFrame>(*static_cast<std::map<std::string, std::string>*>(out));
  }
  Problem from_value(const Json& v, void* out, std::size_t depth) const override {
    if (!v.is_object()) return wrong(found(v));
    if (depth > kMaxDepth) return too_deep();
    auto& map = *static_cast<std::map<std::string, std::string>*>(out);
    // The map is not emptied first: entries it held before stay unless the document has the same
    // key.
    for (const auto& [k, e] : v.items())
      if (auto p = text_shape().from_value(e, &map[k], depth + 1)) return p;
    return std::nullopt;
  }
};

// ---- Lists

class ListFrame final : public Frame {
 public:
  ListFrame(const Shape& element, void* (*append)(void*), void* list) : element_(element), append_(append), list_(list) {}
  Problem key(std::string&) override { return std::nullopt; }
  // The element is appended before its value is read, so a value that fails leaves an unfinished
  // element at the end. The address is used only until the next call, and the list may therefore
  // move its elements as it grows.
  std::expected<Slot, ReadError> next() override { return Slot{&element_, append_(list_)}; }
  Problem close() override { return std::nullopt; }

 private:
  const Shape& element_;
  void* (*append_)(void*);
  void* list_;
};

class ListShape final : public Shape {
 public:
  // Keeps the getter and not the shape itself. The element's shape is fetched when a list is read,
  // so building a list shape does not build the shape of what it holds.
  ListShape(ShapeGetter element, void* (*append)(void*)) : element_(element), append_(append) {}
  std::string expected() const override { return "a sequence"; }
  std::expected<std::unique_ptr<Frame>, ReadError> open(bool object, void* out) const override {
    if (object) return std::unexpected(wrong("map"));
    return std::make_unique<ListFrame>(element_(), append_, out);
  }
  Problem from_value(const Json& v, void* out, std::size_t depth) const override {
    if (!v.is_array()) return wrong(found(v));
    if (depth > kMaxDepth) return too_deep();
    const Shape& element = element_();
    // Each element is one level deeper than the list, whose own depth was checked above. An empty
    // array appends nothing and succeeds.
    for (const auto& e : v)
      if (auto p = element.from_value(e, append_(out), depth + 1)) return p;
    return std::nullopt;
  }

 private:
  ShapeGetter element_;
  void* (*append_)(void*);
};

// ---- Optional values: null is "absent", anything else must be the value

class OptionalShape final : public Shape {
 public:
  OptionalShape(ShapeGetter inner, void* (*emplace)(void*), void (*reset)(void*))
      : inner_(inner), emplace_(emplace), reset_(reset) {}
  std::string expected() const override { return inner_().expected(); }
  // Null is caught here and never reaches the inner shape, so an inner shape that itself takes
  // null would not see one. Other scalars get a fresh inner value first, which remains in place if
  // the inner shape then refuses the scalar.
  Problem scalar(Scalar& s, void* out) const override {
    if (s.type == Scalar::Type::Null) {
      reset_(out);
      return std::nullopt;
    }
    return inner_().scalar(s, emplace_(out));
  }
  std::expected<std::unique_ptr<Frame>, ReadError> open(bool object, void* out) const override {
    // An array or object is never null, so the inner value can be created at once. The frame
    // returned is the inner shape's own and writes straight into it.
    return inner_().open(object, emplace_(out));
  }
  Problem from_value(const Json& v, void* out, std::size_t depth) const override {
    if (v.is_null()) {
      reset_(out);
      return std::nullopt;
    }
    // The depth is passed on unchanged, since an optional adds no nesting to the document.
    return inner_().from_value(v, emplace_(out), depth);
  }

 private:
  ShapeGetter inner_;
  void* (*emplace_)(void*);
  void (*reset_)(void*);
};

// ---- Records

class RecordShape;

// A record given as an object: keys in any order, each known key once.
class RecordObjectFrame final : public Frame {
 public:
  RecordObjectFrame(const std::vector<Field>& fields, void* record)
      : fields_(fields), record_(record), seen_(fields.size(), false) {}
  Problem key(std::string& key) override {
    // The slot is cleared first, so an unknown key leaves one without a shape and its value is
    // skipped. Without this the value would go to the member of the key before it.
    slot_ = Slot{};
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].key != key) continue;
      // Only known keys are tracked. A repeated one is refused as soon as it is named, before its
      // second value is read; unknown keys may repeat.
      if (seen_[i]) return fail(Kind::DuplicateField, common::json::duplicate_field(key));
      seen_[i] = true;
      slot_ = Slot{&fields_[i].shape(), fields_[i].member(record_)};
      break;
    }
    return std::nullopt;
  }
  std::expected<Slot, ReadError> next() override { return slot_; }
  Problem close() override {
    // Missing fields can be known only once the object ends, as keys come in any order. The first
    // one in declaration order is named, and optional fields keep whatever the record already
    // held.
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (!seen_[i] && fields_[i].presence == Presence::required)
        return fail(Kind::MissingField, common::json::missing_field(fields_[i].key));
    return std::nullopt;
  }

 private:
  const std::vector<Field>& fields_;
  void* record_;
  std::vector<bool> seen_;
  Slot slot_;
};

// The first required field at or after `from`, when an array form stops there.
Problem short_array(const std::vector<Field>& fields, std::size_t from) {
  // Optional fields at the end may be left out, but not ones with a required field after them.
  // With four required fields and two values given, the search starts at index 2, finds a required
  // field and reports length 2 where 4 was expected.
  for (std::size_t i = from; i < fields.size(); ++i)
    if (fields[i].presence == Presence::required)
      return fail(Kind::InvalidLength, common::json::invalid_length(from, fields.size()));
  return std::nullopt;
}

// A record given as an array of its field values in declaration order.
class RecordArrayFrame final : public Frame {
 public:
  RecordArrayFrame(const std::vector<Field>& fields, void* record) : fields_(fields), record_(record) {}
  Problem key(std::string&) override { return std::nullopt; }
  std::expected<Slot, ReadError> next() override {
    // Stops at the first value too many; the parser has not seen the rest of
    // the array, so the length given is the least it has.
    if (count_ == fields_.size())
      return std::unexpected(fail(Kind::InvalidLength, common::json::invalid_length(count_ + 1, fields_.size())));
    // The count moves on when the place is handed out, not when the value is stored, so on close
    // it equals the number of values the array had.
    const Field& f = fields_[count_++];
    return Slot{&f.shape(), f.member(record_)};
  }
  Problem close() override { return short_array(fields_, count_); }

 private:
  const std::vector<Field>& fields_;
  void* record_;
  std::size_t count_ = 0;
};

class RecordShape final : public Shape {
 public:
  RecordShape(std::string_view name, std::vector<Field> fields) : name_(name), fields_(std::move(fields)) {}
  std::string expected() const override { return fmt::format("struct {}", name_); }
  // Both forms are accepted, so the choice of frame decides how values find their fields: by key
  // for an object, by position for an array. The frames refer to this shape's field list, and the
  // shape must outlive them.
  std::expected<std::unique_ptr<Frame>, ReadError> open(bool object, void* out) const override {
    if (object) return std::make_unique<RecordObjectFrame>(fields_, out);
    return std::make_unique<RecordArrayFrame>(fields_, out);
  }
  Problem from_value(const Json& v, void* out, std::size_t depth) const override {
    if (!v.is_object() && !v.is_array()) return wrong(found(v));
    if (depth > kMaxDepth) return too_deep();
    if (v.is_array()) {
      // Values that have a field are read before the length is judged, so a bad value is reported
      // ahead of a wrong length. For seven values and four fields the length given is 7, while the
      // direct path stops at the fifth and gives 5.
      const std::size_t given = std::min(v.size(), fields_.size());
      for (std::size_t i = 0; i < given; ++i)
        if (auto p = fields_[i].shape().from_value(v[i], fields_[i].member(out), depth + 1)) return p;
      if (v.size() > fields_.size()) return fail(Kind::InvalidLength, common::json::invalid_length(v.size(), fields_.size()));
      return short_array(fields_, given);
    }
    // The parsed object holds each key once, in byte order, so the values are
    // read in that order and the missing keys named in declaration order.
    for (const auto& [k, e] : v.items()) {
      for (const Field& f : fields_) {
        if (f.key != k) continue;
        if (auto p = f.shape().from_value(e, f.member(out), depth + 1)) return p;
        break;
      }
    }
    // This runs after the values are read, so a value of the wrong type is reported before a
    // missing key.
    for (const Field& f : fields_)
      if (f.presence == Presence::required && !v.contains(std::string(f.key))) return fail(Kind::MissingField, common::json::missing_field(f.key));
    return std::nullopt;
  }

 private:
  std::string name_;
  std::vector<Field> fields_;
};

// ---- Enumerations: "word" or {"word": null}

class EnumShape;

// Reads the one-key object form while the parser is still going. The word is stored as soon as the
// key arrives, and the value after it has only to be null, which is why next gives the unit shape
// and no target.
class EnumObjectFrame final : public Frame {
 public:
  EnumObjectFrame(const EnumShape& shape, void* out) : shape_(shape), out_(out) {}
  Problem key(std::string& key) override;
  std::expected<Slot, ReadError> next() override { return Slot{&unit_shape(), nullptr}; }
  Problem close() override;

 private:
  const EnumShape& shape_;
  void* out_;
  bool named_ = false;
};

class EnumShape final : public Shape {
 public:
  EnumShape(std::vector<std::string_view> words, void (*set)(void*, std::size_t)) : words_(std::move(words)), set_(set) {}
  std::string expected() const override { return "a variant name"; }
  Problem scalar(Scalar& s, void* out) const override {
    // A scalar other than a string cannot be a variant name, and null is refused too unless an
    // optional shape around this one has taken it.
    if (s.type != Scalar::Type::String) return wrong(s.found());
    return name(*s.string_value, out);
  }
  std::expected<std::unique_ptr<Frame>, ReadError> open(bool object, void* out) const override {
    if (!object) return std::unexpected(wrong("sequence"));
    return std::make_unique<EnumObjectFrame>(*this, out);
  }
  Problem from_value(const Json& v, void* out, std::size_t depth) const override {
    if (v.is_string()) return name(v.get_ref<const std::string&>(), out);
    if (!v.is_object()) return wrong(found(v));
    if (depth > kMaxDepth) return too_deep();
    // The number of keys is known here at once, so two keys are refused before either is looked
    // up. The direct path sees them one by one and reports an unknown first word before it learns
    // of a second.
    if (v.size() != 1) return object_size(v.empty());
    if (auto p = name(v.begin().key(), out)) return p;
    return unit_shape().from_value(v.begin().value(), nullptr, depth + 1);
  }

  // Words are compared exactly, with case. The setter gets the word's index in the list, so the
  // order of the list must agree with what the setter makes of the number. The target is left
  // alone when no word matches.
  Problem name(std::string_view word, void* out) const {
    for (std::size_t i = 0; i < words_.size(); ++i) {
      if (words_[i] != word) continue;
      set_(out, i);
      return std::nullopt;
    }
    return fail(Kind::UnknownVariant, common::json::unknown_variant(word, words_));
  }
  // Shared with the object frame so that both paths word the error alike. The flag tells an empty
  // object from one with several keys; a call for exactly one key would give the wrong text.
  static ReadError object_size(bool empty) {
    return fail(Kind::InvalidValue, common::json::invalid_value(empty ? "empty map" : "map with more than one key", "a map with one key"));
  }

 private:
  std::vector<std::string_view> words_;
  void (*set_)(void*, std::size_t);
};

Problem EnumObjectFrame::key(std::string& key) {
  // A second key is refused even when it repeats the first.
  if (named_) return EnumShape::object_size(false);
  named_ = true;
  return shape_.name(key, out_);
}

Problem EnumObjectFrame::close() {
  // An empty object never calls key, so this is the only place where it can be caught.
  if (!named_) return EnumShape::object_size(true);
  return std::nullopt;
}

// ---- The direct path

// Counts lines and columns as the parser takes bytes, since its events carry
// no position. The column is the number of bytes taken from the line so far.
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
  // Before the last byte taken, for a number whose end the parser found by
  // taking one byte past it.
  std::size_t line_before = 1;
  std::size_t column_before = 0;
  char last = 0;
};

// The parser takes a NUL byte for the end of the input, which would let
// anything after one pass; it is shown a control character in its place,
// which no JSON text allows outside or inside a string, and the error then
// names the NUL.
constexpr char kNulStandIn = '\x01';

// Hands the document's bytes to the parser and keeps the position up to date as they are taken.
// The parser copies its iterators, so the position lives outside them and the copies share it;
// only the iterator being advanced may move it. The document and the position must outlive the
// iterators.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  CountingIterator(const char* at, Position* position) : at_(at), position_(position) {}
  reference operator*() const { return *at_ == '\0' ? kNulStandIn : *at_; }
  CountingIterator& operator++() {
    Position& p = *position_;
    p.line_before = p.line;
    p.column_before = p.column;
    p.last = *at_;
    // The newline counts as column 0 of the line it opens, so the first byte after it is column 1.
    if (*at_ == '\n') {
      ++p.line;
      p.column = 0;
    } else {
      ++p.column;
    }
    ++at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  // Only the place in the text is compared; that is how the parser notices the end.
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  Position* position_;
};

// The bytes a JSON number can be made of. Any other byte taken last means the parser has gone past
// the end of the number.
bool number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The parser's own message without its "[json.exception...] " tag, and with
// its position (which knows about the byte it looked ahead at) taken out of
// the text into the error's fields.
ReadError syntax_error(const std::string& what, const Position& position) {
  std::string text = what;
  if (const auto p = text.find("] "); text.starts_with("[json.exception.") && p != std::string::npos) text.erase(0, p + 2);
  ReadError e = fail(Kind::Syntax, text);
  std::size_t line = 0;
  std::size_t column = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "parse error at line %zu, column %zu: %n", &line, &column, &used) == 2 && used > 0) {
    e.text = text.substr(static_cast<std::size_t>(used));
    e.line = line;
    e.column = column;
  } else {
    e.line = position.line;
    e.column = position.column;
  }
  if (position.last == '\0') e.text = "NUL byte in the document";
  return e;
}

// Receives the parser's events and passes each value to the shape that expects it. Returning false
// from an event stops the parser, and the reason is then in error. The position is read at the
// moment of the event, so an error has to be placed before more bytes are taken.
class DirectReader {
 public:
  DirectReader(const Shape& root, void* out, const Position& position) : root_(root), out_(out), position_(position) {}

  std::optional<ReadError> error;

  bool null() {
    Scalar s{Scalar::Type::Null};
    return value(s);
  }
  bool boolean(bool b) {
    Scalar s{Scalar::Type::Boolean};
    s.boolean = b;
    return value(s);
  }
  bool number_integer(std::int64_t i) {
    Scalar s{Scalar::Type::Integer};
    s.integer_value = i;
    return value(s, true);
  }
  bool number_unsigned(std::uint64_t u) {
    Scalar s{Scalar::Type::Unsigned};
    s.unsigned_value = u;
    return value(s, true);
  }
  // The number's text is not used; integer fields refuse a float whatever its value, so 2.0 is not
  // read as 2.
  bool number_float(double d, const std::string&) {
    Scalar s{Scalar::Type::Float};
    s.float_value = d;
    return value(s, true);
  }
  bool string(std::string& text) {
    Scalar s{Scalar::Type::String};
    s.string_value = &text;
    return value(s);
  }
  bool binary(Json::binary_t&) { return true; }  // never reported for JSON text

  bool start_object(std::size_t) { return start(true); }
  bool start_array(std::size_t) { return start(false); }
  bool end_object() { return end(); }
  bool end_array() { return end(); }
  bool key(std::string& key) {
    // Keys inside a skipped value have no frame of their own and must not reach the one around it.
    // Otherwise a nested key could be mistaken for a field of the outer record.
    if (skipping_ > 0) return true;
    return ok(frames_.back()->key(key));
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = syntax_error(e.what(), position_);
    return false;
  }

 private:
  // Where the next value goes: the root for the first value, else the place
  // the open array or object has for it.
  std::expected<Slot, ReadError> slot() {
    // No frame is open only at the top value, before it starts or after it ends. The parser takes
    // a single top value, so the root is handed out once.
    if (frames_.empty()) return Slot{&root_, out_};
    return frames_.back()->next();
  }

  // The number flag is set by the three number events and matters only for where an error is
  // placed.
  bool value(Scalar& s, bool number = false) {
    if (skipping_ > 0) return true;
    auto where = slot();
    if (!where) return stop(std::move(where.error()), number);
    if (where->shape == nullptr) return true;
    if (auto p = where->shape->scalar(s, where->out)) return stop(std::move(*p), number);
    return true;
  }

  bool start(bool object) {
    // Inside a skipped value the opening and closing events are merely counted.
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    auto where = slot();
    if (!where) return stop(std::move(where.error()));
    // A key the record does not have: its value is skipped, however deep.
    if (where->shape == nullptr) {
      // The count covers this array or object as well. For an unknown key with the value [[1]] it
      // goes 1, 2, 1, 0, and the next event is read as usual again.
      skipping_ = 1;
      return true;
    }
    // The new frame is counted before it exists, so exactly kMaxDepth open frames are allowed. The
    // test comes before open, so no frame is made for a value that is too deep.
    if (frames_.size() + 1 > kMaxDepth) return stop(too_deep());
    auto frame = where->shape->open(object, where->out);
    if (!frame) return stop(std::move(frame.error()));
    frames_.push_back(std::move(*frame));
    return true;
  }

  bool end() {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    // The frame is closed before it is removed, since closing needs its record of what was seen. A
    // frame is there because the parser pairs each end with a start, and each start outside a
    // skipped value has pushed one.
    Problem p = frames_.back()->close();
    frames_.pop_back();
    return ok(std::move(p));
  }

  bool ok(Problem p) {
    if (!p) return true;
    return stop(std::move(*p));
  }

  bool stop(ReadError e, bool number = false) {
    error = std::move(e);
    at(*error, number);
    return false;
  }

  void at(ReadError& e, bool number = false) const {
    // A number ends where the parser saw the first byte after it.
    const bool looked_ahead = number && !number_byte(position_.last);
    e.line = looked_ahead ? position_.line_before : position_.line;
    e.column = looked_ahead ? position_.column_before : position_.column;
  }

  const Shape& root_;
  void* out_;
  const Position& position_;
  // The innermost open array or object is last. A frame may point into the object the one before
  // it is filling, so they are removed strictly from the end.
  std::vector<std::unique_ptr<Frame>> frames_;
  std::size_t skipping_ = 0;
};

// The parser would skip these three bytes without a word, so they have to be looked for before it
// starts.
bool starts_with_bom(std::string_view document) { return document.starts_with("\xEF\xBB\xBF"); }

ReadError bom_error() { return fail(Kind::Syntax, "byte-order mark before the document"); }

// Thrown from the parse callback to leave the parser at once. Returning false there would only
// drop the value and let parsing go on. It is not one of the library's exceptions, so it can be
// caught apart from a syntax error.
struct TooDeepDocument {};

}  // namespace

const Shape& text_shape() {
  static const TextShape shape;
  return shape;
}
const Shape& bool_shape() {
  static const BoolShape shape;
  return shape;
}
const Shape& u16_shape() {
  static const UnsignedShape<std::uint16_t> shape;
  return shape;
}
const Shape& u32_shape() {
  static const UnsignedShape<std::uint32_t> shape;
  return shape;
}
const Shape& u64_shape() {
  static const UnsignedShape<std::uint64_t> shape;
  return shape;
}
const Shape& i64_shape() {
  static const I64Shape shape;
  return shape;
}
const Shape& text_map_shape() {
  static const TextMapShape shape;
  return shape;
}
// Each of these is called once per C++ type, from a function-local static.
const Shape& make_list_shape(ShapeGetter element, void* (*append)(void*)) { return *new ListShape(element, append); }
const Shape& make_optional_shape(ShapeGetter inner, void* (*emplace)(void*), void (*reset)(void*)) {
  return *new OptionalShape(inner, emplace, reset);
}
// The make functions allocate and never delete, so the references they return stay valid until the
// program ends, even in other statics.
const Shape& make_record_shape(std::string_view name, std::vector<Field> fields) {
  return *new RecordShape(name, std::move(fields));
}
const Shape& make_enum_shape(std::vector<std::string_view> words, void (*set)(void*, std::size_t)) {
  return *new EnumShape(std::move(words), set);
}

// Fills the target during parsing without building a tree. The target must be of the type the
// shape was made for, as nothing here can check the untyped pointer. A syntax error late in the
// text is found after earlier fields have been stored.
std::expected<void, ReadError> read_bytes(std::string_view document, const Shape& shape, void* out) {
  if (starts_with_bom(document)) {
    ReadError e = bom_error();
    e.line = 1;
    e.column = 1;
    return std::unexpected(std::move(e));
  }
  Position position;
  DirectReader reader(shape, out, position);
  const char* begin = document.data();
  // The two flags ask for the whole input to be a single value and for comments to be refused.
  // Both iterators hold the same position, but only the first is advanced.
  const bool read = Json::sax_parse(CountingIterator(begin, &position), CountingIterator(begin + document.size(), &position),
                                    &reader, Json::input_format_t::json, true, false);
  if (!read) {
    if (reader.error) return std::unexpected(std::move(*reader.error));
    // Covers a parse that failed without leaving an error, so that the caller still gets one.
    return std::unexpected(fail(Kind::Syntax, "unreadable document"));
  }
  return {};
}

std::expected<void, ReadError> read_value(const nlohmann::json& value, const Shape& shape, void* out) {
  // The top value counts as depth 1, which matches the direct path, where the first frame is
  // tested as 0 + 1.
  if (auto p = shape.from_value(value, out, 1)) return std::unexpected(std::move(*p));
  return {};
}

}  // namespace reading

// Builds the whole tree for callers that need the value itself, with the same rules on byte-order
// marks, NUL bytes and depth as the direct path. The depth limit holds here for every array and
// object, also under keys that a record would later ignore.
std::expected<nlohmann::json, ReadError> parse_document(std::string_view document) {
  using reading::TooDeepDocument;
  if (reading::starts_with_bom(document)) return std::unexpected(reading::bom_error());
  // The callback's depth counts the arrays and objects around the one that
  // starts, so the top value starts at depth 0.
  const nlohmann::json::parser_callback_t limit = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    const bool opens = event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start;
    // With a limit of 3, an array inside two others has depth 2 and passes as the third level; one
    // more inside it has depth 3 and is refused.
    if (opens && static_cast<std::size_t>(depth) + 1 > kMaxDepth) throw TooDeepDocument{};
    return true;
  };
  reading::Position position;
  const char* begin = document.data();
  try {
    return nlohmann::json::parse(reading::CountingIterator(begin, &position),
                                 reading::CountingIterator(begin + document.size(), &position), limit, true, false);
  } catch (const TooDeepDocument&) {
    return std::unexpected(reading::too_deep());
  } catch (const nlohmann::json::exception& e) {
    // The library's exception carries only its message, so the counted position goes along for
    // messages that have none.
    return std::unexpected(reading::syntax_error(e.what(), position));
  }
}

}  // namespace catalogue::manifest

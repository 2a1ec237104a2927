// The diagram device: a tagged union whose tag ("device") may stand anywhere
// in its object. Its other entries are taken into a held copy first, once, at
// the outermost device; the alternative, and everything inside a nested rack,
// is then read from that copy without parsing again.
#include <memory>
#include <span>

#include "catalogue/manifest/manifest.hpp"
#include "shape.hpp"

namespace catalogue::manifest {

// Equality is recursive: a rack compares its chains, those compare their devices, and a device may
// hold a rack again.
bool DiagramDevice::Rack::operator==(const Rack& o) const {
  return kind == o.kind && name == o.name && chains == o.chains;
}
bool DiagramDevice::operator==(const DiagramDevice& o) const { return value == o.value; }
bool DiagramChain::operator==(const DiagramChain& o) const { return name == o.name && devices == o.devices; }

namespace reading {

template <>
struct ShapeOf<DiagramDevice::Live> {
  static const Shape& get() {
    return record<DiagramDevice::Live>("Live", {
                                                   required<&DiagramDevice::Live::class_name>("class"),
                                                   required<&DiagramDevice::Live::name>("name"),
                                               });
  }
};
template <>
struct ShapeOf<DiagramDevice::Plugin> {
  static const Shape& get() {
    return record<DiagramDevice::Plugin>("Plugin", {required<&DiagramDevice::Plugin::key>("key")});
  }
};
template <>
struct ShapeOf<DiagramDevice::Rack> {
  static const Shape& get() {
    // A rack may lack a name, but kind and chains must be there. Reading chains leads back to
    // DiagramChain and so to nested devices.
    return record<DiagramDevice::Rack>("Rack", {
                                                   required<&DiagramDevice::Rack::kind>("kind"),
                                                   optional<&DiagramDevice::Rack::name>("name"),
                                                   required<&DiagramDevice::Rack::chains>("chains"),
                                               });
  }
};

namespace {

constexpr std::string_view kTag = "device";

// ---- Taking values into a held copy on the direct path

class HeldFrame;

// Accepts any JSON value and stores it unchecked in a Held, so that judging it can wait until the
// tag is known.
class HeldShape final : public Shape {
 public:
  std::string expected() const override { return "any value"; }
  Problem scalar(Scalar& s, void* out) const override {
    Held& h = *static_cast<Held*>(out);
    // The cast relies on Scalar and Held numbering their types alike; a type added to one has to
    // be added to the other at the same place.
    h.type = static_cast<Held::Type>(s.type);
    h.boolean = s.boolean;
    h.unsigned_value = s.unsigned_value;
    h.integer_value = s.integer_value;
    h.float_value = s.float_value;
    // The string is moved out, so the scalar's text must not be used after this call.
    if (s.string_value) h.text = std::move(*s.string_value);
    return std::nullopt;
  }
  std::expected<std::unique_ptr<Frame>, ReadError> open(bool object, void* out) const override;
  Problem from_value(const Json& v, void* out, std::size_t) const override {
    *static_cast<Held*>(out) = Held::of(v);
    return std::nullopt;
  }
};

const Shape& held_shape() {
  static const HeldShape shape;
  return shape;
}

// Appends each value to the held array or object; earlier siblings are
// complete before the next is appended, so no open frame points into a moved
// element.
class HeldFrame final : public Frame {
 public:
  explicit HeldFrame(Held& held) : held_(held) {}
  Problem key(std::string& key) override {
    // Held until next() moves it into the new entry, so on an object each next() has to follow its
    // own key().
    key_ = std::move(key);
    return std::nullopt;
  }
  std::expected<Slot, ReadError> next() override {
    if (held_.type == Held::Type::Object) return Slot{&held_shape(), &held_.entries.emplace_back(std::move(key_), Held{}).second};
    return Slot{&held_shape(), &held_.elements.emplace_back()};
  }
  // Nothing is checked here. Repeated keys stay as separate entries, and a repeated tag is found
  // later by read_held_device.
  Problem close() override { return std::nullopt; }

 private:
  Held& held_;
  std::string key_;
};

std::expected<std::unique_ptr<Frame>, ReadError> HeldShape::open(bool object, void* out) const {
  Held& h = *static_cast<Held*>(out);
  // The type has to be set before the frame is used, because next() reads it to choose between
  // entries and elements.
  h.type = object ? Held::Type::Object : Held::Type::Array;
  return std::make_unique<HeldFrame>(h);
}

// ---- Choosing and reading the alternative

enum class Alternative { live, plugin, rack, unknown };

// The device's own chains take only a text tag; a device inside a nested
// rack also takes an unsigned number, which selects by position.
std::expected<Alternative, ReadError> select(const Held& tag, bool outermost) {
  // Text that matches no known name is not an error but selects unknown, so a diagram with a new
  // sort of device can still be read.
  if (tag.type == Held::Type::String) {
    if (tag.text == "live") return Alternative::live;
    if (tag.text == "plugin") return Alternative::plugin;
    if (tag.text == "rack") return Alternative::rack;
    return Alternative::unknown;
  }
  // The number is cast to the enum, so the order of its members is part of the format. 0 gives
  // live and 2 gives rack; 7 is capped to 3, which is unknown.
  if (!outermost && tag.type == Held::Type::Unsigned)
    return static_cast<Alternative>(std::min<std::uint64_t>(tag.unsigned_value, 3));
  const std::string_view expected = outermost ? "a device name" : "a device name or index";
  if (tag.container()) return std::unexpected(fail(Kind::InvalidType, common::json::invalid_type(tag.type == Held::Type::Object ? "map" : "sequence", expected)));
  std::string text;
  const Scalar s = tag.scalar(text);
  // Inside a nested rack numbers are a fitting type, so a signed one is reported as a bad value;
  // at the outermost device it is a bad type.
  if (!outermost && tag.type == Held::Type::Integer) return std::unexpected(fail(Kind::InvalidValue, common::json::invalid_value(s.found(), expected)));
  return std::unexpected(fail(Kind::InvalidType, common::json::invalid_type(s.found(), expected)));
}

// The device's held entries or elements other than its tag.
struct Rest {
  bool object = true;
  // These spans own nothing, so the held copy must outlive them. The entries may still contain the
  // tag, which feed_rest skips, while the elements start after it.
  std::span<const Held::Entry> entries;
  std::span<const Held> elements;
};

// Replays held values into a frame as if they were being parsed, which lets the same record shapes
// serve both held and direct input.
Problem feed_rest(Frame& frame, const Rest& rest) {
  if (!rest.object) return feed(frame, rest.elements);
  for (const auto& [k, v] : rest.entries) {
    if (k == kTag) continue;
    // The frame may move from the key it is given, and the held entry is const, so it gets a copy.
    std::string key = k;
    if (auto p = frame.key(key)) return p;
    auto slot = frame.next();
    if (!slot) return std::move(slot.error());
    // A null shape means the frame does not want this value, so it is passed over.
    if (slot->shape == nullptr) continue;
    // For a nested device this arrives at DeviceShape::from_held, which reads the existing copy in
    // place instead of making another.
    if (auto p = slot->shape->from_held(v, slot->out)) return p;
  }
  return frame.close();
}

// Reads into a local value and assigns it to out only after success, so a failed read leaves the
// device as it was.
template <class A>
Problem read_as(const Rest& rest, DiagramDevice& out) {
  A alternative{};
  auto frame = ShapeOf<A>::get().open(rest.object, &alternative);
  if (!frame) return std::move(frame.error());
  if (auto p = feed_rest(**frame, rest)) return p;
  out.value = std::move(alternative);
  return std::nullopt;
}

Problem read_alternative(Alternative alternative, const Rest& rest, DiagramDevice& out) {
  switch (alternative) {
    case Alternative::live: return read_as<DiagramDevice::Live>(rest, out);
    case Alternative::plugin: return read_as<DiagramDevice::Plugin>(rest, out);
    case Alternative::rack: return read_as<DiagramDevice::Rack>(rest, out);
    case Alternative::unknown: break;
  }
  // An unknown device keeps nothing: any entries are dropped, but an array
  // form holds nothing beside its tag.
  if (!rest.object && !rest.elements.empty())
    return fail(Kind::InvalidLength, common::json::invalid_length(rest.elements.size(), 0));
  out.value = DiagramDevice::Unknown{};
  return std::nullopt;
}

// Finds the tag first, wherever it stands. In an object the whole list is scanned so that a second
// tag is caught; in an array the first element is the tag, so ["plugin", "abc"] selects plugin and
// leaves "abc" for its key.
Problem read_held_device(const Held& held, DiagramDevice& out, bool outermost) {
  const Held* tag = nullptr;
  Rest rest;
  if (held.type == Held::Type::Object) {
    for (const auto& [k, v] : held.entries) {
      if (k != kTag) continue;
      if (tag) return fail(Kind::DuplicateField, common::json::duplicate_field(kTag));
      tag = &v;
    }
    rest.entries = held.entries;
  } else {
    if (!held.elements.empty()) tag = &held.elements.front();
    rest.object = false;
    // An empty array takes offset 0, since a subspan starting at 1 would lie outside it. It has no
    // tag and fails just below.
    rest.elements = std::span<const Held>(held.elements).subspan(held.elements.empty() ? 0 : 1);
  }
  if (!tag) return fail(Kind::MissingField, common::json::missing_field(kTag));
  auto alternative = select(*tag, outermost);
  if (!alternative) return std::move(alternative.error());
  return read_alternative(*alternative, rest, out);
}

// The direct path's outermost device: the tag is noted, every other entry
// (or element) taken into the held copy, and the alternative read when the
// device closes.
class DeviceFrame final : public Frame {
 public:
  DeviceFrame(bool object, DiagramDevice& out) : out_(out) { held_.type = object ? Held::Type::Object : Held::Type::Array; }
  Problem key(std::string& key) override {
    // Remembered for the next() that follows, which sends the value to tag_ or to the held
    // entries.
    at_tag_ = key == kTag;
    if (at_tag_) {
      if (has_tag_) return fail(Kind::DuplicateField, common::json::duplicate_field(kTag));
      has_tag_ = true;
      return std::nullopt;
    }
    key_ = std::move(key);
    return std::nullopt;
  }
  std::expected<Slot, ReadError> next() override {
    if (held_.type == Held::Type::Array) {
      // In an array there are no keys, so the first element is taken as the tag and the later ones
      // are held.
      if (!has_tag_) {
        has_tag_ = true;
        return Slot{&held_shape(), &tag_};
      }
      return Slot{&held_shape(), &held_.elements.emplace_back()};
    }
    if (at_tag_) return Slot{&held_shape(), &tag_};
    return Slot{&held_shape(), &held_.entries.emplace_back(std::move(key_), Held{}).second};
  }
  // The tag is judged only now, so an unsuitable one is reported after the whole device has been
  // taken in. Since it was stored apart, the held entries and elements go on without it.
  Problem close() override {
    if (!has_tag_) return fail(Kind::MissingField, common::json::missing_field(kTag));
    auto alternative = select(tag_, true);
    if (!alternative) return std::move(alternative.error());
    Rest rest;
    rest.object = held_.type == Held::Type::Object;
    rest.entries = held_.entries;
    rest.elements = held_.elements;
    return read_alternative(*alternative, rest, out_);
  }

 private:
  DiagramDevice& out_;
  Held held_;
  Held tag_;
  std::string key_;
  bool has_tag_ = false;
  bool at_tag_ = false;
};

class DeviceShape final : public Shape {
 public:
  std::string expected() const override { return "a diagram device"; }
  std::expected<std::unique_ptr<Frame>, ReadError> open(bool object, void* out) const override {
    return std::make_unique<DeviceFrame>(object, *static_cast<DiagramDevice*>(out));
  }
  Problem from_value(const Json& v, void* out, std::size_t depth) const override {
    if (!v.is_object() && !v.is_array()) return wrong(found(v));
    // Checked before Held::of copies the value, so input nested too deeply is refused before that
    // work.
    if (depth > kMaxDepth) return too_deep();
    return read_held_device(Held::of(v), *static_cast<DiagramDevice*>(out), true);
  }
  // Used for devices inside a rack that is already held. Passing false is what lets their tags be
  // numbers; the other two ways in treat the device as outermost.
  Problem from_held(const Held& held, void* out) const override {
    if (!held.container()) {
      std::string text;
      return wrong(held.scalar(text).found());
    }
    return read_held_device(held, *static_cast<DiagramDevice*>(out), false);
  }
};

}  // namespace

const Shape& ShapeOf<DiagramDevice>::get() {
  static const DeviceShape shape;
  return shape;
}

// devices leads back to the device shape, which closes the loop between chains and racks.
const Shape& ShapeOf<DiagramChain>::get() {
  return record<DiagramChain>("DiagramChain", {
                                                  optional<&DiagramChain::name>("name"),
                                                  required<&DiagramChain::devices>("devices"),
                                              });
}

const Shape& ShapeOf<Diagram>::get() { return record<Diagram>("Diagram", {required<&Diagram::chains>("chains")}); }

}  // namespace reading
}  // namespace catalogue::manifest

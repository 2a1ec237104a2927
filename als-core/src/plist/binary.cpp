// The binary form: a header, objects, a table of their offsets and a 32-byte
// trailer that says how wide offsets and references are, how many objects
// there are and which is the top one. The walk follows references from the
// top object one event at a time; it keeps only the open containers.

#include <bit>
#include <charconv>
#include <cstring>

#include "als_core/plist.hpp"
#include "common/text.hpp"

namespace als_core::plist {

namespace {

// Objects cannot start inside these 8 bytes, so this size also serves as the lowest valid offset.
constexpr std::string_view kMagic = "bplist00";
constexpr std::uint64_t kTrailer = 32;

// 32 characters hold the longest 64-bit integer and the shortest round-trip form of a double, so
// `to_chars` does not run out of room.
std::string decimal(auto v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Joins surrogate pairs: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step
// of 2 skips the second half. An odd final byte is ignored.
std::string utf16_to_utf8(std::string_view be) {
  std::string out;
  out.reserve(be.size() / 2);
  for (std::size_t i = 0; i + 1 < be.size(); i += 2) {
    char32_t u = static_cast<unsigned char>(be[i]) << 8 | static_cast<unsigned char>(be[i + 1]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < be.size()) {
      const char32_t lo = static_cast<unsigned char>(be[i + 2]) << 8 | static_cast<unsigned char>(be[i + 3]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;  // a lone surrogate
    common::text::append_utf8(out, u);
  }
  return out;
}

}  // namespace

// A constructor has no result to return, so a failure is kept in `error_` and next() reports it on
// every call. The size test comes first because the trailer is read at fixed places from the end.
BinaryEvents::BinaryEvents(std::string_view document) : bytes_(document) {
  const auto size = static_cast<std::uint64_t>(bytes_.size());
  if (!bytes_.starts_with(kMagic) || size < kMagic.size() + kTrailer) {
    error_ = "property list: not a binary list";
    return;
  }
  const std::uint64_t t = size - kTrailer;
  const auto be = [&](std::uint64_t at) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | static_cast<unsigned char>(bytes_[at + i]);
    return v;
  };
  offset_size_ = static_cast<std::uint8_t>(bytes_[t + 6]);
  ref_size_ = static_cast<std::uint8_t>(bytes_[t + 7]);
  objects_ = be(t + 8);
  top_ = be(t + 16);
  table_ = be(t + 24);
  const bool sizes_ok = offset_size_ >= 1 && offset_size_ <= 8 && ref_size_ >= 1 && ref_size_ <= 8;
  // The width test must stay in front: it rules out a division by zero below. Dividing the room,
  // rather than multiplying the count, keeps a huge object count from overflowing.
  if (!sizes_ok || objects_ == 0 || top_ >= objects_ || table_ < kMagic.size() || table_ > t ||
      objects_ > (t - table_) / offset_size_)
    error_ = "property list: the binary trailer does not fit the list";
}

// `n` big-endian bytes at `at`; the caller has checked that they are there.
static std::uint64_t read_be(std::string_view bytes, std::uint64_t at, unsigned n) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// The constructor has proved that the table holds `objects_` entries, so an index below that is
// readable. The offset found must lie after the magic and before the trailer.
std::optional<std::uint64_t> BinaryEvents::offset_of(std::uint64_t index) const {
  if (index >= objects_) return std::nullopt;
  const std::uint64_t v = read_be(bytes_, table_ + index * offset_size_, offset_size_);
  if (v < kMagic.size() || v >= bytes_.size() - kTrailer) return std::nullopt;
  return v;
}

// Does not check `at` itself; object() has verified that a container's whole reference list fits
// before opening it.
std::optional<std::uint64_t> BinaryEvents::ref(std::uint64_t at) const {
  const std::uint64_t v = read_be(bytes_, at, ref_size_);
  if (v >= objects_) return std::nullopt;
  return v;
}

// Turns one object into one event. A scalar is complete in that event; a container is pushed on
// `open_` and its members are left to later next() calls. Failures are stored in `error_`, so the
// stream stays failed.
Next BinaryEvents::object(std::uint64_t index, bool as_key) {
  const auto fail = [this](std::string what) -> Next {
    error_ = "property list: " + std::move(what);
    return std::unexpected(error_);
  };
  const auto off = offset_of(index);
  if (!off) return fail("an object's offset is outside the list");
  const std::uint64_t end = bytes_.size() - kTrailer;
  const auto marker = static_cast<unsigned char>(bytes_[*off]);
  // The high half of the marker is the type, the low half a size or a variant. 0x53 is a 3-byte
  // string; 0x5F 0x10 0x14 is a string whose length, 20, sits in a one-byte integer object, so its
  // text starts 3 bytes after the marker.
  const unsigned type = marker >> 4, info = marker & 0xF;
  // A length in the marker, or in the integer object after it.
  std::uint64_t count = info, start = *off + 1;
  const bool sized = type == 0x4 || type == 0x5 || type == 0x6 || type == 0xA || type == 0xD;
  if (sized && info == 0xF) {
    if (start >= end) return fail("a length is cut off");
    const auto len_marker = static_cast<unsigned char>(bytes_[start]);
    // The low half is a power of two: 0 to 3 mean 1, 2, 4 or 8 bytes. Wider lengths are refused
    // because read_be fills 64 bits.
    const unsigned width = 1u << (len_marker & 0xF);
    if (len_marker >> 4 != 0x1 || width > 8 || start + 1 + width > end) return fail("a malformed length");
    count = read_be(bytes_, start + 1, width);
    start += 1 + width;
  }
  // Bytes between the payload's start and the trailer. The size checks below compare against it,
  // and `min` keeps the subtraction from wrapping.
  const std::uint64_t room = end - std::min(start, end);
  // Tested before the switch so that a container used as a key is refused without being pushed.
  if (as_key && type != 0x5 && type != 0x6) return fail("a dictionary key that is not a string");
  Event ev;
  switch (type) {
    case 0x0:
      if (info != 0x8 && info != 0x9) return fail("an unsupported object");
      ev.kind = EventKind::boolean;
      ev.flag = info == 0x9;
      return ev;
    case 0x1: {
      const unsigned width = 1u << info;
      if (info > 4 || width > room) return fail("a malformed integer");
      if (width == 16) {
        // Written for unsigned values above the signed range: the high half is zero.
        if (read_be(bytes_, start, 8) != 0) return fail("an integer too large");
        ev.text = decimal(read_be(bytes_, start + 8, 8));
      } else {
        const std::uint64_t v = read_be(bytes_, start, width);
        // Eight-byte integers are signed and shorter ones unsigned: eight bytes of FF give "-1", a
        // single FF gives "255".
        ev.text = width == 8 ? decimal(static_cast<std::int64_t>(v)) : decimal(v);
      }
      ev.kind = EventKind::integer;
      return ev;
    }
    case 0x2:
    case 0x3: {
      const bool is_date = type == 0x3;
      // Reals take 4 or 8 bytes, dates 8 only.
      if ((is_date && info != 0x3) || (info != 0x2 && info != 0x3) || (1u << info) > room)
        return fail("a malformed number");
      const std::uint64_t bits = read_be(bytes_, start, 1u << info);
      const double v = info == 0x2 ? std::bit_cast<float>(static_cast<std::uint32_t>(bits)) : std::bit_cast<double>(bits);
      // A date's text here is the stored number in decimal, whereas the XML reader passes on the
      // element's own text. Consumers of date events must expect both.
      ev.kind = is_date ? EventKind::date : EventKind::real;
      ev.text = decimal(v);
      return ev;
    }
    case 0x4:
    case 0x5:
      if (count > room) return fail("a value runs past the end");
      ev.kind = type == 0x4 ? EventKind::data : (as_key ? EventKind::key : EventKind::string);
      // Data is encoded as base64 so that its events carry the same kind of text as in the XML
      // form.
      ev.text = type == 0x4 ? encode_base64(bytes_.substr(start, count)) : std::string(bytes_.substr(start, count));
      return ev;
    case 0x6:
      // The count is in 2-byte units; halving the room avoids overflow in `count * 2`.
      if (count > room / 2) return fail("a value runs past the end");
      ev.kind = as_key ? EventKind::key : EventKind::string;
      ev.text = utf16_to_utf8(bytes_.substr(start, count * 2));
      return ev;
    case 0x8:
      // The width is one more than the low half, so 0x80 is followed by one byte and 0x87 by
      // eight.
      if (info >= 8 || info + 1u > room) return fail("a malformed uid");
      ev.kind = EventKind::uid;
      ev.text = decimal(read_be(bytes_, start, info + 1));
      return ev;
    case 0xA:
    case 0xD: {
      // A dictionary entry needs two references, one for the key and one for the value; an array
      // item needs one.
      const std::uint64_t per = type == 0xD ? 2u * ref_size_ : ref_size_;
      if (count > room / per) return fail("a collection runs past the end");
      open_.push_back({start, count, 0, type == 0xD, false});
      ev.kind = type == 0xD ? EventKind::dict_start : EventKind::array_start;
      return ev;
    }
    default:
      return fail("an unsupported object");
  }
}

Next BinaryEvents::next() {
  if (!error_.empty()) return std::unexpected(error_);
  if (done_) return std::optional<Event>();
  if (!started_) {
    started_ = true;
    auto ev = object(top_, false);
    // With nothing opened, the top object was a scalar and the stream is finished.
    if (ev && open_.empty()) done_ = true;
    return ev;
  }
  // There is an open container here, since closing the last one sets `done_`.
  Open& o = open_.back();
  if (o.at == o.count && !o.want_value) {
    open_.pop_back();
    if (open_.empty()) done_ = true;
    return Event{EventKind::end, {}, false};
  }
  // A dictionary keeps its keys' references first, then its values'.
  const bool key = o.dict && !o.want_value;
  // For two entries the slots are read in the order 0, 2, 1, 3: key, its value, next key, its
  // value.
  const std::uint64_t slot = o.dict && o.want_value ? o.count + o.at : o.at;
  const auto r = ref(o.refs + slot * ref_size_);
  if (o.dict) o.want_value = !o.want_value;
  // A key leaves `at` in place so that its value is found with the same number; values and array
  // items move it on.
  if (!key) ++o.at;
  if (!r) {
    error_ = "property list: a reference to no object";
    return std::unexpected(error_);
  }
  return object(*r, key);  // may open a container, so `o` is not used after this
}

}  // namespace als_core::plist

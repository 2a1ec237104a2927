// The walk over a Serum 2 CBOR body. It never builds a document: strings and
// containers are skipped by position, every length and count is bounded before
// use, and nesting is bounded, so a hostile body costs at most one pass.

#include "als_core/plugin_preset/serum.hpp"
#include "common/text.hpp"

namespace als_core::plugin_preset {

namespace {

constexpr std::uint8_t major_unsigned = 0;
constexpr std::uint8_t major_negative = 1;
constexpr std::uint8_t major_bytes = 2;
constexpr std::uint8_t major_text = 3;
constexpr std::uint8_t major_array = 4;
constexpr std::uint8_t major_map = 5;
constexpr std::uint8_t major_tag = 6;
constexpr std::uint8_t major_simple = 7;
constexpr std::uint8_t break_byte = 0xFF;

// A map's entries (keys plus values) may not exceed this.
constexpr std::uint64_t max_map_entries = cbor_max_length + 1;

}  // namespace

std::optional<std::uint8_t> Walker::byte() {
  if (pos_ >= body_.size()) return std::nullopt;
  return body_[pos_++];
}

bool Walker::skip(std::uint64_t n) {
  if (n > body_.size() - pos_) return false;
  pos_ += static_cast<std::size_t>(n);
  return true;
}

std::optional<Walker::Head> Walker::head() {
  const auto initial = byte();
  if (!initial) return std::nullopt;
  Head h;
  h.major = static_cast<std::uint8_t>(*initial >> 5);
  h.info = static_cast<std::uint8_t>(*initial & 0x1F);
  if (h.info < 24) {
    h.argument = h.info;
  } else if (h.info <= 27) {
    const unsigned n = 1u << (h.info - 24);  // 1, 2, 4 or 8 bytes, big-endian
    if (n > body_.size() - pos_) return std::nullopt;
    const std::uint8_t* p = body_.data() + pos_;
    for (unsigned i = 0; i < n; ++i) h.argument = h.argument << 8 | p[i];
    pos_ += n;
  } else if (h.info == 31) {
    h.indefinite = true;
  } else {
    return std::nullopt;  // 28-30 are reserved
  }
  return h;
}

std::optional<Walker::Item> Walker::string(const Head& h) {
  if (!h.indefinite) {
    if (h.argument > cbor_max_length) return std::nullopt;
    const std::size_t start = pos_;
    if (!skip(h.argument)) return std::nullopt;
    if (h.major == major_bytes) return Item{};
    return Item{.kind = Item::Kind::text,
                .text = std::string_view(reinterpret_cast<const char*>(body_.data()) + start,
                                         static_cast<std::size_t>(h.argument))};
  }
  // Chunks of the same major type, each definite, until the break byte.
  while (true) {
    if (pos_ >= body_.size()) return std::nullopt;
    if (body_[pos_] == break_byte) {
      ++pos_;
      return Item{};
    }
    const auto chunk = head();
    if (!chunk || chunk->major != h.major || chunk->indefinite) return std::nullopt;
    if (chunk->argument > cbor_max_length || !skip(chunk->argument)) return std::nullopt;
  }
}

std::optional<Walker::Item> Walker::item(unsigned depth) {
  if (depth > cbor_max_depth) return std::nullopt;
  const auto h = head();
  if (!h) return std::nullopt;

  switch (h->major) {
    case major_unsigned:
    case major_negative:
      if (h->indefinite) return std::nullopt;
      return Item{};
    case major_bytes:
    case major_text:
      return string(*h);
    case major_array:
      if (!h->indefinite) {
        if (h->argument > cbor_max_length) return std::nullopt;
        for (std::uint64_t i = 0; i < h->argument; ++i) {
          if (!item(depth + 1)) return std::nullopt;
          if (complete()) return Item{};
        }
        return Item{};
      }
      while (true) {
        if (pos_ >= body_.size()) return std::nullopt;
        if (body_[pos_] == break_byte) {
          ++pos_;
          return Item{};
        }
        if (!item(depth + 1)) return std::nullopt;
        if (complete()) return Item{};
      }
    case major_map:
      if (!h->indefinite) {
        // Compared as the count's double, without overflowing.
        if (h->argument > max_map_entries / 2) return std::nullopt;
        for (std::uint64_t i = 0; i < h->argument; ++i) {
          if (!pair(depth + 1)) return std::nullopt;
          if (complete()) return Item{};
        }
        return Item{};
      }
      while (true) {
        if (pos_ >= body_.size()) return std::nullopt;
        if (body_[pos_] == break_byte) {
          ++pos_;
          return Item{};
        }
        if (!pair(depth + 1)) return std::nullopt;
        if (complete()) return Item{};
      }
    case major_tag:
      if (h->indefinite) return std::nullopt;
      return item(depth + 1);
    case major_simple:
    default:
      if (h->indefinite) return std::nullopt;  // a break where an item belongs
      if (h->info == 20) return Item{.kind = Item::Kind::boolean, .text = {}, .flag = false};
      if (h->info == 21) return Item{.kind = Item::Kind::boolean, .text = {}, .flag = true};
      return Item{};  // null, undefined, simple values and floats
  }
}

bool Walker::pair(unsigned depth) {
  const auto key = item(depth);
  if (!key) return false;
  // A key that is a container may already have found both values; stop there.
  if (complete()) return true;
  const auto value = item(depth);
  if (!value) return false;
  if (key->kind != Item::Kind::text) return true;
  if (key->text == "selectedPresetPath") {
    if (value->kind == Item::Kind::text && !found_.path && common::text::is_valid_utf8(value->text)) {
      found_.path = std::string(value->text);
    }
  } else if (key->text == "presetHasBeenEdited") {
    if (value->kind == Item::Kind::boolean && !found_.edited) found_.edited = value->flag;
  }
  return true;
}

std::optional<BodyFields> cbor_find(std::span<const std::uint8_t> body) {
  Walker walker(body);
  if (!walker.item(0)) return std::nullopt;
  return walker.found();
}

}  // namespace als_core::plugin_preset

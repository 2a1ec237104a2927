#pragma once
// Identifiers of bubbles, pages and folders, written in JSON as the standard
// 36-character text.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ZuvirCore {

struct UUID {
  std::array<std::uint8_t, 16> bytes{};

  // A new random (version 4) id from the system's secure random source.
  static UUID random();
  // Version 5 style: the first 16 bytes of SHA-256 over the seed's UTF-8,
  // with the version and variant bits set; the same on every machine.
  static UUID fromSeed(std::string_view seed);
  // 8-4-4-4-12 hexadecimal digits, either case; nothing otherwise.
  static std::optional<UUID> parse(std::string_view text);
  // Upper-case 8-4-4-4-12 text.
  std::string text() const;

  auto operator<=>(const UUID&) const = default;
};

}  // namespace ZuvirCore

template <>
struct std::hash<ZuvirCore::UUID> {
  std::size_t operator()(const ZuvirCore::UUID& u) const noexcept;
};

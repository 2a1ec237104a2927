#pragma once
// The bubbles the wheel and the editor show, the folder or smart wheel open
// in the wheel, and the page bubble whose own face a face menu changes.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "ZuvirCore/BubbleFace.hpp"
#include "ZuvirCore/Slots.hpp"
#include "ZuvirCore/UUID.hpp"
#include "ZuvirCore/ZuvirConfig.hpp"

namespace QuorvelleZuvir {

// One bubble as the views show it; `id` is its identity in lists.
struct ZuvirEntry {
  std::string id;
  std::optional<ZuvirCore::Slot> slot;
  std::optional<ZuvirCore::BubbleFace> label;  // the page bubble's own face
  bool operator==(const ZuvirEntry&) const = default;
};

// A wheel opened from a bubble rather than a page.
struct SubZuvir {
  struct Folder {
    ZuvirCore::UUID id;
    bool operator==(const Folder&) const = default;
  };
  std::variant<Folder, ZuvirCore::SmartZuvir> wheel;

  static SubZuvir folder(ZuvirCore::UUID id) { return {Folder{id}}; }
  static SubZuvir smart(ZuvirCore::SmartZuvir w) { return {w}; }
  bool operator==(const SubZuvir& other) const;
};

// The position of one page bubble.
struct LabelSpot {
  int index = 0;
  ZuvirCore::ZuvirRef ref;
  bool operator==(const LabelSpot&) const = default;
};

}  // namespace QuorvelleZuvir

template <>
struct std::hash<QuorvelleZuvir::SubZuvir> {
  std::size_t operator()(const QuorvelleZuvir::SubZuvir& sub) const noexcept;
};

#pragma once
// One bubble of the wheel in one of its three layers: the glass disc with
// its face (the only layer that takes the pointer and speaks), the name
// pill under it, or the small badges on its rim. The rules are plain
// functions over the application model; the QML SlotView draws them.
// Main thread only.

#include <optional>
#include <string>

#include "QuorvelleZuvir/ZuvirGeometry.hpp"
#include "ZuvirCore/BubbleFace.hpp"
#include "ZuvirCore/SlotColor.hpp"
#include "ZuvirCore/Slots.hpp"

namespace QuorvelleZuvir {

class AppModel;

struct SlotView {
  enum class Layer { bubble, name, badge };

  // The room used wherever no computed room applies.
  static constexpr ZuvirCore::NameRoom fullRoom{-43, 43, 2};
  // The circle that takes the pointer: 10 points inside the cell.
  static constexpr double hitDiameter = 76;
  // Hovered discs and their badges grow by this much.
  static constexpr double hoverGrow = 1.1;
  static constexpr double restTint = 0.22, hoverTint = 0.6;
  // The point size of the caption-2 text style, read once.
  static double nameSize();

  std::optional<ZuvirCore::Slot> slot;
  std::optional<ZuvirCore::BubbleFace> label;
  int index = 0;
  std::optional<std::string> keyLabel;
  bool hovered = false;
  std::string emptyHint = "Empty slot";
  Layer layer = Layer::bubble;
  ZuvirCore::NameRoom nameRoom = fullRoom;
  bool systemReduceMotion = false;
  ZuvirGeometry geo = wheelGeometry;

  // The glass disc: its tint (none for an empty slot) and how much it grows.
  struct Disc {
    std::optional<ZuvirCore::SlotColor> tint;
    double tintOpacity = 0;
    double grow = 1;
    bool operator==(const Disc&) const = default;
  };
  // The name under the bubble: its title fitted to the room.
  struct Pill {
    std::string title;
    double size = 0;          // the fitted font size
    bool captionStyle = true;  // drawn in the caption-2 style (the fit kept its size)
    int lines = 1;
    double minimumScale = 1;
    double width = 0;  // what the text may take
    bool operator==(const Pill&) const = default;
  };
  struct Badges {
    std::optional<std::string> typeSymbol;  // items only
    ZuvirCore::SlotColor rim;                // the type badge's border, opacity 0.9
    bool missing = false;
    std::optional<std::string> key;
    double scale = 1;  // the whole set, about its centre
    bool operator==(const Badges&) const = default;
  };

  // The type badge's move right and down from the corner, which puts its
  // centre on the rim 45° below right.
  double typeBadgeOffset() const { return 9 - 0.29289 * geo.bubble / 2; }
  // The slot holds an item the library misses.
  bool missing(const AppModel& model) const;
  Disc disc(const AppModel& model) const;
  // Only under an item, folder or smart wheel whose face is not words.
  bool showsPill(const AppModel& model) const;
  std::optional<Pill> pill(const AppModel& model) const;
  Badges badges(const AppModel& model) const;
  // What a screen reader says: empty in the name and badge layers.
  std::string accessibilityLabel(const AppModel& model) const;
  // Only the bubble layer takes the pointer and is spoken.
  bool interactive() const { return layer == Layer::bubble; }
};

}  // namespace QuorvelleZuvir

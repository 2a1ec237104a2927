#pragma once
// One bubble of the editor's wheel: the rules behind its disc, ring, kind
// and missing badges and the caption under it (the number, and the name
// fitted to the room under the disc). Plain functions over the model; the
// QML EditorSlot draws what they say. Main thread only.

#include <optional>
#include <string>

#include "QuorvelleZuvir/ZuvirGeometry.hpp"
#include "ZuvirCore/BubbleFace.hpp"
#include "ZuvirCore/Slots.hpp"

namespace QuorvelleZuvir {

class AppModel;

struct EditorSlot {
  std::optional<ZuvirCore::Slot> slot;
  std::optional<ZuvirCore::BubbleFace> label;
  int number = 1;
  bool selected = false;
  bool targeted = false;
  bool lifted = false;
  ZuvirGeometry geo{178, 60, 100, 124};
  bool folderZuvir = false;

  static constexpr double kindBadge = 20;
  static constexpr double missingBadge = 16;
  static constexpr double targetGrow = 1.1;
  static constexpr double liftedTint = 0.45, restTint = 0.24;

  // The name as drawn: the caption style when the fit kept its size.
  struct Name {
    std::string title;
    double size = 0;
    bool captionStyle = true;
    int lines = 1;
    double minimumScale = 1;
    double width = 0;  // what the text may take
    bool operator==(const Name&) const = default;
  };

  // The point size of the caption text style, read once.
  static double captionSize();

  // An item the library no longer holds.
  bool missing(const AppModel& model) const;
  // Never for an empty bubble, nor for faces that already write words.
  bool showsName(const AppModel& model) const;
  // The title fitted under the disc.
  Name name(const AppModel& model, std::string title) const;
  // The kind badge's move right and down, which puts its centre on the rim
  // 45° below right (1.21 points for a 60-point disc).
  double kindBadgeOffset() const;
  // The kind badge's symbol; none unless the bubble holds an item.
  std::optional<std::string> kindSymbol(const AppModel& model) const;
  std::string accessibilityLabel(const AppModel& model) const;
};

}  // namespace QuorvelleZuvir

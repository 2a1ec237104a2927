/*
 * Computes how one slot of the wheel looks and reads aloud, as plain values taken from the model
 * and the slot's own fields, without drawing anything. An empty slot is valid throughout and gets
 * reduced results, such as a disc with no colour and no pill.
 */
#include "QuorvelleZuvir/SlotView.hpp"

#include <algorithm>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/BubbleFaces.hpp"
#include "QuorvelleZuvir/Theme.hpp"

namespace QuorvelleZuvir {

double SlotView::nameSize() {
  static const double size = font(TextStyle::caption2).pointSizeF();
  return size;
}

bool SlotView::missing(const AppModel& model) const {
  const auto id = slot ? slot->itemID() : std::nullopt;
  return id && model.missingIDs.get().contains(*id);
}

SlotView::Disc SlotView::disc(const AppModel& model) const {
  if (!slot) return {std::nullopt, 0, hovered ? hoverGrow : 1};
  return {model.color(slot), hovered ? hoverTint : restTint, hovered ? hoverGrow : 1};
}

// The pill carries the name only when the bubble's face doesn't already show words.
bool SlotView::showsPill(const AppModel& model) const {
  return slot && !model.config().face(slot, label).showsWords();
}

std::optional<SlotView::Pill> SlotView::pill(const AppModel& model) const {
  if (!showsPill(model)) return std::nullopt;
  const double size = nameSize();
  std::string title = model.slotTitle(slot);
  const auto words = ZuvirCore::TextFit::words(title);
  // The widest word is measured only when the name could break, with two or more words and two or
  // more lines; otherwise 0 is passed.
  const double widest =
      words.size() >= 2 && nameRoom.lines >= 2 ? WordFit::widestWord(title, size, FontWeight::medium) : 0;
  // Room 100 wide is capped at 86 and gives 74 for text; room 60 wide gives 48.
  const double width = std::min(nameRoom.right - nameRoom.left, 86.0) - 12;
  const auto fit = ZuvirCore::TextFit::fit(words, widest, size, width, nameRoom.lines, 0.8, 0.8);
  return Pill{std::move(title), fit.size, fit.size == size, fit.lines, fit.minimumScale, width};
}

SlotView::Badges SlotView::badges(const AppModel& model) const {
  Badges out;
  out.rim = model.color(slot);
  if (const auto id = slot ? slot->itemID() : std::nullopt) {
    out.typeSymbol = std::string(model.item(*id).symbol());
    out.missing = model.missingIDs.get().contains(*id);
  }
  out.key = keyLabel;
  out.scale = hovered ? hoverGrow : 1;
  return out;
}

std::string SlotView::accessibilityLabel(const AppModel& model) const {
  if (layer != Layer::bubble) return {};
  if (!slot) return emptyHint;
  // Spoken positions count from 1, so index 0 is read as 1.
  return model.accessibilityLabel(slot, index + 1, label);
}

}  // namespace QuorvelleZuvir

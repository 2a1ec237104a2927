/*
 * Answers what one place on the editor's wheel shows: the name fitted to its cell, the symbol, the
 * badge's offset, the spoken label and whether its item is missing. The answers are worked out on
 * each call from the slot, its geometry and the model handed in; just the caption size is kept.
 */
#include "QuorvelleZuvir/EditorSlot.hpp"

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/BubbleFaces.hpp"
#include "QuorvelleZuvir/Theme.hpp"

namespace QuorvelleZuvir {

double EditorSlot::captionSize() {
  static const double size = font(TextStyle::caption).pointSizeF();
  return size;
}

bool EditorSlot::missing(const AppModel& model) const {
  // An empty slot has no item id and so never counts as missing.
  const auto id = slot ? slot->itemID() : std::nullopt;
  return id && model.missingIDs.get().contains(*id);
}

bool EditorSlot::showsName(const AppModel& model) const {
  return slot && !model.config().face(slot, label).showsWords();
}

EditorSlot::Name EditorSlot::name(const AppModel& model, std::string title) const {
  const double size = captionSize();
  // A cell of 100 leaves 70 for the text.
  const double width = geo.cell - 12 - 18;
  const bool full = model.settings().fullNames;
  const auto words = ZuvirCore::TextFit::words(title);
  // Measured just for a full name of several words; otherwise 0 stands in.
  const double widest = full && words.size() > 1 ? WordFit::widestWord(title, size, FontWeight::regular) : 0;
  const auto fit = ZuvirCore::TextFit::fit(words, widest, size, width, full ? 2 : 1, 0.8, 0.8);
  return {std::move(title), fit.size, fit.size == size, fit.lines, fit.minimumScale, width};
}

double EditorSlot::kindBadgeOffset() const {
  return ZuvirCore::NameRing(geo.radius, geo.bubble).badgeOffset(kindBadge);
}

std::optional<std::string> EditorSlot::kindSymbol(const AppModel& model) const {
  const auto id = slot ? slot->itemID() : std::nullopt;
  if (!id) return std::nullopt;
  return std::string(model.item(*id).symbol());
}

std::string EditorSlot::accessibilityLabel(const AppModel& model) const {
  return model.accessibilityLabel(slot, number, label);
}

}  // namespace QuorvelleZuvir

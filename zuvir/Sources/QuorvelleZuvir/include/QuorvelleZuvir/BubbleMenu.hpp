#pragma once
// The context menu of one bubble of the wheel the editor shows, with the
// small reads it shares with the slot inspector: the bubble's own label, the
// colour set on its content, and the two move entries. The menu is built
// afresh each time it opens from the wheel as the editor shows it now; it
// keeps nothing, and every entry goes through the model (which saves) or
// the navigation state. Main thread only.

#include <functional>
#include <optional>
#include <vector>

#include "QuorvelleZuvir/Menus.hpp"
#include "QuorvelleZuvir/ZuvirEntry.hpp"
#include "ZuvirCore/BubbleFace.hpp"
#include "ZuvirCore/SlotColor.hpp"
#include "ZuvirCore/Slots.hpp"

namespace QuorvelleZuvir {

class AppModel;
class LibraryNav;
class ZuvirEditorView;

// The colour set on the content itself: an item's entry in the item
// colours, a folder's own colour; none for a smart wheel, no content, a
// vanished folder, or content that follows a default.
std::optional<ZuvirCore::SlotColor> ownColor(const AppModel& model, const std::optional<ZuvirCore::Slot>& slot);

// The wheel shown in the editor, as the menu reads it.
struct BubbleMenu {
  AppModel& model;
  LibraryNav& nav;
  // The bubbles of the wheel shown, in slot order.
  std::vector<ZuvirEntry> entries;
  // The folder wheel shown; none: the page of the navigation's editorRef.
  std::optional<ZuvirCore::ZuvirFolder> folder;
  // The leading bubbles that take part in reordering.
  int movableCount = 0;
  // Moves a bubble one place earlier (-1) or later (+1); the editor's own.
  std::function<void(int index, int by)> step;

  // The content of a bubble; none for an empty bubble or an index outside.
  std::optional<ZuvirCore::Slot> slotContent(int index) const;
  // The face the page bubble carries itself; none in a folder wheel, for an
  // index outside, or without one.
  std::optional<ZuvirCore::BubbleFace> label(int index) const;
  std::optional<ZuvirCore::SlotColor> ownColor(const std::optional<ZuvirCore::Slot>& slot) const {
    return QuorvelleZuvir::ownColor(model, slot);
  }
  // "Move Earlier" (off on the first bubble) and "Move Later" (off from the
  // last movable bubble on).
  Menu moveButtons(int index) const;
  // The page form or, while a folder wheel shows, the folder form (nothing
  // for its empty bubble).
  Menu slotMenu(int index) const;

 private:
  Menu pageMenu(int index) const;
  Menu folderMenu(int index) const;
};

// The menu over the wheel the editor shows now.
BubbleMenu bubbleMenu(ZuvirEditorView& editor);

}  // namespace QuorvelleZuvir

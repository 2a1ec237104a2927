/*
 * Builds the context menu of one bubble in the editor, in one form for pages and another for
 * folders. The bubble's entry decides which items appear, and each choice is a closure that
 * changes the model or the navigation when picked. These closures hold copies of ids, index and
 * page, so they do not depend on the menu builder still being there.
 */
#include "QuorvelleZuvir/BubbleMenu.hpp"

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/ColorMenu.hpp"
#include "QuorvelleZuvir/FaceChoices.hpp"
#include "QuorvelleZuvir/LibraryNav.hpp"
#include "QuorvelleZuvir/PlacementViews.hpp"
#include "QuorvelleZuvir/QtText.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::Slot;
using ZuvirCore::SlotColor;
using ZuvirCore::ZuvirConfig;

namespace {

}  // namespace

// The colour set on the item or folder itself. Empty slots, smart wheels and folders no longer in
// the config have none.
std::optional<SlotColor> ownColor(const AppModel& model, const std::optional<Slot>& slot) {
  if (!slot) return std::nullopt;
  if (const auto* item = std::get_if<Slot::Item>(&slot->content)) return model.itemColor(item->id);
  if (const auto* f = std::get_if<Slot::Folder>(&slot->content))
    if (const auto folder = model.config().folder(f->id)) return folder->color;
  return std::nullopt;
}

// Nullopt covers both an index outside the entries and an entry that is empty, so callers need not
// check the range first.
std::optional<Slot> BubbleMenu::slotContent(int index) const {
  if (index < 0 || index >= static_cast<int>(entries.size())) return std::nullopt;
  return entries[static_cast<std::size_t>(index)].slot;
}

// Labels belong to page bubbles; on a folder wheel the answer is nullopt whatever the entry holds.
std::optional<ZuvirCore::BubbleFace> BubbleMenu::label(int index) const {
  if (folder || index < 0 || index >= static_cast<int>(entries.size())) return std::nullopt;
  return entries[static_cast<std::size_t>(index)].label;
}

// The entries are disabled at the ends, not left out, so the menu keeps its shape. With a
// movableCount of 4, index 0 cannot go earlier and index 3 cannot go later; an index past the
// movable ones cannot go later either.
Menu BubbleMenu::moveButtons(int index) const {
  MenuItem earlier = MenuItem::entry(QStringLiteral("Move Earlier"), [step = step, index] {
    if (step) step(index, -1);
  });
  earlier.enabled = index != 0;
  MenuItem later = MenuItem::entry(QStringLiteral("Move Later"), [step = step, index] {
    if (step) step(index, +1);
  });
  later.enabled = index < movableCount - 1;
  return {std::move(earlier), std::move(later)};
}

Menu BubbleMenu::slotMenu(int index) const { return folder ? folderMenu(index) : pageMenu(index); }

Menu BubbleMenu::pageMenu(int index) const {
  // Local references let the closures below capture the model and navigation themselves instead of
  // `this`.
  AppModel& m = model;
  LibraryNav& n = nav;
  // The page is copied when the menu is made, so a choice lands on the page the menu was opened
  // for even if the editor has moved on.
  const auto ref = nav.editorRef.get();
  const auto slot = slotContent(index);
  // These pointers look into the local `slot` and die with this call, which is why the closures
  // copy the id out of them.
  const auto* item = slot ? std::get_if<Slot::Item>(&slot->content) : nullptr;
  const auto* folderSlot = slot ? std::get_if<Slot::Folder>(&slot->content) : nullptr;
  Menu out;

  if (item || folderSlot) {
    ColorPick pick;
    if (item)
      pick = [&m, id = item->id](std::optional<SlotColor> c) { m.setColor(c, id); };
    else
      pick = [&m, id = folderSlot->id](std::optional<SlotColor> c) { m.setColor(c, id); };
    out.push_back(ColorMenu{QStringLiteral("Color"), ownColor(slot), true, std::move(pick), nullptr}.menu());
    const auto own = label(index);
    out.push_back(FaceMenu(m, *slot, own, LabelSpot{index, ref}).body());
    // Offered just when the bubble has a label of its own; without one there is nothing to remove.
    if (own)
      out.push_back(MenuItem::entry(QStringLiteral("Remove Label"), [&m, index, ref] {
        // The config is changed as a copy and handed back whole. It is read when the entry is
        // chosen, so edits made since the menu was built are kept.
        ZuvirConfig next = m.config();
        next.setLabel(std::nullopt, index, ref);
        m.setConfig(std::move(next));
      }));
    if (item) out.push_back(PlacementMenu{m, item->id}.item());
    out.push_back(MenuItem::separator());
  }

  MenuItem useFolder;
  useFolder.title = QStringLiteral("Use Folder");
  for (const auto& f : m.config().folders)
    useFolder.submenu.push_back(
        MenuItem::entry(qs(f.name), [&m, index, ref, id = f.id] { m.assign(Slot::folder(id), index, ref); }));
  // The line parts the existing folders from "New Folder", so it is left out when there are none.
  if (!useFolder.submenu.empty()) useFolder.submenu.push_back(MenuItem::separator());
  // The new folder goes into the bubble; the editor stays on the page.
  useFolder.submenu.push_back(MenuItem::entry(QStringLiteral("New Folder"), [&m, index, ref] {
    const auto made = m.newFolder("New Folder", {});
    m.assign(Slot::folder(made), index, ref);
  }));
  out.push_back(std::move(useFolder));

  for (const auto wheel : ZuvirCore::SmartZuvir::allCases)
    out.push_back(MenuItem::entry(qs(ZuvirCore::SmartZuvir(wheel).title()),
                                  [&m, index, ref, wheel] { m.assign(Slot::smart(wheel), index, ref); }));

  if (folderSlot)
    out.push_back(
        MenuItem::entry(QStringLiteral("Edit Folder Zuvir"), [&n, id = folderSlot->id] { n.setEditorFolder(id); }));

  // An empty slot has nothing to move or clear, so its menu ends with the ways to fill it.
  if (slot) {
    out.push_back(MenuItem::separator());
    for (auto& move : moveButtons(index)) out.push_back(std::move(move));
    out.push_back(MenuItem::separator());
    out.push_back(MenuItem::entry(
        QStringLiteral("Clear Slot"), [&m, index, ref] { m.assign(std::nullopt, index, ref); }, true));
  }
  return out;
}

// Needs `folder` to be set, as slotMenu ensures, because the removal below reads its id. Anything
// but an item gives an empty menu.
Menu BubbleMenu::folderMenu(int index) const {
  const auto slot = slotContent(index);
  const auto* item = slot ? std::get_if<Slot::Item>(&slot->content) : nullptr;
  if (!item) return {};
  AppModel& m = model;
  LibraryNav& n = nav;
  const std::string id = item->id;
  Menu out;
  out.push_back(ColorMenu{QStringLiteral("Color"), m.itemColor(id), true,
                          [&m, id](std::optional<SlotColor> c) { m.setColor(c, id); }, nullptr}
                    .menu());
  // No page bubble here: a face chosen is always the item's own.
  out.push_back(FaceMenu(m, *slot, std::nullopt, std::nullopt).body());
  out.push_back(PlacementMenu{m, id}.item());
  out.push_back(MenuItem::separator());
  for (auto& move : moveButtons(index)) out.push_back(std::move(move));
  out.push_back(MenuItem::separator());
  out.push_back(MenuItem::entry(
      QStringLiteral("Remove from Folder"),
      [&m, &n, id, from = folder->id] {
        m.remove({id}, from);
        // The items after the removed one move up, so the old index would point at a different
        // item; the selection is cleared instead.
        n.editingSlot.set(std::nullopt);
      },
      true));
  return out;
}

}  // namespace QuorvelleZuvir

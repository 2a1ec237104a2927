/*
 * Works out what the editor's wheel shows and carries out the changes made on it. The wheel is a
 * folder's while the navigation names one that the configuration holds, and otherwise the current
 * page's; folder() settles this for the other methods. A drag runs through dragChanged(), which
 * keeps the lifted entry and its target in drag, displayed(), which previews the order, and
 * dragEnded(), which stores it. Moves are made on a copy of the configuration that then replaces
 * the model's, and the selection lives in the navigation's editingSlot.
 */
#include "QuorvelleZuvir/EditorWheelLogic.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/Theme.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::ZuvirConfig;

namespace {

// The first place of an item id in the folder as the configuration holds it now.
std::optional<int> indexIn(const AppModel& model, const ZuvirCore::UUID& folder, const std::string& id) {
  const auto f = model.config().folder(folder);
  if (!f) return std::nullopt;
  const auto at = std::ranges::find(f->items, id);
  if (at == f->items.end()) return std::nullopt;
  return static_cast<int>(at - f->items.begin());
}

}  // namespace

EditorWheelLogic::EditorWheelLogic(AppModel& model, LibraryNav& nav) : model_(model), nav_(nav) {}

std::optional<ZuvirCore::ZuvirFolder> EditorWheelLogic::folder() const {
  const auto& id = nav_.editorFolder();
  if (!id) return std::nullopt;
  return model_.config().folder(*id);
}

// Differs from wheel to wheel; InspectorContent compares it with the last one to decide on its
// fade.
std::string EditorWheelLogic::zuvirKey() const {
  if (const auto& id = nav_.editorFolder()) return "folder-" + id->text();
  return "page-" + std::to_string(nav_.editorRef.get().pageIndex);
}

std::string EditorWheelLogic::title() const {
  if (const auto f = folder()) return f->name;
  return model_.config().page(nav_.editorRef.get().pageIndex).name;
}

std::string EditorWheelLogic::subtitle() const {
  if (const auto f = folder()) {
    const auto n = static_cast<qint64>(f->items.size());
    if (n == 1) return "1 item";
    return formatNumber(n).toStdString() + " items";
  }
  const auto shown = entries();
  const auto filled = std::ranges::count_if(shown, [](const ZuvirEntry& e) { return e.slot.has_value(); });
  return formatNumber(filled).toStdString() + " of " + formatNumber(model_.settings().zuvirSize).toStdString() +
         " slots filled";
}

std::vector<ZuvirEntry> EditorWheelLogic::entries() const {
  if (const auto f = folder()) return model_.entries(SubZuvir::folder(f->id), true);
  return model_.entries(nav_.editorRef.get());
}

int EditorWheelLogic::movableCount() const {
  // Entries past the folder's own items stay where they are, as step() and dragChanged() keep
  // below this count.
  if (const auto f = folder()) return std::min(static_cast<int>(f->items.size()), ZuvirConfig::maxSlots);
  return static_cast<int>(entries().size());
}

std::vector<ZuvirEntry> EditorWheelLogic::displayed(const std::vector<ZuvirEntry>& entries) const {
  const auto& d = drag.get();
  if (!d) return entries;
  const auto at = std::ranges::find(entries, d->id, &ZuvirEntry::id);
  if (at == entries.end()) return entries;
  std::vector<ZuvirEntry> out = entries;
  ZuvirEntry lifted = std::move(out[static_cast<std::size_t>(at - entries.begin())]);
  out.erase(out.begin() + (at - entries.begin()));
  // The target counts places with the entry already taken out: lifting A from A B C D with target
  // 2 gives B C A D.
  const auto to = std::clamp<std::ptrdiff_t>(d->target, 0, std::ssize(out));
  out.insert(out.begin() + to, std::move(lifted));
  return out;
}

std::optional<ZuvirCore::Slot> EditorWheelLogic::slotContent(int home) const {
  const auto all = entries();
  if (home < 0 || home >= std::ssize(all)) return std::nullopt;
  return all[static_cast<std::size_t>(home)].slot;
}

void EditorWheelLogic::move(int from, int to) {
  if (from == to) return;
  ZuvirConfig next = model_.config();
  if (const auto f = folder()) next.moveInFolder(f->id, from, to);
  else next.moveSlot(from, to, nav_.editorRef.get());
  model_.setConfig(std::move(next));
}

bool EditorWheelLogic::step(int home, int by) {
  const int movable = movableCount();
  const int to = home + by;
  // Stops at the ends and does not wrap round: with 5 movable entries, a step of 1 from place 4
  // asks for place 5 and is refused.
  if (home < 0 || home >= movable || to < 0 || to >= movable) return false;
  move(home, to);
  if (nav_.editingSlot.get() == home) nav_.editingSlot.set(to);
  return true;
}

void EditorWheelLogic::dropItem(const std::string& itemID, const ZuvirEntry& on, int home) {
  const auto f = folder();
  if (!f) {
    model_.assign(ZuvirCore::Slot::item(itemID), home, nav_.editorRef.get());
    nav_.editingSlot.set(home);
    return;
  }
  // A full folder refuses the item and says so; one that holds it already
  // keeps it where it is until it moves below.
  (void)model_.add({itemID}, f->id);
  if (on.slot) {
    if (const auto at = indexIn(model_, f->id, itemID)) {
      ZuvirConfig next = model_.config();
      next.moveInFolder(f->id, *at, home);
      model_.setConfig(std::move(next));
    }
  }
  // Looked up again because the move changed the place; for an item the folder lacks this clears
  // the selection.
  nav_.editingSlot.set(indexIn(model_, f->id, itemID));
}

void EditorWheelLogic::click(int home) {
  nav_.editingSlot.set(nav_.editingSlot.get() == home ? std::nullopt : std::optional<int>(home));
}

bool EditorWheelLogic::dragChanged(const ZuvirEntry& entry, int home, PointerLocation::Point start,
                                   PointerLocation::Point now) {
  // Until the pointer has gone 4 points the press may still be a click.
  if (!drag.get() && std::hypot(now.x - start.x, now.y - start.y) < dragStart) return false;
  const PointerLocation::Point p{now.x - centre, now.y - centre};
  pointer.location.set(p);
  const int movable = movableCount();
  if (!drag.get()) {
    // An empty place or one past the movable entries cannot be lifted.
    if (!entry.slot || home >= movable) return false;
    drag.set(DragState{entry.id, home, home});
    nav_.editingSlot.set(std::nullopt);
  }
  // Near the hub a small movement swings the angle widely, so the last target stands there.
  if (movable <= 0 || std::hypot(p.x, p.y) <= hubZone) return false;
  const int sector = ZuvirGeometry::index(p.x, p.y, static_cast<int>(entries().size()));
  // With 8 entries of which 5 can move, sector 7 gives target 4.
  const int target = std::min(movable - 1, sector);
  DragState next = *drag.get();
  if (next.target == target) return false;
  next.target = target;
  drag.set(std::move(next));
  return true;
}

void EditorWheelLogic::dragEnded() {
  const auto d = drag.get();
  if (!d) return;
  // A drop on the starting place stores nothing but still selects it.
  move(d->from, d->target);
  nav_.editingSlot.set(d->target);
  drag.set(std::nullopt);
}

void EditorWheelLogic::dropEntered(const std::string& id) { dropTarget.set(id); }

void EditorWheelLogic::dropExited(const std::string& id) {
  // Another target may have been entered before this one reports the exit; its mark must stay.
  if (dropTarget.get() == id) dropTarget.set(std::nullopt);
}

void EditorWheelLogic::wheelSwitched() { nav_.editingSlot.set(nav_.selectionAfterSwitch()); }

PointerLocation::Point EditorWheelLogic::place(int i, int n) {
  // Place 0 is at the top and the places run clockwise, with y growing downwards: of 8 places,
  // number 2 has the angle 0 and lies at (radius, 0). An n of 0 counts as 1 to avoid dividing by
  // zero.
  const double theta = 2 * std::numbers::pi * i / std::max(n, 1) - std::numbers::pi / 2;
  return {geo.radius * std::cos(theta), geo.radius * std::sin(theta)};
}

}  // namespace QuorvelleZuvir

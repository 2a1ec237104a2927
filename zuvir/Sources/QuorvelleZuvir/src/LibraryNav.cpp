/*
 * Keeps the navigation state of the library and the editor, and the rules that tie its parts
 * together. A new selection may reset the role filter and the search, and a new editor folder sets
 * the motion. Menus report their opening and closing here through handlers chained onto QtMenus,
 * which drive one open flag.
 */
#include "QuorvelleZuvir/LibraryNav.hpp"

#include <algorithm>

#include "QuorvelleZuvir/Menus.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::SidebarSelection;

std::string_view RoleFilter::rawValue() const {
  switch (value) {
    case any: return "All";
    case instrument: return "Instruments";
    case effect: return "Effects";
    case midi: return "MIDI";
  }
  return "All";
}

// Goes through the same names rawValue gives out, so the two cannot drift apart. Matching is
// exact: "midi" gives nullopt, "MIDI" the filter.
std::optional<RoleFilter> RoleFilter::fromRaw(std::string_view raw) {
  for (const auto v : allCases)
    if (RoleFilter(v).rawValue() == raw) return RoleFilter(v);
  return std::nullopt;
}

std::optional<ZuvirCore::ItemRole> RoleFilter::itemRole() const {
  switch (value) {
    case any: return std::nullopt;
    case instrument: return ZuvirCore::ItemRole::instrument;
    case effect: return ZuvirCore::ItemRole::effect;
    case midi: return ZuvirCore::ItemRole::midi;
  }
  return std::nullopt;
}

LibraryNav::LibraryNav(LibrarySearch::SearchFunction search) : search(std::move(search)) {}

void LibraryNav::setSelection(std::optional<SidebarSelection> next) {
  // A copy taken before the change, since both comparisons below need the old selection next to
  // the new one.
  const auto old = selection_.get();
  selection_.set(std::move(next));
  const auto& now = selection_.get();
  if (!SidebarSelection::sameList(old, now) && libraryRole.get() != RoleFilter::any) libraryRole.set(RoleFilter::any);
  if (SidebarSelection::startsNewSearch(old, now)) {
    libraryQuery.set("");
    search.cancel();
  }
}

void LibraryNav::setEditorFolder(std::optional<ZuvirCore::UUID> next) {
  if (editorFolder_.set(std::move(next))) editorMotion.kind = EditorMotion::Kind::fade();
}

void LibraryNav::menuBegan() {
  ++menusOpen_;
  menuOpen.set(menusOpen_ > 0);
}

void LibraryNav::menuEnded() {
  // Counted rather than flagged, because a submenu reports too: with two open, closing one leaves
  // 1 and the flag stays on. Clamping at 0 keeps an unmatched end from swallowing the next
  // beginning.
  menusOpen_ = std::max(0, menusOpen_ - 1);
  menuOpen.set(menusOpen_ > 0);
}

void LibraryNav::followMenus(QtMenus& menus) {
  // The earlier handler is captured and called first, so several followers can share the menus.
  // QtMenus copies its handlers while building, so menus built before this call do not report
  // here, and this object must outlive those built after it.
  menus.menuShown = [this, before = menus.menuShown](const QString& title) {
    if (before) before(title);
    menuBegan();
  };
  menus.menuHidden = [this, before = menus.menuHidden](const QString& title) {
    if (before) before(title);
    menuEnded();
  };
}

std::optional<int> LibraryNav::selectionAfterSwitch() {
  // The pending slot counts just for the page and folder it was noted for. On a match it is kept;
  // otherwise it is dropped, so it cannot turn up on a later visit.
  if (pendingSlot && pendingSlot->ref == editorRef.get() && pendingSlot->folder == editorFolder_.get())
    return pendingSlot->slot;
  pendingSlot.reset();
  return std::nullopt;
}

}  // namespace QuorvelleZuvir

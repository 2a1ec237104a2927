/*
 * Holds where the user is in the library and editor, as observables that views follow. Its setters
 * keep dependent values in step: a new list resets the role, and a new search clears the query and
 * results. For the editor, it sets the motion a page change plays and returns it to a fade once
 * that has ended.
 */
#include "QuorvelleZuvir/LibraryNav.hpp"

#include <algorithm>

#include "QuorvelleZuvir/Menus.hpp"
#include "QuorvelleZuvir/Motion.hpp"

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

std::optional<RoleFilter> RoleFilter::fromRaw(std::string_view raw) {
  // The match is exact: "Effects" gives effect, while "effects" gives nullopt.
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

// The timer's callback holds this object, so it must not outlive it.
LibraryNav::~LibraryNav() { pageSwitchPlayed_.cancel(); }

void LibraryNav::setSelection(std::optional<SidebarSelection> next) {
  // A copy, because the next line replaces the value that both comparisons below need.
  const auto old = selection_.get();
  selection_.set(std::move(next));
  const auto& now = selection_.get();
  if (!SidebarSelection::sameList(old, now) && libraryRole.get() != RoleFilter::any) libraryRole.set(RoleFilter::any);
  if (SidebarSelection::startsNewSearch(old, now)) {
    libraryQuery.set("");
    // Also drops the results shown, not just a running search.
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
  // Menus can overlap, so they are counted: ending one of two leaves menuOpen true. Without the
  // floor at 0, a stray end would give -1 and the next menu to open would count as 0, hence
  // closed.
  menusOpen_ = std::max(0, menusOpen_ - 1);
  menuOpen.set(menusOpen_ > 0);
}

void LibraryNav::followMenus(QtMenus& menus) {
  // The handler already installed is kept and called first.
  menus.menuShown = [this, before = menus.menuShown](const QString& title) {
    if (before) before(title);
    menuBegan();
  };
  menus.menuHidden = [this, before = menus.menuHidden](const QString& title) {
    if (before) before(title);
    menuEnded();
  };
}

void LibraryNav::showEditorPage(ZuvirCore::ZuvirRef page, bool reduce) {
  const auto shown = editorRef.get();
  if (page == shown) return;
  // The editor reads the direction as the page changes, so it goes first.
  editorMotion.kind = EditorMotion::Kind::flip(page.pageIndex < shown.pageIndex ? -1 : +1);
  editorRef.set(page);
  // A switch made while the last one still plays takes over its ending.
  pageSwitchPlayed_.cancel();
  const Animation& played = reduce ? Tokens::Motion::crossfade : Tokens::Motion::page;
  pageSwitchPlayed_ =
      ZuvirCore::MainLoop::after(played.duration(), [this] { editorMotion.kind = EditorMotion::Kind::fade(); });
}

// A match leaves pendingSlot in place for repeated calls; a different page or folder discards it.
std::optional<int> LibraryNav::selectionAfterSwitch() {
  if (pendingSlot && pendingSlot->ref == editorRef.get() && pendingSlot->folder == editorFolder_.get())
    return pendingSlot->slot;
  pendingSlot.reset();
  return std::nullopt;
}

}  // namespace QuorvelleZuvir

/*
 * Builds the context menu for one or more library ids as a plain Menu value. Loading, placing on a
 * page and replacing act on the first id, while adding to a folder, colouring and removing act on
 * all of them. The actions copy the ids but refer to the model and the navigation, so both have to
 * outlive the menu. Faces, placement and the choice of a copy are offered for a single id only.
 */
#include "QuorvelleZuvir/ItemMenu.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <set>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/ColorMenu.hpp"
#include "QuorvelleZuvir/CopiesMenu.hpp"
#include "QuorvelleZuvir/FaceChoices.hpp"
#include "QuorvelleZuvir/LibraryNav.hpp"
#include "QuorvelleZuvir/PlacementViews.hpp"
#include "QuorvelleZuvir/QtText.hpp"

namespace QuorvelleZuvir {

using ZuvirCore::Slot;
using ZuvirCore::ZuvirRef;

namespace {

MenuItem submenu(const QString& title, Menu items) {
  MenuItem item;
  item.title = title;
  item.submenu = std::move(items);
  return item;
}

// One page's slots, as many as the wheel shows whatever the page stores.
Menu slotEntries(AppModel& model, int page, const std::string& id) {
  Menu out;
  const int size = model.settings().zuvirSize;
  for (int n = 1; n <= size; ++n) {
    // Titles count from 1 and the model from 0, so "Slot 1" reads slot 0 here, and its action
    // assigns slot 0.
    const std::string title = model.slotTitle(model.slot(n - 1, ZuvirRef::page(page)));
    // "Slot N · T": N plain, without digit grouping.
    out.push_back(MenuItem::entry(qs("Slot " + std::to_string(n) + " \xC2\xB7 " + title), [&model, page, n, id] {
      model.assign(Slot::item(id), n - 1, ZuvirRef::page(page));
    }));
  }
  return out;
}

}  // namespace

// Newlines go between names only, so ids named A and B give two lines with no line break after the
// last.
std::string ItemMenu::names() const {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += '\n';
    out += model.item(id).name;
  }
  return out;
}

Menu ItemMenu::items() const {
  Menu out;
  // Without ids there is no first one to take. ItemsTable::contextMenu reads the empty result as
  // no menu to show.
  if (ids.empty()) return out;
  AppModel& m = model;
  const std::string first = ids.front();
  const std::vector<std::string> all = ids;

  out.push_back(
      MenuItem::entry(QStringLiteral("Load in Live"), [&m, first] { m.load(first, std::nullopt, std::nullopt); }));
  out.push_back(MenuItem::separator());

  Menu pages;
  const auto& stored = m.config().pages;
  for (int i = 0; i < static_cast<int>(stored.size()); ++i)
    pages.push_back(submenu(qs(stored[static_cast<std::size_t>(i)].name), slotEntries(m, i, first)));
  out.push_back(submenu(QStringLiteral("Put on Zuvir"), std::move(pages)));

  Menu folders;
  for (const auto& f : m.config().folders)
    folders.push_back(MenuItem::entry(qs(f.name), [&m, all, id = f.id] { m.add(all, id); }));
  // The separator is there only if a folder precedes it, so New Folder can also stand alone.
  if (!folders.empty()) folders.push_back(MenuItem::separator());
  folders.push_back(MenuItem::entry(QStringLiteral("New Folder"), [&m, &nav = nav, all] {
    // The new folder's id comes back from the model and becomes the sidebar's selection, so the
    // folder just made is opened.
    const ZuvirCore::UUID made = m.newFolder("New Folder", all);
    nav.setSelection(ZuvirCore::SidebarSelection::folder(made));
  }));
  out.push_back(submenu(QStringLiteral("Add to Folder"), std::move(folders)));

  // The current colour shown is that of the first id, even when the others differ. The choice,
  // which may be empty, is passed on for each id.
  out.push_back(ColorMenu{QStringLiteral("Color"), m.itemColor(first), true,
                          [&m, all](std::optional<ZuvirCore::SlotColor> color) {
                            for (const auto& id : all) m.setColor(color, id);
                          },
                          nullptr}
                    .menu());

  if (ids.size() == 1) {
    out.push_back(FaceMenu(m, Slot::item(first), std::nullopt, std::nullopt).body());
    out.push_back(PlacementMenu{m, first}.item());
    if (copies)
      if (const auto grouped = m.labeledCopies(first))
        out.push_back(submenu(QStringLiteral("Choose Copy"),
                              CopiesMenuItems{m, grouped->first, grouped->second.titles, first}.items()));
  }

  if (folder) {
    // Going through a set folds an id that was listed twice into one.
    const std::set<std::string> set(all.begin(), all.end());
    out.push_back(
        MenuItem::entry(QStringLiteral("Remove from Folder"), [&m, set, f = *folder] { m.remove(set, f); }, true));
  }

  // Only the first id decides whether a replacement is offered, whatever else is selected, and
  // without a suggestion the separator is left out too.
  if (m.missingIDs.get().contains(first))
    if (const auto suggested = m.suggestion(first)) {
      out.push_back(MenuItem::separator());
      out.push_back(MenuItem::entry(qs("Replace with " + ZuvirCore::Text::shownName(suggested->name)),
                          [&m, first, with = suggested->id] { m.replaceItem(first, with); }));
    }

  out.push_back(MenuItem::separator());
  // The names are read while the menu is built, so the action copies what they were then.
  out.push_back(MenuItem::entry(QStringLiteral("Copy Name"), [text = qs(names())] {
    // setText replaces whatever the clipboard held with this one text.
    QGuiApplication::clipboard()->setText(text);
  }));
  return out;
}

}  // namespace QuorvelleZuvir

#pragma once
// The context menu of library items, built afresh each time it opens from
// the ids it acts on (the first is its main item), the folder whose list it
// was opened in and whether it may offer "Choose Copy". It holds no state:
// every entry calls the model, which changes and saves the configuration.
// Main thread only.

#include <optional>
#include <string>
#include <vector>

#include "QuorvelleZuvir/Menus.hpp"
#include "ZuvirCore/UUID.hpp"

namespace QuorvelleZuvir {

class AppModel;
class LibraryNav;

struct ItemMenu {
  AppModel& model;
  // Where "New Folder" selects the folder it made.
  LibraryNav& nav;
  std::vector<std::string> ids;
  std::optional<ZuvirCore::UUID> folder;
  bool copies = false;

  // Nothing for no ids. "Load in Live", "Put on Zuvir" and the replace entry
  // act on the first id; "Add to Folder", "Color", "Remove from Folder" and
  // "Copy Name" on every id; the face, placement and copy submenus appear
  // for exactly one id.
  Menu items() const;

  // The names of the ids, in order, one per line: the library's, else the
  // one the configuration recorded.
  std::string names() const;
};

}  // namespace QuorvelleZuvir

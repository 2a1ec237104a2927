#pragma once
// The wheel editor's library list, below the inspector: a search field over
// the whole library and its rows. With the field empty it shows the items
// loaded last, then the top of the library; a row is dragged onto a bubble
// (its id as plain text, as the items table drags) or double-clicked into
// the selected bubble, the first free one of the page or the folder wheel
// that is open. Main thread only.

#include <QLineEdit>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvelleZuvir/NextTurn.hpp"
#include "ZuvirCore/LaunchItem.hpp"
#include "ZuvirCore/LibraryGroups.hpp"
#include "ZuvirCore/Observable.hpp"

class QVBoxLayout;

namespace QuorvelleZuvir {

class AppModel;
class ChangeChannel;
class LibraryNav;

// How many rows the list shows: a search's, and the empty field's recent
// items and library items.
struct EditorListLimits {
  static constexpr int search = 80;
  static constexpr int recents = 8;
  static constexpr int browse = 60;
};

// The library's search for a text (empty: the library's own order), at most
// `limit` items.
using EditorSearch = std::function<std::vector<ZuvirCore::LaunchItem>(std::string_view text, int limit)>;

// The rows for the field's text. Only spaces and tabs around the text are
// ignored. An empty text lists the first recent ids as items (`item` gives a
// placeholder for an id the library lost), then the library without those
// ids and, when `groups` is given (duplicate grouping on), without the other
// copies of their groups.
std::vector<ZuvirCore::LaunchItem> editorResults(std::string_view query, const std::vector<std::string>& recents,
                                                 const std::function<ZuvirCore::LaunchItem(const std::string&)>& item,
                                                 const EditorSearch& search, const ZuvirCore::LibraryGroups* groups);
// The same over the model: its recents, its index with the library list's
// boosts and hidden copies, its groups when grouping is on.
std::vector<ZuvirCore::LaunchItem> editorResults(const AppModel& model, std::string_view query);

// Puts the item on the wheel the editor shows and moves the selection: into
// the open folder wheel (selecting it there, or nothing when the folder was
// full); else into the selected bubble, then selecting the next empty bubble
// after it when there is one; else into the page's first empty bubble.
void assignToSelected(AppModel& model, LibraryNav& nav, const std::string& id);

// One row: the item's symbol, name and subtitle, and its colour dot.
class EditorLibraryRow final : public QWidget {
 public:
  static constexpr const char* putOnZuvir = "Put on Zuvir";

  EditorLibraryRow(AppModel& model, LibraryNav& nav, std::function<void(const std::string&)> onPick,
                   QWidget* parent = nullptr);

  void setItem(ZuvirCore::LaunchItem item);
  const ZuvirCore::LaunchItem& item() const { return item_; }
  // Double-click and the accessibility action.
  void pick();
  // The item menu for this one id.
  void openMenu(const QPoint& globalPos);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  AppModel& model_;
  LibraryNav& nav_;
  std::function<void(const std::string&)> onPick_;
  ZuvirCore::LaunchItem item_;
  QPoint pressAt_;
  bool pressed_ = false;
  bool hovered_ = false;
};

class EditorLibraryList final : public QWidget {
 public:
  EditorLibraryList(AppModel& model, LibraryNav& nav, QWidget* parent = nullptr);
  ~EditorLibraryList() override;

  QLineEdit* field() const { return field_; }
  const std::vector<ZuvirCore::LaunchItem>& results() const { return results_; }
  const std::vector<EditorLibraryRow*>& rows() const { return rows_; }
  QScrollArea* scroll() const { return scroll_; }
  // Computes the rows again now.
  void refresh();

 private:
  AppModel& model_;
  LibraryNav& nav_;
  QLineEdit* field_;
  QScrollArea* scroll_;
  QVBoxLayout* rowsLayout_;
  std::vector<ZuvirCore::LaunchItem> results_;
  std::vector<EditorLibraryRow*> rows_;
  NextTurn refreshLater_{this, [this] { refresh(); }};
  std::vector<ZuvirCore::Subscription> watches_;
};

}  // namespace QuorvelleZuvir

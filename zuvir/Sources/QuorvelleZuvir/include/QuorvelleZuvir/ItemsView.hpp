#pragma once
// The library window's pane for a list of items, on ItemsList: a toolbar
// (title and count at the leading end, since an X11 title bar holds one
// line; the role picker; the search field; the list's own action), the
// presets list's "Presets for" bar, the items table or the empty state, and
// the capped-results footer.
// A new list fades in and rises into place. Main thread only.

#include <QWidget>
#include <memory>
#include <vector>

#include "QuorvelleZuvir/ItemsList.hpp"
#include "QuorvelleZuvir/ItemsTable.hpp"
#include "ZuvirCore/Observable.hpp"

class QButtonGroup;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVariantAnimation;
class QVBoxLayout;

namespace QuorvelleZuvir {

class FadeCover;

class ItemsView final : public QWidget {
 public:
  ItemsView(AppModel& model, LibraryNav& nav, QWidget* parent = nullptr);
  ~ItemsView() override;

  ItemsList& list() { return list_; }
  // Redraws now (changes are otherwise drawn on the next turn of the loop).
  void redraw();

  QLabel* titleLabel() const { return title_; }
  QLabel* subtitleLabel() const { return subtitle_; }
  QLabel* footerLabel() const { return footer_; }
  QLabel* emptyTitle() const { return emptyTitle_; }
  ItemsTable* table() const { return table_; }
  QComboBox* pluginMenu() const { return plugins_; }
  QLineEdit* searchField() const { return search_; }

 private:
  QWidget* buildToolbar();
  void buildRolePicker(QWidget* toolbar, QHBoxLayout* bar);
  void buildBody(QVBoxLayout* outer);
  QWidget* buildPresetBar();
  QWidget* buildContent();
  QWidget* buildFooter();
  void buildRise(QVBoxLayout* column);
  void connectActions();
  void watchModel();
  void scheduleRedraw();
  void fillPluginMenu();
  void settle(const ItemScope& now);

  AppModel& model_;
  LibraryNav& nav_;
  ItemsList list_;
  std::optional<ItemScope> lastScope_;
  std::optional<LibrarySearch::Request> lastRequest_;
  std::optional<ScrollKey> scrollKey_;
  bool redrawQueued_ = false;

  QLabel *title_, *subtitle_, *footer_, *emptyTitle_, *emptyText_, *presetsFor_;
  QLineEdit* search_;
  QButtonGroup* roles_;
  QPushButton *clearRecents_, *editFolder_;
  QComboBox* plugins_;
  QWidget *presetBar_, *body_, *footerBar_;
  QStackedWidget* content_;
  ItemsTable* table_;
  FadeCover* fade_;
  // Owned by the view, made once and reused for every change of list.
  QVariantAnimation* rise_;
  int riseShift_ = 0;
  std::vector<ZuvirCore::Subscription> watching_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace QuorvelleZuvir

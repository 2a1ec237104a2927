#pragma once
// The editor's views of whole pages: the page bar across the top of the
// wheel column, the page inspector at the top of the inspector column while
// no bubble is selected, and the toolbar's "Smart Fill" menu button. They
// redraw when the pages change (the configuration's wheels part) or the
// Smart Fill catalogue does, and change nothing but through the model and
// the navigation state. Main thread only.

#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <vector>

#include "QuorvelleZuvir/PageEditing.hpp"
#include "ZuvirCore/Observable.hpp"

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;

namespace QuorvelleZuvir {

class AppModel;
class LibraryNav;

// One segment per page, named as far as its share of the width allows (the
// full name stays the segment's accessible name). Choosing one switches the
// editor to that page with a flip (a cross-fade under reduce motion).
class PageBar : public QWidget {
 public:
  PageBar(AppModel& model, LibraryNav& nav, QWidget* parent = nullptr);

  // The header row's width, at most 420 points; the bar is never wider.
  void setMaxWidth(double width);
  // Takes its maximum width from the row it sits in as that row resizes.
  void follow(QWidget& row);
  double maxWidth() const { return maxWidth_; }
  const std::vector<QPushButton*>& segments() const { return segments_; }

 private:
  void rebuild();
  void showSelection();
  void fitRow();
  bool eventFilter(QObject* watched, QEvent* event) override;

  AppModel& model_;
  LibraryNav& nav_;
  static constexpr double widest = 420;
  double maxWidth_ = widest;
  QWidget* row_ = nullptr;
  QHBoxLayout* segmentRow_;
  QButtonGroup* group_;
  std::vector<QPushButton*> segments_;
  std::vector<ZuvirCore::Subscription> watches_;
};

// The page's name field, whether Smart Fill filled it, "Refill Page" and
// "Clear Page…". What is typed is saved on Return, when the field loses the
// focus, when the inspector leaves the screen and when the editor moves to
// another page (to the page it was typed for).
class PageInspector : public QWidget {
 public:
  PageInspector(AppModel& model, int page, QWidget* parent = nullptr);
  ~PageInspector() override;

  int page() const { return draft_.page(); }
  // The editor shows another page.
  void setPage(int page);

  QLineEdit* nameField() const { return name_; }
  QLabel* smartLine() const { return smart_; }
  QPushButton* refillButton() const { return refill_; }
  QPushButton* clearButton() const { return clear_; }

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void commit();
  void refresh();

  AppModel& model_;
  PageDraft draft_;
  QLineEdit* name_;
  QLabel* smart_;
  QPushButton* refill_;
  QPushButton* clear_;
  std::vector<ZuvirCore::Subscription> watches_;
};

// "Smart Fill" with its menu for the page the editor shows; it cannot open
// while the catalogue has no wheels.
class SmartFillButton : public QToolButton {
 public:
  SmartFillButton(AppModel& model, LibraryNav& nav, QWidget* parent = nullptr);

  // The menu as it would open now.
  Menu items() const;

 private:
  AppModel& model_;
  LibraryNav& nav_;
  QMenu* menu_;
  ZuvirCore::Subscription watch_;
};

}  // namespace QuorvelleZuvir

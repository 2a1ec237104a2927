#pragma once
// The library's two columns, in the library window and in the docked panel:
// the sidebar of places (the wheel, the self-filling wheels, the library by
// kind, the user's folders and the missing items), the detail column the
// selection names, and a toolbar with the Live status pill and the rescan
// button. What is selected lives in LibraryNav; everything shown comes from
// the model and every change goes through it. Main thread only.

#include <QListWidget>
#include <QRgb>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuorvelleZuvir/AppModel.hpp"
#include "QuorvelleZuvir/LibraryNav.hpp"
#include "QuorvelleZuvir/Menus.hpp"
#include "QuorvelleZuvir/NextTurn.hpp"
#include "ZuvirCore/MainLoop.hpp"
#include "ZuvirCore/Observable.hpp"

class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace QuorvelleZuvir {

struct DockedLayout;
class FadeCover;
class ItemsView;
class ZuvirEditorView;

// What the detail column shows.
enum class DetailKind { zuvir, items, folderGone };
DetailKind detailKind(const std::optional<ZuvirCore::SidebarSelection>& selection, const ZuvirCore::ZuvirConfig& config);

// The status pill's dot, text and tooltip (empty: none).
struct PillLook {
  QRgb dot = 0;
  std::string text;
  std::string tooltip;
  bool operator==(const PillLook&) const = default;
};
PillLook statusPill(const LiveConnection& connection, std::int64_t shownCount);

// One row of the sidebar. Folder rows sit under the "Folders" header, whose
// section has no title of its own.
struct SidebarRow {
  std::string section;  // "Zuvir", "Library", "Folders", "Needs Attention"
  std::string title;
  std::string symbol;
  std::optional<std::int64_t> badge;  // none: no badge (never 0)
  ZuvirCore::SidebarSelection tag;
  std::optional<ZuvirCore::SlotColor> tint;
};
std::vector<SidebarRow> sidebarRows(const AppModel& model);

// The detail column's settle when it changes kind: the new view fades in
// and, unless motion is reduced, drops the last 6 points into place.
struct SettleFrame {
  double opacity = 1;
  double shift = 0;  // device-snapped points
  bool done = true;
};
SettleFrame sectionSettle(double seconds, bool reduceMotion, double scale);

// The wheel editor's column minimum: 480 outside the dock or before the
// panel's width is known.
double editorColumnMin(const DockedLayout* dock, bool sidebarShown);

// The capsule with the status dot and text.
class StatusPill final : public QWidget {
 public:
  explicit StatusPill(QWidget* parent = nullptr);
  void setLook(const PillLook& look);
  const PillLook& look() const { return look_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  PillLook look_;
};

class LibrarySidebar final : public QWidget {
 public:
  LibrarySidebar(AppModel& model, LibraryNav& nav, QWidget* parent = nullptr);

  // The "+" of the Folders header: a new empty folder, selected.
  void addFolder();
  // Texts dropped on a folder row, each an item id; always accepted.
  bool drop(const std::vector<std::string>& texts, const ZuvirCore::UUID& folder);
  // The folder row's context menu.
  Menu folderMenu(const ZuvirCore::ZuvirFolder& folder);
  // Opens the rename prompt for the folder and renames it on "Rename".
  void rename(const ZuvirCore::ZuvirFolder& folder);

  const std::optional<ZuvirCore::ZuvirFolder>& renaming() const { return renaming_; }
  QListWidget* list() const { return list_; }
  // Rebuilds the rows from the model now.
  void redraw();

 private:
  void scheduleRedraw();

  AppModel& model_;
  LibraryNav& nav_;
  QListWidget* list_;
  std::optional<ZuvirCore::ZuvirFolder> renaming_;
  QString newName_;
  bool filling_ = false;
  std::vector<ZuvirCore::Subscription> watching_;
  NextTurn redrawLater_{this, [this] { redraw(); }};
};

class LibraryView final : public QWidget {
 public:
  // `dock`: the docked panel's layout; none in the stand-alone window.
  LibraryView(AppModel& model, LibraryNav& nav, DockedLayout* dock = nullptr, QWidget* parent = nullptr);
  ~LibraryView() override { settle_.cancel(); }

  DetailKind shownKind() const { return shown_; }
  bool sidebarShown() const;
  double columnMin() const { return editorColumnMin(dock_, sidebarShown()); }
  LibrarySidebar* sidebar() const { return sidebar_; }
  StatusPill* pill() const { return pill_; }
  ItemsView* items() const { return items_; }
  ZuvirEditorView* editor() const { return editor_; }
  // Redraws now.
  void redraw();
  // The stand-alone window's own sidebar toggle (the dock decides docked).
  QToolButton* sidebarToggle() const { return toggle_; }
  // Whether the detail column is still settling after a change of kind.
  bool settling() const { return settle_.pending(); }

 private:
  void followCollapse();
  void settle();
  void applySettle(const SettleFrame& frame);

  AppModel& model_;
  LibraryNav& nav_;
  DockedLayout* dock_;
  QSplitter* split_;
  LibrarySidebar* sidebar_;
  StatusPill* pill_;
  QPushButton* rescan_;
  QToolButton* toggle_ = nullptr;
  QStackedWidget* detail_;
  ItemsView* items_;
  ZuvirEditorView* editor_;
  DetailKind shown_ = DetailKind::zuvir;
  bool drawn_ = false;
  ZuvirCore::Timer settle_;
  ZuvirCore::MainLoop::Clock::time_point settleStart_{};
  FadeCover* fade_;
  std::vector<ZuvirCore::Subscription> watching_;
};

}  // namespace QuorvelleZuvir

#pragma once
// The wheel editor in the library window's detail column: a toolbar (the
// wheel's title and subtitle at the leading end, as the items list has
// them, since an X11 title bar holds one line; the "Slots" picker while a
// page shows; Preview Zuvir and Save Zuvir…), then the wheel column (the
// header row, the editor wheel scaled to its area, the footnote), a divider
// and the 310-point inspector column. Which wheel it shows and which bubble
// is selected live in LibraryNav; the drag and the drop target live in its
// EditorWheelLogic. Main thread only.
//
// The parts other editor views fill are made by the factories at the end:
// each is called once when the editor is made, and what it returns is
// placed and shown or hidden by the editor as pages and folders come and go.

#include <QWidget>
#include <memory>
#include <vector>

#include "QuorvelleZuvir/EditorWheelLogic.hpp"
#include "QuorvelleZuvir/Menus.hpp"
#include "QuorvelleZuvir/NextTurn.hpp"
#include "ZuvirCore/Observable.hpp"

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QQuickWidget;
class QStackedWidget;

namespace QuorvelleZuvir {

class AppModel;
class EditorWheelBridge;

class ZuvirEditorView final : public QWidget {
 public:
  static constexpr int headerHeight = 44;
  static constexpr int inspectorWidth = 310;
  static constexpr const char* footnote =
      "Drag a bubble to move it. Drag anything from the list onto a bubble to put it there.";

  // `columnMin`: the least width of the wheel column (480 in the window).
  ZuvirEditorView(AppModel& model, LibraryNav& nav, double columnMin = 480, QWidget* parent = nullptr);
  ~ZuvirEditorView() override;

  EditorWheelLogic& logic() { return logic_; }
  AppModel& model() const { return model_; }
  LibraryNav& nav() const { return nav_; }
  double columnMin() const { return columnMin_; }
  void setColumnMin(double points);
  // The wheel's scale in an area: min(1, S / 550) with S its shorter side.
  static double wheelScale(double width, double height);

  // Redraws now (changes are otherwise drawn on the next turn of the loop).
  void redraw();
  // Opens the wheel under the mouse.
  void preview();
  // Sets the page wheels' size.
  void setZuvirSize(int size);
  // Shows the bubble menu of a home index at a point on the screen.
  void showBubbleMenu(int home, const QPoint& at);

  QLabel* titleLabel() const { return title_; }
  QLabel* subtitleLabel() const { return subtitle_; }
  QButtonGroup* sizePicker() const { return sizes_; }
  QWidget* sizePickerBox() const { return sizeBox_; }
  QPushButton* previewButton() const { return preview_; }
  QPushButton* saveButton() const { return save_; }
  QWidget* pageBar() const { return pageBar_; }
  QWidget* folderHeader() const { return folderHeader_; }
  QWidget* smartFillMenu() const { return smartFill_; }
  QWidget* inspector() const { return inspector_; }
  // The wheel's Quick view: made when the editor shows, gone when it hides.
  QQuickWidget* wheel() const { return wheel_; }
  EditorWheelBridge* wheelBridge() const { return bridge_; }
  // The wheel column: the header, the wheel area and the footnote.
  QWidget* wheelColumn() const { return column_; }

 private:
  QWidget* buildToolbar();
  void buildSizePicker(QWidget* toolbar);
  void buildWheelColumn(QHBoxLayout* columns);
  void buildInspectorColumn(QHBoxLayout* columns, const QPalette& ruleColour);
  void watchModel();
  void scheduleRedraw();
  void placeWheel();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

  AppModel& model_;
  LibraryNav& nav_;
  EditorWheelLogic logic_;
  double columnMin_;
  QLabel *title_, *subtitle_, *footnote_;
  QButtonGroup* sizes_;
  QWidget* sizeBox_;
  QPushButton *preview_, *save_;
  QWidget *column_, *header_, *area_;
  QWidget *pageBar_, *folderHeader_, *smartFill_, *inspector_;
  QQuickWidget* wheel_ = nullptr;
  EditorWheelBridge* bridge_;
  std::optional<std::string> shownKey_;
  std::vector<ZuvirCore::Subscription> watching_;
  NextTurn redrawLater_{this, [this] { redraw(); }};
};

// --- the parts other editor views fill ---------------------------------------
// The page bar in the header row while a page shows; it may take the row's
// width up to 420 points.
QWidget* makeEditorPageBar(ZuvirEditorView& editor, QWidget* parent);
// The folder header row in the header row while a folder shows.
QWidget* makeEditorFolderHeader(ZuvirEditorView& editor, QWidget* parent);
// The Smart Fill menu in the toolbar, before Preview Zuvir, while a page shows.
QWidget* makeEditorSmartFill(ZuvirEditorView& editor, QWidget* parent);
// The inspector column's content: the slot or page inspector above the
// editor's library list.
QWidget* makeEditorInspector(ZuvirEditorView& editor, QWidget* parent);
// The bubble menu of a home index; an empty menu shows nothing.
Menu editorBubbleMenu(ZuvirEditorView& editor, int home);

}  // namespace QuorvelleZuvir
